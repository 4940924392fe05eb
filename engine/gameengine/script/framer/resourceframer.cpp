// ResourceFramer: the folders to scan with their origins, the assembly pass,
// the retry of failed descriptions and the registered configurations.
#include "gameengine/script/framer/resourceframer.h"

#include <lua.h>

#include <string_view>

#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Owned by this pointer from Initialize until Shutdown, and null outside that span, so code that
// reaches the framer through Get has to test it.
ResourceFramer* gpFramer = nullptr;
// Kept outside the framer, so it can be set before Initialize and Shutdown leaves it in place.
ResourceFramer::ShaderPackageLoader gpShaderPackageLoader = nullptr;

// File names in byte order.
struct ByteOrder {
    // Compares unsigned bytes, so the order depends on neither locale nor letter case rules:
    // "_res_B.lua" sorts before "_res_a.lua", because 0x42 is below 0x61.
    bool operator()(const String& a, const String& b) const { return a.view() < b.view(); }
};

// The sets of the pending list with the serial numbers that tell whether a
// reconfiguration in between deleted them. Held by plain pointer: a counted
// pointer does not keep a set from deletion and would touch it afterwards.
struct PendingSets {
    std::vector<ResourcePatchSet*> mSets;
    std::vector<uint64_t> mSerials;

    // The counted pointers last only for this call. Each serial number is read while its set is
    // certainly still there, which ForEachAlive could not do later.
    void Collect() {
        std::vector<Ptr<ResourcePatchSet>> pending;
        ResourcePatchSet::CollectPending(pending);
        for (const Ptr<ResourcePatchSet>& set : pending) {
            mSets.push_back(set.get());
            mSerials.push_back(set->GetSerial());
        }
    }
    template <class Visit>
    void ForEachAlive(Visit visit) {
        // The check comes right before each visit, not once for the whole list, because visiting
        // one set may delete another further on.
        for (size_t i = 0; i < mSets.size(); ++i)
            if (ResourcePatchSet::IsAlive(mSets[i], mSerials[i])) visit(mSets[i]);
    }
};

// Looks the framer up when the hook fires and does nothing without one. The two false arguments
// let the scanned folders go and include the shader package search.
void Reassemble() {
    if (ResourceFramer* framer = ResourceFramer::Get()) framer->AssembleResources(false, false);
}

}  // namespace

void ResourceFramer::Initialize() {
    if (gpFramer) return;
    gpFramer = new ResourceFramer();
    ResourcePatchSet::SetReassembleHook(&Reassemble);
}

ResourceFramer* ResourceFramer::Get() { return gpFramer; }

void ResourceFramer::Shutdown() {
    // The hook goes first, so no reassembly can be requested while the framer is being destroyed.
    ResourcePatchSet::SetReassembleHook(nullptr);
    delete gpFramer;
    gpFramer = nullptr;
}

// Adding a folder again updates the existing entry and leaves its verified mark as it was. The
// entry's counted pointer keeps the folder alive, so the raw pointer used as the key stays valid.
// The download record is keyed by address instead and therefore outlasts the entry.
void ResourceFramer::AddDirectory(const Ptr<ResourceDirectory>& directory, DirectoryOrigin origin) {
    if (!directory) return;
    Folder& folder = mDirectories[directory.get()];
    folder.mpDirectory = directory;
    folder.mOrigin = origin;
    if (origin == eOrigin_Download)
        mDownloads.insert(directory->GetAddress());
    else
        mDownloads.erase(directory->GetAddress());
}

// Works only between AddDirectory and the assembly that lets the folder go; for a folder not in
// the list the call is ignored.
void ResourceFramer::SetDescriptionsVerified(const ResourceDirectory* directory, bool verified) {
    auto it = mDirectories.find(directory);
    if (it != mDirectories.end()) it->second.mbVerified = verified;
}

bool ResourceFramer::AreDescriptionsVerified(const ResourceDirectory* directory) const {
    auto it = mDirectories.find(directory);
    return it != mDirectories.end() && it->second.mbVerified;
}

ResourceFramer::DirectoryOrigin ResourceFramer::GetFolderOrigin(const ResourceDirectory& directory) {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(user.get());
    if (!folder || !folder->GetDirectory()) return eOrigin_Installed;
    const String& userPath = folder->GetDirectory()->GetPath();
    // The empty path is ruled out first because every path starts with the empty text, which would
    // turn all folders into downloads.
    return !userPath.empty() && directory.GetPath().StartsWith(userPath) ? eOrigin_Download
                                                                         : eOrigin_Installed;
}

ResourceFramer::DirectoryOrigin ResourceFramer::GetKnownOrigin(const ResourceDirectory& directory) const {
    return mDownloads.count(directory.GetAddress()) ? eOrigin_Download : eOrigin_Installed;
}

void ResourceFramer::AddConfiguration(const ResourceLocationConfiguration& configuration) {
    mConfigurations.push_back(configuration);
}

void ResourceFramer::SetShaderPackageLoader(ShaderPackageLoader loader) { gpShaderPackageLoader = loader; }

// Splits at the last slash, backslash or "!", which stays with the folder part.
// "Data\Pack.zip!_res_a.lua" gives the folder "data/pack.zip!" and the file "_res_a.lua". Only the
// folder text is normalized; the file is run by the path as passed in.
bool ResourceFramer::RunDescription(const String& path) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return false;
    const size_t separator = path.find_last_of("/\\!");
    String folder = separator == String::npos ? String() : path.substr(0, separator + 1);
    folder.ReplaceBackslashes();
    folder.LowerCaseInPlace();
    const String file = separator == String::npos ? path : path.substr(separator + 1);

    const int top = lua_gettop(L);
    // Three slots are the most in use at once: the global table, a key and its value. Each raw set
    // pops the latter two and bypasses metamethods on the global table.
    lua_checkstack(L, 3);
    lua_pushglobaltable(L);
    lua_pushstring(L, "_currentDirectory");
    lua_pushlstring(L, folder.data(), folder.size());
    lua_rawset(L, -3);
    lua_pushstring(L, "_currentFile");
    lua_pushlstring(L, file.data(), file.size());
    lua_rawset(L, -3);
    lua_pushstring(L, "_registerCollections");
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_settop(L, top);
    return ScriptManager::DoFile(path, false);
}

bool ResourceFramer::AssembleResources(bool keepDirectories, bool skipEffectPackages) {
    const String pattern(kDescriptionPattern);
    std::map<String, String, ByteOrder> descriptions;
    for (auto& [key, folder] : mDirectories) {
        ResourceDirectory* directory = folder.mpDirectory.get();
        Set<String> names;
        directory->GetResourceNames(names, &pattern);
        if (names.empty()) continue;
        // The counter moves on for each folder with a matching name and is never reset here, so a
        // later pass gets new names: the first is "<GameDataMountPoint0>/", the next
        // "<GameDataMountPoint1>/".
        const String mountName = String("<GameDataMountPoint") + String(mMountCounter++) + ">/";
        if (!ResourceConcreteLocation::Find(Symbol(mountName))) {
            Ptr<ResourceConcreteLocation> mount =
                ResourceConcreteLocation_Directory::Create(Symbol(mountName), folder.mpDirectory);
            // Descriptions load through the newest location of their folder:
            // a downloaded folder's takes no compiled chunk.
            if (mount && folder.mOrigin == eOrigin_Download) mount->SetHoldsInstalledContent(false);
        }
        if (folder.mOrigin == eOrigin_Download && !folder.mbVerified) {
            ScriptLog("resource descriptions in %s are not verified: not run", directory->GetPath().c_str());
            continue;
        }
        // The pattern also matches other extensions, and such files get their folder mounted but
        // are not run. emplace keeps the first path found for a name, so the same file name in a
        // second folder adds nothing.
        for (const String& name : names)
            if (name.Extension() == "lua") descriptions.emplace(name, directory->GetPath() + name);
    }
    // The paths to run are already copied, so the folders are no longer needed. Their verified
    // marks go with them, while mDownloads stays for GetKnownOrigin.
    if (!keepDirectories) mDirectories.clear();

    bool temporary = false;
    if (!ScriptManager::IsInitialized()) {
        ScriptManager::StateInitialize(false, false);
        temporary = true;
    }
    if (!ScriptManager::IsInitialized()) {
        ScriptLog("AssembleResources: no Lua state to run the descriptions in");
        return true;
    }
    // The library has to be in the state before the first description, since the descriptions run
    // through it.
    ScriptManager::RunString(String(GetAssemblerLibrary()), false);
    for (auto& [name, stored] : descriptions) {
        String path = stored;
        path.ReplaceBackslashes();
        if (!RunDescription(path)) mFailedDescriptions.push_back(path);
    }

    // Collected after the descriptions have run and before the assembly call, which may delete
    // sets. A set that becomes pending only during that call is not in this list.
    PendingSets pending;
    pending.Collect();
    ScriptManager::CallGlobalAsThread(String("AssembleResources"));
    pending.ForEachAlive([](ResourcePatchSet* set) { set->Enable(true, true); });
    if (ResourceLogicalLocation* root = ResourceGetRootLocation()) root->Activate();
    // A temporary state is closed only after the sets are enabled and the root is activated. The
    // package search below works on locations and needs no Lua state.
    if (temporary) ScriptManager::Shutdown();

    if (!skipEffectPackages && gpShaderPackageLoader) {
        const String filter("*.k7fxpack");
        ResourceLocationMap packages;
        ResourceLogicalLocation::GetResourceLocationsAll(packages, &filter);
        gpShaderPackageLoader(packages);
    }
    return true;
}

void ResourceFramer::RetryFailedDescriptions() {
    if (!ScriptManager::IsInitialized()) return;
    ScriptManager::RunString(String(GetAssemblerLibrary()), false);
    // A description leaves the list only when it succeeds, so those still failing stay in their
    // order for the next retry and none is listed twice.
    for (auto it = mFailedDescriptions.begin(); it != mFailedDescriptions.end();) {
        if (RunDescription(*it))
            it = mFailedDescriptions.erase(it);
        else
            ++it;
    }

    PendingSets pending;
    pending.Collect();
    // Unlike the first assembly, this calls the function directly with true, and skips the call
    // when the global does not exist. The reference is given back after the call.
    if (const int ref = ScriptManager::GetGlobalFunctionRef(String("AssembleResources"))) {
        ScriptManager::CallRefWithBool(ref, true);
        ScriptManager::Unref(ref);
    }
    pending.ForEachAlive([](ResourcePatchSet* set) {
        std::vector<ResourceLogicalLocation*> sources, destinations;
        // The mappings are resolved before anything is unloaded, so a set whose mappings do not
        // resolve keeps its resources. The return skips this set only, not the ones after it.
        if (set->IsEnabled() || !set->ResolveMappings(sources, destinations)) return;
        set->UnloadOwnResources();
        set->ApplyMappings(sources, destinations);
        ResourcePatchSet::RefreshAfterChange();
    });
}

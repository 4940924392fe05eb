// Resource location script functions (list 21): logical, folder and archive
// locations made at run time, folders injected into the resource system,
// and the archives' cache modes, activity and the wait for their caching.
#include <lauxlib.h>
#include <lua.h>

#include "gameengine/resource/tree/containerdiskcache.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/archives/resourcelocationqvarchive.h"
#include "gameengine/script/base/scriptlog.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/functions/scriptfunctionlist.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/script/runtime/threads/scriptthread.h"

namespace {

// What a script thread waits on while an archive is cached: done in the
// first poll at which the location no longer reports caching.
class CacheWaitHandler final : public ScriptSleepHandler {
public:
    explicit CacheWaitHandler(const Ptr<ResourceConcreteLocation>& location) : mpLocation(location) {}

    void IsDone() override {
        if (!mpLocation || !mpLocation->IsCacheBusy()) mbDone = true;
    }
    void Abort() override { mbDone = true; }
    void PushResults(lua_State*) override {}

private:
    Ptr<ResourceConcreteLocation> mpLocation;
};

// The cache mode a Symbol names; false for a name outside the three.
bool ArchiveCacheModeArg(const ScriptCallFrame& frame, int position, int32_t* mode) {
    const Symbol name = frame.GetSymbol(position);
    if (name == Symbol("mem"))
        *mode = eArchiveCache_Memory;
    else if (name == Symbol("hddsync"))
        *mode = eArchiveCache_DiskSynchronous;
    else if (name == Symbol("hddasync"))
        *mode = eArchiveCache_DiskBackground;
    else
        return false;
    return true;
}

int luaResourceCreateLogicalLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    frame.Clear();
    // The new location records itself under its name.
    if (!name.empty() && !ResourceLogicalLocation::Find(Symbol(name)))
        new ResourceLogicalLocation(Symbol(name));
    return frame.Results();
}

int luaResourceExistsLogicalLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    lua_pushboolean(L, !name.IsEmpty() && ResourceLogicalLocation::Find(name) != nullptr);
    return frame.Results();
}

int luaResourceCreateConcreteDirectoryLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const String path = frame.GetString(2);
    frame.Clear();
    bool created = false;
    if (ResourceConcreteLocation::Find(Symbol(name))) {
        created = true;
    } else if (!name.empty() && !path.empty()) {
        Ptr<ResourceDirectory> directory = ResourceDirectory::GetOrCreate(path, false);
        Ptr<ResourceConcreteLocation> location =
            directory ? ResourceConcreteLocation_Directory::Create(Symbol(name), directory)
                      : Ptr<ResourceConcreteLocation>();
        created = location != nullptr;
        // Scripts from downloaded content load as text only, whichever of
        // its folder's locations finds them.
        const ResourceFramer* framer = ResourceFramer::Get();
        if (location && ((framer && framer->GetKnownOrigin(*directory) == ResourceFramer::eOrigin_Download) ||
                         ResourceFramer::GetFolderOrigin(*directory) == ResourceFramer::eOrigin_Download))
            location->SetHoldsInstalledContent(false);
    }
    lua_pushboolean(L, created);
    return frame.Results();
}

int luaResourceCreateConcreteArchiveLocation(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    const String fileName = frame.GetString(2);
    const Symbol parentName = frame.GetSymbol(3);
    int32_t mode = eArchiveCache_None;
    if (frame.ArgCount() >= 4) ArchiveCacheModeArg(frame, 4, &mode);
    frame.Clear();
    if (name.IsEmpty() || fileName.empty()) return frame.Results();
    Ptr<ResourceConcreteLocation> existing = ResourceConcreteLocation::Find(name);
    if (existing && !ResourceLocation_QVArchive::GetArchive(existing.get())) return frame.Results();
    Ptr<ResourceConcreteLocation> parent = ResourceConcreteLocation::Find(parentName);
    Ptr<DataStream> file =
        parent ? parent->OpenStream(Symbol(fileName), kResourceStreamRead, 0) : Ptr<DataStream>();
    if (!file) {
        // A game whose archive is missing finds nothing of it: the line names
        // the file and where it was looked for.
        if (parent)
            ScriptLog("the archive \"%s\" is not in %s: nothing of it is found", fileName.c_str(),
                      ResourceConcreteLocation_Directory::PlaceOf(parent.get()).c_str());
        else
            ScriptLog("the archive \"%s\" is not opened: its location %s does not exist", fileName.c_str(),
                      parentName.AsDebugString());
        return frame.Results();
    }
    if (existing) {
        ResourceLocation_QVArchive::ReplaceArchive(existing.get(), file, ResourceAddress());
        return frame.Results();
    }
    // Only memory caching is kept; activation starts it.
    ResourceLocation_QVArchive::Create(
        name, file, mode == eArchiveCache_Memory ? eArchiveCache_Memory : eArchiveCache_None,
        ResourceAddress());
    return frame.Results();
}

int luaResourceAchiveFind(lua_State* L) {
    ScriptCallFrame frame(L);
    const String mask = frame.GetString(1);
    frame.Clear();
    Set<String> names;
    ResourceLocation_QVArchive::GetFileNames(names, mask);
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const String& name : names) {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

int luaResourceArchiveIsActive(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<ResourceConcreteLocation> archive =
        ResourceLocation_QVArchive::FindByFileName(frame.GetString(1));
    frame.Clear();
    lua_pushboolean(L, archive && archive->IsActive());
    return frame.Results();
}

int luaResourceArchiveSetCacheMode(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<ResourceConcreteLocation> archive =
        ResourceLocation_QVArchive::FindByFileName(frame.GetString(1));
    int32_t mode = eArchiveCache_None;
    const bool known = ArchiveCacheModeArg(frame, 2, &mode);
    frame.Clear();
    if (!known || !archive) return frame.Results();
    archive->SetCacheMode(mode);
    if (ContainerDiskCache* cache = ContainerDiskCache::Get()) cache->Update();
    return frame.Results();
}

int luaResourceArchiveWaitForCaching(lua_State* L) {
    ScriptCallFrame frame(L);
    const Ptr<ResourceConcreteLocation> archive =
        ResourceLocation_QVArchive::FindByFileName(frame.GetString(1));
    frame.Clear();
    // Where no script thread runs nothing can wait: the call returns at once.
    ScriptThread* thread = ScriptThread::GetFromState(L);
    if (!archive || !thread) return frame.Results();
    CacheWaitHandler* handler = new CacheWaitHandler(archive);
    thread->SetResourceWaitHandler(handler);
    return frame.Yield();
}

// A folder inside the user-data folder joins as downloaded content, whose
// descriptions run only once verified; any other folder as installed. The
// assembly scans it once: later assemblies do not mount it again.
int luaResourceLocationInjectIntoResourceSystem(lua_State* L) {
    ScriptCallFrame frame(L);
    const String path = frame.GetString(1);
    frame.Clear();
    ResourceFramer* framer = ResourceFramer::Get();
    Ptr<ResourceDirectory> directory =
        framer && !path.empty() ? ResourceDirectory::GetOrCreate(path, false) : Ptr<ResourceDirectory>();
    if (directory) {
        framer->AddDirectory(directory, ResourceFramer::GetFolderOrigin(*directory));
        framer->AssembleResources(false, false);
    }
    lua_pushboolean(L, directory != nullptr);
    return frame.Results();
}

constinit ScriptFunctionNode gResourceLocationFunctions[] = {
    {&luaResourceAchiveFind, "ResourceAchiveFind"},
    {&luaResourceArchiveIsActive, "ResourceArchiveIsActive"},
    {&luaResourceArchiveSetCacheMode, "ResourceArchiveSetCacheMode"},
    {&luaResourceArchiveWaitForCaching, "ResourceArchiveWaitForCaching"},
    {&luaResourceCreateConcreteArchiveLocation, "ResourceCreateConcreteArchiveLocation"},
    {&luaResourceCreateConcreteDirectoryLocation, "ResourceCreateConcreteDirectoryLocation"},
    {&luaResourceCreateLogicalLocation, "ResourceCreateLogicalLocation"},
    {&luaResourceExistsLogicalLocation, "ResourceExistsLogicalLocation"},
    {&luaResourceLocationInjectIntoResourceSystem, "ResourceLocationInjectIntoResourceSystem"},
};

}  // namespace

void LinkScriptFunctions_ResourceLocations(ScriptFunctionList& list) {
    list.LinkAll(gResourceLocationFunctions);
}

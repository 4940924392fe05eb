// Preferences: the user location, "prefs.prop" loaded and saved, the project
// properties and their parents, the preference bindings of start-up, the
// project name and the always-set switch's preference.
#include "gameengine/app/prefs/preferences.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "gameengine/app/base/applog.h"
#include "gameengine/app/prefs/asyncsaveprefs.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/prefs/preferenceflags.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "platform/window/window.h"

namespace {

// Builds the engine's preferences from the user's file and the project's sets, then delivers the
// values to the code that depends on them. MountUserLocation comes before LoadPreferences, which
// fails without "<User>/". LoadProjectProperties copies the project's keys over and makes the
// project set a parent, and BindPreferences registers the handlers, fills in machine-dependent
// keys and runs the callbacks last. Services reached through gServices are optional and are tested
// before use.
constexpr const char* kPrefsFile = "prefs.prop";
constexpr const char* kProjectFile = "project.prop";
constexpr const char* kProjectToolFile = "project_tool.prop";
constexpr const char* kDefaultStorageName = "default";

constexpr Symbol kProjectNameKey(0xa870836d6fc00520ull);
constexpr Symbol kLanguageDatabaseKey(0xc94f70f303ff9329ull);
constexpr Symbol kGeneralSwitchKey(0x01645b8163c2a614ull);
constexpr Symbol kCycleCountKey(0xd33d1b60305bfb00ull);
constexpr Symbol kOsTextKey(0x07374fde41af574bull);
constexpr Symbol kCpuTextKey(0xa32f8abb6eba4d07ull);
constexpr Symbol kGpuTextKey(0x2c9454c785e62e1bull);
constexpr Symbol kDeviceTypeKey(0x458d1143cc5dc209ull);
constexpr Symbol kDeviceModelKey(0x8c5cf6463f8dd03dull);
constexpr Symbol kDeviceNameKey(0x8db33658e3924173ull);
constexpr Symbol kAlwaysSetKey(0x7f30a928bf63dc40ull);

PreferenceServices gServices;

MetaClassDescription* SetType() { return GetMetaClassDescription<PropertySet>(); }

// The part of the path after its last separator.
String FileNameOf(const char* path) {
    // Both separators count on every platform: "bin\autorun.exe" gives "autorun.exe". A path
    // without one is returned whole, and one ending in a separator gives an empty name.
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return String(name);
}

// A set by name through the root search (the handle table's record); the
// empty handle when no location has it.
Handle<PropertySet> SetByName(const char* name) {
    const Symbol file(name);
    HandleBase cached;
    // A cached record wins, even when no location under the root holds the name. The root is
    // checked before a handle is made from the bare name.
    ObjCacheMgr::FindByNameCRC(cached, file);
    if (!cached.IsEmpty()) return Handle<PropertySet>(cached);
    if (!ResourceExistsInRoot(file)) return Handle<PropertySet>();
    return Handle<PropertySet>(ResourceAddress(file), SetType());
}

// The record of the name in the object cache, kept from being dropped.
void KeepCached(const char* name) {
    // A name without a record is skipped, so this has an effect only after the set has entered the
    // cache.
    HandleBase cached;
    ObjCacheMgr::FindByNameCRC(cached, Symbol(name));
    if (HandleObjectInfo* info = cached.IsEmpty() ? nullptr : cached.GetObjectInfo())
        info->SetFlags(HandleObjectInfo::ePersistent);
}

// The project's files are found in "<Project>" itself, whether or not its
// set maps it under the root yet.
Handle<PropertySet> ProjectSet(ResourceLogicalLocation* project, Symbol name) {
    const ResourceAddress address = project->LocateAddress(name);
    if (address.IsEmpty()) return Handle<PropertySet>();
    return Handle<PropertySet>(address, SetType());
}

// Case is ignored, so "Project_Tool.prop" is recognized as well.
bool IsProjectToolFile(const String& name) { return strcasecmp(name.c_str(), kProjectToolFile) == 0; }

void AlwaysSetChanged(void*, const bool* on) { GameEngine::SetPropertyAlwaysSet(*on); }

}  // namespace

PreferenceServices& GetPreferenceServices() { return gServices; }

// An empty project name counts as none and also gives "default", so the folder name is not empty.
String GameEngine::GetStorageName() {
    String name;
    return GetProjectNameSetting(name) && !name.empty() ? name : String(kDefaultStorageName);
}

namespace {
GameEngine::UserLocationHook gUserLocationHook = nullptr;
}  // namespace

void GameEngine::SetUserLocationHook(UserLocationHook hook) { gUserLocationHook = hook; }

// Returns true on each path: having no platform or no user location is not treated as an error
// here. It shows later, when LoadPreferences finds no "<User>/" and returns false.
bool GameEngine::MountUserLocation() {
    QVPlatform* platform = QVPlatform::Get();
    if (!platform) return true;
    Ptr<ResourceConcreteLocation> user =
        platform->CreateUserDataLocation(Symbol("<User>/"), GetStorageName());
    if (!user) return true;
    platform->OnUserLocationCreated();
    ResourceMountUserData(user);
    // Runs after the mount, so the hook can already use the user location.
    if (gUserLocationHook) gUserLocationHook();
    return true;
}

bool GameEngine::LoadPreferences() {
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    if (!user) return false;
    PropertySet* prefs = GetPreferencesObject();
    const Symbol name(kPrefsFile);
    Ptr<ResourceConcreteLocation> holder;
    if (ResourceLogicalLocation* logical = ResourceLogicalLocation::Find(Symbol("<User>")))
        holder = logical->LocateConcrete(name);
    if (holder) {
        PropertySet stored;
        // The file is read into a temporary set first, so a failed read leaves the preferences as
        // they were. The result is true even then; false means only that there is no user
        // location.
        if (PropertyFiles::ReadSet(holder.get(), name, stored) && prefs)
            prefs->CopyFrom(stored, false, false, nullptr, true, false);
        return true;
    }
    // Written now, so that the first save finds where the file lives.
    PropertySet empty;
    PropertyFiles::WriteSet(user.get(), kPrefsFile, empty);
    return true;
}

bool GameEngine::SavePreferences() {
    if (FileNameOf(GetExecutablePath()) == "autorun.exe") return false;
    // The preferences serve as their own filter: with exclude false each of their keys passes, so
    // the whole set is saved. True means the write was started, not that it has finished.
    return AsyncSavePrefs(kPrefsFile, GetPreferences(), false);
}

ResourceLogicalLocation* GameEngine::LoadProjectProperties() {
    ResourceLogicalLocation* project = ResourceLogicalLocation::Find(Symbol("<Project>"));
    if (!project) return nullptr;
    const Symbol projectName(kProjectFile);
    // An empty project file is created when none is found, so that ProjectSet has an address to
    // resolve just below.
    if (!project->LocateConcrete(projectName)) {
        if (Ptr<ResourceConcreteLocation> folder =
                ResourceConcreteLocation::Find(Symbol("<Project>/Properties/"))) {
            PropertySet empty;
            PropertyFiles::WriteSet(folder.get(), kProjectFile, empty);
        }
    }
    const Handle<PropertySet> handle = ProjectSet(project, projectName);
    PropertySet* projectSet = handle.GetObject();
    if (!projectSet) return project;

    Set<String> names;
    const String mask("project_*.prop");
    // The underscore in the mask keeps "project.prop" out, so the set isn't offered itself as a
    // parent. "project_general.prop" matches and is added, while "project_tool.prop" matches and
    // is skipped.
    project->GetResourceNames(names, &mask);
    for (const String& name : names) {
        if (IsProjectToolFile(name)) continue;
        const Handle<PropertySet> parent = ProjectSet(project, Symbol(name));
        // Sets that don't load are passed over, and so are those that are parents already, which
        // keeps a repeated call from adding them twice.
        if (!parent.GetObject() || projectSet->IsMyParent(parent, true)) continue;
        projectSet->AddParent(parent);
    }
    projectSet->PruneMissingParents();

    if (PropertySet* prefs = GetPreferencesObject()) {
        // The project's keys are copied before its set is attached; the parent link then also
        // makes the "project_*.prop" sets reachable from the preferences.
        prefs->CopyFrom(*projectSet, false, false, nullptr, true, false);
        projectSet->ClearAllCallbacks();
        prefs->AddParent(handle);
    }
    return project;
}

// With reload false the handlers and window watches are registered; with reload true those steps
// are skipped and two cached sets are attached as parents. The rest runs in both cases.
void GameEngine::BindPreferences(bool reload) {
    PropertySet* prefs = GetPreferencesObject();
    if (prefs && !reload) {
        EnginePreferenceHandlers::Register(*prefs);
        PreferenceFlags::Register(*prefs);
    }
    if (prefs && reload) {
        for (const char* name : {"tool.prop", "game_prefs.prop"}) {
            // Only sets already in the cache are attached; nothing is loaded here.
            HandleBase cached;
            ObjCacheMgr::FindByNameCRC(cached, Symbol(name));
            if (!cached.IsEmpty()) prefs->AddParent(Handle<PropertySet>(cached));
        }
    }

    if (prefs && gServices.mpSetCurrentLanguageDatabase)
        if (const String* database = prefs->GetKeyValue<String>(kLanguageDatabaseKey))
            gServices.mpSetCurrentLanguageDatabase(*database);
    QVPlatform* platform = QVPlatform::Get();
    if (platform) {
        // The language is refreshed before it is read for the service on the next lines.
        platform->UpdateSystemLanguage();
        if (gServices.mpSetUserSystemLanguage)
            gServices.mpSetUserSystemLanguage(platform->GetUserSystemLanguage());
    }

    // A later reload looks "tool.prop" up in the cache alone, so its record has to stay there.
    KeepCached("tool.prop");
    KeepCached(kProjectFile);

    if (PropertySet* window = SetByName("project_gamewindow.prop").GetObject()) {
        // The project's window set is overwritten with the present screen: on a 1920x1080 screen
        // both sizes become 1920 by 1080, with "Windowed" off.
        int32_t width = 0, height = 0;
        window::GetScreenSize(&width, &height);
        const Vector2 screen{static_cast<float>(width), static_cast<float>(height)};
        window->SetKeyValue<Vector2>("Fullscreen Size", screen);
        window->SetKeyValue<Vector2>("Window Size", screen);
        window->SetKeyValue<bool>("Windowed", false);
    }
    if (PropertySet* general = SetByName("project_general.prop").GetObject())
        general->SetKeyValue<bool>(kGeneralSwitchKey, false);

    if (!prefs) return;
    // A missing count is taken as 0, so the first bind stores 1 and a stored 4 becomes 5. Reloads
    // count too.
    const int32_t* cycles = prefs->GetKeyValue<int32_t>(kCycleCountKey);
    prefs->SetKeyValue<int32_t>(kCycleCountKey, (cycles ? *cycles : 0) + 1);
    if (platform) {
        prefs->SetKeyValue<String>(kOsTextKey, platform->GetOsString());
        prefs->SetKeyValue<String>(kCpuTextKey, platform->GetCpuString());
        prefs->SetKeyValue<String>(kGpuTextKey, platform->GetGpuString());
        PlatformInfoRecord info;
        platform->GetSystemInfo(info);
        prefs->SetKeyValue<String>(kDeviceTypeKey, info.deviceType);
        prefs->SetKeyValue<String>(kDeviceModelKey, info.deviceModel);
        prefs->SetKeyValue<String>(kDeviceNameKey, info.deviceName);
    }

    if (!reload) {
        // Added before CallAllCallbacks, so that the watches receive the current window values
        // along with the other handlers.
        EnginePreferenceHandlers::WatchWindowKeys(*prefs);
        const bool* windowed = prefs->GetKeyValue<bool>("Windowed");
        // A missing key counts as fullscreen.
        if (!windowed || !*windowed) EnginePreferenceHandlers::SwitchToFullScreen();
    }
    // Stays last, so that callbacks see the language, window and machine values set above.
    prefs->CallAllCallbacks(nullptr);
}

// The preferences take precedence over "project_general.prop". A key holding an empty text still
// gives true, so callers have to test the text as GetStorageName does; on false, out is left
// untouched.
bool GameEngine::GetProjectNameSetting(String& out) {
    if (!QVPlatform::Get()) return false;
    if (PropertySet* prefs = GetPreferencesObject()) {
        if (const String* name = prefs->GetKeyValue<String>(kProjectNameKey)) {
            out = *name;
            return true;
        }
    }
    if (PropertySet* general = SetByName("project_general.prop").GetObject()) {
        if (const String* name = general->GetKeyValue<String>(kProjectNameKey)) {
            out = *name;
            return true;
        }
    }
    return false;
}

void GameEngine::AddPrefsCallback() {
    if (PropertySet* prefs = GetPreferencesObject())
        prefs->AddKeyCallback(kAlwaysSetKey, new PrefsKeyCallback<bool>(nullptr, &AlwaysSetChanged), false);
}

void GameEngine::RemovePrefsCallback() {
    // The pattern needs the same null setting and function as the callback made in
    // AddPrefsCallback, because the removal finds its target by comparing with it.
    const PrefsKeyCallback<bool> pattern(nullptr, &AlwaysSetChanged);
    if (PropertySet* prefs = GetPreferencesObject()) prefs->RemoveKeyCallback(kAlwaysSetKey, &pattern);
}

void GameEngine::SetPropertyAlwaysSet(bool on) { PropertySet::SetAlwaysSet(on); }

const char* GetProjectName() {
    static char sName[256] = {};
    static bool sRead = false;
    if (!sRead) {
        // Set before the lookup, so there is one attempt per process. A call made before the name
        // is available leaves the result empty from then on, even if the preferences gain a name
        // later.
        sRead = true;
        String name;
        if (GameEngine::GetProjectNameSetting(name)) {
            // One byte is kept for the terminator: a 300-byte name is cut to its first 255 bytes.
            const size_t length = std::min(name.size(), sizeof sName - 1);
            std::memcpy(sName, name.c_str(), length);
            sName[length] = 0;
        }
    }
    return sName;
}

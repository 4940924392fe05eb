// SaveGameManager: saving into a bundle, the load and new-game requests and
// the frame step that carries them out, the write bracket's indicator.
#include "gameengine/save/savegamemanager.h"

#include <memory>
#include <set>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/text/debugnametable.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/legacyrun/dialogmanager.h"
#include "gameengine/dialog/legacyrun/dialogui.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"
#include "gameengine/render/overlay/overlaysystem.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/bundles/resourcebundle.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/resource/tree/resourcepatchset.h"
#include "gameengine/resource/bundles/runtimeproperties.h"
#include "gameengine/save/saveevents.h"
#include "gameengine/save/savegameplacements.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/logic/runtimepropertysave.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/script/runtime/scriptmanager.h"
#include "gameengine/sound/system/soundsystem.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/resourcestreams.h"

namespace {

using SetList = Set<ResourcePatchSet*>;

// The requests and what the last load left.
struct ManagerState {
    // Tells the two kinds of request apart: LoadGame empties it, NewGame fills it, and Update
    // takes a text ending in ".lua" as a new game.
    String mPendingScript;
    // Set by LoadGame and cleared by NewGame, so a load and a new game are never pending together.
    HandleLock<ResourceBundle> mhPendingBundle;
    // The last loaded bundle from before the pending load, given back when
    // that load cannot be carried out.
    HandleLock<ResourceBundle> mhLoadedBeforeRequest;
    // Set only once a load has passed its checks and the sets are switched; a refused load leaves
    // the earlier record here.
    Handle<SaveGame> mhLoadedSave;
    // Copied from the loaded record and kept after the load, since RestoreAgentPlacements reads it
    // at later agent set-up passes; the next load replaces it and a new game empties it.
    DCArray<SaveGame::AgentInfo> mPendingPlacements;
    // LoadGame empties this list, so Update's loop over it adds nothing to a load.
    List<Symbol> mNewGameSets;
};

// Null before Initialize and after Shutdown; requests are then ignored and the queries answer
// empty values.
ManagerState* gpState = nullptr;
// Kept outside ManagerState, so it can be set before Initialize and outlives Shutdown.
String gSaveFinishedText;
SaveGameManager::OverlayHooks gOverlays;
void (*gpTearDownTrace)(const char*) = nullptr;

MetaClassDescription* BundleType() { return GetMetaClassDescription<ResourceBundle>(); }
MetaClassDescription* SaveType() { return GetMetaClassDescription<SaveGame>(); }

// Test double's entry: the engine never calls this; the empty list the pending placements answer to tests.
const DCArray<SaveGame::AgentInfo>& NoPlacements() {
    // Static, because callers receive a reference that has to stay valid after the return.
    static const DCArray<SaveGame::AgentInfo> none;
    return none;
}

// ---- overlays and the indicator ----------------------------------------------

const Handle<K7OverlayData>& OverlayOf(int32_t overlay) {
    // Every value other than eOverlay_LoadingScreen leads to the save indicator.
    return overlay == SaveGameManager::eOverlay_LoadingScreen ? OverlaySystem::GetLoadingScreen()
                                                              : OverlaySystem::GetSaveIndicator();
}

void ShowOverlay(int32_t overlay, int32_t mode) {
    // An installed hook takes the place of the overlay system's call; the two never both run.
    if (gOverlays.mpShow)
        gOverlays.mpShow(overlay, mode);
    else
        OverlaySystem::Show(OverlayOf(overlay), mode);
}

void HideOverlayDeferred(int32_t overlay) {
    if (gOverlays.mpHideDeferred)
        gOverlays.mpHideDeferred(overlay);
    else
        OverlaySystem::HideDeferred(OverlayOf(overlay));
}

void ShowIndicator() {
    ShowOverlay(SaveGameManager::eOverlay_SaveIndicator, OverlaySystem::eMode_Show);
    if (QVPlatform* platform = QVPlatform::Get()) platform->BeginSaveNotification();
}

// The finished text runs after the platform's notification has ended but while the indicator
// overlay is still up; an empty text runs nothing.
void HideIndicator() {
    if (QVPlatform* platform = QVPlatform::Get()) platform->EndSaveNotification();
    if (!gSaveFinishedText.empty()) ScriptManager::RunString(gSaveFinishedText, false);
    ShowOverlay(SaveGameManager::eOverlay_SaveIndicator, OverlaySystem::eMode_Hide);
}

// ---- resource sets ----------------------------------------------------------

// Enabled and flagged as belonging to a saved game (the sets the start-up
// assembly makes "bootable").
bool IsSaveGameSet(ResourcePatchSet* set) {
    // Both bits are needed: flags 0x0A (0x02 and 0x08) pass, while 0x08 alone is a bootable set
    // that is off and 0x02 alone an enabled set outside the saved games.
    const uint32_t flags = set->GetFlags();
    return (flags & ResourcePatchSet::eResourceSetEnabled) &&
           (flags & ResourcePatchSet::eResourceSetBootable);
}

void CollectSaveGameSets(SetList& out) {
    // The map is keyed by name, so of several sets sharing a name only the one GetAll kept is
    // looked at.
    Map<Symbol, Ptr<ResourcePatchSet>> sets;
    ResourcePatchSet::GetAll(sets);
    for (auto& [name, set] : sets)
        if (set && IsSaveGameSet(set.get())) out.insert(set.get());
}

// Turns `set` on unless it was on; it is not turned off either way.
void KeepOn(ResourcePatchSet* set, SetList& turnOff, const SetList& wereOn, SetList& turnOn) {
    // With A and B on and B and C to be kept, turnOff goes from {A, B} to {A} and turnOn becomes
    // {C}; B is in neither list and is left untouched. Naming a set twice changes nothing.
    turnOff.erase(set);
    // wereOn holds just the enabled bootable sets, so an enabled set without the bootable flag
    // still lands in turnOn; ReconfigureAll does not apply an enabled set twice.
    if (!wereOn.count(set)) turnOn.insert(set);
}

// ---- saving -----------------------------------------------------------------

// The empty file a save into a new name starts from; true when this call
// made it.
bool CreateEmptyFile(ResourceConcreteLocation* location, const String& fileName) {
    // A file already there is left as it is and answers false, which keeps SaveGame from deleting
    // an older save when the new one fails.
    if (location->HasResource(Symbol(fileName))) return false;
    Ptr<DataStream> file = ResourceConcreteLocation::OpenResource(location, fileName, kResourceStreamWrite);
    return file && file->Commit() && location->HasResource(Symbol(fileName));
}

// The bundle's save operation with the file's name in its location; true
// once the new file replaced the old one.
bool WriteBundle(ResourceBundle* bundle, const Symbol& fileName,
                 const Ptr<ResourceConcreteLocation>& location) {
    ObjectStorageRequest request(nullptr, ResourceAddress(fileName), location);
    if (Meta::PerformOperation(bundle, BundleType(), nullptr, MetaOperation_Save, &request) !=
        eMetaOp_Succeed)
        return false;
    // Its copy is a job whose end the main queue hears.
    bundle->WaitForPendingJob();
    // Read after the wait, because a successful save operation does not yet mean that the job
    // replaced the file.
    return bundle->GetLastSaveOutcome() == ResourceBundle::eSave_Committed;
}

// What filling and writing a bundle changes in the cache, taken before the
// fill and put back when the file was not replaced, so that the running
// game reads what the file holds: the bundle's entries and data, its
// record's value, the bundles later saves carry sets over from, and the
// modified marks of the runtime sets the fill cleared (a later save writes
// those sets again instead of carrying older bytes over).
class CacheBeforeSave {
public:
    // Has to be built before FillBundle runs, or it would record the state it is meant to undo. It
    // holds the bundle by reference, so the bundle must outlive it.
    explicit CacheBeforeSave(ResourceBundle& bundle)
        : mBundle(bundle),
          mContents(bundle.GetContents()),
          mhCurrent(SaveLoadManager::GetCurrentSaveBundle()),
          mhPending(SaveLoadManager::GetPendingSaveBundle()) {
        // A bundle without a record, such as one just made, leaves mRecord null, and Restore then
        // skips that step.
        if (ResourceBundle::ResourceInfo* entry = bundle.FindResourceInfo(Symbol(::SaveGame::kEntryName))) {
            // The record is copied by value: a handle alone would show whatever FillBundle later
            // writes into the same object.
            mhRecord = bundle.GetResourceHandle(*entry);
            if (mhRecord.GetTypeDescription() == SaveType())
                if (const auto* record = static_cast<const ::SaveGame*>(mhRecord.GetObject()))
                    mRecord = std::make_unique<::SaveGame>(*record);
        }
    }

    // Putting the entries back does not undo changes made inside the record object, so its old
    // value is assigned separately afterwards.
    void Restore() {
        mBundle.RestoreContents(mContents);
        if (mRecord)
            if (auto* record = static_cast<::SaveGame*>(mhRecord.GetObject())) *record = *mRecord;
        // FillBundle ends by naming the bundle it filled as the pending save bundle, which must
        // not stand after a write that failed.
        SaveLoadManager::SetCurrentSaveBundle(mhCurrent);
        SaveLoadManager::SetPendingSaveBundle(mhPending);
        // A set that no longer has an object is skipped.
        for (const Handle<PropertySet>& handle : mUnmarked)
            if (PropertySet* set = handle.GetObject()) set->mRuntimeFlags |= PropertySet::eRuntime_Modified;
    }

    // FillBundle passes its address on to the runtime set save, which lists here the sets whose
    // modified marks it cleared.
    std::vector<Handle<PropertySet>> mUnmarked;

private:
    ResourceBundle& mBundle;
    const ResourceBundle::Contents mContents;
    const HandleBase mhCurrent;
    const HandleBase mhPending;
    HandleBase mhRecord;
    std::unique_ptr<::SaveGame> mRecord;
};

// ---- loading ----------------------------------------------------------------

// A name the script runtime finds through the game's locations: no folder,
// location or parent part, no NUL or control byte.
bool IsPlainScriptName(const String& name) {
    // Two dots in a row are refused anywhere in the name, so "a..b.lua" fails as well.
    if (name.empty() || name.find("..") != String::npos) return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
        // keeps names with such bytes acceptable.
        const auto byte = static_cast<unsigned char>(c);
        // "boot.lua" passes; "dir/boot.lua" and "set:boot.lua" do not.
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// The text after the last '.'.
bool HasLuaExtension(const String& script) {
    // The case counts and the last dot decides: "menu.lua" is true, while "menu.LUA",
    // "menu.lua.bak" and "menu" are false, as is the empty script of a load.
    const size_t dot = script.rfind('.');
    return dot != String::npos && script.substr(dot + 1) == "lua";
}

// LoadGame makes the requested bundle current before it is checked, so a refused load has to undo
// that here. After NewGame the kept handle is empty, and the current bundle stays empty.
void GiveBackLoadedBundle(ManagerState& state) {
    SaveLoadManager::SetCurrentSaveBundle(state.mhLoadedBeforeRequest);
    state.mhLoadedBeforeRequest.Clear();
}

// Clears both things HasPendingRequest looks at; otherwise Update would take up the same request
// again in the next frame.
void DropRequest(ManagerState& state) {
    state.mPendingScript.clear();
    state.mhPendingBundle.Clear();
}

// The game torn down before a load or new game, in this order.
void ClearDialogs() {
    // The two dialog systems exclude each other here: the legacy objects are cleared only when the
    // newer system is off.
    if (DlgSystemSettings::IsDlg20SystemEnabled()) {
        if (DlgExecutor* executor = DlgExecutor::Get()) executor->ClearAll();
        return;
    }
    DialogUI::Get().ClearElements();
    DialogManager::Get().DeleteAllInstances();
}

// The per-language database names the language lookups gathered are
// gathered again on their next miss: the new game's sets may bring others.
void ResetLocalizedNames() { LanguageDB::ResetDatabaseNames(); }

void ReloadBusSettings() { SoundSystem::ResetBusSettings(); }

void CollectScriptGarbage() { ScriptManager::ControlGarbageCollection(1); }

void CloseScenes() { Scene::RemoveAllScenes(); }

void ResetScripts() { ScriptManager::Shutdown(); }

void ClearRuntimeSets() { SaveLoadManager::ClearRuntimeProperties(false); }

// No cached object counts as used in this frame any more.
void AdvanceCacheFrame() { gCurrentFrame.fetch_add(1, std::memory_order_relaxed); }

// Killing comes first, so that the pass over unreferenced controllers also meets those just
// killed.
void KillControllers() {
    PlaybackController::KillAll();
    PlaybackController::DeleteUnreferenced();
}

// A step's name serves only the trace; the function does the work.
struct TearDownStep {
    const char* mpName;
    void (*mpRun)();
};

// The array order is the running order. Script garbage is collected while the script runtime still
// exists, and the scenes close before that runtime shuts down; the runtime sets are cleared only
// after it. A step inserted here must fit what its neighbours have already taken away.
constexpr TearDownStep kTearDown[] = {
    {"dialogs", &ClearDialogs},
    {"localized names", &ResetLocalizedNames},
    {"bus settings", &ReloadBusSettings},
    {"script garbage", &CollectScriptGarbage},
    {"scenes", &CloseScenes},
    {"script runtime", &ResetScripts},
    {"runtime sets", &ClearRuntimeSets},
    {"cache frame", &AdvanceCacheFrame},
    {"controllers", &KillControllers},
};

// The trace hears a step's name before the step runs, so the last name heard is the step in
// progress.
void TearDown() {
    for (const TearDownStep& step : kTearDown) {
        if (gpTearDownTrace) gpTearDownTrace(step.mpName);
        step.mpRun();
    }
}

// A pending load's bundle and record, both loaded and locked, and its boot
// script checked; false (logged) when either does not load or the script
// is no plain name.
bool PrepareLoad(ManagerState& state, HandleLock<ResourceBundle>& bundle, HandleLock<SaveGame>& save) {
    // Reached when NewGame got a script without the ".lua" ending, for example "intro": Update
    // takes it for a load, and there is no bundle.
    if (state.mhPendingBundle.IsEmpty()) {
        EngineLog("save", "\"%s\" is no new game's script and no save was asked for; the game goes on",
                  state.mPendingScript.c_str());
        return false;
    }
    // Asked before GetObject below, because IsEmptySaveFile answers false for a bundle that is
    // already loaded.
    if (SaveGameManager::IsEmptySaveFile(state.mhPendingBundle)) {
        EngineLog("save", "%s holds no save (its file is empty); the game goes on",
                  state.mhPendingBundle.GetObjectName().AsDebugString());
        return false;
    }
    // The out parameters are filled along the way, so after a false return they may hold a bundle
    // or record that the caller must not use.
    bundle = state.mhPendingBundle;
    ResourceBundle* loaded = bundle.GetObject();
    if (!loaded) {
        EngineLog("save", "the save %s does not load; the game goes on",
                  state.mhPendingBundle.GetObjectName().AsDebugString());
        return false;
    }
    save = loaded->GetResource(Symbol(SaveGame::kEntryName));
    // An entry of that name with another type counts as no record, so the object is never read as
    // something it is not.
    const SaveGame* record = save.GetTypeDescription() == SaveType() ? save.GetObject() : nullptr;
    if (!record) {
        EngineLog("save", "the save \"%s\" holds no readable %s; the game goes on", loaded->mName.c_str(),
                  SaveGame::kEntryName);
        return false;
    }
    // The name comes out of the file and becomes the boot script, so it is checked before the
    // teardown. The log gives its length only, since the text may be empty or hold control bytes.
    if (!IsPlainScriptName(record->mLuaDoFile)) {
        EngineLog("save", "the save \"%s\" names no plain script to run (%zu bytes); the game goes on",
                  loaded->mName.c_str(), record->mLuaDoFile.size());
        return false;
    }
    return true;
}

}  // namespace

// ---- life -------------------------------------------------------------------

void SaveGameManager::Initialize() {
    // A second call keeps the existing state, including a pending request.
    if (!gpState) gpState = new ManagerState();
    SaveLoadManager::ResetSaveOperationCount();
    RemoveStaleScratchFiles(nullptr);
}

// Null stands for the user folder; SaveGame passes the location it is about to write to.
void SaveGameManager::RemoveStaleScratchFiles(ResourceConcreteLocation* location) {
    const Ptr<ResourceConcreteLocation> user = location
                                                   ? Ptr<ResourceConcreteLocation>(location)
                                                   : ResourceConcreteLocation::Find(Symbol(kUserLocation));
    // The cast gives null for a missing location and for one that is not a directory; neither has
    // a folder to clean.
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(user.get());
    if (!folder || !folder->GetDirectory()) return;
    if (const int32_t removed = folder->GetDirectory()->RemoveStaleScratchFiles())
        EngineLog("save", "removed %d file(s) that saves cut off before their end left in %s", removed,
                  folder->GetDirectory()->GetPath().c_str());
}

bool SaveGameManager::IsEmptySaveFile(const HandleBase& bundle) {
    // A loaded bundle never counts as empty, even while its file has no bytes, as during the first
    // save under a new name.
    if (bundle.IsEmpty() || bundle.IsLoaded()) return false;
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(bundle.GetLocation());
    ResourceInfo info;
    // A file that is not found answers false, not true; a load of it is refused later, when the
    // object does not load.
    return location && location->GetResourceInfo(bundle.GetObjectName(), info) && info.mSize == 0;
}

// Deleting the state first releases its locks on bundles and its handle to the loaded record
// before the runtime sets and the save bundles are let go.
void SaveGameManager::Shutdown() {
    delete gpState;
    gpState = nullptr;
    SaveLoadManager::ClearRuntimeProperties(true);
    SaveLoadManager::SetCurrentSaveBundle(HandleBase());
    SaveLoadManager::SetPendingSaveBundle(HandleBase());
}

// Needs no ManagerState: the hooks may be called before Initialize, since RestoreAgentPlacements
// tests gpState and the indicator functions do not use it.
void SaveGameManager::Install() {
    SaveLoadManager::SaveIndicatorHooks indicator;
    indicator.mpShow = &ShowIndicator;
    indicator.mpHide = &HideIndicator;
    SaveLoadManager::SetSaveIndicatorHooks(indicator);
    Agent::SetSetupPassHook(&SaveGameManager::RestoreAgentPlacements);
}

void SaveGameManager::SetOverlayHooks(const OverlayHooks& hooks) { gOverlays = hooks; }

void SaveGameManager::SetTearDownTrace(void (*trace)(const char* step)) { gpTearDownTrace = trace; }

// ---- the write bracket --------------------------------------------------------

void SaveGameManager::BeginWrite(bool showIndicator) { SaveLoadManager::BeginSaveOperation(showIndicator); }

// Has to follow every BeginWrite, on failing paths too. Brackets nest: SaveGame opens one and
// FillBundle another inside it.
void SaveGameManager::EndWrite() { SaveLoadManager::EndSaveOperation(); }

void SaveGameManager::SetSaveFinishedCallback(const String& luaText) { gSaveFinishedText = luaText; }

const String& SaveGameManager::GetSaveFinishedCallback() { return gSaveFinishedText; }

// ---- saving -------------------------------------------------------------------

bool SaveGameManager::GetUserSaveAddress(const String& name, ResourceAddressString& address,
                                         String& fileName) {
    // "saves/game1.save" is cut at index 5, leaving "game1.save", which becomes "game1.bundle". A
    // slash, a backslash and '!' all end the folder part.
    const size_t cut = name.find_last_of("/\\!");
    fileName = cut == String::npos ? name : name.substr(cut + 1);
    // "saves/" leaves nothing after the cut and is refused, with the address untouched.
    if (fileName.empty()) return false;
    fileName.SetExtension("bundle");
    const Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol(kUserLocation));
    if (!user) return false;
    address = user->GetAddress().MakeChildString(fileName);
    return true;
}

// Finds or makes the bundle at the address, fills it with the running game and writes it to its
// file. When any of this fails, the cached state is put back and a file made by this call is
// deleted. There is a single way out, so the write bracket opened first is closed on success and
// failure alike.
bool SaveGameManager::SaveGame(const ResourceAddressString& address) {
    BeginWrite(false);
    const float start = GameEngine::GetTotalTime();
    const String fileName = address.GetName();
    const Symbol fileSymbol(fileName);
    const ResourceAddress where(address);

    HandleBase found;
    ObjCacheMgr::FindCachedObject(found, where);
    HandleLock<ResourceBundle> bundle(found);
    bool madeFile = false;
    // With nothing found at the address a new bundle is made; an address without a file name or a
    // known location leaves the handle empty, and the save fails below.
    if (bundle.IsEmpty() && !fileName.empty()) {
        const Ptr<ResourceConcreteLocation> location =
            ResourceConcreteLocation::FindByAddress(where.GetLocationAddress());
        if (location) {
            // Remembered so that a failed save can delete the empty file again.
            madeFile = CreateEmptyFile(location.get(), fileName);
            auto* made = static_cast<ResourceBundle*>(BundleType()->New());
            if (made) {
                String objectName = fileName;
                Meta::PerformOperation(made, BundleType(), nullptr, MetaOperation_SetObjectName, &objectName);
                HandleBase added;
                ObjCacheMgr::AddCachedObject(added, where, made, BundleType());
                bundle = added;
                // The cache holds the object once it hands out a handle; an empty handle means it
                // did not take it, so it is deleted here instead of leaking.
                if (bundle.IsEmpty()) BundleType()->Delete(made);
            }
        }
    }

    bool saved = false;
    // Serves both paths, a bundle that was found and one just added, and is null when neither
    // worked.
    ResourceBundle* object = bundle.GetObject();
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Of(bundle.GetLocation());
    if (object && location) {
        RemoveStaleScratchFiles(location.get());
        // Covers a cached bundle whose file is gone. The call stands first because `||` would skip
        // it if madeFile were already true; for a file made above it returns false and the earlier
        // true is kept.
        madeFile = CreateEmptyFile(location.get(), fileName) || madeFile;
        CacheBeforeSave before(*object);
        // A failed fill skips the write. The list of cleared marks goes into the snapshot, where
        // Restore finds it.
        saved = FillBundle(bundle, &before.mUnmarked) && WriteBundle(object, fileSymbol, location);
        if (saved) {
            GameEngine::SavePreferences();
        } else {
            before.Restore();
            EngineLog("save", "the save \"%s\" was not written; the game keeps what the file holds",
                      fileName.c_str());
        }
    } else {
        EngineLog("save", "no bundle could be made or loaded at %s", where.ToDebugString().c_str());
    }
    // A failed save leaves nothing a later load could trip on.
    if (!saved && madeFile) {
        // Without a usable bundle there is no location from its handle, so the address is asked
        // instead. A file that existed before this call is never deleted here, as madeFile is then
        // false.
        const Ptr<ResourceConcreteLocation> holder =
            location ? location : ResourceConcreteLocation::FindByAddress(where.GetLocationAddress());
        if (holder) holder->DeleteResource(fileSymbol);
    }

    {
        // The inner scope ends the event before the bracket closes. The duration covers filling,
        // writing, the wait for the copy job and any clean-up.
        SaveEvents::Event event(__FILE__, __LINE__);
        event.AddNumber(Symbol("Save Duration"), double(GameEngine::GetTotalTime() - start));
    }
    EndWrite();
    return saved;
}

// Null means that the cleared modified marks are not listed: no file is written here, so no failed
// write has to put them back.
bool SaveGameManager::SaveToBundle(const Handle<ResourceBundle>& handle) { return FillBundle(handle, nullptr); }

// Writes the game's state into the loaded bundle in memory: the record with its sets, script and
// placements, then the runtime sets. Writing the file is left to the caller. The bracket nests
// inside SaveGame's and stands alone under SaveToBundle.
bool SaveGameManager::FillBundle(const Handle<ResourceBundle>& handle, std::vector<Handle<PropertySet>>* unmarked) {
    BeginWrite(false);
    ResourceBundle* bundle = handle.GetObject();
    // A handle without an object gives an empty entry, so it ends in the same failure branch as an
    // entry of the wrong type.
    HandleBase entry =
        bundle ? bundle->CreateResource(String(::SaveGame::kEntryName), SaveType()) : HandleBase();
    auto* save = static_cast<::SaveGame*>(entry.GetObject());
    if (!save || entry.GetTypeDescription() != SaveType()) {
        EngineLog("save", "the bundle %s cannot hold a %s",
                  DebugNameTable::Describe(handle.GetObjectName()).c_str(), ::SaveGame::kEntryName);
        EndWrite();
        return false;
    }
    {
        SaveEvents::Event event(__FILE__, __LINE__);
        event.AddNumber(Symbol("Time"), double(GameEngine::GetTotalTime()));
        event.AddString(Symbol("Saving"), bundle->mName);
    }
    // The entry may still hold the values of an earlier save; without clearing, agents and names
    // that are gone would be saved again.
    save->mAgentInfo.Clear();
    save->mRuntimePropNames.clear();
    save->mEnabledDynamicSets.clear();
    SetList sets;
    CollectSaveGameSets(sets);
    // The set named by kWritebackCacheSet is left out even when it is on and bootable, so the
    // record does not ask a load to keep it.
    for (ResourcePatchSet* set : sets)
        if (set->GetName() != Symbol(kWritebackCacheSet)) save->mEnabledDynamicSets.insert(set->GetName());
    // A load boots this script again, and PrepareLoad accepts it only as a plain name.
    save->mLuaDoFile = ScriptManager::GetCurrentScriptName();
    SaveGamePlacements::Collect(save->mAgentInfo);

    RuntimePropertySave::SaveContext context;
    context.mpRuntimePropNames = &save->mRuntimePropNames;
    context.mpBundle = bundle;
    // May be null, as it is for SaveToBundle.
    context.mpUnmarked = unmarked;
    RuntimePropertySave::SaveRuntimeProperties(context);

    // Done last, so that the runtime set save above still sees the pending bundle of the save
    // before this one.
    SaveLoadManager::SetPendingSaveBundle(handle);
    EndWrite();
    return true;
}

// ---- requests -----------------------------------------------------------------

void SaveGameManager::LoadGame(const Handle<ResourceBundle>& bundle) {
    // Without state or with an empty handle nothing is recorded, and a request already waiting
    // stays as it is.
    if (!gpState || bundle.IsEmpty()) return;
    {
        SaveEvents::Event event(__FILE__, __LINE__);
        event.AddNumber(Symbol("Time"), double(GameEngine::GetTotalTime()));
        event.AddSymbol(Symbol("Loading"), bundle.GetObjectName());
    }
    // Only the first of the frame's loads keeps what was loaded before.
    if (gpState->mhPendingBundle.IsEmpty())
        gpState->mhLoadedBeforeRequest = SaveLoadManager::GetCurrentSaveBundle();
    // With A loaded, LoadGame(B) and then LoadGame(C) in one frame leave C pending and A as the
    // bundle to give back; if C is refused, A is current again.
    gpState->mhPendingBundle = bundle;
    gpState->mPendingScript.clear();
    gpState->mNewGameSets.clear();
    // Takes effect at once, although the load itself waits for Update.
    SaveLoadManager::SetCurrentSaveBundle(bundle);
}

// Replaces a waiting load. An empty script clears that load too but leaves nothing pending, as
// HasPendingRequest looks for a non-empty script.
void SaveGameManager::NewGame(const String& script, const List<Symbol>& keepSets) {
    if (!gpState) return;
    {
        SaveEvents::Event event(__FILE__, __LINE__);
        event.AddNumber(Symbol("Time"), double(GameEngine::GetTotalTime()));
        event.AddString(Symbol("New Game"), script);
    }
    gpState->mPendingScript = script;
    gpState->mhPendingBundle.Clear();
    // A new game has nothing to give back: if Update refuses its script, the current bundle
    // remains empty.
    gpState->mhLoadedBeforeRequest.Clear();
    gpState->mNewGameSets = keepSets;
    SaveLoadManager::SetCurrentSaveBundle(HandleBase());
    SaveLoadManager::SetPendingSaveBundle(HandleBase());
}

List<Symbol> SaveGameManager::GetSaveGameSetNames() {
    SetList sets;
    CollectSaveGameSets(sets);
    // SetList is ordered by the sets' identity, which can differ from run to run; sorting by
    // Symbol gives a repeatable order.
    std::set<Symbol> names;
    for (ResourcePatchSet* set : sets)
        names.insert(set->GetName());
    List<Symbol> out;
    for (const Symbol& name : names)
        out.push_back(name);
    return out;
}

bool SaveGameManager::HasPendingRequest() {
    return gpState && (!gpState->mPendingScript.empty() || !gpState->mhPendingBundle.IsEmpty());
}

const String& SaveGameManager::GetPendingScript() {
    // Static, so that the reference returned without state stays valid.
    static const String none;
    return gpState ? gpState->mPendingScript : none;
}

const List<Symbol>& SaveGameManager::GetPendingSetNames() {
    static const List<Symbol> none;
    return gpState ? gpState->mNewGameSets : none;
}

const DCArray<::SaveGame::AgentInfo>& SaveGameManager::GetPendingPlacements() {
    return gpState ? gpState->mPendingPlacements : NoPlacements();
}

Handle<::SaveGame> SaveGameManager::GetLoadedSave() {
    return gpState ? gpState->mhLoadedSave : Handle<::SaveGame>();
}

// ---- the frame step -------------------------------------------------------------

bool SaveGameManager::Update() {
    if (!gpState || !HasPendingRequest()) return false;
    ManagerState& state = *gpState;
    // Only the ending decides. Anything else, including a script without it, has to pass
    // PrepareLoad as a load.
    const bool newGame = HasLuaExtension(state.mPendingScript);

    // A load is checked whole before anything is torn down: one that cannot
    // be carried out is dropped and the game goes on.
    HandleLock<ResourceBundle> bundle;
    // Both locks last until Update returns, which keeps the bundle and the record available
    // through the teardown and the reading below.
    HandleLock<::SaveGame> save;
    if (!newGame && !PrepareLoad(state, bundle, save)) {
        // Comes before DropRequest, and both are needed: one restores the current bundle, the
        // other stops the request from repeating.
        GiveBackLoadedBundle(state);
        DropRequest(state);
        return false;
    }

    // From here on there is no way back to the old game, so every check that can refuse the
    // request stands above.
    TearDown();

    SetList turnOff, wereOn, turnOn;
    // Starts from turning off every enabled bootable set; the loops below take out those to keep.
    // wereOn is the copy that stays unchanged, so KeepOn can still tell what was on.
    CollectSaveGameSets(turnOff);
    wereOn = turnOff;
    // Names without a live set are passed over.
    for (const Symbol& name : state.mNewGameSets)
        if (const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(name))
            KeepOn(set.get(), turnOff, wereOn, turnOn);

    if (newGame) {
        // The loading screen goes up before the sets are switched and is hidden by a deferred call
        // after it; a load does not show it from here.
        ShowOverlay(eOverlay_LoadingScreen, OverlaySystem::eMode_ShowWithFade);
        ResourcePatchSet::ReconfigureAll(turnOff, turnOn);
        HideOverlayDeferred(eOverlay_LoadingScreen);
        ScriptManager::SetBootScript(state.mPendingScript, false);
        // The placements of an earlier load belong to that save.
        state.mPendingPlacements.Clear();
        state.mhLoadedBeforeRequest.Clear();
        DropRequest(state);
        return true;
    }

    // Never null here: PrepareLoad returned true only after finding a record of the right type.
    const ::SaveGame& record = *save.GetObject();
    {
        SaveEvents::Event event(__FILE__, __LINE__);
        // A set the save names but that no longer exists is skipped, and the load goes on without
        // it.
        for (const Symbol& name : record.mEnabledDynamicSets) {
            const Ptr<ResourcePatchSet> set = ResourcePatchSet::Find(name);
            if (!set) continue;
            event.AddSymbol(Symbol("Load Game PatchSet"), name);
            KeepOn(set.get(), turnOff, wereOn, turnOn);
        }
    }
    ResourcePatchSet::ReconfigureAll(turnOff, turnOn);
    state.mhLoadedSave = save;
    state.mhLoadedBeforeRequest.Clear();
    // Releases the state's lock on the bundle; the local lock still holds it for the runtime sets
    // read below.
    DropRequest(state);
    // A copy, so the placements do not depend on the record staying loaded.
    state.mPendingPlacements = record.mAgentInfo;
    // Follows both the teardown, which cleared the old game's runtime sets, and the switching of
    // the resource sets; done earlier, the teardown would clear what it loads.
    RuntimePropertySave::LoadRuntimeProperties(*bundle.GetObject(), record.mRuntimePropNames);
    ScriptManager::SetBootScript(record.mLuaDoFile, true);
    return true;
}

// Installed as the agents' set-up pass hook, so it can run many times for one load; it does not
// empty the list itself. Without state or placements it does nothing.
void SaveGameManager::RestoreAgentPlacements() {
    if (gpState && !gpState->mPendingPlacements.IsEmpty())
        SaveGamePlacements::Restore(gpState->mPendingPlacements);
}

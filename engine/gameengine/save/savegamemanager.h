// SaveGameManager: the save-game operations of the save-and-load manager.
// Saving fills a bundle in the user folder and writes it inside the call;
// loading and new games are requests that the frame's save-and-load step
// carries out (tear-down, resource sets, runtime sets, boot script); agent
// placements from a load are applied as each agent is set up again.
//
// Elsewhere the engine speaks of one manager, SaveLoadManager. Its parts
// that sit low (resource/bundles/runtimeproperties.h) keep that name: the write
// bracket (BeginWrite/EndWrite here forward to BeginSaveOperation and
// EndSaveOperation), the bundles saves carry entries over from, and the
// runtime sets (GetRuntimeProperties, ClearRuntimeProperties, ...). The
// others are this class's: SaveLoadManager::Initialize, Shutdown, SaveGame,
// SaveToBundle, LoadGame, NewGame, Update, RestoreAgentPlacements and
// SetSaveFinishedCallback are SaveGameManager's of the same names.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/save/savegame.h"

class PropertySet;
class ResourceBundle;
class ResourceConcreteLocation;

// Main thread only.
class SaveGameManager {
public:
    // The user-data location saves are written into.
    static constexpr const char* kUserLocation = "<User>/";
    // The resource set no save ever turns on or off.
    static constexpr const char* kWritebackCacheSet = "Writeback Cache";

    // The manager's state, empty, the write bracket's count (the resource
    // area's) back to 0, and the user folder rid of what killed saves left.
    // Engine start-up step "38".
    static void Initialize();
    // The state destroyed, every runtime set cleared and let go, the bundle
    // handles given back. Engine shutdown step "21".
    static void Shutdown();

    // The bundle at the address filled and written; true only once its file
    // was replaced. False (nothing written, nothing left behind) when the
    // bundle cannot be made or loaded, its location is missing, or the write
    // fails. The user's preferences are saved after a save that succeeded.
    static bool SaveGame(const ResourceAddressString& address);
    // The address of the file in the user-data location for a save name:
    // its file part (after the last '/', '\' or '!') with the extension
    // "bundle"; false for a name with no file part or without the location.
    static bool GetUserSaveAddress(const String& name, ResourceAddressString& address, String& fileName);
    // The bundle's "default.save" and its runtime-set entries filled from
    // the running game; false (logged) when the bundle cannot hold entries.
    static bool SaveToBundle(const Handle<ResourceBundle>& bundle);

    // Records the bundle to load in the next Update (an empty handle is
    // passed over); a later request of the same frame replaces it.
    static void LoadGame(const Handle<ResourceBundle>& bundle);
    // A bundle not in memory whose file is there but empty: a save into a
    // new name starts from one, and one cut off before its first write
    // leaves it. It holds no save (loading it is no damage to report).
    static bool IsEmptySaveFile(const HandleBase& bundle);
    // The hidden files saves killed before their end left in the folder
    // of the location (the user folder when null) removed; those of running
    // processes stay. Run at start-up and before each save.
    static void RemoveStaleScratchFiles(ResourceConcreteLocation* location);
    // Records a new game: the script to boot and the names of the resource
    // sets to keep or turn on (every other save-game set goes off). A script
    // whose extension is not exactly "lua" is taken as a load.
    static void NewGame(const String& script, const List<Symbol>& keepSets);
    // The names of the resource sets a save records: enabled and flagged as
    // belonging to a saved game (a plain NewGame keeps them).
    static List<Symbol> GetSaveGameSetNames();

    // Once per frame (step "6.8"): a pending load or new game carried out;
    // true when one was.
    static bool Update();
    // The agents of pending placements that exist now get their location;
    // the others stay pending. Run by every agent set-up pass.
    static void RestoreAgentPlacements();

    // The Lua text run when the outermost write ends with the indicator up
    // (results dropped); empty: none.
    static void SetSaveFinishedCallback(const String& luaText);
    // Test double's entry: the engine never calls this; tests read the callback's name through it.
    static const String& GetSaveFinishedCallback();
    // The write bracket (SaveLoadManager::BeginSaveOperation/EndSaveOperation):
    // with `showIndicator` the first write under way shows the save indicator;
    // the last one's end hides it and runs the save-finished text.
    static void BeginWrite(bool showIndicator);
    static void EndWrite();

    // What a load or new game left and what is pending.
    static bool HasPendingRequest();
    // The pending new game's script and the set names it keeps (empty for
    // a load or without a request).
    // Test double's entry: the engine never calls this; tests read the pending load through these.
    static const String& GetPendingScript();
    // Test double's entry: the engine never calls this; tests read the pending load through these.
    static const List<Symbol>& GetPendingSetNames();
    // Test double's entry: the engine never calls this; tests read the pending load through these.
    static const DCArray<::SaveGame::AgentInfo>& GetPendingPlacements();
    // Test double's entry: the engine never calls this; tests read the pending load through these.
    static Handle<::SaveGame> GetLoadedSave();

    // The indicator hooks of the write bracket and the set-up passes' hook
    // (SaveEngine::Install; tests call it too).
    static void Install();

    // The overlays the manager shows, by these numbers.
    enum Overlay : int32_t { eOverlay_SaveIndicator = 0, eOverlay_LoadingScreen = 1 };
    // What the manager asks of the overlay system: a show in a mode (0 with
    // a screen fade, 1 at once, 2 hidden), a hide four rendered frames
    // later. The overlay system's own unless replaced; tests replace it to
    // record, and an empty record gives it back.
    struct OverlayHooks {
        void (*mpShow)(int32_t overlay, int32_t mode) = nullptr;
        void (*mpHideDeferred)(int32_t overlay) = nullptr;
    };
    // Test double's entry: the engine never calls this; tests inject
    // a recorder in place of the overlay system.
    static void SetOverlayHooks(const OverlayHooks& hooks);
    // Tests only: hears the name of each tear-down step as it runs.
    // Test double's entry: the engine never calls this; tests inject a recorder of the tear-down steps.
    static void SetTearDownTrace(void (*trace)(const char* step));

private:
    // SaveToBundle; with `unmarked`, the runtime sets whose modified mark
    // the fill cleared are added to it.
    static bool FillBundle(const Handle<ResourceBundle>& bundle, std::vector<Handle<PropertySet>>* unmarked);
};

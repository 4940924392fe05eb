// DialogManager: the one runner of the older dialog resources. Scripts start
// runs of a dialog (traversed branch by branch) or of a solo item, address
// them by an int id, continue, stop and wait on them; runs wait in a pending
// slot until the next per-frame update starts them. The manager also holds
// the process-wide compatibility switches of the older dialogs, the agent
// remap of exchange chores and the exchange-repeated script callback. The
// run-time state of the elements lives in "runtime_dialog_logic.prop", a
// runtime set saved with the game. Main thread only; static storage.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;

// What the older dialog runtime asks of systems built elsewhere; each entry
// does nothing until its owner registers it.
struct LegacyDialogRuntimeHooks {
    // Acting ends every palette-class status recorded for the run id; called
    // first when a run is destroyed.
    void (*mpEndActingStatusesForDialog)(int32_t runID) = nullptr;
};

class DialogManager {
public:
    // mBehaviorFlags: switches set by script functions, never cleared.
    enum : int32_t {
        eBCEnterItemBehavior = 1,
        eBCItemExecuteBehavior = 2,
        eBGChoreBehaviorVersion2 = 4,
        eAllowDispTextForEmptyExchanges = 8,
    };
    static constexpr int32_t kSoloItemPriority = -998;

    struct Pending {
        DialogInstance* mpInstance = nullptr;  // owned while pending
        String mName;
        String mBranchName;
    };

    DialogManager() = default;
    DialogManager(const DialogManager&) = delete;
    DialogManager& operator=(const DialogManager&) = delete;
    ~DialogManager();

    // The process's manager.
    static DialogManager& Get();
    static void SetHooks(const LegacyDialogRuntimeHooks& hooks);
    static const LegacyDialogRuntimeHooks& GetHooks();

    // The run id, or -1 for a resource that does not load or a name that is
    // both a dialog and a solo item, or neither.
    int32_t Run(const Handle<DialogResource>& resource, const String& name, const String& branchName);
    bool Continue(int32_t id, const String& dialogName, const String& branchName);
    bool Stop(int32_t id);
    void StopAll();

    DialogInstance* FindInstance(int32_t id);
    int32_t GetInstanceID(const DialogInstance* instance) const;
    bool IsAnyRunning() const;
    DialogInstance* GetCurrentInstance();
    int32_t GetNumSoloItemInstances() const;
    int32_t GetCurrentOrSoloID() const;
    void AdvanceCurrentLine();
    void AdvanceCurrentLine(int32_t id);
    bool IsSoloItemPending(int32_t id) const;
    Ptr<DialogItem> FindPendingSoloItem(int32_t id) const;

    void SetChoreAgentRemap(const Map<String, String>& remap);
    const Map<String, String>& GetChoreAgentRemap() const { return mChoreAgentRemap; }
    void SetExchangeRepeatedCallback(const String& name);
    // Calls the named script function (a global, or a dotted path through
    // tables) protected, with the exchange's UID as its one argument.
    void CallExchangeRepeatedCallback(uint32_t exchangeUID);

    void ClearRuntimeState();
    // Engine shutdown, game load and scene teardown: every run and pending
    // run goes; a script waiting on a run is released first.
    void DeleteAllInstances() { DeleteAll(true); }
    // Engine shutdown: the waits go with the script state.
    void Reset();
    void Update();

    // "runtime_dialog_logic.prop", made when missing; null without a cache.
    static Handle<PropertySet> GetRuntimeStateHandle();
    static PropertySet* GetRuntimeState();

    std::map<int32_t, DialogInstance*> mInstances;
    std::map<int32_t, Pending> mPendingSoloItems;
    std::vector<String> mStateCheckNames;
    int32_t mPendingDialogID = -1;
    Pending mPendingDialog;
    int32_t mbPendingIsContinue = 0;
    int32_t mBehaviorFlags = 0;
    int32_t mCurrentDialogID = -1;
    int32_t mNextID = 1;
    int32_t mChoreInstanceDialogID = -1;
    Map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;

private:
    void StartPending();
    // Releases the scripts waiting on the run and deletes it, without its
    // completion callbacks: a run that goes without ending.
    void DropPending(DialogInstance* instance, int32_t id, bool releaseWaits = true);
    void DeleteAll(bool releaseWaits);
    // Runs `call` on the run. A callback that deletes the run meanwhile (a
    // scene teardown deleting every run) leaves the deletion to the return;
    // false when the run went.
    template <class Call>
    bool CallInto(DialogInstance* instance, Call&& call);

    bool mbRepeatedCallbackReported = false;
    // The runs CallInto is in, innermost last, each with whether it was
    // dropped meanwhile.
    std::vector<std::pair<DialogInstance*, bool>> mCalledInto;
};

// Sets mChoreInstanceDialogID for a scope: the chores instanced meanwhile
// tag their lines with the run.
class DialogChoreInstancing {
public:
    explicit DialogChoreInstancing(int32_t runID) { DialogManager::Get().mChoreInstanceDialogID = runID; }
    ~DialogChoreInstancing() { DialogManager::Get().mChoreInstanceDialogID = -1; }
    DialogChoreInstancing(const DialogChoreInstancing&) = delete;
    DialogChoreInstancing& operator=(const DialogChoreInstancing&) = delete;
};

namespace LegacyDialogRuntime {

// The runtime's registrations: the item visibility test, the run lookups of
// script waits and subtitles, the chore-instancing run id, the frame step,
// the shutdown and teardown steps, and the script functions.
void Install();
// What a game load tears down: the dialog UI's queue, then every run.
void OnGameLoad();

}  // namespace LegacyDialogRuntime

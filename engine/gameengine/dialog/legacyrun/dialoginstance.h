// The runs of the older dialogs: DialogInstance (one run of the manager), the
// dialog level DialogDialogInstance with its branch stack, the branch level
// DialogBranchInstance that picks the items of a branch cycle after cycle,
// and DialogItemInstance, which plays one item's current exchange. Every
// level shares the base DialogBaseInstance<T>: the element, its state set in
// "runtime_dialog_logic.prop" (keyed by the element's UID, so every run and
// every instance of an element shares it) and its background chore request.
// Elements are resolved through the resource's id maps on every use. Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gameengine/animation/mixer/playbackcontroller.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/dialog/legacy/dialogresource.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/darray.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"

class DialogInstance;
class PropertySet;

template <class T>
class DialogBaseInstance {
public:
    // An empty state key stands for the element's UID in decimal.
    DialogBaseInstance(T* element, const String& stateKey, int32_t dialogID, int32_t priority);
    virtual ~DialogBaseInstance();
    DialogBaseInstance(const DialogBaseInstance&) = delete;
    DialogBaseInstance& operator=(const DialogBaseInstance&) = delete;

    // Specified with no engine user named.
    virtual void Suspend() {}
    // Specified with no engine user named.
    virtual void Resume() {}
    // The description of the instance's level: the base's for dialogs and
    // branches, a description of its own for items.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // Run as the instance goes: its state set in "runtime_dialog_logic.prop"
    // keeps only what differs from what it inherits; a set left with no key
    // loses its key now, one with keys is listed for the manager's check.
    // The element is no longer used afterwards.
    void ReleaseRuntimeState();
    // The state set, made on first use with the element's defaults as parent.
    // The pointer counts nothing: the set lives in the run-time set.
    Ptr<PropertySet> GetStateProps();
    bool HasStateProps() const;
    void RunScript(const String& text);
    // Asks the run for the element's background chore; false when already
    // asked, or without a chore that loads.
    bool StartBackgroundChore();
    void StopBackgroundChore();
    DialogInstance* GetRun() const;

    Ptr<T> mpElement;
    String mInstanceName;
    int32_t miDialogInstanceID = -1;
    bool mbBGChoreRequested = false;
    bool mbSuspended = false;
    int32_t miPriority = 0;
    bool mbBGChoreStarted = false;
};

class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    static constexpr int32_t kExchangeChorePriority = 9900;

    DialogItemInstance(DialogItem* item, const String& stateKey, int32_t dialogID, int32_t priority);
    ~DialogItemInstance() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    void Begin();
    void OnControllerFinished(PlaybackController* controller);
    void EndExchange();
    void FinishExchange();
    bool IsVisible();
    bool HasPlayableExchange();
    bool AdvanceExchange();
    void PickShuffleStart(int32_t excluded);
    int32_t GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int32_t index);
    void SetVisible(bool visible);
    int32_t CountVisibleExchanges();
    void SetShufflePlayed(int32_t index, bool played);
    void CollectUnplayed(int32_t first, int32_t last, std::vector<int32_t>& out);
    String GetDisplayText();
    // The exchange at an index of the item's list; null outside the list or
    // for an id the resource does not resolve.
    DialogExchange* ExchangeAt(int32_t index) const;
    int32_t GetNumExchanges() const;

    bool mbExchangeDone = false;
    bool mbItemDone = false;
    bool mbAdvanceRequested = false;
    bool mbBegan = false;
    bool mbExchangeBegun = false;
    String mResolvedBranchLink;
    Ptr<PlaybackController> mpController;
    int32_t mExchangeExitTrigger = 0;

private:
    // An exchange of the item that is visible; an unresolved id never is.
    bool IsExchangeVisible(int32_t index) const;
    bool ShufflePlayed(int32_t index);
    int32_t PickRandom(const std::vector<int32_t>& candidates);
    void DetachController();
};

class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    enum : int32_t { eState_Running = 0, eState_Exited = 1, eState_Jump = 2 };
    enum : int32_t { eKind_Enter = 0, eKind_Choice = 1, eKind_Exit = 2 };

    DialogBranchInstance(DialogBranch* branch, const String& stateKey, int32_t dialogID, int32_t priority);
    ~DialogBranchInstance() override;

    void Enter();
    void Update();
    void Exit();
    DialogItem* FindEnterItem();
    DialogItem* FindExitItem();
    bool IsFallbackSatisfied(int32_t kind);
    void PlayItem(DialogItem* item);
    void ResetItemState(DialogItem* item);
    void Suspend() override;
    void Resume() override;

    bool mbItemStatesReset = false;
    bool mbBeginFired = false;
    bool mbExitScriptRun = false;
    bool mbEnterDone = false;
    bool mbExitItemPlayed = false;
    int32_t mState = eState_Running;
    int32_t mBranchExitTrigger = 0;
    int32_t mExitCode = 0;
    String mExitBranchLink;
    int32_t mLastItemKind = eKind_Enter;
    std::unique_ptr<DialogItemInstance> mpCurrentItem;
    std::vector<DialogItem*> mOfferedItems;
    String mPendingBranchLink;

private:
    DialogItem* ItemOf(int32_t id) const;
    // The first item of the list that is visible, has fallback mode on and
    // whose fallback input (or `defaultInput` for 0) is satisfied.
    DialogItem* FindFallback(const DArray<int32_t>& list, int32_t defaultInput);
    bool IsOrdinaryVisible(DialogItem* item);
};

class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    DialogDialogInstance(DialogDialog* dialog, const String& stateKey, int32_t dialogID, int32_t priority,
                         const String& startBranch);
    ~DialogDialogInstance() override;

    void Start();
    void Update();
    void PopBranch();
    void SetBranch(const String& branchName);
    void DeleteBranchInstances();
    DialogBranchInstance* GetTopBranch() const;
    // The dialog's priority and 20 more for each branch entered.
    int32_t GetBranchPriority() const;
    void Suspend() override;
    void Resume() override;

    std::vector<std::unique_ptr<DialogBranchInstance>> mBranchInstances;
    bool mbFinished = false;

private:
    void PushBranch(DialogBranch* branch);
    void Finish();
};

class DialogInstance {
public:
    // A background chore the run plays: the priorities of its holders (the
    // last is in force) and one counted reference to its controller. Copies
    // add a reference; an assignment from a default state (a reset) releases
    // it and empties the stack. Described, so that a map of states stores
    // each stack and never the controller.
    class BGChoreState {
    public:
        DArray<int32_t> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
    };

    DialogInstance(const Handle<DialogResource>& resource, int32_t id);
    ~DialogInstance();
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;

    void StartDialog(const String& dialogName, const String& startBranch);
    void Update();
    void End();
    void SetActiveBranch(const String& dialogName, const String& branchName);

    DialogDialogInstance* GetCurrentDialogInstance();
    DialogBranchInstance* GetActiveBranchInstance();
    DialogItemInstance* GetItemInstance() const { return mpSoloItemInstance.get(); }
    DialogItemInstance* GetCurrentItemInstance();
    bool GetNotifyEnd() const { return mbNotifyEnd; }
    DialogResource* GetResource() const { return mhResource.GetObject(); }

    int32_t GetNumChoices();
    String GetChoiceDispText(int32_t index);
    String GetChoiceFirstLine(int32_t index);
    String GetChoiceName(int32_t index);
    Handle<K7Texture> GetChoiceTexture(int32_t index);
    Symbol GetChoiceUserdata(int32_t index);
    void SelectChoice(int32_t index);

    void ExchangeTimedOut();
    void StartBGChore(Symbol name, int32_t priority);
    void StopBGChore(Symbol name);
    bool HasBGChore(Symbol name) const;
    void DeleteDialogInstances();

    bool mbNotifyEnd = true;
    bool mbFinished = false;
    HandleLock<DialogResource> mhResource;
    // Called with the run's id when a branch offers choices.
    void (*mpNewChoiceFn)(int32_t id) = nullptr;
    CallbackList mCompletionCallbacks;
    std::map<String, DialogDialogInstance*> mDialogInstances;
    String mCurrentDialogName;
    std::unique_ptr<DialogItemInstance> mpSoloItemInstance;
    int32_t mID = -1;
    std::map<Symbol, BGChoreState> mBGChores;

private:
    DialogDialogInstance* CreateDialogInstance(DialogDialog* dialog, const String& startBranch);
    DialogDialogInstance* FindDialogInstance(const String& dialogName);
    DialogItem* ChoiceAt(int32_t index);
    static bool FadesBackground(Symbol name);
};

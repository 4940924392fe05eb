// The run-time side of a dialog graph: node instances (one class per node
// kind, on DlgNodeInstance), child instances, the engine-wide script
// callbacks of runs and nodes, and DlgInstance, one running dialog stepping
// its node instances along their chain.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/containers/deque.h"
#include "gameengine/meta/system/description/objowner.h"

class DlgChild;
class DlgChoiceInstance;
class DlgNode;

// Node instance status codes.
enum DlgNodeStatus : int32_t {
    eStatusRunAgain = 1,
    eStatusYield = 2,
    eStatusDone = 3,
    eStatusDrop = 4,
};

class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgNodeInstance(const Ptr<DlgContext>& creator, const Handle<Dlg>& dlgOverride, DlgNode* node);
    ~DlgNodeInstance() override;

    // The died-off key of the node, once after the instance is made.
    virtual void Init();
    virtual int32_t Update() = 0;
    virtual Ptr<DlgNodeInstance> GetActiveInstance() { return Ptr<DlgNodeInstance>(this); }
    virtual Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child);
    virtual void Retire() { Stop(); }
    virtual void Pause() {}
    virtual void Resume() {}
    virtual Ptr<DlgInstance> GetChildDlgInstance();
    // The child the instance would run now, when it has one.
    virtual bool HasChildToRun(DlgObjID& child);
    virtual void Stop() {}
    // Specified with no engine user named.
    virtual void LoadState() {}
    // Specified with no engine user named.
    virtual void SaveState() {}
    // Specified with no engine user named.
    virtual bool HasSavedState() { return false; }
    // Specified with no engine user named.
    virtual void RegisterStateKeys() {}
    // Asks the Dlg's preload package for the node's resources from the
    // node's preload start offset.
    virtual void SubmitPreload();

    bool EvaluateDownstream() override;

    DlgNode* GetNode() const { return mpNode.Get(); }
    int32_t GetStatus() const { return mStatus; }
    // The node's visibility for this instance; visible when the node is gone.
    bool EvaluateVisibility();
    // A set halt flag stops the instance and reports 4.
    void HandleHaltRequest();
    void FireNodeBeginCallbacks();
    void FireNodeEndCallbacks();
    // Specified with no engine user named.
    void NotifyChildInstanceVisitors(const DlgObjID& child);
    // Counts one execution of the node (nothing when the node is gone).
    void CountExecution();

    WeakPtr<DlgNode> mpNode;
    int32_t mStatus = eStatusRunAgain;
    bool mbHalt = false;
};

class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    DlgChildInstance(const Ptr<DlgContext>& creator, const Handle<Dlg>& dlgOverride, DlgNode* parent,
                     const DlgObjID& child);
    ~DlgChildInstance() override;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;
    virtual void Init();
    bool EvaluateDownstream() override;
    // Null when the parent node or the child is gone.
    DlgChild* GetChild() const;

    WeakPtr<DlgNode> mpParentNode;
    DlgObjID mChildID;
};

// The script callbacks of dialog runs and nodes, engine-wide.
class DlgCallbacks {
public:
    static DlgCallbacks& Get();

    void SetNodeBeginCallback(int32_t key, const String& function) { mNodeBegin[key] = function; }
    void SetNodeEndCallback(int32_t key, const String& function) { mNodeEnd[key] = function; }
    void ClearNodeCallbacks();
    // The entry of the class key, then, for keys other than 23 and 24, the
    // entry of every class (22). Each names a function by a field path from
    // the globals ("a.b.c"; a last ":" part passes its table first), called
    // as a new script thread with the Dlg's name, "dlg_id: " + the id, the
    // run id and the execution count.
    void FireNodeBegin(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID, int32_t count);
    void FireNodeEnd(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID, int32_t count);
    // Deletes every callback of the four lists and empties both maps.
    void ClearAll();
    // Removes the Lua functions of the four lists whose references were
    // released: a step of the script state's reset, which releases them first.
    void RemoveScriptCallbacks();
    // The four lists by index: choices available, choices changed, dialog
    // begin, dialog end.
    CallbackList* GetList(int32_t index);

    CallbackList mChoicesAvailable;
    CallbackList mChoicesChanged;
    CallbackList mDialogBegin;
    CallbackList mDialogEnd;
    // Lua function names by node class number.
    Map<int32_t, String> mNodeBegin;
    Map<int32_t, String> mNodeEnd;

private:
    void Fire(const Map<int32_t, String>& callbacks, int32_t key, const Handle<Dlg>& dlg,
              const DlgObjID& id, int32_t runID, int32_t count);
    void Call(const String& function, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID,
              int32_t count);

    // Names already reported as naming no function.
    std::set<String> mReportedMissing;
};

class DlgInstance : public DlgContext, public ObjOwner {
public:
    enum State : int32_t {
        eDlgInstanceFinished = 1,
        eDlgInstanceYielded = 2,
        eDlgInstanceCreated = 3,
        eDlgInstanceStopped = 4,
    };
    // One Update call ends its run once it has stepped this many node
    // instances: a chain whose links loop, or a node that always asks to run
    // again, would otherwise never give control back.
    static constexpr int32_t kMaxNodeUpdatesPerCall = 10000;

    DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlgOverride, const DlgObjID& startNode);
    // Starts at the first node of that name.
    // Specified with no engine user named: the form that starts at a node's name.
    DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlgOverride, Symbol startNodeName);
    ~DlgInstance() override;

    void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) override;

    void Begin();
    // 1 finished, 2 yielded, 4 stopped.
    int32_t Update();
    bool ProcessQueuedRequest(uint32_t permissions);
    void AdvanceToNextNode();
    void TakeNextContinuation();
    void JumpTo(const Handle<Dlg>& dlg, const DlgObjID& target, const DlgContinuations* continuations);
    void ExitNow();
    void Stop();
    // Specified with no engine user named.
    void DropCurrentNodeInstance() { mpCurrentNodeInstance = nullptr; }
    void Pause();
    void Resume();
    // Pause (or Resume) of this run and of every run nested in it.
    void PauseNested(bool pause);
    Ptr<DlgInstance> GetInnermostInstance();
    void SetStopAfterNode(bool stop);
    // Ends the run: the current node retired, finished, completion callbacks.
    void EndRun();
    // Calls the completion callbacks once and marks the run finished.
    void Finish();

    int32_t GetState() const { return mState; }
    // Clears `out`, then fills it with the choices the run offers now: node
    // keys ascending, each node's choices in offer order.
    void CollectChoiceInstances(DCArray<Ptr<DlgChoiceInstance>>& out);
    const Ptr<DlgNodeInstance>& GetCurrentNodeInstance() const { return mpCurrentNodeInstance; }

    Ptr<DlgNodeInstance> mpCurrentNodeInstance;
    WeakPtr<DlgNode> mpPendingStartNode;
    Deque<DlgStructs::DlgObjIDAndDlg> mContinuations;
    bool mbStopAfterNode = false;
    int32_t mState = eDlgInstanceCreated;
    CallbackList mCompletionCallbacks;

private:
    // Makes the node's instance current when the budget allows.
    bool StartNode(DlgNode* node, const Handle<Dlg>& dlg);
};

QV_META_TYPE_NAME(DlgInstance, "class DlgInstance");

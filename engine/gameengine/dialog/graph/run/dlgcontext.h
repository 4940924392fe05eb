// What one run of a dialog graph shares between its parts: DlgContext (the
// run's id, Dlg, mode, dialog-state set, run properties, request queue,
// visitors and Lua user table), the run-control request queue, the visitor
// interface and its factories, and the two small records searches and jumps
// pass around.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <set>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/meta/hosted/uid.h"
#include "gameengine/script/runtime/values/luaref.h"

class Dlg;
class DlgChildInstance;
class DlgContextVisitor;
class DlgInstance;
class DlgNode;
class DlgNodeInstance;
class DlgVisitorNodeFinderCrit;

enum DlgContextMode : int32_t {
    eDlgContextModeRun = 1,
    eDlgContextModeEvaluate = 2,
    eDlgContextModeEvaluateAndMark = 3,
};

enum DlgRequestKind : int32_t {
    eDlgRequestJump = 1,
    eDlgRequestReturn = 2,
    eDlgRequestExit = 3,
    eDlgRequestHalt = 4,
};

// The priorities the system posts with.
inline constexpr int32_t kDlgJumpPriority = 500;
inline constexpr int32_t kDlgReturnPriority = 500;
inline constexpr int32_t kDlgExitPriority = 1000;
inline constexpr int32_t kDlgHaltPriority = 2000;

// The execution counts of the dialog-state set.
using DlgExecutionCounts = Map<DlgObjID, int32_t, DlgObjIDLess>;

namespace DlgStructs {

// One node of one Dlg.
struct DlgObjIDAndDlg {
    DlgObjID mID;
    Handle<Dlg> mDlg;
};

}  // namespace DlgStructs

using DlgContinuations = DCArray<DlgStructs::DlgObjIDAndDlg>;

// What the node searches answer: the node (null when none) and its Dlg.
struct DlgNodeAndDlg {
    DlgNode* mpNode = nullptr;
    Handle<Dlg> mDlg;
};

struct DlgRequest {
    int32_t mKind = 0;
    int32_t mPriority = 0;
    PropertySet mPayload;
};

// Requests ordered by priority, higher first; equal priorities keep their
// order of arrival.
class DlgRequestQueue {
public:
    // An empty-payload request, placed before the first lower priority.
    DlgRequest* Push(int32_t kind, int32_t priority);
    DlgRequest* Front() { return mRequests.empty() ? nullptr : &mRequests.front(); }
    bool PopFront();
    void Clear() { mRequests.clear(); }
    // The other queue's kinds and priorities; payloads are not copied.
    // Specified with no engine user named.
    void CopyFrom(const DlgRequestQueue& other);
    // Test double's entry: the engine never calls this; tests read the queue.
    int32_t GetCount() const { return int32_t(mRequests.size()); }
    // Test double's entry: the engine never calls this; tests read the queue.
    bool IsEmpty() const { return mRequests.empty(); }

private:
    std::list<DlgRequest> mRequests;
};

// A holder every copy of a run's context shares: the run property set or
// the request queue, made on first use and destroyed with the last holder.
template <class T>
class DlgSharedHolder {
public:
    T* Get() {
        if (!mpValue) mpValue = new T();
        return mpValue;
    }
    T* Peek() const { return mpValue; }
    ~DlgSharedHolder() { delete mpValue; }

    std::atomic<int32_t> mRefCount{0};

private:
    T* mpValue = nullptr;
};

template <class T>
void PtrModifyRefCount(DlgSharedHolder<T>* holder, int32_t delta) {
    if (holder->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete holder;
}

class DlgContext : public UID::Owner {
public:
    // The node-evaluation budget of a run that has none.
    static constexpr int32_t kUnlimitedBudget = -999;

    // A default context: mode 1, no sets, no holders, id -1.
    // Specified with no engine user named.
    DlgContext();
    // A context from scratch: the generator's next id (null: the dialog
    // manager's), both holders new, the state set given or the default
    // dialog-state set, a new Lua user table.
    DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* ids = nullptr,
               PropertySet* stateProps = nullptr);
    // A copy of a run's context, in another Dlg when the override is not
    // empty; visitors are told again.
    DlgContext(const Ptr<DlgContext>& source, const Handle<Dlg>& dlgOverride);
    // A copy that keeps whether the visitors were told.
    // Specified with no engine user named.
    DlgContext(const DlgContext& source);
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    virtual void AcceptVisitor(const Ptr<DlgContextVisitor>& visitor);

    int32_t GetID() const { return miUniqueID; }
    int32_t GetMode() const { return mMode; }
    void SetMode(int32_t mode) { mMode = mode; }
    const Handle<Dlg>& GetDlgHandle() const { return mhDlg; }
    // The Dlg, loaded on demand; null when it cannot be had.
    Dlg* GetDlg() const;
    void SetDlg(const Handle<Dlg>& dlg) { mhDlg = dlg; }
    // "DlgContext" followed by the id.
    Symbol GetContextSymbol() const;

    // ---- sets ------------------------------------------------------------
    PropertySet* GetStateProps() const { return mpStateProps; }
    // Null without a run-property holder.
    PropertySet* GetRunProps() const;
    // Null without a holder; the queue made on first use.
    DlgRequestQueue* GetRequestQueue() const;
    bool IsPaused() const;
    void SetPaused(bool paused);
    // -999 (unlimited) without a holder, a budget or with an unlimited one;
    // otherwise the budget less one, stored.
    int32_t ConsumeNodeEvalBudget();
    void SetNodeEvalBudget(int32_t budget);
    int32_t GetNodeEvalBudget() const;
    // False when a limited budget went below 0.
    bool AllowsNodeInstance();
    void AddRetireScript(const String& text);
    DCArray<String> GetRetireScripts() const;

    // ---- execution counts --------------------------------------------------
    void IncrementExecutionCount(const DlgObjID& node);
    int32_t GetExecutionCount(const DlgObjID& node) const;
    DlgExecutionCounts* GetVisitCounts() const;
    // Erases the node's count from the set (the default dialog-state set when
    // `state` is null, as GetExecutionCountRef reads it).
    // Specified with no engine user named.
    static void ClearExecutionCount(PropertySet* state, const DlgObjID& node);
    // The count's storage in the set (the default dialog-state set when
    // null); a shared zero when the node has no entry.
    static const int32_t* GetExecutionCountRef(PropertySet* state, const DlgObjID& node);
    // The map in the set or its parents, made empty in the set itself when
    // none holds one.
    static DlgExecutionCounts* FindOrCreateExecutionCounts(PropertySet* state);

    // ---- requests ----------------------------------------------------------
    void PostExitRequest(int32_t priority);
    // The queue made when missing; true when its front is a halt.
    bool IsHaltRequested() const;

    // ---- visitors ----------------------------------------------------------
    Ptr<DlgContextVisitor> AddVisitor(const class DlgContextVisitorFactory& factory);
    DlgVisitorNodeFinderCrit* AddCriteriaFinder(const class DlgContextVisitorFactory& factory);
    void AddVisitor(const Ptr<DlgContextVisitor>& visitor);
    void AcceptAllVisitors(DlgContext& visited);
    void NotifyVisitors();
    void NotifyVisitorsOnce();

    const LuaRef& GetUserTable() const { return mUserTable; }

    std::atomic<int32_t> mRefCount{0};

protected:
    // Search runs keep their own queue so the searched run keeps its requests.
    void UsePrivateRequestQueue();

private:
    using RunProps = DlgSharedHolder<PropertySet>;
    using Requests = DlgSharedHolder<DlgRequestQueue>;
    friend class DlgExecutor;

    void MakeUserTable();

    PropertySet* mpStateProps = nullptr;
    Handle<PropertySet> mhStateProps;  // keeps a cached state set loaded
    Ptr<RunProps> mRunProps;
    Ptr<Requests> mRequestQueue;
    int32_t mMode = eDlgContextModeRun;
    HandleLock<Dlg> mhDlg;
    bool mbVisitorsNotified = false;
    // Counted, ordered by address.
    Set<Ptr<DlgContextVisitor>> mVisitors;
    LuaRef mUserTable;
};

void PtrModifyRefCount(DlgContext* context, int32_t delta);

// Watches a run: shown each node instance and child instance once, when it
// first steps. Per-kind visits default to VisitNodeInstance.
class DlgContextVisitor {
public:
    virtual ~DlgContextVisitor();
    virtual void VisitInstance(const Ptr<DlgInstance>& instance);
    virtual void VisitCancelChoices(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChoices(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitConditional(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChore(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitExchange(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitExit(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitIdle(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitJump(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitLogic(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitNotes(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitScript(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitSequence(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitParallel(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitStart(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitWait(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitText(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitMarker(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitStoryBoard(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitStats(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChildInstance(const Ptr<DlgChildInstance>& instance);
    virtual void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance);

    // Flags the found node instance and puts a halt at the front of the
    // run's queue, so the run ends at the node.
    static void Halt(DlgNodeInstance& instance);

    std::atomic<int32_t> mRefCount{0};
    int32_t mVisitCount = 0;
};

void PtrModifyRefCount(DlgContextVisitor* visitor, int32_t delta);

class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory();
    virtual Ptr<DlgContextVisitor> Create() const = 0;
};

QV_META_TYPE_NAME(DlgContextVisitor, "class DlgContextVisitor");
QV_META_TYPE_NAME(DlgObjIDLess, "struct DlgObjIDLess");
QV_META_TYPE_NAME(DlgStructs::DlgObjIDAndDlg, "struct DlgStructs::DlgObjIDAndDlg");
QV_META_DECLARE_TYPE(DlgObjIDLess);
QV_META_DECLARE_TYPE(DlgStructs::DlgObjIDAndDlg);
QV_DECLARE_CONTAINER(DCArray<DlgStructs::DlgObjIDAndDlg>);
QV_DECLARE_CONTAINER(Map<DlgObjID, int32_t, DlgObjIDLess>);

// Run contexts: ids, shared holders, run properties, execution counts, the
// request queue and the visitors.
#include "gameengine/dialog/graph/run/dlgcontext.h"

#include <lua.h>

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/run/dlgvisitors.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// Ids for contexts made while no dialog manager exists (searches and tests).
UID::Generator gSpareIds;

// Static, so GetExecutionCountRef can hand out its address. It belongs to no node: a count made
// later does not show through a pointer to it.
constexpr int32_t kSharedZero = 0;

// The set among `set` and its loaded parents whose own key holds `counts`
// (the lookup's order: an own key decides, then the parents in list order).
PropertySet* CountsOwner(PropertySet* set, const DlgExecutionCounts* counts, int32_t depth) {
    // The depth limit ends the recursion when a set is reachable from its own parents.
    if (!set || !counts || depth > 64) return nullptr;
    if (PropertySet::KeyInfo* local = set->FindLocalKey(DlgNames::kExecutionCountsKey))
        return local->GetValue() == counts ? set : nullptr;
    for (const PropertySet::ParentInfo& p : set->GetParentList())
        if (PropertySet* owner = CountsOwner(p.mhParent.GetObject(), counts, depth + 1)) return owner;
    return nullptr;
}

// The set is saved with the game: the set holding the counts must know they
// changed.
void MarkCountsChanged(PropertySet* state, const DlgExecutionCounts* counts) {
    // The counts are edited through a pointer, not through SetKeyValue, so the change has to be
    // reported separately, and to the owning set, which may be a parent of the one passed in.
    if (PropertySet* owner = CountsOwner(state, counts, 0))
        owner->MarkKeyChanged(DlgNames::kExecutionCountsKey);
}

}  // namespace

// ---- the request queue ------------------------------------------------------

DlgRequest* DlgRequestQueue::Push(int32_t kind, int32_t priority) {
    // Walks past every request of equal or higher priority. In a queue of 2000 and 500, a new 1000
    // lands between them, and a second 500 goes after the first.
    auto position = mRequests.begin();
    while (position != mRequests.end() && position->mPriority >= priority)
        ++position;
    auto added = mRequests.emplace(position);
    added->mKind = kind;
    added->mPriority = priority;
    // List nodes do not move, so the pointer stays good while other requests come and go, until
    // this one is removed.
    return &*added;
}

bool DlgRequestQueue::PopFront() {
    if (mRequests.empty()) return false;
    mRequests.pop_front();
    return true;
}

void DlgRequestQueue::CopyFrom(const DlgRequestQueue& other) {
    // Clearing the list first would destroy the source, so a self-copy only clears the payloads
    // and keeps kinds, priorities and order.
    if (&other == this) {
        for (DlgRequest& request : mRequests)
            request.mPayload.Clear(0);
        return;
    }
    mRequests.clear();
    for (const DlgRequest& request : other.mRequests) {
        // Appending is enough, without Push, because the source is already in priority order.
        DlgRequest& copy = mRequests.emplace_back();
        copy.mKind = request.mKind;
        copy.mPriority = request.mPriority;
    }
}

// ---- contexts ---------------------------------------------------------------

void PtrModifyRefCount(DlgContext* context, int32_t delta) {
    // fetch_add answers the old count, so adding delta gives the new one: 1 with a delta of -1
    // makes 0, and the context is deleted.
    if (context->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete context;
}

DlgContext::DlgContext() { MakeUserTable(); }

DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t mode, UID::Generator* ids, PropertySet* stateProps)
    : mRunProps(new RunProps()), mRequestQueue(new Requests()), mMode(mode) {
    // Tries the caller's generator, then the dialog manager, then gSpareIds, so ids is never null
    // when the id is drawn.
    if (!ids) ids = DlgManager::GetManager();
    if (!ids) ids = &gSpareIds;
    miUniqueID = ids->GetNextUniqueID(true);
    if (stateProps) {
        // A set passed in is held by a bare pointer only, so the caller must keep it alive as long
        // as this context and its copies. The default set is held through mhStateProps.
        mpStateProps = stateProps;
    } else {
        mhStateProps = DlgExecutor::GetDialogStateProps();
        mpStateProps = mhStateProps.GetObject();
    }
    mhDlg = dlg;
    MakeUserTable();
}

// The holders are shared, not cloned: a pause, a spent budget or a posted request in one context
// shows in the other. mbVisitorsNotified is not taken over and stays false. A null source leaves
// the members at their defaults, with no holders and no user table.
DlgContext::DlgContext(const Ptr<DlgContext>& source, const Handle<Dlg>& dlgOverride) {
    if (const DlgContext* from = source.get()) {
        miUniqueID = from->miUniqueID;
        mpStateProps = from->mpStateProps;
        mhStateProps = from->mhStateProps;
        mRunProps = from->mRunProps;
        mRequestQueue = from->mRequestQueue;
        mMode = from->mMode;
        mhDlg = from->mhDlg;
        mVisitors = from->mVisitors;
        mUserTable = from->mUserTable;
    }
    if (!dlgOverride.IsEmpty()) mhDlg = dlgOverride;
}

// mRefCount is left out on purpose of the list, so the copy starts at 0 with owners of its own;
// the holders and the user table are shared with the source.
DlgContext::DlgContext(const DlgContext& source)
    : UID::Owner(source),
      mpStateProps(source.mpStateProps),
      mhStateProps(source.mhStateProps),
      mRunProps(source.mRunProps),
      mRequestQueue(source.mRequestQueue),
      mMode(source.mMode),
      mhDlg(source.mhDlg),
      mbVisitorsNotified(source.mbVisitorsNotified),
      mVisitors(source.mVisitors),
      mUserTable(source.mUserTable) {}

DlgContext::~DlgContext() = default;

void DlgContext::MakeUserTable() {
    lua_State* L = ScriptManager::GetState();
    // Without a Lua state or room for one more stack slot, mUserTable stays unset.
    if (!L || !lua_checkstack(L, 1)) return;
    lua_createtable(L, 0, 0);
    LuaRef::Store(mUserTable, L, -1);
    // Pops the new table, so the Lua stack is left at the height it had on entry.
    lua_settop(L, -2);
}

// A plain context shows itself to no visitor; a derived class must override this to be seen.
void DlgContext::AcceptVisitor(const Ptr<DlgContextVisitor>&) {}

Dlg* DlgContext::GetDlg() const { return mhDlg.GetObject(); }

Symbol DlgContext::GetContextSymbol() const {
    // The id is the only varying part, so a context and its copies answer the same symbol.
    Symbol symbol("DlgContext");
    symbol.Concat(String(miUniqueID).c_str());
    return symbol;
}

// Only this context moves to the new holder. Others keep the old one with its pending requests,
// and copies made from here on share the new one.
void DlgContext::UsePrivateRequestQueue() { mRequestQueue = new Requests(); }

// Get makes the set on first use, so writers go through here. The readers below use Peek, so that
// asking a question does not create a set.
PropertySet* DlgContext::GetRunProps() const { return mRunProps ? mRunProps->Get() : nullptr; }

DlgRequestQueue* DlgContext::GetRequestQueue() const { return mRequestQueue ? mRequestQueue->Get() : nullptr; }

bool DlgContext::IsPaused() const {
    PropertySet* props = mRunProps ? mRunProps->Peek() : nullptr;
    const bool* paused = props ? props->GetKeyValue<bool>(DlgNames::kRunPausedKey, false) : nullptr;
    // No holder, no set and no key all count as not paused.
    return paused && *paused;
}

void DlgContext::SetPaused(bool paused) {
    if (PropertySet* props = GetRunProps()) props->SetKeyValue(DlgNames::kRunPausedKey, paused);
}

int32_t DlgContext::GetNodeEvalBudget() const {
    PropertySet* props = mRunProps ? mRunProps->Peek() : nullptr;
    const int32_t* budget = props ? props->GetKeyValue<int32_t>(DlgNames::kNodeEvalBudgetKey, false) : nullptr;
    return budget ? *budget : kUnlimitedBudget;
}

void DlgContext::SetNodeEvalBudget(int32_t budget) {
    if (PropertySet* props = GetRunProps()) props->SetKeyValue(DlgNames::kNodeEvalBudgetKey, budget);
}

int32_t DlgContext::ConsumeNodeEvalBudget() {
    const int32_t budget = GetNodeEvalBudget();
    // The unlimited value must be caught before the subtraction, or -999 would be stored as -1000
    // and read as a limited budget.
    if (budget == kUnlimitedBudget) return kUnlimitedBudget;
    SetNodeEvalBudget(budget - 1);
    return budget - 1;
}

// Asking spends one unit, so call it once per instance. With a budget of 2, the first two calls
// leave 1 and 0 and are allowed; the third leaves -1 and is refused.
bool DlgContext::AllowsNodeInstance() {
    const int32_t left = ConsumeNodeEvalBudget();
    return left == kUnlimitedBudget || left >= 0;
}

void DlgContext::AddRetireScript(const String& text) {
    PropertySet* props = GetRunProps();
    if (!props) return;
    // The array is put in place empty when missing, then looked up again, because the text must be
    // appended to the stored array and not to a local one. Scripts keep the order they were added
    // in.
    if (!props->GetKeyValue<DCArray<String>>(DlgNames::kRetireScriptsKey, false))
        props->SetKeyValue(DlgNames::kRetireScriptsKey, DCArray<String>());
    if (DCArray<String>* scripts = props->GetKeyValue<DCArray<String>>(DlgNames::kRetireScriptsKey, false))
        scripts->PushBack(text);
}

DCArray<String> DlgContext::GetRetireScripts() const {
    PropertySet* props = mRunProps ? mRunProps->Peek() : nullptr;
    const DCArray<String>* scripts =
        props ? props->GetKeyValue<DCArray<String>>(DlgNames::kRetireScriptsKey, false) : nullptr;
    // Answers a copy, so changing it does not touch the run's list.
    return scripts ? *scripts : DCArray<String>();
}

// ---- execution counts ---------------------------------------------------------

DlgExecutionCounts* DlgContext::FindOrCreateExecutionCounts(PropertySet* state) {
    if (!state) return nullptr;
    // The set's own key decides (a value of another type there ends the
    // search); without one, the parents in list order, the first holding a
    // map of this type, past any parent whose key holds another type.
    if (DlgExecutionCounts* counts =
            state->GetKeyValuePtr<DlgExecutionCounts>(DlgNames::kExecutionCountsKey, true))
        return counts;
    // None: an empty map in the set itself (replacing a value of another type).
    state->SetKeyValue(DlgNames::kExecutionCountsKey, DlgExecutionCounts());
    return state->GetKeyValuePtr<DlgExecutionCounts>(DlgNames::kExecutionCountsKey, false);
}

// Although const, this can write to the state set: when no counts exist yet, an empty map is
// stored there, even if the caller only wants to read.
DlgExecutionCounts* DlgContext::GetVisitCounts() const { return FindOrCreateExecutionCounts(mpStateProps); }

void DlgContext::IncrementExecutionCount(const DlgObjID& node) {
    DlgExecutionCounts* counts = GetVisitCounts();
    if (!counts) return;
    // Counts in the map that was found, which may sit in a parent set. A node without an entry
    // starts from 0, so its first visit gives 1.
    ++(*counts)[node];
    MarkCountsChanged(mpStateProps, counts);
}

int32_t DlgContext::GetExecutionCount(const DlgObjID& node) const {
    const DlgExecutionCounts* counts = GetVisitCounts();
    // No state set and a node never counted both answer 0.
    if (!counts) return 0;
    const auto entry = counts->find(node);
    return entry == counts->end() ? 0 : entry->second;
}

void DlgContext::ClearExecutionCount(PropertySet* state, const DlgObjID& node) {
    // As the count's look-up: without a set, the executor's default one.
    Handle<PropertySet> fallback;
    if (!state) {
        fallback = DlgExecutor::GetDialogStateProps();
        state = fallback.GetObject();
    }
    DlgExecutionCounts* counts = FindOrCreateExecutionCounts(state);
    // The change is reported only when an entry was really erased, so clearing an uncounted node
    // does not mark the counts.
    if (counts && counts->erase(node) > 0) MarkCountsChanged(state, counts);
}

const int32_t* DlgContext::GetExecutionCountRef(PropertySet* state, const DlgObjID& node) {
    Handle<PropertySet> fallback;
    if (!state) {
        fallback = DlgExecutor::GetDialogStateProps();
        state = fallback.GetObject();
    }
    DlgExecutionCounts* counts = FindOrCreateExecutionCounts(state);
    if (!counts) return &kSharedZero;
    const auto entry = counts->find(node);
    // The pointer leads into the map itself, so it follows later increments, but must not be used
    // after ClearExecutionCount erases the node's entry.
    return entry == counts->end() ? &kSharedZero : &entry->second;
}

// ---- requests -------------------------------------------------------------------

void DlgContext::PostExitRequest(int32_t priority) {
    // At kDlgExitPriority, 1000, the exit goes ahead of jumps and returns at 500 and behind a halt
    // at 2000. Without a request holder nothing is posted.
    if (DlgRequestQueue* queue = GetRequestQueue()) queue->Push(eDlgRequestExit, priority);
}

bool DlgContext::IsHaltRequested() const {
    DlgRequestQueue* queue = GetRequestQueue();
    DlgRequest* front = queue ? queue->Front() : nullptr;
    // Only the front is looked at, so a halt waiting behind another request does not count yet.
    return front && front->mKind == eDlgRequestHalt;
}

// ---- visitors -------------------------------------------------------------------

Ptr<DlgContextVisitor> DlgContext::AddVisitor(const DlgContextVisitorFactory& factory) {
    Ptr<DlgContextVisitor> visitor = factory.Create();
    // The set holds each visitor once, so attaching the same one again changes nothing. A factory
    // that makes none attaches nothing, and the caller gets null.
    if (visitor) mVisitors.insert(visitor);
    return visitor;
}

DlgVisitorNodeFinderCrit* DlgContext::AddCriteriaFinder(const DlgContextVisitorFactory& factory) {
    // The returned Ptr ends with this statement; the bare pointer stays good because mVisitors
    // still holds the visitor. A visitor of another type gives null but remains attached.
    return dynamic_cast<DlgVisitorNodeFinderCrit*>(AddVisitor(factory).get());
}

void DlgContext::AddVisitor(const Ptr<DlgContextVisitor>& visitor) {
    if (visitor) mVisitors.insert(visitor);
}

// Shows this context's visitors to `visited`, which may be a different context. Visitors attached
// during the loop are not called in this round.
void DlgContext::AcceptAllVisitors(DlgContext& visited) {
    // A copy: a visit may attach further visitors.
    const Set<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (const Ptr<DlgContextVisitor>& visitor : visitors)
        visited.AcceptVisitor(visitor);
}

void DlgContext::NotifyVisitors() {
    // Set first: a visit that steps the part again must not tell it twice.
    mbVisitorsNotified = true;
    if (!mVisitors.empty()) AcceptAllVisitors(*this);
}

// The flag belongs to one context object. The plain copy constructor carries it over, while a
// context built from a Ptr starts untold and notifies again.
void DlgContext::NotifyVisitorsOnce() {
    if (!mbVisitorsNotified) NotifyVisitors();
}

// ---- the visitor base -------------------------------------------------------------

void PtrModifyRefCount(DlgContextVisitor* visitor, int32_t delta) {
    // Counts as for DlgContext. The virtual destructor lets this delete a derived visitor through
    // the base pointer.
    if (visitor->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete visitor;
}

DlgContextVisitor::~DlgContextVisitor() = default;
DlgContextVisitorFactory::~DlgContextVisitorFactory() = default;

// The instance and child visits do not forward to VisitNodeInstance, so a visitor that wants them
// must override them.
void DlgContextVisitor::VisitInstance(const Ptr<DlgInstance>&) {}
void DlgContextVisitor::VisitChildInstance(const Ptr<DlgChildInstance>&) {}
void DlgContextVisitor::VisitNodeInstance(const Ptr<DlgNodeInstance>&) {}
// Overriding VisitNodeInstance alone catches this kind and those below. A visitor that overrides
// one kind no longer gets it through VisitNodeInstance unless it calls that itself.
void DlgContextVisitor::VisitCancelChoices(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitChoices(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitConditional(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitChore(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitExchange(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitExit(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitIdle(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitJump(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitLogic(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitNotes(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitScript(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitSequence(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitParallel(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitStart(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitWait(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitText(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitMarker(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitStoryBoard(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }
void DlgContextVisitor::VisitStats(const Ptr<DlgNodeInstance>& i) { VisitNodeInstance(i); }

void DlgContextVisitor::Halt(DlgNodeInstance& instance) {
    // Set outside the queue test, so the node is flagged even when the instance has no request
    // queue.
    instance.mbHalt = true;
    // 2000 is the highest of the system's priorities, so the halt passes waiting jumps, returns
    // and exits, and IsHaltRequested finds it at the front.
    if (DlgRequestQueue* queue = instance.GetRequestQueue()) queue->Push(eDlgRequestHalt, kDlgHaltPriority);
}

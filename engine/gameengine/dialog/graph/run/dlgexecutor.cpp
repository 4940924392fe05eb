// The dialog executor: starting, stepping, stopping and removing runs, and
// the searches that walk a graph in an evaluation run with a visitor.
#include "gameengine/dialog/graph/run/dlgexecutor.h"

#include "gameengine/core/log/log.h"
#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/dialog/graph/run/dlgvisitors.h"
#include "gameengine/resource/bundles/runtimeproperties.h"

// Starts dialog runs, steps them on Update and takes them out again; the same machinery drives
// short evaluation searches over a graph. Run puts a new instance in mInstances and returns an id,
// and stopping, pausing and removing look the instance up by id. Update steps the held instances
// first and removes finished and queued ones afterwards. A search copies the caller's context,
// attaches a visitor, passes through Traverse as a temporary run in this same set, and then reads
// what the visitor recorded. The set, the pending removals and mExecFlags are the state these
// paths share.
Symbol DlgExecutor::sLastAgentName;
DlgObjID DlgExecutor::sLastStartedNode;
Symbol DlgExecutor::sLastResourceName;

// Virtual calls made from here reach this class's own OnInstanceEnd, since the derived part is
// already destroyed. A subclass that needs its override called must empty the set in its own
// destructor or sooner.
DlgExecutor::~DlgExecutor() { RemoveAll(); }

DlgExecutor* DlgExecutor::Get() { return DlgManager::GetManager(); }

void DlgExecutor::OnInstanceBegin(const Ptr<DlgInstance>&) {}
void DlgExecutor::OnInstanceEnd(const Ptr<DlgInstance>&) {}
// The gate for starts: Run asks it with the start node, RunChild first with the child link. A
// false answer makes the start return the invalid id.
bool DlgExecutor::AllowStart(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner*, const Ptr<DlgContext>&) {
    return true;
}
void DlgExecutor::OnContextNotify(const Ptr<DlgContext>&) {}

// Maps the flags to what a queued request may do. Flags 1 (root) give jump and exit, 3; flags 2
// (jump scope) give jump and return, 5; both together give 3, because root rules out return; flags
// 0 permit nothing.
uint32_t DlgExecutor::GetRequestPermissions() const {
    uint32_t permissions = 0;
    if (mExecFlags & 3) permissions |= ePermitJump;
    if (mExecFlags & 5) permissions |= ePermitExit;
    if ((mExecFlags & eExecFlagJumpScope) && !(mExecFlags & eExecFlagRoot)) permissions |= ePermitReturn;
    return permissions;
}

Handle<PropertySet> DlgExecutor::GetDialogStateProps() {
    return SaveLoadManager::GetRuntimeProperties(Symbol(DlgNames::kStatePropsName));
}

// ---- starting -------------------------------------------------------------------

int32_t DlgExecutor::Run(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool stepNow) {
    if (!context) return UID::GetInvalidID();
    Dlg* dlg = context->GetDlg();
    DlgNode* start = dlg ? dlg->FindNodeByID(startNode) : nullptr;
    if (!start) return UID::GetInvalidID();
    Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), startNode));
    // Begin comes before the gate below, but the instance joins mInstances only after it. A
    // refused start therefore leaves the set untouched and calls neither OnInstanceBegin nor
    // OnInstanceEnd.
    instance->Begin();
    const int32_t id = context->GetID();
    // The node instance is made only to ask AllowStart; it serves both as the visibility owner
    // and, in the last argument, as the context.
    Ptr<DlgNodeInstance> probe = start->CreateInstance(context, Handle<Dlg>());
    if (!probe || !AllowStart(probe.get(), start, probe)) return UID::GetInvalidID();
    // Inserted before the hook, so that an override of OnInstanceBegin can already find the run in
    // the set.
    mInstances.insert(instance);
    OnInstanceBegin(instance);
    // Searches start through Run as well, so these marks follow the latest start of either kind.
    sLastAgentName = start->mName;
    sLastStartedNode = start->mDlgObjID;
    sLastResourceName = Symbol();
    // One step and at most one request, handled here instead of waiting for the next Update.
    // Traverse passes false because it does its own stepping.
    if (stepNow) {
        const uint32_t permissions = GetRequestPermissions();
        instance->Update();
        instance->ProcessQueuedRequest(permissions);
    }
    // Evaluation modes skip the report, so searches do not reach the monitor.
    if (context->GetMode() == eDlgContextModeRun) {
        PerformanceMonitor* monitor = nullptr;
        if (PerformanceMonitor::Get(&monitor) && monitor) monitor->Report();
    }
    return id;
}

// Starts the node a child link points to. Two gates apply: AllowStart for the link here, then
// AllowStart for the target node inside Run.
int32_t DlgExecutor::RunChild(const Ptr<DlgContext>& context, const DlgObjID& parentNode, const DlgObjID& childID,
                              bool stepNow) {
    if (!context) return UID::GetInvalidID();
    Dlg* dlg = context->GetDlg();
    DlgNode* parent = dlg ? dlg->FindNodeByID(parentNode) : nullptr;
    if (!parent) return UID::GetInvalidID();
    DlgChild* child = parent->FindChild(childID);
    if (!child) return UID::GetInvalidID();
    Ptr<DlgNodeInstance> parentInstance = parent->CreateInstance(context, Handle<Dlg>());
    Ptr<DlgChildInstance> childInstance = parentInstance ? parentInstance->CreateChildInstance(childID) : nullptr;
    if (!childInstance) return UID::GetInvalidID();
    if (!AllowStart(childInstance.get(), child, context)) return UID::GetInvalidID();
    // Visitors hear of the link before the target node starts, so they see the two in graph order.
    // The mark on the next step is for real runs only; an evaluation must not use up a child.
    childInstance->NotifyVisitors();
    if (context->GetMode() == eDlgContextModeRun) childInstance->MarkDiedOff(child, childInstance);
    return Run(context, child->mLink.mDlgObjID, stepNow);
}

// ---- the set ------------------------------------------------------------------------

Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t id) const {
    for (const Ptr<DlgInstance>& instance : mInstances) {
        if (instance->GetID() == id) return instance;
    }
    return nullptr;
}

// Null for an empty set and also for two or more instances, so null does not mean that nothing is
// running.
Ptr<DlgInstance> DlgExecutor::GetSoleInstance() const {
    return mInstances.size() == 1 ? *mInstances.begin() : nullptr;
}

// The copy holds counted pointers: its instances stay alive even when they are removed from the
// set while a caller walks it.
std::vector<Ptr<DlgInstance>> DlgExecutor::GetInstances() const {
    return std::vector<Ptr<DlgInstance>>(mInstances.begin(), mInstances.end());
}

void DlgExecutor::Update() {
    const uint32_t permissions = GetRequestPermissions();
    std::vector<int32_t> finished;
    // A snapshot: steps may start and remove search runs in this executor.
    for (const Ptr<DlgInstance>& instance : GetInstances()) {
        // An earlier instance's step may have removed this one; the snapshot still keeps it alive,
        // but it must not be stepped again.
        if (mInstances.find(instance) == mInstances.end()) continue;
        if (instance->IsPaused()) continue;
        int32_t steps = 0;
        bool done = false;
        // Steps on for as long as requests are granted. A run that finishes on its 25th Update has
        // counted 24 steps and ends normally; one whose 25th request is also granted reaches the
        // limit and is ended below.
        while (true) {
            if (instance->Update() == DlgInstance::eDlgInstanceFinished) {
                done = true;
                break;
            }
            if (!instance->ProcessQueuedRequest(permissions)) break;
            if (++steps == kMaxStepsPerFrame) break;
        }
        if (done) {
            finished.push_back(instance->GetID());
        } else if (steps == kMaxStepsPerFrame) {
            EngineLog("Dialog",
                      "Warning, dialog instance %d appears to be in an infinite loop w/o a node that relinquishes "
                      "control.  Terminating.",
                      instance->GetID());
            // Retired with its completion callbacks, so its waiters end too.
            instance->EndRun();
            finished.push_back(instance->GetID());
        }
    }
    // Removal waits until the loop is over and goes by id, so an id whose instance has gone in the
    // meantime is simply passed over.
    for (int32_t id : finished)
        RemoveInstance(id);
    // The list is moved out first. OnInstanceEnd is virtual and may queue further stops; those
    // land in the emptied member and wait for the next Update, and this loop's vector does not
    // change under it.
    const std::vector<int32_t> pending = std::move(mPendingRemovals);
    mPendingRemovals.clear();
    for (int32_t id : pending)
        RemoveInstance(id);
}

void DlgExecutor::RemoveInstance(int32_t id) {
    // The local pointer keeps the instance alive through the hook and the erase. The hook runs
    // while the instance is still in the set.
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) return;
    OnInstanceEnd(instance);
    mInstances.erase(instance);
}

void DlgExecutor::RemoveAll() {
    // Ids are gathered first because RemoveInstance erases from the set, which would invalidate
    // the iterator of a direct loop. Neither Stop nor Finish is called on this path.
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances)
        ids.push_back(instance->GetID());
    for (int32_t id : ids)
        RemoveInstance(id);
}

void DlgExecutor::StopAll() {
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : mInstances)
        ids.push_back(instance->GetID());
    // Immediate and without callbacks: Finish is not called. StopInstance is virtual, so a
    // subclass may handle these stops differently.
    for (int32_t id : ids)
        StopInstance(id, true, false);
}

// Stops the run at once in either case; immediately decides only when it leaves the set. A delayed
// one can still be found by id until the end of an Update.
void DlgExecutor::StopInstance(int32_t id, bool immediately, bool fireCallbacks) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        instance->Stop();
        if (fireCallbacks) instance->Finish();
    }
    // Looked up again by id, since the Finish callbacks may already have removed the instance.
    if (immediately)
        RemoveInstance(id);
    else
        mPendingRemovals.push_back(id);
}

void DlgExecutor::PauseInstance(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) return;
    // The run is paused before its nested ones, and ResumeInstance goes the other way round.
    // Update skips a paused instance, but its place in the set and its queued requests remain.
    instance->SetPaused(true);
    instance->PauseNested(true);
    if (const auto pause = DlgGraphServices::GetHooks().mpPauseOfferedChoices) pause(*instance, true);
}

void DlgExecutor::ResumeInstance(int32_t id) {
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) return;
    instance->PauseNested(false);
    instance->SetPaused(false);
    if (const auto pause = DlgGraphServices::GetHooks().mpPauseOfferedChoices) pause(*instance, false);
}

void DlgExecutor::StopAfterNodeCompletes(int32_t id, bool) {
    if (Ptr<DlgInstance> instance = FindInstance(id)) instance->SetStopAfterNode(true);
}

void DlgExecutor::ClearAll() {
    StopAll();
    if (const auto clear = DlgGraphServices::GetHooks().mpClearExchangeRemap) clear();
}

// ---- searches ------------------------------------------------------------------------

Ptr<DlgContext> DlgExecutor::MakeSearchContext(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                               bool markVisits) {
    Ptr<DlgContext> search(new DlgContext(context, dlg));
    search->SetMode(markVisits ? eDlgContextModeEvaluateAndMark : eDlgContextModeEvaluate);
    return search;
}

// Runs a search to its end within this call. The temporary instance sits in mInstances meanwhile,
// so this may be called from inside a step of Update.
void DlgExecutor::Traverse(const Ptr<DlgContext>& context, const DlgObjID& start, const DlgObjID& child) {
    if (!context || !context->GetDlg()) return;
    // The search's own queue: halts and exits it posts stay with it, and
    // the requests queued for the run it was copied from keep their payloads.
    Ptr<DlgContext> search(new DlgContext(context, Handle<Dlg>()));
    search->UsePrivateRequestQueue();
    // Jump scope is added so the search may follow jumps even where the executor has no flags: 0
    // becomes 2, which permits jump and return. The old flags come back at the end, so a return
    // added in between must restore them too.
    const uint32_t flags = mExecFlags;
    mExecFlags |= eExecFlagJumpScope;
    const int32_t id = child.IsNull() ? Run(search, start, false) : RunChild(search, start, child, false);
    if (Ptr<DlgInstance> instance = FindInstance(id)) {
        const uint32_t permissions = GetRequestPermissions();
        for (int32_t step = 0; step < 3; ++step) {
            if (instance->Update() == DlgInstance::eDlgInstanceFinished) break;
            if (!instance->ProcessQueuedRequest(permissions)) break;
        }
    }
    // After a failed start the id is the invalid one, no instance matches it and nothing is
    // removed.
    RemoveInstance(id);
    mExecFlags = flags;
}

// Resolves the start name in the given Dlg, or in the context's when the handle is empty. An
// unknown name gives an empty result without a search.
DlgNodeAndDlg DlgExecutor::FindNodeByCriteria(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                              const DlgNodeCriteria& criteria, Symbol startName, bool markVisits) {
    const Handle<Dlg>& used = dlg.IsEmpty() && context ? context->GetDlgHandle() : dlg;
    Dlg* graph = used.GetObject();
    DlgNode* start = graph ? graph->FindNodeByName(startName) : nullptr;
    if (!start) return DlgNodeAndDlg();
    return FindNodeByCriteriaFromInstance(context, dlg, criteria, start->mDlgObjID, markVisits);
}

DlgNodeAndDlg DlgExecutor::FindNodeByCriteriaFromInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                          const DlgNodeCriteria& criteria, const DlgObjID& start,
                                                          bool markVisits) {
    return FindNodeByCriteriaImpl(context, dlg, criteria, start, DlgObjID::GetNull(), markVisits);
}

DlgNodeAndDlg DlgExecutor::FindNodeByCriteriaImpl(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                  const DlgNodeCriteria& criteria, const DlgObjID& start,
                                                  const DlgObjID& child, bool markVisits) {
    DlgNodeAndDlg result;
    if (!context) return result;
    const Handle<Dlg>& used = dlg.IsEmpty() ? context->GetDlgHandle() : dlg;
    if (!used.GetObject()) return result;
    Ptr<DlgContext> search = MakeSearchContext(context, dlg, markVisits);
    DlgVisitorNodeFinderCrit* finder = search->AddCriteriaFinder(DlgVisitorNodeFinderCritFactory::Get());
    if (!finder) return result;
    // Holds a reference for the rest of the call, as the results are read from this object after
    // Traverse has removed its run.
    Ptr<DlgContextVisitor> keep(finder);
    finder->mCriteria = criteria;
    Traverse(search, start, child);
    if (finder->mResults.GetSize() > 0) {
        const DlgStructs::DlgObjIDAndDlg& first = finder->mResults[0];
        if (Dlg* found = first.mDlg.GetObject()) {
            result.mpNode = found->FindNodeByID(first.mID);
            result.mDlg = first.mDlg;
        }
    }
    return result;
}

// Appends to out without clearing it; the early returns leave it as it was.
void DlgExecutor::CollectNodesByCriteria(DlgContinuations& out, const Ptr<DlgContext>& context,
                                         const Handle<Dlg>& dlg, const DlgNodeCriteria& criteria,
                                         const DlgObjID& start, const DlgObjID& child, bool markVisits) {
    if (!context) return;
    const Handle<Dlg>& used = dlg.IsEmpty() ? context->GetDlgHandle() : dlg;
    if (!used.GetObject()) return;
    Ptr<DlgContext> search = MakeSearchContext(context, dlg, markVisits);
    DlgVisitorNodeFinderCrit* finder = search->AddCriteriaFinder(DlgVisitorNodeFinderCritFactory::Get());
    if (!finder) return;
    Ptr<DlgContextVisitor> keep(finder);
    finder->mCriteria = criteria;
    // Without this the finder could end at its first match, and the list would not hold the other
    // nodes.
    finder->mbStopAtFirst = false;
    Traverse(search, start, child);
    for (int32_t i = 0; i < finder->mResults.GetSize(); ++i)
        out.PushBack(finder->mResults[i]);
}

DlgNodeAndDlg DlgExecutor::FindFirstExchange(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                             const DlgObjID& start, const DlgObjID& child, bool markVisits) {
    DlgNodeAndDlg result;
    if (!context) return result;
    Ptr<DlgContext> search = MakeSearchContext(context, dlg, markVisits);
    Ptr<DlgContextVisitor> visitor = search->AddVisitor(DlgVisitorNodeFinderFactory<DlgNodeExchange>::Get());
    // A null visitor or one of another type gives null here, and the empty result is returned.
    auto* finder = dynamic_cast<DlgVisitorNodeFinder<DlgNodeExchange>*>(visitor.get());
    if (!finder) return result;
    Traverse(search, start, child);
    result.mpNode = finder->mpFoundNode;
    result.mDlg = finder->mhFoundDlg;
    return result;
}

bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                      const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                                      int32_t depth, bool skipVisitedChoices) {
    std::set<uint64_t> visited;
    // The start counts as visited from the outset, so a path leading back to it does not open it
    // again when skipVisitedChoices is set.
    if (!start.IsNull()) visited.insert(start.mID.GetCRC());
    return UnplayedStep(context, dlg, criteria, start, child, depth, skipVisitedChoices, visited);
}

bool DlgExecutor::LeadsToUnplayedNodeFromInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                  const DlgNodeCriteria& criteria, const DlgObjID& start,
                                                  int32_t depth, bool skipVisitedChoices) {
    return LeadsToUnplayedNode(context, dlg, criteria, start, DlgObjID::GetNull(), depth, skipVisitedChoices);
}

// Looks for a matching node that has never been executed, first directly from the start, then
// behind each choices node in reach. With depth 1 the open children of those choices are searched
// once, at depth 0, and no further choices are opened.
bool DlgExecutor::UnplayedStep(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                               const DlgNodeCriteria& criteria, const DlgObjID& start, const DlgObjID& child,
                               int32_t depth, bool skipVisitedChoices, std::set<uint64_t>& visited) {
    if (depth < 0 || !context) return false;
    DlgContinuations found;
    CollectNodesByCriteria(found, context, dlg, criteria, start, child, false);
    for (int32_t i = 0; i < found.GetSize(); ++i) {
        // The count comes from the caller's context, not from the search copy, so it reflects what
        // was really played.
        if (context->GetExecutionCount(found[i].mID) == 0) return true;
    }
    if (depth == 0) return false;
    DlgNodeCriteria choices;
    choices.AddClassID(eNodeChoices);
    DlgContinuations choiceNodes;
    CollectNodesByCriteria(choiceNodes, context, dlg, choices, start, child, false);
    for (int32_t i = 0; i < choiceNodes.GetSize(); ++i) {
        Dlg* graph = choiceNodes[i].mDlg.GetObject();
        DlgNode* node = graph ? graph->FindNodeByID(choiceNodes[i].mID) : nullptr;
        if (!node) continue;
        const uint64_t key = node->mDlgObjID.mID.GetCRC();
        // The set is shared by the whole recursion, so a choices node opened on one branch is
        // skipped on the others. With skipVisitedChoices off it is filled but not consulted, and
        // depth alone ends a loop in the graph.
        if (skipVisitedChoices && visited.count(key)) continue;
        visited.insert(key);
        DCArray<Ptr<DlgChild>> children;
        node->CollectChildren(children);
        Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(context, choiceNodes[i].mDlg);
        for (const Ptr<DlgChild>& each : children) {
            Ptr<DlgChildInstance> instance = nodeInstance ? nodeInstance->CreateChildInstance(each->mDlgObjID) : nullptr;
            // A child that does not pass its evaluation now is not followed, so unplayed nodes
            // behind it do not count.
            if (!instance || !instance->Evaluate(each.get(), context)) continue;
            // Starts again from this choices node through this one child, with one level less. The
            // first success ends the whole search.
            if (UnplayedStep(context, dlg, criteria, node->mDlgObjID, each->mDlgObjID, depth - 1, skipVisitedChoices,
                             visited))
                return true;
        }
    }
    return false;
}

// Node and child instance bases, the dialog script callbacks and the
// dialog instance's stepping along its chain.
#include "gameengine/dialog/graph/run/dlginstance.h"

#include <lua.h>

#include <cinttypes>
#include <unordered_set>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlgexecutor.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgseams.h"
#include "gameengine/script/runtime/values/luafunction.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

// The largest 64-bit value has 20 decimal digits, so with the terminator it needs 21 of the 32
// bytes.
String DecimalID(const DlgObjID& id) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIu64, id.mID.GetCRC());
    return String(text);
}

}  // namespace

// ---- node instances -----------------------------------------------------------

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& creator, const Handle<Dlg>& dlgOverride, DlgNode* node)
    : DlgContext(creator, dlgOverride),
      DlgVisibilityConditionsOwnerInstance(node ? &node->mVisCond : nullptr),
      mpNode(node) {}

DlgNodeInstance::~DlgNodeInstance() = default;

void DlgNodeInstance::Init() {
    if (DlgNode* node = GetNode()) RegisterDiedOffKey(node, node->mDlgObjID);
}

// These three defaults describe a node that holds no children and no nested run. With them
// EvaluateDownstream judges the node as a whole, and the walks in PauseNested and
// GetInnermostInstance end at this node.
Ptr<DlgChildInstance> DlgNodeInstance::CreateChildInstance(const DlgObjID&) { return nullptr; }
Ptr<DlgInstance> DlgNodeInstance::GetChildDlgInstance() { return nullptr; }
bool DlgNodeInstance::HasChildToRun(DlgObjID&) { return false; }

// Does nothing unless the node, its Dlg and the Dlg's preload package are all there. The start
// offset stays 0 when the node has no user properties.
void DlgNodeInstance::SubmitPreload() {
    DlgNode* node = GetNode();
    Dlg* dlg = GetDlg();
    if (!node || !dlg) return;
    PreloadPackage::RuntimeDataDialog* preload = dlg->mhPreload.GetObject();
    if (!preload) return;
    float start = 0.0f;
    if (PropertySet* props = node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps))
        props->GetKeyValue(DlgNames::kPreloadStartOffsetKey, start, PropertySet::eSearch_Parents);
    preload->PreloadNode(node->mDlgObjID, start, -1.0f, 0, false, false, false);
}

// Starts the downstream check at the child that would run now, if the node still has it. With no
// such child, or with an ID the node no longer knows, the check covers the node itself with a null
// child. A node that is gone counts as false here, while EvaluateVisibility answers true for it.
bool DlgNodeInstance::EvaluateDownstream() {
    DlgNode* node = GetNode();
    if (!node) return false;
    // A local copy, so the limit stored in the node stays as it is for the next evaluation.
    int32_t budget = node->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    Ptr<DlgContext> self(this);
    DlgObjID childID;
    if (HasChildToRun(childID)) {
        if (DlgChild* child = node->FindChild(childID))
            return node->mVisCond.mDownstreamVisCond.Evaluate(self, budget, node, child);
    }
    return node->mVisCond.mDownstreamVisCond.Evaluate(self, budget, node, nullptr);
}

bool DlgNodeInstance::EvaluateVisibility() {
    DlgNode* node = GetNode();
    if (!node) return true;
    return Evaluate(node, Ptr<DlgContext>(this));
}

void DlgNodeInstance::HandleHaltRequest() {
    // The status test makes the stop happen once: after the first call the status is eStatusDrop
    // and later calls fall through.
    if (mbHalt && mStatus != eStatusDrop) {
        Stop();
        mStatus = eStatusDrop;
    }
}

// Scripts hear of nodes only in run mode; in other modes the graph can be walked without side
// effects from here. The key is the node's class number, which Fire looks up in the map.
void DlgNodeInstance::FireNodeBeginCallbacks() {
    DlgNode* node = GetNode();
    if (GetMode() != eDlgContextModeRun || !node) return;
    DlgCallbacks::Get().FireNodeBegin(node->GetClassNumber(), GetDlgHandle(), node->mDlgObjID, GetID(),
                                      GetExecutionCount(node->mDlgObjID));
}

void DlgNodeInstance::FireNodeEndCallbacks() {
    DlgNode* node = GetNode();
    if (GetMode() != eDlgContextModeRun || !node) return;
    DlgCallbacks::Get().FireNodeEnd(node->GetClassNumber(), GetDlgHandle(), node->mDlgObjID, GetID(),
                                    GetExecutionCount(node->mDlgObjID));
}

// The child instance is made just for this notification and released on return. With the base
// CreateChildInstance, which answers null, nothing happens.
void DlgNodeInstance::NotifyChildInstanceVisitors(const DlgObjID& child) {
    if (Ptr<DlgChildInstance> instance = CreateChildInstance(child)) instance->NotifyVisitors();
}

void DlgNodeInstance::CountExecution() {
    if (DlgNode* node = GetNode()) IncrementExecutionCount(node->mDlgObjID);
}

// ---- child instances ------------------------------------------------------------

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& creator, const Handle<Dlg>& dlgOverride,
                                   DlgNode* parent, const DlgObjID& child)
    : DlgContext(creator, dlgOverride), mpParentNode(parent), mChildID(child) {
    // Set in the body and not in the initializer list: GetChild reads mpParentNode and mChildID,
    // which are initialized only after the base classes.
    if (DlgChild* found = GetChild()) SetConditions(&found->mVisCond);
}

DlgChildInstance::~DlgChildInstance() = default;

void DlgChildInstance::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

void DlgChildInstance::Init() {
    if (DlgChild* child = GetChild()) RegisterDiedOffKey(child, mChildID);
}

// Looks the child up by ID on each call instead of keeping a pointer, so a parent that died or a
// child that was removed shows up as null.
DlgChild* DlgChildInstance::GetChild() const {
    DlgNode* parent = mpParentNode.Get();
    return parent ? parent->FindChild(mChildID) : nullptr;
}

bool DlgChildInstance::EvaluateDownstream() {
    DlgChild* child = GetChild();
    if (!child) return false;
    int32_t budget = child->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    // The search starts at this child within its parent, with the child's own evaluation limit and
    // not the parent's.
    return child->mVisCond.mDownstreamVisCond.Evaluate(Ptr<DlgContext>(this), budget, mpParentNode.Get(), child);
}

// ---- callbacks -----------------------------------------------------------------------

DlgCallbacks& DlgCallbacks::Get() {
    // Made on the first call and shared by every dialog run from then on.
    static DlgCallbacks callbacks;
    return callbacks;
}

// Leaves the names in mReportedMissing alone, so a bad name set again after this is not logged a
// second time; ClearAll resets that too.
void DlgCallbacks::ClearNodeCallbacks() {
    mNodeBegin.clear();
    mNodeEnd.clear();
}

void DlgCallbacks::FireNodeBegin(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID,
                                 int32_t count) {
    Fire(mNodeBegin, key, dlg, id, runID, count);
}

void DlgCallbacks::FireNodeEnd(int32_t key, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID,
                               int32_t count) {
    Fire(mNodeEnd, key, dlg, id, runID, count);
}

void DlgCallbacks::Fire(const Map<int32_t, String>& callbacks, int32_t key, const Handle<Dlg>& dlg,
                        const DlgObjID& id, int32_t runID, int32_t count) {
    // Copies: a callback may replace the entries while it runs.
    const auto own = callbacks.find(key);
    // A class without an entry gives an empty string, which is treated below like an entry with an
    // empty name: no call.
    const String first = own == callbacks.end() ? String() : own->second;
    String every;
    // The two child keys reach only their own entry. For other keys the eNodeClassAll entry is
    // read as well, before the first call runs, so what the first callback changes in the map
    // takes effect from the next Fire on.
    if (key != eChildChoices && key != eChildConditional) {
        const auto all = callbacks.find(eNodeClassAll);
        if (all != callbacks.end()) every = all->second;
    }
    if (!first.empty()) Call(first, dlg, id, runID, count);
    if (!every.empty()) Call(every, dlg, id, runID, count);
}

namespace {

// Pushes the function the path names ("a.b.c", or "a.b:c" to pass a.b
// first); answers the number of values pushed (the function, then the table
// for the ':' form), 0 (nothing pushed) when the path names no function.
int PushCallbackFunction(lua_State* L, const String& path) {
    std::vector<String> parts;
    size_t begin = 0;
    bool method = false;
    while (true) {
        const size_t end = path.find_first_of(".:", begin);
        parts.emplace_back(path.substr(begin, end == String::npos ? String::npos : end - begin));
        // Refuses an empty path, a doubled separator as in "a..b" and a trailing one as in "a.".
        if (parts.back().empty()) return 0;
        if (end == String::npos) break;
        // Only the last part may follow a ':'.
        if (method) return 0;
        method = path[end] == ':';
        begin = end + 1;
    }
    if (!lua_checkstack(L, 3)) return 0;
    const int top = lua_gettop(L);
    lua_pushglobaltable(L);
    for (size_t i = 0; i < parts.size(); ++i) {
        // Indexing a nil or a number would raise a Lua error, so the walk stops here when a step
        // did not lead to a table.
        if (!lua_istable(L, -1)) break;
        lua_getfield(L, -1, parts[i].c_str());
        if (i + 1 < parts.size()) {
            // Drops the outer table, so that one value, the table reached so far, is on top for
            // the next part.
            lua_remove(L, -2);
            continue;
        }
        if (!lua_isfunction(L, -1)) break;
        if (method) {
            lua_insert(L, -2);  // the function, then its table
            return 2;
        }
        lua_remove(L, -2);
        return 1;
    }
    // Reached when the walk broke off; removes whatever it had pushed, which keeps the promise
    // that 0 means an unchanged stack.
    lua_settop(L, top);
    return 0;
}

}  // namespace

void DlgCallbacks::Call(const String& function, const Handle<Dlg>& dlg, const DlgObjID& id, int32_t runID,
                        int32_t count) {
    lua_State* L = ScriptManager::GetState();
    if (!L) return;
    // The stack height on entry serves twice: the function lands at top + 1, and the final settop
    // returns to it. With 4 values on entry the function sits at index 5 and its arguments start
    // at 6, the table of the ':' form first.
    const int top = lua_gettop(L);
    const int pushed = PushCallbackFunction(L, function);
    if (pushed == 0) {
        // insert reports true only for a name not yet in the set, so a missing function is logged
        // once and not on every node.
        if (mReportedMissing.insert(function).second)
            EngineLog("Dialog", "dialog callback \"%s\" names no script function", function.c_str());
        return;
    }
    const Dlg* graph = dlg.GetObject();
    // A Dlg that is not loaded yields an empty name; the callback still runs.
    const String name = graph ? graph->mName : String();
    lua_pushstring(L, name.c_str());
    lua_pushstring(L, (String(DlgNames::kDlgIdPrefix) + DecimalID(id)).c_str());
    lua_pushinteger(L, runID);
    lua_pushinteger(L, count);
    ScriptManager::StartThread(L, top + 1, 0);
    // Restores the caller's stack whatever StartThread left on it.
    lua_settop(L, top);
}

void DlgCallbacks::ClearAll() {
    mChoicesAvailable.Clear();
    mChoicesChanged.Clear();
    mDialogBegin.Clear();
    mDialogEnd.Clear();
    ClearNodeCallbacks();
    // Names that fail from here on are logged afresh.
    mReportedMissing.clear();
}

void DlgCallbacks::RemoveScriptCallbacks() {
    // The bound must match the cases of GetList, since the result is dereferenced unchecked and
    // index 4 would give null.
    for (int32_t i = 0; i < 4; ++i)
        LUAFunction::RemoveAllFrom(*GetList(i));
}

CallbackList* DlgCallbacks::GetList(int32_t index) {
    switch (index) {
        case 0:
            return &mChoicesAvailable;
        case 1:
            return &mChoicesChanged;
        case 2:
            return &mDialogBegin;
        case 3:
            return &mDialogEnd;
        default:
            return nullptr;
    }
}

// ---- the dialog instance ----------------------------------------------------------

DlgInstance::DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlgOverride, const DlgObjID& startNode)
    : DlgContext(context, dlgOverride) {
    // Only the node is looked up here; its instance is made in Begin. The weak pointer lets the
    // node vanish in between, and a Dlg that is not loaded leaves it empty.
    if (Dlg* dlg = GetDlg()) mpPendingStartNode = dlg->FindNodeByID(startNode);
}

DlgInstance::DlgInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlgOverride, Symbol startNodeName)
    : DlgContext(context, dlgOverride) {
    if (Dlg* dlg = GetDlg()) mpPendingStartNode = dlg->FindNodeByName(startNodeName);
}

DlgInstance::~DlgInstance() {
    mpCurrentNodeInstance = nullptr;
    mCompletionCallbacks.Clear();
    mContinuations.clear();
    mpPendingStartNode.Reset();
}

void DlgInstance::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitInstance(Ptr<DlgInstance>(this));
}

// Without a node, or when AllowsNodeInstance refuses, the current instance is left as it was.
// Callers may therefore pass the result of a failed lookup directly.
bool DlgInstance::StartNode(DlgNode* node, const Handle<Dlg>& dlg) {
    if (!node || !AllowsNodeInstance()) return false;
    mpCurrentNodeInstance = node->CreateInstance(Ptr<DlgContext>(this), dlg);
    return mpCurrentNodeInstance != nullptr;
}

// Starts the pending node, or the first continuation when that node is missing or could not be
// started. If neither works there is no current instance, and the next Update finishes the run.
// Node visibility is not tested here but on the node's first step in Update.
void DlgInstance::Begin() {
    if (DlgNode* start = mpPendingStartNode.Get()) StartNode(start, Handle<Dlg>());
    mpPendingStartNode.Reset();
    if (!mpCurrentNodeInstance) TakeNextContinuation();
}

void DlgInstance::Finish() {
    // The state changes before the callbacks run, so a callback that calls EndRun does not set
    // them off again.
    mState = eDlgInstanceFinished;
    // The callbacks get a pointer to this local, valid only during the call.
    int32_t id = GetID();
    mCompletionCallbacks.Call(&id, GetMetaClassDescription<int32_t>());
}

// Stop retires the current node first, then the waiting continuations go, and completion is
// reported last. On a run already finished the callbacks are not called again.
void DlgInstance::EndRun() {
    Stop();
    mContinuations.clear();
    if (mState != eDlgInstanceFinished) Finish();
}

// Steps nodes until one yields, the run stops or no current node is left. A node that reports done
// is followed at once by the next, so one call can pass through many nodes.
int32_t DlgInstance::Update() {
    // Held across the call: a callback may drop the executor's reference.
    Ptr<DlgInstance> self(this);
    NotifyVisitorsOnce();
    const DlgGraphHooks& hooks = DlgGraphServices::GetHooks();
    int32_t updates = 0;
    while (true) {
        // Having no current instance is what ends a run: Exit requests, dropped nodes and a chain
        // with no successor all come through here.
        if (!mpCurrentNodeInstance) {
            Finish();
            return eDlgInstanceFinished;
        }
        // Counts steps, not distinct nodes: 10000 steps are allowed, and the next one ends the
        // run.
        if (++updates > kMaxNodeUpdatesPerCall) {
            EngineLog("Dialog", "dialog instance %d stepped %d nodes in one update; its run is ended", GetID(),
                      kMaxNodeUpdatesPerCall);
            EndRun();
            return eDlgInstanceFinished;
        }
        // Holds the instance through its own Update and callbacks, which may replace
        // mpCurrentNodeInstance.
        Ptr<DlgNodeInstance> current = mpCurrentNodeInstance;
        DlgNode* node = current->GetNode();
        bool visible = true;
        // Tested only while the status is still eStatusRunAgain. A node that yielded keeps running
        // even if its conditions turn false in the meantime.
        if (current->GetStatus() == eStatusRunAgain) visible = current->EvaluateVisibility();
        if (visible) {
            bool eventOpen = false;
            // The event is logged for the start of a node, not for each resumed step. Every hook
            // is optional, and eventOpen keeps the end call paired with a begin.
            if (current->GetStatus() == eStatusRunAgain && GetMode() == eDlgContextModeRun && node &&
                hooks.mpBeginEvent) {
                hooks.mpBeginEvent(DlgNames::kEventSourceModule, DlgNames::kEventSourceLine);
                eventOpen = true;
                if (hooks.mpAddNumber) {
                    hooks.mpAddNumber(DlgNames::kEventTimeKey, GameEngine::GetTotalTime(),
                                      DlgNames::kEventSeverity, 2);
                    hooks.mpAddNumber(DlgNames::kEventFrameTimeKey, GameEngine::GetAverageFrameTime(),
                                      DlgNames::kEventSeverity, 2);
                }
                if (hooks.mpAddSymbol)
                    hooks.mpAddSymbol(DlgNames::kEventNodeKey, node->mDlgObjID.mID, DlgNames::kEventSeverity, 0);
            }
            if (current->GetStatus() == eStatusRunAgain) current->FireNodeBeginCallbacks();
            const int32_t status = current->Update();
            if (eventOpen && hooks.mpEndEvent) hooks.mpEndEvent();
            // The instance stays current, so the next Update continues with the same node.
            if (status == eStatusYield) {
                mState = eDlgInstanceYielded;
                return eDlgInstanceYielded;
            }
            // A dropped node fires no end callback and has no successor; the loop comes round with
            // no current instance and finishes the run.
            if (status == eStatusDrop) {
                mpCurrentNodeInstance = nullptr;
                continue;
            }
            // Any other status steps the same instance again in this call, which the step limit
            // bounds.
            if (status != eStatusDone) continue;
            current->FireNodeEndCallbacks();
        }
        // Checked once the node is done or was skipped as invisible, so the flag never cuts a node
        // short.
        if (mbStopAfterNode) {
            ExitNow();
            return mState;
        }
        AdvanceToNextNode();
    }
}

// Handles the front request if the caller's permissions cover its kind. When they do not, it
// answers false and leaves the queue as it is, so a later call with wider permissions can take it.
// A handled request empties the whole queue, including requests behind it.
bool DlgInstance::ProcessQueuedRequest(uint32_t permissions) {
    DlgRequestQueue* queue = GetRequestQueue();
    DlgRequest* request = queue ? queue->Front() : nullptr;
    if (!request) return false;
    switch (request->mKind) {
        case eDlgRequestJump: {
            if (!(permissions & DlgExecutor::ePermitJump)) return false;
            // The payload is read before the queue is emptied.
            DlgObjID target;
            request->mPayload.GetKeyValue(DlgNames::kJumpTargetNodeKey, target, PropertySet::eSearch_Parents);
            Handle<Dlg> dlg;
            request->mPayload.GetKeyValue(DlgNames::kJumpTargetDlgKey, dlg, PropertySet::eSearch_Parents);
            // The list is copied: the jump may change the queue that holds it.
            DlgContinuations continuations;
            const DlgContinuations* stored =
                request->mPayload.GetKeyValuePtr<DlgContinuations>(DlgNames::kJumpContinuationsKey, true);
            if (stored) continuations = *stored;
            JumpTo(dlg, target, stored ? &continuations : nullptr);
            queue->Clear();
            return true;
        }
        case eDlgRequestExit:
        case eDlgRequestReturn: {
            const uint32_t needed =
                request->mKind == eDlgRequestExit ? DlgExecutor::ePermitExit : DlgExecutor::ePermitReturn;
            if (!(permissions & needed)) return false;
            // Without a current instance the next Update finishes the run; waiting continuations
            // are not started.
            mpCurrentNodeInstance = nullptr;
            queue->Clear();
            return true;
        }
        default:
            return false;
    }
}

void DlgInstance::AdvanceToNextNode() {
    DlgNode* node = nullptr;
    Handle<Dlg> dlgHandle = GetDlgHandle();
    if (mpCurrentNodeInstance) {
        node = mpCurrentNodeInstance->GetNode();
        // A jump or continuation may have brought in a node from another Dlg, and its next link
        // must be looked up in that Dlg.
        if (!mpCurrentNodeInstance->GetDlgHandle().IsEmpty()) dlgHandle = mpCurrentNodeInstance->GetDlgHandle();
        if (GetMode() == eDlgContextModeRun && node) mpCurrentNodeInstance->MarkDiedOff(node, mpCurrentNodeInstance);
        mpCurrentNodeInstance = nullptr;
    }
    // Returns with no current instance and no continuation taken, so Update finishes the run.
    if (IsHaltRequested()) return;
    Dlg* dlg = dlgHandle.GetObject();
    // A chain of invisible nodes whose links loop ends at the loop.
    std::unordered_set<const DlgNode*> passed;
    // For A to B to C and back to B, with B and C invisible, the walk passes A, B and C, then
    // meets B again, finds it in the set and stops.
    while (node && dlg && passed.insert(node).second) {
        DlgNode* next = dlg->FindNodeByID(node->mNext.mDlgObjID);
        if (!next) break;
        if (!AllowsNodeInstance()) break;
        Ptr<DlgNodeInstance> candidate = next->CreateInstance(Ptr<DlgContext>(this), dlgHandle);
        // An invisible candidate, or a node that gave no instance, is skipped and the walk goes on
        // from its own next link.
        if (candidate && candidate->Evaluate(next, candidate)) {
            mpCurrentNodeInstance = candidate;
            break;
        }
        node = next;
    }
    // The chain ran out, looped or was refused an instance; a waiting continuation then takes
    // over.
    if (!mpCurrentNodeInstance) TakeNextContinuation();
}

void DlgInstance::TakeNextContinuation() {
    mpCurrentNodeInstance = nullptr;
    if (mContinuations.empty()) return;
    // Copied, because pop_front destroys the entry. One entry is used up per call, whether or not
    // it starts a node.
    const DlgStructs::DlgObjIDAndDlg next = mContinuations.front();
    mContinuations.pop_front();
    Dlg* dlg = next.mDlg.GetObject();
    if (dlg) StartNode(dlg->FindNodeByID(next.mID), next.mDlg);
}

// Retires the current node before the target starts. The old continuations are replaced in any
// case: with a null list they are just emptied.
void DlgInstance::JumpTo(const Handle<Dlg>& dlgHandle, const DlgObjID& target, const DlgContinuations* continuations) {
    if (mpCurrentNodeInstance) {
        // This reference keeps the instance alive while Retire runs, even if that clears the
        // member.
        Ptr<DlgNodeInstance> retired = mpCurrentNodeInstance;
        retired->Retire();
        mpCurrentNodeInstance = nullptr;
    }
    if (Dlg* dlg = dlgHandle.GetObject()) StartNode(dlg->FindNodeByID(target), dlgHandle);
    mContinuations.clear();
    if (continuations) {
        for (int32_t i = 0; i < continuations->GetSize(); ++i)
            mContinuations.push_back((*continuations)[i]);
    }
}

// Leaves the request queue to tell the executor, and clears the flag so that it works for one node
// only. Update then returns eDlgInstanceStopped, and no completion callbacks are called here.
void DlgInstance::ExitNow() {
    PostExitRequest(kDlgExitPriority);
    mbStopAfterNode = false;
    mState = eDlgInstanceStopped;
    mpCurrentNodeInstance = nullptr;
}

void DlgInstance::Stop() {
    if (Ptr<DlgNodeInstance> current = mpCurrentNodeInstance) {
        current->Retire();
        mpCurrentNodeInstance = nullptr;
    }
}

void DlgInstance::Pause() {
    if (mpCurrentNodeInstance) mpCurrentNodeInstance->Pause();
}

void DlgInstance::Resume() {
    if (mpCurrentNodeInstance) mpCurrentNodeInstance->Resume();
}

// Pause and Resume reach only this run's current node; this follows the nested runs through
// GetChildDlgInstance. The depth limit and the comparison with the run itself guard against a walk
// without end.
void DlgInstance::PauseNested(bool pause) {
    Ptr<DlgInstance> at(this);
    // Every run on the way down: a node that holds runs side by side (a
    // parallel node) passes the call on to all of them itself.
    for (int32_t depth = 0; depth < kMaxNodeUpdatesPerCall && at; ++depth) {
        if (pause)
            at->Pause();
        else
            at->Resume();
        const Ptr<DlgNodeInstance>& current = at->mpCurrentNodeInstance;
        Ptr<DlgInstance> nested = current ? current->GetChildDlgInstance() : nullptr;
        if (nested == at) break;
        at = nested;
    }
}

Ptr<DlgInstance> DlgInstance::GetInnermostInstance() {
    Ptr<DlgInstance> innermost(this);
    // Bounded: nested runs cannot nest deeper than the nodes that hold them.
    for (int32_t depth = 0; depth < kMaxNodeUpdatesPerCall; ++depth) {
        const Ptr<DlgNodeInstance>& current = innermost->mpCurrentNodeInstance;
        Ptr<DlgInstance> nested = current ? current->GetChildDlgInstance() : nullptr;
        if (!nested || nested == innermost) break;
        innermost = nested;
    }
    return innermost;
}

// The flag goes to the deepest nested run, so that run exits after its present node while the runs
// around it keep their own flags.
void DlgInstance::SetStopAfterNode(bool stop) { GetInnermostInstance()->mbStopAfterNode = stop; }

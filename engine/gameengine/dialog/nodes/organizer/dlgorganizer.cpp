// The nested-chain organizer, the nesting bound and the registrations of
// the organizer, pass-through and stats kinds.
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/conditions/dlgchaincontext.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgnode.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"
#include "gameengine/dialog/nodes/organizer/dlgnodemarker.h"
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/organizer/dlgnodesequence.h"
#include "gameengine/dialog/graph/dlgseams.h"

namespace {

// Main thread only, as every dialog run.
int32_t gNestingDepth = 0;

}  // namespace

// ---- the organizer ------------------------------------------------------------------------

DlgNodeInstanceOrganizer::DlgNodeInstanceOrganizer(DlgNodeInstance& owner, uint32_t execFlags)
    : mOwner(owner) {
    mExecutor.SetExecFlags(execFlags);
}

DlgNodeInstanceOrganizer::~DlgNodeInstanceOrganizer() = default;

// Works as a small state machine on the owner's status. eStatusRunAgain selects a chain and starts
// it, eStatusYield steps the nested run, and other statuses are returned unchanged. A chain that
// yields once takes two calls: the first starts it and leaves eStatusYield, the second updates the
// executor, finds it empty and answers eStatusDone.
int32_t DlgNodeInstanceOrganizer::Execute(const Ptr<DlgNodeInstance>& self) {
    DlgNodeInstance& owner = *self;
    bool started = false;
    if (owner.mStatus == eStatusRunAgain) {
        const int32_t mode = owner.GetMode();
        // One flag decides both the owner's execution count and the `record` argument of
        // SelectChild, so in other modes neither the node nor the choice is counted.
        const bool counts = mode == eDlgContextModeRun || mode == eDlgContextModeEvaluateAndMark;
        if (counts) owner.CountExecution();
        // Starts as the owner's own Dlg, which stays in force unless SelectChild writes another
        // one through the pointer.
        Handle<Dlg> dlg = owner.GetDlgHandle();
        DlgObjID start = DlgObjID::GetNull();
        DlgObjID child = DlgObjID::GetNull();
        SelectChild(start, mode, child, true, counts, &dlg);
        if (start.IsNull()) {
            owner.mStatus = eStatusDone;
            return owner.mStatus;
        }
        // Lives until the end of this block, so the depth stays raised throughout Run and
        // organizers started inside the chain count from it. When Allows refuses, the selection
        // above has already been made and, in a counting mode, recorded.
        DlgOrganizer::NestingScope scope;
        if (!scope.Allows(owner)) {
            owner.mStatus = eStatusDone;
            return owner.mStatus;
        }
        // Run receives the owner itself as the context, so the chain's Dlg is put on the owner
        // just for that call. Without the restore afterwards, later steps and state lookups of the
        // owner would see the child's Dlg.
        const Handle<Dlg> kept = owner.GetDlgHandle();
        owner.SetDlg(dlg);
        const int32_t id = mExecutor.Run(Ptr<DlgContext>(&owner), start, true);
        owner.SetDlg(kept);
        // Keeps the block below from stepping the run a second time within the call that started
        // it.
        started = true;
        const Ptr<DlgInstance> nested = mExecutor.FindInstance(id);
        if (!nested || nested->GetState() == DlgInstance::eDlgInstanceFinished) {
            // Nothing started, or the chain ended within its first step.
            if (nested) mExecutor.RemoveInstance(id);
            owner.mStatus = eStatusDone;
        } else {
            // Yielded, or stopped after a node: a stopped run's exit request
            // travels outward and the chain is not started again.
            owner.mStatus = eStatusYield;
        }
    }
    if (owner.mStatus == eStatusYield && !started) {
        if (mExecutor.GetNumInstances() > 0) {
            // Allows is not asked here because the run was admitted when it started. The scope
            // still has to exist, so that chains started during this update see the true depth.
            DlgOrganizer::NestingScope scope;
            mExecutor.Update();
        }
        // Counted again because the update may have ended the run. A yielded owner that holds no
        // run at all also completes here instead of waiting forever.
        if (mExecutor.GetNumInstances() == 0) owner.mStatus = eStatusDone;
    }
    return owner.mStatus;
}

// Goes inward one level at a time: GetActiveInstance of the current node may itself be an
// organizer's, which calls this again on its own executor. Null when there is no sole run or it
// has no current node.
Ptr<DlgNodeInstance> DlgNodeInstanceOrganizer::GetNestedActiveInstance() const {
    const Ptr<DlgInstance> sole = mExecutor.GetSoleInstance();
    const Ptr<DlgNodeInstance> current = sole ? sole->GetCurrentNodeInstance() : nullptr;
    return current ? current->GetActiveInstance() : nullptr;
}

// The answer rests on the start node, not on the child, so a child may be reported even when the
// result is false.
bool DlgNodeInstanceOrganizer::SelectsChildToRun(DlgObjID& child) {
    DlgObjID start = DlgObjID::GetNull();
    SelectChild(start, eDlgContextModeEvaluate, child, false, false, nullptr);
    return !start.IsNull();
}

// ---- nesting -------------------------------------------------------------------------------

namespace DlgOrganizer {

// The count goes up even for a scope that Allows then refuses, and the destructor takes it back,
// so early returns keep the two balanced.
NestingScope::NestingScope() { ++gNestingDepth; }
NestingScope::~NestingScope() { --gNestingDepth; }

bool NestingScope::Allows(const DlgNodeInstance& owner) const {
    // The depth already includes this scope: with a bound of 32, the 32nd nested scope passes and
    // the 33rd is refused.
    if (gNestingDepth <= kMaxNestingDepth) return true;
    const DlgNode* node = owner.GetNode();
    EngineLog("Dialog",
              "dialog node %s%llu would nest runs deeper than %d; it completes without running its chain",
              DlgNames::kDlgIdPrefix,
              node ? static_cast<unsigned long long>(node->mDlgObjID.mID.GetCRC()) : 0ull, kMaxNestingDepth);
    return false;
}

int32_t NestingScope::GetDepth() { return gNestingDepth; }

// ---- registration ----------------------------------------------------------------------------

namespace {

template <class T>
DlgChild* ChildPrototypeOf() {
    return new T();
}

// The registry takes a plain function pointer, so each child type gets its own instantiation of
// ChildPrototypeOf.
template <class T>
void ProvideChild(int32_t number) {
    DlgClassRegistry::SetChildProvider(number, DlgChildClassProvider{&ChildPrototypeOf<T>});
}

// A null node or one of another kind fails the cast and counts as not transparent.
bool IsChoiceTransparent(const DlgNode* node) {
    const auto* jump = dynamic_cast<const DlgNodeJump*>(node);
    return jump && jump->mChoiceTransparency != 0;
}

}  // namespace

// Each number has to agree with what the class answers from GetClassNumber, as DlgNodeSequence
// does with eNodeSequence and its Element with eChildSequenceElement.
void RegisterProviders() {
    DlgNodes::Provide<DlgNodeConditional>(eNodeConditional);
    DlgNodes::Provide<DlgNodeSequence>(eNodeSequence);
    DlgNodes::Provide<DlgNodeParallel>(eNodeParallel);
    DlgNodes::Provide<DlgNodeJump>(eNodeJump);
    DlgNodes::Provide<DlgNodeMarker>(eNodeMarker);
    DlgNodes::Provide<DlgNodeNotes>(eNodeNotes);
    DlgNodes::Provide<DlgNodeStoryBoard>(eNodeStoryBoard);
    DlgNodes::Provide<DlgNodeStats>(eNodeStats);
    ProvideChild<DlgConditionalCase>(eChildCase);
    ProvideChild<DlgNodeSequence::Element>(eChildSequenceElement);
    ProvideChild<DlgNodeParallel::PElement>(eChildParallelElement);
    ProvideChild<DlgNodeStats::Cohort>(eChildCohort);
}

void InstallHooks() {
    // SetHooks takes the whole structure, so the current hooks are read first and just two entries
    // are replaced.
    DlgGraphHooks hooks = DlgGraphServices::GetHooks();
    hooks.mpRegisterChainContexts = &DlgNodeChainContext::RegisterAll;
    hooks.mpIsChoiceTransparent = &IsChoiceTransparent;
    DlgGraphServices::SetHooks(hooks);
}

}  // namespace DlgOrganizer

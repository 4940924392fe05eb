// The jump node and its instance.
#include "gameengine/dialog/nodes/organizer/dlgnodejump.h"

#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"

namespace {

// The node whose child heads the chain the node stands in; null when the
// chain belongs to a folder (or the links lead nowhere).
DlgNode* FindChainParent(const Dlg& dlg, const DlgNode* node) {
    // Bounded: a chain whose previous links loop has no head.
    for (int32_t steps = 0; node && steps <= dlg.GetNumNodes(); ++steps) {
        // In the first node of a chain the previous link holds the id of the owning child, not of
        // a node. For a child C heading X, Y and then the jump, the walk goes from the jump to Y
        // to X, and X's link gives C, whose owner is the node returned.
        if (node->mFlags.Test(DlgNode::eFirstInChain)) {
            DlgNode* owner = nullptr;
            DlgFolder* folder = nullptr;
            if (!dlg.FindOwner(node->mPrev.mDlgObjID, &owner, &folder)) return nullptr;
            return owner;
        }
        node = dlg.FindNodeByID(node->mPrev.mDlgObjID);
    }
    // Reached when a previous link finds no node or the step limit runs out; callers treat null as
    // having no parent.
    return nullptr;
}

}  // namespace

// ---- the node ---------------------------------------------------------------------------

DlgNodeJump::DlgNodeJump() : DlgNode(eDlgCCUnspecified) {}
DlgNodeJump::~DlgNodeJump() = default;

MetaClassDescription* DlgNodeJump::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeJump>();
}

Ptr<DlgNodeInstance> DlgNodeJump::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceJump>(context, dlg, this);
}

Handle<Dlg> DlgNodeJump::GetTargetDlg(const Handle<Dlg>& contextDlg) const {
    // An empty handle and one whose Dlg does not load both fall back to the context's Dlg.
    if (!mhJumpToDlg.IsEmpty() && mhJumpToDlg.GetObject()) return mhJumpToDlg;
    return contextDlg;
}

void DlgNodeJump::ComputeJumpTarget(DlgObjID& target, const Handle<Dlg>& contextDlg, Handle<Dlg>* outDlg,
                                    bool* outFound) const {
    // Starts as null, so each branch that finds nothing simply leaves it and outFound becomes
    // false.
    target = DlgObjID::GetNull();
    const Handle<Dlg> searched = GetTargetDlg(contextDlg);
    const Dlg* dlg = searched.GetObject();
    // Set before the search, so the caller learns which Dlg was meant even when it does not load
    // or no target is found.
    if (outDlg) *outDlg = searched;
    if (dlg) {
        switch (mJumpTargetClass) {
            case eToName:
                // An unset name is never looked up, so it cannot pick out a node that has no name
                // either.
                if (mJumpToName.GetCRC() != Symbol().GetCRC()) {
                    if (const DlgNode* named = dlg->FindNodeByName(mJumpToName)) target = named->mDlgObjID;
                }
                break;
            case eToParent:
                if (const DlgNode* parent = FindChainParent(*dlg, this)) target = parent->mDlgObjID;
                break;
            case eToNodeAfterParentWaitNode: {
                const DlgNode* node = FindChainParent(*dlg, this);
                // Starts at the parent but tests only the nodes after it. With parent P followed
                // by T, wait node W and A, the first step passes T, the second finds W, and the
                // target is A. The step limit ends a loop in the next links.
                for (int32_t steps = 0; node && steps <= dlg->GetNumNodes(); ++steps) {
                    const DlgNode* next = dlg->FindNodeByID(node->mNext.mDlgObjID);
                    if (!next) break;
                    if (next->GetClassNumber() == eNodeWait) {
                        // Only the first wait node counts: when nothing follows it the target
                        // stays null, and no later one is sought.
                        if (dlg->FindNodeByID(next->mNext.mDlgObjID)) target = next->mNext.mDlgObjID;
                        break;
                    }
                    node = next;
                }
                break;
            }
            default:
                break;
        }
    }
    if (outFound) *outFound = !target.IsNull();
}

bool CanJumpTo(const Handle<Dlg>& dlgHandle, const DlgObjID& target, const Ptr<DlgContext>& context,
               bool obey) {
    Dlg* dlg = dlgHandle.GetObject();
    if (!dlg || !context) return false;
    DlgNode* node = dlg->FindNodeByID(target);
    if (!node) return false;
    // Without obeying visibility, a loaded Dlg that holds the node is enough.
    if (!obey) return true;
    // A temporary instance, made only to evaluate the target's visibility in the jumping run's
    // context; it is dropped on return and is not the one that later runs.
    Ptr<DlgNodeInstance> probe = node->CreateInstance(context, dlgHandle);
    return probe && probe->Evaluate(node, probe);
}

// ---- the instance -------------------------------------------------------------------------

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         DlgNodeJump* node)
    : DlgNodeInstance(context, dlg, node), DlgNodeInstanceOrganizer(*this, DlgExecutor::eExecFlagJumpScope) {}

void DlgNodeInstanceJump::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitJump(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstanceJump::GetJumpTarget(DlgObjID& target) const {
    target = DlgObjID::GetNull();
    // Passes the instance's own Dlg as the context, as GetTargetDlg does, so the id and the Dlg
    // come from the same choice.
    if (const auto* node = dynamic_cast<const DlgNodeJump*>(GetNode()))
        node->ComputeJumpTarget(target, GetDlgHandle(), nullptr, nullptr);
}

Handle<Dlg> DlgNodeInstanceJump::GetTargetDlg() const {
    const auto* node = dynamic_cast<const DlgNodeJump*>(GetNode());
    return node ? node->GetTargetDlg(GetDlgHandle()) : GetDlgHandle();
}

void DlgNodeInstanceJump::SelectChild(DlgObjID& start, int32_t, DlgObjID& child, bool, bool,
                                      Handle<Dlg>* ioDlg) {
    // In the call form the nested run starts at the jump target itself. No child was chosen to get
    // there, so child stays null and there is nothing to notify or record.
    GetJumpTarget(start);
    child = DlgObjID::GetNull();
    if (ioDlg) *ioDlg = GetTargetDlg();
}

int32_t DlgNodeInstanceJump::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    auto* node = dynamic_cast<DlgNodeJump*>(GetNode());
    if (!node) {
        // With the node gone there is nowhere to jump, so the instance reports itself done.
        mStatus = eStatusDone;
        return mStatus;
    }
    const Ptr<DlgContext> self(this);
    if (node->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn) {
        // Visibility is checked only before the nested run exists. Testing it again on later
        // updates could cut off a called chain halfway, as soon as its target's conditions
        // changed.
        if (mStatus == eStatusRunAgain && mExecutor.GetNumInstances() == 0) {
            DlgObjID target;
            GetJumpTarget(target);
            if (!target.IsNull() && node->mVisibilityBehavior == DlgNodeJump::eObeyVisibility &&
                !CanJumpTo(GetTargetDlg(), target, self, true)) {
                // A target that fails the check makes the call a finished step, without starting a
                // nested run.
                mStatus = eStatusDone;
                return mStatus;
            }
        }
        return Execute(Ptr<DlgNodeInstance>(this));
    }
    const int32_t mode = GetMode();
    // Taken before the switch below, which may itself set the yield status. Otherwise a return
    // pushed in this step would be taken off the queue at once, before an executor could act on
    // it.
    const bool waiting = mStatus == eStatusYield;
    if (mStatus == eStatusRunAgain) {
        // A search (mode 2) changes no dialog state: only played and marking
        // runs count the jump.
        if (mode == eDlgContextModeRun || mode == eDlgContextModeEvaluateAndMark) CountExecution();
        // Narrower than the count above: a marking run counts the jump but does not mark the node
        // as died off.
        if (mode == eDlgContextModeRun) MarkDiedOff(node, self);
        switch (node->mJumpBehavior) {
            case DlgNodeJump::eReturn:
                GetRequestQueue()->Push(eDlgRequestReturn, kDlgReturnPriority);
                mStatus = eStatusYield;
                break;
            case DlgNodeJump::eJumpAndExecute: {
                DlgObjID target;
                GetJumpTarget(target);
                if (target.IsNull()) {
                    // Without a target no request is pushed: a played run finishes the node, while
                    // other modes leave it yielding.
                    mStatus = mode == eDlgContextModeRun ? eStatusDone : eStatusYield;
                    break;
                }
                const Handle<Dlg> dlg = GetTargetDlg();
                // Called even when visibility is ignored, since it also makes sure that the Dlg
                // loads and holds the target.
                if (CanJumpTo(dlg, target, self, node->mVisibilityBehavior == DlgNodeJump::eObeyVisibility)) {
                    DlgRequest* jump = GetRequestQueue()->Push(eDlgRequestJump, kDlgJumpPriority);
                    jump->mPayload.SetKeyValue(DlgNames::kJumpTargetNodeKey, target);
                    // The Dlg travels with the id because the target may lie in another Dlg than
                    // the jump node.
                    jump->mPayload.SetKeyValue(DlgNames::kJumpTargetDlgKey, dlg);
                    mStatus = eStatusYield;
                } else {
                    // A refused jump counts as finished and leaves no request behind.
                    mStatus = eStatusDone;
                }
                break;
            }
            default:
                mStatus = eStatusYield;
                break;
        }
    }
    // A return no executor acted on comes back on the next step: the node
    // takes it off the queue and the run goes on after it.
    if (waiting && node->mJumpBehavior == DlgNodeJump::eReturn) {
        DlgRequestQueue* queue = GetRequestQueue();
        const DlgRequest* front = queue ? queue->Front() : nullptr;
        // Only a return at the front is taken off; with any other request there the queue is left
        // as it is and the node keeps yielding.
        if (front && front->mKind == eDlgRequestReturn) {
            queue->PopFront();
            mStatus = eStatusDone;
        }
    }
    return mStatus;
}

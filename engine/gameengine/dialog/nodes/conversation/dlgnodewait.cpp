// The wait node and its instance.
#include "gameengine/dialog/nodes/conversation/dlgnodewait.h"

#include "gameengine/dialog/nodes/dlgnodes.h"

// Holds a run at the node: the first run update counts the visit and starts yielding, and the
// conditions are tested on each update until they pass; the evaluating modes finish without
// waiting.
DlgNodeWait::DlgNodeWait() = default;
DlgNodeWait::~DlgNodeWait() = default;

MetaClassDescription* DlgNodeWait::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgNodeWait>(); }

Ptr<DlgNodeInstance> DlgNodeWait::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceWait>(context, dlg, this);
}

DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeWait* node)
    : DlgNodeInstance(context, dlg, node), DlgConditionSetInstance(node) {}

void DlgNodeInstanceWait::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitWait(Ptr<DlgNodeInstance>(this));
}

int32_t DlgNodeInstanceWait::Update() {
    if (!DlgNodes::PrepareUpdate(*this) || DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        CountExecution();
        mStatus = eStatusYield;
    }
    // The test also runs in the update that begins the wait, so conditions that hold already let
    // the run go on at once.
    if (mStatus == eStatusYield && DlgConditionSetInstance::Evaluate(Ptr<DlgContext>(this))) mStatus = eStatusDone;
    return mStatus;
}

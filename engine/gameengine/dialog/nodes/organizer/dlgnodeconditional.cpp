// The conditional node, its cases and their instances.
#include "gameengine/dialog/nodes/organizer/dlgnodeconditional.h"

#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"

// ---- cases ------------------------------------------------------------------------------

DlgConditionalCase::~DlgConditionalCase() = default;

MetaClassDescription* DlgConditionalCase::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionalCase>();
}

const String& DlgConditionalCase::GetLabel() const {
    static const String sLabel(DlgNames::kCaseLabel);
    return sLabel;
}

Ptr<DlgChildInstance> DlgConditionalCase::CreateInstance(const Ptr<DlgContext>& context,
                                                         const Handle<Dlg>& dlg,
                                                         const WeakPtr<DlgNode>& parent) {
    // The instance carries this case's own id, the key under which RebuildCaseInstances files it
    // and SelectChild finds it again.
    Ptr<DlgChildInstance> instance(new DlgConditionalCaseInstance(context, dlg, parent.Get(), mDlgObjID));
    instance->Init();
    return instance;
}

// ---- the node ---------------------------------------------------------------------------

DlgNodeConditional::DlgNodeConditional() : DlgNode(eDlgCCUnspecified) {
    AddChildSet(DlgNames::kConditionalCasesSetName, &mCases);
}

DlgNodeConditional::DlgNodeConditional(const DlgNodeConditional& other)
    : DlgNode(other), mCases(other.mCases) {
    // The registration stores the address of a member, so a copy must register its own mCases; a
    // name still bound to the source's set would dangle once the source is destroyed.
    AddChildSet(DlgNames::kConditionalCasesSetName, &mCases);
}

// The named child sets are forgotten before the members that hold them go:
// nothing reached from their teardown finds a destroyed set there.
DlgNodeConditional::~DlgNodeConditional() { ClearChildSets(); }

MetaClassDescription* DlgNodeConditional::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeConditional>();
}

Ptr<DlgNodeInstance> DlgNodeConditional::CreateInstance(const Ptr<DlgContext>& context,
                                                        const Handle<Dlg>& dlg) {
    // MakeInstance calls Init once the constructor has finished, so the virtual call reaches the
    // conditional's own Init and the case instances exist before the caller gets the pointer.
    return DlgNodes::MakeInstance<DlgNodeInstanceConditional>(context, dlg, this);
}

int32_t DlgNodeConditional::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    out.PushBack(Ptr<DlgChildSet>(&mCases));
    return 1;
}

// ---- the instance -------------------------------------------------------------------------

DlgNodeInstanceConditional::DlgNodeInstanceConditional(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                       DlgNodeConditional* node)
    : DlgNodeInstance(context, dlg, node), DlgNodeInstanceOrganizer(*this, 0) {}

void DlgNodeInstanceConditional::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitConditional(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstanceConditional::Init() {
    DlgNodeInstance::Init();
    // Runs after the base Init and needs the node: when the node is gone the map stays empty and
    // SelectChild picks nothing.
    RebuildCaseInstances();
}

void DlgNodeInstanceConditional::RebuildCaseInstances() {
    // Cleared first, so a repeated call drops the old instances with whatever state they hold, and
    // leaves no entry for a case that has been removed.
    mCaseInstances.clear();
    auto* node = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (!node) return;
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        DlgChild* child = node->mCases.GetChild(i);
        if (!child) continue;
        // The context is this instance, not the outer one, so a case's conditions are judged
        // against the conditional's own run.
        Ptr<DlgChildInstance> made = child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode);
        // Entries are keyed by case id, so of two cases with the same id the later one's instance
        // stays. An instance of another type is stored as null, which SelectChild skips.
        mCaseInstances[child->mDlgObjID] =
            Ptr<DlgConditionalCaseInstance>(dynamic_cast<DlgConditionalCaseInstance*>(made.get()));
    }
}

// Builds an instance that is not entered in mCaseInstances, and does not check that the id belongs
// to one of the node's cases. Null when the node is gone.
Ptr<DlgChildInstance> DlgNodeInstanceConditional::CreateChildInstance(const DlgObjID& child) {
    DlgNode* node = GetNode();
    if (!node) return nullptr;
    Ptr<DlgChildInstance> instance(
        new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
    instance->Init();
    return instance;
}

void DlgNodeInstanceConditional::Retire() {
    // The nested run is stopped before the conditional itself, while the instance it runs inside
    // is still active.
    mExecutor.StopAll();
    Stop();
}

int32_t DlgNodeInstanceConditional::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    return Execute(Ptr<DlgNodeInstance>(this));
}

void DlgNodeInstanceConditional::SelectChild(DlgObjID& start, int32_t, DlgObjID& childOut, bool notify,
                                             bool record, Handle<Dlg>* ioDlg) {
    // Both outputs are nulled first, so every way out without a passing case reports null ids.
    // ioDlg is left untouched when the node is gone.
    start = DlgObjID::GetNull();
    childOut = DlgObjID::GetNull();
    auto* node = dynamic_cast<DlgNodeConditional*>(GetNode());
    if (!node) return;
    if (ioDlg) *ioDlg = GetDlgHandle();
    for (int32_t i = 0; i < node->mCases.GetNumChildren(); ++i) {
        DlgChild* child = node->mCases.GetChild(i);
        if (!child) continue;
        const auto entry = mCaseInstances.find(child->mDlgObjID);
        if (entry == mCaseInstances.end() || !entry->second) continue;
        // This pointer keeps the instance alive even if a condition or a visitor causes the case
        // instances to be rebuilt meanwhile.
        const Ptr<DlgConditionalCaseInstance> instance = entry->second;
        // Child order decides: with cases A, B and C where A fails and B and C pass, B is taken
        // and C is never evaluated.
        if (!instance->Evaluate(child, instance)) continue;
        if (notify) instance->NotifyVisitors();
        // Only a recording selection fires the callback and marks the case as died off; a plain
        // query leaves both alone.
        if (record) {
            DlgCallbacks::Get().FireNodeBegin(eChildConditional, GetDlgHandle(), child->mDlgObjID, 0, 0);
            instance->MarkDiedOff(child, instance);
        }
        // The run starts at the head of the case's chain. A passing case with a null link still
        // ends the search, so later cases are not tried in its place.
        start = child->mLink.mDlgObjID;
        childOut = child->mDlgObjID;
        return;
    }
}

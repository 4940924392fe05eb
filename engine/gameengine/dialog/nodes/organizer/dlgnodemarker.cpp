// The marker, notes, storyboard and stats nodes and their instances.
#include "gameengine/dialog/nodes/organizer/dlgnodemarker.h"

#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"

// Connects four node kinds to a run: CreateInstance on the node builds the matching instance
// through DlgNodes::MakeInstance, and that instance's AcceptVisitor calls the one visitor method
// for its kind. The instances add nothing else to their pass-through base. Marker, notes and
// storyboard take class number and flags from their template base, while stats looks its number up
// in a registered record. Stats also owns a set of cohorts, which it has to register with its node
// base in each constructor.
void DlgNodeInstanceMarker::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitMarker(Ptr<DlgNodeInstance>(this));
}
void DlgNodeInstanceNotes::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitNotes(Ptr<DlgNodeInstance>(this));
}
void DlgNodeInstanceStoryBoard::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitStoryBoard(Ptr<DlgNodeInstance>(this));
}
void DlgNodeInstanceStats::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitStats(Ptr<DlgNodeInstance>(this));
}

// ---- marker, notes, storyboard ----------------------------------------------------------------

DlgNodeMarker::DlgNodeMarker() = default;
DlgNodeMarker::~DlgNodeMarker() = default;
MetaClassDescription* DlgNodeMarker::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeMarker>();
}
Ptr<DlgNodeInstance> DlgNodeMarker::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceMarker>(context, dlg, this);
}

DlgNodeNotes::DlgNodeNotes() = default;
DlgNodeNotes::~DlgNodeNotes() = default;
MetaClassDescription* DlgNodeNotes::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeNotes>();
}
Ptr<DlgNodeInstance> DlgNodeNotes::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceNotes>(context, dlg, this);
}

DlgNodeStoryBoard::DlgNodeStoryBoard() = default;
DlgNodeStoryBoard::~DlgNodeStoryBoard() = default;
MetaClassDescription* DlgNodeStoryBoard::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeStoryBoard>();
}
Ptr<DlgNodeInstance> DlgNodeStoryBoard::CreateInstance(const Ptr<DlgContext>& context,
                                                       const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceStoryBoard>(context, dlg, this);
}

// ---- stats ----------------------------------------------------------------------------------------

DlgNodeStats::Cohort::~Cohort() = default;

MetaClassDescription* DlgNodeStats::Cohort::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeStats::Cohort>();
}

Ptr<DlgChildClassInfo> DlgNodeStats::Cohort::GetClassInfo() const {
    return Ptr<DlgChildClassInfo>(DlgChildClassInfo::GetRecord(eChildCohort));
}

// Goes through the registered record, so the number depends on registration having happened; a
// missing record gives 0 rather than a null access.
int32_t DlgNodeStats::Cohort::GetClassNumber() const {
    const Ptr<DlgChildClassInfo> record = GetClassInfo();
    return record ? record->mClassNumber : 0;
}

// A cohort is display data with no run-time side, so the result is null for every input and
// callers have to accept that.
Ptr<DlgChildInstance> DlgNodeStats::Cohort::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                                           const WeakPtr<DlgNode>&) {
    return nullptr;
}

// The function-local static is built on the first call and then shared by all cohorts, so the
// returned reference stays valid.
const String& DlgNodeStats::Cohort::GetLabel() const {
    static const String sLabel(DlgNames::kCohortLabel);
    return sLabel;
}

// The set is registered by address, which ties the entry to this object's own mCohorts.
DlgNodeStats::DlgNodeStats() : DlgNode(eDlgCCUnspecified) {
    AddChildSet(DlgNames::kStatsCohortsSetName, &mCohorts);
}

// Written out because a copy must register the address of its own mCohorts; a new data member has
// to be added to this list too, or copies lose it.
DlgNodeStats::DlgNodeStats(const DlgNodeStats& other)
    : DlgNode(other),
      mStatsType(other.mStatsType),
      mCohorts(other.mCohorts),
      mhImage(other.mhImage),
      mDisplayText(other.mDisplayText) {
    AddChildSet(DlgNames::kStatsCohortsSetName, &mCohorts);
}

DlgNodeStats::~DlgNodeStats() = default;

MetaClassDescription* DlgNodeStats::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeStats>();
}

Ptr<DlgNodeInstance> DlgNodeStats::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceStats>(context, dlg, this);
}

DlgNodeClassInfo* DlgNodeStats::GetClassInfo() const { return DlgNodeClassInfo::GetRecord(eNodeStats); }

int32_t DlgNodeStats::GetClassNumber() const {
    const DlgNodeClassInfo* record = GetClassInfo();
    return record ? record->mClassNumber : 0;
}

// Returns the size of the whole array after the append, so sets the caller already had in it count
// too: two before the call give 3.
int32_t DlgNodeStats::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    out.PushBack(Ptr<DlgChildSet>(&mCohorts));
    return out.GetSize();
}

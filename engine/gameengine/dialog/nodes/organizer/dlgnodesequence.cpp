// The sequence node, its elements and the persistent play order.
#include "gameengine/dialog/nodes/organizer/dlgnodesequence.h"

#include "gameengine/core/math/random.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"

namespace {

// Ties a state key's index, used to look the key up on the node, to the name it is registered
// under.
struct StateKeyName {
    int32_t mIndex;
    const char* mName;
};

// Every persistent field needs an entry here as well as a line in both LoadState and SaveState,
// because RegisterStateKeys registers exactly these.
constexpr StateKeyName kStateKeys[] = {
    {DlgNodeInstanceSequence::eKeyCompleteCycles, DlgNames::kSequenceCompleteCyclesName},
    {DlgNodeInstanceSequence::eKeyCurElemIndex, DlgNames::kSequenceCurElemIndexName},
    {DlgNodeInstanceSequence::eKeyFinished, DlgNames::kSequenceFinishedName},
    {DlgNodeInstanceSequence::eKeyFinalShuffle, DlgNames::kSequenceFinalShuffleName},
    {DlgNodeInstanceSequence::eKeyElemData, DlgNames::kSequenceElemDataName},
    {DlgNodeInstanceSequence::eKeyElemUsesInCycle, DlgNames::kSequenceElemUsesInCycleName},
};

// Leaves out unchanged when the key is absent, so the defaults Init has just set remain in force.
template <class T>
void ReadKey(PropertySet& state, Symbol key, T& out) {
    if (const T* value = state.GetKeyValue<T>(key, true)) out = *value;
}

}  // namespace

// ---- elements ---------------------------------------------------------------------------

DlgNodeSequence::Element::~Element() = default;

MetaClassDescription* DlgNodeSequence::Element::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeSequence::Element>();
}

const String& DlgNodeSequence::Element::GetLabel() const {
    static const String sLabel(DlgNames::kElementLabel);
    return sLabel;
}

// Gives -1 for endless use. Within eOne to eSix the count is the stored value less one, so a
// stored 4 gives 3 uses. A value outside the known range counts as a single use.
int32_t DlgNodeSequence::Element::GetUses() const {
    if (mRepeat == eIndefinitely) return -1;
    if (mRepeat >= eOne && mRepeat <= eSix) return mRepeat - 1;
    return 1;
}

Ptr<DlgChildInstance> DlgNodeSequence::Element::CreateInstance(const Ptr<DlgContext>& context,
                                                               const Handle<Dlg>& dlg,
                                                               const WeakPtr<DlgNode>& parent) {
    Ptr<DlgChildInstance> instance(
        new DlgNodeInstanceSequence::ElemInstance(context, dlg, parent.Get(), mDlgObjID, GetUses()));
    instance->Init();
    return instance;
}

// ---- the node ---------------------------------------------------------------------------

DlgNodeSequence::DlgNodeSequence() : DlgNode(eDlgCCUnspecified) {
    AddChildSet(DlgNames::kSequenceElementsSetName, &mElements);
}

DlgNodeSequence::DlgNodeSequence(const DlgNodeSequence& other)
    : DlgNode(other),
      mElements(other.mElements),
      mPlaybackMode(other.mPlaybackMode),
      mLifetimeMode(other.mLifetimeMode),
      mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(DlgNames::kSequenceElementsSetName, &mElements);
}

DlgNodeSequence::~DlgNodeSequence() = default;

MetaClassDescription* DlgNodeSequence::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeSequence>();
}

Ptr<DlgNodeInstance> DlgNodeSequence::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceSequence>(context, dlg, this);
}

int32_t DlgNodeSequence::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    out.PushBack(Ptr<DlgChildSet>(&mElements));
    return 1;
}

// ---- element instances ------------------------------------------------------------------------

DlgNodeInstanceSequence::ElemInstance::ElemInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                    DlgNode* parent, const DlgObjID& element, int32_t uses)
    : DlgChildInstance(context, dlg, parent, element),
      mElemID(element),
      miCurNumUsesRemaining(uses) {}

// Tests the visibility conditions afresh on each call, so the answer can change while the uses
// stay the same. A count of 0 means used up and -1 means endless.
bool DlgNodeInstanceSequence::ElemInstance::IsPlayable() {
    DlgChild* child = GetChild();
    if (!dynamic_cast<DlgNodeSequence::Element*>(child)) return false;
    if (!Evaluate(child, Ptr<DlgContext>(this))) return false;
    return miCurNumUsesRemaining > 0 || miCurNumUsesRemaining == -1;
}

// ---- the instance -------------------------------------------------------------------------------

DlgNodeInstanceSequence::DlgNodeInstanceSequence(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                 DlgNodeSequence* node)
    : DlgNodeInstance(context, dlg, node), DlgNodeInstanceOrganizer(*this, 0) {}

void DlgNodeInstanceSequence::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitSequence(Ptr<DlgNodeInstance>(this));
}

// The count is a parameter because a new order starts from the element's full uses, while a loaded
// one continues with what was left.
Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::MakeElemInstance(const DlgObjID& element,
                                                                                     int32_t uses) {
    Ptr<ElemInstance> instance(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), GetNode(), element, uses));
    instance->Init();
    return instance;
}

Ptr<DlgChildInstance> DlgNodeInstanceSequence::CreateChildInstance(const DlgObjID& child) {
    DlgNodeSequence* node = GetSequence();
    if (!node) return nullptr;
    const auto* element = dynamic_cast<const DlgNodeSequence::Element*>(node->mElements.FindChild(child));
    return MakeElemInstance(child, element ? element->GetUses() : 1);
}

void DlgNodeInstanceSequence::Retire() {
    mExecutor.StopAll();
    Stop();
}

// The base evaluation runs even for a finished sequence; only its result is overridden, so the
// node counts as not visible from then on.
bool DlgNodeInstanceSequence::Evaluate(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context) {
    const bool visible = DlgNodeInstance::Evaluate(keys, context);
    return visible && !mbFinished;
}

int32_t DlgNodeInstanceSequence::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    return Execute(Ptr<DlgNodeInstance>(this));
}

// The order matters: defaults come first so that keys missing from the saved state keep them, and
// the keys are registered before HasSavedState looks one up.
void DlgNodeInstanceSequence::Init() {
    DlgNodeInstance::Init();
    mStatus = eStatusRunAgain;
    mCurElemIndex = 0;
    mCompleteCycles = 0;
    mElemUsesInCycle = 0;
    mbFinished = false;
    mFinalShuffle = DlgObjID::GetNull();
    RegisterStateKeys();
    if (HasSavedState())
        LoadState();
    else
        ResetElements();
    DlgObjID start = DlgObjID::GetNull();
    DlgObjID child = DlgObjID::GetNull();
    // Evaluate mode spends no use; the call only moves the index to the first playable element,
    // and both ids are discarded. SelectChild saves only if it had to advance, hence the save that
    // follows.
    SelectChild(start, eDlgContextModeEvaluate, child, false, false, nullptr);
    SaveState();
}

// ---- the play order -------------------------------------------------------------------------------

DlgNodeInstanceSequence::ElemInstance* DlgNodeInstanceSequence::GetCurrentElemInstance() const {
    // Null means there is no usable position: finished, negative or past the end.
    // AdvanceToNextPlayableElem takes it as the signal to rebuild the order.
    if (mbFinished || mCurElemIndex < 0 || size_t(mCurElemIndex) >= mElemInstances.size()) return nullptr;
    return mElemInstances[size_t(mCurElemIndex)].get();
}

bool DlgNodeInstanceSequence::IsCurrentElemPlayable() {
    ElemInstance* current = GetCurrentElemInstance();
    return current && current->IsPlayable();
}

// Appends to mElemInstances, so the caller clears it first. Elements marked first and last keep
// their stored order in every playback mode; only the middle group is shuffled. With A first, B
// and C unmarked and D last, the result is A B C D or A C B D.
void DlgNodeInstanceSequence::BuildElemOrder() {
    DlgNodeSequence* node = GetSequence();
    if (!node) return;
    std::vector<Ptr<ElemInstance>> first, middle, last;
    for (int32_t i = 0; i < node->mElements.GetNumChildren(); ++i) {
        auto* element = dynamic_cast<DlgNodeSequence::Element*>(node->mElements.GetChild(i));
        if (!element) continue;
        Ptr<ElemInstance> instance = MakeElemInstance(element->mDlgObjID, element->GetUses());
        if (element->mPlayPosition == DlgNodeSequence::Element::eFirst)
            first.push_back(instance);
        else if (element->mPlayPosition == DlgNodeSequence::Element::eLast)
            last.push_back(instance);
        else
            middle.push_back(instance);
    }
    mElemInstances.insert(mElemInstances.end(), first.begin(), first.end());
    if (node->mPlaybackMode == DlgNodeSequence::eSequential) {
        mElemInstances.insert(mElemInstances.end(), middle.begin(), middle.end());
    } else if (node->mPlaybackMode == DlgNodeSequence::eShuffle && !middle.empty()) {
        // The first pick of a new shuffle avoids the element that ended the
        // last one, so no element plays twice in a row across a reshuffle.
        bool avoid = middle.size() >= 2 && !mFinalShuffle.IsNull();
        Random& random = Random::SharedGenerator();
        while (!middle.empty()) {
            const uint32_t pick = random.NextUInt() % uint32_t(middle.size());
            // Draws again without removing anything. With B, C, D left and D having ended the last
            // shuffle, a pick of 2 is rejected and a pick of 0 takes B; the flag is then cleared,
            // so D may come second.
            if (avoid && middle[pick]->mElemID == mFinalShuffle) continue;
            mElemInstances.push_back(middle[pick]);
            middle.erase(middle.begin() + pick);
            avoid = false;
        }
        // Recorded before the last group is appended, so it names the final shuffled element and
        // not one pinned to the end.
        mFinalShuffle = mElemInstances.back()->mElemID;
    }
    mElemInstances.insert(mElemInstances.end(), last.begin(), last.end());
    // The endless count goes on whichever instance ends the order, whatever its group, and not on
    // the stored element. IsSavedStateStale has to make an exception for it.
    if (node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && !mElemInstances.empty())
        mElemInstances.back()->miCurNumUsesRemaining = -1;
    mCurElemIndex = 0;
}

// Starts a fresh pass with full use counts and the index at 0. The completed cycles and the
// finished flag are kept.
void DlgNodeInstanceSequence::ResetElements() {
    mElemInstances.clear();
    BuildElemOrder();
    mElemUsesInCycle = 0;
    SaveState();
}

// Moves past the current element to the next playable one, rebuilding the order at the end if the
// lifetime mode permits. Returns false when nothing can play. It does not save the finished flag
// or an index it moved itself; SelectChild saves after calling it.
bool DlgNodeInstanceSequence::AdvanceToNextPlayableElem() {
    DlgNodeSequence* node = GetSequence();
    if (!node || node->mElements.GetNumChildren() == 0) return false;
    // With no current element the order is built anew, and its first entry is tested before the
    // loop, which would otherwise step over it.
    if (!GetCurrentElemInstance()) {
        ResetElements();
        ElemInstance* current = GetCurrentElemInstance();
        if (!current) return false;
        if (current->IsPlayable()) return true;
    }
    int32_t rebuilds = 0;
    bool increment = true;
    while (true) {
        if (increment) ++mCurElemIndex;
        increment = true;
        // Ends the search when nothing is playable. From A in the order A B C, the loop tests B
        // and C, rebuilds, tests all three, rebuilds again and gives up here.
        if (rebuilds > 1) return false;
        if (size_t(mCurElemIndex) < mElemInstances.size()) {
            if (mElemInstances[size_t(mCurElemIndex)]->IsPlayable()) return true;
            continue;
        }
        // A pass in which no use was spent is not a cycle. ResetElements zeroes the counter, so a
        // second wrap within the same search adds nothing.
        if (mElemUsesInCycle > 0) ++mCompleteCycles;
        if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
            mbFinished = true;
            mCurElemIndex = 0;
            return false;
        }
        ResetElements();
        ++rebuilds;
        // The rebuild has already put the index at 0; stepping now would skip the first element of
        // the new order.
        increment = false;
    }
}

// Returns whether a use was spent, not whether any remain. Going from 2 to 1 leaves more; going
// from 1 to 0 marks the element as died off, but only if record is set. An endless element stays
// at -1.
bool DlgNodeInstanceSequence::ConsumeCurrentElemUse(bool record) {
    ElemInstance* current = GetCurrentElemInstance();
    if (!current) return false;
    DlgChild* child = current->GetChild();
    if (!dynamic_cast<DlgNodeSequence::Element*>(child)) return false;
    bool more = false;
    if (current->miCurNumUsesRemaining > 0)
        more = --current->miCurNumUsesRemaining > 0;
    else if (current->miCurNumUsesRemaining == -1)
        more = true;
    else
        return false;
    if (!more && record) current->MarkDiedOff(child, Ptr<DlgContext>(current));
    ++mElemUsesInCycle;
    return true;
}

// Hands out the current playable element, and in run or mark mode also spends a use and moves on.
// With A good for two uses and B for one, three such calls give A, A, B. In a single sequence the
// third call also sets the finished flag, yet B is still handed out. Both ids come back null when
// nothing can play.
void DlgNodeInstanceSequence::SelectChild(DlgObjID& start, int32_t mode, DlgObjID& childOut, bool notify,
                                          bool record, Handle<Dlg>* ioDlg) {
    childOut = DlgObjID::GetNull();
    start = DlgObjID::GetNull();
    if (mbFinished) return;
    if (ioDlg) *ioDlg = GetDlgHandle();
    bool playable = IsCurrentElemPlayable();
    if (!playable) {
        playable = AdvanceToNextPlayableElem();
        // Saved in evaluate mode too, since advancing may have rebuilt the order or finished the
        // sequence.
        SaveState();
    }
    if (playable) {
        ElemInstance* current = GetCurrentElemInstance();
        DlgChild* element = current ? current->GetChild() : nullptr;
        if (element) {
            if (notify) current->NotifyVisitors();
            start = element->mLink.mDlgObjID;
            childOut = element->mDlgObjID;
        }
    }
    // Runs after both ids are filled in, so moving the index here affects the next selection and
    // not the one being returned.
    if (mode == eDlgContextModeRun || mode == eDlgContextModeEvaluateAndMark) {
        if (playable) {
            ConsumeCurrentElemUse(record);
            if (!IsCurrentElemPlayable()) AdvanceToNextPlayableElem();
        }
        SaveState();
    }
}

// ---- persistent state -------------------------------------------------------------------------------

void DlgNodeInstanceSequence::RegisterStateKeys() {
    DlgNode* node = GetNode();
    if (!node) return;
    // Registered under the node's own id, so each sequence node has its own set of keys.
    for (const StateKeyName& key : kStateKeys)
        node->RegisterStateKey(node->mDlgObjID, key.mIndex, key.mName);
}

bool DlgNodeInstanceSequence::HasSavedState() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    if (!node || !state) return false;
    // One key stands for all of them, because SaveState writes the whole set together.
    return state->ExistKey(node->GetStateKey(eKeyCompleteCycles), true);
}

void DlgNodeInstanceSequence::LoadState() {
    DlgNodeSequence* node = GetSequence();
    PropertySet* state = GetStateProps();
    if (!node || !state) return;
    // The plain values are read before the records, since a rebuild further down needs the loaded
    // mFinalShuffle to avoid a repeat.
    ReadKey(*state, node->GetStateKey(eKeyCompleteCycles), mCompleteCycles);
    ReadKey(*state, node->GetStateKey(eKeyCurElemIndex), mCurElemIndex);
    ReadKey(*state, node->GetStateKey(eKeyElemUsesInCycle), mElemUsesInCycle);
    ReadKey(*state, node->GetStateKey(eKeyFinished), mbFinished);
    ReadKey(*state, node->GetStateKey(eKeyFinalShuffle), mFinalShuffle);
    mElemInstances.clear();
    const auto* records = state->GetKeyValue<DlgSequenceElemData>(node->GetStateKey(eKeyElemData), true);
    // Without records the list stays empty; unless the sequence is finished, the selection at the
    // end of Init finds no current element and builds the order.
    if (!records) return;
    for (int32_t i = 0; i < records->GetSize(); ++i)
        mElemInstances.push_back(
            MakeElemInstance((*records)[i].mElemID, (*records)[i].miCurNumUsesRemaining));
    if (IsSavedStateStale()) {
        ResetElements();
        return;
    }
    // The saved order is kept only if it has as many entries as the node has elements and each one
    // still exists. Three saved entries against four elements in the graph lead to a rebuild.
    bool fits = int32_t(mElemInstances.size()) == node->mElements.GetNumChildren();
    for (size_t i = 0; fits && i < mElemInstances.size(); ++i)
        fits = node->mElements.FindChild(mElemInstances[i]->mElemID) != nullptr;
    if (!fits) ResetElements();
}

// Compares the saved order with the elements as they are now. An entry is out of date if its
// element is gone, or if it holds -1 although the element is no longer endless. The closing entry
// of a sequence that repeats its final element may hold -1 regardless.
bool DlgNodeInstanceSequence::IsSavedStateStale() const {
    const DlgNodeSequence* node = GetSequence();
    if (!node) return false;
    for (size_t i = 0; i < mElemInstances.size(); ++i) {
        const auto* element = dynamic_cast<const DlgNodeSequence::Element*>(
            node->mElements.FindChild(mElemInstances[i]->mElemID));
        if (!element) return true;
        const bool finalRepeats = i + 1 == mElemInstances.size() &&
                                  node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
        if (mElemInstances[i]->miCurNumUsesRemaining == -1 &&
            element->mRepeat != DlgNodeSequence::Element::eIndefinitely && !finalRepeats)
            return true;
    }
    return false;
}

// Does nothing without a node or state properties, in which case the order lasts only as long as
// this instance.
void DlgNodeInstanceSequence::SaveState() {
    DlgNode* node = GetNode();
    PropertySet* state = GetStateProps();
    if (!node || !state) return;
    state->SetKeyValue(node->GetStateKey(eKeyCompleteCycles), mCompleteCycles);
    state->SetKeyValue(node->GetStateKey(eKeyCurElemIndex), mCurElemIndex);
    state->SetKeyValue(node->GetStateKey(eKeyFinished), mbFinished);
    state->SetKeyValue(node->GetStateKey(eKeyFinalShuffle), mFinalShuffle);
    state->SetKeyValue(node->GetStateKey(eKeyElemUsesInCycle), mElemUsesInCycle);
    // The records follow the play order, so a shuffled order and its partly spent uses come back
    // as they were.
    DlgSequenceElemData records;
    for (const Ptr<ElemInstance>& instance : mElemInstances)
        records.PushBack(ElemInstanceData{instance->mElemID, instance->miCurNumUsesRemaining});
    state->SetKeyValue(node->GetStateKey(eKeyElemData), records);
}

// The parallel node, its elements and their runs.
#include "gameengine/dialog/nodes/organizer/dlgnodeparallel.h"

#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/nodes/organizer/dlgorganizer.h"

// ---- elements ---------------------------------------------------------------------------

DlgNodeParallel::PElement::~PElement() = default;

MetaClassDescription* DlgNodeParallel::PElement::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeParallel::PElement>();
}

const String& DlgNodeParallel::PElement::GetLabel() const {
    static const String sLabel(DlgNames::kElementLabel);
    return sLabel;
}

// Init has to follow construction before the instance is handed out. This path takes context, Dlg
// and parent from the caller, whereas CreateChildInstance makes the running node instance the
// context.
Ptr<DlgChildInstance> DlgNodeParallel::PElement::CreateInstance(const Ptr<DlgContext>& context,
                                                                const Handle<Dlg>& dlg,
                                                                const WeakPtr<DlgNode>& parent) {
    Ptr<DlgChildInstance> instance(
        new DlgNodeInstanceParallel::ElemInstance(context, dlg, parent.Get(), mDlgObjID));
    instance->Init();
    return instance;
}

// ---- the node ---------------------------------------------------------------------------

DlgNodeParallel::DlgNodeParallel() : DlgNode(eDlgCCUnspecified) {
    AddChildSet(DlgNames::kParallelElementsSetName, &mPElements);
}

// The copied elements live at a new address, so the copy registers its own mPElements under the
// set name instead of relying on the source's registration.
DlgNodeParallel::DlgNodeParallel(const DlgNodeParallel& other)
    : DlgNode(other), mPElements(other.mPElements), mElemUseCriteria(other.mElemUseCriteria) {
    AddChildSet(DlgNames::kParallelElementsSetName, &mPElements);
}

DlgNodeParallel::~DlgNodeParallel() = default;

MetaClassDescription* DlgNodeParallel::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeParallel>();
}

Ptr<DlgNodeInstance> DlgNodeParallel::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceParallel>(context, dlg, this);
}

// The result is the number of sets appended, not the size of the array.
int32_t DlgNodeParallel::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    out.PushBack(Ptr<DlgChildSet>(&mPElements));
    return 1;
}

// ---- the instance -------------------------------------------------------------------------

DlgNodeInstanceParallel::ElemInstance::ElemInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                    DlgNode* parent, const DlgObjID& element)
    : DlgChildInstance(context, dlg, parent, element), mElemID(element) {}

DlgNodeInstanceParallel::DlgNodeInstanceParallel(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                 DlgNodeParallel* node)
    : DlgNodeInstance(context, dlg, node) {}

void DlgNodeInstanceParallel::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitParallel(Ptr<DlgNodeInstance>(this));
}

// The status set here sends the first Update into its start branch. Both lists are emptied first,
// so a repeated Init does not add the elements twice. Visibility is decided here, once: an element
// that becomes visible later does not join this run.
void DlgNodeInstanceParallel::Init() {
    DlgNodeInstance::Init();
    mStatus = eStatusRunAgain;
    mElemInstances.clear();
    mExecutors.clear();
    BuildElements();
}

// Keeps mElemInstances and mExecutors in step: entry i of one belongs to entry i of the other, so
// both are pushed or neither is. The index is not the child's index in the node. With three
// elements and the second one hidden, entries 0 and 1 stand for the first and third.
void DlgNodeInstanceParallel::BuildElements() {
    auto* node = dynamic_cast<DlgNodeParallel*>(GetNode());
    if (!node) return;
    for (int32_t i = 0; i < node->mPElements.GetNumChildren(); ++i) {
        DlgChild* child = node->mPElements.GetChild(i);
        if (!child) continue;
        Ptr<DlgChildInstance> made = CreateChildInstance(child->mDlgObjID);
        auto* instance = dynamic_cast<ElemInstance*>(made.get());
        // The element's own instance serves as the context of its visibility test, and the Ptr in
        // made keeps it alive until the list takes its own reference.
        if (!instance || !instance->Evaluate(child, made)) continue;
        mElemInstances.emplace_back(instance);
        mExecutors.push_back(std::make_unique<DlgExecutor>());
    }
}

// The empty Dlg handle leaves the element with the Dlg of this node's context. Returns null when
// the node is gone, which BuildElements treats as an element to skip.
Ptr<DlgChildInstance> DlgNodeInstanceParallel::CreateChildInstance(const DlgObjID& child) {
    DlgNode* node = GetNode();
    if (!node) return nullptr;
    Ptr<DlgChildInstance> instance(new ElemInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
    instance->Init();
    return instance;
}

// The nested runs are stopped before the node itself, because their parent contexts are element
// instances that hang off this one.
void DlgNodeInstanceParallel::Retire() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors)
        executor->StopAll();
    Stop();
}

// Pausing holds every element's run, not only the first one's: each
// element's line or chore stops where it is until the resume.
void DlgNodeInstanceParallel::Pause() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors)
        for (const Ptr<DlgInstance>& instance : executor->GetInstances())
            if (instance) instance->PauseNested(true);
}

void DlgNodeInstanceParallel::Resume() {
    for (const std::unique_ptr<DlgExecutor>& executor : mExecutors)
        for (const Ptr<DlgInstance>& instance : executor->GetInstances())
            if (instance) instance->PauseNested(false);
}

// Reports the first participating element's run only; null when no element was visible at Init.
Ptr<DlgInstance> DlgNodeInstanceParallel::GetChildDlgInstance() {
    return mExecutors.empty() ? nullptr : mExecutors.front()->GetSoleInstance();
}

// Works in two phases. The first call starts every element's chain and yields; later calls advance
// the executors until no run is left. A node with no visible elements therefore still takes two
// calls: the first yields, the second counts 0 and is done.
int32_t DlgNodeInstanceParallel::Update() {
    if (!DlgNodes::PrepareUpdate(*this)) return mStatus;
    if (mStatus == eStatusRunAgain) {
        const int32_t mode = GetMode();
        // Other modes, such as a plain evaluation, leave the execution count alone.
        if (mode == eDlgContextModeRun || mode == eDlgContextModeEvaluateAndMark) CountExecution();
        DlgOrganizer::NestingScope scope;
        if (scope.Allows(*this)) {
            for (size_t i = 0; i < mElemInstances.size(); ++i) {
                DlgChild* child = mElemInstances[i]->GetChild();
                if (!child) continue;
                // The chain starts at the element's link, with the element instance as its parent
                // context.
                mExecutors[i]->Run(Ptr<DlgContext>(mElemInstances[i].get()), child->mLink.mDlgObjID, true);
            }
        }
        mStatus = eStatusYield;
        return mStatus;
    }
    // Sums what is still running over all executors after their update. Two elements with one run
    // each give 2, then 1 when the shorter chain ends, then 0, which completes the node.
    int32_t left = 0;
    {
        DlgOrganizer::NestingScope scope;
        for (const std::unique_ptr<DlgExecutor>& executor : mExecutors) {
            executor->Update();
            left += executor->GetNumInstances();
        }
    }
    if (left == 0) mStatus = eStatusDone;
    return mStatus;
}

// Succeeds on the first participating element that passes. The last call, with a null child, puts
// the question for the node itself. Elements left out at Init are not asked.
bool DlgNodeInstanceParallel::EvaluateDownstream() {
    DlgNode* node = GetNode();
    if (!node) return false;
    DlgDownstreamVisibilityConditions& downstream = node->mVisCond.mDownstreamVisCond;
    int32_t budget = downstream.mMaxNumNodeEvals;
    const Ptr<DlgContext> self(this);
    for (const Ptr<ElemInstance>& instance : mElemInstances) {
        DlgChild* child = node->FindChild(instance->mElemID);
        if (child && downstream.Evaluate(self, budget, node, child)) return true;
    }
    return downstream.Evaluate(self, budget, node, nullptr);
}

// ---- the stored record's type functions ----------------------------------------------

void* DlgParallelElemDataTypeFunctions::New() {
    void* block = Memory::Alloc(sizeof(Data), 16);
    if (block) Construct(block);
    return block;
}

// Frees the block without running a destructor, in line with the empty Destroy in the same table.
// The block has to come from New, which uses the same heap.
void DlgParallelElemDataTypeFunctions::Delete(void* object) {
    if (object) Memory::Free(object);
}

// The caller supplies raw memory that is large enough and aligned for the record; the id is then
// set to null explicitly.
void DlgParallelElemDataTypeFunctions::Construct(void* address) {
    Data* made = ::new (address) Data();
    DlgObjID::GetNull(made->mElemID);
}

void DlgParallelElemDataTypeFunctions::CopyConstruct(void* destination, const void* source) {
    ::new (destination) Data(*static_cast<const Data*>(source));
}

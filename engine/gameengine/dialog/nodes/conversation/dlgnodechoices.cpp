// The choices and cancel-choices nodes, choices and their instances, the
// active-choice store and the selection pass.
#include "gameengine/dialog/nodes/conversation/dlgnodechoices.h"

#include <set>
#include <utility>
#include <vector>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/nodes/conversation/dlgnodeexchange.h"
#include "gameengine/dialog/nodes/dlgnodes.h"
#include "gameengine/dialog/graph/run/dlgvisitors.h"
#include "gameengine/dialog/language/languagedb.h"
#include "gameengine/meta/system/callbacks/delegate.h"

// Offers a dialog's choices to the player and turns a taken one into a jump. A choices node's
// Update filters its choices by condition and reach, stores an instance of each in the run
// properties under the node's key, and finishes without waiting. ProcessChoiceSelections later
// tests the stored instances against the run, queues a jump for each that passes and withdraws
// that node's whole list. Cancel-choices nodes and the end of a run empty the same store. Code
// that walks the store works on a snapshot, since callbacks can change it meanwhile.
const Symbol DlgNodeChoices::kChoicesSetName("Dialog Choices Set: Choices");
const Symbol DlgNodeChoices::kPreChoiceSetName("Dialog Choices Set: Pre Choice");
const Symbol DlgNodeChoices::kPostChoiceSetName("Dialog Choices Set: Post Choice");

namespace DlgChoices {
// The first key is used in the run properties and holds a PropertySet with one
// DlgChoiceInstanceList per choices node; the second is read from the preferences and holds a
// property set handle.
const Symbol kActiveChoicesKey("Dialog Run Active Choices");
const Symbol kPresentationParentKey("Dialog Choice Presentation Parent");
}  // namespace DlgChoices

namespace {

// Only the child's ID is used: pre and post children get a plain DlgChildInstance, whereas
// DlgChoice builds a DlgChoiceInstance that also carries conditions.
template <class Child>
Ptr<DlgChildInstance> MakeChildInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                        const WeakPtr<DlgNode>& parent, Child* child) {
    Ptr<DlgChildInstance> instance(new DlgChildInstance(context, dlg, parent.Get(), child->mDlgObjID));
    instance->Init();
    return instance;
}

// Specified with no engine user named: the labels of the choice children.
const String& Label(const char* text) {
    // One per label text; the three labels are fixed.
    static const String sChoice(DlgNames::kChoiceLabel), sPre(DlgNames::kPreChoiceLabel),
        sPost(DlgNames::kPostChoiceLabel);
    // Compares addresses, not characters, so the argument has to be one of the DlgNames constants
    // itself; anything else falls through to the post-choice label.
    return text == DlgNames::kChoiceLabel ? sChoice : text == DlgNames::kPreChoiceLabel ? sPre : sPost;
}

// Store keys come from the CRC of the node's ID, which is why the lists can be found again from
// the ID alone and GetKeys can hand them back as plain numbers.
Symbol NodeKey(const DlgObjID& node) { return Symbol(node.mID.GetCRC()); }

// The store in the run properties, made when asked.
PropertySet* Store(PropertySet* runProps, bool create) {
    // Null run properties give null even when creation is asked for, so callers test the result in
    // both cases.
    if (!runProps) return nullptr;
    if (PropertySet* store = runProps->GetKeyValue<PropertySet>(DlgChoices::kActiveChoicesKey, false)) return store;
    if (!create) return nullptr;
    runProps->SetKeyValue(DlgChoices::kActiveChoicesKey, PropertySet());
    // Looked up again because callers need the set that now lives in the run properties, not the
    // temporary passed in above.
    return runProps->GetKeyValue<PropertySet>(DlgChoices::kActiveChoicesKey, false);
}

// A snapshot of the store (counted references): callbacks fired while it is
// walked may change the store without invalidating the walk.
std::vector<std::pair<Symbol, DlgChoiceInstanceList>> Snapshot(PropertySet* store) {
    std::vector<std::pair<Symbol, DlgChoiceInstanceList>> out;
    if (!store) return out;
    // The ordered set makes the walk go by ascending key value, so the order between nodes follows
    // their ID hashes and not the order in which they were offered.
    std::set<uint64_t> keys;
    store->GetKeys(keys, false);
    for (const uint64_t key : keys) {
        // Copies the list but not the instances: the copied pointers share them with the store, so
        // a change made to an instance through the snapshot is seen in the store too.
        if (DlgChoiceInstanceList* list = store->GetKeyValue<DlgChoiceInstanceList>(Symbol(key), false))
            out.emplace_back(Symbol(key), *list);
    }
    return out;
}

// The callback receives the address of this by-value parameter, so a listener has to read the ID
// during the call and not keep the pointer.
void CallChoicesChanged(int32_t runID) {
    DlgCallbacks::Get().mChoicesChanged.Call(&runID, ::GetMetaClassDescription<int32_t>());
}

}  // namespace

// ---- children ---------------------------------------------------------------------------

DlgChoice::~DlgChoice() = default;
MetaClassDescription* DlgChoice::GetMetaClassDescription() const { return ::GetMetaClassDescription<DlgChoice>(); }
const String& DlgChoice::GetLabel() const { return Label(DlgNames::kChoiceLabel); }
Ptr<DlgChildInstance> DlgChoice::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                const WeakPtr<DlgNode>& parent) {
    // The choice passes itself as the condition set, so the instance can later be tested for
    // selection by ProcessChoiceSelections.
    Ptr<DlgChildInstance> instance(new DlgChoiceInstance(context, dlg, parent.Get(), mDlgObjID, this));
    instance->Init();
    return instance;
}

DlgChoicesChildPre::~DlgChoicesChildPre() = default;
MetaClassDescription* DlgChoicesChildPre::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChoicesChildPre>();
}
const String& DlgChoicesChildPre::GetLabel() const { return Label(DlgNames::kPreChoiceLabel); }
Ptr<DlgChildInstance> DlgChoicesChildPre::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                         const WeakPtr<DlgNode>& parent) {
    return MakeChildInstance(context, dlg, parent, this);
}

DlgChoicesChildPost::~DlgChoicesChildPost() = default;
MetaClassDescription* DlgChoicesChildPost::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChoicesChildPost>();
}
const String& DlgChoicesChildPost::GetLabel() const { return Label(DlgNames::kPostChoiceLabel); }
Ptr<DlgChildInstance> DlgChoicesChildPost::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                          const WeakPtr<DlgNode>& parent) {
    return MakeChildInstance(context, dlg, parent, this);
}

// ---- nodes --------------------------------------------------------------------------------

DlgNodeChoices::DlgNodeChoices() : DlgNode(eDlgCCUnspecified) {
    // The base class gets the addresses of this object's own members, so the sets can be reached
    // by name.
    AddChildSet(kChoicesSetName, &mChoices);
    AddChildSet(kPreChoiceSetName, &mPreChoice);
    AddChildSet(kPostChoiceSetName, &mPostChoice);
}

DlgNodeChoices::DlgNodeChoices(const DlgNodeChoices& other)
    : DlgNode(other), mChoices(other.mChoices), mPreChoice(other.mPreChoice), mPostChoice(other.mPostChoice) {
    // Registered again for the copy, because the addresses differ per object: the names have to
    // lead to the copy's sets and not to those of the source.
    AddChildSet(kChoicesSetName, &mChoices);
    AddChildSet(kPreChoiceSetName, &mPreChoice);
    AddChildSet(kPostChoiceSetName, &mPostChoice);
}

// The named child sets are forgotten before the members that hold them go:
// nothing reached from their teardown finds a destroyed set there.
DlgNodeChoices::~DlgNodeChoices() { ClearChildSets(); }

MetaClassDescription* DlgNodeChoices::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeChoices>();
}

Ptr<DlgNodeInstance> DlgNodeChoices::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceChoices>(context, dlg, this);
}

// Appends in the order pre, choices, post, which differs from the order of registration in the
// constructor, and returns how many it added. Existing entries of the array stay.
int32_t DlgNodeChoices::CollectChildSets(DCArray<Ptr<DlgChildSet>>& out) {
    out.PushBack(Ptr<DlgChildSet>(&mPreChoice));
    out.PushBack(Ptr<DlgChildSet>(&mChoices));
    out.PushBack(Ptr<DlgChildSet>(&mPostChoice));
    return 3;
}

// Only the first child of the set counts; an empty set or a first child of another type gives
// null. GetPostChoice works the same way.
DlgChoicesChildPre* DlgNodeChoices::GetPreChoice() const {
    return mPreChoice.GetNumChildren() > 0 ? dynamic_cast<DlgChoicesChildPre*>(mPreChoice.GetChild(0)) : nullptr;
}

DlgChoicesChildPost* DlgNodeChoices::GetPostChoice() const {
    return mPostChoice.GetNumChildren() > 0 ? dynamic_cast<DlgChoicesChildPost*>(mPostChoice.GetChild(0))
                                            : nullptr;
}

DlgNodeCancelChoices::DlgNodeCancelChoices() = default;
DlgNodeCancelChoices::~DlgNodeCancelChoices() = default;
MetaClassDescription* DlgNodeCancelChoices::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgNodeCancelChoices>();
}
Ptr<DlgNodeInstance> DlgNodeCancelChoices::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) {
    return DlgNodes::MakeInstance<DlgNodeInstanceCancelChoices>(context, dlg, this);
}

// ---- choice instance ------------------------------------------------------------------------

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node,
                                     const DlgObjID& child, const DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions), DlgChildInstance(context, dlg, node, child) {}

DlgChoiceInstance::~DlgChoiceInstance() = default;

// The node is looked up by ID on each call instead of being kept as a pointer, so an unloaded
// dialog gives null. OfferChoices fills in the mNodeID and mChoiceID used here and in GetChoice.
DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
    Dlg* dlg = GetDlg();
    return dlg ? dynamic_cast<DlgNodeChoices*>(dlg->FindNodeByID(mNodeID)) : nullptr;
}

DlgChoice* DlgChoiceInstance::GetChoice() const {
    DlgNodeChoices* node = GetChoicesNode();
    return node ? dynamic_cast<DlgChoice*>(node->mChoices.FindChild(mChoiceID)) : nullptr;
}

// Searches from the choices node through this choice to the first exchange that follows and
// returns the text of that exchange's first line. Each failing step gives an empty string: dialog
// not loaded, no owner set, no exchange found, or an exchange without lines.
String DlgChoiceInstance::GetFirstLineText() const {
    const Handle<Dlg>& handle = GetDlgHandle();
    if (!handle.GetObject() || !mpOwner) return String();
    // A fresh context and executor are used for the search, so the one that the owning node
    // instance holds is left alone.
    Ptr<DlgContext> context(new DlgContext(handle, eDlgContextModeRun));
    DlgExecutor executor;
    const DlgNodeAndDlg found = executor.FindFirstExchange(context, handle, mNodeID, mChoiceID, false);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(found.mpNode);
    if (!exchange) return String();
    DCArray<int32_t> lines;
    if (exchange->GetEntryIDs(DlgNodeExchange::Entry::eLine, lines) == 0) return String();
    const DlgLine* line = exchange->FindLine(lines[0]);
    return line ? LanguageDB::GetTextByID(line->mLangResProxy, true) : String();
}

// ---- choices instance -------------------------------------------------------------------------

void DlgNodeInstanceChoices::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitChoices(Ptr<DlgNodeInstance>(this));
}

// The ID is looked for in the choices, then in the pre-choice and then in the post-choice set. The
// new instance has this node instance as its context, which is why ProcessChoiceSelections needs a
// node instance before it can test a pre or post child.
Ptr<DlgChildInstance> DlgNodeInstanceChoices::CreateChildInstance(const DlgObjID& id) {
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (!node) return nullptr;
    DlgChild* child = node->mChoices.FindChild(id);
    // A child of the choices set that is no DlgChoice is treated as not found, and the search goes
    // on in the other two sets.
    if (child && !dynamic_cast<DlgChoice*>(child)) child = nullptr;
    if (!child) child = node->mPreChoice.FindChild(id);
    if (!child) child = node->mPostChoice.FindChild(id);
    if (!child) return nullptr;
    return child->CreateInstance(Ptr<DlgContext>(this), GetDlgHandle(), WeakPtr<DlgNode>(node));
}

void DlgNodeInstanceChoices::CollectVisibleChoices(DCArray<DlgObjID>& out) {
    out.Clear();
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    if (!node) return;
    for (int32_t i = 0; i < node->mChoices.GetNumChildren(); ++i) {
        auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.GetChild(i));
        if (!choice) continue;
        // This instance serves only to evaluate the choice and is released after the test;
        // OfferChoices makes the one that is stored.
        Ptr<DlgChildInstance> instance = CreateChildInstance(choice->mDlgObjID);
        if (instance && instance->Evaluate(choice, Ptr<DlgContext>(instance.get())))
            DlgAppendObjID(out, choice->mDlgObjID);
    }
}

// Turns visible choices into stored offers. With three visible choices, one of which leads to no
// action node, two are stored; if just one of those has an input condition, mChoicesAvailable
// still fires, once for the whole node.
void DlgNodeInstanceChoices::OfferChoices(const DCArray<DlgObjID>& visible) {
    auto* node = dynamic_cast<DlgNodeChoices*>(GetNode());
    PropertySet* runProps = GetRunProps();
    if (!node) return;
    int32_t withInput = 0;
    Handle<PropertySet> presentation = DlgChoices::GetChoicePresentationProps();
    for (int32_t i = 0; i < visible.GetSize(); ++i) {
        auto* choice = dynamic_cast<DlgChoice*>(node->mChoices.FindChild(visible[i]));
        if (!choice) continue;

        // Reach: something that acts must follow the choice.
        DlgNodeCriteria reach;
        reach.mTestType = DlgNodeCriteria::EnumTestT(DlgNodeCriteria::eRequired);
        reach.mFlagsThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
        reach.mCriteriaThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
        reach.mDefaultResult = DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToNotPass);
        reach.mClassFlags = Flags(eClassFlag_Action);
        // The search gets a child context of its own, so setting evaluate mode does not alter the
        // mode of this node instance.
        Ptr<DlgContext> reachContext(new DlgContext(Ptr<DlgContext>(this), Handle<Dlg>()));
        reachContext->SetMode(eDlgContextModeEvaluate);
        const DlgNodeAndDlg reached = mExecutor.FindNodeByCriteriaFromInstance(
            reachContext, GetDlgHandle(), reach, choice->mLink.mDlgObjID, false);

        // Presentation: the first value of each key along the chain, up to
        // the first jump that is opaque to choices.
        DlgNodeCriteria stop;
        stop.mTestType = DlgNodeCriteria::EnumTestT(DlgNodeCriteria::eRequired);
        stop.mCriteriaThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
        stop.mDefaultResult = DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToNotPassUnlessTransparent);
        stop.AddClassID(eNodeJump);
        Ptr<DlgContext> collectContext(new DlgContext(Ptr<DlgContext>(this), Handle<Dlg>()));
        collectContext->SetMode(eDlgContextModeEvaluate);
        auto* collector = new DlgVisitorPropCollector();
        // The counted pointer keeps the collector alive until the end of this pass of the loop;
        // its results are still read through the raw pointer after the walk is over.
        Ptr<DlgContextVisitor> keep(collector);
        collector->mPropsKind = DlgObjectProps::eUserProps;
        collector->mbKeepFirst = true;
        if (PropertySet* keys = presentation.GetObject())
            collector->mFilter.CopyFrom(*keys, true, false, nullptr, true, false);
        collectContext->AddVisitor(keep);
        // The node found is ignored. The walk is made for the visitor, which gathers properties
        // along the way from the choices node through this choice.
        mExecutor.FindNodeByCriteriaImpl(collectContext, GetDlgHandle(), stop, node->mDlgObjID, choice->mDlgObjID,
                                         false);

        // Without an acting node behind it the choice is dropped here, so it is neither stored nor
        // counted.
        if (!reached.mpNode) continue;
        Ptr<DlgChoiceInstance> offered(
            new DlgChoiceInstance(Ptr<DlgContext>(this), GetDlgHandle(), node, choice->mDlgObjID, choice));
        offered->Init();
        // The owner and the two IDs are what GetFirstLineText, GetChoice and GetChoicesNode depend
        // on, so they are set before the instance enters the store.
        offered->mpOwner = Ptr<DlgNodeInstanceChoices>(this);
        offered->mNodeID = node->mDlgObjID;
        offered->mChoiceID = choice->mDlgObjID;
        offered->mDisplayProps.Clear(0);
        offered->mDisplayProps.CopyFrom(collector->mCollected, false, false, nullptr, true, false);
        if (PropertySet* store = Store(runProps, true)) {
            const Symbol key = NodeKey(node->mDlgObjID);
            // An empty list is entered first and then fetched again, so that PushBack changes the
            // list inside the store and not a copy.
            if (!store->GetKeyValue<DlgChoiceInstanceList>(key, false)) store->SetKeyValue(key, DlgChoiceInstanceList());
            if (DlgChoiceInstanceList* list = store->GetKeyValue<DlgChoiceInstanceList>(key, false))
                list->PushBack(offered);
        }
        int32_t input = -1;
        // Only whether an input condition exists matters here; the ID written to input is not
        // used.
        if (offered->GetInputConditionID(input)) ++withInput;
    }
    // Choices without an input condition are stored without any announcement, as
    // ProcessChoiceSelections can take them on their other conditions.
    if (withInput > 0) {
        int32_t id = GetID();
        DlgCallbacks::Get().mChoicesAvailable.Call(&id, ::GetMetaClassDescription<int32_t>());
    }
}

int32_t DlgNodeInstanceChoices::Update() {
    // Ends early when the update cannot go ahead or the helper has already finished an evaluation;
    // in both cases the stored offers stay as they were.
    if (!DlgNodes::PrepareUpdate(*this) || DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus != eStatusRunAgain) return mStatus;
    CountExecution();
    if (DlgNode* node = GetNode()) {
        // Has to come before OfferChoices, which appends to the node's list: running a node with
        // three choices twice would otherwise leave six entries. It also withdraws old offers when
        // no choice is visible any more.
        DlgChoices::RemoveNodeChoices(GetRunProps(), node->mDlgObjID);
        DCArray<DlgObjID> visible;
        CollectVisibleChoices(visible);
        OfferChoices(visible);
    }
    // The node is done as soon as the choices are on offer; the selection happens in
    // ProcessChoiceSelections, independent of this instance.
    mStatus = eStatusDone;
    return mStatus;
}

void DlgNodeInstanceCancelChoices::AcceptVisitor(const Ptr<DlgContextVisitor>& visitor) {
    visitor->VisitCancelChoices(Ptr<DlgNodeInstance>(this));
}

int32_t DlgNodeInstanceCancelChoices::Update() {
    if (!DlgNodes::PrepareUpdate(*this) || DlgNodes::FinishEvaluation(*this)) return mStatus;
    if (mStatus != eStatusRunAgain) return mStatus;
    CountExecution();
    if (dynamic_cast<DlgNodeCancelChoices*>(GetNode())) {
        // The null ID stands for all nodes, so this withdraws each offer of the run, not just
        // those of one choices node. The change is announced even when nothing was on offer.
        DlgChoices::RemoveNodeChoices(GetRunProps(), DlgObjID::GetNull());
        CallChoicesChanged(GetID());
    }
    mStatus = eStatusDone;
    return mStatus;
}

// ---- the store and the selection pass --------------------------------------------------------

void DlgInstance::CollectChoiceInstances(DlgChoiceInstanceList& out) {
    out.Clear();
    // Flattens the lists of all nodes into one, keeping the order of offering within a node.
    // Unlike the other readers, it creates the store when the run has none.
    for (auto& [key, list] : Snapshot(Store(GetRunProps(), true)))
        for (int32_t i = 0; i < list.GetSize(); ++i)
            out.PushBack(list[i]);
}

namespace DlgChoices {

Handle<PropertySet> GetChoicePresentationProps() {
    return Handle<PropertySet>(String(DlgNames::kChoicePresentationFile));
}

namespace {

// Makes the set, when it loads, the presentation set's only parent.
void SetPresentationParent(const Handle<PropertySet>& parent) {
    if (!parent.GetObject()) return;
    Handle<PropertySet> presentation = GetChoicePresentationProps();
    PropertySet* set = presentation.GetObject();
    // Both sets are checked before the parents are cleared, so a set that does not load leaves the
    // present parents in place.
    if (!set) return;
    set->ClearParents(0);
    set->AddParent(parent);
}

PropertySet* PreferencesOr(PropertySet* prefs) { return prefs ? prefs : GameEngine::GetPreferencesObject(); }

}  // namespace

void ApplyChoicePresentationParent(PropertySet* prefs) {
    prefs = PreferencesOr(prefs);
    // Nothing is changed when there are no preferences or the key is absent.
    const Handle<PropertySet>* parent =
        prefs ? prefs->GetKeyValue<Handle<PropertySet>>(kPresentationParentKey, true) : nullptr;
    if (parent) SetPresentationParent(*parent);
}

void WatchChoicePresentationParent(PropertySet* prefs) {
    prefs = PreferencesOr(prefs);
    if (!prefs) return;
    FunctionBase* callback = MakeFunctionDelegate(&SetPresentationParent);
    if (!callback) return;
    // Keeps a repeated call from registering the same function twice. The new delegate is deleted
    // when an equal one is already there; otherwise it is handed to the preferences and must not
    // be deleted here.
    if (prefs->HasKeyCallback(kPresentationParentKey, callback))
        delete callback;
    else
        prefs->AddKeyCallback(kPresentationParentKey, callback);
}

// The result points into the store, so it must not be kept beyond a RemoveNodeChoices for that
// node. Null means that the run has no store or the node has nothing on offer.
DlgChoiceInstanceList* FindNodeChoices(PropertySet* runProps, const DlgObjID& node) {
    PropertySet* store = Store(runProps, false);
    return store ? store->GetKeyValue<DlgChoiceInstanceList>(NodeKey(node), false) : nullptr;
}

void RemoveNodeChoices(PropertySet* runProps, const DlgObjID& node) {
    PropertySet* store = Store(runProps, false);
    if (!store) return;
    // A real ID removes that node's list alone; the null ID goes on to empty the store, which
    // itself stays in the run properties.
    if (!node.IsNull()) {
        store->RemoveKey(NodeKey(node));
        return;
    }
    // The keys are gathered first, so removing entries does not disturb the walk.
    std::set<uint64_t> keys;
    store->GetKeys(keys, false);
    for (const uint64_t key : keys)
        store->RemoveKey(Symbol(key));
}

void CollectActiveChoices(const Ptr<DlgInstance>& run, DlgChoiceInstanceList& out) {
    if (run)
        run->CollectChoiceInstances(out);
    else
        out.Clear();
}

// Tests each offer against the run. For one that passes, it announces the choice, marks it through
// MarkDiedOff, works out the start node and its continuations, and queues a jump. The walk does
// not stop at the first hit, so two offers that pass together each queue their own jump.
void ProcessChoiceSelections(const Ptr<DlgInstance>& run) {
    if (!run) return;
    PropertySet* runProps = run->GetRunProps();
    std::vector<Symbol> taken;
    bool changed = false;
    for (auto& [key, list] : Snapshot(Store(runProps, false))) {
        bool nodeTaken = false;
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            const Ptr<DlgChoiceInstance>& offered = list[i];
            // The qualified name selects the condition set's test, which takes only a context,
            // rather than the child's Evaluate that CollectVisibleChoices uses to decide
            // visibility.
            if (!offered || !offered->DlgConditionSetInstance::Evaluate(Ptr<DlgContext>(run.get()))) continue;
            // Set before the lookups below, so the node's list is withdrawn even when the choice
            // or its node can no longer be found.
            nodeTaken = true;
            int32_t input = -1;
            if (offered->GetInputConditionID(input)) changed = true;
            DlgChoice* choice = offered->GetChoice();
            DlgNodeChoices* node = offered->GetChoicesNode();
            if (!choice || !node) continue;
            const Handle<Dlg>& dlg = offered->GetDlgHandle();
            DlgCallbacks::Get().FireNodeBegin(eChildChoices, dlg, choice->mDlgObjID, 0, 0);
            offered->NotifyVisitors();
            offered->MarkDiedOff(choice, Ptr<DlgContext>(offered.get()));
            // If the choice links to node 10, the pre-choice to 20 and the post-choice to 30, the
            // jump goes to 20 with continuations 10 and 30. Without a passing pre-choice it goes
            // to 10 with continuation 30, and with neither it goes to 10 with none.
            DlgObjID start = choice->mLink.mDlgObjID;
            DlgContinuations continuations;
            Ptr<DlgNodeInstance> temporary;
            if (DlgChoicesChildPre* pre = node->GetPreChoice(); pre && !pre->mLink.mDlgObjID.IsNull()) {
                // Pre and post children can only be instantiated through a node instance, so one
                // is made for this purpose, shared by both and released at the end of this pass.
                temporary = node->CreateInstance(Ptr<DlgContext>(run.get()), dlg);
                Ptr<DlgChildInstance> preInstance = temporary ? temporary->CreateChildInstance(pre->mDlgObjID) : nullptr;
                if (preInstance && preInstance->Evaluate(pre, Ptr<DlgContext>(preInstance.get()))) {
                    start = pre->mLink.mDlgObjID;
                    // The choice's own target moves into the continuations because the pre-choice
                    // has taken its place as the start; it has to be added before the
                    // post-choice's target to keep the order.
                    continuations.PushBack(DlgStructs::DlgObjIDAndDlg{choice->mLink.mDlgObjID, dlg});
                    preInstance->NotifyVisitors();
                    preInstance->MarkDiedOff(pre, Ptr<DlgContext>(preInstance.get()));
                }
            }
            if (DlgChoicesChildPost* post = node->GetPostChoice(); post && !post->mLink.mDlgObjID.IsNull()) {
                // Reuses the instance made for the pre-choice, if there is one.
                if (!temporary) temporary = node->CreateInstance(Ptr<DlgContext>(run.get()), dlg);
                Ptr<DlgChildInstance> postInstance =
                    temporary ? temporary->CreateChildInstance(post->mDlgObjID) : nullptr;
                if (postInstance && postInstance->Evaluate(post, Ptr<DlgContext>(postInstance.get()))) {
                    continuations.PushBack(DlgStructs::DlgObjIDAndDlg{post->mLink.mDlgObjID, dlg});
                    postInstance->NotifyVisitors();
                    postInstance->MarkDiedOff(post, Ptr<DlgContext>(postInstance.get()));
                }
            }
            if (DlgRequestQueue* queue = run->GetRequestQueue()) {
                // The jump is only queued here, with its target node, dialog and continuations in
                // the payload; this pass does not carry it out.
                DlgRequest* jump = queue->Push(eDlgRequestJump, kDlgJumpPriority);
                jump->mPayload.SetKeyValue(DlgNames::kJumpTargetNodeKey, start);
                jump->mPayload.SetKeyValue(DlgNames::kJumpTargetDlgKey, dlg);
                if (continuations.GetSize() > 0)
                    jump->mPayload.SetKeyValue(DlgNames::kJumpContinuationsKey, continuations);
            }
        }
        // Taking one choice withdraws its siblings as well, since the key covers the node's whole
        // list. Lists in which nothing passed stay on offer.
        if (nodeTaken) taken.push_back(key);
    }
    // The store is fetched anew, because callbacks fired during the walk may have removed or
    // replaced it.
    if (PropertySet* store = Store(runProps, false))
        for (const Symbol& key : taken)
            store->RemoveKey(key);
    // Fires at most once per pass and only after the lists are gone, so a listener that reads the
    // store sees what is still on offer. Taken choices without an input condition do not trigger
    // it.
    if (changed) CallChoicesChanged(run->GetID());
}

void RemoveChoiceState(const Ptr<DlgInstance>& run) {
    PropertySet* runProps = run ? run->GetRunProps() : nullptr;
    if (!runProps) return;
    // Empties the lists first and then drops the store itself; a later offer in the same run makes
    // a new one.
    RemoveNodeChoices(runProps, DlgObjID::GetNull());
    runProps->RemoveKey(kActiveChoicesKey);
}

// Pauses or resumes the stored instances themselves, which the snapshot shares. A run without a
// store is left without one.
void PauseOfferedChoices(const Ptr<DlgInstance>& run, bool pause) {
    if (!run) return;
    for (auto& [key, list] : Snapshot(Store(run->GetRunProps(), false))) {
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            if (!list[i]) continue;
            if (pause)
                list[i]->PauseAll();
            else
                list[i]->ResumeAll();
        }
    }
}

}  // namespace DlgChoices

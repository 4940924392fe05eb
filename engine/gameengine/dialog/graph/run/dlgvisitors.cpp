// The concrete dialog visitors and their factories.
#include "gameengine/dialog/graph/run/dlgvisitors.h"

#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/run/dlginstance.h"

// ---- node callback ------------------------------------------------------------------

void DlgVisitorNodeCallback::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

// Counts the visit even when the node is gone, but calls back only for a live node, with the ID of
// the instance.
void DlgVisitorNodeCallback::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    if (DlgNode* node = instance->GetNode()) CallForNode(WeakPtr<DlgNode>(node), instance->GetID());
}

// Takes a weak pointer, so a node that died before the call is passed over quietly. The argument
// lives on this stack frame and must not be kept by a callback.
void DlgVisitorNodeCallback::CallForNode(const WeakPtr<DlgNode>& node, int32_t id) {
    DlgNode* live = node.Get();
    if (!live) return;
    DlgNodeAndInstanceID argument{live, id};
    mCallbacks.Call(&argument, GetMetaClassDescription<DlgNodeAndInstanceID>());
}

// ---- criteria finder ------------------------------------------------------------------

void DlgVisitorNodeFinderCrit::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* node = instance->GetNode();
    if (!node || !mCriteria.Test(node)) return;
    // The Dlg handle is stored beside the ID, because a walk can cross Dlgs and the ID must be
    // looked up in the right one.
    mResults.PushBack(DlgStructs::DlgObjIDAndDlg{node->mDlgObjID, instance->GetDlgHandle()});
    // Without the flag the walk goes on and gathers every node that matches.
    if (mbStopAtFirst) Halt(*instance);
}

// ---- property collector ----------------------------------------------------------------

DlgVisitorPropCollector::DlgVisitorPropCollector() { mhFilter = mFilter.GetHandleToSelf(); }

void DlgVisitorPropCollector::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorPropCollector::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    if (DlgNode* node = instance->GetNode()) Merge(node);
}

// Children add their properties to the same set as nodes, so the result depends on the order of
// the visits.
void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance) {
    ++mVisitCount;
    if (DlgChild* child = instance->GetChild()) Merge(child);
}

// Adds the owner's properties of the chosen kind to mCollected; an owner without that kind leaves
// the set unchanged. mbKeepFirst is handed on inverted.
void DlgVisitorPropCollector::Merge(DlgObjectPropsOwner* owner) {
    if (!owner->mDlgObjectProps.HasProps(mPropsKind)) return;
    PropertySet* source = owner->mDlgObjectProps.GetProps(mPropsKind);
    if (!source) return;
    // An empty filter is passed as null, meaning no filter, and not as a filter that lists
    // nothing.
    const bool filtered = mFilter.GetNumKeys(false) > 0;
    mCollected.CopyFrom(*source, false, true, filtered ? &mhFilter : nullptr, !mbKeepFirst, false);
}

// ---- stop at id -------------------------------------------------------------------------

void DlgVisitorStopAtID::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }
void DlgVisitorStopAtID::VisitChildInstance(const Ptr<DlgChildInstance>&) { ++mVisitCount; }

void DlgVisitorStopAtID::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* node = instance->GetNode();
    // The null test comes first, so an unset target halts nothing, even at a node whose own ID is
    // null.
    if (node && !mTarget.IsNull() && node->mDlgObjID == mTarget) Halt(*instance);
}

// ---- node finder by kind ----------------------------------------------------------------

namespace {

// The class number each finder kind looks for.
template <class NodeKind>
struct FinderClass;
// The general template has no definition, so a finder for a kind without its own specialization
// fails to compile instead of searching for a wrong number.
template <>
struct FinderClass<DlgNodeExchange> {
    static constexpr int32_t kNumber = eNodeExchange;
};

}  // namespace

template <class NodeKind>
void DlgVisitorNodeFinder<NodeKind>::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* node = instance->GetNode();
    // Once a node is found, later visits only raise the count, so the first match stands even if
    // the walk does not end at once.
    if (!node || mpFoundNode || node->GetClassNumber() != FinderClass<NodeKind>::kNumber) return;
    // Node and Dlg handle are stored before Halt, so the result is complete when the walk stops.
    mpFoundNode = node;
    mhFoundDlg = instance->GetDlgHandle();
    Halt(*instance);
}

template <class NodeKind>
Ptr<DlgContextVisitor> DlgVisitorNodeFinderFactory<NodeKind>::Create() const {
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeFinder<NodeKind>());
}

template <class NodeKind>
const DlgVisitorNodeFinderFactory<NodeKind>& DlgVisitorNodeFinderFactory<NodeKind>::Get() {
    // One shared factory per node kind, made on first use; the visitors it creates are new each
    // time and share no results.
    static const DlgVisitorNodeFinderFactory factory;
    return factory;
}

// The template bodies are in this source file, so other sources can link only to the kinds
// instantiated here. A new kind needs a FinderClass specialization and both of these lines.
template class DlgVisitorNodeFinder<DlgNodeExchange>;
template class DlgVisitorNodeFinderFactory<DlgNodeExchange>;

// ---- factories ----------------------------------------------------------------------------

Ptr<DlgContextVisitor> DlgVisitorNodeCallbackFactory::Create() const {
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeCallback());
}
Ptr<DlgContextVisitor> DlgVisitorNodeFinderCritFactory::Create() const {
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeFinderCrit(true));
}
Ptr<DlgContextVisitor> DlgVisitorPropCollectorFactory::Create() const {
    return Ptr<DlgContextVisitor>(new DlgVisitorPropCollector());
}
Ptr<DlgContextVisitor> DlgVisitorStopAtIDFactory::Create() const {
    // No target is set here; the caller fills in mTarget, and while that is null the visitor just
    // counts.
    return Ptr<DlgContextVisitor>(new DlgVisitorStopAtID());
}

// The four Get functions below follow one pattern: a constant static factory, made on first use
// and living until the program ends.
const DlgVisitorNodeCallbackFactory& DlgVisitorNodeCallbackFactory::Get() {
    static const DlgVisitorNodeCallbackFactory factory;
    return factory;
}
const DlgVisitorNodeFinderCritFactory& DlgVisitorNodeFinderCritFactory::Get() {
    static const DlgVisitorNodeFinderCritFactory factory;
    return factory;
}
const DlgVisitorPropCollectorFactory& DlgVisitorPropCollectorFactory::Get() {
    static const DlgVisitorPropCollectorFactory factory;
    return factory;
}
const DlgVisitorStopAtIDFactory& DlgVisitorStopAtIDFactory::Get() {
    static const DlgVisitorStopAtIDFactory factory;
    return factory;
}

// The chain contexts and their registry.
#include "gameengine/dialog/graph/conditions/dlgchaincontext.h"

#include "gameengine/dialog/graph/dlg.h"
#include "gameengine/dialog/graph/dlgcontainers.h"
#include "gameengine/dialog/graph/dlgnode.h"

namespace {

// Type ID to context; filled by RegisterAll.
Map<int32_t, Ptr<DlgNodeChainContext>>& Registry() {
    // Built on first use, so it is ready whatever the order of static initialisation elsewhere. It
    // stays empty until RegisterAll runs, and until then Find answers null for each type.
    static Map<int32_t, Ptr<DlgNodeChainContext>> registry;
    return registry;
}

// These three objects have no fields, so one of each serves any number of graphs. The registry
// only points at them.
DlgNodeChainContextUnspecified gUnspecified;
DlgNodeChainContextAction gAction;
DlgNodeChainContextData gData;

// Specified with no engine user named.
DlgNode* FindNode(const Handle<Dlg>& dlg, const DlgObjID& id) {
    Dlg* graph = dlg.GetObject();
    return graph ? graph->FindNodeByID(id) : nullptr;
}

}  // namespace

DlgNodeChainContext::~DlgNodeChainContext() = default;

void DlgNodeChainContext::RegisterAll() {
    Map<int32_t, Ptr<DlgNodeChainContext>>& registry = Registry();
    // Clearing first makes repeated calls end in the same state: three entries that point at the
    // same three objects.
    registry.clear();
    registry[1] = &gUnspecified;
    registry[2] = &gAction;
    registry[3] = &gData;
}

DlgNodeChainContext* DlgNodeChainContext::Find(int32_t typeID) {
    const auto entry = Registry().find(typeID);
    return entry == Registry().end() ? nullptr : entry->second.get();
}

void DlgNodeChainContext::FillCommonCriteria(DlgNodeCriteria& criteria, uint32_t classFlags) {
    // Each field is overwritten, not merged, so a criteria object that was used before carries no
    // old class IDs into the new test.
    criteria.mClassIDs.clear();
    criteria.mClassFlags = Flags(classFlags);
    criteria.mTestType = DlgNodeCriteria::EnumTestT(DlgNodeCriteria::eRequired);
    criteria.mFlagsThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
    criteria.mCriteriaThreshold = DlgNodeCriteria::EnumThresholdT(DlgNodeCriteria::eAny);
    criteria.mDefaultResult = DlgNodeCriteria::EnumDefaultResultT(DlgNodeCriteria::eDefaultToNotPass);
}

// ---- the category contexts ---------------------------------------------------------------

template <uint32_t N>
bool DlgNodeChainContextCatTyped<N>::FindChainHead(const Handle<Dlg>& dlg, const DlgObjID& start,
                                                   DlgObjID& head) {
    // The head is recognised by its eFirstInChain flag, not by a missing previous link. When the
    // walk fails, head is left as the caller passed it.
    Dlg* graph = dlg.GetObject();
    DlgNode* node = graph ? graph->FindNodeByID(start) : nullptr;
    // Bounded: previous links that loop reach no head.
    for (int32_t steps = 0; node && steps <= graph->GetNumNodes(); ++steps) {
        if (node->mFlags.Test(DlgNode::eFirstInChain)) {
            head = node->mDlgObjID;
            return true;
        }
        // A link to no node makes node null and ends the loop with false. In a Dlg of 3 nodes at
        // most 4 nodes are tested, enough to reach a head from anywhere in a chain without a loop.
        node = graph->FindNodeByID(node->mPrev.mDlgObjID);
    }
    return false;
}

template <uint32_t N, int32_t TypeID, uint32_t CriteriaFlags>
bool DlgNodeChainContextCategory<N, TypeID, CriteriaFlags>::IsNodeAllowed(const Handle<Dlg>& dlg,
                                                                          const DlgObjID& id) {
    // Tests run from broad to narrow. Flag 0x2 passes whatever the node's own type, and flag 0x8
    // passes with a matching type. Otherwise the node needs type 1 or the category bit N. For the
    // action context (N 0x1, type 2), a node with flag 0x8 and type 3 is refused, but the same
    // node with type 1 is allowed.
    const DlgNode* node = FindNode(dlg, id);
    if (!node) return false;
    const uint32_t flags = node->GetClassFlags();
    if (flags & 0x2) return true;
    if ((flags & 0x8) && node->mChainContextTypeID == TypeID) return true;
    return node->mChainContextTypeID == 1 || (flags & N) != 0;
}

template <uint32_t N, int32_t TypeID, uint32_t CriteriaFlags>
bool DlgNodeChainContextCategory<N, TypeID, CriteriaFlags>::IsChainValid(const Handle<Dlg>& dlg,
                                                                         const DlgObjID& id) {
    Dlg* graph = dlg.GetObject();
    DlgObjID head;
    // The walk starts from the head, so the answer covers the whole chain whichever of its nodes
    // was passed in.
    if (!graph || !this->FindChainHead(dlg, id, head)) return false;
    int32_t walked = 0;
    DlgNode* node = graph->FindNodeByID(head);
    for (; node && walked <= graph->GetNumNodes(); node = graph->FindNodeByID(node->mNext.mDlgObjID)) {
        const uint32_t flags = node->GetClassFlags();
        // Stricter than IsNodeAllowed: a node with flag 0x2 or 0x8 must already carry this type.
        // One with flag 0x2 and type 1 may be added, yet it fails the chain here until its type is
        // set.
        const bool obeys = ((flags & 0xA) && node->mChainContextTypeID == TypeID) || (flags & N) != 0;
        if (!obeys) return false;
        ++walked;
    }
    return walked > 0;
}

template class DlgNodeChainContextCatTyped<0x1>;
template class DlgNodeChainContextCatTyped<0x4>;
// The member bodies are in this source file, so users of the header link against these
// instantiations. A new category needs its own line here. The last argument is N joined with 0x2
// and 0x8: 0x1 gives 0xB and 0x4 gives 0xE.
template class DlgNodeChainContextCategory<0x1, 2, 0xB>;
template class DlgNodeChainContextCategory<0x4, 3, 0xE>;

// ---- the unspecified context ------------------------------------------------------------------

DlgNodeChainContext* DlgNodeChainContextUnspecified::GetDelegate(int32_t typeID) {
    // Type 1 is this context's own entry. Returning it would make each forwarding method call
    // itself without end.
    if (typeID == 1) return nullptr;
    return Find(typeID);
}

int32_t DlgNodeChainContextUnspecified::ResolveChainType(const Handle<Dlg>& dlg, const DlgObjID& node) {
    Dlg* graph = dlg.GetObject();
    // Answering 1 leads GetDelegate to null, so the callers fall back to the unspecified rules.
    if (!graph) return 1;
    const DlgNode* first = graph->FindChainFirstNode(node);
    if (!first) return 1;
    return graph->GetChainContextType(first->mDlgObjID);
}

DlgNodeChainContext* DlgNodeChainContextUnspecified::DelegateFor(const Handle<Dlg>& dlg,
                                                                 const DlgObjID& node) const {
    return GetDelegate(ResolveChainType(dlg, node));
}

bool DlgNodeChainContextUnspecified::IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) {
    // The type is resolved anew on each call, so a chain follows its category's rules as soon as
    // the Dlg reports a type for it. With no delegate, any chain is valid.
    if (DlgNodeChainContext* other = DelegateFor(dlg, node)) return other->IsChainValid(dlg, node);
    return true;
}

void DlgNodeChainContextUnspecified::FillCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg,
                                                  const DlgObjID& node) {
    // A null handle or ID skips the lookup and takes the open criteria, flags 0xF, which cover the
    // four class bits the categories use.
    if (dlg.GetObject() && !node.IsNull()) {
        if (DlgNodeChainContext* other = DelegateFor(dlg, node)) {
            other->FillCriteria(criteria, dlg, node);
            return;
        }
    }
    FillCommonCriteria(criteria, 0xF);
}

void DlgNodeChainContextUnspecified::FillNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& node,
                                                      DlgNodeCriteria& criteria) {
    if (DlgNodeChainContext* other = DelegateFor(dlg, node)) {
        other->FillNodeCriteria(dlg, node, criteria);
        return;
    }
    // The null handle and ID are deliberate arguments: they send FillCriteria straight to its
    // common fill with 0xF.
    FillCriteria(criteria, Handle<Dlg>(), DlgObjID::GetNull());
}

void DlgNodeChainContextUnspecified::FillNodeCriteriaAlt(const Handle<Dlg>& dlg, const DlgObjID& node,
                                                         DlgNodeCriteria& criteria) {
    if (DlgNodeChainContext* other = DelegateFor(dlg, node)) {
        other->FillNodeCriteriaAlt(dlg, node, criteria);
        return;
    }
    FillCriteria(criteria, Handle<Dlg>(), DlgObjID::GetNull());
}

bool DlgNodeChainContextUnspecified::IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) {
    // Unlike the other methods this one does not delegate: any node found in the Dlg is allowed,
    // whatever type its chain has.
    return FindNode(dlg, node) != nullptr;
}

bool DlgNodeChainContextUnspecified::CanLinkNode(const Handle<Dlg>& dlg, const DlgObjID& node,
                                                 const DlgObjID& other) {
    // The chain of node picks the rules, and the category then tests other. Without a delegate the
    // link is allowed and other is not looked up.
    if (DlgNodeChainContext* delegate = DelegateFor(dlg, node))
        return delegate->CanLinkNode(dlg, node, other);
    return true;
}

bool DlgNodeChainContextUnspecified::CanLinkNodeAlt(const Handle<Dlg>& dlg, const DlgObjID& node,
                                                    const DlgObjID& other) {
    if (DlgNodeChainContext* delegate = DelegateFor(dlg, node))
        return delegate->CanLinkNodeAlt(dlg, node, other);
    return true;
}

// Chain contexts: the rule objects of the three chain types (unspecified 1,
// action 2, data 3). Each says which nodes may stand in a chain of its
// type, whether a whole chain obeys it, and which node criteria select the
// nodes that may be added to one. The three are process-wide and kept in a
// registry by type, which the dialog manager fills each time it is made;
// the run-time does not consult them while a dialog plays.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handle.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/meta/hosted/dlgobjid.h"

class Dlg;

class DlgNodeChainContext {
public:
    virtual ~DlgNodeChainContext();
    virtual int32_t GetTypeID() const = 0;
    virtual bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) = 0;
    virtual void FillCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& node) = 0;
    virtual void FillNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& node,
                                  DlgNodeCriteria& criteria) = 0;
    virtual void FillNodeCriteriaAlt(const Handle<Dlg>& dlg, const DlgObjID& node,
                                     DlgNodeCriteria& criteria) = 0;
    virtual bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) = 0;
    virtual bool CanLinkNode(const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& other) = 0;
    virtual bool CanLinkNodeAlt(const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& other) = 0;

    // Empties the registry, then enters the three contexts by type.
    static void RegisterAll();
    // The registered context of the type, or null.
    // Specified with no engine user named.
    static DlgNodeChainContext* Find(int32_t typeID);
    // The criteria fields every context sets alike, with the class flags.
    // Specified with no engine user named: the shared step of the contexts' FillCriteria.
    static void FillCommonCriteria(DlgNodeCriteria& criteria, uint32_t classFlags);
};

// The category rules for node class-flag bit N.
template <uint32_t N>
class DlgNodeChainContextCatTyped {
public:
    // From the node along previous links to the chain head; false when the
    // Dlg cannot be had, the node is missing or a link leads to no node.
    // Specified with no engine user named.
    static bool FindChainHead(const Handle<Dlg>& dlg, const DlgObjID& node, DlgObjID& head);
};

template <uint32_t N, int32_t TypeID, uint32_t CriteriaFlags>
class DlgNodeChainContextCategory : public DlgNodeChainContextCatTyped<N>, public DlgNodeChainContext {
public:
    // Specified with no engine user named.
    int32_t GetTypeID() const override { return TypeID; }
    // Specified with no engine user named.
    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) override;
    // Specified with no engine user named.
    void FillCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>&, const DlgObjID&) override {
        FillCommonCriteria(criteria, CriteriaFlags);
    }
    // Specified with no engine user named.
    void FillNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& node, DlgNodeCriteria& criteria) override {
        FillCriteria(criteria, dlg, node);
    }
    // Specified with no engine user named.
    void FillNodeCriteriaAlt(const Handle<Dlg>& dlg, const DlgObjID& node,
                             DlgNodeCriteria& criteria) override {
        FillCriteria(criteria, dlg, node);
    }
    // Specified with no engine user named.
    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) override;
    // Specified with no engine user named.
    bool CanLinkNode(const Handle<Dlg>& dlg, const DlgObjID&, const DlgObjID& other) override {
        return IsNodeAllowed(dlg, other);
    }
    // Specified with no engine user named.
    bool CanLinkNodeAlt(const Handle<Dlg>& dlg, const DlgObjID&, const DlgObjID& other) override {
        return IsNodeAllowed(dlg, other);
    }
};

using DlgNodeChainContextAction = DlgNodeChainContextCategory<0x1, 2, 0xB>;
using DlgNodeChainContextData = DlgNodeChainContextCategory<0x4, 3, 0xE>;

class DlgNodeChainContextUnspecified final : public DlgNodeChainContext {
public:
    // Specified with no engine user named.
    int32_t GetTypeID() const override { return 1; }
    // Specified with no engine user named.
    bool IsChainValid(const Handle<Dlg>& dlg, const DlgObjID& node) override;
    // Specified with no engine user named.
    void FillCriteria(DlgNodeCriteria& criteria, const Handle<Dlg>& dlg, const DlgObjID& node) override;
    // Specified with no engine user named.
    void FillNodeCriteria(const Handle<Dlg>& dlg, const DlgObjID& node, DlgNodeCriteria& criteria) override;
    // Specified with no engine user named.
    void FillNodeCriteriaAlt(const Handle<Dlg>& dlg, const DlgObjID& node,
                             DlgNodeCriteria& criteria) override;
    // Specified with no engine user named.
    bool IsNodeAllowed(const Handle<Dlg>& dlg, const DlgObjID& node) override;
    // Specified with no engine user named.
    bool CanLinkNode(const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& other) override;
    // Specified with no engine user named.
    bool CanLinkNodeAlt(const Handle<Dlg>& dlg, const DlgObjID& node, const DlgObjID& other) override;

    // The registered context of the type; null for none or its own type.
    // Specified with no engine user named.
    static DlgNodeChainContext* GetDelegate(int32_t typeID);
    // The type of the chain holding the node: 1 when the Dlg cannot be had
    // or the chain's first node is not found, else the Dlg's chain type.
    // Specified with no engine user named.
    static int32_t ResolveChainType(const Handle<Dlg>& dlg, const DlgObjID& node);

private:
    // Specified with no engine user named: the unspecified context's hand-off to the resolved type's context.
    DlgNodeChainContext* DelegateFor(const Handle<Dlg>& dlg, const DlgObjID& node) const;
};

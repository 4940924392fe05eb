// The concrete dialog visitors and their factories: a node callback, the
// criteria finder the searches use, the property collector, a stop-at-id
// visitor and the finder of the first exchange node.
#pragma once

#include <cstdint>

#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/meta/system/callbacks/callbacklist.h"
#include "gameengine/meta/properties/propertyset.h"

// The argument of the node-callback visitor's callbacks.
struct DlgNodeAndInstanceID {
    DlgNode* mpNode = nullptr;
    int32_t mInstanceID = -1;
};

class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;
    void CallForNode(const WeakPtr<DlgNode>& node, int32_t id);

    CallbackList mCallbacks;
};

class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    explicit DlgVisitorNodeFinderCrit(bool stopAtFirst) : mbStopAtFirst(stopAtFirst) {}
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    DlgNodeCriteria mCriteria;
    DlgContinuations mResults;
    bool mbStopAtFirst = true;
};

class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    DlgVisitorPropCollector();
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;

    PropertySet mCollected;
    PropertySet mFilter;
    Handle<PropertySet> mhFilter;
    int32_t mPropsKind = 1;
    // Keep, per key, the value of the first node or child reached (the
    // offered choices' presentation); by default a later one replaces it.
    bool mbKeepFirst = false;

private:
    void Merge(class DlgObjectPropsOwner* owner);
};

class DlgVisitorStopAtID : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    DlgObjID mTarget;
};

// Records the first node of class N it visits, with its Dlg, and halts.
// The exchange finder is DlgVisitorNodeFinder<DlgNodeExchange>; a node is
// of the kind when its class number is the kind's.
template <class NodeKind>
class DlgVisitorNodeFinder : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>&) override { ++mVisitCount; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& instance) override;

    DlgNode* mpFoundNode = nullptr;
    Handle<Dlg> mhFoundDlg;
};

// The exchange node kind, as the exchange finder knows it.
class DlgNodeExchange;

class DlgVisitorNodeCallbackFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override;
    // Specified with no engine user named: the factory's one object; nothing in the engine makes a node-callback visitor.
    static const DlgVisitorNodeCallbackFactory& Get();
};
class DlgVisitorNodeFinderCritFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override;
    static const DlgVisitorNodeFinderCritFactory& Get();
};
class DlgVisitorPropCollectorFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override;
    static const DlgVisitorPropCollectorFactory& Get();
};
class DlgVisitorStopAtIDFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override;
    // Specified with no engine user named: the factory's one object; nothing in the engine makes a stop-at-id visitor.
    static const DlgVisitorStopAtIDFactory& Get();
};
template <class NodeKind>
class DlgVisitorNodeFinderFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() const override;
    static const DlgVisitorNodeFinderFactory& Get();
};

extern template class DlgVisitorNodeFinder<DlgNodeExchange>;
extern template class DlgVisitorNodeFinderFactory<DlgNodeExchange>;

QV_META_TYPE_NAME(DlgNodeAndInstanceID, "struct DlgNodeAndInstanceID");
QV_META_DECLARE_TYPE(DlgNodeAndInstanceID);

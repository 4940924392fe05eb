// Visibility of dialog nodes and children: the stored conditions (a logic
// rule, dying off once played, what must lie downstream, a script test),
// their run-time evaluation against a run's dialog-state set, the per-object
// state keys and the node criteria searches match nodes by.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/types/enumbase.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/containers/set.h"

class DlgChild;
class DlgContext;
class DlgNode;
class PropertySet;
class Rule;

// Per-object state keys by index: the object's id, taken as a Symbol,
// continued over the key's name. Computed once per index and kept.
class DlgStatePropKeyOwner {
public:
    // The died-off key's index.
    static constexpr int32_t kDiedOffKeyIndex = 256;

    DlgStatePropKeyOwner() = default;
    DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) = default;
    DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) = default;
    virtual ~DlgStatePropKeyOwner();

    // The registered key, or the empty Symbol.
    Symbol GetStateKey(int32_t index) const;
    Symbol RegisterStateKey(const DlgObjID& id, int32_t index, const char* name);
    // Removes every registered key from the set, in ascending index order;
    // the keys stay registered.
    // Specified with no engine user named.
    void RemoveStateKeys(PropertySet& set) const;

    Map<int32_t, Symbol> mStateKeys;
};

// The node classes that must be reachable after an object for it to show.
class DlgDownstreamVisibilityConditions {
public:
    // The bit of each node class number (0 outside 1 to 19, and everywhere
    // until the dialog manager fills the table).
    // Specified with no engine user named: the bit table of HasNodeClass and SetNodeClass.
    static uint32_t GetNodeClassBit(int32_t classNumber);
    static void FillNodeClassBits();
    static void ClearNodeClassBits();

    // Specified with no engine user named.
    bool HasNodeClass(int32_t classNumber) const;
    // Specified with no engine user named.
    void SetNodeClass(int32_t classNumber, bool on);
    // True when nothing is asked; otherwise whether a node of a flagged class
    // follows the node (strictly after it), or heads the child's chain. The
    // budget bounds the search's node instances and is written back.
    bool Evaluate(const Ptr<DlgContext>& context, int32_t& budget, DlgNode* node, DlgChild* child) const;

    Flags mNodeTypeFlags;
    int32_t mMaxNumNodeEvals = -999;
};

class DlgVisibilityConditions : public WeakPointerID {
public:
    enum : uint32_t { eHasRule = 0x1 };

    DlgVisibilityConditions() = default;
    // Copies own their rule.
    DlgVisibilityConditions(const DlgVisibilityConditions& other);
    // Specified with no engine user named.
    DlgVisibilityConditions& operator=(const DlgVisibilityConditions& other);
    ~DlgVisibilityConditions();

    // The rule, made on first use over the runtime game-logic properties
    // (rule flag 2 cleared, 4 set); sets eHasRule.
    Rule* GetRule();
    Rule* FindRule() const { return mpRule; }
    void DeleteRule();

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);

    bool mbDiesOff = false;
    Flags mFlags;
    DlgDownstreamVisibilityConditions mDownstreamVisCond;
    String mScriptVisCond;

private:
    // A present rule with no conditions and no actions is hidden from a
    // write or CRC pass and put back afterwards.
    Rule* HideEmptyRule();
    void PutBack(Rule* hidden);

    Rule* mpRule = nullptr;
};

// The base of nodes and children that carries their conditions.
class DlgVisibilityConditionsOwner {
public:
    DlgVisibilityConditionsOwner() = default;
    DlgVisibilityConditionsOwner(const DlgVisibilityConditionsOwner&) = default;
    DlgVisibilityConditionsOwner& operator=(const DlgVisibilityConditionsOwner&) = default;
    virtual ~DlgVisibilityConditionsOwner();

    DlgVisibilityConditions mVisCond;
};

// The run-time side of an object's conditions, a base of node and child
// instances.
class DlgVisibilityConditionsOwnerInstance {
public:
    DlgVisibilityConditionsOwnerInstance() = default;
    explicit DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions)
        : mpVisCond(conditions) {}
    virtual ~DlgVisibilityConditionsOwnerInstance();

    // Every test runs, even after one failed: the rule, died off, downstream
    // (when classes are asked for), the script test.
    virtual bool Evaluate(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context);
    virtual bool EvaluateDownstream();
    // Once a played run leaves an object that dies off, it stays hidden.
    void MarkDiedOff(DlgStatePropKeyOwner* keys, const Ptr<DlgContext>& context);
    void RegisterDiedOffKey(DlgStatePropKeyOwner* keys, const DlgObjID& id);

protected:
    void SetConditions(DlgVisibilityConditions* conditions) { mpVisCond = conditions; }

private:
    bool mbDiedOff = false;
    WeakPtr<DlgVisibilityConditions> mpVisCond;
};

class DlgNodeCriteria {
public:
    QV_ENUM_WRAPPER(EnumTestT);
    QV_ENUM_WRAPPER(EnumThresholdT);
    QV_ENUM_WRAPPER(EnumDefaultResultT);
    enum : int32_t { eRequired = 1, eForbidden = 2 };
    enum : int32_t { eAny = 1, eAll = 2 };
    enum : int32_t { eDefaultToPass = 1, eDefaultToNotPass = 2, eDefaultToNotPassUnlessTransparent = 3 };

    void AddClassID(int32_t classNumber) { mClassIDs.insert(classNumber); }
    // False for a null node. Whether a jump node is transparent to choices
    // is asked of the jump node's hook (DlgGraphHooks).
    bool Test(const DlgNode* node) const;

    EnumTestT mTestType{eRequired};
    EnumThresholdT mFlagsThreshold{eAny};
    EnumThresholdT mCriteriaThreshold{eAny};
    EnumDefaultResultT mDefaultResult{eDefaultToNotPass};
    Flags mClassFlags;
    Set<int32_t> mClassIDs;
};

QV_META_TYPE_NAME(DlgStatePropKeyOwner, "class DlgStatePropKeyOwner");
QV_META_TYPE_NAME(DlgDownstreamVisibilityConditions, "class DlgDownstreamVisibilityConditions");
QV_META_TYPE_NAME(DlgVisibilityConditions, "class DlgVisibilityConditions");
QV_META_TYPE_NAME(DlgVisibilityConditionsOwner, "class DlgVisibilityConditionsOwner");
QV_META_TYPE_NAME(DlgNodeCriteria, "class DlgNodeCriteria");
QV_ENUM_WRAPPER_META(DlgNodeCriteria::EnumTestT, "struct DlgNodeCriteria::EnumTestT");
QV_ENUM_WRAPPER_META(DlgNodeCriteria::EnumThresholdT, "struct DlgNodeCriteria::EnumThresholdT");
QV_ENUM_WRAPPER_META(DlgNodeCriteria::EnumDefaultResultT, "struct DlgNodeCriteria::EnumDefaultResultT");
QV_META_DECLARE_TYPE(DlgDownstreamVisibilityConditions);
QV_META_DECLARE_TYPE(DlgVisibilityConditions);
QV_META_DECLARE_TYPE(DlgVisibilityConditionsOwner);
QV_META_DECLARE_TYPE(DlgNodeCriteria);

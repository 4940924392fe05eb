// The bases of a dialog graph: nodes (DlgNode, one subclass per kind) joined
// in chains by id links, child sets (DlgChildSet) owning children (DlgChild)
// that each head a chain of their own, and the folder child that heads a
// top-level chain.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/weakpointer.h"
#include "gameengine/dialog/graph/dlgclassinfo.h"
#include "gameengine/dialog/graph/dlgobjectprops.h"
#include "gameengine/dialog/graph/conditions/dlgvisibility.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/flags.h"

class Dlg;
class DlgChildInstance;
class DlgChildSet;
class DlgContext;
class DlgNodeInstance;

// Object ids collected in order.
using DlgObjIDList = std::vector<DlgObjID>;

class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgStatePropKeyOwner,
                public DlgVisibilityConditionsOwner {
public:
    // mFlags: the first node of its chain (mPrev names the heading child).
    enum : uint32_t { eFirstInChain = 0x4 };

    explicit DlgNode(int32_t chainContextType = eDlgCCUnspecified);
    // A copy holds no child sets of its own source: kinds with child sets
    // enter their own copies.
    DlgNode(const DlgNode& other);
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override;

    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }

    // The class's default chain context (by its class flags) on a node still
    // unspecified, then the user set's parents.
    virtual void PostLoadFixup();
    // The node's instance for a run (built on the context, running in the
    // given Dlg or, empty, in the context's), already initialised.
    virtual Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) = 0;
    virtual uint32_t GetClassFlags() const = 0;
    virtual int32_t GetClassNumber() const = 0;
    virtual DlgNodeClassInfo* GetClassInfo() const { return DlgNodeClassInfo::GetRecord(GetClassNumber()); }
    // Appends the node's child sets (the pointers count nothing: the node
    // owns its sets); answers how many it holds.
    virtual int32_t CollectChildSets(DCArray<Ptr<DlgChildSet>>& out);
    // Specified with no engine user named.
    virtual DlgChildSet* GetChildSet() { return nullptr; }

    void CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) override;

    // ---- child sets ------------------------------------------------------
    void AddChildSet(Symbol name, DlgChildSet* set) { mChildSets[name.GetCRC()] = set; }
    // Specified with no engine user named.
    void RemoveChildSet(Symbol name) { mChildSets.erase(name.GetCRC()); }
    // Forgets every named child set (the sets themselves stay).
    void ClearChildSets() { mChildSets.clear(); }
    // The first set in name order holding the child, its name and the
    // child's position; null, the empty Symbol and -1 when none.
    // Specified with no engine user named.
    DlgChildSet* FindChildSetContaining(const DlgObjID& child, Symbol* outName, int32_t* outIndex = nullptr);
    // Specified with no engine user named.
    DlgChildSet* FindChildSetByChildClass(const MetaClassDescription* childClass);
    // Specified with no engine user named.
    int32_t CollectChildSetsInto(DCArray<Ptr<DlgChildSet>>& out);
    // Every child of every set, in set name order and set order.
    bool CollectChildren(DCArray<Ptr<DlgChild>>& out);
    // Specified with no engine user named.
    int32_t CollectChildIDs(DlgObjIDList& out, bool includeSelf);
    // The order walks visit what follows: child chain heads, then mNext.
    // Specified with no engine user named.
    int32_t CollectSuccessorIDs(DlgObjIDList& out);
    DlgChild* FindChildByName(Symbol name);
    DlgChild* FindChild(const DlgObjID& child);
    // Specified with no engine user named.
    bool HasChildren();
    // Specified with no engine user named.
    DlgObjID GetChainHeadChildID() const;
    // Specified with no engine user named.
    void FixChildSetParents();

    // Specified with no engine user named.
    void SetName(Symbol name) { mName = name; }
    void SetChainContextType(int32_t type);
    // Specified with no engine user named.
    bool SetChainContextTypeIfUnspecified(int32_t type);
    // Removes the node's state keys and execution count from the set.
    // Specified with no engine user named.
    void ClearRuntimeState(PropertySet& state);

    DlgNodeLink mPrev;
    DlgNodeLink mNext;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID;

private:
    std::map<uint64_t, DlgChildSet*> mChildSets;
};

class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgStatePropKeyOwner,
                 public DlgVisibilityConditionsOwner {
public:
    DlgChild() = default;
    DlgChild(const DlgChild& other) = default;
    DlgChild& operator=(const DlgChild&) = delete;
    ~DlgChild() override;

    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }

    // Specified with no engine user named.
    virtual void PostLoadFixup(bool renewID);
    virtual int32_t GetClassNumber() const = 0;
    virtual Ptr<DlgChildClassInfo> GetClassInfo() const {
        return Ptr<DlgChildClassInfo>(DlgChildClassInfo::GetRecord(GetClassNumber()));
    }
    // The child's run-time instance; null for kinds that never run.
    virtual Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                                 const WeakPtr<DlgNode>& parent) = 0;
    virtual const String& GetLabel() const = 0;

    void CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) override;
    // Specified with no engine user named.
    void ClearRuntimeState(PropertySet& state);
    // A copy of the concrete child, through its description; null when the
    // class cannot be copied.
    DlgChild* Clone() const;

    // Operation 36: the child's id into the user data.
    static int32_t MetaOperation_GetDlgObjID(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);

    Symbol mName;
    DlgNodeLink mParent{DlgObjID::GetNull(), eDlgCCUnspecified};
};

// Children are owned by their set; the pointers count nothing.
inline void PtrModifyRefCount(DlgChild*, int32_t) {}
inline void PtrModifyRefCount(DlgNode*, int32_t) {}
inline void PtrModifyRefCount(DlgChildSet*, int32_t) {}

class DlgChildSet {
public:
    DlgChildSet() = default;
    // Copies clone the children: each set owns its own.
    DlgChildSet(const DlgChildSet& other);
    // Specified with no engine user named.
    DlgChildSet& operator=(const DlgChildSet& other);
    virtual ~DlgChildSet();

    virtual MetaClassDescription* GetChildMetaClassDescription() const = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    virtual void* GetConcreteObject() = 0;

    DlgChild* FindChild(const DlgObjID& child, int32_t* outIndex = nullptr) const;
    // Specified with no engine user named.
    DlgChild* FindChildByLink(const DlgObjID& node) const;
    // Specified with no engine user named.
    void CollectChildIDs(DlgObjIDList& out) const;
    // Takes ownership; false (and the child deleted) when it cannot be kept.
    bool AddChild(DlgChild* child);
    int32_t GetNumChildren() const { return mChildren.GetSize(); }
    DlgChild* GetChild(int32_t index) const;
    void Clear();

    // The count, then per child its class Symbol and the child; a stored
    // class that is no child of this set rejects the stream.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                      MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    DCArray<Ptr<DlgChild>> mChildren;
    DlgNodeLink mParent{DlgObjID::GetNull(), eDlgCCUnspecified};
};

// A child set holding children of one class.
template <class Child>
class DlgChildSetOf final : public DlgChildSet {
public:
    MetaClassDescription* GetChildMetaClassDescription() const override {
        return ::GetMetaClassDescription<Child>();
    }
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }
};
// The child of a folder: heads a top-level chain and never runs.
class DlgFolderChild final : public DlgChild {
public:
    DlgFolderChild() = default;
    DlgFolderChild(const DlgFolderChild&) = default;
    ~DlgFolderChild() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    int32_t GetClassNumber() const override { return eChildFolder; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& parent) override;
    // Specified with no engine user named.
    const String& GetLabel() const override;
};

namespace DlgPolymorphic {

// The framing every polymorphic list of a dialog stream shares: an int32
// count, then per element the Symbol of its class's clean name and the
// element through its class's serializer. `base` is the class every element
// must derive from; `append` takes each element read (as its base address),
// answering false when it cannot be kept. Results: 1 success, 0 failure
// (logged), 3 out of memory.
using Appender = bool (*)(void* list, void* element, MetaClassDescription* type);
int32_t ReadElements(MetaStream& stream, MetaClassDescription* base, const char* what, void* list,
                     Appender append);
// Writes the count and each element (its concrete object and class).
int32_t WriteElement(MetaStream& stream, void* object, MetaClassDescription* type);
bool WriteCount(MetaStream& stream, size_t count, const char* what);

}  // namespace DlgPolymorphic

QV_META_TYPE_NAME(DlgNode, "class DlgNode");
QV_META_TYPE_NAME(DlgChild, "class DlgChild");
QV_META_TYPE_NAME(DlgChildSet, "class DlgChildSet");
QV_META_TYPE_NAME(DlgFolderChild, "class DlgFolderChild");
QV_META_DECLARE_TYPE(DlgNode);
QV_META_DECLARE_TYPE(DlgChild);
QV_META_DECLARE_TYPE(DlgChildSet);
QV_META_DECLARE_TYPE(DlgFolderChild);
QV_DECLARE_CONTAINER(DCArray<Ptr<DlgChild>>);
QV_DECLARE_CONTAINER(DCArray<Ptr<DlgChildSet>>);

template <class T>
Ptr<DlgNode> DlgNodeFactoryOf<T>::Create() const {
    T* node = new T();
    node->PostLoadFixup();
    return Ptr<DlgNode>(node);
}

template <class Child>
MetaClassDescription* DlgChildSetOf<Child>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgChildSetOf<Child>>();
}

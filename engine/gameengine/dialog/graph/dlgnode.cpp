// Node, child and child-set bases: the graph shape a node gives, its child
// walks, the child sets' stored form and copies, and the polymorphic list
// framing shared with the dialog resource.
#include "gameengine/dialog/graph/dlgnode.h"

#include "gameengine/core/log/log.h"
#include "gameengine/dialog/graph/run/dlgcontext.h"
#include "gameengine/dialog/graph/run/dlginstance.h"
#include "gameengine/dialog/graph/dlgnames.h"
#include "gameengine/dialog/graph/dlgsystemsettings.h"
#include "gameengine/meta/system/containers/containerops.h"
#include "gameengine/meta/system/containers/dcarrayimpl.h"
#include "gameengine/meta/system/stream/memberserializer.h"
#include "gameengine/meta/base/metamemberoffset.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"

namespace {

// Supplies what node kinds, child classes and child sets share. A node keeps plain pointers to its
// sets by name and answers queries by going through them in map order; a set owns its children,
// taking them in through AddChild and deleting them in Clear. Sets are stored through
// DlgPolymorphic, which writes each child behind its class Symbol and on reading creates that
// class, then hands the child to the set's appender. The registrations at the end describe the
// three abstract bases by measuring small concrete probe objects.
int32_t ClassNumberOf(const DlgNodeClassInfo* info) { return info ? info->mClassNumber : 0; }
int32_t ClassNumberOf(const DlgChildClassInfo* info) { return info ? info->mClassNumber : 0; }

// The group definitions of the settings map of the kind.
const DlgObjectPropsMap* SettingsMap(int32_t kind) { return DlgSystemSettings::FindProjectPropsMap(kind); }

// Reads or writes depending on the stream's mode, so WriteElement and ReadElements share it and
// the class Symbol has one stored form.
int32_t SerializeSymbol(Symbol& symbol, MetaStream& stream) {
    return Meta::PerformOperation(&symbol, GetMetaClassDescription<Symbol>(), nullptr, MetaOperation_Serialize,
                                  &stream);
}

}  // namespace

// ---- DlgNode ------------------------------------------------------------------

DlgNode::DlgNode(int32_t chainContextType)
    : mPrev(DlgObjID::GetNull(), chainContextType),
      mNext(DlgObjID::GetNull(), chainContextType),
      mChainContextTypeID(chainContextType) {}

// mChildSets is left out on purpose of the list: its entries are pointers to the source's sets,
// and with them the copy would walk and change the children of the other node. The copy starts
// with an empty map.
DlgNode::DlgNode(const DlgNode& other)
    : WeakPointerID(other),
      DlgObjIDOwner(other),
      DlgObjectPropsOwner(other),
      DlgStatePropKeyOwner(other),
      DlgVisibilityConditionsOwner(other),
      mPrev(other.mPrev),
      mNext(other.mNext),
      mName(other.mName),
      mFlags(other.mFlags),
      mChainContextTypeID(other.mChainContextTypeID) {}

// Only the map's entries are dropped; the sets they point to are not deleted here.
DlgNode::~DlgNode() { mChildSets.clear(); }

void DlgNode::PostLoadFixup() {
    // A type that was already set is kept. Otherwise the class flags decide, with action tested
    // before data, and a class with neither flag stays unspecified.
    if (mChainContextTypeID == eDlgCCUnspecified) {
        const uint32_t flags = GetClassFlags();
        if (flags & eClassFlag_Action)
            SetChainContextType(eDlgCCAction);
        else if (flags & eClassFlag_Data)
            SetChainContextType(eDlgCCData);
    }
    SyncUserPropsParents();
}

// The base reports no sets, so for a kind that keeps this version CollectSuccessorIDs gives the
// next node alone, whatever mChildSets holds.
int32_t DlgNode::CollectChildSets(DCArray<Ptr<DlgChildSet>>&) { return 0; }

void DlgNode::CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    if (const DlgObjectPropsMap* map = SettingsMap(kind)) map->AppendNodeGroupProps(ClassNumberOf(GetClassInfo()), out);
}

// On a miss the outputs are reset to an empty Symbol and -1, so a caller may read them without
// testing the result first.
DlgChildSet* DlgNode::FindChildSetContaining(const DlgObjID& child, Symbol* outName, int32_t* outIndex) {
    for (const auto& [name, set] : mChildSets) {
        int32_t index = -1;
        if (set && set->FindChild(child, &index)) {
            if (outName) *outName = Symbol(name);
            if (outIndex) *outIndex = index;
            return set;
        }
    }
    if (outName) *outName = Symbol();
    if (outIndex) *outIndex = -1;
    return nullptr;
}

// The class must match exactly: a set whose children are of a derived class is not taken.
DlgChildSet* DlgNode::FindChildSetByChildClass(const MetaClassDescription* childClass) {
    for (const auto& [name, set] : mChildSets) {
        if (set && set->GetChildMetaClassDescription() == childClass) return set;
    }
    return nullptr;
}

// Appends to out without clearing it. Null entries are passed on and counted too, so callers must
// test each set, as FindChildHeadingNode does.
int32_t DlgNode::CollectChildSetsInto(DCArray<Ptr<DlgChildSet>>& out) {
    for (const auto& [name, set] : mChildSets)
        out.PushBack(Ptr<DlgChildSet>(set));
    return int32_t(mChildSets.size());
}

// The answer tells whether this call added a child, not whether out holds one: with three entries
// already in out and no children here it is false.
bool DlgNode::CollectChildren(DCArray<Ptr<DlgChild>>& out) {
    const int32_t before = out.GetSize();
    for (const auto& [name, set] : mChildSets) {
        for (int32_t i = 0; set && i < set->GetNumChildren(); ++i) {
            if (DlgChild* child = set->GetChild(i)) out.PushBack(Ptr<DlgChild>(child));
        }
    }
    return out.GetSize() > before;
}

// Appends, with the node's own id first when asked for, and returns how many ids this call added.
int32_t DlgNode::CollectChildIDs(DlgObjIDList& out, bool includeSelf) {
    const size_t before = out.size();
    if (includeSelf) out.push_back(mDlgObjID);
    for (const auto& [name, set] : mChildSets) {
        if (set) set->CollectChildIDs(out);
    }
    return int32_t(out.size() - before);
}

// Gives the nodes that can come next, passing over the children themselves. Two children linking
// to A and B and a next node C add A, B, C and return 3. Links with a null id are left out, so a
// child that heads no chain adds nothing. WalkFromNode visits in this order, the children's chains
// before the next node.
int32_t DlgNode::CollectSuccessorIDs(DlgObjIDList& out) {
    const size_t before = out.size();
    DCArray<Ptr<DlgChildSet>> sets;
    CollectChildSets(sets);
    for (const Ptr<DlgChildSet>& set : sets) {
        for (int32_t i = 0; set && i < set->GetNumChildren(); ++i) {
            const DlgChild* child = set->GetChild(i);
            if (child && !child->mLink.mDlgObjID.IsNull()) out.push_back(child->mLink.mDlgObjID);
        }
    }
    if (!mNext.mDlgObjID.IsNull()) out.push_back(mNext.mDlgObjID);
    return int32_t(out.size() - before);
}

DlgChild* DlgNode::FindChildByName(Symbol name) {
    for (const auto& [key, set] : mChildSets) {
        for (int32_t i = 0; set && i < set->GetNumChildren(); ++i) {
            DlgChild* child = set->GetChild(i);
            if (child && child->mName == name) return child;
        }
    }
    return nullptr;
}

DlgChild* DlgNode::FindChild(const DlgObjID& child) {
    for (const auto& [key, set] : mChildSets) {
        if (DlgChild* found = set ? set->FindChild(child) : nullptr) return found;
    }
    return nullptr;
}

bool DlgNode::HasChildren() {
    for (const auto& [key, set] : mChildSets) {
        if (set && set->GetNumChildren() > 0) return true;
    }
    return false;
}

// mPrev names a child only in the first node of a chain; elsewhere it names the node before, so
// null is returned there.
DlgObjID DlgNode::GetChainHeadChildID() const {
    return mFlags.Test(eFirstInChain) ? mPrev.mDlgObjID : DlgObjID::GetNull();
}

// The sets name their parent by id, and their serialization neither writes nor reads that link, so
// it has to be set from the node that holds them.
void DlgNode::FixChildSetParents() {
    for (const auto& [key, set] : mChildSets) {
        if (set) set->mParent = DlgNodeLink(mDlgObjID, eDlgCCUnspecified);
    }
}

// The node's type and the type its two links require are kept equal; changing one alone would let
// the links ask for a different kind of chain than the node's own.
void DlgNode::SetChainContextType(int32_t type) {
    mChainContextTypeID = type;
    mPrev.mRequiredCCType = type;
    mNext.mRequiredCCType = type;
}

// True means that the node now has the wanted type. An unspecified node takes it; an action node
// asked for action answers true, and asked for data answers false and stays as it is.
bool DlgNode::SetChainContextTypeIfUnspecified(int32_t type) {
    if (mChainContextTypeID != eDlgCCUnspecified) return mChainContextTypeID == type;
    SetChainContextType(type);
    return true;
}

// Removes what this node keeps in the given state set: its own keys and its execution count. Its
// children are not touched; they have a method of their own for this.
void DlgNode::ClearRuntimeState(PropertySet& state) {
    RemoveStateKeys(state);
    DlgContext::ClearExecutionCount(&state, mDlgObjID);
}

// ---- DlgChild -----------------------------------------------------------------

DlgChild::~DlgChild() = default;

void DlgChild::PostLoadFixup(bool renewID) {
    if (renewID) RenewID();
    SyncUserPropsParents();
}

void DlgChild::CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) {
    if (const DlgObjectPropsMap* map = SettingsMap(kind))
        map->AppendChildGroupProps(ClassNumberOf(GetClassInfo().get()), out);
}

void DlgChild::ClearRuntimeState(PropertySet& state) {
    RemoveStateKeys(state);
    DlgContext::ClearExecutionCount(&state, mDlgObjID);
}

// Makes a full copy of the child's real class through its description, which is needed because
// only a DlgChild is known here. The new object belongs to the caller; DlgChildSet passes it to
// AddChild.
DlgChild* DlgChild::Clone() const {
    MetaClassDescription* type = GetMetaClassDescription();
    // GetConcreteObject is not const, hence the cast; the source is only read.
    auto* self = const_cast<DlgChild*>(this);
    const void* source = self->GetConcreteObject();
    // Tested before anything is allocated, so a class that cannot be copied gives null and leaves
    // nothing to free.
    if (!type || !source || !type->mTypeFunctions || !type->mTypeFunctions->CopyConstruct) return nullptr;
    // New gives storage the description's Delete frees; the default object
    // made there is replaced by the copy.
    void* copy = type->New();
    if (!copy) return nullptr;
    // The storage from New already holds a live object. It is destroyed first, since constructing
    // over it would leak whatever it owns.
    type->Destroy(copy);
    type->CopyConstruct(copy, source);
    // The copy has the source's class, so its child part sits where the
    // source's does.
    const ptrdiff_t offset = reinterpret_cast<const char*>(this) - static_cast<const char*>(source);
    return reinterpret_cast<DlgChild*>(static_cast<char*>(copy) + offset);
}

int32_t DlgChild::MetaOperation_GetDlgObjID(void* object, MetaClassDescription*, MetaMemberDescription*,
                                            void* userData) {
    // The object must be the address of the DlgChild part itself, as the cast from void* adjusts
    // nothing.
    auto* child = static_cast<DlgChild*>(object);
    auto* out = static_cast<DlgObjID*>(userData);
    if (!child || !out) return eMetaOp_Fail;
    *out = child->mDlgObjID;
    return eMetaOp_Succeed;
}

// ---- DlgChildSet ----------------------------------------------------------------

DlgChildSet::DlgChildSet(const DlgChildSet& other) : mParent(other.mParent) {
    // Copies the children themselves, not the pointers, because each set deletes its own. A null
    // child or one that cannot be cloned is skipped, so the copy may be shorter and later indexes
    // may shift.
    for (const Ptr<DlgChild>& child : other.mChildren) {
        if (DlgChild* copy = child ? child->Clone() : nullptr) AddChild(copy);
    }
}

DlgChildSet& DlgChildSet::operator=(const DlgChildSet& other) {
    // Without this test Clear would delete the children that are about to be cloned.
    if (this == &other) return *this;
    Clear();
    for (const Ptr<DlgChild>& child : other.mChildren) {
        if (DlgChild* copy = child ? child->Clone() : nullptr) AddChild(copy);
    }
    mParent = other.mParent;
    return *this;
}

DlgChildSet::~DlgChildSet() { Clear(); }

// The index is the position in mChildren and becomes -1 on a miss.
DlgChild* DlgChildSet::FindChild(const DlgObjID& child, int32_t* outIndex) const {
    for (int32_t i = 0; i < mChildren.GetSize(); ++i) {
        DlgChild* candidate = mChildren[i].get();
        if (candidate && candidate->mDlgObjID == child) {
            if (outIndex) *outIndex = i;
            return candidate;
        }
    }
    if (outIndex) *outIndex = -1;
    return nullptr;
}

DlgChild* DlgChildSet::FindChildByLink(const DlgObjID& node) const {
    for (const Ptr<DlgChild>& child : mChildren) {
        if (child && child->mLink.mDlgObjID == node) return child.get();
    }
    return nullptr;
}

void DlgChildSet::CollectChildIDs(DlgObjIDList& out) const {
    for (const Ptr<DlgChild>& child : mChildren) {
        if (child) out.push_back(child->mDlgObjID);
    }
}

// Takes over the child in every case: if the array cannot grow the child is deleted here, so the
// caller must not use or free it after false.
bool DlgChildSet::AddChild(DlgChild* child) {
    if (!child) return false;
    if (!mChildren.PushBack(Ptr<DlgChild>(child))) {
        delete child;
        return false;
    }
    return true;
}

// An index outside the array gives null, and so may an entry within it; callers test the result.
DlgChild* DlgChildSet::GetChild(int32_t index) const {
    return index >= 0 && index < mChildren.GetSize() ? mChildren[index].get() : nullptr;
}

// Deletes the children outright, whoever else still points to them. Lists filled earlier by
// CollectChildren must not be used after this.
void DlgChildSet::Clear() {
    for (Ptr<DlgChild>& entry : mChildren) {
        DlgChild* child = entry.get();
        // The entry is emptied while the child still exists; after the delete it would have to let
        // go of a destroyed object.
        entry = nullptr;
        delete child;
    }
    mChildren.Clear();
}

namespace {

// The appender for ReadElements. The element must already point to its DlgChild part, which
// ReadElements ensures by casting to the base it is given. Ownership passes on to AddChild.
bool AppendChild(void* list, void* element, MetaClassDescription*) {
    return static_cast<DlgChildSet*>(list)->AddChild(static_cast<DlgChild*>(element));
}

}  // namespace

int32_t DlgChildSet::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    // Only the children are stored; the parent link is not. Reading appends to the children the
    // set already holds.
    auto* set = static_cast<DlgChildSet*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!set || !stream) return eMetaOp_Fail;
    // Any child class reads into any set; the node kinds pick the children
    // of the class they use (a choices set counts only its choices).
    if (stream->IsRead())
        return DlgPolymorphic::ReadElements(*stream, ::GetMetaClassDescription<DlgChild>(), "a dialog child set", set,
                                            &AppendChild);
    if (!DlgPolymorphic::WriteCount(*stream, size_t(set->GetNumChildren()), "a dialog child set")) return eMetaOp_Fail;
    // A child that fails to write does not stop the others, but the whole operation then reports
    // failure.
    bool ok = true;
    for (const Ptr<DlgChild>& child : set->mChildren) {
        if (!child) continue;
        if (DlgPolymorphic::WriteElement(*stream, child->GetConcreteObject(), child->GetMetaClassDescription()) !=
            eMetaOp_Succeed)
            ok = false;
    }
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

namespace {

// The operation on each child, through its class's own or the default.
bool EachChild(DlgChildSet& set, int32_t id, void* userData) {
    // Uses each child's concrete object and own class, so that the parts a derived class adds are
    // handled too. A failure is remembered while the remaining children still get the operation.
    bool ok = true;
    for (const Ptr<DlgChild>& child : set.mChildren) {
        if (!child) continue;
        if (Meta::PerformOperation(child->GetConcreteObject(), child->GetMetaClassDescription(), nullptr, id, userData) !=
            eMetaOp_Succeed)
            ok = false;
    }
    return ok;
}

}  // namespace

int32_t DlgChildSet::MetaOperation_SerializeFinish(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                   void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set) return eMetaOp_Fail;
    // The set has nothing of its own to finish, so the children alone decide the result.
    return EachChild(*set, ::MetaOperation_SerializeFinish, userData) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DlgChildSet::MetaOperation_CollectObjectsOfType(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set) return eMetaOp_Fail;
    const bool own = Meta::CollectObjectsOfTypeDefault(object, d, m, userData) == eMetaOp_Succeed;
    // Run as a statement of its own, so the children are gone through even when the set's own part
    // failed; inside the && below it would be skipped.
    const bool children = EachChild(*set, ::MetaOperation_CollectObjectsOfType, userData);
    return own && children ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DlgChildSet::MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                                  void* userData) {
    auto* set = static_cast<DlgChildSet*>(object);
    if (!set) return eMetaOp_Fail;
    // The set's own members are renewed first and then each child through its own class. Both
    // steps run whatever the first one returns.
    const bool own = Meta::DefaultRenewDlgObjIDs(object, d, m, userData) == eMetaOp_Succeed;
    const bool children = EachChild(*set, ::MetaOperation_RenewDlgObjIDs, userData);
    return own && children ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DlgChildSet::MetaOperation_ObjectCrc(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* userData) {
    // Adds only the children, in their order, and reports success even for a null object or a
    // child that failed.
    if (auto* set = static_cast<DlgChildSet*>(object)) EachChild(*set, ::MetaOperation_ObjectCrc, userData);
    return eMetaOp_Succeed;
}

// ---- DlgFolderChild -------------------------------------------------------------

DlgFolderChild::~DlgFolderChild() = default;

MetaClassDescription* DlgFolderChild::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgFolderChild>();
}

// A folder's child has no run-time instance; it only heads a chain, so callers get null.
Ptr<DlgChildInstance> DlgFolderChild::CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                                     const WeakPtr<DlgNode>&) {
    return nullptr;
}

const String& DlgFolderChild::GetLabel() const {
    // Built once on first use, so the returned reference stays valid after the call.
    static const String sLabel(DlgNames::kFolderChildLabel);
    return sLabel;
}

// ---- the polymorphic list framing ---------------------------------------------------

namespace DlgPolymorphic {

bool WriteCount(MetaStream& stream, size_t count, const char* what) {
    int32_t stored = 0;
    return Meta::SerializeCount(&stream, count, &stored, what);
}

// Writes one element as an anonymous object: the class Symbol first, because the reader must know
// the class before it can create anything to read into, then the object's own data.
int32_t WriteElement(MetaStream& stream, void* object, MetaClassDescription* type) {
    if (!object || !type) return eMetaOp_Fail;
    const uint32_t token = stream.BeginAnonObject(object);
    Symbol name = type->GetCleanTypeSymbol();
    const bool named = SerializeSymbol(name, stream) == eMetaOp_Succeed;
    const int32_t result = Meta::PerformOperation(object, type, nullptr, MetaOperation_Serialize, &stream);
    // Reached also when the Symbol failed, so that every begun object is ended; the failure is
    // reported just after.
    stream.EndAnonObject(token);
    return named ? result : eMetaOp_Fail;
}

// Reads what WriteCount and WriteElement stored. It stops at the first bad element and leaves the
// earlier ones in the list: with three stored and the second of an unknown class, the first stays,
// the third is not read and the result is a failure.
int32_t ReadElements(MetaStream& stream, MetaClassDescription* base, const char* what, void* list,
                     Appender append) {
    int32_t count = 0;
    if (!stream.serialize_int32(count)) {
        EngineLog("Dialog", "%s: the stream ends before its count", what);
        return eMetaOp_Fail;
    }
    // Each element stores at least its class Symbol.
    if (count < 0 || !Meta::StoredCountFits(&stream, count, GetMetaClassDescription<Symbol>(), what)) {
        EngineLog("Dialog", "%s stores %d elements, more than its stream holds", what, count);
        return eMetaOp_Fail;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Every way out of the loop body after this has to end the object with this token.
        const uint32_t token = stream.BeginAnonObject(nullptr);
        Symbol name;
        if (SerializeSymbol(name, stream) != eMetaOp_Succeed) {
            stream.EndAnonObject(token);
            EngineLog("Dialog", "%s: element %d has no class", what, i);
            return eMetaOp_Fail;
        }
        MetaClassDescription* type = MetaClassDescription::FindByTypeSymbol(name);
        if (!type) {
            stream.EndAnonObject(token);
            EngineLog("Dialog", "%s: no class is registered under %s", what, name.AsDebugString());
            return eMetaOp_Fail;
        }
        // Checked before anything is created, since the appender will treat the element as a base
        // object; a class from elsewhere would be read as something it is not.
        if (!type->IsDerivedFrom(base)) {
            stream.EndAnonObject(token);
            EngineLog("Dialog", "%s: the stored %s is not a %s", what, type->GetCleanTypeName().c_str(),
                      base->GetCleanTypeName().c_str());
            return eMetaOp_Fail;
        }
        void* element = type->New();
        if (!element) {
            stream.EndAnonObject(token);
            return eMetaOp_OutOfMemory;
        }
        // Here the object is the whole element and the type its real class, so derived members are
        // read as well.
        const int32_t result = Meta::PerformOperation(element, type, nullptr, MetaOperation_Serialize, &stream);
        stream.EndAnonObject(token);
        // The base part may lie at another address than the element itself, and the list needs
        // that part. A failed read leaves part null and so shares the clean-up below.
        void* part = result == eMetaOp_Succeed ? type->CastToBase(element, base) : nullptr;
        if (!part) {
            // Deleted through its full class and original address, not through the base part.
            // Nothing was appended yet, so this is the only owner.
            type->Delete(element);
            if (result == eMetaOp_Succeed) return eMetaOp_Fail;
            EngineLog("Dialog", "%s: element %d (%s) does not read", what, i, type->GetCleanTypeName().c_str());
            return result;
        }
        // From here the appender owns the element, also when it fails: AddChild has then deleted
        // it, and deleting it here would free it twice.
        if (!append(list, part, type)) return eMetaOp_OutOfMemory;
    }
    return eMetaOp_Succeed;
}

}  // namespace DlgPolymorphic

// ---- hand-written descriptions of the abstract bases ---------------------------------

namespace {

class NodeProbe final : public DlgNode {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&) override { return nullptr; }
    uint32_t GetClassFlags() const override { return 0; }
    int32_t GetClassNumber() const override { return 0; }
};

class ChildProbe final : public DlgChild {
public:
    int32_t GetClassNumber() const override { return 0; }
    Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>&, const Handle<Dlg>&,
                                         const WeakPtr<DlgNode>&) override {
        return nullptr;
    }
    // Specified with no engine user named: the measuring stand-in's label; the child's description never asks it.
    const String& GetLabel() const override { return String::EmptyString; }
};

// Stands in for a child set in the same way; its null descriptions are not asked for during
// registration.
class SetProbe final : public DlgChildSet {
public:
    MetaClassDescription* GetChildMetaClassDescription() const override { return nullptr; }
    MetaClassDescription* GetMetaClassDescription() const override { return nullptr; }
    void* GetConcreteObject() override { return this; }
};

// The distance in bytes from the start of an object to its Base part, taken from a real object so
// that the compiler's own layout is used. If that part starts 24 bytes in, the result is 24.
template <class Base, class Derived>
int64_t BaseOffset(const Derived& object) {
    return int64_t(reinterpret_cast<const char*>(static_cast<const Base*>(&object)) -
                   reinterpret_cast<const char*>(&object));
}

}  // namespace

void MetaType<DlgNode>::RegisterMetaClass(MetaClassDescription* d) {
    // The description is handed these records by address, so they must outlive the call. The array
    // has one slot for each base and member added below; a new entry needs the size raised and a
    // slot of its own.
    static MetaMemberDescription sMembers[8];
    const NodeProbe probe;
    // Offsets are measured from the DlgNode part rather than from the probe, because that is the
    // address the description's users will start from.
    const DlgNode& node = probe;
    d->mTypeFunctions = &MetaAbstractTypeFunctions<DlgNode>::kTable;
    d->AddBaseClass(&sMembers[0], "Baseclass_DlgObjIDOwner", BaseOffset<DlgObjIDOwner>(node),
                    GetMetaClassDescription<DlgObjIDOwner>());
    d->AddBaseClass(&sMembers[1], "Baseclass_DlgVisibilityConditionsOwner",
                    BaseOffset<DlgVisibilityConditionsOwner>(node),
                    GetMetaClassDescription<DlgVisibilityConditionsOwner>());
    d->AddBaseClass(&sMembers[2], "Baseclass_DlgObjectPropsOwner", BaseOffset<DlgObjectPropsOwner>(node),
                    GetMetaClassDescription<DlgObjectPropsOwner>());
    // mChildSets is not described, so operations that go by the members do not reach the children
    // through this description.
    d->AddMember(&sMembers[3], "mPrev", Meta::MemberOffset(node, &node.mPrev), 0,
                 GetMetaClassDescription<DlgNodeLink>());
    d->AddMember(&sMembers[4], "mNext", Meta::MemberOffset(node, &node.mNext), 0,
                 GetMetaClassDescription<DlgNodeLink>());
    d->AddMember(&sMembers[5], "mName", Meta::MemberOffset(node, &node.mName), 0, GetMetaClassDescription<Symbol>());
    d->AddMember(&sMembers[6], "mFlags", Meta::MemberOffset(node, &node.mFlags), 0, GetMetaClassDescription<Flags>());
    d->AddMember(&sMembers[7], "mChainContextTypeID", Meta::MemberOffset(node, &node.mChainContextTypeID), 0,
                 GetMetaClassDescription<int32_t>());
}

void MetaType<DlgChild>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[5];
    // Lets code that holds only a description ask a child for its id.
    static MetaOperationDescription sGetID(MetaOperation_GetDlgObjID, &DlgChild::MetaOperation_GetDlgObjID);
    const ChildProbe probe;
    const DlgChild& child = probe;
    d->mTypeFunctions = &MetaAbstractTypeFunctions<DlgChild>::kTable;
    d->InstallOperation(&sGetID);
    d->AddBaseClass(&sMembers[0], "Baseclass_DlgChainHead", BaseOffset<DlgChainHead>(child),
                    GetMetaClassDescription<DlgChainHead>());
    d->AddMember(&sMembers[1], "mName", Meta::MemberOffset(child, &child.mName), 0, GetMetaClassDescription<Symbol>());
    d->AddBaseClass(&sMembers[2], "Baseclass_DlgVisibilityConditionsOwner",
                    BaseOffset<DlgVisibilityConditionsOwner>(child),
                    GetMetaClassDescription<DlgVisibilityConditionsOwner>());
    d->AddBaseClass(&sMembers[3], "Baseclass_DlgObjectPropsOwner", BaseOffset<DlgObjectPropsOwner>(child),
                    GetMetaClassDescription<DlgObjectPropsOwner>());
    d->AddMember(&sMembers[4], "mParent", Meta::MemberOffset(child, &child.mParent), 0,
                 GetMetaClassDescription<DlgNodeLink>());
}

void MetaType<DlgChildSet>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaMemberDescription sMembers[2];
    // These replace the default handling for a set. By the members alone the children would be an
    // array of pointers to an abstract class; the operations go through each child's real class
    // instead.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &DlgChildSet::MetaOperation_Serialize},
        {MetaOperation_SerializeFinish, &DlgChildSet::MetaOperation_SerializeFinish},
        {MetaOperation_CollectObjectsOfType, &DlgChildSet::MetaOperation_CollectObjectsOfType},
        {MetaOperation_RenewDlgObjIDs, &DlgChildSet::MetaOperation_RenewDlgObjIDs},
        {MetaOperation_ObjectCrc, &DlgChildSet::MetaOperation_ObjectCrc},
    };
    const SetProbe probe;
    const DlgChildSet& set = probe;
    d->mTypeFunctions = &MetaAbstractTypeFunctions<DlgChildSet>::kTable;
    d->InstallOperations(sOperations);
    d->AddMember(&sMembers[0], "mChildren", Meta::MemberOffset(set, &set.mChildren), 0,
                 GetMetaClassDescription<DCArray<Ptr<DlgChild>>>());
    d->AddMember(&sMembers[1], "mParent", Meta::MemberOffset(set, &set.mParent), 0,
                 GetMetaClassDescription<DlgNodeLink>());
}

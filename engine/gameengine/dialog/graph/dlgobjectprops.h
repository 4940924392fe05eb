// Links between dialog objects (DlgNodeLink, DlgChainHead) and the property
// machinery of nodes, children and folders: DlgObjectProps with its three
// owned sets, DlgObjectPropsOwner, and the group definitions
// (DlgObjectPropsMap) that choose the parents of an object's user set.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/hosted/dlgobjid.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/hosted/uid.h"

// Chain-context types a link's target chain must satisfy.
enum DlgChainContextType : int32_t {
    eDlgCCUnspecified = 1,
    eDlgCCAction = 2,
    eDlgCCData = 3,
};

// A link names its target by id; mDlgObjID is the target, not the link.
class DlgNodeLink : public DlgObjIDOwner {
public:
    DlgNodeLink() = default;
    DlgNodeLink(const DlgObjID& target, int32_t ccType) : DlgObjIDOwner(target), mRequiredCCType(ccType) {}
    ~DlgNodeLink() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    void SetID(const DlgObjID& target) { mDlgObjID = target; }

    int32_t mRequiredCCType = eDlgCCUnspecified;
};

// The head of a chain: its own id and the link to the chain's first node.
class DlgChainHead : public DlgObjIDOwner {
public:
    explicit DlgChainHead(bool renewID = false) {
        if (renewID) RenewID();
    }
    ~DlgChainHead() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // Specified with no engine user named.
    void ClearLink() { mLink.SetID(DlgObjID::GetNull()); }
    // Specified with no engine user named.
    void SetLink(const DlgObjID& target) { mLink.SetID(target); }

    DlgNodeLink mLink{DlgObjID::GetNull(), eDlgCCUnspecified};
};

// Up to three property sets taken from the "PropertySet" pool and owned
// here; a kind's bit in mFlags is set exactly while its set exists.
class DlgObjectProps {
public:
    enum PropsType : int32_t { eUserProps = 1, eProductionProps = 2, eToolProps = 4 };

    DlgObjectProps() = default;
    // Copies own their sets: the source's sets are copied, not shared.
    DlgObjectProps(const DlgObjectProps& other) { CopyFrom(other, false); }
    // Specified with no engine user named.
    DlgObjectProps& operator=(const DlgObjectProps& other);
    ~DlgObjectProps() { DeleteAll(); }

    bool HasProps(int32_t kind) const { return IsKind(kind) && mFlags.Test(uint32_t(kind)); }
    PropertySet* GetProps(int32_t kind) const;
    // Nothing for a kind other than 1, 2 or 4.
    PropertySet* GetOrCreateProps(int32_t kind);
    void DeleteProps(int32_t kind);
    void DeleteAll();
    // Releases a set that has no keys of its own.
    // Specified with no engine user named.
    void DropIfEmpty(int32_t kind);
    void CopyFrom(const DlgObjectProps& source, bool clearFirst);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    Flags mFlags;

private:
    static bool IsKind(int32_t kind) {
        return kind == eUserProps || kind == eProductionProps || kind == eToolProps;
    }
    // The slot of a kind; any other kind gets a shared slot that stays null.
    PropertySet*& Slot(int32_t kind);
    PropertySet* const& Slot(int32_t kind) const { return const_cast<DlgObjectProps*>(this)->Slot(kind); }

    // What a write or CRC pass hides and then puts back.
    struct Saved {
        PropertySet* sets[3];
        Flags flags;
    };
    Saved HideEmptySets();
    void Restore(const Saved& saved);

    PropertySet* mpUserProps = nullptr;
    PropertySet* mpProductionProps = nullptr;
    PropertySet* mpToolProps = nullptr;
};

class DlgObjectPropsOwner {
public:
    DlgObjectPropsOwner() = default;
    DlgObjectPropsOwner(const DlgObjectPropsOwner&) = default;
    DlgObjectPropsOwner& operator=(const DlgObjectPropsOwner&) = default;
    virtual ~DlgObjectPropsOwner();
    // Appends the handles of the group definitions that apply to this owner
    // for the kind; nodes, children and folders answer through the settings.
    virtual void CollectParentProps(int32_t kind, DCArray<Handle<PropertySet>>& out) = 0;

    // Specified with no engine user named.
    void CopyPropsFrom(const DlgObjectPropsOwner& source, bool clearFirst) {
        mDlgObjectProps.CopyFrom(source.mDlgObjectProps, clearFirst);
    }
    // Makes the kind's set's parents exactly the collected list (handles
    // already there stay in place).
    void SyncPropsParents(DlgObjectProps& props, int32_t kind);
    void SyncUserPropsParents() { SyncPropsParents(mDlgObjectProps, DlgObjectProps::eUserProps); }

    // Asks for the settings resource to be loaded or queued while an owner
    // is read from `reading`; the settings register it. Until then nothing
    // is requested.
    using SettingsRequest = void (*)(MetaStream* reading);
    static void SetSettingsRequest(SettingsRequest request);

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);

    DlgObjectProps mDlgObjectProps;
};

// The categories of a group definition; any other value is a node or child
// class number.
enum DlgGroupCategory : int32_t {
    eGroupCatAll = 1000,
    eGroupCatNodes = 1001,
    eGroupCatChildren = 1002,
    eGroupCatFolders = 1003,
};

class DlgObjectPropsMap : public UID::Generator {
public:
    class GroupDefinition : public UID::Owner {
    public:
        ~GroupDefinition() override;
        MetaClassDescription* GetOwnDescription() const override;

        // Node and child tests take the object's class number.
        bool AppliesToNode(int32_t nodeClass) const {
            return mGroupCat == eGroupCatAll || mGroupCat == eGroupCatNodes || mGroupCat == nodeClass;
        }
        bool AppliesToChild(int32_t childClass) const {
            return mGroupCat == eGroupCatAll || mGroupCat == eGroupCatChildren || mGroupCat == childClass;
        }
        bool AppliesToFolder() const { return mGroupCat == eGroupCatAll || mGroupCat == eGroupCatFolders; }

        int32_t mVer = 2;
        int32_t mGroupCat = eGroupCatAll;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    DlgObjectPropsMap(const DlgObjectPropsMap& other) : UID::Generator() { *this = other; }
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override;
    MetaClassDescription* GetOwnDescription() const override;

    GroupDefinition* AddGroupDefinition();
    // Specified with no engine user named.
    GroupDefinition* FindGroupDefinition(int32_t uniqueID) const;
    // Specified with no engine user named.
    void RemoveGroupDefinition(int32_t uniqueID);
    // Deletes every definition; ids restart at 1.
    void Clear();
    // Test double's entry: the engine never calls this; tests read the map's group count.
    int32_t GetNumGroupDefinitions() const { return mGroupDefinitions.GetSize(); }
    GroupDefinition* GetGroupDefinition(int32_t index) const;

    // Append, in definition order, the handles of the definitions that
    // apply; true when any was appended.
    bool AppendNodeGroupProps(int32_t nodeClass, DCArray<Handle<PropertySet>>& out) const;
    bool AppendChildGroupProps(int32_t childClass, DCArray<Handle<PropertySet>>& out) const;
    bool AppendFolderGroupProps(DCArray<Handle<PropertySet>>& out) const;

    // Stored as a count and the definitions, ascending by property-set name.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);

    DCArray<Ptr<GroupDefinition>> mGroupDefinitions;

private:
    GroupDefinition* Append(const GroupDefinition* copyOf);
    template <class Applies>
    bool AppendWhere(Applies applies, DCArray<Handle<PropertySet>>& out) const;
};

// The map owns its definitions; the pointers count nothing.
inline void PtrModifyRefCount(DlgObjectPropsMap::GroupDefinition*, int32_t) {}

QV_META_TYPE_NAME(DlgNodeLink, "class DlgNodeLink");
QV_META_TYPE_NAME(DlgChainHead, "class DlgChainHead");
QV_META_TYPE_NAME(DlgObjectProps, "class DlgObjectProps");
QV_META_TYPE_NAME(DlgObjectPropsOwner, "class DlgObjectPropsOwner");
QV_META_TYPE_NAME(DlgObjectPropsMap, "class DlgObjectPropsMap");
QV_META_TYPE_NAME(DlgObjectPropsMap::GroupDefinition, "class DlgObjectPropsMap::GroupDefinition");
QV_META_DECLARE_TYPE(DlgNodeLink);
QV_META_DECLARE_TYPE(DlgChainHead);
QV_META_DECLARE_TYPE(DlgObjectProps);
QV_META_DECLARE_TYPE(DlgObjectPropsOwner);
QV_META_DECLARE_TYPE(DlgObjectPropsMap);
QV_META_DECLARE_TYPE(DlgObjectPropsMap::GroupDefinition);

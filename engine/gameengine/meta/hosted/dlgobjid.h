// DlgObjID, the 64-bit identity of a dialog data object, and DlgObjIDOwner,
// the identity base of dialog objects. The dialog area builds on them; the
// start-up registration describes DlgObjID, so both sit with the descriptions.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/types/metaintrinsics.h"

// Null is a fixed value, not 0.
class DlgObjID {
public:
    static constexpr uint64_t kNullValue = 0x988D0903F713877Bull;

    DlgObjID() = default;
    explicit DlgObjID(Symbol id) : mID(id) {}

    // The null id in place: what a new element-state record holds as its id.
    static void GetNull(DlgObjID& out) { out = DlgObjID(); }
    static DlgObjID GetNull() { return DlgObjID(); }
    // The Symbol of the text.
    // Specified with no engine user named.
    static void FromName(DlgObjID& out, const String& name) { out.mID = Symbol(name); }
    // The one place new ids are made. Each call gives an id no earlier call
    // of the process gave, never null: objects made at run time (copies,
    // new nodes) must not share one id, or lookups by id would confuse them.
    static void Generate(DlgObjID& out);

    bool IsNull() const { return mID.GetCRC() == kNullValue; }
    bool operator==(const DlgObjID& other) const { return mID.GetCRC() == other.mID.GetCRC(); }
    // Specified with no engine user named.
    bool operator!=(const DlgObjID& other) const { return !(*this == other); }

    Symbol mID{kNullValue};
};

// Orders by the unsigned 64-bit value.
struct DlgObjIDLess {
    bool operator()(const DlgObjID& a, const DlgObjID& b) const { return a.mID.GetCRC() < b.mID.GetCRC(); }
};

// The three-slot identity interface: destructor, the description of the
// concrete class (so a base pointer serializes as its real class), the
// address of the complete object. Inside derived classes the type getter
// needs its global spelling, ::GetMetaClassDescription<T>(), since the slot
// of the same name hides it.
class DlgObjIDOwner {
public:
    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // Specified with no engine user named.
    DlgObjID* GetID() { return &mDlgObjID; }
    void RenewID() { DlgObjID::Generate(mDlgObjID); }

    // Operation 31: a generated id for this object, then the same over its
    // members.
    static int32_t MetaOperation_RenewDlgObjIDs(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData);

    DlgObjID mDlgObjID;
};

QV_META_TYPE_NAME(DlgObjID, "class DlgObjID");
QV_META_TYPE_NAME(DlgObjIDOwner, "class DlgObjIDOwner");
QV_META_DECLARE_TYPE(DlgObjID);
QV_META_DECLARE_TYPE(DlgObjIDOwner);

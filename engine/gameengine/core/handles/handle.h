// Handles: HandleBase, the typed Handle<T> and HandleLock<T>, single-pointer
// values that refer to the shared record of a named resource.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/text/symbol.h"

class MetaClassDescription;

// One field: the record (null is the empty handle; a handle on the shared
// empty record counts as empty too). Copies add a reference before they
// release the old one; handles are copied and released on any thread.
class HandleBase {
public:
    HandleBase() = default;
    HandleBase(const HandleBase& other) : HandleBase(other.mpInfo) {}
    HandleBase(HandleBase&& other) noexcept : mpInfo(other.mpInfo) { other.mpInfo = nullptr; }
    // Takes the record with one reference.
    explicit HandleBase(HandleObjectInfo* info) : mpInfo(info) {
        if (info) info->AdjustRefCount(1);
    }
    ~HandleBase() { Clear(); }
    HandleBase& operator=(const HandleBase& other) {
        SetObjectInfo(other.mpInfo);
        return *this;
    }
    HandleBase& operator=(HandleBase&& other) noexcept;

    // Empties the handle; the record's new reference count (0 when empty).
    int32_t Clear();
    void SetObjectInfo(HandleObjectInfo* info);
    // Takes over a reference the caller holds (a FindOrCreate result).
    void AdoptObjectInfo(HandleObjectInfo* info);
    // The table's record of (address, type), created when absent.
    void SetObjectAddress(const ResourceAddress& address, MetaClassDescription* type);

    HandleObjectInfo* GetObjectInfo() const { return mpInfo; }
    bool IsEmpty() const { return !mpInfo || mpInfo->mObjectName.IsEmpty(); }
    // Loads on demand; null for the empty handle and failed loads.
    void* GetObject() const { return mpInfo ? mpInfo->GetObject() : nullptr; }
    const Symbol& GetObjectName() const;
    MetaClassDescription* GetTypeDescription() const { return mpInfo ? mpInfo->mpType : nullptr; }
    ResourceAddress GetResourceAddress() const;
    Ptr<HandleLocation> GetLocation() const;
    // Specified with no engine user named.
    ResourceAddress GetLocationAddress() const;

    bool IsLoaded() const { return mpInfo && mpInfo->HasFlags(HandleObjectInfo::eLoaded); }
    // Loaded, or named and loadable (not fixed, failed or not owned).
    bool IsObjectAvailable() const;
    // Loaded, or with a location and none of not owned, failed, fixed.
    bool IsLoadedOrLoadable() const;
    bool CanUnload() const { return mpInfo && mpInfo->CanUnload(); }
    bool IsTemporary() const { return mpInfo && mpInfo->IsTemporary(); }
    bool IsLoadFailed() const { return mpInfo && mpInfo->HasFlags(HandleObjectInfo::eLoadFailed); }
    // Specified with no engine user named.
    bool IsInTable() const { return mpInfo && mpInfo->HasFlags(HandleObjectInfo::eInTable); }
    // True for the empty handle. Otherwise stamps the record with the frame
    // and answers false when the object is there, loading it first when the
    // record is marked to load; true when there is still no object.
    // Specified with no engine user named.
    bool operator!() const;
    // Marks for loading and loads; true whatever the load gave (false when empty).
    bool Reload();
    bool SaveObject();

    // A record other than the empty one carries the name.
    static bool NameExists(Symbol name);

    // Unsigned name order (the empty handle is name 0).
    bool operator<(const HandleBase& o) const { return Key() < o.Key(); }
    // Specified with no engine user named.
    bool operator<=(const HandleBase& o) const { return Key() <= o.Key(); }
    // Specified with no engine user named.
    bool operator>(const HandleBase& o) const { return Key() > o.Key(); }
    // Specified with no engine user named.
    bool operator>=(const HandleBase& o) const { return Key() >= o.Key(); }
    // Specified with no engine user named.
    bool operator<(const Symbol& s) const { return Key() < s.GetCRC(); }
    // Specified with no engine user named.
    bool operator<=(const Symbol& s) const { return Key() <= s.GetCRC(); }
    // Specified with no engine user named.
    bool operator>(const Symbol& s) const { return Key() > s.GetCRC(); }
    // Specified with no engine user named.
    bool operator>=(const Symbol& s) const { return Key() >= s.GetCRC(); }
    // Both without a record; or both hold objects and they are the same; or
    // the same record.
    bool operator==(const HandleBase& o) const;
    bool operator!=(const HandleBase& o) const { return !(*this == o); }

    // The empty handle that " (empty)" converts to.
    static const HandleBase kEmptyHandle;

protected:
    uint64_t Key() const { return mpInfo ? mpInfo->mObjectName.GetCRC() : 0; }

    HandleObjectInfo* mpInfo = nullptr;
};

template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const Handle&) = default;
    Handle(Handle&&) noexcept = default;
    Handle& operator=(const Handle&) = default;
    Handle& operator=(Handle&&) noexcept = default;
    explicit Handle(const HandleBase& other) : HandleBase(other) {}
    explicit Handle(HandleObjectInfo* info) : HandleBase(info) {}
    // From a counted pointer that is given up: the handle takes its own
    // reference on the record and the pointer is cleared.
    // Tool's routine (the dialog editor).
    explicit Handle(Ptr<HandleObjectInfo>&& info) : HandleBase(info.get()) { info = nullptr; }
    Handle(const ResourceAddress& address, MetaClassDescription* type) { SetObjectAddress(address, type); }
    // The table's record of T for the locator address of the name, or of the
    // address the text parses to; empty while there is no handle table. They
    // need T's description, so they are defined with the descriptions
    // (meta/system/handles/metahandleimpl.h) and compiled by QV_INSTANTIATE_HANDLES.
    explicit Handle(const Symbol& name);
    // The table's record of (address, T), created when absent; the address
    // is taken as it is (a location's child address names its file there).
    // Tool's routine (the dialog editor).
    explicit Handle(const ResourceAddress& address);
    explicit Handle(const String& name);
    // Points the handle at the record of T of that name (a name-only
    // address), releasing the record it held.
    // Test double's entry: the engine never calls this; tests point a handle at a name.
    Handle& operator=(const Symbol& name);

    T* GetObject() const { return static_cast<T*>(HandleBase::GetObject()); }
    T* operator->() const { return GetObject(); }
    // Specified with no engine user named.
    T& operator*() const { return *GetObject(); }
};

// A handle that also holds one lock on its record, so the object is not
// unloaded while it lives. Assignment takes the new record (reference, then
// lock) before it lets the old one go (lock, then reference), so assigning a
// handle to itself keeps it.
template <class T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>() { Take(other.mpInfo); }
    explicit HandleLock(const HandleBase& other) : Handle<T>() { Take(other.GetObjectInfo()); }
    explicit HandleLock(HandleObjectInfo* info) : Handle<T>() { Take(info); }
    ~HandleLock() { Release(); }

    HandleLock& operator=(const HandleLock& other) {
        Take(other.mpInfo);
        return *this;
    }
    HandleLock& operator=(const HandleBase& other) {
        Take(other.GetObjectInfo());
        return *this;
    }
    int32_t Clear() {
        Release();
        return 0;
    }

private:
    void Take(HandleObjectInfo* info) {
        HandleObjectInfo* old = this->mpInfo;
        if (info) {
            info->AdjustRefCount(1);
            info->AdjustLockCount(1);
        }
        this->mpInfo = info;
        if (old) {
            old->AdjustLockCount(-1);
            old->AdjustRefCount(-1);
        }
    }
    void Release() {
        HandleObjectInfo* old = this->mpInfo;
        this->mpInfo = nullptr;
        if (old) {
            old->AdjustLockCount(-1);
            old->AdjustRefCount(-1);
        }
    }
};

// The handle record's description, and the type services handle records
// call (HandleObjectTypeServices): their objects' cache, destroy, load,
// probe and save operations.
#include "gameengine/meta/system/handles/metahandleobjectinfo.h"

#include <cstddef>

#include "gameengine/core/handles/handleobjectservices.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/types/flags.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"

namespace {

// Connects handle records to the meta system in both directions. For the records it wraps type
// operations in plain functions, gathered in kServices and handed over by
// InstallHandleObjectServices; a record calls through that table, and the functions build the
// request, run the operation and copy the outcome back. For the meta system it describes the
// record itself, with two members and operations for script locking and text.
constexpr Symbol kLanguageRes("LanguageRes");
constexpr Symbol kLanguageResource("LanguageResource");

// The record travels as the operation's user data, so the type's own handler decides how the
// object and the record are tied together.
void AttachObject(HandleObjectInfo* info, void* object) {
    Meta::PerformOperation(object, info->mpType, nullptr, MetaOperation_AddToCache, info);
}

void DetachObject(HandleObjectInfo* info, void* object) {
    Meta::PerformOperation(object, info->mpType, nullptr, MetaOperation_RemoveFromCache, info);
}

void DestroyObject(MetaClassDescription* type, void* object) {
    Meta::PerformOperation(object, type, nullptr, MetaOperation_Destroy, nullptr);
}

// Goes through the description's Delete, unlike DestroyObject, which runs the type's Destroy
// operation.
void DeleteObject(MetaClassDescription* type, void* object) { type->Delete(object); }

// A type counts as unlocated by its flag or by being one of the two language types, which are
// recognised by name even without the flag.
bool IsUnlocated(const MetaClassDescription* type) {
    return type->HasFlags(MetaFlag_Bit1000000) || type->mTypeSymbol == kLanguageRes ||
           type->mTypeSymbol == kLanguageResource;
}

uint64_t TypeSymbolOf(const MetaClassDescription* type) { return type->mTypeSymbol.GetCRC(); }

// Fills the result only on success; after a false return the caller's result is unchanged and no
// object is handed over.
bool LoadObject(HandleObjectInfo* info, const Ptr<Blowfish>* legacyCipher, HandleLoadResult* result) {
    ResourceLoadRequest request;
    request.mMode = eResourceLoad_Load;
    request.mAddress = ResourceAddress(info->mObjectName);
    request.mpLocation = info->GetLocation();
    // A null pointer keeps the shared cipher that the request's constructor fetched. A pointer to
    // an empty Ptr is different: it replaces that cipher with none.
    if (legacyCipher) request.mpLegacyCipher = *legacyCipher;
    // There is no object yet, so the operation runs on null and delivers through the request.
    const int32_t outcome =
        Meta::PerformOperation(nullptr, info->mpType, nullptr, MetaOperation_Load, &request);
    // A load that reports success without an object has nothing to attach.
    if (outcome == eMetaOp_Succeed && request.mpObject) {
        result->mpObject = request.mpObject;
        result->mpLocation = request.mpLocation;
        result->mBytesRead = request.mBytesRead;
        return true;
    }
    // A failed load may still have produced an object. It belongs to this function now and would
    // leak if it were not destroyed here.
    if (request.mpObject) DestroyObject(info->mpType, request.mpObject);
    return false;
}

// Success of the operation only means that the probe ran; mbFound says whether the resource
// exists, so both are needed.
bool ProbeObject(HandleObjectInfo* info) {
    ResourceLoadRequest request;
    request.mMode = eResourceLoad_Probe;
    request.mAddress = ResourceAddress(info->mObjectName);
    request.mpLocation = info->GetLocation();
    return Meta::PerformOperation(nullptr, info->mpType, nullptr, MetaOperation_Load, &request) ==
               eMetaOp_Succeed &&
           request.mbFound;
}

// The location is both input and output: it names where to save and afterwards holds where the
// save wrote. A failed save leaves it as it was.
bool SaveObject(HandleObjectInfo* info, void* object, Ptr<HandleLocation>* location) {
    // The request holds a counted reference, so the record stays alive during the save.
    // Compression stays off and the name text keeps its default.
    ObjectStorageRequest request(info, ResourceAddress(info->mObjectName), *location);
    if (Meta::PerformOperation(object, info->mpType, nullptr, MetaOperation_Save, &request) !=
        eMetaOp_Succeed)
        return false;
    *location = request.mpLocation;
    return true;
}

// The entries are matched by position, so their order must follow the fields of
// HandleObjectTypeServices.
constexpr HandleObjectTypeServices kServices{
    &AttachObject, &DetachObject, &DestroyObject, &DeleteObject, &IsUnlocated,
    &TypeSymbolOf, &LoadObject,   &ProbeObject,   &SaveObject,
};

}  // namespace

namespace Meta {

// Passes the table's address; the table has static storage, so the pointer stays valid.
void InstallHandleObjectServices() { HandleObjectServices::InstallTypeServices(&kServices); }

}  // namespace Meta

// ---------------------------------------------------------------------------
// The record's description

namespace {

HandleObjectInfo* InfoOf(void* object) { return static_cast<HandleObjectInfo*>(object); }

// A script lock also takes a reference, so a locked record cannot go away. Every lock needs one
// matching unlock.
int32_t InfoScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    HandleObjectInfo* info = InfoOf(object);
    info->mScriptLockCount.fetch_add(1, std::memory_order_relaxed);
    info->AdjustRefCount(1);
    return eMetaOp_Succeed;
}

int32_t InfoScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    HandleObjectInfo* info = InfoOf(object);
    // The lock count goes down first, because giving back the reference may end the record's life
    // and the record must not be touched after that.
    info->mScriptLockCount.fetch_sub(1, std::memory_order_relaxed);
    info->AdjustRefCount(-1);
    return eMetaOp_Succeed;
}

int32_t InfoToString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = String(InfoOf(object)->mObjectName.AsDebugString());
    return eMetaOp_Succeed;
}

int32_t InfoGetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The prefix marks the text as a record's; the to-string operation gives the bare name.
    String name("Cached Object: ");
    name += InfoOf(object)->mObjectName.AsDebugString();
    *static_cast<String*>(userData) = name;
    return eMetaOp_Succeed;
}

}  // namespace

void MetaType<HandleObjectInfo>::RegisterMetaClass(MetaClassDescription* d) {
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_ScriptLock, &InfoScriptLock},
        {MetaOperation_ScriptUnlock, &InfoScriptUnlock},
        {MetaOperation_ToString, &InfoToString},
        {MetaOperation_GetObjectName, &InfoGetObjectName},
    };
    static MetaMemberDescription sName, sFlags;
    d->InstallOperations(sOperations);
    d->AddMember(&sName, "mObjectName", offsetof(HandleObjectInfo, mObjectName), 0,
                 GetMetaClassDescription<Symbol>());
    // The member is described as a Flags although it is declared separately, so a change of its
    // width must stop the build.
    static_assert(sizeof(HandleObjectInfo::mFlags) == sizeof(Flags), "the flag word reads as a Flags");
    d->AddMember(&sFlags, "mFlags", offsetof(HandleObjectInfo, mFlags), 0, GetMetaClassDescription<Flags>());
}

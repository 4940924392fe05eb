// Handle object services: what handle records and the handle table ask of
// the areas above core. The meta area installs the type services with its
// first type description; the object cache manager installs its memory
// check while it runs. Until then records attach nothing and load nothing.
#pragma once

#include <cstdint>

#include "gameengine/core/handlelocation.h"
#include "gameengine/core/ptr.h"

class Blowfish;
class HandleObjectInfo;
class MetaClassDescription;

// What a type's load gave: the object (null when the load failed; the
// services have destroyed a partial one), where it was read and its size.
struct HandleLoadResult {
    void* mpObject = nullptr;
    Ptr<HandleLocation> mpLocation;
    uint64_t mBytesRead = 0;
};

// Each entry is set by the installer; the records call them on the main
// thread except the attach, detach and destroy steps of the counts.
struct HandleObjectTypeServices {
    // The type's MetaOperation_AddToCache and _RemoveFromCache with the record.
    void (*mpAttach)(HandleObjectInfo* info, void* object) = nullptr;
    void (*mpDetach)(HandleObjectInfo* info, void* object) = nullptr;
    // The type's MetaOperation_Destroy, and the description's plain delete.
    void (*mpDestroy)(MetaClassDescription* type, void* object) = nullptr;
    void (*mpDelete)(MetaClassDescription* type, void* object) = nullptr;
    // Types whose objects are not stored in resource locations.
    bool (*mpIsUnlocated)(const MetaClassDescription* type) = nullptr;
    uint64_t (*mpTypeSymbol)(const MetaClassDescription* type) = nullptr;
    // MetaOperation_Load of the record's name from its location (null: to be
    // found); `legacyCipher` is the Blowfish cipher of a legacy enciphered
    // stream, or null. True when the load succeeded with an object.
    bool (*mpLoad)(HandleObjectInfo* info, const Ptr<Blowfish>* legacyCipher,
                   HandleLoadResult* result) = nullptr;
    // MetaOperation_Load in probe mode: whether the resource exists.
    bool (*mpProbe)(HandleObjectInfo* info) = nullptr;
    // MetaOperation_Save of the object; *location becomes where it was written.
    bool (*mpSave)(HandleObjectInfo* info, void* object, Ptr<HandleLocation>* location) = nullptr;
};

// The object cache's hooks around a load.
struct HandleCacheServices {
    // Makes room before a record is read.
    void (*mpBeforeLoad)() = nullptr;
};

namespace HandleObjectServices {

// The tables stay where the installer keeps them (static storage); null
// uninstalls.
void InstallTypeServices(const HandleObjectTypeServices* services);
void InstallCacheServices(const HandleCacheServices* services);
const HandleObjectTypeServices& Types();
const HandleCacheServices& Cache();

}  // namespace HandleObjectServices

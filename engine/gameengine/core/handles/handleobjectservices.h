// Handle object services: what handle records and the handle table ask of
// the areas above core. The meta area installs the type services with its
// first type description; the object cache manager installs its memory
// check while it runs; the asynchronous load manager its queue while it
// exists; the engine its preferences' saving while the preferences exist.
// Until then records attach nothing and load nothing, loads ahead of need
// load at once, and every record saves through its type.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/handlelocation.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"

class Blowfish;
class HandleObjectInfo;
class MetaClassDescription;
class MetaStream;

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

// The asynchronous load manager's part of a record's loads.
struct HandleAsyncLoadServices {
    // Queues the record to be loaded ahead, needed `startOffset` seconds from
    // now; false when nothing was queued.
    bool (*mpLoadAsync)(HandleObjectInfo* info, float startOffset) = nullptr;
    // A record needed while `reading` is read on a worker: queued ahead of
    // the load `reading` belongs to.
    bool (*mpQueueDependency)(MetaStream* reading, HandleObjectInfo* info) = nullptr;
    // Main thread: blocks until the record's queued load has finished.
    void (*mpWaitForLoad)(HandleObjectInfo* info) = nullptr;
    // The memory category of the record's queued load.
    Symbol (*mpCategory)(const HandleObjectInfo* info) = nullptr;
};

// The preferences' own saving: the record of the global preferences set is
// written by the preferences code, not by its type's save.
struct HandlePreferencesServices {
    // True for the record of the global preferences set.
    bool (*mpIsPreferences)(const HandleObjectInfo* info) = nullptr;
    // Writes the preferences file; its answer is the record's save result.
    bool (*mpSave)() = nullptr;
};

namespace HandleObjectServices {

// The tables stay where the installer keeps them (static storage); null
// uninstalls.
void InstallTypeServices(const HandleObjectTypeServices* services);
void InstallCacheServices(const HandleCacheServices* services);
void InstallAsyncLoadServices(const HandleAsyncLoadServices* services);
void InstallPreferencesServices(const HandlePreferencesServices* services);
const HandleObjectTypeServices& Types();
const HandleCacheServices& Cache();
const HandleAsyncLoadServices& AsyncLoads();
const HandlePreferencesServices& Preferences();

}  // namespace HandleObjectServices

// The default load, save, rename and delete operations of resource objects
// (their request records are meta's) and the asynchronous save.
#pragma once

#include <cstdint>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/handles/resourceloadrequest.h"

class MetaStream;
class ResourceConcreteLocation;

namespace Meta {

// Default of MetaOperation_Load (user data: ResourceLoadRequest). Mode 0
// answers whether a location holds the name; mode 1 answers 1 and sets
// mbFound; mode 2 reads a new object of `description` and answers 1 when its
// serialize and finish operations both answered 1.
int32_t DefaultLoad(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// Default of MetaOperation_Save (user data: ObjectStorageRequest). Writes the
// object into a replacement of the stored resource, which takes the old
// one's place only when the serialize and finish operations answered 1 and
// every byte was written; otherwise the old resource stays as it was and the
// answer is 0.
int32_t DefaultSave(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                    void* userData);
// Default of MetaOperation_Rename (user data: ObjectRenameRequest). 1 only
// when the source was read whole and saved under the new name.
int32_t DefaultRename(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);
// Default of MetaOperation_Delete (user data: ObjectStorageRequest): the
// location deletes the name.
int32_t DefaultDelete(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                      void* userData);

// Serializes the object into memory on the calling thread (the main thread)
// and finishes, copies and commits the stream on a worker. A save of the same
// object still pending in `slot` is waited for first, so saves of one object
// never overlap. `completion` runs with the object through job-callback
// queue 0; the slot's record then holds the job's result (0 success). False,
// with nothing started, when the destination cannot be opened or the object
// does not serialize.
bool SaveAsync(void* object, MetaClassDescription* description, MetaMemberDescription* member,
               ObjectStorageRequest* request, JobCallbackRef* slot, JobCallbackFunction completion);

// Whether the location may write the name: a resource it lists must be
// writable or made writable; a new name is accepted, and so is a listed
// name whose resource is not there (no access bits).
bool PrepareForSave(ResourceConcreteLocation* location, Symbol name);

// Installs the defaults above for ids 25, 68, 70 and 71 and SaveAsync as
// the asynchronous save (the location tree does, with its first location).
void InstallResourceDefaults();

}  // namespace Meta

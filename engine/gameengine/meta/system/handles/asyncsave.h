// The asynchronous save of resource objects, which property sets use on the
// main thread. The resource area installs it with its default load, save,
// rename and delete operations.
#pragma once

#include "gameengine/core/jobs/jobcallbacks.h"

class MetaClassDescription;
struct MetaMemberDescription;
struct ObjectStorageRequest;

namespace Meta {

// Serializes on the calling thread and writes on a worker; false when
// nothing was started (see the resource area's SaveAsync).
using AsyncSaveFunction = bool (*)(void* object, MetaClassDescription* description,
                                   MetaMemberDescription* member, ObjectStorageRequest* request,
                                   JobCallbackRef* slot, JobCallbackFunction completion);

void SetAsyncSave(AsyncSaveFunction save);
// Null until installed.
AsyncSaveFunction GetAsyncSave();

}  // namespace Meta

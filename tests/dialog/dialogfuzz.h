// What the dialog area's fuzz targets set up once per process: the engine's
// types, the main thread and the handle table.
#pragma once

#include "gameengine/core/handleobjectinfo.h"
#include "gameengine/core/handleobjecttable.h"
#include "gameengine/core/thread.h"
#include "gameengine/meta/metaregistration.h"

namespace dialogfuzz {

inline void Setup() {
    static const bool ready = [] {
        Meta::RegisterEngineTypes();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        return true;
    }();
    (void)ready;
}

}  // namespace dialogfuzz

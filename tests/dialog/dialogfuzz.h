// What the dialog area's fuzz targets set up once per process: the engine's
// types, the main thread and the handle table.
#pragma once

#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"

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

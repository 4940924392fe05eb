// The engine as far as the content tools need it: types and handles, and
// for those that write render resources one job worker and a device: the null device, whose
// buffers keep their data on the processor for the writers to store, or the
// OpenGL device (headless), which also keeps the texels of textures.
#pragma once

#include <cstdio>

#include "gameengine/core/base/asyncheap.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/base/renderlog.h"
#include "platform/gpu/device.h"

namespace toolengine {

enum class Device { Null, Gl };

// The engine's types and handles on the main thread, for tools that write
// objects without a device; render log lines go to stderr behind the tool's
// name.
inline void StartTypes(const char* tool) {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
    SetRenderLogHandler(
        [](const char* line, void* name) { std::fprintf(stderr, "%s: %s\n", static_cast<const char*>(name), line); },
        const_cast<char*>(tool));
}

// StartTypes, one job worker and the device. False when the device cannot be made.
// The state-block field tables are filled first, as graphics start-up does, so
// that what the tool makes carries the engine's default sampler and render
// states (a texture made before that would store sampler word 0: clamped and
// point-sampled) and their fields can be set.
inline bool StartRenderTool(const char* tool, Device device = Device::Null) {
    StartTypes(tool);
    K7RenderStateBlock::InitializeFieldTable();
    K7SamplerStateBlock::InitializeFieldTable();
    AsyncHeap::Create();
    JobSchedulerConfig config;
    config.mProcessorCount = 1;
    config.mWorkersPerGroup = 1;
    JobScheduler::Initialize(config);
    GFXPlatformContext_DX11::SetDeviceCreator(device == Device::Null ? &gpu::CreateNullDevice : nullptr);
    GFXPlatformContext_DX11::InitFormatTables();
    return GFXPlatformContext_DX11::CreateDevice();
}

// Every object loaded through handles is unloaded first, while the device is
// up.
inline void StopRenderTool() {
    PropertySet::FlushPendingCallbacks();
    HandleObjectTable::UnloadAll();
    GFXPlatformContext_DX11::DestroyContext();
    JobScheduler::Shutdown();
}

}  // namespace toolengine

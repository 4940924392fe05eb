// Shader packages: libFuzzer target for the effect cache's package loader
// (K7EffectCache::LoadShaderPackage) over outside bytes, then the creation
// jobs of the first programs it filed, on the null device. Seeds in
// tests/data/render/fuzzeffectpackage are made by the effect-package seed test.
//
// A refused package files nothing; an accepted one files only programs whose
// passes name shaders it holds, and each of them either is created or fails.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/gpu/device.h"

namespace {

bool Ready() {
    static const bool ready = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        JobSchedulerConfig config;
        config.mProcessorCount = 1;
        config.mWorkersPerGroup = 1;
        if (!JobScheduler::Initialize(config)) return false;
        SetRenderLogHandler([](const char*, void*) {}, nullptr);
        GFXPlatformContext_DX11::SetDeviceCreator(&gpu::CreateNullDevice);
        if (!GFXPlatformContext_DX11::InitFormatTables() || !GFXPlatformContext_DX11::CreateDevice())
            return false;
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        RenderConfig::SetQualityLevel(0);
        return true;
    }();
    return ready;
}

uint32_t ProgramCount() {
    uint32_t n = 0;
    for (int32_t s = 0; s < kEffectProgramStateCount; ++s)
        n += K7EffectCache::Get()->GetProgramCount(s);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Ready()) __builtin_trap();
    K7EffectCache::Destroy();
    K7EffectCache::Create();
    K7EffectCache* cache = K7EffectCache::Get();
    if (!cache) __builtin_trap();
    // The stream is over writable bytes; the input stays as libFuzzer gave it.
    std::vector<uint8_t> bytes(data, data + size);
    Ptr<DataStream> stream = DataStreamFactory::CreateBufferStream(ResourceAddress(Symbol("fuzz.k7fxpack")),
                                                                   bytes.data(), bytes.size());
    const bool loaded = cache->LoadShaderPackage(stream, "fuzz");
    if (!loaded && ProgramCount() != 0) __builtin_trap();
    // Create the first few programs filed; each ends created or failed, never stuck.
    K7EffectCacheProgram* first[4] = {};
    int count = 0;
    for (K7EffectCacheProgram* p = cache->GetFirstProgram(eProgramState_Loaded); p && count < 4;
         p = p->mpNext)
        first[count++] = p;
    for (int i = 0; i < count; ++i) {
        cache->RequestProgram(first[i], 0.0f, 0, nullptr, "fuzz", false);
        cache->WaitForProgram(first[i]);
        if (first[i]->mState != eProgramState_Created && first[i]->mState != eProgramState_Failed)
            __builtin_trap();
    }
    K7EffectCache::Destroy();
    return 0;
}

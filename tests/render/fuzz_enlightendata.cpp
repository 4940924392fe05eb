// Indirect-lighting data: libFuzzer target for a stored "enl" read from
// outside bytes, then every bound block through the kit's readers and a
// frame of its solver. Seeds in tests/data/render/fuzzenlighten are made by
// the enlighten seed test.
//
// A block whose binding failed stays null; a bound block that the kit does
// not take as its own gives no sizes. What the kit takes is lit, solved and
// resampled without reading or writing outside its buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/render/lighting/enlightendata.h"
#include "gameengine/stream/datastream.h"
#include "gameengine/stream/datastreamfactory.h"
#include "platform/lighting/giblocks.h"

namespace {

// The static's initialiser runs on the first call only, so every later input reuses the same
// description. Inside it the order matters: the main thread and the allocators are set up before
// the types are registered, and the description is looked up last.
MetaClassDescription* DataType() {
    static MetaClassDescription* type = [] {
        Thread::InitMainThread();
        Memory::InitializeAllocators();
        Meta::RegisterEngineTypes();
        return GetMetaClassDescription<EnlightenData>();
    }();
    return type;
}

// Caller-owned kit memory, 16-byte aligned.
struct Arena {
    // Each Take gets a vector of its own. When the outer list grows, the inner vectors are moved
    // and keep their storage, so pointers handed out earlier stay good until the arena goes.
    std::vector<std::vector<uint8_t>> mBlocks;
    void* Take(size_t size) {
        // The 16 spare bytes pay for rounding the start up by at most 15. With storage at 0x1008
        // the result is 0x1010, 8 bytes in, and size + 8 bytes are left. A size of 0 still gives a
        // usable address.
        mBlocks.emplace_back(size + 16, 0);
        auto p = reinterpret_cast<uintptr_t>(mBlocks.back().data());
        return reinterpret_cast<void*>((p + 15) & ~uintptr_t(15));
    }
};

void Exercise(const EnlightenSystemData& s, const std::vector<const void*>& all, Arena& arena) {
    const void* ws = s.mpInputWorkspace;
    const void* core = s.mpRadSystemCore;
    const void* materials = s.mpClusterAlbedoWorkspaceMaterial;
    if (!gi::IsKitBlock(ws, gi::eBlock_InputWorkspace) || !gi::IsKitBlock(core, gi::eBlock_RadSystemCore) ||
        !gi::IsKitBlock(materials, gi::eBlock_ClusterMaterial))
        return;
    // A negative size means the visibility block was refused for this workspace, so the system is
    // dropped before any buffer is made.
    if (gi::CalcPrecomputedVisibilityWorkspaceSize(ws, s.mpPrecomputedVisibility) < 0) return;
    // Each buffer's memory is sized by the Calc call that matches its Create call. Both must get
    // the same arguments, or the buffer could outgrow its block.
    void* incident = gi::CreateIncidentLightingBuffer(arena.Take(gi::CalcIncidentLightingBufferSize(ws, 0)), ws, 0);
    void* input = gi::CreateInputLightingBuffer(arena.Take(gi::CalcInputLightingBufferSize(ws, 0)), ws, 0);
    void* bounce = gi::CreateBounceBuffer(arena.Take(gi::CalcBounceBufferSize(ws, 0)), ws, 0);
    void* albedo = gi::CreateAlbedoBuffer(arena.Take(gi::CalcAlbedoBufferSize(ws)), ws);
    void* emissive = gi::CreateEmissiveBuffer(arena.Take(gi::CalcEmissiveBufferSize(ws)), ws);
    void* transparency = gi::CreateTransparencyBuffer(arena.Take(gi::CalcTransparencyBufferSize(ws)), ws);
    void* mw = gi::CreateDynamicMaterialWorkspace(arena.Take(gi::CalcDynamicMaterialWorkspaceSize(materials)), materials);
    gi::UpdateAlbedoBuffer(mw, materials, albedo);
    gi::UpdateEmissiveBuffer(mw, materials, emissive);
    gi::UpdateTransparencyBuffer(mw, materials, transparency);
    gi::LightRecord light;
    light.mColour[0] = light.mColour[1] = light.mColour[2] = 1.0f;
    light.mRadius = 100.0f;
    gi::GenerateFalloffTable(1.0f, &light.mFalloff);
    const gi::LightRecord* lights[] = {&light};
    std::vector<uint8_t> scratch(gi::CalcDirectInputLightingScratchSize(lights, 1));
    gi::DirectInputLightingParameters p;
    p.mpInputWorkspace = ws;
    p.mppLights = lights;
    p.mLightCount = 1;
    p.mpIncidentLighting = incident;
    gi::DoDirectInputLighting(p, scratch.data(), scratch.size());
    const float scale[4] = {0.9f, 0.9f, 0.9f, 0.9f};
    // The bounce buffer is still as its Create call left it here; only the resample at the end is
    // given it again.
    gi::DoIndirectInputLightingInternal(ws, incident, bounce, albedo, emissive, transparency, input, scale);
    int32_t w = 0, h = 0;
    if (!gi::GetOutputSize(core, &w, &h)) return;
    // Two images of 4 bytes a texel share this block, irradiance first. A 4 x 2 output takes 64
    // bytes, with direction starting at byte 32 and a pitch of 16.
    std::vector<uint8_t> images(size_t(w) * size_t(h) * 8);
    std::vector<const void*> list(size_t(gi::GetInputWorkspaceListLength(core)));
    std::vector<const void*> inputs = all;
    inputs.push_back(input);
    gi::PrepareInputLightingList(core, inputs.data(), int32_t(inputs.size()), list.data());
    std::vector<uint8_t> persistent(gi::CalcRequiredPersistentDataSize(core) + 16);
    gi::IrradianceOutput out;
    out.mpIrradiance = images.data();
    out.mpDirection = images.data() + size_t(w) * size_t(h) * 4;
    out.mPitch = uint32_t(w) * 4;
    // The bounce is resampled only from a solve that succeeded, with the same pitch, format and
    // scale values the solve was given.
    if (gi::SolveIrradianceTask(core, list.data(), persistent.data(), gi::eOutput_Rgba8, 1.0f, 0.125f, out))
        gi::DoResampleBounce(core, persistent.data(), bounce, images.data(), w, h, out.mPitch, gi::eOutput_Rgba8, 1.0f,
                             0.125f, 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MetaClassDescription* type = DataType();
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryBufferStream(Symbol("fuzz.enl"), const_cast<uint8_t*>(data), size);
    MetaStream stream;
    bool compress = false;
    if (!source || !stream.Attach(source, MetaStream::eMode_Read, &compress)) return 0;
    EnlightenData read;
    if (Meta::PerformOperation(&read, type, nullptr, MetaOperation_Serialize, &stream) != eMetaOp_Succeed) return 0;
    Arena arena;
    for (const EnlightenSystemData& s : read.mSystemData) {
        // A bound workspace must point at the start of the system's own stored bytes; null is
        // allowed, since its binding may have failed.
        if (s.mpInputWorkspace && s.mpInputWorkspace != s.mInputWorkspace.mpData) __builtin_trap();
        Exercise(s, {}, arena);
    }
    for (const EnlightenProbeData& p : read.mProbeData) {
        const void* core = p.mpRadProbeSetCore;
        if (!gi::IsKitBlock(core, gi::eBlock_ProbeSetCore)) continue;
        std::vector<uint8_t> a(gi::GetProbeSetOutputSize(core) + 16), b(size_t(gi::GetProbeSetProbeCount(core)) * 48 + 16);
        // Every input stays null, so probe sets are solved with no input lighting at all.
        std::vector<const void*> list(size_t(gi::GetInputWorkspaceListLength(core)), nullptr);
        gi::SolveEntireProbeSetTask(core, list.data(), gi::eOutput_ProbeFloat, a.data(), b.data(), 1.0f, -1.0f);
    }
    return 0;
}

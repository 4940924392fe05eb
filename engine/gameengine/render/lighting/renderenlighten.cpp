// The indirect-lighting runtime: the kit's allocator, material commands,
// systems and probe sets with their kit buffers, and the scene's data.
// Frame scheduling and the jobs are renderenlightenjobs.cpp.
#include "gameengine/render/lighting/renderenlighten.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/renderobjects/meshlightprobe.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderthread.h"
#include "platform/lighting/giblocks.h"

// ---- EnlightenMemoryAllocator ----

void* EnlightenMemoryAllocator::Allocate(size_t size, size_t alignment) {
    // A small request grows to its alignment: 4 bytes at alignment 32 takes a 32-byte block, while
    // 100 bytes at alignment 8 stays 100 bytes, aligned to 16.
    return Memory::Alloc(std::max(size, alignment), std::max<size_t>(alignment, 16));
}

void EnlightenMemoryAllocator::Free(void* block) {
    if (block) Memory::Free(block);
}

void* EnlightenMemoryAllocator::Reallocate(void* block, size_t size, size_t alignment) {
    void* fresh = Allocate(size, alignment);
    // The copy stops at the smaller of the old block's size as the heap reports it and the new
    // request, so neither block is overrun.
    if (fresh && block) std::memcpy(fresh, block, std::min(Memory::GetAllocSize(block), std::max(size, alignment)));
    // When the new allocation fails for a nonzero size, the old block is left alone and still
    // belongs to the caller, as with realloc.
    if (fresh || !size) Free(block);
    return fresh;
}

EnlightenMemoryAllocator& EnlightenMemoryAllocator::Get() {
    static EnlightenMemoryAllocator allocator;
    return allocator;
}

// ---- EnlightenCommand ----

EnlightenCommand::EnlightenCommand() {
    std::memset(mInstanceGuid, 0xFF, sizeof mInstanceGuid);
    std::memset(mMaterialGuid, 0xFF, sizeof mMaterialGuid);
}

EnlightenCommand EnlightenCommand::Make(Symbol owner, Symbol material, int32_t kind, const float value[3]) {
    EnlightenCommand c;
    // The constructor filled both identities with ones. The copies below don't write bytes 0-7 of
    // the instance or 0-3 of the material, so those have to be cleared here.
    std::memset(c.mInstanceGuid, 0, sizeof c.mInstanceGuid);
    std::memset(c.mMaterialGuid, 0, sizeof c.mMaterialGuid);
    const uint64_t ownerId = owner.GetCRC(), materialId = material.GetCRC();
    const uint32_t three = 3;
    // The ids are copied as bytes because the struct is not guaranteed the 8-byte alignment a
    // direct 64-bit store would need.
    std::memcpy(c.mInstanceGuid + 8, &ownerId, 8);
    std::memcpy(c.mMaterialGuid + 4, &three, 4);
    std::memcpy(c.mMaterialGuid + 8, &materialId, 8);
    std::memcpy(c.mValue, value, sizeof c.mValue);
    c.mKind = kind;
    return c;
}

gi::Guid EnlightenCommand::GetInstanceGuid() const {
    gi::Guid g;
    std::memcpy(g.mBytes, mInstanceGuid, 16);
    return g;
}

gi::Guid EnlightenCommand::GetMaterialGuid() const {
    gi::Guid g;
    std::memcpy(g.mBytes, mMaterialGuid, 16);
    return g;
}

// ---- Output formats ----

const EnlightenOutputFormat* FindEnlightenOutputFormat(int32_t code, bool kitFormat) {
    // Engine texel format 10 and the kit's format 6 are one RGBA8 texel a
    // block; the kit's format 4 is the probes' float RGBA.
    static const struct {
        // Engine and kit codes are separate numberings, so a code means something only together
        // with this flag: 10 is found as an engine code but not as a kit code.
        bool mbKit;
        EnlightenOutputFormat mFormat;
    } kFormats[] = {
        {false, {10, eSurface_RGBA8, 1, 1, 32}},
        {true, {gi::eOutput_Rgba8, eSurface_RGBA8, 1, 1, 32}},
        {true, {gi::eOutput_ProbeFloat, eSurface_RGBA32F, 1, 1, 128}},
    };
    // The result points into the static table. It stays valid for the whole run and must not be
    // freed.
    for (const auto& f : kFormats)
        if (f.mbKit == kitFormat && f.mFormat.mCode == code) return &f.mFormat;
    return nullptr;
}

// ---- RenderEnlightenSystem ----

namespace {

// A size of zero gives null here; passed on, Allocate would turn it into a 16-byte block.
void* KitAlloc(size_t size) { return size ? EnlightenMemoryAllocator::Get().Allocate(size, 16) : nullptr; }

// Takes the pointer by reference and clears it. Null is accepted, so the destructor can run on a
// system whose Build stopped half way.
void KitFree(void*& block) {
    EnlightenMemoryAllocator::Get().Free(block);
    block = nullptr;
}

}  // namespace

// The object is returned with a reference count of zero, so the caller has to put it in a Ptr at
// once, as SetData does. A failed Build is deleted directly because no one holds a reference yet.
RenderEnlightenSystem* RenderEnlightenSystem::Create(const EnlightenSystemData& data) {
    auto* system = new RenderEnlightenSystem();
    if (!system->Build(data)) {
        delete system;
        return nullptr;
    }
    return system;
}

bool RenderEnlightenSystem::Build(const EnlightenSystemData& s) {
    // The data is referenced, not copied. It has to outlive the system, which the scene ensures by
    // locking the data before it creates any system.
    mpData = &s;
    mName = s.mName;
    mEnvTileName = s.mEnvTileName;
    mpIrradianceTexture = new K7Texture();
    mpIrradianceTexture->mName = "EnlightenTexture";
    const void* ws = s.mpInputWorkspace;
    if (!ws) return false;
    // Blocks written by another kit's precompute cannot be solved here.
    if (!gi::IsKitBlock(ws, gi::eBlock_InputWorkspace) || !gi::IsKitBlock(s.mpRadSystemCore, gi::eBlock_RadSystemCore) ||
        !gi::IsKitBlock(s.mpClusterAlbedoWorkspaceMaterial, gi::eBlock_ClusterMaterial)) {
        EngineLog("Enlighten", "system %016llX: its precomputed blocks are not in this engine's format; it gets "
                  "no indirect lighting", (unsigned long long)s.mName.GetCRC());
        return false;
    }
    const void* core = s.mpRadSystemCore;
    const void* materials = s.mpClusterAlbedoWorkspaceMaterial;
    const int64_t visSize = gi::CalcPrecomputedVisibilityWorkspaceSize(ws, s.mpPrecomputedVisibility);
    // The size is signed and a negative value means failure. It must be tested before the cast to
    // size_t, where -1 would become an enormous request.
    if (visSize < 0) return false;
    mpPrecomputedVisibilityWorkspace =
        gi::CreatePrecomputedVisibilityWorkspace(KitAlloc(size_t(visSize)), ws, s.mpPrecomputedVisibility);
    // The buffers here share one pattern: ask the kit for the size, allocate, let the kit set up
    // the block, keep the pointer it returns. Size query and create call must get the same
    // arguments, or the block may not fit.
    mpInputLighting = gi::CreateInputLightingBuffer(KitAlloc(gi::CalcInputLightingBufferSize(ws, 0)), ws, 0);
    mpIncidentLighting = gi::CreateIncidentLightingBuffer(KitAlloc(gi::CalcIncidentLightingBufferSize(ws, 0)), ws, 0);
    mpBounceBuffer = gi::CreateBounceBuffer(KitAlloc(gi::CalcBounceBufferSize(ws, 0)), ws, 0);
    mpDynamicMaterialWorkspace =
        gi::CreateDynamicMaterialWorkspace(KitAlloc(gi::CalcDynamicMaterialWorkspaceSize(materials)), materials);
    // Kept as a member because each material call that takes a lookup scratch buffer needs this
    // size; GetMaterialLookupSize gives it to code outside the class.
    mMaterialLookupSize = gi::CalcMaterialGuidsLookupWorkspaceSize(materials);
    mpAlbedoBuffer = gi::CreateAlbedoBuffer(KitAlloc(gi::CalcAlbedoBufferSize(ws)), ws);
    mpEmissiveBuffer = gi::CreateEmissiveBuffer(KitAlloc(gi::CalcEmissiveBufferSize(ws)), ws);
    mpTransparencyBuffer = gi::CreateTransparencyBuffer(KitAlloc(gi::CalcTransparencyBufferSize(ws)), ws);
    if (!mpPrecomputedVisibilityWorkspace || !mpInputLighting || !mpIncidentLighting || !mpBounceBuffer ||
        !mpDynamicMaterialWorkspace || !mpAlbedoBuffer || !mpEmissiveBuffer || !mpTransparencyBuffer)
        return false;

    const size_t persistent = gi::CalcRequiredPersistentDataSize(core);
    // This block comes straight from the engine heap with 128-byte alignment, so the destructor
    // returns it through Memory::Free and not through KitFree. A size of zero fails the build.
    mpPersistentData = persistent ? Memory::Alloc(persistent, 128) : nullptr;
    if (!mpPersistentData) return false;
    // Fresh heap memory holds arbitrary bytes; clearing it gives the first solve a defined
    // starting state.
    std::memset(mpPersistentData, 0, persistent);
    if (!gi::GetOutputSize(core, &mOutputWidth, &mOutputHeight)) return false;

    // Every material starts dynamic: grey 0.75 (linear), no emission, opaque.
    std::vector<uint8_t> scratch(std::max<size_t>(mMaterialLookupSize, 1));
    const gi::Guid any = gi::Guid::Any();
    void* mw = mpDynamicMaterialWorkspace;
    gi::InitialiseMaterialAlbedoAsDynamic(mw, any, any, any, scratch.data(), mMaterialLookupSize);
    gi::InitialiseMaterialEmissiveAsDynamic(mw, any, any, any, scratch.data(), mMaterialLookupSize);
    gi::InitialiseMaterialTransparencyAsDynamic(mw, any, any, any, scratch.data(), mMaterialLookupSize);
    // Raising to 2.2 turns the display value into a linear one: 0.75 becomes about 0.53.
    const float grey = std::pow(0.75f, 2.2f);
    const float albedo[4] = {grey, grey, grey, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    gi::SetMaterialAlbedoColour(mw, any, any, any, albedo, scratch.data(), mMaterialLookupSize);
    gi::SetMaterialEmissiveColour(mw, any, any, any, black, scratch.data(), mMaterialLookupSize);
    gi::SetMaterialTransparency(mw, any, any, any, 1.0f, scratch.data(), mMaterialLookupSize);
    // These three calls fill the buffers from the material workspace, so they have to follow the
    // calls that set its colours and transparency.
    gi::InitialiseAlbedoBufferFromMaterialWorkspace(mw, materials, mpAlbedoBuffer);
    gi::InitialiseEmissiveBufferFromMaterialWorkspace(mw, materials, mpEmissiveBuffer);
    gi::InitialiseTransparencyBufferFromMaterialWorkspace(mw, materials, mpTransparencyBuffer);

    // Sample points: position then normal, 16 bytes each, for the GPU.
    mSamplePointCount = gi::GetNumberOfPointsInInputWorkspace(ws);
    const float* positions = gi::GetInputWorkspacePositionArray(ws);
    const float* normals = gi::GetInputWorkspaceNormalArray(ws);
    // A system without sample points is still valid: it keeps a null buffer and Build succeeds.
    if (mSamplePointCount > 0 && positions && normals) {
        // Each point takes two four-float elements, one for the position and one for the normal,
        // hence the doubled count.
        mpSamplePoints = K7GFXBuffer::Create(8, uint32_t(mSamplePointCount) * 2, eGFXPlatformFormat_F32x4,
                                             eGFXPlatformAccess_Immutable);
        auto* bytes = mpSamplePoints ? static_cast<uint8_t*>(mpSamplePoints->AllocateCPUData(
                                           uint32_t(mSamplePointCount) * 2))
                                     : nullptr;
        if (bytes) {
            for (int32_t i = 0; i < mSamplePointCount; ++i) {
                // Source arrays advance four floats a point, the interleaved buffer 32 bytes.
                // Point 3 reads from float 12 of each array and lands at byte 96 for its position
                // and byte 112 for its normal.
                std::memcpy(bytes + size_t(i) * 32, positions + size_t(i) * 4, 16);
                std::memcpy(bytes + size_t(i) * 32 + 16, normals + size_t(i) * 4, 16);
            }
            // Must be set before the call below, because ScheduleSamplePointUpload does nothing
            // unless the flag is up.
            mbSamplePointsPending = true;
            // Uploaded with the frame being built; with none, by the first
            // frame that schedules the system's jobs.
            if (RenderThread::Exists()) ScheduleSamplePointUpload(RenderThread::GetCurrentFrame());
        }
    }
    return true;
}

RenderEnlightenSystem::~RenderEnlightenSystem() {
    K7RenderResource::DestroyAndClear(mpIrradianceTexture);
    KitFree(mpInputLighting);
    KitFree(mpIncidentLighting);
    KitFree(mpBounceBuffer);
    KitFree(mpDynamicMaterialWorkspace);
    KitFree(mpAlbedoBuffer);
    KitFree(mpEmissiveBuffer);
    KitFree(mpTransparencyBuffer);
    KitFree(mpPrecomputedVisibilityWorkspace);
    if (mpPersistentData) Memory::Free(mpPersistentData);
    mpSamplePoints = nullptr;
}

void RenderEnlightenSystem::ModifyRefCount(int32_t delta) {
    // fetch_add returns the count before the change, so delta is added again to get the new one: 1
    // with delta -1 gives 0 and deletes. The acquire-release order lets the deleting thread,
    // possibly a worker, see what the other holders wrote.
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

size_t RenderEnlightenSystem::GetLightVisibilitySize(int32_t engineKind) const {
    static constexpr int32_t kKitType[3] = {gi::eLight_Point, gi::eLight_Spot, gi::eLight_Directional};
    // The range check comes first because the kind indexes the three-entry table directly.
    if (engineKind < 0 || engineKind > 2 || !mpData) return 0;
    return gi::CalcLightVisibilitySize(mpData->mpInputWorkspace, kKitType[engineKind]);
}

void RenderEnlightenSystem::ScheduleSamplePointUpload(RenderFrame* frame) {
    // Returning without a frame leaves the pending flag up, so a later frame can still schedule
    // the upload. Once scheduled, the flag drops and the data is not sent twice.
    if (!frame || !mbSamplePointsPending || !mpSamplePoints) return;
    frame->ScheduleBufferUpload(mpSamplePoints.get());
    mbSamplePointsPending = false;
}

// ---- RenderEnlightenProbeSet ----

RenderEnlightenProbeSet* RenderEnlightenProbeSet::Create(const EnlightenProbeData& data) {
    auto* set = new RenderEnlightenProbeSet();
    set->mpData = &data;
    set->mEnvTileName = data.mEnvTileName;
    set->mProbeCount = gi::GetProbeSetProbeCount(data.mpRadProbeSetCore);
    set->mOutput.assign(gi::GetProbeSetOutputSize(data.mpRadProbeSetCore), 0);
    // 48 bytes is 4 coefficients times 3 channels times 4-byte floats, so 10 probes take 480
    // bytes.
    set->mProbeOutput.assign(size_t(set->mProbeCount) * 48, 0);
    return set;
}

RenderEnlightenProbeSet::~RenderEnlightenProbeSet() {
    if (mpTable) mpTable->ModifyRefCount(-1);
    if (mpPending) mpPending->ModifyRefCount(-1);
}

void RenderEnlightenProbeSet::PublishCoefficients() {
    auto* table = new MeshProbeCoefficientTable();
    // This reference belongs to the set. It travels with the pointer from mpPending to mpTable and
    // is given up when the table is replaced or the set is destroyed.
    table->ModifyRefCount(1);
    const size_t probes = mProbeOutput.size() / 48;
    table->mEntries.resize(probes * 12);
    for (size_t p = 0; p < probes; ++p) {
        // The solver groups by coefficient, the table by channel. For probe 2, green (channel 1),
        // coefficient 3, the value is read from solved[10] and stored in entry 24 + 4 + 3 = 31.
        float solved[12];
        std::memcpy(solved, mProbeOutput.data() + p * 48, 48);
        // Coefficient-major (c0 RGB, c1 RGB, ...) into one row per channel.
        for (size_t channel = 0; channel < 3; ++channel)
            for (size_t k = 0; k < 4; ++k)
                table->mEntries[p * 12 + channel * 4 + k] = solved[k * 3 + channel];
    }
    MeshProbeCoefficientTable* previous;
    {
        // The table is complete before the lock is taken, so the lock covers just the pointer swap
        // and the main thread hardly waits for a worker.
        std::lock_guard<std::mutex> lock(mTableLock);
        previous = mpPending;
        mpPending = table;
    }
    // Never handed out: no one else holds it.
    if (previous) previous->ModifyRefCount(-1);
}

MeshProbeCoefficientTable* RenderEnlightenProbeSet::GetCoefficientTable() {
    MeshProbeCoefficientTable* fresh;
    {
        std::lock_guard<std::mutex> lock(mTableLock);
        fresh = mpPending;
        // Clearing the pointer moves the set's reference to this call, so a later publish cannot
        // release the table that is about to be handed out.
        mpPending = nullptr;
    }
    // With no newer solve, the table from the earlier call is returned again.
    if (fresh) {
        if (mpTable) mpTable->ModifyRefCount(-1);
        mpTable = fresh;
    }
    return mpTable;
}

void RenderEnlightenProbeSet::ModifyRefCount(int32_t delta) {
    if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete this;
}

// ---- RenderEnlightenScene ----

RenderEnlightenScene::~RenderEnlightenScene() {
    // The jobs read the data's blocks, which the lock keeps loaded.
    WaitForJobs();
    Release();
}

void RenderEnlightenScene::Release() {
    // Jobs still running hold their own references; the last one frees.
    mLastResult.Clear();
    mSystems.Clear();
    mProbeSets.Clear();
    mCommands.Clear();
    // Systems and probe sets keep plain pointers into the data, so the lock goes after them. The
    // destructor and SetData both wait for the jobs before calling this.
    mhData.Clear();
}

void RenderEnlightenScene::WaitForJobs() {
    if (!mLastResult.IsEmpty()) JobScheduler::Wait(mLastResult);
}

bool RenderEnlightenScene::SetData(const Handle<EnlightenData>& handle) {
    EnlightenData* data = handle.GetObject();  // stamps the handle and loads it when it can
    if (!data) return false;
    WaitForJobs();
    Release();
    // The lock has to be held before the loops below, since the objects they create keep pointers
    // into the data's arrays.
    mhData = HandleLock<EnlightenData>(handle);
    // A system that cannot be built is left out and the rest close up: if the second of three
    // fails, the third gets index 1. An index into mSystems therefore need not match the data's;
    // FindSystem looks up by name.
    for (int32_t i = 0; i < data->mSystemData.GetSize(); ++i)
        if (RenderEnlightenSystem* s = RenderEnlightenSystem::Create(data->mSystemData[i]))
            mSystems.PushBack(Ptr<RenderEnlightenSystem>(s));
    // By now the previous data is gone and the new data stays locked, but no probe sets are made.
    if (mSystems.IsEmpty()) return false;
    if (mProbeSets.GetCapacity() < data->mProbeData.GetSize())
        mProbeSets.Resize(data->mProbeData.GetSize() - mProbeSets.GetCapacity());
    for (int32_t i = 0; i < data->mProbeData.GetSize(); ++i)
        mProbeSets.PushBack(Ptr<RenderEnlightenProbeSet>(RenderEnlightenProbeSet::Create(data->mProbeData[i])));
    return true;
}

RenderEnlightenSystem* RenderEnlightenScene::FindSystem(Symbol name) const {
    // A linear search where the first match wins. The returned pointer carries no reference, so it
    // must not be kept past the next SetData without one.
    for (const auto& s : mSystems)
        if (s->GetName() == name) return s.get();
    return nullptr;
}

RenderEnlightenProbeSet* RenderEnlightenScene::FindProbeSet(Symbol envTileName) const {
    for (const auto& p : mProbeSets)
        if (p->GetEnvTileName() == envTileName) return p.get();
    return nullptr;
}

void RenderEnlightenScene::PostAlbedoColour(Symbol owner, Symbol material, const Color& c) {
    // Alpha is folded into the colour and not stored: (1, 0.5, 0) at alpha 0.5 is queued as (0.5,
    // 0.25, 0).
    const float v[3] = {c.r * c.a, c.g * c.a, c.b * c.a};
    // Commands are appended without merging, so two changes to one material both stay queued, in
    // the order they were posted.
    mCommands.PushBack(EnlightenCommand::Make(owner, material, EnlightenCommand::eKind_Albedo, v));
}

void RenderEnlightenScene::PostEmissiveColour(Symbol owner, Symbol material, const Color& c) {
    const float v[3] = {c.r * c.a, c.g * c.a, c.b * c.a};
    mCommands.PushBack(EnlightenCommand::Make(owner, material, EnlightenCommand::eKind_Emissive, v));
}

void RenderEnlightenScene::PostTransparency(Symbol owner, Symbol material, float transparency) {
    // The value goes into the first slot unclamped, and the other two are zeroed because a command
    // has room for three floats.
    const float v[3] = {transparency, 0.0f, 0.0f};
    mCommands.PushBack(EnlightenCommand::Make(owner, material, EnlightenCommand::eKind_Transparency, v));
}

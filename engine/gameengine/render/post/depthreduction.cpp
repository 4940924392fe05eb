// DepthReduction::Render and the readback state.
#include "gameengine/render/post/depthreduction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxbuffer.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

constexpr int32_t kFeatureOcclusion = 17;  // render feature "occlusion": the quarter-size linear depth
constexpr uint32_t kRangeParameter = 38, kPreviousRangeParameter = 39;
constexpr uint32_t kOutput0 = 133, kInput0 = 137;
constexpr int32_t kIntermediateUsage = eRenderTargetUsage_RG16;
// The range buffers: read and written by shaders, in GPU memory.
constexpr uint32_t kRangeUsage = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess;
constexpr uint32_t kStagingUsage = 0;

struct CopyRecord {
    K7GFXBuffer* mpDestination;
    K7GFXBuffer* mpSource;
    DepthRangeReadback* mpReadback;
    int32_t mSlot;
};

void CopyRange(RenderView*, uint32_t frameIndex, void* user) {
    const auto* r = static_cast<const CopyRecord*>(user);
    if (!r || !r->mpDestination || !r->mpSource) return;
    r->mpDestination->CopyFrom(r->mpSource, frameIndex);
    if (r->mpReadback) r->mpReadback->mStagingFrame[r->mSlot].store(GFXPlatform::GetFrameNumber());
}

struct LatchRecord {
    DepthRangeReadback* mpReadback;
    int32_t mSlot;
    uint32_t mGeneration;
};

// Render thread: the staging slot's range, when the GPU has finished its
// copy (else it is left for a later frame: nothing waits), kept for the
// recording thread. An empty range (near above far: no depth was seen) or
// a broken one is not kept.
void LatchRange(RenderView*, uint32_t, void* user) {
    const auto* r = static_cast<const LatchRecord*>(user);
    DepthRangeReadback* readback = r ? r->mpReadback : nullptr;
    K7GFXBuffer* staging = readback ? readback->mpStaging[r->mSlot] : nullptr;
    if (!staging || !staging->GetPlatformBuffer()) return;
    if (!GFXPlatform::IsFrameComplete(readback->mStagingFrame[r->mSlot].load(), false)) return;
    float words[2] = {0.0f, 0.0f};
    if (!GFXPlatform::ReadBuffer(words, sizeof words, staging->GetPlatformBuffer())) return;
    if (!std::isfinite(words[0]) || !std::isfinite(words[1]) || !(words[0] <= words[1])) return;
    uint32_t bits[2];
    std::memcpy(bits, words, sizeof bits);
    readback->mLatchedRange.store(uint64_t(bits[0]) | (uint64_t(bits[1]) << 32));
    readback->mLatchedGeneration.store(r->mGeneration + 1u);
}

// A staging buffer is made from data (its usage gives the device nothing
// else to make it from): the frame uploads one zero range into it.
K7GFXBuffer* AcquireStaging(K7GFXBuffer*& buffer, RenderFrame* frame) {
    if (buffer) {
        K7GFXResource::MarkUsedInFrame(buffer, frame ? frame->GetFrameNumber() : 0);
        return buffer;
    }
    K7GFXBuffer* made = K7GFXBuffer::Create(kStagingUsage, 1, eGFXPlatformFormat_F32x2, eGFXPlatformAccess_Readback);
    if (!made) return nullptr;
    made->ModifyRefCount(1);
    if (frame)
        if (void* data = frame->MapBufferForUpload(nullptr, made, 1)) std::memset(data, 0, 8);
    buffer = made;
    return made;
}

DepthRangeReadback* gEngineReadback = nullptr;
DepthReduction::Result gLastEngineResult;

}  // namespace

void DepthRangeReadback::Release() {
    for (K7GFXBuffer*& b : mpRange)
        if (K7GFXBuffer* r = std::exchange(b, nullptr)) r->ModifyRefCount(-1);
    for (K7GFXBuffer*& b : mpStaging)
        if (K7GFXBuffer* r = std::exchange(b, nullptr)) r->ModifyRefCount(-1);
    mRangeSlot = mStagingSlot = 0;
    mStagingWritten = 0;
    for (std::atomic<uint32_t>& f : mStagingFrame) f.store(0);
    mLatchedRange.store(0);
    mLatchedGeneration.store(0);
}

namespace DepthReduction {

void NextSize(int32_t w, int32_t h, uint32_t gx, uint32_t gy, int32_t* nw, int32_t* nh) {
    gx = std::max(gx, 1u);
    gy = std::max(gy, 1u);
    *nw = std::max(int32_t((uint32_t(std::max(w, 0)) + gx - 1) / gx), 1);
    *nh = std::max(int32_t((uint32_t(std::max(h, 0)) + gy - 1) / gy), 1);
}

bool Render(Result* result, RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
            DepthRangeReadback* readback) {
    if (result) *result = Result();
    if (!result || !view || !registry || !readback) return false;
    // 1. The depth source and its size.
    const int32_t source = RenderConfig::IsFeatureEnabled(kFeatureOcclusion) ? eRenderTargetID_LinearDepthQuarter
                                                                             : eRenderTargetID_LinearDepth;
    RenderTargetDesc desc;
    if (!registry->GetTargetDesc(desc, source)) return false;
    int32_t w = desc.mWidth, h = desc.mHeight;

    // 2. The programs and the buffers.
    K7EffectCache* cache = K7EffectCache::Get();
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    const uint32_t frameNumber = views ? views->GetFrameNumber() : 0;
    if (!cache) return false;
    K7EffectCacheProgram* programs[3] = {};
    const char* const names[3] = {"CS_DepthReduction_Pass0_8x8", "CS_DepthReduction_PassN",
                                  "CS_DepthReduction_PassFinal"};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t type = FindEffectTypeByName(names[i]);
        programs[i] = type >= 0 ? cache->GetProgram(frame, frameNumber, type, K7EffectStaticFeatures(), 0,
                                                    GetCurrentEffectQuality(), "ComputeDepthReduction")
                                : nullptr;
        if (!programs[i]) return false;
    }
    const int32_t slot = readback->mRangeSlot, staging = readback->mStagingSlot;
    K7GFXBuffer* current = AcquireFrameFloat2Buffer(readback->mpRange[slot], frame, kRangeUsage,
                                                    eGFXPlatformAccess_Default);
    K7GFXBuffer* other = AcquireFrameFloat2Buffer(readback->mpRange[1 - slot], frame, kRangeUsage,
                                                  eGFXPlatformAccess_Default);
    K7GFXBuffer* copy = AcquireStaging(readback->mpStaging[staging], frame);
    if (!current || !other || !copy) return false;

    // 3. The child view.
    RenderViewParams params;
    params.mpCamera = view->mParams.mpCamera;
    const uint8_t flags[3] = {1, 1, 0};
    RenderView* child = view->AddChildView(flags, params);
    if (!child) return false;
    child->SetName("ComputeDepthReduction");

    // 4. The passes down to one texel. A depth of one group or less is one
    // texel after the first pass, which is no final pass: the final pass then
    // reduces that texel, so that the range buffer is written in every frame
    // that records passes (left unwritten, it would be read back as a range).
    int32_t input = source;
    RenderPass* last = nullptr;
    bool finalRecorded = false;
    for (int32_t i = 0; w > 1 || h > 1 || (i > 0 && !finalRecorded); ++i) {
        RenderPass* pass = child->AddPass(RenderPassParams(), registry);
        if (!pass) return false;
        pass->SetName("ComputeDepthReduction Pass%d", i);
        last = pass;
        K7EffectCacheProgram* program = programs[i == 0 ? 0 : 1];
        K7EffectParameterMask programMask;
        uint32_t group[3] = {8, 8, 1};
        cache->GetPassParameterInfo(program, 0, &programMask, group);
        int32_t nw = 1, nh = 1;
        NextSize(w, h, group[0], group[1], &nw, &nh);
        const bool final = nw == 1 && nh == 1 && i > 0;
        if (final) program = programs[2];
        finalRecorded = final;

        K7EffectParameterMask mask;
        mask.Set(kInput0);
        int32_t output = -1;
        if (final) {
            mask.Set(kRangeParameter);
            mask.Set(kPreviousRangeParameter);
        } else {
            RenderTargetDesc d;
            d.mWidth = nw;
            d.mHeight = nh;
            d.mMipCount = 1;
            d.mUsage = kIntermediateUsage;
            output = RenderView::AddTransientTarget(registry, d);
            RenderView::SetTransientTargetName(registry, output, "DepthReduction Target%d", i);
            mask.Set(kOutput0);
        }
        K7EffectParameterList list;
        if (K7EffectParameterGroup* g = list.AddGroupForMask(child->mpHeap, mask)) {
            if (final) {
                g->SetBufferWithDesc(kPreviousRangeParameter, other, ZeroResourceView());
                g->SetBufferWithDesc(kRangeParameter, current, ZeroResourceView());
            } else {
                g->SetRenderTarget(kOutput0, output, true, ZeroResourceView());
            }
            g->SetRenderTarget(kInput0, input, false, ZeroResourceView());
            g->AddTargetUses(child->mpHeap, registry, &pass->mTargetUses);
        }
        if (GFXDispatch* dispatch = pass->AddDispatchWithParameters(list)) {
            dispatch->mpProgram = program;
            dispatch->mThreads[0] = uint32_t(w);
            dispatch->mThreads[1] = uint32_t(h);
            dispatch->mThreads[2] = 1;
            if (pass->mpCameraParams) dispatch->mParameters.Append(child->mpHeap, pass->mpCameraParams->mParameters);
        }
        if (output >= 0) input = output;
        w = nw;
        h = nh;
    }

    // 5. The copy for the CPU once the last pass has run.
    if (last) {
        if (auto* record = child->mpHeap->New<CopyRecord>(CopyRecord{copy, current, readback, staging}))
            last->AddPostCallback(&CopyRange, record, 0);
        readback->mStagingWritten |= 1u << staging;
    }

    // 6. The slots move on; the staging buffer handed back was written two calls ago.
    readback->mRangeSlot = 1 - slot;
    const int32_t next = (staging + 1) % DepthRangeReadback::kStagingCount;
    result->mpRange = current;
    result->mStagingSlot = next;
    result->mpStaging = readback->mpStaging[next];
    result->mbStagingHoldsRange = result->mpStaging && (readback->mStagingWritten & (1u << next)) != 0;
    readback->mStagingSlot = next;

    // 7. The render thread reads the staging buffer handed back (its copy
    // ran two frames before) before this frame's copy, which the next call
    // hands on, can overwrite it.
    if (result->mbStagingHoldsRange)
        if (auto* latch = child->mpHeap->New<LatchRecord>(LatchRecord{readback, next, readback->mGeneration}))
            child->AddPreCallback(&LatchRange, latch, 0);
    return true;
}

DepthRangeReadback& GetEngineReadback() {
    if (!gEngineReadback) gEngineReadback = new DepthRangeReadback();
    return *gEngineReadback;
}

const Result& GetLastEngineResult() { return gLastEngineResult; }

void SetLastEngineResult(const Result& result) { gLastEngineResult = result; }

void ReleaseEngineReadback() {
    gLastEngineResult = Result();
    delete std::exchange(gEngineReadback, nullptr);
}

void ForgetRanges(DepthRangeReadback& readback) {
    readback.mStagingWritten = 0;
    ++readback.mGeneration;
}

bool GetReadBackRange(const DepthRangeReadback& readback, float range[2]) {
    if (!range || readback.mLatchedGeneration.load() != readback.mGeneration + 1u) return false;
    const uint64_t packed = readback.mLatchedRange.load();
    const uint32_t bits[2] = {uint32_t(packed), uint32_t(packed >> 32)};
    std::memcpy(range, bits, sizeof bits);
    return true;
}

bool GetEngineReadBackRange(float range[2]) { return gEngineReadback && GetReadBackRange(*gEngineReadback, range); }

bool ReadStagingRange(const Result& result, float range[2]) {
    if (!range || !result.mbStagingHoldsRange || !result.mpStaging || !result.mpStaging->GetPlatformBuffer())
        return false;
    const bool take = !RenderThread::CanUseDeviceHere();
    if (take) RenderThread::AcquireDevice();
    float words[2] = {0.0f, 0.0f};
    const bool ok = GFXPlatform::ReadBuffer(words, sizeof words, result.mpStaging->GetPlatformBuffer());
    if (take) RenderThread::ReleaseDevice();
    if (ok) {
        range[0] = words[0];
        range[1] = words[1];
    }
    return ok;
}

}  // namespace DepthReduction

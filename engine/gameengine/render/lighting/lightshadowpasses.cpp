/*
 * Prepares the data and render states with which lights mark pixels, cast shadows and project
 * gobos. Grid jobs wait behind a gate: releasing it lets them fill the caster grids, cancelling it
 * settles their counts in the frame instead. FillShadowGridQuads turns the cells of such a grid
 * into screen quads. Pixels are chosen through the stencil: ObjectGroupCode gives an object's
 * group bits, PlanLightMarks tests them and sets the mark, and SetShadowApplyState draws only on
 * marked pixels. The first two must be given the same group counts.
 */
#include "gameengine/render/lighting/lightshadowpasses.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include <xmmintrin.h>

#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/core/jobtrigger.h"
#include "gameengine/render/k7renderstateblock.h"
#include "gameengine/render/lighting/shadowcamera.h"
#include "gameengine/render/lighting/shadowtilegrid.h"
#include "gameengine/render/renderlog.h"
#include "gameengine/render/renderview.h"
#include "gameengine/render/scenepasses.h"
#include "gameengine/scene/camera.h"

namespace {

// The block's numbering of comparisons and stencil operations.
enum : uint32_t { kCmpEqual = 2, kCmpLessEqual = 3, kCmpNotEqual = 5, kCmpGreaterEqual = 6 };
enum : uint32_t { kStencilKeep = 0, kStencilZero = 1, kStencilReplace = 2 };

using RS = K7RenderStateBlock;

// Group numbers already reported as not fitting the stencil bits.
std::atomic<uint64_t> gSpillLogged{0};

}  // namespace

// The links live in the pass itself, so a pass can be in only one list at a time. Null is ignored.
void LightShadowPassList::Append(LightShadowPass* pass) {
    if (!pass) return;
    pass->mpNext = nullptr;
    pass->mpPrev = mpLast;
    if (mpLast)
        mpLast->mpNext = pass;
    else
        mpFirst = pass;
    mpLast = pass;
    ++mCount;
}

JobHandleBase LightShadowJobs::CreateGate() { return JobTrigger<void*>::Create(nullptr); }

namespace {

void QueueGridJob(LightShadowFrame* frame, const JobHandleBase& gate, GenericJob::Function body, void* record) {
    // Both counts go up before the job exists, since a job whose gate is already triggered may run
    // at once and count down.
    frame->mQueuedJobs.fetch_add(1, std::memory_order_relaxed);
    frame->mCounter.Increment();
    JobHandleBase job = JobScheduler::CreateGenericJobAfterCancelOnFailure(body, record, eJobQueue_Default,
                                                                          JobPriority::Now(), 0, gate);
    job.Clear();
}

// The counter goes last and the frame is not touched afterwards, because whoever waits for zero
// may move on at that point.
void FinishGridJob(LightShadowFrame* frame) {
    frame->mQueuedJobs.fetch_sub(1, std::memory_order_relaxed);
    frame->mCounter.Decrement(true);
}

}  // namespace

// Without a frame there is no counter to charge, so nothing is queued. The job gets the raw
// pointer, so the record must outlive it.
void LightShadowJobs::QueueShadowGridJob(const JobHandleBase& gate, LightShadowCasterRecord* record) {
    if (!record || !record->mpFrame) return;
    QueueGridJob(record->mpFrame, gate, &RunShadowGridJob, record);
}

void LightShadowJobs::QueueGoboGridJob(const JobHandleBase& gate, LightShadowProjectionRecord* record) {
    if (!record || !record->mpFrame) return;
    QueueGridJob(record->mpFrame, gate, &RunGoboGridJob, record);
}

void LightShadowJobs::RunShadowGridJob(void* user) {
    auto* record = static_cast<LightShadowCasterRecord*>(user);
    // Without a grid nothing is added, but the job must still finish or the counter would never
    // return to zero.
    if (record->mpGrid) ShadowCasterGrid::AddCasterSphere(*record->mpGrid, record->mCentre, record->mCorners);
    FinishGridJob(record->mpFrame);
}

void LightShadowJobs::RunGoboGridJob(void* user) {
    auto* record = static_cast<LightShadowProjectionRecord*>(user);
    if (record->mpGrid) ShadowCasterGrid::AddProjection(*record->mpGrid);
    FinishGridJob(record->mpFrame);
}

void LightShadowJobs::ReleaseGate(const JobHandleBase& gate) { JobTrigger<void*>::Trigger(gate); }

// Counts down on behalf of jobs that will not run. The exchange leaves 0, so a second call
// subtracts nothing. The tally belongs to the frame, not the gate: with 5 jobs queued, the counter
// drops by 5 whichever gate is passed.
void LightShadowJobs::CancelGate(LightShadowFrame& frame, const JobHandleBase& gate) {
    const int32_t queued = frame.mQueuedJobs.exchange(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < queued; ++i) frame.mCounter.Decrement(true);
    JobTrigger<void*>::Cancel(gate);
}

// Each split mixes an even and a logarithmic division, weighted by kLambda. With near 1, max 100
// and 4 slices, the second split (t = 0.5) mixes 50.5 with 1 * 100^0.5 = 10. The count is clamped,
// and the number actually used is returned.
int32_t LightShadowCascades::ComputeSlices(int32_t count, float nearClip, float farClip, float maxDistance,
                                           float start[kMaxCascades + 1], float end[kMaxCascades + 1]) {
    const int32_t n = std::clamp(count, 1, kMaxCascades);
    const float N = nearClip;
    // A max distance that is not beyond the near clip (0: unset) would turn
    // the slices around; the shadows then reach the far clip.
    const float M = maxDistance > N ? std::min(maxDistance, farClip) : farClip;
    start[0] = N;
    for (int32_t i = 1; i < n; ++i) {
        const float t = float(i) / float(n);
        // The logarithmic part tends to 0 with the near clip; a near clip of
        // 0 would divide by it.
        const float logPart = N > 0.0f ? N * std::pow(M / N, t) : 0.0f;
        const float split = (1.0f - kLambda) * (N + (M - N) * t) + kLambda * logPart;
        start[i] = split;
        end[i - 1] = split * kOverlap;
    }
    end[n - 1] = M;
    // Entry n is an empty slice from M to M, which is why the arrays hold one entry more than
    // there are slices.
    start[n] = M;
    end[n] = M;
    return n;
}

void LightShadowSetup::SetShadowPassMatrix(LightShadowPass& pass, float shadowBias, Camera& shadowCamera, float size,
                                           float border) {
    // Turns the bias from a distance into a fraction of the depth range: 0.1 over a range of 50
    // gives 0.002. A negative bias or an empty range gives 0.
    const float range = shadowCamera.GetFarClip() - shadowCamera.GetNearClip();
    const float bias = range > 0.0f ? std::max(0.0f, shadowBias / range) : 0.0f;
    Vector3 forward = shadowCamera.GetWorldMatrix().GetRow3(2);
    const float len = std::sqrt(Dot(forward, forward));
    pass.mLightDirection = len > 0.0f ? forward / len : Vector3(0.0f, 0.0f, 1.0f);
    ShadowCamera::ShadowMatrixInTile(pass.mViewToMap, shadowCamera, bias, size, border);
}

void LightShadowSetup::SetShadowApplyState(K7RenderStateBlock& state) {
    RS::SetField(state, eRenderState_StencilEnable, 1);
    // Compares 0 with stencil & 0x80, so only pixels with bit 7 set pass: 0x85 does, 0x05 does
    // not. The write mask of 0 leaves the mark in place.
    RS::SetField(state, eRenderState_StencilFunc, kCmpNotEqual);
    RS::SetField(state, eRenderState_StencilRef, 0);
    RS::SetField(state, eRenderState_StencilReadMask, 0x80);
    RS::SetField(state, eRenderState_StencilWriteMask, 0);
    RS::SetField(state, eRenderState_CullMode, 0);
    RS::SetField(state, eRenderState_DepthTest, 1);
    RS::SetField(state, eRenderState_DepthFunc, kCmpLessEqual);
}

Matrix4 LightShadowSetup::BuildGoboProjection(const Matrix4& lightWorld, float coneAngle) {
    // The light looks along its world +Z like every camera here; its view
    // (the inverse pose) maps that to -Z, where the projection looks.
    Matrix4 view;
    const Vector3 eye = lightWorld.GetRow3(3);
    MatrixLookAtRH(view, eye, eye + lightWorld.GetRow3(2), lightWorld.GetRow3(1));
    Matrix4 projection;
    MatrixPerspectiveFovRH(projection, coneAngle, 1.0f, kGoboNear, kGoboFar);
    // Vectors are rows here, so the view is applied first and must stand on the left.
    return view * projection;
}

void LightShadowSetup::SetGoboColorBlend(LightShadowPass& pass, int32_t blendMode, int32_t renderLayer) {
    BlendMode mode;
    mode.mVal = blendMode;
    RS::SetBlendMode(pass.mState, mode);
    const bool opaque = blendMode == BlendMode::eNormal || blendMode == BlendMode::eAlphaTest;
    RS::SetField(pass.mState, eRenderState_ColorWriteMask, opaque ? 15u : 7u);
    const bool multiplying = blendMode == BlendMode::eMultiply || blendMode == BlendMode::eMultiplyAlphaTest ||
                             blendMode == BlendMode::eMultiplyInverseAlphaTest;
    pass.mBlendFactor = multiplying ? 1.0f : 0.0f;
    pass.mSortKey = MakeDrawSortKey(BlendModeToSortClass(blendMode, 0), renderLayer, 0);
}

// The heap is used only when there is no chunk or the last one is full. If that allocation fails,
// the list stays unchanged and the job is not recorded, so the caller must check the result.
bool MeshDrawList::AppendJob(LinearHeap* heap, const JobHandleBase& job) {
    if (!mpLast || mpLast->mCount >= kChunkHandles) {
        Chunk* chunk = heap ? heap->New<Chunk>() : nullptr;
        if (!chunk) return false;
        if (mpLast)
            mpLast->mpNext = chunk;
        else
            mpFirst = chunk;
        mpLast = chunk;
    }
    mpLast->mHandles[mpLast->mCount++] = job;
    ++mCount;
    return true;
}

// Flags 0x800 with state 0x200 give 12; flags 0xA00 with the same state give 36, as one of the
// three extra flags is set. Without both 0x800 and the state bit the result is 18.
int32_t MeshInstanceIndexFactor(uint32_t flags, uint32_t state) {
    if ((flags & 0x800u) && (state & 0x200u)) return (flags & (0x200u | 0x400u | 0x1000u)) ? 36 : 12;
    return 18;
}

// The first K groups own one bit each and share a single draw; each later group is a number stored
// above those bits and needs its own draw. With 10 groups, K = 2 and a light in groups 0 and 4,
// the first draw tests bit 0 and the second tests the number field (mask 0x3C) for (4 - 2 + 1) <<
// 2 = 12. If no draw results, old marks are not cleared either.
int32_t RenderShadowPass::PlanLightMarks(uint64_t lightGroups, int32_t groupCount, int32_t ownBitGroups,
                                         float maxDistanceDepth, LightMarkDraw out[kMaxMarkDraws]) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    RS base = RS::sDefault;
    RS::SetField(base, eRenderState_ColorWriteMask, 0);
    RS::SetField(base, eRenderState_DepthWrite, 0);
    RS::SetField(base, eRenderState_StencilEnable, 1);
    RS::SetField(base, eRenderState_StencilPassOp, kStencilReplace);
    RS::SetField(base, eRenderState_StencilWriteMask, kLightMark);
    if (maxDistanceDepth > 0.0f) {
        RS::SetField(base, eRenderState_DepthTest, 1);
        // Passes where the stored depth is not greater than the draw's, so surfaces beyond that
        // depth stay unmarked.
        RS::SetField(base, eRenderState_DepthFunc, kCmpGreaterEqual);
    } else {
        RS::SetField(base, eRenderState_DepthTest, 0);
    }
    int32_t count = 0;
    auto add = [&](uint32_t func, uint32_t readMask, uint32_t reference, bool zeroOnFail) {
        if (count >= kMaxMarkDraws) return;
        LightMarkDraw& d = out[count++];
        d.mState = base;
        d.mFunc = func;
        d.mReadMask = readMask;
        d.mReference = reference;
        RS::SetField(d.mState, eRenderState_StencilFunc, func);
        RS::SetField(d.mState, eRenderState_StencilReadMask, readMask);
        RS::SetField(d.mState, eRenderState_StencilRef, reference);
        // Only the first draw zeroes the mark on failing pixels, wiping what was left there
        // before. Later draws must keep it, or they would erase the marks just set. The write mask
        // protects the group bits.
        const uint32_t failOp = zeroOnFail ? kStencilZero : kStencilKeep;
        RS::SetField(d.mState, eRenderState_StencilFailOp, failOp);
        RS::SetField(d.mState, eRenderState_StencilDepthFailOp, failOp);
    };
    uint32_t bits = 0;
    for (int32_t i = 0; i < K; ++i)
        if (lightGroups & (uint64_t(1) << i)) bits |= 1u << i;
    // The reference has no bit inside this read mask, so the test is 0 != (stencil & bits) and one
    // shared group is enough to pass.
    if (bits) add(kCmpNotEqual, bits, kLightMark, true);
    // Only the layout's bits: the G-buffer classes live above them.
    const uint32_t numberMask = ((1u << GroupCodeBits(groups, K)) - 1u) & ~((1u << K) - 1u);
    for (int32_t i = K; i < groups; ++i) {
        if (!(lightGroups & (uint64_t(1) << i))) continue;
        // Numbers start at 1 because 0 means no numbered group. With K = 4, group 7 gives 4 << 4 =
        // 64, which is bit 6 and does not fit.
        const uint32_t number = uint32_t(i - K + 1) << K;
        if (number & ~kGroupBits) {
            // Bits 6 and 7 are not group bits: bit 7 is the mark itself.
            const uint64_t bit = uint64_t(1) << i;
            if (!(gSpillLogged.fetch_or(bit) & bit))
                RenderLog("Light group %d does not fit in stencil bits %d to 5; its pixels are not marked", i, K);
            continue;
        }
        add(kCmpEqual, numberMask, number | kLightMark, count == 0);
    }
    return count;
}

// Finds the fewest bits that hold 0 for none and the numbers 1 to groups - K. For 10 groups and K
// = 2 that is 0 to 8: 3 bits end at 7, so 4 are needed and the result is 6, also the upper limit.
int32_t RenderShadowPass::GroupCodeBits(int32_t groupCount, int32_t ownBitGroups) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    int32_t bits = 0;
    while (bits < 6 && (1 << bits) <= groups - K) ++bits;
    return std::min(6, K + bits);
}

uint32_t RenderShadowPass::ObjectGroupCode(uint64_t objectGroups, bool namesGroups, int32_t groupCount,
                                           int32_t ownBitGroups) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    const uint32_t ownMask = (1u << K) - 1u;
    if (!namesGroups) {
        // An object that names no groups is put in all own-bit groups, but only in the first
        // numbered one, as the number field holds a single value: K = 2 of 10 groups gives 3 | 4 =
        // 7.
        uint32_t code = ownMask;
        if (groups > K) code |= 1u << K;
        return code & kGroupBits;
    }
    uint32_t code = uint32_t(objectGroups) & ownMask;
    for (int32_t i = K; i < groups; ++i) {
        if (!(objectGroups & (uint64_t(1) << i))) continue;
        const uint32_t number = uint32_t(i - K + 1) << K;
        if (!(number & ~kGroupBits)) code |= number;
        // The lowest named group from K up takes the number field and later ones are dropped.
        // Groups 1, 4 and 6 with K = 2 give 2 | 12 = 14.
        break;
    }
    return code;
}

// Each quad is four vertices of five floats (x, y, depth, u, v), so the buffer needs 20 * maxQuads
// floats. Once it is full, the remaining cells are left out.
int32_t FillShadowGridQuads(const ShadowCasterGrid& grid, Camera& camera, float near, float far, float* vertices,
                            int32_t maxQuads) {
    if (!grid.mpCells || !grid.mpFrustum || !vertices || maxQuads <= 0) return 0;
    const int32_t C = grid.mpFrustum->mColumns, R = grid.mpFrustum->mRows;
    if (C <= 0 || R <= 0) return 0;
    static_assert(offsetof(ShadowCasterCell, mMinY) == 4 && offsetof(ShadowCasterCell, mMaxX) == 8 &&
                  offsetof(ShadowCasterCell, mMaxY) == 12);
    // Camera::ProjectDepth with the projection read once.
    const Matrix4& p = camera.GetProjectionMatrix();
    const float pa = p.m[2][2], pb = p.m[3][2], pc = p.m[2][3], pd = p.m[3][3];
    // Screen fractions of a cell's rectangle (x0, y0, x1, y1):
    // ((tile + 1) / 2 + (j, i, j, i)) x (1/C, 1/R, 1/C, 1/R), as
    // (tile + (2j + 1, 2i + 1, ..)) x (1/2C, 1/2R, ..), the whole numbers
    // stepped exactly along the row.
    const float invC = 1.0f / float(C), invR = 1.0f / float(R);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 halfScale = _mm_setr_ps(0.5f * invC, 0.5f * invR, 0.5f * invC, 0.5f * invR);
    const __m128 step = _mm_setr_ps(2.0f, 0.0f, 2.0f, 0.0f);
    int32_t quads = 0;
    float* v = vertices;
    for (int32_t i = 0; i < R; ++i) {
        // The grid counts rows from the top.
        const ShadowCasterCell* row = grid.mpCells + size_t(R - 1 - i) * size_t(C);
        const float rowAt = float(2 * i + 1);
        __m128 at = _mm_setr_ps(1.0f, rowAt, 1.0f, rowAt);
        for (int32_t j = 0; j < C; ++j, at = _mm_add_ps(at, step)) {
            const ShadowCasterCell& cell = row[j];
            // Skips cells whose depth span misses near to far; the negated form also skips NaN
            // depths.
            if (!(cell.mMinDepth <= far && cell.mMaxDepth >= near)) continue;
            if (quads >= maxQuads) return quads;
            const float z = std::max(cell.mMinDepth, near);
            // The view looks along -Z, so the distance z enters negated; the divisor is the clip
            // w.
            const float depth = (-z * pa + pb) / (-z * pc + pd);
            // With C = 4 and j = 1, x bounds of -1 and 1 give (-1 + 3) / 8 = 0.25 and (1 + 3) / 8
            // = 0.5 of the screen, or -0.5 and 0 in clip space.
            const __m128 sxy = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(&cell.mMinX), at), halfScale);
            const __m128 clip = _mm_sub_ps(_mm_add_ps(sxy, sxy), one);  // cx0 cy0 cx1 cy1
            const __m128 flipped = _mm_sub_ps(one, sxy);                // lanes 1 and 3: v0, v1
            const __m128 dsx = _mm_shuffle_ps(_mm_set1_ps(depth), sxy, _MM_SHUFFLE(2, 0, 0, 0));  // d d sx0 sx1
            const __m128 v0 = _mm_shuffle_ps(flipped, flipped, _MM_SHUFFLE(1, 1, 1, 1));
            const __m128 v1 = _mm_shuffle_ps(flipped, flipped, _MM_SHUFFLE(3, 3, 3, 3));
            // (left, top), (left, bottom), (right, bottom), (right, top): x y
            // depth u as one store, v after it (the next store overwrites
            // nothing of it).
            _mm_storeu_ps(v + 0, _mm_shuffle_ps(clip, dsx, _MM_SHUFFLE(2, 0, 3, 0)));
            _mm_store_ss(v + 4, v1);
            _mm_storeu_ps(v + 5, _mm_shuffle_ps(clip, dsx, _MM_SHUFFLE(2, 0, 1, 0)));
            _mm_store_ss(v + 9, v0);
            _mm_storeu_ps(v + 10, _mm_shuffle_ps(clip, dsx, _MM_SHUFFLE(3, 1, 1, 2)));
            _mm_store_ss(v + 14, v0);
            _mm_storeu_ps(v + 15, _mm_shuffle_ps(clip, dsx, _MM_SHUFFLE(3, 1, 3, 2)));
            _mm_store_ss(v + 19, v1);
            v += 20;
            ++quads;
        }
    }
    return quads;
}

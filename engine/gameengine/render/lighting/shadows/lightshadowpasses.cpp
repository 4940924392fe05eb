#include "gameengine/render/lighting/shadows/lightshadowpasses.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include <immintrin.h>

#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/jobs/jobtrigger.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/scene/world/cameras/camera.h"

namespace {

// The block's numbering of comparisons and stencil operations.
enum : uint32_t { kCmpEqual = 2, kCmpLessEqual = 3, kCmpNotEqual = 5, kCmpGreaterEqual = 6 };
enum : uint32_t { kStencilKeep = 0, kStencilZero = 1, kStencilReplace = 2 };

using RS = K7RenderStateBlock;

// Group numbers already reported as not fitting the stencil bits.
std::atomic<uint64_t> gSpillLogged{0};

}  // namespace

void LightShadowPassList::Append(ShadowDrawRecord* pass) {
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
    frame->mQueuedJobs.fetch_add(1, std::memory_order_relaxed);
    frame->mCounter.Increment();
    JobHandleBase job = JobScheduler::CreateGenericJobAfterCancelOnFailure(body, record, eJobQueue_Default,
                                                                          JobPriority::Now(), 0, gate);
    job.Clear();
}

void FinishGridJob(LightShadowFrame* frame) {
    frame->mQueuedJobs.fetch_sub(1, std::memory_order_relaxed);
    frame->mCounter.Decrement(true);
}

}  // namespace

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
    if (record->mpGrid) ShadowCasterGrid::AddCasterSphere(*record->mpGrid, record->mCentre, record->mCorners);
    FinishGridJob(record->mpFrame);
}

void LightShadowJobs::RunGoboGridJob(void* user) {
    auto* record = static_cast<LightShadowProjectionRecord*>(user);
    if (record->mpGrid) ShadowCasterGrid::AddProjection(*record->mpGrid);
    FinishGridJob(record->mpFrame);
}

void LightShadowJobs::ReleaseGate(const JobHandleBase& gate) { JobTrigger<void*>::Trigger(gate); }

void LightShadowJobs::CancelGate(LightShadowFrame& frame, const JobHandleBase& gate) {
    const int32_t queued = frame.mQueuedJobs.exchange(0, std::memory_order_relaxed);
    for (int32_t i = 0; i < queued; ++i) frame.mCounter.Decrement(true);
    JobTrigger<void*>::Cancel(gate);
}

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
    start[n] = M;
    end[n] = M;
    return n;
}

void LightShadowSetup::SetShadowPassMatrix(ShadowDrawRecord& pass, float shadowBias, Camera& shadowCamera, float size,
                                           float border) {
    const float range = shadowCamera.GetFarClip() - shadowCamera.GetNearClip();
    const float bias = range > 0.0f ? std::max(0.0f, shadowBias / range) : 0.0f;
    Vector3 forward = shadowCamera.GetWorldMatrix().GetRow3(2);
    const float len = std::sqrt(Dot(forward, forward));
    pass.mLightDirection = len > 0.0f ? forward / len : Vector3(0.0f, 0.0f, 1.0f);
    ShadowCamera::ShadowMatrixInTile(pass.mViewToMap, shadowCamera, bias, size, border);
}

void LightShadowSetup::SetShadowApplyState(K7RenderStateBlock& state) {
    RS::SetField(state, eRenderState_StencilEnable, 1);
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
    return view * projection;
}

void LightShadowSetup::SetGoboColorBlend(ShadowDrawRecord& pass, int32_t blendMode, int32_t renderLayer) {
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

int32_t RenderShadowPass::PlanLightMarks(uint64_t lightGroups, int32_t groupCount, int32_t ownBitGroups,
                                         float maxDistanceDepth, LightMarkDraw out[kMaxMarkDraws]) {
    const int32_t groups = std::clamp(groupCount, 0, 64);
    const int32_t K = std::clamp(ownBitGroups, 0, std::min(6, groups));
    RS base = RS::sDefault;
    RS::SetField(base, eRenderState_ColorWriteMask, 0);
    RS::SetField(base, eRenderState_DepthWrite, 0);
    RS::SetField(base, eRenderState_StencilEnable, 1);
    RS::SetField(base, eRenderState_StencilPassOp, kStencilReplace);
    RS::SetField(base, eRenderState_StencilWriteMask, LightGroupStencil::kLightMark);
    if (maxDistanceDepth > 0.0f) {
        RS::SetField(base, eRenderState_DepthTest, 1);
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
        const uint32_t failOp = zeroOnFail ? kStencilZero : kStencilKeep;
        RS::SetField(d.mState, eRenderState_StencilFailOp, failOp);
        RS::SetField(d.mState, eRenderState_StencilDepthFailOp, failOp);
    };
    uint32_t bits = 0;
    for (int32_t i = 0; i < K; ++i)
        if (lightGroups & (uint64_t(1) << i)) bits |= 1u << i;
    if (bits) add(kCmpNotEqual, bits, LightGroupStencil::kLightMark, true);
    // Only the layout's bits: the G-buffer classes live above them.
    const uint32_t numberMask = ((1u << LightGroupStencil::GroupCodeBits(groups, K)) - 1u) & ~((1u << K) - 1u);
    for (int32_t i = K; i < groups; ++i) {
        if (!(lightGroups & (uint64_t(1) << i))) continue;
        const uint32_t number = uint32_t(i - K + 1) << K;
        if (number & ~LightGroupStencil::kGroupBits) {
            // Bits 6 and 7 are not group bits: bit 7 is the mark itself.
            const uint64_t bit = uint64_t(1) << i;
            if (!(gSpillLogged.fetch_or(bit) & bit))
                RenderLog("Light group %d does not fit in stencil bits %d to 5; its pixels are not marked", i, K);
            continue;
        }
        add(kCmpEqual, numberMask, number | LightGroupStencil::kLightMark, count == 0);
    }
    return count;
}

namespace {

// What every cell's quad reads: the projection's depth terms, the range,
// and the screen fractions' scale.
struct GridQuadSetup {
    __m128 pa, pb, pc, pd;  // Camera::ProjectDepth with the projection read once
    __m128 near4, far4;
    __m128 one;
    __m128 halfScale;  // 1/2C, 1/2R, 1/2C, 1/2R
    __m128 step;       // one column along the row
    float near, far;
};

// The depths of max(nearest, near), (-z pa + pb) / (-z pc + pd), in each
// lane (each lane rounds as one cell alone does).
inline __m128 ProjectDepths(const GridQuadSetup& k, __m128 nearest) {
    // std::max(nearest, near): near only where it is the greater.
    const __m128 z = _mm_xor_ps(_mm_max_ps(k.near4, nearest), _mm_set1_ps(-0.0f));
    return _mm_div_ps(_mm_add_ps(_mm_mul_ps(z, k.pa), k.pb), _mm_add_ps(_mm_mul_ps(z, k.pc), k.pd));
}

// The nearest depths of four cells, when the depth ranges of all four
// overlap [near, far] (false with a NaN, as one cell at a time).
inline bool FourInRange(const GridQuadSetup& k, const ShadowCasterCell* c, __m128& nearest) {
    const __m128 d01 = _mm_loadh_pi(_mm_loadl_pi(k.one, reinterpret_cast<const __m64*>(&c[0].mMinDepth)),
                                    reinterpret_cast<const __m64*>(&c[1].mMinDepth));
    const __m128 d23 = _mm_loadh_pi(_mm_loadl_pi(k.one, reinterpret_cast<const __m64*>(&c[2].mMinDepth)),
                                    reinterpret_cast<const __m64*>(&c[3].mMinDepth));
    nearest = _mm_shuffle_ps(d01, d23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 furthest = _mm_shuffle_ps(d01, d23, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(nearest, k.far4), _mm_cmpge_ps(furthest, k.near4))) == 15;
}

// A cell's screen fractions (x0, y0, x1, y1): (tile + at) x halfScale, at
// being (2j + 1, 2i + 1, 2j + 1, 2i + 1) for column j of screen row i.
inline __m128 ScreenFractions(const GridQuadSetup& k, const ShadowCasterCell& cell, __m128 at) {
    return _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(&cell.mMinX), at), k.halfScale);
}

// Writes one cell's quad: (left, top), (left, bottom), (right, bottom),
// (right, top), each x y depth u v, as five 16-byte stores. sxy holds the
// cell's screen fractions; lane L of depths is its depth. Clip x and y are
// 2s - 1, u = s and v = 1 - s.
template <int L>
inline void StoreGridQuad(float* v, __m128 sxy, __m128 depths, __m128 one) {
    const __m128 clip = _mm_sub_ps(_mm_add_ps(sxy, sxy), one);               // cx0 cy0 cx1 cy1
    const __m128 flipped = _mm_sub_ps(one, sxy);                             // lanes 1 and 3: v0, v1
    const __m128 uv = _mm_shuffle_ps(sxy, flipped, _MM_SHUFFLE(3, 1, 2, 0));   // u0 u1 v0 v1
    const __m128 ddu = _mm_shuffle_ps(depths, uv, _MM_SHUFFLE(1, 0, L, L));    // d d u0 u1
    const __m128 yyd = _mm_shuffle_ps(clip, depths, _MM_SHUFFLE(L, L, 3, 1));  // cy0 cy1 d d
    const __m128 vvx = _mm_shuffle_ps(uv, clip, _MM_SHUFFLE(2, 0, 3, 2));      // v0 v1 cx0 cx1
    _mm_storeu_ps(v + 0, _mm_shuffle_ps(clip, ddu, _MM_SHUFFLE(2, 0, 3, 0)));  // cx0 cy1 d u0
    _mm_storeu_ps(v + 4, _mm_shuffle_ps(vvx, yyd, _MM_SHUFFLE(2, 0, 2, 1)));   // v1 | cx0 cy0 d
    _mm_storeu_ps(v + 8, _mm_shuffle_ps(uv, clip, _MM_SHUFFLE(1, 2, 2, 0)));   // u0 v0 | cx1 cy0
    _mm_storeu_ps(v + 12, _mm_shuffle_ps(ddu, vvx, _MM_SHUFFLE(3, 0, 3, 0)));  // d u1 v0 | cx1
    _mm_storeu_ps(v + 16, _mm_shuffle_ps(yyd, uv, _MM_SHUFFLE(3, 1, 2, 1)));   // cy1 d u1 v1
}

// The same for two consecutive cells at once, the first in the low half of
// each register and the second in the high half; the ten 16-byte pieces
// are rearranged into five 32-byte stores.
template <int L>
__attribute__((target("avx"), always_inline)) inline void StoreGridQuadPair(float* v, __m256 sxy, __m256 depths,
                                                                           __m256 one) {
    const __m256 clip = _mm256_sub_ps(_mm256_add_ps(sxy, sxy), one);
    const __m256 flipped = _mm256_sub_ps(one, sxy);
    const __m256 uv = _mm256_shuffle_ps(sxy, flipped, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 ddu = _mm256_shuffle_ps(depths, uv, _MM_SHUFFLE(1, 0, L, L));
    const __m256 yyd = _mm256_shuffle_ps(clip, depths, _MM_SHUFFLE(L, L, 3, 1));
    const __m256 vvx = _mm256_shuffle_ps(uv, clip, _MM_SHUFFLE(2, 0, 3, 2));
    const __m256 q0 = _mm256_shuffle_ps(clip, ddu, _MM_SHUFFLE(2, 0, 3, 0));
    const __m256 q1 = _mm256_shuffle_ps(vvx, yyd, _MM_SHUFFLE(2, 0, 2, 1));
    const __m256 q2 = _mm256_shuffle_ps(uv, clip, _MM_SHUFFLE(1, 2, 2, 0));
    const __m256 q3 = _mm256_shuffle_ps(ddu, vvx, _MM_SHUFFLE(3, 0, 3, 0));
    const __m256 q4 = _mm256_shuffle_ps(yyd, uv, _MM_SHUFFLE(3, 1, 2, 1));
    _mm256_storeu_ps(v + 0, _mm256_permute2f128_ps(q0, q1, 0x20));   // first cell: q0 q1
    _mm256_storeu_ps(v + 8, _mm256_permute2f128_ps(q2, q3, 0x20));   // q2 q3
    _mm256_storeu_ps(v + 16, _mm256_blend_ps(q4, q0, 0xF0));         // q4, second cell: q0
    _mm256_storeu_ps(v + 24, _mm256_permute2f128_ps(q1, q2, 0x31));  // q1 q2
    _mm256_storeu_ps(v + 32, _mm256_permute2f128_ps(q3, q4, 0x31));  // q3 q4
}

__attribute__((target("avx"), always_inline)) inline __m256 Both(__m128 low, __m128 high) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// Cells [j, end) of a row one at a time; false once maxQuads are written
// and another cell is in range.
inline bool FillCellsOneByOne(const GridQuadSetup& k, const ShadowCasterCell* row, int32_t& j, int32_t end,
                              __m128& at, float*& v, int32_t& quads, int32_t maxQuads) {
    for (; j < end; ++j, at = _mm_add_ps(at, k.step)) {
        const ShadowCasterCell& cell = row[j];
        if (!(cell.mMinDepth <= k.far && cell.mMaxDepth >= k.near)) continue;
        if (quads >= maxQuads) return false;
        StoreGridQuad<0>(v, ScreenFractions(k, cell, at), ProjectDepths(k, _mm_load_ss(&cell.mMinDepth)), k.one);
        v += 20;
        ++quads;
    }
    return true;
}

// The rows with 128-bit registers, four cells at a time where all four are
// in range and fit, else those four (or the rest of the row) one by one.
int32_t FillGridQuadRows(const GridQuadSetup& k, const ShadowCasterCell* cells, int32_t C, int32_t R, float* v,
                         int32_t maxQuads) {
    const __m128 step2 = _mm_add_ps(k.step, k.step);
    int32_t quads = 0;
    for (int32_t i = 0; i < R; ++i) {
        // The grid counts rows from the top.
        const ShadowCasterCell* row = cells + size_t(R - 1 - i) * size_t(C);
        const float rowAt = float(2 * i + 1);
        __m128 at = _mm_setr_ps(1.0f, rowAt, 1.0f, rowAt);
        for (int32_t j = 0; j < C;) {
            __m128 nearest;
            const bool four = j + 4 <= C && quads + 4 <= maxQuads;
            if (four && FourInRange(k, row + j, nearest)) {
                const ShadowCasterCell* c = row + j;
                const __m128 depths = ProjectDepths(k, nearest);
                const __m128 at1 = _mm_add_ps(at, k.step), at2 = _mm_add_ps(at, step2);
                const __m128 at3 = _mm_add_ps(at1, step2);
                StoreGridQuad<0>(v, ScreenFractions(k, c[0], at), depths, k.one);
                StoreGridQuad<1>(v + 20, ScreenFractions(k, c[1], at1), depths, k.one);
                StoreGridQuad<2>(v + 40, ScreenFractions(k, c[2], at2), depths, k.one);
                StoreGridQuad<3>(v + 60, ScreenFractions(k, c[3], at3), depths, k.one);
                at = _mm_add_ps(at2, step2);
                v += 80;
                quads += 4;
                j += 4;
            } else if (!FillCellsOneByOne(k, row, j, four ? j + 4 : C, at, v, quads, maxQuads)) {
                return quads;
            }
        }
    }
    return quads;
}

// The same rows with 256-bit registers, two cells to a register: the same
// operations on the same values, so the same bits.
__attribute__((target("avx"))) int32_t FillGridQuadRowsAvx(const GridQuadSetup& k, const ShadowCasterCell* cells,
                                                           int32_t C, int32_t R, float* v, int32_t maxQuads) {
    const __m128 step2 = _mm_add_ps(k.step, k.step);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 halfScale = Both(k.halfScale, k.halfScale);
    const __m256 step2x2 = Both(step2, step2);
    int32_t quads = 0;
    for (int32_t i = 0; i < R; ++i) {
        const ShadowCasterCell* row = cells + size_t(R - 1 - i) * size_t(C);
        const float rowAt = float(2 * i + 1);
        __m128 at = _mm_setr_ps(1.0f, rowAt, 1.0f, rowAt);
        for (int32_t j = 0; j < C;) {
            __m128 nearest;
            const bool four = j + 4 <= C && quads + 4 <= maxQuads;
            if (four && FourInRange(k, row + j, nearest)) {
                const ShadowCasterCell* c = row + j;
                const __m128 depths = ProjectDepths(k, nearest);
                // d0 d1 d2 d3 | d1 d2 d3 d0: lane 0 holds cells 0 and 1, lane 2 cells 2 and 3.
                const __m256 dd = Both(depths, _mm_shuffle_ps(depths, depths, _MM_SHUFFLE(0, 3, 2, 1)));
                const __m256 at01 = Both(at, _mm_add_ps(at, k.step));
                const __m256 at23 = _mm256_add_ps(at01, step2x2);
                const __m256 c01 = Both(_mm_loadu_ps(&c[0].mMinX), _mm_loadu_ps(&c[1].mMinX));
                const __m256 c23 = Both(_mm_loadu_ps(&c[2].mMinX), _mm_loadu_ps(&c[3].mMinX));
                StoreGridQuadPair<0>(v, _mm256_mul_ps(_mm256_add_ps(c01, at01), halfScale), dd, one);
                StoreGridQuadPair<2>(v + 40, _mm256_mul_ps(_mm256_add_ps(c23, at23), halfScale), dd, one);
                at = _mm_add_ps(_mm_add_ps(at, step2), step2);
                v += 80;
                quads += 4;
                j += 4;
            } else if (!FillCellsOneByOne(k, row, j, four ? j + 4 : C, at, v, quads, maxQuads)) {
                return quads;
            }
        }
    }
    return quads;
}

}  // namespace

int32_t FillShadowGridQuadsWith(const ShadowCasterGrid& grid, Camera& camera, float near, float far, float* vertices,
                                int32_t maxQuads, bool wide) {
    if (!grid.mpCells || !grid.mpFrustum || !vertices || maxQuads <= 0) return 0;
    const int32_t C = grid.mpFrustum->mColumns, R = grid.mpFrustum->mRows;
    if (C <= 0 || R <= 0) return 0;
    static_assert(sizeof(ShadowCasterCell) == 24 && offsetof(ShadowCasterCell, mMinY) == 4 &&
                  offsetof(ShadowCasterCell, mMaxX) == 8 && offsetof(ShadowCasterCell, mMaxY) == 12 &&
                  offsetof(ShadowCasterCell, mMinDepth) == 16 && offsetof(ShadowCasterCell, mMaxDepth) == 20);
    const Matrix4& p = camera.GetProjectionMatrix();
    GridQuadSetup k;
    k.pa = _mm_set1_ps(p.m[2][2]);
    k.pb = _mm_set1_ps(p.m[3][2]);
    k.pc = _mm_set1_ps(p.m[2][3]);
    k.pd = _mm_set1_ps(p.m[3][3]);
    k.near4 = _mm_set1_ps(near);
    k.far4 = _mm_set1_ps(far);
    k.one = _mm_set1_ps(1.0f);
    // Screen fractions ((tile + 1) / 2 + (j, i, j, i)) x (1/C, 1/R, 1/C, 1/R),
    // as (tile + (2j + 1, 2i + 1, ..)) x (1/2C, 1/2R, ..), the whole numbers
    // stepped exactly along the row.
    const float invC = 1.0f / float(C), invR = 1.0f / float(R);
    k.halfScale = _mm_setr_ps(0.5f * invC, 0.5f * invR, 0.5f * invC, 0.5f * invR);
    k.step = _mm_setr_ps(2.0f, 0.0f, 2.0f, 0.0f);
    k.near = near;
    k.far = far;
    return wide && ShadowGridQuadsCanBeWide() ? FillGridQuadRowsAvx(k, grid.mpCells, C, R, vertices, maxQuads)
                                              : FillGridQuadRows(k, grid.mpCells, C, R, vertices, maxQuads);
}

bool ShadowGridQuadsCanBeWide() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

int32_t FillShadowGridQuads(const ShadowCasterGrid& grid, Camera& camera, float near, float far, float* vertices,
                            int32_t maxQuads) {
    return FillShadowGridQuadsWith(grid, camera, near, far, vertices, maxQuads, true);
}

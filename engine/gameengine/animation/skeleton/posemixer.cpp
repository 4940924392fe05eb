// The skeleton-pose mixer and its layer kernels (four bones per vector
// operation, SSE2 where the compiler has it, the same arithmetic in scalar
// lanes otherwise).
#include "gameengine/animation/skeleton/posemixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gameengine/animation/mixer/transitionmap.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One threshold serves several jobs: the floor for divisors and squared lengths, the upper edge of
// what AnyTiny reports, and the tolerance in StateOfSum. The kernels and the single-record
// shortcut in FinishLayer rely on the same figure, so a change here moves all of them together.
constexpr float kSlack = 1e-6f;

// f(0) .. f(N - 1), written out: the rows of a group stay in registers.
template <class F, int... I>
inline void RowsOf(F&& f, std::integer_sequence<int, I...>) {
    (f(I), ...);
}
// N is fixed at compile time and the fold runs in rising order, so Rows<3>(f) becomes f(0), f(1),
// f(2) with no loop counter.
template <int N, class F>
inline void Rows(F&& f) {
    RowsOf(f, std::make_integer_sequence<int, N>{});
}

// ---------------------------------------------------------------------------
// Four lanes

#if defined(__SSE2__)
struct V4 {
    __m128 v;
};
// The aligned load faults on an address that is not a multiple of 16, so every array handed to the
// kernels has to be 16-byte aligned. The scalar variant further down accepts any float address, so
// a misaligned array shows up only in SSE2 builds.
inline V4 Load(const float* p) { return {_mm_load_ps(p)}; }
inline void Store(float* p, V4 a) { _mm_store_ps(p, a.v); }
inline V4 Splat(float s) { return {_mm_set1_ps(s)}; }
inline V4 operator+(V4 a, V4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline V4 operator-(V4 a, V4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline V4 operator*(V4 a, V4 b) { return {_mm_mul_ps(a.v, b.v)}; }
// When either operand is NaN the result is b, and the scalar variant's x > y ? x : y behaves the
// same. Callers that floor a value therefore pass the floor second: Max(x, slack) turns a NaN lane
// into slack.
inline V4 Max(V4 a, V4 b) { return {_mm_max_ps(a.v, b.v)}; }
// 1 / a and 1 / sqrt(a) from the estimates and one Newton step (relative
// error about 1e-7, well inside what poses carry).
inline V4 Reciprocal(V4 a) {
    // A zero lane estimates to infinity, and 0 * infinity in the Newton step then gives NaN.
    // Callers floor the argument with kSlack first; the same holds for ReciprocalSqrt.
    const __m128 r = _mm_rcp_ps(a.v);
    return {_mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(a.v, r)))};
}
inline V4 ReciprocalSqrt(V4 a) {
    const __m128 r = _mm_rsqrt_ps(a.v);
    const __m128 half = _mm_mul_ps(_mm_set1_ps(0.5f), a.v);
    return {_mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(half, _mm_mul_ps(r, r))))};
}
// a where w > 0, else 0: a record's unwritten bones carry no weight, and
// whatever their rows hold stays out of the sum.
inline V4 WhereWeighted(V4 a, V4 w) { return {_mm_and_ps(a.v, _mm_cmpgt_ps(w.v, _mm_setzero_ps()))}; }
// Some lane in (0, kSlack].
inline bool AnyTiny(V4 w) {
    return _mm_movemask_ps(
               _mm_and_ps(_mm_cmpgt_ps(w.v, _mm_setzero_ps()), _mm_cmple_ps(w.v, _mm_set1_ps(kSlack)))) != 0;
}
// -1 in lanes where a < 0, else 1.
inline V4 SignOfNegative(V4 a) {
    // A dot product of exactly 0 has to give 1 and not 0: the result multiplies quaternions, and a
    // zero sign would erase a rotation whose partner row is empty.
    const __m128 negative = _mm_cmplt_ps(a.v, _mm_setzero_ps());
    return {_mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(-1.0f)), _mm_andnot_ps(negative, _mm_set1_ps(1.0f)))};
}
#else
struct V4 {
    float v[4];
};
inline V4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline void Store(float* p, V4 a) { std::memcpy(p, a.v, sizeof(a.v)); }
inline V4 Splat(float s) { return {{s, s, s, s}}; }
template <class F>
inline V4 Lanes(V4 a, V4 b, F f) {
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
}
inline V4 operator+(V4 a, V4 b) {
    return Lanes(a, b, [](float x, float y) { return x + y; });
}
inline V4 operator-(V4 a, V4 b) {
    return Lanes(a, b, [](float x, float y) { return x - y; });
}
inline V4 operator*(V4 a, V4 b) {
    return Lanes(a, b, [](float x, float y) { return x * y; });
}
inline V4 Max(V4 a, V4 b) {
    return Lanes(a, b, [](float x, float y) { return x > y ? x : y; });
}
inline V4 Div(V4 a, V4 b) {
    return Lanes(a, b, [](float x, float y) { return x / y; });
}
inline V4 Sqrt(V4 a) {
    return {{std::sqrt(a.v[0]), std::sqrt(a.v[1]), std::sqrt(a.v[2]), std::sqrt(a.v[3])}};
}
// True division here against a refined estimate in the SSE2 variant, so the two builds can differ
// in the last bits of a pose.
inline V4 Reciprocal(V4 a) { return Div(Splat(1.0f), a); }
inline V4 ReciprocalSqrt(V4 a) { return Div(Splat(1.0f), Sqrt(a)); }
inline V4 WhereWeighted(V4 a, V4 w) {
    return {{w.v[0] > 0 ? a.v[0] : 0.0f, w.v[1] > 0 ? a.v[1] : 0.0f, w.v[2] > 0 ? a.v[2] : 0.0f,
             w.v[3] > 0 ? a.v[3] : 0.0f}};
}
inline bool AnyTiny(V4 w) {
    bool tiny = false;
    for (float x : w.v)
        tiny |= x > 0.0f && x <= kSlack;
    return tiny;
}
inline V4 SignOfNegative(V4 a) {
    return {{a.v[0] < 0 ? -1.0f : 1.0f, a.v[1] < 0 ? -1.0f : 1.0f, a.v[2] < 0 ? -1.0f : 1.0f,
             a.v[3] < 0 ? -1.0f : 1.0f}};
}
#endif

// Each lane is one bone: a and b hold the x, y, z and w rows of four quaternions, and the result
// is four separate dot products.
inline V4 Dot4(const V4* a, const V4* b) { return (a[0] * b[0] + a[1] * b[1]) + (a[2] * b[2] + a[3] * b[3]); }

float Sum(const float* v, int32_t n) {
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i)
        s += v[i];
    return s;
}

// sum += w over n bones (a multiple of 4); true when some weight lies in
// (0, 1e-6], where a record's average over itself is not the record.
bool AddWeights(float* sum, const float* w, int32_t n) {
    bool tiny = false;
    for (int32_t g = 0; g < n; g += 4) {
        const V4 x = Load(w + g);
        // Load and Store move four floats at a time, so with n not a multiple of 4 the last step
        // would run past the end of both arrays.
        Store(sum + g, Load(sum + g) + x);
        tiny |= AnyTiny(x);
    }
    return tiny;
}

int32_t StateOfSum(float sum, int32_t n) {
    if (sum >= float(n) - kSlack) return SkeletonPoseResult::eMix_All;
    return sum > kSlack ? SkeletonPoseResult::eMix_Some : SkeletonPoseResult::eMix_None;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer kernels

void SkeletonPoseBuffer::BlendLayer(const SkeletonPoseBuffer* const* records, int32_t count, SkeletonPoseBuffer* out,
                                    const Skeleton* skeleton, int32_t boneCount, const float* sum,
                                    PoseMemory& scratch) {
    InitPoseBuffer(*out, skeleton);
    // The caller's count rules where it differs from the skeleton's: the
    // layer pose is read for that many bones.
    if (boneCount > out->mBoneCount || !skeleton) out->mBoneCount = std::max(boneCount, 0);
    // On failure the bone count drops to 0 and the coverage is not set here. FinishLayer
    // recognises the case by the missing transforms and leaves the layer out of the stack.
    if (!AllocPoseBufferWeights(*out, scratch)) {
        out->mBoneCount = 0;
        return;
    }
    const int32_t n = std::min(out->mBoneCount, boneCount);
    // The layer covers fully only if there is at least one record and each of them does; a single
    // partial record makes the layer partial.
    bool full = count > 0;
    for (int32_t k = 0; k < count; ++k)
        full = full && records[k]->mCoverage == SkeletonPoseResult::eCoverage_Full;
    for (int32_t g = 0; g < n / 4; ++g) {
        // Dividing by the sum turns weights into shares. Records weighing 0.5 and 0.25 on a bone
        // sum to 0.75 and get shares of 2/3 and 1/3. For a bone nobody weighs, the floor keeps the
        // reciprocal finite and the zero weight still gives a share of 0.
        const V4 s = Reciprocal(Max(Load(sum + g * 4), Splat(kSlack)));
        V4 weight = Splat(0.0f);
        V4 t[3] = {Splat(0.0f), Splat(0.0f), Splat(0.0f)};
        V4 q[4] = {Splat(0.0f), Splat(0.0f), Splat(0.0f), Splat(0.0f)};
        for (int32_t k = 0; k < count; ++k) {
            // Four bones take 28 floats: three translation rows of four lanes, then four
            // quaternion rows starting at float 12. Contributions are one float per bone, hence
            // the stride of 4 beside it.
            const float* pose = records[k]->mpTransforms + g * 28;
            const V4 w = Load(records[k]->mpContributions + g * 4);
            // The layer's contribution is the strongest weight among its records, not their sum:
            // 0.5 and 0.25 leave 0.5 for the stack to work with.
            weight = Max(weight, w);
            const V4 f = w * s;
            Rows<3>([&](int r) { t[r] = t[r] + WhereWeighted(Load(pose + r * 4), w) * f; });
            V4 rq[4];
            Rows<4>([&](int r) { rq[r] = WhereWeighted(Load(pose + 12 + r * 4), w) * f; });
            // Records after the first join the running sum's hemisphere.
            const V4 sign = k == 0 ? Splat(1.0f) : SignOfNegative(Dot4(q, rq));
            Rows<4>([&](int r) { q[r] = q[r] + rq[r] * sign; });
        }
        // The quaternion is stored as the weighted sum, without being brought back to unit length.
        // BlendLayerStack normalizes once it mixes another layer over it.
        float* o = out->mpTransforms + g * 28;
        Rows<3>([&](int r) { Store(o + r * 4, t[r]); });
        Rows<4>([&](int r) { Store(o + 12 + r * 4, q[r]); });
        Store(out->mpContributions + g * 4, weight);
    }
    out->mCoverage = full ? SkeletonPoseResult::eCoverage_Full : SkeletonPoseResult::eCoverage_Partial;
}

void SkeletonPoseBuffer::BlendLayerStack(const SkeletonPoseBuffer* const* layers, int32_t count,
                                         SkeletonPoseBuffer* result, int32_t boneCount, const float* weights,
                                         uint32_t mixerFlags) {
    // Layers are ordered from highest priority to lowest, as PoseMix::Run appends them. The result
    // starts from the last one and works back to index 0, so the highest priority is mixed in last
    // and has the final say.
    if (count <= 0) return;
    const int32_t n = std::min(boneCount, result->mBoneCount);
    // A single layer is copied, its unweighted bones as zero rows.
    const SkeletonPoseResult* lowest = layers[count - 1];
    // Two ways to weigh a layer. With the flag, its share is its weight over the sum so far: three
    // layers of weight 1 get 1, 1/2 and 1/3 in turn, an even average. Without it, its share is its
    // weight over the bone's figure in weights: 0.25 against 1.0 moves the pose a quarter of the
    // way.
    const bool running = (mixerFlags & AnimationMixerBase::eMixer_SumLayers) != 0;
    const V4 slack = Splat(kSlack);
    // Groups of four bones go through the layers a block at a time: the
    // groups of a block do not wait on each other, only on their own layer
    // before, so their steps overlap.
    constexpr int32_t kBlock = 4;
    struct State {
        V4 t[3], q[4], total, highest, inv;
    };
    State st[kBlock];
    const int32_t groups = n / 4;
    for (int32_t g0 = 0; g0 < groups; g0 += kBlock) {
        // The last block may be short: 6 groups run as one block of 4 and one of 2.
        const int32_t m = std::min(kBlock, groups - g0);
        for (int32_t i = 0; i < m; ++i) {
            const int32_t g = g0 + i;
            State& s = st[i];
            const float* base = lowest->mpTransforms + g * 28;
            s.total = Load(lowest->mpContributions + g * 4);
            // Rows of bones a layer gives no weight are never read.
            Rows<3>([&](int r) { s.t[r] = WhereWeighted(Load(base + r * 4), s.total); });
            Rows<4>([&](int r) { s.q[r] = WhereWeighted(Load(base + 12 + r * 4), s.total); });
            s.highest = s.total;
            // PoseMix::Run passes the result's own contributions as weights, so they have to be
            // read here, before the Store at the end of the block overwrites them. Moving this
            // load into the layer loop is fine, moving it after the final store is not.
            s.inv = Reciprocal(Max(Load(weights + g * 4), slack));
        }
        for (int32_t k = count - 2; k >= 0; --k) {
            for (int32_t i = 0; i < m; ++i) {
                const int32_t g = g0 + i;
                State& s = st[i];
                const float* pose = layers[k]->mpTransforms + g * 28;
                const V4 w = Load(layers[k]->mpContributions + g * 4);
                V4 f;
                if (running) {
                    // The floored sum is kept: it is the output contribution.
                    s.total = Max(s.total + w, slack);
                    f = w * Reciprocal(s.total);
                } else {
                    f = w * s.inv;
                }
                s.highest = Max(s.highest, w);
                Rows<3>(
                    [&](int r) { s.t[r] = s.t[r] + (WhereWeighted(Load(pose + r * 4), w) - s.t[r]) * f; });
                V4 lq[4];
                Rows<4>([&](int r) { lq[r] = WhereWeighted(Load(pose + 12 + r * 4), w); });
                // Here the running rotation is flipped to the layer's side, the reverse of
                // BlendLayer. q and -q are the same rotation, but interpolating between opposite
                // signs would take the long way round or pass near zero length.
                const V4 sign = SignOfNegative(Dot4(s.q, lq));
                Rows<4>([&](int r) { s.q[r] = s.q[r] * sign + (lq[r] - s.q[r] * sign) * f; });
                // The interpolation shortens the quaternion, so it is scaled back to unit length
                // after each layer. For a bone without any rotation yet, the floor gives a factor
                // of about 1000, and 1000 times a zero row stays zero.
                const V4 norm = ReciprocalSqrt(Max(Dot4(s.q, s.q), slack));
                Rows<4>([&](int r) { s.q[r] = s.q[r] * norm; });
            }
        }
        for (int32_t i = 0; i < m; ++i) {
            const int32_t g = g0 + i;
            const State& s = st[i];
            float* o = result->mpTransforms + g * 28;
            Rows<3>([&](int r) { Store(o + r * 4, s.t[r]); });
            Rows<4>([&](int r) { Store(o + 12 + r * 4, s.q[r]); });
            Store(result->mpContributions + g * 4, running ? s.total : s.highest);
        }
    }
}

// ---------------------------------------------------------------------------
// Masks and contributions

namespace {

// With gMixerUseOwnContribution set, an inactive controller counts as 0 and an active one gives
// its own figure. Otherwise the controller works out the figure itself through
// GetActiveContribution. The entry must have a controller, as it is used unchecked.
float EntryContribution(const AnimationMixerValueInfo* entry) {
    const PlaybackController* c = entry->mpController.get();
    if (gMixerUseOwnContribution.Get())
        return c->TestFlags(PlaybackController::eActive) ? c->GetContribution() : 0.0f;
    return c->GetActiveContribution();
}

// Without the mixer flag nothing is skipped. With it, a controller that has a parent is judged by
// its root's pause state, and one without a parent by its own pause flag.
bool Skipped(const AnimationMixerBase* mixer, const AnimationMixerValueInfo* entry) {
    if (!(mixer->mFlags & AnimationMixerBase::eMixer_SkipPausedRoots)) return false;
    const PlaybackController* c = entry->mpController.get();
    return c->GetParent() ? c->IsRootPaused() : c->TestFlags(PlaybackController::ePaused);
}

// Per bone: c, or in (0, 1) through the transition map the remapping of
// the highest-priority group the bone belongs to by at least half.
void BoneContributions(AnimationMixerValueInfo* entry, const Skeleton* skeleton, float c, int32_t n,
                       float* cb) {
    // The fill comes first so that each early return below leaves a complete array, and so that
    // bones past the skeleton's entries up to n keep plain c.
    std::fill(cb, cb + n, c);
    if (!(c > 0.0f && c < 1.0f) || entry->mhTransitionMap.IsEmpty()) return;
    auto* map = static_cast<TransitionMap*>(entry->mhTransitionMap.GetObject());
    if (!map || map->mTransitionRemappers.empty()) return;
    // n may exceed the number of skeleton entries, and the membership lookup must stay inside the
    // entries.
    const int32_t joints = std::min(skeleton->mEntries.GetSize(), n);
    for (int32_t b = 0; b < joints; ++b) {
        const auto& membership = skeleton->mEntries[b].mResourceGroupMembership;
        if (membership.empty()) continue;
        int32_t best = -1;
        const TransitionRemapper* chosen = nullptr;
        for (const auto& [group, info] : map->mTransitionRemappers) {
            auto found = membership.find(group);
            // With group A at priority 2 and membership 0.6, and group B at priority 5 and
            // membership 0.4, B fails the half test and A is chosen. On equal priority the group
            // met first stays. Because best starts at -1, a group with a negative priority is
            // never picked.
            if (found == membership.end() || !(found->second >= 0.5f) || info.mPriority <= best) continue;
            best = info.mPriority;
            chosen = &info.mRemapper;
        }
        if (chosen) cb[b] = chosen->Remap(c);
    }
}

// h = incoming weights x mask x contributions; the full table reads 1.0.
void BoneWeights(const float* weights, const float* mask, const float* cb, int32_t n, float* h) {
    const float* full = GetFullWeightTable();
    // A null pointer and the shared full table mean the same thing, 1.0 at each bone, and neither
    // is read. With both plain the result is cb itself. Otherwise weight 0.5, mask 1.0 and
    // contribution 0.8 give 0.4.
    const bool plainWeights = !weights || weights == full, plainMask = !mask || mask == full;
    if (plainWeights && plainMask) {
        std::memcpy(h, cb, size_t(n) * sizeof(float));
        return;
    }
    for (int32_t b = 0; b < n; ++b)
        h[b] = (plainWeights ? 1.0f : weights[b]) * (plainMask ? 1.0f : mask[b]) * cb[b];
}

// b is applied in a's frame: its translation is turned by a's rotation before it is added. The
// order of the arguments therefore matters, and the pose accumulated so far goes first.
Transform ComposeAdditive(const Transform& a, const Transform& b) {
    return Transform(a.mRot * b.mRot, a.mTrans + b.mTrans * a.mRot);
}

Transform ScaledAdditive(const Transform& b, float e) {
    // Scaling runs from the identity towards b, and the identity takes b's sign so that the
    // shorter arc is used. For w = 0.6, x = 0.8 and e = 0.5 the parts become 0.8 and 0.4 before
    // normalizing. With e = 0 the rotation is the identity and the translation is zero.
    const float sigma = b.mRot.w >= 0.0f ? 1.0f : -1.0f;
    Quaternion q(b.mRot.x * e, b.mRot.y * e, b.mRot.z * e, sigma + (b.mRot.w - sigma) * e);
    const float inv = 1.0f / std::sqrt(std::max(q.LengthSquared(), kSlack));
    return Transform(q * inv, b.mTrans * e);
}

// Sets the controller's additive-visible flag for one evaluation.
class AdditiveVisibleScope {
public:
    // The former state is read before the flag changes, and the destructor puts that state back
    // instead of just clearing the flag, so scopes on one controller can nest. Only a raw pointer
    // is held, so the controller has to outlive the scope.
    AdditiveVisibleScope(PlaybackController* c, bool visible)
        : mpController(c), mbWas(c->TestFlags(PlaybackController::eAdditiveVisible)) {
        visible ? c->SetFlags(PlaybackController::eAdditiveVisible)
                : c->ClearFlags(PlaybackController::eAdditiveVisible);
    }
    ~AdditiveVisibleScope() {
        mbWas ? mpController->SetFlags(PlaybackController::eAdditiveVisible)
              : mpController->ClearFlags(PlaybackController::eAdditiveVisible);
    }
    // A copy would restore the flag a second time, possibly after someone else had set it.
    AdditiveVisibleScope(const AdditiveVisibleScope&) = delete;
    AdditiveVisibleScope& operator=(const AdditiveVisibleScope&) = delete;

private:
    PlaybackController* mpController;
    bool mbWas;
};

// One evaluation of a mixer over several entries.
struct PoseMix {
    // ComputeValue fills the first five members by position in a braced list, so their order is
    // part of the interface; members with defaults belong after them.
    AnimationMixer<SkeletonPose>* mpMixer;
    SkeletonPoseResult* mpResult;
    PoseMemory& mMemory;
    // Has to be a multiple of 4. Weigh and FinishLayer store four floats per step up to this
    // count, so 6 would write 8 floats.
    int32_t mN;
    const float* mpWeights;
    float* mpS = nullptr;  // the open layer's weight sum
    float* mpH = nullptr;  // the entry's weights
    // The entry's contribution per bone. It is left stale while mbUniform is set, so read it
    // through ContributionAt.
    float* mpCB = nullptr;
    float* mpE = nullptr;  // additive pass-through
    float* mpW = nullptr;  // the open layer's weakest additive mix
    SkeletonPoseResult* mpRecords = nullptr;
    const SkeletonPoseResult** mpRecordList = nullptr;
    bool* mpRecordMade = nullptr;
    SkeletonPoseResult* mpLayers = nullptr;
    const SkeletonPoseResult** mpLayerList = nullptr;
    int32_t mLayers = 0;
    // Also the index of the next free slot in mpRecords. Since Admit alone advances it, the open
    // layer's k records are the k slots just before it.
    int32_t mUsed = 0;       // records admitted so far
    bool mbUniform = false;  // the entry's contribution is mUniform at every bone
    float mUniform = 0.0f;
    // Set once some admitted weight of the open layer lies in (0, kSlack]; it forbids the
    // single-record shortcut in FinishLayer.
    bool mbTinyWeight = false;
    bool mbHFilled = false;  // mpH holds mFilledWith at every bone
    float mFilledWith = 0.0f;

    // Room for one record and one layer per active entry is enough: an entry is admitted at most
    // once, and a layer closes with at least one record. Pose buffers are not allocated here but
    // as Record and BlendLayer need them. On false, Run must not be called.
    bool Prepare(int32_t active) {
        mpS = mMemory.AllocFloats(mN);
        mpH = mMemory.AllocFloats(mN);
        mpCB = mMemory.AllocFloats(mN);
        mpRecords =
            static_cast<SkeletonPoseResult*>(mMemory.Alloc(sizeof(SkeletonPoseResult) * size_t(active)));
        mpLayers =
            static_cast<SkeletonPoseResult*>(mMemory.Alloc(sizeof(SkeletonPoseResult) * size_t(active)));
        mpRecordList = static_cast<const SkeletonPoseResult**>(mMemory.Alloc(sizeof(void*) * size_t(active)));
        mpLayerList = static_cast<const SkeletonPoseResult**>(mMemory.Alloc(sizeof(void*) * size_t(active)));
        mpRecordMade = static_cast<bool*>(mMemory.Alloc(size_t(active)));
        if (!mpS || !mpH || !mpCB || !mpRecords || !mpLayers || !mpRecordList || !mpLayerList ||
            !mpRecordMade)
            return false;
        std::fill(mpS, mpS + mN, 0.0f);
        for (int32_t i = 0; i < active; ++i) {
            new (&mpRecords[i]) SkeletonPoseResult();
            new (&mpLayers[i]) SkeletonPoseResult();
            mpRecordMade[i] = false;
        }
        return true;
    }

    // The next entry's record. Each admitted entry keeps its own, so that
    // a layer of one record can stand for itself.
    SkeletonPoseResult* Record(bool additive) {
        const int32_t k = mUsed;
        SkeletonPoseResult* r = &mpRecords[k];
        // The slot was allocated for an entry that Admit then turned away for having no coverage.
        // Its buffers are used again, with the weights cleared because that entry may have written
        // to them.
        if (mpRecordMade[k]) {
            r->ResetWeights(additive);
            return r;
        }
        if (!r->AllocateForOutput(mMemory, mpResult->mpSkeleton, mN)) return nullptr;
        r->ResetWeights(additive);
        mpRecordMade[k] = true;
        return r;
    }

    // The entry's contribution per bone into mpCB and its weights into mpH.
    void Weigh(AnimationMixerValueInfo* entry, const float* mask) {
        const float c = EntryContribution(entry);
        const float* full = GetFullWeightTable();
        // Without remapping, full weights and a full mask: one figure for all.
        mbUniform = !(c > 0.0f && c < 1.0f && !entry->mhTransitionMap.IsEmpty()) &&
                    (!mpWeights || mpWeights == full) && (!mask || mask == full);
        mUniform = c;
        if (mbUniform) {
            // The entry before may have left the same figure.
            if (mbHFilled && mFilledWith == c) return;
            const V4 v = Splat(c);
            for (int32_t b = 0; b < mN; b += 4)
                Store(mpH + b, v);
            mbHFilled = true;
            mFilledWith = c;
            return;
        }
        mbHFilled = false;
        BoneContributions(entry, mpResult->mpSkeleton, c, mN, mpCB);
        BoneWeights(mpWeights, mask, mpCB, mN, mpH);
    }
    float ContributionAt(int32_t b) const { return mbUniform ? mUniform : mpCB[b]; }

    // Blends the open layer; answers whether it covered fully.
    bool FinishLayer(int32_t k) {
        // Needs k > 0, which the callers test first. The layer's records are the last k admitted
        // ones.
        SkeletonPoseResult* first = &mpRecords[mUsed - k];
        SkeletonPoseResult* layer = first;
        // The tiny-weight test matters because of the floor: a lone weight of 5e-7 is divided by
        // 1e-6, so BlendLayer would give half the record, not the record itself.
        if (k == 1 && !mbTinyWeight) {
            // One record weighed by itself is its own blend: every weight
            // is 0 or above the floor, so the average is the record.
            if (layer->mCoverage != SkeletonPoseResult::eCoverage_Full)
                layer->mCoverage = SkeletonPoseResult::eCoverage_Partial;
        } else {
            layer = &mpLayers[mLayers];
            for (int32_t i = 0; i < k; ++i)
                mpRecordList[i] = first + i;
            SkeletonPoseBuffer::BlendLayer(mpRecordList, k, layer, mpResult->mpSkeleton, mN, mpS, mMemory);
            if (mN > 0 && !layer->mpTransforms) return false;
        }
        mpLayerList[mLayers++] = layer;
        SkeletonPoseResult* result = mpResult;
        if (layer->mCoverage == SkeletonPoseResult::eCoverage_Full) {
            result->mCoverage = SkeletonPoseResult::eCoverage_Full;
            // A full layer replaces the contributions gathered so far, while a partial one below
            // raises them by maximum: 0.3 and then 0.6 leave 0.6. These figures become the
            // divisors in BlendLayerStack. The maximum also takes in whatever the result held on
            // entry.
            std::memcpy(result->mpContributions, layer->mpContributions, size_t(mN) * sizeof(float));
            return true;
        }
        result->mCoverage = SkeletonPoseResult::eCoverage_Partial;
        for (int32_t g = 0; g < mN; g += 4)
            Store(result->mpContributions + g,
                  Max(Load(result->mpContributions + g), Load(layer->mpContributions + g)));
        return false;
    }

    void Admit(const SkeletonPoseResult* r, int32_t& k) {
        if (r->mCoverage == SkeletonPoseResult::eCoverage_None) return;
        // AddWeights stands on the left of || on purpose. With the operands swapped, a flag
        // already set would skip the call and the weights would be missing from mpS.
        mbTinyWeight = AddWeights(mpS, r->mpContributions, mN) || mbTinyWeight;
        ++k;
        ++mUsed;
    }

    // A new layer: no weight summed yet.
    void OpenLayer() {
        std::fill(mpS, mpS + mN, 0.0f);
        mbTinyWeight = false;
    }

    void Run();
};

// Walks the active entries from high to low priority and closes a layer at each change of
// priority. The first loop handles priorities of at least minAdditive and tracks how much additive
// motion still passes; the second handles the rest without it. The layers are stacked at the end.
// The head is used unchecked, so the list must not be empty, and it has to be sorted.
void PoseMix::Run() {
    AnimationMixer<SkeletonPose>* mixer = mpMixer;
    const auto& active = mixer->GetActiveValues();
    const int32_t minAdditive = mixer->GetMinAdditivePriority();
    AnimationMixerValueInfo* entry = active.GetHead();
    int32_t priority = entry->mpController->GetPriority();
    const bool phaseA = priority >= minAdditive;
    int32_t k = 0;
    bool stopped = false;
    if (phaseA) {
        mpE = mMemory.AllocFloats(mN);
        mpW = mMemory.AllocFloats(mN);
        if (!mpE || !mpW) return;
        std::fill(mpE, mpE + mN, 1.0f);
        std::fill(mpW, mpW + mN, 1.0f);
        // F describes mpW, the open layer, and G describes mpE, what all closed layers let
        // through. Both start at 1, matching arrays filled with 1.0. The tests below treat 0 as
        // nothing passing and 2 as a per-bone mixture; 1 needs no work since multiplying by 1.0
        // changes nothing.
        int32_t F = 1, G = 1;
        bool started = false;
        for (; entry; entry = LinkedList<AnimationMixerValueInfo, 0>::Next(entry)) {
            PlaybackController* c = entry->mpController.get();
            if (c->GetPriority() != priority) {
                // The closing layer's weakest mix is folded into the pass-through before the next
                // priority is evaluated, so entries of one priority do not dim each other. A bone
                // with mpE 0.5 and mpW 0.5 goes on with 0.25.
                if (F == 0) {
                    std::fill(mpE, mpE + mN, 0.0f);
                    std::fill(mpW, mpW + mN, 1.0f);
                    G = 0;
                    F = 1;
                } else if (F == 2) {
                    for (int32_t b = 0; b < mN; ++b) {
                        mpE[b] *= mpW[b];
                        mpW[b] = 1.0f;
                    }
                    G = StateOfSum(Sum(mpE, mN), mN);
                    F = 1;
                }
                // Full coverage alone does not end the walk here: lower entries may still add
                // motion while G is not 0. When both hold, nothing below can show, and stopped
                // keeps the second loop from running.
                if (k > 0 && FinishLayer(k) && G == 0) {
                    OpenLayer();
                    k = 0;
                    stopped = true;
                    break;
                }
                priority = c->GetPriority();
                k = 0;
                OpenLayer();
                // entry stays on the first value below the additive range, with priority already
                // set to its own and an empty layer open, so the second loop carries on without
                // closing anything at its first step.
                if (priority < minAdditive) break;
            }
            if (Skipped(mixer, entry)) continue;
            SkeletonPoseResult* r = Record(true);
            if (!r) return;
            const float* mask = entry->GetBoneMask(mpResult->mpSkeleton);
            r->mpBoneMask = mask;
            Weigh(entry, mask);
            {
                AdditiveVisibleScope visible(c, G != 0);
                // The value is evaluated at its own controller's time. The scope ends right after
                // the call, so the flag is back to its former state before the mix figures are
                // read.
                entry->mpValue->ComputeValue(r, c, c->GetTime(), mpH);
            }
            Admit(r, k);
            const float a = c->GetAdditiveMix();
            if (entry->mpValue->TestFlag16() || a != 1.0f) {
                float* resultAdd = mpResult->mpAdditiveTransforms;
                for (int32_t b = 0; b < mN; ++b) {
                    // Example: contribution 0.5, mask 1.0, a = 1.0 and an additive figure of 0
                    // give x = 0.5, so half of what lies below passes. A bone with contribution or
                    // mask 0 gives 1.0 and blocks nothing.
                    const float x = 1.0f + ContributionAt(b) * BoneMaskAt(mask, b) *
                                               (a * r->mpAdditiveContributions[b] - 1.0f);
                    mpW[b] = started ? std::min(mpW[b], x) : x;
                }
                if (resultAdd) {
                    if (!started) {
                        // The first additive pose is copied whole, seven floats per bone. It needs
                        // no scaling: F leaves 1 only together with started being set, so G is
                        // still 1 here.
                        std::memcpy(resultAdd, r->mpAdditiveTransforms, size_t(mN) * 7 * sizeof(float));
                    } else {
                        for (int32_t b = 0; b < mN; ++b) {
                            Transform add = SkeletonPoseResult::GetBone(r->mpAdditiveTransforms, b);
                            // With G at 1 the pass-through is 1.0 throughout and the scaling would
                            // change nothing. Otherwise each bone is weakened by what the higher
                            // priorities let through.
                            if (G != 1) add = ScaledAdditive(add, mpE[b]);
                            TransformSoA4::Set(
                                resultAdd, b,
                                ComposeAdditive(SkeletonPoseResult::GetBone(resultAdd, b), add));
                        }
                    }
                }
                started = true;
                F = StateOfSum(Sum(mpW, mN), mN);
            }
        }
    }
    if (!stopped) {
        for (; entry; entry = LinkedList<AnimationMixerValueInfo, 0>::Next(entry)) {
            PlaybackController* c = entry->mpController.get();
            if (c->GetPriority() != priority) {
                // A fully covering layer ends the walk, and the lower entries are not evaluated at
                // all. k goes back to 0 so that the call after the loop does not close the same
                // layer twice.
                if (k > 0 && FinishLayer(k)) {
                    k = 0;
                    break;
                }
                priority = c->GetPriority();
                k = 0;
                OpenLayer();
            }
            if (Skipped(mixer, entry)) continue;
            SkeletonPoseResult* r = Record(false);
            if (!r) return;
            const float* mask = entry->GetBoneMask(mpResult->mpSkeleton);
            r->mpBoneMask = mask;
            Weigh(entry, mask);
            entry->mpValue->ComputeValue(r, c, c->GetTime(), mpH);
            Admit(r, k);
        }
    }
    // Closes the layer still open when the entries ran out. After a stop or a full layer k is 0
    // and nothing happens.
    if (k > 0) FinishLayer(k);
    if (mLayers > 0)
        SkeletonPoseBuffer::BlendLayerStack(mpLayerList, mLayers, mpResult, mN, mpResult->mpContributions,
                                            mixer->mFlags);
    if (phaseA && mpResult->mpAdditiveContributions) {
        // mpW still holds the last additive layer if no change of priority folded it in, hence the
        // product. When it was folded in, mpW is back at 1.0 and mpE alone counts.
        for (int32_t b = 0; b < mN; ++b)
            mpResult->mpAdditiveContributions[b] = mpW[b] * mpE[b];
        mpResult->mAdditiveCoverage = StateOfSum(Sum(mpResult->mpAdditiveContributions, mN), mN);
    }
}

bool IsCompound(const AnimationValueInterfaceBase* value) {
    // Compares the exact description, so a class derived from the compound does not match.
    // AddValue relies on this before its static_cast.
    return value && value->GetOwnDescription() == GetMetaClassDescription<SkeletonPoseCompoundValue>();
}

// Values the mixer does not keep go when their holder handed them over.
void Refuse(AnimationValueInterfaceBase** value) {
    // The caller's pointer is cleared in either case, but the value is released only if it carries
    // the owned flag; otherwise its owner elsewhere keeps it.
    AnimationValueInterfaceBase* v = *value;
    *value = nullptr;
    if (v && (v->mFlags & eAnimValue_OwnedByHolder)) AnimationMixerBase::ReleaseOwnedValue(&v);
}

}  // namespace

// ---------------------------------------------------------------------------
// The mixer

void AnimationMixer<SkeletonPose>::Prepare(Set<Symbol>* names) {
    // Inactive values are included too, so the names of entries not playing at the moment are also
    // gathered.
    for (const auto* list : {&mActiveValues, &mInactiveValues})
        for (AnimationMixerValueInfo* e = list->GetHead(); e;
             e = LinkedList<AnimationMixerValueInfo, 0>::Next(e))
            if (e->mpValue) e->mpValue->Prepare(names);
}

MetaClassDescription* AnimationMixer<SkeletonPose>::GetOwnDescription() const {
    return GetMetaClassDescription<AnimationMixer<SkeletonPose>>();
}

// Whole poses go to the base mixer as they are. Single Transform tracks are collected in one
// compound per controller and matching flags, so they mix as one pose. Other types are refused. A
// null return does not by itself mean refusal: a track that joins an existing compound returns
// null as well.
MixerHierarchyNode* AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller,
                                                           AnimationValueInterfaceBase** value,
                                                           const HandleBase& transitionMap,
                                                           const float* weight, int32_t flag) {
    if (!value || !*value) return nullptr;
    AnimationValueInterfaceBase* v = *value;
    MetaClassDescription* type = v->GetValueClass();
    if (!controller) {
        Refuse(value);
        return nullptr;
    }
    if (type == GetMetaClassDescription<Transform>()) {
        // Only a compound takes the track: another whole-pose value of the
        // same controller (compressed pose keys) is passed over.
        if (AnimationMixerValueInfo* e = FindEntry(controller, v->TestFlag16(),
                                                   (v->mFlags & eAnimValue_TransientProperty) != 0, &IsCompound)) {
            *value = nullptr;
            // The compound takes the track over, which is why the caller's pointer has just been
            // cleared. For a Transform, weight points to a single float, with null read as 1.0.
            static_cast<SkeletonPoseCompoundValue*>(e->mpValue)->AddEntry(v, weight ? *weight : 1.0f);
            MarkDirty();
            return nullptr;
        }
        auto* compound = new SkeletonPoseCompoundValue();
        if (!compound) {
            Refuse(value);
            return nullptr;
        }
        compound->mName = mName;
        compound->SetType(8);
        compound->mFlags |= eAnimValue_OwnedByHolder | (v->mFlags & (0x180000u | eAnimValue_Additive));
        *value = nullptr;
        compound->AddEntry(v, weight ? *weight : 1.0f);
        AnimationValueInterfaceBase* added = compound;
        // The track's weight already sits in its compound entry, so the compound itself enters
        // with the full table; passing weight again would apply it twice.
        return AnimationMixerBase::AddValue(controller, &added, transitionMap, GetFullWeightTable(), flag);
    }
    if (type != GetMetaClassDescription<SkeletonPose>()) {
        // One flag for the whole process: the first refused type is logged and later ones are
        // dropped silently, whichever mixer they come to.
        static bool sLogged = false;
        if (!sLogged) {
            sLogged = true;
            EngineLog("animation", "skeleton pose mixer %s given a value of %s; refused",
                      mName.AsDebugString(), type ? type->GetCleanTypeName().c_str() : "?");
        }
        Refuse(value);
        return nullptr;
    }
    return AnimationMixerBase::AddValue(controller, value, transitionMap, weight, flag);
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* out, PlaybackController*, float, const float* weights) {
    auto* result = static_cast<SkeletonPoseResult*>(out);
    // Each early return, including the one for no active entries, leaves the result as the caller
    // prepared it, so it has to hold sensible defaults beforehand.
    if (!result || !result->mpSkeleton || !result->mpTransforms || !result->mpContributions) return;
    // Sorting has to come before the list is read, because PoseMix::Run finds its layers by
    // comparing neighbouring priorities.
    if (mFlags & eAnimValue_NeedsRefresh) SortValues();
    const int32_t active = mActiveValues.GetCount();
    if (active == 0) return;
    const int32_t n = result->mBoneCount;
    // Owns the scratch for this one evaluation. It is declared before the mix so that it outlives
    // it, and the pose itself is written into the result's own arrays.
    PoseMemory memory;
    // A lone entry is evaluated straight into the result, with its weights already applied through
    // h, so no records, layers or stacking are needed.
    if (active == 1) {
        AnimationMixerValueInfo* entry = mActiveValues.GetHead();
        if (Skipped(this, entry)) return;
        PlaybackController* c = entry->mpController.get();
        float* cb = memory.AllocFloats(n);
        float* h = memory.AllocFloats(n);
        if (!cb || !h) return;
        const float* mask = entry->GetBoneMask(result->mpSkeleton);
        BoneContributions(entry, result->mpSkeleton, EntryContribution(entry), n, cb);
        BoneWeights(weights, mask, cb, n, h);
        result->mpBoneMask = mask;
        {
            AdditiveVisibleScope visible(c, true);
            entry->mpValue->ComputeValue(result, c, c->GetTime(), h);
        }
        const float a = c->GetAdditiveMix();
        // With full additive coverage and a = 1.0 the formula gives 1.0 at each bone, so the loop
        // is skipped. Otherwise contribution 0.5, mask 1.0, mix 0.2 and a = 1.0 give 1 + 0.5 *
        // (0.2 - 1) = 0.6.
        if (result->mpAdditiveContributions &&
            (result->mAdditiveCoverage != SkeletonPoseResult::eMix_All || a != 1.0f)) {
            float* mix = result->mpAdditiveContributions;
            for (int32_t b = 0; b < n; ++b)
                mix[b] = 1.0f + cb[b] * BoneMaskAt(mask, b) * (mix[b] * a - 1.0f);
            result->mAdditiveCoverage = StateOfSum(Sum(mix, n), n);
        }
        return;
    }
    PoseMix mix{this, result, memory, n, weights};
    if (!mix.Prepare(active)) return;
    mix.Run();
}

namespace SkeletonPoseMixers {
AnimationMixerBase* Make() { return new AnimationMixer<SkeletonPose>(); }
}  // namespace SkeletonPoseMixers

namespace {

// Made from the mixers' pool and deleted back to it; a mixer is never
// copied through its description (its entries belong to one mixer).
struct SkeletonPoseMixerTypeFunctions {
    using Mixer = AnimationMixer<SkeletonPose>;
    static void Cast(void** object, MetaClassDescription** description) {
        // The void pointer is first turned back into the exact mixer type; the step to the base
        // may then shift the address. Casting straight from void* to the base would skip that
        // shift.
        AnimationValueInterfaceBase* part = static_cast<Mixer*>(*object);
        *description = part->GetOwnDescription();
        *object = part->GetMostDerivedObject();
    }
    static constexpr MetaTypeFunctions kTable{
        &MetaPooledTypeFunctions<Mixer>::New,       &MetaPooledTypeFunctions<Mixer>::Delete,
        &MetaPooledTypeFunctions<Mixer>::Construct, nullptr,
        &MetaPooledTypeFunctions<Mixer>::Destroy,   &Cast};
};

}  // namespace

void MetaType<AnimationMixer<SkeletonPose>>::RegisterMetaClass(MetaClassDescription* d) {
    // Static because its address goes into the description, which is used after this function
    // returns.
    static MetaMemberDescription sBase;
    d->mTypeFunctions = &SkeletonPoseMixerTypeFunctions::kTable;
    d->AddBaseClass(&sBase, "Baseclass_AnimationValueInterfaceBase", 0,
                    GetMetaClassDescription<AnimationValueInterfaceBase>());
}

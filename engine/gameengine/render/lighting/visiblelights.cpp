// Visible lights and the shadow-map schedule.
#include "gameengine/render/lighting/visiblelights.h"

#include <algorithm>
#include <cmath>

#include "gameengine/core/diag/messagelog.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/draw/mipgeneration.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// Works out the counts, size codes, update modes and masks used for lights and shadows, and
// decides which shadow maps are drawn in a frame. The schedule has two stages: Order ranks the
// requests by Priority, cuts them to the budget and writes them as consecutive runs, one per atlas
// page, then Run walks those runs through the caller's drawing callback. The budget is passed by
// reference, so what one call takes is gone for the next.
constexpr float kPi = 3.14159265f;

struct ScheduledPair {
    float mPriority;
    int32_t mIndex;
};

}  // namespace

int32_t VisibleLightRules::LightLimit(int32_t level) { return level >= 0 && level <= 4 ? kMaxLights : 0; }

int32_t VisibleLightRules::ApplyLightLimit(int32_t count, int32_t level, const char* sceneName,
                                           uint32_t& dropped) {
    const int32_t limit = LightLimit(level);
    if (count <= limit) return std::max(count, 0);
    static const Symbol kKey("EnvLightOverflow");
    MessageLog::Printf(1, &kKey, "Scene '%s' has %d lights visible; only %d may be displayed per frame",
                       sceneName ? sceneName : "", count, limit);
    // The first entries survive, so the lights worth keeping must already be in front. With 300
    // lights at level 2, 44 are added and 256 returned; a level outside 0..4 has limit 0 and drops
    // them all.
    dropped += uint32_t(count - limit);
    return limit;
}

int32_t VisibleLightRules::LightsBufferKind(int32_t lodIndex) {
    if (lodIndex == 0) return kLightsBufferHigh;
    if (lodIndex == 1) return kLightsBufferMedium;
    return -1;
}

int32_t VisibleLightRules::ShadowLodValue(int32_t lod, float distanceStep, float distance) {
    if (distanceStep > 0.0f && distance > 0.0f) {
        const float steps = std::floor(distance / distanceStep);
        // The comparison comes before the cast, since converting a huge quotient to an integer is
        // undefined. LOD 2 with step 10 loses 1 at distance 15, and 3 at distance 35, where the
        // clamp gives 0.
        lod -= steps >= 3.0f ? 3 : int32_t(steps);
    }
    return std::clamp(lod, 0, 2);
}

float VisibleLightRules::ProjectedArea(int32_t type, float radius, float coneAngle) {
    if (type == 0) return 4.0f * kPi * radius * radius;
    const float r = radius * std::tan(coneAngle * 0.5f);
    return kPi * r * r;
}

int32_t VisibleLightRules::ShadowSizeCode(int32_t level, int32_t lodValue, float area, int32_t atlasResolution) {
    if (level != 0) return 0;
    // The shadow cache's rule for this resolution: from the smallest block
    // down to the whole page while the block is smaller than the size wanted.
    const uint32_t wanted = ShadowSizeForArea(uint32_t(std::clamp(lodValue, 0, 2)), area);
    const uint32_t resolution = uint32_t(std::max(atlasResolution, 0));
    // Starts at a quarter of the page side and grows. For a page of 2048 and 600 wanted, 512 is
    // too small and 1024 fits, so the code is 1; if even 2048 is too small, the loop still ends at
    // 0.
    int32_t n = 2;
    while (n > 0 && (resolution >> n) < wanted) --n;
    return n;
}

int32_t VisibleLightRules::ShadowUpdateMode(int32_t level, bool regionChanged, bool castersChanged,
                                            bool refreshRequested) {
    // Tested first because Order keeps placed lights whatever the budget. Above level 1 the cached
    // and refresh modes are never reached.
    if (regionChanged) return eUpdate_Placed;
    if (level > 1) return eUpdate_Rerender;
    if (castersChanged) return eUpdate_Rerender;
    return refreshRequested ? eUpdate_Refresh : eUpdate_Cached;
}

void VisibleLightRules::FinishLightBounds(Vector3 min, Vector3 max, int32_t lightCount, Vector3& scale,
                                          Vector3& bias) {
    if (lightCount <= 0) {
        min = Vector3();
        max = Vector3(1e-6f, 1e-6f, 1e-6f);
    }
    const float* lo = &min.x;
    float* hi = &max.x;
    float* s = &scale.x;
    float* b = &bias.x;
    for (int32_t axis = 0; axis < 3; ++axis) {
        hi[axis] = std::max(hi[axis], lo[axis] + 1e-6f);
        s[axis] = 1.0f / (hi[axis] - lo[axis]);
        // Multiplying by scale and adding bias maps the minimum to 0 and the maximum to 1: for -2
        // to 6, scale is 0.125 and bias 0.25.
        b[axis] = -lo[axis] * s[axis];
    }
}

void VisibleLightRules::EnvironmentMaskBit(int32_t index, bool pointLight, int32_t& word, uint32_t& bit) {
    const int32_t i = std::max(index, 0);
    // Spot and point masks alternate word by word: index 37 of a point light gives word 3 and bit
    // 5.
    word = 2 * (i / 32) + (pointLight ? 1 : 0);
    bit = 1u << (i % 32);
}

float ShadowUpdateSchedule::Priority(const ShadowUpdateRequest& request, uint32_t frame) {
    if (request.mMode >= VisibleLightRules::eUpdate_Placed) return kMustRender;
    // A stamp ahead of the frame counts as age 0; the unsigned subtraction would wrap to a huge
    // age.
    const float e = frame > request.mLastRendered ? float(frame - request.mLastRendered) : 0.0f;
    if (request.mMode == VisibleLightRules::eUpdate_Refresh) return (0.04f * e + 0.2f) * request.mCoverage;
    // Age lifts lights that keep losing out. At coverage 0.5 after 10 frames this gives 1.5,
    // against 0.3 for a refresh.
    return (0.2f * e + 1.0f) * request.mCoverage;
}

int32_t ShadowUpdateSchedule::Order(const ShadowUpdateRequest* requests, int32_t count, uint32_t frame,
                                    int32_t& budget, int32_t* order, int32_t* pageCounts) {
    for (int32_t p = 0; p < kMaxPages; ++p)
        pageCounts[p] = 0;
    if (count <= 0 || !requests || !order) return 0;

    constexpr int32_t kOnStack = 512;
    ScheduledPair local[kOnStack];
    TempBuffer buffer;
    ScheduledPair* pairs = local;
    if (count > kOnStack) {
        pairs = static_cast<ScheduledPair*>(buffer.Allocate(int32_t(sizeof(ScheduledPair)) * count,
                                                            alignof(ScheduledPair)));
        if (!pairs) return 0;
    }
    int32_t mustRender = 0;
    for (int32_t i = 0; i < count; ++i) {
        pairs[i] = {Priority(requests[i], frame), i};
        if (requests[i].mMode >= VisibleLightRules::eUpdate_Placed) ++mustRender;
    }
    std::sort(pairs, pairs + count, [](const ScheduledPair& a, const ScheduledPair& b) {
        // The index breaks ties because std::sort is not stable; equal priorities keep request
        // order.
        return a.mPriority > b.mPriority || (a.mPriority == b.mPriority && a.mIndex < b.mIndex);
    });
    int32_t length = count;
    if (budget >= 0) {
        length = std::min(budget, count);
        budget -= length;
    }
    // Placed lights can exceed the budget but are charged only up to it: with budget 3 and 5
    // requests, 4 of them placed, the budget becomes 0 and 4 render.
    const int32_t render = std::min(count, std::max(mustRender, length));

    // By page, each page's lights in priority order.
    for (int32_t i = 0; i < render; ++i) {
        const int32_t page = requests[pairs[i].mIndex].mPage;
        if (page >= 0 && page < kMaxPages) ++pageCounts[page];
    }
    int32_t start[kMaxPages];
    int32_t total = 0;
    for (int32_t p = 0; p < kMaxPages; ++p) {
        start[p] = total;
        total += pageCounts[p];
    }
    for (int32_t i = 0; i < render; ++i) {
        // The page test must match the one in the counting pass, or the starts would not fit.
        // Counts 2, 0, 3 give starts 0, 2, 2.
        const int32_t page = requests[pairs[i].mIndex].mPage;
        if (page >= 0 && page < kMaxPages) order[start[page]++] = pairs[i].mIndex;
    }
    return total;
}

int32_t ShadowUpdateSchedule::Run(const ShadowUpdateRequest* requests, int32_t count, uint32_t frame,
                                  int32_t& budget, const ShadowScheduleTarget& target) {
    if (count <= 0 || !requests || !target.mpRenderLight) return 0;
    constexpr int32_t kOnStack = 512;
    int32_t local[kOnStack];
    TempBuffer buffer;
    int32_t* order = local;
    if (count > kOnStack) {
        order = static_cast<int32_t*>(buffer.Allocate(int32_t(sizeof(int32_t)) * count, alignof(int32_t)));
        if (!order) return 0;
    }
    int32_t pages[kMaxPages];
    const int32_t total = Order(requests, count, frame, budget, order, pages);
    // A page of 4 x 4 cells holds at most 16 regions.
    constexpr int32_t kMaxRegions = 16;
    int32_t drawn = 0, at = 0;
    for (int32_t page = 0; page < kMaxPages; ++page) {
        float regions[kMaxRegions][4];
        int32_t regionCount = 0;
        for (int32_t i = 0; i < pages[page]; ++i) {
            float region[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            // A light that draws nothing is not counted and gets no mips, but the budget Order
            // took is not given back.
            if (!target.mpRenderLight(target.mpUser, order[at + i], region)) continue;
            ++drawn;
            if (target.mbAtlasMips && regionCount < kMaxRegions) {
                regions[regionCount][0] = region[0];
                regions[regionCount][1] = region[1];
                regions[regionCount][2] = region[2];
                regions[regionCount][3] = region[2];
                ++regionCount;
            }
        }
        at += pages[page];
        // One call per page, after its last light, so the mips are built from the finished page.
        if (regionCount > 0 && target.mpView)
            RenderUtility::GenerateAtlasRegionMips(target.mpView, target.mpRegistry, target.mAtlasTarget, page, regions,
                                                   regionCount, target.mQuality);
    }
    (void)total;
    return drawn;
}

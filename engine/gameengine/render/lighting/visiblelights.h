// Visible lights and the shadow-map schedule: the rules the light manager
// applies to the point and spot lights the views see each frame (the
// per-frame light limit and its warning, the removal of lights no view's
// query passed, the lights buffer kind, the sizing of a shadow's atlas
// region, its update mode, the light bounds' scale and bias, the
// environment entry masks) and the order in which the shadow maps that need
// it are rendered within the frame's budget.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

class RenderTargetRegistry;
class RenderView;

struct VisibleLightRules {
    static constexpr int32_t kMaxLights = 256;
    // Parameter buffer kinds of the lights buffer (BufferLightEnvData_High, _Medium).
    static constexpr int32_t kLightsBufferHigh = 16;
    static constexpr int32_t kLightsBufferMedium = 17;
    static constexpr float kMinShadowNear = 0.02f;

    // 256 at quality levels 0..4, 0 at any other level.
    static int32_t LightLimit(int32_t level);
    // The number of the (sorted) lights kept: above the limit, the keyed
    // warning "EnvLightOverflow" names the scene, the count and the limit,
    // and the number dropped is added to `dropped`.
    static int32_t ApplyLightLimit(int32_t count, int32_t level, const char* sceneName, uint32_t& dropped);
    // 16 at LOD index 0, 17 at 1, -1 (no lights buffer) otherwise.
    static int32_t LightsBufferKind(int32_t lodIndex);

    // Removes every light whose view mask ends up empty by moving the last
    // light into its place; `passed(light, view)` answers whether the
    // view's query of the light passed, `mask(light)` is the light's view
    // mask (cleared bit by bit here). Answers the new count.
    template <class Light, class Passed, class Mask>
    static int32_t RemoveHiddenLights(Light* lights, int32_t count, int32_t viewCount, Passed passed, Mask mask) {
        for (int32_t i = 0; i < count;) {
            uint32_t& views = mask(lights[i]);
            for (int32_t v = 0; v < viewCount && v < 32; ++v)
                if ((views & (1u << v)) && !passed(lights[i], v)) views &= ~(1u << v);
            if (views == 0) {
                lights[i] = lights[count - 1];
                --count;
                continue;  // the moved light is looked at next
            }
            ++i;
        }
        return count;
    }

    // The shadow LOD value at level 0: the light's, less one per whole step
    // of distance when it has a step, within 0..2.
    static int32_t ShadowLodValue(int32_t lod, float distanceStep, float distance);
    // 4 pi r^2 for a point light (type 0), pi (r tan(cone / 2))^2 for a spot light.
    static float ProjectedArea(int32_t type, float radius, float coneAngle);
    // The region's size code (0 a whole page of R texels, 1 R/2, 2 R/4):
    // at level 0 the largest code whose R >> n is at least sqrt(area) x 16,
    // 32 or 64 (by LOD value), 0 when none is; a whole page at other levels.
    static int32_t ShadowSizeCode(int32_t level, int32_t lodValue, float area, int32_t atlasResolution);

    // 0 cached, 1 refresh requested, 2 re-render, 3 newly placed or resized.
    enum UpdateMode : int32_t { eUpdate_Cached = 0, eUpdate_Refresh = 1, eUpdate_Rerender = 2, eUpdate_Placed = 3 };
    static int32_t ShadowUpdateMode(int32_t level, bool regionChanged, bool castersChanged, bool refreshRequested);

    // Each maximum raised to at least its minimum + 1e-6 (no lights: 0 to
    // 1e-6); scale = 1 / (max - min), bias = -min x scale.
    static void FinishLightBounds(Vector3 min, Vector3 max, int32_t lightCount, Vector3& scale, Vector3& bias);
    // The word and bit of an environment entry in a slot's light masks:
    // word 2 (index / 32) + 1 for a point light, + 0 for a spot light.
    static void EnvironmentMaskBit(int32_t index, bool pointLight, int32_t& word, uint32_t& bit);
};

// One light of the shadow update list.
struct ShadowUpdateRequest {
    int32_t mLight = 0;  // the caller's light index
    int32_t mMode = 0;   // VisibleLightRules::UpdateMode, above 0
    uint32_t mLastRendered = 0;  // frame stamp of the shadow data
    float mCoverage = 0.0f;      // the light's screen coverage
    int32_t mPage = 0;           // the atlas page of its region
};

// What rendering the scheduled maps needs: the light's own drawing, and
// where the atlas's mips are made when the atlas has them.
struct ShadowScheduleTarget {
    // Draws the light's shadow map views (request index) into its region;
    // true when views were drawn, with the region's offset x, y and size
    // (units of the page) in `region`.
    bool (*mpRenderLight)(void* user, int32_t request, float region[4]) = nullptr;
    void* mpUser = nullptr;
    RenderView* mpView = nullptr;
    RenderTargetRegistry* mpRegistry = nullptr;
    int32_t mAtlasTarget = -1;
    bool mbAtlasMips = false;
    int32_t mQuality = 0;
};

struct ShadowUpdateSchedule {
    static constexpr int32_t kMaxPages = 32;
    static constexpr float kMustRender = 999999.0f;

    // Mode 3: 999999; otherwise, e frames since the last render (at least
    // 0), (0.04 e + 0.2) x coverage for mode 1 and (0.2 e + 1) x coverage for mode 2.
    static float Priority(const ShadowUpdateRequest& request, uint32_t frame);

    // Orders the requests by priority, cuts them to a non-negative budget
    // (which loses what is taken), keeps at least the must-render ones and
    // groups what renders by atlas page (pages 0..31 in order; a light on
    // another page is not rendered). `order` (room for `count`) gets the
    // request indexes, `pageCounts` (32) the number per page. Answers the
    // number of lights to render.
    static int32_t Order(const ShadowUpdateRequest* requests, int32_t count, uint32_t frame, int32_t& budget,
                         int32_t* order, int32_t* pageCounts);
    // Order, then page by page every light's drawing; with atlas mips, the
    // page's mips inside the regions drawn on it. Answers the lights drawn.
    static int32_t Run(const ShadowUpdateRequest* requests, int32_t count, uint32_t frame, int32_t& budget,
                       const ShadowScheduleTarget& target);
};

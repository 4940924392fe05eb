// Visible lights: the per-frame limit and its keyed warning, the removal of
// lights no view's query passed, the lights buffer kinds, the atlas size
// codes, update modes, the light bounds' scale and bias, the environment
// mask words, and the shadow-map schedule within its budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameengine/core/diag/messagelog.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/visiblelights.h"
#include "gameengine/render/gfx/renderview.h"
#include "render/scenepipelinetest.h"

namespace visiblelights_test {
namespace {

TEST(VisibleLightRules, OverflowKeeps256AndWarnsOnceUnderItsKey) {
    MessageLog::Create();
    uint32_t dropped = 7;
    EXPECT_EQ(VisibleLightRules::ApplyLightLimit(300, 0, "adv_forest", dropped), 256);
    EXPECT_EQ(dropped, 51u);
    EXPECT_EQ(VisibleLightRules::ApplyLightLimit(256, 4, "adv_forest", dropped), 256);
    EXPECT_EQ(VisibleLightRules::ApplyLightLimit(10, 5, "adv_forest", dropped), 0);  // no limit at level 5
    EXPECT_EQ(dropped, 61u);
    ASSERT_NE(MessageLog::Get(), nullptr);
    const MessageLog::Entry* entry = MessageLog::Get()->GetOldest();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mKind, 1);
    EXPECT_EQ(entry->mKey, Symbol("EnvLightOverflow").GetCRC());
    EXPECT_EQ(std::string(entry->mText),
              "Scene 'adv_forest' has 300 lights visible; only 256 may be displayed per frame");
    MessageLog::Destroy();
}

TEST(VisibleLightRules, LightsNoViewSeesAreRemovedByTheLastOne) {
    struct Light {
        int id;
        uint32_t views;
        uint32_t passes;  // bit v: view v's query passed
    };
    std::vector<Light> lights = {{0, 3, 1}, {1, 3, 0}, {2, 1, 1}, {3, 2, 0}, {4, 2, 2}};
    const int32_t count = VisibleLightRules::RemoveHiddenLights(
        lights.data(), int32_t(lights.size()), 2, [](const Light& l, int32_t v) { return (l.passes >> v) & 1; },
        [](Light& l) -> uint32_t& { return l.views; });
    ASSERT_EQ(count, 3);
    // 1 fails both views and takes 4's place; then 3 fails and 2 stays.
    EXPECT_EQ(lights[0].id, 0);
    EXPECT_EQ(lights[0].views, 1u);
    EXPECT_EQ(lights[1].id, 4);
    EXPECT_EQ(lights[2].id, 2);
}

TEST(VisibleLightRules, BufferKindsSizeCodesAndUpdateModes) {
    EXPECT_EQ(VisibleLightRules::LightsBufferKind(0), 16);
    EXPECT_EQ(VisibleLightRules::LightsBufferKind(1), 17);
    EXPECT_EQ(VisibleLightRules::LightsBufferKind(2), -1);
    EXPECT_EQ(VisibleLightRules::LightsBufferKind(3), -1);

    const float kPi = 3.14159265f;
    const struct {
        int32_t level, lod, type;
        float radius, cone;
        int32_t resolution, code;
    } sizes[] = {
        // Point of radius 1: sqrt(4 pi) = 3.545; x 16 = 56.7 fits R/4 of 1024.
        {0, 0, 0, 1, 0, 1024, 2},
        // x 64 = 226.9: R/4 = 256 still fits.
        {0, 2, 0, 1, 0, 1024, 2},
        // Radius 3, x 64 = 680.6: only R/2 of 2048 = 1024 (R/4 = 512 too small).
        {0, 2, 0, 3, 0, 2048, 1},
        // Radius 20: larger than every region: a whole page.
        {0, 2, 0, 20, 0, 1024, 0},
        // A spot of radius 4 and a right-angle cone: pi (4 tan 45)^2 = 50.3; x 32 = 226.9 <= 256.
        {0, 1, 1, 4, kPi / 2, 1024, 2},
        {1, 0, 0, 1, 0, 1024, 0},
        {3, 0, 0, 1, 0, 1024, 0},
        {4, 2, 1, 1, 1, 1024, 0},
    };
    for (const auto& s : sizes) {
        const float area = VisibleLightRules::ProjectedArea(s.type, s.radius, s.cone);
        EXPECT_EQ(VisibleLightRules::ShadowSizeCode(s.level, s.lod, area, s.resolution), s.code)
            << s.level << " " << s.radius;
    }
    // The size wanted is the shadow cache's, in whole texels: 256.5 is 256,
    // which a quarter of a 1024 page holds.
    EXPECT_EQ(ShadowSizeForArea(0, 257.0009765625f), 256u);
    EXPECT_EQ(VisibleLightRules::ShadowSizeCode(0, 0, 257.0009765625f, 1024), 2);
    EXPECT_NEAR(VisibleLightRules::ProjectedArea(0, 2, 0), 16 * kPi, 1e-4f);
    EXPECT_NEAR(VisibleLightRules::ProjectedArea(1, 2, kPi / 2), 4 * kPi, 1e-4f);
    // Whole steps of distance lower the LOD value, within 0..2.
    EXPECT_EQ(VisibleLightRules::ShadowLodValue(2, 10, 9.9f), 2);
    EXPECT_EQ(VisibleLightRules::ShadowLodValue(2, 10, 10.0f), 1);
    EXPECT_EQ(VisibleLightRules::ShadowLodValue(2, 10, 1e9f), 0);
    EXPECT_EQ(VisibleLightRules::ShadowLodValue(2, 0, 1e9f), 2);
    EXPECT_EQ(VisibleLightRules::ShadowLodValue(5, 0, 0), 2);

    using R = VisibleLightRules;
    const struct {
        int32_t level;
        bool region, casters, refresh;
        int32_t mode;
    } modes[] = {
        {0, true, false, false, R::eUpdate_Placed},  {3, true, false, false, R::eUpdate_Placed},
        {2, false, false, false, R::eUpdate_Rerender}, {4, false, false, true, R::eUpdate_Rerender},
        {0, false, true, true, R::eUpdate_Rerender},  {1, false, false, true, R::eUpdate_Refresh},
        {1, false, false, false, R::eUpdate_Cached},
    };
    for (const auto& m : modes)
        EXPECT_EQ(R::ShadowUpdateMode(m.level, m.region, m.casters, m.refresh), m.mode) << m.level;
}

TEST(VisibleLightRules, BoundsScaleBiasAndMaskWords) {
    Vector3 scale, bias;
    VisibleLightRules::FinishLightBounds(Vector3(-2, 0, 4), Vector3(2, 0, 9), 3, scale, bias);
    EXPECT_FLOAT_EQ(scale.x, 0.25f);
    EXPECT_FLOAT_EQ(bias.x, 0.5f);
    EXPECT_FLOAT_EQ(scale.y, 1e6f);  // a flat axis is raised by 1e-6
    EXPECT_FLOAT_EQ(scale.z, 0.2f);
    EXPECT_FLOAT_EQ(bias.z, -0.8f);
    // No lights: the box is 0 to 1e-6 whatever was grown.
    VisibleLightRules::FinishLightBounds(Vector3(5, 5, 5), Vector3(-5, -5, -5), 0, scale, bias);
    EXPECT_FLOAT_EQ(scale.x, 1e6f);
    EXPECT_EQ(bias.x, 0.0f);

    const struct {
        int32_t index;
        bool point;
        int32_t word;
        uint32_t bit;
    } masks[] = {{0, true, 1, 1u}, {0, false, 0, 1u}, {31, true, 1, 1u << 31}, {32, true, 3, 1u},
                 {70, false, 4, 1u << 6}, {70, true, 5, 1u << 6}};
    for (const auto& m : masks) {
        int32_t word = -1;
        uint32_t bit = 0;
        VisibleLightRules::EnvironmentMaskBit(m.index, m.point, word, bit);
        EXPECT_EQ(word, m.word) << m.index;
        EXPECT_EQ(bit, m.bit) << m.index;
    }
}

std::vector<ShadowUpdateRequest> Requests(std::initializer_list<int32_t> modes) {
    std::vector<ShadowUpdateRequest> out;
    int32_t i = 0;
    for (int32_t mode : modes) {
        ShadowUpdateRequest r;
        r.mLight = i;
        r.mMode = mode;
        r.mLastRendered = 90;
        r.mCoverage = 0.1f * float(i + 1);
        r.mPage = i % 2;
        out.push_back(r);
        ++i;
    }
    return out;
}

TEST(ShadowUpdateSchedule, BudgetTable) {
    const struct {
        const char* what;
        std::vector<ShadowUpdateRequest> requests;
        int32_t budget;
        int32_t rendered;
        int32_t budgetLeft;
        std::vector<int32_t> lights;  // by page, each in priority order
    } cases[] = {
        // The placed light (3) and the best re-render (2, largest coverage).
        {"budget 2", Requests({2, 2, 2, 3}), 2, 2, 0, {2, 3}},
        {"budget 0", Requests({2, 2, 2, 3}), 0, 1, 0, {3}},
        {"three placed, budget 1", Requests({3, 3, 3}), 1, 3, 0, {0, 2, 1}},
        {"no budget", Requests({1, 2, 1, 2}), -1, 4, -1, {2, 0, 3, 1}},
        {"nothing", Requests({}), 3, 0, 3, {}},
    };
    for (const auto& c : cases) {
        int32_t budget = c.budget;
        std::vector<int32_t> order(c.requests.size() + 1, -7);
        int32_t pages[ShadowUpdateSchedule::kMaxPages];
        const int32_t n = ShadowUpdateSchedule::Order(c.requests.data(), int32_t(c.requests.size()), 100, budget,
                                                      order.data(), pages);
        EXPECT_EQ(n, c.rendered) << c.what;
        EXPECT_EQ(budget, c.budgetLeft) << c.what;
        order.resize(size_t(n));
        EXPECT_EQ(order, c.lights) << c.what;
        int32_t sum = 0;
        for (int32_t p : pages)
            sum += p;
        EXPECT_EQ(sum, n) << c.what;
    }
}

TEST(ShadowUpdateSchedule, PrioritiesGrowWithTheFramesWaited) {
    ShadowUpdateRequest r;
    r.mCoverage = 0.5f;
    r.mLastRendered = 40;
    r.mMode = 1;
    EXPECT_FLOAT_EQ(ShadowUpdateSchedule::Priority(r, 50), (0.04f * 10 + 0.2f) * 0.5f);
    r.mMode = 2;
    EXPECT_FLOAT_EQ(ShadowUpdateSchedule::Priority(r, 50), (0.2f * 10 + 1.0f) * 0.5f);
    // A stamp after the frame counts as no wait.
    EXPECT_FLOAT_EQ(ShadowUpdateSchedule::Priority(r, 30), 0.5f);
    r.mMode = 3;
    EXPECT_EQ(ShadowUpdateSchedule::Priority(r, 50), 999999.0f);
    // A long-waiting refresh overtakes a fresh re-render of the same coverage.
    std::vector<ShadowUpdateRequest> requests = Requests({2, 1});
    requests[0].mCoverage = requests[1].mCoverage = 1.0f;
    requests[0].mLastRendered = 99;
    requests[1].mLastRendered = 0;
    int32_t budget = 1, order[2], pages[ShadowUpdateSchedule::kMaxPages];
    ASSERT_EQ(ShadowUpdateSchedule::Order(requests.data(), 2, 100, budget, order, pages), 1);
    EXPECT_EQ(order[0], 1);
}

// The drawing runs page by page; a page whose lights drew gets its mips made
// inside their regions, a light that drew nothing adds no region.
TEST(ShadowUpdateSchedule, RunDrawsPageByPageAndMakesThePagesMips) {
    scenepipelinetest::RecordedFrame frame;
    RenderTargetDesc desc;
    desc.mUsage = eRenderTargetUsage_R32F;
    desc.mWidth = desc.mHeight = 64;
    desc.mMipCount = 3;
    desc.mArraySize = 4;
    const int32_t atlas = RenderView::AddTransientTarget(&frame.mRegistry, desc);
    RenderView* view = frame.AddView("Shadows");
    std::vector<ShadowUpdateRequest> requests = Requests({3, 2, 2, 3});
    requests[0].mPage = 2;
    requests[1].mPage = 0;
    requests[2].mPage = 2;
    requests[3].mPage = 0;
    struct Drawn {
        std::vector<int32_t> lights;
    } drawn;
    ShadowScheduleTarget target;
    target.mpUser = &drawn;
    target.mpRenderLight = [](void* user, int32_t request, float region[4]) {
        static_cast<Drawn*>(user)->lights.push_back(request);
        region[0] = 0.25f * float(request);
        region[1] = 0.0f;
        region[2] = 0.25f;
        return request != 2;  // light 2 has nothing to draw
    };
    target.mpView = view;
    target.mpRegistry = &frame.mRegistry;
    target.mAtlasTarget = atlas;
    target.mbAtlasMips = true;
    int32_t budget = -1;
    EXPECT_EQ(ShadowUpdateSchedule::Run(requests.data(), int32_t(requests.size()), 100, budget, target), 3);
    EXPECT_EQ(drawn.lights, (std::vector<int32_t>{3, 1, 0, 2}));
    std::vector<std::string> passes;
    for (RenderFrame::Record* r = view->mChildren.mpHead; r; r = r->mpNext)
        if (static_cast<RenderViewChild*>(r)->mKind == RenderViewChild::eKind_Pass)
            passes.push_back(static_cast<RenderPass*>(r)->mpName);
    EXPECT_EQ(passes, (std::vector<std::string>{"Generate Array 0 Mip 1", "Generate Array 0 Mip 2",
                                                "Generate Array 2 Mip 1", "Generate Array 2 Mip 2"}));
    // Without atlas mips nothing is added to the view.
    RenderView* plain = frame.AddView("Plain");
    target.mpView = plain;
    target.mbAtlasMips = false;
    drawn.lights.clear();
    EXPECT_EQ(ShadowUpdateSchedule::Run(requests.data(), int32_t(requests.size()), 100, budget, target), 3);
    EXPECT_EQ(plain->mChildren.mCount, 0);
}

}  // namespace
}  // namespace visiblelights_test

// The shadow records of a view's scene lights: what lights without casters,
// textures or a shadowing type add (nothing, no job, the view's counter at
// 0), and a view without a camera.
#include <gtest/gtest.h>

#include "gameengine/core/linearheap.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "gameengine/scene/camera.h"
#include "render/lighttest.h"

namespace lightshadowbuild_test {
namespace {

using lighttest::LightScene;

class LightShadowBuild : public LightScene {};

TEST_F(LightShadowBuild, LightsWithoutWorkAddNoRecordAndQueueNoJob) {
    OpenLamps({"off", "plain", "cascades", "caster", "point", "gobo", "goboColor"});
    ASSERT_NE(mpScene, nullptr);
    const struct {
        const char* name;
        int32_t type;
        bool on;
    } lamps[] = {{"off", 9, false}, {"plain", 1, true},  {"cascades", 9, true}, {"caster", 3, true},
                 {"point", 4, true}, {"gobo", 5, true},  {"goboColor", 6, true}};
    for (const auto& l : lamps) {
        LightType type;
        type.mLightType = l.type;
        SetKey(l.name, "Light Type", type);
        SetKey(l.name, "Light Turned On", l.on);
        ASSERT_EQ(Lamp(l.name)->type.mLightType, l.type) << l.name;
    }
    LinearHeap heap(0x40000);
    Camera camera;
    camera.SetNearClip(1.0f);
    camera.SetFarClip(100.0f);
    LightShadowBuildArgs args;
    args.mpScene = mpScene;
    args.mpHeap = &heap;
    args.mpCamera = &camera;
    // No casters, receivers or spot textures: nothing for any light.
    for (int32_t level : {0, 2, 4}) {
        args.mQualityLevel = level;
        LightShadowFrame frame;
        EXPECT_FALSE(LightShadowBuilder::BuildLightShadowPasses(frame, args)) << level;
        EXPECT_EQ(frame.mShadowMaps.mCount, 0);
        EXPECT_EQ(frame.mProjectedColor.mCount, 0);
        EXPECT_EQ(frame.mpView, nullptr);
        EXPECT_EQ(frame.mCounter.GetOutstanding(), 0);
        EXPECT_EQ(frame.mQueuedJobs.load(), 0);
        EXPECT_TRUE(frame.mCounter.WaitAll());
        // The grid set-up of 20 x 10 cells and the pool were made.
        ASSERT_NE(frame.mpGridSetup, nullptr);
        EXPECT_EQ(frame.mpGridSetup->mColumns, 20);
        EXPECT_EQ(frame.mpGridSetup->mRows, 10);
        ASSERT_NE(frame.mpPool, nullptr);
        EXPECT_EQ(frame.mpPool->mMinPageSize, 1024u);
    }
    // Without the view's camera nothing is built.
    LightShadowFrame frame;
    args.mpCamera = nullptr;
    EXPECT_FALSE(LightShadowBuilder::BuildLightShadowPasses(frame, args));
    EXPECT_EQ(frame.mpPool, nullptr);
}

}  // namespace
}  // namespace lightshadowbuild_test

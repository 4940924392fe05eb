// What the performance monitor samples of the open scenes in the running
// engine: each scene's agents and, for a scene with a light manager, the
// five figures of the manager's latest frame record.
#include "gameengine/render/engine/renderperformancesource.h"

#include <gtest/gtest.h>

#include <vector>

#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

struct SeenScene {
    int32_t agents;
    bool lit;
    std::vector<int32_t> lighting;
};

class Recorder : public PerformanceSceneVisitor {
public:
    void Visit(int32_t agentCount, const int32_t* lightingCounters) override {
        SeenScene s{agentCount, lightingCounters != nullptr, {}};
        if (lightingCounters) s.lighting.assign(lightingCounters, lightingCounters + 5);
        mSeen.push_back(s);
    }
    std::vector<SeenScene> mSeen;
};

TEST(RenderPerformanceSource, AScenesLightingFiguresAreItsLightManagersLatestRecord) {
    Scene lit, dark;
    LightManager manager{nullptr};
    // Two frames recorded; the latest is the one the index names.
    manager.stats[1].mValues[0] = 1.0f;
    manager.statsIndex = 2;
    const float latest[5] = {7.0f, 3.0f, 2.0f, 1.0f, 0.75f};
    for (int i = 0; i < 5; ++i)
        manager.stats[2].mValues[i] = latest[i];
    lit.mRender.mpLightManager = &manager;
    Scene::GetSceneList().AddTail(&lit);
    Scene::GetSceneList().AddTail(&dark);

    RenderPerformanceSource source;
    Recorder recorder;
    source.VisitScenes(recorder);
    Scene::GetSceneList().Remove(&lit);
    Scene::GetSceneList().Remove(&dark);
    lit.mRender.mpLightManager = nullptr;

    ASSERT_EQ(recorder.mSeen.size(), 2u);
    EXPECT_TRUE(recorder.mSeen[0].lit);
    // The texel load, a fraction, counts as 0.
    EXPECT_EQ(recorder.mSeen[0].lighting, (std::vector<int32_t>{7, 3, 2, 1, 0}));
    EXPECT_FALSE(recorder.mSeen[1].lit);
    EXPECT_EQ(recorder.mSeen[1].agents, 0);
}

}  // namespace

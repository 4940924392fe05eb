// Per-object light selection: the four largest keys of more than four
// lights with the overflow count, lights of no group offered to everyone,
// an own stationary list, the weight threshold of a rewrite, a stable
// choice among equal keys, candidates beyond the thread's scratch, and which
// light changes clear which selections.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/objectlightselection.h"
#include "gameengine/render/gfx/renderframe.h"

namespace objectlightselection_test {
namespace {

// A light scene of one list slot (0) whose lights are given by mobility and key.
struct Scene {
    struct Light {
        int32_t mobility;
        uint32_t key;
        Vector3 at;
        float radius;
        uint32_t group = 0;
        float fade = 1.0f;
        int32_t channel = -1;
        uint32_t state = 0;
    };
    explicit Scene(const std::vector<Light>& lights, uint32_t groupCount = 2) {
        entries.resize(lights.size());
        fades.resize(lights.size());
        channels.resize(lights.size());
        sources.resize(lights.size());
        int32_t last[3] = {-1, -1, -1};
        for (size_t i = 0; i < lights.size(); ++i) {
            const Light& l = lights[i];
            LightSceneEntry& e = entries[i];
            e.mDesc.mType = eLightEnvType_Point;
            e.mDesc.mMobility = l.mobility;
            e.mDesc.mPosition = l.at;
            e.mDesc.mRadius = l.radius;
            e.mLightGroup = l.group;
            e.mImportance = l.key;
            e.mSceneState = l.state;
            fades[i] = l.fade;
            channels[i] = l.channel;
            sources[i] = &entries[i];
            if (last[l.mobility] < 0)
                scene.mGroups[0].mFirst[l.mobility] = int32_t(i);
            else
                entries[size_t(last[l.mobility])].mNext[0] = int32_t(i);
            last[l.mobility] = int32_t(i);
        }
        scene.mpEntries = entries.data();
        scene.mEntryCount = uint32_t(entries.size());
        scene.mGroups[0].mTotal = uint32_t(entries.size());
        scene.mLightGroupCount = groupCount;
        scene.mpFades = fades.data();
        scene.mpStationaryChannels = channels.data();
        scene.mpSources = sources.data();
    }
    std::vector<LightSceneEntry> entries;
    std::vector<float> fades;
    std::vector<int32_t> channels;
    std::vector<const void*> sources;
    LightSceneLights scene;
};

// One frame to write blocks into.
struct Frame {
    explicit Frame(uint32_t number) : heap(0x40000), frame(&heap, &pool, number, 0) {}
    LinearHeap heap;
    K7GFXBufferPoolContext pool;
    RenderFrame frame;
};

class ObjectLightSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { info.mRadius = 1.0f; }
    void TearDown() override {
        for (ObjectLightSelection* s : {&selection, &other}) ObjectLightSelection::ReleaseParameterBuffer(*s);
    }
    uint32_t Chosen(uint32_t i, const Scene& s) const {
        return uint32_t(selection.mEntries[i].mpLight - s.entries.data());
    }
    // The selection holds exactly these lights of the scene, in this order.
    void ExpectChosen(const Scene& s, std::initializer_list<uint32_t> lights) const {
        ASSERT_EQ(selection.mCount, uint32_t(lights.size()));
        uint32_t i = 0;
        for (uint32_t light : lights) {
            EXPECT_EQ(Chosen(i, s), light) << i;
            ++i;
        }
    }
    ObjectLightInfo info;
    ObjectLightSelection selection;
    ObjectLightSelection other;
};

TEST_F(ObjectLightSelectionTest, FiveLightsKeepTheFourLargestKeysAndTheBlockCountsTheOverflow) {
    Scene s({{2, 10, {1, 0, 0}, 2.0f},
             {2, 50, {0, 1, 0}, 2.0f},
             {1, 30, {0, 0, 1}, 2.0f},
             {2, 20, {1, 1, 0}, 2.0f},
             {1, 40, {0, 1, 1}, 2.0f},
             {2, 99, {20, 0, 0}, 2.0f}});  // out of reach
    selection.Attach(nullptr, &info, 0);
    Frame f(3);
    float* block = selection.Update(s.scene, &f.frame, &info);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(selection.mCount, 4u);
    const uint32_t expected[] = {1, 4, 2, 3};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Chosen(i, s), expected[i]) << i;
    EXPECT_EQ(selection.mShaderFlags, 0x08u | 0x80u | 0x100u);
    EXPECT_FLOAT_EQ(block[kObjectLightCountOffset / 4], -1.0f);
    EXPECT_FLOAT_EQ(block[0], 0.0f);  // light 1's position
    EXPECT_FLOAT_EQ(block[1], 1.0f);
    EXPECT_EQ(f.frame.GetKindBytes(18), kObjectLightBlockBytes);
    // Two lights: their count, no overflow.
    Scene two({{2, 1, {0, 0, 0}, 2.0f}, {2, 2, {0, 0, 0}, 2.0f}});
    Frame g(4);
    block = selection.Update(two.scene, &g.frame, &info);
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(block[kObjectLightCountOffset / 4], 2.0f);
    EXPECT_EQ(selection.mShaderFlags, 0x08u | 0x80u);
    EXPECT_EQ(selection.mEntries[2].mpLight, nullptr);
    EXPECT_EQ(selection.mEntries[2].mStationaryChannel, -1);
    EXPECT_FLOAT_EQ(selection.mEntries[2].mWeight, 1.0f);
}

TEST_F(ObjectLightSelectionTest, GroupsExclusionAndAnOwnStationaryList) {
    info.mLightGroup = 1;  // within the scene's two groups
    Scene s({{1, 5, {0, 0, 0}, 2.0f, 0},      // stationary of another group
             {1, 6, {0, 0, 0}, 2.0f, 1},      // stationary of the object's group
             {2, 7, {0, 0, 0}, 2.0f, 9},      // a group index out of range: offered to all
             {2, 8, {0, 0, 0}, 2.0f, 1, 1.0f, -1, 2},  // excluded from excluded objects
             {1, 9, {50, 0, 0}, 2.0f, 1}});  // far away, in the object's own list
    selection.Attach(nullptr, &info, 0);
    selection.Update(s.scene, nullptr, &info);
    ExpectChosen(s, {3, 2, 1});
    info.mbExcluded = true;
    selection.Update(s.scene, nullptr, &info);
    ASSERT_EQ(selection.mCount, 2u);
    EXPECT_EQ(Chosen(0, s), 2u);
    // The own list replaces the slot's stationary lights (unreached lights
    // included, unknown identifiers and other groups skipped); moveable ones stay.
    const uint32_t own[] = {4, 0, 77};
    info.mbExcluded = false;
    info.mbOwnStationaryList = true;
    info.mpStationaryLights = own;
    info.mStationaryLightCount = 3;
    selection.Update(s.scene, nullptr, &info);
    ExpectChosen(s, {4, 3, 2});
    // A slot of 8 or more is left alone.
    other.mViewSlot = 8;
    EXPECT_EQ(other.Update(s.scene, nullptr, &info), nullptr);
    EXPECT_EQ(other.mCount, 0u);
}

// The lists are walked by the light scene's group walk: a point light by
// its reach, every other kind (directional and ambient ones included) as a
// cone from its position along its axis with its radius and cone angles.
// Identity rotations: every cone points along +z.
TEST_F(ObjectLightSelectionTest, LightsOtherThanPointsReachOnlyWhereTheirConeTouchesTheObject) {
    InstallLightSelectionServices();
    const int32_t kinds[] = {eLightEnvType_Spot, eLightEnvType_DirectionalKey, eLightEnvType_Ambient,
                             eLightEnvType_DirectionalAmbient};
    selection.Attach(nullptr, &info, 0);
    for (int32_t kind : kinds) {
        Scene s({{2, 5, {0, 0, 0}, 2.0f},       // 0: a point light in reach
                 {2, 6, {0, 0, -3}, 5.0f},      // 1: the object inside the cone, within reach
                 {2, 7, {0, 0, 3}, 5.0f},       // 2: within the sphere, but behind the apex
                 {2, 8, {80, 0, 0}, 5.0f},      // 3: far off
                 {1, 9, {0, 60, 0}, 0.0f}});    // 4: stationary, no radius, far off
        for (size_t i = 1; i < s.entries.size(); ++i) {
            s.entries[i].mDesc.mType = kind;
            s.entries[i].mDesc.mSpotAngleInner = 0.1f;
            s.entries[i].mDesc.mSpotAngleOuter = 0.7853982f;  // 45 degrees
        }
        selection.Update(s.scene, nullptr, &info);
        SCOPED_TRACE(kind);
        ExpectChosen(s, {1, 0});
    }
}

TEST_F(ObjectLightSelectionTest, OnlyAWeightChangeAboveTheThresholdRewritesTheBlock) {
    Scene s({{2, 3, {0, 0, 0}, 2.0f, 0, 0.5f, 2}, {2, 3, {0, 0, 0}, 2.0f}, {2, 3, {0, 0, 0}, 2.0f}});
    selection.Attach(nullptr, &info, 0);
    Frame f(1);
    ASSERT_NE(selection.Update(s.scene, &f.frame, &info), nullptr);
    const uint32_t first[] = {Chosen(0, s), Chosen(1, s), Chosen(2, s)};
    EXPECT_EQ(first[0], 0u);  // equal keys keep their list order
    EXPECT_EQ(selection.mEntries[0].mStationaryChannel, 2);
    EXPECT_FLOAT_EQ(selection.mEntries[0].mWeight, 0.5f);
    const struct {
        float fade;
        bool rewrite;
    } steps[] = {{0.5f, false}, {0.5005f, false}, {0.502f, true}, {0.502f, false}};
    uint32_t number = 2;
    for (const auto& step : steps) {
        s.fades[0] = step.fade;
        Frame g(number++);
        EXPECT_EQ(selection.Update(s.scene, &g.frame, &info) != nullptr, step.rewrite) << step.fade;
        EXPECT_EQ(g.frame.GetKindBytes(18), step.rewrite ? kObjectLightBlockBytes : 0u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Chosen(i, s), first[i]);
        if (!step.rewrite) {
            EXPECT_EQ(selection.mpLightsBuffer->GetLastUsedFrame(), g.frame.GetFrameNumber());
        }
    }
    // An invalidated selection writes again.
    selection.Invalidate();
    EXPECT_EQ(selection.mCount, 0u);
    Frame h(number);
    EXPECT_NE(selection.Update(s.scene, &h.frame, &info), nullptr);
}

TEST_F(ObjectLightSelectionTest, CandidatesBeyondTheScratchComeFromTheFrameHeap) {
    std::vector<Scene::Light> many;
    for (uint32_t i = 0; i < 300; ++i) many.push_back({2, i, {0, 0, 0}, 2.0f});
    Scene s(many);
    selection.Attach(nullptr, &info, 0);
    for (bool withFrame : {true, false}) {
        Frame f(1);
        selection.Invalidate();
        selection.Update(s.scene, withFrame ? &f.frame : nullptr, &info);
        ASSERT_EQ(selection.mCount, 4u);
        EXPECT_EQ(Chosen(0, s), 299u);
        EXPECT_EQ(Chosen(3, s), 296u);
    }
}

TEST_F(ObjectLightSelectionTest, ADirectionalChangeClearsEverySelectionAPointLightOnlyItsHolders) {
    LightManager manager(nullptr);
    Scene s({{2, 1, {0, 0, 0}, 2.0f}, {2, 2, {30, 0, 0}, 2.0f}});
    ObjectLightInfo far = info;
    far.mCentre = Vector3(30, 0, 0);
    selection.Attach(&manager, &info, 0);
    other.Attach(&manager, &far, 0);
    EXPECT_EQ(manager.selectionsByGroup[0].size(), 2u);
    selection.Update(s.scene, nullptr, &info);
    other.Update(s.scene, nullptr, &far);
    ASSERT_EQ(selection.mCount, 1u);
    ASSERT_EQ(other.mCount, 1u);
    // The lights as the manager knows them: the scene's sources are the
    // entries, so stand-ins at those addresses are not needed; a change of
    // a point light names the light the entry came from.
    EnvironmentLight point;
    point.mType = eLightEnvType_Point;
    point.mGroups.mFlags.mFlags = 1;
    s.sources[0] = &point;
    selection.Invalidate();
    other.Invalidate();
    selection.Update(s.scene, nullptr, &info);
    other.Update(s.scene, nullptr, &far);
    manager.NotifySelectionsOfLight(&point);
    EXPECT_EQ(selection.mCount, 0u);
    EXPECT_EQ(selection.mDirty & 1u, 1u);
    EXPECT_EQ(other.mCount, 1u);
    EnvironmentLight key;
    key.mType = eLightEnvType_DirectionalKey;
    key.mGroups.mFlags.mFlags = 1;
    manager.NotifySelectionsOfLight(&key);
    EXPECT_EQ(other.mCount, 0u);
    // A light of another group tells nobody; detaching leaves the lists.
    other.Update(s.scene, nullptr, &far);
    key.mGroups.mFlags.mFlags = 2;
    manager.NotifySelectionsOfLight(&key);
    EXPECT_EQ(other.mCount, 1u);
    other.Detach(&manager);
    EXPECT_EQ(other.mViewSlot, -2);
    EXPECT_EQ(other.mCount, 0u);
    EXPECT_EQ(manager.selectionsByGroup[0].size(), 1u);
    selection.Detach(&manager);
}

}  // namespace
}  // namespace objectlightselection_test

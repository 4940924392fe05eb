// Light selection and shadow atlas helpers: the lights parameter buffer, the
// light-list walk, light volumes, the active test, the atlas's LRU list and
// the cone, segment, triangle and sphere tests at their boundaries.
#include "gameengine/render/materials/k7lightselection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "render/rendertest.h"

namespace lightselection_test {

class LightSelection : public ::testing::Test {
protected:
    void SetUp() override { DeclareParameterBuffers(); }
    void TearDown() override { SetLightSelectionServices(nullptr); }
};

TEST_F(LightSelection, EnsureParameterBufferKeepsARightSizedBufferAndReplacesAnother) {
    ObjectLightSelection selection;
    ObjectLightSelection::EnsureParameterBuffer(selection);
    K7EffectParameterBuffer* first = selection.mpLightsBuffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSize(), 96u);
    EXPECT_EQ(first->GetUsageKind(), uint32_t(K7EffectParameterBuffer::eUsage_Dynamic));
    EXPECT_EQ(first->GetRefCount(), 1);
    ObjectLightSelection::EnsureParameterBuffer(selection);
    EXPECT_EQ(selection.mpLightsBuffer, first);
    EXPECT_EQ(first->GetRefCount(), 1);

    // A buffer of another size is replaced and loses the selection's reference.
    first->ModifyRefCount(1);  // the test's own hold
    first->Configure(40, K7EffectParameterBuffer::eUsage_Deferred);
    ObjectLightSelection::EnsureParameterBuffer(selection);
    EXPECT_NE(selection.mpLightsBuffer, first);
    EXPECT_EQ(selection.mpLightsBuffer->GetSize(), 96u);
    EXPECT_EQ(selection.mpLightsBuffer->GetUsageKind(), uint32_t(K7EffectParameterBuffer::eUsage_Dynamic));
    EXPECT_EQ(first->GetRefCount(), 1);
    first->ModifyRefCount(-1);
    ObjectLightSelection::ReleaseParameterBuffer(selection);
    EXPECT_EQ(selection.mpLightsBuffer, nullptr);
}

// A light scene of lights in one list of group 0.
struct SceneFixture {
    std::vector<LightSceneEntry> entries;
    LightSceneLights scene;

    void Add(uint32_t list, const Vector3& position, float radius, uint32_t lightGroup, uint32_t importance,
             int32_t type = eLightEnvType_Point, uint32_t state = 0) {
        LightSceneEntry e;
        e.mDesc.mType = type;
        e.mDesc.mPosition = position;
        e.mDesc.mRadius = radius;
        e.mLightGroup = lightGroup;
        e.mImportance = importance;
        e.mSceneState = state;
        entries.push_back(e);
        (void)list;
    }
    // Links the lights of `list` in the order given.
    void Link(uint32_t list, std::initializer_list<int32_t> order) {
        int32_t* next = &scene.mGroups[0].mFirst[list];
        for (int32_t i : order) {
            *next = i;
            next = &entries[i].mNext[0];
        }
        *next = -1;
        scene.mGroups[0].mTotal += uint32_t(order.size());
    }
    void Finish(uint32_t groupCount) {
        scene.mpEntries = entries.data();
        scene.mEntryCount = uint32_t(entries.size());
        scene.mLightGroupCount = groupCount;
    }
};

bool gSpotReaches = false;
bool TestSphere(const Vector3&, float, const EnvLightDesc& light) {
    return gSpotReaches && light.mType == eLightEnvType_Spot;
}

TEST_F(LightSelection, CollectGroupLightsAppliesGroupMarkAndReachRules) {
    SceneFixture f;
    f.Add(2, {3, 0, 0}, 1, 5, 10);   // 0: no particular group (at the count): always
    f.Add(2, {0, 0, 0}, 1, 2, 20);   // 1: group 2 only
    f.Add(2, {3.5f, 0, 0}, 1, 5, 30);  // 2: farther than r + radius
    f.Add(2, {0, 1, 0}, 1, 5, 40, eLightEnvType_Point, 2);  // 3: marked
    f.Add(2, {0, 0, 0}, 1, 5, 50, eLightEnvType_Spot);       // 4: the lighting subsystem decides
    f.Link(2, {0, 1, 2, 3, 4});
    f.Finish(5);
    static const LightSelectionServices services{&TestSphere, nullptr};
    SetLightSelectionServices(&services);

    struct Case {
        uint32_t lightGroup;
        bool skipMarked, spotReaches;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {2, false, false, {0, 1, 3}},
        {1, false, false, {0, 3}},
        {2, true, true, {0, 1, 4}},
    };
    for (const Case& k : cases) {
        gSpotReaches = k.spotReaches;
        CollectedLight out[5];
        uint32_t count = 0;
        // r = 1: the light at exactly r + radius = 2 from the centre (1, 0, 0) is collected.
        CollectGroupLights(out, count, f.scene, 0, 2, {1, 0, 0}, 1.0f, k.skipMarked, k.lightGroup);
        ASSERT_EQ(count, k.expected.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].mIndex, k.expected[i]);
            EXPECT_EQ(out[i].mPoint, k.expected[i] == 4 ? 0u : 1u);
            EXPECT_EQ(out[i].mImportance, f.entries[k.expected[i]].mImportance);
        }
    }

    // Two walks append after each other; list 1 is empty here.
    CollectedLight out[5];
    uint32_t count = 0;
    CollectGroupLights(out, count, f.scene, 0, 1, {1, 0, 0}, 1.0f, false, 2);
    EXPECT_EQ(count, 0u);
}

// The walk takes the step to the next light in array order from where it is
// and any other link from the table: lists in array order, against it, in
// runs broken by jumps either way, and in a group other than 0 collect what a
// plain walk of the links collects, appended after records already there.
TEST_F(LightSelection, CollectGroupLightsFollowsListsInAnyOrder) {
    constexpr uint32_t kLights = 12;
    std::vector<LightSceneEntry> entries(kLights);
    for (uint32_t i = 0; i < kLights; ++i) {
        LightSceneEntry& e = entries[i];
        e.mDesc.mPosition = {float(i % 4) * 1.5f, 0.25f * float(i), -float(i / 4)};
        e.mDesc.mRadius = 0.5f + 0.125f * float(i % 3);
        e.mLightGroup = i % 5 == 4 ? 1u : 9u;  // every fifth light in group 1, the rest in none
        e.mImportance = 100 + i;
    }
    const Vector3 centre{2.0f, 1.0f, -1.0f};
    const float radius = 1.75f;
    struct Case {
        uint32_t group;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {3, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {7, {4, 5, 6, 0, 1, 2, 3, 9, 10, 11, 7, 8}},
        {2, {6, 7, 1, 2, 10, 11, 0}},
        {5, {}},
    };
    for (const Case& k : cases) {
        LightSceneLights scene;
        for (LightSceneEntry& e : entries)
            e.mNext[k.group] = -1;
        int32_t* link = &scene.mGroups[k.group].mFirst[1];
        for (const int32_t i : k.order) {
            *link = i;
            link = &entries[size_t(i)].mNext[k.group];
        }
        *link = -1;
        scene.mpEntries = entries.data();
        scene.mEntryCount = kLights;
        scene.mLightGroupCount = 3;

        std::vector<CollectedLight> expected = {{77, 0, 1}, {78, 1, 2}};
        for (const int32_t i : k.order) {
            const LightSceneEntry& e = entries[size_t(i)];
            if (e.mLightGroup < 3 && e.mLightGroup != 1) continue;
            const float reach = radius + e.mDesc.mRadius;
            if ((centre - e.mDesc.mPosition).LengthSquared() <= reach * reach)
                expected.push_back({uint32_t(i), 1u, e.mImportance});
        }
        CollectedLight out[2 + kLights] = {{77, 0, 1}, {78, 1, 2}};
        uint32_t count = 2;
        CollectGroupLights(out, count, scene, k.group, 1, centre, radius, false, 1);
        ASSERT_EQ(count, expected.size()) << "group " << k.group;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].mIndex, expected[i].mIndex) << "group " << k.group << " record " << i;
            EXPECT_EQ(out[i].mPoint, expected[i].mPoint) << "group " << k.group << " record " << i;
            EXPECT_EQ(out[i].mImportance, expected[i].mImportance) << "group " << k.group << " record " << i;
        }
    }
}

TEST_F(LightSelection, CollectGroupLightsStopsAtABrokenList) {
    SceneFixture f;
    f.Add(2, {0, 0, 0}, 1, 0, 1);
    f.Add(2, {0, 0, 0}, 1, 0, 2);
    f.Link(2, {0, 1});
    f.entries[1].mNext[0] = 0;  // a cycle
    f.Finish(0);
    rendertest::RenderLogCapture log;
    CollectedLight out[8];
    uint32_t count = 0;
    CollectGroupLights(out, count, f.scene, 0, 2, {0, 0, 0}, 1.0f, false, 0);
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(log.Lines().empty());

    f.entries[1].mNext[0] = 9;  // past the table
    count = 0;
    CollectGroupLights(out, count, f.scene, 0, 2, {0, 0, 0}, 1.0f, false, 0);
    EXPECT_EQ(count, 2u);
}

TEST_F(LightSelection, LightVolumeCorners) {
    EnvLightDesc light;
    light.mPosition = {1, 2, 3};
    light.mRadius = 1.0f;
    Vector3 corners[8];
    EXPECT_EQ(GetLightVolumeCorners(corners, light, Matrix4()), 8u);
    EXPECT_EQ(corners[0], (Vector3{0, 1, 2}));
    EXPECT_EQ(corners[5], (Vector3{2, 1, 4}));
    EXPECT_EQ(corners[7], (Vector3{2, 3, 4}));

    // The cube stays aligned with the target space's axes: only the centre moves.
    Matrix4 move;
    MatrixScalingTranslation(move, {2, 2, 2}, {10, 0, 0});
    EXPECT_EQ(GetLightVolumeCorners(corners, light, move), 8u);
    EXPECT_EQ(corners[7], (Vector3{13, 5, 7}));

    for (int32_t type : {eLightEnvType_DirectionalKey, eLightEnvType_Ambient, eLightEnvType_DirectionalAmbient}) {
        light.mType = type;
        corners[0] = {9, 9, 9};
        EXPECT_EQ(GetLightVolumeCorners(corners, light, Matrix4()), 0u);
        EXPECT_EQ(corners[0], (Vector3{9, 9, 9}));
    }
    light.mType = eLightEnvType_Spot;
    EXPECT_EQ(GetLightVolumeCorners(corners, light, Matrix4()), 0u);  // no lighting subsystem
}

TEST_F(LightSelection, EnvLightActiveTable) {
    struct Case {
        int32_t type;
        float radius, intensity, dimmer;
        Color color;
        uint32_t flags;
        bool force, expected;
    };
    const Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    const Case cases[] = {
        {eLightEnvType_Point, 1e-6f, 1, 1, white, 7, true, false},   // too small even when forced
        {eLightEnvType_Ambient, 0.0f, 1, 1, white, 7, false, true},  // no radius needed
        {eLightEnvType_Point, 2.0f, 1, 1, black, 7, false, false},
        {eLightEnvType_Point, 2.0f, 1, 1, black, 7, true, true},
        {eLightEnvType_Spot, 2.0f, 0, 1, white, 7, false, false},
        {eLightEnvType_Spot, 2.0f, -2, 1, white, 7, false, true},    // a negative intensity lights
        {eLightEnvType_Point, 2.0f, 1, 0, white, 7, true, true},
        {eLightEnvType_Point, 2.0f, 1, 1, white, 3, true, false},    // group disabled
        {eLightEnvType_DirectionalKey, 0.0f, 1, 1, white, 15, false, true},
    };
    for (const Case& k : cases) {
        EnvLightDesc light;
        light.mType = k.type;
        light.mRadius = k.radius;
        light.mIntensity = k.intensity;
        light.mIntensityDimmer = k.dimmer;
        light.mColor = k.color;
        light.mStateFlags = k.flags;
        EXPECT_EQ(IsEnvLightActive(light, k.force), k.expected)
            << k.type << " " << k.radius << " " << k.intensity << " " << k.flags;
    }
}

// An atlas whose entries hold tiles as the allocator would have placed them.
struct AtlasFixture {
    ShadowAtlas atlas;
    std::vector<ShadowAtlasEntry> entries;

    explicit AtlasFixture(size_t n) : entries(n) {}
    void Place(size_t i, uint8_t level, uint8_t layer, uint16_t cells, uint32_t frame) {
        ShadowAtlasEntry& e = entries[i];
        e.mLevel = level;
        e.mLayer = layer;
        e.mCellMask = cells;
        atlas.mLayerMasks[layer] |= cells;
        atlas.mUsedArea += int32_t(e.GetArea());
        ++atlas.mTilesPerLevel[level];
        atlas.mFrame = frame;
        ShadowAtlas::Touch(atlas, e);
    }
    std::vector<size_t> Order() const {
        std::vector<size_t> out;
        for (const ShadowAtlasEntry* e = atlas.mList.GetHead(); e; e = e->mpNext)
            out.push_back(size_t(e - entries.data()));
        return out;
    }
};

TEST_F(LightSelection, AtlasTouchRestampsAndAppends) {
    AtlasFixture f(3);
    f.Place(0, 2, 0, 1, 1);
    f.Place(1, 2, 0, 2, 2);
    f.atlas.mFrame = 5;
    ShadowAtlas::Touch(f.atlas, f.entries[1]);  // the tail: order kept
    EXPECT_EQ(f.Order(), (std::vector<size_t>{0, 1}));
    EXPECT_EQ(f.entries[1].mLastUsedFrame, 5u);
    ShadowAtlas::Touch(f.atlas, f.entries[0]);
    EXPECT_EQ(f.Order(), (std::vector<size_t>{1, 0}));
    ShadowAtlas::Touch(f.atlas, f.entries[2]);  // never listed: appended without an unlink
    EXPECT_EQ(f.Order(), (std::vector<size_t>{1, 0, 2}));
    EXPECT_EQ(f.atlas.mList.GetCount(), 3);
}

TEST_F(LightSelection, AtlasReleaseAllFreesEveryTile) {
    AtlasFixture f(3);
    f.Place(0, 0, 3, 0xFFFF, 1);
    f.Place(1, 1, 4, 0x0033, 1);
    f.Place(2, 2, 4, 0x0100, 2);
    EXPECT_EQ(f.atlas.mUsedArea, 21);
    ShadowAtlas::ReleaseAll(f.atlas);
    EXPECT_EQ(f.atlas.mList.GetCount(), 0);
    EXPECT_EQ(f.atlas.mUsedArea, 0);
    EXPECT_EQ(f.atlas.mLayerMasks[3], 0);
    EXPECT_EQ(f.atlas.mLayerMasks[4], 0);
    for (uint32_t n : f.atlas.mTilesPerLevel)
        EXPECT_EQ(n, 0u);
    for (const ShadowAtlasEntry& e : f.entries) {
        EXPECT_EQ(e.mLayer, 255);
        EXPECT_EQ(e.mLastUsedFrame, 0u);
        EXPECT_EQ(e.mCellMask, 0);
        EXPECT_EQ(e.mpNext, nullptr);
    }
}

TEST_F(LightSelection, AtlasEvictOldestCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> levels;  // one entry each, oldest first
        uint32_t usedThisFrame;       // entries from this index on were used this frame
        uint32_t freed;
        size_t left;
    };
    const Case cases[] = {
        {"one-cell tiles", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 10, 8, 2},
        {"a whole layer first", {0, 2, 2}, 3, 16, 2},
        {"the list ends after 5", {1, 2}, 2, 5, 0},
        {"everything used this frame", {2, 2, 2}, 0, 0, 3},
        {"less than the minimum", {2, 2, 2}, 3, 0, 3},
    };
    for (const Case& k : cases) {
        AtlasFixture f(k.levels.size());
        for (size_t i = 0; i < k.levels.size(); ++i) {
            const uint8_t level = k.levels[i];
            const uint16_t cells = level == 0 ? 0xFFFF : level == 1 ? 0x0033 : uint16_t(1u << (i % 16));
            f.Place(i, level, uint8_t(i), cells, i < k.usedThisFrame ? 1 : 2);
        }
        f.atlas.mFrame = 2;
        const std::vector<size_t> before = f.Order();
        const int32_t usedBefore = f.atlas.mUsedArea;
        const uint32_t freed = ShadowAtlas::EvictOldest(f.atlas, 4, 8);
        EXPECT_EQ(freed, k.freed) << k.what;
        EXPECT_EQ(size_t(f.atlas.mList.GetCount()), k.left) << k.what;
        EXPECT_EQ(f.atlas.mUsedArea, usedBefore - int32_t(freed)) << k.what;
        if (freed == 0) {
            EXPECT_EQ(f.Order(), before) << k.what;
        } else {
            // The oldest go; what stays keeps its order.
            const std::vector<size_t> after = f.Order();
            EXPECT_TRUE(std::equal(after.begin(), after.end(), before.end() - after.size())) << k.what;
            EXPECT_EQ(f.entries[0].mLayer, 255) << k.what;
        }
    }
}

// ---- intersection tests ------------------------------------------------------------

const Vector3 kApex{0, 0, 0}, kAxis{0, 0, 1};
const float kC2 = 0.5f;  // a 45-degree half-angle

TEST_F(LightSelection, PointInConeBoundaries) {
    struct Case {
        Vector3 p;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 0}, true},          // the apex
        {{1, 0, 1}, true},          // on the surface
        {{1.01f, 0, 1}, false},
        {{0, 0, -1}, false},        // inside the mirrored cone
        {{0, 0, 5}, true},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PointInCone(k.p, kApex, kAxis, kC2), k.inside) << k.p.x << " " << k.p.z;
}

TEST_F(LightSelection, SegmentAgainstCone) {
    struct Case {
        Vector3 p0, p1;
        bool hit;
    };
    const Case cases[] = {
        {{-5, 0, 2}, {5, 0, 2}, true},    // crosses in front
        {{-5, 0, -2}, {5, 0, -2}, false}, // behind the apex
        {{-5, 3, 2}, {5, 3, 2}, false},   // passes beside
        {{5, 0, 2}, {5, 0, 4}, false},    // parallel to the axis, outside
        {{1, 0, 1}, {1, 0, 1}, true},     // a point on the surface
        {{-5, 0, -1}, {5, 0, 3}, true},   // only the far end in front
        {{-5, 0, 3}, {5, 0, -1}, true},   // only the near end in front
    };
    for (const Case& k : cases)
        EXPECT_EQ(SegmentIntersectsCone(k.p0, k.p1, kApex, kAxis, kC2), k.hit)
            << k.p0.x << "," << k.p0.y << "," << k.p0.z << " " << k.p1.x << "," << k.p1.y << "," << k.p1.z;
}

TEST_F(LightSelection, TriangleAgainstCone) {
    struct Case {
        Vector3 a, b, c;
        bool hit;
    };
    const Case cases[] = {
        {{-20, -20, 5}, {20, -20, 5}, {0, 20, 5}, true},    // pierced by the axis; vertices and edges outside
        {{-10, -10, -5}, {10, -10, -5}, {0, 10, -5}, false},  // behind
        {{0, 0, 2}, {20, 0, 2}, {20, 5, 2}, true},          // a vertex inside
        {{20, 0, 2}, {20, 0, 2}, {20, 5, 2}, false},        // degenerate: a segment beside the cone
        {{-5, 0, 2}, {-5, 0, 2}, {5, 0, 2}, true},          // degenerate: a segment through it
        // The axis parallel to the triangle's plane (axis . N = 0): no piercing.
        {{30, -1, 1}, {30, 1, 1}, {30, 0, 10}, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TriangleTouchesCone(k.a, k.b, k.c, kApex, kAxis, kC2), k.hit) << k.a.x << " " << k.a.z;
}

TEST_F(LightSelection, SphereAgainstTriangle) {
    const Vector3 a{0, 0, 0}, b{4, 0, 0}, c{0, 4, 0};
    struct Case {
        Vector3 centre;
        float radius;
        bool hit;
    };
    const Case cases[] = {
        {{1, 1, 0.5f}, 1.0f, true},
        {{1, 1, 1.0f}, 1.0f, true},    // touches the face
        {{1, 1, 1.01f}, 1.0f, false},
        {{-1, -1, 0}, 1.0f, false},    // beyond a vertex
        {{-1, -1, 0}, 1.5f, true},
        {{2, -1, 0}, 1.0f, true},      // touches an edge
        {{2, -1.01f, 0}, 1.0f, false},
        {{5, 5, 0}, 1.0f, false},      // beyond the long edge
    };
    for (const Case& k : cases)
        EXPECT_EQ(SphereIntersectsTriangle(a, b, c, k.centre, k.radius), k.hit)
            << k.centre.x << "," << k.centre.y << "," << k.centre.z << " r " << k.radius;
}

}  // namespace lightselection_test

// The shadow records of a view's scene lights: what lights without casters,
// textures or a shadowing type add (nothing, no job, the view's counter at
// 0), a view without a camera, the records each shadowing type makes over
// a few casters, and the casters' and receivers' light tests and filters.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/lighting/shadows/lightshadowpasses.h"
#include "gameengine/render/lighting/shadows/shadowmapatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/lighting/shadows/shadowtilegrid.h"
#include "core/jobtest.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/settings/scenerender.h"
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

// Unit boxes in front of the view camera (which looks down +Z): the first
// two cast shadows, the third only receives.
class LightShadowRecords : public LightScene {
protected:
    void SetUp() override {
        LightScene::SetUp();
        K7RenderStateBlock::InitializeFieldTable();
        ASSERT_TRUE(mScheduler.ok);
        OpenLamps({"sun", "caster", "point", "gobo", "goboColor", "dim"});
        ASSERT_NE(mpScene, nullptr);
        const struct {
            const char* name;
            int32_t type;
        } lamps[] = {{"sun", 9}, {"caster", 3}, {"point", 4}, {"gobo", 5}, {"goboColor", 6}, {"dim", 1}};
        for (const auto& l : lamps) {
            LightType type;
            type.mLightType = l.type;
            SetKey(l.name, "Light Type", type);
            SetKey(l.name, "Light Turned On", false);
        }
        Place("point", Vector3(0.0f, 6.0f, 8.0f));
        // The handle table owns the texture (and deletes it when the cache closes).
        mpTexture = new K7Texture();
        mpTexture->mWidth = 256;
        mpTexture->mHeight = 128;
        mpTexture->mNumMipLevels = 1;
        HandleObjectTable::AddObject(mhTexture, ResourceAddress(Symbol("gobo_test.d3dtx")), mpTexture,
                                     GetMetaClassDescription<K7Texture>());
        for (const char* gobo : {"gobo", "goboColor"}) {
            Lamp(gobo)->SetSpotTexture(mhTexture);
            Lamp(gobo)->spotOuterRadius = 30.0f;
        }
        BlendMode multiply;
        multiply.mVal = 6;
        Lamp("goboColor")->SetSpotAlphaMode(multiply);
        const Vector3 centres[3] = {{0.0f, 0.0f, 10.0f}, {2.0f, 0.0f, 12.0f}, {-2.0f, 0.0f, 14.0f}};
        for (int32_t i = 0; i < 3; ++i) {
            auto mesh = std::make_unique<RenderObject_Mesh>(Ptr<Scene>(mpScene));
            mesh->SetCategoryFlag(eRenderCategory_Visible, true);
            mesh->mBoundingBox.mMin = centres[i] - Vector3(0.5f, 0.5f, 0.5f);
            mesh->mBoundingBox.mMax = centres[i] + Vector3(0.5f, 0.5f, 0.5f);
            mesh->mBoundingSphere.mCenter = centres[i];
            mesh->mBoundingSphere.mRadius = 0.87f;
            // Its draw data built (a mesh without a model: no materials),
            // then a material that casts, which keeps the cast-shadow flag
            // set while the data stays current.
            mesh->BuildRenderData(nullptr);
            if (i < 2) {
                mesh->mMaterialInstances.emplace_back();
                mesh->mMaterialInstances.back().mFlags = eMaterialInstance_ShadowCast;
                mesh->mbCastShadows = true;
            }
            mMeshes.push_back(std::move(mesh));
        }
        mCamera.SetHFOV(60.0f);
        mCamera.SetAspectRatio(16.0f / 9.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mArgs.mpScene = mpScene;
        mArgs.mpHeap = &mHeap;
        mArgs.mpCamera = &mCamera;
    }
    void TearDown() override {
        mMeshes.clear();
        for (const char* gobo : {"gobo", "goboColor"})
            if (LightInstance* l = Lamp(gobo)) l->SetSpotTexture(Handle<K7Texture>());
        mhTexture.Clear();
        LightScene::TearDown();
    }
    void TurnOn(const char* only) {
        for (const char* name : {"sun", "caster", "point", "gobo", "goboColor", "dim"})
            Lamp(name)->turnedOn = std::string(name) == only;
    }

    jobtest::ScopedScheduler mScheduler{2, 2};
    K7Texture* mpTexture = nullptr;
    Handle<K7Texture> mhTexture;
    std::vector<std::unique_ptr<RenderObject_Mesh>> mMeshes;
    LinearHeap mHeap{0x100000};
    Camera mCamera;
    LightShadowBuildArgs mArgs;
};

TEST_F(LightShadowRecords, EachShadowingTypeMakesItsRecords) {
    Lamp("sun")->shadowCascades = 3;
    Lamp("sun")->shadowMaxDistance = 50.0f;
    const struct {
        const char* lamp;
        int32_t level;
        int32_t maps;       // list A
        int32_t projected;  // list B
        float size;
        int32_t effect;
    } cases[] = {
        {"sun", 0, 3, 0, 4096.0f, 65},    {"sun", 2, 3, 0, 512.0f, 65},    {"caster", 0, 2, 0, 2048.0f, 65},
        {"caster", 3, 2, 0, 512.0f, 65},  {"point", 0, 2, 0, 2048.0f, 65},  {"gobo", 0, 1, 0, 256.0f, 66},
        {"goboColor", 0, 0, 1, 256.0f, 67}, {"dim", 0, 0, 0, 0.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lamp) + " level " + std::to_string(c.level));
        TurnOn(c.lamp);
        mArgs.mQualityLevel = c.level;
        // The frame's views and targets on a heap of their own.
        LinearHeap heap(0x100000);
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        RenderTargetRegistry registry(&heap);
        RenderView* view = views.AddView(views.AddEmptyScene(), RenderViewParams());
        mArgs.mpView = view;
        mArgs.mpRegistry = &registry;
        mArgs.mpHeap = &heap;
        LightShadowFrame frame;
        const bool made = LightShadowBuilder::BuildLightShadowPasses(frame, mArgs);
        EXPECT_EQ(made, c.maps + c.projected > 0);
        EXPECT_EQ(frame.mShadowMaps.mCount, c.maps);
        EXPECT_EQ(frame.mProjectedColor.mCount, c.projected);
        EXPECT_EQ(frame.mpView, made ? view : nullptr);
        EXPECT_TRUE(frame.mCounter.WaitAll());
        EXPECT_EQ(frame.mQueuedJobs.load(), 0);
        LightShadowPassList& list = c.maps ? frame.mShadowMaps : frame.mProjectedColor;
        int32_t index = 0;
        for (ShadowDrawRecord* p = list.mpFirst; p; p = p->mpNext, ++index) {
            EXPECT_EQ(p->mSize, c.size);
            EXPECT_EQ(p->mEffectType, c.effect);
            EXPECT_EQ(p->mpLight, Lamp(c.lamp));
            ASSERT_NE(p->mpGrid, nullptr);
            if (std::string(c.lamp) == "sun") {
                // Farthest cascade first: [split 2, 50], ..., [1, split 1 x 1.005].
                EXPECT_EQ(p->mCasterCount, 2);
                EXPECT_EQ(p->mbClearMark, index != 2);
                if (index == 0) {
                    EXPECT_FLOAT_EQ(p->mFar, 50.0f);
                }
                if (index == 2) {
                    EXPECT_FLOAT_EQ(p->mNear, 1.0f);
                }
                ASSERT_NE(p->mpShadowView, nullptr);
            } else if (p->mKind == 0 && !p->mpTexture) {
                // One map per caster over the whole view.
                EXPECT_EQ(p->mCasterCount, 1);
                EXPECT_EQ(p->mpCasters[0], mMeshes[size_t(index)].get());
                EXPECT_FLOAT_EQ(p->mNear, 1.0f);
                EXPECT_FLOAT_EQ(p->mFar, 100.0f);
                ASSERT_NE(p->mpShadowView, nullptr);
                Vector3 expected(0.0f, 0.0f, 1.0f);
                if (std::string(c.lamp) == "point") {
                    const Vector3 d = mMeshes[size_t(index)]->mBoundingSphere.mCenter - Vector3(0.0f, 6.0f, 8.0f);
                    expected = d / std::sqrt(Dot(d, d));
                }
                EXPECT_NEAR(p->mLightDirection.x, expected.x, 1e-4f);
                EXPECT_NEAR(p->mLightDirection.y, expected.y, 1e-4f);
                EXPECT_NEAR(p->mLightDirection.z, expected.z, 1e-4f);
            } else {
                // Projected textures: no map view, the texture's width.
                EXPECT_EQ(p->mpShadowView, nullptr);
                EXPECT_EQ(p->mpTexture, mpTexture);
                EXPECT_EQ(p->mKind, c.projected ? 1 : 0);
                EXPECT_EQ(p->mBlendFactor, c.projected ? 1.0f : 0.0f);
                EXPECT_FLOAT_EQ(p->mNear, 1.0f);
                EXPECT_FLOAT_EQ(p->mFar, 100.0f);
            }
        }
        EXPECT_EQ(index, c.maps + c.projected);
        mArgs.mpView = nullptr;
        mArgs.mpRegistry = nullptr;
        mArgs.mpHeap = &mHeap;
    }
}

// One cascade covers the view from its near clip to the shadow distance,
// which the far clip bounds.
TEST_F(LightShadowRecords, OneCascadeReachesTheClampedShadowDistance) {
    TurnOn("sun");
    Lamp("sun")->shadowCascades = 1;
    const struct {
        float maxDistance;
        float far;
    } cases[] = {{500.0f, 100.0f}, {40.0f, 40.0f}};
    for (const auto& c : cases) {
        Lamp("sun")->shadowMaxDistance = c.maxDistance;
        LinearHeap heap(0x100000);
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        RenderTargetRegistry registry(&heap);
        mArgs.mpView = views.AddView(views.AddEmptyScene(), RenderViewParams());
        mArgs.mpRegistry = &registry;
        mArgs.mpHeap = &heap;
        LightShadowFrame frame;
        ASSERT_TRUE(LightShadowBuilder::BuildLightShadowPasses(frame, mArgs)) << c.maxDistance;
        ASSERT_EQ(frame.mShadowMaps.mCount, 1);
        const ShadowDrawRecord& p = *frame.mShadowMaps.mpFirst;
        EXPECT_FLOAT_EQ(p.mNear, 1.0f);
        EXPECT_FLOAT_EQ(p.mFar, c.far) << c.maxDistance;
        EXPECT_FALSE(p.mbClearMark);
        EXPECT_TRUE(frame.mCounter.WaitAll());
        mArgs.mpView = nullptr;
        mArgs.mpRegistry = nullptr;
        mArgs.mpHeap = &mHeap;
    }
}

bool SkipsTheSun(const RenderObject_Mesh&, const SceneLight& light, void* context) {
    return &light != static_cast<const SceneLight*>(context);
}

// A caster's (a receiver's) own light test decides alone; without one a set
// light filter keeps every light off, and otherwise the light groups answer.
TEST_F(LightShadowRecords, LightTestsAndFiltersChooseCastersAndReceivers) {
    TurnOn("sun");
    LightInstance* sun = Lamp("sun");
    SceneLight* sunLight = sun;  // the hooks' context: the light as the scene knows it
    RenderObject_Mesh& a = *mMeshes[0];
    RenderObject_Mesh& b = *mMeshes[1];
    const struct {
        bool filterA;
        bool hookA;  // a's hook skips the sun
        bool filterB;
        bool hookB;  // b's hook answers true for the sun
        int32_t casters;
    } cases[] = {
        {false, false, false, false, 2},
        {true, false, false, false, 1},
        {false, true, false, false, 1},
        {false, false, true, false, 1},
        {false, false, true, true, 2},
        {true, true, true, false, 0},
    };
    for (const auto& c : cases) {
        a.mbCastLightFilter = c.filterA;
        a.mCastLightTest = {c.hookA ? &SkipsTheSun : nullptr, sunLight};
        b.mbCastLightFilter = c.filterB;
        b.mCastLightTest = {c.hookB ? &SkipsTheSun : nullptr, nullptr};
        int32_t* casters = nullptr;
        EXPECT_EQ(LightShadowBuilder::CollectLightShadowCasters(mArgs, *sun, &casters), c.casters)
            << c.filterA << c.hookA << c.filterB << c.hookB;
        mHeap.Reset();
    }
    a.mbCastLightFilter = b.mbCastLightFilter = false;
    a.mCastLightTest = b.mCastLightTest = {};

    // Receivers: cells in range only while some receiver is reached.
    auto usedCells = [&] {
        LightShadowFrame frame;
        frame.mpGridSetup = mHeap.New<ShadowTileGrid>();
        EXPECT_TRUE(ShadowTileGrid::SetupFrustum(*frame.mpGridSetup, &mHeap, 20, 10, &mCamera));
        ShadowReceiverGrid* grid = ShadowReceiverSet::AddSceneReceivers(frame, mArgs, *sun);
        int32_t used = 0;
        if (grid)
            for (int32_t i = 0; i < 200; ++i) used += grid->mpCells[i].IsUsed() ? 1 : 0;
        mHeap.Reset();
        return used;
    };
    EXPECT_GT(usedCells(), 0);
    for (auto& mesh : mMeshes) mesh->mbReceiveLightFilter = true;
    EXPECT_EQ(usedCells(), 0);
    mMeshes[2]->mReceiveLightTest = {&SkipsTheSun, nullptr};  // reached despite its filter
    EXPECT_GT(usedCells(), 0);
    mMeshes[2]->mReceiveLightTest = {&SkipsTheSun, sunLight};
    EXPECT_EQ(usedCells(), 0);
}

// The caster list: indices in the scene's render-object order, in that
// order, ending with -1; in the thread scratch when it can serve (the
// builder rewinds it after every light), else on the frame heap.
TEST_F(LightShadowRecords, CasterIndicesEndWithMinusOneInTheScratchOrOnTheHeap) {
    TurnOn("sun");
    LightInstance* sun = Lamp("sun");
    sun->shadowCascades = 3;
    sun->shadowMaxDistance = 50.0f;
    const std::vector<SceneRenderObject*>& order = SceneRender::GetRenderObjectOrder(mpScene);
    const bool own = !ThreadScratch::Exists();
    if (own) ThreadScratch::Create(0x10000);
    ASSERT_TRUE(ThreadScratch::Exists());
    for (const bool scratchServes : {true, false}) {
        SCOPED_TRACE(scratchServes ? "scratch" : "heap");
        // Lent out whole, the scratch cannot serve the list.
        void* loan = scratchServes ? nullptr : ThreadScratch::Acquire();
        const uint32_t mark = ThreadScratch::GetMark();
        int32_t* casters = nullptr;
        ASSERT_EQ(LightShadowBuilder::CollectLightShadowCasters(mArgs, *sun, &casters), 2);
        ASSERT_NE(casters, nullptr);
        EXPECT_EQ(casters[2], -1);
        EXPECT_LT(casters[0], casters[1]);
        for (int32_t i = 0; i < 2; ++i) {
            ASSERT_GE(casters[i], 0);
            ASSERT_LT(size_t(casters[i]), order.size());
            EXPECT_EQ(dynamic_cast<RenderObject_Mesh*>(order[size_t(casters[i])]), mMeshes[size_t(i)].get());
        }
        EXPECT_EQ(ThreadScratch::GetMark() > mark, scratchServes) << "the list's room";
        RenderObject_Mesh** meshes = LightShadowBuilder::CasterMeshes(mArgs, casters, 2);
        ASSERT_NE(meshes, nullptr);
        EXPECT_EQ(meshes[0], mMeshes[0].get());
        EXPECT_EQ(meshes[1], mMeshes[1].get());
        ThreadScratch::SetMark(mark);

        // A whole build gives the scratch back as it found it.
        LightShadowFrame frame;
        EXPECT_TRUE(LightShadowBuilder::BuildLightShadowPasses(frame, mArgs));
        EXPECT_EQ(frame.mShadowMaps.mCount, 3);
        EXPECT_EQ(ThreadScratch::GetMark(), mark);
        EXPECT_TRUE(frame.mCounter.WaitAll());
        if (loan) ThreadScratch::Release(loan);
        mHeap.Reset();
    }
    if (own) ThreadScratch::Destroy();
}

// The frame takes the view's program-selection value as the build starts,
// whether or not a record is made (the deferred applies look their programs
// up with it).
TEST_F(LightShadowRecords, TheFrameTakesTheViewsProgramSelection) {
    const struct {
        const char* lamp;
        uint32_t selection;
    } cases[] = {{"caster", 0x24u}, {"caster", 0u}, {"dim", 0x5u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lamp) + " " + std::to_string(c.selection));
        TurnOn(c.lamp);
        LinearHeap heap(0x100000);
        RenderFrameViews views(&heap, 3, nullptr, nullptr);
        RenderTargetRegistry registry(&heap);
        RenderViewParams params;
        params.mProgramSelection = c.selection;
        RenderView* view = views.AddView(views.AddEmptyScene(), params);
        mArgs.mpView = view;
        mArgs.mpRegistry = &registry;
        mArgs.mpHeap = &heap;
        LightShadowFrame frame;
        frame.mProgramSelection = -1;
        LightShadowBuilder::BuildLightShadowPasses(frame, mArgs);
        EXPECT_EQ(frame.mProgramSelection, int32_t(c.selection));
        EXPECT_TRUE(frame.mCounter.WaitAll());
        mArgs.mpView = nullptr;
        mArgs.mpRegistry = nullptr;
        mArgs.mpHeap = &mHeap;
    }
}

}  // namespace
}  // namespace lightshadowbuild_test

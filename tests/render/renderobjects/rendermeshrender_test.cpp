// The mesh frame render: the gates, the view records built from the views
// and their visibility, the level-of-detail metric, fading and camera-facing
// views, the features a view record carries, the object block and the
// program selection it rewrites only when needed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/renderframeutilities.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "render/rendermeshdrawtest.h"
#include "render/rendertest.h"

namespace rendermeshrender_test {

using namespace rendermeshdrawtest;
using MeshObj = RenderObject_Mesh;

constexpr uint64_t kSeenPasses = (1u << 1) | (1u << 6) | (1u << 10) | (1u << 13) | (1u << 15);

// Visibility records of its own: each view's object query with its
// coverage, fade and result.
class QueryOcclusion : public rendermeshtest::RecordingOcclusion {
public:
    bool WaitForResults(K7OcclusionQuery* query) override {
        ++mWaits;
        return query->mState == eOcclusionState_Visible;
    }
    void AddView(float coverage, float fade, bool visible) {
        auto q = std::make_unique<K7OcclusionQuery>();
        q->mScreenArea = coverage;
        q->mFade = fade;
        q->mState = visible ? eOcclusionState_Visible : eOcclusionState_Hidden;
        ViewEntry e;
        e.mpObjectEntry = q.get();
        mViews.push_back(e);
        mQueries.push_back(std::move(q));
    }
    void AddViewWithoutRecord() { mViews.push_back(ViewEntry()); }
    std::vector<std::unique_ptr<K7OcclusionQuery>> mQueries;
};

// Counts the calls of the per-frame update's entry points.

class MeshRender : public MeshDrawTest {
protected:
    void SetUp() override {
        MeshDrawTest::SetUp();
        RenderDevice::SetBackBufferSize(800, 600, 0.0f);
        RenderObject_Mesh::SetOcclusionServices(&mQueries);
    }
    void TearDown() override {
        RenderDevice::SetBackBufferSize(0, 0, 0.0f);
        if (mDevice) {
            ReleaseFrame();
            mDevice.reset();
        }
        MeshDrawTest::TearDown();
    }
    // The parameter blocks on the frame heap, where the test reads them.
    void UseNullDevice() {
        mDevice.emplace();
        ASSERT_TRUE(mDevice->Ready());
    }
    // The object rendered once in the views, in their order.
    void RenderIn(MeshObj* mesh, const std::vector<RenderView*>& views) {
        mEntry = std::make_unique<RenderObjectListEntry>();
        mEntry->mpObject = mesh;
        for (RenderView* view : views) AppendObjectView(&mEntry->mViews, view, &mHeap);
        mesh->Render(&mEntry->mViews, &mContext);
    }
    MeshObj* Ready() {
        MeshObj* mesh = Drawn();
        SetPrograms(mesh, {0, 1, 2, 6});
        mesh->mSSLineEnable = false;
        mesh->mRenderDirty = 0;
        // Settled, as after its first frame: the transform stays until the node moves.
        mesh->mTransformState = 0;
        return mesh;
    }
    // A fresh object for one case of a table, with no draws or views left from the last.
    MeshObj* ReadyForCase() {
        mPasses.mDraws.clear();
        mQueries.mViews.clear();
        return Ready();
    }
    std::vector<RecordedDraw> DrawsIn(RenderView* view) const {
        std::vector<RecordedDraw> out;
        for (const RecordedDraw& d : mPasses.mDraws)
            if (d.mpView == view) out.push_back(d);
        return out;
    }
    QueryOcclusion mQueries;
    std::unique_ptr<RenderObjectListEntry> mEntry;
    std::optional<rendertest::NullDeviceOnFrameHeap> mDevice;
};

}  // namespace rendermeshrender_test

using namespace rendermeshrender_test;

TEST_F(MeshRender, AnEmptyViewListRunsOnlyWhenForcedVisibleForIndirectLighting) {
    MeshObj* mesh = Ready();
    mesh->mRenderDirty = MeshObj::eDirty_Transform;
    RenderIn(mesh, {});
    EXPECT_EQ(mesh->mRenderDirty, uint32_t(MeshObj::eDirty_Transform)) << "nothing ran";
    mesh->SetCategoryFlag(eRenderCategory_EnlightenForceVisible, true);
    RenderIn(mesh, {});
    EXPECT_EQ(mesh->mRenderDirty, 0u) << "the frame's work ran";
    EXPECT_FALSE(mesh->mbDrawnLastFrame);
    EXPECT_TRUE(mPasses.mDraws.empty());
}

TEST_F(MeshRender, TheDrawnLastFrameFlagFollowsWhetherAMainViewSawTheObject) {
    const struct {
        std::vector<int32_t> kinds;
        bool drawn;
    } cases[] = {
        {{2}, false}, {{1, 3, 4}, false}, {{2, 0}, true}, {{5}, true},
    };
    for (const auto& c : cases) {
        MeshObj* mesh = Ready();
        mesh->mbDrawnLastFrame = !c.drawn;
        std::vector<RenderView*> views;
        for (int32_t kind : c.kinds) views.push_back(View(kind, kSeenPasses));
        RenderIn(mesh, views);
        EXPECT_EQ(mesh->mbDrawnLastFrame, c.drawn) << c.kinds.size();
    }
    // Seen nowhere: cleared.
    MeshObj* mesh = Ready();
    mesh->mbDrawnLastFrame = true;
    mQueries.AddView(0.1f, 1.0f, false);
    RenderIn(mesh, {View(0, kSeenPasses)});
    EXPECT_FALSE(mesh->mbDrawnLastFrame);
}

TEST_F(MeshRender, AnOccludedViewCountsItsCoverageButGetsNoRecord) {
    MeshObj* mesh = Ready();
    mQueries.AddView(0.25f, 1.0f, false);
    mQueries.AddView(0.01f, 1.0f, true);
    RenderView* occluded = View(0, kSeenPasses);
    RenderView* seen = View(0, kSeenPasses);
    RenderIn(mesh, {occluded, seen});
    EXPECT_FLOAT_EQ(mesh->mLODMetric, 600.0f * std::sqrt(0.25f));
    EXPECT_TRUE(DrawsIn(occluded).empty());
    EXPECT_FALSE(DrawsIn(seen).empty());
    // Views without visibility records: metric 0, every view drawn.
    mPasses.mDraws.clear();
    mQueries.mViews.clear();
    RenderView* a = View(0, kSeenPasses);
    RenderView* b = View(0, kSeenPasses);
    RenderIn(mesh, {a, b});
    EXPECT_EQ(mesh->mLODMetric, 0.0f);
    EXPECT_FALSE(DrawsIn(a).empty());
    EXPECT_FALSE(DrawsIn(b).empty());
}

TEST_F(MeshRender, TheLevelMetricTakesTheScaledViewportHeight) {
    // The viewport is 600 high; a scaled render measures in its smaller
    // target, truncated to whole pixels.
    const struct {
        float scale;
        float height;
    } cases[] = {{1.0f, 600.0f}, {0.5f, 300.0f}, {0.333f, 199.0f}};
    for (const auto& c : cases) {
        RenderConfig::SetRenderScale(c.scale);
        MeshObj* mesh = Ready();
        mQueries.mViews.clear();
        mQueries.AddView(0.25f, 1.0f, true);
        RenderIn(mesh, {View(0, kSeenPasses)});
        EXPECT_FLOAT_EQ(mesh->mLODMetric, c.height * std::sqrt(0.25f)) << c.scale;
    }
    RenderConfig::SetRenderScale(1.0f);
}

TEST_F(MeshRender, AFadingViewDissolvesWithoutMSAAAlphaTestInThatViewOnly) {
    MeshObj* mesh = Ready();
    mQueries.AddView(0.1f, 0.5f, true);
    mQueries.AddView(0.1f, 1.0f, true);
    RenderView* fading = View(0, kSeenPasses);
    RenderView* shown = View(0, kSeenPasses);
    fading->mParams.mFeatureFlags = shown->mParams.mFeatureFlags = 0x80000;
    mesh->mMaterialInstances[0].mDynamicFeatureMask = 0x3FFFFFFF;
    RenderIn(mesh, {fading, shown});
    const std::vector<RecordedDraw> f = DrawsIn(fading), s = DrawsIn(shown);
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(f[0].mFeatures & 0x180000u, 0x100000u);
    EXPECT_EQ(s[0].mFeatures & 0x180000u, 0x80000u);
    // Dissolving draws sort in class 2.
    EXPECT_EQ(f[0].mDraw.mSortKey >> 62, 2u);
    EXPECT_EQ(s[0].mDraw.mSortKey >> 62, 0u);
    // The fading view's own object block comes with its draws.
    auto groups = [](const GFXDrawCall& d) {
        int n = 0;
        for (const K7EffectParameterList* l = &d.mParameters; l && l->mpGroup; l = l->mpNext) ++n;
        return n;
    };
    EXPECT_EQ(groups(f[0].mDraw), groups(s[0].mDraw) + 1);
}

TEST_F(MeshRender, ReflectionAndDecalFeaturesOfTheViewRecords) {
    RenderConfig::SetDecalVisibleDistance(20.0f, RenderConfig::GetQualityLevel());
    Camera nearCamera, farCamera;
    nearCamera.SetPositionAndTarget(Vector3(0, 0, 10), Vector3(0, 0, 0));
    farCamera.SetPositionAndTarget(Vector3(0, 0, 50), Vector3(0, 0, 0));
    const struct {
        const char* what;
        bool reflection;
        Camera* camera;
        int32_t kind;
        uint32_t want;  // of 0x1002 (DECAL_APPLY and MESH_SPECULAR_ENVIRONMENT)
    } cases[] = {
        {"near main view, reflection on", true, &nearCamera, 0, 0x1002},
        {"near main view, reflection off", false, &nearCamera, 0, 0x1000},
        {"far main view", true, &farCamera, 0, 0x2},
        {"near view of another kind", true, &nearCamera, 5, 0x2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mPasses.mDraws.clear();
        MeshObj* mesh = Ready();
        mesh->mbReflectionEnable = c.reflection;
        RenderView* view = View(c.kind, kSeenPasses);
        view->mParams.mpCamera = c.camera;
        view->mParams.mFeatureFlags = 0x2;
        RenderIn(mesh, {view});
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        EXPECT_EQ(mPasses.mDraws[0].mFeatures & 0x1002u, c.want);
    }
}

// The object block's reflection words come from the scene's reflection
// settings (its environment texture, switch, tint and intensities) and the
// object's own switch and intensity; the tint reaches the block in linear
// form. Read in a fading view, whose own object block is on the frame heap.
// A texture of the given width and import scale in the object cache under
// `file`, through `handle`.
static void CacheTexture(K7Texture& texture, uint16_t width, float importScale, const char* file,
                         HandleBase& handle) {
    texture.mWidth = width;
    texture.mImportScale = importScale;
    const Symbol name(file);
    HandleObjectTable::AddCacheObject(handle, &texture, GetMetaClassDescription<K7Texture>(), false, &name);
}

TEST_F(MeshRender, TheObjectBlocksReflectionComesFromTheScenesSettings) {
    UseNullDevice();
    K7Texture environment;
    HandleBase texture;
    CacheTexture(environment, 128, 2.0f, "reflect.d3dtx", texture);
    const struct {
        const char* what;
        bool textureNamed, sceneReflects, objectReflects;
        bool on;
    } cases[] = {
        {"scene and object reflect", true, true, true, true},
        {"the scene's switch off", true, false, true, false},
        {"no texture named", false, true, true, false},
        {"the object's switch off", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeshObj* mesh = ReadyForCase();
        ASSERT_NE(mesh->mpScene, nullptr);
        SceneSettings& s = mesh->mpScene->mSettings;
        if (c.textureNamed)
            s.mhLightEnvReflectionTexture = texture;
        else
            s.mhLightEnvReflectionTexture.Clear();
        s.mbLightEnvReflectionEnabled = c.sceneReflects;
        s.mLightEnvReflectionTint = Color{0.5f, 0.25f, 1.0f, 1.0f};
        s.mLightEnvReflectionIntensity = 2.0f;
        s.mLightEnvReflectionIntensityShadow = 0.25f;
        mesh->mbReflectionEnable = c.objectReflects;
        mesh->mReflectionIntensity = 1.5f;
        mQueries.AddView(0.1f, 0.5f, true);
        RenderIn(mesh, {View(0, kSeenPasses)});
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        // The first object block bound with the draw that is not the
        // object's own buffer: the fading view's.
        const float* block = nullptr;
        for (const K7EffectParameterList* l = &mPasses.mDraws[0].mDraw.mParameters; l && !block; l = l->mpNext)
            if (l->mpGroup && l->mpGroup->FindEntry(3) >= 0 &&
                (!mesh->mpObjectParameterBuffer || l->mpGroup->GetBoundResource(3) != mesh->mpObjectParameterBuffer.get()))
                block = reinterpret_cast<const float*>(rendermeshtest::BlockWords(l->mpGroup, 3));
        ASSERT_NE(block, nullptr) << "the fading view's own object block";
        const float tint[3] = {0.5f, 0.25f, 1.0f};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_FLOAT_EQ(block[32 + ch], c.on ? std::sqrt(3.0f * std::pow(tint[ch], 2.2f)) * 2.0f : 0.0f) << ch;
        EXPECT_FLOAT_EQ(block[35], c.on ? 7.0f : 1.0f) << "mip count of the 128-wide texture";
        if (c.on) {
            EXPECT_FLOAT_EQ(block[43], 0.25f);
        }
    }
    texture.Clear();
}

// The object's environment tile is its reflection probe: the block's
// reflection rows take the tile's world-to-tile rows, and a tile whose
// reflection texture is loaded puts it in the object's scene slot of the
// environment map (67) and turns reflection on, even where the scene has no
// environment texture. Without a tile the rows stay the identity.
TEST_F(MeshRender, TheEnvironmentTileIsTheObjectsReflectionProbe) {
    class Tile : public EnvironmentTile {
    public:
        Handle<PropertySet> GetAgentProperties() override { return Handle<PropertySet>(); }
    };
    UseNullDevice();
    K7Texture reflection;
    HandleBase texture;
    CacheTexture(reflection, 64, 1.0f, "tile_reflect.d3dtx", texture);
    Tile tile;
    tile.mInverseWorldMatrix.SetIdentity();
    tile.mInverseWorldMatrix.m[0][0] = 0.0f, tile.mInverseWorldMatrix.m[0][2] = -1.0f;
    tile.mInverseWorldMatrix.m[2][0] = 1.0f, tile.mInverseWorldMatrix.m[2][2] = 0.0f;
    const struct {
        const char* what;
        bool inTile, tileTexture;
        bool bound;
    } cases[] = {
        {"no tile", false, false, false},
        {"a tile without a reflection texture", true, false, false},
        {"a tile with its reflection texture", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeshObj* mesh = ReadyForCase();
        ASSERT_NE(mesh->mpScene, nullptr);
        mesh->mpScene->mSettings.mhLightEnvReflectionTexture.Clear();
        mesh->mbReflectionEnable = true;
        if (c.tileTexture)
            tile.mhReflectionTexture = Handle<K7Texture>(texture);
        else
            tile.mhReflectionTexture.Clear();
        mesh->SetEnvironmentTile(Ptr<EnvironmentTile>(c.inTile ? &tile : nullptr));
        mQueries.AddView(0.1f, 0.5f, true);
        RenderIn(mesh, {View(0, kSeenPasses)});
        ASSERT_EQ(mPasses.mDraws.size(), 1u);
        const float* block = nullptr;
        const K7EffectParameterGroup* slots = nullptr;
        for (const K7EffectParameterList* l = &mPasses.mDraws[0].mDraw.mParameters; l; l = l->mpNext) {
            if (!l->mpGroup) continue;
            if (!block && l->mpGroup->FindEntry(3) >= 0 &&
                (!mesh->mpObjectParameterBuffer || l->mpGroup->GetBoundResource(3) != mesh->mpObjectParameterBuffer.get()))
                block = reinterpret_cast<const float*>(rendermeshtest::BlockWords(l->mpGroup, 3));
            if (!slots && l->mpGroup->FindEntry(67) >= 0) slots = l->mpGroup;
        }
        ASSERT_NE(block, nullptr) << "the fading view's own object block";
        const Matrix4& rows = tile.mInverseWorldMatrix;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                EXPECT_FLOAT_EQ(block[40 + col * 4 + r], c.inTile ? rows.m[r][col] : (r == col ? 1.0f : 0.0f))
                    << r << ", " << col;
        ASSERT_EQ(slots != nullptr, c.bound) << "the environment map's slot in the object's group";
        if (slots) EXPECT_EQ(slots->GetBoundResource(67), &reflection);
        EXPECT_FLOAT_EQ(block[35], c.bound ? 6.0f : 1.0f) << "mip count of the 64-wide texture, or none";
        mesh->SetEnvironmentTile(Ptr<EnvironmentTile>());
    }
    tile.mhReflectionTexture.Clear();
    texture.Clear();
}

// An object whose fog overrides the scene's with different values, or that
// does not take the scene's FX colour, draws with a scene block of its own
// in its object group: the scene record's terms with the object's fog colour
// (linear form; none while the fog in effect is off), the fog planes in effect
// and without the FX colour.
TEST_F(MeshRender, AnObjectWithItsOwnFogOrWithoutTheFXColourGetsItsOwnSceneBlock) {
    UseNullDevice();
    RenderSceneData sceneRecord;
    sceneRecord.mTerms.mFogTerm = Color{0.1f, 0.2f, 0.3f, 1.0f};
    sceneRecord.mTerms.mFogNearPlane = 5.0f;
    sceneRecord.mTerms.mFogFarPlane = 50.0f;
    sceneRecord.mTerms.mColorTerm = Color{0.4f, 0.4f, 0.4f, 0.5f};
    mContext.mpSceneRecord = &sceneRecord;
    const struct {
        const char* what;
        bool override, meshFog;
        float meshNear;
        bool sceneFX, meshFX;
        bool block;
        float fogStart;
        bool fogColour, colourPlane;
    } cases[] = {
        {"no override", false, true, 2.0f, false, false, false, 0, false, false},
        {"override with the scene's values", true, true, 5.0f, false, false, false, 0, false, false},
        {"override with another near plane", true, true, 2.0f, false, false, true, 2.0f, true, true},
        {"override with the fog off", true, false, 5.0f, false, false, true, 5.0f, false, true},
        {"the scene's FX colour, not the object's", false, false, 0.0f, true, false, true, 5.0f, true, false},
        {"the scene's FX colour, the object's too", false, false, 0.0f, true, true, false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MeshObj* mesh = ReadyForCase();
        ASSERT_NE(mesh->mpScene, nullptr);
        SceneSettings& s = mesh->mpScene->mSettings;
        s.mbFogEnabled = true;
        s.mFogNearPlane = 5.0f;
        s.mFogFarPlane = 50.0f;
        s.mbFXColorEnabled = c.sceneFX;
        mesh->mbFogOverride = c.override;
        mesh->mbFogEnabled = c.meshFog;
        mesh->mFogNear = c.meshNear;
        mesh->mFogFar = 50.0f;
        mesh->mFogColor = Color{0.5f, 0.25f, 1.0f, 1.0f};
        mesh->mbFXColorActive = c.meshFX;
        RenderIn(mesh, {View(0, kSeenPasses)});
        ASSERT_FALSE(mPasses.mDraws.empty());
        const float* block = nullptr;
        for (const K7EffectParameterList* l = &mPasses.mDraws[0].mDraw.mParameters; l && !block; l = l->mpNext)
            if (l->mpGroup && l->mpGroup->FindEntry(1) >= 0)
                block = reinterpret_cast<const float*>(rendermeshtest::BlockWords(l->mpGroup, 1));
        ASSERT_EQ(block != nullptr, c.block);
        if (!block) continue;
        const float fog[3] = {0.5f, 0.25f, 1.0f};
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_FLOAT_EQ(block[4 + ch], c.fogColour ? std::pow(fog[ch], 2.2f) : 0.0f) << ch;
            EXPECT_FLOAT_EQ(block[ch], c.colourPlane ? 0.4f : 0.0f) << ch;
        }
        if (c.fogColour) EXPECT_FLOAT_EQ(block[12], c.fogStart);
    }
    mContext.mpSceneRecord = nullptr;
}

TEST_F(MeshRender, TheObjectBlockIsRewrittenOnlyWhenMovedOrSkinned) {
    const struct {
        uint32_t dirty;
        bool skinned;
        bool written;
    } cases[] = {
        {0, false, false},
        {MeshObj::eDirty_Transform, false, true},
        {MeshObj::eDirty_Textures, false, false},
        {0, true, true},
    };
    for (const auto& c : cases) {
        MeshObj* mesh = Ready();
        mesh->SetCategoryFlag(MeshObj::eCategory_Skinned, c.skinned);
        mesh->mRenderDirty = c.dirty;
        const uint32_t before = mFrame->GetKindBytes(3);
        RenderIn(mesh, {View(0, kSeenPasses)});
        EXPECT_EQ(mFrame->GetKindBytes(3) > before, c.written) << c.dirty << c.skinned;
        EXPECT_EQ(mesh->mRenderDirty, 0u);
    }
}

// A frame in which every view finds the object occluded draws nothing and
// spends no dirty bit: what changed meanwhile (the object block, the
// programs) is brought up to date by the next frame that sees it.
TEST_F(MeshRender, ChangesMadeWhileOccludedEverywhereApplyInTheNextSeenFrame) {
    const struct {
        const char* name;
        uint32_t dirty;
    } cases[] = {
        {"moved", MeshObj::eDirty_Transform},
        {"programs", MeshObj::eDirty_Shadows},
        {"texture overrides", MeshObj::eDirty_TextureOverrides},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mPasses.mDraws.clear();
        MeshObj* mesh = Ready();
        mesh->mRenderDirty = c.dirty;
        mQueries.mViews.clear();
        mQueries.AddView(0.2f, 1.0f, false);
        const uint32_t before = mFrame->GetKindBytes(3);
        RenderIn(mesh, {View(0, kSeenPasses)});
        EXPECT_TRUE(mPasses.mDraws.empty());
        EXPECT_EQ(mesh->mRenderDirty, c.dirty) << "kept for the next seen frame";
        EXPECT_EQ(mFrame->GetKindBytes(3), before) << "no block written while unseen";
        mQueries.mViews.clear();
        mQueries.AddView(0.2f, 1.0f, true);
        RenderIn(mesh, {View(0, kSeenPasses)});
        EXPECT_EQ(mesh->mRenderDirty, 0u);
        if (c.dirty == MeshObj::eDirty_Transform) {
            EXPECT_GT(mFrame->GetKindBytes(3), before) << "the object block is written once seen";
        }
        if (c.dirty == MeshObj::eDirty_Shadows) {
            EXPECT_EQ(mesh->mMeshInstanceList[0]->mLODs[0].mBatches[0][0].mPrograms[0], nullptr)
                << "the programs were selected again";
        }
    }
    mQueries.mViews.clear();
}

TEST_F(MeshRender, ProgramsAreReselectedOnlyOnTheirDirtyBitOrANewLightmapPermission) {
    // Selection empties the stand-in slots (no effect cache): the slots tell whether it ran.
    const struct {
        uint32_t dirty;
        bool permission;
        bool reselected;
    } cases[] = {
        {0, false, false},
        {MeshObj::eDirty_Transform | MeshObj::eDirty_Textures, false, false},
        {MeshObj::eDirty_Shadows, false, true},
        {0, true, true},
    };
    for (const auto& c : cases) {
        mPasses.mDraws.clear();
        MeshObj* mesh = Ready();
        mesh->mRenderDirty = c.dirty;
        mContext.mbBakedLighting = c.permission;
        RenderIn(mesh, {View(0, kSeenPasses)});
        const void* slot = mesh->mMeshInstanceList[0]->mLODs[0].mBatches[0][0].mPrograms[0];
        EXPECT_EQ(slot == nullptr, c.reselected) << c.dirty << c.permission;
        EXPECT_EQ(mesh->mbSelectedLightmapPermission, c.permission);
    }
    mContext.mbBakedLighting = false;
}

TEST_F(MeshRender, TheFrameRenderTakesTheNodesTransformWhileItsCountdownRuns) {
    MeshObj* mesh = Ready();
    Agent* agent = mesh->mpAgent.get();
    // A node change starts a countdown of two frames: the first takes the
    // new world matrix, the second makes the previous one equal to it.
    agent->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(3, 0, 0)));
    RenderIn(mesh, {View(0, kSeenPasses)});
    EXPECT_FLOAT_EQ(mesh->mWorldMatrix.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(mesh->mInverseWorldMatrix.m[3][0], -3.0f);
    EXPECT_NE(mesh->mPreviousWorldMatrix.m[3][0], 3.0f);
    RenderIn(mesh, {View(0, kSeenPasses)});
    EXPECT_FLOAT_EQ(mesh->mPreviousWorldMatrix.m[3][0], 3.0f) << "the second frame of the countdown";
    EXPECT_EQ(mesh->mTransformState, 0);
    // Once the countdown has run out a frame leaves the matrices as they are.
    mesh->mWorldMatrix.m[3][0] = 7.0f;
    RenderIn(mesh, {View(0, kSeenPasses)});
    EXPECT_FLOAT_EQ(mesh->mWorldMatrix.m[3][0], 7.0f);
}

TEST_F(MeshRender, TheThreeFacingTypesTurnTheObjectToTheCamera) {
    MeshObj* mesh = Ready();
    Camera camera;
    camera.SetPositionAndTarget(Vector3(10, 5, 0), Vector3(0, 0, 0));
    const Matrix4& cam = camera.GetWorldMatrix();
    // The object turned a quarter about z: its own up is world -x.
    const Quaternion turn(0.0f, 0.0f, std::sin(0.7853982f), std::cos(0.7853982f));
    MatrixRotationTranslation(mesh->mWorldMatrix, turn, Vector3(0, 0, 0));
    mesh->mCombinedScale = Vector3(1, 1, 1);
    auto near = [](const Vector3& a, const Vector3& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    };
    mesh->mCamFacingType.mCameraFacingType = 0;
    Matrix4 m = mesh->GetFacingWorldMatrix(&camera);
    EXPECT_TRUE(near(m.GetRow3(0), cam.GetRow3(0)) && near(m.GetRow3(2), cam.GetRow3(2)));
    mesh->mCamFacingType.mCameraFacingType = 1;
    m = mesh->GetFacingWorldMatrix(&camera);
    EXPECT_TRUE(near(m.GetRow3(1), Vector3(0, 1, 0)));
    EXPECT_TRUE(near(m.GetRow3(2), Vector3(1, 0, 0))) << "forward towards the camera about the fixed up";
    mesh->mCamFacingType.mCameraFacingType = 2;
    m = mesh->GetFacingWorldMatrix(&camera);
    const Vector3 up = mesh->mWorldMatrix.GetRow3(1);
    EXPECT_TRUE(near(m.GetRow3(1), up));
    EXPECT_NEAR(Dot(m.GetRow3(2), up), 0.0f, 1e-4f);
    EXPECT_GT(Dot(m.GetRow3(2), Vector3(10, 5, 0)), 0.0f);
    mesh->mCamFacingType.mCameraFacingType = 7;
    m = mesh->GetFacingWorldMatrix(&camera);
    EXPECT_TRUE(near(m.GetRow3(1), up)) << "other types keep the world matrix";
}

namespace rendermeshrender_test {

// The light scene and rigs as a recording stand-in.
class FakeLightScene : public rendermeshtest::RecordingLights {
public:
    int32_t FindLightGroup(void*, RenderObject_Mesh*) override { return mGroup; }
    int32_t GetLightGroupCount(void*) override { return 4; }
    bool HasShadowVolumes(void*) override { return true; }
    void FillShadowVolume(void*, int32_t group, const Vector3&, float, float*) override {
        mCalls.push_back({"volume", group});
    }
    void AddGroupParameters(void*, int32_t, int32_t group, LinearHeap*, K7EffectParameterList*) override {
        mCalls.push_back({"group parameters", group});
    }
    void* FindRig(Scene*, Symbol name, RenderObject_Mesh*) override {
        mCalls.push_back({"find rig", -1});
        return name == Symbol("known rig") ? this : nullptr;
    }
    // As the rig's own flags routine: a cinematic intensity above 1e-6
    // gives CIN_LIGHTING, an environment intensity below it takes
    // ENV_LIGHTING and ENV_KEY_LIGHT away.
    void ApplyRigToMaterialFlags(void*, uint32_t& features, uint32_t& allowed) override {
        mCalls.push_back({"rig flags", -1});
        if (mRig[0] > 1e-6f) features |= 0x10u;
        if (mRig[1] < 1e-6f) allowed &= ~0x28u;
    }
    bool GetRigDescription(void*, CinematicLightRigDesc& desc) override {
        desc = mDesc;
        return true;
    }
    int32_t AddRigShadowLights(void*, void* rig, const Matrix4& view) override {
        mCalls.push_back({"rig shadows", -1});
        mRigOfShadows = rig;
        mShadowView = view;
        return mSlot;
    }
    int32_t mGroup = 2;
    float mRig[3] = {0.5f, 0.0f, 1.0f};
    CinematicLightRigDesc mDesc;
    int32_t mSlot = 5;
    void* mRigOfShadows = nullptr;
    Matrix4 mShadowView;
};

}  // namespace rendermeshrender_test

TEST_F(MeshRender, TheLightSceneGivesTheGroupShadowVolumesAndGroupParameters) {
    FakeLightScene lights;
    RenderObject_Mesh::SetLightServices(&lights);
    LightScene lightFrame;  // only passed on to the stand-in services
    mContext.mpLightFrame = &lightFrame;
    const struct {
        bool locked;
        int32_t volumes;
    } cases[] = {{false, 1}, {true, 0}};
    for (const auto& c : cases) {
        lights.mCalls.clear();
        MeshObj* mesh = Ready();
        mesh->mMaterialInstances[0].mLightEnvGroup = 25;
        mesh->SetCategoryFlag(MeshObj::eCategory_LockTransform, c.locked);
        RenderIn(mesh, {View(0, kSeenPasses)});
        EXPECT_EQ(lights.Count("volume"), c.volumes) << c.locked;
        ASSERT_EQ(lights.Count("group parameters"), 1);
        for (const rendermeshtest::LightCall& call : lights.mCalls)
            if (call.mWhat == "group parameters") {
                EXPECT_EQ(call.mGroup, 19) << "the group is clamped to 19";
            }
    }
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetLightServices(&mLights);
}

TEST_F(MeshRender, ACinematicRigIsLookedUpByNameUntilFoundAndShapesTheFeatures) {
    FakeLightScene lights;
    RenderObject_Mesh::SetLightServices(&lights);
    MeshObj* mesh = Ready();
    mesh->mLightRigName = Symbol("unknown rig");
    RenderIn(mesh, {View(0, kSeenPasses)});
    RenderIn(mesh, {View(0, kSeenPasses)});
    EXPECT_EQ(lights.Count("find rig"), 2) << "looked up again every frame";
    EXPECT_EQ(mPasses.mDraws.back().mFeatures & 0x10u, 0u);
    mesh->mLightRigName = Symbol("known rig");
    RenderView* view = View(0, kSeenPasses);
    view->mParams.mFeatureFlags = 0x28;
    mPasses.mDraws.clear();
    RenderIn(mesh, {view});
    RenderIn(mesh, {view});
    EXPECT_EQ(lights.Count("find rig"), 3) << "kept once found";
    EXPECT_EQ(lights.Count("rig flags"), 2) << "the rig's own routine chooses its features, every frame";
    ASSERT_FALSE(mPasses.mDraws.empty());
    // CIN_LIGHTING joins; a second value below 1e-6 takes ENV_LIGHTING and ENV_KEY_LIGHT away.
    EXPECT_EQ(mPasses.mDraws.back().mFeatures & 0x38u, 0x10u);
    mesh->mpLightRig = nullptr;
    mesh->mLightRigName = Symbol();
    RenderObject_Mesh::SetLightServices(&mLights);
}

TEST_F(MeshRender, AViewCullsBatchesByItsCamerasFrustumInTheObjectsSpace) {
    const struct {
        Vector3 agent, camera, target;
        bool drawn;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(0, 0, 0), true},
        {Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(0, 0, 20), false},
        {Vector3(0, 0, 30), Vector3(0, 0, 10), Vector3(0, 0, 20), true},
        {Vector3(40, 0, 0), Vector3(0, 0, 10), Vector3(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        mPasses.mDraws.clear();
        MeshObj* mesh = Ready();
        mesh->mpAgent->GetNode()->SetLocalTransform(Transform(Quaternion(), c.agent));
        Camera camera;
        camera.SetAspectRatio(800.0f / 600.0f);
        camera.SetHFOV(60.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetPositionAndTarget(c.camera, c.target);
        RenderView* view = View(0, kSeenPasses);
        view->mParams.mpCamera = &camera;
        RenderIn(mesh, {view});
        EXPECT_EQ(!mPasses.mDraws.empty(), c.drawn) << c.agent.x << " " << c.agent.z << " " << c.target.z;
    }
}

namespace rendermeshrender_test {

// A light scene whose local light maps take the mesh as a caster: their
// face views come after the views of its list.
class CasterLightScene : public rendermeshtest::RecordingLights {
public:
    const RenderObjectViewList* GetShadowCasterViews(void*, RenderObject_Mesh*) override {
        return mFaces.mCount > 0 ? &mFaces : nullptr;
    }
    RenderObjectViewList mFaces;
};

}  // namespace rendermeshrender_test

TEST_F(MeshRender, ACasterDrawsItsShadowBatchIntoTheLightScenesFaceViews) {
    CasterLightScene lights;
    RenderObject_Mesh::SetLightServices(&lights);
    LightScene lightFrame;  // only passed on to the stand-in services
    const struct {
        const char* what;
        bool lightFrame;
        int32_t faces;
        bool mainView;
        size_t faceDraws;  // shadow draws in the face views
    } cases[] = {
        {"seen by the camera and two faces", true, 2, true, 2},
        {"in no view of its list, only a face's", true, 1, false, 1},
        {"no light frame: no faces asked for", false, 2, true, 0},
        {"a caster of no map drawn", true, 0, true, 0},
    };
    for (const auto& c : cases) {
        mPasses.mDraws.clear();
        lights.mFaces = RenderObjectViewList();
        std::vector<RenderView*> faces;
        for (int32_t f = 0; f < c.faces; ++f) {
            faces.push_back(View(2, uint64_t(1) << 15));
            AppendObjectView(&lights.mFaces, faces.back(), &mHeap);
        }
        mContext.mpLightFrame = c.lightFrame ? &lightFrame : nullptr;
        MeshObj* mesh = Drawn(1, 1, 1);
        SetPrograms(mesh, {0, 1, 2, 6});
        mesh->mSSLineEnable = false;
        mesh->mMaterialInstances[0].mFlags |= eMaterialInstance_ShadowCast;
        mesh->mRenderDirty = 0;
        mesh->mTransformState = 0;
        RenderView* camera = View(0, kSeenPasses);
        RenderIn(mesh, c.mainView ? std::vector<RenderView*>{camera} : std::vector<RenderView*>{});
        size_t faceDraws = 0;
        for (RenderView* face : faces)
            for (const RecordedDraw& d : DrawsIn(face)) {
                EXPECT_EQ(d.mPass, 15) << c.what;
                EXPECT_EQ(d.mSlot, int32_t(MeshObj::eProgram_ShadowMap)) << c.what;
                ++faceDraws;
            }
        EXPECT_EQ(faceDraws, c.faceDraws) << c.what;
        EXPECT_EQ(!DrawsIn(camera).empty(), c.mainView) << c.what;
        if (!c.mainView) {
            EXPECT_FALSE(mesh->mbDrawnLastFrame) << "a shadow view alone does not count as seen";
        }
    }
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetLightServices(&mLights);
}

namespace rendermeshrender_test {

// The light scene starts each ambient block with 100 + its group in every
// word and answers a runtime of its own; the probe data samples 1 to 12.
class AmbientLightScene : public FakeLightScene {
public:
    void FillAmbientBlock(void*, int32_t group, float* block) override {
        mCalls.push_back({"ambient", group});
        mBlocks.push_back(block);
        for (int32_t k = 0; k < 24; ++k)
            block[k] = float(100 + group);
    }
    void* FindIndirectLightingScene(Scene*) override {
        mCalls.push_back({"runtime", -1});
        return this;
    }
    std::vector<float*> mBlocks;
};

class SampleProbes : public MeshProbeServices {
public:
    void* GetProbeData(RenderObject_Mesh*, Transform* transform) override {
        *transform = Transform();
        return this;
    }
    void Sample(void*, const Vector3&, MeshLightProbeSample* sample) override {
        for (int32_t k = 0; k < 12; ++k)
            sample->mCoefficients[k] = float(k + 1);
    }
    bool Refresh(void*, int32_t, MeshLightProbeSample*) override { return false; }
    MeshProbeCoefficientTable* GetCoefficientTable(void* system, void*) override {
        mSystems.push_back(system);
        return nullptr;
    }
    std::vector<void*> mSystems;
};

}  // namespace rendermeshrender_test

// Ambient blocks, one per light-environment group the object uses, when the
// scene's light environment and the object's ambient switch ask for them or
// the object is lit by the probes; each starts with the light scene's
// ambient data of its group, and the light probe adds its sample to both
// halves of each, with the scene's indirect-lighting runtime for the
// probe sets' coefficients.
TEST_F(MeshRender, AmbientBlocksStartFromTheLightSceneAndTakeTheProbesSample) {
    AmbientLightScene lights;
    SampleProbes probes;
    RenderObject_Mesh::SetLightServices(&lights);
    RenderObject_Mesh::SetProbeServices(&probes);
    LightScene lightFrame;  // only passed on to the stand-in services
    const struct {
        const char* what;
        bool lightFrame, sceneLightEnv, ambientSwitch, probeLit;
        bool blocks;
    } cases[] = {
        {"the scene's light environment with the object's switch", true, true, true, false, true},
        {"probe lit", true, false, false, true, true},
        {"the scene's light environment alone", true, true, false, false, false},
        {"the object's switch alone", true, false, true, false, false},
        {"probe lit without a light scene", false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lights.mCalls.clear();
        lights.mBlocks.clear();
        probes.mSystems.clear();
        mContext.mpLightFrame = c.lightFrame ? &lightFrame : nullptr;
        MeshObj* mesh = Ready();
        ASSERT_TRUE(mesh->mpScene);
        mesh->mpScene->mSettings.mbLightEnvEnabled = c.sceneLightEnv;
        mesh->mbAmbientLightEnable = c.ambientSwitch;
        mesh->mEnlightenData.mFlags =
            Flags(c.probeLit ? MeshSceneEnlightenData::eMeshSceneEnlightenFlag_ProbeLit : 0u);
        mesh->mUsedGroupMask = (1u << 2) | (1u << 19);
        RenderIn(mesh, {View(0, kSeenPasses)});
        if (!c.blocks) {
            EXPECT_EQ(lights.Count("ambient"), 0);
            EXPECT_EQ(lights.Count("runtime"), 0) << "no blocks: the probe is not summed";
            continue;
        }
        ASSERT_EQ(lights.Count("ambient"), 2);
        ASSERT_EQ(lights.mBlocks.size(), 2u);
        const int32_t groups[2] = {2, 19};
        std::vector<int32_t> filled;
        for (const rendermeshtest::LightCall& call : lights.mCalls)
            if (call.mWhat == "ambient") filled.push_back(call.mGroup);
        EXPECT_EQ(filled, std::vector<int32_t>(groups, groups + 2));
        for (size_t b = 0; b < 2; ++b) {
            for (int32_t k = 0; k < 24; ++k)
                ASSERT_EQ(lights.mBlocks[b][k], float(100 + groups[b] + k % 12 + 1)) << "group " << groups[b] << " word " << k;
        }
        // The runtime's probe coefficients where the level has indirect lighting.
        const bool indirect = RenderConfig::IsEnlightenEnabledForKind(RenderConfig::GetQualityLevel());
        EXPECT_EQ(lights.Count("runtime"), indirect ? 1 : 0);
        EXPECT_EQ(probes.mSystems, indirect ? std::vector<void*>{&lights} : std::vector<void*>{});
    }
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetProbeServices(nullptr);
    RenderObject_Mesh::SetLightServices(&mLights);
}

namespace rendermeshrender_test {

// The rig of the cases below: a red key light, a disabled fill light and a
// blue rim light, their intensities 2 and 0.5.
CinematicLightRigDesc CaseRig(bool shadows) {
    CinematicLightRigDesc rig;
    rig.mIntensities[0] = 0.75f;
    rig.mIntensities[1] = 0.5f;
    rig.mEnlightenIntensity = 2.0f;
    rig.mEnlightenSaturation = 0.25f;
    rig.mFlags = shadows ? 0x1u : 0x0u;
    rig.mLights[0].mColor = Color{1, 0, 0, 1};
    rig.mLights[0].mIntensity = 2.0f;
    rig.mLights[0].mDirection = Vector3(0, 0, 1);
    rig.mLights[1].mbEnabled = false;
    rig.mLights[2].mColor = Color{0, 0, 1, 1};
    rig.mLights[2].mIntensity = 0.5f;
    rig.mLights[2].mDirection = Vector3(1, 0, 0);
    return rig;
}

}  // namespace rendermeshrender_test

// The object's BufferLightCin block holds what the filler makes of the rig
// its light services describe, at the quality level as its mode (with the
// ambient blocks at Low+, where the third light folds into them); at High
// and Mid a rig with its shadows on, in a main view within the scene's
// traced-shadow distance (the depth 10 less the radius 1.7 against it), takes
// a slot of the light scene's rig table with the main camera's view: the
// slot goes into bits 8 to 12 of the object's light flags (its G-buffer
// class word) and into the block's last word.
TEST_F(MeshRender, TheRigsLightsFillItsBlockAndItsShadowsTakeATableSlotAtHighAndMid) {
    UseNullDevice();
    FakeLightScene lights;
    RenderObject_Mesh::SetLightServices(&lights);
    LightScene lightFrame;  // only passed on to the stand-in services
    mContext.mpLightFrame = &lightFrame;
    auto classes = std::make_unique<StencilClassTable>();
    uint32_t words[StencilClassTable::kWords] = {};
    classes->mpWords = words;
    mContext.mpGBufferFlags = classes.get();
    Camera camera;
    camera.SetAspectRatio(800.0f / 600.0f);
    camera.SetHFOV(60.0f);
    camera.SetNearClip(0.1f);
    camera.SetFarClip(100.0f);
    camera.SetPositionAndTarget(Vector3(0, 0, 10), Vector3(0, 0, 0));
    // This platform draws at High and Mid; Low+ and Lowest are other
    // platforms' levels.
    const struct {
        const char* what;
        int32_t platform, quality;
        bool shadows, mainView;
        float traceDistance;
        bool slot;
    } cases[] = {
        {"High", -1, 0, true, true, 8.5f, true},
        {"Mid", -1, 1, true, true, 8.5f, true},
        {"Low+", ePlatform_Xbox, 2, true, true, 8.5f, false},
        {"Lowest", ePlatform_Android, 4, true, true, 8.5f, false},
        {"shadows off", -1, 0, false, true, 8.5f, false},
        {"no main view", -1, 0, true, false, 8.5f, false},
        {"beyond the traced-shadow distance", -1, 1, true, true, 8.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVPlatform::SetPlatformTypeForTests(c.platform);
        RenderConfig::SetQualityLevel(c.quality);
        ASSERT_EQ(RenderConfig::GetQualityLevel(), c.quality);
        lights.mCalls.clear();
        lights.mDesc = CaseRig(c.shadows);
        std::fill(std::begin(words), std::end(words), 0u);
        *classes = StencilClassTable();
        classes->mpWords = words;
        mPasses.mDraws.clear();
        MeshObj* mesh = Ready();
        ASSERT_NE(mesh->mpScene, nullptr);
        mesh->mpScene->mSettings.mLightShadowTraceMaxDistance = c.traceDistance;
        mesh->mUsedGroupMask = 0x1;
        mesh->mLightRigName = Symbol("known rig");
        // A view of kind 5 is retained but is no main view.
        RenderView* view = View(c.mainView ? 0 : 5, kSeenPasses);
        view->mParams.mpCamera = &camera;
        RenderIn(mesh, {view});
        EXPECT_EQ(lights.Count("rig shadows"), c.slot ? 1 : 0);
        if (c.slot) {
            EXPECT_EQ(lights.mRigOfShadows, mesh->mpLightRig);
            EXPECT_EQ(std::memcmp(&lights.mShadowView, &camera.GetViewMatrix(), sizeof(Matrix4)), 0)
                << "the main camera's view";
        }
        const uint32_t slot = c.slot ? uint32_t(lights.mSlot) : 0u;
        // The class words of the object's draws carry the slot.
        bool classed = false;
        for (uint32_t w : words)
            if (w != 0) {
                classed = true;
                EXPECT_EQ((w >> 8) & 0x1Fu, slot) << std::hex << w;
            }
        EXPECT_TRUE(classed) << "the draws took G-buffer classes";
        // The block, as the filler makes it.
        CinematicLightRigDesc rig = CaseRig(c.shadows);
        rig.mMode = c.quality;
        std::vector<float> ambient(24, 0.0f);
        float* ambientBlocks[1] = {ambient.data()};
        std::vector<float> expected(40, 0.0f);
        FillBufferLightCinParameters(expected.data(), c.quality >= 2 ? ambientBlocks : nullptr, c.quality >= 2 ? 1 : 0,
                                     rig);
        expected[kLightCinShadowSlotWord] = float(slot);
        ASSERT_FALSE(mPasses.mDraws.empty());
        const uint32_t* block =
            rendermeshtest::BlockWords(rendermeshtest::GroupWith(mPasses.mDraws.back().mDraw.mParameters, 7), 7);
        ASSERT_NE(block, nullptr) << "the draw binds the object's BufferLightCin";
        for (uint32_t w = 0; w < 40; ++w) {
            float got;
            std::memcpy(&got, block + w, 4);
            EXPECT_FLOAT_EQ(got, expected[w]) << "word " << w;
        }
        mesh->mpLightRig = nullptr;
        mesh->mLightRigName = Symbol();
    }
    QVPlatform::SetPlatformTypeForTests(-1);
    RenderConfig::SetQualityLevel(1);
    mContext.mpGBufferFlags = nullptr;
    mContext.mpLightFrame = nullptr;
    RenderObject_Mesh::SetLightServices(&mLights);
}

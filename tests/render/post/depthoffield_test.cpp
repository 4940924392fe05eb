// The final colour stage with a recording stand-in for the post-effect
// chain: which effects run in which order, the feature bits the final
// colour pass gets from the scene and camera settings, the depth of field's
// branches (quality 0, no multiple render targets, radius below 2, failing
// steps), the blur radius formula and the missing-variant fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/jobtest.h"
#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/render/post/bokeh.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/engine/renderengine.h"
#include "gameengine/render/renderobjects/renderpostmaterial.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "render/rendertest.h"
#include "render/scenepipelinetest.h"

namespace depthoffield_test {

using namespace scenepipelinetest;

struct Call {
    int32_t mEntry;
    std::string mView;
    uint32_t mFeatures[2];
    uint64_t mUserData;
    bool mbFinal;
};

struct Chain {
    std::vector<Call> mCalls;
    std::vector<int32_t> mFailing;  // entries that report failure
    bool mbOnlyPlainFinal = false;  // entry 0 fails for any feature
};
Chain* gChain = nullptr;

bool RecordEffect(RenderView* view, RenderTargetRegistry*, int32_t entry, const PostEffectParams& p) {
    gChain->mCalls.push_back({entry, view->mpName, {p.mFeatures.mWords[0], p.mFeatures.mWords[1]}, p.mEffectUserData, p.mbFinalOutput});
    if (gChain->mbOnlyPlainFinal && entry == 0 && (p.mFeatures.mWords[0] | p.mFeatures.mWords[1])) return false;
    for (int32_t f : gChain->mFailing)
        if (f == entry) return false;
    return true;
}

std::vector<int32_t> Bits(const uint32_t words[2]) {
    std::vector<int32_t> out;
    for (int32_t b = 0; b < 64; ++b)
        if ((words[b >> 5] >> (b & 31)) & 1u) out.push_back(b);
    return out;
}

// One frame's views for the stage, on a heap of their own, with one view of
// the scene's camera named "View".
struct StageFrame {
    StageFrame(Scene* scene, Camera* camera) {
        mpRecord = mViews.AddEmptyScene();
        if (mpRecord) mpRecord->mRequest.mpScene = scene;
        RenderViewParams params;
        params.mpCamera = camera;
        mpView = mpRecord ? mViews.AddView(mpRecord, params) : nullptr;
    }
    ~StageFrame() { mViews.Release(); }
    StageFrame(const StageFrame&) = delete;
    StageFrame& operator=(const StageFrame&) = delete;

    LinearHeap mHeap{0x40000};
    RenderFrameViews mViews{&mHeap, 7, nullptr, nullptr};
    RenderTargetRegistry mRegistry{&mHeap};
    RenderSceneData* mpRecord = nullptr;
    RenderView* mpView = nullptr;
};

class DepthOfFieldStage : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
        gChain = &mChain;
        DepthOfField::SetPostEffectRunner(&RecordEffect);
        SetFeature("dof", true);
    }
    void TearDown() override {
        DepthOfField::SetPostEffectRunner(nullptr);
        SetFeature("dof", true);
        Tunables::gDOFQualityLevel.RestoreDefault();
        Tunables::gDebugSwitches[4].RestoreDefault();
        for (auto& p : Tunables::gDOFParameters)
            p.RestoreDefault();
        gChain = nullptr;
    }
    static void SetFeature(const char* name, bool on) {
        RenderConfig::SetFeatureEnabled(RenderConfig::FindFeature(Symbol(name)), on);
    }
    // The stage on a fresh frame of the scene and camera; the chain's calls
    // start again, and the view's tree is kept in mTree.
    void Run(Scene& scene, Camera& camera, bool final = true, RenderObjectInterface* material = nullptr) {
        mChain.mCalls.clear();
        StageFrame frame(&scene, &camera);
        ASSERT_NE(frame.mpView, nullptr);
        frame.mpView->SetName("View");
        DepthOfField::Render(&frame.mViews, frame.mpView, &frame.mRegistry, material, final);
        mTree = Describe(frame.mpView);
    }
    void Run(bool final = true, RenderObjectInterface* material = nullptr) { Run(mScene, mCamera, final, material); }
    std::vector<int32_t> Entries() const {
        std::vector<int32_t> out;
        for (const Call& c : mChain.mCalls)
            out.push_back(c.mEntry);
        return out;
    }
    const Call* Final() const {
        for (auto it = mChain.mCalls.rbegin(); it != mChain.mCalls.rend(); ++it)
            if (it->mEntry == 0) return &*it;
        return nullptr;
    }
    // The camera asking for depth of field with these amounts.
    void CameraDOF(float nearMax, float farMax) {
        mCamera.mbDOFEnabled = true;
        mCamera.mDOFNearMax = nearMax;
        mCamera.mDOFFarMax = farMax;
    }

    rendertargetstest::ConfiguredTargets mTargets;
    rendertargetstest::ScopedBackBuffer mBackBuffer{64, 48};
    Chain mChain;
    Scene mScene;
    Camera mCamera;
    std::vector<std::string> mTree;
};

// The colour bits alone ("dof" off): tone mapping by type and intensity,
// RGB curves, levels only away from their neutral values, vignette, radial
// blur from the camera.
TEST_F(DepthOfFieldStage, TheSceneSettingsChooseTheFinalPassVariant) {
    SetFeature("dof", false);
    struct Case {
        const char* mName;
        void (*mSet)(SceneSettings&, Camera&);
        std::vector<int32_t> mBits;
    } const cases[] = {
        {"nothing", [](SceneSettings&, Camera&) {}, {}},
        {"tone mapping, intensity 0",
         [](SceneSettings& s, Camera&) { s.mbFXTonemapEnabled = true; }, {17}},
        {"tone mapping, intensity 0.01 is not above the limit",
         [](SceneSettings& s, Camera&) {
             s.mbFXTonemapEnabled = true;
             s.mFXTonemapIntensity = 0.01f;
         },
         {17}},
        {"tone mapping, intensity 0.5",
         [](SceneSettings& s, Camera&) {
             s.mbFXTonemapEnabled = true;
             s.mFXTonemapIntensity = 0.5f;
         },
         {17, 18}},
        {"filmic tone mapping takes the place of the intensity",
         [](SceneSettings& s, Camera&) {
             s.mbFXTonemapEnabled = true;
             s.mFXTonemapType = eTonemapType_Filmic;
             s.mFXTonemapIntensity = 0.5f;
         },
         {17, 19}},
        {"the type without tone mapping enabled",
         [](SceneSettings& s, Camera&) { s.mFXTonemapType = eTonemapType_Filmic; }, {}},
        {"RGB curves on their own", [](SceneSettings& s, Camera&) { s.mbFXTonemapRGBEnabled = true; }, {20}},
        {"levels at black 0, white 1, intensity 1",
         [](SceneSettings& s, Camera&) { s.mbFXLevelsEnabled = true; }, {}},
        {"levels white 0.9",
         [](SceneSettings& s, Camera&) {
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsWhitePoint = 0.9f;
         },
         {15}},
        {"levels black 0.1",
         [](SceneSettings& s, Camera&) {
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsBlackPoint = 0.1f;
         },
         {15}},
        {"levels intensity 2",
         [](SceneSettings& s, Camera&) {
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsIntensity = 2.0f;
         },
         {15}},
        {"levels values without levels enabled",
         [](SceneSettings& s, Camera&) { s.mFXLevelsWhitePoint = 0.5f; }, {}},
        {"vignette tint", [](SceneSettings& s, Camera&) { s.mbFXVignetteTintEnabled = true; }, {22}},
        {"the camera's radial blur", [](SceneSettings&, Camera& c) { c.mFXRadialBlurActive = true; }, {16}},
        {"all of them",
         [](SceneSettings& s, Camera& c) {
             s.mbFXTonemapEnabled = s.mbFXTonemapRGBEnabled = s.mbFXVignetteTintEnabled = true;
             s.mFXTonemapIntensity = 1.0f;
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsIntensity = 0.5f;
             c.mFXRadialBlurActive = true;
         },
         {15, 16, 17, 18, 20, 22}},
    };
    for (const Case& c : cases) {
        Scene scene;
        Camera camera;
        c.mSet(scene.mSettings, camera);
        uint32_t words[2] = {0, 0};
        DepthOfField::AddColorFeatures(words, scene, &camera, false);
        EXPECT_EQ(Bits(words), c.mBits) << c.mName;

        // The same through the stage: merge, then the final pass with the bits.
        Run(scene, camera);
        EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 0})) << c.mName;
        ASSERT_NE(Final(), nullptr);
        EXPECT_EQ(Bits(Final()->mFeatures), c.mBits) << c.mName;
    }
    // A post material that applied takes the radial blur's place.
    Scene scene;
    Camera camera;
    camera.mFXRadialBlurActive = true;
    uint32_t words[2] = {0, 0};
    DepthOfField::AddColorFeatures(words, scene, &camera, true);
    EXPECT_EQ(Bits(words), std::vector<int32_t>{});
}

// A post material whose material is not ready applies nothing: the radial
// blur stays and the lookup carries no user data.
TEST_F(DepthOfFieldStage, APostMaterialThatIsNotReadyLeavesTheRadialBlur) {
    SetFeature("dof", false);
    mCamera.mFXRadialBlurActive = true;
    RenderObject_PostMaterial material{Ptr<Scene>(&mScene)};
    Run(true, &material);
    ASSERT_NE(Final(), nullptr);
    EXPECT_EQ(Bits(Final()->mFeatures), std::vector<int32_t>{16});
    EXPECT_EQ(Final()->mUserData, 0u);
}

TEST_F(DepthOfFieldStage, AFailedMergeRecordsNothingElse) {
    mChain.mFailing = {1};
    CameraDOF(1.0f, 1.0f);
    Run();
    EXPECT_EQ(Entries(), std::vector<int32_t>{1});
    EXPECT_EQ(mTree, std::vector<std::string>{}) << "not even the child view";
}

// The depth of field's branches on a device without multiple render targets
// (the test has no device): the back buffer is 64 x 48 and the targets are
// set up at the default quality, so target 57 is 32 x 24 and the radius is
// trunc(32 x h x near), h the quality's near factor.
TEST_F(DepthOfFieldStage, TheDepthOfFieldBranches) {
    struct Case {
        const char* mName;
        int32_t mQuality;
        float mNear, mFar;
        float mNearFactor;  // the quality's near factor preference
        std::vector<int32_t> mFailing;
        std::vector<int32_t> mEntries;
        std::vector<int32_t> mBits;
    } const cases[] = {
        {"quality 0: the child view, no passes, no bits", 0, 1, 1, 0.05f, {}, {1, 0}, {}},
        {"radius below 2: the blurs are skipped, their targets cleared, the bits set", 2, 1, 0, 0.05f, {}, {1, 55, 0},
         {26, 28, 30}},
        {"radius 16: the four blurs", 2, 1, 0, 0.5f, {}, {1, 55, 60, 61, 62, 63, 0}, {26, 28, 30}},
        {"a failing blur ends the branch: only the quality bit", 2, 1, 0, 0.5f, {61}, {1, 55, 60, 61, 0}, {28}},
        {"a failing prepare: no blurs, only the quality bit", 2, 1, 0, 0.5f, {55}, {1, 55, 0}, {28}},
        {"Low quality", 1, 1, 0, 0.05f, {}, {1, 55, 0}, {26, 27, 30}},
        {"High quality", 3, 1, 0, 0.05f, {}, {1, 55, 0}, {26, 29, 30}},
        {"near and far amounts of 0: not wanted", 2, 0, 0, 0.5f, {}, {1, 0}, {}},
    };
    for (const Case& c : cases) {
        Tunables::gDOFQualityLevel.mValue = EnumDOFQualityLevel(c.mQuality);
        if (c.mQuality >= 1) Tunables::gDOFParameters[2 * (c.mQuality - 1)].mValue = c.mNearFactor;
        CameraDOF(c.mNear, c.mFar);
        mChain.mFailing = c.mFailing;
        Run();
        EXPECT_EQ(Entries(), c.mEntries) << c.mName;
        ASSERT_NE(Final(), nullptr) << c.mName;
        EXPECT_EQ(Bits(Final()->mFeatures), c.mBits) << c.mName;
        EXPECT_TRUE(Final()->mbFinal) << c.mName;
        // Skipped blurs leave the blurred fields cleared, so that the final pass mixes in nothing.
        std::vector<std::string> tree = {"[Depth-of-Field]"};
        if (c.mEntries == std::vector<int32_t>{1, 55, 0} && c.mBits.size() == 3) tree.push_back("  ClearDepthOfField Pass");
        EXPECT_EQ(mTree, tree) << c.mName;
        for (const Call& call : mChain.mCalls) {
            if (call.mEntry == 0 || call.mEntry == 1) {
                EXPECT_EQ(call.mView, "View") << c.mName << ": into the view itself";
                continue;
            }
            EXPECT_EQ(call.mView, "Depth-of-Field") << c.mName << " entry " << call.mEntry;
            EXPECT_EQ(Bits(call.mFeatures), std::vector<int32_t>{26 + c.mQuality}) << c.mName;
        }
    }
}

// The scene drives the depth of field when the camera does not, and its
// near and far maxima then replace the camera's in the radius.
TEST_F(DepthOfFieldStage, TheSceneAsksForDepthOfFieldWhenTheCameraDoesNot) {
    Tunables::gDOFParameters[2].mValue = 0.5f;
    SceneSettings& s = mScene.mSettings;
    s.mbFXDOFEnabled = true;
    s.mFXDOFNearMax = 1.0f;
    Run();
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 55, 60, 61, 62, 63, 0})) << "radius 16 from the scene's amount";

    mCamera.mDOFNearMax = 5.0f;  // the camera's amount counts for nothing while the scene drives
    s.mFXDOFNearMax = 0.05f;     // radius trunc(32 x 0.5 x 0.05) = 0, clamped to 1
    Run();
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 55, 0}));

    s.mFXDOFNearMax = s.mFXDOFFarMax = 0.0f;
    Run();
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 0})) << "nothing to blur: not wanted";
}

TEST_F(DepthOfFieldStage, TheLegacyBlendAndTheDofFeature) {
    Tunables::gDebugSwitches[4].mValue = true;
    Run();
    ASSERT_NE(Final(), nullptr);
    EXPECT_EQ(Bits(Final()->mFeatures), std::vector<int32_t>{31}) << "added with the feature on, DoF or not";
    EXPECT_EQ(mTree, std::vector<std::string>{"[Depth-of-Field]"});

    SetFeature("dof", false);
    CameraDOF(1.0f, 1.0f);
    Run(false);
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 0}));
    ASSERT_NE(Final(), nullptr);
    EXPECT_EQ(Bits(Final()->mFeatures), std::vector<int32_t>{}) << "neither DoF nor the legacy bit";
    EXPECT_FALSE(Final()->mbFinal);
    EXPECT_EQ(mTree, std::vector<std::string>{}) << "no child view without the feature";
}

// Bokeh needs render feature "bokeh", render quality level 0 and a bokeh
// quality; without the effect programs it fails anyway, so the bit stays off.
TEST_F(DepthOfFieldStage, BokehThatCannotRecordLeavesItsBitOff) {
    CameraDOF(1.0f, 0.0f);
    mCamera.mUseBokeh = true;
    Run();
    ASSERT_NE(Final(), nullptr);
    EXPECT_EQ(Bits(Final()->mFeatures), (std::vector<int32_t>{26, 28, 30}));
    StageFrame frame(&mScene, &mCamera);
    EXPECT_FALSE(Bokeh::Render(frame.mpView, &frame.mRegistry));
}

// A variant the packages lack falls back to the plain pass, which keeps the
// post material's user data and the final-output flag.
TEST_F(DepthOfFieldStage, AMissingVariantFallsBackToThePlainPass) {
    mChain.mbOnlyPlainFinal = true;
    mScene.mSettings.mbFXTonemapEnabled = true;
    Run();
    ASSERT_EQ(Entries(), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(Bits(mChain.mCalls[1].mFeatures), std::vector<int32_t>{17});
    EXPECT_EQ(Bits(mChain.mCalls[2].mFeatures), std::vector<int32_t>{});
    EXPECT_TRUE(mChain.mCalls[2].mbFinal);

    // The plain pass failing too is not tried again.
    mChain.mbOnlyPlainFinal = false;
    mChain.mFailing = {0};
    mScene.mSettings.mbFXTonemapEnabled = false;
    Run();
    EXPECT_EQ(Entries(), (std::vector<int32_t>{1, 0}));
}

TEST(DepthOfFieldRadius, TheRadiusFormula) {
    struct Case {
        int32_t mWidth, mHeight;
        float mH, mL, mNear, mFar;
        int32_t mRadius;
    } const cases[] = {
        {320, 180, 0.05f, 0.05f, 1.0f, 0.0f, 16},   // near: trunc(320 x 0.05 x 1)
        {180, 320, 0.05f, 0.05f, 1.0f, 0.0f, 16},   // the larger side, whichever it is
        {320, 180, 0.05f, 0.05f, 0.0f, 0.25f, 8},   // far: trunc(320 x 0.05 x 2 x 0.25)
        {320, 180, 0.05f, 0.05f, 0.0f, 3.0f, 16},   // far amounts above 0.5 count as 0.5
        {320, 180, 0.05f, 0.025f, 0.5f, 0.5f, 8},   // the larger of the two
        {100, 50, 0.05f, 0.05f, 0.3f, 0.0f, 1},     // 1.5 truncates to 1
        {64, 48, 0.025f, 0.05f, 0.0f, 0.0f, 1},     // nothing: at least 1
        {64, 48, 0.025f, 0.05f, -4.0f, -4.0f, 1},   // negative amounts count as 0
        {1920, 1080, 0.1f, 0.1f, 1.0f, 1.0f, 48},   // at most 48
        {1920, 1080, 1e30f, 1e30f, 1e30f, 1.0f, 48},  // huge values clamp, no overflow
        {0, 0, 0.1f, 0.1f, 1.0f, 1.0f, 1},          // no target
    };
    for (const Case& c : cases)
        EXPECT_EQ(DepthOfField::ComputeBlurRadius(c.mWidth, c.mHeight, c.mH, c.mL, c.mNear, c.mFar), c.mRadius)
            << c.mWidth << "x" << c.mHeight << " h " << c.mH << " l " << c.mL << " near " << c.mNear << " far "
            << c.mFar;
}

TEST(BokehBudget, TheSpriteBudget) {
    struct Case {
        float mAmount;
        int32_t mWidth, mHeight;
        uint32_t mBudget;
    } const cases[] = {
        {0.0f, 64, 48, 0},       {0.01f, 64, 48, 30},  // floor(30.72)
        {1.0f, 64, 48, 3072},    {-1.0f, 64, 48, 0},
        {1e30f, 64, 48, UINT32_MAX / 6},  // six vertices a sprite still countable
        {0.5f, 0, 48, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bokeh::ComputeSpriteBudget(c.mAmount, c.mWidth, c.mHeight), c.mBudget) << c.mAmount;
    EXPECT_EQ(Bokeh::ComputeSpriteBudget(std::numeric_limits<float>::quiet_NaN(), 64, 48), 0u);
}

// ---- On the headless GL device, through the real chain ----

// Draws one full-viewport quad of its colour into Main_Opaque of each view.
class ColorQuad : public RenderObjectInterface {
public:
    explicit ColorQuad(Scene* scene) : RenderObjectInterface(Ptr<Scene>(scene), eRenderCategory_Mesh, 0) {}
    void Render(RenderObjectViewList* views, SceneRenderContext*) override {
        for (int32_t i = 0; i < views->mCount; ++i) {
            RenderView* view = views->GetView(i);
            RenderPass* pass = view ? view->GetPass(eScenePass_Main_Opaque) : nullptr;
            if (!pass) continue;
            RenderUtilityDrawParams p;
            p.mColor = mColor;
            p.mSortKey = 0;
            p.SetBlendMode(0);
            if (RenderUtility::DrawTexturedQuad(pass, p, false, false)) ++mDraws;
            if (!mbRightHalf) continue;
            p.mColor = mRightColor;
            p.mSortKey = 1;
            p.mViewportWidth = 64;
            p.mViewportHeight = 36;
            RenderUtility::DrawBillboard(pass, p, Vector2(0.5f, 0.0f), Vector2(32.0f, 36.0f), 0.0f);
        }
        for (int32_t i = 0; i < views->mCount && mbSpot; ++i) {
            RenderView* view = views->GetView(i);
            RenderPass* pass = view ? view->GetPass(eScenePass_Main_Opaque) : nullptr;
            if (!pass) continue;
            RenderUtilityDrawParams p;
            p.mColor = mSpotColor;
            p.mSortKey = 2;
            p.mViewportWidth = 64;
            p.mViewportHeight = 36;
            p.SetBlendMode(0);
            RenderUtility::DrawBillboard(pass, p, Vector2(32.0f / 64.0f, 18.0f / 36.0f), Vector2(2.0f, 2.0f), 0.0f);
        }
    }
    bool mbSpot = false;  // a 2 x 2 spot of mSpotColor at pixel (32, 18)
    Color mSpotColor{4.0f, 4.0f, 4.0f, 1.0f};
    Color mColor{1.0f, 0.5f, 0.25f, 1.0f};
    bool mbRightHalf = false;  // the right half of a 64 x 36 viewport in mRightColor
    Color mRightColor{0.0f, 0.0f, 1.0f, 1.0f};
    int32_t mDraws = 0;
};

// The engine's renderer on the headless device with a scene of one camera
// and the colour quad, 64 x 36, no antialiasing, "finalresolve" off.
class PostColorOnDevice : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 64, kHeight = 36;

    void SetUp() override {
        ASSERT_TRUE(mScheduler.ok);
        mpRenderer = rendertest::OpenSceneRenderer(QV_ENGINE_SHADER_PACKAGE, &mpShaders);
        ASSERT_NE(mpRenderer, nullptr) << ::testing::PrintToString(mLog.Lines());
        mpScene = std::make_unique<Scene>();
        rendertest::AddSceneWithCamera(mpScene.get(), &mCamera, "postcolor");
        mpQuad = std::make_unique<ColorQuad>(mpScene.get());
    }
    void TearDown() override {
        mpQuad.reset();
        rendertest::RemoveSceneWithCamera(mpScene.get());
        mpScene = nullptr;
        rendertest::CloseSceneRenderer(mpRenderer, &mpShaders);
    }
    // Two frames (the second with every program made), then the back buffer.
    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> pixels;
        int32_t width = 0, height = 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(mpRenderer->RenderSceneFrame());
        EXPECT_TRUE(RenderEngine::ReadBackBuffer(&pixels, &width, &height));
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        return pixels;
    }
    // The first pixel that is not the colour (within 2), as text; empty when all are.
    static std::string FirstOther(const std::vector<uint8_t>& rgba, int r, int g, int b) {
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const rendertest::Rgba8 p{rgba[i], rgba[i + 1], rgba[i + 2], 255};
            if (!rendertest::Near(p, r, g, b, 255))
                return "pixel " + std::to_string(i / 4) + " is " + rendertest::Describe(p);
        }
        return rgba.empty() ? "no pixels" : "";
    }

    rendertest::DisplayPrefs mPrefs{true, float(kWidth), float(kHeight)};
    jobtest::ScopedScheduler mScheduler{2, 2};
    rendertest::RenderLogCapture mLog;
    Ptr<ResourceConcreteLocation> mpShaders;
    EngineRenderer* mpRenderer = nullptr;
    std::unique_ptr<Scene> mpScene;
    Camera mCamera;
    std::unique_ptr<ColorQuad> mpQuad;
};

// The sRGB transfer functions the back buffer's encoding follows: the
// scene's colours are linear in the HDR targets and encoded on the way out.
double FromSrgb(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double ToSrgb(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055; }

// The largest difference of two pictures' colour channels; 256 for pictures of different sizes.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// The scene through the full pipeline at High: HDR targets, the merge, the
// final colour pass into the back buffer. The expected pixels: the simple
// path's picture at Mid (the quad's colour, encoded), brought back to linear,
// through the final pass's curve, and encoded again, within 2 of 255: the
// neutral settings and plain tone mapping at intensity 0 (black 0, white 1)
// leave x, tone mapping at intensity 1 is the Reinhard curve 2x / (x + 1),
// levels from black 0.1 to white 0.9 are (x - 0.1) / 0.8 clamped to 0..1, and
// at levels intensity 2 the square root of that. The neutral picture is the
// simple path's, and render-shot's writer keeps it.
TEST_F(PostColorOnDevice, TheFullPipelineAtHighShowsTheSceneThroughTheFinalColourPass) {
    mpScene->mSettings.mbAfterEffectsEnabled = false;
    const std::vector<uint8_t> simple = Frame();
    ASSERT_EQ(FirstOther(simple, 255, 128, 64), "") << "the simple path at Mid";

    RenderConfig::SetQualityLevel(0);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    struct Case {
        const char* mName;
        void (*mSet)(SceneSettings&);
        double (*mCurve)(double);
    } const cases[] = {
        {"neutral", [](SceneSettings&) {}, [](double x) { return x; }},
        {"plain tone mapping", [](SceneSettings& s) { s.mbFXTonemapEnabled = true; }, [](double x) { return x; }},
        {"tone mapping at intensity 1",
         [](SceneSettings& s) {
             s.mbFXTonemapEnabled = true;
             s.mFXTonemapIntensity = 1.0f;
         },
         [](double x) { return 2.0 * x / (x + 1.0); }},
        {"levels",
         [](SceneSettings& s) {
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsBlackPoint = 0.1f;
             s.mFXLevelsWhitePoint = 0.9f;
         },
         [](double x) { return std::clamp((x - 0.1) / 0.8, 0.0, 1.0); }},
        {"levels at intensity 2",
         [](SceneSettings& s) {
             s.mbFXLevelsEnabled = true;
             s.mFXLevelsBlackPoint = 0.1f;
             s.mFXLevelsWhitePoint = 0.9f;
             s.mFXLevelsIntensity = 2.0f;
         },
         [](double x) { return std::sqrt(std::clamp((x - 0.1) / 0.8, 0.0, 1.0)); }},
    };
    for (const Case& c : cases) {
        SceneSettings& settings = mpScene->mSettings;
        settings.mbFXTonemapEnabled = settings.mbFXLevelsEnabled = false;
        settings.mFXTonemapIntensity = 0.0f;
        settings.mFXLevelsBlackPoint = 0.0f;
        settings.mFXLevelsWhitePoint = settings.mFXLevelsIntensity = 1.0f;
        c.mSet(settings);
        std::vector<uint8_t> expected = simple;
        for (size_t i = 0; i < expected.size(); ++i)
            if (i % 4 != 3)
                expected[i] = uint8_t(std::lround(255.0 * ToSrgb(c.mCurve(FromSrgb(simple[i] / 255.0)))));
        const std::vector<uint8_t> pixels = Frame();
        EXPECT_LE(MaxDifference(pixels, expected), 2)
            << c.mName << ": the first pixel " << FirstOther(pixels, expected[0], expected[1], expected[2]);
        if (c.mCurve(0.25) == 0.25) {
            EXPECT_LE(MaxDifference(pixels, simple), 1) << c.mName << ": the simple path's picture";
            EXPECT_EQ(rendertest::ThroughRenderShotPng(pixels, kWidth, kHeight), rendertest::Opaque(pixels));
        }
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0);
    EXPECT_EQ(mLog.Count("FX_PostColor"), 0) << "every variant is in the package";
}

// The frame builder's recording, with the frame's views written down as
// lines (each top-level view, its tree indented) before the frame goes on.
struct TreeRecorder {
    std::vector<std::string> mTree;

    static void Record(RenderFrameViews* views, void* user) {
        ScenePipeline::RecordFrame(views, true);
        auto* self = static_cast<TreeRecorder*>(user);
        self->mTree.clear();
        for (const RenderFrame::Record* r = views->GetViews().mpHead; r; r = r->mpNext) {
            auto* view = static_cast<const RenderView*>(r);
            self->mTree.push_back(std::string("view: ") + view->mpName);
            for (const std::string& line : Describe(view))
                self->mTree.push_back("  " + line);
        }
    }
    // The lines of the child view named `name` (the "[name]" line's deeper
    // lines), trimmed; empty when there is none.
    std::vector<std::string> Child(const std::string& name, bool* found = nullptr) const {
        std::vector<std::string> out;
        if (found) *found = false;
        for (size_t i = 0; i < mTree.size(); ++i) {
            const size_t at = mTree[i].find("[" + name + "]");
            if (at == std::string::npos) continue;
            if (found) *found = true;
            for (size_t j = i + 1; j < mTree.size(); ++j) {
                const size_t indent = mTree[j].find_first_not_of(' ');
                if (indent <= at) break;
                out.push_back(mTree[j].substr(indent));
            }
            break;
        }
        return out;
    }
};

bool HasLineWith(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Depth of field and bokeh at High on a picture of one colour, which every
// blur keeps: the "Depth-of-Field" child view with the prepare and the four
// single-target blurs (radius 16 with the Medium near factor 0.5), the bokeh
// gates (render feature "bokeh", quality level High, a bokeh quality), the
// zero budget (the child view and a clear of the bokeh target only, and the
// final pass's bokeh variant), sprites that find no highlight, and each
// time the picture the simple path draws.
TEST_F(PostColorOnDevice, DepthOfFieldAndBokehKeepAPictureOfOneColour) {
    const std::vector<uint8_t> simple = Frame();
    TreeRecorder recorder;
    RenderEngine::SetFrameRecorder(&TreeRecorder::Record, &recorder);
    RenderConfig::SetQualityLevel(0);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    Tunables::gDOFParameters[2].mValue = 0.5f;
    mCamera.mbDOFEnabled = true;
    mCamera.mDOFNearMax = mCamera.mDOFFarMax = 1.0f;
    const int32_t bokehFeature = RenderConfig::FindFeature(Symbol("bokeh"));
    struct Case {
        const char* mName;
        bool mbBokeh;
        float mBudget;
        bool mbFeature;
        int32_t mBokehQuality;
        int32_t mQualityLevel;
        bool mbBokehView;
        std::vector<std::string> mBokehPasses;
    } const cases[] = {
        {"no bokeh", false, 0.0f, true, 3, 0, false, {}},
        {"a zero budget", true, 0.0f, true, 3, 0, true, {"ClearBokeh Pass"}},
        {"sprites", true, 0.01f, true, 3, 0, true, {"Pass", "ComputeBokehSprite Pass", "RasterizeBokehSprite Pass"}},
        {"without render feature \"bokeh\"", true, 0.01f, false, 3, 0, false, {}},
        {"at bokeh quality 0", true, 0.01f, true, 0, 0, false, {}},
        {"at Mid", true, 0.01f, true, 3, 1, false, {}},
    };
    for (const Case& c : cases) {
        mCamera.mUseBokeh = c.mbBokeh;
        mCamera.mMaxBokehBufferVertexAmount = c.mBudget;
        RenderConfig::SetFeatureEnabled(bokehFeature, c.mbFeature);
        Tunables::gBokehQualityLevel.mValue = EnumBokehQualityLevel(c.mBokehQuality);
        RenderConfig::SetQualityLevel(c.mQualityLevel);
        const std::vector<uint8_t> pixels = Frame();
        EXPECT_LE(MaxDifference(pixels, simple), 2) << c.mName;
        bool dof = false, bokeh = false;
        const std::vector<std::string> dofLines = recorder.Child("Depth-of-Field", &dof);
        EXPECT_TRUE(dof) << c.mName << "\n" << ::testing::PrintToString(recorder.mTree);
        for (const char* effect : {"FX_NewDepthOfFieldPrepareHalf", "FX_DepthOfFieldBlurHNear1x",
                                   "FX_DepthOfFieldBlurHFar1x", "FX_DepthOfFieldBlurVNear1x",
                                   "FX_DepthOfFieldBlurVFar1x"})
            EXPECT_TRUE(HasLineWith(dofLines, effect)) << c.mName << ": " << effect;
        const std::vector<std::string> bokehLines = recorder.Child("ComputeBokehSprites", &bokeh);
        EXPECT_EQ(bokeh, c.mbBokehView) << c.mName;
        EXPECT_EQ(bokehLines, c.mBokehPasses) << c.mName;
    }
    RenderConfig::SetFeatureEnabled(bokehFeature, true);
    Tunables::gBokehQualityLevel.RestoreDefault();
    Tunables::gDOFParameters[2].RestoreDefault();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("FX_PostColor"), 0) << "every variant is in the package";
}

// The far field blurred: the scene, red with its right half blue, lies at
// the far plane (nothing writes depth), behind the camera's far focus
// distance, so the depth of field mixes the two colours near the edge and
// leaves them alone farther off. The expected pixels: without depth of
// field the two halves exactly; with it, columns 0..15 red and 48..63 blue
// as before and a band of mixed colours around column 32, no wider than the
// blur's reach (thirteen taps at two-thirds of a half-resolution texel,
// eight full-resolution pixels a side, twice over, and the bilinear reads).
TEST_F(PostColorOnDevice, TheDepthOfFieldBlursTheFarField) {
    RenderConfig::SetQualityLevel(0);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    mpQuad->mColor = Color{1.0f, 0.0f, 0.0f, 1.0f};
    mpQuad->mbRightHalf = true;
    Tunables::gDOFParameters[2].mValue = 0.5f;  // radius 16: the four blurs run
    const auto mixed = [](const std::vector<uint8_t>& rgba, int32_t* leftmost, int32_t* rightmost) {
        int32_t n = 0;
        *leftmost = kWidth;
        *rightmost = -1;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const rendertest::Rgba8 p{rgba[i], rgba[i + 1], rgba[i + 2], 255};
            if (rendertest::Near(p, 255, 0, 0, 255) || rendertest::Near(p, 0, 0, 255, 255)) continue;
            ++n;
            const int32_t x = int32_t(i / 4) % kWidth;
            *leftmost = std::min(*leftmost, x);
            *rightmost = std::max(*rightmost, x);
        }
        return n;
    };
    int32_t left = 0, right = 0;
    const std::vector<uint8_t> sharp = Frame();
    EXPECT_EQ(mixed(sharp, &left, &right), 0) << "without depth of field";
    ASSERT_EQ(sharp.size(), size_t(kWidth * kHeight * 4));
    EXPECT_TRUE(rendertest::Near({sharp[0], sharp[1], sharp[2], 255}, 255, 0, 0, 255));
    EXPECT_TRUE(rendertest::Near({sharp[4 * 63], sharp[4 * 63 + 1], sharp[4 * 63 + 2], 255}, 0, 0, 255, 255));

    mCamera.mbDOFEnabled = true;
    mCamera.mDOFNearMax = mCamera.mDOFFarMax = 1.0f;
    const std::vector<uint8_t> blurred = Frame();
    EXPECT_GT(mixed(blurred, &left, &right), kHeight) << "a band down the edge";
    EXPECT_GE(left, 16);
    EXPECT_LE(right, 47);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x : {0, 15, 48, 63}) {
            const uint8_t* p = &blurred[size_t(y * kWidth + x) * 4];
            EXPECT_TRUE(rendertest::Near({p[0], p[1], p[2], 255}, x < 32 ? 255 : 0, 0, x < 32 ? 0 : 255, 255))
                << x << ", " << y << ": " << rendertest::Describe({p[0], p[1], p[2], 255});
        }
    Tunables::gDOFParameters[2].RestoreDefault();
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// The vignette tint at High: black, from half the way to an edge's middle
// (r = 0.5, r the distance from the centre with 1 at an edge's middle) to
// r = 1 (range 0.5, falloff 0 taken as 1), so v = saturate((r - 0.5) / 0.5):
// the centre and a pixel a quarter of the way in keep the simple path's
// colour, the corners (r about 1.38) are the tint. Then the camera's radial
// blur from r = 0.2 to 1 at intensity 1 with a black tint taken on whole:
// each pixel's linear colour times 1 - saturate((r - 0.2) / 0.8), r at the
// pixel's centre, the blurred scene (its half-resolution producer) tinted
// to black.
TEST_F(PostColorOnDevice, TheVignetteTintAndTheRadialBlur) {
    const std::vector<uint8_t> simple = Frame();
    RenderConfig::SetQualityLevel(0);
    SceneSettings& s = mpScene->mSettings;
    s.mbAfterEffectsEnabled = true;
    s.mbFXVignetteTintEnabled = true;
    s.mFXVignetteTint = Color{0.0f, 0.0f, 0.0f, 1.0f};
    s.mFXVignetteCenter = 0.5f;
    s.mFXVignetteCorners = 1.0f;
    const std::vector<uint8_t> vignette = Frame();
    ASSERT_EQ(vignette.size(), simple.size());
    const auto at = [](const std::vector<uint8_t>& rgba, int32_t x, int32_t y) {
        const uint8_t* p = &rgba[size_t(y * kWidth + x) * 4];
        return rendertest::Rgba8{p[0], p[1], p[2], 255};
    };
    for (const auto& [x, y] : {std::pair{32, 18}, {16, 18}, {32, 9}}) {
        const rendertest::Rgba8 want = at(simple, x, y);
        EXPECT_TRUE(rendertest::Near(at(vignette, x, y), want.r, want.g, want.b, 255))
            << x << ", " << y << ": " << rendertest::Describe(at(vignette, x, y));
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 35}, {63, 35}})
        EXPECT_TRUE(rendertest::Near(at(vignette, x, y), 0, 0, 0, 255))
            << x << ", " << y << ": " << rendertest::Describe(at(vignette, x, y));

    s.mbFXVignetteTintEnabled = false;
    mCamera.mFXRadialBlurActive = true;
    mCamera.mFXRadialBlurInnerRadius = 0.2f;
    mCamera.mFXRadialBlurOuterRadius = 1.0f;
    mCamera.mFXRadialBlurIntensity = 1.0f;
    mCamera.mFXRadialBlurTint = Color{0.0f, 0.0f, 0.0f, 1.0f};
    mCamera.mFXRadialBlurTintIntensity = 1.0f;
    std::vector<uint8_t> expected = simple;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const double u = (x + 0.5) / kWidth - 0.5, v = (y + 0.5) / kHeight - 0.5;
            const double keep = 1.0 - std::clamp((2.0 * std::sqrt(u * u + v * v) - 0.2) / 0.8, 0.0, 1.0);
            for (int32_t c = 0; c < 3; ++c) {
                uint8_t& e = expected[size_t(y * kWidth + x) * 4 + size_t(c)];
                e = uint8_t(std::lround(255.0 * ToSrgb(FromSrgb(e / 255.0) * keep)));
            }
        }
    EXPECT_LE(MaxDifference(Frame(), expected), 2) << "the radial blur";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    EXPECT_EQ(mLog.Count("FX_PostColor"), 0) << "both variants are in the package";
}

// Depth of field below a blur radius of 2 (Medium's near factor 0.05 on a
// 32-pixel target: 1): no blur runs and the final pass, which still mixes
// in the blurred fields, finds them cleared, so the picture is the one
// without depth of field, a 2 x 2 spot four times as bright as white on a
// dark grey scene included. The bokeh sprites of that spot then record and
// run on the device without a GL error. A camera without a shape texture
// leaves the sprites' pattern unbound: no sprite shows and the picture stays.
// With a white shape the spot's sprite is a square that lights the scene
// round the spot, and nothing far from it changes.
TEST_F(PostColorOnDevice, DepthOfFieldWithoutBlursKeepsThePicture) {
    RenderConfig::SetQualityLevel(0);
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    mpQuad->mColor = Color{0.05f, 0.05f, 0.05f, 1.0f};
    mpQuad->mbSpot = true;
    mCamera.mbDOFEnabled = true;
    mCamera.mDOFNearMax = mCamera.mDOFFarMax = 1.0f;
    mCamera.mBokehMinSize = mCamera.mBokehMaxSize = 0.15f;
    mCamera.mMaxBokehBufferVertexAmount = 0.01f;
    mCamera.mbDOFEnabled = false;
    const std::vector<uint8_t> sharp = Frame();
    // A radius of 1 (Medium's near factor 0.05 on 32 pixels): no blur, and
    // the cleared fields leave the picture as it is.
    mCamera.mbDOFEnabled = true;
    const std::vector<uint8_t> plain = Frame();
    EXPECT_LE(MaxDifference(plain, sharp), 1) << "depth of field without blurs";
    TreeRecorder recorder;
    RenderEngine::SetFrameRecorder(&TreeRecorder::Record, &recorder);
    mCamera.mUseBokeh = true;
    const std::vector<std::string> spritePasses{"Pass", "ComputeBokehSprite Pass", "RasterizeBokehSprite Pass"};
    const std::vector<uint8_t> shapeless = Frame();
    ASSERT_EQ(recorder.Child("ComputeBokehSprites"), spritePasses);
    EXPECT_LE(MaxDifference(shapeless, plain), 1) << "no shape, no sprite";

    K7Texture shapeTexture;
    ASSERT_TRUE(shapeTexture.CreateSolidColor(Color{1.0f, 1.0f, 1.0f, 1.0f}, eTextureLayout_2D));
    Handle<K7Texture> shape;
    HandleObjectTable::CreateInfo(shape, Symbol("bokeh_shape_test.d3dtx"), &shapeTexture,
                                  GetMetaClassDescription<K7Texture>(), false);
    mCamera.OnBokehPatternTexture(shape);
    ASSERT_TRUE(mCamera.GetBokehPatternTexture().IsLoaded());
    const std::vector<uint8_t> bokeh = Frame();
    mCamera.OnBokehPatternTexture(Handle<K7Texture>());
    shape.Clear();
    ASSERT_EQ(recorder.Child("ComputeBokehSprites"), spritePasses);
    ASSERT_EQ(bokeh.size(), plain.size());
    int32_t far = 0, around = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t i = size_t(y * kWidth + x) * 4;
            const int change = int(bokeh[i]) + bokeh[i + 1] + bokeh[i + 2] - plain[i] - plain[i + 1] - plain[i + 2];
            if ((std::abs(x - 32) > 8 || std::abs(y - 18) > 8) && std::abs(change) > 6) ++far;
            // Round the spot (which covers at most columns 31..34 and rows
            // 16..20), within the sprite's reach.
            const bool spot = x >= 31 && x <= 34 && y >= 16 && y <= 20;
            if (!spot && std::abs(x - 32) <= 6 && std::abs(y - 18) <= 6 && change > 6) ++around;
        }
    EXPECT_EQ(far, 0) << "nothing away from the spot";
    EXPECT_GT(around, 0) << "the spot's sprite lights the dark scene round it";
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
}

// Every antialias type at High through the full pipeline, on a scene of two
// halves whose only edge is the vertical one at column 32: the picture is
// the one without antialiasing, within 2 per channel, away from the edge
// columns (which MSAA and FXAA may soften). The headless device offers 4
// samples only, so every MSAA type multisamples with 4 and resolves with
// the 4-sample variants; the temporal types go through the temporal
// resolve (no jitter by default), which keeps a still picture; the post
// filters FXAA and SMAA find their programs and say nothing in the log.
TEST_F(PostColorOnDevice, EveryAntialiasTypeAtHighShowsTheScene) {
    mpQuad->mbRightHalf = true;
    mpScene->mSettings.mbAfterEffectsEnabled = true;
    RenderConfig::SetQualityLevel(0);
    // Three pictures, red, green or black on the left, taken in turns: a
    // type that presented nothing would leave an earlier one's picture behind.
    const Color lefts[3] = {Color{1.0f, 0.0f, 0.0f, 1.0f}, Color{0.0f, 1.0f, 0.0f, 1.0f},
                            Color{0.0f, 0.0f, 0.0f, 1.0f}};
    std::vector<uint8_t> plain[3];
    for (int32_t k = 0; k < 3; ++k) {
        mpQuad->mColor = lefts[k];
        plain[k] = Frame();
        ASSERT_EQ(plain[k].size(), size_t(kWidth * kHeight * 4));
        ASSERT_TRUE(rendertest::Near({plain[k][0], plain[k][1], plain[k][2], 255}, k == 0 ? 255 : 0,
                                     k == 1 ? 255 : 0, 0, 255))
            << "the left half";
        ASSERT_TRUE(rendertest::Near({plain[k][4 * 63], plain[k][4 * 63 + 1], plain[k][4 * 63 + 2], 255}, 0, 0, 255,
                                     255))
            << "the right half";
    }
    const auto awayFromEdge = [](std::vector<uint8_t> rgba) {
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 30; x < 34; ++x)
                for (int32_t c = 0; c < 3; ++c) rgba[size_t(y * kWidth + x) * 4 + size_t(c)] = 0;
        return rgba;
    };
    for (int32_t type = 0; type <= 9; ++type) {
        RenderConfig::SetQualityLevel(1);
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(type);
        RenderConfig::SetQualityLevel(0);
        const bool msaa = IsMSAAAntialiasType(type);
        EXPECT_EQ(RenderTargets::GetTargetInfo(eRenderTargetID_BackBufferHDR_MSAA).mMultisample, msaa ? 2 : 0)
            << "antialias type " << type << ": 4 samples";
        EXPECT_EQ(RenderTargets::GetMSAAMode(), msaa ? 1 : 0) << "antialias type " << type;
        const int32_t k = (type + 1) % 3;
        mpQuad->mColor = lefts[k];
        const std::vector<uint8_t> pixels = Frame();
        EXPECT_LE(MaxDifference(awayFromEdge(pixels), awayFromEdge(plain[k])), 2)
            << "antialias type " << type << ": the first pixel "
            << FirstOther(pixels, k == 0 ? 255 : 0, k == 1 ? 255 : 0, 0);
    }
    EXPECT_EQ(mLog.Count("gpu:"), 0) << ::testing::PrintToString(mLog.Lines());
    // FXAA (type 1) and SMAA (type 2, its final pass at High) record.
    EXPECT_EQ(mLog.Count("post antialiasing:"), 0) << ::testing::PrintToString(mLog.Lines());
}

}  // namespace depthoffield_test

// Scene records: the feature bits by tier, glow, shadows and reflection; the
// scene's terms (fog, colour, shadow colour, TAA weight) with their gamma
// conversion; the scene resources a record binds; the depth-of-field terms.
#include <gtest/gtest.h>

#include <cmath>

#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/gfx/scenerecord.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "meta/propertysetfixture.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"

namespace scenerecord_test {

// Raises a channel to the power 2.2, the gamma decode expected of the scene's colours: 0.5 becomes
// about 0.218 and 0.25 about 0.047. 0 and 1 map to themselves, so tests write those channels
// without it. Alpha is never passed through it.
float G(float v) { return std::pow(v, 2.2f); }

// The tests change process-wide render settings, so the fixture puts them back after each one. A
// test that touches another global has to restore it itself or extend TearDown, or its value leaks
// into the tests that run later.
class SceneRecords : public ::testing::Test {
protected:
    void SetUp() override {
        Memory::InitializeAllocators();
        // SetUp runs once per test while the feature table belongs to the process, hence the check
        // before filling it.
        if (!AreEffectFeaturesInitialized()) InitializeEffectFeatures();
    }
    // googletest calls this even after a failed ASSERT has left the test body early, so the
    // settings do not depend on a test reaching its end. Feature 1 goes back to on, the shadow
    // quality to the value read when the fixture was built.
    void TearDown() override {
        Tunables::gRenderFlagCopied.RestoreDefault();
        Tunables::gRenderFlagCopy = true;
        RenderConfig::SetFeatureEnabled(1, true);
        RenderConfig::SetShadowQuality(mShadowQuality);
    }
    rendertargetstest::ConfiguredTargets mTargets;
    // The initializer runs while the fixture is constructed, before SetUp and the test body, so it
    // holds the quality from before the test changed it. googletest builds a new fixture for each
    // test, so the value is read afresh.
    int32_t mShadowQuality = RenderConfig::GetShadowQuality();
};

// Bit = feature - 54: 22 linear depth fetch (76), 24 depth-buffer fetch (78),
// 23 frame-buffer fetch (77), 10 glow output (64), 11 G-buffer output (65),
// 1 specular environment (55). The feature table keeps the two fetch
// features of the higher tiers off the PC, glow output to effect quality 2,
// G-buffer output to 2 and 3, and linear depth fetch away from quality 2.
TEST_F(SceneRecords, FeatureBitsFollowTierGlowShadowsAndReflection) {
    // Each row states the whole mask, so a bit too many fails as well as a missing one. In
    // "shadows at Low" the expected bits are 22 and 11, that is features 76 and 65; the same
    // shadow quality at effect quality 2 gives 0, because there neither is set.
    struct Case {
        const char* mpName;
        uint32_t mDeviceFlags;
        int32_t mQuality;
        bool mGlow;
        int32_t mShadowQuality;
        bool mReflection;
        uint32_t mExpected;
    } const cases[] = {
        {"tier 1", 0, 1, false, 0, false, 1u << 22},
        {"tier 2: fetches the PC lacks", 1u << 16, 3, false, 0, false, 1u << 22},
        {"tier 3: fetches the PC lacks", (1u << 15) | (1u << 19), 1, false, 0, false, 1u << 22},
        {"tier 0 at Lowest", 0, 4, false, 0, false, 0},
        {"glow where the table allows it", 0, 2, true, 0, false, 1u << 10},
        {"glow where it does not", 0, 1, true, 0, false, 1u << 22},
        {"shadows at Low", 0, 3, false, 2, false, (1u << 22) | (1u << 11)},
        {"shadows elsewhere do nothing", 0, 2, false, 2, false, 0},
        {"reflection", 0, 1, false, 0, true, (1u << 22) | (1u << 1)},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so its lifetime is one row and the device flags of a row are
        // not left in place for the next.
        rendertargetstest::ScopedDeviceFlags flags(c.mDeviceFlags);
        // Both switches are written for every row, including the rows that expect nothing of them,
        // so no row inherits glow or shadows from the one before.
        RenderConfig::SetFeatureEnabled(1, c.mGlow);
        RenderConfig::SetShadowQuality(c.mShadowQuality);
        EXPECT_EQ(ComputeSceneFeatureMask(c.mQuality, c.mReflection), c.mExpected) << c.mpName;
    }
}

TEST_F(SceneRecords, AFeatureTheTableExcludesIsNotSet) {
    // Find a dynamic feature with a quality exclusion, if the table has one.
    for (int32_t f = 54; f < kEffectFeatureCount; ++f) {
        const K7EffectFeatureDesc& d = GetEffectFeatureDesc(f);
        for (int32_t q = 0; q < 5; ++q) {
            uint32_t mask = 0;
            // Bit q of the quality exclusion rules out quality q, and bit 2 of the platform
            // exclusion rules out platform 2, the last argument below. A quality exclusion of
            // binary 00100, for example, excludes quality 2 alone. Either bit is enough to refuse
            // the feature.
            const bool excluded = ((d.mQualityExclusion >> q) & 1u) || ((d.mPlatformExclusion >> 2) & 1u);
            EXPECT_EQ(SetSceneFeature(mask, f, q, 2), !excluded) << f << " at " << q;
            // A refused feature must leave the mask as it was, not only return false. The mask
            // starts at 0 for each pair, so an accepted feature shows exactly its own bit.
            EXPECT_EQ(mask, excluded ? 0u : 1u << (f - 54));
        }
    }
    // One mask goes through all the out-of-range calls and must still be 0 at the end. Feature 53
    // lies just below the first dynamic one and would need a shift by -1; feature 86 would need a
    // shift by 32, which a 32-bit mask cannot hold.
    uint32_t mask = 0;
    EXPECT_FALSE(SetSceneFeature(mask, 53, 0, 2));
    EXPECT_FALSE(SetSceneFeature(mask, kEffectFeatureCount, 0, 2));  // past the table
    EXPECT_FALSE(SetSceneFeature(mask, 86, 0, 2));
    EXPECT_EQ(mask, 0u);
}

TEST_F(SceneRecords, FogColourAndShadowTermsAreLinearAndFogNeedsTheSwitchAndTheEnvironment) {
    Scene scene;
    SceneSettings& s = scene.mSettings;
    s.mFogColor = Color{0.5f, 0.25f, 1.0f, 0.8f};
    s.mFogAlpha = 0.5f;
    s.mFogNearPlane = 2.0f;
    s.mFogFarPlane = 40.0f;
    s.mbFXColorEnabled = true;
    s.mFXColorTint = Color{0.5f, 0.5f, 0.5f, 1.0f};
    s.mFXColorOpacity = 0.3f;
    s.mFXTAAWeight = 0.2f;
    scene.mShadowColor = Color{0.5f, 0.0f, 1.0f, 0.7f};

    // The fog colour, alpha and planes are already set here but the fog switch is not, so the
    // zeros show that the switch clears the planes as well as the colour.
    RenderSceneTerms off = ReadSceneTerms(scene, false, false, 0.0f);
    EXPECT_EQ(off.mFogTerm.r, 0.0f);
    EXPECT_EQ(off.mFogTerm.a, 0.0f);
    EXPECT_EQ(off.mFogNearPlane, 0.0f);
    EXPECT_EQ(off.mFogFarPlane, 0.0f);

    s.mbFogEnabled = true;
    RenderSceneTerms on = ReadSceneTerms(scene, false, false, 0.0f);
    // Colour channels are converted but alpha is not: 0.8 times the fog alpha 0.5 gives 0.4. The
    // colour term likewise takes its alpha straight from the tint opacity, 0.3, and the shadow
    // colour keeps its 0.7.
    EXPECT_FLOAT_EQ(on.mFogTerm.r, G(0.5f));
    EXPECT_FLOAT_EQ(on.mFogTerm.g, G(0.25f));
    EXPECT_FLOAT_EQ(on.mFogTerm.a, 0.4f) << "alpha times Fog Alpha, not converted";
    EXPECT_EQ(on.mFogNearPlane, 2.0f);
    EXPECT_EQ(on.mFogFarPlane, 40.0f);
    EXPECT_FLOAT_EQ(on.mColorTerm.r, G(0.5f));
    EXPECT_FLOAT_EQ(on.mColorTerm.a, 0.3f);
    EXPECT_FLOAT_EQ(on.mShadowColor.r, G(0.5f));
    EXPECT_FLOAT_EQ(on.mShadowColor.b, 1.0f);
    EXPECT_FLOAT_EQ(on.mShadowColor.a, 0.7f);
    EXPECT_FLOAT_EQ(on.mTAAWeight, 0.2f);
    // A cut and a very long last frame both replace the scene's weight of 0.2 with 1. Each is
    // tried alone, so either one has to be sufficient.
    EXPECT_FLOAT_EQ(ReadSceneTerms(scene, false, true, 0.0f).mTAAWeight, 1.0f) << "a camera cut";
    EXPECT_FLOAT_EQ(ReadSceneTerms(scene, false, false, 1e6f).mTAAWeight, 1.0f) << "a long last frame";

    // The render preference that turns the environment objects off, through its change handler.
    const bool settingOff = false, settingOn = true;
    // The handler takes the address of the new value, which is why the settings are named
    // variables. Fog stays enabled in the scene, so the zero fog that follows comes from the
    // preference alone.
    Tunables::gRenderFlagCopied.OnKeyChanged(&settingOff);
    s.mGraphicBlackAlpha = 0.6f;
    RenderSceneTerms noEnvironment = ReadSceneTerms(scene, false, false, 0.0f);
    EXPECT_EQ(noEnvironment.mFogTerm.a, 0.0f);
    EXPECT_EQ(noEnvironment.mFogFarPlane, 0.0f);
    EXPECT_EQ(noEnvironment.mGraphicBlackAlpha, 0.0f);
    Tunables::gRenderFlagCopied.OnKeyChanged(&settingOn);
    // The scene still holds 0.6, so turning the preference on again is enough to bring the value
    // back: reading the terms does not alter the settings.
    EXPECT_FLOAT_EQ(ReadSceneTerms(scene, false, false, 0.0f).mGraphicBlackAlpha, 0.6f);

    // With the tint off, the term's alpha is 0. The override is then enabled while the tint stays
    // off, which shows that it works without the tint switch and brings its own colour and opacity
    // (0.9, not 0.3).
    s.mbFXColorEnabled = false;
    EXPECT_EQ(ReadSceneTerms(scene, false, false, 0.0f).mColorTerm.a, 0.0f);
    s.mbFXColorOverrideEnabled = true;
    s.mFXColorOverride = Color{1.0f, 0.0f, 0.0f, 1.0f};
    s.mFXColorOverrideOpacity = 0.9f;
    const RenderSceneTerms override = ReadSceneTerms(scene, false, false, 0.0f);
    EXPECT_FLOAT_EQ(override.mColorTerm.r, 1.0f);
    EXPECT_FLOAT_EQ(override.mColorTerm.a, 0.9f);
}

// A texture that lives in this object and is entered in the object cache under a name, so that a
// handle resolves to mTexture itself. Tests can therefore compare a bound pointer with the address
// of the member.
class CachedTexture {
public:
    explicit CachedTexture(const char* name) {
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(mHandle, &mTexture, GetMetaClassDescription<K7Texture>(), false, &symbol);
    }
    // The handle lets go while mTexture still exists. Member order supports this too: mHandle is
    // declared last and so is destroyed first.
    ~CachedTexture() { mHandle.Clear(); }
    K7Texture mTexture;
    HandleBase mHandle;
};

TEST_F(SceneRecords, TheSceneResourcesAndTheAfterEffectTargets) {
    // Types are registered before any texture is made, because CachedTexture asks for the class
    // description of K7Texture. The handle table scope is declared ahead of the textures, so C++
    // destroys it after them and their handles are cleared while it is still in place.
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    propset_test::HandleTableScope handles;
    Scene scene;
    CachedTexture nearMap("near.d3dtx"), farMap("far.d3dtx"), gobo("gobo.d3dtx"), reflection("reflect.d3dtx");
    scene.mSettings.mhFXBrushNearTexture = nearMap.mHandle;
    scene.mSettings.mhFXBrushFarTexture = farMap.mHandle;
    scene.mSettings.mhEnvLightShadowGoboTexture = gobo.mHandle;
    scene.mSettings.mhLightEnvReflectionTexture = reflection.mHandle;
    struct Case {
        bool mReflection, mAfterEffects;
    } const cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // The two choices run in all four combinations with a fresh table and mask each time, so a
    // slot expected to be empty cannot hold a binding from an earlier pass.
    for (const Case& c : cases) {
        RenderSceneRequest request;
        request.mpScene = &scene;
        request.mQualityLevel = 1;
        request.mbReflection = c.mReflection;
        request.mbAfterEffects = c.mAfterEffects;
        SceneResourceTable table;
        uint32_t mask = 0;
        // The call returns the shadow gobo's texture whichever choices are made, besides binding
        // it in slot 101.
        EXPECT_EQ(BindSceneResources(request, &table, nullptr, &mask), &gobo.mTexture);
        // Resource ids start at 61, so id 65 is entry 4 of the table and id 101 is entry 40.
        auto slot = [&](int32_t id) -> const SceneResourceBinding& { return table.mBindings[id - 61]; };
        // The expectations use three kinds: 4 for a slot holding a texture, 5 for one holding a
        // render target, and 0 for a slot left empty.
        EXPECT_EQ(slot(65).mKind, 4u);
        EXPECT_EQ(slot(65).mpTexture, &nearMap.mTexture);
        EXPECT_EQ(slot(66).mpTexture, &farMap.mTexture);
        EXPECT_EQ(slot(101).mpTexture, &gobo.mTexture);
        EXPECT_EQ(slot(67).mKind, c.mReflection ? 4u : 0u);
        EXPECT_EQ(mask, c.mReflection ? 1u << 1 : 0u) << "feature 55 with the bound reflection";
        // Pairs of resource id and the render target expected in that slot. They are bound
        // together or not at all, depending on the after-effects choice, and the target is
        // compared only where one was bound.
        const int32_t targets[][2] = {{86, eRenderTargetID_DeferredShadows}, {89, eRenderTargetID_DeferredLight0},
                                      {90, eRenderTargetID_DeferredLight1},  {78, eRenderTargetID_LinearDepth},
                                      {82, eRenderTargetID_GBuffer0},        {83, eRenderTargetID_GBuffer1},
                                      {84, eRenderTargetID_DeferredDecalBuffer0},
                                      {85, eRenderTargetID_DeferredDecalBuffer1}};
        for (const auto& t : targets) {
            EXPECT_EQ(slot(t[0]).mKind, c.mAfterEffects ? 5u : 0u) << t[0];
            if (c.mAfterEffects) {
                EXPECT_EQ(int32_t(slot(t[0]).mTarget), t[1]) << t[0];
            }
        }
    }
    // Without a reflection texture the choice binds nothing and sets no feature.
    scene.mSettings.mhLightEnvReflectionTexture.Clear();
    RenderSceneRequest request;
    request.mpScene = &scene;
    request.mbReflection = 1;
    SceneResourceTable table;
    uint32_t mask = 0;
    // The reflection is requested but its handle is empty. Slot 67 and the mask must agree, since
    // the feature bit would otherwise claim a texture that no slot supplies.
    BindSceneResources(request, &table, nullptr, &mask);
    EXPECT_EQ(table.mBindings[67 - 61].mKind, 0u);
    EXPECT_EQ(mask, 0u);
}

// A bound scene texture carries the stamps of the frame being rendered, so
// the object cache does not unload it while the frame draws with it.
TEST_F(SceneRecords, ABoundSceneTextureIsStampedForTheFrame) {
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    propset_test::HandleTableScope handles;
    CachedTexture map("stamped.d3dtx");
    HandleObjectInfo* info = map.mHandle.GetObjectInfo();
    ASSERT_NE(info, nullptr);
    // Advancing the stamp makes any stamp the object already carries an old one. The check before
    // the bind confirms that, so the check after it can succeed only through BindSceneTexture.
    gRenderStamp.fetch_add(1);
    EXPECT_FALSE(info->IsRenderStamped());
    SceneResourceTable table;
    EXPECT_EQ(BindSceneTexture(65, map.mHandle, &table, nullptr), &map.mTexture);
    EXPECT_TRUE(info->IsRenderStamped());
}

TEST_F(SceneRecords, DepthOfFieldDistancesAndFalloffsAreBounded) {
    struct Case {
        const char* mpName;
        float mNear, mFar, mNearFalloff;
        float mExpectedFar, mExpectedNearFalloff;
    } const cases[] = {
        {"far 0 becomes the far plane", 2.0f, 0.0f, 1.0f, 80.0f, 1.0f},
        {"far below near becomes near", 5.0f, 3.0f, 1.0f, 5.0f, 1.0f},
        {"near falloff 0 becomes 0.01", 2.0f, 10.0f, 0.0f, 10.0f, 0.01f},
    };
    for (const Case& c : cases) {
        SceneDOFInput in;
        in.mNear = c.mNear;
        in.mFar = c.mFar;
        in.mNearFalloff = c.mNearFalloff;
        in.mFarFalloff = 2.0f;
        // Both maxima lie outside the accepted range: 2 comes out as 1 and 0 as 0.01. The blurs
        // use the values given here instead, so near blur is 0.1 * 0.5 * 200 * 2 = 20 and far blur
        // is exactly 0.
        in.mNearMax = 2.0f;
        in.mFarMax = 0.0f;
        in.mCoverageBoost = 1.5f;
        in.mFarPlane = 80.0f;
        in.mQuality = 2;
        in.mViewportWidth = 400;
        in.mViewportHeight = 200;
        in.mbHQ = true;
        // Row 1 supplies the blurs for quality 2, near first and then far. The row is used because
        // mbHQ is set; the block after the loop leaves mbHQ alone and gets its own blurs back.
        in.mQualityBlur[1][0] = 0.1f;
        in.mQualityBlur[1][1] = 0.2f;
        const SceneDOFTerms t = ComputeSceneDOFTerms(in, nullptr);
        EXPECT_FLOAT_EQ(t.mFar, c.mExpectedFar) << c.mpName;
        EXPECT_FLOAT_EQ(t.mNearFalloff, c.mExpectedNearFalloff) << c.mpName;
        EXPECT_FLOAT_EQ(t.mRange[0], (c.mNear - c.mExpectedNearFalloff) / 80.0f) << c.mpName;
        EXPECT_FLOAT_EQ(t.mRange[2], c.mExpectedFar / 80.0f) << c.mpName;
        EXPECT_FLOAT_EQ(t.mCoverageBoost, 1.0f);
        EXPECT_FLOAT_EQ(t.mNearMax, 1.0f);
        EXPECT_FLOAT_EQ(t.mFarMax, 0.01f);
        EXPECT_FLOAT_EQ(t.mScale, 0.5f) << "quality 2";
        EXPECT_FLOAT_EQ(t.mD, 200.0f);
        EXPECT_FLOAT_EQ(t.mNearBlur, 0.1f * 0.5f * 200.0f * 2.0f) << "from the unclamped near max";
        EXPECT_FLOAT_EQ(t.mFarBlur, 0.0f);
    }
    // Without HQ the description's blurs stay; the clamp still applies.
    SceneDOFInput in;
    in.mNearBlur = 30.0f;
    in.mFarBlur = 4.0f;
    in.mViewportWidth = 100;
    // The second argument is a limit applied to each blur radius, and the loop above passes null
    // for no limit. Here 30 is cut to 20 while 4 passes unchanged.
    const SceneDOFTerms t = ComputeSceneDOFTerms(in, [](float r) { return std::min(r, 20.0f); });
    EXPECT_FLOAT_EQ(t.mNearBlur, 20.0f);
    EXPECT_FLOAT_EQ(t.mFarBlur, 4.0f);
    EXPECT_FLOAT_EQ(t.mScale, 1.0f) << "quality 0 keeps the scale";
}

// A tone curve meets black at 0 and white at 1, and its two segments agree
// at the pivot, with either sign and with settings that need bounding.
TEST_F(SceneRecords, ToneCurvesRunFromBlackToWhiteThroughThePivot) {
    // The settings run black, white, pivot, shoulder, toe, sign. In the third row white and pivot
    // both lie below the black point of 0.2, so the pivot moves to 0.201 and white to 0.202, each
    // 0.001 above its predecessor. That keeps both segments from having zero width.
    struct Case {
        const char* mpName;
        FilmicToneCurve::Settings mSettings;
        float mBlack, mPivot, mWhite;  // after bounding
    } const cases[] = {
        {"plain", {0.0f, 1.0f, 0.18f, 0.3f, 0.6f, false}, 0.0f, 0.18f, 1.0f},
        {"signed", {0.05f, 2.0f, 0.5f, 0.5f, 0.2f, true}, 0.05f, 0.5f, 2.0f},
        {"pivot and white raised", {0.2f, 0.1f, 0.1f, 2.0f, -1.0f, false}, 0.2f, 0.201f, 0.202f},
        {"negative black", {-1.0f, 1.0f, 0.3f, 0.0f, 1.0f, true}, 0.0f, 0.3f, 1.0f},
    };
    for (const Case& c : cases) {
        FilmicToneCurve curve;
        curve.Build(c.mSettings);
        EXPECT_FLOAT_EQ(curve.mCutoff, c.mPivot) << c.mpName;
        EXPECT_NEAR(curve.Evaluate(c.mBlack), 0.0f, 1e-4f) << c.mpName;
        EXPECT_NEAR(curve.Evaluate(c.mWhite), 1.0f, 1e-3f) << c.mpName;
        const Vector4& lo = curve.mToe;
        // A segment is the ratio (x * a + b) / (x * c + d) with its four numbers in one vector.
        // The toe is worked out by hand at the pivot, so the result of Evaluate there is held
        // against the toe whichever segment it picks.
        const float below = (c.mPivot * lo.x + lo.y) / (c.mPivot * lo.z + lo.w);
        EXPECT_NEAR(below, curve.Evaluate(c.mPivot), 1e-3f) << c.mpName << ": the segments meet";
        EXPECT_LE(curve.Evaluate(c.mBlack), curve.Evaluate(0.5f * (c.mPivot + c.mWhite))) << c.mpName;
    }
}

// A main camera record's post-effect block carries the scene's near, far and
// per-channel tone curves.
TEST_F(SceneRecords, ThePostBlockCarriesTheScenesToneCurves) {
    Scene scene;
    SceneSettings& s = scene.mSettings;
    s.mFXTonemapBlackPoint = 0.02f;
    s.mFXTonemapWhitePoint = 3.0f;
    s.mFXTonemapFilmicPivot = 0.4f;
    s.mFXTonemapFilmicShoulderIntensity = 0.25f;
    s.mFXTonemapFilmicToeIntensity = 0.5f;
    s.mFXTonemapFarWhitePoint = 5.0f;
    s.mFXTonemapFarFilmicPivot = 0.7f;
    s.mbFXTonemapFarFilmicSign = true;
    s.mFXTonemapRGBPivots = Vector3{0.2f, 0.3f, 0.4f};
    RenderSceneData record;
    record.mRequest.mpScene = &scene;
    RenderCameraParams params;
    params.mWidth = 64;
    params.mHeight = 32;
    // Zeroed and larger than the highest index read, so a member that is not written shows up as
    // 0. Entry 14 of the block pointers is the post-effect block.
    float post[256] = {};
    params.mpBlocks[14] = post;
    FillScenePostConstants(&record, &params);

    // The expected curves come from the same Build function, so this test covers which settings
    // reach which curve and where the results are packed, not the curve arithmetic. Settings not
    // assigned above are read from the scene, so the test does not depend on their defaults.
    FilmicToneCurve nearCurve, farCurve, green;
    nearCurve.Build({0.02f, 3.0f, 0.4f, 0.25f, 0.5f, false});
    farCurve.Build({s.mFXTonemapFarBlackPoint, 5.0f, 0.7f, s.mFXTonemapFarFilmicShoulderIntensity,
                    s.mFXTonemapFarFilmicToeIntensity, true});
    green.Build({s.mFXTonemapRGBBlackPoints.y, s.mFXTonemapRGBWhitePoints.y, 0.3f,
                 s.mFXTonemapRGBShoulderIntensities.y, s.mFXTonemapRGBToeIntensities.y, s.mbFXTonemapRGBSigns[1]});
    EXPECT_FLOAT_EQ(post[20], nearCurve.mToe.x);
    EXPECT_FLOAT_EQ(post[23], nearCurve.mToe.w);
    // The block stores the shoulder as its difference from the toe; adding the toe back gives the
    // shoulder.
    EXPECT_FLOAT_EQ(post[24], nearCurve.mShoulder.x - nearCurve.mToe.x);
    EXPECT_FLOAT_EQ(post[36], 0.4f) << "near cutoff";
    EXPECT_FLOAT_EQ(post[28], farCurve.mToe.x);
    EXPECT_FLOAT_EQ(post[37], 0.7f) << "far cutoff";
    EXPECT_FLOAT_EQ(post[148], 3.0f) << "near white point";
    EXPECT_FLOAT_EQ(post[152], 5.0f) << "far white point";
    // The channels of one coefficient lie next to each other, so green is at offset 1. Its curve
    // is built from the y components and sign 1, with the pivot 0.3 that only green was given.
    EXPECT_FLOAT_EQ(post[76 + 1], green.mToe.x) << "green channel's toe";
    EXPECT_FLOAT_EQ(post[108 + 1], 0.3f) << "green channel's cutoff";
}

// A scene keeps its active camera's view and projection of the last frame;
// the camera block of a view of that camera takes them as its previous view
// and projection, a view of another camera (or a scene with no record) its
// own. A frame without an active camera leaves no record.
TEST_F(SceneRecords, TheCameraBlockTakesThePreviousMatricesTheSceneRecordedForItsCamera) {
    Scene scene;
    Camera camera, other;
    // Both cameras get the same lens and differ only in position, so a result taken from the wrong
    // camera shows in the view part.
    for (Camera* c : {&camera, &other}) {
        c->SetHFOV(60.0f);
        c->SetNearClip(0.5f);
        c->SetFarClip(100.0f);
    }
    camera.SetWorldPosition({1.0f, 2.0f, 3.0f});
    other.SetWorldPosition({-4.0f, 0.0f, 1.0f});
    Matrix4 prevView, prevProjection;
    MatrixTranslation(prevView, {0.0f, 0.0f, 4.0f});
    MatrixUniformScaling(prevProjection, 2.0f);

    struct Case {
        Camera* recorded;
        Camera* drawn;
        bool takesRecord;
    } const cases[] = {{&camera, &camera, true}, {&camera, &other, false}, {nullptr, &camera, false}};
    for (const Case& c : cases) {
        // The recorded matrices are plain ones that match neither camera, so taking the record
        // cannot be mistaken for using the camera's own. They are in place in all three cases;
        // only the recorded camera decides whether they are used.
        scene.mRender.mViewMatrix = prevView;
        scene.mRender.mProjectionMatrix = prevProjection;
        scene.mRender.mpFrameCamera = c.recorded;
        RenderSceneData record;
        record.mRequest.mpScene = &scene;
        RenderCameraParams params;
        params.mpCamera = c.drawn;
        params.mWidth = 64;
        params.mHeight = 32;
        float block[180] = {};
        params.mpBlocks[0] = block;
        record.mCameraParams.Append(&params);
        record.FillCameraConstants();

        const Matrix4 view = c.drawn->GetViewMatrix();
        const Matrix4 previous = c.takesRecord ? prevView * prevProjection : view * c.drawn->GetProjectionMatrix();
        // The inverse view leads from view space back to the world and the previous view leads on
        // from there, so the product is read left to right. Without a usable record the two cancel
        // and the expected matrix is the identity, meaning no camera movement.
        const Matrix4 toPrevious = view.Inverse() * (c.takesRecord ? prevView : view);
        for (int i = 0; i < 16; ++i) {
            // The block holds matrices row by row: i = 6 is row 1, column 2.
            EXPECT_FLOAT_EQ(block[112 + i], previous.m[i / 4][i % 4]) << "sPrevViewProjectionMatrix " << i;
            EXPECT_FLOAT_EQ(block[128 + i], toPrevious.m[i / 4][i % 4]) << "sViewToPrevViewMatrix " << i;
        }
    }

    // The scene still names a frame camera but has no active one, so preparing the frame must
    // clear the stale entry.
    scene.mRender.mpFrameCamera = &camera;
    SceneRender::PrepareFrameCamera(&scene);
    EXPECT_EQ(scene.mRender.mpFrameCamera.Get(), nullptr);
}

// The post block's depth-of-field members: the scene's planes over the far
// plane, its debug value and bounded coverage boost while "FX DOF Enabled" is
// on; the vignette maximum, the depth range and the forced depth offset always.
TEST_F(SceneRecords, ThePostBlockCarriesTheDepthOfFieldMembers) {
    struct Case {
        bool mbDOF;
    } const cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        Scene scene;
        SceneSettings& s = scene.mSettings;
        s.mbFXDOFEnabled = c.mbDOF;
        s.mFXDOFNear = 0.2f;
        s.mFXDOFFar = 0.5f;
        s.mFXDOFNearFalloff = 0.1f;
        s.mFXDOFFarFalloff = 0.2f;
        s.mFXDOFDebug = 3.0f;
        s.mFXDOFCoverageBoost = 1.5f;
        s.mFXDOFVignetteMax = 0.4f;
        s.mFXForceLinearDepthOffset = 0.25f;
        RenderSceneData record;
        record.mRequest.mpScene = &scene;
        RenderCameraParams params;  // no camera: far plane 1, near plane 0
        params.mWidth = 64;
        params.mHeight = 32;
        float post[256] = {};
        params.mpBlocks[14] = post;
        FillScenePostConstants(&record, &params);
        const char* name = c.mbDOF ? "with depth of field" : "without";
        EXPECT_FLOAT_EQ(post[50], 0.4f) << name;
        EXPECT_FLOAT_EQ(post[54], 1.0f) << name << ": far minus near";
        EXPECT_FLOAT_EQ(post[165], 0.0f) << name;
        EXPECT_FLOAT_EQ(post[179], 0.25f) << name;
        // The four planes are near minus its falloff (0.2 - 0.1), near, far, and far plus its
        // falloff (0.5 + 0.2). The far plane is 1 here, so dividing by it leaves them as they are.
        const float planes[4] = {0.1f, 0.2f, 0.5f, 0.7f};
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(post[58 + k], c.mbDOF ? planes[k] : 0.0f) << name << " plane " << k;
        EXPECT_FLOAT_EQ(post[57], c.mbDOF ? 3.0f : 0.0f) << name;
        EXPECT_FLOAT_EQ(post[162], c.mbDOF ? 1.0f : 0.0f) << name << ": coverage boost at most 1";
    }
}

// BufferScene takes the request's shadow values (atlas setting, cascade count
// from the frame builder's shadow mode) and the global levels from the
// render configuration's scene values and intensity.
TEST_F(SceneRecords, TheSceneBlockCarriesShadowValuesAndGlobalLevels) {
    struct Case {
        int32_t mAtlas, mCascades;
        float mParamA, mParamB, mIntensity;
        float mInvCascades;
    } const cases[] = {
        {1024, 3, 1.0f, 0.0f, 1.0f, 1.0f / 3.0f},
        {2048, 4, 0.8f, 0.2f, 0.5f, 0.25f},
        {0, 0, 1.0f, 0.0f, 1.0f, 1.0f},  // no values: one cascade, atlas 1
    };
    // In the second row the scale is 1 / (0.8 - 0.2), about 1.667, and the offset is -0.2 times
    // that, about -0.333. Applied as scale and offset they take 0.2 to 0 and 0.8 to 1. The
    // intensity 0.5 is stored as its reciprocal, 2. The two parameters must differ in every row,
    // or the expected scale divides by zero.
    for (const Case& c : cases) {
        RenderSceneRequest request;
        request.mShadowValues[0] = c.mAtlas;
        request.mShadowValues[1] = c.mCascades;
        RenderSceneTerms terms;
        terms.mSceneParamA = c.mParamA;
        terms.mSceneParamB = c.mParamB;
        terms.mIntensity = c.mIntensity;
        float block[128] = {};
        FillBufferSceneParameters(block, BuildSceneRenderDesc(request, terms));
        EXPECT_FLOAT_EQ(block[68], c.mAtlas > 0 ? float(c.mAtlas) : 1.0f) << c.mCascades;
        EXPECT_FLOAT_EQ(block[91], c.mInvCascades) << c.mCascades;
        const float scalar = 1.0f / (c.mParamA - c.mParamB);
        EXPECT_FLOAT_EQ(block[93], scalar) << c.mCascades;
        EXPECT_FLOAT_EQ(block[94], -c.mParamB * scalar) << c.mCascades;
        EXPECT_FLOAT_EQ(block[95], 1.0f / c.mIntensity) << c.mCascades;
    }
}

// A focus-range object of a scene at a given place.
class SceneRecordFocusObject : public SceneRenderObject {
public:
    SceneRecordFocusObject(Vector3 centre, float radius) : mCentre(centre), mRadius(radius) {}
    void SetDirty(uint32_t, int32_t) override {}
    // Hands back the fixed sphere given to the constructor, so the depth span a test expects
    // follows directly from the centre and radius.
    bool GetBoundingSphere(Vector3& centre, float& radius) override {
        centre = mCentre;
        radius = mRadius;
        return true;
    }
    Vector3 mCentre;
    float mRadius;
};

// With "FX DOF Auto Focus Enabled" the description takes the depth span of
// the focus-range objects the camera sees (0 to the far clip when it sees
// none); without it the span stays 0.
TEST_F(SceneRecords, AutofocusTakesTheDepthSpanTheCameraSees) {
    // The viewport is shared by all cameras, so it is set before any camera is made and replaced
    // by a default one at the end of the test.
    CameraViewport viewport;
    viewport.mbDeviceExists = true;
    viewport.mWidth = 800;
    viewport.mHeight = 600;
    CameraViewport::Set(viewport);
    struct Case {
        const char* mName;
        bool mbAutoFocus;
        bool mbInView;  // the object in front of the camera, else behind it
        float mNear, mFar;
    } const cases[] = {
        {"autofocus on an object in view", true, true, 8.0f, 12.0f},
        {"autofocus with nothing in view", true, false, 0.0f, 100.0f},
        {"no autofocus", false, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.mSettings.mbFXDOFAutoFocusEnabled = c.mbAutoFocus;
        Camera camera;
        camera.SetHFOV(60.0f);
        camera.SetNearClip(0.1f);
        camera.SetFarClip(100.0f);
        camera.SetPositionAndTarget({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 10.0f});
        SceneRecordFocusObject object({0.0f, 0.0f, c.mbInView ? 10.0f : -10.0f}, 2.0f);
        // The object joins the scene first and is then marked as a focus-range member, the mark
        // that lets autofocus consider it.
        SceneRender::AddRenderObject(&scene, &object, 0);
        SceneRender::SetDepthRangeMember(&scene, &object, true);
        RenderSceneData record;
        record.mRequest.mpScene = &scene;
        RenderCameraParams params;
        params.mpCamera = &camera;
        params.mWidth = 64;
        params.mHeight = 32;
        const PostEffectSettings d = BuildScenePostEffectSettings(&record, &params);
        EXPECT_NEAR(d.mAutoFocusNear, c.mNear, 1e-4f) << c.mName;
        EXPECT_NEAR(d.mAutoFocusFar, c.mFar, 1e-4f) << c.mName;
        // The object is a local declared after the scene and is destroyed before it, so it has to
        // leave the scene first. The checks above are EXPECTs, which do not end the test, so a
        // failure still reaches this line.
        SceneRender::RemoveRenderObject(&scene, &object);
    }
    CameraViewport::Set(CameraViewport());
}

}  // namespace scenerecord_test

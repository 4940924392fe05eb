// The render configuration: quality levels, features and their switches,
// scales, thresholds, the debug render mode, the tunables read by their
// preference keys and the reactions their changes start.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "render/rendertargetstest.h"

namespace renderconfig_test {

using rendertargetstest::ScopedDeviceFlags;

// The recorders' results live at namespace scope because the hooks are plain function pointers and
// carry no object with them. They outlive a test, so the fixture's ClearRecords has to empty them.
std::vector<uint32_t> gSceneRefreshes;
int gCameraInvalidations = 0;
int gLightingRebuilds = 0;
int gTextRebuilds = 0;

void RecordSceneRefresh(uint32_t mask) { gSceneRefreshes.push_back(mask); }
void RecordCameras() { ++gCameraInvalidations; }
void RecordLighting() { ++gLightingRebuilds; }
void RecordTexts() { ++gTextRebuilds; }

// A persistent post-effect texture: every render-target set-up drops it.
class SetupProbe {
public:
    // Arming in the constructor means that a set-up run before the probe existed is not counted.
    SetupProbe() { Arm(); }
    // Frees the texture that the last Arm left in the slot. If the render targets are already gone
    // there is no slot to clear. A probe local to a test is destroyed before TearDown shuts the
    // targets down.
    ~SetupProbe() {
        if (RenderTargets* r = RenderTargets::Get())
            K7RenderResource::DestroyAndClear(r->mpPersistentTextures[0]);
    }
    // Fills the slot only when it is empty, so arming twice neither leaks nor replaces a texture.
    // The ASSERT leaves Arm alone, not the calling test, which goes on with its next line.
    void Arm() {
        RenderTargets* r = RenderTargets::Get();
        ASSERT_NE(r, nullptr);
        if (!r->mpPersistentTextures[0]) r->mpPersistentTextures[0] = new K7Texture;
    }
    // Whether a set-up ran since the last Arm; arms again.
    bool SetUpAgain() {
        // Fetches the targets anew instead of keeping a pointer from Arm. Several set-ups between
        // two calls still read as one true: the slot shows that a set-up ran, not how many.
        RenderTargets* r = RenderTargets::Get();
        const bool dropped = r && !r->mpPersistentTextures[0];
        Arm();
        return dropped;
    }
};

// Puts recorders in place of the scene, lighting, text and camera hooks, then creates a fresh
// configuration for each test. What it replaces is process-wide, so it has to be put back
// afterwards.
class RenderConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        K7RenderStateBlock::InitializeFieldTable();
        K7SamplerStateBlock::InitializeFieldTable();
        // Work on a copy of the current services: the three hooks set below are replaced, and the
        // other members keep their values.
        mSavedServices = Tunables::GetChangeServices();
        Tunables::ChangeServices services = mSavedServices;
        services.mpRefreshScenes = &RecordSceneRefresh;
        services.mpRebuildSceneLighting = &RecordLighting;
        services.mpRebuildTextObjects = &RecordTexts;
        Tunables::SetChangeServices(services);
        mSavedCameras = GetEngineServices().mpInvalidateCameras;
        GetEngineServices().mpInvalidateCameras = &RecordCameras;
        // The records are cleared before Initialize, so calls made while the configuration starts
        // up may still be in them. Tests that compare exact counts after a change therefore call
        // ClearRecords themselves.
        ClearRecords();
        RenderConfig::Initialize();
    }
    // Shuts down the configuration and then the render targets, which are a separate object and
    // survive RenderConfig::Shutdown. Both calls must cope with tests that have already shut the
    // configuration down.
    void TearDown() override {
        RenderConfig::Shutdown();
        RenderTargets::Shutdown();
        GetEngineServices().mpInvalidateCameras = mSavedCameras;
        Tunables::SetChangeServices(mSavedServices);
        // The tests write these four tunables directly or through OnKeyChanged. They are globals,
        // so a value left behind would change the defaults that the next test expects.
        Tunables::gAntialiasType.RestoreDefault();
        Tunables::gDOFQualityLevel.RestoreDefault();
        Tunables::gDOFBlurSizeRelative.RestoreDefault();
        Tunables::gHBAODeinterleaving.RestoreDefault();
    }
    void ClearRecords() {
        gSceneRefreshes.clear();
        gCameraInvalidations = 0;
        gLightingRebuilds = 0;
        gTextRebuilds = 0;
    }
    // This target's format differs between High (RGBA8) and Mid (R16F), so it tells which level
    // the targets were last set up for.
    static int32_t OutlineSrcQuarterUsage() {
        return RenderTargets::GetTargetInfo(eRenderTargetID_OutlineSrcQuarter).mUsage;
    }
    // As a member it is constructed before SetUp runs, so the flags are already clear when
    // RenderConfig::Initialize reads them.
    ScopedDeviceFlags mFlags{0};  // the defaults: every device flag clear
    Tunables::ChangeServices mSavedServices;
    void (*mSavedCameras)() = nullptr;
};

TEST_F(RenderConfigTest, StartsAtHighAndTakesOnlyAllowedNewLevels) {
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    ASSERT_NE(RenderTargets::Get(), nullptr) << "the start level sets up the targets";
    EXPECT_EQ(OutlineSrcQuarterUsage(), eRenderTargetUsage_RGBA8) << "set up for High";
    // Bit q stands for level q: 0x3 is levels 0 and 1, High and Mid, while 0xC for platform 6 is
    // levels 2 and 3, Low+ and Low. Platform 16 is one past the last index and gets an empty mask.
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(6), 0xCu);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(16), 0u);

    SetupProbe probe;
    // Level 2 is bit 4, and 4 & 0x3 is 0, so the request is dropped and the old level stays. The
    // probe below shows that a refused level starts no target set-up either.
    RenderConfig::SetQualityLevel(2);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0) << "Low+ is not allowed on this platform";
    RenderConfig::SetQualityLevel(-1);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_FALSE(probe.SetUpAgain());
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
    EXPECT_TRUE(probe.SetUpAgain());
    EXPECT_EQ(OutlineSrcQuarterUsage(), eRenderTargetUsage_R16F) << "the targets of Mid";
    RenderConfig::SetQualityLevel(1);
    EXPECT_FALSE(probe.SetUpAgain()) << "Mid again does nothing";

    // A second Initialize keeps the record and its level.
    RenderConfig::Initialize();
    // Had the second call built a new record, the level would be back at 0. A test that needs a
    // fresh start must call Shutdown first.
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
}

TEST_F(RenderConfigTest, QualityNamesAndLookup) {
    EXPECT_STREQ(RenderConfig::GetQualityName(2), "Low+");
    // 5 is one past the last level. Out-of-range levels on both sides get a printable name, so
    // callers need not check the index first.
    EXPECT_STREQ(RenderConfig::GetQualityName(5), "None");
    EXPECT_STREQ(RenderConfig::GetQualityName(-1), "None");
    // The lookup ignores case. A failed lookup gives -2, which differs from the -1 that
    // GetQualityLevel answers without a configuration.
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("low+")), 2);
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("LOWEST")), 4);
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("Medium")), -2);
}

TEST_F(RenderConfigTest, EffectiveAntialiasTypeFallsBackBelowHigh) {
    // At High the chosen type is kept. At Mid, types 7 and 8 become 9 and type 4 becomes 1, while
    // 0, 2 and 9 stay as they are. The table keeps to levels 0 and 1 because this platform refuses
    // the others.
    struct Case {
        int32_t type, level, expected;
    } const cases[] = {
        {7, 0, 7}, {7, 1, 9}, {2, 0, 2}, {2, 1, 2}, {4, 0, 4}, {4, 1, 1}, {8, 1, 9}, {0, 1, 0}, {9, 1, 9},
    };
    for (const Case& c : cases) {
        // Assigning mValue changes the setting without going through OnKeyChanged, the route by
        // which the reactions are tested further down.
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.type);
        RenderConfig::SetQualityLevel(c.level);
        EXPECT_EQ(RenderConfig::GetEffectiveAntialiasType(), c.expected) << c.type << " at " << c.level;
    }
    // The level now reads -1. A bare "level greater than 0" test would take that for High and keep
    // type 7, so the missing configuration has to be handled as its own case.
    RenderConfig::Shutdown();
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(7);
    EXPECT_EQ(RenderConfig::GetEffectiveAntialiasType(), 9) << "no configuration counts as below High";
}

TEST_F(RenderConfigTest, FeaturesSwitchedOffAtStartAndSwitchedOn) {
    // These features start with their own switch off, whatever the level's mask holds. A feature
    // is enabled only when both the switch and the mask of the current level allow it.
    for (int32_t feature : {6, 9, 10, 14, 18})
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(feature)) << RenderConfig::GetFeatureName(feature);
    // Support is a separate question from the switch: feature 6 is supported although it is off at
    // this point.
    EXPECT_TRUE(RenderConfig::IsFeatureSupported(6));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(0));
    EXPECT_TRUE(RenderConfig::IsGlowEnabled());
    // Valid features run from 0 to 21. Numbers outside that range must answer false before they
    // are used as a shift count.
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(-1));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(22));

    // The switch belongs to the feature and not to the level, so it survives the change to Mid.
    // Features 2 and 3 go off there because Mid's mask lacks them, not because their switches
    // moved.
    RenderConfig::SetFeatureEnabled(6, true);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(6));
    RenderConfig::SetQualityLevel(1);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(6)) << "bakelit at every level";
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(2)) << "no motion blur at Mid";
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(3)) << "no brush at Mid without device flag 18";

    // Feature lookup ignores case as well, but reports an unknown name with -1. In the other
    // direction, a number out of range gives an empty string, not a null pointer.
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("BakeLit")), 6);
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("forcedepth")), 21);
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("nosuch")), -1);
    EXPECT_STREQ(RenderConfig::GetFeatureName(13), "invertz");
    EXPECT_STREQ(RenderConfig::GetFeatureName(22), "");
}

TEST_F(RenderConfigTest, SwitchingInvertZRebuildsOnceAndDirtiesScenesAndCameras) {
    ClearRecords();
    SetupProbe probe;
    RenderConfig::SetFeatureEnabled(13, false);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(13));
    EXPECT_TRUE(probe.SetUpAgain());
    // Comparing the whole vector checks the mask and also that exactly one refresh was made. 511
    // is 0x1FF, the nine lowest bits set.
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_EQ(gCameraInvalidations, 1);
    // The same value again must be recognised as no change. SetUpAgain above has re-armed the
    // probe, so a second target set-up would show here.
    RenderConfig::SetFeatureEnabled(13, false);
    EXPECT_FALSE(probe.SetUpAgain());
    EXPECT_EQ(gSceneRefreshes.size(), 1u);
    EXPECT_EQ(gCameraInvalidations, 1);

    RenderConfig::SetFeatureEnabled(0, false);
    EXPECT_EQ(gCameraInvalidations, 1) << "only the depth convention touches the cameras";
    EXPECT_TRUE(probe.SetUpAgain());

    // Without the scene layer's hooks the reactions that reach scenes and cameras do nothing.
    const size_t refreshes = gSceneRefreshes.size();
    // A null hook has to be tested for before the call. The switch itself must still take effect,
    // as the feature check below shows. TearDown puts the real hooks back.
    GetEngineServices().mpInvalidateCameras = nullptr;
    Tunables::ChangeServices none = Tunables::GetChangeServices();
    none.mpRefreshScenes = nullptr;
    Tunables::SetChangeServices(none);
    // Feature 13 is off at this point, so switching it on is a real change and its reaction does
    // run. Passing false would return early and never reach the null hooks.
    RenderConfig::SetFeatureEnabled(13, true);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(13));
    EXPECT_EQ(gCameraInvalidations, 1);
    EXPECT_EQ(gSceneRefreshes.size(), refreshes);
}

TEST_F(RenderConfigTest, RenderScaleFollowsTheTargetResolution) {
    // The back buffer size belongs to the device and not to the configuration, so it is saved here
    // and put back on the last line. The checks are EXPECTs, which do not leave the test before
    // that.
    int32_t savedWidth = 0, savedHeight = 0;
    RenderDevice::GetBackBufferSize(savedWidth, savedHeight);
    RenderDevice::SetBackBufferSize(1280, 720, 0.0f);
    EXPECT_FALSE(RenderConfig::IsRenderScaled());
    // The scale is the target height over the back buffer height: 540 / 720 = 0.75. For 1080 the
    // quotient would be 1.5, and it is held at 1.0, so a target larger than the back buffer never
    // scales up.
    RenderConfig::SetRenderScaleForResolution(540);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 0.75f);
    EXPECT_TRUE(RenderConfig::IsRenderScaled());
    RenderConfig::SetRenderScaleForResolution(1080);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    RenderConfig::SetRenderScale(0.5f);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 0.5f) << "a scale clears the target resolution";
    RenderDevice::SetBackBufferSize(savedWidth, savedHeight, 0.0f);
}

TEST_F(RenderConfigTest, StepDebugRenderModeWrapsAndFlags) {
    // The modes run from 0 to 19, so one step back from 0 lands on 19 and one step forward from 19
    // lands on 0.
    RenderConfig::StepDebugRenderMode(false);
    EXPECT_EQ(RenderConfig::GetDebugRenderMode(), 19);
    EXPECT_TRUE(RenderConfig::HasDebugRenderModeChanged());

    // A new configuration starts again at mode 0 with the changed flag clear. Otherwise the flag
    // raised by the step back would still be set when the forward step is checked.
    RenderConfig::Shutdown();
    RenderConfig::Initialize();
    RenderConfig::SetDebugRenderMode(19);
    RenderConfig::StepDebugRenderMode(true);
    EXPECT_EQ(RenderConfig::GetDebugRenderMode(), 0);
    EXPECT_FALSE(RenderConfig::HasDebugRenderModeChanged()) << "back at Standard sets no flag";
    EXPECT_STREQ(RenderConfig::GetDebugRenderModeName(2), "Indirect (Enlighten) Only");
    EXPECT_STREQ(RenderConfig::GetDebugRenderModeName(19), "Waveform Monitor");
    EXPECT_STREQ(RenderConfig::GetDebugRenderModeName(20), "Unknown");
    EXPECT_STREQ(RenderConfig::GetRenderLayerName(5), "RayShadow");
}

TEST_F(RenderConfigTest, ClampDOFRadiusByQuality) {
    // The limits are the default radii: 24 for quality 1, 32 for 2 and 48 for 3. With scaling on,
    // a radius of 24 at quality 1 becomes 12 although it is within the limit, so the radius is
    // reduced as well as capped. Quality 0 gives 0 when scaled and leaves the radius alone
    // otherwise. An unknown quality such as 7 passes the radius through, and a negative radius
    // becomes 0.
    struct Case {
        bool scaled;
        int32_t quality;
        float radius, expected;
    } const cases[] = {
        {true, 2, 60.0f, 32.0f},  {true, 3, 60.0f, 48.0f},  {true, 0, 60.0f, 0.0f},
        {true, 1, 24.0f, 12.0f},  {true, 3, -5.0f, 0.0f},   {true, 7, 60.0f, 60.0f},
        {false, 1, 30.0f, 24.0f}, {false, 2, 10.0f, 10.0f}, {false, 0, 30.0f, 30.0f},
        {false, 3, 60.0f, 48.0f},
    };
    for (const Case& c : cases) {
        Tunables::gDOFBlurSizeRelative.mValue = c.scaled;
        Tunables::gDOFQualityLevel.mValue = EnumDOFQualityLevel(c.quality);
        EXPECT_FLOAT_EQ(RenderConfig::ClampDOFRadius(c.radius), c.expected)
            << c.scaled << " q" << c.quality << " r" << c.radius;
    }
}

TEST_F(RenderConfigTest, ScalesAreClampedOnRead) {
    // The colour-buffer scale is held between 0.1 and 10. The lower end stays above zero, so a
    // reader never gets a scale of 0.
    RenderConfig::SetHDRColorBufferScale(50.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 10.0f);
    RenderConfig::SetHDRColorBufferScale(0.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 0.1f);
    // Comparisons with NaN are false, so a clamp that merely tests for "too small" and "too large"
    // would let it through. The order of the comparisons has to make NaN end at the lower bound.
    RenderConfig::SetHDRColorBufferScale(std::nanf(""));
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 0.1f);
    // The LOD scale has its own range, 0 to 100, and here zero is a permitted value.
    RenderConfig::SetGlobalLODScale(-3.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 0.0f);
    RenderConfig::SetGlobalLODScale(300.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 100.0f);
}

TEST_F(RenderConfigTest, PerLevelThresholdsAndShadows) {
    // kCurrentLevel stands for the level in force, here 0. Explicit levels can be read and written
    // even when the platform does not allow them, as with levels 2 and 4 below.
    EXPECT_FLOAT_EQ(RenderConfig::GetShadowVisibilityThreshold(RenderConfig::kCurrentLevel), 0.0003f);
    EXPECT_FLOAT_EQ(RenderConfig::GetShadowVisibilityThreshold(1), 0.001f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(0), 100.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(4), 20.0f);
    RenderConfig::SetDecalVisibleDistance(-5.0f, 2);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(2), 0.0f);
    // Written through kCurrentLevel and read back through level 0: both reach the same entry. The
    // value 2.0 is held at 1.0, the upper end for a visibility threshold.
    RenderConfig::SetVisibilityThreshold(2.0f, RenderConfig::kCurrentLevel);
    EXPECT_FLOAT_EQ(RenderConfig::GetVisibilityThreshold(0), 1.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetLightVisibilityThreshold(9), 0.0f) << "no such level";

    EXPECT_EQ(RenderConfig::GetShadowQuality(), 3);
    EXPECT_TRUE(RenderConfig::AreShadowsEnabled());
    // Active and deferred are separate questions: kind 1 is not active at this shadow quality, yet
    // it still counts as a deferred kind.
    EXPECT_TRUE(RenderConfig::IsShadowKindActive(3));
    EXPECT_FALSE(RenderConfig::IsShadowKindActive(1));
    for (int32_t kind : {1, 2, 3})
        EXPECT_TRUE(RenderConfig::IsDeferredShadowKind(kind)) << kind;
    EXPECT_FALSE(RenderConfig::IsDeferredShadowKind(0));
    EXPECT_TRUE(RenderConfig::IsEnlightenEnabledForKind(1));
    EXPECT_FALSE(RenderConfig::IsEnlightenEnabledForKind(2));

    ClearRecords();
    SetupProbe probe;
    // Two equal calls must leave one refresh in the record. Shadow quality reaches the scenes but
    // not the render targets, which the probe confirms.
    RenderConfig::SetShadowQuality(0);
    RenderConfig::SetShadowQuality(0);
    EXPECT_FALSE(RenderConfig::AreShadowsEnabled());
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_FALSE(probe.SetUpAgain());

    // The surface format decides how the HDR back buffer is created, so a change has to set up the
    // targets again: format 2 gives RGB10A2. Setting the same format once more is ignored.
    RenderConfig::SetHDRSurfaceFormat(2);
    EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), 2);
    EXPECT_TRUE(probe.SetUpAgain());
    EXPECT_EQ(RenderTargets::GetTargetInfo(eRenderTargetID_BackBufferHDR).mUsage, eRenderTargetUsage_RGB10A2);
    RenderConfig::SetHDRSurfaceFormat(2);
    EXPECT_FALSE(probe.SetUpAgain());
}

// The level masks, spelled by feature name, with device flag 18 (brush at
// Mid) clear and set; flag 19 picks the HDR colour-buffer scale.
uint32_t RenderConfigFeatureBits(std::initializer_list<const char*> names) {
    // Needs a live configuration, since FindFeature answers -1 without one. The check is an EXPECT
    // because ASSERT cannot be used in a function that returns a value, and the test on f keeps -1
    // from becoming a shift count.
    uint32_t mask = 0;
    for (const char* n : names) {
        const int32_t f = RenderConfig::FindFeature(Symbol(n));
        EXPECT_GE(f, 0) << n;
        if (f >= 0) mask |= 1u << f;
    }
    return mask;
}

TEST_F(RenderConfigTest, QualityDefaultsPerLevelAndDeviceFlags) {
    // The masks are built while the fixture's configuration still exists, because the loop below
    // shuts it down and the names could then no longer be looked up. With 22 features this mask is
    // 0x3FFFFF.
    const uint32_t all = (1u << RenderConfig::kFeatureCount) - 1u;
    const uint32_t high = all & ~RenderConfigFeatureBits({"forwardkeyshadow", "histencilshadow"});
    const uint32_t midNoBrush = RenderConfigFeatureBits({"dof", "glow", "lowresalpha", "finalresolve", "bakelit",
                                             "computecullshadows", "enlighten", "invertz", "occlusion",
                                             "computelightcluster", "lowreslight", "lod", "computeskinning",
                                             "forcedepth"});
    // Taken away from both Low+ and Low. Low is derived from Mid, which has no motion blur to
    // begin with, so for it this removes depth of field alone.
    const uint32_t rich = RenderConfigFeatureBits({"dof", "motionblur"});
    const uint32_t brush = RenderConfigFeatureBits({"brush"});
    const uint32_t lowest = RenderConfigFeatureBits({"finalresolve", "bakelit", "invertz", "lod", "computeskinning", "forcedepth"});
    // Low+ is High plus histencilshadow, and Low is Mid plus forwardkeyshadow, both without the
    // rich effects. Device flag 18 adds brush to Mid and therefore to Low. High and Low+ hold it
    // in either case, so their masks are the same in both rows.
    const struct {
        uint32_t deviceFlags;
        float hdrScale;
        uint32_t levels[5];
    } cases[] = {
        {0u,
         2.0f,
         {high, midNoBrush, (high | RenderConfigFeatureBits({"histencilshadow"})) & ~rich,
          (midNoBrush | RenderConfigFeatureBits({"forwardkeyshadow"})) & ~rich, lowest}},
        {(1u << 18) | (1u << 19),
         1.0f,
         {high, midNoBrush | brush, (high | RenderConfigFeatureBits({"histencilshadow"})) & ~rich,
          (midNoBrush | brush | RenderConfigFeatureBits({"forwardkeyshadow"})) & ~rich, lowest}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceFlags);
        // The order matters: the flags are read when the record is created, and Initialize keeps
        // an existing record. Without the Shutdown first, the new flags would have no effect.
        RenderConfig::Shutdown();
        ScopedDeviceFlags flags(c.deviceFlags);
        RenderConfig::Initialize();
        EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), c.hdrScale);
        for (int32_t level = 0; level < 5; ++level) {
            // The masks are asked for by level instead of switching to each one, as this platform
            // would refuse levels 2 to 4.
            EXPECT_EQ(RenderConfig::GetQualityFeatures(level), c.levels[level]) << level;
            EXPECT_FLOAT_EQ(RenderConfig::GetLightVisibilityThreshold(level), 0.0f) << level;
        }
        EXPECT_EQ(RenderConfig::GetQualityFeatures(RenderConfig::kCurrentLevel), c.levels[0]) << "starts at High";
        EXPECT_EQ(RenderConfig::GetQualityFeatures(5), 0u);
        // Switched off at start whatever the level holds.
        for (const char* off : {"bakelit", "depthcullshadows", "optimizesdsm", "forwardkeyshadow", "histencilshadow"})
            EXPECT_FALSE(RenderConfig::IsFeatureEnabled(RenderConfig::FindFeature(Symbol(off)))) << off;
    }
    // With flag 18 clear brush is at High and Low+ only.
    RenderConfig::Shutdown();
    // The flags set in the loop went out of scope with its last pass, so a new record is needed to
    // see flag 18 clear again.
    RenderConfig::Initialize();
    uint32_t brushLevels = 0;
    for (int32_t level = 0; level < 5; ++level)
        if (RenderConfig::GetQualityFeatures(level) & brush) brushLevels |= 1u << level;
    // 0x5 is binary 101, so bits 0 and 2 are set: High and Low+.
    EXPECT_EQ(brushLevels, 0x5u);
}

TEST_F(RenderConfigTest, UsableLevelsPerPlatform) {
    // None, All, PC, Wii, Xbox, PS3, Mac, iPhone, Android, Vita, Linux, PS4,
    // XBOne, WiiU, Win10, NX; bit q = level q (High 1, Mid 2, Low+ 4, Low 8,
    // Lowest 16).
    const uint32_t expected[16] = {0, 0, 0x3, 0, 0x4, 0x4, 0xC, 0x8, 0x18, 0x8, 0x3, 0x1, 0x1, 0x1, 0x3, 0x2};
    for (int32_t platform = 0; platform < 16; ++platform)
        EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(platform), expected[platform]) << platform;
}

TEST_F(RenderConfigTest, AnswersDefaultsWithoutAConfiguration) {
    RenderConfig::Shutdown();
    EXPECT_FALSE(RenderConfig::Exists());
    // -1 is not a valid level, so callers can tell "no configuration" from High, which is 0.
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(1));
    // The scales fall back to 1, so a caller that multiplies by them gets its input back
    // unchanged.
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    EXPECT_FALSE(RenderConfig::IsRenderScaled());
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 1.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 1.0f);
    EXPECT_STREQ(RenderConfig::GetFeatureName(0), "");
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("dof")), -1);
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 0);
    // This answer depends on the kind alone, so it is the same with and without a configuration.
    EXPECT_TRUE(RenderConfig::IsDeferredShadowKind(3));
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentLevel), 0.0f);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(2), 0u);

    ClearRecords();
    // The probe can still be armed because the render targets outlive the configuration.
    SetupProbe probe;
    RenderConfig::SetFeatureEnabled(13, false);
    RenderConfig::SetHDRSurfaceFormat(2);
    // 3 differs from the default of 2, so the reaction is given a real change and has to notice by
    // itself that there is no configuration.
    const EnumDOFQualityLevel three(3);
    Tunables::gDOFQualityLevel.OnKeyChanged(&three);
    EXPECT_FALSE(probe.SetUpAgain()) << "no target set-up without a configuration";
    EXPECT_EQ(gCameraInvalidations, 0);
}

TEST_F(RenderConfigTest, ChangedTunableRunsItsReaction) {
    ClearRecords();
    SetupProbe probe;
    const EnumDOFQualityLevel three(3);
    // Calls the tunable's change handler directly, with a pointer to the new value. No property
    // set, binding or flush is involved; the test of the preference keys covers that route.
    Tunables::gDOFQualityLevel.OnKeyChanged(&three);
    EXPECT_EQ(RenderConfig::GetDOFQuality(), 3);
    EXPECT_TRUE(probe.SetUpAgain());

    ClearRecords();
    const EnumRenderAntialiasType smaa(2);
    Tunables::gAntialiasType.OnKeyChanged(&smaa);
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_TRUE(probe.SetUpAgain());
    EXPECT_EQ(RenderTargets::GetPostPassDef(25).mInputs[0].mProducer, -1) << "set up without MSAA";

    const EnumHBAODeinterleaving none(0);
    // With deinterleaving at its default of 2 the resolution setting is overridden and the answer
    // is 0. Once it is 0, the setting's own default of 1 comes through.
    Tunables::gHBAODeinterleaving.OnKeyChanged(&none);
    EXPECT_EQ(RenderConfig::GetAOResolution(), 1) << "the resolution setting once deinterleaving is off";
    Tunables::gHBAODeinterleaving.RestoreDefault();
    EXPECT_EQ(RenderConfig::GetAOResolution(), 0);
}

// What a change of a key starts.
struct Reaction {
    // The defaults describe a key without any reaction, so table rows can leave this part out and
    // the test still checks that nothing was started.
    bool mTargets = false;
    uint32_t mScenes = 0;  // the refresh mask, 0 for none
    // A call count, not a flag: a reaction that runs twice fails the comparison.
    int mLighting = 0;
    int mTexts = 0;
};

// One table row. The two std::function members hide the value's type, so bools, integers, floats
// and enums can share one array and one loop.
struct KeyRow {
    const char* mAccessor;
    uint64_t mKey;
    std::function<void(PropertySet&, Symbol, bool)> mSet;  // the test value, or back to the default
    std::function<float()> mRead;
    // What the accessor answers, which need not be the value stored under the key.
    float mExpected;
    Reaction mReaction;
};

template <class T>
KeyRow Row(const char* accessor, uint64_t key, T value, T fallback, std::function<float()> read,
           float expected, Reaction reaction = {}) {
    // The returned lambda captures the value and the fallback by copy, because it is called long
    // after Row has returned. T is deduced from both arguments, so they must have exactly the same
    // type.
    return {accessor,
            key,
            [value, fallback](PropertySet& set, Symbol k, bool test) {
                set.SetKeyValue<T>(k, test ? value : fallback);
            },
            std::move(read),
            expected,
            reaction};
}

// Every accessor reads the tunable of its preference key, and a change of the
// key runs that row's reaction and no other.
TEST_F(RenderConfigTest, EachAccessorFollowsItsPreferenceKey) {
    using RC = RenderConfig;
    using AA = EnumRenderAntialiasType;
    const Reaction targets{true, 0, 0, 0};
    // Each fallback must equal the tunable's default, since it is written back after the row, and
    // each test value must differ from it or nothing would change. Some accessors convert what
    // they read. Black level 51 gives 51 / 255 = 0.2, white level 510 would give 2 and is held at
    // 1, and the view tunable's -3 is raised to 0. The refresh mask 72 is 64 + 8, a narrower
    // refresh than the full 511.
    const KeyRow rows[] = {
        Row("GetAntialiasType", 0xc276ccefb65c7b80ull, AA(2), AA(7),
            [] { return float(RC::GetAntialiasType()); }, 2, {true, 511, 0, 0}),
        Row(
            "GetDOFQuality", 0x6a9f07eb82edcc95ull, EnumDOFQualityLevel(1), EnumDOFQualityLevel(2),
            [] { return float(RC::GetDOFQuality()); }, 1, targets),
        Row(
            "GetBokehQuality", 0xb452ea64050f5dadull, EnumBokehQualityLevel(1), EnumBokehQualityLevel(3),
            [] { return float(RC::GetBokehQuality()); }, 1, targets),
        Row(
            "GetHBAOQuality", 0xf8b9e4fd49fef090ull, EnumHBAOQualityLevel(1), EnumHBAOQualityLevel(3),
            [] { return float(RC::GetHBAOQuality()); }, 1, targets),
        Row(
            "GetHBAOResolutionSetting", 0x1eeceb2e8b2266e4ull, EnumHBAOResolution(2), EnumHBAOResolution(1),
            [] { return float(RC::GetHBAOResolutionSetting()); }, 2, targets),
        Row(
            "GetHBAODeinterleaving", 0x4b47d1e9db10e5a9ull, EnumHBAODeinterleaving(0),
            EnumHBAODeinterleaving(2), [] { return float(RC::GetHBAODeinterleaving()); }, 0, targets),
        Row(
            "GetHBAOPreset", 0xd43600f77bac7b70ull, EnumHBAOPreset(3), EnumHBAOPreset(5),
            [] { return float(RC::GetHBAOPreset()); }, 3),
        Row(
            "GetHBAOTunable", 0xf6a847d8d3a24968ull, 0.5f, 1.0f, [] { return RC::GetHBAOTunable(); }, 0.5f),
        Row(
            "IsAmbientOcclusionEnabled", 0xba4bf9ca74d261b6ull, false, true,
            [] { return float(RC::IsAmbientOcclusionEnabled()); }, 0),
        Row(
            "GetDOFScaleByQuality", 0x64acef819afab5a5ull, false, true,
            [] { return float(RC::GetDOFScaleByQuality()); }, 0),
        Row(
            "GetDOFRadiusHigh", 0x5c79bf08a121f0f3ull, 40.0f, 48.0f, [] { return RC::GetDOFRadiusHigh(); },
            40),
        Row(
            "GetDOFRadiusMedium", 0x8cab6e37225f8420ull, 30.0f, 32.0f,
            [] { return RC::GetDOFRadiusMedium(); }, 30),
        Row(
            "GetDOFRadiusLow", 0x8dc9eca7fe90f264ull, 20.0f, 24.0f, [] { return RC::GetDOFRadiusLow(); }, 20),
        Row(
            "GetDOFLowNearBlur", 0x7794b96e5e0c87ebull, 0.3f, 0.1f, [] { return RC::GetDOFLowNearBlur(); },
            0.3f),
        Row(
            "GetDOFLowFarBlur", 0x791d86a169e60f10ull, 0.4f, 0.1f, [] { return RC::GetDOFLowFarBlur(); },
            0.4f),
        Row(
            "GetDOFMediumNearBlur", 0xd89193050d8258e2ull, 0.5f, 0.05f,
            [] { return RC::GetDOFMediumNearBlur(); }, 0.5f),
        Row(
            "GetDOFMediumFarBlur", 0xd618acca3a68d019ull, 0.6f, 0.05f,
            [] { return RC::GetDOFMediumFarBlur(); }, 0.6f),
        Row(
            "GetDOFHighNearBlur", 0x4e61d31443e396e9ull, 0.7f, 0.025f,
            [] { return RC::GetDOFHighNearBlur(); }, 0.7f),
        Row(
            "GetDOFHighFarBlur", 0x160ffd35a0124c15ull, 0.8f, 0.025f, [] { return RC::GetDOFHighFarBlur(); },
            0.8f),
        Row(
            "GetLineGenerationSwitch", 0xc85ae6f23cef6eefull, true, false,
            [] { return float(RC::GetLineGenerationSwitch()); }, 1),
        Row("GetLightGroupSwitch", 0x894d9a672017d604ull, false, true,
            [] { return float(RC::GetLightGroupSwitch()); }, 0, {false, 72, 0, 0}),
        Row(
            "GetMeshRenderSwitch", 0x851c5f55c477e70bull, true, false,
            [] { return float(RC::GetMeshRenderSwitch()); }, 1),
        Row(
            "GetSceneSetupSwitch", 0x230f6db7dd6c6ca7ull, true, false,
            [] { return float(RC::GetSceneSetupSwitch()); }, 1),
        Row(
            "GetDOFSwitch", 0x0557b457d035e6ccull, true, false, [] { return float(RC::GetDOFSwitch()); }, 1),
        Row(
            "GetIdleSwitch", 0x1390e228077804abull, false, true, [] { return float(RC::GetIdleSwitch()); },
            0),
        Row("GetLightBufferSwitch", 0xad4349f7466b71d8ull, false, true,
            [] { return float(RC::GetLightBufferSwitch()); }, 0, {false, 0, 1, 0}),
        Row(
            "GetDeferredShadowSwitch", 0x89e7838242b73a75ull, false, true,
            [] { return float(RC::GetDeferredShadowSwitch()); }, 0),
        Row(
            "GetMeshFlagSwitch", 0x9b32851cba0ea8efull, true, false,
            [] { return float(RC::GetMeshFlagSwitch()); }, 1),
        Row("GetMeshLightSwitch", 0xa4848d019321037aull, false, true,
            [] { return float(RC::GetMeshLightSwitch()); }, 0, {false, 0, 1, 0}),
        Row("GetTextTunable", 0xf0dd4baabc82ab7dull, true, false, [] { return float(RC::GetTextTunable()); },
            1, {false, 0, 0, 1}),
        Row(
            "GetNodeLockSwitch", 0xb438a8e4a65e3f59ull, true, false,
            [] { return float(RC::GetNodeLockSwitch()); }, 1),
        Row(
            "GetBlackLevel", 0x75dcb27dfaf9a725ull, int32_t(51), int32_t(16),
            [] { return RC::GetBlackLevel(); }, 0.2f),
        Row(
            "GetWhiteLevel", 0xacd9bbe40c508137ull, int32_t(510), int32_t(235),
            [] { return RC::GetWhiteLevel(); }, 1.0f),
        Row(
            "GetViewTunable", 0x1dd69f4de6386c35ull, int32_t(-3), int32_t(2),
            [] { return float(RC::GetViewTunable()); }, 0),
        Row(
            "GetTAAMotionThreshold", 0xd85b7ebf3c9a4e39ull, 0.3f, 0.1f,
            [] { return RC::GetTAAMotionThreshold(); }, 0.3f),
        Row(
            "GetSceneParamA", 0x533d153d0424537eull, 2.0f, 1.0f, [] { return RC::GetSceneParamA(); }, 2),
        Row(
            "GetSceneParamB", 0xa660b3e932a5944dull, 3.0f, 0.0f, [] { return RC::GetSceneParamB(); }, 3),
        Row(
            "GetIntensity", 0xb7ce66feaa96008dull, 1.5f, 1.0f, [] { return RC::GetIntensity(false); }, 1.5f),
    };

    // Has to come before the walk below, which binds only objects that are in the global list at
    // that moment. Binding ties them to the local property set, and the walk picks category 3
    // alone.
    GlobalPrefsObjectBase::RegisterAgain();
    PropertySet prefs;
    for (GlobalPrefsObjectBase* t = GlobalPrefsObjectBase::GetLists().mGlobal.GetHead(); t;
         t = LinkedList<GlobalPrefsObjectBase, 0>::Next(t))
        if (t->GetCategory() == 3) t->Bind(&prefs);
    SetupProbe probe;
    for (const KeyRow& row : rows) {
        ClearRecords();
        // Called for its re-arming, with the result ignored: writing the previous row's default
        // back may have set up the targets again, and that must not count for this row.
        probe.SetUpAgain();
        row.mSet(prefs, Symbol(row.mKey), true);
        // The change callbacks are queued, so they have to be flushed before the value and the
        // reactions can be checked.
        PropertySet::FlushPendingCallbacks();
        EXPECT_NEAR(row.mRead(), row.mExpected, 1e-6) << row.mAccessor;
        EXPECT_EQ(probe.SetUpAgain(), row.mReaction.mTargets) << row.mAccessor << ": render targets";
        // A mask of 0 stands for an empty record, that is, no refresh call at all, not a call with
        // mask 0.
        const std::vector<uint32_t> scenes =
            row.mReaction.mScenes ? std::vector<uint32_t>{row.mReaction.mScenes} : std::vector<uint32_t>{};
        EXPECT_EQ(gSceneRefreshes, scenes) << row.mAccessor << ": scenes";
        EXPECT_EQ(gLightingRebuilds, row.mReaction.mLighting) << row.mAccessor << ": scene lights";
        EXPECT_EQ(gTextRebuilds, row.mReaction.mTexts) << row.mAccessor << ": text";
        // Back to the default and flushed at once, so that this row's value and its late callbacks
        // do not spill into the next row.
        row.mSet(prefs, Symbol(row.mKey), false);
        PropertySet::FlushPendingCallbacks();
    }
    // Spot checks on the first and last rows that the write-back reached the tunables.
    EXPECT_EQ(RC::GetAntialiasType(), 7) << "each key back at its default";
    EXPECT_FLOAT_EQ(RC::GetIntensity(false), 1.0f);
}

TEST_F(RenderConfigTest, TunableDefaultsReadThroughTheAccessors) {
    // These are the same defaults that the key table writes back as fallbacks. If a default
    // changes, both places must follow.
    EXPECT_EQ(RenderConfig::GetAntialiasType(), 7);
    EXPECT_EQ(RenderConfig::GetBokehQuality(), 3);
    EXPECT_EQ(RenderConfig::GetHBAOPreset(), 5);
    EXPECT_FLOAT_EQ(RenderConfig::GetDOFRadiusLow(), 24.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDOFHighFarBlur(), 0.025f);
    // Stored as 16 and 235 on a scale of 255, and read as fractions of about 0.063 and 0.922.
    EXPECT_FLOAT_EQ(RenderConfig::GetBlackLevel(), 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetWhiteLevel(), 235.0f / 255.0f);
    EXPECT_EQ(RenderConfig::GetViewTunable(), 2);
    EXPECT_FLOAT_EQ(RenderConfig::GetTAAMotionThreshold(), 0.1f);
    EXPECT_FLOAT_EQ(RenderConfig::GetSceneParamA(), 1.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetSceneParamB(), 0.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetIntensity(true), 1.0f);
    EXPECT_TRUE(RenderConfig::GetIdleSwitch());
    EXPECT_FALSE(RenderConfig::GetNodeLockSwitch());
}

// A plain TEST without the fixture, as the tier comes from the device flags and the kind and needs
// no configuration.
TEST(RenderDeviceTier, FollowsTheDeviceFlags) {
    // The same flags can give different tiers by kind: bits 15 and 19 together give 3 for kind 1
    // but 0 for kind 4, and bit 16 gives 2 for kind 3 but 1 for kind 2. Kind 3 has tier 1 even
    // with all flags clear.
    struct Case {
        uint32_t flags;
        int32_t kind, expected;
    } const cases[] = {
        {0, 4, 0},
        {(1u << 15) | (1u << 19), 4, 0},
        {(1u << 15) | (1u << 19), 1, 3},
        {1u << 15, 1, 1},
        {1u << 16, 3, 2},
        {1u << 16, 2, 1},
        {0, 3, 1},
    };
    // Built from the flags already in force, so it changes nothing by itself. It is there to put
    // them back after the loop has applied its own.
    ScopedDeviceFlags restore(RenderDevice::GetDeviceFlags());
    for (const Case& c : cases) {
        ScopedDeviceFlags::Apply(c.flags);
        EXPECT_EQ(RenderDevice::GetTierForKind(c.kind), c.expected)
            << std::hex << c.flags << " kind " << c.kind;
    }
}

}  // namespace renderconfig_test

// The render configuration: quality levels, features and their switches,
// scales, thresholds, the debug render mode and the tunables' reactions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gameengine/app/tunables.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/render/renderdevice.h"

namespace renderconfig_test {

// The hooks and services below take the addresses of free functions, which have no access to the
// fixture object, so what they record lives at namespace scope. It outlasts a test, which is why
// SetUp has to empty it.
std::vector<int32_t> gSetups;
std::vector<uint32_t> gSceneRefreshes;
int gCameraInvalidations = 0;

void RecordSetup(int32_t level) { gSetups.push_back(level); }
// The mask is kept as received. The tests expect 511, which is 0x1FF, the nine lowest bits all
// set.
void RecordSceneRefresh(uint32_t mask) { gSceneRefreshes.push_back(mask); }
void RecordCameras() { ++gCameraInvalidations; }

class RenderConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedServices = Tunables::GetChangeServices();
        // Starting from a copy of the current services means only the scene refresh is replaced;
        // the other entries keep working as they did before the test.
        Tunables::ChangeServices services = mSavedServices;
        services.mpRefreshScenes = &RecordSceneRefresh;
        Tunables::SetChangeServices(services);
        RenderConfig::Hooks hooks;
        hooks.mpSetupForQuality = &RecordSetup;
        hooks.mpInvalidateAllCameras = &RecordCameras;
        RenderConfig::SetHooks(hooks);
        // The records are emptied before Initialize, not after it, because Initialize itself sets
        // up the targets and the first test checks for that one entry. A test that counts only its
        // own calls must call ClearRecords first.
        gSetups.clear();
        gSceneRefreshes.clear();
        gCameraInvalidations = 0;
        RenderConfig::Initialize();
    }
    // A test may already have shut the configuration down, so the Shutdown here has to tolerate a
    // second call. The tunables are static and outlive the configuration: the four that tests in
    // this file write are put back, or their values would leak into later tests. A test that
    // changes another tunable must add it here.
    void TearDown() override {
        RenderConfig::Shutdown();
        RenderConfig::SetHooks({});
        Tunables::SetChangeServices(mSavedServices);
        Tunables::gAntialiasType.RestoreDefault();
        Tunables::gDOFQualityLevel.RestoreDefault();
        Tunables::gDOFBlurSizeRelative.RestoreDefault();
        Tunables::gHBAODeinterleaving.RestoreDefault();
    }
    void ClearRecords() {
        gSetups.clear();
        gSceneRefreshes.clear();
        gCameraInvalidations = 0;
    }
    Tunables::ChangeServices mSavedServices;
};

// Allowed levels form a bit mask indexed by level: 0x3 permits levels 0 and 1, and 0xC for
// platform 6 permits levels 2 and 3. Platform 16 gets an empty mask.
TEST_F(RenderConfigTest, StartsAtHighAndTakesOnlyAllowedNewLevels) {
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    EXPECT_EQ(gSetups, std::vector<int32_t>{0}) << "the start level sets up the targets";
    EXPECT_EQ(RenderConfig::GetAllowedQualityLevels(), 0x3u);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(6), 0xCu);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(16), 0u);

    // Four level changes follow but only one set-up is expected. Level 2 is outside the mask 0x3,
    // -1 is no level, 1 is taken, and the repeated 1 is already current, so the record ends as
    // {1}.
    ClearRecords();
    RenderConfig::SetQualityLevel(2);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0) << "Low+ is not allowed on this platform";
    RenderConfig::SetQualityLevel(-1);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(gSetups, std::vector<int32_t>{1}) << "Mid again does nothing";

    // A second Initialize keeps the record and its level.
    RenderConfig::Initialize();
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 1);
}

TEST_F(RenderConfigTest, QualityNamesAndLookup) {
    EXPECT_STREQ(RenderConfig::GetQualityName(2), "Low+");
    EXPECT_STREQ(RenderConfig::GetQualityName(5), "None");
    EXPECT_STREQ(RenderConfig::GetQualityName(-1), "None");
    // The lookup ignores case. An unknown name gives -2, which stays distinct from the -1 that
    // GetQualityLevel returns when there is no configuration.
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("low+")), 2);
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("LOWEST")), 4);
    EXPECT_EQ(RenderConfig::FindQualityLevel(Symbol("Medium")), -2);
}

// At level 0 the listed types come back as set. At level 1, types 7 and 8 become 9 and type 4
// becomes 1, while 0, 2 and 9 pass through unchanged.
TEST_F(RenderConfigTest, EffectiveAntialiasTypeFallsBackBelowHigh) {
    struct Case {
        int32_t type, level, expected;
    } const cases[] = {
        {7, 0, 7}, {7, 1, 9}, {2, 0, 2}, {2, 1, 2}, {4, 0, 4}, {4, 1, 1}, {8, 1, 9}, {0, 1, 0}, {9, 1, 9},
    };
    for (const Case& c : cases) {
        // Writing mValue directly bypasses OnKeyChanged, so the getter has to work out its answer
        // from the tunable and the level at the time of the call.
        Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(c.type);
        RenderConfig::SetQualityLevel(c.level);
        EXPECT_EQ(RenderConfig::GetEffectiveAntialiasType(), c.expected) << c.type << " at " << c.level;
    }
    // Without a configuration the level reads -1, which is numerically below High's 0. A check
    // written as "level <= 0" would wrongly count it as High and return 7.
    RenderConfig::Shutdown();
    Tunables::gAntialiasType.mValue = EnumRenderAntialiasType(7);
    EXPECT_EQ(RenderConfig::GetEffectiveAntialiasType(), 9) << "no configuration counts as below High";
}

TEST_F(RenderConfigTest, FeaturesSwitchedOffAtStartAndSwitchedOn) {
    // Supported and enabled are separate answers: feature 6 is supported yet starts switched off.
    // Valid indices run from 0 to 21, so -1 and 22 must answer false rather than read outside the
    // table.
    for (int32_t feature : {6, 9, 10, 14, 18})
        EXPECT_FALSE(RenderConfig::IsFeatureEnabled(feature)) << RenderConfig::GetFeatureName(feature);
    EXPECT_TRUE(RenderConfig::IsFeatureSupported(6));
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(0));
    EXPECT_TRUE(RenderConfig::IsGlowEnabled());
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(-1));
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(22));

    RenderConfig::SetFeatureEnabled(6, true);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(6));
    // A feature needs both its switch and the quality level. The switch set for feature 6 survives
    // the level change, while features 2 and 3 are off at level 1.
    RenderConfig::SetQualityLevel(1);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(6)) << "bakelit at every level";
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(2)) << "no motion blur at Mid";
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(3)) << "no brush at Mid without device flag 18";

    EXPECT_EQ(RenderConfig::FindFeature(Symbol("BakeLit")), 6);
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("forcedepth")), 21);
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("nosuch")), -1);
    EXPECT_STREQ(RenderConfig::GetFeatureName(13), "invertz");
    EXPECT_STREQ(RenderConfig::GetFeatureName(22), "");
}

// One real change of feature 13 must cause exactly one target set-up, at the current level 0, one
// scene refresh and one camera invalidation. Repeating the same value must add nothing to the
// three records.
TEST_F(RenderConfigTest, SwitchingInvertZRebuildsOnceAndDirtiesScenesAndCameras) {
    ClearRecords();
    RenderConfig::SetFeatureEnabled(13, false);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(13));
    EXPECT_EQ(gSetups, std::vector<int32_t>{0});
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_EQ(gCameraInvalidations, 1);
    RenderConfig::SetFeatureEnabled(13, false);
    EXPECT_EQ(gSetups.size(), 1u);
    EXPECT_EQ(gSceneRefreshes.size(), 1u);
    EXPECT_EQ(gCameraInvalidations, 1);

    RenderConfig::SetFeatureEnabled(0, false);
    EXPECT_EQ(gCameraInvalidations, 1) << "only the depth convention touches the cameras";
    EXPECT_EQ(gSetups.size(), 2u);
}

TEST_F(RenderConfigTest, RenderScaleFollowsTheTargetResolution) {
    int32_t savedWidth = 0, savedHeight = 0;
    // The back buffer size belongs to the device, not to the configuration, so the fixture does
    // not restore it. The checks are EXPECTs, which continue after a failure, so the last line
    // still puts the size back.
    RenderDevice::GetBackBufferSize(savedWidth, savedHeight);
    RenderDevice::SetBackBufferSize(1280, 720, 0.0f);
    EXPECT_FALSE(RenderConfig::IsRenderScaled());
    // The scale is the target height over the back buffer height: 540 / 720 = 0.75. A target of
    // 1080 would give 1.5, which is capped at 1.0.
    RenderConfig::SetRenderScaleForResolution(540);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 0.75f);
    EXPECT_TRUE(RenderConfig::IsRenderScaled());
    RenderConfig::SetRenderScaleForResolution(1080);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    // The previous target of 1080 would still yield 1.0 if it took precedence, so reading 0.5
    // shows that it was dropped.
    RenderConfig::SetRenderScale(0.5f);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 0.5f) << "a scale clears the target resolution";
    RenderDevice::SetBackBufferSize(savedWidth, savedHeight, 0.0f);
}

TEST_F(RenderConfigTest, StepDebugRenderModeWrapsAndFlags) {
    // The modes run from 0 to 19, so one step back from the initial 0 wraps to 19.
    RenderConfig::StepDebugRenderMode(false);
    EXPECT_EQ(RenderConfig::GetDebugRenderMode(), 19);
    EXPECT_TRUE(RenderConfig::HasDebugRenderModeChanged());

    // The step above left the changed flag set. A second Initialize alone would keep the existing
    // record, so Shutdown has to come first to give a fresh one.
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

// The limit depends on both tunables. With the relative size on, a radius of 60 becomes 32 at
// quality 2 and 48 at quality 3, and quality 0 gives 0. With it off, quality 0 leaves 30 untouched
// and quality 1 cuts it to 24. A negative radius ends at 0, and the unknown quality 7 applies no
// limit.
TEST_F(RenderConfigTest, ClampDOFRadiusByQuality) {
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
    // The colour buffer scale reads back within 0.1 to 10, and the LOD scale further down within 0
    // to 100.
    RenderConfig::SetHDRColorBufferScale(50.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 10.0f);
    RenderConfig::SetHDRColorBufferScale(0.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 0.1f);
    // NaN compares false against both bounds, so a simple clamp could hand it straight back. The
    // expected result is the lower bound, 0.1.
    RenderConfig::SetHDRColorBufferScale(std::nanf(""));
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 0.1f);
    RenderConfig::SetGlobalLODScale(-3.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 0.0f);
    RenderConfig::SetGlobalLODScale(300.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 100.0f);
}

TEST_F(RenderConfigTest, PerLevelThresholdsAndShadows) {
    // kCurrentLevel resolves to level 0 here, and 0.0003 differs from level 1's 0.001, so the
    // check tells the two entries apart.
    EXPECT_FLOAT_EQ(RenderConfig::GetShadowVisibilityThreshold(RenderConfig::kCurrentLevel), 0.0003f);
    EXPECT_FLOAT_EQ(RenderConfig::GetShadowVisibilityThreshold(1), 0.001f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(0), 100.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(4), 20.0f);
    // Level 2 has its own entry even though this platform does not allow it as the current level.
    // The negative distance reads back as 0.
    RenderConfig::SetDecalVisibleDistance(-5.0f, 2);
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(2), 0.0f);
    // Written through kCurrentLevel and read through level 0, this shows both reach the same
    // entry. The value 2.0 is limited to 1.0.
    RenderConfig::SetVisibilityThreshold(2.0f, RenderConfig::kCurrentLevel);
    EXPECT_FLOAT_EQ(RenderConfig::GetVisibilityThreshold(0), 1.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetLightVisibilityThreshold(9), 0.0f) << "no such level";

    EXPECT_EQ(RenderConfig::GetShadowQuality(), 3);
    EXPECT_TRUE(RenderConfig::AreShadowsEnabled());
    EXPECT_TRUE(RenderConfig::IsShadowKindActive(3));
    EXPECT_FALSE(RenderConfig::IsShadowKindActive(1));
    for (int32_t kind : {1, 2, 3})
        EXPECT_TRUE(RenderConfig::IsDeferredShadowKind(kind)) << kind;
    EXPECT_FALSE(RenderConfig::IsDeferredShadowKind(0));
    EXPECT_TRUE(RenderConfig::IsEnlightenEnabledForKind(1));
    EXPECT_FALSE(RenderConfig::IsEnlightenEnabledForKind(2));

    // Shadow quality refreshes the scenes but leaves the targets alone, whereas the HDR format
    // below sets up the targets. Each setter is called twice with one value to show that the
    // repeat has no effect.
    ClearRecords();
    RenderConfig::SetShadowQuality(0);
    RenderConfig::SetShadowQuality(0);
    EXPECT_FALSE(RenderConfig::AreShadowsEnabled());
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_TRUE(gSetups.empty());

    ClearRecords();
    RenderConfig::SetHDRSurfaceFormat(1);
    RenderConfig::SetHDRSurfaceFormat(1);
    EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), 1);
    EXPECT_EQ(gSetups, std::vector<int32_t>{0});
}

// Getters must stay usable with no configuration: scales answer the neutral 1.0, the level answers
// -1, lookups answer -1 and names are empty strings, not null.
TEST_F(RenderConfigTest, AnswersDefaultsWithoutAConfiguration) {
    RenderConfig::Shutdown();
    EXPECT_FALSE(RenderConfig::Exists());
    EXPECT_EQ(RenderConfig::GetQualityLevel(), -1);
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(1));
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 1.0f);
    EXPECT_FALSE(RenderConfig::IsRenderScaled());
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 1.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetGlobalLODScale(), 1.0f);
    EXPECT_STREQ(RenderConfig::GetFeatureName(0), "");
    EXPECT_EQ(RenderConfig::FindFeature(Symbol("dof")), -1);
    EXPECT_EQ(RenderConfig::GetShadowQuality(), 0);
    EXPECT_TRUE(RenderConfig::IsDeferredShadowKind(3));
    EXPECT_FLOAT_EQ(RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentLevel), 0.0f);
    EXPECT_EQ(RenderConfig::GetQualityLevelsForPlatform(2), 0u);

    // Setters and tunable reactions may also run in this state. They must return without reaching
    // the set-up or camera hooks, since there is no level to set up for.
    ClearRecords();
    RenderConfig::SetFeatureEnabled(13, false);
    RenderConfig::SetHDRSurfaceFormat(2);
    const EnumDOFQualityLevel three(3);
    Tunables::gDOFQualityLevel.OnKeyChanged(&three);
    EXPECT_TRUE(gSetups.empty()) << "no target set-up without a configuration";
    EXPECT_EQ(gCameraInvalidations, 0);
}

// OnKeyChanged both stores the new value and runs the tunable's reaction. The DOF quality sets up
// the targets once at level 0; the antialias type also refreshes the scenes.
TEST_F(RenderConfigTest, ChangedTunableRunsItsReaction) {
    ClearRecords();
    const EnumDOFQualityLevel three(3);
    Tunables::gDOFQualityLevel.OnKeyChanged(&three);
    EXPECT_EQ(RenderConfig::GetDOFQuality(), 3);
    EXPECT_EQ(gSetups, std::vector<int32_t>{0});

    ClearRecords();
    const EnumRenderAntialiasType smaa(2);
    Tunables::gAntialiasType.OnKeyChanged(&smaa);
    EXPECT_EQ(gSceneRefreshes, std::vector<uint32_t>{511});
    EXPECT_EQ(gSetups, std::vector<int32_t>{0});

    // Deinterleaving overrides the resolution setting: with it at 0 the accessor returns that
    // setting, 1, and with the default restored it returns 0 again.
    const EnumHBAODeinterleaving none(0);
    Tunables::gHBAODeinterleaving.OnKeyChanged(&none);
    EXPECT_EQ(RenderConfig::GetAOResolution(), 1) << "the resolution setting once deinterleaving is off";
    Tunables::gHBAODeinterleaving.RestoreDefault();
    EXPECT_EQ(RenderConfig::GetAOResolution(), 0);
}

// These values hold only while the tunables are at their defaults, so this test relies on earlier
// ones having restored what they changed. Black 16/255 and white 235/255 are the ends of the 8-bit
// limited video range.
TEST_F(RenderConfigTest, TunableDefaultsReadThroughTheAccessors) {
    EXPECT_EQ(RenderConfig::GetAntialiasType(), 7);
    EXPECT_EQ(RenderConfig::GetBokehQuality(), 3);
    EXPECT_EQ(RenderConfig::GetHBAOPreset(), 5);
    EXPECT_FLOAT_EQ(RenderConfig::GetDOFRadiusLow(), 24.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetDOFHighFarBlur(), 0.025f);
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

// The tier depends on the flags and the kind together: bits 15 and 19 give kind 1 tier 3 but kind
// 4 tier 0, and bit 15 alone gives kind 1 tier 1. Kind 3 has tier 1 with no flag and tier 2 with
// bit 16.
TEST(RenderDeviceTier, FollowsTheDeviceFlags) {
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
    // The device flags are shared by the whole process and this test has no fixture to restore
    // them, so they are saved here and the three bits put back at the end.
    const uint32_t saved = RenderDevice::GetDeviceFlags();
    for (const Case& c : cases) {
        // Each case writes all three bits, clearing as well as setting, so nothing carries over
        // from the case before. For bits 15 and 19, bit 16 is explicitly cleared. Other device
        // flags are left as they are.
        for (uint32_t bit : {15u, 16u, 19u}) {
            if ((c.flags >> bit) & 1u)
                RenderDevice::SetDeviceFlag(bit);
            else
                RenderDevice::ClearDeviceFlag(bit);
        }
        EXPECT_EQ(RenderDevice::GetTierForKind(c.kind), c.expected)
            << std::hex << c.flags << " kind " << c.kind;
    }
    for (uint32_t bit : {15u, 16u, 19u}) {
        if ((saved >> bit) & 1u)
            RenderDevice::SetDeviceFlag(bit);
        else
            RenderDevice::ClearDeviceFlag(bit);
    }
}

}  // namespace renderconfig_test

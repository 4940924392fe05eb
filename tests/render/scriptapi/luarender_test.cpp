// The render control and display script functions: the render delay and
// enable flag, quality levels as script numbers and by platform, features
// by name, shadow and texture quality, the visibility thresholds by
// quality name, scale, HDR surface format and aspect lock, the display
// modes and sizes of the null and the headless GL device, the switch to
// main-thread rendering and back, the shader-preload recording and
// playback, and the fixed answers of this platform.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gameengine/app/services/engineservices.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/tunables/tunables.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/scriptapi/luarender.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"
#include "platform/gpu/window.h"
#include "render/rendertargetstest.h"
#include "render/rendertest.h"
#include "script/scriptresourcetest.h"
#include "support/glsession.h"
#include "support/xvfb.h"

namespace luarender_test {

// Counts of what the configuration's changes reach: scene refreshes and
// camera invalidations.
int gRefreshes = 0;
// Both counters are globals so that the hooks raising them can be lambdas without captures; SetUp
// zeroes them for each test.
int gCameraInvalidations = 0;

// The script state with the family bound and the render configuration made
// (High current: this platform allows High and Mid).
class LuaRenderTest : public ScriptResourceTest {
protected:
    void SetUp() override {
        ::LuaRender::BindScriptFunctions();
        // Makes the script state, which takes the functions bound just before it.
        ScriptResourceTest::SetUp();
        mpTargets = std::make_unique<rendertargetstest::ConfiguredTargets>();
        // The present hooks are copied and one of them replaced, so the others keep working; the
        // saved set goes back in TearDown.
        mSavedChanges = Tunables::GetChangeServices();
        Tunables::ChangeServices changes = mSavedChanges;
        changes.mpRefreshScenes = [](uint32_t) { ++gRefreshes; };
        Tunables::SetChangeServices(changes);
        GetEngineServices().mpInvalidateCameras = [] { ++gCameraInvalidations; };
        // Zeroed once the hooks and the render targets are set up, so a test counts its own
        // changes alone.
        gRefreshes = gCameraInvalidations = 0;
        // The family runs without a renderer here: a render engine an earlier
        // suite installed stays registered for the process, and with its
        // device down it would render no frame, so the delay would never drain.
        mpSavedRenderer = GetEngineServices().mpRenderer;
        // Must come before DrainDelay, whose loop ends only if each RenderFrame uses up a frame of
        // the delay.
        GetEngineServices().mpRenderer = nullptr;
        DrainDelay();
    }
    void TearDown() override {
        // Drained while the renderer is still null, for the same reason as in SetUp; the saved
        // renderer goes back further down.
        DrainDelay();
        // A test that stopped after RenderEnable(false) would otherwise leave rendering off for
        // the next one.
        RenderThread::SetRenderingEnabled(true);
        GetEngineServices().mpInvalidateCameras = nullptr;
        GetEngineServices().mpRenderer = mpSavedRenderer;
        Tunables::SetChangeServices(mSavedChanges);
        mpTargets.reset();
        ::LuaRender::ResetRecordedSwitches();
        ScriptResourceTest::TearDown();
    }
    // Without a renderer each engine render step uses up one frame of the delay.
    static void DrainDelay() {
        while (GameEngine::GetSkipRenderCount() > 0)
            GameEngine::RenderFrame();
    }

    // Held by pointer so that TearDown can drop the configuration at a chosen point, before the
    // base fixture goes down.
    std::unique_ptr<rendertargetstest::ConfiguredTargets> mpTargets;
    Tunables::ChangeServices mSavedChanges;
    EngineRenderer* mpSavedRenderer = nullptr;
};

// The result is the larger of the present delay and the request, where a request above 1 is first
// cut to 1 unless forced. From 0, a request of 5 gives 1, or 5 with force; from 4, a forced 2
// leaves 4; a negative request changes nothing.
TEST_F(LuaRenderTest, TheDelayRisesToTheRequestCutToOneFrameWithoutForce) {
    const struct {
        int32_t start;
        const char* call;
        int32_t after;
    } kCases[] = {
        {0, "RenderDelay(5)", 1}, {0, "RenderDelay(5, true)", 5}, {0, "RenderDelay(0)", 0},
        {3, "RenderDelay(0)", 3}, {4, "RenderDelay(2, true)", 4}, {2, "RenderDelay(-1, true)", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        DrainDelay();
        // Raising from a drained count of 0 gives exactly the start value.
        GameEngine::RaiseSkipRenderCount(c.start);
        EXPECT_TRUE(Run(c.call).empty());
        EXPECT_EQ(GameEngine::GetSkipRenderCount(), c.after);
    }
}

TEST_F(LuaRenderTest, RenderingIsOnWithTheFlagSetAndNoDelay) {
    EXPECT_EQ(Run1("return RenderIsRendering()"), "true");
    // One frame of delay is enough to answer false, although the enable flag is still set.
    Run("RenderDelay(1)");
    EXPECT_EQ(Run1("return RenderIsRendering()"), "false");
    // Render draws a frame now (here: the delayed frame goes) and answers its arguments.
    EXPECT_EQ(Run("return Render(1, 'two')"), (std::vector<std::string>{"1", "two"}));
    EXPECT_EQ(GameEngine::GetSkipRenderCount(), 0);
    EXPECT_EQ(Run1("return RenderIsRendering()"), "true");
    // The delay is 0 here, so the false answer below comes from the flag alone.
    Run("RenderEnable(false)");
    EXPECT_FALSE(RenderThread::IsRenderingEnabled());
    EXPECT_EQ(Run1("return RenderIsRendering()"), "false");
    Run("RenderEnable(true)");
    EXPECT_EQ(Run1("return RenderIsRendering()"), "true");
    // Like Render, this hands its arguments back unchanged.
    EXPECT_EQ(Run("return RenderReset(3, 'x')"), (std::vector<std::string>{"3", "x"}));
}

TEST_F(LuaRenderTest, QualityNumbersMapToLevelsTheCurrentPlatformAllows) {
    EXPECT_EQ(Run1("return RenderGetCurQualityLevel()"), "9");
    // Numbers between two levels go up to the next one: 4 and 5 read back as Mid's 6, 7 and 8 as
    // High's 9. A number whose level the platform refuses, such as 3, leaves High in force, though
    // the setter still answers true.
    const struct {
        const char* number;
        const char* reads;  // the platform allows High and Mid only
    } kCases[] = {
        {"5", "6"}, {"8", "9"}, {"4", "6"}, {"7", "9"}, {"3", "9"}, {"1", "9"}, {"0", "9"}, {"-2", "9"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        // Each row starts from High, so what it reads doesn't depend on the row before.
        RenderConfig::SetQualityLevel(0);
        EXPECT_EQ(Run1(std::string("return RenderSetCurQualityLevel(") + c.number + ")"), "true");
        EXPECT_EQ(Run1("return RenderGetCurQualityLevel()"), c.reads);
    }
    // The level table both ways.
    const int32_t kNumbers[] = {9, 6, 3, 2, 0};
    // The two functions must undo each other for all five levels, as scripts hand back numbers
    // they have read.
    for (int32_t level = 0; level < 5; ++level) {
        EXPECT_EQ(RenderConfig::GetScriptQualityNumber(level), kNumbers[level]);
        EXPECT_EQ(RenderConfig::GetQualityForScriptNumber(kNumbers[level]), level);
    }
    // A level outside the table gets High's number.
    EXPECT_EQ(RenderConfig::GetScriptQualityNumber(-1), 9);
}

// The setter asks for the best level in the platform's list and answers that level's number,
// whether or not it took effect: for Mac it answers 3 while the current level still reads 9.
TEST_F(LuaRenderTest, QualityForANamedPlatform) {
    const struct {
        const char* platform;
        const char* levels;   // RenderGetQualityForPlatform
        const char* request;  // RenderSetQualityForPlatform's answer
        const char* current;  // then the current level
    } kCases[] = {
        {"PC", "9 6", "9", "9"},
        {"Android", "2 0", "2", "9"},  // Low asked for; the current platform refuses it
        {"Mac", "3 2", "3", "9"},
        {"NoSuchPlatform", "", "9", "9"},  // platform 0, no levels: the current level's number
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.platform);
        const std::string name = std::string("'") + c.platform + "'";
        EXPECT_EQ(Run1("return table.concat(RenderGetQualityForPlatform(" + name + "), ' ')"), c.levels);
        EXPECT_EQ(Run1("return RenderSetQualityForPlatform(" + name + ")"), c.request);
        EXPECT_EQ(Run1("return RenderGetCurQualityLevel()"), c.current);
    }
    // Started from Mid, the unknown platform answers 6, which shows that the 9 in the table was
    // the current level and not a fixed value. PC then raises the level to High.
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(Run1("return RenderSetQualityForPlatform('NoSuchPlatform')"), "6");
    EXPECT_EQ(Run1("return RenderSetQualityForPlatform('PC')"), "9");
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0);
}

TEST_F(LuaRenderTest, FeaturesByNameAnyCase) {
    EXPECT_EQ(Run("return RenderGetFeatureEnabled('GLOW'), RenderGetFeatureSupported('Glow')"),
              (std::vector<std::string>{"true", "true"}));
    // An empty result means no value was returned at all; a returned nil would appear as one
    // entry.
    EXPECT_TRUE(Run("return RenderGetFeatureEnabled('sparkle')").empty()) << "no value for an unknown name";
    EXPECT_TRUE(Run("return RenderGetFeatureSupported('sparkle')").empty());
    // Switched off at start though supported at High.
    EXPECT_EQ(Run1("return RenderGetFeatureEnabled('bakelit')"), "false");

    // The level's supported features in index order.
    std::string high;
    // Builds the expected list from the configuration itself, with a space between names, so it
    // follows the feature table when that changes.
    for (int32_t f = 0; f < RenderConfig::kFeatureCount; ++f)
        if (RenderConfig::IsFeatureSupported(f))
            high += (high.empty() ? "" : " ") + std::string(RenderConfig::GetFeatureName(f));
    EXPECT_EQ(Run1("return table.concat(RenderGetFeatures(), ' ')"), high);
    // A fixed check of the order, which the loop above could not notice changing: the first 13
    // characters cover two whole names and the start of a third.
    EXPECT_EQ(high.substr(0, 13), "dof glow moti");

    // glow has index 1, RenderEnlighten below switches index 12, and invertz has index 13.
    Run("RenderSetFeatureEnabled('glow', false)");
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(1));
    EXPECT_EQ(gRefreshes, 1);
    // glow is already off and sparkle is no feature, so neither call reaches the refresh hook.
    Run("RenderSetFeatureEnabled('glow', false) RenderSetFeatureEnabled('sparkle', true)");
    EXPECT_EQ(gRefreshes, 1) << "no change, nothing refreshed";
    Run("RenderToggleFeature('glow')");
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(1));
    // Switching glow refreshes the scenes but leaves the cameras alone.
    EXPECT_EQ(gCameraInvalidations, 0);
    Run("RenderEnlighten(false)");
    EXPECT_FALSE(RenderConfig::IsFeatureEnabled(12));
    Run("RenderEnlighten(true)");
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(12));

    // Reversed depth changes every camera's projection.
    Run("RenderSetFeatureEnabled('invertz', false)");
    EXPECT_EQ(gCameraInvalidations, 1);
    // Toggling counts as a change just as setting does, so the cameras are invalidated a second
    // time and the feature is on again.
    Run("RenderToggleFeature('InvertZ')");
    EXPECT_EQ(gCameraInvalidations, 2);
    EXPECT_TRUE(RenderConfig::IsFeatureEnabled(13));
}

TEST_F(LuaRenderTest, AFeatureToggledWhereItIsUnsupportedIsSwitchedOnButNotEnabled) {
    // Bokeh: High has it, Mid does not.
    Run("RenderSetFeatureEnabled('bokeh', false)");
    RenderConfig::SetQualityLevel(1);
    EXPECT_EQ(Run("return RenderGetFeatureSupported('bokeh'), RenderGetFeatureEnabled('bokeh')"),
              (std::vector<std::string>{"false", "false"}));
    // Read after the change of level, so that only the toggles below are counted.
    const int refreshes = gRefreshes;
    // A toggle asks for the opposite of what RenderGetFeatureEnabled answers, and that needs
    // support as well as a clear bit. At Mid the answer stays false, so both toggles ask for on:
    // the first clears the bit, the second finds it clear.
    Run("RenderToggleFeature('bokeh')");
    EXPECT_EQ(gRefreshes, refreshes + 1) << "the switched-off bit cleared";
    EXPECT_EQ(Run1("return RenderGetFeatureEnabled('bokeh')"), "false");
    Run("RenderToggleFeature('bokeh')");
    EXPECT_EQ(gRefreshes, refreshes + 1) << "still off at Mid, so switched on again: no change";
    // Back at High the support returns, and as the bit was cleared at Mid the feature is enabled
    // without another call.
    RenderConfig::SetQualityLevel(0);
    EXPECT_EQ(Run1("return RenderGetFeatureEnabled('bokeh')"), "true");
}

TEST_F(LuaRenderTest, ShadowQualityNamesAndSurfaceFormatNames) {
    // Each name goes to both setters. A name that a setter doesn't know gives 0, so 'high' resets
    // the format and 'srgb' the shadow quality; case doesn't matter, and nil counts as an unknown
    // name.
    const struct {
        const char* name;
        int32_t shadow;
        int32_t format;
    } kCases[] = {
        {"'high'", 3, 0},  {"'Medium'", 2, 0}, {"'low'", 1, 0},    {"'ultra'", 0, 0},   {"'srgb'", 0, 1},
        {"'RGB10'", 0, 2}, {"'rgb10f'", 0, 3}, {"'rgb16f'", 0, 4}, {"'default'", 0, 0}, {"nil", 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Run(std::string("RenderSetShadowQuality(") + c.name + ")");
        EXPECT_EQ(RenderConfig::GetShadowQuality(), c.shadow);
        // Taken after the shadow call and right before the format call, so a new generation can
        // only come from the format.
        const uint32_t generation = RenderTargets::GetTargetTableGeneration();
        const int32_t before = RenderConfig::GetHDRSurfaceFormat();
        Run(std::string("RenderSetHDRSurfaceFormat(") + c.name + ")");
        EXPECT_EQ(RenderConfig::GetHDRSurfaceFormat(), c.format);
        // A change sets the render targets up again; the same format does not.
        EXPECT_EQ(RenderTargets::GetTargetTableGeneration() != generation, before != c.format);
    }
    // A scale above 1 is kept as given, unlike the render scale.
    Run("RenderSetHDRColorBufferScale(3.5)");
    EXPECT_FLOAT_EQ(RenderConfig::GetHDRColorBufferScale(), 3.5f);
}

TEST_F(LuaRenderTest, ThresholdsAreStoredForTheNamedLevelAndReadAsPercentagesOfTheCurrent) {
    const struct {
        const char* setter;
        const char* getter;
        // Reads the value stored for one level directly, without the clamping and the conversion
        // the script getter applies.
        float (*stored)(int32_t level);
        // The thresholds are given in percent and stored as fractions, so 10 is stored as 0.1; the
        // decal distance is stored as given.
        float scale;  // stored value per unit given
    } kValues[] = {
        {"RenderSetVisibilityThreshold", "RenderGetVisibilityThreshold",
         &RenderConfig::GetVisibilityThreshold, 0.01f},
        {"RenderSetShadowVisibilityThreshold", "RenderGetShadowVisibilityThreshold",
         &RenderConfig::GetShadowVisibilityThreshold, 0.01f},
        {"RenderSetLightVisibilityThreshold", "RenderGetLightVisibilityThreshold",
         &RenderConfig::GetLightVisibilityThreshold, 0.01f},
        {"RenderSetDecalVisibleDistance", "RenderGetDecalVisibleDistance",
         &RenderConfig::GetDecalVisibleDistance, 1.0f},
    };
    for (const auto& v : kValues) {
        SCOPED_TRACE(v.setter);
        const std::string set = v.setter, get = std::string("return ") + v.getter + "()";
        // 150 at Mid: stored as given; the getter at Mid clamps the fraction.
        RenderConfig::SetQualityLevel(0);
        // Set while High is current, then read at Mid: the name decides which level is written,
        // not the level in force.
        Run(set + "(150, 'Mid')");
        RenderConfig::SetQualityLevel(1);
        // 150 percent is stored as 1.5 and read as 1.0, hence 100. The distance has no upper limit
        // here and reads 150.
        const bool percent = v.scale != 1.0f;
        EXPECT_EQ(Run1(get), percent ? "100" : "150");
        // A name that is no level, or none, sets the current level's value.
        Run(set + "(10, 'Ultra')");
        // Mid is current, so the unknown name 'Ultra' writes Mid's value.
        EXPECT_NEAR(v.stored(1), 10 * v.scale, 1e-6);
        RenderConfig::SetQualityLevel(0);
        Run(set + "(20)");
        EXPECT_NEAR(v.stored(0), 20 * v.scale, 1e-6);
        // Setting High must leave the value Mid was given before.
        EXPECT_NEAR(v.stored(1), 10 * v.scale, 1e-6);
        EXPECT_EQ(Run1(get), "20");
        // Below zero reads as 0.
        Run(set + "(-5, 'High')");
        // High is current and named, so the getter reads the very value just set.
        EXPECT_EQ(Run1(get), "0");
    }
}

TEST_F(LuaRenderTest, ScaleIsHeldBetweenATenthAndOne) {
    // The lock is turned off so that the viewport fills the whole back buffer; a 16:9 lock would
    // change the 200 lines the table counts on. The old setting goes back at the end.
    const bool lock = RenderDevice::GetAspectLock();
    RenderDevice::SetAspectLock(false);
    // Takes the mark that the lock change may have left, so it isn't acted on later.
    RenderDevice::TakeDisplayChanged();
    rendertargetstest::ScopedBackBuffer size(400, 200);
    // The vertical column is the scale times 200 lines: 0.05 is raised to 0.1 and gives 20. In Lua
    // 0/0 is not a number, and it too ends at the lower bound. By resolution, 150 of 200 lines
    // give 0.75, while 900 is cut to 1.
    const struct {
        const char* call;
        float scale;
        const char* vertical;
    } kCases[] = {
        {"RenderSetScale(0.05)", 0.1f, "20"},
        {"RenderSetScale(3)", 1.0f, "200"},
        {"RenderSetScale(0/0)", 0.1f, "20"},
        {"RenderSetScale(0.5)", 0.5f, "100"},
        {"RenderSetScaleForResolution(50)", 0.5f, "100"},  // stored as 100 lines of the viewport's 200
        {"RenderSetScaleForResolution(150)", 0.75f, "150"},
        {"RenderSetScaleForResolution(900)", 1.0f, "200"},
        {"RenderSetScale(0.25)", 0.25f, "50"},  // the target resolution cleared
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        Run(c.call);
        EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), c.scale);
        // The script's answer is text, so it is parsed and compared with a tolerance.
        EXPECT_NEAR(std::stof(Run1("return RenderGetScale()")), c.scale, 1e-6);
        EXPECT_EQ(Run1("return RenderGetScaledVerticalResolution()"), c.vertical);
    }
    // Sets a target of 100 lines, a scale of 0.5 at 200 lines. Once the buffer is 400 lines high
    // the scale is worked out again as 100 / 400 = 0.25.
    Run("RenderSetScaleForResolution(50)");
    RenderDevice::SetBackBufferSize(400, 400, 0.0f);
    EXPECT_FLOAT_EQ(RenderConfig::GetRenderScale(), 0.25f) << "the target kept as 100 lines";
    // The scale, the lock and the display mark are shared by the process, so later tests must find
    // them at rest.
    RenderConfig::SetRenderScale(1.0f);
    RenderDevice::SetAspectLock(lock);
    RenderDevice::TakeDisplayChanged();
}

// The back end lays the game viewport out again when the display changed.
void LayOutAgain() {
    int32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    // Writing the same size back changes no dimension but runs the layout again, which picks up a
    // new lock or aspect.
    RenderDevice::SetBackBufferSize(width, height, 0.0f);
}

TEST_F(LuaRenderTest, TheSixteenByNineLockAndTheAspect) {
    // 320 by 200 is 1.6, narrower than 16:9, so under the lock the width stays and the height
    // becomes 320 * 9 / 16 = 180.
    rendertargetstest::ScopedBackBuffer size(320, 200);
    Run("RenderForce_16_by_9_AspectRatio(true)");
    EXPECT_TRUE(RenderDevice::GetAspectLock());
    EXPECT_FLOAT_EQ(RenderDevice::GetLockedAspect(), 1.7777778f);
    // The lock changes a setting; the screen size follows at the next layout, so the sizes are
    // asked after this.
    LayOutAgain();
    EXPECT_EQ(Run("local s = RenderGetScreenResolution() return s.x, s.y"),
              (std::vector<std::string>{"320", "180"}));
    EXPECT_EQ(Run("local s = RenderGetDeviceResolution() return s.x, s.y"),
              (std::vector<std::string>{"320", "200"}));
    // Replaces the locked aspect of 16:9 by 2 and marks the display as changed, which the test
    // takes before laying out again.
    Run("RenderSetAspectRatio(2)");
    EXPECT_TRUE(RenderDevice::GetAspectLock()) << "the lock is left as it is";
    EXPECT_TRUE(RenderDevice::TakeDisplayChanged());
    LayOutAgain();
    EXPECT_EQ(Run1("return RenderGetAspectRatio()"), "2");
    Run("RenderForce_16_by_9_AspectRatio(false)");
    EXPECT_FALSE(RenderDevice::GetAspectLock());
    // Letting go of the lock also drops the aspect of 2 set above and returns to 16:9.
    EXPECT_FLOAT_EQ(RenderDevice::GetLockedAspect(), 1.7777778f);
    LayOutAgain();
    // Without the lock the aspect is that of the back buffer, 320 / 200.
    EXPECT_EQ(Run1("return RenderGetAspectRatio()"), "1.6");
    RenderDevice::SetLockedAspect(0.0f);
    RenderDevice::TakeDisplayChanged();
}

TEST_F(LuaRenderTest, TextureQualityUnloadsTheUnlockedUnusedTexturesOnly) {
    // The object cache isn't part of this fixture, so the test starts it and shuts it down itself.
    ASSERT_TRUE(ObjCacheMgr::Initialize());
    MetaClassDescription* type = GetMetaClassDescription<K7Texture>();
    const char* kNames[] = {"plain.d3dtx", "locked.d3dtx", "kept.d3dtx"};
    HandleBase handles[3];
    for (int i = 0; i < 3; ++i)
        ObjCacheMgr::AddCachedObject(handles[i], ResourceAddress(kNames[i]), new K7Texture(), type);
    // One texture is protected by a lock count and one by being persistent, so the test can tell
    // the two conditions apart; "plain" has neither.
    handles[1].GetObjectInfo()->AdjustLockCount(1);
    handles[2].GetObjectInfo()->SetPersistent(true);
    const int32_t quality = RenderDevice::GetTextureQuality();
    // Sets the quality already in force, which must not reach the unloading.
    Run("RenderSetTextureQuality(" + std::to_string(quality) + ")");
    for (HandleBase& h : handles)
        EXPECT_TRUE(h.GetObjectInfo()->IsLoaded()) << "the same quality unloads nothing";
    Run("RenderSetTextureQuality(" + std::to_string(quality + 1) + ")");
    EXPECT_EQ(RenderDevice::GetTextureQuality(), quality + 1);
    // The texture is gone but the handle's object info remains, so asking it whether it is loaded
    // still works.
    EXPECT_FALSE(handles[0].GetObjectInfo()->IsLoaded());
    EXPECT_TRUE(handles[1].GetObjectInfo()->IsLoaded());
    EXPECT_TRUE(handles[2].GetObjectInfo()->IsLoaded());
    // Lock and persistence are taken back before the handles let go, so that nothing protects
    // these textures when the cache shuts down.
    handles[1].GetObjectInfo()->AdjustLockCount(-1);
    handles[2].GetObjectInfo()->SetPersistent(false);
    RenderDevice::SetTextureQuality(quality);
    for (HandleBase& h : handles)
        h.Clear();
    ObjCacheMgr::Shutdown();
}

TEST_F(LuaRenderTest, TheFixedAnswersOfThisPlatform) {
    // An empty answer means that the function returns no value, not nil or false.
    // RenderGetQualityLevel answers 0 whatever the level; the current level's number, 9 at High,
    // comes from RenderGetCurQualityLevel.
    const struct {
        const char* call;
        std::vector<std::string> answer;
    } kCases[] = {
        {"return RenderGetGamma()", {"0.5"}},
        {"return RenderGetMidLevelIntensity()", {"1"}},
        {"return RenderGetQualityLevel()", {"0"}},
        {"return RenderFullscreenTexture('x')", {"false"}},
        {"return RenderGetDebugRenderEnabled()", {"false"}},
        {"return RenderGetHDREnabled()", {"false"}},
        {"return TestResolution(640, 480)", {"false"}},
        {"return RenderAfterEffectsOnOff(true)", {}},
        {"return RenderGetDebugRenderMode()", {}},
        {"return RenderGetDebugRenderModes()", {}},
        {"return RenderPreloadShader('s')", {}},
        {"return RenderSetAgentSelectableAE('a', true)", {}},
        {"return RenderSetDebugMode('Normals')", {}},
        {"return RenderSetFXShadowsRenderingQuality(2)", {}},
        {"return RenderSetFXToonRenderingQuality(2)", {}},
        {"return RenderSetGamma(0.7)", {}},
        {"return RenderSetIphoneEmulation(true)", {}},
        {"return RenderSetQualityLevel(2)", {}},
        {"return RenderSetRebootTexture('t')", {}},
        {"return RenderSetSelectDimAmountAE(0.5)", {}},
        {"return RenderUseLightsRadiusForDistances(true)", {}},
        {"return ResetShaderEmulation()", {}},
        {"return ScreenShot('shot.png')", {}},
        {"return RenderReset()", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Run(c.call), c.answer);
    }
    EXPECT_EQ(RenderConfig::GetQualityLevel(), 0) << "RenderSetQualityLevel changes nothing";
    // The 'Normals' request in the table has not reached the configuration.
    EXPECT_EQ(RenderConfig::GetDebugRenderMode(), 0);
}

TEST_F(LuaRenderTest, RecordedSwitchesNobodyReads) {
    Run("RenderEnlightenTexture(true) RenderLightmaps(true)");
    Run("RenderPassDisable('alpha', true) RenderPassDisable('afteraa', true) RenderPassDisable('Main', "
        "true)");
    // 'lines' is disabled and then enabled, so it must end as false: the last call counts.
    // 'nosuch' matches no pass and leaves the array as it is.
    Run("RenderPassDisable('lines', true) RenderPassDisable('lines', false) RenderPassDisable('nosuch', "
        "true)");
    // Read after the calls; ResetRecordedSwitches in TearDown clears the record, so one test's
    // switches don't reach the next.
    const ::LuaRender::RecordedSwitches& s = ::LuaRender::GetRecordedSwitches();
    EXPECT_TRUE(s.mbEnlightenTexture);
    EXPECT_TRUE(s.mbLightmaps);
    const bool kDisabled[::LuaRender::ePass_Count] = {true, false, false, true, false};
    for (int32_t pass = 0; pass < ::LuaRender::ePass_Count; ++pass)
        EXPECT_EQ(s.mPassDisabled[pass], kDisabled[pass]) << pass;
}

TEST_F(LuaRenderTest, AntialiasingAndIntensity) {
    // The type comes from the configuration instead of a fixed number, so the test holds for
    // whatever type is in effect; enabled means no more than a type other than 0.
    const int32_t type = RenderConfig::GetEffectiveAntialiasType();
    EXPECT_EQ(Run("return RenderGetAntiAliasingType(), RenderGetAntiAliasingEnabled()"),
              (std::vector<std::string>{std::to_string(type), type != 0 ? "true" : "false"}));
    const float intensity = RenderConfig::GetIntensity(false);
    Run("RenderSetIntensity(0.75)");
    EXPECT_EQ(Run1("return RenderGetIntensity()"), "0.75");
    // Writes the saved intensity back through the tunable's change hook, so that 0.75 doesn't stay
    // for later tests.
    Tunables::gFramePassValues[1].OnKeyChanged(&intensity);
}

// ---- the device's sizes and modes ---------------------------------------------------------

// The back end up headless on the device for the test's life.
class ScopedBackend {
public:
    // The display preferences are built in the initializer list, so the size is in place before
    // Initialize runs. A failure isn't asserted here, since a constructor can't use gtest's fatal
    // checks; the test has to ask IsUp.
    ScopedBackend(rendertest::Device device, int32_t width, int32_t height)
        : mPrefs(true, float(width), float(height)) {
        // The creator is a process-wide setting: the null device needs its own, and null leaves
        // the choice to the context.
        GFXPlatformContext_DX11::SetDeviceCreator(device == rendertest::Device::Null ? &gpu::CreateNullDevice
                                                                                     : nullptr);
        mbUp = GFXPlatformContext_DX11::Initialize(nullptr);
        if (mbUp && device == rendertest::Device::Gl) glsession::PinLoadedModules();
    }
    ~ScopedBackend() {
        // The context goes down first, and the creator is reset once no device made by it is in
        // use. The preferences, being a member, are released after both.
        GFXPlatformContext_DX11::DestroyContext();
        GFXPlatformContext_DX11::SetDeviceCreator(nullptr);
    }
    bool IsUp() const { return mbUp; }

private:
    rendertest::DisplayPrefs mPrefs;
    bool mbUp = false;
};

TEST_F(LuaRenderTest, DisplayModesAndQualityLevelsOfTheDevice) {
    // Joins the sizes into one string, so one comparison covers their number, order and values.
    const char* kModes =
        "local t = {} for i, m in ipairs(RenderGetDisplayResolutions()) do "
        "t[i] = m.x .. 'x' .. m.y end return table.concat(t, ' ')";
    // Without a device the device layer's capabilities are not reported.
    EXPECT_EQ(Run1("return #RenderGetQualityLevels()"), "6");
    {
        // The null device's display lists one size at two refresh rates: listed once.
        ScopedBackend backend(rendertest::Device::Null, 320, 200);
        ASSERT_TRUE(backend.IsUp());
        EXPECT_EQ(Run1(kModes), "640x480 1280x720 1920x1080");
        // With a device up there are 9 numbers instead of the 6 before; the same count is expected
        // on the GL device.
        EXPECT_EQ(Run1("return table.concat(RenderGetQualityLevels(), ' ')"), "1 2 3 4 5 6 7 8 9");
        EXPECT_EQ(Run("local s = RenderGetDeviceResolution() return s.x, s.y"),
                  (std::vector<std::string>{"320", "200"}));
    }
    {
        // The headless GL device shows on no display: its present size.
        ScopedBackend backend(rendertest::Device::Gl, 72, 40);
        ASSERT_TRUE(backend.IsUp());
        EXPECT_EQ(Run1(kModes), "72x40");
        EXPECT_EQ(Run1("return #RenderGetQualityLevels()"), "9");
    }
}

// On an SDL window of an Xvfb display (skipped without the xvfb package):
// the modes of the window's display, each size once, the screen's among them.
TEST_F(LuaRenderTest, DisplayModesOfTheGameWindowsDisplay) {
    // Looked up before anything is started or changed, so a skipped test has nothing to undo.
    const char* xvfb = testsupport::FindXvfb();
    if (!xvfb) GTEST_SKIP() << "the xvfb package is not installed (no Xvfb binary)";
    testsupport::Xvfb server;
    std::string why;
    ASSERT_TRUE(server.Start(xvfb, &why, "640x480x24")) << why;
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // Copied into strings at once, because setenv may invalidate the pointers getenv returned. An
    // unset variable and an empty one are both kept as empty, and both end up unset at the end.
    const std::string savedDisplay = display ? display : "", savedDriver = driver ? driver : "";
    // Both variables must be set before SDL_Init, which chooses its video driver and display from
    // them.
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Comes before the window is made, whose flags depend on what the graphics layer requires.
    ASSERT_TRUE(gpu::PrepareWindowSystem());
    SDL_Window* sdl =
        SDL_CreateWindow("render test", 0, 0, 160, 120, SDL_WINDOW_SHOWN | gpu::RequiredWindowFlags());
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    {
        rendertest::DisplayPrefs prefs(true, 160, 120);
        ASSERT_TRUE(GFXPlatformContext_DX11::Initialize(reinterpret_cast<gpu::WindowHandle*>(sdl)));
        glsession::PinLoadedModules();
        // table.unpack returns each size as a value of its own, so Run gives one string per mode
        // and the sizes can be searched and compared.
        const std::vector<std::string> modes = Run(
            "local t = {} for i, m in ipairs(RenderGetDisplayResolutions()) do t[i] = m.x .. 'x' .. m.y end "
            "return table.unpack(t)");
        ASSERT_FALSE(modes.empty());
        EXPECT_NE(std::find(modes.begin(), modes.end(), "640x480"), modes.end());
        // Compares each pair once: a display listing the same size at several refresh rates must
        // not give it twice.
        for (size_t i = 0; i < modes.size(); ++i)
            for (size_t j = i + 1; j < modes.size(); ++j)
                EXPECT_NE(modes[i], modes[j]);
        // The context goes before the window it was made for, and the window before SDL itself.
        GFXPlatformContext_DX11::DestroyContext();
    }
    SDL_DestroyWindow(sdl);
    SDL_Quit();
    for (const auto& [name, value] :
         {std::pair{"DISPLAY", &savedDisplay}, std::pair{"SDL_VIDEODRIVER", &savedDriver}})
        value->empty() ? unsetenv(name) : setenv(name, value->c_str(), 1);
}

// ---- main-thread rendering and back ----------------------------------------------------------

bool NoExecution(RenderFrameViews*, const RenderFrameViews::ExecuteArgs&, void*) { return false; }

TEST_F(LuaRenderTest, RenderingMovesToTheMainThreadAndBack) {
    // The hook is set before the render thread exists and removed after it is destroyed, so the
    // thread never sees it change.
    RenderFrameViews::SetExecuteHook(&NoExecution, nullptr);
    ASSERT_TRUE(RenderThread::Create());
    // The main thread gives the device up here, so that the test starts with the render thread
    // holding it; without this the move below would have nothing to take back.
    RenderThread::ReleaseDevice();
    ASSERT_TRUE(RenderThread::IsDeviceWithRenderThread());
    Run("RenderSetMultithreadEnable(false)");
    EXPECT_FALSE(RenderThread::IsMultithreaded());
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread()) << "the main thread renders with it";
    // Switching off twice is allowed: the main thread keeps the device it already has.
    Run("RenderSetMultithreadEnable(false)");
    EXPECT_FALSE(RenderThread::IsDeviceWithRenderThread());
    Run("RenderSetMultithreadEnable(true)");
    EXPECT_TRUE(RenderThread::IsMultithreaded());
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread()) << "given back to the render thread";
    // The target dump takes the device and gives it back.
    Run("RenderTargetDebugDump()");
    EXPECT_TRUE(RenderThread::IsDeviceWithRenderThread());
    // The dump is kept as text, and at least one target must have been listed in it.
    EXPECT_NE(std::string(::LuaRender::GetLastTargetDump()).find("Render Target "), std::string::npos);
    RenderThread::Destroy();
    // The multithreading flag outlives the thread, so it is set for later tests whatever state
    // this one ended in.
    RenderThread::SetMultithreaded(true);
    RenderFrameViews::SetExecuteHook(nullptr, nullptr);
}

// ---- shader preload packs --------------------------------------------------------------------

// The pack code's stand-in: one line per entry written; what each play is asked.
struct PreloadPackDouble {
    // Static because the services are plain function pointers without an object to write to; the
    // fixture clears it before each test.
    static inline std::vector<std::string> sPlays;
    static bool AddEntry(K7EffectPreload* recorder, const K7EffectPreloadEntry& entry) {
        recorder->mEntries.push_back(entry);
        return true;
    }
    static void WritePack(K7EffectPreload* recorder, DataStream* stream) {
        // The text's length stands for the pack's content: with one entry it is "entries 1", 9
        // bytes, which PlayPack later reports as the stream size.
        const std::string text = "entries " + std::to_string(recorder->mEntries.size());
        DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
        cursor.Write(text.data(), uint32_t(text.size()));
    }
    static bool PlayPack(const String& name, DataStream* stream, float time, int32_t priority, bool block) {
        // One line per play, in the order name, size, time, priority, with " block" added when the
        // caller waits. to_string prints a float with six decimals, so 2.5 reads "2.500000".
        sPlays.push_back(std::string(name.c_str()) + " " + std::to_string(stream->GetSize()) + " " +
                         std::to_string(time) + " " + std::to_string(priority) + (block ? " block" : ""));
        return true;
    }
};

class LuaRenderPreload : public LuaRenderTest {
protected:
    void SetUp() override {
        // The base fixture comes first, as it makes the script state and the configuration that
        // the recorder's tests rely on.
        LuaRenderTest::SetUp();
        ASSERT_TRUE(JobCallbackQueues::Initialize());
        // Mounts the temporary folder as the user location, so that packs written while recording
        // land there and can be found again for playing.
        ResourceMountUserData(
            ResourceConcreteLocation_Directory::CreateForPath(Symbol("<User>/"), mUser.Folder(), false));
        InitializeEffectTypes();
        K7EffectPreload::PackServices services;
        services.mpAddEntry = &PreloadPackDouble::AddEntry;
        services.mpWritePack = &PreloadPackDouble::WritePack;
        services.mpPlayPack = &PreloadPackDouble::PlayPack;
        // The services are in place before the recorder is created, so no entry goes to the real
        // pack code.
        K7EffectPreload::SetPackServices(services);
        PreloadPackDouble::sPlays.clear();
        // The hook has no captures; the fixture travels as the user pointer and is cast back to
        // reach mTraces.
        SetEffectTraceHook([](const char* line,
                              void* user) { static_cast<LuaRenderPreload*>(user)->mTraces.push_back(line); },
                           this);
        mpRecorder = K7EffectPreload::Create();
    }
    void TearDown() override {
        // The recorder goes while the double still serves it; then the real pack code is put back
        // for later tests.
        K7EffectPreload::Destroy();
        K7EffectPreload::SetPackServices(K7EffectPreload::GetPackCode());
        // The hook holds a pointer to this fixture, so it must be removed before the fixture is
        // destroyed.
        SetEffectTraceHook(nullptr, nullptr);
        JobCallbackQueues::Shutdown();
        LuaRenderTest::TearDown();
    }
    // Compares whole lines, so the spacing and number format of a trace are part of what is
    // checked.
    bool Traced(const std::string& line) const {
        for (const std::string& t : mTraces)
            if (t == line) return true;
        return false;
    }

    restest::TempFolder mUser;
    K7EffectPreload* mpRecorder = nullptr;
    std::vector<std::string> mTraces;
};

TEST_F(LuaRenderPreload, ARecordedScenePackPlaysBackAtTimeZeroLowPriorityUnblocked) {
    mUser.Write("cellar.scene", "scene");
    // The scene was written after the folder was mounted, so the directories are read again to
    // make it known.
    ResourceDirectory::RefreshAll();
    // Recording switched off: refused.
    Run("RenderSetEffectPreloadRecordingEnabled(false)");
    EXPECT_FALSE(mpRecorder->IsRecordingEnabled());
    EXPECT_EQ(Run1("return RenderBeginEffectPreloadRecording('cellar.scene')"), "false");
    EXPECT_EQ(Run1("return RenderEffectPreloadRecordScene('cellar.scene')"), "false");
    Run("RenderSetEffectPreloadRecordingEnabled(true)");
    // Recording a scene needs both switches, recording and auto-recording; here just the first is
    // on.
    EXPECT_EQ(Run1("return RenderEffectPreloadRecordScene('cellar.scene')"), "false") << "auto-recording off";
    Run("RenderSetEffectPreloadAutoRecordingEnabled(true)");
    EXPECT_TRUE(mpRecorder->IsAutoRecordingEnabled());

    // The scene recorded; a beginning while the stream is open answers true.
    EXPECT_EQ(Run1("return RenderEffectPreloadRecordScene('cellar.scene')"), "true");
    EXPECT_TRUE(mpRecorder->IsRecording());
    // Kept to show that beginning again goes on with the open stream instead of starting a second
    // one.
    DataStream* stream = mpRecorder->GetStream();
    EXPECT_EQ(Run1("return RenderBeginEffectPreloadRecording('cellar.scene')"), "true");
    EXPECT_EQ(mpRecorder->GetStream(), stream);
    // One entry, which gives the pack its 9 bytes once Flush has it written.
    ASSERT_TRUE(mpRecorder->RecordEffect(3, K7EffectStaticFeatures{}, 0, 0, 0));
    mpRecorder->Flush();
    Run("RenderEndEffectPreloadRecording()");
    EXPECT_FALSE(mpRecorder->IsRecording());

    // Played with the address alone: time 0, low priority, not blocking.
    Run("RenderSetEffectPreloadAutoRecordingEnabled(false)");
    // The four calls differ in priority: left out it is low (-1), 'Critical' is 1, 'normal' is 0,
    // and the unknown name 'urgent' falls back to -1. Case doesn't matter.
    Run("RenderEffectPreloadPackage('cellar.scene')");
    Run("RenderEffectPreloadPackage('cellar.scene', 2.5, 'Critical', true)");
    Run("RenderEffectPreloadPackage('cellar.scene', 1, 'normal')");
    Run("RenderEffectPreloadPackage('cellar.scene', 1, 'urgent')");
    // The pack's name is built from the scene's name without its extension, the platform and the
    // quality level, so cellar.scene at High becomes cellar_PC_High. Each size of 9 shows that the
    // play read back the pack recorded above.
    EXPECT_EQ(PreloadPackDouble::sPlays,
              (std::vector<std::string>{"cellar_PC_High.k7fxpreloadpack 9 0.000000 -1",
                                        "cellar_PC_High.k7fxpreloadpack 9 2.500000 1 block",
                                        "cellar_PC_High.k7fxpreloadpack 9 1.000000 0",
                                        "cellar_PC_High.k7fxpreloadpack 9 1.000000 -1"}));
    // The trace shows the values after the defaults are filled in, not the arguments as the script
    // gave them.
    EXPECT_TRUE(Traced("RenderEffectPreloadPackage( \"cellar.scene\", 0.000000, -1, false )"));
    EXPECT_TRUE(Traced("RenderEffectPreloadPackage( \"cellar.scene\", 2.500000, 1, true )"));

    // A package without a pack only traces.
    Run("RenderEffectPreloadPackage('attic.scene')");
    // The count is still that of the four plays above, so nothing was handed to the pack code for
    // this scene.
    EXPECT_EQ(PreloadPackDouble::sPlays.size(), 4u);
}

}  // namespace luarender_test

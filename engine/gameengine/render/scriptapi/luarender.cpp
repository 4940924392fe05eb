// The render control and display script functions. Each reads its
// arguments, clears the stack and pushes its results (Render and
// RenderReset keep the stack and answer their arguments); none raises a
// script error. Without a render configuration the functions that need one
// do nothing or answer its defaults; the functions of services this
// platform lacks give the fixed answers of one table.
#include "gameengine/render/scriptapi/luarender.h"

#include <lua.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gameengine/app/shell/window/displayprefs.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/renderthread.h"
#include "gameengine/script/runtime/functions/scriptcall.h"
#include "gameengine/script/runtime/scriptmanager.h"

namespace {

LuaRender::RecordedSwitches gSwitches;
std::string gLastTargetDump;

int PushBool(ScriptCallFrame& frame, bool value) {
    frame.Clear();
    lua_pushboolean(frame.GetState(), value ? 1 : 0);
    return frame.Results();
}

int PushNumber(ScriptCallFrame& frame, float value) {
    frame.Clear();
    lua_pushnumber(frame.GetState(), lua_Number(value));
    return frame.Results();
}

int PushVector2(ScriptCallFrame& frame, int32_t x, int32_t y) {
    frame.Clear();
    ScriptManager::PushVector2(frame.GetState(), Vector2(float(x), float(y)));
    return frame.Results();
}

// Pushes {1 = numbers[0], ...}.
void PushNumberArray(lua_State* L, const int32_t* numbers, int32_t count) {
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushnumber(L, lua_Number(numbers[i]));
        lua_rawseti(L, -2, i + 1);
    }
}

// A feature name argument's index; -1 for a name no feature has.
int32_t FeatureArg(const ScriptCallFrame& frame, int position) {
    return RenderConfig::FindFeature(Symbol(frame.GetString(position)));
}

// The optional quality-name argument: its level, or the current one (-2)
// when it is absent or names no level.
int32_t QualityArg(const ScriptCallFrame& frame, int position) {
    if (!frame.Has(position)) return RenderConfig::kCurrentLevel;
    const int32_t level = RenderConfig::FindQualityLevel(Symbol(frame.GetString(position)));
    return level < 0 ? RenderConfig::kCurrentLevel : level;
}

// A platform name's allowed-level mask (an unknown name is platform 0).
uint32_t PlatformLevelsArg(const ScriptCallFrame& frame, int position) {
    return RenderConfig::GetQualityLevelsForPlatform(GetPlatformIndexByName(frame.GetString(position)));
}

// ---- 1. rendering on, off and held back ----------------------------------------------

// (any...): one frame rendered now; the stack is kept and answered.
int luaRender(lua_State* L) {
    GameEngine::RenderFrame();
    return lua_gettop(L);
}

// (frames, [force]): without force at most one frame; the delay only rises.
int luaRenderDelay(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t frames = frame.GetInteger(1);
    const bool force = frame.GetBoolean(2);
    frame.Clear();
    if (!force && frames > 1) frames = 1;
    GameEngine::RaiseSkipRenderCount(frames);
    return frame.Results();
}

int luaRenderEnable(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool enable = frame.GetBoolean(1);
    frame.Clear();
    RenderThread::SetRenderingEnabled(enable);
    return frame.Results();
}

int luaRenderIsRendering(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, RenderThread::IsRenderingEnabled() && !RenderThread::IsPaused() &&
                               GameEngine::GetSkipRenderCount() <= 0);
}

// (multithreaded): the render thread (true) or the main thread (false)
// renders. Switching takes the device to the main thread; on a switch back
// the render thread is given it again, without which no frame would draw.
int luaRenderSetMultithreadEnable(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool multithreaded = frame.GetBoolean(1);
    frame.Clear();
    const bool before = RenderThread::IsMultithreaded();
    RenderThread::SetMultithreaded(multithreaded);
    if (multithreaded && !before && RenderThread::Exists() && !RenderThread::IsDeviceWithRenderThread())
        RenderThread::ReleaseDevice();
    return frame.Results();
}

// The debug print's lines of the render targets, formatted with the device
// taken from the render thread and given back after.
int luaRenderTargetDebugDump(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    RenderThread::FlushAndWait();
    const bool take = !RenderThread::CanUseDeviceHere();
    if (take) RenderThread::AcquireDevice();
    const String text = RenderTargets::DebugDump();
    gLastTargetDump.assign(text.c_str(), text.size());
    if (take) RenderThread::ReleaseDevice();
    return frame.Results();
}

// ---- 2. quality levels -------------------------------------------------------------------

int luaRenderGetCurQualityLevel(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_pushnumber(L, lua_Number(RenderConfig::GetScriptQualityNumber(RenderConfig::GetQualityLevel())));
    return frame.Results();
}

// (number): the level of the number when the platform allows it; true always.
int luaRenderSetCurQualityLevel(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t number = frame.GetInteger(1);
    frame.Clear();
    if (RenderConfig::Exists())
        RenderConfig::SetQualityLevel(RenderConfig::GetQualityForScriptNumber(number));
    lua_pushboolean(L, 1);
    return frame.Results();
}

// {1 = 1, ..., n = n}: nine levels where the device reports capability 6
// (the back end always does), six otherwise.
int luaRenderGetQualityLevels(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    const int32_t count = GFXPlatform::HasCapability(6) ? 9 : 6;
    const int32_t numbers[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    PushNumberArray(L, numbers, count);
    return frame.Results();
}

// (platform name): the script numbers of the levels the platform allows, High first.
int luaRenderGetQualityForPlatform(lua_State* L) {
    ScriptCallFrame frame(L);
    const uint32_t levels = PlatformLevelsArg(frame, 1);
    frame.Clear();
    int32_t numbers[5] = {};
    int32_t count = 0;
    for (int32_t level = 0; level < 5; ++level)
        if ((levels >> level) & 1u) numbers[count++] = RenderConfig::GetScriptQualityNumber(level);
    PushNumberArray(L, numbers, count);
    return frame.Results();
}

// (platform name): its richest level requested (the current platform still
// decides); that level's script number, or the current level's without one.
int luaRenderSetQualityForPlatform(lua_State* L) {
    ScriptCallFrame frame(L);
    const uint32_t levels = PlatformLevelsArg(frame, 1);
    frame.Clear();
    int32_t chosen = -1;
    for (int32_t level = 0; level < 5 && chosen < 0; ++level)
        if ((levels >> level) & 1u) chosen = level;
    if (chosen >= 0 && RenderConfig::Exists()) RenderConfig::SetQualityLevel(chosen);
    const int32_t shown = chosen >= 0 ? chosen : RenderConfig::GetQualityLevel();
    lua_pushnumber(L, lua_Number(RenderConfig::GetScriptQualityNumber(shown)));
    return frame.Results();
}

// ---- 3. features, shadows, textures, antialiasing ----------------------------------------

template <bool (*Query)(int32_t)>
int luaRenderFeatureQuery(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t feature = FeatureArg(frame, 1);
    frame.Clear();
    if (feature >= 0) lua_pushboolean(L, Query(feature) ? 1 : 0);
    return frame.Results();
}

int luaRenderGetFeatures(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    lua_createtable(L, RenderConfig::kFeatureCount, 0);
    int32_t index = 0;
    for (int32_t feature = 0; feature < RenderConfig::kFeatureCount; ++feature) {
        if (!RenderConfig::IsFeatureSupported(feature)) continue;
        lua_pushstring(L, RenderConfig::GetFeatureName(feature));
        lua_rawseti(L, -2, ++index);
    }
    return frame.Results();
}

int luaRenderSetFeatureEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t feature = FeatureArg(frame, 1);
    const bool on = frame.GetBoolean(2);
    frame.Clear();
    if (feature >= 0) RenderConfig::SetFeatureEnabled(feature, on);
    return frame.Results();
}

int luaRenderToggleFeature(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t feature = FeatureArg(frame, 1);
    frame.Clear();
    if (feature >= 0) RenderConfig::SetFeatureEnabled(feature, !RenderConfig::IsFeatureEnabled(feature));
    return frame.Results();
}

constexpr int32_t kFeatureEnlighten = 12;

int luaRenderEnlighten(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool on = frame.GetBoolean(1);
    frame.Clear();
    RenderConfig::SetFeatureEnabled(kFeatureEnlighten, on);
    return frame.Results();
}

template <bool LuaRender::RecordedSwitches::*Field>
int luaRenderRecordSwitch(lua_State* L) {
    ScriptCallFrame frame(L);
    gSwitches.*Field = frame.GetBoolean(1);
    frame.Clear();
    return frame.Results();
}

// (pass name, disable): the five names exactly as written; others ignored.
int luaRenderPassDisable(lua_State* L) {
    ScriptCallFrame frame(L);
    const String name = frame.GetString(1);
    const bool disable = frame.GetBoolean(2);
    frame.Clear();
    static const char* const kPasses[LuaRender::ePass_Count] = {"alpha", "lines", "afterpost", "afteraa",
                                                                "main"};
    for (int32_t pass = 0; pass < LuaRender::ePass_Count; ++pass)
        if (std::strcmp(name.c_str(), kPasses[pass]) == 0) gSwitches.mPassDisabled[pass] = disable;
    return frame.Results();
}

int luaRenderSetShadowQuality(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    RenderConfig::SetShadowQuality(RenderConfig::FindShadowQuality(name));
    return frame.Results();
}

int luaRenderSetTextureQuality(lua_State* L) {
    ScriptCallFrame frame(L);
    const int32_t quality = frame.GetInteger(1);
    frame.Clear();
    RenderDevice::SetTextureQuality(quality);
    return frame.Results();
}

int luaRenderGetAntiAliasingEnabled(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushBool(frame, RenderConfig::GetEffectiveAntialiasType() != 0);
}

int luaRenderGetAntiAliasingType(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, float(RenderConfig::GetEffectiveAntialiasType()));
}

// ---- 4. resolution, scale and aspect ------------------------------------------------------

int luaRenderGetDeviceResolution(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t width = 0, height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    return PushVector2(frame, width, height);
}

int luaRenderGetScreenResolution(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t width = 0, height = 0;
    RenderDevice::GetGameViewportSize(width, height);
    return PushVector2(frame, width, height);
}

// {1 = {x, y}, ...} of the display modes; nothing for an empty list.
int luaRenderGetDisplayResolutions(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    DCArray<Vector2> modes;
    RenderDevice::GetDisplayModes(modes);
    if (modes.GetSize() == 0) return frame.Results();
    lua_createtable(L, modes.GetSize(), 0);
    for (int32_t i = 0; i < modes.GetSize(); ++i) {
        ScriptManager::PushVector2(L, modes[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return frame.Results();
}

int luaRenderGetAspectRatio(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, RenderDevice::GetGameViewportAspect());
}

int luaRenderSetAspectRatio(lua_State* L) {
    ScriptCallFrame frame(L);
    const float aspect = frame.GetNumber(1);
    frame.Clear();
    RenderDevice::SetLockedAspect(aspect);
    return frame.Results();
}

int luaRenderForce_16_by_9_AspectRatio(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool lock = frame.GetBoolean(1);
    frame.Clear();
    RenderDevice::SetAspectLock(lock);
    RenderDevice::SetLockedAspect(1.7777778f);
    return frame.Results();
}

int luaRenderGetScale(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, RenderConfig::GetRenderScale());
}

// (scale): held to 0.1..1, anything not at least 0.1 (NaN too) giving 0.1.
int luaRenderSetScale(lua_State* L) {
    ScriptCallFrame frame(L);
    float scale = frame.GetNumber(1);
    frame.Clear();
    if (!(scale >= 0.1f)) scale = 0.1f;
    if (scale > 1.0f) scale = 1.0f;
    RenderConfig::SetRenderScale(scale);
    return frame.Results();
}

int luaRenderSetScaleForResolution(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t resolution = frame.GetInteger(1);
    frame.Clear();
    if (resolution < 100) resolution = 100;
    RenderConfig::SetRenderScaleForResolution(resolution);
    return frame.Results();
}

int luaRenderGetScaledVerticalResolution(lua_State* L) {
    ScriptCallFrame frame(L);
    int32_t width = 0, height = 0;
    RenderDevice::GetGameViewportSize(width, height);
    return PushNumber(frame, float(int32_t(float(height) * RenderConfig::GetRenderScale())));
}

// (width, height): both the window and the full-screen size preference,
// applied with the preferences; nothing without the game window.
int luaRenderSetScreenSize(lua_State* L) {
    ScriptCallFrame frame(L);
    const Vector2 size(float(frame.GetInteger(1)), float(frame.GetInteger(2)));
    frame.Clear();
    if (!GameEngine::GetGameWindow()) return frame.Results();
    DisplayPrefs::SetWindowSize(size);
    DisplayPrefs::SetFullscreenSize(size);
    return frame.Results();
}

// ---- 5. visibility thresholds ----------------------------------------------------------------

// The getters: the current level's fraction, held to 0..1, as a percentage.
template <float (*Get)(int32_t)>
int luaRenderGetThreshold(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, Get(RenderConfig::kCurrentLevel) * 100.0f);
}

// (value, [quality name]): stored for the level as given, percentages as fractions.
template <void (*Set)(float, int32_t), int Percent>
int luaRenderSetThreshold(lua_State* L) {
    ScriptCallFrame frame(L);
    const float value = frame.GetNumber(1);
    const int32_t level = QualityArg(frame, 2);
    frame.Clear();
    Set(Percent ? value * 0.01f : value, level);
    return frame.Results();
}

int luaRenderGetDecalVisibleDistance(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, RenderConfig::GetDecalVisibleDistance(RenderConfig::kCurrentLevel));
}

// ---- 6. HDR and intensity -------------------------------------------------------------------

int luaRenderSetHDRSurfaceFormat(lua_State* L) {
    ScriptCallFrame frame(L);
    const Symbol name = frame.GetSymbol(1);
    frame.Clear();
    RenderConfig::SetHDRSurfaceFormat(RenderConfig::FindHDRSurfaceFormat(name));
    return frame.Results();
}

int luaRenderSetHDRColorBufferScale(lua_State* L) {
    ScriptCallFrame frame(L);
    const float scale = frame.GetNumber(1);
    frame.Clear();
    RenderConfig::SetHDRColorBufferScale(scale);
    return frame.Results();
}

int luaRenderGetIntensity(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, RenderConfig::GetIntensity(true));
}

// (intensity): taken on a change; written into the preferences and saved on every call.
int luaRenderSetIntensity(lua_State* L) {
    ScriptCallFrame frame(L);
    const float intensity = frame.GetNumber(1);
    frame.Clear();
    RenderConfig::SetIntensity(intensity);
    return frame.Results();
}

// ---- 7. shader preload packs ------------------------------------------------------------------

// (address): a recording of the address's pack at the current level.
int luaRenderBeginEffectPreloadRecording(lua_State* L) {
    ScriptCallFrame frame(L);
    const ResourceAddressString address(frame.GetString(1));
    frame.Clear();
    K7EffectPreload* recorder = K7EffectPreload::Get();
    const bool begun =
        recorder && recorder->BeginRecordingForAddress(address, 1, RenderConfig::GetQualityLevel(), false);
    lua_pushboolean(L, begun ? 1 : 0);
    return frame.Results();
}

int luaRenderEffectPreloadRecordScene(lua_State* L) {
    ScriptCallFrame frame(L);
    const String scene = frame.GetString(1);
    frame.Clear();
    K7EffectPreload* recorder = K7EffectPreload::Get();
    lua_pushboolean(L, recorder && recorder->BeginRecording(scene) ? 1 : 0);
    return frame.Results();
}

int luaRenderEndEffectPreloadRecording(lua_State* L) {
    ScriptCallFrame frame(L);
    frame.Clear();
    if (K7EffectPreload* recorder = K7EffectPreload::Get()) recorder->EndRecording();
    return frame.Results();
}

template <void (K7EffectPreload::*Set)(bool)>
int luaRenderSetPreloadSwitch(lua_State* L) {
    ScriptCallFrame frame(L);
    const bool on = frame.GetBoolean(1);
    frame.Clear();
    if (K7EffectPreload* recorder = K7EffectPreload::Get()) (recorder->*Set)(on);
    return frame.Results();
}

// (address, [time 0], [priority "low"], [block false]): the address's pack
// preloaded at the current level; priority "normal" 0, "critical" 1, else -1.
int luaRenderEffectPreloadPackage(lua_State* L) {
    ScriptCallFrame frame(L);
    const String text = frame.GetString(1);
    const float time = frame.Has(2) ? frame.GetNumber(2) : 0.0f;
    const Symbol priorityName = frame.Has(3) ? frame.GetSymbol(3) : Symbol("low");
    const bool block = frame.GetBoolean(4);
    frame.Clear();
    int32_t priority = -1;
    if (priorityName == Symbol("normal")) priority = 0;
    if (priorityName == Symbol("critical")) priority = 1;
    EffectTrace("RenderEffectPreloadPackage( \"%s\", %f, %d, %s )", text.c_str(), double(time), priority,
                block ? "true" : "false");
    if (K7EffectPreload* recorder = K7EffectPreload::Get())
        recorder->PlayPackForAddress(ResourceAddressString(text), time, priority, block);
    return frame.Results();
}

// ---- 8. the fixed answers of this platform --------------------------------------------------------

// A fixed number, given in tenths.
template <int Tenths>
int luaRenderAnswerNumber(lua_State* L) {
    ScriptCallFrame frame(L);
    return PushNumber(frame, float(Tenths) / 10.0f);
}

constexpr ScriptFunctionBinding kBindings[] = {
    // Rendering on, off and held back.
    {"Render", &luaRender},
    {"RenderDelay", &luaRenderDelay},
    {"RenderEnable", &luaRenderEnable},
    {"RenderIsRendering", &luaRenderIsRendering},
    {"RenderSetMultithreadEnable", &luaRenderSetMultithreadEnable},
    {"RenderTargetDebugDump", &luaRenderTargetDebugDump},
    // Quality levels.
    {"RenderGetCurQualityLevel", &luaRenderGetCurQualityLevel},
    {"RenderSetCurQualityLevel", &luaRenderSetCurQualityLevel},
    {"RenderGetQualityLevels", &luaRenderGetQualityLevels},
    {"RenderGetQualityForPlatform", &luaRenderGetQualityForPlatform},
    {"RenderSetQualityForPlatform", &luaRenderSetQualityForPlatform},
    // Features, shadows, textures, antialiasing.
    {"RenderGetFeatureEnabled", &luaRenderFeatureQuery<&RenderConfig::IsFeatureEnabled>},
    {"RenderGetFeatureSupported", &luaRenderFeatureQuery<&RenderConfig::IsFeatureSupported>},
    {"RenderGetFeatures", &luaRenderGetFeatures},
    {"RenderSetFeatureEnabled", &luaRenderSetFeatureEnabled},
    {"RenderToggleFeature", &luaRenderToggleFeature},
    {"RenderEnlighten", &luaRenderEnlighten},
    {"RenderEnlightenTexture", &luaRenderRecordSwitch<&LuaRender::RecordedSwitches::mbEnlightenTexture>},
    {"RenderLightmaps", &luaRenderRecordSwitch<&LuaRender::RecordedSwitches::mbLightmaps>},
    {"RenderPassDisable", &luaRenderPassDisable},
    {"RenderSetShadowQuality", &luaRenderSetShadowQuality},
    {"RenderSetTextureQuality", &luaRenderSetTextureQuality},
    {"RenderGetAntiAliasingEnabled", &luaRenderGetAntiAliasingEnabled},
    {"RenderGetAntiAliasingType", &luaRenderGetAntiAliasingType},
    // Resolution, scale and aspect.
    {"RenderGetDeviceResolution", &luaRenderGetDeviceResolution},
    {"RenderGetScreenResolution", &luaRenderGetScreenResolution},
    {"RenderGetDisplayResolutions", &luaRenderGetDisplayResolutions},
    {"RenderGetAspectRatio", &luaRenderGetAspectRatio},
    {"RenderSetAspectRatio", &luaRenderSetAspectRatio},
    {"RenderForce_16_by_9_AspectRatio", &luaRenderForce_16_by_9_AspectRatio},
    {"RenderGetScale", &luaRenderGetScale},
    {"RenderSetScale", &luaRenderSetScale},
    {"RenderSetScaleForResolution", &luaRenderSetScaleForResolution},
    {"RenderGetScaledVerticalResolution", &luaRenderGetScaledVerticalResolution},
    {"RenderSetScreenSize", &luaRenderSetScreenSize},
    // Visibility thresholds.
    {"RenderGetVisibilityThreshold", &luaRenderGetThreshold<&RenderConfig::GetVisibilityThreshold>},
    {"RenderGetShadowVisibilityThreshold",
     &luaRenderGetThreshold<&RenderConfig::GetShadowVisibilityThreshold>},
    {"RenderGetLightVisibilityThreshold", &luaRenderGetThreshold<&RenderConfig::GetLightVisibilityThreshold>},
    {"RenderGetDecalVisibleDistance", &luaRenderGetDecalVisibleDistance},
    {"RenderSetVisibilityThreshold", &luaRenderSetThreshold<&RenderConfig::SetVisibilityThreshold, 1>},
    {"RenderSetShadowVisibilityThreshold",
     &luaRenderSetThreshold<&RenderConfig::SetShadowVisibilityThreshold, 1>},
    {"RenderSetLightVisibilityThreshold",
     &luaRenderSetThreshold<&RenderConfig::SetLightVisibilityThreshold, 1>},
    {"RenderSetDecalVisibleDistance", &luaRenderSetThreshold<&RenderConfig::SetDecalVisibleDistance, 0>},
    // HDR and intensity.
    {"RenderSetHDRSurfaceFormat", &luaRenderSetHDRSurfaceFormat},
    {"RenderSetHDRColorBufferScale", &luaRenderSetHDRColorBufferScale},
    {"RenderGetIntensity", &luaRenderGetIntensity},
    {"RenderSetIntensity", &luaRenderSetIntensity},
    // Shader preload packs.
    {"RenderBeginEffectPreloadRecording", &luaRenderBeginEffectPreloadRecording},
    {"RenderEffectPreloadRecordScene", &luaRenderEffectPreloadRecordScene},
    {"RenderEndEffectPreloadRecording", &luaRenderEndEffectPreloadRecording},
    {"RenderSetEffectPreloadRecordingEnabled",
     &luaRenderSetPreloadSwitch<&K7EffectPreload::SetRecordingEnabled>},
    {"RenderSetEffectPreloadAutoRecordingEnabled",
     &luaRenderSetPreloadSwitch<&K7EffectPreload::SetAutoRecordingEnabled>},
    {"RenderEffectPreloadPackage", &luaRenderEffectPreloadPackage},
    // The fixed answers: services this platform lacks, switches with no effect.
    {"RenderReset", &ScriptAnswerArguments},
    {"RenderGetGamma", &luaRenderAnswerNumber<5>},
    {"RenderGetMidLevelIntensity", &luaRenderAnswerNumber<10>},
    {"RenderGetQualityLevel", &luaRenderAnswerNumber<0>},
    {"RenderFullscreenTexture", &ScriptAnswerFalse},
    {"RenderGetDebugRenderEnabled", &ScriptAnswerFalse},
    {"RenderGetHDREnabled", &ScriptAnswerFalse},
    {"TestResolution", &ScriptAnswerFalse},
    {"RenderAfterEffectsOnOff", &ScriptAnswerNothing},
    {"RenderGetDebugRenderMode", &ScriptAnswerNothing},
    {"RenderGetDebugRenderModes", &ScriptAnswerNothing},
    {"RenderPreloadShader", &ScriptAnswerNothing},
    {"RenderSetAgentSelectableAE", &ScriptAnswerNothing},
    {"RenderSetDebugMode", &ScriptAnswerNothing},
    {"RenderSetFXShadowsRenderingQuality", &ScriptAnswerNothing},
    {"RenderSetFXToonRenderingQuality", &ScriptAnswerNothing},
    {"RenderSetGamma", &ScriptAnswerNothing},
    {"RenderSetIphoneEmulation", &ScriptAnswerNothing},
    {"RenderSetQualityLevel", &ScriptAnswerNothing},
    {"RenderSetRebootTexture", &ScriptAnswerNothing},
    {"RenderSetSelectDimAmountAE", &ScriptAnswerNothing},
    {"RenderUseLightsRadiusForDistances", &ScriptAnswerNothing},
    {"ResetShaderEmulation", &ScriptAnswerNothing},
    {"ScreenShot", &ScriptAnswerNothing},
};

}  // namespace

namespace LuaRender {

void BindScriptFunctions() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    LuaBindScriptFunctions(kBindings, "render");
}

const RecordedSwitches& GetRecordedSwitches() { return gSwitches; }

void ResetRecordedSwitches() { gSwitches = RecordedSwitches(); }

const char* GetLastTargetDump() { return gLastTargetDump.c_str(); }

}  // namespace LuaRender

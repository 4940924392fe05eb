// RenderConfig: the one process-wide render configuration (quality level,
// feature availability and switches, thresholds, scales, shadow quality,
// debug render mode) and the accessors of the render tunables. Every
// accessor answers its documented default while no configuration exists.
#pragma once

#include <cstdint>

#include "gameengine/core/text/symbol.h"

class RenderConfig {
public:
    // A change of level, antialiasing, HDR surface format or feature switch
    // sets the render targets up again (RenderTargets::SetupForQuality). What
    // reaches scenes and cameras goes through the hooks the scene layer
    // installs (Tunables::ChangeServices, EngineServices::mpInvalidateCameras),
    // and does nothing without them.
    static constexpr int32_t kCurrentLevel = -2;
    static constexpr int32_t kFeatureCount = 22;

    // Creates the configuration unless one exists and makes the richest
    // allowed level current.
    static void Initialize();
    // The per-level defaults a new configuration starts with (run by
    // Initialize after the features are named, before the start level is
    // chosen): HDR colour-buffer scale, shadow-map quality 3, the shadow
    // thresholds and decal distances, the platforms' usable levels, the
    // level feature masks (brush at Mid and Low with device flag 18) and
    // the features switched off at start. Light thresholds stay 0.
    static void SetQualityDefaults();
    static void Shutdown();
    static bool Exists();

    // ---- quality levels --------------------------------------------------
    // Bit n = quality level n (0 High, 1 Mid, 2 Low+, 3 Low, 4 Lowest). The
    // platform's mask is a fixed table, so it is answered without a
    // configuration too.
    static uint32_t GetAllowedQualityLevels();
    static uint32_t GetQualityLevelsForPlatform(int32_t platform);
    static int32_t GetQualityLevel();
    // With a configuration: an allowed level other than the current one is
    // taken and the render targets set up for it. Without one the level is
    // kept for the effect system alone (an allowed level, or -1 clearing it).
    static void SetQualityLevel(int32_t level);
    // "High", "Mid", "Low+", "Low", "Lowest"; "None" for anything else.
    static const char* GetQualityLevelName(int32_t level);
    static const char* GetQualityName(int32_t level) { return GetQualityLevelName(level); }
    // 0..4, or -2 for a name no level has.
    static int32_t FindQualityLevel(Symbol name);
    // The numbers scripts see levels as: High 9, Mid 6, Low+ 3, Low 2,
    // Lowest 0; no level (-1, or no configuration) reads as 9.
    static int32_t GetScriptQualityNumber(int32_t level);
    // A script number's level: 7 or more High, 4 to 6 Mid, 3 Low+, 1 or 2
    // Low, below 1 Lowest.
    static int32_t GetQualityForScriptNumber(int32_t number);

    // ---- features --------------------------------------------------------
    static bool IsFeatureEnabled(int32_t feature);
    static bool IsFeatureSupported(int32_t feature);
    // The level's feature mask (bit n = feature n), kCurrentLevel for the
    // current one; 0 without a configuration or for no such level.
    // Test double's entry: the engine asks feature by feature; tests read a level's mask.
    static uint32_t GetQualityFeatures(int32_t level);
    static void SetFeatureEnabled(int32_t feature, bool on);
    static int32_t FindFeature(Symbol name);
    static const char* GetFeatureName(int32_t feature);
    static bool IsGlowEnabled() { return IsFeatureEnabled(1); }

    // ---- shadows, lighting, capabilities ---------------------------------
    // The shadow-quality setting (1 low .. 3 high, 0 off); 0 at the lowest
    // quality level and without a configuration.
    static int32_t GetQualitySetting();
    static int32_t GetShadowQuality() { return GetQualitySetting(); }
    static void SetShadowQuality(int32_t quality);
    // The scripts' shadow-quality names: "high" 3, "medium" 2, "low" 1,
    // anything else 0 (by Symbol, so case does not matter).
    static int32_t FindShadowQuality(Symbol name);
    static bool AreShadowsEnabled();
    static bool IsShadowKindActive(int32_t kind);
    static bool IsDeferredShadowKind(int32_t kind);
    static bool IsEnlightenEnabledForKind(int32_t kind);
    static bool IsLightAssignmentComputeAllowed();
    static bool IsBokehVariantAllowed();
    // Authored colours are converted to linear space before use.
    static bool IsLinearLighting() { return true; }
    // Markup and authored text colours are converted to linear space.
    static bool UseLinearColor() { return true; }

    // ---- antialiasing, ambient occlusion, depth of field ------------------
    // Below High the MSAA kinds fall back to FXAA, the TAA+MSAA kinds to TAA.
    static int32_t GetEffectiveAntialiasType();
    static int32_t GetAOResolution();
    static float ClampDOFRadius(float radius);

    // ---- resolution and scales -------------------------------------------
    // The scene's resolution as a share of the game viewport.
    static float GetRenderScale();
    static bool IsRenderScaled();
    static void SetRenderScale(float scale);
    static void SetRenderScaleForResolution(int32_t verticalResolution);
    static float GetHDRColorBufferScale();
    static void SetHDRColorBufferScale(float scale);
    static float GetGlobalLODScale();
    static void SetGlobalLODScale(float scale);
    static int32_t GetHDRSurfaceFormat();
    static void SetHDRSurfaceFormat(int32_t format);
    // The scripts' surface-format names: "srgb" 1, "rgb10" 2, "rgb10f" 3,
    // "rgb16f" 4, "default" and anything else 0 (by Symbol).
    static int32_t FindHDRSurfaceFormat(Symbol name);

    // ---- per-level thresholds (level -2 = the current one) ----------------
    static float GetVisibilityThreshold(int32_t level);
    static float GetShadowVisibilityThreshold(int32_t level);
    static float GetLightVisibilityThreshold(int32_t level);
    static float GetDecalVisibleDistance(int32_t level);
    static void SetVisibilityThreshold(float value, int32_t level);
    static void SetShadowVisibilityThreshold(float value, int32_t level);
    static void SetLightVisibilityThreshold(float value, int32_t level);
    static void SetDecalVisibleDistance(float value, int32_t level);

    // ---- debug render mode -----------------------------------------------
    static int32_t GetDebugRenderMode();
    // Specified with no engine user named.
    static void SetDebugRenderMode(int32_t mode);
    // Specified with no engine user named.
    static void StepDebugRenderMode(bool forward);
    // Specified with no engine user named: the debug-mode-changed flag.
    static bool HasDebugRenderModeChanged();
    // Specified with no engine user named.
    static const char* GetDebugRenderModeName(int32_t mode);
    // Specified with no engine user named: the render layer names.
    static const char* GetRenderLayerName(int32_t layer);

    // ---- intensity ---------------------------------------------------------
    static float GetIntensity(bool adjust);
    // Takes the value (running its reaction when it changed) and writes it
    // into the preferences, which are saved.
    static void SetIntensity(float value);
    // Specified with no engine user named.
    static float GetMidLevelIntensity() { return 1.0f; }

    // ---- ambient light ------------------------------------------------------
    // Whether ambient lights add their specular ambient share (on by default);
    // off, the groups' specular ambient blocks get nothing from them.
    static bool IsAmbientSpecularEnabled();
    // Test double's entry: the engine never calls this; tests turn the specular ambient share off.
    static void SetAmbientSpecularEnabled(bool on);

    // ---- the render tunables -----------------------------------------------
    static int32_t GetAntialiasType();
    static int32_t GetDOFQuality();
    static int32_t GetBokehQuality();
    static int32_t GetHBAOQuality();
    static int32_t GetHBAOResolutionSetting();
    static int32_t GetHBAODeinterleaving();
    // Specified with no engine user named.
    static int32_t GetHBAOPreset();
    // The ambient occlusion and shadow scale: the traced pass's HBAO intensity factor.
    static float GetHBAOTunable();
    static bool IsAmbientOcclusionEnabled();
    static bool GetDOFScaleByQuality();
    static float GetDOFRadiusHigh();
    static float GetDOFRadiusMedium();
    static float GetDOFRadiusLow();
    static float GetDOFLowNearBlur();
    static float GetDOFLowFarBlur();
    static float GetDOFMediumNearBlur();
    static float GetDOFMediumFarBlur();
    static float GetDOFHighNearBlur();
    static float GetDOFHighFarBlur();
    static bool GetLineGenerationSwitch();
    // Specified with no engine user named.
    static bool GetLightGroupSwitch();
    // Specified with no engine user named.
    static bool GetMeshRenderSwitch();
    // Specified with no engine user named.
    static bool GetSceneSetupSwitch();
    static bool GetDOFSwitch();
    // Specified with no engine user named.
    static bool GetIdleSwitch();
    // Specified with no engine user named.
    static bool GetLightBufferSwitch();
    // Specified with no engine user named.
    static bool GetDeferredShadowSwitch();
    // Specified with no engine user named.
    static bool GetMeshFlagSwitch();
    // Specified with no engine user named.
    static bool GetMeshLightSwitch();
    static bool GetTextTunable();
    // Specified with no engine user named.
    static bool GetNodeLockSwitch();
    // Each read as value / 255 clamped to 0..1.
    // Specified with no engine user named.
    static float GetBlackLevel();
    // Specified with no engine user named.
    static float GetWhiteLevel();
    static int32_t GetViewTunable();
    static float GetTAAMotionThreshold();
    static float GetSceneParamA();
    static float GetSceneParamB();
};

// The engine's tunables: every preference-bound global (the loading-screen
// and saving-indicator overlays, performance monitor, event logging, render
// settings, the scene graph's transform locks) with its key, default and
// category, and the render-side change handlers they start.
#pragma once

#include <cstdint>

#include "gameengine/app/tunables/globalprefsobject.h"
#include "gameengine/app/tunables/overlaystandins.h"
#include "gameengine/app/tunables/renderenums.h"

namespace Tunables {

// What the change handlers start in the layers above. Each is skipped until
// its layer installs it (the render configuration, the open scenes, the
// text render objects).
struct ChangeServices {
    // Render targets again for the render configuration's current quality
    // level; nothing without a render configuration.
    void (*mpRecreateRenderTargets)() = nullptr;
    // Every open scene's render objects marked for refresh with these flags,
    // a scene that has them all already passed over.
    void (*mpRefreshScenes)(uint32_t flags) = nullptr;
    // Every open scene's light manager and light group instances rebuilt (mode 3).
    void (*mpRebuildSceneLighting)() = nullptr;
    // Every text render object rebuilt.
    void (*mpRebuildTextObjects)() = nullptr;
};
void SetChangeServices(const ChangeServices& services);
const ChangeServices& GetChangeServices();

constexpr uint32_t kRefreshAll = 511;
constexpr uint32_t kRefreshLightGroups = 72;

// Makes sure this file's tunables are part of the program (the registry
// binds them only when they were constructed).
void EnsureLinked();

// ---- categories 0 and 5 --------------------------------------------------
// The overlays shown as the loading screen and as the saving indicator.
extern GlobalPrefsObject<Handle<K7OverlayData>> gLoadingScreenOverlay;
extern GlobalPrefsObject<Handle<K7OverlayData>> gSaveIndicatorOverlay;
extern GlobalPrefsObject<int32_t> gPerformanceMonitorSampleFrames;  // frames per report and reset
extern GlobalPrefsObject<bool> gPerformanceMonitorEnabled;
extern GlobalPrefsObject<bool> gEventLoggingEnabled;

// ---- category 3: render settings -----------------------------------------
extern GlobalPrefsObject<bool> gAmbientOcclusionEnabled;
extern GlobalPrefsObject<EnumRenderAntialiasType> gAntialiasType;
extern GlobalPrefsObject<EnumBokehOcclusionType> gBokehOcclusionType;
extern GlobalPrefsObject<EnumBokehQualityLevel> gBokehQualityLevel;
extern GlobalPrefsObject<EnumDOFQualityLevel> gDOFQualityLevel;
extern GlobalPrefsObject<EnumGlowQualityLevel> gGlowQualityLevel;
extern GlobalPrefsObject<EnumHBAODeinterleaving> gHBAODeinterleaving;
extern GlobalPrefsObject<EnumHBAOPreset> gHBAOPreset;
extern GlobalPrefsObject<EnumHBAOQualityLevel> gHBAOQualityLevel;
extern GlobalPrefsObject<EnumHBAOResolution> gHBAOResolution;
extern GlobalPrefsObject<float> gAmbientOcclusionAndShadowScale;
extern GlobalPrefsObject<EnumRenderTAAJitterType> gTAAJitterType;
extern GlobalPrefsObject<float> gTAAJitterScale;
// The depth-of-field pass's six parameters, in its order.
extern GlobalPrefsObject<float> gDOFParameters[6];
// The depth-of-field blur-size limits of quality 1, 2 and 3.
extern GlobalPrefsObject<float> gDOFBlurLimits[3];
extern GlobalPrefsObject<bool> gDOFBlurSizeRelative;
extern GlobalPrefsObject<bool> gDeferredShadows;
extern GlobalPrefsObject<bool> gLightingParameterBuffers;
extern GlobalPrefsObject<bool> gLightGroups;
extern GlobalPrefsObject<bool> gMeshLighting;
extern GlobalPrefsObject<bool> gTextTunable;
extern GlobalPrefsObject<bool> gRenderFlagCopied;
// The second render flag that follows gRenderFlagCopied through its handler:
// the scene pipeline's switch for environment objects (post materials) and the
// scenes' fog and graphic-black terms. Main thread.
extern bool gRenderFlagCopy;
extern GlobalPrefsObject<int32_t> gRenderRefreshSetting;
// Each read as v/255 clamped to 0..1.
extern GlobalPrefsObject<int32_t> gLevelHigh;
extern GlobalPrefsObject<int32_t> gLevelLow;
extern GlobalPrefsObject<int32_t> gFramePassCount;  // read clamped at 0
extern GlobalPrefsObject<int32_t> gRenderConfigCount;
extern GlobalPrefsObject<float> gFramePassValues[3];
extern GlobalPrefsObject<float> gTAAJitterFrameTimeLimit;
extern GlobalPrefsObject<float> gRenderConfigValues[3];
extern GlobalPrefsObject<bool> gRenderConfigSwitch;
// Frame passes; mesh drawing; text render objects; the walk animator, mesh
// drawing and material instances; the depth-of-field pass.
extern GlobalPrefsObject<bool> gDebugSwitches[5];
// While true, node listeners neither lock nor unlock node transforms.
extern GlobalPrefsObject<bool> gNodeListenersLeaveTransforms;
extern GlobalPrefsObject<bool> gRenderConfigFlags[3];

}  // namespace Tunables

// The engine's tunables with their keys, defaults and categories, and their
// change handlers. They register at static construction, in this order.
#include "gameengine/app/tunables/tunables.h"

#include "gameengine/core/diag/performancemonitor.h"
#include "gameengine/meta/hosted/node.h"

namespace Tunables {
namespace {

// Defines the preference-bound globals, each built from a category, a key, a default and sometimes
// a change handler. A handler gets a pointer to the value: some pass the value on, to the
// performance monitor, the node listeners or gRenderFlagCopy, and others ignore it and start work
// through gServices, a table of function pointers that higher layers install with
// SetChangeServices. The table is null from the start without a constructor having to run, so it
// is ready before the globals below are constructed.
ChangeServices gServices;

// The value change alone matters.
template <class T>
void Unchanged(const T*) {}

// A change that arrives while the pointer is null is dropped, not queued: installing the service
// later does not run it for earlier changes.
void RecreateRenderTargets() {
    if (gServices.mpRecreateRenderTargets) gServices.mpRecreateRenderTargets();
}

void RefreshScenes(uint32_t flags) {
    if (gServices.mpRefreshScenes) gServices.mpRefreshScenes(flags);
}

template <class T>
void RecreateTargetsOnChange(const T*) {
    RecreateRenderTargets();
}

// Does both jobs: the scenes are marked with the full mask 511, all nine low bits, before the
// targets are recreated.
void AntialiasChanged(const EnumRenderAntialiasType*) {
    RefreshScenes(kRefreshAll);
    RecreateRenderTargets();
}

void RebuildLighting(const bool*) {
    if (gServices.mpRebuildSceneLighting) gServices.mpRebuildSceneLighting();
}

// 72 is 64 + 8, two of the nine bits in kRefreshAll, so this marks less than an antialiasing
// change does.
void RefreshLightGroups(const bool*) { RefreshScenes(kRefreshLightGroups); }

void RefreshAllScenes(const int32_t*) { RefreshScenes(kRefreshAll); }

void RebuildTexts(const bool*) {
    if (gServices.mpRebuildTextObjects) gServices.mpRebuildTextObjects();
}

// A plain store with no lock or atomic, so the handler has to run on the main thread, where
// gRenderFlagCopy is used.
void CopyRenderFlag(const bool* value) { gRenderFlagCopy = *value; }

// Node listeners read the setting on every lock change.
void NodeLockSuppressionSwitched(const bool* on) { NodeListener::SetLockSuppression(*on); }

void MonitorSwitched(const bool* on) { PerformanceMonitor::SetEnabled(*on); }
void MonitorIntervalChanged(const int32_t* frames) { PerformanceMonitor::SetReportInterval(*frames); }

constexpr int32_t kMonitor = 5;
constexpr int32_t kRender = 3;

}  // namespace

// Replaces the whole table: passing one service with the others left null drops those already set.
// A layer that adds its own copies GetChangeServices(), fills in its pointer and passes that back.
void SetChangeServices(const ChangeServices& services) { gServices = services; }
const ChangeServices& GetChangeServices() { return gServices; }
// The call does nothing when run; the reference to it is what makes a linker take this object out
// of a static library, and the constructors below with it.
void EnsureLinked() {}

// Matches the default of gRenderFlagCopied, so the two agree before a change is handled; edit both
// defaults together.
bool gRenderFlagCopy = true;

GlobalPrefsObject<Handle<K7OverlayData>> gLoadingScreenOverlay(0, Symbol(0x7527a2463575f5c1ull),
                                                               Handle<K7OverlayData>());
GlobalPrefsObject<Handle<K7OverlayData>> gSaveIndicatorOverlay(0, Symbol(0xb9b5f1dd7074d7b9ull),
                                                               Handle<K7OverlayData>());
GlobalPrefsObject<int32_t> gPerformanceMonitorSampleFrames(kMonitor, Symbol(0x302275360cca0314ull), 30,
                                                           &MonitorIntervalChanged);
GlobalPrefsObject<bool> gPerformanceMonitorEnabled(kMonitor, Symbol(0x6c43f595f5214cd9ull), false,
                                                   &MonitorSwitched);
// Without a handler nothing here reacts to a change; code that uses the setting sees it the next
// time it reads the value.
GlobalPrefsObject<bool> gEventLoggingEnabled(kMonitor, Symbol(0xdf94d51d6ce9ddebull), true);

GlobalPrefsObject<bool> gAmbientOcclusionEnabled(kRender, Symbol(0xba4bf9ca74d261b6ull), true,
                                                 &Unchanged<bool>);
GlobalPrefsObject<EnumRenderAntialiasType> gAntialiasType(kRender, Symbol(0xc276ccefb65c7b80ull),
                                                          EnumRenderAntialiasType(7), &AntialiasChanged);
GlobalPrefsObject<EnumBokehOcclusionType> gBokehOcclusionType(kRender, Symbol(0xa1e43599697f651dull),
                                                              EnumBokehOcclusionType(3),
                                                              &Unchanged<EnumBokehOcclusionType>);
GlobalPrefsObject<EnumBokehQualityLevel> gBokehQualityLevel(kRender, Symbol(0xb452ea64050f5dadull),
                                                            EnumBokehQualityLevel(3),
                                                            &RecreateTargetsOnChange<EnumBokehQualityLevel>);
GlobalPrefsObject<EnumDOFQualityLevel> gDOFQualityLevel(kRender, Symbol(0x6a9f07eb82edcc95ull),
                                                        EnumDOFQualityLevel(2),
                                                        &RecreateTargetsOnChange<EnumDOFQualityLevel>);
GlobalPrefsObject<EnumGlowQualityLevel> gGlowQualityLevel(kRender, Symbol(0xead1338ff5dce428ull),
                                                          EnumGlowQualityLevel(0),
                                                          &RecreateTargetsOnChange<EnumGlowQualityLevel>);
GlobalPrefsObject<EnumHBAODeinterleaving> gHBAODeinterleaving(
    kRender, Symbol(0x4b47d1e9db10e5a9ull), EnumHBAODeinterleaving(2),
    &RecreateTargetsOnChange<EnumHBAODeinterleaving>);
// Unlike the deinterleaving, quality and resolution settings around it, a preset change does not
// itself recreate the targets.
GlobalPrefsObject<EnumHBAOPreset> gHBAOPreset(kRender, Symbol(0xd43600f77bac7b70ull), EnumHBAOPreset(5),
                                              &Unchanged<EnumHBAOPreset>);
GlobalPrefsObject<EnumHBAOQualityLevel> gHBAOQualityLevel(kRender, Symbol(0xf8b9e4fd49fef090ull),
                                                          EnumHBAOQualityLevel(3),
                                                          &RecreateTargetsOnChange<EnumHBAOQualityLevel>);
GlobalPrefsObject<EnumHBAOResolution> gHBAOResolution(kRender, Symbol(0x1eeceb2e8b2266e4ull),
                                                      EnumHBAOResolution(1),
                                                      &RecreateTargetsOnChange<EnumHBAOResolution>);
GlobalPrefsObject<float> gAmbientOcclusionAndShadowScale(kRender, Symbol(0xf6a847d8d3a24968ull), 1.0f,
                                                         &Unchanged<float>);
GlobalPrefsObject<EnumRenderTAAJitterType> gTAAJitterType(kRender, Symbol(0xc569d4bf19dbb849ull),
                                                          EnumRenderTAAJitterType(1));
GlobalPrefsObject<float> gTAAJitterScale(kRender, Symbol(0xe2a5040c89a86516ull), 1.0f);
// The order matters: the depth-of-field pass takes these by position, so an entry added in the
// middle would shift the rest. Each inner brace list calls the constructor, which works only while
// that constructor is not explicit.
GlobalPrefsObject<float> gDOFParameters[6] = {
    {kRender, Symbol(0x7794b96e5e0c87ebull), 0.1f, &Unchanged<float>},
    {kRender, Symbol(0x791d86a169e60f10ull), 0.1f, &Unchanged<float>},
    {kRender, Symbol(0xd89193050d8258e2ull), 0.05f, &Unchanged<float>},
    {kRender, Symbol(0xd618acca3a68d019ull), 0.05f, &Unchanged<float>},
    {kRender, Symbol(0x4e61d31443e396e9ull), 0.025f, &Unchanged<float>},
    {kRender, Symbol(0x160ffd35a0124c15ull), 0.025f, &Unchanged<float>},
};
// The index is the quality minus one: quality 2 reads element 1, 32.0f, and quality 0 has no
// element here.
GlobalPrefsObject<float> gDOFBlurLimits[3] = {
    {kRender, Symbol(0x8dc9eca7fe90f264ull), 24.0f},
    {kRender, Symbol(0x8cab6e37225f8420ull), 32.0f},
    {kRender, Symbol(0x5c79bf08a121f0f3ull), 48.0f},
};
GlobalPrefsObject<bool> gDOFBlurSizeRelative(kRender, Symbol(0x64acef819afab5a5ull), true);
GlobalPrefsObject<bool> gDeferredShadows(kRender, Symbol(0x89e7838242b73a75ull), true);
GlobalPrefsObject<bool> gLightingParameterBuffers(kRender, Symbol(0xad4349f7466b71d8ull), true,
                                                  &RebuildLighting);
GlobalPrefsObject<bool> gLightGroups(kRender, Symbol(0x894d9a672017d604ull), true, &RefreshLightGroups);
GlobalPrefsObject<bool> gMeshLighting(kRender, Symbol(0xa4848d019321037aull), true, &RebuildLighting);
GlobalPrefsObject<bool> gTextTunable(kRender, Symbol(0xf0dd4baabc82ab7dull), false, &RebuildTexts);
GlobalPrefsObject<bool> gRenderFlagCopied(kRender, Symbol(0x38245332c2272dd4ull), true, &CopyRenderFlag);
GlobalPrefsObject<int32_t> gRenderRefreshSetting(kRender, Symbol(0x0f93824e0d2ffe45ull), 0,
                                                 &RefreshAllScenes);
// Read as v/255, the defaults give 235/255 = 0.922 here and 16/255 = 0.063 below; a stored 300
// would clamp to 1.
GlobalPrefsObject<int32_t> gLevelHigh(kRender, Symbol(0xacd9bbe40c508137ull), 235);
GlobalPrefsObject<int32_t> gLevelLow(kRender, Symbol(0x75dcb27dfaf9a725ull), 16);
GlobalPrefsObject<int32_t> gFramePassCount(kRender, Symbol(0x1dd69f4de6386c35ull), 2);
GlobalPrefsObject<int32_t> gRenderConfigCount(kRender, Symbol(0x166be523b8265d1dull), 2);
GlobalPrefsObject<float> gFramePassValues[3] = {
    {kRender, Symbol(0xa660b3e932a5944dull), 0.0f},
    {kRender, Symbol(0xb7ce66feaa96008dull), 1.0f},
    {kRender, Symbol(0x533d153d0424537eull), 1.0f},
};
GlobalPrefsObject<float> gTAAJitterFrameTimeLimit(kRender, Symbol(0xd85b7ebf3c9a4e39ull), 0.1f);
GlobalPrefsObject<float> gRenderConfigValues[3] = {
    {kRender, Symbol(0x6871abd566eb84d2ull), 1.0f},
    {kRender, Symbol(0xf83c9895fa6c7542ull), 0.7f},
    {kRender, Symbol(0xe6a8c1aa06a4c4a4ull), 0.7f},
};
GlobalPrefsObject<bool> gRenderConfigSwitch(kRender, Symbol(0x1390e228077804abull), true, &Unchanged<bool>);
// Used by position, two entries to a row: index 3, the second of the second row, covers the walk
// animator, mesh drawing and material instances.
GlobalPrefsObject<bool> gDebugSwitches[5] = {
    {kRender, Symbol(0x230f6db7dd6c6ca7ull), false}, {kRender, Symbol(0x851c5f55c477e70bull), false},
    {kRender, Symbol(0xc85ae6f23cef6eefull), false}, {kRender, Symbol(0x9b32851cba0ea8efull), false},
    {kRender, Symbol(0x0557b457d035e6ccull), false},
};
// The default false leaves the listeners locking transforms; a change reaches them through
// NodeLockSuppressionSwitched.
GlobalPrefsObject<bool> gNodeListenersLeaveTransforms(kRender, Symbol(0xb438a8e4a65e3f59ull), false,
                                                      &NodeLockSuppressionSwitched);
GlobalPrefsObject<bool> gRenderConfigFlags[3] = {
    {kRender, Symbol(0x4a7dddf0ee1f1455ull), false},
    {kRender, Symbol(0x8d535e9ed1f21854ull), false},
    {kRender, Symbol(0xbcfea9b4bc911a2full), false},
};

}  // namespace Tunables

// Scene passes: every stage of the scene pipeline is one pass kind made once
// per view of a scene (the main camera view and the extra cameras' views),
// all linked into the first view's child list (or a sub-view copy of it) so
// that a stage runs for every view before the next stage starts. The
// standard definitions fix each stage's pass id, targets by antialias mode,
// clears and the targets it reads; the draw group a blend mode gives a draw.
// Main thread, while a frame is recorded.
#pragma once

#include <cstdint>

#include "gameengine/render/gfx/rendertargettable.h"

class RenderPass;
class RenderTargetRegistry;
class RenderView;
class Scene;

// The pass ids of the scene stages (the view's pass slots).
enum ScenePassId : int32_t {
    eScenePass_Clear = 0,
    eScenePass_GBuffer = 1,
    eScenePass_GBuffer_Simple = 2,
    eScenePass_DeferredDecal_GBuffer = 4,
    eScenePass_SceneCompute = 5,
    eScenePass_Main_Opaque = 6,
    eScenePass_Main_Alpha_Antialiased = 7,
    eScenePass_DeferredDecal_Emissive = 8,
    eScenePass_Main_Alpha_PreResolve = 9,
    eScenePass_Main_Alpha = 10,
    eScenePass_Main_AfterPostEffects = 11,
    eScenePass_Main_AfterAntialiasing = 12,
    eScenePass_Main_AfterSSLines = 13,
    eScenePass_Downsampled = 14,
    eScenePass_ForceLinearDepth = 16,
    eScenePass_Glow = 17,
    eScenePass_Main_Lines = 18,
    eScenePass_LinesCS_GBuffer = 19,
    eScenePass_None = 21,
};

struct ScenePassDef {
    int32_t passId = eScenePass_None;
    RenderPassTargets targets;
    bool ownSubView = false;          // the passes go into a sub-view copy of the first view
    bool backBufferViewport = false;  // the letterboxed game rectangle, sized like the back buffer
    bool clearColor = false;
    bool clearDepth = false;
    bool clearStencil = false;
    bool clearInFirstView = false;  // the first view's scene pass clears itself
    bool recordAntialias = false;   // the pass keeps the effective antialias type
    // The pass adds to what earlier passes drew into its targets: binding them
    // anew (after a post effect or a pass into other targets) clears nothing
    // its own clear flags do not ask for.
    bool keepContents = false;
    // With it the pass's (and its clear passes') clear colour instead of the
    // target's own.
    const float* ownClearColor = nullptr;
    int32_t passTag = -1;
};

// 0 for GBuffer, GBuffer_Simple and Main_Lines, 2 for id 21, else 1.
int32_t GetScenePassSortMode(int32_t passId);
// MSAA 2x/4x/8x and TAA with MSAA (effective antialias types 3 to 8).
bool IsMSAAAntialiasType(int32_t antialiasType);
// TAA, alone or with MSAA (6 to 9).
bool IsTAAAntialiasType(int32_t antialiasType);
// Depth and colour 0 by the current antialias type; colour 1 (GBuffer1) at
// quality level 3 while shadows are on.
void SetSceneTargets(RenderPassTargets& targets, int32_t quality);

// One pass per view, each preceded (for views after the first, when the
// definition clears) by a Scene Clear pass. The last scene pass, or null for a count of 0.
RenderPass* AddScenePass(const ScenePassDef& def, RenderView** views, int32_t count, RenderTargetRegistry* registry,
                         const char* name);
// Id 5, sort mode 1, the given size, named "Scene Compute".
RenderPass* AddSceneComputePass(RenderView* view, RenderTargetRegistry* registry, int32_t width, int32_t height);
// DeferredDecalBuffer0 and 1, DeferredLight0 and 1, DeferredShadows.
void AddMainPassDependencies(RenderPass* pass, RenderTargetRegistry* registry);

// The standard passes (the current quality level and antialias type).
RenderPass* AddClearPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddGBufferPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddGBufferSimplePass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddDeferredDecalGBufferPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddMainOpaquePass(RenderView** views, int32_t count, RenderTargetRegistry* registry, bool clearColor,
                              bool clearDepth, bool clearStencil);
RenderPass* AddMainAlphaAntialiasedPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddDeferredDecalEmissivePass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddMainAlphaPreResolvePass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddMainAlphaPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddMainAfterSSLinesPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddDownsampledPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddForceLinearDepthPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddGlowPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
RenderPass* AddMainLinesPass(RenderView** views, int32_t count, RenderTargetRegistry* registry);
// Nothing under render device flag 15, nor when the scene has no line objects
// unless "dof" is on and the scene's line state or the camera's line flag is.
RenderPass* AddLinesCSGBufferPass(Scene* scene, bool hasLineObjects, bool lineFlag, RenderView** views,
                                  int32_t count, RenderTargetRegistry* registry);
// Id 11 "Main_AfterPostEffects" or 12 "Main_AfterAntialiasing": with the flag
// the back-buffer viewport and no targets; without it DepthBuffer and BackBuffer.
RenderPass* AddMainAfterPass(Scene* scene, RenderView** views, int32_t count, RenderTargetRegistry* registry,
                             int32_t passId, bool useBackBufferViewport);

// The draw group (sort-key bits 62-63) of a blend mode: 3 for the blended
// modes, 2 for the alpha-test modes, `fallback` for the rest.
uint8_t BlendModeToSortClass(int32_t blendMode, uint8_t fallback);
// Specified with no engine user named.
bool IsAlphaTestBlendMode(int32_t blendMode);

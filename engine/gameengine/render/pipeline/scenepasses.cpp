// Scene passes: AddScenePass, the standard pass definitions and the draw
// group of a blend mode.
#include "gameengine/render/pipeline/scenepasses.h"

#include <algorithm>

#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeutilities.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace {

// Turns a description of a scene stage into render passes, one for every view that is given. The
// stage functions fill a ScenePassDef with a pass id, targets and clear flags and hand it to
// AddScenePass, which links the passes under the first view; those that read other targets then
// register them on the pass it returns. The compute stage goes around this and adds its single
// pass directly. Nothing is kept between calls: the antialias type and quality level are read from
// RenderConfig whenever a pass is added, so they must not change while the stages of a frame are
// being added, or stages would bind different target variants.
bool MSAA() { return IsMSAAAntialiasType(RenderConfig::GetEffectiveAntialiasType()); }

// Depth and colour targets bound together need the same sample count, so a stage that uses this
// for one of them uses it for all. Type 4 picks the first id, type 9 (TAA alone) the second.
int32_t Pick(int32_t msaa, int32_t plain) { return MSAA() ? msaa : plain; }

ScenePassDef Def(int32_t passId) {
    ScenePassDef d;
    d.passId = passId;
    return d;
}

// Starts a definition from the targets that follow the antialias type, with slot 1 filled or not
// by the current quality level.
ScenePassDef SceneTargetsDef(int32_t passId) {
    ScenePassDef d = Def(passId);
    SetSceneTargets(d.targets, RenderConfig::GetQualityLevel());
    return d;
}

// Accepts a null pass, so callers can hand over AddScenePass's result unchecked. That result is
// the last pass made, so with several views the ids are registered on that one pass.
void AddDependencies(RenderPass* pass, RenderTargetRegistry* registry, std::initializer_list<int32_t> ids) {
    if (!pass) return;
    for (int32_t id : ids)
        pass->AddTargetDependency(registry, id);
}

}  // namespace

// Used for the scene passes only; the clear passes made beside them set their own value.
// Main_Opaque (6) gives 1, GBuffer (1) gives 0.
int32_t GetScenePassSortMode(int32_t passId) {
    if (passId == eScenePass_GBuffer || passId == eScenePass_GBuffer_Simple || passId == eScenePass_Main_Lines)
        return 0;
    return passId == eScenePass_None ? 2 : 1;
}

// The two ranges overlap on purpose: type 7 is both MSAA and TAA, type 4 only MSAA and type 9 only
// TAA.
bool IsMSAAAntialiasType(int32_t antialiasType) { return antialiasType >= 3 && antialiasType <= 8; }
bool IsTAAAntialiasType(int32_t antialiasType) { return antialiasType >= 6 && antialiasType <= 9; }

void SetSceneTargets(RenderPassTargets& targets, int32_t quality) {
    const int32_t aa = RenderConfig::GetEffectiveAntialiasType();
    const bool msaa = IsMSAAAntialiasType(aa);
    targets.SetDepth(msaa ? eRenderTargetID_DepthBuffer_MSAA : eRenderTargetID_DepthBuffer);
    targets.SetColor(GetSceneColorTarget(aa), 0);
    // Slot 1 is otherwise left as it was, not emptied, so callers should pass targets that have
    // nothing in it.
    if (quality == 3 && RenderConfig::IsShadowKindActive(quality))
        targets.SetColor(msaa ? eRenderTargetID_GBuffer1_MSAA : eRenderTargetID_GBuffer1, 1);
}

// Walks the views in order and adds, for each, an optional clear pass and then the scene pass, so
// a view's clear always comes before its drawing. With three views, clearColor and
// clearInFirstView set, the result is five passes: scene 0 (clearing itself), clear 1, scene 1,
// clear 2, scene 2. If views[1] is null, only three remain.
RenderPass* AddScenePass(const ScenePassDef& def, RenderView** views, int32_t count, RenderTargetRegistry* registry,
                         const char* name) {
    // The first view hosts every pass, so without it nothing can be added. A null among the later
    // views only skips that view.
    if (!views || count <= 0 || !views[0]) return nullptr;
    const bool anyClear = def.clearColor || def.clearDepth || def.clearStencil;
    // With clearInFirstView off but a clear flag set, the first view draws over what is there
    // while the later views still get their clear pass.
    const bool clearFirst = anyClear && def.clearInFirstView;

    // Both the clear passes and the scene passes start as copies of this, so they agree on
    // targets, antialias type, clear colour and viewport.
    RenderPassParams base;
    base.mTargets = def.targets;
    if (def.recordAntialias) base.mAntialiasType = RenderConfig::GetEffectiveAntialiasType();
    if (def.keepContents) base.mbClearWhenTargetsChange = 0;
    if (def.ownClearColor) {
        base.mbOwnClearValues = 1;
        // Exactly four floats are copied, so the array has to hold four but need not outlive the
        // call.
        std::copy(def.ownClearColor, def.ownClearColor + 4, base.mClearColor);
    }
    if (def.backBufferViewport) {
        base.mbBackBuffer = 1;
        base.mbOwnViewport = 1;
        float sx = 1, sy = 1, bx = 0, by = 0;
        RenderDevice::GetViewportInsetRect(sx, sy, bx, by);
        base.mViewport = GFXNormalizedViewport{sx, sy, bx, by, 0.0f, 1.0f};
    }

    RenderView* first = views[0];
    RenderPass* last = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        RenderView* view = views[i];
        if (!view) continue;
        RenderView* parent = first;
        // The copy is made inside the loop, so every view gets a sub-view of its own, shared by
        // its clear and scene pass. When no copy can be made the view is left out entirely.
        if (def.ownSubView) {
            const uint8_t flags[3] = {1, 1, 0};
            parent = first->AddChildViewCopy(flags);
            if (!parent) continue;
            parent->SetName("SubView \"%s\"", name);
        }
        // Later views clear in a separate pass; view 0 never gets one and relies on the flags set
        // on its scene pass below.
        if (anyClear && i > 0) {
            RenderPassParams clear = base;
            clear.mPassId = eScenePass_None;
            // Set by hand, because GetScenePassSortMode would give 2 for this id.
            clear.mSortMode = -1;
            clear.mbClearColor = def.clearColor;
            clear.mbClearDepth = def.clearDepth;
            clear.mbClearStencil = def.clearStencil;
            // One bit for the scene pass this clear belongs to: Downsampled (14) gives 0x4000. The
            // range check keeps the shift defined, since shifting a 32-bit value by 32 or more, or
            // by a negative count, is not.
            if (def.passId >= 0 && def.passId < 32) clear.mAnyPassMask = 1u << def.passId;
            if (RenderPass* p = parent->AddPassTo(view, clear, registry)) p->SetName("Scene Clear \"%s\"", name);
        }
        RenderPassParams p = base;
        p.mPassId = def.passId;
        p.mSortMode = GetScenePassSortMode(def.passId);
        if (i == 0 && clearFirst) {
            p.mbClearColor = def.clearColor;
            p.mbClearDepth = def.clearDepth;
            p.mbClearStencil = def.clearStencil;
        }
        p.mTag = def.passTag;
        // Only a pass that was really made replaces the result, so if the last view's pass fails,
        // the caller gets the one of an earlier view.
        if (RenderPass* pass = parent->AddPassTo(view, p, registry)) {
            pass->SetName("Scene \"%s\"", name);
            last = pass;
        }
    }
    return last;
}

// Adds one pass to the given view itself, with a size and no targets. The sort mode equals what
// GetScenePassSortMode returns for this id.
RenderPass* AddSceneComputePass(RenderView* view, RenderTargetRegistry* registry, int32_t width, int32_t height) {
    if (!view) return nullptr;
    RenderPassParams p;
    p.mPassId = eScenePass_SceneCompute;
    p.mSortMode = 1;
    p.mWidth = width;
    p.mHeight = height;
    RenderPass* pass = view->AddPass(p, registry);
    if (pass) pass->SetName("Scene Compute");
    return pass;
}

// Shared by the opaque, alpha and after-lines stages, so a target that all of them must wait for
// belongs in this list. A null pass is ignored.
void AddMainPassDependencies(RenderPass* pass, RenderTargetRegistry* registry) {
    AddDependencies(pass, registry,
                    {eRenderTargetID_DeferredDecalBuffer0, eRenderTargetID_DeferredDecalBuffer1,
                     eRenderTargetID_DeferredLight0, eRenderTargetID_DeferredLight1,
                     eRenderTargetID_DeferredShadows});
}

// Clears colour and depth but not stencil, and always in the plain targets, whatever the antialias
// type.
RenderPass* AddClearPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_Clear);
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_BackBufferHDR, 0);
    d.clearColor = d.clearDepth = d.clearInFirstView = true;
    return AddScenePass(d, views, count, registry, "Clear");
}

// All three targets go through Pick, so they switch to their MSAA variants together.
RenderPass* AddGBufferPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_GBuffer);
    d.targets.SetDepth(Pick(eRenderTargetID_DepthBuffer_MSAA, eRenderTargetID_DepthBuffer));
    d.targets.SetColor(Pick(eRenderTargetID_GBuffer0_MSAA, eRenderTargetID_GBuffer0), 0);
    d.targets.SetColor(Pick(eRenderTargetID_Velocity_MSAA, eRenderTargetID_Velocity), 1);
    d.clearColor = d.clearDepth = d.clearStencil = d.clearInFirstView = true;
    d.recordAntialias = true;
    return AddScenePass(d, views, count, registry, "GBuffer");
}

// Unlike the full G-buffer stage, this one draws straight into the scene colour target, plus
// GBuffer1 when SetSceneTargets adds it.
RenderPass* AddGBufferSimplePass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = SceneTargetsDef(eScenePass_GBuffer_Simple);
    d.clearColor = d.clearDepth = d.clearStencil = d.clearInFirstView = true;
    d.recordAntialias = true;
    return AddScenePass(d, views, count, registry, "GBuffer_Simple");
}

// Binds the plain depth buffer even under MSAA, where the earlier scene stages use the MSAA one;
// in that case the passes go into a sub-view of their own.
RenderPass* AddDeferredDecalGBufferPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_DeferredDecal_GBuffer);
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_DeferredDecalBuffer0, 0);
    d.targets.SetColor(eRenderTargetID_DeferredDecalBuffer1, 1);
    d.clearColor = d.clearInFirstView = true;
    d.keepContents = true;  // the scene's depth stays for the passes after it
    d.ownSubView = MSAA();
    RenderPass* pass = AddScenePass(d, views, count, registry, "DeferredDecal_GBuffer");
    AddDependencies(pass, registry, {eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0});
    return pass;
}

// The caller chooses what is cleared. With all three flags false no clear pass is made for any
// view, and clearInFirstView has no effect.
RenderPass* AddMainOpaquePass(RenderView** views, int32_t count, RenderTargetRegistry* registry, bool clearColor,
                              bool clearDepth, bool clearStencil) {
    ScenePassDef d = SceneTargetsDef(eScenePass_Main_Opaque);
    d.clearColor = clearColor;
    d.clearDepth = clearDepth;
    d.clearStencil = clearStencil;
    d.clearInFirstView = true;
    d.recordAntialias = true;
    d.passTag = 1;
    d.keepContents = true;
    RenderPass* pass = AddScenePass(d, views, count, registry, "Main_Opaque");
    AddMainPassDependencies(pass, registry);
    return pass;
}

// Has no clear flags, so it draws on top of the opaque stage in the same antialias-dependent
// targets.
RenderPass* AddMainAlphaAntialiasedPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = SceneTargetsDef(eScenePass_Main_Alpha_Antialiased);
    d.keepContents = true;
    d.recordAntialias = true;
    RenderPass* pass = AddScenePass(d, views, count, registry, "Main_Alpha_Antialiased");
    AddMainPassDependencies(pass, registry);
    return pass;
}

RenderPass* AddDeferredDecalEmissivePass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = SceneTargetsDef(eScenePass_DeferredDecal_Emissive);
    d.keepContents = true;
    d.recordAntialias = true;
    RenderPass* pass = AddScenePass(d, views, count, registry, "DeferredDecal_Emissive");
    AddDependencies(pass, registry, {eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0});
    return pass;
}

// Draws into the plain depth and HDR buffers under every antialias type, unlike
// Main_Alpha_Antialiased, which follows the type.
RenderPass* AddMainAlphaPreResolvePass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_Main_Alpha_PreResolve);
    d.keepContents = true;
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_BackBufferHDR, 0);
    RenderPass* pass = AddScenePass(d, views, count, registry, "Main_Alpha_PreResolve");
    AddMainPassDependencies(pass, registry);
    return pass;
}

RenderPass* AddMainAlphaPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_Main_Alpha);
    d.keepContents = true;
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_BackBufferHDR, 0);
    d.passTag = 2;
    RenderPass* pass = AddScenePass(d, views, count, registry, "Main_Alpha");
    AddMainPassDependencies(pass, registry);
    // The pass draws into BackBufferHDR and depends on the separate resolved target, on top of the
    // five shared dependencies.
    AddDependencies(pass, registry, {eRenderTargetID_BackBufferHDRResolved});
    return pass;
}

RenderPass* AddMainAfterSSLinesPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = SceneTargetsDef(eScenePass_Main_AfterSSLines);
    d.keepContents = true;
    RenderPass* pass = AddScenePass(d, views, count, registry, "Main_AfterSSLines");
    AddMainPassDependencies(pass, registry);
    AddDependencies(pass, registry, {eRenderTargetID_BackBufferHDRResolved});
    return pass;
}

// Binds a colour target only, so there is no depth buffer here to test against; the quarter-size
// linear depth is registered as a dependency instead.
RenderPass* AddDownsampledPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_Downsampled);
    d.targets.SetColor(eRenderTargetID_BackBufferQuarter, 0);
    // Cleared in the first view too (the later ones get a clear pass before
    // theirs), to transparent black, which the quarter composite lays over
    // the scene: it reads the buffer even when no low-res alpha mesh drew,
    // and the target's own clear colour is opaque black.
    static constexpr float kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    d.clearColor = d.clearInFirstView = true;
    d.ownClearColor = kTransparent;
    RenderPass* pass = AddScenePass(d, views, count, registry, "Downsampled");
    AddDependencies(pass, registry, {eRenderTargetID_LinearDepthQuarter});
    return pass;
}

RenderPass* AddForceLinearDepthPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_ForceLinearDepth);
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_AlphaMeshLinearDepth, 0);
    d.clearColor = d.clearInFirstView = true;
    d.keepContents = true;  // the scene's depth stays for the passes after it
    // Under MSAA the depth bound here differs from the scene's MSAA depth, and the passes get
    // their own sub-view, as for the decal stage.
    d.ownSubView = MSAA();
    return AddScenePass(d, views, count, registry, "ForceLinearDepth");
}

RenderPass* AddGlowPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = Def(eScenePass_Glow);
    d.targets.SetDepth(eRenderTargetID_DepthBuffer);
    d.targets.SetColor(eRenderTargetID_GlowIntensity, 0);
    d.clearColor = d.clearInFirstView = true;
    d.keepContents = true;  // the scene's depth stays for the passes after it
    // The glow's intensities are tested against the scene's depth, so that
    // nothing behind a nearer face glows through it. Off MSAA the pass has a
    // sub-view of its own, which binds that depth anew rather than taking the
    // binding the G-buffer resolve's sub-view left behind.
    d.ownSubView = !MSAA();
    RenderPass* pass = AddScenePass(d, views, count, registry, "Glow");
    AddDependencies(pass, registry,
                    {eRenderTargetID_BackBufferHDRResolved, eRenderTargetID_LinearDepth, eRenderTargetID_GBuffer0});
    return pass;
}

// One of the three stages with sort mode 0. It clears nothing and adds its lines to the scene
// targets.
RenderPass* AddMainLinesPass(RenderView** views, int32_t count, RenderTargetRegistry* registry) {
    ScenePassDef d = SceneTargetsDef(eScenePass_Main_Lines);
    d.keepContents = true;
    d.recordAntialias = true;
    return AddScenePass(d, views, count, registry, "Main_Lines");
}

RenderPass* AddLinesCSGBufferPass(Scene* scene, bool hasLineObjects, bool lineFlag, RenderView** views,
                                  int32_t count, RenderTargetRegistry* registry) {
    (void)scene;
    if (RenderDevice::HasDeviceFlag(15)) return nullptr;
    // Line objects alone are enough, and the feature is then not looked up. Without them both
    // "dof" and lineFlag are needed: with "dof" on and lineFlag false, no pass is made.
    if (!hasLineObjects && !(RenderConfig::IsFeatureEnabled(RenderConfig::FindFeature(Symbol("dof"))) && lineFlag))
        return nullptr;
    ScenePassDef d = Def(eScenePass_LinesCS_GBuffer);
    d.targets.SetDepth(Pick(eRenderTargetID_DepthBuffer_MSAA, eRenderTargetID_DepthBuffer));
    // Only depth and stencil are cleared, as no colour target is bound.
    d.clearDepth = d.clearStencil = d.clearInFirstView = true;
    d.recordAntialias = true;
    return AddScenePass(d, views, count, registry, "LinesCS_GBuffer");
}

RenderPass* AddMainAfterPass(Scene* scene, RenderView** views, int32_t count, RenderTargetRegistry* registry,
                             int32_t passId, bool useBackBufferViewport) {
    (void)scene;
    ScenePassDef d = Def(passId);
    d.keepContents = true;
    // With the viewport flag the targets stay as a new definition has them, and AddScenePass marks
    // the pass as a back-buffer one.
    if (useBackBufferViewport) {
        d.backBufferViewport = true;
    } else {
        d.targets.SetDepth(eRenderTargetID_DepthBuffer);
        d.targets.SetColor(eRenderTargetID_BackBuffer, 0);
    }
    // The id is not checked: any other value still makes a pass, named "Main_After".
    const char* name = passId == eScenePass_Main_AfterPostEffects ? "Main_AfterPostEffects"
                       : passId == eScenePass_Main_AfterAntialiasing ? "Main_AfterAntialiasing"
                                                                      : "Main_After";
    return AddScenePass(d, views, count, registry, name);
}

// A mode missing from both lists gets the caller's fallback, so a new blended or alpha-test mode
// has to be added here to be grouped with its kind.
uint8_t BlendModeToSortClass(int32_t blendMode, uint8_t fallback) {
    switch (blendMode) {
        case BlendMode::eAlpha:
        case BlendMode::eAdd:
        case BlendMode::eMultiply:
        case BlendMode::eInverseMultiply:
        case BlendMode::eAlphaAdd:
        case BlendMode::eAlphaSubtract:
            return 3;
        case BlendMode::eAlphaAlphaTest:
        case BlendMode::eAlphaTest:
        case BlendMode::eInverseAlphaTest:
        case BlendMode::eAlphaInverseAlphaTest:
        case BlendMode::eAddAlphaTest:
        case BlendMode::eAddInverseAlphaTest:
        case BlendMode::eMultiplyAlphaTest:
        case BlendMode::eMultiplyInverseAlphaTest:
            return 2;
        default:
            return fallback;
    }
}

// The fallback of 0 matters: it keeps unlisted modes from matching, whereas a fallback of 2 would
// make every one of them count as alpha-tested.
bool IsAlphaTestBlendMode(int32_t blendMode) { return BlendModeToSortClass(blendMode, 0) == 2; }

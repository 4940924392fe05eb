// ShadowFilter::Render and SSLineResolve::Render.
#include "gameengine/render/post/shadowfilter.h"

#include <utility>

#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/post/posteffectchain.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"

namespace {

// Records by hand the passes that filter a shadow mask and those that resolve the SSLines target
// into the scene colour. Both Render functions describe their inputs as Binding lists and hand
// them to AddFilterPass, which adds one pass with one full-screen draw; each stage reads the
// transient filled by the stage before. The shadow filter also keeps two textures in the post
// state that trade places on each successful call, so it must run once per frame for a given
// history.
constexpr uint32_t kInput0 = 137, kInput1 = 138;
constexpr uint32_t kLinearDepth = 78;
constexpr uint32_t kPreviousShadows = 88;
// The line resolve's intermediate: two 8-bit channels.
constexpr int32_t kLineResolveUsage = eRenderTargetUsage_RG8;

// One parameter of a hand-recorded pass: a target, or a texture when one is given.
struct Binding {
    uint32_t mParameter;
    // Used only when mpTexture is null; the history binding passes -1 here.
    int32_t mTarget;
    K7Texture* mpTexture;
};

int32_t EffectType(const char* name) { return FindEffectTypeByName(name); }

// One pass into `color` (with `depth` bound) of one full-screen draw of the
// effect's program under `label`, reading the bindings. Without a program
// the pass is still recorded, empty.
RenderPass* AddFilterPass(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry,
                          const char* effect, const char* label, int32_t color, int32_t depth,
                          const Binding* bindings, int32_t count, bool blend = false) {
    RenderPassParams d;
    d.mTargets.SetColor(color, 0);
    // A negative depth id means the pass binds no depth target.
    if (depth >= 0) d.mTargets.SetDepth(depth);
    // A pass blended over its target keeps what the target holds.
    if (blend) d.mbClearWhenTargetsChange = 0;
    RenderPass* pass = view->AddPass(d, registry);
    if (!pass) return nullptr;
    K7EffectCache* cache = K7EffectCache::Get();
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    const uint32_t frameNumber = views ? views->GetFrameNumber() : 0;
    const int32_t type = EffectType(effect);
    K7EffectCacheProgram* program =
        cache && type >= 0 ? cache->GetProgram(frame, frameNumber, type, K7EffectStaticFeatures(), 0,
                                               GetCurrentEffectQuality(), label)
                           : nullptr;
    // The caller still gets the pass and can name it; null is returned only when the pass itself
    // could not be added.
    if (!program) return pass;
    K7EffectParameterMask mask;
    for (int32_t i = 0; i < count; ++i)
        mask.Set(bindings[i].mParameter);
    K7EffectParameterGroup* group = K7EffectParameterGroup::Create(view->mpHeap, mask);
    if (group) {
        for (int32_t i = 0; i < count; ++i) {
            const Binding& b = bindings[i];
            if (b.mpTexture) {
                group->SetTexture(b.mParameter, b.mpTexture, ZeroResourceView());
                // A texture bound directly is not a registry target, so its use in this frame is
                // noted here and not through AddTargetUses.
                K7RenderResource::TouchInFrame(b.mpTexture, frame);
            } else {
                group->SetRenderTarget(b.mParameter, b.mTarget, false, ZeroResourceView());
            }
        }
        group->AddTargetUses(view->mpHeap, registry, &pass->mTargetUses);
    }
    if (GFXDrawCall* draw = pass->AddDrawCall()) {
        draw->mpProgram = program;
        // The full-screen triangle of a filter: no culling, no depth test or write.
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_CullMode, 0);
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthTest, 0);
        K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_DepthWrite, 0);
        if (blend) K7RenderStateBlock::SetBlendMode(draw->mRenderState, BlendMode{BlendMode::eAlpha});
        if (pass->mpCameraParams) draw->mParameters.Append(view->mpHeap, pass->mpCameraParams->mParameters);
        if (group) draw->mParameters.AddGroupSettingIds(view->mpHeap, group);
        RenderUtility::SetFullScreenTriangle(draw, frameNumber);
    }
    return pass;
}

int32_t AddNamedTransient(RenderTargetRegistry* registry, const RenderTargetDesc& desc, const char* name) {
    const int32_t id = RenderView::AddTransientTarget(registry, desc);
    // The name goes through "%s", so a percent sign in it is printed and not read as a format.
    RenderView::SetTransientTargetName(registry, id, "%s", name);
    return id;
}

}  // namespace

namespace ShadowFilter {

MaskTargets GetMaskTargets(int32_t k) {
    // Only 1 selects the quarter-size set; any other value gives the full-size one.
    if (k == 1)
        return {eRenderTargetID_DeferredShadowsQuarter, eRenderTargetID_DepthBufferQuarter,
                eRenderTargetID_LinearDepthQuarter, eRenderTargetID_VelocityQuarter};
    return {eRenderTargetID_DeferredShadows, eRenderTargetID_DepthBuffer, eRenderTargetID_LinearDepth,
            eRenderTargetID_Velocity};
}

bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry, int32_t inputMask,
            int32_t k, uint32_t historyResetFrame) {
    if (!view || !registry) return false;
    RenderTargetDesc desc;
    // Both early exits come before the post state is touched, so a failed call neither creates a
    // texture nor swaps the pair.
    if (!registry->GetTargetDesc(desc, inputMask)) return false;
    const MaskTargets t = GetMaskTargets(k);
    RenderFrame* frame = views ? views->GetFrame() : nullptr;
    const uint32_t frameNumber = views ? views->GetFrameNumber() : 0;

    // 1. The history's current texture is this frame's result.
    PostState* state = PostEffectChain::GetState();
    // Without a post state the two pointers refer to these local nulls. The dereferences and the
    // swap below then work unchanged, no history is found and the result target keeps its own
    // texture.
    K7Texture* fallback[2] = {nullptr, nullptr};
    // Points at the stored slot and not at the texture, so the swap below changes the state kept
    // across frames.
    K7Texture** current = state ? &state->mpPersistentTextures[eTexture_Current] : &fallback[0];
    K7Texture** previous = state ? &state->mpPersistentTextures[eTexture_Previous] : &fallback[1];
    // The pair fills over two calls. The first makes A, finds no history and swaps A into the
    // previous slot; the second finds the current slot empty, makes B and reads A; the third
    // writes A again and reads B.
    if (state && !*current) *current = new K7Texture();
    if (*current) registry->SetFixedTargetTexture(frame, t.mResult, *current);

    // 2. History when last frame's result exists and no reset asks otherwise.
    K7Texture* history = *previous;
    // The reset frame itself is excluded: with a reset at frame 100, frame 100 runs without
    // history and frame 101 may use it. Without views the frame number is 0, which is never above
    // the reset frame, so history stays off.
    const bool useHistory = history && historyResetFrame < frameNumber;

    // 3. The pair swaps: this frame's result is the next call's history.
    std::swap(*current, *previous);

    // 4. The temporal pass.
    const int32_t pass0 = AddNamedTransient(registry, desc, "ShadowFilterOuput");
    Binding first[4] = {{kInput0, inputMask, nullptr}, {kLinearDepth, t.mLinear, nullptr}};
    // Two bindings without history, four with it. The count has to agree with the program picked
    // below, as only the TAA variant is given velocity and the previous shadows.
    int32_t n = 2;
    if (useHistory) {
        first[n++] = Binding{kInput1, t.mVelocity, nullptr};
        first[n++] = Binding{kPreviousShadows, -1, history};
    }
    if (RenderPass* p = AddFilterPass(views, view, registry,
                                      useHistory ? "FX_ShadowFilter_Pass0_TAA" : "FX_ShadowFilter_Pass0",
                                      "ShadowFilter", pass0, t.mDepth, first, n))
        p->SetName("ShadowFilter Pass0");

    // 5. The two blurs, the second into the result.
    const int32_t blur0 = AddNamedTransient(registry, desc, "ShadowFilterOuput_Blur0");
    // Reads the temporal pass's transient, so the stages chain from pass0 to blur0 to the result.
    const Binding second[2] = {{kInput0, pass0, nullptr}, {kLinearDepth, t.mLinear, nullptr}};
    if (RenderPass* p = AddFilterPass(views, view, registry, "FX_ShadowFilter_Blur0", "ShadowFilter", blur0,
                                      t.mDepth, second, 2))
        p->SetName("ShadowFilter Blur%d", 0);
    const Binding third[2] = {{kInput0, blur0, nullptr}, {kLinearDepth, t.mLinear, nullptr}};
    // The result target is backed by the history texture, so what the next call reads back is the
    // blurred mask and not the raw temporal output.
    if (RenderPass* p = AddFilterPass(views, view, registry, "FX_ShadowFilter_Blur1", "ShadowFilter", t.mResult,
                                      t.mDepth, third, 2))
        p->SetName("ShadowFilter Blur%d", 1);
    // True means the stages were gone through; a stage whose program is missing leaves an empty
    // pass and does not change the result.
    return true;
}

}  // namespace ShadowFilter

namespace SSLineResolve {

uint32_t GetKernelClass(uint32_t height) {
    // Height divided by 540, rounded up: 540 gives (1080 + 1079) / 1080 = 1, 541 gives 2161 / 1080
    // = 2, 1080 gives 2 and 2160 gives 4. The 64-bit product keeps a large height from wrapping
    // when doubled.
    const uint32_t c = uint32_t((uint64_t(height) * 2 + 1079) / 1080);
    // Height 0 computes to 0 and anything above 2160 to 5 or more; the clamp to 1..4 keeps c - 1 a
    // valid index into the name tables.
    return c < 1 ? 1 : c > 4 ? 4 : c;
}

bool Render(RenderFrameViews* views, RenderView* view, RenderTargetRegistry* registry) {
    // Having nothing to record counts as success here, whereas ShadowFilter::Render returns false
    // for the same arguments.
    if (!view || !registry) return true;
    RenderTargetDesc lines;
    registry->GetTargetDesc(lines, eRenderTargetID_SSLines);
    // A negative height is treated as 0 and gets class 1; cast directly it would become a huge
    // number and get class 4.
    const uint32_t c = GetKernelClass(uint32_t(lines.mHeight > 0 ? lines.mHeight : 0));
    static const char* const kPass0[4] = {"SSLinesResolve_1x_Pass0", "SSLinesResolve_2x_Pass0",
                                          "SSLinesResolve_3x_Pass0", "SSLinesResolve_4x_Pass0"};
    static const char* const kPass1[4] = {"SSLinesResolve_1x_Pass1", "SSLinesResolve_2x_Pass1",
                                          "SSLinesResolve_3x_Pass1", "SSLinesResolve_4x_Pass1"};

    RenderTargetDesc desc;
    // Only the size comes from the lines' target; the format is the two-channel one set below.
    desc.mWidth = lines.mWidth;
    desc.mHeight = lines.mHeight;
    desc.mMipCount = 1;
    desc.mArraySize = 1;
    desc.mUsage = kLineResolveUsage;
    const int32_t transient = RenderView::AddTransientTarget(registry, desc);
    RenderView::SetTransientTargetName(registry, transient, "SSLineResolve_Pass%d", 0);

    const Binding first[1] = {{kInput0, eRenderTargetID_SSLines, nullptr}};
    if (RenderPass* p = AddFilterPass(views, view, registry, kPass0[c - 1], "SSLineResolve", transient, -1, first, 1))
        p->SetName("SSLineResolve Pass%d", 0);
    // The second pass draws straight into the scene colour, so it has to pick the multisampled
    // target whenever the effective antialias type is an MSAA one.
    const int32_t scene = IsMSAAAntialiasType(RenderConfig::GetEffectiveAntialiasType())
                              ? eRenderTargetID_BackBufferHDR_MSAA
                              : eRenderTargetID_BackBufferHDR;
    const Binding second[1] = {{kInput0, transient, nullptr}};
    // The final argument turns on alpha blending and keeps the target from being cleared on
    // binding; without it the pass would replace the scene colour.
    if (RenderPass* p = AddFilterPass(views, view, registry, kPass1[c - 1], "SSLineResolve", scene, -1, second, 1,
                                      true))
        p->SetName("SSLineResolve Pass%d", 1);
    return true;
}

}  // namespace SSLineResolve

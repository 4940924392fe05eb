// The post-effect chain: PostEffectChain::Render and the pass-end swap.
#include "gameengine/render/post/posteffectchain.h"

#include <algorithm>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/post/antialiasing.h"
#include "gameengine/render/post/depthoffield.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/draw/mipgeneration.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepasses.h"
#include "gameengine/render/post/shadowfilter.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenesettings.h"

namespace {

// Turns one entry of the post-effect table into recorded passes, and later moves finished textures
// between target slots. Render hands over to RenderEntry, which finds the program, calls itself
// for the producers of inputs nobody has used yet, then adds the passes in order, each later pass
// reading what the one before it wrote. Where the last pass has to write a transient, a SwapRecord
// on the view's heap carries both ids to RunSwap, which calls SwapTargets after the pass. The
// recursion depth is a file-wide counter, so recording has to stay on one thread.
constexpr int32_t kEmptyEffectType = 219;
constexpr uint32_t kPostOutput0 = 133;  // writable outputs of compute effects
constexpr uint32_t kPostInput0 = 137;
// Outputs take the ids 133 to 136; a fifth would be 137, which is already input slot 0, so the
// binding loops stop at four.
constexpr int32_t kMaxOutputParameters = 4;
// The render feature that lets cameras draw with reversed depth ("invertz").
constexpr int32_t kFeatureInvertZ = 13;
// Producers render producers: deeper than the table is long only a loop goes.
constexpr int32_t kMaxProducerDepth = RenderTargets::kPostPassCount;

// The fixed targets that draws read through a scene parameter of their own.
constexpr struct {
    int32_t mTarget;
    uint32_t mParameter;
} kSceneTargets[] = {
    {eRenderTargetID_BackBuffer, 73},
    {eRenderTargetID_BackBufferHDR, 74},
    {eRenderTargetID_BackBufferHDRResolved, 76},
    {eRenderTargetID_DepthBuffer, 77},
    {eRenderTargetID_GBuffer0, 82},
    {eRenderTargetID_GBuffer1, 83},
    {eRenderTargetID_LinearDepth, 78},
    {eRenderTargetID_AlphaMeshLinearDepth, 80},
    {eRenderTargetID_DeferredLight0, 89},
    {eRenderTargetID_DeferredLight1, 90},
    {eRenderTargetID_DeferredShadows, 86},
    {eRenderTargetID_DeferredModulatedShadows, 87},
    {eRenderTargetID_DofBlur1x, 91},
    {eRenderTargetID_DofBlur2x, 92},
    {eRenderTargetID_DofBlur3x, 93},
    {eRenderTargetID_NewDepthOfFieldHalf, 94},
    {eRenderTargetID_NewDofNearH, 95},
    {eRenderTargetID_NewDofNearV, 96},
    {eRenderTargetID_NewDofFarH1x, 97},
    {eRenderTargetID_NewDofFarV1x, 98},
    {eRenderTargetID_Bokeh, 99},
    {eRenderTargetID_SSLines, 100},
    {eRenderTargetID_DebugOverlayColor, 113},  // the debug overlay's colour (VAR_DEBUG)
};

// Producer calls now open. RenderEntry raises and lowers it around each nested call, so it returns
// to its old value whether the producer succeeds or not.
int32_t gProducerDepth = 0;

// What the pass-end swap of one output needs on the render thread.
struct SwapRecord {
    int32_t mTransient = -1;
    int32_t mOutput = -1;
};

// The user pointer is a SwapRecord on the view's heap, so that heap has to live until the pass has
// run. A view without a scene or an owner has no target table to reach, and the output then keeps
// the texture it had.
void RunSwap(RenderView* view, uint32_t, void* user) {
    const auto* swap = static_cast<const SwapRecord*>(user);
    RenderFrameViews* views = view && view->mpScene ? view->mpScene->mpOwner : nullptr;
    if (!views || !swap) return;
    PostEffectChain::SwapTargets(views->GetTargetTable(), swap->mOutput, swap->mTransient);
}

RenderFrameViews* ViewsOf(RenderView* view) { return view && view->mpScene ? view->mpScene->mpOwner : nullptr; }

// The view's pass flags (its program-selection value) as dynamic features
// of the program, with the sharp-shadow variant when the scene asks for it.
K7EffectDynamicFeatures ViewFeatures(RenderView* view) {
    // Looked up on the first call only and kept for the rest of the run, so the feature tokens
    // must be known before the first effect is recorded.
    static const int32_t sharp = FindEffectFeatureByToken("VAR_SHARP_SHADOWS");
    K7EffectDynamicFeatures features = K7EffectDynamicFeatures(view->mParams.mProgramSelection);
    Scene* scene = view->GetScene();
    // Dynamic bits are numbered from the end of the static features: with 54 static ones, feature
    // 56 would be bit 2. The comparison keeps the number of a static feature out of the shift.
    if (scene && scene->mSettings.mbFXSharpShadowsEnabled && sharp >= kEffectStaticFeatureCount)
        features |= K7EffectDynamicFeatures(1u << (sharp - kEffectStaticFeatureCount));
    return features;
}

// The table entry's input slot i: the override or the table's target.
int32_t InputTarget(const PostEffectDesc& def, const PostEffectParams& params, int32_t i) {
    // Zero is a valid target id here, so only a negative override falls back to the table.
    const int32_t o = params.mInputOverrides[i];
    return o >= 0 ? o : def.mInputs[i].mTarget;
}

// The copy of the parameters a producer renders with: it writes its own
// table outputs, reads its own inputs and leaves the last pass alone.
PostEffectParams ProducerParams(const PostEffectParams& params) {
    // Starts from the defaults and copies chosen fields only. Input overrides, explicit targets,
    // the final-output switch, the dispatch size and the pass-end callback stay behind, because
    // they describe the caller's effect; a copied callback would run once for each producer as
    // well. A field newly added to PostEffectParams does not reach producers until it is copied
    // here.
    PostEffectParams p;
    p.mFeatures = params.mFeatures;
    p.mExtraParameters = params.mExtraParameters;
    p.mPassFlags = params.mPassFlags;
    p.mEffectUserData = params.mEffectUserData;
    p.mbOwnChildView = params.mbOwnChildView;
    p.mbFirstPassSwitch = params.mbFirstPassSwitch;
    return p;
}

bool RenderEntry(RenderView* view, RenderTargetRegistry* registry, int32_t id, const PostEffectParams& params) {
    if (!view || id < 0 || id >= RenderTargets::kPostPassCount) return false;
    const PostEffectDesc& def = RenderTargets::GetPostPassDef(id);
    if (def.mEffectType < 0 || def.mEffectType >= kEmptyEffectType) return false;
    K7EffectCache* cache = K7EffectCache::Get();
    RenderFrameViews* views = ViewsOf(view);
    if (!cache || !views) return false;
    LinearHeap* heap = view->mpHeap;
    RenderFrame* frame = views->GetFrame();

    K7EffectCacheEffect* effect =
        cache->FindEffect(def.mEffectType, ExtractStaticFeatures(params.mFeatures), params.mEffectUserData, -1);
    // The view's features are or'ed onto the caller's, so a caller can add dynamic features but
    // cannot switch off one that the view has set.
    K7EffectCacheProgram* program =
        cache->GetProgramForEffect(frame, views->GetFrameNumber(), effect,
                                   ExtractDynamicFeatures(params.mFeatures) | ViewFeatures(view), "Post",
                                   &def.mRenderState);
    // Nothing has been added to the view up to this point, so an entry without a program leaves it
    // as it was. The failures further down can leave a child view or earlier passes behind.
    if (!program) return false;
    // This mask steers the rest of the function: an input the program does not read runs no
    // producer, does not count as read when outputs are chosen, and is not bound.
    K7EffectParameterMask mask;
    uint32_t passCount = 0;
    cache->GetProgramParameterMask(program, &mask, &passCount);
    const bool compute = K7EffectCache::IsComputeProgram(program);
    const char* name = GetEffectTypeName(def.mEffectType);
    if (!name) name = "?";

    RenderView* target = view;
    if (params.mbOwnChildView || params.mbGroupingChildView) {
        // The third flag is 1 only for a child that merely groups; when both switches are set,
        // mbOwnChildView wins and it is 0.
        const uint8_t flags[3] = {0, 0, uint8_t(params.mbOwnChildView ? 0 : 1)};
        RenderView* child = view->AddChildViewCopy(flags);
        // Without a child the passes go into the caller's view instead, and recording carries on.
        if (child) {
            child->SetName("Post Effect \"%s\"", name);
            target = child;
        }
    }

    // Inputs the program reads; producers first for targets no pass used yet.
    bool used[PostEffectDesc::kMaxInputs] = {};
    int32_t usedTargets[PostEffectDesc::kMaxInputs];
    int32_t usedCount = 0;
    const int32_t inputCount = std::min(def.mInputCount, int32_t(PostEffectDesc::kMaxInputs));
    for (int32_t i = 0; i < inputCount; ++i) {
        if (!mask.Test(kPostInput0 + uint32_t(i))) continue;
        const int32_t t = InputTarget(def, params, i);
        used[i] = true;
        // The used array is indexed by slot, while usedTargets is packed: if only slots 0 and 2
        // are read, their targets sit at 0 and 1.
        usedTargets[usedCount++] = t;
        if (params.mInputOverrides[i] >= 0) continue;
        const int32_t producer = def.mInputs[i].mProducer;
        // An overridden slot has already been skipped, so a producer runs only for the table's own
        // target.
        if (producer < 0 || t < 0 || registry->IsTargetUsed(t)) continue;
        if (gProducerDepth >= kMaxProducerDepth) return false;
        ++gProducerDepth;
        // The producer records into the same view before this entry's first AddPass, which puts
        // its passes ahead of the ones that read them. A child view of its own is passed on and
        // nests inside this one; a grouping child is not, so the producer's passes join the group
        // directly.
        const bool ok = RenderEntry(target, registry, producer, ProducerParams(params));
        // Lowered before the result is tested, otherwise one failed producer would shorten the
        // depth left to later calls.
        --gProducerDepth;
        if (!ok) return false;
    }
    // Looks at the ids really read, so an override that points an input at one of the entry's
    // outputs counts, while an unread slot naming that output does not.
    auto isInput = [&](int32_t t) {
        for (int32_t k = 0; k < usedCount; ++k)
            if (usedTargets[k] == t) return true;
        return false;
    };

    const int32_t outputCount = std::min(def.mOutputCount, int32_t(PostEffectDesc::kMaxOutputs));
    // The targets written by the pass before; entry j becomes input slot j of the next pass.
    int32_t previous[PostEffectDesc::kMaxOutputs];
    int32_t previousCount = 0;
    for (uint32_t p = 0; p < passCount; ++p) {
        const bool last = p + 1 == passCount;
        RenderPassParams d;
        d.mValue = params.mPassFlags;
        d.mbDiscard = params.mbFirstPassSwitch && p == 0;
        // A post pass clears what its entry's clear switches say; binding
        // targets anew clears them only with the clear-targets option (a
        // depth target the scene drew is bound by many entries and must keep
        // it).
        d.mbClearWhenTargetsChange = (params.mPassFlags & PostEffectParams::eOption_ClearTargets) ? 1 : 0;
        SwapRecord swaps[PostEffectDesc::kMaxOutputs];
        int32_t swapCount = 0;
        int32_t passOutputs[PostEffectDesc::kMaxOutputs];
        const bool present = params.mbFinalOutput && last;
        if (present) {
            // The presentation target only: a transient here would swap unwritten contents into the output.
        } else if (params.mbUseExplicitTargets) {
            d.mTargets = params.mExplicitTargets;
            d.mWidth = params.mExplicitWidth;
            d.mHeight = params.mExplicitHeight;
        } else {
            for (int32_t j = 0; j < outputCount; ++j) {
                const int32_t out = def.mOutputs[j];
                int32_t bound = out;
                // Earlier passes write transients, so the fixed output receives only the finished
                // image. The last pass writes the output directly unless the effect also reads it,
                // since one texture cannot be sampled and rendered to at once. For a two-pass
                // entry that reads and writes X, pass 0 fills T0, pass 1 reads T0 and fills T1,
                // and {T1, X} is queued as a swap.
                if (!last || isInput(out)) {
                    RenderTargetDesc desc;
                    // The transient takes the output's own description, so its texture can replace
                    // the output's after the swap.
                    registry->GetTargetDesc(desc, out);
                    bound = RenderView::AddTransientTarget(registry, desc);
                    RenderView::SetTransientTargetName(registry, bound, "\"%s\" pass%d output%d", name, int32_t(p),
                                                       int32_t(j));
                    if (last) swaps[swapCount++] = SwapRecord{bound, out};
                }
                if (j < RenderPassTargets::kColorSlots) d.mTargets.SetColor(bound, j);
            }
            d.mTargets.SetDepth(def.mDepthTarget);
        }
        // Read back from the bound set rather than the table, so transients and explicit targets
        // need no separate handling below.
        for (int32_t j = 0; j < RenderPassTargets::kColorSlots && j < PostEffectDesc::kMaxOutputs; ++j)
            passOutputs[j] = d.mTargets.mColor[j].mId;

        if (present) {
            d.mbBackBuffer = 1;
            float sx = 1, sy = 1, bx = 0, by = 0;
            RenderDevice::GetViewportInsetRect(sx, sy, bx, by);
            d.mViewport = GFXNormalizedViewport{sx, sy, bx, by, 0.0f, 1.0f};
            d.mbOwnViewport = 1;
            // The draw covers only the inset rectangle, so the clear is what fills the border
            // around it.
            d.mbClearColor = d.mbClearDepth = d.mbClearStencil = 1;
        } else if (!compute) {
            d.mViewport = GFXNormalizedViewport{def.mViewport[0], def.mViewport[1], def.mViewport[2],
                                                def.mViewport[3], def.mDepthRange[0], def.mDepthRange[1]};
            d.mbClearColor = def.mbClearColor;
            d.mbClearDepth = def.mbClearDepth;
            d.mbClearStencil = def.mbClearStencil;
            std::copy(def.mClearColor, def.mClearColor + 4, d.mClearColor);
            d.mClearDepth = def.mClearDepth;
            d.mClearStencil = uint32_t(def.mClearStencil);
            d.mAnyPassMask = def.mPassMask;
            d.mbOwnClearValues = def.mbUseOwnClearValues;
        }
        if (compute && !d.mbBackBuffer) {
            int32_t w = d.mWidth, h = d.mHeight;
            // The size is settled in three steps: the explicit size, the bound targets' size when
            // both explicit values are 0, then the dispatch overrides for each axis. With
            // 1920x1080 targets, mDispatchWidth 960 and mDispatchHeight -1 the result is 960x1080.
            // An override of 0 is taken as given.
            if (w == 0 && h == 0) registry->GetTargetSetSize(d.mTargets, w, h);
            if (params.mDispatchWidth >= 0) w = params.mDispatchWidth;
            if (params.mDispatchHeight >= 0) h = params.mDispatchHeight;
            d.mWidth = w;
            d.mHeight = h;
        }

        RenderPass* pass = target->AddPass(d, registry);
        if (!pass) return false;
        pass->SetName("Post Effect \"%s\", pass %d", name, int32_t(p));
        for (int32_t k = 0; k < swapCount; ++k) {
            // The callback runs long after this function has returned, so it gets a copy on the
            // heap and not the address of the local array.
            auto* record = heap->New<SwapRecord>(swaps[k]);
            if (!record) continue;
            // The fixed target is written here, through the transient.
            pass->AddTargetDependency(registry, record->mOutput);
            pass->AddPostCallback(&RunSwap, record, 1);
        }
        // Queued behind the swaps, so that callbacks run in order find the fixed output already
        // holding the new texture.
        if (last && params.mPassEnd.mpFunction)
            pass->AddPostCallback(params.mPassEnd.mpFunction, params.mPassEnd.mpUser, 1);

        // The parameters the program reads.
        K7EffectParameterMask bind;
        // The group is created from the finished parameter set, so whatever is to be bound has to
        // be gathered before Create.
        for (int32_t i = 0; i < inputCount; ++i)
            if (mask.Test(kPostInput0 + uint32_t(i))) bind.Set(kPostInput0 + uint32_t(i));
        if (compute)
            for (int32_t j = 0; j < std::min(outputCount, kMaxOutputParameters); ++j)
                if (mask.Test(kPostOutput0 + uint32_t(j))) bind.Set(kPostOutput0 + uint32_t(j));
        for (const auto& s : kSceneTargets)
            if (mask.Test(s.mParameter)) bind.Set(s.mParameter);
        SceneResourceTable lookups;
        RenderUtility::BindPostLookupTextures(&lookups, mask, frame);
        GetSceneResourceParameterMask(lookups, &bind);
        K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, bind);
        if (group) {
            group->BindSceneResources(lookups);
            // Later passes take the previous pass's outputs in the first slots and the table's
            // inputs in the rest; the second loop carries on from the same i. With three inputs
            // and one output, pass 1 reads pass 0's result in slot 0 and the table's targets in
            // slots 1 and 2.
            int32_t i = 0;
            for (; p > 0 && i < previousCount && i < inputCount; ++i)
                if (mask.Test(kPostInput0 + uint32_t(i)))
                    group->SetRenderTarget(kPostInput0 + uint32_t(i), previous[i], false, ZeroResourceView());
            for (; i < inputCount; ++i) {
                if (!used[i]) continue;
                // Selector 1 reads the colour without the sRGB conversion, 2 the depth's stencil.
                ResourceViewDesc v = ZeroResourceView();
                // The table's selector describes the table's own target, so a target put in its
                // place is read with the plain view.
                const int32_t selector = params.mInputOverrides[i] >= 0 ? 0 : def.mInputs[i].mMip;
                if (selector == 1) v.mFlags = ResourceViewDesc::eFlag_NoSRGB;
                if (selector == 2) v.mFlags = ResourceViewDesc::eFlag_Alternate;
                group->SetRenderTarget(kPostInput0 + uint32_t(i), InputTarget(def, params, i), false, v);
            }
            if (compute)
                for (int32_t j = 0; j < std::min(outputCount, kMaxOutputParameters); ++j)
                    group->SetRenderTarget(kPostOutput0 + uint32_t(j), passOutputs[j], true, ZeroResourceView());
            for (const auto& s : kSceneTargets)
                if (mask.Test(s.mParameter)) group->SetRenderTarget(s.mParameter, s.mTarget, false, ZeroResourceView());
            group->AddTargetUses(heap, registry, &pass->mTargetUses);
        }

        if (compute) {
            GFXDispatch* dispatch = pass->AddDispatch();
            if (dispatch) {
                dispatch->mpProgram = program;
                dispatch->mEffectPass = p;
                // A negative size becomes 0 threads; converted directly, -1 would turn into
                // 4294967295.
                dispatch->mThreads[0] = uint32_t(std::max(d.mWidth, 0));
                dispatch->mThreads[1] = uint32_t(std::max(d.mHeight, 0));
                dispatch->mThreads[2] = 1;
                if (pass->mpCameraParams)
                    dispatch->mParameters.Append(heap, pass->mpCameraParams->mParameters);
                if (group) dispatch->mParameters.AddGroupSettingIds(heap, group);
                if (!params.mExtraParameters.IsEmpty()) dispatch->mParameters.Append(heap, params.mExtraParameters);
            }
        } else if (GFXDrawCall* draw = pass->AddDrawCall()) {
            draw->mpProgram = program;
            draw->mEffectPass = uint8_t(p);
            // The state is copied into the draw before the depth field is changed, so the shared
            // table entry stays as it is for its next use.
            draw->mRenderState = def.mRenderState;
            if (view->mbInvertedDepth && RenderConfig::IsFeatureEnabled(kFeatureInvertZ))
                K7RenderStateBlock::SetField(draw->mRenderState, eRenderState_InvertDepth, 1);
            if (pass->mpCameraParams) draw->mParameters.Append(heap, pass->mpCameraParams->mParameters);
            if (group) draw->mParameters.AddGroupSettingIds(heap, group);
            if (!params.mExtraParameters.IsEmpty()) draw->mParameters.Append(heap, params.mExtraParameters);
            RenderUtility::SetFullScreenTriangle(draw, views->GetFrameNumber());
        }

        previousCount = 0;
        // These are the ids really written, transients included. The swaps have not run while
        // recording, so the next pass must read the transient and not the fixed output.
        for (int32_t j = 0; j < outputCount && j < RenderPassTargets::kColorSlots; ++j)
            previous[previousCount++] = passOutputs[j];
    }

    // Recorded after the last pass, into the same view. With explicit targets the table's output
    // was not written, so its mips are left alone.
    if (def.mbGenerateMips && def.mOutputCount > 0 && !params.mbUseExplicitTargets)
        return RenderUtility::ComputeMipMaps(target, registry, {def.mOutputs[0], def.mMipGenerationFlag != 0}, -1);
    return true;
}

}  // namespace

namespace PostEffectChain {

bool Render(RenderView* view, RenderTargetRegistry* registry, int32_t id, const PostEffectParams& params) {
    // RenderEntry checks the view itself but uses the registry unchecked.
    if (!registry) return false;
    return RenderEntry(view, registry, id, params);
}

bool RenderIf(bool condition, RenderView* view, RenderTargetRegistry* registry, int32_t id,
              const PostEffectParams& params) {
    // A skipped step counts as success, so steps joined with && stop only at a real failure.
    return !condition || Render(view, registry, id, params);
}

void SwapTargets(RenderTargetTable* table, int32_t output, int32_t transient) {
    RenderTargetTable::MoveTexture(table, output, transient);
}

PostState* GetState() { return RenderTargets::Get(); }

}  // namespace PostEffectChain

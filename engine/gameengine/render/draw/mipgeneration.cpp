// Mip generation: ComputeMipMaps and GenerateArrayMips.
#include "gameengine/render/draw/mipgeneration.h"

#include <algorithm>
#include <cstring>

#include "gameengine/render/gfx/dx11/k7texture_dx11.h"
#include "gameengine/render/gfx/dynamicdrawdata.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/effects/k7parameterblocks.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// Records the passes that fill a render target's lower mips, each drawn from the mip one step
// larger. Mips must be made in ascending order, and the target dependency added to each pass
// declares that chain. The plain path needs one pass per mip, the blurred path two with a
// transient target between them, and the array path draws rectangles within one slice. Shared
// helpers pick the program, bind the single source mip and open the pass.
constexpr int32_t kEffectMakeMipLevel = 167;
constexpr int32_t kEffectMakeMipLevelBlurH = 168;
constexpr int32_t kEffectMakeMipLevelBlurV = 169;
constexpr int32_t kEffectMakeMipLevelArray = 170;
constexpr uint32_t kPostInput0 = 137;
constexpr uint32_t kBufferSimple = 12;
constexpr int32_t kFullScreenPreset = 10;  // position xyz, coordinate uvw

// Null when the view or its scene is missing; the callers below test for that before they ask for
// a frame.
RenderFrameViews* ViewsOf(RenderView* view) { return view && view->mpScene ? view->mpScene->mpOwner : nullptr; }

K7EffectCacheProgram* Program(RenderView* view, int32_t type, int32_t quality) {
    RenderFrameViews* views = ViewsOf(view);
    K7EffectCache* cache = K7EffectCache::Get();
    if (!views || !cache) return nullptr;
    return cache->GetProgram(views->GetFrame(), views->GetFrameNumber(), type, K7EffectStaticFeatures(), 0, quality,
                             "MakeMipLevel");
}

// A stored count wins; otherwise the full chain is counted by halving the longer side down to 1. A
// 256 x 64 target gives 256, 128, ... 1, which is 9 mips.
int32_t MipCount(const RenderTargetDesc& d) {
    if (d.mMipCount > 0) return d.mMipCount;
    int32_t n = 1;
    for (int32_t s = std::max(d.mWidth, d.mHeight); s > 1; s >>= 1)
        ++n;
    return n;
}

// The source mip (and slice) read as parameter 137, and the simple block's
// blur step (one source texel) and slice index.
K7EffectParameterGroup* SourceGroup(RenderView* view, int32_t target, int32_t mip, int32_t slice, int32_t width,
                                    int32_t height) {
    RenderFrameViews* views = ViewsOf(view);
    if (!views || !views->GetFrame()) return nullptr;
    // The mask names the parameters the group will hold, so it must be complete before the buffers
    // are allocated from it.
    K7EffectParameterMask mask;
    mask.Set(kBufferSimple);
    mask.Set(kPostInput0);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterList list;
    K7EffectParameterGroup* group = list.AllocateBuffers(views->GetFrame(), blocks, mask);
    if (!group) return nullptr;
    ResourceViewDesc source = ZeroResourceView();
    // The view is narrowed to one mip so a pass can read mip i - 1 of the same target it is
    // writing mip i of.
    source.mFirstMip = uint8_t(mip);
    source.mMipCount = 1;
    // A negative slice leaves the view's slice fields as ZeroResourceView set them; the block's
    // index then becomes 0.
    if (slice >= 0) {
        source.mFirstSlice = uint16_t(slice);
        source.mSliceCount = 1;
    }
    group->SetRenderTarget(kPostInput0, target, false, source);
    if (auto* block = static_cast<float*>(blocks[kBufferSimple])) {
        SimpleDrawDesc d;
        // The step is one texel of the source, not of the mip being written: a source 512 wide
        // gives 1/512. The max keeps the division off zero.
        d.mTextureMatrix0 = Vector4{1.0f / float(std::max(width, 1)), 1.0f / float(std::max(height, 1)), 0, 0};
        d.mIndex = uint32_t(std::max(slice, 0));
        FillBufferSimpleParameters(block, d);
    }
    return group;
}

// `keepContents`: the pass draws only part of the mip, whose other texels
// stay (no clear when the pass binds the mip, as a pass by default would).
RenderPass* MipPass(RenderView* view, RenderTargetRegistry* registry, int32_t target, int32_t mip, int32_t slice,
                    bool keepContents = false) {
    RenderPassParams p;
    p.mTargets.SetColor(target, 0, mip, slice);
    p.mSortMode = 1;
    if (keepContents) p.mbClearWhenTargetsChange = 0;
    return view->AddPass(p, registry);
}

GFXDrawCall* Draw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group) {
    // A pass that could not be added gives no draw, which callers see as null.
    return pass ? RenderUtility::DrawFullScreenPass(pass, program, group, K7RenderStateBlock::sDefault, 0) : nullptr;
}

}  // namespace

namespace RenderUtility {

bool ComputeMipMaps(RenderView* view, RenderTargetRegistry* registry, const RenderTargetReference& target,
                    int32_t quality) {
    RenderTargetDesc desc;
    if (!view || !registry || !registry->GetTargetDesc(desc, target.mId)) return false;
    const int32_t mips = MipCount(desc);
    if (mips <= 1) return true;
    K7EffectCacheProgram* a = Program(view, target.mbBlur ? kEffectMakeMipLevelBlurH : kEffectMakeMipLevel, quality);
    K7EffectCacheProgram* b = target.mbBlur ? Program(view, kEffectMakeMipLevelBlurV, quality) : nullptr;
    int32_t w = desc.mWidth, h = desc.mHeight;
    for (int32_t i = 1; i < mips; ++i) {
        // The size before halving is that of the source mip. Halving happens ahead of the null
        // checks, so a skipped mip does not upset the sizes of later ones; 5 goes to 2, then 1.
        const int32_t sw = w, sh = h;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        if (!target.mbBlur) {
            RenderPass* pass = MipPass(view, registry, target.mId, i, 0);
            if (!pass) continue;
            pass->SetName("Generate Mip %d", i);
            pass->AddTargetDependency(registry, target.mId);
            Draw(pass, a, SourceGroup(view, target.mId, i - 1, -1, sw, sh));
            continue;
        }
        // The blur's horizontal result goes to a transient of the destination's size with a single
        // mip, so the vertical pass does not read the mip it writes.
        RenderTargetDesc half = desc;
        half.mWidth = w;
        half.mHeight = h;
        half.mMipCount = 1;
        const int32_t transient = RenderView::AddTransientTarget(registry, half);
        RenderView::SetTransientTargetName(registry, transient, "ComputeMipMaps%d", i);
        const uint8_t flags[3] = {1, 1, 0};
        RenderView* sub = view->AddChildViewCopy(flags);
        if (sub) {
            sub->SetName("ComputeMipMaps%d SubView", i);
            if (RenderPass* pass = MipPass(sub, registry, transient, 0, 0)) {
                pass->SetName("Generate Mip %d", i);
                pass->AddTargetDependency(registry, target.mId);
                Draw(pass, a, SourceGroup(sub, target.mId, i - 1, -1, sw, sh));
            }
        }
        if (RenderPass* pass = MipPass(view, registry, target.mId, i, 0)) {
            pass->SetName("Generate Mip %d Pass1", i);
            pass->AddTargetDependency(registry, target.mId);
            pass->AddTargetDependency(registry, transient);
            // The vertical pass reads the transient's mip 0, so its texel step comes from w and h,
            // the already halved size, and not from sw and sh.
            Draw(pass, b, SourceGroup(view, transient, 0, -1, w, h));
        }
    }
    return true;
}

// Works like the plain path above, but reads and writes one slice and replaces the full-screen
// geometry with a quad per rectangle. The contents of each mip are kept, so texels outside the
// rectangles survive. An empty list is success with no passes.
bool GenerateArrayMips(RenderView* view, RenderTargetRegistry* registry, const RenderTargetReference& target,
                       int32_t slice, const float (*rectangles)[4], int32_t count, int32_t quality) {
    RenderTargetDesc desc;
    if (!view || !registry || !registry->GetTargetDesc(desc, target.mId)) return false;
    const int32_t mips = MipCount(desc);
    if (mips <= 1) return true;
    if (!rectangles || count <= 0) return true;
    RenderFrameViews* views = ViewsOf(view);
    if (!views) return true;
    // The quad pattern's shared index buffer bounds how many rectangles one draw can take.
    count = std::min(count, int32_t(kQuadIndexQuads));
    K7EffectCacheProgram* program = Program(view, kEffectMakeMipLevelArray, quality);
    int32_t w = desc.mWidth, h = desc.mHeight;
    for (int32_t j = 1; j < mips; ++j) {
        const int32_t sw = w, sh = h;
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        RenderPass* pass = MipPass(view, registry, target.mId, j, slice, true);
        if (!pass) continue;
        pass->SetName("Generate Array %d Mip %d", slice, j);
        pass->AddTargetDependency(registry, target.mId);
        GFXDrawCall* draw = Draw(pass, program, SourceGroup(view, target.mId, j - 1, slice, sw, sh));
        if (!draw) continue;
        DynamicDrawDataResult data;
        // Four vertices are taken per rectangle, and the indices come from the shared quad buffer,
        // so the corners below must follow its order around the quad.
        if (!DynamicDrawDataPool::AcquirePreset(views->GetDynamicDrawData(), views->GetFrame(), &data,
                                                kFullScreenPreset, uint32_t(4 * count), DynamicDrawData::eIndex_Shared) ||
            !data.mpVertexData) {
            draw->mPrimitiveType = 0;  // never submitted: without its rectangles it would cover the slice
            continue;
        }
        auto* v = static_cast<float*>(data.mpVertexData);
        for (int32_t r = 0; r < count; ++r) {
            const float x = rectangles[r][0], y = rectangles[r][1];
            const float corners[4][2] = {{x, y}, {x + rectangles[r][2], y}, {x + rectangles[r][2], y + rectangles[r][3]},
                                         {x, y + rectangles[r][3]}};
            for (const auto& c : corners) {
                // Texture coordinates become clip space with y flipped: (0, 0) maps to (-1, 1) and
                // (1, 1) to (1, -1). The coordinate itself is passed on unflipped to sample the
                // source mip at the same place.
                const float vertex[6] = {2.0f * c[0] - 1.0f, 1.0f - 2.0f * c[1], 0.5f, c[0], c[1], 0.0f};
                std::memcpy(v, vertex, sizeof vertex);
                // The pointer counts floats while the stride is in bytes, hence the division;
                // stepping by the stride lets a vertex be larger than the six floats written.
                v += data.mVertexStride / sizeof(float);
            }
        }
        draw->mpVertexState = data.mpVertexState;
        // The range ends at the last vertex, inclusive: 3 rectangles use vertices 0 to 11 and 18
        // indices, two triangles each.
        draw->SetVertexRange(0, uint16_t(4 * count - 1));
        draw->SetIndices(eGFXPlatformPrimitive_Triangles, 0, uint32_t(6 * count), 1);
    }
    return true;
}

bool GenerateAtlasRegionMips(RenderView* view, RenderTargetRegistry* registry, int32_t atlasTarget, int32_t page,
                             const float (*regions)[4], int32_t count, int32_t quality) {
    // The page serves as the array slice, and the blur flag is off because the array path does not
    // read it.
    return GenerateArrayMips(view, registry, {atlasTarget, false}, page, regions, count, quality);
}

}  // namespace RenderUtility

// Text geometry: the builder layers, finalizing blocks into vertices and
// runs, the texture subscriptions, the background box and the draws.
#include "gameengine/render/text/textgeometry.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/gfx/k7texturebase.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/text/rendertextdraw.h"
#include "gameengine/render/text/rendertextlayout.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"

namespace {

// Turns the glyph and image quads of a laid-out text into vertices and records the draw calls that
// show them. The layout fills two layers between BeginBuild and Finalize; Finalize writes the
// shadow layer and then the main layer into one vertex array, with one run for each texture of a
// layer. Draw walks the runs in that same order, so a running start index is enough to find each
// run's indices. The page tables link revealed characters to quads: a run shows as many quads as
// there are revealed positions holding its texture. The group draws its background first and then
// spends the revealed count block by block.
constexpr int32_t kQuadVertexKind = 11;       // position xyz, texture uv, colour
constexpr int32_t kBackgroundVertexKind = 1;  // position xy
constexpr int32_t kEffectSimple = 8;          // SceneSimple: the background
constexpr int32_t kEffectSimpleTexture = 9;   // SceneSimple_Texture: images
constexpr int32_t kEffectText = 60;           // SceneText: font pages
constexpr int32_t kEffectAlphaOnly = 61;      // SceneSimple_Texture_AlphaOnly: image shadows

uint8_t PackChannel(float v) {
    // NaN packs as 0.
    if (!(v > 0.0f)) return 0;
    // Values above 1, infinity included, leave here because converting a float outside the range
    // of uint8_t is undefined. Below 1 the product is truncated: 0.5 gives 127.5 and packs as 127.
    if (v >= 1.0f) return 255;
    return uint8_t(v * 255.0f);
}

// The text effects' one feature: the vertices carry colour.
K7EffectStaticFeatures TextFeatures() {
    // The token is resolved on the first call and the result kept, a negative one too. With a
    // negative index the feature set stays empty and the lookup goes on without vertex colour.
    static const int32_t feature = FindEffectFeatureByToken("VERTEX_COLOR");
    K7EffectStaticFeatures f;
    if (feature >= 0) f.Set(feature);
    return f;
}

// Null without a cache or a frame, or when the cache gives no program; callers take null as
// nothing to draw.
K7EffectCacheProgram* LookUp(RenderFrame* frame, int32_t effect, const K7EffectStaticFeatures& features) {
    K7EffectCache* cache = K7EffectCache::Get();
    if (!cache || !frame) return nullptr;
    return cache->GetProgram(frame, frame->GetFrameNumber(), effect, features, 0, -1, nullptr);
}

void SetPage(std::vector<K7Texture*>& pages, int32_t index, K7Texture* texture) {
    if (index >= 0 && size_t(index) < pages.size()) pages[size_t(index)] = texture;
}

}  // namespace

void PackTextGeometryColor(const Color& color, uint8_t out[4]) {
    out[0] = PackChannel(color.r);
    out[1] = PackChannel(color.g);
    out[2] = PackChannel(color.b);
    out[3] = PackChannel(color.a);
}

// ---- builder layers ----

void TextGeometryLayer::AddGlyph(K7Texture* page, const Font::GlyphInfo& glyph, const Handle<Font>& font,
                                 float lineHeight, float x, float y, float skew, const Color& color,
                                 float sizeFactor) {
    // A linear search keeps the list free of duplicates, which Finalize relies on when it copies
    // the shadow layer's fonts as they are.
    const bool known = std::any_of(mFontsUsed.begin(), mFontsUsed.end(),
                                   [&](const Handle<Font>& f) { return f == font; });
    if (!known) mFontsUsed.push_back(font);
    // The record keeps the address of the glyph, not a copy, so the glyph must stay in place until
    // Finalize has read it. Quads of one page keep the order in which they were added; a partly
    // revealed run draws its first quads, so glyphs have to be added in character order.
    mGlyphQuads[page].push_back({&glyph, lineHeight, x, y, skew, color, sizeFactor});
}

void TextGeometryLayer::AddImage(K7Texture* texture, float x, float y, float width, float height,
                                 const Color& color, float scale) {
    // A null texture is a valid key here: its quads form a run of their own, which takes up
    // indices but draws nothing.
    mImageQuads[texture].push_back({x, y, width, height, color, scale});
}

// Finalize measures both layers with this count before it writes, to share out the room in the
// index buffer.
uint32_t TextGeometryLayer::GetQuadCount() const {
    size_t n = 0;
    for (const auto& [page, quads] : mGlyphQuads)
        n += quads.size();
    for (const auto& [texture, quads] : mImageQuads)
        n += quads.size();
    return uint32_t(n);
}

// ---- blocks ----

TextGeometry::TextGeometry(int32_t chars, float minWidth, float minHeight, float extrudeX, float extrudeY,
                           uint32_t flags, IDeletedCallback* deleted)
    : mCharCount(std::max(0, chars)),
      mVertexCount(4 * std::max(0, chars)),
      mMinWidth(minWidth),
      mMinHeight(minHeight),
      mExtrudeX(extrudeX),
      mExtrudeY(extrudeY),
      mFlags(flags),
      mpDeleted(deleted) {}

// The textures' release callbacks are bound to this object, so they must be removed before it
// goes; otherwise a texture released later would call into a destroyed block.
TextGeometry::~TextGeometry() {
    mpBuilder.reset();
    Unsubscribe();
    mpVertexState = nullptr;
}

// Relies on mTextures holding exactly the textures that carry a callback of this block. Clearing
// the list makes a second call do nothing.
void TextGeometry::Unsubscribe() {
    for (K7Texture* texture : mTextures)
        texture->mReleaseCallbacks.RemoveMethod(this, &TextGeometry::OnTextureDeleted);
    mTextures.clear();
}

// A builder that already exists is reused with the quads it has, while both page tables start
// again from null. The count sizes only these tables; GetCharCount keeps the constructor's value.
// A negative count gives empty tables.
TextGeometry::Builder* TextGeometry::BeginBuild(int32_t chars) {
    if (!mpBuilder) mpBuilder = std::make_unique<Builder>();
    const size_t n = size_t(std::max(0, chars));
    mMainPages.assign(n, nullptr);
    mShadowPages.assign(n, nullptr);
    // The builder points at the block's own tables, so they outlive it and stay available to Draw
    // after Finalize drops the builder.
    mpBuilder->mpMainPages = &mMainPages;
    mpBuilder->mpShadowPages = &mShadowPages;
    return mpBuilder.get();
}

void TextGeometry::SetMainPage(int32_t index, K7Texture* texture) { SetPage(mMainPages, index, texture); }
void TextGeometry::SetShadowPage(int32_t index, K7Texture* texture) { SetPage(mShadowPages, index, texture); }

// Moves the caller's write pointer forward, so a second call continues where the first stopped.
// Glyph runs come before image runs, and within each kind the map orders them by texture pointer,
// not by position in the text. The budget is a copy, used up across both loops.
void TextGeometry::WriteLayer(const TextGeometryLayer& layer, std::vector<Run>& runs, TextGeometryVertex*& out,
                               uint32_t budget) {
    for (const auto& [page, all] : layer.mGlyphQuads) {
        const size_t n = std::min<size_t>(all.size(), budget);
        // An exhausted budget leaves no empty runs behind, since every later list is skipped here
        // too.
        if (n == 0) continue;
        budget -= uint32_t(n);
        const std::span<const TextGeometryGlyphQuad> quads(all.data(), n);
        for (const TextGeometryGlyphQuad& q : quads) {
            const Font::GlyphInfo& g = *q.mpGlyph;
            const float s = q.mSizeFactor, k = s * q.mSkew;
            // With mY 10, a line height of 20, a size factor of 1, a glyph offset of 4 and a glyph
            // height of 12, top is 10 + 20 - 4 = 26 and bottom is 14. The skew moves the top
            // corners right by k and the bottom corners left by k, so the glyph leans around its
            // middle height.
            const float top = q.mY + q.mLineHeight - s * g.mYOffset, bottom = top - s * g.mHeight;
            const float left = q.mX + s * g.mXOffset, right = left + s * g.mWidth;
            uint8_t c[4];
            PackTextGeometryColor(q.mColor, c);
            // Corners go top left, bottom left, bottom right, top right. Image quads below use the
            // same order because both kinds share one index pattern.
            const TextGeometryVertex v[4] = {
                {left + k, top, 0.0f, g.mGlyph.left, g.mGlyph.top, {c[0], c[1], c[2], c[3]}},
                {left - k, bottom, 0.0f, g.mGlyph.left, g.mGlyph.bottom, {c[0], c[1], c[2], c[3]}},
                {right - k, bottom, 0.0f, g.mGlyph.right, g.mGlyph.bottom, {c[0], c[1], c[2], c[3]}},
                {right + k, top, 0.0f, g.mGlyph.right, g.mGlyph.top, {c[0], c[1], c[2], c[3]}},
            };
            std::memcpy(out, v, sizeof v);
            out += 4;
        }
        // Six indices stand for the two triangles of a quad. The count comes from the quads kept
        // within the budget, so it matches the vertices written.
        runs.push_back({page, int32_t(6 * quads.size())});
    }
    for (const auto& [texture, all] : layer.mImageQuads) {
        const size_t n = std::min<size_t>(all.size(), budget);
        if (n == 0) continue;
        budget -= uint32_t(n);
        const std::span<const TextGeometryImageQuad> quads(all.data(), n);
        float uL = 0.0f, uR = 1.0f, vT = 0.0f, vB = 1.0f;
        if (texture) {
            // An image may cover only part of its texture: an offset of 0.25 and a scale of 0.5
            // sample from 0.25 to 0.75. Without a texture the full 0 to 1 range stands.
            uL = texture->mUVOffset.x;
            uR = uL + texture->mUVScale.x;
            vT = texture->mUVOffset.y;
            vB = vT + texture->mUVScale.y;
        }
        for (const TextGeometryImageQuad& q : quads) {
            // The position is the lower left corner, so scaling grows the image right and up: 100
            // by 50 at scale 0.5 covers 50 by 25 from mX, mY.
            const float w = q.mScale * q.mWidth, h = q.mScale * q.mHeight;
            uint8_t c[4];
            PackTextGeometryColor(q.mColor, c);
            const TextGeometryVertex v[4] = {
                {q.mX, q.mY + h, 0.0f, uL, vT, {c[0], c[1], c[2], c[3]}},
                {q.mX, q.mY, 0.0f, uL, vB, {c[0], c[1], c[2], c[3]}},
                {q.mX + w, q.mY, 0.0f, uR, vB, {c[0], c[1], c[2], c[3]}},
                {q.mX + w, q.mY + h, 0.0f, uR, vT, {c[0], c[1], c[2], c[3]}},
            };
            std::memcpy(out, v, sizeof v);
            out += 4;
        }
        runs.push_back({texture, int32_t(6 * quads.size())});
    }
}

// Without a builder the call returns at once and leaves the last result untouched, so a second
// Finalize in a row is harmless.
void TextGeometry::Finalize(RenderFrame* frame) {
    if (!mpBuilder) return;
    // The old subscriptions go before the runs are rebuilt; the end of this method subscribes
    // afresh to the textures of the new runs.
    Unsubscribe();
    mMainRuns.clear();
    mShadowRuns.clear();
    // The shared index buffer covers 16384 quads. A block beyond them (a
    // single line of more characters than a block holds) keeps the main
    // layer's first quads and lets the shadow go first.
    const uint32_t limit = RenderUtility::kQuadIndexQuads;
    const uint32_t mainQuads = mpBuilder->mMain.GetQuadCount(), shadowQuads = mpBuilder->mShadow.GetQuadCount();
    const uint32_t keepMain = std::min(mainQuads, limit);
    // The subtraction can't wrap, as keepMain is at most the limit. With 16000 main quads and 1000
    // shadow quads, the main layer keeps all of its own and the shadow gets 16384 - 16000 = 384.
    const uint32_t keepShadow = std::min(shadowQuads, limit - keepMain);
    if (keepMain < mainQuads || keepShadow < shadowQuads)
        RenderLog("a text block of %u quads keeps the %u of the quad index buffer", mainQuads + shadowQuads, limit);
    mVertexCount = int32_t(4 * (keepMain + keepShadow));
    mWrittenVertexCount = 0;
    mVertices.assign(size_t(mVertexCount), TextGeometryVertex{});
    if (mVertexCount > 0) {
        TextGeometryVertex* out = mVertices.data();
        // The shadow must be written first: Draw starts at index 0 with the shadow runs and
        // carries the start index on into the main runs.
        WriteLayer(mpBuilder->mShadow, mShadowRuns, out, keepShadow);
        WriteLayer(mpBuilder->mMain, mMainRuns, out, keepMain);
        mWrittenVertexCount = int32_t(out - mVertices.data());
        if (frame) {
            // The vertex state is made once and kept for later builds, so the index buffer is
            // attached only here. Without a frame none is made, and a block that has none yet
            // records no draws.
            if (!mpVertexState) {
                mpVertexState = new K7GFXVertexState();
                mpVertexState->FindOrAddIndexBuffer(RenderUtility::GetQuadIndexBuffer());
            }
            if (void* mapped = mpVertexState->MapDynamicVertexBuffer(frame, kQuadVertexKind, uint32_t(mVertexCount)))
                std::memcpy(mapped, mVertices.data(), mVertices.size() * sizeof(TextGeometryVertex));
        }
    }
    // The union of both layers' fonts has to be taken before the builder is dropped, since the
    // lists live in it. Draw marks these fonts as used in each frame it draws.
    mFontsUsed = mpBuilder->mShadow.mFontsUsed;
    for (const Handle<Font>& font : mpBuilder->mMain.mFontsUsed)
        if (std::none_of(mFontsUsed.begin(), mFontsUsed.end(), [&](const Handle<Font>& f) { return f == font; }))
            mFontsUsed.push_back(font);
    mpBuilder.reset();
    for (const std::vector<Run>* runs : {&mShadowRuns, &mMainRuns})
        for (const Run& run : *runs)
            if (run.mpTexture && std::find(mTextures.begin(), mTextures.end(), run.mpTexture) == mTextures.end()) {
                // A texture used by several runs or by both layers is subscribed to once, so the
                // single removal in Unsubscribe or OnTextureDeleted matches it.
                mTextures.push_back(run.mpTexture);
                run.mpTexture->mReleaseCallbacks.Add(MakeMethodDelegate(this, &TextGeometry::OnTextureDeleted));
            }
}

// The owner is told first, while the runs and page tables still name the texture, and it is told
// even when the block holds no subscription to it. Indices and vertices stay as they are, so the
// start positions of the other runs don't move.
void TextGeometry::OnTextureDeleted(K7Texture* texture) {
    if (mpDeleted) mpDeleted->OnDeleted(texture);
    auto it = std::find(mTextures.begin(), mTextures.end(), texture);
    if (it == mTextures.end()) return;
    mTextures.erase(it);
    texture->mReleaseCallbacks.RemoveMethod(this, &TextGeometry::OnTextureDeleted);
    // The block no longer points at the texture: its runs and tables forget it.
    for (std::vector<Run>* runs : {&mShadowRuns, &mMainRuns})
        for (Run& run : *runs)
            if (run.mpTexture == texture) run.mpTexture = nullptr;
    for (std::vector<K7Texture*>* pages : {&mMainPages, &mShadowPages})
        std::replace(pages->begin(), pages->end(), texture, static_cast<K7Texture*>(nullptr));
}

// For pages A, B, A, null and texture A, 3 shown characters reveal 2 quads and 2 shown reveal 1.
// The null test matters: a cleared run would otherwise match every position that has no texture.
int32_t TextGeometry::CountVisible(const std::vector<K7Texture*>& pages, const K7Texture* texture, int32_t shown,
                                  int32_t quads) {
    // A deleted texture's run draws nothing until the owner rebuilds.
    if (!texture) return 0;
    // Clamping lets callers pass a negative count or one beyond the table.
    const size_t n = size_t(std::clamp<int32_t>(shown, 0, int32_t(pages.size())));
    int32_t visible = 0;
    for (size_t i = 0; i < n && visible < quads; ++i)
        visible += pages[i] == texture ? 1 : 0;
    return visible;
}

// The start index moves on by the whole run, however little of it was drawn: after a run of 10
// quads with 3 visible, the next run still starts at index 60. It is shared between the shadow and
// main calls, so both must be made in buffer order.
int32_t TextGeometry::DrawRuns(TextDraw::Setup& setup, const TextGeometryDrawDesc& desc,
                               const std::vector<Run>& runs, const std::vector<K7Texture*>& pages, int32_t shown,
                               int32_t* startIndex, bool shadow) {
    const K7EffectStaticFeatures features = TextFeatures();
    int32_t draws = 0;
    for (const Run& run : runs) {
        const int32_t visible = CountVisible(pages, run.mpTexture, shown, run.mIndexCount / 6);
        if (visible > 0) {
            // Coverage pages use the text effect in either layer; the shadow flag decides only
            // between the two image effects.
            const int32_t effect = TextFonts::IsCoveragePage(run.mpTexture) ? kEffectText
                                   : shadow                                  ? kEffectAlphaOnly
                                                                             : kEffectSimpleTexture;
            K7EffectCacheProgram* program = LookUp(setup.mpFrame, effect, features);
            if (program) {
                // The glyph and image colours are in the vertices, so the draw's own colour stays
                // white and carries just the alpha multiplier.
                const Color white{1, 1, 1, desc.mTextAlpha};
                if (GFXDrawCall* draw = TextDraw::Add(setup, program, mpVertexState.get(), desc.mWorld, white,
                                                      run.mpTexture)) {
                    // Finalize keeps at most 16384 quads, so the last vertex is at most 65535 and
                    // fits 16 bits. Draw has already returned for a block without written
                    // vertices, so the subtraction stays above zero.
                    draw->SetVertexRange(0, uint16_t(mVertexCount - 1));
                    draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, uint32_t(*startIndex), 2 * visible, 1);
                    ++draws;
                }
            }
        }
        *startIndex += run.mIndexCount;
    }
    return draws;
}

int32_t TextGeometry::Draw(TextDraw::Setup& setup, const TextGeometryDrawDesc& desc) {
    // The text effect is required for the whole block: without it not even image quads are drawn.
    if (!setup.mpFrame || !LookUp(setup.mpFrame, kEffectText, TextFeatures())) return 0;
    if (!mpVertexState) return 0;
    mpVertexState->UseInFrame(setup.mpFrame);
    if (mWrittenVertexCount == 0) return 0;
    // Fonts are marked even when no character is revealed yet; a handle whose font is gone is
    // passed over.
    for (const Handle<Font>& font : mFontsUsed)
        if (Font* f = font.GetObject()) f->MarkUsedInFrame(setup.mpFrame);
    const int32_t shown = desc.mEnd - desc.mFirst;
    int32_t start = 0, draws = 0;
    if (!mShadowRuns.empty()) draws += DrawRuns(setup, desc, mShadowRuns, mShadowPages, shown, &start, true);
    draws += DrawRuns(setup, desc, mMainRuns, mMainPages, shown, &start, false);
    return draws;
}

// ---- the group ----

const uint16_t TextGeometryGroup::kBackgroundIndices[42] = {
    0, 1, 3, 3, 1, 4, 2, 3, 6,  6, 3,  7,  7, 3, 4, 7, 4, 8, 8, 4, 5,
    8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};

TextGeometryGroup::TextGeometryGroup(int32_t, float minWidth, float minHeight, float extrudeX, float extrudeY,
                                     uint32_t flags)
    : mMinWidth(minWidth), mMinHeight(minHeight), mExtrudeX(extrudeX), mExtrudeY(extrudeY), mFlags(flags) {}

TextGeometryGroup::~TextGeometryGroup() { Clear(); }

// Null is ignored. Blocks must be added in text order, because Draw hands out the revealed
// characters in the order of this list.
void TextGeometryGroup::Add(std::unique_ptr<TextGeometry> block) {
    if (block) mBlocks.push_back(std::move(block));
}

// Each block's destructor removes its texture callbacks, so the textures in its list must still
// exist when this runs.
void TextGeometryGroup::Clear() {
    while (!mBlocks.empty())
        mBlocks.pop_back();
    mBlocks.shrink_to_fit();
    mpBackgroundState = nullptr;
}

void TextGeometryGroup::BuildBackground(RenderFrame* frame, float a, float b, float e, float f) {
    mLowerLeft = Vector2(a, e);
    mUpperRight = Vector2(b, f);
    // Without the flag the extents are the box as given: neither the minimum size nor the
    // extrusion applies.
    if (!(mFlags & eFlag_Background)) return;
    // The plain text object's box grows by the same rule (its flags are these).
    GrowTextBoxToMinimum(mFlags, mMinWidth, mMinHeight, a, b, e, f);
    const float X = mExtrudeX, Y = mExtrudeY;
    // The order is fixed by kBackgroundIndices. Vertices 3, 4, 7 and 8 are the corners of the
    // inner box, and the others push its sides out by X or Y. For a box from 0 to 10 across and 0
    // to 4 up with both extrusions 1, vertex 0 is (-1, 4), vertex 2 is (0, 5) and vertex 3 is (0,
    // 4), and triangle 2, 0, 3 bevels that corner.
    const float box[2 * kBackgroundVertices] = {a - X, f, a - X, e,     a, f + Y, a, f,     a,     e,     a, e - Y,
                                                b,     f + Y, b, f, b, e, b, e - Y, b + X, f, b + X, e};
    std::copy(std::begin(box), std::end(box), mBackground);
    if (frame) {
        if (!mpBackgroundState) {
            mpBackgroundState = new K7GFXVertexState();
            mpBackgroundState->FindOrAddIndexBuffer(RenderUtility::GetTextBoxIndexBuffer());
        }
        if (void* out = mpBackgroundState->MapDynamicVertexBuffer(frame, kBackgroundVertexKind, kBackgroundVertices))
            std::memcpy(out, box, sizeof box);
    }
    mLowerLeft = Vector2(a - X, e - Y);
    mUpperRight = Vector2(b + X, f + Y);
}

int32_t TextGeometryGroup::Draw(RenderView* view, Scene*, Camera* camera, const TextGeometryDrawDesc& desc) {
    if (!camera) return 0;
    const Matrix4 viewMatrix = camera->GetViewMatrix();
    const Matrix4 projection = camera->GetProjectionMatrix();
    return Draw(view, viewMatrix, projection, desc);
}

int32_t TextGeometryGroup::Draw(RenderView* view, const Matrix4& viewMatrix, const Matrix4& projection,
                                const TextGeometryDrawDesc& desc) {
    RenderPass* pass = view ? view->GetPass(desc.mPassIndex) : nullptr;
    TextDraw::Setup setup;
    if (!TextDraw::Begin(&setup, pass, viewMatrix, projection)) return 0;
    // This program is required even when the group has no background, so without it the text isn't
    // drawn either.
    K7EffectCacheProgram* simple = LookUp(setup.mpFrame, kEffectSimple, K7EffectStaticFeatures());
    if (!simple) return 0;
    // Set before the first Add, since the background and all blocks record through this one setup.
    setup.mState = desc.mRenderState;
    setup.mLayer = desc.mRenderLayer;
    int32_t draws = 0;
    if ((mFlags & eFlag_Background) && mpBackgroundState) {
        Color c = desc.mBackgroundColor;
        if (RenderConfig::UseLinearColor()) c.GammaToLinear();
        // The multiplier is applied after the colour conversion, so it scales the final alpha
        // directly.
        c.a *= desc.mBackgroundAlpha;
        mpBackgroundState->UseInFrame(setup.mpFrame);
        if (GFXDrawCall* draw = TextDraw::Add(setup, simple, mpBackgroundState.get(), desc.mWorld, c, nullptr)) {
            draw->SetVertexRange(0, kBackgroundVertices - 1);
            draw->SetPrimitives(eGFXPlatformPrimitive_Triangles, 0, kBackgroundTriangles, 1);
            ++draws;
        }
    }
    // Text draws follow the background's sort position (the setup counts them).
    int32_t remaining = desc.mEnd - desc.mFirst;
    for (const auto& block : mBlocks) {
        TextGeometryDrawDesc part = desc;
        part.mFirst = 0;
        // With 12 characters revealed over three blocks of 5, the parts end at 5, 5 and 2. Once
        // the count is used up it turns negative, and the clamp to 0 keeps later blocks hidden.
        part.mEnd = std::min(std::max(remaining, 0), block->GetCharCount());
        draws += block->Draw(setup, part);
        remaining -= block->GetCharCount();
    }
    return draws;
}

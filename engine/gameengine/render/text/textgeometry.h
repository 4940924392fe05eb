// Text geometry: the GPU quads of a laid-out text.
//
// TextGeometry holds one block of characters (at most kMaxBlockChars): one
// quad per visible glyph or inline image, in two layers (a drop-shadow layer
// drawn under the main layer), grouped into runs by the texture they sample
// (glyph-cache pages, prebuilt font pages, image textures). A block is built
// once: BeginBuild gives the builder whose two TextGeometryLayers the inline
// boxes add their quads to (recording the texture of every character
// position in the layer's page table), then Finalize writes the vertices
// (24 bytes each, over the shared quad index buffer) into frame memory and
// drops the builder. Drawing a block only records draw calls: one per run,
// limited to the quads of the characters currently revealed.
//
// TextGeometryGroup owns the blocks of one text and its optional background
// box (twelve vertices, fourteen triangles) and draws them in order.
//
// A block keeps raw pointers to its textures: it subscribes to each
// texture's release callbacks and tells its owner (IDeletedCallback) when
// one goes, forgetting it. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/render/gfx/k7renderstateblock.h"
#include "gameengine/render/text/font.h"

class Camera;
class Scene;
class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class RenderView;
namespace TextDraw {
struct Setup;
}

// One corner of a text quad, as the vertex buffer holds it.
struct TextGeometryVertex {
    float mX, mY, mZ;  // mZ is always 0
    float mU, mV;
    uint8_t mColor[4];  // R, G, B, A
};
static_assert(sizeof(TextGeometryVertex) == 24, "text vertices are 24 bytes");

// Each channel clamped to 0..1, times 255, truncated.
void PackTextGeometryColor(const Color& color, uint8_t out[4]);

// A glyph quad as the layout adds it.
struct TextGeometryGlyphQuad {
    const Font::GlyphInfo* mpGlyph;
    float mLineHeight;  // the font's line height at the glyph scale
    float mX, mY;       // pen position and the line's reference level
    float mSkew;
    Color mColor;
    float mSizeFactor;
};

// An inline image quad as the layout adds it; width and height are the
// texture's pixel size.
struct TextGeometryImageQuad {
    float mX, mY, mWidth, mHeight;
    Color mColor;
    float mScale;
};

// The quads of one layer while a block is built.
class TextGeometryLayer {
public:
    // The font is remembered among the layer's fonts; the record joins the
    // page's quads. The caller stores the page in the layer's page table.
    void AddGlyph(K7Texture* page, const Font::GlyphInfo& glyph, const Handle<Font>& font, float lineHeight,
                  float x, float y, float skew, const Color& color, float sizeFactor);
    void AddImage(K7Texture* texture, float x, float y, float width, float height, const Color& color,
                  float scale);
    uint32_t GetQuadCount() const;

    std::vector<Handle<Font>> mFontsUsed;  // each font once
    std::map<K7Texture*, std::vector<TextGeometryGlyphQuad>> mGlyphQuads;
    std::map<K7Texture*, std::vector<TextGeometryImageQuad>> mImageQuads;
};

// What a text's draw is recorded with: the text object fills it per view.
struct TextGeometryDrawDesc {
    Symbol mName;                       // debug label of the text
    K7RenderStateBlock mRenderState;    // first sort key of every draw
    int32_t mRenderLayer = 0;           // second sort key of every draw
    int32_t mPassIndex = 10;
    Matrix4 mWorld;
    Color mBackgroundColor{0, 0, 0, 1};
    float mTextAlpha = 1.0f;        // text alpha multiplier
    float mBackgroundAlpha = 1.0f;  // background alpha multiplier
    float mDistanceFieldSmoothness = 0.0f;
    int32_t mFirst = 0, mEnd = 0;   // the revealed characters
};

class TextGeometry {
public:
    // Two quads a character (main and shadow) stay within the shared index
    // buffer's 16384 quads.
    static constexpr int32_t kMaxBlockChars = 5451;

    class IDeletedCallback {
    public:
        virtual ~IDeletedCallback() = default;
        // A texture the block uses is being deleted.
        virtual void OnDeleted(K7Texture* texture) = 0;
    };

    struct Run {
        K7Texture* mpTexture;
        int32_t mIndexCount;  // 6 per quad
    };

    // Kept between BeginBuild and Finalize.
    struct Builder {
        TextGeometryLayer mMain;
        TextGeometryLayer mShadow;
        std::vector<K7Texture*>* mpMainPages = nullptr;
        std::vector<K7Texture*>* mpShadowPages = nullptr;
    };

    TextGeometry(int32_t chars, float minWidth, float minHeight, float extrudeX, float extrudeY, uint32_t flags,
                 IDeletedCallback* deleted);
    ~TextGeometry();
    TextGeometry(const TextGeometry&) = delete;
    TextGeometry& operator=(const TextGeometry&) = delete;

    // The builder (made when there is none); both page tables sized to the
    // character count, every entry null.
    Builder* BeginBuild(int32_t chars);
    // The builder's layers while building, else null.
    TextGeometryLayer* GetMainLayer() { return mpBuilder ? &mpBuilder->mMain : nullptr; }
    TextGeometryLayer* GetShadowLayer() { return mpBuilder ? &mpBuilder->mShadow : nullptr; }
    // A character position's texture in a layer; positions outside the
    // table are ignored.
    void SetMainPage(int32_t index, K7Texture* texture);
    void SetShadowPage(int32_t index, K7Texture* texture);
    // The builder into vertices in frame memory (none without a frame), runs,
    // the font set and the texture subscriptions; the builder is deleted.
    void Finalize(RenderFrame* frame);
    // The block's draws of the revealed range into the setup's pass, from
    // the setup's sort position on; the number recorded.
    int32_t Draw(TextDraw::Setup& setup, const TextGeometryDrawDesc& desc);
    // The release callback each used texture holds.
    void OnTextureDeleted(K7Texture* texture);
    // How many of a run's quads the first `shown` characters of its layer
    // reveal: those of the positions holding the run's texture, at most the
    // run's quads (none for a run whose texture is gone).
    static int32_t CountVisible(const std::vector<K7Texture*>& pages, const K7Texture* texture, int32_t shown,
                                int32_t quads);

    int32_t GetCharCount() const { return mCharCount; }
    // Test double's entry: the engine never asks; tests count a block's vertices.
    int32_t GetVertexCount() const { return mVertexCount; }
    // Test double's entry: the engine never asks; tests count the vertices written.
    int32_t GetWrittenVertexCount() const { return mWrittenVertexCount; }
    // Test double's entry: the engine never asks; tests read the main layer's runs.
    const std::vector<Run>& GetMainRuns() const { return mMainRuns; }
    // Test double's entry: the engine never asks; tests read the shadow layer's runs.
    const std::vector<Run>& GetShadowRuns() const { return mShadowRuns; }
    // Test double's entry: the engine never asks; tests read the main layer's pages.
    const std::vector<K7Texture*>& GetMainPages() const { return mMainPages; }
    // Test double's entry: the engine never asks; tests read the shadow layer's pages.
    const std::vector<K7Texture*>& GetShadowPages() const { return mShadowPages; }
    // Test double's entry: the engine never asks; tests read the textures a block draws with.
    const std::vector<K7Texture*>& GetTextures() const { return mTextures; }
    // The vertices the last finalize wrote, shadow layer first.
    // Test double's entry: the engine never asks; tests read the vertices.
    const std::vector<TextGeometryVertex>& GetVertices() const { return mVertices; }

private:
    // At most `budget` quads of the layer, in buffer order.
    void WriteLayer(const TextGeometryLayer& layer, std::vector<Run>& runs, TextGeometryVertex*& out,
                    uint32_t budget);
    void Unsubscribe();
    int32_t DrawRuns(TextDraw::Setup& setup, const TextGeometryDrawDesc& desc, const std::vector<Run>& runs,
                     const std::vector<K7Texture*>& pages, int32_t shown, int32_t* startIndex, bool shadow);

    int32_t mCharCount;
    int32_t mVertexCount;
    int32_t mWrittenVertexCount = 0;
    float mMinWidth, mMinHeight, mExtrudeX, mExtrudeY;
    uint32_t mFlags;
    std::unique_ptr<Builder> mpBuilder;
    Ptr<K7GFXVertexState> mpVertexState;
    std::vector<Handle<Font>> mFontsUsed;
    std::vector<Run> mMainRuns, mShadowRuns;
    std::vector<K7Texture*> mMainPages, mShadowPages;
    IDeletedCallback* mpDeleted;
    std::vector<K7Texture*> mTextures;  // each subscribed to, each once
    std::vector<TextGeometryVertex> mVertices;
};

class TextGeometryGroup {
public:
    // The text objects' flags (eTextFlag_*, rendertextlayout.h) of the same bits.
    enum : uint32_t {
        eFlag_Left = 0x1,
        eFlag_Centered = 0x2,
        eFlag_Right = 0x4,
        eFlag_Top = 0x8,
        eFlag_Middle = 0x10,
        eFlag_Bottom = 0x20,
        eFlag_Background = 0x80,
    };
    static constexpr int32_t kBackgroundVertices = 12;
    static constexpr int32_t kBackgroundTriangles = 14;
    // The background's triangles over its twelve vertices.
    static const uint16_t kBackgroundIndices[42];

    // The character total is not kept.
    TextGeometryGroup(int32_t chars, float minWidth, float minHeight, float extrudeX, float extrudeY,
                      uint32_t flags);
    ~TextGeometryGroup();
    TextGeometryGroup(const TextGeometryGroup&) = delete;
    TextGeometryGroup& operator=(const TextGeometryGroup&) = delete;

    // Appends a finalized block.
    void Add(std::unique_ptr<TextGeometry> block);
    // The text box; with the background flag grown to the minimum size, the
    // bevelled box written (into frame memory with a frame) and the text box
    // then including the extrusion.
    void BuildBackground(RenderFrame* frame, float left, float right, float bottom, float top);
    // The background and each block's revealed characters into the view's
    // pass; the number of draws recorded.
    int32_t Draw(RenderView* view, const Matrix4& viewMatrix, const Matrix4& projection,
                 const TextGeometryDrawDesc& desc);
    // The same through the camera the text is placed for (its view and
    // projection matrices); nothing without a camera. The scene is the
    // view's, which the draws take no more of.
    int32_t Draw(RenderView* view, Scene* scene, Camera* camera, const TextGeometryDrawDesc& desc);
    // Deletes the blocks, last first, and drops the background.
    void Clear();

    // Test double's entry: the engine never asks; tests read a group's blocks.
    const std::vector<std::unique_ptr<TextGeometry>>& GetBlocks() const { return mBlocks; }
    const Vector2& GetLowerLeft() const { return mLowerLeft; }
    const Vector2& GetUpperRight() const { return mUpperRight; }
    // The background's twelve vertices (x, y) as last built.
    // Test double's entry: the engine never asks; tests read the background's corners.
    const float* GetBackgroundVertices() const { return mBackground; }

private:
    float mMinWidth, mMinHeight, mExtrudeX, mExtrudeY;
    uint32_t mFlags;
    Ptr<K7GFXVertexState> mpBackgroundState;
    std::vector<std::unique_ptr<TextGeometry>> mBlocks;
    Vector2 mLowerLeft{0, 0}, mUpperRight{0, 0};
    float mBackground[2 * kBackgroundVertices] = {};
};

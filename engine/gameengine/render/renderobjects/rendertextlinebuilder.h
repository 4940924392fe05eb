// The markup text layout as the dialog text 2.0 object uses it, until the
// text module proper exists: TextLineBuilder keeps the settings the object
// writes and lays the text out through the installed layout function
// (without one a layout has no page); pages of lines of inline boxes
// (IInlineBox) that emit glyph quads; TextGeometry, one batch of glyph
// vertices, and TextGeometryList, a page's batches with the bevelled
// background box, which records the draws of a view. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/color.h"
#include "gameengine/core/handle.h"
#include "gameengine/core/matrix4.h"
#include "gameengine/core/ptr.h"
#include "gameengine/core/string.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/render/k7renderstateblock.h"

class K7GFXVertexState;
class K7Texture;
class RenderFrame;
class RenderView;

// A run of the layout: glyphs, an image or a space, placed on a line.
class IInlineBox {
public:
    virtual ~IInlineBox() = default;
    // Writes the box's glyph quads (five floats a vertex, four a glyph)
    // from glyph `firstGlyph` of the batch memory on.
    virtual void Emit(RenderFrame* frame, float x, float baselineY, int32_t lineIndex, int32_t firstGlyph,
                      float* vertices) = 0;
    virtual int32_t GetGlyphCount() const = 0;
    virtual float GetWidth() const = 0;
};

class TextLineBuilder {
public:
    struct Line {
        float mWidth = 0, mHeight = 0, mBaselineHeight = 0;
        int32_t mIndex = 0;
        int32_t mGlyphCount = 0;
        String mText;
        std::vector<std::unique_ptr<IInlineBox>> mBoxes;
    };
    struct Page {
        float mHeight = 0;
        int32_t mGlyphCount = 0;
        std::vector<Line> mLines;
    };
    // Fills mPages from the settings at mGlyphScale.
    using LayoutFunction = void (*)(TextLineBuilder& builder);
    static void SetLayoutFunction(LayoutFunction function);

    // Store the value when it differs, mark the builder unbuilt, and say whether it changed.
    bool SetText(const String& text);
    bool SetDialog(const HandleBase& dlg);
    // The given text and no dialog for a query; the previous ones out.
    void SwapText(const String& text, HandleBase* previousDialog, String* previousText);
    void MarkUnbuilt() { mbBuilt = false; }
    bool IsBuilt() const { return mbBuilt; }

    // Lays the text out when unbuilt; with shrink-to-fit again at glyph
    // scales 1.0 - 0.05 k while there is more than one page and the scale is
    // above the minimum.
    void EnsureBuilt();
    int32_t GetPageCount();
    uint32_t GetLineCount();
    void GetLineTexts(DCArray<String>& out);
    int32_t GetTotalGlyphCount();
    // The page a reveal fraction falls on; each page's share is its glyphs' share.
    int32_t GetPageForProgress(float fraction);
    // 1.0 from the last page on.
    float GetPageStartFraction(int32_t page);
    void GetPageRange(int32_t page, float fraction, float speed, int32_t* first, int32_t* end);
    const Page* GetPage(int32_t page) const;

    // Settings the object writes.
    float mLeading = 1.0f;
    float mWrapWidth = 0.0f;
    int32_t mLineLimit = 0;
    int32_t mAlignment = 0;  // 0 left, 1 centred, 2 right, 3 none
    HandleBase mhFont;
    float mKerning = 1.0f;
    float mSkew = 0.0f;
    Color mTextColor{1, 1, 1, 1};
    Color mImageColor{1, 1, 1, 1};
    Color mShadowColor{0, 0, 0, 1};
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;
    String mText;
    HandleBase mhDialog;
    String mNodeName;
    bool mbDialogSourceDirty = false;
    bool mbRightToLeft = false;
    bool mbShrinkToFit = false;
    float mShrinkMinScale = 0.1f;

    std::vector<Page> mPages;

private:
    bool mbBuilt = false;
};

// What a batch tells its owner when a texture it draws is deleted.
class TextGeometryDeletedCallback {
public:
    virtual ~TextGeometryDeletedCallback() = default;
    virtual void OnTextureDeleted() = 0;
};

// The draw parameters of one view.
struct TextDrawParams {
    Symbol mName;
    K7RenderStateBlock mRenderState;
    int32_t mPassIndex = 10;
    int32_t mRenderLayer = 0;
    Matrix4 mWorld;
    Color mBackgroundColor;
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    float mDistanceFieldSmoothness = 0.0f;
    int32_t mFirstGlyph = 0;
    int32_t mEndGlyph = 0;
};

class TextGeometry {
public:
    static constexpr uint32_t kGlyphFloats = 5;
    TextGeometry(int32_t glyphs, float minWidth, float minHeight, float extrudeX, float extrudeY,
                 uint32_t flags, TextGeometryDeletedCallback* deleted);
    ~TextGeometry();
    float* MapVertices(int32_t glyphs);
    // The vertices into frame memory of the batch's vertex state.
    void Finish(RenderFrame* frame);
    int32_t GetGlyphCount() const { return mGlyphs; }
    int32_t mFirstGlyph = 0;  // over the page
    K7Texture* mpTexture = nullptr;
    TextGeometryDeletedCallback* mpDeleted = nullptr;
    Ptr<K7GFXVertexState> mpVertexState;

private:
    int32_t mGlyphs;
    std::vector<float> mVertices;
};

class TextGeometryList {
public:
    TextGeometryList(int32_t glyphs, float minWidth, float minHeight, float extrudeX, float extrudeY,
                     uint32_t flags);
    ~TextGeometryList();
    void Add(std::unique_ptr<TextGeometry> batch);
    // Stores the box; with the background flag grows it to the minimum size
    // and writes the 12-vertex bevelled box, the bounds then including the
    // extrusion.
    void BuildBackground(RenderFrame* frame, float minX, float maxX, float minY, float maxY);
    void Clear();
    // The background draw and each batch's visible glyphs into the view's pass.
    // Returns the draws recorded.
    int32_t Draw(RenderView* view, const Matrix4& viewMatrix, const Matrix4& projection,
                 const TextDrawParams& params);

    const std::vector<std::unique_ptr<TextGeometry>>& GetBatches() const { return mBatches; }
    float mBounds[4] = {0, 0, 0, 0};  // min x, min y, max x, max y
    float mBackground[24] = {};
    float mExtrudeX, mExtrudeY;

private:
    int32_t mGlyphs;
    float mMinWidth, mMinHeight;
    uint32_t mFlags;
    std::vector<std::unique_ptr<TextGeometry>> mBatches;
    Ptr<K7GFXVertexState> mpBackgroundState;
};

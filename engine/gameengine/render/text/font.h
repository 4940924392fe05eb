// Font: the bitmap-font resource ("font") every drawn text uses. A prebuilt
// font carries its glyph records and its own texture pages; a runtime font
// carries a TrueType/OpenType file and rasterizes glyphs on demand, at its
// preferred pixel sizes, into the pages of the one glyph cache all runtime
// fonts share (render/text/glyphcache.h). Both answer the same questions:
// the glyph record of a code point at a scale (a size factor where 1 means
// mBasePointSize pixels), the record's size factor, the line height and base
// at a scale, and the page texture of a glyph. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/animation/values/singlevalue.h"
#include "gameengine/app/shell/input/inputstandins.h"
#include "gameengine/core/data/binarybuffer.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/gfx/k7renderresource.h"
#include "gameengine/render/text/rendertextfont.h"

class Font;
class FontSize;
class K7Texture;
class RenderFrame;
class MetaClassDescription;
struct MetaMemberDescription;

// A rectangle by its four edges.
template <class T>
struct TRect {
    T left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const TRect&) const = default;
};

// The font's own texture pages: whole textures held by the font, each one
// created, read and written by the texture's own operations. Textures are
// render resources that never move or copy, so the array keeps each one in
// a block of its own; the stored form and the description are those of every
// engine array (the count, then each element in an anonymous object; the
// members mSize and mCapacity and the array's operations).
template <>
class DCArray<K7Texture> : public ContainerBase<DCArray<K7Texture>, K7Texture> {
public:
    DCArray() = default;
    DCArray(const DCArray&) = delete;
    DCArray& operator=(const DCArray&) = delete;
    // Every page is released through the render resources' destruction.
    ~DCArray() override;

    void* GetElement(int32_t index) override;
    void RemoveElement(int32_t index) override;
    void AddElement(int32_t index, const void* key, const void* value, MetaClassDescription* valueType) override;
    void SetElement(int32_t index, const void* key, const void* value, MetaClassDescription* valueType) override;
    void ClearElements() override { Clear(); }

    // A new empty texture appended; null when it cannot be made.
    K7Texture* AddDefault();
    void Clear();

    int32_t GetSize() const { return int32_t(mPages.size()); }
    // Specified with no engine user named.
    bool IsEmpty() const { return mPages.empty(); }
    K7Texture& operator[](int32_t index) { return *mPages[size_t(index)]; }
    // Specified with no engine user named.
    const K7Texture& operator[](int32_t index) const { return *mPages[size_t(index)]; }

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_ObjectCrc(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_Equivalence(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                             void* userData);
    static int32_t MetaOperation_PreloadDependentResources(void* object, MetaClassDescription* d,
                                                           MetaMemberDescription* m, void* userData);

    // The described members, kept with the pages.
    int32_t mSize = 0;
    int32_t mCapacity = 0;

private:
    void SyncCounts() {
        mSize = int32_t(mPages.size());
        mCapacity = int32_t(mPages.capacity());
    }

    std::vector<K7Texture*> mPages;
};

class Font : public K7RenderResource {
public:
    // The glyph record of one code point. A default record is no glyph: its
    // size and advance are -1, as the placeholder's.
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        // Runtime fonts: 0 while only the metrics are known, 1 once the glyph is in the glyph cache.
        int32_t mChannel = 0;
        TRect<float> mGlyph;   // texture coordinates on the page
        float mWidth = -1.0f;  // pixels
        float mHeight = -1.0f;
        float mXOffset = 0;  // from the pen position to the left edge
        float mYOffset = 0;  // from the top of the line down to the top edge
        float mXAdvance = -1.0f;
        // The size record the glyph belongs to; null for records read from a file. Not stored.
        FontSize* mpSize = nullptr;

        // The factor that turns the glyph's pixel metrics into units of `scale`:
        // scale x mBasePointSize / the record's point size for a runtime glyph of
        // a size record, otherwise scale. Null answers scale.
        static float GetSizeFactor(const GlyphInfo* glyph, float scale);
    };

    // A runtime font naming no preferred size is rasterized at its base size,
    // or at this pixel size when that is not positive.
    static constexpr float kFallbackPointSize = 16.0f;

    Font();
    ~Font() override;

    // Requests the destruction of every own page texture.
    void OnDestroyRequested() override;

    // The size record for a scale: runtime fonts the smallest preferred size
    // not below scale x mBasePointSize (the largest when the target exceeds
    // them all); prebuilt fonts their single record, made on first use.
    // Null for a runtime font whose TrueType data did not open.
    FontSize* GetSize(float scale);
    // Glyph records stay where they are while the font lives; never null
    // (the shared placeholder, width -1, stands for a missing glyph).
    const GlyphInfo* GetGlyph(uint32_t codePoint, float scale);
    // The glyph placed in a page usable in `frame`: runtime fonts rasterize it
    // into the glyph cache and schedule the page's upload in that frame.
    const GlyphInfo* GetGlyphForFrame(RenderFrame* frame, uint32_t codePoint, float scale);
    float GetLineHeight(float scale);
    float GetBase(float scale);
    // The glyph cache's page for a runtime font, the font's own otherwise; null past the pages.
    K7Texture* GetPageTexture(int32_t page);
    // Null: the render thread's current frame, when there is one. Touches the
    // font and marks every own page used in the frame.
    void MarkUsedInFrame(RenderFrame* frame);

    // The font as the text render objects read it (rendertextfont.h).
    TextFont* AsTextFont() { return &mTextFont; }
    // The text objects' resolver (TextFonts::SetResolver): the font of a
    // handle of this type, loaded on the main thread when it is not yet;
    // null for another type, an empty handle or a font that did not load.
    static TextFont* ResolveTextFont(const HandleBase& handle);
    // Whether the runtime font's TrueType data opened.
    bool IsRuntimeReady() const { return mpTrueType != nullptr; }
    // Test double's entry: the engine never asks; tests read the size records.
    const std::vector<std::unique_ptr<FontSize>>& GetSizes() const { return mSizes; }
    // Opens mTtfData and makes one size record per preferred size (the
    // records of before are dropped); false, logged, when the data is no font.
    bool PrepareRuntime();

    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* d,
                                                 MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_Destroy(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);
    static int32_t MetaOperation_GetSize(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                         void* userData);

    // Stored members, in their stored order.
    String mName;
    bool mbUnicode = false;
    float mHeight = 0;  // prebuilt: line height in pixels at scale 1
    float mBase = 0;    // prebuilt: line top to baseline in pixels at scale 1
    Map<uint32_t, GlyphInfo> mGlyphInfo;
    DCArray<K7Texture> mTexturePages;
    bool mIsDistanceField = false;
    bool mIsRuntime = false;
    bool mIsFiltered = false;
    BinaryBuffer mTtfData;
    float mBasePointSize = 0;
    DCArray<uint32_t> mPreferredPointSizes;  // ascending

    // Made and destroyed through the description, never copied.
    static const struct MetaTypeFunctions kTypeFunctions;

private:
    friend class FontSize;

    // The text objects' view of the font: metrics at a size, pages, use marks.
    class TextView final : public TextFont {
    public:
        explicit TextView(Font* font) : mpFont(font) {}
        bool IsUnicode() const override;
        int32_t GetPageCount() const override;
        GlyphInfo GetGlyph(uint32_t codePoint, float size) override;
        GlyphInfo GetGlyphPageTexture(RenderFrame* frame, uint32_t codePoint, float size) override;
        float GetLineHeight(float size) override;
        void MarkUsedInFrame(RenderFrame* frame) override;
        bool IsRuntimeFont() const override;

    protected:
        K7Texture* GetOwnPageTexture(int32_t page) override;

    private:
        Font* mpFont;
    };

    struct TrueType;

    std::unique_ptr<TrueType> mpTrueType;
    std::vector<std::unique_ptr<FontSize>> mSizes;
    TextView mTextFont{this};
    // The frame the font was last marked in: every text drawn in a frame
    // marks its font, and only the first mark does the work.
    const RenderFrame* mpMarkedFrame = nullptr;
    uint32_t mMarkedFrameNumber = 0;
};

// One rasterization size of a font and its glyph records (which never move).
class FontSize {
public:
    FontSize(Font* font, float pointSize);

    // The record with metrics (never rasterizes).
    const Font::GlyphInfo* GetGlyph(uint32_t codePoint);
    // The record of a glyph that is in a page.
    const Font::GlyphInfo* GetGlyphForFrame(RenderFrame* frame, uint32_t codePoint);

    Font* mpFont;
    float mPointSize;
    float mScale = 1.0f;  // font units to pixels
    float mAscent = 0;    // line top to baseline, pixels
    float mLineHeight = 0;
    Map<uint32_t, Font::GlyphInfo> mGlyphs;

    // The record every font answers for a glyph it cannot show.
    static const Font::GlyphInfo& Placeholder();

private:
    struct Box {
        int32_t mIndex = 0;
        int32_t mX0 = 0, mY0 = 0, mX1 = 0, mY1 = 0;
        float mAdvance = 0;
        double mExtent = 0;       // how far the outline reaches from the origin, pixels
        bool mbRefused = false;  // the glyph's data is damaged: the rasterizer never reads it
    };
    Box MeasureRuntime(uint32_t codePoint) const;
    const Font::GlyphInfo* Fallback();
};

QV_META_TYPE_NAME(TRect<float>, "class TRect<float>");
QV_META_TYPE_NAME(Font, "class Font");
QV_META_TYPE_NAME(Font::GlyphInfo, "struct Font::GlyphInfo");
QV_META_DECLARE_TYPE(TRect<float>);
QV_META_DECLARE_TYPE(Font);
QV_META_DECLARE_TYPE(Font::GlyphInfo);
QV_META_DECLARE_TYPE(DCArray<K7Texture>);
QV_DECLARE_CONTAINER(Map<uint32_t, Font::GlyphInfo>);
QV_DECLARE_HANDLES(Font);
// The constant font handle value: instantiated in font.cpp, described by
// font.table.
QV_DECLARE_SINGLE_VALUE(Handle<Font>);

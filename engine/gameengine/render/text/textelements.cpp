/*
 * Turns characters and images into measured boxes, and the boxes into glyph and image quads.
 * Elements hand themselves to the InlineBoxBuilder, which gathers code points until the style
 * changes or an image or line break comes, then closes them into one text box. Boxes take their
 * size on construction; Emit later gets a pen position and fills the main and shadow layers. Text
 * measuring and emission share one width test and one advance formula, which keeps a line's width
 * equal to its pen travel. The builder holds text back, so FlushText must be called once more
 * after the last element.
 */
#include "gameengine/render/text/textelements.h"

#include <algorithm>

#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/text/font.h"
#include "gameengine/render/text/textgeometry.h"

namespace {

inline bool IsSpaceOrTab(uint32_t cp) { return cp == 32 || cp == 9; }

// A glyph without width (a prebuilt font's placeholder for a character it
// lacks, advance -1) is no character on screen: emission gives it no quad
// and no advance, so measuring gives it no room either, and a line's width
// is where its pen ends.
inline bool IsDrawnGlyph(const Font::GlyphInfo* glyph) { return glyph && glyph->mWidth > 0.0f; }

// The style's font, loaded on demand; null for no font or a failed load.
inline Font* FontOf(const TextStyle& style) { return style.mhFont.GetObject(); }

float LineHeightOf(const TextStyle& style) {
    Font* font = FontOf(style);
    return font ? font->GetLineHeight(style.mGlyphScale) : 0.0f;
}

float DescentOf(const TextStyle& style) {
    Font* font = FontOf(style);
    // The part of the line below the base: a line height of 20 with a base of 15 gives 5.
    return font ? font->GetLineHeight(style.mGlyphScale) - font->GetBase(style.mGlyphScale) : 0.0f;
}

float TexturePixelWidth(const Handle<K7Texture>& texture) {
    const K7Texture* t = texture.GetObject();
    // A texture that is not there measures 0, so its image takes no room in the line.
    return t ? float(t->mWidth) : 0.0f;
}

float TexturePixelHeight(const Handle<K7Texture>& texture) {
    const K7Texture* t = texture.GetObject();
    return t ? float(t->mHeight) : 0.0f;
}

template <class T>
void DeleteWhenUnused(T* object, int delta) {
    // fetch_add returns the count before the change, so delta is added again to get the new one;
    // only the call that brings it to zero deletes. The acquire-release order makes other threads'
    // earlier writes to the object visible before its destructor runs.
    if (object->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete object;
}

// How far a run whose descent passes the line's reference descent b sits lower.
inline float DropBelow(float descent, float b) { return std::max(0.0f, descent - b); }

const TextStyle& DefaultStyle() {
    // Used for boxes closed before any style was set; one constant instance, built on first use.
    static const TextStyle style;
    return style;
}

}  // namespace

void PtrModifyRefCount(IElementSpan* span, int delta) { DeleteWhenUnused(span, delta); }
void PtrModifyRefCount(IInlineBox* box, int delta) { DeleteWhenUnused(box, delta); }

// ---- elements ---------------------------------------------------------------

float TextElement::GetAdvance(const TextStyle& style) const {
    Font* font = FontOf(style);
    if (!font) return 0.0f;
    const Font::GlyphInfo* glyph = font->GetGlyph(mCodePoint, 1.0f);
    // At glyph scale 2, an advance of 0.5 and a kerning of 1.1 give 1.1.
    return IsDrawnGlyph(glyph) ? style.mGlyphScale * glyph->mXAdvance * style.mKerning : 0.0f;
}

void TextElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    // The lookup at size 1 brings the glyph's metrics in before the box measures it.
    if (Font* font = FontOf(style)) font->GetGlyph(mCodePoint, 1.0f);
    builder.AddChar(mCodePoint, style);
}

float ImageElement::GetAdvance(const TextStyle& style) const {
    return TexturePixelWidth(mhTexture) * style.mImageScale;
}

void ImageElement::AddTo(InlineBoxBuilder& builder, const TextStyle& style) const {
    // The offset goes on unscaled; the ImageInlineBox constructor applies the image scale, and
    // doing it here too would apply it twice.
    builder.AddImage(mhTexture, mOffset, style);
}

// ---- text boxes -------------------------------------------------------------

float TextInlineBox::MeasureCodePoint(const TextStyle& style, uint32_t codePoint) {
    Font* font = FontOf(style);
    if (!font) return 0.0f;
    const Font::GlyphInfo* glyph = font->GetGlyph(codePoint, 1.0f);
    if (!IsDrawnGlyph(glyph)) return 0.0f;
    // Emit moves its pen by this same product, so a change to one must be made in the other.
    return Font::GlyphInfo::GetSizeFactor(glyph, style.mGlyphScale) * glyph->mXAdvance * style.mKerning;
}

TextInlineBox::TextInlineBox(const TextStyle& style, std::vector<uint32_t> codePoints)
    : mStyle(style), mCodePoints(std::move(codePoints)) {
    // Loops over the member, since the parameter has been moved from by now.
    for (uint32_t cp : mCodePoints) mWidth += MeasureCodePoint(mStyle, cp);
    mHeight = LineHeightOf(mStyle);
}

float TextInlineBox::TrimTrailingWhitespace() {
    float removed = 0.0f;
    while (!mCodePoints.empty() && IsSpaceOrTab(mCodePoints.back())) {
        // Measured the same way as in the constructor, so the width left is that of the remaining
        // code points. A box of nothing but spaces ends up empty, with its height unchanged.
        const float advance = MeasureCodePoint(mStyle, mCodePoints.back());
        mWidth -= advance;
        removed += advance;
        mCodePoints.pop_back();
    }
    return removed;
}

float TextInlineBox::GetDescent() const { return DescentOf(mStyle); }

// With height 20, descent 6 and b 4 the box sits 2 lower: top 18, bottom -2. With a descent of 4
// or less it is not moved: top 20, bottom 0.
float TextInlineBox::GetTop(float b) const { return mHeight - DropBelow(GetDescent(), b); }

float TextInlineBox::GetBottom(float b) const { return -DropBelow(GetDescent(), b); }

void TextInlineBox::Emit(RenderFrame* frame, float x, float y, float b, int32_t firstChar,
                         TextGeometry& geometry) const {
    Font* font = FontOf(mStyle);
    TextGeometryLayer* main = geometry.GetMainLayer();
    TextGeometryLayer* shadowLayer = geometry.GetShadowLayer();
    // Both layers are required even when the style has no shadow.
    if (!font || !main || !shadowLayer) return;
    const float drop = DropBelow(GetDescent(), b);
    const float scale = mStyle.mGlyphScale;
    const bool shadow = mStyle.mShadowHeight > 0.0f;
    int32_t index = firstChar;
    for (uint32_t cp : mCodePoints) {
        // The position advances before any skip, so a character without a quad still uses up its
        // index and the page entries stay in step with the text.
        const int32_t charIndex = index++;
        const Font::GlyphInfo* glyph = font->GetGlyphForFrame(frame, cp, scale);
        if (!glyph || !(glyph->mWidth > 0.0f)) continue;
        const float s = Font::GlyphInfo::GetSizeFactor(glyph, scale);
        const float lineHeight = font->GetLineHeight(scale);
        // Spaces and tabs get no quad and no page entry, but still move the pen below.
        if (!IsSpaceOrTab(cp)) {
            K7Texture* page = font->GetPageTexture(glyph->mTexturePage);
            if (shadow) {
                // The shadow is the same glyph moved right and down by the shadow height, in its
                // own layer and color.
                shadowLayer->AddGlyph(page, *glyph, mStyle.mhFont, lineHeight, x + mStyle.mShadowHeight,
                                                   y - drop - mStyle.mShadowHeight, mStyle.mSkew, mStyle.mShadowColor,
                                                   s);
                geometry.SetShadowPage(charIndex, page);
            }
            main->AddGlyph(page, *glyph, mStyle.mhFont, lineHeight, x, y - drop, mStyle.mSkew,
                                             mStyle.mTextColor, s);
            geometry.SetMainPage(charIndex, page);
        }
        x += s * glyph->mXAdvance * mStyle.mKerning;
    }
}

void TextInlineBox::GetText(String& out) const {
    for (uint32_t cp : mCodePoints) AppendUtf8(out, cp);
}

// The width is a sum and stays valid, but a later TrimTrailingWhitespace takes from what was the
// front.
void TextInlineBox::Reverse() { std::reverse(mCodePoints.begin(), mCodePoints.end()); }

void AppendUtf8(String& out, uint32_t cp) {
    if (cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        // U+20AC becomes E2 82 AC: the top 4 bits go into the lead, then two groups of 6 follow.
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

// ---- image and line-break boxes ---------------------------------------------

ImageInlineBox::ImageInlineBox(const TextStyle& style, const Handle<K7Texture>& texture, float offset)
    : mStyle(style), mhTexture(texture) {
    // Offset and size are brought to the same scale here: at image scale 0.5, a 32 pixel width
    // becomes 16 and an offset of -4 becomes -2.
    mOffset = offset * mStyle.mImageScale;
    mWidth = TexturePixelWidth(mhTexture) * mStyle.mImageScale;
    mHeight = TexturePixelHeight(mhTexture) * mStyle.mImageScale;
}

void ImageInlineBox::Emit(RenderFrame*, float x, float y, float b, int32_t firstChar, TextGeometry& geometry) const {
    K7Texture* texture = mhTexture.GetObject();
    TextGeometryLayer* main = geometry.GetMainLayer();
    TextGeometryLayer* shadowLayer = geometry.GetShadowLayer();
    if (!texture || !main || !shadowLayer) return;
    // This level is y plus what GetBottom(b) answers; the box height is not added.
    const float top = y + b + mOffset;
    // Unscaled pixels, because the image scale is passed along as its own argument; mWidth and
    // mHeight already contain it.
    const float w = float(texture->mWidth), h = float(texture->mHeight);
    if (mStyle.mShadowHeight > 0.0f) {
        shadowLayer->AddImage(texture, x + mStyle.mShadowHeight, top - mStyle.mShadowHeight, w, h,
                                           mStyle.mShadowColor, mStyle.mImageScale);
        geometry.SetShadowPage(firstChar, texture);
    }
    main->AddImage(texture, x, top, w, h, mStyle.mImageColor, mStyle.mImageScale);
    // An image counts as one character, so firstChar is its own position.
    geometry.SetMainPage(firstChar, texture);
}

// The break has a height though no width, so a line holding nothing else still has the height of
// its font.
LineBreakInlineBox::LineBreakInlineBox(const TextStyle& style) : mStyle(style) { mHeight = LineHeightOf(mStyle); }

float LineBreakInlineBox::GetDescent() const { return DescentOf(mStyle); }

float LineBreakInlineBox::GetTop(float b) const { return mHeight - DropBelow(GetDescent(), b); }

float LineBreakInlineBox::GetBottom(float b) const { return -DropBelow(GetDescent(), b); }

// ---- the builder ------------------------------------------------------------

void InlineBoxBuilder::FlushText() {
    // Without pending text no box is made, so an extra flush does no harm.
    if (mPending.empty()) return;
    mOutput.emplace_back(new TextInlineBox(mpStyle ? *mpStyle : DefaultStyle(), std::move(mPending)));
    // A moved-from vector has no guaranteed content, so it is emptied before new code points go
    // in.
    mPending.clear();
}

void InlineBoxBuilder::SetStyle(const TextStyle& style) {
    // Equal styles keep the old pointer and the pending text, which lets neighbouring spans of
    // equal style merge into one box.
    if (mpStyle && !TextStyle::Differs(*mpStyle, style)) return;
    // Must come before the pointer changes, or the pending characters would be boxed in the new
    // style.
    FlushText();
    // Only the address is kept, so the style must live until the text gathered under it is
    // flushed; the boxes hold copies.
    mpStyle = &style;
}

void InlineBoxBuilder::AddChar(uint32_t codePoint, const TextStyle& style) {
    SetStyle(style);
    mPending.push_back(codePoint);
}

void InlineBoxBuilder::AddLineBreak() {
    FlushText();
    mOutput.emplace_back(new LineBreakInlineBox(mpStyle ? *mpStyle : DefaultStyle()));
}

void InlineBoxBuilder::AddImage(const Handle<K7Texture>& texture, float offset, const TextStyle& style) {
    // Flushed even when the style stays the same, where SetStyle would not do it; otherwise the
    // text before the image would land after it.
    FlushText();
    SetStyle(style);
    mOutput.emplace_back(new ImageInlineBox(*mpStyle, texture, offset));
}

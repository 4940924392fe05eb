// TextStyle, the record deciding how a run of text or an inline image is
// measured and drawn, and the style attributes the markup changes it by:
// IStyleAttribute, its nine classes in the StyleAttributeRegistry, and the
// markup colour parser with its colour names.
#pragma once

#include <map>
#include <memory>

#include "gameengine/core/math/color.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/base/string.h"

class Font;

// A value record, copied freely (a copy takes a reference on the font).
struct TextStyle {
    Handle<Font> mhFont;
    Color mTextColor{1.0f, 1.0f, 1.0f, 1.0f};   // linear space
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mKerning = 1.0f;       // factor on every glyph advance
    float mLeading = 1.0f;       // the layout's line-spacing factor
    float mSkew = 0.0f;          // slant of every glyph quad
    float mShadowHeight = 0.0f;  // shadow offset right and down; none unless > 0
    float mGlyphScale = 1.0f;    // the layout's scale already applied
    float mImageScale = 1.0f;    // the layout's scale already applied
    float mScale = 1.0f;         // the current layout pass's scale

    // False for one record; otherwise true when the fonts are not equal or
    // any colour channel, kerning, leading, skew, shadow height, glyph scale
    // or image scale differs (a NaN never differs). The scale is not compared.
    static bool Differs(const TextStyle& a, const TextStyle& b);
};

// One markup attribute; stateless.
class IStyleAttribute {
public:
    virtual void Reset(const TextStyle& base, TextStyle& current) const = 0;
    virtual void Parse(const TextStyle& base, const String& value, TextStyle& current) const = 0;
    virtual ~IStyleAttribute() = default;
};

#define QV_STYLE_ATTRIBUTE(Name)                                                                  \
    class StyleAttribute_##Name final : public IStyleAttribute {                                  \
    public:                                                                                       \
        void Reset(const TextStyle& base, TextStyle& current) const override;                     \
        void Parse(const TextStyle& base, const String& value, TextStyle& current) const override; \
    };
QV_STYLE_ATTRIBUTE(Font)
QV_STYLE_ATTRIBUTE(Kerning)
QV_STYLE_ATTRIBUTE(Skew)
QV_STYLE_ATTRIBUTE(Color)
QV_STYLE_ATTRIBUTE(ImageColor)
QV_STYLE_ATTRIBUTE(ShadowColor)
QV_STYLE_ATTRIBUTE(ShadowHeight)
QV_STYLE_ATTRIBUTE(GlyphScale)
QV_STYLE_ATTRIBUTE(ImageScale)
#undef QV_STYLE_ATTRIBUTE

// The nine attributes by name ("font", "kerning", "skew", "color",
// "imageColor", "shadowColor", "shadowHeight", "glyphScale", "imageScale"),
// compared byte by byte. Built once, thread-safely, on first use, and kept
// until the process ends.
class StyleAttributeRegistry {
public:
    static const StyleAttributeRegistry& Get();

    // The attribute of a name, null when the name is not registered.
    const IStyleAttribute* Find(const String& name) const;
    // Test double's entry: the engine never asks; tests count the registered names.
    size_t GetCount() const { return mAttributes.size(); }

    // Look the name up and call the attribute; an unknown name does nothing.
    static void Parse(const String& name, const String& value, const TextStyle& base, TextStyle& current);
    static void Reset(const String& name, const TextStyle& base, TextStyle& current);

private:
    StyleAttributeRegistry();

    std::map<String, std::unique_ptr<IStyleAttribute>> mAttributes;
};

// The fifteen colour names of the markup, built once on first use.
class ColorNameTable {
public:
    static const ColorNameTable& Get();
    // False for a name that is not in the table (exact, case-sensitive).
    bool Find(const String& name, Color& out) const;
    // Test double's entry: the engine never asks; tests count the colour names.
    size_t GetCount() const { return mColors.size(); }

private:
    ColorNameTable();

    std::map<String, Color> mColors;
};

// A markup colour value: empty gives white; "#RRGGBB" (hexadecimal, at most
// six characters read, channels not supplied are 0); otherwise a colour name
// (white when unknown). The result is in linear space when the render
// configuration works in it.
Color ParseMarkupColor(const String& value);

// Points `handle` at the resource `name` of `type` (with `suffix` appended
// unless the name ends with it) and brings it in when it needs a load; true
// when the resource is then loaded. Markup names compare case-sensitively.
bool FindMarkupResource(HandleBase& handle, const String& name, const char* suffix, MetaClassDescription* type);

// The C library's string-to-double reading of a markup number, narrowed to
// a 32-bit float (0 when no number can be read).
float ParseMarkupNumber(const String& value);

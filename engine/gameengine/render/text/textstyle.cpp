/*
 * Compares text styles and turns markup attribute names and values into changes to a style.
 * StyleAttributeRegistry maps a name to a stateless attribute object, whose Parse writes one field
 * of the current style from the value and whose Reset copies that field back from the base style.
 * Values are read through ParseMarkupNumber, ParseMarkupColor or FindMarkupResource, and
 * ParseMarkupColor looks names up in ColorNameTable. Both tables are filled in their constructors
 * and handed out as const references, so callers share one instance of each and cannot change it.
 */
#include "gameengine/render/text/textstyle.h"

#include <cstdio>
#include <cstdlib>

#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/text/font.h"

namespace {

// Less than or greater than: a NaN on either side never differs.
inline bool Unequal(float a, float b) { return a < b || a > b; }

inline bool Unequal(const Color& a, const Color& b) {
    return Unequal(a.r, b.r) || Unequal(a.g, b.g) || Unequal(a.b, b.b) || Unequal(a.a, b.a);
}

}  // namespace

// The comparison is exact, with no tolerance: a kerning of 1.0 and one of 1.0001 count as
// different styles.
bool TextStyle::Differs(const TextStyle& a, const TextStyle& b) {
    if (&a == &b) return false;
    return a.mhFont != b.mhFont || Unequal(a.mTextColor, b.mTextColor) || Unequal(a.mImageColor, b.mImageColor) ||
           Unequal(a.mShadowColor, b.mShadowColor) || Unequal(a.mKerning, b.mKerning) ||
           Unequal(a.mLeading, b.mLeading) || Unequal(a.mSkew, b.mSkew) ||
           Unequal(a.mShadowHeight, b.mShadowHeight) || Unequal(a.mGlyphScale, b.mGlyphScale) ||
           Unequal(a.mImageScale, b.mImageScale);
}

// The handle is repointed before the resource is known to exist, so after a false return it no
// longer refers to what it held before. A caller that wants to keep its old resource passes a
// temporary, as StyleAttribute_Font::Parse does. With the suffix ".font", the names "title" and
// "title.font" both address "title.font".
bool FindMarkupResource(HandleBase& handle, const String& name, const char* suffix, MetaClassDescription* type) {
    String resource = name;
    if (!resource.EndsWith(suffix)) resource += suffix;
    handle.SetObjectAddress(ResourceAddress(resource), type);
    HandleObjectInfo* info = handle.GetObjectInfo();
    if (!info || handle.IsEmpty()) return false;
    // An object already in memory is used as it is. It is asked for once more after the load
    // because the load may not have produced one.
    if (!info->GetLoadedObject()) info->EnsureIsLoaded();
    return info->GetLoadedObject() != nullptr;
}

float ParseMarkupNumber(const String& value) { return float(std::strtod(value.c_str(), nullptr)); }

// ---- the nine attributes ----------------------------------------------------

void StyleAttribute_Font::Reset(const TextStyle& base, TextStyle& current) const { current.mhFont = base.mhFont; }

// The lookup goes into a local handle, so a font that cannot be loaded leaves the font current
// already has, which need not be the base font.
void StyleAttribute_Font::Parse(const TextStyle&, const String& value, TextStyle& current) const {
    Handle<Font> font;
    if (FindMarkupResource(font, value, ".font", GetMetaClassDescription<Font>())) current.mhFont = font;
}

// The factor is pasted into Parse as an expression, which is why it may name base. Reset applies
// no factor, because the base value is copied as it stands.
#define QV_NUMBER_ATTRIBUTE(Name, member, factor)                                                     \
    void StyleAttribute_##Name::Reset(const TextStyle& base, TextStyle& current) const {              \
        current.member = base.member;                                                                \
    }                                                                                                \
    void StyleAttribute_##Name::Parse(const TextStyle& base, const String& value, TextStyle& current) \
        const {                                                                                      \
        (void)base;                                                                                  \
        current.member = ParseMarkupNumber(value) * (factor);                                        \
    }
// Kerning, skew and shadow height are taken as written, while the two scales are multiplied by the
// scale of the layout pass. A glyphScale of 1.5 in a pass at 0.8 stores 1.2, so text with its own
// scale shrinks along with the rest.
QV_NUMBER_ATTRIBUTE(Kerning, mKerning, 1.0f)
QV_NUMBER_ATTRIBUTE(Skew, mSkew, 1.0f)
QV_NUMBER_ATTRIBUTE(ShadowHeight, mShadowHeight, 1.0f)
QV_NUMBER_ATTRIBUTE(GlyphScale, mGlyphScale, base.mScale)
QV_NUMBER_ATTRIBUTE(ImageScale, mImageScale, base.mScale)
#undef QV_NUMBER_ATTRIBUTE

#define QV_COLOR_ATTRIBUTE(Name, member)                                                                    \
    void StyleAttribute_##Name::Reset(const TextStyle& base, TextStyle& current) const {                    \
        current.member = base.member;                                                                      \
    }                                                                                                      \
    void StyleAttribute_##Name::Parse(const TextStyle&, const String& value, TextStyle& current) const {    \
        current.member = ParseMarkupColor(value);                                                          \
    }
QV_COLOR_ATTRIBUTE(Color, mTextColor)
QV_COLOR_ATTRIBUTE(ImageColor, mImageColor)
QV_COLOR_ATTRIBUTE(ShadowColor, mShadowColor)
#undef QV_COLOR_ATTRIBUTE

// ---- the registry -----------------------------------------------------------

StyleAttributeRegistry::StyleAttributeRegistry() {
    // A new attribute needs an entry here as well as its class, since Parse and Reset silently
    // skip names that are not in the map.
    mAttributes.emplace(String("font"), std::make_unique<StyleAttribute_Font>());
    mAttributes.emplace(String("kerning"), std::make_unique<StyleAttribute_Kerning>());
    mAttributes.emplace(String("skew"), std::make_unique<StyleAttribute_Skew>());
    mAttributes.emplace(String("color"), std::make_unique<StyleAttribute_Color>());
    mAttributes.emplace(String("imageColor"), std::make_unique<StyleAttribute_ImageColor>());
    mAttributes.emplace(String("shadowColor"), std::make_unique<StyleAttribute_ShadowColor>());
    mAttributes.emplace(String("shadowHeight"), std::make_unique<StyleAttribute_ShadowHeight>());
    mAttributes.emplace(String("glyphScale"), std::make_unique<StyleAttribute_GlyphScale>());
    mAttributes.emplace(String("imageScale"), std::make_unique<StyleAttribute_ImageScale>());
}

const StyleAttributeRegistry& StyleAttributeRegistry::Get() {
    // Built once, thread-safely, on the first call.
    static const StyleAttributeRegistry registry;
    return registry;
}

// The map keeps ownership of the attribute; the caller only borrows the pointer.
const IStyleAttribute* StyleAttributeRegistry::Find(const String& name) const {
    auto it = mAttributes.find(name);
    return it == mAttributes.end() ? nullptr : it->second.get();
}

void StyleAttributeRegistry::Parse(const String& name, const String& value, const TextStyle& base,
                                   TextStyle& current) {
    if (const IStyleAttribute* attribute = Get().Find(name)) attribute->Parse(base, value, current);
}

void StyleAttributeRegistry::Reset(const String& name, const TextStyle& base, TextStyle& current) {
    if (const IStyleAttribute* attribute = Get().Find(name)) attribute->Reset(base, current);
}

// ---- colours ----------------------------------------------------------------

ColorNameTable::ColorNameTable() {
    const struct {
        const char* name;
        float r, g, b;
    } kColors[] = {
        {"black", 0, 0, 0},          {"white", 1, 1, 1},          {"red", 1, 0, 0},
        {"green", 0, 1, 0},          {"blue", 0, 0, 1},           {"cyan", 0, 1, 1},
        {"magenta", 1, 0, 1},        {"yellow", 1, 1, 0},         {"dark-red", 0.5f, 0, 0},
        {"dark-green", 0, 0.5f, 0},  {"dark-blue", 0, 0, 0.5f},   {"dark-cyan", 0, 0.5f, 0.5f},
        {"dark-magenta", 0.5f, 0, 0.5f}, {"dark-yellow", 0.5f, 0.5f, 0}, {"gray", 0.5f, 0.5f, 0.5f},
    };
    // The colours are stored unconverted. ParseMarkupColor converts its own copy, so converting
    // here as well would apply the curve twice.
    for (const auto& c : kColors) mColors.emplace(String(c.name), Color{c.r, c.g, c.b, 1.0f});
}

const ColorNameTable& ColorNameTable::Get() {
    static const ColorNameTable table;
    return table;
}

// On a miss, out is left untouched.
bool ColorNameTable::Find(const String& name, Color& out) const {
    auto it = mColors.find(name);
    if (it == mColors.end()) return false;
    out = it->second;
    return true;
}

// Every result has alpha 1, whichever form the value takes.
Color ParseMarkupColor(const String& value) {
    const Color white{1.0f, 1.0f, 1.0f, 1.0f};
    if (value.empty()) return white;
    Color color = white;
    if (value[0] == '#') {
        // At most six characters after the '#'; a channel they do not supply is 0.
        char digits[7] = {};
        // The subtraction cannot wrap, because an empty value has already returned. With at most
        // six characters copied, the last of the seven zeroed bytes remains as the terminator
        // sscanf needs.
        const size_t n = value.size() - 1 < 6 ? value.size() - 1 : 6;
        for (size_t i = 0; i < n; ++i) digits[i] = value[i + 1];
        unsigned int r = 0, g = 0, b = 0;
        // Digits are read in pairs from the left: "#FF8000" gives 255, 128 and 0, so green becomes
        // about 0.502. Three digits are not a short form: "#FFF" gives 255, 15 and 0.
        std::sscanf(digits, "%2x%2x%2x", &r, &g, &b);
        const float k = 1.0f / 255.0f;
        color = Color{float(r) * k, float(g) * k, float(b) * k, 1.0f};
    } else if (!ColorNameTable::Get().Find(value, color)) {
        color = white;
    }
    // Done after both branches, so hexadecimal values and colour names are converted alike.
    if (RenderConfig::UseLinearColor()) color.GammaToLinear();
    return color;
}

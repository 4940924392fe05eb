// GPU layer, GL back end: the format table.
#include "platform/gpu/glformat.h"

namespace gpu {

namespace {

using namespace GlCap;
// An integer row in kRows leaves kColor out, since GL neither filters nor blends integer texels;
// where such a row can be drawn to, it lists Renderable by itself.
constexpr uint32_t kColor = Renderable | Filterable | Blendable;  // an ordinary colour format
// Length of the arrays in Table, which are indexed by the numeric value of a Format. A format can
// have an entry only if its value is below this, so 115 is the last that fits. The Table
// constructor relies on that when it stores a row, so a format with a larger value needs a larger
// count first.
constexpr uint32_t kCount = 116;

// One entry of kRows. The rows may stand in any order, because Table files each one under the
// value of its format. Were a format listed twice, the later row would replace the earlier one.
struct Row {
    Format format;
    GlFormat gl;
};

// Builds a Row from a format named without its Format:: prefix. The swizzle is filled with zeros,
// so it is only for formats whose caps lack Swizzled; those that need a swizzle are written out in
// the Table constructor.
#define QV_GL(f, internal, tf, tt, caps)           \
    Row {                                          \
        Format::f, GlFormat {                      \
            internal, tf, tt, caps, { 0, 0, 0, 0 } \
        }                                          \
    }

// The caps follow what GL allows. sRGB rows have no Image bit, because GL has no sRGB image
// formats, and SNORM rows have no TextureBuffer bit for the like reason. Depth rows carry only
// Filterable, so Renderable speaks of colour targets alone. Block-compressed rows have 0 for both
// transfer fields, since GL takes their data as whole blocks named by the internal format. BC1 to
// BC3 also need S3tc, which is an extension, while the formats of BC4 to BC7 belong to core GL.
constexpr Row kRows[] = {
    QV_GL(R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(R32G32B32A32_UINT, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
          Renderable | Image | TextureBuffer),
    QV_GL(R32G32B32A32_SINT, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, Renderable | Image | TextureBuffer),
    QV_GL(R32G32B32_FLOAT, GL_RGB32F, GL_RGB, GL_FLOAT, Filterable | TextureBuffer),
    QV_GL(R32G32B32_UINT, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT, TextureBuffer),
    QV_GL(R32G32B32_SINT, GL_RGB32I, GL_RGB_INTEGER, GL_INT, TextureBuffer),
    QV_GL(R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, kColor | Image | TextureBuffer),
    QV_GL(R16G16B16A16_UINT, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT,
          Renderable | Image | TextureBuffer),
    QV_GL(R16G16B16A16_SNORM, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, kColor | Image),
    QV_GL(R16G16B16A16_SINT, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, Renderable | Image | TextureBuffer),
    QV_GL(R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(R32G32_UINT, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, Renderable | Image | TextureBuffer),
    QV_GL(R32G32_SINT, GL_RG32I, GL_RG_INTEGER, GL_INT, Renderable | Image | TextureBuffer),
    QV_GL(D32_FLOAT_S8X24_UINT, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
          Filterable),
    QV_GL(R10G10B10A2_UNORM, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, kColor | Image),
    QV_GL(R10G10B10A2_UINT, GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV,
          Renderable | Image),
    QV_GL(R11G11B10_FLOAT, GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, kColor | Image),
    QV_GL(R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, kColor | Image | TextureBuffer),
    QV_GL(R8G8B8A8_UNORM_SRGB, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, kColor),
    QV_GL(R8G8B8A8_UINT, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R8G8B8A8_SNORM, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, kColor | Image),
    QV_GL(R8G8B8A8_SINT, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, kColor | Image | TextureBuffer),
    QV_GL(R16G16_UINT, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, Renderable | Image | TextureBuffer),
    QV_GL(R16G16_SNORM, GL_RG16_SNORM, GL_RG, GL_SHORT, kColor | Image),
    QV_GL(R16G16_SINT, GL_RG16I, GL_RG_INTEGER, GL_SHORT, Renderable | Image | TextureBuffer),
    QV_GL(D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, Filterable),
    QV_GL(R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, Renderable | Image | TextureBuffer),
    QV_GL(R32_SINT, GL_R32I, GL_RED_INTEGER, GL_INT, Renderable | Image | TextureBuffer),
    QV_GL(D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, Filterable),
    QV_GL(R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, kColor | Image | TextureBuffer),
    QV_GL(R8G8_UINT, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R8G8_SNORM, GL_RG8_SNORM, GL_RG, GL_BYTE, kColor | Image),
    QV_GL(R8G8_SINT, GL_RG8I, GL_RG_INTEGER, GL_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, kColor | Image | TextureBuffer),
    QV_GL(D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, Filterable),
    QV_GL(R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, kColor | Image | TextureBuffer),
    QV_GL(R16_UINT, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, Renderable | Image | TextureBuffer),
    QV_GL(R16_SNORM, GL_R16_SNORM, GL_RED, GL_SHORT, kColor | Image),
    QV_GL(R16_SINT, GL_R16I, GL_RED_INTEGER, GL_SHORT, Renderable | Image | TextureBuffer),
    QV_GL(R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, kColor | Image | TextureBuffer),
    QV_GL(R8_UINT, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R8_SNORM, GL_R8_SNORM, GL_RED, GL_BYTE, kColor | Image),
    QV_GL(R8_SINT, GL_R8I, GL_RED_INTEGER, GL_BYTE, Renderable | Image | TextureBuffer),
    QV_GL(R9G9B9E5_SHAREDEXP, GL_RGB9_E5, GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, Filterable),
    QV_GL(BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC1_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC2_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC3_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, Filterable | S3tc),
    QV_GL(BC4_UNORM, GL_COMPRESSED_RED_RGTC1, 0, 0, Filterable),
    QV_GL(BC4_SNORM, GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 0, Filterable),
    QV_GL(BC5_UNORM, GL_COMPRESSED_RG_RGTC2, 0, 0, Filterable),
    QV_GL(BC5_SNORM, GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, Filterable),
    QV_GL(B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kColor),
    QV_GL(B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, kColor),
    // BGRA data is stored as RGBA texels; transfers name the byte order.
    QV_GL(B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, kColor),
    QV_GL(B8G8R8A8_UNORM_SRGB, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, kColor),
    QV_GL(BC6H_UF16, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 0, 0, Filterable),
    QV_GL(BC6H_SF16, GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 0, 0, Filterable),
    QV_GL(BC7_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0, Filterable),
    QV_GL(BC7_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 0, 0, Filterable),
    QV_GL(B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kColor),
};
#undef QV_GL

// Lookup by format value, built from kRows and the swizzled formats below. The initialiser list
// zeroes both arrays, so has starts out false everywhere. A format that nobody stores stays
// absent, and GlFormatOf can answer null for it instead of handing out a zeroed GlFormat that
// looks like a real one.
struct Table {
    GlFormat gl[kCount];
    bool has[kCount];
    Table() : gl(), has() {
        for (const Row& r : kRows) {
            // Turns the list into direct indexing: a row whose format has the value 28 lands in
            // gl[28], with has[28] set beside it. The two must be written together, as an entry
            // without its flag is never handed out.
            gl[uint32_t(r.format)] = r.gl;
            has[uint32_t(r.format)] = true;
        }
        // A8 reads its one channel as alpha; GL cannot write it so, so it is no render target.
        gl[uint32_t(Format::A8_UNORM)] = GlFormat{
            GL_R8, GL_RED, GL_UNSIGNED_BYTE, Filterable | Swizzled, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        // The swizzle sends the stored red channel to alpha and gives zero for the others: a
        // stored byte of 128 is sampled as (0, 0, 0, 0.50). The Swizzled bit marks the swizzle
        // array as meaningful; without it the four values are just filler.
        has[uint32_t(Format::A8_UNORM)] = true;
        // The X of BGRX reads as 1.
        gl[uint32_t(Format::B8G8R8X8_UNORM)] = GlFormat{
            GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, kColor | Swizzled, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        has[uint32_t(Format::B8G8R8X8_UNORM)] = true;
        // The same swizzle as the linear form over sRGB storage. GL decodes red, green and blue
        // when sampling, and alpha comes out as 1 whatever the fourth byte holds. A swizzle acts
        // on sampling only, so drawing to such a texture still writes that byte.
        gl[uint32_t(Format::B8G8R8X8_UNORM_SRGB)] = GlFormat{GL_SRGB8_ALPHA8,
                                                             GL_BGRA,
                                                             GL_UNSIGNED_BYTE,
                                                             kColor | Swizzled,
                                                             {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        has[uint32_t(Format::B8G8R8X8_UNORM_SRGB)] = true;
    }
};
// Gives the one shared table, which is not changed after its constructor has run.
const Table& TheTable() {
    // A static local is built at the first call, so lookups do not depend on the order in which
    // other static objects are initialised. C++ also guarantees that threads calling at the same
    // moment see it built once and complete, which matters because objects may be created on any
    // thread.
    static const Table table;
    return table;
}

// One typeless family with the typed formats that can hold its texels, for ordinary use and for
// use as a depth-stencil target. UNKNOWN marks a use the family does not offer: R24G8 and R32G8X24
// have no color member. The uncompressed color members are UINT or UNORM, never FLOAT or SNORM,
// because a float transfer may change the bits of a NaN and SNORM has two codes for -1.
struct Storage {
    Format typeless, color, depth;
};
// Typeless families stored as a member whose transfers copy bits unchanged.
constexpr Storage kStorage[] = {
    {Format::R32G32B32A32_TYPELESS, Format::R32G32B32A32_UINT, Format::UNKNOWN},
    {Format::R32G32B32_TYPELESS, Format::R32G32B32_UINT, Format::UNKNOWN},
    {Format::R16G16B16A16_TYPELESS, Format::R16G16B16A16_UNORM, Format::UNKNOWN},
    {Format::R32G32_TYPELESS, Format::R32G32_UINT, Format::UNKNOWN},
    {Format::R32G8X24_TYPELESS, Format::UNKNOWN, Format::D32_FLOAT_S8X24_UINT},
    {Format::R10G10B10A2_TYPELESS, Format::R10G10B10A2_UNORM, Format::UNKNOWN},
    {Format::R8G8B8A8_TYPELESS, Format::R8G8B8A8_UNORM, Format::UNKNOWN},
    {Format::R16G16_TYPELESS, Format::R16G16_UNORM, Format::UNKNOWN},
    {Format::R32_TYPELESS, Format::R32_UINT, Format::D32_FLOAT},
    {Format::R24G8_TYPELESS, Format::UNKNOWN, Format::D24_UNORM_S8_UINT},
    {Format::R8G8_TYPELESS, Format::R8G8_UNORM, Format::UNKNOWN},
    {Format::R16_TYPELESS, Format::R16_UNORM, Format::D16_UNORM},
    {Format::R8_TYPELESS, Format::R8_UNORM, Format::UNKNOWN},
    {Format::BC1_TYPELESS, Format::BC1_UNORM, Format::UNKNOWN},
    {Format::BC2_TYPELESS, Format::BC2_UNORM, Format::UNKNOWN},
    {Format::BC3_TYPELESS, Format::BC3_UNORM, Format::UNKNOWN},
    {Format::BC4_TYPELESS, Format::BC4_UNORM, Format::UNKNOWN},
    {Format::BC5_TYPELESS, Format::BC5_UNORM, Format::UNKNOWN},
    {Format::B8G8R8A8_TYPELESS, Format::B8G8R8A8_UNORM, Format::UNKNOWN},
    {Format::B8G8R8X8_TYPELESS, Format::B8G8R8X8_UNORM, Format::UNKNOWN},
    {Format::BC6H_TYPELESS, Format::BC6H_UF16, Format::UNKNOWN},
    {Format::BC7_TYPELESS, Format::BC7_UNORM, Format::UNKNOWN},
};

}  // namespace

// The pointer leads into the static table, so the caller does not free it and may keep it.
// Typeless formats have no entry and give null; GlStorageFormat turns them into a typed format
// that can be looked up here.
const GlFormat* GlFormatOf(Format f) {
    uint32_t v = uint32_t(f);
    const Table& t = TheTable();
    // The range test has to come first, because has may only be read for values below kCount. A
    // value of 116 stops there and gives null, while 115 goes on to has[115].
    return v < kCount && t.has[v] ? &t.gl[v] : nullptr;
}

// Any answer other than UNKNOWN has an entry in the table, so GlFormatOf does not return null for
// it. For example, R16_TYPELESS becomes D16_UNORM with depthBound and R16_UNORM without it, while
// R8G8_TYPELESS with depthBound gives UNKNOWN, as that family has no depth format. A member added
// to kStorage needs a table entry too, or this rule breaks.
Format GlStorageFormat(Format format, bool depthBound) {
    const FormatInfo& fi = GetFormatInfo(format);
    // A typed format ignores depthBound and is stored as itself. The lookup only sorts out the
    // formats that GL has no counterpart for.
    if (!(fi.flags & FormatFlag::Typeless)) return GlFormatOf(format) ? format : Format::UNKNOWN;
    // The first entry of the family settles the answer, even when the chosen column holds UNKNOWN:
    // R24G8_TYPELESS without depthBound ends here and does not search on.
    for (const Storage& s : kStorage)
        if (s.typeless == format) return depthBound ? s.depth : s.color;
    // Reached by a typeless format that has no line in kStorage.
    return Format::UNKNOWN;
}

// Gives the component count, type and conversion for one vertex element. *out is written only on
// success, so the caller must look at the answer before reading it.
bool GlVertexFormatOf(Format f, GlVertexFormat* out) {
    struct V {
        Format f;
        GlVertexFormat v;
    };
    // The last two fields choose how the shader sees the data, and they are never both set. With
    // normalized, a byte of 255 in R8G8B8A8_UNORM arrives as 1.0; with integer, the same byte in
    // R8G8B8A8_UINT arrives as the whole number 255. Packed types have a component count fixed by
    // GL, 4 for the 2_10_10_10 type and 3 for the 10F_11F_11F type. GL_BGRA in place of a count
    // swaps red and blue, and GL accepts it only for normalized data.
    static const V kVertex[] = {
        {Format::R32G32B32A32_FLOAT, {4, GL_FLOAT, GL_FALSE, false}},
        {Format::R32G32B32A32_UINT, {4, GL_UNSIGNED_INT, GL_FALSE, true}},
        {Format::R32G32B32A32_SINT, {4, GL_INT, GL_FALSE, true}},
        {Format::R32G32B32_FLOAT, {3, GL_FLOAT, GL_FALSE, false}},
        {Format::R32G32B32_UINT, {3, GL_UNSIGNED_INT, GL_FALSE, true}},
        {Format::R32G32B32_SINT, {3, GL_INT, GL_FALSE, true}},
        {Format::R16G16B16A16_FLOAT, {4, GL_HALF_FLOAT, GL_FALSE, false}},
        {Format::R16G16B16A16_UNORM, {4, GL_UNSIGNED_SHORT, GL_TRUE, false}},
        {Format::R16G16B16A16_UINT, {4, GL_UNSIGNED_SHORT, GL_FALSE, true}},
        {Format::R16G16B16A16_SNORM, {4, GL_SHORT, GL_TRUE, false}},
        {Format::R16G16B16A16_SINT, {4, GL_SHORT, GL_FALSE, true}},
        {Format::R32G32_FLOAT, {2, GL_FLOAT, GL_FALSE, false}},
        {Format::R32G32_UINT, {2, GL_UNSIGNED_INT, GL_FALSE, true}},
        {Format::R32G32_SINT, {2, GL_INT, GL_FALSE, true}},
        {Format::R10G10B10A2_UNORM, {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, false}},
        {Format::R11G11B10_FLOAT, {3, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_FALSE, false}},
        {Format::R8G8B8A8_UNORM, {4, GL_UNSIGNED_BYTE, GL_TRUE, false}},
        {Format::R8G8B8A8_UINT, {4, GL_UNSIGNED_BYTE, GL_FALSE, true}},
        {Format::R8G8B8A8_SNORM, {4, GL_BYTE, GL_TRUE, false}},
        {Format::R8G8B8A8_SINT, {4, GL_BYTE, GL_FALSE, true}},
        {Format::R16G16_FLOAT, {2, GL_HALF_FLOAT, GL_FALSE, false}},
        {Format::R16G16_UNORM, {2, GL_UNSIGNED_SHORT, GL_TRUE, false}},
        {Format::R16G16_UINT, {2, GL_UNSIGNED_SHORT, GL_FALSE, true}},
        {Format::R16G16_SNORM, {2, GL_SHORT, GL_TRUE, false}},
        {Format::R16G16_SINT, {2, GL_SHORT, GL_FALSE, true}},
        {Format::R32_FLOAT, {1, GL_FLOAT, GL_FALSE, false}},
        {Format::R32_UINT, {1, GL_UNSIGNED_INT, GL_FALSE, true}},
        {Format::R32_SINT, {1, GL_INT, GL_FALSE, true}},
        {Format::R8G8_UNORM, {2, GL_UNSIGNED_BYTE, GL_TRUE, false}},
        {Format::R8G8_UINT, {2, GL_UNSIGNED_BYTE, GL_FALSE, true}},
        {Format::R8G8_SNORM, {2, GL_BYTE, GL_TRUE, false}},
        {Format::R8G8_SINT, {2, GL_BYTE, GL_FALSE, true}},
        {Format::R16_FLOAT, {1, GL_HALF_FLOAT, GL_FALSE, false}},
        {Format::R16_UNORM, {1, GL_UNSIGNED_SHORT, GL_TRUE, false}},
        {Format::R16_UINT, {1, GL_UNSIGNED_SHORT, GL_FALSE, true}},
        {Format::R16_SNORM, {1, GL_SHORT, GL_TRUE, false}},
        {Format::R16_SINT, {1, GL_SHORT, GL_FALSE, true}},
        {Format::R8_UNORM, {1, GL_UNSIGNED_BYTE, GL_TRUE, false}},
        {Format::R8_UINT, {1, GL_UNSIGNED_BYTE, GL_FALSE, true}},
        {Format::R8_SNORM, {1, GL_BYTE, GL_TRUE, false}},
        {Format::R8_SINT, {1, GL_BYTE, GL_FALSE, true}},
        {Format::B8G8R8A8_UNORM, {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, false}},
    };
    // Each format stands in the list once, so the first match is the only one. MakeInputLayout
    // runs this search for each element while it creates a layout.
    for (const V& v : kVertex) {
        if (v.f == f) {
            *out = v.v;
            return true;
        }
    }
    // Depth, sRGB, block-compressed and typeless formats end up here, and so do a few plain ones
    // such as R10G10B10A2_UINT.
    return false;
}

}  // namespace gpu

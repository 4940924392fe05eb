// GPU layer: the format table (sizes, kinds and typeless families).
#include "platform/gpu/format.h"

#include <cstdio>

namespace gpu {

namespace {

using namespace FormatFlag;
using F = Format;

// Answers questions about a format by direct lookup. The rows are written once in kRows, and the
// constructor of kTable spreads them at compile time into an array indexed by the format's number.
// GetFormatInfo is the one reader of that array, and the size, name and compatibility functions
// all go through it, so a value with no row gets the same neutral entry everywhere. Conversion
// from sRGB uses its own small list of pairs. All the tables are constant; the one thing written
// at run time is FormatName's text buffer, which each thread has for itself.
constexpr uint32_t kTableSize = 116;

// A row carries its format beside the info because its place in kRows means nothing: Table files
// it by this value. Rows may therefore stand in any order, though a second row for the same format
// would replace the first.
struct Row {
    Format format;
    FormatInfo info;
};

// name, bits, block, components, flags, family, depth format
#define QV_FMT(f, bits, block, comps, flags, family, depth)                     \
    Row {                                                                       \
        F::f, FormatInfo { #f, bits, block, comps, flags, F::family, F::depth } \
    }

// In each row the family must be the typeless format that its members share, or the format itself
// when it stands alone, since FormatsCompatible compares that column. The depth format is set on
// the typeless and the depth rows of a depth family (R32_TYPELESS and D32_FLOAT both give
// D32_FLOAT) and stays UNKNOWN on the colour rows of the same family, such as R32_FLOAT.
constexpr Row kRows[] = {
    QV_FMT(R32G32B32A32_TYPELESS, 128, 1, 4, Typeless, R32G32B32A32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32A32_FLOAT, 128, 1, 4, Float, R32G32B32A32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32A32_UINT, 128, 1, 4, UInt, R32G32B32A32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32A32_SINT, 128, 1, 4, SInt, R32G32B32A32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32_TYPELESS, 96, 1, 3, Typeless, R32G32B32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32_FLOAT, 96, 1, 3, Float, R32G32B32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32_UINT, 96, 1, 3, UInt, R32G32B32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32B32_SINT, 96, 1, 3, SInt, R32G32B32_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_TYPELESS, 64, 1, 4, Typeless, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_FLOAT, 64, 1, 4, Float, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_UNORM, 64, 1, 4, UNorm, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_UINT, 64, 1, 4, UInt, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_SNORM, 64, 1, 4, SNorm, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16B16A16_SINT, 64, 1, 4, SInt, R16G16B16A16_TYPELESS, UNKNOWN),
    QV_FMT(R32G32_TYPELESS, 64, 1, 2, Typeless, R32G32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32_FLOAT, 64, 1, 2, Float, R32G32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32_UINT, 64, 1, 2, UInt, R32G32_TYPELESS, UNKNOWN),
    QV_FMT(R32G32_SINT, 64, 1, 2, SInt, R32G32_TYPELESS, UNKNOWN),
    QV_FMT(R32G8X24_TYPELESS, 64, 1, 2, Typeless | DepthTypeless, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT),
    QV_FMT(D32_FLOAT_S8X24_UINT, 64, 1, 2, Depth | Stencil | Float, R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT),
    QV_FMT(R32_FLOAT_X8X24_TYPELESS, 64, 1, 1, Float | ReadsDepthPlane | ViewOnly, R32G8X24_TYPELESS,
           UNKNOWN),
    QV_FMT(X32_TYPELESS_G8X24_UINT, 64, 1, 1, UInt | ReadsStencilPlane | ViewOnly, R32G8X24_TYPELESS,
           UNKNOWN),
    QV_FMT(R10G10B10A2_TYPELESS, 32, 1, 4, Typeless, R10G10B10A2_TYPELESS, UNKNOWN),
    QV_FMT(R10G10B10A2_UNORM, 32, 1, 4, UNorm, R10G10B10A2_TYPELESS, UNKNOWN),
    QV_FMT(R10G10B10A2_UINT, 32, 1, 4, UInt, R10G10B10A2_TYPELESS, UNKNOWN),
    QV_FMT(R11G11B10_FLOAT, 32, 1, 3, Float, R11G11B10_FLOAT, UNKNOWN),
    QV_FMT(R8G8B8A8_TYPELESS, 32, 1, 4, Typeless, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8B8A8_UNORM, 32, 1, 4, UNorm, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8B8A8_UNORM_SRGB, 32, 1, 4, UNorm | Srgb, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8B8A8_UINT, 32, 1, 4, UInt, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8B8A8_SNORM, 32, 1, 4, SNorm, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8B8A8_SINT, 32, 1, 4, SInt, R8G8B8A8_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_TYPELESS, 32, 1, 2, Typeless, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_FLOAT, 32, 1, 2, Float, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_UNORM, 32, 1, 2, UNorm, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_UINT, 32, 1, 2, UInt, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_SNORM, 32, 1, 2, SNorm, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R16G16_SINT, 32, 1, 2, SInt, R16G16_TYPELESS, UNKNOWN),
    QV_FMT(R32_TYPELESS, 32, 1, 1, Typeless | DepthTypeless, R32_TYPELESS, D32_FLOAT),
    QV_FMT(D32_FLOAT, 32, 1, 1, Depth | Float, R32_TYPELESS, D32_FLOAT),
    QV_FMT(R32_FLOAT, 32, 1, 1, Float | ReadsDepthPlane, R32_TYPELESS, UNKNOWN),
    QV_FMT(R32_UINT, 32, 1, 1, UInt, R32_TYPELESS, UNKNOWN),
    QV_FMT(R32_SINT, 32, 1, 1, SInt, R32_TYPELESS, UNKNOWN),
    QV_FMT(R24G8_TYPELESS, 32, 1, 2, Typeless | DepthTypeless, R24G8_TYPELESS, D24_UNORM_S8_UINT),
    QV_FMT(D24_UNORM_S8_UINT, 32, 1, 2, Depth | Stencil | UNorm, R24G8_TYPELESS, D24_UNORM_S8_UINT),
    QV_FMT(R24_UNORM_X8_TYPELESS, 32, 1, 1, UNorm | ReadsDepthPlane | ViewOnly, R24G8_TYPELESS, UNKNOWN),
    QV_FMT(X24_TYPELESS_G8_UINT, 32, 1, 1, UInt | ReadsStencilPlane | ViewOnly, R24G8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8_TYPELESS, 16, 1, 2, Typeless, R8G8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8_UNORM, 16, 1, 2, UNorm, R8G8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8_UINT, 16, 1, 2, UInt, R8G8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8_SNORM, 16, 1, 2, SNorm, R8G8_TYPELESS, UNKNOWN),
    QV_FMT(R8G8_SINT, 16, 1, 2, SInt, R8G8_TYPELESS, UNKNOWN),
    QV_FMT(R16_TYPELESS, 16, 1, 1, Typeless | DepthTypeless, R16_TYPELESS, D16_UNORM),
    QV_FMT(R16_FLOAT, 16, 1, 1, Float, R16_TYPELESS, UNKNOWN),
    QV_FMT(D16_UNORM, 16, 1, 1, Depth | UNorm, R16_TYPELESS, D16_UNORM),
    QV_FMT(R16_UNORM, 16, 1, 1, UNorm | ReadsDepthPlane, R16_TYPELESS, UNKNOWN),
    QV_FMT(R16_UINT, 16, 1, 1, UInt, R16_TYPELESS, UNKNOWN),
    QV_FMT(R16_SNORM, 16, 1, 1, SNorm, R16_TYPELESS, UNKNOWN),
    QV_FMT(R16_SINT, 16, 1, 1, SInt, R16_TYPELESS, UNKNOWN),
    QV_FMT(R8_TYPELESS, 8, 1, 1, Typeless, R8_TYPELESS, UNKNOWN),
    QV_FMT(R8_UNORM, 8, 1, 1, UNorm, R8_TYPELESS, UNKNOWN),
    QV_FMT(R8_UINT, 8, 1, 1, UInt, R8_TYPELESS, UNKNOWN),
    QV_FMT(R8_SNORM, 8, 1, 1, SNorm, R8_TYPELESS, UNKNOWN),
    QV_FMT(R8_SINT, 8, 1, 1, SInt, R8_TYPELESS, UNKNOWN),
    QV_FMT(A8_UNORM, 8, 1, 1, UNorm, A8_UNORM, UNKNOWN),
    QV_FMT(R1_UNORM, 1, 1, 1, UNorm, R1_UNORM, UNKNOWN),
    QV_FMT(R9G9B9E5_SHAREDEXP, 32, 1, 3, Float, R9G9B9E5_SHAREDEXP, UNKNOWN),
    QV_FMT(R8G8_B8G8_UNORM, 32, 1, 4, UNorm, R8G8_B8G8_UNORM, UNKNOWN),
    QV_FMT(G8R8_G8B8_UNORM, 32, 1, 4, UNorm, G8R8_G8B8_UNORM, UNKNOWN),
    QV_FMT(BC1_TYPELESS, 64, 4, 4, Typeless | Compressed, BC1_TYPELESS, UNKNOWN),
    QV_FMT(BC1_UNORM, 64, 4, 4, Compressed | UNorm, BC1_TYPELESS, UNKNOWN),
    QV_FMT(BC1_UNORM_SRGB, 64, 4, 4, Compressed | UNorm | Srgb, BC1_TYPELESS, UNKNOWN),
    QV_FMT(BC2_TYPELESS, 128, 4, 4, Typeless | Compressed, BC2_TYPELESS, UNKNOWN),
    QV_FMT(BC2_UNORM, 128, 4, 4, Compressed | UNorm, BC2_TYPELESS, UNKNOWN),
    QV_FMT(BC2_UNORM_SRGB, 128, 4, 4, Compressed | UNorm | Srgb, BC2_TYPELESS, UNKNOWN),
    QV_FMT(BC3_TYPELESS, 128, 4, 4, Typeless | Compressed, BC3_TYPELESS, UNKNOWN),
    QV_FMT(BC3_UNORM, 128, 4, 4, Compressed | UNorm, BC3_TYPELESS, UNKNOWN),
    QV_FMT(BC3_UNORM_SRGB, 128, 4, 4, Compressed | UNorm | Srgb, BC3_TYPELESS, UNKNOWN),
    QV_FMT(BC4_TYPELESS, 64, 4, 1, Typeless | Compressed, BC4_TYPELESS, UNKNOWN),
    QV_FMT(BC4_UNORM, 64, 4, 1, Compressed | UNorm, BC4_TYPELESS, UNKNOWN),
    QV_FMT(BC4_SNORM, 64, 4, 1, Compressed | SNorm, BC4_TYPELESS, UNKNOWN),
    QV_FMT(BC5_TYPELESS, 128, 4, 2, Typeless | Compressed, BC5_TYPELESS, UNKNOWN),
    QV_FMT(BC5_UNORM, 128, 4, 2, Compressed | UNorm, BC5_TYPELESS, UNKNOWN),
    QV_FMT(BC5_SNORM, 128, 4, 2, Compressed | SNorm, BC5_TYPELESS, UNKNOWN),
    QV_FMT(B5G6R5_UNORM, 16, 1, 3, UNorm, B5G6R5_UNORM, UNKNOWN),
    QV_FMT(B5G5R5A1_UNORM, 16, 1, 4, UNorm, B5G5R5A1_UNORM, UNKNOWN),
    QV_FMT(B8G8R8A8_UNORM, 32, 1, 4, UNorm, B8G8R8A8_TYPELESS, UNKNOWN),
    QV_FMT(B8G8R8X8_UNORM, 32, 1, 3, UNorm, B8G8R8X8_TYPELESS, UNKNOWN),
    QV_FMT(R10G10B10_XR_BIAS_A2_UNORM, 32, 1, 4, UNorm, R10G10B10A2_TYPELESS, UNKNOWN),
    QV_FMT(B8G8R8A8_TYPELESS, 32, 1, 4, Typeless, B8G8R8A8_TYPELESS, UNKNOWN),
    QV_FMT(B8G8R8A8_UNORM_SRGB, 32, 1, 4, UNorm | Srgb, B8G8R8A8_TYPELESS, UNKNOWN),
    QV_FMT(B8G8R8X8_TYPELESS, 32, 1, 3, Typeless, B8G8R8X8_TYPELESS, UNKNOWN),
    QV_FMT(B8G8R8X8_UNORM_SRGB, 32, 1, 3, UNorm | Srgb, B8G8R8X8_TYPELESS, UNKNOWN),
    QV_FMT(BC6H_TYPELESS, 128, 4, 3, Typeless | Compressed, BC6H_TYPELESS, UNKNOWN),
    QV_FMT(BC6H_UF16, 128, 4, 3, Compressed | Float, BC6H_TYPELESS, UNKNOWN),
    QV_FMT(BC6H_SF16, 128, 4, 3, Compressed | Float, BC6H_TYPELESS, UNKNOWN),
    QV_FMT(BC7_TYPELESS, 128, 4, 4, Typeless | Compressed, BC7_TYPELESS, UNKNOWN),
    QV_FMT(BC7_UNORM, 128, 4, 4, Compressed | UNorm, BC7_TYPELESS, UNKNOWN),
    QV_FMT(BC7_UNORM_SRGB, 128, 4, 4, Compressed | UNorm | Srgb, BC7_TYPELESS, UNKNOWN),
    QV_FMT(B4G4R4A4_UNORM, 16, 1, 4, UNorm, B4G4R4A4_UNORM, UNKNOWN),
};
#undef QV_FMT

// The lookup array, filled in two passes: first every slot gets the unknown entry, then the rows
// overwrite the slots they name. The order matters, as the first pass would otherwise wipe the
// rows.
struct Table {
    // The size has to stay one above the highest format value, now B4G4R4A4_UNORM = 115. As the
    // table is built in a constant expression, a row with a larger value would stop the build
    // instead of writing past the end.
    FormatInfo info[kTableSize];
    constexpr Table() : info() {
        // Slots no row names, such as 0 and 100 to 114, keep this entry. Its null name marks the
        // value as unknown, and its block size of 1 keeps the divisions in FormatRowPitch and
        // FormatRowCount from dividing by zero.
        for (auto& i : info)
            i = FormatInfo{nullptr, 0, 1, 0, 0, F::UNKNOWN, F::UNKNOWN};
        for (const Row& r : kRows)
            info[uint32_t(r.format)] = r.info;
    }
};
// Being constexpr, the table is complete before any run-time initialiser runs, so static objects
// elsewhere can ask for formats during start-up.
constexpr Table kTable;

// Stands in for values at or past kTableSize, which have no slot. Keep it equal to the filler
// entry in Table, so that unknown values behave alike on either side of the array's end.
constexpr FormatInfo kUnknown{nullptr, 0, 1, 0, 0, F::UNKNOWN, F::UNKNOWN};

struct SrgbPair {
    Format linear, srgb;
};
// Each format flagged Srgb in kRows needs a pair here, or FormatToLinear returns it unchanged.
constexpr SrgbPair kSrgbPairs[] = {
    {F::R8G8B8A8_UNORM, F::R8G8B8A8_UNORM_SRGB}, {F::B8G8R8A8_UNORM, F::B8G8R8A8_UNORM_SRGB},
    {F::B8G8R8X8_UNORM, F::B8G8R8X8_UNORM_SRGB}, {F::BC1_UNORM, F::BC1_UNORM_SRGB},
    {F::BC2_UNORM, F::BC2_UNORM_SRGB},           {F::BC3_UNORM, F::BC3_UNORM_SRGB},
    {F::BC7_UNORM, F::BC7_UNORM_SRGB},
};

}  // namespace

// The reference points into static constant data, so callers may keep it. Value 28 gives the
// R8G8B8A8_UNORM row, 100 gives a filler slot and 500 gives kUnknown; the last two both have a
// null name.
const FormatInfo& GetFormatInfo(Format f) {
    uint32_t v = uint32_t(f);
    return v < kTableSize ? kTable.info[v] : kUnknown;
}

const char* FormatName(Format f) {
    // UNKNOWN has no row, so without this test it would come out as "Format(0)".
    if (f == Format::UNKNOWN) return "UNKNOWN";
    const FormatInfo& i = GetFormatInfo(f);
    if (i.name) return i.name;
    // One buffer per thread: the text for an unnamed value lasts until the same thread asks for
    // another unnamed value, so copy it before the next such call. The longest text,
    // "Format(4294967295)", takes 18 characters and the terminator, which fits in 24.
    thread_local char text[24];
    std::snprintf(text, sizeof text, "Format(%u)", uint32_t(f));
    return text;
}

// A block-compressed format counts a whole block as its element: BC1_UNORM gives 64 / 8 = 8 bytes,
// while R32G32B32_FLOAT gives 96 / 8 = 12.
uint32_t FormatElementBytes(Format f) { return GetFormatInfo(f).bitsPerUnit / 8; }

uint32_t FormatRowPitch(Format f, uint32_t width) {
    const FormatInfo& i = GetFormatInfo(f);
    // Rounds up to whole blocks. For BC1_UNORM and a width of 10 this is (10 + 3) / 4 = 3 blocks,
    // and the row takes 3 * 64 / 8 = 24 bytes.
    uint32_t units = (width + i.blockSize - 1) / i.blockSize;
    // The bits are summed before rounding up to bytes, which matters for formats below a byte per
    // texel: 10 texels of R1_UNORM are 10 bits and take 2 bytes. An unknown format has 0 bits, so
    // its pitch is 0.
    return (units * i.bitsPerUnit + 7) / 8;
}

uint32_t FormatRowCount(Format f, uint32_t height) {
    const FormatInfo& i = GetFormatInfo(f);
    // Counts rows of blocks for compressed formats: a height of 10 in BC1_UNORM gives 3 rows. An
    // unknown format has a block size of 1 and returns the height itself.
    return (height + i.blockSize - 1) / i.blockSize;
}

bool FormatsCompatible(Format resource, Format view) {
    // Equal values match before any lookup, even when the table does not know them.
    if (resource == view) return true;
    const FormatInfo& r = GetFormatInfo(resource);
    const FormatInfo& v = GetFormatInfo(view);
    if (!r.name || !v.name) return false;
    // Only a typeless resource can be seen as another format. R32_TYPELESS accepts a D32_FLOAT
    // view, since both have the family R32_TYPELESS, but an R8G8B8A8_UNORM resource refuses an
    // R8G8B8A8_UNORM_SRGB view although the family is the same.
    return (r.flags & FormatFlag::Typeless) && r.family == v.family;
}

Format FormatToLinear(Format f) {
    for (const SrgbPair& p : kSrgbPairs)
        if (p.srgb == f) return p.linear;
    // Linear, typeless and unknown formats come back as they are, so callers need not test for
    // sRGB first.
    return f;
}

}  // namespace gpu

// The bounds checks of TrueType data, made before the rasterizer reads it.
// Each check mirrors what the rasterizer reads: the tables it finds by tag
// (the first directory record of a tag), the character map it picks (the last
// Unicode record), and a glyph's outline as it decodes it.
#include "gameengine/render/text/truetypecheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// TrueType numbers are stored high byte first, so the bytes 0x01 0x02 read as 0x0102 on any host.
// None of the three readers tests a bound: the caller must have shown that the bytes lie inside
// the data.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// The step through int16_t restores the sign: the bytes 0xFF 0xFF give -1, not 65535.
int32_t S16(const uint8_t* p) { return int16_t(uint16_t(U16(p))); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The coordinates a transformed point may take: the rasterizer stores them in 16 bits.
constexpr double kMaxCoordinate = 32000.0;

}  // namespace

// The start is returned as read, without a comparison against the size; CheckFont makes that test.
// An unsigned 32-bit offset in an int64_t stays apart from the -1 of a refusal.
int64_t TrueTypeCheck::FirstFontStart(const uint8_t* data, int64_t size) {
    if (!data || size < 12) return -1;
    // The tags are arrays of four bytes, not strings, because some contain zero bytes and none has
    // a terminator. 'OTTO' is accepted here, though CheckFont still asks for glyf and loca.
    static const char kSingle[][4] = {{'1', 0, 0, 0}, {'t', 'y', 'p', '1'}, {'O', 'T', 'T', 'O'}, {0, 1, 0, 0},
                                      {'t', 'r', 'u', 'e'}};
    for (const char* tag : kSingle)
        if (std::memcmp(data, tag, 4) == 0) return 0;
    // A collection's header needs 16 bytes, since the offset of its first font stands at byte 12.
    if (std::memcmp(data, "ttcf", 4) != 0 || size < 16) return -1;
    const uint32_t version = U32(data + 4);
    // The font count is compared as a signed number, so 0 and anything from 0x80000000 up are
    // refused.
    if ((version != 0x00010000 && version != 0x00020000) || int32_t(U32(data + 8)) < 1) return -1;
    return U32(data + 12);
}

// Walks the directory in order and stops at the first match. A missing tag gives a Table with
// offset 0, which Found() reports as absent. CheckFont must have bounded the directory before the
// first call, as nothing is tested here.
TrueTypeCheck::Table TrueTypeCheck::Find(const char tag[4]) const {
    const int64_t tables = U16(mpData + mFontStart + 4);
    for (int64_t i = 0; i < tables; ++i) {
        const uint8_t* record = mpData + mFontStart + 12 + 16 * i;
        if (std::memcmp(record, tag, 4) == 0) return Table{U32(record + 8), U32(record + 12)};
    }
    return Table{};
}

// The tests build on each other: first the directory, then the range of every table, then the
// lengths, and after that the values inside the tables. A read at a fixed offset is made once an
// earlier test has covered it, so keep the order when adding a check.
const char* TrueTypeCheck::CheckFont(const uint8_t* data, int64_t size, int64_t fontStart) {
    mpData = data;
    mSize = size;
    mFontStart = fontStart;
    // Results belong to one font's bytes and must not outlive them. With the glyph count at 0,
    // Examine refuses every index until maxp has been read.
    mChecked.clear();
    mGlyphCount = 0;
    if (!data || fontStart < 0 || fontStart + 12 > size) return "the table directory lies past the end of the data";
    const int64_t tables = U16(data + fontStart + 4);
    if (tables == 0) return "the table directory lists no table";
    if (fontStart + 12 + 16 * tables > size) return "the table directory lies past the end of the data";
    // Every record is tested, including tables not used here. The sum is made in 64 bits: offset
    // 0xFFFFFFFF with length 1 would wrap to 0 in 32 bits and pass.
    for (int64_t i = 0; i < tables; ++i) {
        const uint8_t* record = data + fontStart + 12 + 16 * i;
        if (int64_t(U32(record + 8)) + int64_t(U32(record + 12)) > size) return "a table lies past the end of the data";
    }

    const Table cmap = Find("cmap"), head = Find("head"), hhea = Find("hhea"), hmtx = Find("hmtx"),
                maxp = Find("maxp");
    mGlyf = Find("glyf");
    mLoca = Find("loca");
    if (!cmap.Found() || !head.Found() || !hhea.Found() || !hmtx.Found() || !maxp.Found())
        return "a table the font needs (cmap, head, hhea, hmtx or maxp) is missing";
    if (!mGlyf.Found() || !mLoca.Found()) return "the font has no TrueType outlines (glyf and loca)";
    // These lengths cover the fields read below: head up to byte 51, hhea up to byte 35, maxp up
    // to byte 5.
    if (head.mLength < 54 || hhea.mLength < 36 || maxp.mLength < 6) return "the head, hhea or maxp table is cut short";

    const uint32_t unitsPerEm = U16(data + head.mOffset + 18);
    if (unitsPerEm < 16 || unitsPerEm > 16384) return "the units per em lie outside 16 to 16384";
    const uint32_t locFormat = U16(data + head.mOffset + 50);
    if (locFormat > 1) return "the glyph location format is unknown";
    mLongLocations = locFormat == 1;

    mGlyphCount = U16(data + maxp.mOffset + 4);
    if (mGlyphCount == 0) return "the font has no glyph";
    const int64_t entry = mLongLocations ? 4 : 2;
    // The table has one entry more than there are glyphs, because a glyph's length is the next
    // start minus its own. Three glyphs in the short format need 4 * 2 = 8 bytes.
    if ((int64_t(mGlyphCount) + 1) * entry > mLoca.mLength) return "the glyph locations do not cover every glyph";
    int64_t previous = 0;
    for (uint32_t g = 0; g <= mGlyphCount; ++g) {
        // GlyphStart adds the offset of glyf, so it is taken off again to compare within the
        // table. Equal neighbours pass and mean a glyph without bytes. Examine relies on this
        // loop: its lengths are never negative and its bytes lie in glyf.
        const int64_t at = GlyphStart(g) - mGlyf.mOffset;
        if (at < previous || at > mGlyf.mLength) return "the glyph locations run backwards or past the glyph table";
        previous = at;
    }

    const int64_t longMetrics = U16(data + hhea.mOffset + 34);
    if (longMetrics == 0) return "the horizontal metrics list no glyph";
    // The first longMetrics glyphs take 4 bytes each and the rest 2. Ten glyphs with 4 long
    // metrics need 4 * 4 + 2 * 6 = 28 bytes. With more long metrics than glyphs the rest is held
    // at 0.
    const int64_t shortMetrics = std::max<int64_t>(int64_t(mGlyphCount) - longMetrics, 0);
    if (4 * longMetrics + 2 * shortMetrics > hmtx.mLength) return "the horizontal metrics do not cover every glyph";

    return CheckCharacterMap(cmap);
}

// Offsets here are positions in the whole data, measured against the end of the cmap table rather
// than the end of the file. Null means that the picked subtable passed.
const char* TrueTypeCheck::CheckCharacterMap(const Table& cmap) const {
    const uint8_t* data = mpData;
    const int64_t end = cmap.mOffset + cmap.mLength;
    if (cmap.mLength < 4) return "the character map is cut short";
    const int64_t records = U16(data + cmap.mOffset + 2);
    if (4 + 8 * records > cmap.mLength) return "the character map's records lie past its end";
    // The rasterizer's pick: the last Microsoft Unicode (BMP or full) or Unicode-platform record.
    int64_t map = -1;
    for (int64_t i = 0; i < records; ++i) {
        const uint8_t* record = data + cmap.mOffset + 4 + 8 * i;
        const uint32_t platform = U16(record), encoding = U16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            map = cmap.mOffset + int64_t(U32(record + 4));
    }
    if (map < 0) return "the character map has no Unicode subtable";
    // Four bytes hold the format and, in the older formats, the length read next.
    if (map + 4 > end) return "the Unicode character map lies past the character map's end";
    const uint8_t* sub = data + map;
    switch (U16(sub)) {
    case 0:
        // The length counts its own 6-byte header, so a smaller value cannot be right.
        if (U16(sub + 2) < 6 || map + U16(sub + 2) > end) return "the byte character map runs past its table";
        return nullptr;
    case 6:
        // The count at byte 8 is read after the first half of the test has shown that the 10-byte
        // header is inside.
        if (map + 10 > end || map + 10 + 2 * int64_t(U16(sub + 8)) > end)
            return "the trimmed character map runs past its table";
        return nullptr;
    case 4: {
        if (map + 14 > end) return "the segment character map is cut short";
        // The file stores twice the segment count. Four arrays of 2-byte values and a 2-byte pad
        // follow the first 14 bytes, which makes 16 + 8 * segments.
        const int64_t segments = U16(sub + 6) / 2;
        if (segments == 0 || map + 16 + 8 * segments > end) return "the segment character map's arrays run past its table";
        // The rasterizer's binary search steps by these values as they stand.
        int64_t power = 1, log = 0;
        // Finds the largest power of two not above the segment count. For 39 segments that is 32
        // with log 5, so the stored values must be 64, 5 and 14.
        while (power * 2 <= segments) {
            power *= 2;
            ++log;
        }
        if (U16(sub + 8) / 2 != power || U16(sub + 10) != log || U16(sub + 12) / 2 != segments - power)
            return "the segment character map's search values do not match its segment count";
        for (int64_t i = 0; i < segments; ++i) {
            // End codes start at byte 14, start codes after them and the pad; the range offsets
            // form the fourth array.
            const uint32_t last = U16(sub + 14 + 2 * i), first = U16(sub + 16 + 2 * segments + 2 * i);
            const int64_t rangeAt = map + 16 + 6 * segments + 2 * i;
            const uint32_t rangeOffset = U16(data + rangeAt);
            // With offset 0 a glyph is computed from the delta without reading an index, and a
            // segment whose first code is above its last matches no character.
            if (rangeOffset == 0 || first > last) continue;
            // The offset counts from its own position in the array. With offset 4 and codes 65 to
            // 90 the last index ends at rangeAt + 4 + 50 + 2.
            if (rangeAt + rangeOffset + 2 * int64_t(last - first) + 2 > end)
                return "a segment's glyph indices lie past the character map's end";
        }
        return nullptr;
    }
    case 12:
    case 13:
        // The group count is a full 32-bit number, so it is widened before the multiplication by
        // 12 bytes a group.
        if (map + 16 > end || map + 16 + 12 * int64_t(U32(sub + 12)) > end)
            return "the group character map runs past its table";
        return nullptr;
    default:
        return "the Unicode character map's format is not one the font reads";
    }
}

// The long format stores byte offsets, the short one half of them: a stored 150 means byte 300.
// The index may equal the glyph count, which gives the end of the last glyph.
int64_t TrueTypeCheck::GlyphStart(uint32_t glyph) const {
    const uint8_t* loca = mpData + mLoca.mOffset;
    return mGlyf.mOffset + (mLongLocations ? int64_t(U32(loca + 4 * glyph)) : 2 * int64_t(U16(loca + 2 * glyph)));
}

// Refusals are kept as well as passes, so a bad glyph is examined once. Map nodes do not move, so
// the reference stays good until CheckFont clears the map. Components are not stored: their counts
// belong to the glyph that contains them.
const TrueTypeCheck::Glyph& TrueTypeCheck::CheckGlyph(uint32_t glyph) {
    const auto found = mChecked.find(glyph);
    if (found != mChecked.end()) return found->second;
    int32_t components = 0, points = 0;
    return mChecked.emplace(glyph, Examine(glyph, 0, &components, &points)).first->second;
}

// Calls itself for each component. The two counters are shared by the whole tree and bound its
// total size, while depth follows a single branch.
TrueTypeCheck::Glyph TrueTypeCheck::Examine(uint32_t glyph, int32_t depth, int32_t* components,
                                            int32_t* points) const {
    Glyph out;
    if (glyph >= mGlyphCount) {
        out.mpRefusal = "the glyph index lies past the glyph count";
        return out;
    }
    const int64_t start = GlyphStart(glyph), length = GlyphStart(glyph + 1) - start;
    // Must come before the header test, since an empty glyph has no header to be cut short.
    if (length == 0) return out;  // no outline
    if (length < 10) {
        out.mpRefusal = "the glyph's header is cut short";
        return out;
    }
    const uint8_t* g = mpData + start;
    // The sign picks the kind: above 0 a simple outline, 0 nothing to draw, below 0 a composite.
    const int32_t contours = S16(g);

    if (contours > 0) {
        // Contour ends, instructions, then flags, x and y coordinates, as the rasterizer decodes them.
        int64_t at = 10 + 2 * int64_t(contours);
        // The two extra bytes are the instruction length that follows the contour ends.
        if (at + 2 > length) {
            out.mpRefusal = "the glyph's contour ends run past its bytes";
            return out;
        }
        uint32_t previousEnd = 0;
        for (int32_t c = 0; c < contours; ++c) {
            const uint32_t endPoint = U16(g + 10 + 2 * c);
            if (endPoint < previousEnd) {
                out.mpRefusal = "the glyph's contour ends run backwards";
                return out;
            }
            // As the ends never fall, the last one is the highest point index and gives the point
            // count.
            previousEnd = endPoint;
        }
        const int32_t count = int32_t(previousEnd) + 1;
        *points += count;
        // Tested before the flags are allocated, which bounds that allocation. An end of 65535
        // means 65536 points and is refused.
        if (*points > kMaxOutlinePoints) {
            out.mpRefusal = "the glyph has too many outline points";
            return out;
        }
        // Steps over the instructions without a test of its own. The count is at least 1, so the
        // flag loop below runs and catches a position past the end.
        at += 2 + U16(g + at);
        std::vector<uint8_t> flags(size_t(count), 0);
        for (int32_t i = 0; i < count;) {
            if (at >= length) {
                out.mpRefusal = "the glyph's flags run past its bytes";
                return out;
            }
            const uint8_t f = g[at++];
            int32_t repeat = 0;
            // Bit 8 says that the next byte repeats the flag: a repeat of 3 fills four points. A
            // run longer than the outline is cut at the count.
            if (f & 8) {
                if (at >= length) {
                    out.mpRefusal = "the glyph's flags run past its bytes";
                    return out;
                }
                repeat = g[at++];
            }
            for (int32_t r = 0; r <= repeat && i < count; ++r)
                flags[size_t(i++)] = f;
        }
        // A contour that starts off the curve reads the point after it.
        bool startsLast = count == 1;
        // The last contour is a single point when an earlier one ends at the point before it: ends
        // 4 and 5 give a count of 6, and 4 equals 6 - 2.
        for (int32_t c = 0; c + 1 < contours && !startsLast; ++c)
            startsLast = int32_t(U16(g + 10 + 2 * c)) == count - 2;
        if (startsLast && !(flags[size_t(count - 1)] & 1)) {
            out.mpRefusal = "the glyph's last contour is a single point off the curve";
            return out;
        }
        // All x values come before all y values, so the position carries over from one axis to the
        // other.
        for (int axis = 0; axis < 2; ++axis) {
            const uint8_t shortBit = axis == 0 ? 2 : 4, sameBit = axis == 0 ? 16 : 32;
            // Up to 65535 steps of at most 32768 each stay within 32 bits.
            int32_t value = 0;
            double extent = 0;
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t f = flags[size_t(i)];
                // A short coordinate takes one byte, an unchanged one none, and the others a
                // signed two-byte difference.
                const int64_t bytes = (f & shortBit) ? 1 : (f & sameBit) ? 0 : 2;
                if (at + bytes > length) {
                    out.mpRefusal = "the glyph's coordinates run past its bytes";
                    return out;
                }
                // For a one-byte step the same bit holds the sign: 20 means +20 when it is set and
                // -20 when it is clear.
                if (bytes == 1) value += (f & sameBit) ? int32_t(g[at]) : -int32_t(g[at]);
                if (bytes == 2) value += S16(g + at);
                at += bytes;
                // The sum is cut to 16 bits before it is measured, as the stored coordinate would
                // be: 40000 counts as 25536.
                extent = std::max(extent, std::fabs(double(int16_t(uint16_t(value)))));
            }
            (axis == 0 ? out.mExtentX : out.mExtentY) = extent;
        }
        return out;
    }

    if (contours == 0) return out;

    // A composite: components placed by offsets, each a glyph of its own.
    if (depth >= kMaxCompositeDepth) {
        // The outer glyph has depth 0, so composites pass at depths 0 to 7. A simple glyph may
        // still sit at depth 8, as it has returned above.
        out.mpRefusal = "the composite glyph nests too deep (or contains itself)";
        return out;
    }
    int64_t at = 10;
    for (bool more = true; more;) {
        if (at + 4 > length) {
            out.mpRefusal = "the composite glyph's components run past its bytes";
            return out;
        }
        const uint32_t flags = U16(g + at), component = U16(g + at + 2);
        at += 4;
        // Nested components use the same counter, so many small composites cannot add up past the
        // limit.
        if (++*components > kMaxComponents) {
            out.mpRefusal = "the composite glyph has too many components";
            return out;
        }
        // Without bit 2 the arguments are point numbers instead of offsets.
        if (!(flags & 2)) {
            out.mpRefusal = "the composite glyph places a component by matching points";
            return out;
        }
        // The first four values are the 2x2 matrix, the last two the offset; without a scale it
        // stays the identity.
        double m[6] = {1, 0, 0, 1, 0, 0};
        const int64_t argBytes = (flags & 1) ? 4 : 2;
        const int64_t scaleBytes = (flags & 8) ? 2 : (flags & 64) ? 4 : (flags & 128) ? 8 : 0;
        // Offsets and scales are bounded together, before either is read. The order of the scale
        // bits must match the branches below.
        if (at + argBytes + scaleBytes > length) {
            out.mpRefusal = "the composite glyph's components run past its bytes";
            return out;
        }
        if (flags & 1) {
            m[4] = S16(g + at);
            m[5] = S16(g + at + 2);
        } else {
            m[4] = int8_t(g[at]);
            m[5] = int8_t(g[at + 1]);
        }
        at += argBytes;
        const uint8_t* s = g + at;
        if (flags & 8) {
            // Scales have 14 fraction bits: 0x4000 is 1.0 and 0x2000 is 0.5.
            m[0] = m[3] = S16(s) / 16384.0;
        } else if (flags & 64) {
            m[0] = S16(s) / 16384.0;
            m[3] = S16(s + 2) / 16384.0;
        } else if (flags & 128) {
            m[0] = S16(s) / 16384.0;
            m[1] = S16(s + 2) / 16384.0;
            m[2] = S16(s + 4) / 16384.0;
            m[3] = S16(s + 6) / 16384.0;
        }
        at += scaleBytes;
        // The component index is not tested here; the call refuses one past the glyph count.
        const Glyph part = Examine(component, depth + 1, components, points);
        if (part.mpRefusal) return part;
        const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
        // Absolute values give an upper bound for every point of the part. The row length
        // multiplies the offset too: scale 0.5, extent 1000 and offset 100 give 0.5 * (500 + 100)
        // = 300.
        const double x = sx * (std::fabs(m[0]) * part.mExtentX + std::fabs(m[2]) * part.mExtentY + std::fabs(m[4]));
        const double y = sy * (std::fabs(m[1]) * part.mExtentX + std::fabs(m[3]) * part.mExtentY + std::fabs(m[5]));
        if (x > kMaxCoordinate || y > kMaxCoordinate) {
            out.mpRefusal = "the composite glyph places a component out of coordinate range";
            return out;
        }
        // The transformed extent goes up to the caller, so the next level starts from the part as
        // placed.
        out.mExtentX = std::max(out.mExtentX, x);
        out.mExtentY = std::max(out.mExtentY, y);
        more = flags & 32;
    }
    return out;
}

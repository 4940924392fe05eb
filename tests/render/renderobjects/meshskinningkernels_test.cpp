// The processor skinning kernels: every member against the plain scalar
// reference on random records (1 to 4 influences, b1 = 255, weights that do
// not sum to one, matrices that saturate the vectors and positions that
// wrap), in both half paths, with guard bytes past the outputs; special
// float16 values through both paths; the single-vertex cases of the
// weighting and the encodings; the selection table.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gameengine/core/math/compactencoding.h"
#include "gameengine/render/renderobjects/meshskinningkernels.h"
#include "render/meshskinningreference.h"

namespace {

using K7MeshSkinningKernels::HalfPath;
using meshskinningtest::ReferenceSkin;

// Each bone's matrix is sixteen consecutive floats with the translation in elements 12 to 14, so
// positions are row vectors multiplied from the left. All entries start as identity, so a test
// sets just the bones it needs and any other index still reads a defined matrix.
struct alignas(16) Palette {
    float m[K7MeshSkinningKernels::kPaletteEntries * 16];
    Palette() {
        for (uint32_t i = 0; i < K7MeshSkinningKernels::kPaletteEntries; ++i) SetIdentity(i);
    }
    void SetIdentity(uint32_t bone) {
        for (int k = 0; k < 16; ++k) m[bone * 16 + k] = (k % 5 == 0) ? 1.0f : 0.0f;
    }
    // Uniform scale s and a translation.
    void SetScaleTranslate(uint32_t bone, float s, float tx, float ty, float tz) {
        // Resetting first clears whatever the entry held off the diagonal and leaves element 15 at
        // 1, which the scale loop does not touch.
        SetIdentity(bone);
        for (int k = 0; k < 3; ++k) m[bone * 16 + k * 5] = s;
        m[bone * 16 + 12] = tx;
        m[bone * 16 + 13] = ty;
        m[bone * 16 + 14] = tz;
    }
};

// Random source records of one row: positions, bone bytes (the given number
// of influences, 255 after them), vectors, and weights.
struct Source {
    // Records packed at the row's mSourceStride: the position, four bone bytes, then four bytes
    // for each vector.
    std::vector<uint8_t> vertices;
    // Eight bytes per vertex, taken as four 16-bit weights, in a stream of their own beside the
    // records.
    std::vector<uint8_t> weights;
};

// The generator is taken by reference, so calls continue one sequence and a row's data depends on
// the rows drawn before it. boneCount must lie between 1 and 255, because the index 255 marks the
// end of the influences.
Source RandomSource(const K7MeshSkinningKernelRow& row, uint32_t count, uint32_t boneCount, std::mt19937& rng) {
    Source s;
    s.vertices.resize(size_t(count) * row.mSourceStride);
    s.weights.resize(size_t(count) * 8);
    std::uniform_real_distribution<float> position(-4.0f, 4.0f);
    // The standard does not define this distribution for uint8_t, so bytes are drawn as int and
    // narrowed where they are stored.
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> bone(0, int(boneCount) - 1);
    std::uniform_int_distribution<int> influences(0, 4);  // 0: b1 = 255 with stale later bytes
    for (uint32_t v = 0; v < count; ++v) {
        uint8_t* rec = s.vertices.data() + size_t(v) * row.mSourceStride;
        uint32_t boneOffset = 12;
        if (row.mPositionFormat == 3) {
            const float p[3] = {position(rng), position(rng), position(rng)};
            std::memcpy(rec, p, 12);
        } else {
            // A float16 position takes four words, so the bone bytes start at 8 instead of 12. The
            // fourth word is arbitrary bits and can be a NaN.
            const uint16_t h[4] = {FloatToHalf(position(rng)), FloatToHalf(position(rng)), FloatToHalf(position(rng)),
                                   uint16_t(byte(rng) | (byte(rng) << 8))};
            std::memcpy(rec, h, 8);
            boneOffset = 8;
        }
        const int n = influences(rng);
        uint8_t* bones = rec + boneOffset;
        // The first byte is a real bone whatever n is: n = 2 gives {b, b, 255, 255}, while n = 1
        // and n = 0 both give {b, 255, 255, 255} at this point.
        for (int i = 0; i < 4; ++i) bones[i] = uint8_t(i < std::max(n, 1) ? bone(rng) : 255);
        // Turns the n = 0 record into {b, 255, x, x}. A kernel that went on reading after the 255
        // in b1 would mix bone x in and differ from the reference.
        if (n == 0) bones[2] = bones[3] = uint8_t(bone(rng));
        for (uint32_t k = 0; k < 4 * row.mNormalCount; ++k) rec[boneOffset + 4 + k] = uint8_t(byte(rng));
        for (int k = 0; k < 8; ++k) s.weights[size_t(v) * 8 + k] = uint8_t(byte(rng));
    }
    return s;
}

struct Output {
    static constexpr size_t kGuard = 16;
    std::vector<uint8_t> position, vectors;
    // The whole buffer gets the fill, not just the guard, so a vertex the kernel skips also
    // differs from the expected bytes. A row with no vector output still gets a buffer of guard
    // bytes to point at.
    Output(const K7MeshSkinningKernelRow& row, uint32_t count)
        : position(size_t(count) * row.mPositionBytes + kGuard, 0xCD),
          vectors(size_t(count) * row.mVectorBytes + kGuard, 0xCD) {}
    // Walks backwards from the end of both buffers; each holds at least kGuard bytes, so the index
    // cannot run below zero.
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuard; ++i) {
            if (position[position.size() - 1 - i] != 0xCD || vectors[vectors.size() - 1 - i] != 0xCD) return false;
        }
        return true;
    }
};

std::vector<HalfPath> Paths() {
    // Scalar has to stay first: HalfPathsAgreeOnSpecialValues uses element 0 as the base the other
    // path is compared with. Without F16C on the processor the list is Scalar alone.
    std::vector<HalfPath> paths{HalfPath::Scalar};
    if (K7MeshSkinningKernels::HasF16C()) paths.push_back(HalfPath::F16C);
    return paths;
}

TEST(MeshSkinningKernels, EveryMemberWritesTheReferenceBytes) {
    constexpr uint32_t kCount = 301;  // not a multiple of four
    constexpr uint32_t kBones = 12;
    // A fixed seed, so a failing vertex comes up again on the next run.
    std::mt19937 rng(55);
    Palette palette;
    std::uniform_real_distribution<float> entry(-2.0f, 2.0f);
    // Fills all sixteen elements of the first twelve matrices, the fourth column included. The
    // later entries stay identity and are not reached, since RandomSource draws its indexes below
    // kBones.
    for (uint32_t i = 0; i < kBones * 16; ++i) palette.m[i] = entry(rng);
    const float scale[3] = {0.09f, 0.11f, 0.13f};  // some positions land outside 0..1 and wrap
    const float offset[3] = {0.5f, 0.25f, 0.75f};

    for (int row = 0; row < K7MeshSkinningKernels::kRowCount; ++row) {
        const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
        SCOPED_TRACE(::testing::Message() << "row " << row + 1);
        const Source src = RandomSource(r, kCount, kBones, rng);
        Output expected(r, kCount);
        // The reference runs once per row and both paths are held against the same bytes.
        ReferenceSkin(r, expected.position.data(), expected.vectors.data(), src.vertices.data(), src.weights.data(),
                      kCount, scale, offset, palette.m);
        for (HalfPath path : Paths()) {
            Output out(r, kCount);
            K7MeshSkinningKernels::Kernel(row, path)(out.position.data(), out.vectors.data(), src.vertices.data(),
                                                     src.weights.data(), kCount, scale, offset, palette.m);
            // This comparison takes in the guard bytes as well, since both buffers carry the same
            // fill. GuardsIntact then tells an overrun from a wrong value.
            EXPECT_EQ(out.position, expected.position) << "path " << int(path);
            EXPECT_EQ(out.vectors, expected.vectors) << "path " << int(path);
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

// Rows over float16 positions fed infinities, NaNs, subnormals and values
// that overflow float16 on the way out: the two paths write the same bytes
// and the reference's values (any NaN matching any NaN: which operand's NaN
// a sum keeps depends on the order the compiler picks).
// The 16-bit words of a position output, every float16 NaN written as 0x7E00.
std::vector<uint16_t> PositionWords(const std::vector<uint8_t>& bytes, const K7MeshSkinningKernelRow& row) {
    std::vector<uint16_t> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), words.size() * 2);
    // Format 26 words are integers, where a pattern such as 0x7C01 is an ordinary value, so they
    // must not be folded.
    if (row.mOutputPositionFormat == 6) {
        for (uint16_t& w : words) {
            // All exponent bits set and a non-zero mantissa is a NaN: 0x7C01 and 0xFE12 both
            // become 0x7E00, losing the sign too, while the infinity 0x7C00 stays. Guard words are
            // 0xCDCD, whose exponent bits are not all set, so they pass through unchanged.
            if ((w & 0x7C00u) == 0x7C00u && (w & 0x3FFu)) w = 0x7E00;
        }
    }
    return words;
}

TEST(MeshSkinningKernels, HalfPathsAgreeOnSpecialValues) {
    const uint16_t specials[] = {0x7C00, 0xFC00, 0x7C01, 0xFE12, 0x0001, 0x83FF, 0x7BFF, 0x0000, 0x8000, 0x3C00};
    Palette palette;
    // An input of 1 gives x = 3001, which float16 can hold; 0x7BFF, which is 65504, gives about
    // 1.97e8, which it cannot.
    palette.SetScaleTranslate(0, 3000.0f, 1.0f, -2.0f, 0.5f);  // pushes large inputs past 65504
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    const float offset[3] = {0.0f, 0.0f, 0.0f};
    for (int row = 0; row < K7MeshSkinningKernels::kRowCount; ++row) {
        const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
        if (r.mPositionFormat != 6) continue;
        SCOPED_TRACE(::testing::Message() << "row " << row + 1);
        const uint32_t count = uint32_t(std::size(specials));
        std::vector<uint8_t> vertices(count * r.mSourceStride, 0);
        std::vector<uint8_t> weights(count * 8, 0);
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* rec = vertices.data() + v * r.mSourceStride;
            // Steps of 3 and 7 around the ten values put each special once on each axis in
            // different company: vertex 0 gets infinity, a NaN and zero.
            const uint16_t h[4] = {specials[v], specials[(v + 3) % count], specials[(v + 7) % count], 0x7C01};
            std::memcpy(rec, h, 8);
            rec[8] = 0;
            // With b1 at 255 bone 0 applies whole, so the zero weights play no part.
            rec[9] = rec[10] = rec[11] = 255;
        }
        Output expected(r, count);
        ReferenceSkin(r, expected.position.data(), expected.vectors.data(), vertices.data(), weights.data(), count,
                      scale, offset, palette.m);
        std::vector<Output> outs;
        for (HalfPath path : Paths()) {
            outs.emplace_back(r, count);
            // The pointers come from outs.back() for this call alone, because the next
            // emplace_back may move the elements.
            K7MeshSkinningKernels::Kernel(row, path)(outs.back().position.data(), outs.back().vectors.data(),
                                                     vertices.data(), weights.data(), count, scale, offset, palette.m);
        }
        // The paths agree bit for bit but for a NaN's payload: which NaN
        // operand a sum passes on is the compiler's choice in each path.
        for (const Output& out : outs) {
            EXPECT_EQ(PositionWords(out.position, r), PositionWords(outs[0].position, r));
            EXPECT_EQ(out.vectors, outs[0].vectors);
        }
        // One comparison with the reference is enough here, as the loop above has tied the other
        // path to outs[0].
        EXPECT_EQ(PositionWords(outs[0].position, r), PositionWords(expected.position, r));
        EXPECT_EQ(outs[0].vectors, expected.vectors);
    }
}

TEST(MeshSkinningKernels, HalfConversionsMatchTheInstructions) {
    // Finite values use the engine's conversion; NaNs are quieted with their top mantissa bits kept.
    EXPECT_EQ(K7MeshSkinningKernels::FloatToHalfLikeF16C(1.0f), 0x3C00);
    // The ten mantissa bits that survive are all zero, so the quiet bit alone remains: 0x7C00 +
    // 0x200.
    EXPECT_EQ(K7MeshSkinningKernels::FloatToHalfLikeF16C(std::bit_cast<float>(0x7F800001u)), 0x7E00);
    // Mantissa 0x3FFFFF shifted down by 13 is 0x1FF; the quiet bit makes it 0x3FF, and with sign
    // and exponent that is 0xFFFF.
    EXPECT_EQ(K7MeshSkinningKernels::FloatToHalfLikeF16C(std::bit_cast<float>(0xFFBFFFFFu)), 0xFFFF);
    // Mantissa 1 shifted up by 13 is 0x2000, and quieting adds 0x400000.
    EXPECT_EQ(std::bit_cast<uint32_t>(K7MeshSkinningKernels::HalfToFloatLikeF16C(0x7C01)), 0x7FC02000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(K7MeshSkinningKernels::HalfToFloatLikeF16C(0xFC00)), 0xFF800000u);
}

// One vertex through one row: the weighting and encoding cases.
struct VertexCase {
    const char* name;
    int row;  // 0-based
    float position[3];
    uint8_t bones[4];
    uint16_t weights[4];
    uint8_t vector[4];
    float scale, offset;
    std::vector<float> expectedPosition;  // format 3 output, compared within 1e-5
    std::vector<int> expectedPositionWords;  // format 26 output, exact
    std::vector<int> expectedVector;          // format 25 output, exact
};

TEST(MeshSkinningKernels, SingleVertexCases) {
    Palette palette;
    palette.SetScaleTranslate(2, 2.0f, 1.0f, 2.0f, 3.0f);
    palette.SetScaleTranslate(3, 5.0f, -7.0f, 9.0f, 11.0f);
    // Weights count as value / 65535 and are not normalised: 32768 is 0.5000076, and bone 2 takes
    // (1, 1, 1) to (3, 4, 5), so x is 1.5000229. Position words are truncated and kept modulo
    // 65536: 2 gives 131070, stored as 65534, and -0.5 gives -32767. Vector bytes map 0..255 to
    // -1..1: 128 gives 128.5, cut to 128, and five times that gives 642.
    const VertexCase cases[] = {
        {"b1 255 takes bone b0 whole", 0, {1, 1, 1}, {2, 255, 3, 3}, {1, 2, 3, 4}, {}, 1, 0, {3, 4, 5}, {}, {}},
        {"weights 65535,0 give bone b0", 0, {1, 1, 1}, {2, 3, 255, 255}, {65535, 0, 0, 0}, {}, 1, 0, {3, 4, 5}, {}, {}},
        {"weights 32768,0 give about half", 0, {1, 1, 1}, {2, 3, 255, 255}, {32768, 0, 0, 0}, {}, 1, 0,
         {1.5000229f, 2.0000305f, 2.5000381f}, {}, {}},
        {"b3 read only after b2", 0, {1, 1, 1}, {2, 3, 255, 3}, {65535, 0, 0, 65535}, {}, 1, 0, {3, 4, 5}, {}, {}},
        {"four influences sum", 0, {0, 0, 0}, {2, 3, 2, 3}, {16384, 16384, 16384, 16384}, {}, 1, 0,
         {-3.0000458f, 5.5000839f, 7.0001068f}, {}, {}},
        {"scale and offset one half", 7, {1, -1, 0}, {0, 255, 0, 0}, {}, {255, 128, 128, 255}, 0.5f, 0.5f, {},
         {65535, 0, 32767, 0}, {32767, 128, 128, 32767}},
        {"positions outside 0..1 wrap", 7, {2, -0.5f, 1}, {0, 255, 0, 0}, {}, {0, 0, 255, 0}, 1, 0, {},
         {65534, 0x10000 - 32767, 65535, 0}, {-32767, -32767, 32767, -32767}},
        {"vectors saturate", 7, {0, 0, 0}, {3, 255, 0, 0}, {}, {255, 0, 128, 255}, 1, 0, {},
         {0x10000 - 7 * 65535 % 0x10000, 9 * 65535 % 0x10000, 11 * 65535 % 0x10000, 0}, {32767, -32768, 642, 32767}},
    };
    for (const VertexCase& c : cases) {
        SCOPED_TRACE(c.name);
        const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(c.row);
        std::vector<uint8_t> rec(r.mSourceStride, 0);
        // The fixed offsets 12 and 16 hold for rows with three-float positions, so a case has to
        // name such a row.
        std::memcpy(rec.data(), c.position, 12);
        std::memcpy(rec.data() + 12, c.bones, 4);
        if (r.mNormalCount) std::memcpy(rec.data() + 16, c.vector, 4);
        uint8_t weights[8];
        std::memcpy(weights, c.weights, 8);
        const float scale[3] = {c.scale, c.scale, c.scale};
        const float offset[3] = {c.offset, c.offset, c.offset};
        // Room for one vertex with a single eight-byte vector; a row with a larger mVectorBytes
        // would write past vec.
        uint8_t pos[12] = {}, vec[8] = {};
        K7MeshSkinningKernels::Kernel(c.row)(pos, vec, rec.data(), weights, 1, scale, offset, palette.m);
        // An empty expectation means the row does not write that format, and the check is skipped.
        if (!c.expectedPosition.empty()) {
            float p[3];
            std::memcpy(p, pos, 12);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expectedPosition[k], 1e-5f) << k;
        }
        if (!c.expectedPositionWords.empty()) {
            uint16_t w[4];
            std::memcpy(w, pos, 8);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], uint16_t(c.expectedPositionWords[k])) << k;
        }
        if (!c.expectedVector.empty()) {
            int16_t w[4];
            std::memcpy(w, vec, 8);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(w[k], c.expectedVector[k]) << k;
        }
    }
}

// With two vectors (normal and smoothed normal) each vertex's output is 16
// bytes: the first vector at 0, the second at 8.
TEST(MeshSkinningKernels, TwoVectorsAreWrittenAtZeroAndEight) {
    Palette palette;
    const int row = K7MeshSkinningKernels::FindRow(3, 26, 38, 2, 26, 25);
    // Fatal on purpose: the index is used for the row and the kernel below, and FindRow returns -1
    // when nothing matches.
    ASSERT_EQ(row, 18);
    const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
    EXPECT_EQ(r.mVectorBytes, 16u);
    std::vector<uint8_t> rec(2 * r.mSourceStride, 0);
    for (int v = 0; v < 2; ++v) {
        uint8_t* p = rec.data() + v * r.mSourceStride;
        p[12] = 0;
        p[13] = p[14] = p[15] = 255;
        // The full byte sits in x of the first vector and in y of the second, so swapped vectors
        // would show as 32767 in the wrong words.
        const uint8_t vectors[8] = {255, 128, 128, 128, 128, 255, 128, 128};
        std::memcpy(p + 16, vectors, 8);
    }
    const uint8_t weights[16] = {};
    const float scale[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
    uint8_t pos[16], vec[32];
    K7MeshSkinningKernels::Kernel(row)(pos, vec, rec.data(), weights, 2, scale, offset, palette.m);
    for (int v = 0; v < 2; ++v) {
        int16_t w[8];
        std::memcpy(w, vec + 16 * v, 16);
        EXPECT_EQ(w[0], 32767);
        EXPECT_EQ(w[1], 128);
        EXPECT_EQ(w[4], 128);
        EXPECT_EQ(w[5], 32767);
    }
}

struct SelectCase {
    int32_t position, weight, normal;
    uint32_t count;
    int32_t outPosition, outNormal;
    int expectedRow;  // 1-based, 0 for none
};

TEST(MeshSkinningKernels, SelectionTable) {
    // With a count of 0 the normal formats are not matched, so 99 still finds row 2. The entries
    // expecting 0 each ask for a combination the table lacks, such as weight format 25 or four
    // vectors.
    const SelectCase cases[] = {
        {3, 26, 0, 0, 3, 0, 1},       {3, 26, 99, 0, 26, 99, 2},   {6, 26, 0, 0, 6, 0, 3},
        {6, 26, 0, 0, 26, 25, 4},     {3, 26, 38, 1, 3, 25, 5},    {3, 26, 38, 1, 26, 38, 10},
        {6, 26, 37, 1, 6, 37, 11},    {6, 26, 37, 1, 26, 37, 12},  {6, 26, 38, 1, 26, 25, 13},
        {6, 26, 38, 2, 26, 38, 26},   {3, 26, 38, 3, 3, 25, 27},   {6, 26, 38, 3, 26, 38, 37},
        {3, 26, 38, 2, 26, 25, 19},   {3, 25, 38, 1, 26, 25, 0},   {3, 26, 37, 1, 26, 25, 0},
        {6, 26, 37, 1, 26, 25, 0},    {6, 26, 38, 1, 6, 37, 0},    {3, 26, 38, 4, 26, 25, 0},
        {3, 26, 0, 0, 6, 0, 0},       {6, 26, 0, 0, 3, 0, 0},      {3, 26, 38, 1, 3, 26, 0},
    };
    for (const SelectCase& c : cases) {
        const int row = K7MeshSkinningKernels::FindRow(c.position, c.weight, c.normal, c.count, c.outPosition, c.outNormal);
        // FindRow is 0-based with -1 for no match, so adding one gives the table's 1-based number
        // and 0 for none.
        EXPECT_EQ(row + 1, c.expectedRow) << c.position << " " << c.weight << " " << c.normal << " " << c.count << " "
                                          << c.outPosition << " " << c.outNormal;
    }
    // The rows' strides and byte counts follow their formats.
    for (int row = 0; row < K7MeshSkinningKernels::kRowCount; ++row) {
        const K7MeshSkinningKernelRow& r = K7MeshSkinningKernels::Row(row);
        // Twelve bytes of floats or eight of halves, plus four bone bytes, plus four per vector:
        // three floats and two vectors make 24.
        EXPECT_EQ(r.mSourceStride, (r.mPositionFormat == 3 ? 16u : 12u) + 4 * r.mNormalCount);
        EXPECT_EQ(r.mPositionBytes, r.mOutputPositionFormat == 3 ? 12u : 8u);
    }
    EXPECT_EQ(K7MeshSkinningKernels::Row(31).mVectorBytes, 12u);
    EXPECT_EQ(K7MeshSkinningKernels::Row(34).mVectorBytes, 24u);
}

}  // namespace

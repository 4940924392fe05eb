// The four bit-packed vertex stream decoders, streams built from the layout
// tables: widths all 0, quantized ranges of all ones and zero, repeated base
// positions, a run longer than the vertices left, runs of no vertices, cut
// short streams; and the writing side's quantization rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/bitwriter.h"
#include "gameengine/animation/values/vertexdecoders.h"
#include "gameengine/core/math/compactencoding.h"

namespace vertexdecoders_test {

using bitwriter::BitWriter;

// The header of the position streams and of the relative normal stream.
BitWriter Header3(uint32_t rangeBits, uint32_t widthBits, uint32_t runBits, float minimum, float maximum) {
    BitWriter w;
    w.Put(rangeBits, 4).Put(widthBits, 3).Put(widthBits, 3).Put(widthBits, 3).Put(runBits, 4);
    w.Float(minimum).Float(maximum);
    return w;
}

// A run with a raw range: the quantized flag 0, the float, the widths (each
// `widthBits` wide) and the count (`runBits` wide).
void RawRun(BitWriter& w, float range, std::initializer_list<uint32_t> widths, uint32_t widthBits,
            uint32_t count, uint32_t runBits) {
    w.Put(0, 1).Float(range);
    for (uint32_t width : widths)
        w.Put(width, int32_t(widthBits));
    w.Put(count, int32_t(runBits));
}

class Out {
public:
    explicit Out(int32_t n, Vector3 fill = Vector3(-9, -9, -9)) : mV(size_t(n), fill) {}
    void* Data() { return mV.data(); }
    const Vector3& operator[](size_t i) const { return mV[i]; }

private:
    std::vector<Vector3> mV;
};

class Bits {
public:
    explicit Bits(const BitWriter& w) : mBytes(w.Bytes(4)) {
        mBits.Attach(mBytes.data(), int32_t(mBytes.size()));
        mBits.SetPosition(0);
    }
    // Only the first `n` bytes of the stream.
    Bits(const BitWriter& w, size_t n) : mBytes(w.Bytes(4)) {
        mBytes.resize(n);
        mBits.Attach(mBytes.data(), int32_t(n));
        mBits.SetPosition(0);
    }
    BitBuffer& Get() { return mBits; }

private:
    std::vector<uint8_t> mBytes;
    BitBuffer mBits;
};

TEST(VertexDecoders, WidthsAllZeroRepeatTheAccumulatorsAndTheBase) {
    // Absolute: the unchanged flag is still read per vertex; no delta bits.
    BitWriter w = Header3(0, 2, 3, 0.0f, 1.0f);
    RawRun(w, 1.0f, {0, 0, 0}, 2, 3, 3);
    w.Put(0, 1).Put(1, 1).Put(0, 1);
    const int64_t used = w.BitCount();
    Bits bits(w);
    Out out(3);
    EXPECT_TRUE(DecodeAbsoluteVertexPositions(out.Data(), 3, 12, bits.Get()));
    EXPECT_EQ(bits.Get().GetPosition(), used);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[size_t(i)], Vector3(0, 0, 0)) << i;

    // Relative positions and normals: the base (normals made unit length).
    const std::vector<Vector3> base{Vector3(1, 2, 3), Vector3(0, 0, 2), Vector3(4, 5, 6)};
    BitWriter r = Header3(0, 2, 3, 0.0f, 1.0f);
    RawRun(r, 1.0f, {0, 0, 0}, 2, 3, 3);
    const int64_t runOnly = r.BitCount();
    Bits rb(r), nb(r);
    Out positions(3), normals(3);
    EXPECT_TRUE(DecodeRelativeVertexPositions(positions.Data(), base.data(), 3, 12, 12, rb.Get()));
    EXPECT_TRUE(DecodeRelativeVertexNormals(normals.Data(), base.data(), 3, 12, 12, nb.Get()));
    EXPECT_EQ(rb.Get().GetPosition(), runOnly);
    EXPECT_EQ(nb.Get().GetPosition(), runOnly);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(positions[i], base[i]) << i;
        const float len = std::sqrt(Dot(base[i], base[i]));
        EXPECT_NEAR(normals[i].x, base[i].x / len, 1e-6f) << i;
        EXPECT_NEAR(normals[i].z, base[i].z / len, 1e-6f) << i;
    }
}

TEST(VertexDecoders, QuantizedRangesOfAllOnesAndZeroAreTheHeaderBounds) {
    // Range bits 3: code 7 is the maximum 0.75, code 0 the minimum 0.25.
    // Range bits 0: the one code (no bits read) is all ones, the maximum.
    // One 1-bit delta each of code 1 (+r) per run.
    struct Case {
        uint32_t rangeBits;
        uint32_t code;
        float range;
    };
    const Case cases[] = {{3, 7, 0.75f}, {3, 0, 0.25f}, {0, 0, 0.75f}};
    for (const Case& c : cases) {
        const float r = c.range;
        BitWriter w = Header3(c.rangeBits, 2, 2, 0.25f, 0.75f);
        w.Put(1, 1).Put(c.code, int32_t(c.rangeBits)).Put(1, 2).Put(1, 2).Put(1, 2).Put(1, 2);
        w.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
        Bits bits(w);
        Out out(1);
        ASSERT_TRUE(DecodeAbsoluteVertexPositions(out.Data(), 1, 12, bits.Get()));
        EXPECT_EQ(out[0], Vector3(r, -r, r)) << c.rangeBits << " " << c.code;
    }
    EXPECT_EQ(DequantizeFloatInRange(7, 3, 0.25f, 0.75f), 0.75f);
    EXPECT_EQ(DequantizeFloatInRange(0, 3, 0.25f, 0.75f), 0.25f);
    EXPECT_EQ(DequantizeFloatInRange(0, 0, 0.25f, 0.75f), 0.75f);
    EXPECT_NEAR(DequantizeFloatInRange(2, 3, 0.0f, 7.0f), 2.0f, 1e-6f);
}

TEST(VertexDecoders, AccumulatorsCarryAcrossRunsAndUnchangedVerticesRepeat) {
    // Two runs of range 1.0, 1-bit widths: +1 then -1 in x; the flag repeats.
    BitWriter w = Header3(0, 1, 2, 0.0f, 0.0f);
    RawRun(w, 1.0f, {1, 1, 1}, 1, 2, 2);
    w.Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);  // (1, 1, 1)
    w.Put(1, 1);                                // unchanged
    RawRun(w, 1.0f, {1, 0, 0}, 1, 1, 2);
    w.Put(0, 1).Put(0, 1);  // x - 1
    Bits bits(w);
    Out out(3);
    ASSERT_TRUE(DecodeAbsoluteVertexPositions(out.Data(), 3, 12, bits.Get()));
    EXPECT_EQ(out[0], Vector3(1, 1, 1));
    EXPECT_EQ(out[1], Vector3(1, 1, 1));
    EXPECT_EQ(out[2], Vector3(0, 1, 1));
}

TEST(VertexDecoders, RepeatedBasePositionsReadNothingAndRepeatTheOutput) {
    const std::vector<Vector3> base{Vector3(1, 0, 0), Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(0, 0, 0)};
    // Range 2.0, 2-bit x deltas: code 3 is +2, code 0 is -2. Vertex 1 repeats
    // vertex 0; vertex 2 differs; vertex 3 repeats vertex 2.
    BitWriter w = Header3(0, 2, 3, 0.0f, 0.0f);
    RawRun(w, 2.0f, {2, 0, 0}, 2, 4, 3);
    w.Put(3, 2).Put(0, 2);
    const int64_t used = w.BitCount();
    Bits bits(w);
    Out out(4);
    ASSERT_TRUE(DecodeRelativeVertexPositions(out.Data(), base.data(), 4, 12, 12, bits.Get()));
    EXPECT_EQ(bits.Get().GetPosition(), used);
    EXPECT_EQ(out[0], Vector3(3, 0, 0));
    EXPECT_EQ(out[1], Vector3(3, 0, 0));
    EXPECT_EQ(out[2], Vector3(-2, 0, 0));
    EXPECT_EQ(out[3], Vector3(-2, 0, 0));

    // The first vertex compares with zero: a zero base reads nothing and
    // gives zero.
    const std::vector<Vector3> zero(2, Vector3(0, 0, 0));
    BitWriter z = Header3(0, 2, 3, 0.0f, 0.0f);
    RawRun(z, 2.0f, {2, 2, 2}, 2, 2, 3);
    const int64_t header = z.BitCount();
    Bits zb(z);
    Out zo(2);
    ASSERT_TRUE(DecodeRelativeVertexPositions(zo.Data(), zero.data(), 2, 12, 12, zb.Get()));
    EXPECT_EQ(zb.Get().GetPosition(), header);
    EXPECT_EQ(zo[0], Vector3(0, 0, 0));
    EXPECT_EQ(zo[1], Vector3(0, 0, 0));
}

TEST(VertexDecoders, ARunLongerThanTheVerticesLeftIsHeldToThem) {
    // A run of 15 vertices for a count of 2: two records are read, no more.
    BitWriter w = Header3(0, 1, 4, 0.0f, 0.0f);
    RawRun(w, 1.0f, {1, 1, 1}, 1, 15, 4);
    w.Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);
    w.Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);
    const int64_t used = w.BitCount();
    w.Put(0xFFFFFFFFu, 32);  // bits of vertices never asked for
    Bits bits(w);
    Out out(3);
    ASSERT_TRUE(DecodeAbsoluteVertexPositions(out.Data(), 2, 12, bits.Get()));
    EXPECT_EQ(bits.Get().GetPosition(), used);
    EXPECT_EQ(out[1], Vector3(2, 2, 2));
    EXPECT_EQ(out[2], Vector3(-9, -9, -9));
}

TEST(VertexDecoders, RunsOfNoVerticesDecodeNothingAndTheLoopGoesOn) {
    BitWriter w = Header3(0, 1, 2, 0.0f, 0.0f);
    RawRun(w, 1.0f, {1, 1, 1}, 1, 0, 2);
    RawRun(w, 1.0f, {1, 1, 1}, 1, 1, 2);
    w.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    Bits bits(w);
    Out out(1);
    ASSERT_TRUE(DecodeAbsoluteVertexPositions(out.Data(), 1, 12, bits.Get()));
    EXPECT_EQ(out[0], Vector3(1, -1, 1));
}

TEST(VertexDecoders, AStreamThatEndsBeforeTheCountAnswersFalse) {
    // Eight vertices of full deltas; the stream keeps only part of them.
    BitWriter w = Header3(0, 3, 4, 0.0f, 0.0f);
    RawRun(w, 1.0f, {7, 7, 7}, 3, 8, 4);
    for (int32_t i = 0; i < 8; ++i)
        w.Put(0, 1).Put(127, 7).Put(127, 7).Put(127, 7);
    std::vector<Vector3> base;
    for (int32_t i = 0; i < 8; ++i)
        base.push_back(Vector3(float(i), 1, 1));
    for (size_t cut : {size_t(0), size_t(3), size_t(12), size_t(20)}) {
        Bits a(w, cut), b(w, cut), c(w, cut);
        Out out(8);
        EXPECT_FALSE(DecodeAbsoluteVertexPositions(out.Data(), 8, 12, a.Get())) << cut;
        EXPECT_FALSE(DecodeRelativeVertexPositions(out.Data(), base.data(), 8, 12, 12, b.Get())) << cut;
        EXPECT_FALSE(DecodeRelativeVertexNormals(out.Data(), base.data(), 8, 12, 12, c.Get())) << cut;
        EXPECT_EQ(out[7], Vector3(-9, -9, -9)) << cut;
        EXPECT_LE(a.Get().GetPosition(), int32_t(cut * 8));
    }
    // Runs that never reach the count: the bits end, the answer is false.
    BitWriter empty = Header3(0, 0, 0, 0.0f, 0.0f);
    for (int32_t i = 0; i < 40; ++i)
        empty.Put(1, 1);
    Bits e(empty);
    Out out(1);
    EXPECT_FALSE(DecodeAbsoluteVertexPositions(out.Data(), 1, 12, e.Get()));
    BitWriter angles;
    angles.Put(0, 4).Put(1, 3).Put(1, 3).Put(2, 4).Float(0).Float(0);
    Bits g(angles);
    EXPECT_FALSE(DecodeAngleVertexNormals(out.Data(), 1, 12, g.Get()));
}

TEST(VertexDecoders, AngleNormalsAccumulateTwoAngles) {
    // Range pi/2, 1-bit deltas: code 1 is +pi/2, code 0 is -pi/2.
    const float r = 1.5707964f;
    BitWriter w;
    w.Put(0, 4).Put(1, 3).Put(1, 3).Put(2, 4).Float(0).Float(0);
    w.Put(0, 1).Float(r).Put(1, 1).Put(1, 1).Put(3, 2);
    w.Put(1, 1).Put(1, 1);  // (pi/2, pi/2)
    w.Put(1, 1).Put(0, 1);  // (pi, 0)
    w.Put(0, 1).Put(1, 1);  // (pi/2, pi/2)
    Bits bits(w);
    Out out(3);
    ASSERT_TRUE(DecodeAngleVertexNormals(out.Data(), 3, 12, bits.Get()));
    const Vector3 expected[3] = {PolarAnglesToDirection(r, r), PolarAnglesToDirection(2 * r, 0.0f),
                                 PolarAnglesToDirection(r, r)};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i].x, expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(out[i].y, expected[i].y, 1e-6f) << i;
        EXPECT_NEAR(out[i].z, expected[i].z, 1e-6f) << i;
    }
    // A count of 0 or less reads nothing.
    Bits none(w);
    EXPECT_TRUE(DecodeAngleVertexNormals(nullptr, 0, 12, none.Get()));
    EXPECT_TRUE(DecodeAngleVertexNormals(nullptr, -4, 12, none.Get()));
    EXPECT_EQ(none.Get().GetPosition(), 0);
}

TEST(VertexDecoders, OutputStridesAreHonouredAndBadArraysRefused) {
    BitWriter w = Header3(0, 1, 2, 0.0f, 0.0f);
    RawRun(w, 1.0f, {1, 0, 0}, 1, 2, 2);
    w.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    Bits bits(w);
    std::vector<float> wide(8, -1.0f);
    ASSERT_TRUE(DecodeAbsoluteVertexPositions(wide.data(), 2, 16, bits.Get()));
    EXPECT_EQ(wide[0], 1.0f);
    EXPECT_EQ(wide[3], -1.0f);
    EXPECT_EQ(wide[4], 2.0f);
    Bits again(w);
    EXPECT_FALSE(DecodeAbsoluteVertexPositions(wide.data(), 2, 4, again.Get()));
    EXPECT_FALSE(DecodeRelativeVertexPositions(wide.data(), nullptr, 2, 12, 12, again.Get()));
    EXPECT_FALSE(DecodeRelativeVertexNormals(nullptr, wide.data(), 2, 12, 12, again.Get()));
}

TEST(VertexDecoders, QuantizingUpGivesTheSmallestCodeNotBelowTheValue) {
    for (int32_t n : {1, 3, 8, 16}) {
        for (float v : {0.0f, 0.1f, 0.3333f, 0.5f, 0.99f, 1.0f}) {
            const uint32_t q = QuantizeFloatUp(v, n, 0.0f, 1.0f);
            EXPECT_GE(DequantizeFloatInRange(q, n, 0.0f, 1.0f), v) << n << " " << v;
            if (q > 0) {
                EXPECT_LT(DequantizeFloatInRange(q - 1, n, 0.0f, 1.0f), v) << n << " " << v;
            }
        }
    }
    EXPECT_EQ(QuantizeFloatUp(5.0f, 4, 0.0f, 1.0f), 15u);
    EXPECT_EQ(QuantizeFloatUp(-5.0f, 4, 0.0f, 1.0f), 0u);
    EXPECT_EQ(QuantizeFloatUp(0.5f, 4, 2.0f, 2.0f), 0u);
    EXPECT_EQ(QuantizeFloatUp(std::nanf(""), 4, 0.0f, 1.0f), 0u);
    const uint32_t q3[3] = {0, 7, 3}, w3[3] = {3, 3, 0};
    EXPECT_EQ(DecodePackedVector3(q3, w3, 2.0f), Vector3(-2, 2, 0));
    const uint32_t q2[2] = {1, 0}, w2[2] = {1, 0};
    const Vector2 v2 = DecodePackedVector2(q2, w2, 0.5f);
    EXPECT_EQ(v2.x, 0.5f);
    EXPECT_EQ(v2.y, 0.0f);
}

}  // namespace vertexdecoders_test

// The four bit-packed vertex stream decoders: the shared header and run
// reads, and each layout's vertex records.
#include "gameengine/animation/values/vertexdecoders.h"

#include <cmath>
#include <cstring>

#include "gameengine/animation/values/compressedkeys.h"
#include "gameengine/core/math/compactencoding.h"
#include "gameengine/core/math/vector.h"

using CompressedStreams::ReadField;

namespace {

// The stream header and the current run of one decode.
class RunReader {
public:
    // Callers pass 2 or 3 components: the arrays hold three entries, and ReadDeltas takes any
    // count but 2 as three.
    RunReader(BitBuffer& bits, int32_t components) : mBits(bits), mComponents(components) {}

    // Range bits (4), one 3-bit width field per component, run length bits
    // (4), then the range minimum and maximum as raw floats.
    bool ReadHeader() {
        if (!ReadField(mBits, 4, mRangeBits)) return false;
        for (int32_t c = 0; c < mComponents; ++c)
            if (!ReadField(mBits, 3, mWidthBits[c])) return false;
        // The 4-bit field gives at most 15 bits for a run length, so one run covers up to 32767
        // vertices and longer streams need several.
        return ReadField(mBits, 4, mRunBits) && CompressedStreams::ReadRawFloat(mBits, mMin) &&
               CompressedStreams::ReadRawFloat(mBits, mMax);
    }

    // The quantized flag and the run's range, its delta widths and its
    // vertex count, held to `left`.
    bool ReadRun(int32_t left, int32_t& count) {
        uint32_t quantized = 0;
        if (!ReadField(mBits, 1, quantized)) return false;
        if (quantized) {
            // The code is placed between the header's two limits: 4 range bits, limits 0 and 1.5
            // and code 5 give 5 x 1.5 / 15 = 0.5. A raw range is not held to those limits.
            uint32_t q = 0;
            if (!ReadField(mBits, int32_t(mRangeBits), q)) return false;
            mRange = QuantizedRange(q);
        } else if (!CompressedStreams::ReadRawFloat(mBits, mRange)) {
            return false;
        }
        for (int32_t c = 0; c < mComponents; ++c)
            if (!ReadField(mBits, int32_t(mWidthBits[c]), mWidths[c])) return false;
        uint32_t n = 0;
        if (!ReadField(mBits, int32_t(mRunBits), n)) return false;
        // Compared in 64 bits before the cast, so a large count cannot turn negative. With 5
        // vertices left, a run of 8 becomes 5, which keeps the writes inside the output array.
        count = int64_t(n) < left ? int32_t(n) : left;
        return true;
    }

    // One delta per component, read in order.
    bool ReadDeltas(float (&d)[3]) {
        uint32_t q[3] = {0, 0, 0};
        for (int32_t c = 0; c < mComponents; ++c)
            if (!ReadField(mBits, int32_t(mWidths[c]), q[c])) return false;
        // With two components d[2] is not written and keeps the caller's value.
        if (mComponents == 2) {
            const Vector2 v = DecodePackedVector2(q, mWidths, mRange);
            d[0] = v.x;
            d[1] = v.y;
        } else {
            const Vector3 v = DecodePackedVector3(q, mWidths, mRange);
            d[0] = v.x;
            d[1] = v.y;
            d[2] = v.z;
        }
        return true;
    }

    bool ReadFlag(uint32_t& flag) { return ReadField(mBits, 1, flag); }

private:
    float QuantizedRange(uint32_t q) const {
        return DequantizeFloatInRange(q, int32_t(mRangeBits), mMin, mMax);
    }

    // The caller's own buffer, so its read position moves on with every field read here.
    BitBuffer& mBits;
    int32_t mComponents;
    uint32_t mRangeBits = 0;
    // The size of each width field, fixed for the whole stream; mWidths holds the widths read with
    // them, new for each run.
    uint32_t mWidthBits[3] = {};
    uint32_t mRunBits = 0;
    float mMin = 0.0f;
    float mMax = 0.0f;
    float mRange = 0.0f;
    uint32_t mWidths[3] = {};
};

// The stride counts bytes, so records may sit inside larger vertices. The product is taken in 64
// bits: index 100000000 with stride 32 would overflow an int32.
Vector3& At(void* array, int32_t i, int32_t stride) {
    return *reinterpret_cast<Vector3*>(static_cast<uint8_t*>(array) + int64_t(i) * stride);
}
const Vector3& At(const void* array, int32_t i, int32_t stride) {
    return *reinterpret_cast<const Vector3*>(static_cast<const uint8_t*>(array) + int64_t(i) * stride);
}

// A stride below the size of a Vector3, zero and negative ones included, would make neighbouring
// records overlap.
bool Usable(const void* array, int32_t stride) { return array && stride >= int32_t(sizeof(Vector3)); }

// Reads the header, then runs until `count` vertices are decoded; `vertex`
// decodes vertex i of the current run and answers false when the bits end.
template <class Vertex>
bool DecodeRuns(BitBuffer& bits, int32_t components, int32_t count, Vertex&& vertex) {
    RunReader reader(bits, components);
    // The header is read even for a count of 0, so the stream must still hold one, except for
    // angle normals, which return before this call.
    if (!reader.ReadHeader()) return false;
    int32_t done = 0;
    // A run of zero vertices decodes nothing but still uses up its flag bit, so the loop ends at
    // the latest when the bits do.
    while (done < count) {
        int32_t run = 0;
        if (!reader.ReadRun(count - done, run)) return false;
        // done carries on from run to run, so vertex receives an index into the whole array.
        for (int32_t end = done + run; done < end; ++done)
            if (!vertex(reader, done)) return false;
    }
    return true;
}

}  // namespace

bool DecodeAbsoluteVertexPositions(void* output, int32_t vertexCount, int32_t outputStride, BitBuffer& bits) {
    if (vertexCount > 0 && !Usable(output, outputStride)) return false;
    // Kept across runs: x deltas of 0.5, then an unchanged vertex, then -0.25 give 0.5, 0.5 and
    // 0.25.
    float acc[3] = {0.0f, 0.0f, 0.0f};
    return DecodeRuns(bits, 3, vertexCount, [&](RunReader& reader, int32_t i) {
        uint32_t unchanged = 0;
        if (!reader.ReadFlag(unchanged)) return false;
        if (!unchanged) {
            float d[3] = {0.0f, 0.0f, 0.0f};
            if (!reader.ReadDeltas(d)) return false;
            for (int32_t c = 0; c < 3; ++c)
                acc[c] += d[c];
        }
        At(output, i, outputStride) = Vector3(acc[0], acc[1], acc[2]);
        return true;
    });
}

bool DecodeRelativeVertexPositions(void* output, const void* base, int32_t vertexCount, int32_t outputStride,
                                   int32_t baseStride, BitBuffer& bits) {
    if (vertexCount > 0 && (!Usable(output, outputStride) || !Usable(base, baseStride))) return false;
    Vector3 previousBase, previousOut;
    return DecodeRuns(bits, 3, vertexCount, [&](RunReader& reader, int32_t i) {
        // Copied before the output is written, because the next vertex needs this base for its own
        // gap test.
        const Vector3 b = At(base, i, baseStride);
        const Vector3 gap = b - previousBase;
        Vector3 out = previousOut;
        // The stream has no flag for this case, so its writer must apply the same test to the same
        // base, or all later reads start at the wrong bit. A base step of 0.00005 squares to
        // 2.5e-9 and reads no deltas.
        if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z >= 1e-8f) {
            float d[3] = {0.0f, 0.0f, 0.0f};
            if (!reader.ReadDeltas(d)) return false;
            // Added to the vertex's own base, not to the output before, so errors do not build up
            // along the array.
            out = b + Vector3(d[0], d[1], d[2]);
        }
        At(output, i, outputStride) = out;
        previousBase = b;
        previousOut = out;
        return true;
    });
}

bool DecodeAngleVertexNormals(void* output, int32_t vertexCount, int32_t outputStride, BitBuffer& bits) {
    if (vertexCount <= 0) return true;
    if (!Usable(output, outputStride)) return false;
    // Both angles add up over all runs: azimuth deltas of 0.2 and 0.1 place the second vertex at
    // 0.3.
    float azimuth = 0.0f, polar = 0.0f;
    return DecodeRuns(bits, 2, vertexCount, [&](RunReader& reader, int32_t i) {
        float d[3] = {0.0f, 0.0f, 0.0f};
        if (!reader.ReadDeltas(d)) return false;
        azimuth += d[0];
        polar += d[1];
        At(output, i, outputStride) = PolarAnglesToDirection(azimuth, polar);
        return true;
    });
}

bool DecodeRelativeVertexNormals(void* output, const void* base, int32_t vertexCount, int32_t outputStride,
                                 int32_t baseStride, BitBuffer& bits) {
    if (vertexCount > 0 && (!Usable(output, outputStride) || !Usable(base, baseStride))) return false;
    return DecodeRuns(bits, 3, vertexCount, [&](RunReader& reader, int32_t i) {
        float d[3] = {0.0f, 0.0f, 0.0f};
        if (!reader.ReadDeltas(d)) return false;
        Vector3 v = At(base, i, baseStride) + Vector3(d[0], d[1], d[2]);
        const float lsq = v.x * v.x + v.y * v.y + v.z * v.z;
        // Skips the division when the delta all but cancels the base normal, since a zero length
        // would give NaN components.
        if (lsq >= 1e-20f) v = v / std::sqrt(lsq);
        At(output, i, outputStride) = v;
        return true;
    });
}

float DequantizeFloatInRange(uint32_t q, int32_t n, float minimum, float maximum) {
    // No bits: the one code 0 is all ones, the maximum.
    if (n <= 0) return maximum;
    // Shifting a 32-bit value by 32 is undefined, so the full mask is written out; 3 bits give 7.
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    q &= mask;
    // Both ends are returned as given, so float rounding cannot shift them.
    if (q == mask) return maximum;
    if (q == 0) return minimum;
    const float r = minimum + float(q) * (maximum - minimum) / float(mask);
    // The limits may come in falling order, so they are sorted before the result is held between
    // them.
    const float lo = minimum < maximum ? minimum : maximum, hi = minimum < maximum ? maximum : minimum;
    return r < lo ? lo : (r > hi ? hi : r);
}

uint32_t QuantizeFloatUp(float v, int32_t n, float minimum, float maximum) {
    if (n <= 0 || maximum == minimum || v != v) return 0;
    const uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    // The floor can land one code low: v = 0.5 in 0 to 1 with 2 bits starts at 1, which decodes to
    // 0.333, and the search below moves on to 2, which decodes to 0.667.
    const double start = std::floor(double(v - minimum) / double(maximum - minimum) * double(mask));
    uint64_t i = !(start > 0.0) ? 0 : (start >= double(mask) ? mask : uint64_t(start));
    // The float rounding of the decode costs a step or two at most; a range
    // whose maximum lies below its minimum keeps the start.
    for (uint64_t end = i + 8; i < mask && i < end; ++i)
        if (DequantizeFloatInRange(uint32_t(i), n, minimum, maximum) >= v) return uint32_t(i);
    // With i at the mask the top code is the answer; after eight misses the starting code is
    // returned, not the one the search had reached.
    return uint32_t(i < mask ? start > 0.0 ? uint64_t(start) : 0 : mask);
}

// A width of 2 and r = 1.5 decode the codes 0 to 3 as -1.5, -0.5, 0.5 and 1.5. As 2^w - 1 is odd,
// no code gives exactly 0; only a width of 0 does.
Vector3 DecodePackedVector3(const uint32_t q[3], const uint32_t widths[3], float r) {
    return Vector3(CompressedStreams::SymmetricDelta(q[0], widths[0], r),
                   CompressedStreams::SymmetricDelta(q[1], widths[1], r),
                   CompressedStreams::SymmetricDelta(q[2], widths[2], r));
}

Vector2 DecodePackedVector2(const uint32_t q[2], const uint32_t widths[2], float r) {
    return Vector2(CompressedStreams::SymmetricDelta(q[0], widths[0], r),
                   CompressedStreams::SymmetricDelta(q[1], widths[1], r));
}

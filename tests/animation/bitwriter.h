// A small least-significant-bit-first writer for the compressed track tests:
// bit n of the stream is bit n % 32 of little-endian 32-bit word n / 32, as
// the engine reads them. Also the byte helpers that frame streams and build
// data blocks.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bitwriter {

class BitWriter {
public:
    // The `n` low bits of `value` (n from 0 to 32).
    BitWriter& Put(uint32_t value, int32_t n) {
        for (int32_t i = 0; i < n; ++i, ++mBits) {
            if (mBits / 8 >= int64_t(mBytes.size())) mBytes.push_back(0);
            if ((value >> i) & 1u) mBytes[size_t(mBits / 8)] |= uint8_t(1u << (mBits % 8));
        }
        return *this;
    }
    BitWriter& Float(float value) { return Put(std::bit_cast<uint32_t>(value), 32); }

    int64_t BitCount() const { return mBits; }
    // The bytes, padded with zero bytes to `multiple`.
    std::vector<uint8_t> Bytes(size_t multiple = 1) const {
        std::vector<uint8_t> out = mBytes;
        while (out.size() % multiple)
            out.push_back(0);
        return out;
    }

private:
    std::vector<uint8_t> mBytes;
    int64_t mBits = 0;
};

// Little-endian values appended to a byte vector.
class ByteWriter {
public:
    template <class T>
    ByteWriter& Put(T value) {
        uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        mBytes.insert(mBytes.end(), raw, raw + sizeof(T));
        return *this;
    }
    ByteWriter& Bytes(const std::vector<uint8_t>& bytes) {
        mBytes.insert(mBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A stream as animation files frame it: a one-byte count, or 255 and a u16.
    ByteWriter& Framed(const std::vector<uint8_t>& bytes) {
        if (bytes.size() < 255) {
            Put(uint8_t(bytes.size()));
        } else {
            Put(uint8_t(255));
            Put(uint16_t(bytes.size()));
        }
        return Bytes(bytes);
    }
    ByteWriter& Pad(size_t n) {
        mBytes.insert(mBytes.end(), n, 0);
        return *this;
    }
    template <class T>
    void Set(size_t at, T value) {
        std::memcpy(mBytes.data() + at, &value, sizeof(T));
    }
    size_t Size() const { return mBytes.size(); }
    const std::vector<uint8_t>& Get() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

// Time streams: the 13-bit header (step-bits width s, count width c, range
// width m, range index).
inline BitWriter TimeHeader(uint32_t s, uint32_t c, uint32_t m, uint32_t rangeIndex) {
    BitWriter w;
    w.Put(s, 3).Put(c - 1, 3).Put(m, 4).Put(rangeIndex, 3);
    return w;
}

// A time stream of `keys` keys 1/30 s apart from 0: one second-order block of
// 0-bit steps (blocks of 255 keys).
inline std::vector<uint8_t> ThirtiethsTimes(int32_t keys) {
    BitWriter w = TimeHeader(0, 8, 0, 0);
    for (int32_t done = 0; done < keys; done += 255)
        w.Put(1, 1).Put(keys - done < 255 ? uint32_t(keys - done) : 255u, 8);
    return w.Bytes(4);
}

// Block-delta value streams: the header fields, then blocks.
struct DeltaHeader {
    uint32_t keys = 0;
    std::vector<uint32_t> widths;  // one per component
    uint32_t rangeBits = 0, rangeIndex = 5, countBits = 8, mode = 1;
    bool perBlockMode = false;
};

inline BitWriter DeltaStart(const DeltaHeader& h) {
    BitWriter w;
    w.Put(h.keys, 14);
    for (uint32_t width : h.widths)
        w.Put(width, 3);
    w.Put(h.rangeBits, 4).Put(h.rangeIndex, 4).Put(h.countBits - 1, 3).Put(h.mode, 2).Put(h.perBlockMode, 1);
    return w;
}

// A block header: order, the component bits (each `h.widths[i]` wide), key
// count, the range code when any bits are set and the block's mode.
inline void DeltaBlock(BitWriter& w, const DeltaHeader& h, bool secondOrder,
                       const std::vector<uint32_t>& bits, uint32_t keys, uint32_t rangeCode = 0,
                       uint32_t mode = 0) {
    w.Put(secondOrder, 1);
    bool any = false;
    for (size_t i = 0; i < bits.size(); ++i) {
        w.Put(bits[i], int32_t(h.widths[i]));
        any = any || bits[i] != 0;
    }
    w.Put(keys, int32_t(h.countBits));
    if (any) w.Put(rangeCode, int32_t(h.rangeBits));
    if (h.perBlockMode) w.Put(mode, 2);
}

// Vertex tracks: each key one run holding every vertex with 1-bit widths.
// Key 0 is absolute, vertex i at (i + 1) x (1, 1, 1); every later key adds
// the deltas of `later` (per vertex 1 is +1, 0 is -1) to the key before.
inline BitWriter VertexTrack(int32_t verts, const std::vector<std::vector<uint32_t>>& later) {
    BitWriter w;
    const auto header = [&w, verts](float range) {
        w.Put(0, 4).Put(1, 3).Put(1, 3).Put(1, 3).Put(4, 4).Float(0).Float(0);
        w.Put(0, 1).Float(range).Put(1, 1).Put(1, 1).Put(1, 1).Put(uint32_t(verts), 4);
    };
    // Absolute: the accumulators go +1 per vertex.
    header(1.0f);
    for (int32_t i = 0; i < verts; ++i)
        w.Put(0, 1).Put(1, 1).Put(1, 1).Put(1, 1);
    for (const auto& signs : later) {
        // Relative: range 1, each component's code per vertex.
        header(1.0f);
        for (int32_t i = 0; i < verts; ++i)
            w.Put(signs[size_t(i)], 1).Put(signs[size_t(i)], 1).Put(signs[size_t(i)], 1);
    }
    return w;
}

}  // namespace bitwriter

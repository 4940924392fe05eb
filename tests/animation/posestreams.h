// Data blocks of the compressed skeleton pose classes, built from their
// layout tables: the older class's keyframes, deltas, times and schedule,
// and the newer class's ranges, value chunks, bone names and events.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/bitwriter.h"
#include "gameengine/core/text/symbol.h"

namespace posestreams {

using bitwriter::ByteWriter;

inline uint32_t Word10_11_11(uint32_t x, uint32_t y, uint32_t z) { return x | y << 10 | z << 21; }
inline void Words20_22_22(uint32_t x, uint32_t y, uint32_t z, uint32_t& lo, uint32_t& hi) {
    lo = (x & 0x3FFu) | (y & 0x7FFu) << 10 | (z & 0x7FFu) << 21;
    hi = (x >> 10) | (y >> 11) << 10 | (z >> 11) << 21;
}

struct Range {
    float min[3] = {0, 0, 0};
    float range[3] = {0, 0, 0};
};

// Codes of one bone: translation and rotation x, y, z.
struct Codes {
    uint32_t t[3] = {0, 0, 0};
    uint32_t r[3] = {0, 0, 0};
};

// The rotation codes of a keyframe for (0, 0, 0): the middle of each range.
inline constexpr Codes kKeyIdentity{{0, 0, 0}, {1u << 19, 1u << 21, 1u << 21}};

class OlderBlock {
public:
    Range deltaTrans, deltaRot, keyTrans;
    std::vector<const char*> bones;
    std::vector<std::vector<Codes>> keyframes, deltas;  // per key, per bone
    std::vector<float> times;
    std::vector<int32_t> schedule;

    std::vector<uint8_t> Build() const {
        ByteWriter b;
        for (const Range* r : {&deltaTrans, &deltaRot, &keyTrans})
            for (const float* v : {r->min, r->range})
                b.Put(v[0]).Put(v[1]).Put(v[2]).Put(0.0f);
        const int32_t n = int32_t(bones.size());
        b.Put(n)
            .Put(int32_t(times.size()))
            .Put(int32_t(keyframes.size()))
            .Put(int32_t(schedule.size()))
            .Pad(16);
        for (const char* name : bones)
            b.Put(Symbol(name).GetCRC());
        for (const auto& key : keyframes)
            for (int32_t g = 0; g < n / 4; ++g) {
                uint32_t lo[4][4], hi[4][4];
                for (int32_t lane = 0; lane < 4; ++lane) {
                    const Codes& c = key[g * 4 + lane];
                    Words20_22_22(c.t[0], c.t[1], c.t[2], lo[0][lane], hi[0][lane]);
                    Words20_22_22(c.r[0], c.r[1], c.r[2], lo[1][lane], hi[1][lane]);
                }
                for (const auto* words : {lo[0], hi[0], lo[1], hi[1]})
                    for (int32_t lane = 0; lane < 4; ++lane)
                        b.Put(words[lane]);
            }
        for (const auto& key : deltas)
            for (int32_t g = 0; g < n / 4; ++g) {
                for (int32_t lane = 0; lane < 4; ++lane) {
                    const Codes& c = key[g * 4 + lane];
                    b.Put(Word10_11_11(c.t[0], c.t[1], c.t[2]));
                }
                for (int32_t lane = 0; lane < 4; ++lane) {
                    const Codes& c = key[g * 4 + lane];
                    b.Put(Word10_11_11(c.r[0], c.r[1], c.r[2]));
                }
            }
        for (float t : times)
            b.Put(t);
        for (int32_t s : schedule)
            b.Put(s);
        return b.Get();
    }
};

// Keyframe translation code x as a distance along x in a range of 0 .. 4:
// q x (4 x 9.536752e-7).
inline float KeyX(uint32_t q) { return float(q) * (4.0f * 9.536752e-7f); }

class NewerBlock {
public:
    Range deltaTrans, deltaRot, absTrans;
    float duration = 1.0f;
    std::vector<const char*> bones;
    ByteWriter values;
    std::vector<uint32_t> events;

    static uint32_t Event(float time, int32_t bone, bool rotation, bool delta, uint32_t selector = 0) {
        const uint32_t code = uint32_t(std::lround(time * 65535.0f));
        return code | uint32_t(bone % 4) << 16 | uint32_t(bone / 4) << 18 | selector << 28 |
               uint32_t(rotation) << 30 | uint32_t(delta) << 31;
    }
    // Chunks of four values of one kind.
    void Absolute(const std::vector<Codes>& four, bool rotation) {
        uint32_t lo[4], hi[4];
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t* c = rotation ? four[i].r : four[i].t;
            Words20_22_22(c[0], c[1], c[2], lo[i], hi[i]);
        }
        for (uint32_t w : lo)
            values.Put(w);
        for (uint32_t w : hi)
            values.Put(w);
    }
    void Delta(const std::vector<Codes>& four, bool rotation) {
        for (int32_t i = 0; i < 4; ++i) {
            const uint32_t* c = rotation ? four[i].r : four[i].t;
            values.Put(Word10_11_11(c[0], c[1], c[2]));
        }
    }

    std::vector<uint8_t> Build() const {
        ByteWriter b;
        for (const Range* r : {&deltaTrans, &deltaRot, &absTrans})
            for (const float* v : {r->min, r->range})
                b.Put(v[0]).Put(v[1]).Put(v[2]);
        b.Put(duration).Put(uint16_t(bones.size())).Pad(2).Put(int32_t(values.Size())).Pad(12);
        b.Bytes(values.Get());
        for (const char* name : bones)
            b.Put(Symbol(name).GetCRC());
        for (uint32_t e : events)
            b.Put(e);
        return b.Get();
    }
};

inline Codes Translation(uint32_t x) {
    Codes c;
    c.t[0] = x;
    return c;
}

// Absolute translation x codes over a range of 0 .. 4: q x (4 x 2^-20ish).
inline float AbsX(uint32_t q) { return float(q) * (4.0f * 9.536752e-7f); }

}  // namespace posestreams

#include "lookupimages.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace lookupimages {
namespace {

constexpr uint64_t kRandomSeed = 0x7A3C5E91D2B40F68ull;
constexpr uint64_t kBlueNoiseSeed = 0x2D9E4B1F86C3A057ull;

uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The energy of a texel is the sum of a Gaussian of its wrapped distance to
// every set texel. Weights are whole numbers (scaled by 2^24 and rounded) so
// that the order of additions cannot change which texel wins a comparison;
// past the radius they round to nothing.
constexpr double kSigma = 1.5;
constexpr int32_t kRadius = 8;
constexpr int32_t kTaps = 2 * kRadius + 1;

class Field {
public:
    explicit Field(int32_t side)
        : mSide(side), mEnergy(size_t(side) * size_t(side), 0), mSet(size_t(side) * size_t(side), 0) {
        for (int32_t dy = -kRadius; dy <= kRadius; ++dy)
            for (int32_t dx = -kRadius; dx <= kRadius; ++dx)
                mKernel[size_t(dy + kRadius) * kTaps + size_t(dx + kRadius)] =
                    int64_t(std::llround(std::ldexp(std::exp(-double(dx * dx + dy * dy) / (2.0 * kSigma * kSigma)), 24)));
    }

    bool IsSet(int32_t texel) const { return mSet[size_t(texel)] != 0; }
    void Set(int32_t texel, bool on) {
        mSet[size_t(texel)] = on ? 1 : 0;
        const int64_t sign = on ? 1 : -1;
        const int32_t x0 = texel % mSide, y0 = texel / mSide;
        for (int32_t dy = -kRadius; dy <= kRadius; ++dy) {
            const int32_t y = ((y0 + dy) % mSide + mSide) % mSide;
            for (int32_t dx = -kRadius; dx <= kRadius; ++dx) {
                const int32_t x = ((x0 + dx) % mSide + mSide) % mSide;
                mEnergy[size_t(y) * size_t(mSide) + size_t(x)] +=
                    sign * mKernel[size_t(dy + kRadius) * kTaps + size_t(dx + kRadius)];
            }
        }
    }
    // The set texel of the highest energy (the tightest cluster); ties go to the first.
    int32_t Tightest() const { return Find(true); }
    // The clear texel of the lowest energy (the largest void); ties go to the first.
    int32_t LargestVoid() const { return Find(false); }

private:
    int32_t Find(bool set) const {
        int32_t best = -1;
        for (int32_t i = 0; i < int32_t(mEnergy.size()); ++i) {
            if (IsSet(i) != set) continue;
            if (best < 0 || (set ? mEnergy[size_t(i)] > mEnergy[size_t(best)]
                                 : mEnergy[size_t(i)] < mEnergy[size_t(best)]))
                best = i;
        }
        return best;
    }

    int32_t mSide;
    int64_t mKernel[kTaps * kTaps] = {};
    std::vector<int64_t> mEnergy;
    std::vector<uint8_t> mSet;
};

}  // namespace

std::vector<uint8_t> RandomLookup() {
    std::vector<uint8_t> texels(size_t(kSide) * size_t(kSide) * 4);
    uint64_t state = kRandomSeed;
    for (size_t i = 0; i < texels.size(); i += 8) {
        const uint64_t bits = SplitMix64(state);
        for (size_t b = 0; b < 8 && i + b < texels.size(); ++b)
            texels[i + b] = uint8_t(bits >> (8 * b));
    }
    return texels;
}

std::vector<uint32_t> BlueNoiseRanks(int32_t side, uint64_t seed) {
    side = std::clamp(side, 1, 256);
    const int32_t count = side * side;
    // The first pattern: a tenth of the texels, chosen at random.
    std::vector<int32_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    uint64_t state = seed;
    for (int32_t i = count - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[size_t(SplitMix64(state) % uint64_t(i + 1))]);
    const int32_t initial = std::max(1, count / 10);
    Field field(side);
    for (int32_t i = 0; i < initial; ++i)
        field.Set(order[size_t(i)], true);
    // Spread it evenly: move the tightest cluster's texel into the largest
    // void until the void is where the texel came from. Each move lowers the
    // pattern's energy; the bound only keeps a tie cycle from running on.
    for (int32_t step = 0; step < 64 * count; ++step) {
        const int32_t cluster = field.Tightest();
        field.Set(cluster, false);
        const int32_t gap = field.LargestVoid();
        field.Set(gap, true);
        if (gap == cluster) break;
    }
    std::vector<uint32_t> ranks(static_cast<size_t>(count), 0);
    // The pattern's texels rank below it, the tightest cluster removed last ranked highest.
    Field removing = field;
    for (int32_t rank = initial - 1; rank >= 0; --rank) {
        const int32_t cluster = removing.Tightest();
        removing.Set(cluster, false);
        ranks[size_t(cluster)] = uint32_t(rank);
    }
    // The rest rank above it, each filling the largest void left. On a
    // wrapping field the sum of every texel's weights is the same for all
    // texels, so the tightest cluster of clear texels is the clear texel of
    // the lowest energy: one rule serves past the half as well.
    for (int32_t rank = initial; rank < count; ++rank) {
        const int32_t gap = field.LargestVoid();
        field.Set(gap, true);
        ranks[size_t(gap)] = uint32_t(rank);
    }
    return ranks;
}

std::vector<uint8_t> BlueNoise() {
    const int32_t count = kSide * kSide;
    std::vector<uint8_t> texels(size_t(count) * 4);
    for (int32_t channel = 0; channel < 4; ++channel) {
        const std::vector<uint32_t> ranks = BlueNoiseRanks(kSide, kBlueNoiseSeed + uint64_t(channel));
        for (int32_t i = 0; i < count; ++i)
            texels[size_t(i) * 4 + size_t(channel)] = uint8_t(uint64_t(ranks[size_t(i)]) * 256 / uint64_t(count));
    }
    return texels;
}

// ---- The morphological antialiasing's tables ----

namespace {

// The line's height at a run end of crossing code c: half a pixel towards
// the side of its crossing edge (own side positive), none without a step.
double StepHeight(int32_t code) { return code == 3 ? 0.5 : code == 1 ? -0.5 : 0.0; }

// The integral over [a, b] of the line falling linearly from height h at x0
// to 0 at x1 (x0 < x1) or rising from 0 at x0 to h at x1 (rising), 0 outside.
double Segment(double h, double x0, double x1, bool rising, double a, double b) {
    a = std::max(a, x0);
    b = std::min(b, x1);
    if (b <= a || h == 0.0) return 0.0;
    const double len = x1 - x0;
    // Height at x: falling h (x1 - x) / len, rising h (x - x0) / len.
    const auto primitive = [&](double x) {
        return rising ? h * (x - x0) * (x - x0) / (2.0 * len) : -h * (x1 - x) * (x1 - x) / (2.0 * len);
    };
    return primitive(b) - primitive(a);
}

uint8_t AreaByte(double area) { return uint8_t(std::lround(std::clamp(area, 0.0, 1.0) * 255.0)); }

}  // namespace

SmaaArea SmaaAreaFor(int32_t c1, int32_t c2, double d1, double d2) {
    // The run covers [0, L]; the pixel [d1, d1 + 1]; the middle m.
    const double length = d1 + d2 + 1.0, middle = length / 2.0;
    SmaaArea out;
    for (const double part : {Segment(StepHeight(c1), 0.0, middle, false, d1, d1 + 1.0),
                              Segment(StepHeight(c2), middle, length, true, d1, d1 + 1.0)}) {
        if (part > 0.0) out.mOwn += part;
        if (part < 0.0) out.mFar -= part;
    }
    return out;
}

std::vector<uint8_t> SmaaAreaLookup() {
    std::vector<uint8_t> texels(size_t(kAreaSide) * kAreaSide * 4, 0);
    for (int32_t c2 = 0; c2 < 5; ++c2)
        for (int32_t c1 = 0; c1 < 5; ++c1)
            for (int32_t j = 0; j < kAreaBlock; ++j)
                for (int32_t i = 0; i < kAreaBlock; ++i) {
                    const SmaaArea a = SmaaAreaFor(c1, c2, double(i * i), double(j * j));
                    uint8_t* t = &texels[(size_t(c2 * kAreaBlock + j) * kAreaSide + size_t(c1 * kAreaBlock + i)) * 4];
                    t[0] = AreaByte(a.mOwn);
                    t[1] = AreaByte(a.mFar);
                    t[3] = 255;
                }
    return texels;
}

int32_t SmaaSearchSteps(uint32_t flags, bool towardsSecondEnd) {
    const bool edgeA = flags & 0x1, edgeB = flags & 0x2;
    const bool crossA = flags & 0x44, crossB = flags & 0x88;
    if (towardsSecondEnd) {
        if (crossA || !edgeA) return 0;
        if (crossB || !edgeB) return 1;
        return 2;
    }
    if (!edgeA) return 0;
    if (crossA || !edgeB) return 1;
    return 2;
}

std::vector<uint8_t> SmaaSearchLookup() {
    std::vector<uint8_t> texels(size_t(kSearchWidth) * kSearchHeight * 4, 0);
    for (size_t t = 3; t < texels.size(); t += 4)
        texels[t] = 255;
    // In 32nds: A's weight 0.875 x 0.75 = 21, B's 7, across the edge 3 and 1.
    const auto value = [](uint32_t bits) {
        return 21 * int32_t(bits & 1) + 7 * int32_t((bits >> 1) & 1) + 3 * int32_t((bits >> 4) & 1) +
               int32_t((bits >> 5) & 1);
    };
    for (const bool second : {false, true})
        for (uint32_t flags = 0; flags < 256; ++flags) {
            const int32_t edge = value(flags), cross = value(flags >> 2);
            const int32_t x = cross + (second ? 33 : 0), y = 32 - edge;
            if (x >= kSearchWidth || y >= kSearchHeight) continue;
            texels[(size_t(y) * kSearchWidth + size_t(x)) * 4] = uint8_t(127 * SmaaSearchSteps(flags, second));
        }
    return texels;
}

}  // namespace lookupimages

// The render utility's generated lookup images, made the same on every
// machine from fixed seeds: the random lookup, bytes spread evenly over
// 0..255, and the blue noise, a void-and-cluster rank map per channel. Both
// are RGBA8 squares of kSide texels that tile without a seam. A library of
// its own so that the tests check the images the tool writes.
#pragma once

#include <cstdint>
#include <vector>

namespace lookupimages {

// Texels a side of each image.
constexpr int32_t kSide = 64;

// kSide x kSide RGBA8 texels, tight rows: every byte drawn from a
// splitmix64 stream with a fixed seed.
std::vector<uint8_t> RandomLookup();

// kSide x kSide RGBA8 texels, tight rows: each channel an independent
// blue-noise pattern (void and cluster over a wrapping Gaussian, each
// channel from a seed of its own) whose ranks 0..kSide*kSide-1 are spread
// evenly over the bytes, so every byte value appears equally often.
std::vector<uint8_t> BlueNoise();

// One channel's ranks: a permutation of 0..side*side-1 over the texels,
// rank order being the void-and-cluster order (side at most 256).
std::vector<uint32_t> BlueNoiseRanks(int32_t side, uint64_t seed);

}  // namespace lookupimages

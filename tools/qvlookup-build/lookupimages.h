// The render utility's generated lookup images, made the same on every
// machine: the random lookup, bytes spread evenly over 0..255, and the blue
// noise, a void-and-cluster rank map per channel, both RGBA8 squares of
// kSide texels that tile without a seam (fixed seeds); and the two tables of
// the morphological antialiasing's blend-weight pass (smaa.frag.glsl reads
// them). A library of its own so that the tests check the images the tool
// writes.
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

// ---- The morphological antialiasing's tables ----
//
// An edge run is the row of pixels along one side (top or left) of which an
// edge continues, from its first pixel to its last; the blend-weight pass
// finds, for a pixel on a run, its distances d1 and d2 to the run's two ends
// and the crossing edges at each end, and looks up the area its pixel must
// take from the pixel across the edge.

// The area table: kAreaSide x kAreaSide RGBA8 texels, tight rows. It is a
// 5 x 5 grid of kAreaBlock-texel blocks, one per pair of crossing codes
// (c1, c2) at the run's first and second end; texel (16 c1 + i, 16 c2 + j)
// holds the areas for d1 = i^2 and d2 = j^2 (distances are looked up by
// their square roots, filtered between texels). A crossing code is
// round(4 x (0.75 x crossing on the pixel's own side + 0.25 x crossing on
// the far side)): 0 none, 3 towards the pixel's own side, 1 towards the far
// side, 4 both (no step). The reconstructed line leaves each end that steps
// at half a pixel's height on the side of its crossing edge and meets the
// edge at the run's middle. Red is the area on the pixel's own side of the
// edge (the pixel takes the far pixel's colour by it), green the area on the
// far side (the far pixel takes this one's), blue 0 and alpha 255.
constexpr int32_t kAreaBlock = 16;
constexpr int32_t kAreaSide = 5 * kAreaBlock;

// The area cut from the pixel at distances d1, d2 of a run with crossing
// codes c1, c2: {own side, far side}, each 0..0.5.
struct SmaaArea {
    double mOwn = 0.0, mFar = 0.0;
};
SmaaArea SmaaAreaFor(int32_t c1, int32_t c2, double d1, double d2);
std::vector<uint8_t> SmaaAreaLookup();

// The search table: kSearchWidth x kSearchHeight RGBA8 texels, tight rows
// (the value in red; green and blue 0, alpha 255). The edge search steps two
// pixels at a time and reads each pair as one value per flag kind, weighted
// as a filtered fetch between them would: 0.75 for the nearer pixel A, 0.25
// for the farther B, and 0.875 for their row along the edge, 0.125 for the
// row across it. It stops at the first pair whose edge value is at most
// 0.8281 (A or B has no edge) or whose crossing value is not 0. The table
// takes the last pair's values (crossing x, edge e) to where the run ends:
// texel (32 x + 66 o, 32 - 32 e), o = 0 for the search towards the run's
// first end and 0.5 towards its second, holds 127 x D, and the run's last
// pixel that way is D - 1 pixels past A (D = 0: the pixel before A). A
// pixel's crossing flag marks its side facing the first end, so towards the
// first end A's own flag ends the run at A, towards the second it ends the
// run before A. Rows from 16 down (A without an edge) are left out: reads
// there clamp to row 15, which holds 0, the answer for every such pair; so
// do columns past 63 (the second end's pairs whose A crosses).
constexpr int32_t kSearchWidth = 64, kSearchHeight = 16;
// D for a pair's flags (bit 0 edge of A, 1 edge of B, 2 crossing of A, 3
// crossing of B; the row across the edge: bits 4..7 the same) and direction.
int32_t SmaaSearchSteps(uint32_t flags, bool towardsSecondEnd);
std::vector<uint8_t> SmaaSearchLookup();

}  // namespace lookupimages

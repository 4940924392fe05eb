// How ragged a picture's edge is: where, column by column, a shallow edge
// crosses half-way between the dark side above and the light side below
// (rows from the top, to a fraction of a pixel), and how far those
// crossings lie on average from the straight line that fits them best. A
// staircase of one-pixel steps reads about 0.25; a ramp, near 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

struct EdgeRoughness {
    int32_t mColumns = 0;  // the columns whose crossing was found
    double mMeanOffLine = 0.0;
};

// luma(x, y) gives a pixel's brightness; the columns [fromX, toX) are
// searched over the rows [fromY, toY) for the first step from below
// `threshold` to at or above it.
template <class Luma>
EdgeRoughness MeasureEdge(const Luma& luma, int32_t fromX, int32_t toX, int32_t fromY, int32_t toY, double threshold) {
    std::vector<std::pair<double, double>> at;
    for (int32_t x = fromX; x < toX; ++x)
        for (int32_t y = fromY; y + 1 < toY; ++y) {
            const double a = luma(x, y), b = luma(x, y + 1);
            if (a < threshold && b >= threshold) {
                at.emplace_back(x, y + (threshold - a) / (b - a));
                break;
            }
        }
    EdgeRoughness result;
    result.mColumns = int32_t(at.size());
    if (at.size() < 2) return result;
    const double n = double(at.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : at) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx), offset = (sy - slope * sx) / n;
    double off = 0;
    for (const auto& [x, y] : at) off += std::abs(y - (slope * x + offset));
    result.mMeanOffLine = off / n;
    return result;
}

}  // namespace testsupport

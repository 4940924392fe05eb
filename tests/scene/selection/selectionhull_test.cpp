// The selection hull: a box seen face-on, a vertical line, a single point,
// an interior point, and the order of the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gameengine/scene/selection/selectionhull.h"

namespace selectionhull_test {

std::vector<Vector3> Hull(std::vector<Vector3> points) {
    std::sort(points.begin(), points.end(), &SelectionPointLess);
    std::vector<Vector3> out(points.size() + 1);
    const int32_t n = ComputeSelectionHull(points.data(), int32_t(points.size()), out.data());
    out.resize(size_t(n));
    return out;
}

}  // namespace selectionhull_test

using selectionhull_test::Hull;

TEST(SelectionHull, OutlinesAreClosedAndKeepOnlyCorners) {
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        std::vector<Vector3> hull;
    };
    const Case cases[] = {
        {"box face-on: four pairs of equal corners",
         {{0, 0, 1}, {0, 0, 1}, {0, 1, 2}, {0, 1, 2}, {1, 0, 3}, {1, 0, 3}, {1, 1, 4}, {1, 1, 4}},
         {{0, 0, 1}, {1, 0, 3}, {1, 1, 4}, {0, 1, 2}, {0, 0, 1}}},
        {"vertical line", {{3, 5, 0}, {3, 1, 0}, {3, 2, 0}}, {{3, 1, 0}, {3, 5, 0}, {3, 1, 0}}},
        {"single point", {{2, 2, 7}}, {{2, 2, 7}, {2, 2, 7}}},
        {"interior point and an edge midpoint dropped",
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {2, 2, 0}, {2, 0, 0}},
         {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}}},
        {"triangle", {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}}, {{0, 0, 0}, {4, 0, 0}, {2, 3, 0}, {0, 0, 0}}},
        // The first point of the upper chain lies inside once the next one
        // comes: it is popped, leaving a convex outline.
        {"first upper point popped",
         {{0, 0, 0}, {1, 3, 0}, {2, 1, 0}, {3, 0, 0}},
         {{0, 0, 0}, {3, 0, 0}, {1, 3, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vector3> hull = Hull(c.points);
        EXPECT_EQ(hull, c.hull) << c.name;
    }
}

TEST(SelectionHull, OrderIsByXThenY) {
    EXPECT_TRUE(SelectionPointLess({0, 5, 0}, {1, 0, 0}));
    EXPECT_TRUE(SelectionPointLess({1, 0, 0}, {1, 2, 0}));
    EXPECT_FALSE(SelectionPointLess({1, 2, 0}, {1, 2, 9}));
    Vector3 out[2];
    EXPECT_EQ(ComputeSelectionHull(nullptr, 0, out), 0);
}

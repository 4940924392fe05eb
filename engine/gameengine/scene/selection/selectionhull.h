// The screen outline of a selectable: the convex hull of its box's
// projected corners, as a closed polygon (the first point again at the end).
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"

// Hull points are screen x and y and a third value carried along.
// Lexicographic by x, then y: the order ComputeSelectionHull needs.
bool SelectionPointLess(const Vector3& a, const Vector3& b);

// The hull of n >= 1 sorted points, lower chain left to right then upper
// chain right to left; `out` has room for n + 1 points. Points on the hull's
// edges are dropped. Answers the number of points written.
int32_t ComputeSelectionHull(const Vector3* sorted, int32_t n, Vector3* out);

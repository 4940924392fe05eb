// The selection hull: the monotone chain over points sorted by x, then y.
#include "gameengine/scene/selection/selectionhull.h"

namespace {

// Turns sorted screen points into a closed convex outline. The turn test here is positive when p2
// lies left of the line p0 to p1, and the hull code uses out as a stack, dropping points that fail
// to make a strict left turn.
float IsLeft(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
}

}  // namespace

bool SelectionPointLess(const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

int32_t ComputeSelectionHull(const Vector3* p, int32_t n, Vector3* out) {
    if (n < 1 || !p || !out) return 0;
    const int32_t minmin = 0;
    int32_t minmax = 0;
    while (minmax + 1 < n && p[minmax + 1].x == p[0].x)
        ++minmax;
    if (minmax == n - 1) {
        int32_t count = 0;
        out[count++] = p[0];
        if (p[n - 1].y != p[0].y) out[count++] = p[n - 1];
        out[count++] = p[0];
        return count;
    }
    const int32_t maxmax = n - 1;
    int32_t maxmin = n - 1;
    while (maxmin > 0 && p[maxmin - 1].x == p[n - 1].x)
        --maxmin;

    // The stack's top index; out[0..top] holds it.
    int32_t top = -1;
    out[++top] = p[minmin];
    for (int32_t i = minmax + 1; i <= maxmin; ++i) {
        if (i < maxmin && IsLeft(p[minmin], p[maxmin], p[i]) >= 0.0f) continue;
        while (top > 0 && IsLeft(out[top - 1], out[top], p[i]) <= 0.0f)
            --top;
        out[++top] = p[i];
    }
    if (maxmax != maxmin) out[++top] = p[maxmax];
    const int32_t bottom = top;
    for (int32_t i = maxmin - 1; i >= minmax; --i) {
        if (i > minmax && IsLeft(p[maxmax], p[minmax], p[i]) >= 0.0f) continue;
        // Stopping at bottom keeps the finished lower chain from being popped. The corners of a
        // unit square give 5 points, (0,0) first and last.
        while (top > bottom && IsLeft(out[top - 1], out[top], p[i]) <= 0.0f)
            --top;
        out[++top] = p[i];
    }
    if (minmax != minmin) out[++top] = p[minmin];
    return top + 1;
}

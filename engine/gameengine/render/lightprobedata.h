// LightProbeData: light probes joined into a tetrahedral mesh, and the lookup
// that picks the four probes lighting a point with their blend weights.
#pragma once

#include <cstdint>

#include "gameengine/render/tetrahedralmesh.h"

struct LightProbeData {
    // The probes are the mesh's vertices, in order.
    TetrahedralMeshData mTetrahedralMeshData;

    // The four probes around `position` (vertex indices of the tetrahedron
    // found) and their weights, walking from `hint` as
    // TetrahedralMeshData::FindTetrahedron does; pass the returned index as
    // the next hint. A negative result means no tetrahedron was found and
    // nothing was written.
    int32_t FindProbes(const Vector3& position, int32_t probes[4], float weights[4], int32_t hint) const;

    // Blends one value per probe (`values` holds one per mesh vertex) at
    // `position`; false, and `out` untouched, when no tetrahedron was found.
    template <class T>
    bool Blend(const Vector3& position, const T* values, T& out, int32_t& hint) const {
        int32_t probes[4];
        float weights[4];
        const int32_t found = FindProbes(position, probes, weights, hint);
        if (found < 0) return false;
        hint = found;
        out = values[probes[0]] * weights[0] + values[probes[1]] * weights[1] +
              values[probes[2]] * weights[2] + values[probes[3]] * weights[3];
        return true;
    }
};

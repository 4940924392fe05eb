// LightProbeData: the probe lookup over the tetrahedral mesh.
#include "gameengine/render/lightprobedata.h"

// Copies the corner indices of the tetrahedron the mesh search returns, so that probes[k] pairs
// with weights[k]; a negative result returns before probes is written.
int32_t LightProbeData::FindProbes(const Vector3& position, int32_t probes[4], float weights[4],
                                   int32_t hint) const {
    const int32_t found = mTetrahedralMeshData.FindTetrahedron(position, weights, hint);
    if (found < 0) return found;
    const TetrahedronRecord& t = mTetrahedralMeshData.mpTetrahedra[found];
    for (int k = 0; k < 4; ++k)
        probes[k] = t.mCorners[k];
    return found;
}

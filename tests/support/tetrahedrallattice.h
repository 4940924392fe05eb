// TetrahedralLattice: a cube lattice cut into tetrahedra, six per cube along
// the main diagonal, so neighbouring cubes share whole faces.
#pragma once

#include <cstdint>
#include <vector>

#include "gameengine/render/mesh/tetrahedralmesh.h"

struct TetrahedralLattice {
    std::vector<Vector3> mVertices;
    std::vector<uint16_t> mCorners;  // four per tetrahedron

    // `cubes` per axis from the origin, each `spacing` wide.
    TetrahedralLattice(int cubes, float spacing);

    int32_t GetTetrahedraCount() const { return int32_t(mCorners.size() / 4); }
    const uint16_t (*GetCorners() const)[4] {
        return reinterpret_cast<const uint16_t(*)[4]>(mCorners.data());
    }
    // Builds `mesh` from the lattice; false when the mesh refuses it.
    bool BuildMesh(TetrahedralMeshData& mesh) const;
};

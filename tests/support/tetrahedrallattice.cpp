// TetrahedralLattice: the cube lattice and its tetrahedra.
#include "support/tetrahedrallattice.h"

TetrahedralLattice::TetrahedralLattice(int cubes, float spacing) {
    const int side = cubes + 1;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                mVertices.emplace_back(float(x) * spacing, float(y) * spacing, float(z) * spacing);

    // Each cube's six tetrahedra follow the paths from its lowest corner to
    // its highest one that step along the axes in each of the six orders.
    static constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int z = 0; z < cubes; ++z)
        for (int y = 0; y < cubes; ++y)
            for (int x = 0; x < cubes; ++x)
                for (const auto& order : kOrders) {
                    int at[3] = {x, y, z};
                    for (int step = 0; step < 4; ++step) {
                        if (step) ++at[order[step - 1]];
                        mCorners.push_back(uint16_t(at[0] + side * (at[1] + side * at[2])));
                    }
                }
}

bool TetrahedralLattice::BuildMesh(TetrahedralMeshData& mesh) const {
    return mesh.Build(mVertices.data(), int32_t(mVertices.size()), GetCorners(), GetTetrahedraCount());
}

// TetrahedralMeshData: the light-probe tetrahedral mesh in one aligned block,
// its stored forms (current and older) and the walk that locates a point;
// PlanarMeshData, its two-dimensional twin with hull rays for points outside;
// the render area's type catalogue.
#pragma once

#include <cstdint>

#include "gameengine/core/math/vector.h"
#include "gameengine/meta/base/metatypename.h"

class MetaClassDescription;
struct MetaMemberDescription;
class MetaStream;

// One tetrahedron of the block, 60 bytes as stored. Barycentric weight k of a
// point p is (p - corner 3) . mRows[k]; the fourth weight is 1 minus the
// other three.
struct TetrahedronRecord {
    float mRows[3][3];
    int32_t mNeighbours[4];  // across the face opposite corner k; negative: none
    uint16_t mCorners[4];    // vertex indices; corner 3 is the matrix's reference
};
static_assert(sizeof(TetrahedronRecord) == 60, "stored record size");
static_assert(sizeof(Vector3) == 12, "stored vertex size");

class TetrahedralMeshData {
public:
    // Stored layouts: 0 the older 72-byte records, 1 the current ones.
    static constexpr int32_t kLegacyVersion = 0;
    static constexpr int32_t kCurrentVersion = 1;
    static constexpr uint32_t kRecordSize = 60;
    static constexpr uint32_t kLegacyRecordSize = 72;
    static constexpr uint32_t kVertexSize = 12;
    static constexpr uint32_t kBlockAlignment = 32;
    // A fourth corner at or above this marks an outer-hull tetrahedron of the
    // older layout.
    static constexpr uint16_t kHullCorner = 0xFFFE;

    int32_t mTetrahedraCount = 0;
    int32_t mVertexCount = 0;
    TetrahedronRecord* mpTetrahedra = nullptr;
    Vector3* mpVertices = nullptr;  // right after the tetrahedra, in the block
    int32_t mVersion = 0;
    void* mpBlock = nullptr;
    int32_t mBlockSize = 0;

    TetrahedralMeshData() = default;
    TetrahedralMeshData(const TetrahedralMeshData& other);
    // Specified with no engine user named.
    TetrahedralMeshData& operator=(const TetrahedralMeshData& other);
    ~TetrahedralMeshData() { Free(); }

    // A block for the current counts (60 x tetrahedra + 12 x vertices bytes,
    // 32-byte aligned), replacing any block held; false when the counts are
    // negative, the block would reach 2 GiB or the heap returns null.
    bool Allocate();
    // Frees the block and zeroes the pointers, the size and both counts.
    void Free();

    // Fills the mesh from vertex positions and corner lists: the weight
    // matrices and the neighbours across shared faces. False (and the mesh
    // left empty) for a corner outside the vertices, a flat tetrahedron or a
    // face shared by more than two tetrahedra.
    // Test double's entry: the engine reads its meshes from probe data; tests build one from corners.
    bool Build(const Vector3* vertices, int32_t vertexCount, const uint16_t (*corners)[4],
               int32_t tetrahedraCount);

    // The tetrahedron containing p (all four weights >= 0), walking from the
    // hint (0 when the hint is out of range); -1 when the mesh is empty. A
    // walk that fails returns a negative index and leaves w alone when the
    // hint was not negative; with a negative hint it writes the last weights
    // clamped at 0 and scaled to unit length and returns the tetrahedron they
    // belong to.
    int32_t FindTetrahedron(const Vector3& p, float w[4], int32_t hint) const;

    // The block's bytes through the stream's bytes operation.
    bool SerializeBlock(MetaStream* stream);
    // Reads the older layout at the stream's position and converts it:
    // outer-hull tetrahedra dropped, neighbours renumbered. Answers 1, 3 when
    // a block cannot be allocated, or 0 for data that is cut short or
    // inconsistent (logged).
    int32_t ConvertLegacy(MetaStream* stream);

    // Meta operation 74. Before reading the block, the counts are checked
    // against the bytes the stream holds and, after it, every corner and
    // neighbour index against the counts: a bad mesh is freed and the read
    // fails with a log line, so a walk never leaves the block.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);

    // Whether every corner lies within the vertices and every neighbour
    // within the tetrahedra (or is negative); logs the first fault.
    bool CheckIndices() const;

private:
    void SetPointers();
    bool CopyFrom(const TetrahedralMeshData& other);
};

// One triangle of a planar mesh, 20 bytes as stored. A third corner at or
// above 0xFFFE marks a hull triangle: its first two corners are a hull edge.
struct PlanarTriangleRecord {
    int32_t mNeighbours[3];  // across the edge opposite corner k; negative: none
    uint16_t mCorners[3];
    uint16_t mPad;
};
static_assert(sizeof(PlanarTriangleRecord) == 20, "stored record size");
static_assert(sizeof(Vector2) == 8, "stored vertex size");

class PlanarMeshData {
public:
    static constexpr uint32_t kRecordSize = 20;
    static constexpr uint32_t kVertexSize = 8;  // a position, and again a hull ray
    static constexpr uint16_t kHullCorner = 0xFFFE;

    int32_t mTriangleCount = 0;
    int32_t mVertexCount = 0;
    PlanarTriangleRecord* mpTriangles = nullptr;
    Vector2* mpVertices = nullptr;
    Vector2* mpHullRays = nullptr;  // one direction per vertex
    int32_t mFormat = 0;            // 0 in everything written
    void* mpBlock = nullptr;
    int32_t mBlockSize = 0;

    PlanarMeshData() = default;
    PlanarMeshData(const PlanarMeshData&) = delete;
    PlanarMeshData& operator=(const PlanarMeshData&) = delete;
    ~PlanarMeshData() { Free(); }

    // A block for the current counts (20 x triangles + 16 x vertices bytes,
    // 32-byte aligned), replacing any block held; false as for the
    // tetrahedral mesh.
    // Specified with no engine user named.
    bool Allocate();
    void Free();
    // Specified with no engine user named.
    bool SerializeBlock(MetaStream* stream);

    // The triangle holding p, walking from the hint (0 when out of range)
    // and never into a triangle twice. Returns the last triangle examined,
    // whose weights are written, and `inside` false when that is a hull
    // triangle: its weights extrapolate along the hull rays of its edge
    // (w2 = 0), or are (0, 0, -1) when p is not beyond that edge. -1 for an
    // empty mesh.
    // Specified with no engine user named.
    int32_t FindTriangle(const Vector2& p, float w[3], int32_t hint, bool& inside) const;

    // The members (format, triangle count, vertex count), then the block;
    // counts and indices are checked as for the tetrahedral mesh. Answers 3
    // when the block cannot be allocated while reading.
    // Specified with no engine user named.
    int32_t Serialize(MetaStream* stream);
    // Specified with no engine user named.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);

    // Specified with no engine user named.
    bool CheckIndices() const;

private:
    void SetPointers();
};

QV_META_TYPE_NAME(TetrahedralMeshData, "class TetrahedralMeshData");

template <class T>
struct MetaType;

// Members mVersion, mTetrahedraCount and mVertexCount; MetaOperation_Serialize.
template <>
struct MetaType<TetrahedralMeshData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

struct MetaTypeCatalogue;
// The render area's catalogue (generated from tools/metagen/tables/render),
// for Meta::InstallTypeCatalogue.
MetaTypeCatalogue* MetaCatalogue_render();

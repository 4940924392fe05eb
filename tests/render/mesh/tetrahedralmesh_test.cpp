// Tests of the tetrahedral mesh: building, the point walk, the current and
// older stored forms, refusal of bad meshes, and probe blending.
#include "gameengine/render/mesh/tetrahedralmesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"
#include "support/tetrahedrallattice.h"

using golden::Bytes;
using golden::F32;
using golden::Join;
using golden::U32;

namespace {

// The point the weights give back from the tetrahedron's corners.
Vector3 Reconstruct(const TetrahedralMeshData& mesh, int32_t index, const float w[4]) {
    // The sum starts from a default Vector3, so the result is right only if that constructor gives
    // zero.
    Vector3 p;
    for (int k = 0; k < 4; ++k)
        p += mesh.mpVertices[mesh.mpTetrahedra[index].mCorners[k]] * w[k];
    return p;
}

// The tolerance is an absolute distance, which suits meshes a few units across like the ones here.
bool NearPoint(const Vector3& a, const Vector3& b) { return (a - b).Length() < 1e-4f; }

// Copies the whole allocation, tetrahedron records first and vertices after them, so comparing two
// results covers rows, neighbours, corners and positions bit for bit.
Bytes BlockBytes(const TetrahedralMeshData& mesh) {
    const auto* b = static_cast<const uint8_t*>(mesh.mpBlock);
    return Bytes(b, b + mesh.mBlockSize);
}

// Same counts, same block bytes, in an aligned block of its own.
void ExpectSameMesh(const TetrahedralMeshData& loaded, const TetrahedralMeshData& original) {
    EXPECT_EQ(loaded.mTetrahedraCount, original.mTetrahedraCount);
    EXPECT_EQ(loaded.mVertexCount, original.mVertexCount);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.mpBlock) % 32, 0u);
    EXPECT_EQ(BlockBytes(loaded), BlockBytes(original));
}

// The header is three 32-bit values: version at byte 0, tetrahedron count at 4, vertex count at 8.
// The block follows at byte 12 exactly as it lies in memory. The corruption tests patch at these
// offsets.
Bytes CurrentForm(const TetrahedralMeshData& mesh) {
    return Join(
        {U32(1), U32(uint32_t(mesh.mTetrahedraCount)), U32(uint32_t(mesh.mVertexCount)), BlockBytes(mesh)});
}

// The older form of `mesh` with outer-hull records before the first
// tetrahedron and after the `split`th: every outer face of the mesh points
// at one of them, and the unused fourth float of each row holds noise.
Bytes LegacyForm(const TetrahedralMeshData& mesh, int32_t split, uint16_t hullMarker) {
    const int32_t count = mesh.mTetrahedraCount;
    // Maps a current index to its place among the older records. One hull record lies before the
    // first `split` tetrahedra and two before the rest. With split 50, tetrahedron 49 becomes 50,
    // the second hull record sits at 51, and tetrahedron 50 becomes 52.
    auto oldIndex = [&](int32_t i) { return i < split ? i + 1 : i + 2; };
    const int32_t hull[2] = {0, split + 1};
    std::vector<Bytes> records(size_t(count) + 2);
    for (int h = 0; h < 2; ++h) {
        // The rows of a hull record stay filled with 0xCD, so a loader that carried them into the
        // mesh would fail the byte comparison.
        Bytes r(TetrahedralMeshData::kLegacyRecordSize, 0xCD);
        // These links are in range for the older numbering, and one names the other hull record. A
        // hull record is therefore told apart by its fourth corner, not by odd neighbours.
        const int32_t neighbours[4] = {oldIndex(0), -1, oldIndex(count - 1), hull[1 - h]};
        std::memcpy(r.data() + 48, neighbours, 16);
        const uint16_t corners[4] = {0, 1, 2, hullMarker};
        std::memcpy(r.data() + 64, corners, 8);
        records[size_t(hull[h])] = r;
    }
    for (int32_t i = 0; i < count; ++i) {
        const TetrahedronRecord& t = mesh.mpTetrahedra[i];
        Bytes r;
        for (const auto& row : t.mRows)
            r = Join({r, F32(row[0]), F32(row[1]), F32(row[2]), F32(-77.0f)});
        for (int k = 0; k < 4; ++k) {
            // Outer faces, stored as a negative neighbour in the current form, are spread over
            // both hull records by the parity of i + k. The loader has to turn references to
            // either one back into -1.
            const int32_t n = t.mNeighbours[k] < 0 ? hull[(i + k) % 2] : oldIndex(t.mNeighbours[k]);
            r = Join({r, U32(uint32_t(n))});
        }
        const auto* corners = reinterpret_cast<const uint8_t*>(t.mCorners);
        r.insert(r.end(), corners, corners + 8);
        // Records are placed by their older index, so the two hull slots filled above stay
        // untouched and the joined array comes out in file order.
        records[size_t(oldIndex(i))] = r;
    }
    // Version 0 marks the older form, and its count includes the two hull records: 162 tetrahedra
    // are stored as 164.
    Bytes out = Join({U32(0), U32(uint32_t(count + 2)), U32(uint32_t(mesh.mVertexCount))});
    for (const Bytes& r : records)
        out = Join({out, r});
    const auto* vertices = reinterpret_cast<const uint8_t*>(mesh.mpVertices);
    out.insert(out.end(), vertices, vertices + size_t(mesh.mVertexCount) * 12);
    // The older form holds 24 bytes per vertex, 12 of position and 12 more after all the
    // positions. The filler makes it visible if those bytes end up in the loaded mesh.
    out.resize(out.size() + size_t(mesh.mVertexCount) * 12, 0xEE);  // the part the current form drops
    return out;
}

// Two unit corner tetrahedra with no shared face, the second moved `apart` along x.
bool BuildTwoApart(TetrahedralMeshData& mesh, float apart) {
    // The two tetrahedra use separate vertex indices, so they share no face and Build leaves them
    // without links to each other. Tests that need a link write it in by hand.
    const Vector3 v[8] = {{0, 0, 0},     {1, 0, 0},         {0, 1, 0},     {0, 0, 1},
                          {apart, 0, 0}, {apart + 1, 0, 0}, {apart, 1, 0}, {apart, 0, 1}};
    const uint16_t corners[2][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    return mesh.Build(v, 8, corners, 2);
}

// Overwrites bytes in place through memcpy, because the offsets need not be aligned for the
// value's type. The caller must keep `at` plus the value's size within the buffer, as no range is
// checked.
void Patch32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
void Patch16(Bytes& bytes, size_t at, uint16_t value) { std::memcpy(bytes.data() + at, &value, 2); }

// GoogleTest makes a new fixture for each test, so a test may free mMesh, change its counts or
// reset its version without affecting the next one.
class TetrahedralMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::RegisterEngineTypes();
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use mMesh
        // without checking that it was built.
        ASSERT_TRUE(kLattice.BuildMesh(mMesh));
    }

    // Reads `bytes` into `out` as a file whose versions match the running ones.
    static int32_t Read(const Bytes& bytes, TetrahedralMeshData& out, uint32_t* flags = nullptr) {
        MemoryMetaStream r(bytes);
        r.SetFlags(MetaStream::eFlag_VersionsMatch);
        const int32_t result = Perform(out, MetaOperation_Serialize, &r);
        // The flags are taken after the operation has run, because reading the older form reports
        // its conversion by setting a bit on the stream.
        if (flags) *flags = r.GetFlags();
        return result;
    }

    // The mesh is not const because writing changes it: mVersion is set to the current form. The
    // bytes are returned even when the operation fails, so a test can check that nothing was
    // stored.
    static Bytes Write(TetrahedralMeshData& mesh, int32_t* result = nullptr) {
        MemoryMetaStream w;
        const int32_t r = Perform(mesh, MetaOperation_Serialize, &w);
        if (result) *result = r;
        return w.GetBytes();
    }

    static inline const TetrahedralLattice kLattice{3, 1.0f};  // 27 cubes, 162 tetrahedra
    TetrahedralMeshData mMesh;
};

}  // namespace

// Pins the memory layout that the stored form depends on: one 32-byte aligned block, with the
// records at its start and the vertices directly behind them, then checks that a copy owns its own
// block and that Free clears the pointers and counts.
TEST_F(TetrahedralMeshTest, BuildFillsTheBlock) {
    EXPECT_EQ(mMesh.mTetrahedraCount, 162);
    EXPECT_EQ(mMesh.mVertexCount, 64);
    // A record is 60 bytes: nine floats of rows (36), four 32-bit neighbours (16) and four 16-bit
    // corners (8). The total is 9720 + 768 = 10488 bytes.
    EXPECT_EQ(mMesh.mBlockSize, 162 * 60 + 64 * 12);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mMesh.mpBlock) % 32, 0u);
    EXPECT_EQ(static_cast<void*>(mMesh.mpTetrahedra), mMesh.mpBlock);
    // No padding separates the two arrays. 9720 is not a multiple of 32, so only the block itself
    // has the 32-byte alignment, not the vertex array.
    EXPECT_EQ(reinterpret_cast<char*>(mMesh.mpVertices), static_cast<char*>(mMesh.mpBlock) + 162 * 60);
    int outerFaces = 0;
    for (int32_t i = 0; i < mMesh.mTetrahedraCount; ++i)
        for (int32_t n : mMesh.mpTetrahedra[i].mNeighbours)
            outerFaces += n < 0;
    EXPECT_EQ(outerFaces, 6 * 9 * 2);  // two triangles per square of the outer surface

    // The copy must be deep: with a shared block, the Free below would leave it pointing at
    // released memory.
    const TetrahedralMeshData copy(mMesh);
    EXPECT_NE(copy.mpBlock, mMesh.mpBlock);
    EXPECT_EQ(BlockBytes(copy), BlockBytes(mMesh));
    mMesh.Free();
    EXPECT_EQ(mMesh.mpBlock, nullptr);
    EXPECT_EQ(mMesh.mpTetrahedra, nullptr);
    EXPECT_EQ(mMesh.mTetrahedraCount, 0);
    EXPECT_EQ(mMesh.mVertexCount, 0);
    EXPECT_EQ(mMesh.mBlockSize, 0);
}

TEST_F(TetrahedralMeshTest, BuildRefusesBadInput) {
    const Vector3 v[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}};
    // Corner 5 is the first index past the five vertices, which run from 0 to 4.
    const uint16_t outside[1][4] = {{0, 1, 2, 5}};
    const uint16_t flat[1][4] = {{0, 1, 4, 3}};  // 0, 1 and 4 lie on one line
    const uint16_t crowded[3][4] = {{0, 1, 2, 3}, {0, 1, 2, 4}, {1, 0, 2, 3}};
    TetrahedralMeshData mesh;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(mesh.Build(v, 5, outside, 1));
    EXPECT_FALSE(mesh.Build(v, 5, flat, 1));
    EXPECT_FALSE(mesh.Build(v, 5, crowded, 3));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("TetrahedralMeshData"), std::string::npos);
    // A refused Build leaves the mesh empty, not half filled, so a lookup on it afterwards finds
    // nothing.
    EXPECT_EQ(mesh.mpBlock, nullptr);
    EXPECT_EQ(mesh.mTetrahedraCount, 0);
}

TEST_F(TetrahedralMeshTest, WalkFindsTheContainingTetrahedron) {
    // The last two points are lattice vertices, which can belong to several tetrahedra. The loop
    // therefore checks the weights and the point they rebuild and expects no particular index.
    const Vector3 points[] = {{0.5f, 0.5f, 0.5f},    {2.9f, 0.1f, 1.7f}, {1.25f, 2.5f, 0.75f},
                              {0.01f, 2.99f, 2.99f}, {1.0f, 1.0f, 1.0f}, {3.0f, 3.0f, 0.0f}};
    // Covers no hint (-1), valid starts including the last tetrahedron (161), the first index out
    // of range (162) and one far beyond it.
    const int32_t hints[] = {-1, 0, 17, 161, 162, 100000};
    for (const Vector3& p : points) {
        for (int32_t hint : hints) {
            float w[4];
            const int32_t found = mMesh.FindTetrahedron(p, w, hint);
            ASSERT_GE(found, 0) << p.x << "," << p.y << "," << p.z << " from " << hint;
            for (float x : w)
                EXPECT_GE(x, 0.0f);
            EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
            EXPECT_TRUE(NearPoint(Reconstruct(mMesh, found, w), p)) << "from " << hint;
        }
    }
}

// At a corner three weights are zero in theory and may come out slightly negative by rounding. The
// walk has to accept the start regardless. If it moved on, it could answer with a neighbour that
// shares the corner, and the index check would fail.
TEST_F(TetrahedralMeshTest, CornerOfTheStartIsFoundThere) {
    for (int32_t start : {0, 40, 161}) {
        for (int k = 0; k < 4; ++k) {
            const Vector3 corner = mMesh.mpVertices[mMesh.mpTetrahedra[start].mCorners[k]];
            float w[4];
            ASSERT_EQ(mMesh.FindTetrahedron(corner, w, start), start);
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(w[j], j == k ? 1.0f : 0.0f, 1e-6f) << start << " corner " << k;
        }
    }
}

TEST_F(TetrahedralMeshTest, HintOutOfRangeStartsAtTetrahedronZero) {
    // Two tetrahedra with no shared face: a walk cannot cross between them.
    TetrahedralMeshData mesh;
    ASSERT_TRUE(BuildTwoApart(mesh, 5.0f));
    float w[4];
    EXPECT_EQ(mesh.FindTetrahedron({0.2f, 0.2f, 0.2f}, w, 2), 0);
    EXPECT_EQ(mesh.FindTetrahedron({0.2f, 0.2f, 0.2f}, w, 99), 0);
    // This failed lookup shows where the walk began. The point lies in tetrahedron 1, so only a
    // start at 0, which has no link across, misses it. The next line finds the same point from
    // hint 1.
    EXPECT_LT(mesh.FindTetrahedron({5.2f, 0.2f, 0.2f}, w, 2), 0);
    EXPECT_EQ(mesh.FindTetrahedron({5.2f, 0.2f, 0.2f}, w, 1), 1);
}

TEST_F(TetrahedralMeshTest, PointOutsideTheMesh) {
    for (const Vector3& p : {Vector3(-1, 1, 1), Vector3(4, 5, 6), Vector3(1.5f, 1.5f, -0.5f)}) {
        float w[4] = {7, 7, 7, 7};
        // With a valid hint, an outside point gives a negative result and leaves the weights
        // alone. With -1, as used below, the same point gets a tetrahedron and clamped weights
        // instead.
        EXPECT_LT(mMesh.FindTetrahedron(p, w, 10), 0);
        EXPECT_EQ(w[0], 7.0f);  // left untouched
        EXPECT_EQ(w[3], 7.0f);

        const int32_t found = mMesh.FindTetrahedron(p, w, -1);
        ASSERT_GE(found, 0);
        ASSERT_LT(found, mMesh.mTetrahedraCount);
        float lengthSquared = 0;
        for (float x : w) {
            EXPECT_GE(x, 0.0f);
            lengthSquared += x * x;
        }
        // Clamped weights are scaled to unit length, not to a sum of 1, so for outside points they
        // are not barycentric weights and their sum can exceed 1.
        EXPECT_NEAR(lengthSquared, 1.0f, 1e-5f);
        // The weights belong to the tetrahedron returned: they are its own,
        // clamped and scaled.
        const TetrahedronRecord& t = mMesh.mpTetrahedra[found];
        // The rows are relative to corner 3: the weight of corner k, for k from 0 to 2, is the dot
        // product of row k with p minus corner 3. Corner 3 gets what is left of 1.
        const Vector3 d = p - mMesh.mpVertices[t.mCorners[3]];
        float own[4];
        for (int k = 0; k < 3; ++k)
            own[k] = d.x * t.mRows[k][0] + d.y * t.mRows[k][1] + d.z * t.mRows[k][2];
        own[3] = 1 - own[0] - own[1] - own[2];
        float sum = 0;
        for (float& x : own) {
            x = std::max(x, 0.0f);
            sum += x * x;
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(w[k], own[k] / std::sqrt(sum), 1e-5f);
    }
}

TEST_F(TetrahedralMeshTest, SmallMeshesAreWalkedToTheirFarEnd) {
    // Two tetrahedra sharing the face 1-2-3: the walk from the first reaches
    // the second.
    const Vector3 v[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    const uint16_t corners[2][4] = {{0, 1, 2, 3}, {4, 1, 2, 3}};
    TetrahedralMeshData mesh;
    ASSERT_TRUE(mesh.Build(v, 5, corners, 2));
    // Neighbour k lies across the face opposite corner k. Both tetrahedra list their unshared
    // corner first, so the common face 1-2-3 is slot 0 in each.
    EXPECT_EQ(mesh.mpTetrahedra[0].mNeighbours[0], 1);
    EXPECT_EQ(mesh.mpTetrahedra[1].mNeighbours[0], 0);
    float w[4];
    // In the first tetrahedron corner 0 weighs 1 - 1.5 = -0.5, so the walk leaves through the
    // opposite face. In the second all four weights are 0.25.
    EXPECT_EQ(mesh.FindTetrahedron({0.5f, 0.5f, 0.5f}, w, 0), 1);
    EXPECT_EQ(mesh.FindTetrahedron({0.1f, 0.1f, 0.1f}, w, 1), 0);
}

TEST_F(TetrahedralMeshTest, AWalkThatTurnsBackAnswersTheTetrahedronItsWeightsBelongTo) {
    // Two apart, whose stored neighbours send a point between them from each
    // to the other: the walk weighs the second, is sent back to the first and
    // stops there. The answer is the second, with its own weights, so the
    // probes blended are the corners those weights were computed for.
    TetrahedralMeshData mesh;
    ASSERT_TRUE(BuildTwoApart(mesh, 10.0f));
    mesh.mpTetrahedra[0].mNeighbours[0] = 1;  // p lies furthest beyond the face opposite corner 0
    mesh.mpTetrahedra[1].mNeighbours[1] = 0;  // and, seen from the second, beyond the one opposite corner 1
    // The links were edited by hand after Build, so this confirms that they are still within range
    // before the walk follows them.
    ASSERT_TRUE(mesh.CheckIndices());

    const Vector3 p{5.0f, 0.1f, 0.1f};
    float w[4] = {7, 7, 7, 7};
    // The same loop entered with a valid hint counts as not found, and the weights computed on the
    // way must not reach the caller.
    EXPECT_LT(mesh.FindTetrahedron(p, w, 0), 0);
    EXPECT_EQ(w[0], 7.0f);
    EXPECT_EQ(mesh.FindTetrahedron(p, w, -1), 1);
    // The second's weights of p are (5.8, -5, 0.1, 0.1); clamped and scaled.
    const float length = std::sqrt(5.8f * 5.8f + 0.1f * 0.1f + 0.1f * 0.1f);
    const float expected[4] = {5.8f / length, 0.0f, 0.1f / length, 0.1f / length};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(w[k], expected[k], 1e-5f) << k;
}

TEST_F(TetrahedralMeshTest, EmptyMeshFindsNothing) {
    TetrahedralMeshData empty;
    float w[4] = {7, 7, 7, 7};
    // Even the -1 hint, which otherwise gives outside points an answer, returns -1 when there are
    // no tetrahedra. Callers must check the index before using the weights.
    EXPECT_EQ(empty.FindTetrahedron({0, 0, 0}, w, -1), -1);
    EXPECT_EQ(w[0], 7.0f);
    LightProbeData probes;
    LightProbeSample sample;
    EXPECT_FALSE(probes.FindTetrahedron({0, 0, 0}, sample));
    EXPECT_EQ(sample.mTetrahedron, -1);
    EXPECT_EQ(sample.mWeightCount, 0);
}

TEST_F(TetrahedralMeshTest, ProbesBlendLinearly) {
    // The probe data holds its own mesh built from the same lattice, so its vertex indices match
    // the positions in kLattice.mVertices. The values below are stored in that order.
    LightProbeData probes;
    ASSERT_TRUE(kLattice.BuildMesh(probes.mTetrahedralMeshData));
    // A value that is linear in the position is reproduced exactly by the
    // sample's four probes and weights, walked to from the last tetrahedron.
    std::vector<float> values;
    for (const Vector3& v : kLattice.mVertices)
        values.push_back(2.0f * v.x - v.y + 0.5f * v.z);
    // One sample serves all the points: its mTetrahedron from one lookup is where the next begins,
    // so it must stay outside the loop.
    LightProbeSample sample;
    for (const Vector3& p :
         {Vector3(0.3f, 0.6f, 0.9f), Vector3(2.2f, 1.1f, 0.4f), Vector3(1.9f, 2.8f, 2.1f)}) {
        ASSERT_TRUE(probes.FindTetrahedron(p, sample));
        ASSERT_GE(sample.mTetrahedron, 0);
        float blended = 0;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(sample.mProbes[k], probes.mTetrahedralMeshData.mpTetrahedra[sample.mTetrahedron].mCorners[k]);
            blended += values[size_t(sample.mProbes[k])] * sample.mWeights[k];
        }
        // Inside a tetrahedron the weights sum to 1 and rebuild the point, so they rebuild any
        // linear function of it too. For (0.3, 0.6, 0.9) the value is 0.6 - 0.6 + 0.45 = 0.45.
        EXPECT_NEAR(blended, 2.0f * p.x - p.y + 0.5f * p.z, 1e-4f);
    }
}

TEST_F(TetrahedralMeshTest, TypeDescription) {
    MetaClassDescription* d = GetMetaClassDescription<TetrahedralMeshData>();
    EXPECT_EQ(d->mTypeSymbol, Symbol("TetrahedralMeshData"));
    const char* names[] = {"mVersion", "mTetrahedraCount", "mVertexCount"};
    // The members form a linked list whose order is checked along with the names. It holds only
    // the three header integers; the block is stored by the type's own serialize operation, looked
    // up at the end.
    const MetaMemberDescription* m = d->mFirstMember;
    for (const char* name : names) {
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->mName, name);
        EXPECT_EQ(m->mMemberType, GetMetaClassDescription<int32_t>());
        m = m->mNextMember;
    }
    EXPECT_EQ(m, nullptr);
    EXPECT_NE(d->FindOperation(MetaOperation_Serialize), nullptr);
}

TEST_F(TetrahedralMeshTest, CurrentFormRoundTrip) {
    // Starting from 0 makes the later check meaningful, since it shows that writing set the
    // version itself.
    mMesh.mVersion = 0;
    int32_t result = 0;
    const Bytes stored = Write(mMesh, &result);
    EXPECT_EQ(result, eMetaOp_Succeed);
    EXPECT_EQ(mMesh.mVersion, 1);  // writing always stores the current form
    EXPECT_EQ(stored, CurrentForm(mMesh));

    TetrahedralMeshData loaded;
    ASSERT_TRUE(kLattice.BuildMesh(loaded));  // what it held before is replaced
    loaded.mVersion = 0;
    uint32_t flags = 0;
    EXPECT_EQ(Read(stored, loaded, &flags), eMetaOp_Succeed);
    // Reading the current form changes nothing, so the conversion bit must stay clear. The older
    // form sets it.
    EXPECT_FALSE(flags & MetaStream::eFlag_DataConverted);
    EXPECT_EQ(loaded.mVersion, 1);
    ExpectSameMesh(loaded, mMesh);

    // An empty mesh is a valid file of just the 12 header bytes. Reading it over a loaded mesh
    // must succeed and release what was there.
    TetrahedralMeshData empty;
    const Bytes emptyForm = Write(empty, &result);
    EXPECT_EQ(result, eMetaOp_Succeed);
    EXPECT_EQ(emptyForm, Join({U32(1), U32(0), U32(0)}));
    EXPECT_EQ(Read(emptyForm, loaded), eMetaOp_Succeed);
    EXPECT_EQ(loaded.mpBlock, nullptr);
    EXPECT_EQ(loaded.mTetrahedraCount, 0);
}

TEST_F(TetrahedralMeshTest, OlderFormDropsTheHullAndRenumbers) {
    // Both values in the fourth corner mark a hull record, so the loader must drop records
    // carrying either one.
    for (uint16_t marker : {uint16_t(0xFFFE), uint16_t(0xFFFF)}) {
        TetrahedralMeshData loaded;
        uint32_t flags = 0;
        ASSERT_EQ(Read(LegacyForm(mMesh, 50, marker), loaded, &flags), eMetaOp_Succeed);
        EXPECT_TRUE(flags & MetaStream::eFlag_DataConverted);
        // After loading, the version still names the form that was read, although the data in
        // memory is already converted. It becomes 1 only when the mesh is written.
        EXPECT_EQ(loaded.mVersion, 0);
        // Records, renumbered neighbours (hull faces -1 again) and vertices
        // come back exactly.
        ExpectSameMesh(loaded, mMesh);
        float w[4];
        // The start is a valid hint, so a non-negative answer means the renumbered links really
        // lead to the point's tetrahedron.
        EXPECT_GE(loaded.FindTetrahedron({2.5f, 0.5f, 1.5f}, w, 0), 0);

        EXPECT_EQ(Write(loaded), CurrentForm(mMesh));
        EXPECT_EQ(loaded.mVersion, 1);
    }
}

TEST_F(TetrahedralMeshTest, BadMeshesFailToLoad) {
    const Bytes current = CurrentForm(mMesh);
    const Bytes legacy = LegacyForm(mMesh, 50, 0xFFFF);
    // Size of the header in both forms. Behind it a current record has its neighbours at byte 36
    // and corners at 52 of 60; an older one has them at 48 and 64 of 72, because each row carries
    // a fourth float.
    const size_t block = 12;
    // The bytes are taken by value, so each case damages its own copy and the two good forms stay
    // usable for the cases after it.
    auto patched32 = [](Bytes b, size_t at, uint32_t v) {
        Patch32(b, at, v);
        return b;
    };
    auto patched16 = [](Bytes b, size_t at, uint16_t v) {
        Patch16(b, at, v);
        return b;
    };
    // Most damaged values sit just past a limit: corner 64 with vertices 0 to 63, neighbour 162
    // with 162 tetrahedra, older neighbour 164 with 164 records. Count 163 needs 60 bytes more
    // than the stream has. Count 0x7FFFFFFF times 60 does not fit in 32 bits, so the size must be
    // computed wider before it is compared. Older record 3 is tetrahedron 2, not a hull record.
    const struct {
        const char* name;
        Bytes bytes;
        int32_t result;  // counts the stream cannot hold: 3, before any allocation
    } cases[] = {
        {"header cut short", Join({U32(1), U32(3)}), eMetaOp_Fail},
        {"negative tetrahedra", patched32(current, 4, uint32_t(-1)), eMetaOp_OutOfMemory},
        {"negative vertices", patched32(current, 8, uint32_t(-5)), eMetaOp_OutOfMemory},
        {"more tetrahedra than bytes", patched32(current, 4, 163), eMetaOp_OutOfMemory},
        {"more vertices than bytes", patched32(current, 8, 65), eMetaOp_OutOfMemory},
        {"counts past 2 GiB", patched32(current, 4, 0x7FFFFFFF), eMetaOp_OutOfMemory},
        {"block cut short", Bytes(current.begin(), current.end() - 1), eMetaOp_OutOfMemory},
        {"corner outside the vertices", patched16(current, block + 7 * 60 + 52 + 2, 64), eMetaOp_Fail},
        {"neighbour outside the tetrahedra", patched32(current, block + 9 * 60 + 36 + 4, 162), eMetaOp_Fail},
        {"older: more tetrahedra than bytes", patched32(legacy, 4, 165), eMetaOp_OutOfMemory},
        {"older: vertices cut short", Bytes(legacy.begin(), legacy.end() - 13), eMetaOp_OutOfMemory},
        {"older: neighbour outside", patched32(legacy, block + 3 * 72 + 48, 164), eMetaOp_Fail},
        {"older: corner outside", patched16(legacy, block + 3 * 72 + 64, 200), eMetaOp_Fail},
    };
    for (const auto& c : cases) {
        TetrahedralMeshData loaded;
        // The target already holds a good mesh, so the checks below show that a failed read drops
        // the old contents and does not leave them beside a new header.
        ASSERT_TRUE(kLattice.BuildMesh(loaded));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Read(c.bytes, loaded), c.result) << c.name;
        const std::string log = ::testing::internal::GetCapturedStderr();
        // A header cut short is the stream's own failure to report.
        EXPECT_TRUE(std::string(c.name) == "header cut short" ||
                    log.find("TetrahedralMeshData: ") != std::string::npos)
            << c.name;
        EXPECT_EQ(loaded.mpBlock, nullptr) << c.name;
        EXPECT_EQ(loaded.mTetrahedraCount, 0) << c.name;
        EXPECT_EQ(loaded.mVertexCount, 0) << c.name;
        float w[4];
        EXPECT_EQ(loaded.FindTetrahedron({1, 1, 1}, w, -1), -1) << c.name;
    }
}

TEST_F(TetrahedralMeshTest, CountsThatDoNotMatchTheBlockAreNotWritten) {
    // The counts now call for 60 bytes more than mBlockSize, so writing them would either run past
    // the block or store a header that does not match its data.
    mMesh.mTetrahedraCount += 1;
    int32_t result = -1;
    ::testing::internal::CaptureStderr();
    const Bytes stored = Write(mMesh, &result);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not written"), std::string::npos);
    EXPECT_EQ(result, eMetaOp_Fail);
    // The mismatch has to be found before the header goes out, as a refused write leaves no bytes
    // at all.
    EXPECT_TRUE(stored.empty());
}

// Checks that lookups on one shared mesh give the same answers from four threads at once. The only
// state a walk carries from point to point is the hint, which each thread keeps for itself.
TEST(TetrahedralMeshThreads, ConcurrentWalksAgree) {
    const TetrahedralLattice lattice(6, 0.5f);
    TetrahedralMeshData mesh;
    ASSERT_TRUE(lattice.BuildMesh(mesh));
    constexpr int kPoints = 500;
    // The path stays inside the lattice, a cube of side 6 * 0.5 = 3: the last point, i = 499, is
    // about (2.994, 0.256, 2.496).
    auto point = [](int i) {
        return Vector3(0.006f * float(i), 3.0f - 0.0055f * float(i), 0.5f + 0.004f * float(i));
    };
    std::vector<int32_t> expected(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        float w[4];
        expected[size_t(i)] = mesh.FindTetrahedron(point(i), w, -1);
        ASSERT_GE(expected[size_t(i)], 0);
    }

    // Each thread counts in its own slot, so no lock is needed, and the slots are read only after
    // the threads are joined.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The rest is captured by reference and outlives them, since they are joined before the
        // test ends.
        threads.emplace_back([&, t] {
            int32_t hint = -1;
            for (int i = 0; i < kPoints; ++i) {
                float w[4];
                const int32_t found = mesh.FindTetrahedron(point(i), w, -1);
                if (found != expected[size_t(i)]) ++mismatches[size_t(t)];
                // Walks on from the previous answer. Only success is checked here, because a point
                // on a shared face may be found in a different tetrahedron when the walk arrives
                // from another side.
                hint = mesh.FindTetrahedron(point(i), w, hint);
                if (hint < 0) ++mismatches[size_t(t)];
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

namespace {

// The unit square as two inner triangles, A B C and A C D, ringed by four
// hull triangles on its edges, with hull rays along the outward diagonals.
class PlanarMeshTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMesh.mTriangleCount = 6;
        mMesh.mVertexCount = 4;
        // The counts must be set first, since Allocate takes no arguments and sizes the arrays
        // from them. The copies below need the pointers it sets up.
        ASSERT_TRUE(mMesh.Allocate());
        const Vector2 vertices[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float r = 0.70710678f;
        const Vector2 rays[4] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
        constexpr uint16_t kHull = 0xFFFF;
        // Each record gives its neighbours, then its corners, with neighbour k across the edge
        // opposite corner k. In A B C, triangle 3 lies across B C, 1 across A C and 2 across A B.
        // A hull triangle has the marker as its third corner, so its third neighbour is the inner
        // triangle, and the first two lie across the rays.
        const PlanarTriangleRecord triangles[6] = {
            {{3, 1, 2}, {0, 1, 2}, 0},      // A B C
            {{4, 5, 0}, {0, 2, 3}, 0},      // A C D
            {{3, 5, 0}, {0, 1, kHull}, 0},  // edge A B
            {{4, 2, 0}, {1, 2, kHull}, 0},  // edge B C
            {{5, 3, 1}, {2, 3, kHull}, 0},  // edge C D
            {{2, 4, 1}, {3, 0, kHull}, 0},  // edge D A
        };
        std::memcpy(mMesh.mpVertices, vertices, sizeof(vertices));
        std::memcpy(mMesh.mpHullRays, rays, sizeof(rays));
        std::memcpy(mMesh.mpTriangles, triangles, sizeof(triangles));
        ASSERT_TRUE(mMesh.CheckIndices());
    }

    PlanarMeshData mMesh;
};

}  // namespace

TEST_F(PlanarMeshTest, WalkInsideAndAlongTheHullRays) {
    // For (0.5, -1), the rays of A and B reach x = -1 and x = 2 at that depth, so the point is
    // halfway between them: 0.5 and 0.5. For (3, -1), the rays of B and C reach y = -2 and y = 3
    // at x = 3, and the point is a fifth of the way up: 0.8 and 0.2. The hull corner weighs 0.
    const struct {
        Vector2 p;
        int32_t hint;
        int32_t triangle;
        bool inside;
        float w[3];
    } cases[] = {
        {{0.75f, 0.25f}, 0, 0, true, {0.25f, 0.5f, 0.25f}},
        {{0.25f, 0.75f}, 0, 1, true, {0.25f, 0.25f, 0.5f}},
        {{0.75f, 0.25f}, 4, 0, true, {0.25f, 0.5f, 0.25f}},  // from a hull triangle back inside
        {{0.75f, 0.25f}, 99, 0, true, {0.25f, 0.5f, 0.25f}},
        {{0.5f, -1.0f}, 0, 2, false, {0.5f, 0.5f, 0.0f}},  // between the rays of A and B
        {{3.0f, -1.0f}, 0, 3, false, {0.8f, 0.2f, 0.0f}},  // past B's ray: on to edge B C
    };
    for (const auto& c : cases) {
        float w[3] = {7, 7, 7};
        // Starts as the opposite of the expected answer, so a lookup that never sets the flag
        // fails the check.
        bool inside = !c.inside;
        EXPECT_EQ(mMesh.FindTriangle(c.p, w, c.hint, inside), c.triangle) << c.p.x << "," << c.p.y;
        EXPECT_EQ(inside, c.inside) << c.p.x << "," << c.p.y;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(w[k], c.w[k], 1e-5f) << c.p.x << "," << c.p.y << " weight " << k;
    }
    PlanarMeshData empty;
    float w[3];
    bool inside = false;
    EXPECT_EQ(empty.FindTriangle({0, 0}, w, 0, inside), -1);
}

TEST_F(PlanarMeshTest, StoredFormRoundTripAndBadCounts) {
    // A value the writer must replace: the stored form is always 0, and the field is updated to
    // match.
    mMesh.mFormat = 5;
    MemoryMetaStream w;
    ASSERT_EQ(PlanarMeshData::MetaOperation_Serialize(&mMesh, nullptr, nullptr, &w), eMetaOp_Succeed);
    EXPECT_EQ(mMesh.mFormat, 0);
    const Bytes stored = w.GetBytes();
    const auto* block = static_cast<const uint8_t*>(mMesh.mpBlock);
    // A triangle record takes 20 bytes, and each vertex adds 8 for its position and 8 for its hull
    // ray, so the block is 120 + 64 = 184 bytes.
    EXPECT_EQ(stored, Join({U32(0), U32(6), U32(4), Bytes(block, block + 6 * 20 + 4 * 16)}));

    PlanarMeshData loaded;
    MemoryMetaStream r(stored);
    ASSERT_EQ(loaded.Serialize(&r), eMetaOp_Succeed);
    EXPECT_EQ(loaded.mTriangleCount, 6);
    EXPECT_EQ(std::memcmp(loaded.mpBlock, mMesh.mpBlock, size_t(mMesh.mBlockSize)), 0);
    float weights[3];
    bool inside = false;
    // A walk on the loaded mesh shows that its array pointers were set up for the new block, which
    // comparing the block bytes alone would not.
    EXPECT_EQ(loaded.FindTriangle({0.25f, 0.75f}, weights, 0, inside), 1);

    Bytes tooMany = stored;
    Patch32(tooMany, 4, 7);
    Bytes badCorner = stored;
    // Skips the 12-byte header, the first 20-byte record and the second record's three neighbours,
    // to reach the first corner of triangle 1. Corner 9 is out of range with four vertices and is
    // not the hull marker.
    Patch16(badCorner, 12 + 20 + 12, 9);
    for (const Bytes& bad : {tooMany, badCorner, Bytes(stored.begin(), stored.end() - 1)}) {
        MemoryMetaStream badStream(bad);
        ::testing::internal::CaptureStderr();
        // Here a count too large for the stream gives the general failure, unlike the tetrahedral
        // mesh, which reports out of memory for it.
        EXPECT_EQ(loaded.Serialize(&badStream), eMetaOp_Fail);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("TetrahedralMeshData: "), std::string::npos);
        EXPECT_EQ(loaded.mpBlock, nullptr);
        EXPECT_EQ(loaded.mTriangleCount, 0);
    }
}

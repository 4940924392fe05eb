// TetrahedralMeshData and PlanarMeshData: blocks, stored forms, building and
// the point walks.
#include "gameengine/render/mesh/tetrahedralmesh.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "gameengine/core/log/log.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/render/gfx/memberserialize.h"

namespace {

// The block size limit: allocation sizes are signed 32-bit values.
constexpr int64_t kMaxBlockBytes = 0x7FFFFFFF;

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 1 and the values start at parameter 2. It sits on a separate declaration because GCC does not
// accept it in this position on a definition.
void MeshLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The planar mesh code reports through this function too, so its messages appear under the same
// name.
void MeshLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV("TetrahedralMeshData", format, args);
    va_end(args);
}

// Bytes of `tetrahedra` records of `recordSize` and `vertexBytes` per vertex;
// -1 for negative counts or a total the block cannot hold.
int64_t StoredBytes(int32_t tetrahedra, int32_t vertices, uint32_t recordSize, uint32_t vertexBytes) {
    // Negative counts are refused first, since one negative product could cancel part of the other
    // and leave a plausible total.
    if (tetrahedra < 0 || vertices < 0) return -1;
    // Widening before the multiplication keeps large counts from wrapping in 32 bits. Ten records
    // of 72 bytes and six vertices of 24 bytes give 720 + 144 = 864.
    const int64_t bytes = int64_t(tetrahedra) * recordSize + int64_t(vertices) * vertexBytes;
    return bytes > kMaxBlockBytes ? -1 : bytes;
}

// The counts just read must describe no more bytes than the stream holds, so
// a corrupt count can neither ask for a huge block nor read past the data.
bool CountsFitStream(MetaStream& stream, int32_t tetrahedra, int32_t vertices, uint32_t recordSize,
                     uint32_t vertexBytes, int64_t& bytes) {
    // bytes is written even on failure, where it may be -1 or more than the stream holds, so
    // callers may use it as a size only after a true result.
    bytes = StoredBytes(tetrahedra, vertices, recordSize, vertexBytes);
    if (bytes < 0) {
        MeshLog("counts of %d tetrahedra and %d vertices are not a mesh", tetrahedra, vertices);
        return false;
    }
    const uint64_t remaining = stream.GetRemaining();
    // The cast to unsigned loses nothing because negative totals have returned above.
    if (uint64_t(bytes) > remaining) {
        MeshLog("%d tetrahedra and %d vertices need %lld bytes; the stream holds %llu", tetrahedra, vertices,
                static_cast<long long>(bytes), static_cast<unsigned long long>(remaining));
        return false;
    }
    return true;
}

// Replaces a mesh's single 32-byte-aligned block by one of `bytes` (none for
// 0); false, with no block, for a negative size or when the heap returns null.
bool ReplaceBlock(void*& block, int32_t& size, int64_t bytes) {
    // The old block goes before the new one is requested, so its contents do not survive a resize,
    // and data still needed must be copied elsewhere first.
    if (block) operator delete[](block);
    // Pointer and size are reset before the checks, so both failing returns leave a null block of
    // size 0.
    block = nullptr;
    size = 0;
    if (bytes < 0) return false;
    if (bytes > 0) {
        block = operator new[](size_t(bytes),
                               HeapAllocParams{eHeap_All, TetrahedralMeshData::kBlockAlignment});
        if (!block) return false;
    }
    // The narrowing holds because StoredBytes caps its totals at 0x7FFFFFFF; a size from another
    // source must keep to that limit.
    size = int32_t(bytes);
    return true;
}

// The block's bytes through the stream's bytes operation.
bool TransferBlock(MetaStream* stream, void* block, int32_t size) {
    if (!stream) return false;
    // A size of 0 succeeds without touching the stream, so an empty mesh with a null block can be
    // stored and loaded.
    return size <= 0 || stream->serialize_bytes(block, uint32_t(size));
}

// Weights of p in tetrahedron t; true when all four are >= 0.
inline bool Weigh(const TetrahedronRecord& t, const Vector3& reference, const Vector3& p, float w[4]) {
    // Positions are taken relative to corner 3, whose vertex the caller passes as reference. At
    // that corner d is zero and the weights are (0, 0, 0, 1).
    const Vector3 d = p - reference;
    w[0] = d.x * t.mRows[0][0] + d.y * t.mRows[0][1] + d.z * t.mRows[0][2];
    w[1] = d.x * t.mRows[1][0] + d.y * t.mRows[1][1] + d.z * t.mRows[1][2];
    w[2] = d.x * t.mRows[2][0] + d.y * t.mRows[2][1] + d.z * t.mRows[2][2];
    // The fourth weight makes the sum 1. With corners (1,0,0), (0,1,0), (0,0,1) and reference
    // (0,0,0), point (0.2, 0.3, 0.1) has weights 0.2, 0.3, 0.1 and 0.4 and is inside; point (1, 1,
    // 0) gets -1 as its fourth weight and is outside.
    w[3] = 1.0f - w[0] - w[1] - w[2];
    // Zero counts as inside, so a point on a shared face is accepted by whichever of the two
    // tetrahedra the walk reaches first. A NaN weight fails the test.
    return w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f;
}

// The face of the strictly smallest weight, earlier faces winning ties.
inline int SmallestWeight(const float w[4]) {
    // The strict comparisons hand a tie on to the later face: weights {-0.5, -0.5, 1, 1} fail this
    // test and give 1 on the next line.
    if (w[0] < w[1] && w[0] < w[2] && w[0] < w[3]) return 0;
    if (w[1] < w[2] && w[1] < w[3]) return 1;
    if (w[2] < w[3]) return 2;
    return 3;
}

// Offsets inside an older 72-byte record.
constexpr size_t kLegacyRowStride = 16;
// The three rows take 3 x 16 = 48 bytes, and the four 32-bit neighbours after them end at 64,
// where the corners begin.
constexpr size_t kLegacyNeighbours = 48;
constexpr size_t kLegacyCorners = 64;

}  // namespace

// The result of the copy cannot be returned here, so a failed copy shows as an empty mesh.
TetrahedralMeshData::TetrahedralMeshData(const TetrahedralMeshData& other) { CopyFrom(other); }

TetrahedralMeshData& TetrahedralMeshData::operator=(const TetrahedralMeshData& other) {
    // Without this test a self-assignment would lose the mesh, because CopyFrom frees its own
    // block before it reads the other's.
    if (this != &other) CopyFrom(other);
    return *this;
}

// Makes a deep copy: the counts come first, Allocate sizes a new block from them, and the bytes
// are copied whole. A source without a block passes on its version and counts and succeeds.
bool TetrahedralMeshData::CopyFrom(const TetrahedralMeshData& other) {
    Free();
    mVersion = other.mVersion;
    mTetrahedraCount = other.mTetrahedraCount;
    mVertexCount = other.mVertexCount;
    if (!other.mpBlock) return true;
    // The source's block size must agree with its counts; otherwise the memcpy below would run
    // with a length that does not fit one of the blocks.
    if (!Allocate() || mBlockSize != other.mBlockSize) {
        MeshLog("cannot copy a mesh of %d bytes", other.mBlockSize);
        Free();
        return false;
    }
    std::memcpy(mpBlock, other.mpBlock, size_t(mBlockSize));
    return true;
}

// The block holds the tetrahedron records first and the vertices right behind them. The vertex
// address depends on mTetrahedraCount, so this must run again whenever the block or that count
// changes.
void TetrahedralMeshData::SetPointers() {
    auto* bytes = static_cast<char*>(mpBlock);
    mpTetrahedra = bytes ? reinterpret_cast<TetrahedronRecord*>(bytes) : nullptr;
    mpVertices = bytes ? reinterpret_cast<Vector3*>(bytes + size_t(mTetrahedraCount) * kRecordSize) : nullptr;
}

// Sizes the block from the current counts, so they must be set beforehand. On failure the pointers
// are null but the counts stay, and a caller that wants an empty mesh has to call Free. The new
// bytes are not initialised here.
bool TetrahedralMeshData::Allocate() {
    const bool ok = ReplaceBlock(mpBlock, mBlockSize,
                                 StoredBytes(mTetrahedraCount, mVertexCount, kRecordSize, kVertexSize));
    SetPointers();
    return ok;
}

// Leaves mVersion alone, which lets callers set or keep it independently of the contents.
void TetrahedralMeshData::Free() {
    ReplaceBlock(mpBlock, mBlockSize, 0);
    mTetrahedraCount = 0;
    mVertexCount = 0;
    SetPointers();
}

// Tests upper bounds only: corners are unsigned, and a negative neighbour is valid because it
// marks a face with nothing behind it.
bool TetrahedralMeshData::CheckIndices() const {
    for (int32_t i = 0; i < mTetrahedraCount; ++i) {
        const TetrahedronRecord& t = mpTetrahedra[i];
        for (int k = 0; k < 4; ++k) {
            if (t.mCorners[k] >= mVertexCount) {
                MeshLog("tetrahedron %d names vertex %u of %d", i, unsigned(t.mCorners[k]), mVertexCount);
                return false;
            }
            if (t.mNeighbours[k] >= mTetrahedraCount) {
                MeshLog("tetrahedron %d names neighbour %d of %d", i, t.mNeighbours[k], mTetrahedraCount);
                return false;
            }
        }
    }
    return true;
}

// Creates the whole mesh from corner lists: it computes the inverse rows for Weigh and finds
// neighbours by matching faces. Failure leaves the mesh empty. The old block is freed first, so
// the inputs must not point into this mesh.
bool TetrahedralMeshData::Build(const Vector3* vertices, int32_t vertexCount, const uint16_t (*corners)[4],
                                int32_t tetrahedraCount) {
    Free();
    if (vertexCount < 0 || tetrahedraCount < 0 || (tetrahedraCount && (!vertices || !corners))) return false;
    mVertexCount = vertexCount;
    mTetrahedraCount = tetrahedraCount;
    if (!Allocate()) {
        MeshLog("cannot allocate a mesh of %d tetrahedra and %d vertices", tetrahedraCount, vertexCount);
        Free();
        return false;
    }
    if (vertexCount) std::memcpy(mpVertices, vertices, size_t(vertexCount) * kVertexSize);

    // Faces keyed by their sorted corners; the two tetrahedra that share a
    // key are each other's neighbours across it.
    struct Face {
        // Three 16-bit corners packed into the low 48 bits. Sorting them first makes the key
        // independent of corner order: 7, 2, 5 and 5, 7, 2 both become (2 << 32) | (5 << 16) | 7.
        uint64_t key;
        // Owner 13 therefore means tetrahedron 3 and its corner 1.
        int32_t owner;  // tetrahedron x 4 + the corner the face lies opposite
    };
    const size_t faceCount = size_t(tetrahedraCount) * 4;
    auto* faces = static_cast<Face*>(faceCount ? Memory::Alloc(faceCount * sizeof(Face), 16) : nullptr);
    if (faceCount && !faces) {
        MeshLog("cannot allocate the faces of %d tetrahedra", tetrahedraCount);
        Free();
        return false;
    }
    bool ok = true;
    for (int32_t i = 0; i < tetrahedraCount && ok; ++i) {
        TetrahedronRecord& t = mpTetrahedra[i];
        std::memcpy(t.mCorners, corners[i], sizeof(t.mCorners));
        for (int k = 0; k < 4; ++k) {
            // A face counts as open until the pairing below finds a partner, so hull faces keep
            // -1.
            t.mNeighbours[k] = -1;
            ok = ok && corners[i][k] < vertexCount;
        }
        // This must come before the corners are used to index vertices just below.
        if (!ok) {
            MeshLog("tetrahedron %d names a vertex outside the %d given", i, vertexCount);
            break;
        }
        // Rows of the inverse of the matrix whose columns are the corners
        // relative to corner 3.
        const Vector3& r = vertices[t.mCorners[3]];
        const Vector3 a = vertices[t.mCorners[0]] - r, b = vertices[t.mCorners[1]] - r,
                      c = vertices[t.mCorners[2]] - r;
        // Each cross product is perpendicular to two of the edges, so its dot product with the
        // third is the determinant and with the other two is zero. Dividing by the determinant
        // gives the inverse rows, and its sign makes either corner orientation work.
        const Vector3 rows[3] = {Cross(b, c), Cross(c, a), Cross(a, b)};
        const float det = Dot(a, rows[0]);
        // The negated comparison also catches a NaN determinant. The second test catches one so
        // small that its reciprocal overflows a float, such as 1e-39.
        if (!(std::fabs(det) > 0.0f) || !std::isfinite(1.0f / det)) {
            MeshLog("tetrahedron %d is flat", i);
            ok = false;
            break;
        }
        for (int k = 0; k < 3; ++k) {
            t.mRows[k][0] = rows[k].x / det;
            t.mRows[k][1] = rows[k].y / det;
            t.mRows[k][2] = rows[k].z / det;
        }
        // Face k leaves out corner k, the same numbering as the weights: when weight k is
        // negative, the point lies beyond face k and mNeighbours[k] is the way towards it.
        for (int k = 0; k < 4; ++k) {
            uint64_t f[3];
            for (int j = 0, n = 0; j < 4; ++j)
                if (j != k) f[n++] = t.mCorners[j];
            std::sort(f, f + 3);
            faces[size_t(i) * 4 + size_t(k)] = {(f[0] << 32) | (f[1] << 16) | f[2], i * 4 + k};
        }
    }
    if (ok) {
        // Sorting brings equal keys next to each other. The order within a pair does not matter
        // because the link is made in both directions.
        std::sort(faces, faces + faceCount, [](const Face& x, const Face& y) { return x.key < y.key; });
        for (size_t i = 0; i + 1 < faceCount && ok; ++i) {
            if (faces[i].key != faces[i + 1].key) continue;
            // A third equal key would make the neighbour across the face ambiguous, so the whole
            // mesh is refused.
            if (i + 2 < faceCount && faces[i + 2].key == faces[i].key) {
                MeshLog("a face is shared by more than two tetrahedra");
                ok = false;
                break;
            }
            const int32_t p = faces[i].owner, q = faces[i + 1].owner;
            // Owners 13 and 22 make tetrahedron 5 the neighbour of 3 across face 1, and 3 the
            // neighbour of 5 across face 2.
            mpTetrahedra[p / 4].mNeighbours[p % 4] = q / 4;
            mpTetrahedra[q / 4].mNeighbours[q % 4] = p / 4;
            // Steps over the partner, so that with the loop's own increment the scan resumes after
            // the pair.
            ++i;
        }
    }
    Memory::Free(faces);
    if (!ok) Free();
    mVersion = kCurrentVersion;
    return ok;
}

// Walks from neighbour to neighbour towards p. A containing tetrahedron is returned with its
// weights. If none is found, a hint of 0 or more gives a negative result and leaves w unwritten,
// while a negative hint asks for the last tetrahedron weighed, with adjusted weights.
int32_t TetrahedralMeshData::FindTetrahedron(const Vector3& p, float w[4], int32_t hint) const {
    const int32_t count = mTetrahedraCount;
    if (count <= 0 || !mpTetrahedra) return -1;
    // A hint past the end starts at 0 but still counts as a hint of 0 or more at the end of the
    // walk.
    int32_t current = (hint < 0 || hint >= count) ? 0 : hint;
    int32_t previous = current;
    // A walk that visits every tetrahedron once takes count - 1 steps; more
    // means it is circling.
    int32_t stepsLeft = count - 1;
    float weights[4];
    int32_t weighed = -1;  // the tetrahedron `weights` belong to
    int32_t failure = -1;
    for (;;) {
        const TetrahedronRecord& t = mpTetrahedra[current];
        // Weigh needs just the vertex of corner 3, so that is the one corner checked here.
        if (t.mCorners[3] >= mVertexCount) break;
        weighed = current;
        if (Weigh(t, mpVertices[t.mCorners[3]], p, weights)) {
            std::memcpy(w, weights, sizeof(weights));
            return current;
        }
        // The smallest weight is negative here unless a weight is NaN, so the walk crosses the
        // face that p lies furthest beyond in terms of weight.
        const int32_t next = t.mNeighbours[SmallestWeight(weights)];
        // Turning straight back means two tetrahedra point at each other for this p, and going on
        // would alternate between them. The step counter comes last, so it is spent only on moves
        // that pass the other tests.
        if (next == previous || next >= count || stepsLeft-- <= 0) break;
        previous = current;
        current = next;
        // The walk has left through an open face. weighed and weights still describe the
        // tetrahedron it left, which the fallback below relies on.
        if (next < 0) {
            failure = next;
            break;
        }
    }
    if (hint >= 0 || weighed < 0) return failure;

    // Outside the mesh: the nearest tetrahedron the walk reached, its weights
    // clamped and scaled to unit length.
    float sum = 0.0f;
    for (float& v : weights) {
        v = v > 0.0f ? v : 0.0f;
        sum += v * v;
    }
    // The squares of the results sum to 1, not the weights themselves: {-0.75, 0.75, 1, 0} is
    // clamped to {0, 0.75, 1, 0}, its squares sum to 1.5625, the scale is 0.8 and w becomes {0,
    // 0.6, 0.8, 0}.
    const float scale = sum > 0.0f ? 1.0f / std::sqrt(sum) : 0.0f;
    for (int k = 0; k < 4; ++k)
        w[k] = weights[k] * scale;
    return weighed;
}

bool TetrahedralMeshData::SerializeBlock(MetaStream* stream) {
    return TransferBlock(stream, mpBlock, mBlockSize);
}

// Expects the counts to be read already and the stream to stand at the older block. It reads that
// block into scratch memory, numbers the tetrahedra to keep, then fills a new block in the current
// layout.
int32_t TetrahedralMeshData::ConvertLegacy(MetaStream* stream) {
    // The old counts are kept in locals because mTetrahedraCount is overwritten with the smaller
    // number while the old one is still needed for offsets.
    const int32_t oldCount = mTetrahedraCount;
    const int32_t vertexCount = mVertexCount;
    int64_t bytes = 0;
    if (!stream) return eMetaOp_Fail;
    // The older form stores two vectors per vertex, hence the doubled vertex size; only the first
    // array is carried over below.
    if (!CountsFitStream(*stream, oldCount, vertexCount, kLegacyRecordSize, 2 * kVertexSize, bytes)) {
        Free();
        return eMetaOp_OutOfMemory;
    }

    TempBuffer raw, table;
    auto* old = static_cast<const char*>(bytes ? raw.Allocate(int32_t(bytes), 16) : nullptr);
    auto* renumber = static_cast<int32_t*>(oldCount ? table.Allocate(oldCount * 4, 16) : nullptr);
    if ((bytes && !old) || (oldCount && !renumber)) {
        MeshLog("cannot allocate %lld bytes to convert an older mesh", static_cast<long long>(bytes));
        // Moves past the block that was not read, so the stream stands behind this mesh for
        // whatever follows.
        stream->Advance(int32_t(bytes));
        return eMetaOp_OutOfMemory;
    }
    if (bytes && !stream->serialize_bytes(const_cast<char*>(old), uint32_t(bytes))) {
        MeshLog("an older mesh of %lld bytes is cut short", static_cast<long long>(bytes));
        Free();
        return eMetaOp_Fail;
    }

    // Outer-hull tetrahedra are dropped; the others keep their order.
    int32_t kept = 0;
    // Numbering needs a pass of its own, since a neighbour may refer to a tetrahedron later in the
    // list. If the second of four is dropped, renumber is {0, -1, 1, 2}.
    for (int32_t i = 0; i < oldCount; ++i) {
        uint16_t fourth;
        // The fourth corner lies three 16-bit values, or 6 bytes, into the corner list; a value of
        // kHullCorner or above marks a hull tetrahedron.
        std::memcpy(&fourth, old + size_t(i) * kLegacyRecordSize + kLegacyCorners + 6, sizeof(fourth));
        renumber[i] = fourth >= kHullCorner ? -1 : kept++;
    }

    // Allocate takes its size from this count, so it has to hold the kept number before the call.
    mTetrahedraCount = kept;
    if (!Allocate()) {
        MeshLog("cannot allocate a mesh of %d tetrahedra and %d vertices", kept, vertexCount);
        return eMetaOp_OutOfMemory;
    }
    for (int32_t i = 0; i < oldCount; ++i) {
        if (renumber[i] < 0) continue;
        const char* record = old + size_t(i) * kLegacyRecordSize;
        TetrahedronRecord& t = mpTetrahedra[renumber[i]];
        // Rows lie 16 bytes apart in the older record, so they are copied one by one at the size
        // of a current row.
        for (int k = 0; k < 3; ++k)
            std::memcpy(t.mRows[k], record + size_t(k) * kLegacyRowStride, sizeof(t.mRows[k]));
        std::memcpy(t.mNeighbours, record + kLegacyNeighbours, sizeof(t.mNeighbours));
        std::memcpy(t.mCorners, record + kLegacyCorners, sizeof(t.mCorners));
        for (int32_t& n : t.mNeighbours) {
            // The bound is tested before n is used as an index into renumber.
            if (n >= oldCount) {
                MeshLog("older tetrahedron %d names neighbour %d of %d", i, n, oldCount);
                Free();
                return eMetaOp_Fail;
            }
            // A link to a dropped tetrahedron turns into an open face. With renumber {0, -1, 1,
            // 2}, neighbours {3, 1, -1, 0} become {2, -1, -1, 0}.
            n = n < 0 ? -1 : renumber[n];
        }
    }
    if (vertexCount)
        std::memcpy(mpVertices, old + size_t(oldCount) * kLegacyRecordSize,
                    size_t(vertexCount) * kVertexSize);
    // The corners were copied unchecked, so this is where one beyond the vertex array is caught.
    if (!CheckIndices()) {
        Free();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Handles both directions: the described members, with version and counts, go first and the raw
// block follows, since a reader needs the counts to know the block's length.
int32_t TetrahedralMeshData::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                     MetaMemberDescription* member, void* userData) {
    auto* mesh = static_cast<TetrahedralMeshData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!mesh || !stream || !description) return eMetaOp_Fail;

    if (!stream->IsRead()) {
        // The block in memory has the current layout even when it was converted from an older
        // mesh, so the version is set to match before it is written.
        mesh->mVersion = kCurrentVersion;
        const int64_t expected =
            StoredBytes(mesh->mTetrahedraCount, mesh->mVertexCount, kRecordSize, kVertexSize);
        // Comparing with the real block size also refuses counts that StoredBytes rejects, because
        // its -1 cannot equal the size of a block.
        if (expected != mesh->mBlockSize || (expected > 0 && !mesh->mpBlock)) {
            MeshLog("the counts (%d tetrahedra, %d vertices) do not match the %d-byte block; not written",
                    mesh->mTetrahedraCount, mesh->mVertexCount, mesh->mBlockSize);
            return eMetaOp_Fail;
        }
        const int32_t result =
            SerializeDefaultMembers("TetrahedralMeshData", object, description, member, stream);
        if (result != eMetaOp_Succeed) return result;
        return mesh->SerializeBlock(stream) ? eMetaOp_Succeed : eMetaOp_Fail;
    }

    // What the mesh held goes first, so counts are never paired with a block
    // of other data.
    mesh->Free();
    const int32_t result =
        SerializeDefaultMembers("TetrahedralMeshData", object, description, member, stream);
    if (result != eMetaOp_Succeed) {
        mesh->Free();
        return result;
    }
    // The older form must branch off before the size check below, which assumes the current record
    // size.
    if (mesh->mVersion == kLegacyVersion) {
        const int32_t converted = mesh->ConvertLegacy(stream);
        // Tells the stream's user that the data in memory no longer has the form it was stored in.
        if (converted == eMetaOp_Succeed) stream->SetFlags(MetaStream::eFlag_DataConverted);
        return converted;
    }

    // Counts the stream cannot hold are refused before any allocation, as a
    // block that cannot be had.
    int64_t bytes = 0;
    if (!CountsFitStream(*stream, mesh->mTetrahedraCount, mesh->mVertexCount, kRecordSize, kVertexSize,
                         bytes)) {
        mesh->Free();
        return eMetaOp_OutOfMemory;
    }
    if (!mesh->Allocate()) {
        MeshLog("cannot allocate %lld bytes for a mesh; skipped", static_cast<long long>(bytes));
        // Skipping the block keeps the stream in step, so data behind this mesh can still be read.
        stream->Advance(int32_t(bytes));
        return eMetaOp_OutOfMemory;
    }
    if (!mesh->SerializeBlock(stream)) {
        MeshLog("a mesh of %lld bytes is cut short", static_cast<long long>(bytes));
        mesh->Free();
        return eMetaOp_Fail;
    }
    // The block came in as raw bytes, so its indices are tested before a walk can follow them.
    if (!mesh->CheckIndices()) {
        mesh->Free();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// ---------------------------------------------------------------------------
// PlanarMeshData

namespace {

// Barycentric weights of p in the triangle a, b, c by the dot-product method.
// Specified with no engine user named: PlanarMeshData::FindTriangle's weights.
void InnerWeights(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& p, float w[3]) {
    // Corner a is the origin, so w[1] belongs to b, w[2] to c and w[0] is the remainder. For a
    // (0,0), b (2,0), c (0,2) and p (0.5, 1) the denominator is 16, w[1] is 4/16 and w[2] is 8/16,
    // giving (0.25, 0.25, 0.5).
    const Vector2 v0 = b - a, v1 = c - a, v2 = p - a;
    const float d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1);
    const float d20 = Dot(v2, v0), d21 = Dot(v2, v1);
    const float denominator = d00 * d11 - d01 * d01;
    w[1] = (d11 * d20 - d01 * d21) / denominator;
    w[2] = (d00 * d21 - d01 * d20) / denominator;
    w[0] = 1.0f - w[1] - w[2];
}

// Specified with no engine user named: PlanarMeshData::FindTriangle's hull rays.
float Cross2(const Vector2& u, const Vector2& v) { return u.x * v.y - u.y * v.x; }

// Where the line through p along `direction` meets the ray from `origin`
// along `ray`: false when they are (nearly) parallel or the meeting lies
// behind the ray's origin.
// Specified with no engine user named: PlanarMeshData::FindTriangle's hull rays.
bool MeetRay(const Vector2& p, const Vector2& direction, const Vector2& origin, const Vector2& ray,
             Vector2& at) {
    constexpr float kEpsilon = 1e-6f;
    const float det = Cross2(direction, ray);
    if (!(std::fabs(det) > kEpsilon)) return false;
    // Taking the cross product of both sides with direction removes u and leaves s alone.
    const float s = Cross2(direction, p - origin) / det;  // origin + ray s = p + direction u
    // The small tolerance keeps a point on the hull edge itself, where s is 0, from being lost to
    // rounding.
    if (!(s >= -kEpsilon)) return false;
    at = origin + ray * s;
    return true;
}

// Weights of p beyond the hull edge a-b with rays ra and rb at its ends: p
// is placed between the two rays' crossings of the line through p along the
// edge, (h, 1 - h, 0) with h 1 on a's ray and 0 on b's; (0, 0, -1) when p is
// not beyond the edge or the rays give no crossing.
// Specified with no engine user named: PlanarMeshData::FindTriangle's hull weights.
void HullWeights(const Vector2& a, const Vector2& b, const Vector2& ra, const Vector2& rb, const Vector2& p,
                 float w[3]) {
    // Set first so that the early returns below all leave this result. Its smallest weight is the
    // third, which sends FindTriangle on through neighbour 2.
    w[0] = w[1] = 0.0f;
    w[2] = -1.0f;
    const Vector2 edge = b - a;
    Vector2 outward{edge.y, -edge.x};
    // The rays decide which perpendicular points outward, so the order of a and b does not matter.
    // For a (0,0), b (2,0) and both rays (0,1), outward starts as (0,-2), facing is -4 and it is
    // turned to (0,2).
    const float facing = Dot(outward, ra + rb);
    if (!(facing != 0.0f)) return;
    if (facing < 0.0f) outward = -outward;
    // A point exactly on the edge counts as beyond it.
    if (!(Dot(p - a, outward) >= 0.0f)) return;
    Vector2 onA, onB;
    if (!MeetRay(p, edge, a, ra, onA) || !MeetRay(p, edge, b, rb, onB)) return;
    const Vector2 span = onA - onB;
    const float spanSquared = Dot(span, span);
    if (!(spanSquared > 0.0f)) return;
    // Continuing that example with p (0.5, 1): the crossings are (0,1) and (2,1), span is (-2,0)
    // and h is 3/4, so the weights are (0.75, 0.25, 0).
    const float h = Dot(p - onB, span) / spanSquared;  // signed, so p past either ray steps on
    w[0] = h;
    w[1] = 1.0f - h;
    w[2] = 0.0f;
}

}  // namespace

// The block holds triangles, then vertices, then one hull ray per vertex, so both later addresses
// depend on the counts and must be recomputed when they change.
void PlanarMeshData::SetPointers() {
    auto* bytes = static_cast<char*>(mpBlock);
    const size_t vertices = size_t(mTriangleCount) * kRecordSize;
    mpTriangles = bytes ? reinterpret_cast<PlanarTriangleRecord*>(bytes) : nullptr;
    mpVertices = bytes ? reinterpret_cast<Vector2*>(bytes + vertices) : nullptr;
    mpHullRays =
        bytes ? reinterpret_cast<Vector2*>(bytes + vertices + size_t(mVertexCount) * kVertexSize) : nullptr;
}

bool PlanarMeshData::Allocate() {
    const bool ok = ReplaceBlock(mpBlock, mBlockSize,
                                 StoredBytes(mTriangleCount, mVertexCount, kRecordSize, 2 * kVertexSize));
    SetPointers();
    return ok;
}

void PlanarMeshData::Free() {
    ReplaceBlock(mpBlock, mBlockSize, 0);
    mTriangleCount = 0;
    mVertexCount = 0;
    SetPointers();
}

bool PlanarMeshData::SerializeBlock(MetaStream* stream) { return TransferBlock(stream, mpBlock, mBlockSize); }

bool PlanarMeshData::CheckIndices() const {
    for (int32_t i = 0; i < mTriangleCount; ++i) {
        const PlanarTriangleRecord& t = mpTriangles[i];
        // In a hull triangle the third corner is a marker rather than a vertex index, so only its
        // first two corners are checked.
        const int corners = t.mCorners[2] >= kHullCorner ? 2 : 3;
        for (int k = 0; k < 3; ++k) {
            if (k < corners && t.mCorners[k] >= mVertexCount) {
                MeshLog("triangle %d names vertex %u of %d", i, unsigned(t.mCorners[k]), mVertexCount);
                return false;
            }
            if (t.mNeighbours[k] >= mTriangleCount) {
                MeshLog("triangle %d names neighbour %d of %d", i, t.mNeighbours[k], mTriangleCount);
                return false;
            }
        }
    }
    return true;
}

// Returns the triangle where the walk ended, which need not contain p: the caller has to look for
// a negative weight in w. inside is false when that triangle is a hull one. A result of -1 leaves
// w unwritten.
int32_t PlanarMeshData::FindTriangle(const Vector2& p, float w[3], int32_t hint, bool& inside) const {
    const int32_t count = mTriangleCount;
    inside = true;
    if (count <= 0 || !mpTriangles) return -1;
    // Visited triangles, one byte each; without scratch memory the walk only
    // loses its detours around triangles it has seen.
    TempBuffer visitedBuffer;
    auto* visited = static_cast<uint8_t*>(visitedBuffer.Allocate(count, 16));
    if (visited) std::memset(visited, 0, size_t(count));
    auto seen = [visited](int32_t i) { return visited && visited[i]; };

    int32_t current = (hint < 0 || hint >= count) ? 0 : hint;
    int32_t previous = -1;
    float weights[3] = {0.0f, 0.0f, -1.0f};
    for (int32_t examined = 1;; ++examined) {
        const PlanarTriangleRecord& t = mpTriangles[current];
        if (visited) visited[current] = 1;
        const bool hull = t.mCorners[2] >= kHullCorner;
        // Checked before the references below are formed, because the corners index both the
        // vertices and the hull rays.
        if (t.mCorners[0] >= mVertexCount || t.mCorners[1] >= mVertexCount ||
            (!hull && t.mCorners[2] >= mVertexCount))
            return -1;
        inside = !hull;
        const Vector2& a = mpVertices[t.mCorners[0]];
        const Vector2& b = mpVertices[t.mCorners[1]];
        if (hull)
            HullWeights(a, b, mpHullRays[t.mCorners[0]], mpHullRays[t.mCorners[1]], p, weights);
        else
            InnerWeights(a, b, mpVertices[t.mCorners[2]], p, weights);
        if (weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f) break;

        // Chooses the edge opposite the smallest weight; a tie goes to the later index.
        const int k = (weights[0] < weights[1] && weights[0] < weights[2]) ? 0
                      : weights[1] < weights[2]                            ? 1
                                                                           : 2;
        int32_t next = t.mNeighbours[k];
        // If the preferred neighbour was already visited, the first unvisited one replaces it.
        // When there is none, the walk goes on to the visited triangle, and the limit on examined
        // triangles ends any circling.
        if (next >= 0 && next < count && seen(next)) {
            for (int j = 0; j < 3; ++j) {
                const int32_t other = t.mNeighbours[j];
                if (j != k && other >= 0 && other < count && !seen(other)) {
                    next = other;
                    break;
                }
            }
        }
        // The loop stops before current moves on, so weights and inside still belong to the
        // triangle that is returned.
        if (next == previous || next < 0 || next >= count || examined >= count) break;
        previous = current;
        current = next;
    }
    std::memcpy(w, weights, sizeof(weights));
    return current;
}

// Stores three 32-bit integers, then the block. Reading has to take them in the same order, since
// the two counts determine the block's size.
int32_t PlanarMeshData::Serialize(MetaStream* stream) {
    if (!stream) return eMetaOp_Fail;
    if (!stream->IsRead()) {
        mFormat = 0;
        const int64_t expected = StoredBytes(mTriangleCount, mVertexCount, kRecordSize, 2 * kVertexSize);
        if (expected != mBlockSize || (expected > 0 && !mpBlock)) {
            MeshLog("the counts (%d triangles, %d vertices) do not match the %d-byte block; not written",
                    mTriangleCount, mVertexCount, mBlockSize);
            return eMetaOp_Fail;
        }
        const bool ok = stream->serialize_int32(mFormat) && stream->serialize_int32(mTriangleCount) &&
                        stream->serialize_int32(mVertexCount) && SerializeBlock(stream);
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    // The old contents go first, so newly read counts do not stand beside a block of another size.
    Free();
    int64_t bytes = 0;
    // The short-circuit matters: the counts are judged only after both were read.
    if (!stream->serialize_int32(mFormat) || !stream->serialize_int32(mTriangleCount) ||
        !stream->serialize_int32(mVertexCount) ||
        !CountsFitStream(*stream, mTriangleCount, mVertexCount, kRecordSize, 2 * kVertexSize, bytes)) {
        Free();
        return eMetaOp_Fail;
    }
    if (!Allocate()) {
        MeshLog("cannot allocate %lld bytes for a planar mesh; skipped", static_cast<long long>(bytes));
        stream->Advance(int32_t(bytes));
        return eMetaOp_OutOfMemory;
    }
    // The indices can be tested only once the bytes have arrived, so the order of these two calls
    // is fixed.
    if (!SerializeBlock(stream) || !CheckIndices()) {
        MeshLog("a planar mesh of %lld bytes could not be read whole", static_cast<long long>(bytes));
        Free();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

int32_t PlanarMeshData::MetaOperation_Serialize(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* userData) {
    // A null stream is left to Serialize, which reports failure for it.
    return object ? static_cast<PlanarMeshData*>(object)->Serialize(static_cast<MetaStream*>(userData))
                  : eMetaOp_Fail;
}

void MetaType<TetrahedralMeshData>::RegisterMetaClass(MetaClassDescription* d) {
    // Static storage, because the description is handed pointers to these entries and they must
    // outlive this call.
    static MetaOperationDescription sOperations[] = {
        {MetaOperation_Serialize, &TetrahedralMeshData::MetaOperation_Serialize},
    };
    static MetaMemberDescription sMembers[3];
    d->mTypeFunctions = &MetaTypeFunctionsOf<TetrahedralMeshData>::kTable;
    d->InstallOperations(sOperations);
    MetaClassDescription* int32Type = GetMetaClassDescription<int32_t>();
    // Only the version and the counts are described as members. The block is not, so
    // MetaOperation_Serialize has to move it separately.
    d->AddMember(&sMembers[0], "mVersion", offsetof(TetrahedralMeshData, mVersion), 0, int32Type);
    d->AddMember(&sMembers[1], "mTetrahedraCount", offsetof(TetrahedralMeshData, mTetrahedraCount), 0,
                 int32Type);
    d->AddMember(&sMembers[2], "mVertexCount", offsetof(TetrahedralMeshData, mVertexCount), 0, int32Type);
}

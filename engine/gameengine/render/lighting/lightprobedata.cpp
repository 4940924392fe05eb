// LightProbeData: the value law, the level arrays, the tetrahedron lookup and
// the blend, and the reader of every stored layout (0 to 6) with the writer
// of layout 6.
#include "gameengine/render/lighting/lightprobedata.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gameengine/core/log/log.h"
#include "gameengine/meta/system/description/metaclassdescription.h"
#include "gameengine/meta/system/types/metamath.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/stream/metastream.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/stream/metavalueserialize.h"
#include "gameengine/render/gfx/memberserialize.h"
#include "gameengine/render/renderobjects/meshlightprobe.h"

namespace {

// The format attribute lets the compiler check the arguments against the format string, counting
// the format as parameter 1 and the variadic part from 2. Callers must therefore cast 64-bit
// counts to the exact type that %lld or %llu expects.
void ProbeLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ProbeLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngineLogV("LightProbeData", format, args);
    va_end(args);
}

// Records of layout 3 and later are read straight into memory with this size, so changing the size
// or member order of LightProbeSH changes the stored format as well.
constexpr uint32_t kRecordBytes = sizeof(LightProbeSH);
constexpr uint32_t kPackedRecordBytes = 56;  // 28 int16: nine coefficients a channel, then one spare

// Whether `count` items of `bytes` each fit the bytes the stream holds.
bool Fits(MetaStream* stream, int64_t count, uint32_t bytes, const char* what) {
    if (count < 0) {
        ProbeLog("%s: count %lld is negative", what, static_cast<long long>(count));
        return false;
    }
    // The product is formed in 64 bits, since an int32 count times the record size can exceed 32
    // bits. The 0x7FFFFFFF ceiling also keeps the callers' later uint32_t(count) * bytes exact.
    // For example, 100 packed records need 5600 bytes.
    const uint64_t need = uint64_t(count) * bytes;
    const uint64_t left = stream->GetRemaining();
    if (need > left || need > 0x7FFFFFFFull) {
        ProbeLog("%s: %lld records of %u bytes; the stream holds %llu", what, static_cast<long long>(count),
                 bytes, static_cast<unsigned long long>(left));
        return false;
    }
    return true;
}

}  // namespace

// ---- the value law ----------------------------------------------------------------

int16_t EncodeProbeValue(float value) {
    float t = std::sqrt(std::fabs(value)) * 0.25f;
    // The test is negated because every comparison with NaN is false; written as t > 1.0f it would
    // let NaN reach the integer conversion, which is undefined. A NaN input ends up as 32767,
    // because value < 0 is false for it too.
    if (!(t <= 1.0f)) t = 1.0f;  // NaN clamps as well
    if (value < 0.0f) t = -t;
    return int16_t(t * 32767.0f);
}

// Encodes each value on its own and keeps the order: four coefficients of the first channel, then
// four of the second, then four of the third.
void EncodeProbeSH(const float in[12], int16_t out[12]) {
    for (int k = 0; k < 12; ++k)
        out[k] = EncodeProbeValue(in[k]);
}

// Rounds the count up to the next power of two and returns its exponent, capped at 4. Thus 3 and 4
// both give 2, 5 to 8 give 3, and anything above 8 gives 4. Zero and negative counts give 0.
int32_t SampleCountToCode(int32_t count) {
    if (count <= 1) return 0;
    if (count == 2) return 1;
    if (count <= 4) return 2;
    if (count <= 8) return 3;
    return 4;
}

// ---- arrays -----------------------------------------------------------------------

LightProbeData::~LightProbeData() { FreeSHArrays(); }

// The level arrays are owned raw memory, so each present level gets its own block and a copy of
// the records; sharing the pointers would free them twice. Absent levels stay absent.
LightProbeData::LightProbeData(const LightProbeData& other)
    : mName(other.mName), mVersion(other.mVersion), mTetrahedralMeshData(other.mTetrahedralMeshData) {
    for (int32_t l = 0; l < kLevelCount; ++l) {
        if (!other.mpSH[l]) continue;
        LightProbeSH* level = GetOrCreateSHArray(other.mSHCount[l], l);
        if (!level) {
            // A level that cannot be allocated is logged and left out while the remaining levels
            // are still copied, so a copy may hold fewer levels than its source.
            ProbeLog("no room to copy level %d of %s", l, other.mName.c_str());
            continue;
        }
        std::memcpy(level, other.mpSH[l], size_t(other.mSHCount[l]) * kRecordBytes);
    }
}

// std::free matches the std::aligned_alloc in GetOrCreateSHArray. Clearing pointer and count
// together makes a second call harmless and lets the next GetOrCreateSHArray allocate afresh.
void LightProbeData::FreeSHArrays() {
    for (int32_t l = 0; l < kLevelCount; ++l) {
        std::free(mpSH[l]);
        mpSH[l] = nullptr;
        mSHCount[l] = 0;
    }
}

// Returns the level's block, creating it zero-filled on first use. Null means a level or count out
// of range, or no memory. The object keeps ownership, and the pointer is good until FreeSHArrays.
LightProbeSH* LightProbeData::GetOrCreateSHArray(int32_t probeCount, int32_t level) {
    if (level < 0 || level >= kLevelCount || probeCount < 0) return nullptr;
    // An existing block is returned whatever probeCount asks for; it is not resized. A caller that
    // needs a different count must call FreeSHArrays first, as the read path of Serialize does.
    if (mpSH[level]) return mpSH[level];
    // aligned_alloc wants a multiple of the alignment, and a non-zero size.
    size_t bytes = size_t(probeCount) * kRecordBytes;
    // Rounds up to a multiple of 16, so 72 bytes become 80 and 80 stay 80. Zero probes still get a
    // 16-byte block, which keeps an empty level (non-null) distinct from an absent one (null).
    bytes = bytes ? (bytes + 15) & ~size_t(15) : 16;
    void* block = std::aligned_alloc(16, bytes);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    mpSH[level] = static_cast<LightProbeSH*>(block);
    mSHCount[level] = probeCount;
    return mpSH[level];
}

// ---- sampling ---------------------------------------------------------------------

bool LightProbeData::FindTetrahedron(const Vector3& position, LightProbeSample& sample) const {
    // The lookup works on a copy of the weights, so a miss leaves the sample untouched and the old
    // weights remain available for the comparison below.
    float w[4] = {sample.mWeights[0], sample.mWeights[1], sample.mWeights[2], sample.mWeights[3]};
    const int32_t found = mTetrahedralMeshData.FindTetrahedron(position, w, sample.mTetrahedron);
    if (found < 0) return false;
    // The weights are compared exactly, without tolerance, so even a tiny movement inside the same
    // tetrahedron counts as a change.
    if (found == sample.mTetrahedron && w[0] == sample.mWeights[0] && w[1] == sample.mWeights[1] &&
        w[2] == sample.mWeights[2] && w[3] == sample.mWeights[3])
        return false;
    sample.mTetrahedron = found;
    const TetrahedronRecord& t = mTetrahedralMeshData.mpTetrahedra[found];
    for (int k = 0; k < 4; ++k) {
        sample.mWeights[k] = w[k];
        sample.mProbes[k] = int32_t(t.mCorners[k]);
    }
    sample.mWeightCount = 4;
    return true;
}

// Blends the corner probes' decoded values by weight and stores the result in the sample,
// returning whether a coefficient moved. With no records at this level, no valid tetrahedron or no
// weights, the sums stay zero and the coefficients are driven to zero. The w components are not
// touched.
bool LightProbeData::SampleSH(LightProbeSample& sample, int32_t level) const {
    float sums[12] = {};
    const LightProbeSH* records = GetSHArray(level);
    const int32_t probes = GetProbeCount();
    if (records && sample.mTetrahedron >= 0 && sample.mTetrahedron < mTetrahedralMeshData.mTetrahedraCount &&
        sample.mWeightCount > 0) {
        // mWeightCount can come from outside through MeshLightProbeSample, so it is capped at the
        // four entries the weight and probe arrays hold.
        const int32_t count = sample.mWeightCount < 4 ? sample.mWeightCount : 4;
        for (int32_t i = 0; i < count; ++i) {
            // Negative weights are dropped to zero and the rest are not renormalised: 0.7, 0.4,
            // -0.1 and 0 blend with a total of 1.1. A NaN weight fails the comparison and becomes
            // zero too.
            const float w = sample.mWeights[i] > 0.0f ? sample.mWeights[i] : 0.0f;
            const int32_t p = sample.mProbes[i];
            // The mesh's indices were checked when it was read; a sample
            // made by hand is checked here.
            if (w == 0.0f || p < 0 || p >= probes || p >= mSHCount[level]) continue;
            const int16_t* v = records[p].mValues;
            for (int k = 0; k < 12; ++k)
                sums[k] += DecodeProbeValue(v[k]) * w;
        }
    }
    bool changed = false;
    for (int k = 0; k < 4; ++k) {
        float* c[3] = {&sample.mCoefficients[k].x, &sample.mCoefficients[k].y, &sample.mCoefficients[k].z};
        for (int ch = 0; ch < 3; ++ch) {
            // The sums run channel by channel while the sample keeps one vector per coefficient
            // with the channels in x, y and z, so the layout is transposed here. Coefficient 2 of
            // the second channel is sums[6] and goes to mCoefficients[2].y.
            const float value = sums[4 * ch + k];
            // Differences within 1e-6 keep the old value and do not count as a change, so rounding
            // noise does not make the caller report an update.
            if (value < *c[ch] - 1e-6f || value > *c[ch] + 1e-6f) {
                *c[ch] = value;
                changed = true;
            }
        }
    }
    return changed;
}

// Runs lookup and blend for one mesh, using `out` as the cache between calls. It is unpacked into
// a LightProbeSample, updated and packed back. True means that the tetrahedron, the weights or the
// coefficients changed; false means nothing new for the caller.
bool SampleMeshProbes(const LightProbeData& data, const Vector3& position, int32_t level,
                      MeshLightProbeSample& out) {
    // Tetrahedron and probe indices mean something only within one data set. When the data changes
    // they are dropped: -1 can equal no found index, so the next hit always counts as new, and a
    // pair count of 0 stops old indices from being blended.
    if (out.mpProbeData != &data) {
        out.mpProbeData = &data;
        out.mTetrahedron = -1;
        out.mPairCount = 0;
    }
    LightProbeSample sample;
    sample.mTetrahedron = out.mTetrahedron;
    sample.mWeightCount = out.mPairCount;
    for (int k = 0; k < 4; ++k) {
        sample.mWeights[k] = out.mWeights[k];
        sample.mProbes[k] = out.mIndices[k];
        // `out` stores twelve floats channel by channel and the sample stores four vectors by
        // coefficient, so entry k gathers floats k, 4 + k and 8 + k. Loading the old coefficients
        // gives SampleSH something to compare against.
        sample.mCoefficients[k] =
            Vector4(out.mCoefficients[k], out.mCoefficients[4 + k], out.mCoefficients[8 + k], 1.0f);
    }
    // A sample that found nothing yet has nothing to blend; one kept from an
    // earlier lookup is blended again (the level may have changed).
    const bool found = data.FindTetrahedron(position, sample);
    if (!found && sample.mWeightCount == 0) return false;
    const bool blended = data.SampleSH(sample, level);
    for (int k = 0; k < 4; ++k) {
        out.mCoefficients[k] = sample.mCoefficients[k].x;
        out.mCoefficients[4 + k] = sample.mCoefficients[k].y;
        out.mCoefficients[8 + k] = sample.mCoefficients[k].z;
        out.mWeights[k] = sample.mWeights[k];
        out.mIndices[k] = sample.mProbes[k];
    }
    out.mPairCount = sample.mWeightCount;
    out.mTetrahedron = sample.mTetrahedron;
    return found || blended;
}

// ---- the stored layouts ------------------------------------------------------------

// The members older layouts stored, read by the serialize callback.
struct LightProbeData::Legacy {
    std::vector<int32_t> mTetrahedra;  // 24 words an element
    std::vector<float> mVertices;      // 3 an element
    // Read so that the stream moves past them; the conversion makes no use of them.
    std::vector<float> mHullRays;
    std::vector<float> mProbeSH;  // 27 an element
    int32_t mTetrahedraCount = 0;
    int32_t mProbeCount = 0;
    // Carries a failed member read out of the callback, whose return value only says whether the
    // name was recognised.
    bool mbFailed = false;
};

namespace {

// Every array of the older layouts goes through its array's description (the
// count, then each element through the element's own description: a cell's
// members each in a block), then is laid out as the words the conversion
// reads: a cell's four corners, four neighbours and sixteen matrix words; a
// position's three floats; a probe's 27 coefficients.
static_assert(sizeof(LightProbeData::Tetrahedra) == 24 * 4, "a cell is 24 words");
// ReadDescribedProbes and ConvertLegacy step by 27 floats and the cell code by 24 words; a changed
// struct has to stop the build here rather than shift every element after the first.
static_assert(sizeof(LightProbeData::ProbeSH) == 27 * 4, "a probe is 27 floats");

bool ReadDescribedCells(MetaStream* stream, std::vector<int32_t>& out) {
    DCArray<LightProbeData::Tetrahedra> cells;
    if (Meta::SerializeContainer(stream, cells) != eMetaOp_Succeed) {
        ProbeLog("mTetrahedra: unreadable");
        return false;
    }
    out.assign(size_t(cells.GetSize()) * 24, 0);
    for (int32_t i = 0; i < cells.GetSize(); ++i) {
        const LightProbeData::Tetrahedra& cell = cells[i];
        int32_t* words = out.data() + size_t(i) * 24;
        for (int k = 0; k < 4; ++k) {
            words[k] = cell.mPointIndex[k];
            words[4 + k] = cell.mNeighbourIndex[k];
        }
        // The matrix floats are stored as raw bits in the int32 words. They must be taken out with
        // memcpy again, as a numeric conversion would change them.
        std::memcpy(words + 8, &cell.mMatrix, 16 * 4);
    }
    return true;
}

bool ReadDescribedPositions(MetaStream* stream, std::vector<float>& out, const char* what) {
    DCArray<Vector3> positions;
    if (Meta::SerializeContainer(stream, positions) != eMetaOp_Succeed) {
        ProbeLog("%s: unreadable", what);
        return false;
    }
    out.resize(size_t(positions.GetSize()) * 3);
    for (int32_t i = 0; i < positions.GetSize(); ++i) {
        out[size_t(i) * 3] = positions[i].x;
        out[size_t(i) * 3 + 1] = positions[i].y;
        out[size_t(i) * 3 + 2] = positions[i].z;
    }
    return true;
}

bool ReadDescribedProbes(MetaStream* stream, std::vector<float>& out) {
    DCArray<LightProbeData::ProbeSH> probes;
    if (Meta::SerializeContainer(stream, probes) != eMetaOp_Succeed) {
        ProbeLog("mProbeSH: unreadable");
        return false;
    }
    out.assign(size_t(probes.GetSize()) * 27, 0.0f);
    for (int32_t i = 0; i < probes.GetSize(); ++i) {
        const LightProbeData::ProbeSH& probe = probes[i];
        float* values = out.data() + size_t(i) * 27;
        // Places the channels at offsets 0, 9 and 18, so coefficient k of channel c is found at 9
        // * c + k, the same indexing as in the packed records.
        for (int k = 0; k < 9; ++k) {
            values[k] = probe.mRed[k];
            values[9 + k] = probe.mGreen[k];
            values[18 + k] = probe.mBlue[k];
        }
    }
    return true;
}

// Takes the member by name and returns false only for names it does not handle. A member that was
// recognised but could not be read still returns true and sets mbFailed, which Serialize checks
// once the members are done.
bool ReadLegacyMember(MetaStream* stream, const SerializedVersionInfo::MemberDesc& member, void* userData) {
    auto* legacy = static_cast<LightProbeData::Legacy*>(userData);
    const char* name = member.mName.c_str();
    bool ok = true;
    if (std::strcmp(name, "mTetrahedra") == 0)
        ok = ReadDescribedCells(stream, legacy->mTetrahedra);
    else if (std::strcmp(name, "mVertices") == 0)
        ok = ReadDescribedPositions(stream, legacy->mVertices, "mVertices");
    else if (std::strcmp(name, "mHullRays") == 0)
        ok = ReadDescribedPositions(stream, legacy->mHullRays, "mHullRays");
    else if (std::strcmp(name, "mProbeSH") == 0)
        ok = ReadDescribedProbes(stream, legacy->mProbeSH);
    else if (std::strcmp(name, "mTetrahedraCount") == 0)
        ok = Meta::SerializeInt32(stream, &legacy->mTetrahedraCount) == eMetaOp_Succeed;
    else if (std::strcmp(name, "mProbeCount") == 0)
        ok = Meta::SerializeInt32(stream, &legacy->mProbeCount) == eMetaOp_Succeed;
    else
        return false;
    if (!ok) legacy->mbFailed = true;
    return true;
}

}  // namespace

// Reads 28-value records and keeps the first four coefficients of each channel; the other five and
// the spare are discarded. The second channel, for example, fills mValues[4] to [7] from values 9
// to 12. The numbers are copied unconverted, still on the stored scale.
int32_t LightProbeData::ReadPackedSH(MetaStream* stream, LightProbeSH* out, int32_t count) {
    if (!Fits(stream, count, kPackedRecordBytes, "packed probe records")) return eMetaOp_Fail;
    std::vector<int16_t> packed(size_t(count) * (kPackedRecordBytes / 2));
    if (count && !stream->serialize_bytes(packed.data(), uint32_t(count) * kPackedRecordBytes)) {
        ProbeLog("packed probe records cut short");
        return eMetaOp_Fail;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int16_t* record = packed.data() + size_t(i) * (kPackedRecordBytes / 2);
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 4; ++k)
                out[i].mValues[4 * c + k] = record[9 * c + k];
    }
    return eMetaOp_Succeed;
}

// Builds the mesh and level 0 from layout 0 or 1. Layout 0 has everything in the members already
// read; layout 1 has only the counts there, with the mesh and then the packed records following in
// the stream, so those two reads must stay in this order.
int32_t LightProbeData::ConvertLegacy(MetaStream* stream, Legacy& legacy) {
    TetrahedralMeshData& mesh = mTetrahedralMeshData;
    if (mVersion == 0) {
        const int32_t probes = int32_t(legacy.mProbeSH.size() / 27);
        const int32_t tetrahedra = int32_t(legacy.mTetrahedra.size() / 24);
        // Each probe becomes one mesh vertex and needs a position. Surplus positions are ignored,
        // because the vertex count is taken from the probes.
        if (int32_t(legacy.mVertices.size() / 3) < probes) {
            ProbeLog("%d probes but only %d positions", probes, int32_t(legacy.mVertices.size() / 3));
            return eMetaOp_Fail;
        }
        // Free comes before the counts are set, and the counts before Allocate, which takes no
        // arguments and has to size its arrays from them.
        mesh.Free();
        mesh.mVertexCount = probes;
        mesh.mTetrahedraCount = tetrahedra;
        if (!mesh.Allocate()) return eMetaOp_OutOfMemory;
        LightProbeSH* level = GetOrCreateSHArray(probes, 0);
        if (!level) return eMetaOp_OutOfMemory;
        for (int32_t i = 0; i < tetrahedra; ++i) {
            const int32_t* old = legacy.mTetrahedra.data() + size_t(i) * 24;
            TetrahedronRecord& t = mesh.mpTetrahedra[i];
            // Transposes the upper 3x3 of the old matrix, whose words start at 8: row 1, column 2
            // comes from word 8 + 4 * 2 + 1 = 17. The other seven matrix words are not carried
            // over.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    std::memcpy(&t.mRows[r][c], old + 8 + 4 * c + r, 4);
            for (int k = 0; k < 4; ++k) {
                t.mNeighbours[k] = old[4 + k];
                t.mCorners[k] = uint16_t(old[k] & 0xFFFF);
            }
        }
        for (int32_t j = 0; j < probes; ++j) {
            float values[12];
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 4; ++k)
                    values[4 * c + k] = legacy.mProbeSH[size_t(j) * 27 + 9 * c + k];
            EncodeProbeSH(values, level[j].mValues);
            mesh.mpVertices[j] = Vector3(legacy.mVertices[size_t(j) * 3], legacy.mVertices[size_t(j) * 3 + 1],
                                         legacy.mVertices[size_t(j) * 3 + 2]);
        }
        // Runs after corners and neighbours are filled in, since it judges the finished mesh.
        // SampleSH relies on this check for the indices it receives.
        if (!mesh.CheckIndices()) {
            mesh.Free();
            FreeSHArrays();
            return eMetaOp_Fail;
        }
    } else {
        mesh.Free();
        mesh.mTetrahedraCount = legacy.mTetrahedraCount;
        mesh.mVertexCount = legacy.mProbeCount;
        const int32_t converted = mesh.ConvertLegacy(stream);
        if (converted != eMetaOp_Succeed) return converted;
        // There is one record per vertex, so the count the mesh ended up with must agree with the
        // stored probe count before that many records are read.
        if (mesh.mVertexCount != legacy.mProbeCount) {
            ProbeLog("%d probes for a mesh of %d vertices", legacy.mProbeCount, mesh.mVertexCount);
            mesh.Free();
            return eMetaOp_Fail;
        }
        LightProbeSH* level = GetOrCreateSHArray(legacy.mProbeCount, 0);
        if (!level) return eMetaOp_OutOfMemory;
        const int32_t read = ReadPackedSH(stream, level, legacy.mProbeCount);
        if (read != eMetaOp_Succeed) return read;
    }
    // Reached only when either conversion succeeded; it marks on the stream that the data came
    // from an older layout.
    stream->SetFlags(MetaStream::eFlag_DataConverted);
    return eMetaOp_Succeed;
}

// Reads the probe records that follow the members for layout 2 and later. Layout 2 has packed
// records and layout 3 has full ones, both for level 0 alone; later layouts give each level a
// presence flag and, if set, a block. The probe count comes from the mesh, which must have been
// read first.
int32_t LightProbeData::ReadLevels(MetaStream* stream) {
    const int32_t probes = GetProbeCount();
    if (mVersion == 2) {
        LightProbeSH* level = GetOrCreateSHArray(probes, 0);
        return level ? ReadPackedSH(stream, level, probes) : eMetaOp_OutOfMemory;
    }
    if (mVersion == 3) {
        if (!Fits(stream, probes, kRecordBytes, "probe records")) return eMetaOp_Fail;
        LightProbeSH* level = GetOrCreateSHArray(probes, 0);
        if (!level) return eMetaOp_OutOfMemory;
        if (probes && !stream->serialize_bytes(level, uint32_t(probes) * kRecordBytes)) {
            ProbeLog("the probe records are cut short");
            return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    }
    // Layouts 4 and 5 store three levels. Reading more flags from them would consume bytes that
    // belong to whatever follows.
    const int32_t levels = mVersion < 6 ? 3 : kLevelCount;
    for (int32_t l = 0; l < levels; ++l) {
        bool present = false;
        if (!stream->serialize_bool(present)) {
            ProbeLog("level %d: its flag is cut short", l);
            return eMetaOp_Fail;
        }
        if (!present) continue;
        // Every way out after this point, failures included, has to call EndBlock once so that the
        // stream's block nesting stays balanced.
        stream->BeginBlock();
        if (!Fits(stream, probes, kRecordBytes, "probe records")) {
            stream->EndBlock();
            return eMetaOp_Fail;
        }
        LightProbeSH* level = GetOrCreateSHArray(probes, l);
        if (!level) {
            stream->EndBlock();
            return eMetaOp_OutOfMemory;
        }
        const bool ok = !probes || stream->serialize_bytes(level, uint32_t(probes) * kRecordBytes);
        stream->EndBlock();
        if (!ok) {
            ProbeLog("level %d cut short", l);
            return eMetaOp_Fail;
        }
    }
    return eMetaOp_Succeed;
}

// Re-encodes stored linear values, where 32767 stands for 32.0, with the square-root law. A stored
// 1024 is about 1.00003 and becomes 8191. The new range ends at 16, so magnitudes from about 16384
// upward saturate. It works in place and must run once per read, as a second pass would distort
// the values.
void LightProbeData::RescaleLinearLevels() {
    for (int32_t l = 0; l < kLevelCount; ++l) {
        LightProbeSH* level = mpSH[l];
        if (!level) continue;
        const int32_t probes = std::min(GetProbeCount(), mSHCount[l]);
        for (int32_t p = 0; p < probes; ++p)
            for (int16_t& s : level[p].mValues)
                s = EncodeProbeValue(float(s) * 32.0f / 32767.0f);
    }
}

// Writes the current layout or reads any accepted one, depending on the stream's direction. In
// both cases the described members come first and the probe levels after them, because the levels
// depend on the version and on the mesh's probe count.
int32_t LightProbeData::Serialize(MetaStream* stream, MetaClassDescription* description,
                                  MetaMemberDescription* member) {
    if (!stream->IsRead()) {
        // Set before the members are written, so that an object read from an older layout is not
        // saved under its old number with the current level format.
        mVersion = kCurrentVersion;
        const int32_t result = SerializeDefaultMembers("LightProbeData", this, description, member, stream);
        if (result != eMetaOp_Succeed) return result;
        const int32_t probes = GetProbeCount();
        // Every level is checked before the first flag is written, so a short array is refused
        // before any level data goes out. A level with more records than probes passes, and only
        // the first `probes` records are written.
        for (int32_t l = 0; l < kLevelCount; ++l)
            if (mpSH[l] && mSHCount[l] < probes) {
                // Writing would read past the array.
                ProbeLog("level %d holds %d records for %d probes; not written", l, mSHCount[l], probes);
                return eMetaOp_Fail;
            }
        for (int32_t l = 0; l < kLevelCount; ++l) {
            bool present = mpSH[l] != nullptr;
            if (!stream->serialize_bool(present)) return eMetaOp_Fail;
            if (!present) continue;
            stream->BeginBlock();
            const bool ok = !probes || stream->serialize_bytes(mpSH[l], uint32_t(probes) * kRecordBytes);
            stream->EndBlock();
            if (!ok) return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    }

    // What the object held goes first.
    FreeSHArrays();
    Legacy legacy;
    stream->PushSerializeCallback(&ReadLegacyMember, &legacy);
    int32_t result = SerializeDefaultMembers("LightProbeData", this, description, member, stream);
    // The callback holds a pointer to the local `legacy`, so it is removed before any return path
    // can end that object's lifetime.
    stream->PopSerializeCallback();
    // The member pass can report success although a legacy member failed, since the callback only
    // records it; the flag turns that into a failure here.
    if (result == eMetaOp_Succeed && legacy.mbFailed) result = eMetaOp_Fail;
    if (result != eMetaOp_Succeed) {
        if (result == eMetaOp_Fail) {
            // A legacy member that failed has said why.
            if (!legacy.mbFailed) ProbeLog("\"%s\": the members could not be read", mName.c_str());
            mTetrahedralMeshData.Free();
            FreeSHArrays();
        }
        return result;
    }
    if (mVersion < 0) {
        ProbeLog("\"%s\": layout %d is not known", mName.c_str(), mVersion);
        mTetrahedralMeshData.Free();
        FreeSHArrays();
        return eMetaOp_Fail;
    }
    // mVersion is known only after the member pass, so the choice of reader for the rest of the
    // stream is made here. Layouts 0 and 1 need the collected legacy members; later ones do not.
    result = mVersion <= 1 ? ConvertLegacy(stream, legacy) : ReadLevels(stream);
    if (result == eMetaOp_Succeed && mVersion < 5) RescaleLinearLevels();
    // Each refusal has logged its reason.
    if (result == eMetaOp_Fail) {
        mTetrahedralMeshData.Free();
        FreeSHArrays();
    }
    return result;
}

// Entry point for the type description: userData is the stream. Object, stream and description are
// required, while a null member is passed on as it is.
int32_t LightProbeData::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<LightProbeData*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!self || !stream || !description) return eMetaOp_Fail;
    return self->Serialize(stream, description, member);
}

int32_t LightProbeData::MetaOperation_SetObjectName(void* object, MetaClassDescription*,
                                                    MetaMemberDescription*, void* userData) {
    auto* self = static_cast<LightProbeData*>(object);
    const auto* name = static_cast<const String*>(userData);
    if (!self || !name) return eMetaOp_Fail;
    // The given name may be the object's own mName, in which case there is nothing to assign.
    if (name != &self->mName) self->mName = *name;
    return eMetaOp_Succeed;
}

// The slots are positional, so their order has to follow the fields of MetaTypeFunctions. The last
// slot is left null.
constexpr MetaTypeFunctions LightProbeData::kTypeFunctions{
    &MetaTypeFunctionsOf<LightProbeData>::New,       &MetaTypeFunctionsOf<LightProbeData>::Delete,
    &MetaTypeFunctionsOf<LightProbeData>::Construct, &MetaTypeFunctionsOf<LightProbeData>::CopyConstruct,
    &MetaTypeFunctionsOf<LightProbeData>::Destroy,   nullptr,
};

// LightProbeData: the "probe" resource: light probes joined into a
// tetrahedral mesh and, per probe and quality level, a first-order
// spherical-harmonic irradiance record in RGB kept quantized to 16 bits; the
// lookup of the tetrahedron around a point and the blend of its four probes.
#pragma once

#include <cstdint>

#include "gameengine/core/math/matrix4.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/records/recordcatalogue.h"
#include "gameengine/meta/system/containers/sarray.h"
#include "gameengine/render/mesh/tetrahedralmesh.h"

class MetaClassDescription;
struct MetaMemberDescription;
class MetaStream;
struct MeshLightProbeSample;

// The sampling record a mesh render object keeps: four coefficient vectors
// (x, y, z the red, green and blue value of coefficient k; w untouched), the
// blend weights, the tetrahedron and its four probes.
struct LightProbeSample {
    Vector4 mCoefficients[4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    float mWeights[4] = {};
    int32_t mTetrahedron = -1;
    int32_t mProbes[4] = {-1, -1, -1, -1};
    int32_t mWeightCount = 0;
};

// One probe's record of one level: 12 signed values, channel-major (red
// coefficients 0..3, then green, then blue), square-root law over -16 .. 16.
struct LightProbeSH {
    int16_t mValues[12];
};
static_assert(sizeof(LightProbeSH) == 24, "stored record size");

// The square-root law: t = sqrt(|v|) / 4 clamped to 1, signed, times 32767
// truncated; and back: s * 4 / 32767 squared with the sign of s.
int16_t EncodeProbeValue(float value);
inline float DecodeProbeValue(int16_t stored) {
    const float t = float(stored) * (4.0f / 32767.0f);
    return t * (t < 0.0f ? -t : t);
}
// Every value of a record, same index in and out.
void EncodeProbeSH(const float in[12], int16_t out[12]);
// The device's sample count as a target description's sample code: 1 or
// less 0, 2 1, up to 4 2, up to 8 3, more 4.
int32_t SampleCountToCode(int32_t count);

class LightProbeData;
// A mesh object's sample at `position`: the lookup walks from the tetrahedron
// the sample found last in this data, then the probes of `level` are
// blended into it. A lookup that fails (outside the mesh after an earlier
// find) keeps the sample's tetrahedron and weights. True when the
// tetrahedron, a weight or a coefficient changed.
bool SampleMeshProbes(const LightProbeData& data, const Vector3& position, int32_t level,
                      MeshLightProbeSample& sample);

class LightProbeData {
public:
    static constexpr int32_t kLevelCount = 4;
    static constexpr int32_t kCurrentVersion = 6;
    static constexpr const char* kExtension = "probe";

    LightProbeData() = default;
    ~LightProbeData();
    // A copy owns copies of the mesh block and of each level's array (each
    // block is freed once, by its owner); a level that cannot be copied is
    // left out, logged.
    LightProbeData(const LightProbeData& other);
    LightProbeData& operator=(const LightProbeData&) = delete;

    // The level's array of `probeCount` records, made (zeroed, 16-byte
    // aligned) when missing; null for a bad level or when allocation fails.
    LightProbeSH* GetOrCreateSHArray(int32_t probeCount, int32_t level);
    const LightProbeSH* GetSHArray(int32_t level) const {
        return level >= 0 && level < kLevelCount ? mpSH[level] : nullptr;
    }
    void FreeSHArrays();
    int32_t GetProbeCount() const { return mTetrahedralMeshData.mVertexCount; }

    // The tetrahedron around the position, walking from the sample's; false,
    // the sample unchanged, when none is found or nothing changed.
    bool FindTetrahedron(const Vector3& position, LightProbeSample& sample) const;
    // The sample's probes of the level blended (negative weights count 0)
    // into its coefficient vectors; a component is written only when it
    // moves by more than 1e-6; true when one was.
    bool SampleSH(LightProbeSample& sample, int32_t level) const;

    // Meta operation 74: the members, then the levels by version (see the
    // source); every count is checked against the bytes the stream holds.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData);
    static const struct MetaTypeFunctions kTypeFunctions;

    String mName;
    int32_t mVersion = 0;
    TetrahedralMeshData mTetrahedralMeshData;

    // The members older layouts stored, read through the stream's callback.
    struct Legacy;

    // The elements of a probe set: one probe's second-order spherical
    // harmonics (nine coefficients per channel), and one cell of the probes'
    // tetrahedral mesh (a new cell has an identity matrix).
    struct ProbeSH {
        SArray<float, 9> mRed;
        SArray<float, 9> mGreen;
        SArray<float, 9> mBlue;
    };
    struct Tetrahedra {
        SArray<int32_t, 4> mPointIndex;
        SArray<int32_t, 4> mNeighbourIndex;
        Matrix4 mMatrix;
    };

private:
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);
    int32_t ReadLevels(MetaStream* stream);
    int32_t ConvertLegacy(MetaStream* stream, Legacy& legacy);
    int32_t ReadPackedSH(MetaStream* stream, LightProbeSH* out, int32_t count);
    void RescaleLinearLevels();

    LightProbeSH* mpSH[kLevelCount] = {};
    int32_t mSHCount[kLevelCount] = {};  // records each array was made for
};

QV_META_TYPE_NAME(LightProbeData, "class LightProbeData");
QV_META_DECLARE_TYPE(LightProbeData);
static_assert(sizeof(LightProbeData::ProbeSH) == 108, "stored record size");
QV_META_TYPE_NAME(LightProbeData::ProbeSH, "struct LightProbeData::ProbeSH");
QV_META_TYPE_NAME(LightProbeData::Tetrahedra, "struct LightProbeData::Tetrahedra");
QV_META_DECLARE_TYPE(LightProbeData::ProbeSH);
QV_META_DECLARE_TYPE(LightProbeData::Tetrahedra);
QV_DECLARE_CONTAINER(DCArray<LightProbeData::ProbeSH>);
QV_DECLARE_CONTAINER(DCArray<LightProbeData::Tetrahedra>);

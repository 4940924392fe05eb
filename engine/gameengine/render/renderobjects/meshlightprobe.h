// The mesh object's light probe: what a sample leaves the object, the
// shared coefficient tables of the indirect-lighting systems, the probe
// services the lighting area registers and the probe part of the per-frame
// refresh.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "gameengine/core/math/transform.h"
#include "gameengine/core/math/vector.h"

class RenderObject_Mesh;

// What a probe sample leaves the object: the weights and entry indices of
// the probe pairs it blends, the twelve coefficients (three float4 rows)
// the probe data gave, and the scale rows the refresh applies. The probe
// data's tetrahedron the last lookup found starts the next lookup's walk
// (none, -1, for another probe data).
struct MeshLightProbeSample {
    Vector4 mScale[3] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    float mCoefficients[12] = {};
    float mWeights[4] = {};
    int32_t mIndices[4] = {-1, -1, -1, -1};
    int32_t mPairCount = 0;
    int32_t mTetrahedron = -1;
    const void* mpProbeData = nullptr;
};

// An indirect-lighting system's shared coefficient table: entries of twelve
// floats. Counted: the render thread holds a reference while it sums, and
// the last reference frees it.
class MeshProbeCoefficientTable {
public:
    std::vector<float> mEntries;  // 12 a entry
    uint32_t EntryCount() const { return uint32_t(mEntries.size() / 12); }
    int32_t ModifyRefCount(int32_t delta) {
        const int32_t now = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
        if (now == 0) delete this;
        return now;
    }

private:
    std::atomic<int32_t> mRefCount{0};
};
// Specified with no engine user named.
inline void PtrModifyRefCount(MeshProbeCoefficientTable* table, int delta) { table->ModifyRefCount(delta); }

// The probe data of a tile or scene and what the lighting area does with
// it. Without services no probe data is found and the sample stays as it was.
class MeshProbeServices {
public:
    virtual ~MeshProbeServices() = default;
    // The probe data of the object's environment tile, else the scene's
    // (then the identity transform); null when there is none.
    virtual void* GetProbeData(RenderObject_Mesh* mesh, Transform* transform) = 0;
    virtual void Sample(void* data, const Vector3& position, MeshLightProbeSample* sample) = 0;
    // True when the refresh for the light group row changed the sample.
    virtual bool Refresh(void* data, int32_t lightGroupRow, MeshLightProbeSample* sample) = 0;
    // The system's coefficient table for the data; null when it has no entry.
    virtual MeshProbeCoefficientTable* GetCoefficientTable(void* system, void* data) = 0;
};

// The light-probe part of the per-frame refresh (UpdateLightProbe): the
// lighting switch, the light group row, the probe coefficients and the
// indirect-lighting system.
struct ProbeUpdate {
    bool mbLighting = false;
    int32_t mLightGroupRow = 0;
    float* const* mpCoefficients = nullptr;  // 20 entries of 24 floats, null where absent
    void* mpIndirectSystem = nullptr;
};

// The visible particles of one view and their drawing order: culled by the
// emitter's visibility and its near and far fade limits, keyed by depth or
// age as the geometry type and sort mode ask, sorted largest key first.
#include <algorithm>
#include <cfloat>

#include "gameengine/render/particles/particlebucket.h"

namespace {

using Geometry = EnumParticleGeometryType;
using Sort = EnumParticleSortMode;

}  // namespace

// Fills items with one record per entry that survives culling and returns how many it wrote. The
// entries themselves are not moved: each record carries the entry's index, its depth and its sort
// key, and only the records are sorted. The caller must give items room for the smaller of count
// and the number of entries held.
template <int32_t N>
uint32_t ParticleBucketImpl<N>::ComputeSortKeys(const ParticleGeometryJobData& job, ParticleSortItem* items,
                                                uint32_t count) const {
    const int32_t g = mKey.mGeometryType;
    const int32_t mode = mKey.mSortMode;
    float c = 0.0f, b = 0.0f;
    if (g == Geometry::eParticleGeometry_Strip || g == Geometry::eParticleGeometry_StripFacing) {
        // A strip starts at its newest point unless a chain holds it.
        const ParticleEmitterState* owner = mKey.mpPrivateOwner.get();
        // The sort puts large keys first, so a factor of -1 gives youngest first: ages 0.5 and 2
        // become keys -0.5 and -2. Without an owner, or with any constraint other than None, the
        // factor is 1 and the oldest comes first.
        c = owner && owner->mConstraintType == EnumEmitterConstraintType::eEmitterConstraintType_None ? -1.0f : 1.0f;
    } else if (g != Geometry::eParticleGeometry_None) {
        // Only one of the two factors is set, so a key is either pure depth or pure signed age.
        // Sort mode None leaves both at zero.
        if (mode == Sort::eParticleSortMode_ByDistance) b = 1.0f;
        if (mode == Sort::eParticleSortMode_YoungestFirst) c = -1.0f;
        if (mode == Sort::eParticleSortMode_OldestFirst) c = 1.0f;
    }
    const Matrix4& M = job.mBucketToView;
    // These four are the third column of the matrix, all that is needed to get a position's
    // view-space z without transforming x and y.
    const float m0 = M.m[0][2], m1 = M.m[1][2], m2 = M.m[2][2], m3 = M.m[3][2];
    const uint32_t held = uint32_t(mEntries.GetSize());
    const uint32_t n = count < held ? count : held;
    uint32_t written = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const ParticleEntry& e = mEntries[i];
        const ParticleEmitterState* params = e.mpEmitter.get();
        // An entry without an emitter is kept and falls back to the fixed limits below.
        if (params && !params->mbVisible) continue;
        const float nearBound = params ? params->mfNearFadeZero : 0.5f;
        const float farBound = params ? params->mfFarFadeEnd : 300.0f;
        const Vector3& p = e.mPosition;
        // View z is negative ahead of the viewer, so this is the distance to the particle's far
        // side: z -10 with radius 1 gives 11.
        const float depth = e.mRadius - (p.x * m0 + p.y * m1 + p.z * m2 + m3);
        // Both limits are exclusive, and the negated form also drops a depth that is not a number.
        if (!(nearBound < depth && depth < farBound)) continue;
        float key = c * e.mAge + b * depth;
        // A key that is not a number would break the ordering: it goes last.
        if (key != key) key = -FLT_MAX;
        items[written++] = ParticleSortItem{int32_t(i), depth, key};
    }
    // With mode None the records stay in entry order, strips included. std::sort is not stable, so
    // equal keys may come out in any order.
    if (mode != Sort::eParticleSortMode_None)
        std::sort(items, items + written,
                  [](const ParticleSortItem& x, const ParticleSortItem& y) { return x.mSortKey > y.mSortKey; });
    return written;
}

// The template's body lives in this source file, so each size used elsewhere needs its
// instantiation here or the link fails.
template uint32_t ParticleBucketImpl<0>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<1>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<2>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<3>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<4>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<5>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<6>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<7>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<8>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<9>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<10>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<11>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<12>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<13>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<14>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;
template uint32_t ParticleBucketImpl<15>::ComputeSortKeys(const ParticleGeometryJobData&, ParticleSortItem*, uint32_t) const;

// The stored records and containers of the particle system: the affector
// parameter records with their arrays, the affector groups' member list and
// the emitter's agent list (the particle record of each of the sixteen bucket
// masks and its array are in particleentry.h, which the buckets hold). The
// parameter records of the three shapes share one layout and one set of type
// functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/meta/system/types/metaintrinsics.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/meta/system/handles/resourcemeta.h"
#include "gameengine/meta/system/types/weakptrmeta.h"
#include "gameengine/render/particles/particleaffector.h"
#include "gameengine/render/particles/particleaffectorview.h"
#include "gameengine/render/particles/particlebucket.h"

class Agent;

// The stored parameter record of a collision shape: K 0 box, 1 sphere, 2
// cylinder (one layout; K only keeps the three descriptions apart).
template <int32_t K>
struct alignas(16) ParticleShapeParamsRecord : ParticleCollisionShapeParams {
    static_assert(K >= 0 && K < 3);
    ParticleShapeParamsRecord() = default;
    // The affector groups fill their arrays from the shared shape record.
    ParticleShapeParamsRecord(const ParticleCollisionShapeParams& params)
        : ParticleCollisionShapeParams(params) {}
};
using ParticleCollisionBoxParamsRecord = ParticleShapeParamsRecord<0>;
using ParticleCollisionSphereParamsRecord = ParticleShapeParamsRecord<1>;
using ParticleCollisionCylinderParamsRecord = ParticleShapeParamsRecord<2>;
// The simulation walks a group's shape arrays as ParticleCollisionShapeParams.
static_assert(sizeof(ParticleCollisionBoxParamsRecord) == sizeof(ParticleCollisionShapeParams));

// The parameter records as their descriptions make them: every field zero,
// the shapes' matrix the identity. Copies are plain, destruction does
// nothing. One table for the three shapes.
struct ParticleParamsTypeFunctions {
    template <size_t kSize>
    using Zeroed = MetaPlainTypeFunctions<kSize>;

    static void* NewShape() {
        void* block = Memory::Alloc(sizeof(ParticleCollisionShapeParams), 16);
        if (block) ConstructShape(block);
        return block;
    }
    static void ConstructShape(void* address) {
        std::memset(address, 0, sizeof(ParticleCollisionShapeParams));
        ::new (&static_cast<ParticleCollisionShapeParams*>(address)->mMatrix) Matrix4();
    }
    static constexpr const MetaTypeFunctions& kAttractorTable =
        Zeroed<sizeof(ParticleAttractorParams)>::kTable;
    static constexpr const MetaTypeFunctions& kKillPlaneTable = Zeroed<sizeof(ParticleKillPlaneParams)>::kTable;
    static constexpr const MetaTypeFunctions& kCollisionPlaneTable =
        Zeroed<sizeof(ParticleCollisionPlaneParams)>::kTable;
    static constexpr MetaTypeFunctions kShapeTable{&NewShape,
                                                   &Zeroed<sizeof(ParticleCollisionShapeParams)>::Delete,
                                                   &ConstructShape,
                                                   &Zeroed<sizeof(ParticleCollisionShapeParams)>::CopyConstruct,
                                                   &Zeroed<sizeof(ParticleCollisionShapeParams)>::Destroy,
                                                   nullptr};
};

// The element an array adds without a value: the record its description
// constructs (the run-time records keep their working defaults).
template <>
struct MetaContainerDefault<ParticleAttractorParams> {
    static ParticleAttractorParams Make() {
        ParticleAttractorParams p;
        p.mInvRadius = 0.0f;
        return p;
    }
};
template <>
struct MetaContainerDefault<ParticleCollisionPlaneParams> {
    static ParticleCollisionPlaneParams Make() {
        ParticleCollisionPlaneParams p;
        p.mRestitution = 0.0f;
        return p;
    }
};
template <int32_t K>
struct MetaContainerDefault<ParticleShapeParamsRecord<K>> {
    static ParticleShapeParamsRecord<K> Make() {
        ParticleShapeParamsRecord<K> p;
        p.mRestitution = 0.0f;
        return p;
    }
};

QV_META_TYPE_NAME(ParticleAttractorParams, "struct ParticleAttractorParams");
QV_META_DECLARE_TYPE(ParticleAttractorParams);
QV_META_TYPE_NAME(ParticleKillPlaneParams, "struct ParticleKillPlaneParams");
QV_META_DECLARE_TYPE(ParticleKillPlaneParams);
QV_META_TYPE_NAME(ParticleCollisionPlaneParams, "struct ParticleCollisionPlaneParams");
QV_META_DECLARE_TYPE(ParticleCollisionPlaneParams);
QV_META_TYPE_NAME(ParticleCollisionBoxParamsRecord, "struct ParticleCollisionBoxParams");
QV_META_DECLARE_TYPE(ParticleCollisionBoxParamsRecord);
QV_META_TYPE_NAME(ParticleCollisionSphereParamsRecord, "struct ParticleCollisionSphereParams");
QV_META_DECLARE_TYPE(ParticleCollisionSphereParamsRecord);
QV_META_TYPE_NAME(ParticleCollisionCylinderParamsRecord, "struct ParticleCollisionCylinderParams");
QV_META_DECLARE_TYPE(ParticleCollisionCylinderParamsRecord);
QV_DECLARE_CONTAINER(DCArray<ParticleAttractorParams>);
QV_DECLARE_CONTAINER(DCArray<ParticleKillPlaneParams>);
QV_DECLARE_CONTAINER(DCArray<ParticleCollisionPlaneParams>);
QV_DECLARE_CONTAINER(DCArray<ParticleCollisionBoxParamsRecord>);
QV_DECLARE_CONTAINER(DCArray<ParticleCollisionSphereParamsRecord>);
QV_DECLARE_CONTAINER(DCArray<ParticleCollisionCylinderParamsRecord>);
QV_DECLARE_CONTAINER(DCArray<WeakPtr<Agent>>);
// An affector group's members.
QV_DECLARE_CONTAINER(List<Ptr<ParticleAffector>>);

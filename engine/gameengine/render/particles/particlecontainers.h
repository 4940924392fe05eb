// The stored records and containers of the particle system: the particle
// record of each of the sixteen bucket masks, the affector parameter records
// with their arrays, and the emitter's agent list. A mask's record has the
// layout of its mask mod 4 (ParticleEntryLayout), so the four masks of one
// layout share its type functions; each mask still has its own type, name
// and array description. The parameter records of the three shapes share one
// layout and one set of type functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "gameengine/core/memory.h"
#include "gameengine/meta/dcarray.h"
#include "gameengine/meta/metaintrinsics.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/meta/metatypename.h"
#include "gameengine/meta/weakptrmeta.h"
#include "gameengine/render/particles/particleaffectorview.h"
#include "gameengine/render/particles/particlebucket.h"

class Agent;

// Layouts 2 and 3 carry orientations: their arrays keep 16-byte storage.
template <int32_t L>
constexpr size_t kParticleEntryAlignment = L >= 2 ? 16 : 8;

// The particle record of bucket mask N, as its array stores it.
template <int32_t N>
struct alignas(kParticleEntryAlignment<N % 4>) ParticleBucketEntry : ParticleEntryLayout<N % 4> {
    static_assert(N >= 0 && N < 16);
    ParticleBucketEntry() = default;
    explicit ParticleBucketEntry(const ParticleEntryLayout<N % 4>& entry) : ParticleEntryLayout<N % 4>(entry) {}
};

// The type functions of one entry layout, shared by its four masks. Construct
// gives no emitter state, colour (0, 0, 0, 1), identity orientations and
// zeros; a copy takes a reference to the source's state; Destroy drops it.
template <int32_t L>
struct ParticleEntryTypeFunctions {
    using Entry = ParticleEntryLayout<L>;
    static void* New() {
        void* block = Memory::Alloc(sizeof(ParticleBucketEntry<L>), 16);
        return block ? ::new (block) Entry() : nullptr;
    }
    static void Delete(void* object) {
        if (!object) return;
        static_cast<Entry*>(object)->~Entry();
        Memory::Free(object);
    }
    static void Construct(void* address) { ::new (address) Entry(); }
    static void CopyConstruct(void* destination, const void* source) {
        ::new (destination) Entry(*static_cast<const Entry*>(source));
    }
    static void Destroy(void* address) { static_cast<Entry*>(address)->~Entry(); }

    static constexpr MetaTypeFunctions kTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy, nullptr};
};

// The stored parameter record of a collision shape: K 0 box, 1 sphere, 2
// cylinder (one layout; K only keeps the three descriptions apart).
template <int32_t K>
struct alignas(16) ParticleShapeParamsRecord : ParticleCollisionShapeParams {
    static_assert(K >= 0 && K < 3);
};
using ParticleCollisionBoxParamsRecord = ParticleShapeParamsRecord<0>;
using ParticleCollisionSphereParamsRecord = ParticleShapeParamsRecord<1>;
using ParticleCollisionCylinderParamsRecord = ParticleShapeParamsRecord<2>;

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

#define QV_PARTICLE_ENTRY_META(N)                                                                  \
    QV_META_TYPE_NAME(ParticleBucketEntry<N>, "struct ParticleBucketImpl<" #N ">::ParticleEntry"); \
    QV_META_DECLARE_TYPE(ParticleBucketEntry<N>);                                                  \
    QV_DECLARE_CONTAINER(DCArray<ParticleBucketEntry<N>>)
QV_PARTICLE_ENTRY_META(0);
QV_PARTICLE_ENTRY_META(1);
QV_PARTICLE_ENTRY_META(2);
QV_PARTICLE_ENTRY_META(3);
QV_PARTICLE_ENTRY_META(4);
QV_PARTICLE_ENTRY_META(5);
QV_PARTICLE_ENTRY_META(6);
QV_PARTICLE_ENTRY_META(7);
QV_PARTICLE_ENTRY_META(8);
QV_PARTICLE_ENTRY_META(9);
QV_PARTICLE_ENTRY_META(10);
QV_PARTICLE_ENTRY_META(11);
QV_PARTICLE_ENTRY_META(12);
QV_PARTICLE_ENTRY_META(13);
QV_PARTICLE_ENTRY_META(14);
QV_PARTICLE_ENTRY_META(15);
#undef QV_PARTICLE_ENTRY_META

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

// The particle record of a bucket: the counted reference to the emitter's
// state, the record layout of each of the four entry layouts, and the record
// of each of the sixteen bucket masks as a bucket's array holds it, with the
// type functions the four masks of one layout share.
#pragma once

#include <cstdint>
#include <new>

#include "gameengine/core/base/memory.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/render/particles/particleemitter.h"

// An entry's counted reference to its emitter's state. A run of entries of
// one emitter takes its references in one count change (Adopt).
class ParticleStateRef {
public:
    ParticleStateRef() = default;
    ParticleStateRef(const ParticleStateRef& o) : mp(o.mp) { PtrModifyRefCount(mp, 1); }
    ParticleStateRef(ParticleStateRef&& o) noexcept : mp(o.mp) { o.mp = nullptr; }
    ParticleStateRef& operator=(const ParticleStateRef& o) {
        if (o.mp) PtrModifyRefCount(o.mp, 1);
        Reset(o.mp);
        return *this;
    }
    ParticleStateRef& operator=(ParticleStateRef&& o) noexcept {
        if (this != &o) {
            Reset(o.mp);
            o.mp = nullptr;
        }
        return *this;
    }
    ~ParticleStateRef() { Reset(nullptr); }
    // Takes over a reference already counted.
    static ParticleStateRef Adopt(ParticleEmitterState* state) {
        ParticleStateRef r;
        r.mp = state;
        return r;
    }
    ParticleEmitterState* get() const { return mp; }

private:
    void Reset(ParticleEmitterState* next) {
        ParticleEmitterState* old = mp;
        mp = next;
        if (old) PtrModifyRefCount(old, -1);
    }
    ParticleEmitterState* mp = nullptr;
};

// The particle record of each layout: every layout starts with the common
// fields; layouts 0 and 1 carry a 2D rotation, 2 and 3 a full orientation,
// 1 and 3 the direction scale.
template <int32_t L>
struct ParticleEntryLayout {
    ParticleEntryLayout() = default;
    // From a spawn record, the reference already counted.
    ParticleEntryLayout(ParticleEmitterState* adopted, const ParticleSpawnRecord& rec, const float* sizeScale,
                        float texCoordV)
        : mpEmitter(ParticleStateRef::Adopt(adopted)),
          mColor{rec.mColor[0] * 0.5f, rec.mColor[1] * 0.5f, rec.mColor[2] * 0.5f, rec.mColor[3] * 0.5f},
          mPosition(rec.mPosition),
          mVelocity(rec.mVelocity),
          mSize{rec.mSize[0] * sizeScale[0], rec.mSize[1] * sizeScale[1]},
          mTexCoordV(texCoordV),
          mRadius((mSize[0] > mSize[1] ? mSize[0] : mSize[1]) * rec.mfRadiusScale),
          mBounce(rec.mfBounce),
          mLifetime(rec.mfLifetime),
          mAnimSpeed(rec.mfAnimSpeed),
          mAge(rec.mfAge),
          mWobble(rec.mfWobble),
          mWobbleFrequency(rec.mfWobbleFrequency),
          mAnimIndex(rec.mAnimIndex),
          mId(rec.mId),
          mDirectionScale(L == 1 || L == 3 ? rec.mfDirectionScale : 0.0f),
          mRotation(L < 2 ? rec.mfRotation : 0.0f),
          mRotationSpeed(L < 2 ? rec.mfRotationSpeed : 0.0f),
          mOrientation(L >= 2 ? rec.mOrientation : Quaternion()),
          mOrientationExtra(L >= 2 ? rec.mOrientationExtra : Quaternion()),
          mAngularVelocity(L >= 2 ? rec.mAngularVelocity : Vector3()) {}

    ParticleStateRef mpEmitter;
    float mColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    Vector3 mPosition;
    Vector3 mVelocity;
    float mSize[2] = {};
    float mTexCoordV = 0.0f;
    float mRadius = 0.0f;
    float mBounce = 0.0f;
    float mLifetime = 0.0f;
    float mAnimSpeed = 0.0f;
    float mAge = 0.0f;
    float mWobble = 0.0f;
    float mWobbleFrequency = 0.0f;
    int32_t mAnimIndex = 0;
    int32_t mId = 0;
    float mDirectionScale = 0.0f;  // layouts 1 and 3
    float mRotation = 0.0f;        // layouts 0 and 1
    float mRotationSpeed = 0.0f;   // layouts 0 and 1
    Quaternion mOrientation;       // layouts 2 and 3
    Quaternion mOrientationExtra;  // layouts 2 and 3
    Vector3 mAngularVelocity;      // layouts 2 and 3
};

// Layouts 2 and 3 carry orientations: their arrays keep 16-byte storage.
template <int32_t L>
constexpr size_t kParticleEntryAlignment = L >= 2 ? 16 : 8;

// The particle record of bucket mask N (ParticleBucketImpl<N>::ParticleEntry),
// as the bucket's array stores it: the layout of N mod 4.
template <int32_t N>
struct alignas(kParticleEntryAlignment<N % 4>) ParticleBucketEntry : ParticleEntryLayout<N % 4> {
    static_assert(N >= 0 && N < 16);
    using Layout = ParticleEntryLayout<N % 4>;
    using Layout::Layout;
    ParticleBucketEntry() = default;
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

// The per-scene particle manager: the scene's emitters in attach order, its
// particle buckets (shared by emitters whose keys match) and its affector
// groups. The scene owns it through SceneRender's particle slots.
#pragma once

#include <cstdint>

#include "gameengine/core/containers/linkedlist.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/math/vector.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/containers/list.h"
#include "gameengine/render/particles/particleaffector.h"
#include "gameengine/render/particles/particleaffectorview.h"
#include "gameengine/render/particles/particlecontainers.h"

class ParticleBucket;
class ParticleEmitter;
class Scene;
class VfxGroup;
struct ParticleBucketParams;
using ParticleBucketKey = ParticleBucketParams;

// The affectors of a scene that share one group name; the affector module
// fills their parameter arrays (in world space), the simulation reads them
// through GetView.
struct ParticleAffectorGroup : ListNode<ParticleAffectorGroup, 0> {
    class ParticleManager* mpManager = nullptr;
    Symbol mName;
    // In the order they joined; an affector may appear more than once.
    List<Ptr<ParticleAffector>> mAffectors;
    DCArray<ParticleAttractorParams> mAttractors;
    DCArray<ParticleKillPlaneParams> mKillPlanes;
    DCArray<ParticleCollisionPlaneParams> mCollisionPlanes;
    DCArray<ParticleCollisionBoxParamsRecord> mBoxes;
    // Spheres of uniform scale, then those whose three scales differ.
    DCArray<ParticleCollisionSphereParamsRecord> mSpheres;
    DCArray<ParticleCollisionSphereParamsRecord> mEllipsoids;
    DCArray<ParticleCollisionCylinderParamsRecord> mCylinders;
    DCArray<uint32_t> mKillCounters;
    Vector3 mForce;
    // Set at creation and whenever the membership or a member's placement changes.
    bool mbDirty = true;

    // The force, the arrays and their counts (pointers only for non-empty arrays).
    void GetView(ParticleAffectorView& view) const;
    // One more entry, or none of this affector any more; both mark the group dirty.
    void AddAffector(ParticleAffector* affector);
    void RemoveAffector(ParticleAffector* affector);
    // When dirty: the force and the arrays again from the enabled affectors.
    void Rebuild();
    // The six planes of a kill box and their counters.
    void AddKillBox(const ParticleAffector& affector);
};

class ParticleManager {
public:
    explicit ParticleManager(Scene* scene);
    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;
    ~ParticleManager();

    // Fills SceneRender's particle slots.
    static void Install();
    // Whether two keys share a bucket (after the caller's material copy).
    static bool KeysMatch(const ParticleBucketKey& a, const ParticleBucketKey& b);

    void AddEmitter(ParticleEmitter* emitter);
    void RemoveEmitter(ParticleEmitter* emitter);
    ParticleBucket* FindOrCreateBucket(const ParticleBucketKey& key);
    ParticleAffectorGroup* FindOrCreateAffectorGroup(Symbol name, bool create);
    // Test double's entry: the engine never asks; tests walk the affector groups from it.
    ParticleAffectorGroup* GetFirstAffectorGroup() const { return mAffectorGroups.GetHead(); }
    static ParticleAffectorGroup* NextAffectorGroup(ParticleAffectorGroup* group);
    void AddAffector(ParticleAffector* affector);
    void RemoveAffector(ParticleAffector* affector);
    // Test double's entry: the engine never asks; tests count the affectors.
    int32_t GetAffectorCount() const { return mAffectors.GetCount(); }
    // A group joins at the tail; one in no list is left alone on removal.
    void AddVfxGroup(VfxGroup* group);
    void RemoveVfxGroup(VfxGroup* group);
    // Test double's entry: the engine never asks; tests count the VFX groups.
    int32_t GetVfxGroupCount() const { return mVfxGroups.GetCount(); }
    // The affectors, then the dirty groups' rebuild, then the emitters with
    // the scene's time step, then the VFX groups' re-triggers.
    void Update(float dt);
    // Deletes the buckets nobody uses (idle more than 5 seconds) and moves
    // the idle time of the others on by dt; before that, the emitters about
    // to spawn without a bucket take theirs (ParticleEmitter::TakeBucketAhead).
    void UpdateBuckets(float dt);
    void Shutdown();

    Scene* GetScene() const { return mpScene; }
    // Test double's entry: the engine never asks; tests count the buckets.
    int32_t GetBucketCount() const { return mBuckets.GetCount(); }
    // Test double's entry: the engine never asks; tests count the emitters.
    int32_t GetEmitterCount() const { return mEmitters.GetCount(); }
    // Test double's entry: the engine never asks; tests walk the buckets from it.
    ParticleBucket* GetFirstBucket() const { return mBuckets.GetHead(); }
    static ParticleBucket* NextBucket(ParticleBucket* bucket);

private:
    Scene* mpScene = nullptr;
    LinkedList<ParticleBucket, 0> mBuckets;
    LinkedList<ParticleAffectorGroup, 0> mAffectorGroups;
    LinkedList<ParticleEmitter, 0> mEmitters;
    LinkedList<ParticleAffector, 0> mAffectors;
    LinkedList<VfxGroup, 0> mVfxGroups;
};

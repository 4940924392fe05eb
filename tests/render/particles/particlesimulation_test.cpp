// The particle simulation on buckets built in memory: the update (ageing,
// deaths, swap removal, bounds, drag, displacement, rotation hand-over,
// wave), the affector step (kill planes and boxes, collision planes,
// boxes, spheres, ellipsoids, cylinders, attractors), the visible list and
// its sort keys, and the per-frame jobs run on the calling thread.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/gfx/renderframe.h"
#include "scene/scenetest.h"

namespace particlesimulation_test {

using Geometry = EnumParticleGeometryType;
using SortMode = EnumParticleSortMode;

// The tests fill this with positional braces, so the order of the fields matters: position,
// velocity, life, age, size, id. Swapping two of the floats would compile and quietly change what
// the numbers mean. A short list such as {{}, {}, 1.0f, 0.5f} leaves size 0, id 0 and bounce 1.
struct SimSpawn {
    Vector3 position;
    Vector3 velocity;
    float life = 10.0f;
    float age = 0.0f;
    float size = 0.0f;  // the radius is the size (radius scale 1)
    // Tells survivors apart, because swap removal can change a particle's index. It also comes
    // back as the slot in hand-over records for attached agents.
    int32_t id = 0;
    float bounce = 1.0f;
};

ParticleSpawnRecord SimRecord(ParticleEmitterState* state, const SimSpawn& s) {
    ParticleSpawnRecord r;
    r.mpState = state;
    r.mPosition = s.position;
    r.mVelocity = s.velocity;
    r.mColor[0] = r.mColor[1] = r.mColor[2] = r.mColor[3] = 1.0f;
    r.mSize[0] = r.mSize[1] = s.size;
    r.mfRadiusScale = 1.0f;
    r.mfLifetime = s.life;
    r.mfAge = s.age;
    r.mfBounce = s.bounce;
    r.mId = s.id;
    return r;
}

// A bucket of the key's layout with unit size scale, the group as its affectors.
struct SimBucket {
    // The key decides which layout Create builds, and with it which L is valid in Entry. The size
    // scales are set to 1 because the radii, bounds and exit distances in the tests are worked out
    // from the bare spawn size.
    explicit SimBucket(const ParticleBucketKey& key = ParticleBucketKey()) : mp(ParticleBucket::Create(key, nullptr)) {
        mp->mSizeScale[0] = mp->mSizeScale[1] = 1.0f;
    }
    // Emitting does not raise the state's live count, so it is done here; a death in Simulate
    // lowers it again. Two adds and one death leave 1. With a null state the count is skipped.
    void Add(ParticleEmitterState* state, const SimSpawn& s) {
        const ParticleSpawnRecord r = SimRecord(state, s);
        mp->EmitParticles(&r, 1);
        if (state) ++state->mLiveCount;
    }
    // Entry i of layout L.
    template <int32_t L = 0>
    const ParticleEntryLayout<L>& Entry(int32_t i) const {
        // An unchecked downcast: L must match the layout the key produced, and a wrong L is
        // undefined behaviour. The index is not checked either, so assert the particle count first
        // where particles can die. The reference points into the bucket's own array; read it
        // before the next step or removal.
        return static_cast<ParticleBucketImpl<L>*>(mp.get())->GetEntries()[size_t(i)];
    }
    ParticleBucket* operator->() const { return mp.get(); }
    std::unique_ptr<ParticleBucket> mp;
};

Ptr<ParticleEmitterState> NewSimState() { return Ptr<ParticleEmitterState>(new ParticleEmitterState()); }

// Uses EXPECT, so a mismatch does not end the test and all three axes are reported. Failures are
// located inside this helper; the SCOPED_TRACE of the calling loops is what names the case.
void ExpectNearVec(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The place is stored twice, in the translation row of the matrix and in mPosition, and the two
// must agree. The other matrix elements stay as constructed, which leaves the shape unrotated.
ParticleCollisionShapeParams SimShape(const Vector3& at, const Vector3& extents, float restitution = 1.0f) {
    ParticleCollisionShapeParams s;
    s.mMatrix.m[3][0] = at.x;
    s.mMatrix.m[3][1] = at.y;
    s.mMatrix.m[3][2] = at.z;
    s.mPosition = at;
    s.mExtents = extents;
    s.mRestitution = restitution;
    return s;
}

// A point p is on or behind the plane when dot(n, p) + w >= 0. With n = (0, 1, 0) and w = -10 the
// plane lies at y = 10: a particle at 10.001 gives 0.001 and hits, one at 0 gives -10 and does
// not. Restitution scales the reflected velocity; loss is the life a hit takes from a mortal
// particle.
ParticleCollisionPlaneParams SimCollisionPlane(const Vector3& n, float w, float restitution = 1.0f, float loss = 0.0f) {
    ParticleCollisionPlaneParams p;
    p.mPlane[0] = n.x;
    p.mPlane[1] = n.y;
    p.mPlane[2] = n.z;
    p.mPlane[3] = w;
    p.mRestitution = restitution;
    p.mLifeLoss = loss;
    return p;
}

void AddSimKillPlane(ParticleAffectorGroup& g, const Vector3& n, float w) {
    ParticleKillPlaneParams k;
    k.mPlane[0] = n.x;
    k.mPlane[1] = n.y;
    k.mPlane[2] = n.z;
    k.mPlane[3] = w;
    // Read before the counter is pushed, so that the index is the one the new counter gets. Its
    // start value of 0 lets the first hit kill, so a plane added here kills on its own.
    k.mCounterIndex = g.mKillCounters.GetSize();
    g.mKillPlanes.PushBack(k);
    g.mKillCounters.PushBack(0);
}

// A frame's scratch for the tests that run on this thread.
struct SimScratch {
    // Creates scratch just when the thread has none and remembers it in mbOwn. Destroying it
    // unconditionally would take it away from whoever made it.
    SimScratch() : mbOwn(!ThreadScratch::Exists()) {
        if (mbOwn) ThreadScratch::Create(1 << 20);
    }
    ~SimScratch() {
        if (mbOwn) ThreadScratch::Destroy();
    }
    bool mbOwn;
};

}  // namespace particlesimulation_test

using namespace particlesimulation_test;

// Fixture for single buckets. The scratch is a member, so it exists from construction, before
// SetUp runs, until after TearDown.
class ParticleSimulation : public ::testing::Test {
protected:
    // Runs before each test, so both registration calls are repeated within one process and have
    // to tolerate that.
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
    }
    SimScratch mScratch;
};

// The update: each case spawns into a world-space sprite bucket, steps it
// and reads the entries back.
TEST_F(ParticleSimulation, UpdateCases) {
    // setUp fills a fresh bucket, state and group before one step of dt; check reads the result
    // and may step again itself. The lambdas return void, as ASSERT_ requires: a failed ASSERT_
    // leaves just that lambda, and the loop goes on with the next case.
    struct Case {
        const char* name;
        std::function<void(SimBucket&, ParticleEmitterState&, ParticleAffectorGroup&)> setUp;
        float dt;
        std::function<void(SimBucket&, ParticleEmitterState&)> check;
    };
    const Case cases[] = {
        {"death at exactly its life",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // 0.5 + 0.5 reaches the life of 1 exactly and dies, so the comparison is age >= life.
             // 0.25 + 0.5 = 0.75 survives, and removal brings it to index 0.
             b.Add(&s, {{}, {}, 1.0f, 0.5f});
             b.Add(&s, {{}, {}, 1.0f, 0.25f});
         },
         0.5f,
         [](SimBucket& b, ParticleEmitterState& s) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_FLOAT_EQ(b.Entry(0).mAge, 0.75f);
             EXPECT_EQ(s.mLiveCount, 1);
         }},
        {"age rate 0 lives on until expiry",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // A rate of 0 makes a particle immortal, not ageless: after 50 s its age reads 50,
             // far past its life of 1, yet it stays until the state expires.
             s.mfAgeRate = 0.0f;
             b.Add(&s, {{}, {}, 1.0f, 0.0f});
         },
         50.0f,
         [](SimBucket& b, ParticleEmitterState& s) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_FLOAT_EQ(b.Entry(0).mAge, 50.0f);
             s.mbExpire = true;
             b->Simulate(0.1f);
             EXPECT_EQ(b->GetParticleCount(), 0);
         }},
        {"expiry with time scale 0",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // Expiry does not wait for time to pass. With a time scale of 0 the age cannot reach
             // the life of 5, but the step still removes the particle and lowers the live count.
             s.mfTimeScale = 0.0f;
             s.mbExpire = true;
             b.Add(&s, {{}, {}, 5.0f, 0.0f});
         },
         0.1f, [](SimBucket& b, ParticleEmitterState& s) {
             EXPECT_EQ(b->GetParticleCount(), 0);
             EXPECT_EQ(s.mLiveCount, 0);
         }},
        {"swap removal updates each survivor once",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // Even ids live 0.05 s and die in the 0.5 s step, odd ids live 10 s. When a death
             // moves the last particle into the gap, the moved one must still be updated, and just
             // once.
             for (int32_t i = 0; i < 6; ++i)
                 b.Add(&s, {Vector3{float(i), 0, 0}, Vector3{0, 1, 0}, i % 2 == 0 ? 0.05f : 10.0f, 0.0f, 0.0f, i});
         },
         0.5f,
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 3);
             for (int32_t i = 0; i < 3; ++i) {
                 // The order after swap removal is not promised, so the check goes by id. One
                 // update at speed 1 gives y = 0.5 and age 0.5; a skipped survivor would show 0,
                 // one updated twice 1.0.
                 EXPECT_EQ(b.Entry(i).mId % 2, 1);
                 ExpectNearVec(b.Entry(i).mPosition, Vector3{float(b.Entry(i).mId), 0.5f, 0});
                 EXPECT_FLOAT_EQ(b.Entry(i).mAge, 0.5f);
             }
         }},
        {"empty bounds after all die",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) { b.Add(&s, {{}, {}, 0.1f, 0.0f}); }, 0.5f,
         [](SimBucket& b, ParticleEmitterState&) {
             // The empty box is inverted, its minimum above its maximum, so that the first point
             // merged into it replaces both.
             EXPECT_EQ(b->mBounds.mMin, (Vector3{FLT_MAX, FLT_MAX, FLT_MAX}));
             EXPECT_EQ(b->mBounds.mMax, (Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}));
         }},
        {"bounds grow by the margin",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // The direction scale counts by its magnitude. A signed -1 would cancel the size term
             // and leave a margin of (0 + 0.5) x 2 = 1 instead of 2. The expected box is (1, 2, 3)
             // plus and minus 2.
             s.mfDirectionScale = -1.0f;
             s.mfBoundsMargin = 0.5f;
             s.mfDrawSizeScale = 2.0f;
             b.Add(&s, {Vector3{1, 2, 3}, {}, 10.0f, 0.0f, 0.25f});
         },
         0.1f,
         [](SimBucket& b, ParticleEmitterState&) {
             // ((1 + 1) x 0.25 + 0.5) x 2 = 2
             ExpectNearVec(b->mBounds.mMin, Vector3{-1, 0, 1});
             ExpectNearVec(b->mBounds.mMax, Vector3{3, 4, 5});
         }},
        {"a collided particle below 0.05 rests, another keeps its speed",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             s.mfGravityScale = 0.0f;
             // The plane is at y = 10. The first particle hits it, and its speed of 1 becomes 0.01
             // by restitution; that is below 0.05, so it is set to zero. The second, 10 units
             // clear, keeps the same speed of 0.01, which shows that the threshold needs a hit.
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, -10.0f, 0.01f));
             b.Add(&s, {Vector3{0, 10.001f, 0}, Vector3{0, 1, 0}});
             b.Add(&s, {Vector3{0, 0, 0}, Vector3{0, 0.01f, 0}});
         },
         0.1f,
         [](SimBucket& b, ParticleEmitterState&) {
             EXPECT_EQ(b.Entry(0).mVelocity, Vector3());
             ExpectNearVec(b.Entry(1).mVelocity, Vector3{0, 0.01f, 0});
         }},
        {"no acceleration while colliding, forces still",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             s.mfGravityScale = 0.0f;
             // The hit particle turns from 2 to -2 and gets the force, 1 x 0.1 = 0.1 in x, but not
             // the acceleration. The free one gets both: in y 2 - 10 x 0.1 = 1.
             s.mAcceleration = Vector3{0, -10, 0};
             g.mForce = Vector3{1, 0, 0};
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, -10.0f));
             b.Add(&s, {Vector3{0, 10.001f, 0}, Vector3{0, 2, 0}});
             b.Add(&s, {Vector3{0, 0, 0}, Vector3{0, 2, 0}});
         },
         0.1f,
         [](SimBucket& b, ParticleEmitterState&) {
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{0.1f, -2.0f, 0});
             ExpectNearVec(b.Entry(1).mVelocity, Vector3{0.1f, 1.0f, 0});
         }},
        {"quadratic drag stops, linear drag reverses",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             s.mfQuadraticDrag = 1.0f;
             b.Add(&s, {{}, Vector3{10, 0, 0}, 10.0f, 0.0f, 1.0f});
         },
         0.1f,
         [](SimBucket& b, ParticleEmitterState& s) {
             EXPECT_EQ(b.Entry(0).mVelocity, Vector3());
             // Linear drag has no stop at zero, unlike the quadratic drag before it: the velocity
             // of 4 loses 8 and ends at -4. The position is 4 x 0.1 = 0.4, so the step moved the
             // particle with the velocity from before the drag. Clearing the bucket makes the new
             // particle index 0.
             s.mfQuadraticDrag = 0.0f;
             s.mfDrag = 10.0f;
             b->ClearParticles();
             b.Add(&s, {{}, Vector3{4, 0, 0}, 10.0f, 0.0f, 0.5f});
             b->Simulate(0.1f);
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{-4, 0, 0});
             ExpectNearVec(b.Entry(0).mPosition, Vector3{0.4f, 0, 0});
         }},
        {"no linear drag without a radius",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // The size is left out and so 0. The coefficient that reversed the velocity in the
             // case above does nothing at radius 0.
             s.mfDrag = 10.0f;
             b.Add(&s, {{}, Vector3{4, 0, 0}});
         },
         0.1f, [](SimBucket& b, ParticleEmitterState&) { ExpectNearVec(b.Entry(0).mVelocity, Vector3{4, 0, 0}); }},
        {"world space takes the emitter's displacement",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             // The displacement is an offset, not a rate: after 0.1 s the particle has moved the
             // full 2.
             s.mDisplacement = Vector3{0, 0, 2};
             b.Add(&s, {{}, {}});
         },
         0.1f, [](SimBucket& b, ParticleEmitterState&) { ExpectNearVec(b.Entry(0).mPosition, Vector3{0, 0, 2}); }},
        {"a frozen wave, a running one",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup&) {
             SimSpawn frozen;
             b.Add(&s, frozen);
             SimSpawn running;
             running.age = 0.15f;
             b.Add(&s, running);
             // SimSpawn has no wave fields, so the entries are written in place. The first is
             // given no frequency and must keep its 0.3. The second runs at 1 per second; after
             // the step its age is 0.15 + 0.1 = 0.25, a quarter period, where the sine is 1.
             auto& entries = static_cast<ParticleBucketImpl<0>*>(b.mp.get())->GetEntriesForTest();
             entries[0].mWobble = 0.3f;
             entries[1].mWobbleFrequency = 1.0f;
         },
         0.1f,
         [](SimBucket& b, ParticleEmitterState&) {
             EXPECT_FLOAT_EQ(b.Entry(0).mWobble, 0.3f);
             EXPECT_NEAR(b.Entry(1).mWobble, 1.0f, 1e-5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // State, group and bucket are new for each case. The bucket holds a plain pointer to the
        // group, so the group is declared first and outlives it.
        Ptr<ParticleEmitterState> state = NewSimState();
        ParticleAffectorGroup group;
        SimBucket bucket;
        bucket->mpAffectorGroup = &group;
        c.setUp(bucket, *state, group);
        bucket->Simulate(c.dt);
        c.check(bucket, *state);
        bucket->ClearParticles();
    }
}

TEST_F(ParticleSimulation, LocalSpaceIgnoresDisplacementAndCarriesAffectors) {
    Ptr<ParticleEmitterState> space = NewSimState();
    space->mDisplacement = Vector3{0, 0, 2};
    MatrixTranslation(space->mWorld, Vector3{100, 0, 0});
    // The inverse is set by hand, since nothing here derives it when mWorld changes. It is what
    // takes the sphere from world space into the bucket's space: 101 - 100 = 1.
    space->mWorldInverse = space->mWorld.Inverse();
    ParticleBucketKey key;
    key.mpLocalSpace = space;
    SimBucket bucket(key);
    // A world-space sphere at x = 101 is at x = 1 in the bucket.
    ParticleAffectorGroup group;
    group.mSpheres.PushBack(SimShape({101, 0, 0}, {1, 1, 1}));
    bucket->mpAffectorGroup = &group;
    space->mfGravityScale = 0.0f;
    bucket.Add(space.get(), {Vector3{1.5f, 0, 0}, {}});
    bucket.Add(space.get(), {Vector3{5, 0, 0}, {}});
    bucket->Simulate(0.1f);
    // At 1.5 the particle was inside the sphere of radius 1 around x = 1 and is pushed out to 1 +
    // 1 = 2. The one at 5 is clear of it. Both keep z = 0, so the displacement of 2 was not added.
    ExpectNearVec(bucket.Entry(0).mPosition, Vector3{2, 0, 0});
    ExpectNearVec(bucket.Entry(1).mPosition, Vector3{5, 0, 0});
    // The group itself stays in world space.
    ExpectNearVec(group.mSpheres[0].mPosition, Vector3{101, 0, 0});
    bucket->ClearParticles();
}

// A bucket of an emitter that pulls its particles toward a target starts
// its box at the pulled point: with every particle dead the bounds are that
// point; without a pull they stay empty.
TEST_F(ParticleSimulation, APullSeedsTheBoundsWithThePulledPoint) {
    ParticleEmitter emitter;
    for (const float pull : {0.0f, 0.5f}) {
        SCOPED_TRACE(pull);
        Ptr<ParticleEmitterState> state = NewSimState();
        state->mpEmitter = &emitter;
        state->mfTargetLerp = pull;
        // No target node: the target is the emitter's own place.
        state->mTransform.mTrans = Vector3{2, 3, 4};
        MatrixTranslation(state->mWorld, Vector3{2, 3, 4});
        state->mWorldInverse = state->mWorld.Inverse();
        ParticleBucketKey key;
        // A private owner, unlike a local space, leaves the bucket in world space. The expected
        // point is therefore (2, 3, 4) and not the origin.
        key.mpPrivateOwner = state;
        SimBucket bucket(key);
        // Dies in the 0.5 s step, having a life of 0.1. Its own place at 9 must not enter the box,
        // so the seed is the whole result.
        bucket.Add(state.get(), {Vector3{9, 9, 9}, {}, 0.1f, 0.0f});
        bucket->Simulate(0.5f);
        EXPECT_EQ(bucket->GetParticleCount(), 0);
        if (pull > 0.0f) {
            EXPECT_EQ(bucket->mBounds.mMin, (Vector3{2, 3, 4}));
            EXPECT_EQ(bucket->mBounds.mMax, (Vector3{2, 3, 4}));
        } else {
            EXPECT_EQ(bucket->mBounds.mMin, (Vector3{FLT_MAX, FLT_MAX, FLT_MAX}));
            EXPECT_EQ(bucket->mBounds.mMax, (Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}));
        }
        // The emitter is a local of this test and shared by both rounds; the state drops its plain
        // pointer before the round ends.
        state->mpEmitter = nullptr;
    }
}

// Layouts 0 and 1 hand the identity orientation to attached agents, 2 and 3
// their orientation; a death releases the slot and places the death agent
// (as hand-over records for the main thread).
TEST_F(ParticleSimulation, AttachedAgentHandOversByLayout) {
    ParticleEmitter emitter;
    emitter.mAttachedAgents.EmplaceBack();
    for (const bool rotation3D : {false, true}) {
        SCOPED_TRACE(rotation3D);
        Ptr<ParticleEmitterState> state = NewSimState();
        state->mpEmitter = &emitter;
        ParticleBucketKey key;
        key.mbRotation3D = rotation3D;
        SimBucket bucket(key);
        ParticleSpawnRecord r = SimRecord(state.get(), {Vector3{1, 2, 3}, Vector3{0, 1, 0}, 10.0f, 0.0f, 0.0f, 7});
        // A quarter turn about z. The 3D rotation layout has to pass it on, while the other
        // reports the identity, whose w is 1. SimSpawn has no orientation, so the record is
        // changed here and emitted directly instead of through Add.
        r.mOrientation = Quaternion{0.0f, 0.0f, 0.70710677f, 0.70710677f};
        bucket->EmitParticles(&r, 1);
        bucket->Simulate(0.1f);
        // A reference, not a copy. Records pile up from step to step until ApplyHandOvers empties
        // the list, which is why the second step makes the size 2 with the first record still in
        // front.
        const std::vector<ParticleHandOver>& h = bucket->GetHandOvers();
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].mKind, ParticleHandOver::eKind_UpdateAttached);
        EXPECT_EQ(h[0].mSlot, 7);
        EXPECT_EQ(h[0].mpState.get(), state.get());
        EXPECT_FLOAT_EQ(h[0].mColor.r, 1.0f);  // twice the stored half colour
        if (rotation3D)
            EXPECT_NEAR(h[0].mOrientation.z, 0.70710677f, 1e-6f);
        else
            EXPECT_EQ(h[0].mOrientation.w, 1.0f);
        state->mbExpire = true;
        bucket->Simulate(0.1f);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[1].mKind, ParticleHandOver::eKind_ReleaseAttached);
        EXPECT_EQ(h[1].mSlot, 7);
        // Applied on this thread: the emitter's agent list has no live agent, so nothing moves.
        bucket->ApplyHandOvers();
        EXPECT_TRUE(bucket->GetHandOvers().empty());
        state->mpEmitter = nullptr;
    }
}

// The affector step: each case sets up the group, spawns one or more
// particles (no integration of the position: velocity scale 0) and reads
// them back after one 0.1 s update.
TEST_F(ParticleSimulation, AffectorCases) {
    struct Case {
        const char* name;
        std::function<void(SimBucket&, ParticleEmitterState&, ParticleAffectorGroup&)> setUp;
        std::function<void(SimBucket&, ParticleEmitterState&)> check;
    };
    const Case cases[] = {
        {"on a collision plane counts as behind it",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The particle starts on the plane, so its distance is 0 and counts as a hit. It is
             // put out by 0 x 1.01 + 0.001, to y = -0.001. Its new velocity does not move it in
             // the same step; that would give -0.101.
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f));
             b.Add(&s, {{}, Vector3{0, 1, 0}});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{0, -1, 0});
             ExpectNearVec(b.Entry(0).mPosition, Vector3{0, -0.001f, 0});
         }},
        {"on a kill plane counts as beyond it",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             AddSimKillPlane(g, {0, 1, 0}, 0.0f);
             // The first particle is at distance 0 and dies. The second is 0.001 on the near side,
             // lives and takes over index 0.
             b.Add(&s, {{}, {}});
             b.Add(&s, {Vector3{0, -0.001f, 0}, {}});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mPosition.y, -0.001f);
         }},
        {"parallel or away-moving particles die past 1e-7 behind",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // Behind is y > 0. A velocity along the plane or already heading back out gives no
             // hit to reflect. At a depth of 2e-7, past the 1e-7 limit, ids 1 and 2 die; at 5e-8
             // id 3 is left alive.
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f));
             b.Add(&s, {Vector3{0, 2e-7f, 0}, Vector3{1, 0, 0}, 10.0f, 0.0f, 0.0f, 1});
             b.Add(&s, {Vector3{0, 2e-7f, 0}, Vector3{0, -1, 0}, 10.0f, 0.0f, 0.0f, 2});
             b.Add(&s, {Vector3{0, 5e-8f, 0}, Vector3{1, 0, 0}, 10.0f, 0.0f, 0.0f, 3});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mId, 3);
         }},
        {"the 0.1 depth limit and the 1% + 0.001 exit",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f));
             // At depth 0.05 the particle bounces and ends in front of the plane: 0.05 - (0.0505 +
             // 0.001) = -0.0015. At 0.11 it is deeper than 0.1 and dies instead of bouncing.
             b.Add(&s, {Vector3{0, 0.05f, 0}, Vector3{0, 3, 0}, 10.0f, 0.0f, 0.0f, 1});
             b.Add(&s, {Vector3{0, 0.11f, 0}, Vector3{0, 3, 0}, 10.0f, 0.0f, 0.0f, 2});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mId, 1);
             ExpectNearVec(b.Entry(0).mPosition, Vector3{0, 0.05f - (0.05f * 1.01f + 0.001f), 0});
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{0, -3, 0});
         }},
        {"kill beats bounce",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // Both planes are hit at depth 0.01. The collision plane alone would put the particle
             // back in front and let it live; the kill must win over that.
             AddSimKillPlane(g, {0, 1, 0}, 0.0f);
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f));
             b.Add(&s, {Vector3{0, 0.01f, 0}, Vector3{0, 1, 0}});
         },
         [](SimBucket& b, ParticleEmitterState&) { EXPECT_EQ(b->GetParticleCount(), 0); }},
        {"only the first collision plane responds",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The particle is behind both planes. The first reflects y and scales the whole
             // velocity by 0.5, from (1, 1) to (0.5, -0.5). If the second responded too, x would
             // come out negative.
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f, 0.5f));
             g.mCollisionPlanes.PushBack(SimCollisionPlane({1, 0, 0}, 0.0f));
             b.Add(&s, {Vector3{0.01f, 0.01f, 0}, Vector3{1, 1, 0}});
         },
         [](SimBucket& b, ParticleEmitterState&) { ExpectNearVec(b.Entry(0).mVelocity, Vector3{0.5f, -0.5f, 0}); }},
        {"immortal particles bounce without losing life",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             s.mfAgeRate = 0.0f;
             // A loss of 100 against a life of 1 ends a mortal particle, as the next case shows.
             // Here the age is the 0.1 s of the step and nothing more.
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f, 1.0f, 100.0f));
             b.Add(&s, {Vector3{0, 0.01f, 0}, Vector3{0, 1, 0}, 1.0f});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_FLOAT_EQ(b.Entry(0).mAge, 0.1f);
             EXPECT_TRUE(b->GetHandOvers().empty());
         }},
        {"life loss at a hit ends a mortal particle",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f, 1.0f, 100.0f));
             b.Add(&s, {Vector3{0, 0.01f, 0}, Vector3{0, 1, 0}, 1.0f});
         },
         [](SimBucket& b, ParticleEmitterState& s) {
             EXPECT_EQ(b->GetParticleCount(), 0);
             EXPECT_EQ(s.mLiveCount, 0);
         }},
        {"a kill box without invert keeps its inside",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // Outward normals with w = -0.5 bound a cube from -0.5 to 0.5. A plane has its own
             // counter at 0, so being beyond one face is enough to die. (0.2, 0.3, -0.4) is inside
             // on every axis; y = 0.6 gives 0.6 - 0.5 = 0.1 and dies.
             const Vector3 normals[] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, -1}, {0, 0, 1}};
             for (const Vector3& n : normals)
                 AddSimKillPlane(g, n, -0.5f);
             b.Add(&s, {Vector3{0.2f, 0.3f, -0.4f}, {}, 10.0f, 0.0f, 0.0f, 1});
             b.Add(&s, {Vector3{0.2f, 0.6f, 0}, {}, 10.0f, 0.0f, 0.0f, 2});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mId, 1);
         }},
        {"an inverted kill box kills inside",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The same cube with its normals turned inwards: a point inside is beyond all six
             // planes at once, a point outside is not.
             const Vector3 normals[] = {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
             for (const Vector3& n : normals) {
                 ParticleKillPlaneParams k;
                 k.mPlane[0] = n.x;
                 k.mPlane[1] = n.y;
                 k.mPlane[2] = n.z;
                 k.mPlane[3] = 0.5f;
                 // The six planes share one counter, which starts at 5: five hits count it down
                 // and the sixth kills. AddSimKillPlane would give each plane its own counter, and
                 // a single hit would then be enough.
                 k.mCounterIndex = 0;
                 g.mKillPlanes.PushBack(k);
             }
             g.mKillCounters.PushBack(5);
             b.Add(&s, {Vector3{0.2f, 0.3f, -0.4f}, {}, 10.0f, 0.0f, 0.0f, 1});
             // Outside in y: the plane (0, -1, 0) gives -0.6 + 0.5 = -0.1, so there are five hits
             // and not the sixth. The count has to start from 5 again for this particle; used up
             // by the one before, it would kill at the first hit.
             b.Add(&s, {Vector3{0.2f, 0.6f, 0}, {}, 10.0f, 0.0f, 0.0f, 2});
             b.Add(&s, {Vector3{0.1f, 0.1f, 0.1f}, {}, 10.0f, 0.0f, 0.0f, 3});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mId, 2);
         }},
        {"a box is left through the face nearest by |q|",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             g.mBoxes.PushBack(SimShape({0, 0, 0}, {1, 1, 1}));
             // Of |q| = (0.2, 0.9, 0.5) the y part is the largest, so the particle leaves through
             // the face at y = 1. Just the y velocity turns; the other components stay as they
             // were.
             b.Add(&s, {Vector3{0.2f, 0.9f, 0.5f}, Vector3{0, 1, 1}});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ExpectNearVec(b.Entry(0).mPosition, Vector3{0.2f, 1.0f, 0.5f});
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{0, -1, 1});
         }},
        {"a uniform sphere at E.x + radius",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The particle is moved along the line from the centre to a distance of 1 + 0.5 =
             // 1.5, so x = 5 + 1.5 = 6.5. The radius counts once here, without the factor 1.1 of
             // the next two shapes.
             g.mSpheres.PushBack(SimShape({5, 0, 0}, {1, 1, 1}));
             b.Add(&s, {Vector3{5.2f, 0, 0}, Vector3{-1, 0, 0}, 10.0f, 0.0f, 0.5f});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ExpectNearVec(b.Entry(0).mPosition, Vector3{6.5f, 0, 0});
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{1, 0, 0});
         }},
        {"an ellipsoid at 1 + 1.1 radius",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The half axes grow by the radius, 2 + 0.1 = 2.1 in x, and the exit lies at 1 + 1.1
             // x 0.1 = 1.11 of that: x = 2.331.
             g.mEllipsoids.PushBack(SimShape({0, 0, 0}, {2, 1, 1}));
             b.Add(&s, {Vector3{1, 0, 0}, {}, 10.0f, 0.0f, 0.1f});
         },
         [](SimBucket& b, ParticleEmitterState&) { ExpectNearVec(b.Entry(0).mPosition, Vector3{1.11f * 2.1f, 0, 0}); }},
        {"a cylinder at 1 + 1.1 radius, its height kept",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The axis is z, so the push acts across it and z stays 0.3. The grown radius 1 + 0.1
             // = 1.1 times 1.11 gives x = 1.221. Restitution 0.5 scales the whole reflected
             // velocity, so the z part drops from 1 to 0.5 as well.
             g.mCylinders.PushBack(SimShape({0, 0, 0}, {1, 1, 2}, 0.5f));
             b.Add(&s, {Vector3{0.5f, 0, 0.3f}, Vector3{-1, 0, 1}, 10.0f, 0.0f, 0.1f});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ExpectNearVec(b.Entry(0).mPosition, Vector3{1.11f * 1.1f, 0, 0.3f});
             ExpectNearVec(b.Entry(0).mVelocity, Vector3{0.5f, 0, 0.5f});
         }},
        {"a shape with a zero grown extent is skipped",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             // The y extent of 0 and the radius of 0 add up to 0. The particle sits at the centre
             // of this flat box, and its velocity must come through unchanged.
             g.mBoxes.PushBack(SimShape({0, 0, 0}, {1, 0, 1}));
             b.Add(&s, {Vector3{0, 0, 0}, Vector3{1, 0, 0}});
         },
         [](SimBucket& b, ParticleEmitterState&) { ExpectNearVec(b.Entry(0).mVelocity, Vector3{1, 0, 0}); }},
        {"an attractor's drain kills, no pull at its radius",
         [](SimBucket& b, ParticleEmitterState& s, ParticleAffectorGroup& g) {
             ParticleAttractorParams drain;
             drain.mPosition = Vector3{0, 0, 0};
             // An inverse radius of 0.5 means a reach of 2. The first particle is at the centre,
             // where the drain uses up its life of 1 in one step. The second is at distance 2,
             // exactly on the edge, and gets neither pull nor drain.
             drain.mInvRadius = 0.5f;
             drain.mStrength = 5.0f;
             drain.mLifeDrain = 100.0f;
             g.mAttractors.PushBack(drain);
             b.Add(&s, {Vector3{0, 0, 0}, {}, 1.0f, 0.0f, 0.0f, 1});
             b.Add(&s, {Vector3{0, 2, 0}, {}, 1.0f, 0.0f, 0.0f, 2});
         },
         [](SimBucket& b, ParticleEmitterState&) {
             ASSERT_EQ(b->GetParticleCount(), 1);
             EXPECT_EQ(b.Entry(0).mId, 2);
             EXPECT_EQ(b.Entry(0).mVelocity, Vector3());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ParticleEmitterState> state = NewSimState();
        state->mfGravityScale = 0.0f;
        ParticleAffectorGroup group;
        SimBucket bucket;
        bucket->mpAffectorGroup = &group;
        c.setUp(bucket, *state, group);
        bucket->Simulate(0.1f);
        c.check(bucket, *state);
        bucket->ClearParticles();
    }
}

// Without scratch memory for the kill counters the affectors sit the update
// out; collision shapes still work.
TEST_F(ParticleSimulation, NoScratchSkipsTheUpdatesThatNeedIt) {
    Ptr<ParticleEmitterState> state = NewSimState();
    ParticleAffectorGroup group;
    AddSimKillPlane(group, {0, 1, 0}, 0.0f);
    SimBucket bucket;
    bucket->mpAffectorGroup = &group;
    bucket.Add(state.get(), {Vector3{0, 1, 0}, {}});
    // Holding the loan leaves Simulate without scratch. The kill plane then does nothing in that
    // step, although the particle is beyond it. After the release the next step kills it, so the
    // affectors are put off and not lost.
    void* loan = ThreadScratch::Acquire();
    ASSERT_NE(loan, nullptr);
    bucket->Simulate(0.1f);
    ThreadScratch::Release(loan);
    EXPECT_EQ(bucket->GetParticleCount(), 1);
    bucket->Simulate(0.1f);
    EXPECT_EQ(bucket->GetParticleCount(), 0);

    // Shapes need no scratch: without room for their frames they are worked
    // out for each particle.
    ParticleAffectorGroup boxes;
    boxes.mBoxes.PushBack(SimShape({0, 0, 0}, {1, 1, 1}));
    // The bucket is empty after the kill, so the particle added next is index 0 again.
    bucket->mpAffectorGroup = &boxes;
    state->mfGravityScale = 0.0f;
    bucket.Add(state.get(), {Vector3{0.2f, 0.9f, 0.5f}, Vector3{0, 1, 0}});
    loan = ThreadScratch::Acquire();
    ASSERT_NE(loan, nullptr);
    bucket->Simulate(0.1f);
    ThreadScratch::Release(loan);
    ExpectNearVec(bucket.Entry(0).mPosition, Vector3{0.2f, 1.0f, 0.5f});
    ExpectNearVec(bucket.Entry(0).mVelocity, Vector3{0, -1, 0});
    bucket->ClearParticles();
}

// ---- visible list and sort keys ----------------------------------------------------------

namespace particlesimulation_test {

struct SimSortCase {
    const char* name;
    int32_t geometry;
    int32_t sortMode;
    std::vector<float> depths;  // positions at z = -depth (radius 0, identity view)
    std::vector<float> ages;
    // Its length is compared with the returned count, so a particle whose index is missing here
    // must be left out of the result.
    std::vector<int32_t> order;  // expected indices in drawing order
};

}  // namespace particlesimulation_test

TEST_F(ParticleSimulation, SortKeysAndVisibility) {
    // The last row uses depths equal to the job's default bounds, 0.5 and 300. They are dropped
    // while 0.6 and 299.9 pass, so the range is open at both ends. In the sorted strip row the
    // ages 0.5, 2 and 1 give the order 1, 2, 0, oldest first.
    const SimSortCase cases[] = {
        {"by distance, farthest first", Geometry::eParticleGeometry_Sprite, SortMode::eParticleSortMode_ByDistance,
         {3, 9, 5}, {0, 0, 0}, {1, 2, 0}},
        {"youngest first", Geometry::eParticleGeometry_Sprite, SortMode::eParticleSortMode_YoungestFirst,
         {3, 3, 3}, {2.0f, 0.5f, 1.0f}, {1, 2, 0}},
        {"oldest first", Geometry::eParticleGeometry_Sprite, SortMode::eParticleSortMode_OldestFirst,
         {3, 3, 3}, {2.0f, 0.5f, 1.0f}, {0, 2, 1}},
        {"unsorted keeps array order", Geometry::eParticleGeometry_Sprite, SortMode::eParticleSortMode_None,
         {3, 9, 5}, {0, 0, 0}, {0, 1, 2}},
        {"a strip by distance orders by age", Geometry::eParticleGeometry_Strip,
         SortMode::eParticleSortMode_ByDistance, {3, 9, 5}, {0.5f, 2.0f, 1.0f}, {1, 2, 0}},
        {"an unsorted strip keeps array order", Geometry::eParticleGeometry_Strip, SortMode::eParticleSortMode_None,
         {3, 9, 5}, {0.5f, 2.0f, 1.0f}, {0, 1, 2}},
        {"depths equal to a bound are not visible", Geometry::eParticleGeometry_Sprite,
         SortMode::eParticleSortMode_ByDistance, {0.5f, 300.0f, 0.6f, 299.9f}, {0, 0, 0, 0}, {3, 2}},
    };
    for (const SimSortCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ParticleEmitterState> state = NewSimState();
        ParticleBucketKey key;
        key.mGeometryType = c.geometry;
        key.mSortMode = c.sortMode;
        SimBucket bucket(key);
        for (size_t i = 0; i < c.depths.size(); ++i)
            bucket.Add(state.get(), {Vector3{0, 0, -c.depths[i]}, {}, 10.0f, c.ages[i]});
        ParticleGeometryJobData job;
        std::vector<ParticleSortItem> items(c.depths.size());
        // The item array has room for every spawned particle. The depth is filled in even when the
        // order goes by age or is left alone, so each row can check it through the item's index.
        const uint32_t n = bucket->ComputeSortKeys(job, items.data(), uint32_t(items.size()));
        ASSERT_EQ(n, c.order.size());
        for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(items[k].mIndex, c.order[k]) << k;
            EXPECT_FLOAT_EQ(items[k].mDepth, c.depths[size_t(items[k].mIndex)]);
        }
        bucket->ClearParticles();
    }
}

TEST_F(ParticleSimulation, HiddenEmittersAreDroppedFromTheList) {
    Ptr<ParticleEmitterState> shown = NewSimState();
    Ptr<ParticleEmitterState> hidden = NewSimState();
    hidden->mbVisible = false;
    SimBucket bucket;
    bucket.Add(shown.get(), {Vector3{0, 0, -3}, {}});
    bucket.Add(hidden.get(), {Vector3{0, 0, -4}, {}});
    bucket.Add(shown.get(), {Vector3{0, 0, -5}, {}});
    ParticleGeometryJobData job;
    // The view's depth comes from the matrix's third column: a camera 10 units back.
    job.mBucketToView.m[3][2] = -10.0f;
    ParticleSortItem items[3];
    ASSERT_EQ(bucket->ComputeSortKeys(job, items, 3), 2u);
    EXPECT_EQ(items[0].mIndex, 2);
    EXPECT_FLOAT_EQ(items[0].mDepth, 15.0f);
    EXPECT_EQ(items[1].mIndex, 0);
    // The capacity limits the result: with no room, nothing is listed although two particles are
    // visible.
    EXPECT_EQ(bucket->ComputeSortKeys(job, items, 0), 0u);
    bucket->ClearParticles();
}

// ---- the jobs ----------------------------------------------------------------------------

namespace particlesimulation_test {

// What the geometry builder hook saw, per call.
struct SimBuildCall {
    int32_t mask;
    int32_t visible;
    int32_t subdivisions;
    uint32_t firstTurbulence;
    uint32_t firstColor;
    const ParticleGeometryJobData* job;
};
// Globals, because the builder hook is a free function with nothing to carry its state. They
// outlast a test, so ParticleJobs::SetUp resets them.
std::vector<SimBuildCall> gBuilds;
void* gLoanOnFirstBuild = nullptr;
bool gAcquireOnFirstBuild = false;

int32_t RecordBuild(const ParticleGeometryInput& in) {
    // Draws from copies, so that looking at the first numbers does not advance the generators
    // passed in. Equal first draws stand for equal sequences.
    Random t = *in.mpTurbulenceRandom, c = *in.mpColorRandom;
    gBuilds.push_back({in.mLayoutMask, in.mVisibleCount, in.mSubdivisions, t.NextUInt(), c.NextUInt(), in.mpJob});
    // Checked after push_back, so a size of 1 means the first call. The loan is kept past the
    // return to leave the second view without scratch; the test that turns this on must release
    // it.
    if (gAcquireOnFirstBuild && gBuilds.size() == 1) gLoanOnFirstBuild = ThreadScratch::Acquire();
    // Claims that all visible particles were drawn. This value ends up as the view's rendered
    // count.
    return in.mVisibleCount;
}

}  // namespace particlesimulation_test

// Fixture for whole frames. A recording hook stands in for the geometry builder, so the tests see
// what a view is handed without building geometry.
class ParticleJobs : public ParticleSimulation {
protected:
    void SetUp() override {
        ParticleSimulation::SetUp();
        gBuilds.clear();
        gAcquireOnFirstBuild = false;
        gLoanOnFirstBuild = nullptr;
        ParticleGeometryBuilders::Set(&RecordBuild);
    }
    // The hook is global; left in place, it would go on recording in later tests of the same
    // process.
    void TearDown() override { ParticleGeometryBuilders::Set(nullptr); }
    ParticleSimulationJobData* Run(SimBucket& bucket, float dt, int32_t views) {
        // At least one matrix, so that data() has an element behind it even without views. The
        // vector ends with this call, which works because the jobs run on this thread before
        // SubmitJobs returns.
        std::vector<Matrix4> matrices(size_t(views > 0 ? views : 1));
        ParticleFrameJobs frame;
        // The heap is a member of the fixture, so a test can still read the returned job data
        // after Run is done.
        frame.mpHeap = &mHeap;
        frame.mTimeStep = dt;
        frame.mViewCount = views;
        // No cull planes are passed, so the bounds do not keep a view of this helper from getting
        // its geometry.
        frame.mpViewMatrices = matrices.data();
        return bucket->SubmitJobs(frame);
    }
    LinearHeap mHeap;
};

TEST_F(ParticleJobs, PausedNoViewsAndAllDying) {
    Ptr<ParticleEmitterState> state = NewSimState();
    SimBucket bucket;
    bucket.Add(state.get(), {Vector3{0, 0, -3}, Vector3{1, 0, 0}, 1.0f});
    // Paused: nothing moves, but both views get their geometry and counts.
    ParticleSimulationJobData* sim = Run(bucket, 0.0f, 2);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(bucket.Entry(0).mPosition, (Vector3{0, 0, -3}));
    ASSERT_EQ(gBuilds.size(), 2u);
    EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 1);
    EXPECT_EQ(sim->mppGeometryJobs[1]->mRenderedCount, 1);
    // Two views with one particle each still give 1: the bucket's count is not the sum over its
    // views.
    EXPECT_EQ(bucket->GetRenderedCount(), 1);
    // No views: the particles move, no geometry runs.
    gBuilds.clear();
    Run(bucket, 0.5f, 0);
    EXPECT_EQ(bucket.Entry(0).mPosition, (Vector3{0.5f, 0, -3}));
    EXPECT_TRUE(gBuilds.empty());
    // Everything dies: no geometry, every count stays 0.
    sim = Run(bucket, 1.0f, 2);
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    EXPECT_TRUE(gBuilds.empty());
    EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 0);
    EXPECT_EQ(bucket->GetRenderedCount(), 0);
}

// A view is culled by the bounds of this frame's step: a particle that
// crosses the view's plane during the step is drawn in the view it has
// entered and not in the one it has left.
TEST_F(ParticleJobs, ViewsAreCulledByTheBoundsOfThisFramesStep) {
    const struct {
        const char* mpName;
        // A positive distance is inside. For (0, 0, -1, 0) the old box at z = 4.9 gives -4.9 and
        // the new one at -5.1 gives 5.1, so culling by the last frame's bounds would drop a view
        // that needs drawing. (0, 0, 1, 0) is the reverse case, and x + 100 holds the box both
        // times.
        Vector4 mPlane;  // facing inwards
        bool mbBuilt;
    } cases[] = {
        {"entered during the step", Vector4(0, 0, -1, 0), true},
        {"left during the step", Vector4(0, 0, 1, 0), false},
        {"inside before and after", Vector4(1, 0, 0, 100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        gBuilds.clear();
        Ptr<ParticleEmitterState> state = NewSimState();
        SimBucket bucket;
        bucket.Add(state.get(), {Vector3{0, 0, 5}, Vector3{0, 0, -10}});
        // 5 - 10 x 0.01 = 4.9. At size 0 the box shrinks to the particle itself, so one coordinate
        // is enough to check where it is.
        Run(bucket, 0.01f, 0);  // the last frame's bounds: around z = 4.9
        ASSERT_NEAR(bucket->mBounds.mMax.z, 4.9f, 1e-4f);
        // The array has room for a view's full set of planes; the count below says that one of
        // them is in use.
        Vector4 planes[ParticleFrameJobs::kCullPlaneCount];
        planes[0] = c.mPlane;
        const int32_t counts[1] = {1};
        Matrix4 view;
        ParticleFrameJobs frame;
        frame.mpHeap = &mHeap;
        frame.mTimeStep = 1.0f;  // to z = -5.1
        frame.mViewCount = 1;
        frame.mpViewMatrices = &view;
        frame.mpViewCullPlanes = planes;
        frame.mpViewCullPlaneCounts = counts;
        ParticleSimulationJobData* sim = bucket->SubmitJobs(frame);
        ASSERT_NE(sim, nullptr);
        ASSERT_NEAR(bucket->mBounds.mMax.z, -5.1f, 1e-4f);
        EXPECT_EQ(gBuilds.size(), c.mbBuilt ? 1u : 0u);
        EXPECT_EQ(sim->mppGeometryJobs[0]->mbCulled, !c.mbBuilt);
        EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, c.mbBuilt ? 1 : 0);
        bucket->ClearParticles();
    }
}

TEST_F(ParticleJobs, StripSubdivisionsRoundToNearest) {
    struct Case {
        int32_t divisions;
        float scale;
        int32_t particles;
        int32_t expected;  // subdivisions handed over, -1: no build
    };
    // 3 x 0.5 = 1.5 goes up to 2, 1 x 0.49 goes down to 0, and 4 x -1 stays -4 without being
    // clamped. The last row repeats the first with a single particle: a strip needs two, so no
    // build runs.
    const Case cases[] = {{3, 0.5f, 2, 2}, {1, 0.49f, 2, 0}, {4, -1.0f, 2, -4}, {3, 0.5f, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        gBuilds.clear();
        Ptr<ParticleEmitterState> owner = NewSimState();
        owner->mStripSubdivisions = c.divisions;
        owner->mLODKeys[0].mDivisionScale = c.scale;
        ParticleBucketKey key;
        key.mGeometryType = Geometry::eParticleGeometry_Strip;
        key.mpPrivateOwner = owner;
        SimBucket bucket(key);
        for (int32_t i = 0; i < c.particles; ++i)
            bucket.Add(owner.get(), {Vector3{0, 0, -3.0f - float(i)}, {}});
        ParticleSimulationJobData* sim = Run(bucket, 0.0f, 1);
        if (c.expected == -1) {
            EXPECT_TRUE(gBuilds.empty());
            EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 0);
        } else {
            ASSERT_EQ(gBuilds.size(), 1u);
            EXPECT_EQ(gBuilds[0].mask, 4);
            EXPECT_EQ(gBuilds[0].subdivisions, c.expected);
        }
        bucket->ClearParticles();
    }
}

TEST_F(ParticleJobs, TwoViewsDrawTheSameSequences) {
    Ptr<ParticleEmitterState> owner = NewSimState();
    // Two different seeds, so that the turbulence and colour sequences can be told apart.
    owner->mSeedC = 1234;
    owner->mSeedA = 99;
    ParticleBucketKey key;
    key.mpPrivateOwner = owner;
    SimBucket bucket(key);
    bucket.Add(owner.get(), {Vector3{0, 0, -3}, {}});
    bucket.Add(owner.get(), {Vector3{0, 0, -5}, {}});
    // Both views of a frame must start their sequences at the same point, or a particle would look
    // different in each. The time step is 0, so both rounds see the same two particles.
    for (int32_t frame = 0; frame < 2; ++frame) {
        gBuilds.clear();
        Run(bucket, 0.0f, 2);
        ASSERT_EQ(gBuilds.size(), 2u);
        EXPECT_EQ(gBuilds[0].firstTurbulence, gBuilds[1].firstTurbulence);
        EXPECT_EQ(gBuilds[0].firstColor, gBuilds[1].firstColor);
        EXPECT_NE(gBuilds[0].firstTurbulence, gBuilds[0].firstColor);
    }
    // The bucket's own generators are never written.
    Random fresh;
    Random kept = bucket->mRandom;
    EXPECT_EQ(kept.NextUInt(), fresh.NextUInt());
    EXPECT_EQ(bucket->GetRenderedCount(), 2);
    bucket->ClearParticles();
}

TEST_F(ParticleJobs, ExhaustedScratchEmptiesOneView) {
    Ptr<ParticleEmitterState> state = NewSimState();
    SimBucket bucket;
    bucket.Add(state.get(), {Vector3{0, 0, -3}, {}});
    // The first view builds normally, then the hook takes the loan and the second view finds no
    // scratch. That view has to end with a count of 0 while the first keeps its result.
    gAcquireOnFirstBuild = true;
    ParticleSimulationJobData* sim = Run(bucket, 0.0f, 2);
    ASSERT_NE(gLoanOnFirstBuild, nullptr);
    ThreadScratch::Release(gLoanOnFirstBuild);
    EXPECT_EQ(gBuilds.size(), 1u);
    EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 1);
    EXPECT_EQ(sim->mppGeometryJobs[1]->mRenderedCount, 0);
    // The next frame is unaffected.
    gAcquireOnFirstBuild = false;
    gBuilds.clear();
    sim = Run(bucket, 0.0f, 2);
    EXPECT_EQ(gBuilds.size(), 2u);
    EXPECT_EQ(sim->mppGeometryJobs[1]->mRenderedCount, 1);
    bucket->ClearParticles();
}

TEST_F(ParticleJobs, WithoutBuildersNothingIsDrawn) {
    // Takes out the hook that SetUp installed. The particle is visible, but without a builder the
    // count must be 0 and not the visible count.
    ParticleGeometryBuilders::Set(nullptr);
    Ptr<ParticleEmitterState> state = NewSimState();
    SimBucket bucket;
    bucket.Add(state.get(), {Vector3{0, 0, -3}, {}});
    ParticleSimulationJobData* sim = Run(bucket, 0.1f, 1);
    EXPECT_EQ(sim->mppGeometryJobs[0]->mRenderedCount, 0);
    EXPECT_EQ(bucket->GetRenderedCount(), 0);
    bucket->ClearParticles();
}

// ---- agents placed by the affector step and the death path --------------------------------

namespace particlesimulation_test {

// The number of hand-over records is compared as well, so an empty list of placements means that
// no record may exist.
struct AgentCase {
    const char* name;
    bool withEmitter;
    bool mortal;
    std::function<void(ParticleAffectorGroup&)> group;
    Vector3 position;
    Vector3 velocity;
    // The agents placed, in order, with where they go.
    std::vector<std::pair<const char*, Vector3>> placed;
};

}  // namespace particlesimulation_test

class ParticleSimulationAgents : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A failed ASSERT_ in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before the scene is used.
        if (HasFatalFailure()) return;
        StoreScene("agents.scene", {"killer", "bumper", "mourner"});
        ASSERT_NE(AddNow("agents.scene"), nullptr);
    }
    SimScratch mScratch;
};

TEST_F(ParticleSimulationAgents, KillCollisionAndDeathAgents) {
    // The kill plane lies at y = 2, and its point nearest the origin is -w x n = (0, 2, 0). The
    // particle at y = 3 is beyond it by 3 - 2 = 1, and its death agent goes to the particle's own
    // place. The collision agent goes where the particle was put, 0.001 in front of the plane.
    const AgentCase cases[] = {
        {"a kill plane places the kill agent at its point nearest the origin, then the death agent", true, true,
         [](ParticleAffectorGroup& g) { AddSimKillPlane(g, {0, 1, 0}, -2.0f); }, Vector3{5, 3, 1}, Vector3{0, 1, 0},
         {{"killer", Vector3{0, 2, 0}}, {"mourner", Vector3{5, 3, 1}}}},
        {"a survived collision places the collision agent", true, true,
         [](ParticleAffectorGroup& g) { g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f)); },
         Vector3{1, 0, 0}, Vector3{0, 1, 0}, {{"bumper", Vector3{1, -0.001f, 0}}}},
        {"an immortal particle places nothing at collisions", true, false,
         [](ParticleAffectorGroup& g) { g.mCollisionPlanes.PushBack(SimCollisionPlane({0, 1, 0}, 0.0f, 1.0f, 100.0f)); },
         Vector3{1, 0, 0}, Vector3{0, 1, 0}, {}},
        {"an immortal particle is still killed by a kill plane", true, false,
         [](ParticleAffectorGroup& g) { AddSimKillPlane(g, {0, 1, 0}, -2.0f); }, Vector3{5, 3, 1}, Vector3{0, 1, 0},
         {{"killer", Vector3{0, 2, 0}}, {"mourner", Vector3{5, 3, 1}}}},
        {"without an emitter only the death agent is placed", false, true,
         [](ParticleAffectorGroup& g) { AddSimKillPlane(g, {0, 1, 0}, -2.0f); }, Vector3{5, 3, 1}, Vector3{0, 1, 0},
         {{"mourner", Vector3{5, 3, 1}}}},
    };
    ParticleEmitter emitter;
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<ParticleEmitterState> state = NewSimState();
        state->mfGravityScale = 0.0f;
        // A rate of 0 makes the particle immortal, which holds back the collision agent and the
        // life loss but not the kill planes.
        state->mfAgeRate = c.mortal ? 1.0f : 0.0f;
        state->mpEmitter = c.withEmitter ? &emitter : nullptr;
        // All three agents are set in every case, so one that is not placed was held back by the
        // rules and not by a missing agent.
        state->mKillAgent = scenetest::Find("killer");
        state->mCollisionAgent = scenetest::Find("bumper");
        state->mDeathAgent = scenetest::Find("mourner");
        ParticleAffectorGroup group;
        c.group(group);
        SimBucket bucket;
        bucket->mpAffectorGroup = &group;
        bucket.Add(state.get(), {c.position, c.velocity});
        bucket->Simulate(0.1f);
        const std::vector<ParticleHandOver>& h = bucket->GetHandOvers();
        ASSERT_EQ(h.size(), c.placed.size());
        for (size_t k = 0; k < h.size(); ++k) {
            EXPECT_EQ(h[k].mKind, ParticleHandOver::eKind_PlaceAgent);
            EXPECT_EQ(h[k].mAgent.Get(), scenetest::Find(c.placed[k].first)) << k;
            ExpectNearVec(h[k].mPosition, c.placed[k].second);
        }
        // On this thread the agents go where the records say.
        bucket->ApplyHandOvers();
        for (const auto& [name, at] : c.placed)
            ExpectNearVec(scenetest::Find(name)->GetNode()->GetGlobalPosition(), at);
        bucket->ClearParticles();
        state->mpEmitter = nullptr;
    }
}

// The particle type glue: the emitter state's counting and capacity, the
// bucket key's locked material handle, the sixteen particle-entry arrays and
// the affector parameter arrays with their counted copies, the connection
// array, the colour and mesh sets, the particle-properties resource's copies
// and release, its handle's text and stored forms, the particle delegates,
// the computed value of a properties handle, the buckets' own entry arrays,
// and New of the particle, joint-key and IK types (also with the heap
// refusing).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gameengine/animation/ik/animationconstraintparameters.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "gameengine/animation/values/nodekey.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/base/memoryhooks.h"
#include "gameengine/core/base/objectpool.h"
#include "gameengine/meta/system/animated/computedvalue.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/description/metaoperations.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/mesh/d3dmesh.h"
#include "gameengine/render/gfx/k7texture.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlecontainers.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/scene/world/agents/agent.h"
#include "meta/propertysetfixture.h"
#include "support/describedobject.h"
#include "support/fuzzseeds.h"
#include "support/goldenjson.h"
#include "support/goldenstream.h"
#include "support/memorymetastream.h"
#include "support/performoperation.h"

namespace particletypeglue_test {

using Bytes = MemoryMetaStream::Bytes;

// A state with one weak reference, so its destruction shows on the slot.
struct WatchedState {
    // Declared before the state's holder, so it is destroyed after it: the state's weak reference
    // lets go of the agent's slot while the agent still exists.
    Agent agent{false};
    ParticleEmitterState* state = new ParticleEmitterState();
    // The one counted reference of the fixture. The raw pointer beside it keeps its value after
    // this is dropped, so it may be followed only while something else still holds the state.
    Ptr<ParticleEmitterState> hold{state};
    WeakPointerSlot* slot = nullptr;
    WatchedState() {
        state->mTargetAgent = WeakPtr<Agent>(&agent);
        slot = agent.GetSlot();
    }
    // The user count sits above the lowest bit, so raw values 2 and 3 both mean one user. This
    // reads the agent's slot and not the state, which is why it still works once the state is
    // gone, where Count() would not.
    int32_t SlotUsers() const { return slot->mState.load() >> 1; }
    int32_t Count() const { return state->mRefCount.load(); }
};

template <int32_t N>
DCArray<ParticleBucketEntry<N>> EntriesOf(ParticleEmitterState* state, int32_t count) {
    // Builds entries that each own one reference. Adopt takes the pointer without counting it, so
    // the count is raised by hand; without that step the entries would later release references
    // they never took. Five entries on a WatchedState bring its count from 1 to 6.
    DCArray<ParticleBucketEntry<N>> entries;
    for (int32_t i = 0; i < count; ++i) {
        ParticleBucketEntry<N>* e = entries.AddDefault();
        e->mpEmitter = ParticleStateRef::Adopt(state);
        PtrModifyRefCount(state, 1);
        // The x coordinate numbers the entries, so a test can tell which one a removal took out.
        e->mPosition = Vector3{float(i), 0.0f, 0.0f};
    }
    return entries;
}

template <class T>
Bytes WriteValue(T& value) {
    golden::Writer writer;
    // A failed write is reported but does not stop the caller, which then gets whatever bytes were
    // written up to that point.
    EXPECT_EQ(Perform(value, MetaOperation_Serialize, &writer.Stream()), eMetaOp_Succeed);
    return writer.Written();
}

template <class T>
int32_t ReadValue(const Bytes& bytes, T& out, int32_t version = MetaStream::kWriteVersion) {
    // The result is handed back instead of being checked here, so the caller can use ASSERT and
    // stop before it looks at a half-read value.
    golden::Reader reader(bytes, version);
    return Perform(out, MetaOperation_Serialize, &reader.Stream());
}

void Replace(Bytes& bytes, const void* from, const void* to, size_t size) {
    // Overwrites the first match in place with the same number of bytes, so the length of the
    // stream does not change. Adding size to i, rather than subtracting it from the unsigned
    // length, keeps the bound right when the data is shorter than the pattern.
    for (size_t i = 0; i + size <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, from, size) == 0) {
            std::memcpy(bytes.data() + i, to, size);
            return;
        }
    // Without this a change of the stored form would leave the bytes as they were, and the
    // duplicate the caller wants to plant would never be there.
    ADD_FAILURE() << "pattern not found";
}

// An exact comparison: (0, 0, 0, -1) is the same rotation but is not accepted, because the
// constructed value itself is being checked.
bool IsIdentity(const Quaternion& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f; }

template <class Entry>
void ExpectConstructedEntry(const Entry& e, bool orientations) {
    EXPECT_EQ(e.mpEmitter.get(), nullptr);
    EXPECT_EQ(e.mColor[0], 0.0f);
    EXPECT_EQ(e.mColor[1], 0.0f);
    EXPECT_EQ(e.mColor[2], 0.0f);
    EXPECT_EQ(e.mColor[3], 1.0f);
    EXPECT_EQ(e.mPosition, Vector3{});
    EXPECT_EQ(e.mVelocity, Vector3{});
    EXPECT_EQ(e.mLifetime, 0.0f);
    EXPECT_EQ(e.mAge, 0.0f);
    // The orientations are compared only on request; the callers ask for it on masks that contain
    // the bit of value 2.
    if (orientations) {
        EXPECT_TRUE(IsIdentity(e.mOrientation));
        EXPECT_TRUE(IsIdentity(e.mOrientationExtra));
    }
}

// Takes its key by value and spoils its copy.
struct LodListener {
    void Take(ParticleLODKey key) {
        seen = key;
        // Written after the key was stored. Had the delegate passed the caller's key through
        // instead of a copy, the caller would find -7 in it.
        key.mCountScale = -7.0f;
    }
    // Does nothing when called; it is here for its argument type, which gives the delegate test
    // one more distinct case.
    void TakeTransform(const Transform&) {}
    // Starts at zeros, which differ from the key that the test sends, so a call that never arrives
    // cannot pass as one that did.
    ParticleLODKey seen{0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace particletypeglue_test

using namespace particletypeglue_test;

// Sets up the meta system for each test. The catalogues and the type registration come first and
// the handle table after them.
class ParticleTypeGlue : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::InstallAreaCatalogues();
        Meta::RegisterEngineTypes();
        mTable = std::make_unique<propset_test::HandleTableScope>();
    }
    void TearDown() override { mTable.reset(); }
    // Held by pointer because a plain member would be built with the fixture, before SetUp has
    // registered the types. TearDown drops it while the rest of the fixture still stands.
    std::unique_ptr<propset_test::HandleTableScope> mTable;
};

// Every container instance of the particle system: its registered name,
// flags, members and operations in install order, and the element its
// container answers.
TEST_F(ParticleTypeGlue, EveryParticleContainerHasItsDescriptionAndElement) {
    using namespace testsupport;
    struct Case {
        ContainerShape shape;
        MetaClassDescription* container;
        MetaClassDescription* element;
    };
    // Three of the sixteen entry arrays stand for the others here; CheckEntryArray checks the
    // registered name for each mask. The affector list is the odd row: its element is described as
    // Ptr<PtrBase> and not as a pointer to the affector type.
    const Case cases[] = {
        {ArrayShape("DCArray<ParticleBucketImpl<0>::ParticleEntry>"),
         GetMetaClassDescription<DCArray<ParticleBucketEntry<0>>>(), GetMetaClassDescription<ParticleBucketEntry<0>>()},
        {ArrayShape("DCArray<ParticleBucketImpl<7>::ParticleEntry>"),
         GetMetaClassDescription<DCArray<ParticleBucketEntry<7>>>(), GetMetaClassDescription<ParticleBucketEntry<7>>()},
        {ArrayShape("DCArray<ParticleBucketImpl<14>::ParticleEntry>"),
         GetMetaClassDescription<DCArray<ParticleBucketEntry<14>>>(),
         GetMetaClassDescription<ParticleBucketEntry<14>>()},
        {ArrayShape("DCArray<ParticleAttractorParams>"), GetMetaClassDescription<DCArray<ParticleAttractorParams>>(),
         GetMetaClassDescription<ParticleAttractorParams>()},
        {ArrayShape("DCArray<ParticleKillPlaneParams>"), GetMetaClassDescription<DCArray<ParticleKillPlaneParams>>(),
         GetMetaClassDescription<ParticleKillPlaneParams>()},
        {ArrayShape("DCArray<ParticleCollisionPlaneParams>"),
         GetMetaClassDescription<DCArray<ParticleCollisionPlaneParams>>(),
         GetMetaClassDescription<ParticleCollisionPlaneParams>()},
        {ArrayShape("DCArray<ParticleCollisionBoxParams>"),
         GetMetaClassDescription<DCArray<ParticleCollisionBoxParamsRecord>>(),
         GetMetaClassDescription<ParticleCollisionBoxParamsRecord>()},
        {ArrayShape("DCArray<ParticleCollisionSphereParams>"),
         GetMetaClassDescription<DCArray<ParticleCollisionSphereParamsRecord>>(),
         GetMetaClassDescription<ParticleCollisionSphereParamsRecord>()},
        {ArrayShape("DCArray<ParticleCollisionCylinderParams>"),
         GetMetaClassDescription<DCArray<ParticleCollisionCylinderParamsRecord>>(),
         GetMetaClassDescription<ParticleCollisionCylinderParamsRecord>()},
        {ListShape("List<Ptr<ParticleAffector> >"), GetMetaClassDescription<List<Ptr<ParticleAffector>>>(),
         GetMetaClassDescription<Ptr<PtrBase>>()},
        {ArrayShape("DCArray<ParticlePropConnect>"), GetMetaClassDescription<DCArray<ParticlePropConnect>>(),
         GetMetaClassDescription<ParticlePropConnect>()},
        {ArrayShape("DCArray<ParticleProperties::Animation>"),
         GetMetaClassDescription<DCArray<ParticleProperties::Animation>>(),
         GetMetaClassDescription<ParticleProperties::Animation>()},
        {ArrayShape("DCArray<WeakPtr<Agent> >"), GetMetaClassDescription<DCArray<WeakPtr<Agent>>>(),
         GetMetaClassDescription<WeakPtr<Agent>>()},
        {SetShape("Set<Color,less<Color> >"), GetMetaClassDescription<Set<Color>>(), GetMetaClassDescription<Color>()},
        {SetShape("Set<Handle<D3DMesh>,less<Handle<D3DMesh> > >"), GetMetaClassDescription<Set<Handle<D3DMesh>>>(),
         GetMetaClassDescription<Handle<D3DMesh>>()},
    };
    for (const Case& c : cases) {
        ExpectContainerShape(c.container, c.shape);
        // The element type is asked of a live container, so one is built through its description.
        // The ASSERT stops the test before a null object would be used.
        DescribedObject made(c.container);
        ASSERT_NE(made.Get(), nullptr) << c.shape.mName;
        EXPECT_EQ(made.Container()->GetValueClassDescription(), c.element) << c.shape.mName;
    }
}

TEST_F(ParticleTypeGlue, StateCapacityRoundsEachFactorHalfUp) {
    struct Case {
        int32_t stride, count, n;
        float strideScale, countScale, multiplier;
        int32_t expected;
    };
    // Stride and count are scaled and rounded on their own, and only then multiplied. In the third
    // row 5 x 0.5 = 2.5 becomes 3, and 3 x 4 = 12, where rounding the full product would give 10.
    // In the second row the requested 10 replaces the configured 7: 3 x 10 = 30.
    const Case cases[] = {
        {3, 7, -1, 1.0f, 1.0f, 1.0f, 21},   // n = -1: the configured count
        {3, 7, 10, 1.0f, 1.0f, 1.0f, 30},   // a requested count
        {5, 4, -1, 0.5f, 1.0f, 1.0f, 12},   // stride product 2.5 gives 3
        {1, 4, -1, 2.49f, 1.0f, 1.0f, 8},   // stride product 2.49 gives 2
        {2, 5, -1, 1.0f, 0.5f, 1.0f, 6},    // count product 2.5 gives 3
        {2, 10, -1, 1.0f, 1.0f, 0.25f, 6},  // first multiplier: 2.5 gives 3
        {1, 0, -1, 1.0f, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        ParticleEmitterState s;
        s.mStride = c.stride;
        s.mCount = c.count;
        s.mfMaxParticlesScale = c.multiplier;
        // All quality levels get the same scales, so the level 1 asked for below stands for any of
        // them.
        for (ParticleLODKey& lod : s.mLODKeys) {
            lod.mStrideScale = c.strideScale;
            lod.mCountScale = c.countScale;
        }
        EXPECT_EQ(s.GetParticleCapacity(1, c.n), c.expected) << c.stride << " " << c.count << " " << c.n;
    }
    // The quality level picks its key.
    ParticleEmitterState s;
    s.mCount = 10;
    // Only level 2 is halved, so level 0 still answers the full 10 while level 2 gives 10 x 0.5 =
    // 5.
    s.mLODKeys[2].mCountScale = 0.5f;
    EXPECT_EQ(s.GetParticleCapacity(0, -1), 10);
    EXPECT_EQ(s.GetParticleCapacity(2, -1), 5);
}

TEST_F(ParticleTypeGlue, ANewStateHasNoHoldersAndTheDefaultLODKeys) {
    const ParticleEmitterState s;
    // The count starts at 0, so the first Ptr that takes a state makes it 1. This state lives on
    // the stack and must never be given to a Ptr, because the last holder destroys what it holds.
    EXPECT_EQ(s.mRefCount.load(), 0);
    EXPECT_EQ(s.mpEmitter, nullptr);
    EXPECT_EQ(s.mWorld, Matrix4());
    EXPECT_EQ(s.mWorldInverse, Matrix4());
    EXPECT_EQ(s.mPrevWorld, Matrix4());
    EXPECT_EQ(s.mStride, 1);
    EXPECT_EQ(s.mLiveCount, 0);
    EXPECT_EQ(s.mfMaxParticlesScale, 1.0f);
    EXPECT_EQ(s.mfCountScale, 1.0f);
    for (const ParticleLODKey& lod : s.mLODKeys) {
        EXPECT_EQ(lod.mCountScale, 1.0f);
        EXPECT_EQ(lod.mStrideScale, 1.0f);
        EXPECT_EQ(lod.mDivisionScale, 1.0f);
        EXPECT_EQ(lod.mLifeScale, 1.0f);
    }
    // The six weak references are collected by address so that one loop can check them; a new
    // state points at no agent.
    for (const WeakPtr<Agent>* w : {&s.mTargetAgent, &s.mSourceAgent, &s.mCollisionAgent, &s.mKillAgent,
                                    &s.mDeathAgent, &s.mBirthAgent})
        EXPECT_EQ(w->Get(), nullptr);
    // Stride 1 and unit scales: a requested count is the capacity.
    EXPECT_EQ(s.GetParticleCapacity(0, 4), 4);
    EXPECT_EQ(s.GetParticleCapacity(2, 7), 7);
}

// The record a bucket is made from releases in reverse field order: the
// material lock first, the state references last.
TEST_F(ParticleTypeGlue, BucketParamsLetGoOfTheLockAndBothStates) {
    Handle<PropertySet> material(Symbol("glue_params.prop"));
    ASSERT_NE(material.GetObjectInfo(), nullptr);
    WatchedState local, owner;
    {
        // The inner scope ends the record's life at its closing brace, so that the counts before
        // and after can be compared.
        ParticleBucketParams params;
        params.mpLocalSpace = local.hold;
        params.mpPrivateOwner = owner.hold;
        params.mhMaterialProps = material;
        // The handle in the test is alive too, yet the count is exactly 1: a plain handle takes no
        // lock, the record's material field does.
        EXPECT_EQ(material.GetObjectInfo()->GetLockCount(), 1);
        EXPECT_EQ(local.Count(), 2);
        EXPECT_EQ(owner.Count(), 2);
        // With the test's own references dropped, the record is the sole holder of both states.
        // They must live until the record goes, and no longer.
        local.hold = nullptr;
        owner.hold = nullptr;
        EXPECT_EQ(local.SlotUsers(), 1);
    }
    EXPECT_EQ(material.GetObjectInfo()->GetLockCount(), 0);
    EXPECT_EQ(local.SlotUsers(), 0);  // the record held the last references
    EXPECT_EQ(owner.SlotUsers(), 0);
}

TEST_F(ParticleTypeGlue, StateReferencesAndTheLayoutBits) {
    // Self-assignment never destroys; the last holder destroys the state.
    {
        WatchedState w;
        EXPECT_EQ(w.SlotUsers(), 1);
        EXPECT_EQ(w.Count(), 1);
        // A second name for the same pointer. Assigning through it would destroy the state if the
        // old reference were released before the new one was taken, since the count stands at 1.
        const Ptr<ParticleEmitterState>& same = w.hold;
        w.hold = same;
        EXPECT_EQ(w.Count(), 1);
        Ptr<ParticleEmitterState> other = w.hold;
        EXPECT_EQ(w.Count(), 2);
        w.hold = nullptr;
        EXPECT_EQ(w.SlotUsers(), 1);
        other = nullptr;
        EXPECT_EQ(w.SlotUsers(), 0);  // destroyed: its weak reference went
    }
    // Masks 15 and 0: the four layout elements in bit order, or none.
    ParticleVertexAttribute all[12], none[12];
    // The mask adds one element per bit to a base of five, so 15 gives 9. The four optional
    // elements take the indices 4 to 7; with mask 0, index 4 holds Lightmap 0 instead.
    ASSERT_EQ(ParticleBucket::BuildVertexAttributes(15, all), 9);
    ASSERT_EQ(ParticleBucket::BuildVertexAttributes(0, none), 5);
    const ParticleVertexAttribute layout[4] = {{4, eParticleAttribute_BlendWeight, 0},
                                               {4, eParticleAttribute_BlendWeight, 1},
                                               {1, eParticleAttribute_Lightmap, 1},
                                               {1, eParticleAttribute_Lightmap, 2}};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all[4 + i].mFormat, layout[i].mFormat) << i;
        EXPECT_EQ(all[4 + i].mAttribute, layout[i].mAttribute) << i;
        EXPECT_EQ(all[4 + i].mIndex, layout[i].mIndex) << i;
    }
    EXPECT_EQ(none[4].mAttribute, eParticleAttribute_Lightmap);
    EXPECT_EQ(none[4].mIndex, 0);
    // this x q, the Hamilton product.
    const Quaternion a{0.1f, 0.2f, 0.3f, 0.9f}, q{-0.4f, 0.5f, 0.2f, 0.7f};
    // Works on a copy, because the expected values below need the unchanged left operand. The
    // cross terms tell the order of the factors: for x they give 0.2 x 0.2 - 0.3 x 0.5 = -0.11 and
    // a result of -0.40, while q x this would give -0.18.
    Quaternion r = a;
    r *= q;
    EXPECT_FLOAT_EQ(r.x, a.x * q.w + a.w * q.x + a.y * q.z - a.z * q.y);
    EXPECT_FLOAT_EQ(r.y, a.y * q.w + a.w * q.y + a.z * q.x - a.x * q.z);
    EXPECT_FLOAT_EQ(r.z, a.w * q.z + a.z * q.w + a.x * q.y - a.y * q.x);
    EXPECT_FLOAT_EQ(r.w, a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z);
}

TEST_F(ParticleTypeGlue, BucketKeyAssignmentMovesTheMaterialLock) {
    Handle<PropertySet> first(Symbol("glue_first.prop")), second(Symbol("glue_second.prop"));
    ASSERT_NE(first.GetObjectInfo(), nullptr);
    ASSERT_NE(second.GetObjectInfo(), nullptr);
    {
        WatchedState w;
        ParticleBucketKey a, b;
        a.mhMaterialProps = first;
        b.mhMaterialProps = second;
        b.mpLocalSpace = w.hold;
        // Storing a handle in a key locks its record, one lock per key.
        EXPECT_EQ(first.GetObjectInfo()->GetLockCount(), 1);
        EXPECT_EQ(second.GetObjectInfo()->GetLockCount(), 1);
        // The assignment has to give up the lock on the first material as well as take one on the
        // second. Afterwards both keys lock the second, and the state is counted by the fixture,
        // by b and by a, which makes 3.
        a = b;
        EXPECT_EQ(first.GetObjectInfo()->GetLockCount(), 0);
        EXPECT_EQ(second.GetObjectInfo()->GetLockCount(), 2);
        EXPECT_EQ(w.Count(), 3);
        // A copy-constructed key takes a lock of its own; the closing brace then releases all
        // three.
        ParticleBucketKey c(a);
        EXPECT_EQ(second.GetObjectInfo()->GetLockCount(), 3);
    }
    EXPECT_EQ(second.GetObjectInfo()->GetLockCount(), 0);
}

TEST_F(ParticleTypeGlue, BucketParticlesHoldingTheLastReferencesDestroyTheState) {
    WatchedState w;
    ParticleBucketKey key;
    std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
    ParticleSpawnRecord records[3];
    // The records carry the state without counting it. After the emit the count is 4, one for the
    // fixture and one for each of the three particles, although the records still exist.
    for (ParticleSpawnRecord& r : records) {
        r.mpState = w.state;
        r.mfLifetime = 5.0f;
    }
    bucket->EmitParticles(records, 3);
    ASSERT_EQ(bucket->GetParticleCount(), 3);
    EXPECT_EQ(w.Count(), 4);
    // From here the particles alone keep the state alive, so destroying the bucket must destroy
    // the state too.
    w.hold = nullptr;
    EXPECT_EQ(w.SlotUsers(), 1);
    bucket.reset();
    EXPECT_EQ(w.SlotUsers(), 0);

    // Buckets of every kind answer the render-object interface's description.
    ParticleBucketKey full;
    // The three flags account for 1, 2 and 8 of the mask, and this geometry type supplies the bit
    // of value 4, which together make 15.
    full.mGeometryType = 5;
    full.mbFacing = full.mbRotation3D = full.mbLit = true;
    for (const ParticleBucketKey* k : {&key, &full}) {
        std::unique_ptr<ParticleBucket> b(ParticleBucket::Create(*k, nullptr));
        EXPECT_EQ(b->GetLayoutMask(), k == &key ? 0 : 15);
        EXPECT_EQ(b->GetMetaClassDescription(), GetMetaClassDescription<RenderObjectInterface>());
        // The answered address is that of the interface part of the bucket, matching the
        // description above it. The inner cast matters because a base may lie at another offset
        // than the bucket itself.
        EXPECT_EQ(b->GetObject(), static_cast<void*>(static_cast<RenderObjectInterface*>(b.get())));
    }
}

template <int32_t N>
void CheckEntryArray() {
    SCOPED_TRACE(N);
    // True when the bit of value 2 is set: masks 2, 3, 6, 7, 10, 11, 14 and 15. These are the
    // entries whose orientations are checked and whose storage must lie on 16 bytes.
    constexpr bool kOrientations = N % 4 >= 2;
    WatchedState w;
    EXPECT_EQ(GetMetaClassDescription<DCArray<ParticleBucketEntry<N>>>()->mTypeName,
              std::string("class DCArray<struct ParticleBucketImpl<") + std::to_string(N) + ">::ParticleEntry>");
    DCArray<ParticleBucketEntry<N>> entries = EntriesOf<N>(w.state, 5);
    EXPECT_EQ(w.Count(), 6);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entries.GetData()) % (kOrientations ? 16 : 8), 0u);
    {
        // Five more references for the copy bring 6 to 11. Assigning over the copy drops its five
        // and takes five again, so the count has to stay at 11.
        DCArray<ParticleBucketEntry<N>> copy(entries);
        EXPECT_EQ(w.Count(), 11);
        copy = entries;
        EXPECT_EQ(w.Count(), 11);
    }
    EXPECT_EQ(w.Count(), 6);
    // Removing the last drops it; an empty array is left alone.
    entries.RemoveElement(4);
    EXPECT_EQ(entries.GetSize(), 4);
    EXPECT_EQ(w.Count(), 5);
    EXPECT_EQ(entries[3].mPosition.x, 3.0f);
    // Removing the first entry moves the others down, so the entry numbered 1 is now in front. One
    // reference goes with the removed entry, leaving the fixture's and those of three entries.
    entries.RemoveElement(0);
    EXPECT_EQ(entries[0].mPosition.x, 1.0f);
    EXPECT_EQ(w.Count(), 4);
    // Without a value an element goes back to the constructed entry.
    entries[1].mColor[3] = 0.25f;
    entries[1].mOrientation = Quaternion{0.0f, 1.0f, 0.0f, 0.0f};
    // A null value resets the entry: its state reference is released, 4 to 3, and the alpha and
    // the orientation changed just above must be back at their constructed values.
    entries.SetElement(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(w.Count(), 3);
    ExpectConstructedEntry(entries[1], kOrientations);
    // The description's type functions: the constructed entry, a counted copy.
    MetaClassDescription* d = GetMetaClassDescription<ParticleBucketEntry<N>>();
    auto* made = static_cast<ParticleBucketEntry<N>*>(d->New());
    ASSERT_NE(made, nullptr);
    ExpectConstructedEntry(*made, kOrientations);
    // What New made is given back through the same description. The call after it shows that
    // Delete accepts null.
    d->Delete(made);
    d->Delete(nullptr);
    // Raw memory, aligned for the strictest entry. CopyConstruct must build the entry without
    // reading what the block held before, and Destroy must release the reference without freeing
    // the block: 3 goes to 4 and back to 3.
    alignas(16) unsigned char block[sizeof(ParticleBucketEntry<N>)];
    d->CopyConstruct(block, &entries[0]);
    EXPECT_EQ(w.Count(), 4);
    d->Destroy(block);
    EXPECT_EQ(w.Count(), 3);
    // Two entries are left at this point, so clearing takes the count from 3 to the fixture's own
    // 1.
    entries.ClearElements();
    EXPECT_EQ(w.Count(), 1);
    DCArray<ParticleBucketEntry<N>> empty;
    empty.RemoveElement(0);
    EXPECT_EQ(empty.GetSize(), 0);
}

template <int32_t... N>
void CheckEntryArrays(std::integer_sequence<int32_t, N...>) {
    (CheckEntryArray<N>(), ...);
}

TEST_F(ParticleTypeGlue, EntryArraysCountTheirStatesForEveryMask) {
    // The mask is a template argument and must be known at compile time, so the sixteen checks
    // come from expanding an integer sequence over 0 to 15 and not from a loop.
    CheckEntryArrays(std::make_integer_sequence<int32_t, 16>{});
}

// A bucket of mask N holds its particles in the counted entry array of N: its
// emitted particles count the state, a copy of the bucket's array counts it
// again per entry, the array stores a count and empty entries, and once the
// bucket has gone the copy holding the last references destroys the state.
template <int32_t N>
void CheckBucketArray() {
    SCOPED_TRACE(N);
    static_assert(std::is_same_v<typename ParticleBucketImpl<N>::ParticleEntry, ParticleBucketEntry<N>>);
    WatchedState w;
    ParticleBucketKey key;
    // Builds the key whose bucket gets mask N: facing is 1, 3D rotation 2, strip geometry 4 and
    // lighting 8. For N = 6 that is a rotating strip, neither facing nor lit.
    key.mbFacing = (N & 1) != 0;
    key.mbRotation3D = (N & 2) != 0;
    if (N & 4) key.mGeometryType = EnumParticleGeometryType::eParticleGeometry_Strip;
    key.mbLit = (N & 8) != 0;
    std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(key, nullptr));
    // Must hold before the cast below, which is not checked at run time: the cast is valid only if
    // Create chose the implementation of exactly this mask.
    ASSERT_EQ(bucket->GetLayoutMask(), N);
    auto& impl = static_cast<ParticleBucketImpl<N>&>(*bucket);
    ParticleSpawnRecord records[4];
    for (int32_t i = 0; i < 4; ++i) {
        records[i].mpState = w.state;
        records[i].mfLifetime = 5.0f;
        records[i].mPosition = Vector3{float(i), 0.0f, 0.0f};
    }
    bucket->EmitParticles(records, 4);
    const DCArray<ParticleBucketEntry<N>>& entries = impl.GetEntries();
    ASSERT_EQ(entries.GetSize(), 4);
    EXPECT_EQ(w.Count(), 5);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entries.GetData()) % (N % 4 >= 2 ? 16 : 8), 0u);
    // Lives on the heap so that it can outlast the bucket and be destroyed at a chosen moment. Its
    // four references raise the count from 5 to 9.
    auto copy = std::make_unique<DCArray<ParticleBucketEntry<N>>>(entries);
    EXPECT_EQ(copy->GetCapacity(), entries.GetCapacity());
    EXPECT_EQ(w.Count(), 9);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*copy)[i].mpEmitter.get(), w.state);
        EXPECT_EQ((*copy)[i].mPosition, entries[i].mPosition);
    }
    // Stored: the count and empty entries, which come back constructed.
    const Bytes stored = WriteValue(impl.GetEntriesForTest());
    DCArray<ParticleBucketEntry<N>> read;
    ASSERT_EQ(ReadValue(stored, read), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 4);
    for (const auto& e : read)
        ExpectConstructedEntry(e, N % 4 >= 2);
    // Reading back adds no references, because the stored entries carry no state.
    EXPECT_EQ(w.Count(), 9);
    // The emitter's particles go, then the bucket: the copy holds the state.
    bucket->RemoveParticlesOf(w.state);
    EXPECT_EQ(bucket->GetParticleCount(), 0);
    // The bucket let go of its four particles, 9 to 5; the fixture's reference and the four of the
    // copy remain.
    EXPECT_EQ(w.Count(), 5);
    bucket.reset();
    // The bucket and the fixture are out of the way, so the copy alone keeps the state. It is
    // still alive on the next line and gone once the copy is reset.
    w.hold = nullptr;
    EXPECT_EQ(w.SlotUsers(), 1);
    copy.reset();
    EXPECT_EQ(w.SlotUsers(), 0);
}

template <int32_t... N>
void CheckBucketArrays(std::integer_sequence<int32_t, N...>) {
    (CheckBucketArray<N>(), ...);
}

TEST_F(ParticleTypeGlue, BucketsHoldTheirParticlesInTheCountedArrayOfTheirMask) {
    CheckBucketArrays(std::make_integer_sequence<int32_t, 16>{});
}

// The computed value of a properties handle holds two handles; released,
// both references go and its pool gets the block back (a holder in the
// caller's memory only lets go of the handles).
TEST_F(ParticleTypeGlue, ComputedPropertiesHandlesReleaseBothValues) {
    using Holder = ComputedValueDerived<Handle<ParticleProperties>>;
    // The pool that serves blocks of the holder's size. Its used bytes, read before and after each
    // round, show whether a block was kept.
    ObjectPool* pool = ObjectPool::FindForSize(int(sizeof(Holder)));
    ASSERT_NE(pool, nullptr);
    const Handle<ParticleProperties> value(Symbol("glue_computed_value.particle"));
    const Handle<ParticleProperties> additive(Symbol("glue_computed_additive.particle"));
    alignas(16) unsigned char buffer[sizeof(Holder)];
    for (const bool inBuffer : {false, true}) {
        SCOPED_TRACE(inBuffer);
        const int64_t usedBefore = pool->GetUsedBytes();
        // The last two fields offer the caller's memory and its size. With null and 0 the holder
        // has to be allocated; with the buffer, which fits it exactly, it must be built in place.
        CreateComputedValueRequest request{nullptr, nullptr, inBuffer ? buffer : nullptr,
                                           inBuffer ? int32_t(sizeof(Holder)) : 0};
        Handle<ParticleProperties> object;
        ASSERT_EQ(Perform(object, MetaOperation_CreateComputedValue, &request), eMetaOp_Succeed);
        ASSERT_NE(request.mpValue, nullptr);
        EXPECT_EQ(static_cast<void*>(request.mpValue) == buffer, inBuffer);
        EXPECT_EQ(request.mpValue->GetValueClassDescription(), GetMetaClassDescription<Handle<ParticleProperties>>());
        auto* held = static_cast<AnimatedValueResult<Handle<ParticleProperties>>*>(request.mpValue->GetResult());
        EXPECT_TRUE(held->mValue.IsEmpty());
        EXPECT_TRUE(held->mAdditiveValue.IsEmpty());
        held->mValue = value;
        held->mAdditiveValue = additive;
        // Read after the handles were stored, so these counts include the holder's references and
        // must fall by exactly one. The two handles of the test keep the records alive for the
        // reading afterwards.
        const int32_t valueRefs = value.GetObjectInfo()->GetRefCount();
        const int32_t additiveRefs = additive.GetObjectInfo()->GetRefCount();
        // The extra flag tells the release that the block belongs to the caller. Without it the
        // stack buffer would be treated like a pool block.
        request.mpValue->Release(ComputedValueBase::kRelease_Free |
                                 (inBuffer ? ComputedValueBase::kRelease_CallersMemory : 0u));
        EXPECT_EQ(value.GetObjectInfo()->GetRefCount(), valueRefs - 1);
        EXPECT_EQ(additive.GetObjectInfo()->GetRefCount(), additiveRefs - 1);
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore);
    }
}

TEST_F(ParticleTypeGlue, EntryArrayCopiesOnFourThreadsLeaveTheCountWhereItWas) {
    WatchedState w;
    // Shared by all the threads and only read by them. The state's count is what they change
    // together: each pass adds 64 references, drops one with the removed entry and the other 63
    // with the copy.
    const DCArray<ParticleBucketEntry<3>> source = EntriesOf<3>(w.state, 64);
    const int32_t before = w.Count();
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < 4; ++t)
        threads.emplace_back([&source] {
            for (int32_t i = 0; i < 200; ++i) {
                DCArray<ParticleBucketEntry<3>> copy(source);
                copy.RemoveElement(i % 64);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Read after the joins, when no thread can still change it. The 800 copies made 51200
    // additions and as many removals, so an update lost between threads would most likely leave
    // another number than the starting 65.
    EXPECT_EQ(w.Count(), before);
}

TEST_F(ParticleTypeGlue, ParameterArraysConnectionsAndSets) {
    // The parameter records as their descriptions make them.
    auto* shape = static_cast<ParticleCollisionSphereParamsRecord*>(
        GetMetaClassDescription<ParticleCollisionSphereParamsRecord>()->New());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->mMatrix, Matrix4());
    EXPECT_EQ(shape->mPosition, Vector3{});
    EXPECT_EQ(shape->mExtents, Vector3{});
    EXPECT_EQ(shape->mRestitution, 0.0f);
    GetMetaClassDescription<ParticleCollisionSphereParamsRecord>()->Delete(shape);
    auto* attractor =
        static_cast<ParticleAttractorParams*>(GetMetaClassDescription<ParticleAttractorParams>()->New());
    ASSERT_NE(attractor, nullptr);
    EXPECT_EQ(attractor->mInvRadius, 0.0f);
    GetMetaClassDescription<ParticleAttractorParams>()->Delete(attractor);
    DCArray<ParticleCollisionBoxParamsRecord> boxes;
    // Adding without a value gives a default element, and the first one brings the capacity from 0
    // to 4. The storage of these records must lie on 16 bytes.
    boxes.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(boxes.GetCapacity(), 4);
    EXPECT_EQ(boxes[0].mMatrix, Matrix4());
    EXPECT_EQ(boxes[0].mRestitution, 0.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(boxes.GetData()) % 16, 0u);
    // Copying a container whose capacity exceeds its size keeps the capacity.
    DCArray<ParticleKillPlaneParams> planes;
    for (int32_t i = 0; i < 5; ++i)
        planes.AddDefault()->mCounterIndex = i;
    // The fifth element did not fit in 4, so the capacity doubled to 8. The copy below keeps the 8
    // although it holds only 5.
    ASSERT_EQ(planes.GetCapacity(), 8);
    const DCArray<ParticleKillPlaneParams> planesCopy(planes);
    EXPECT_EQ(planesCopy.GetCapacity(), 8);
    EXPECT_EQ(planesCopy.GetSize(), 5);
    EXPECT_EQ(planesCopy[4].mCounterIndex, 4);
    // Growth: 0 to 4, a full 8 to 16; with no memory nothing is written.
    for (int32_t i = 0; i < 3; ++i)
        planes.AppendDefault();
    // Five and three elements fill the array exactly, without growth, so the next append is the
    // one that needs memory.
    EXPECT_EQ(planes.GetCapacity(), 8);
    // The refusal covers nothing but the call under test. The result is kept and checked after
    // memory is allowed again, because the test framework may allocate as well.
    memory_hooks::SetThreadRefusesAllocations(true);
    ParticleKillPlaneParams* refused = planes.AppendDefault();
    memory_hooks::SetThreadRefusesAllocations(false);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(planes.GetSize(), 8);
    EXPECT_EQ(planes.GetCapacity(), 8);
    ASSERT_NE(planes.AppendDefault(), nullptr);
    EXPECT_EQ(planes.GetCapacity(), 16);
    EXPECT_EQ(planes[8].mCounterIndex, 0);
    DCArray<ParticleBucketEntry<2>> fresh;
    ASSERT_NE(fresh.AppendDefault(), nullptr);
    EXPECT_EQ(fresh.GetCapacity(), 4);
    ExpectConstructedEntry(fresh[0], true);
    // A parameter array stores its count and empty objects.
    DCArray<ParticleAttractorParams> attractors;
    attractors.AddDefault()->mStrength = 3.0f;
    DCArray<ParticleAttractorParams> attractorsBack;
    ASSERT_EQ(ReadValue(WriteValue(attractors), attractorsBack), eMetaOp_Succeed);
    ASSERT_EQ(attractorsBack.GetSize(), 1);
    // The strength of 3 does not come back: the stored form holds the number of elements but none
    // of their fields.
    EXPECT_EQ(attractorsBack[0].mStrength, 0.0f);

    // Equivalence: empty against empty, then sizes, then elements.
    EXPECT_TRUE(Equal(DCArray<ParticleKillPlaneParams>(), DCArray<ParticleKillPlaneParams>()));
    EXPECT_TRUE(Equal(Set<Color>(), Set<Color>()));
    EXPECT_FALSE(Equal(planesCopy, DCArray<ParticleKillPlaneParams>()));
    EXPECT_TRUE(Equal(planesCopy, planesCopy));
    DCArray<ParticleKillPlaneParams> planesChanged(planesCopy);
    // The copy differs in a single float of one element, so sizes alone cannot decide the
    // comparison.
    planesChanged[2].mPlane[1] = 0.5f;
    EXPECT_FALSE(Equal(planesCopy, planesChanged));

    // A full connection array of capacity 0 grows to 4 with the defaults.
    DCArray<ParticlePropConnect> connects;
    connects.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(connects.GetSize(), 1);
    EXPECT_EQ(connects.GetCapacity(), 4);
    EXPECT_EQ(connects[0], ParticlePropConnect{});
    EXPECT_EQ(connects[0].mModType, 1);
    EXPECT_EQ(connects[0].mDriveType, 3);
    EXPECT_EQ(connects[0].mModMax, 1.0f);
    EXPECT_EQ(connects[0].mDriveMax, 1.0f);
    EXPECT_FALSE(connects[0].mInvert);
    // A second element away from the defaults, so that a read which merely made default elements
    // would fail.
    ParticlePropConnect second{5, 0.5f, 2.0f, 9, -1.0f, 4.0f, true};
    connects.AddElement(1, nullptr, &second, nullptr);
    DCArray<ParticlePropConnect> connectsBack;
    ASSERT_EQ(ReadValue(WriteValue(connects), connectsBack), eMetaOp_Succeed);
    ASSERT_EQ(connectsBack.GetSize(), 2);
    EXPECT_EQ(connectsBack[0], connects[0]);
    EXPECT_EQ(connectsBack[1], second);
    // A reader that cannot grow the array answers 3 and adds nothing.
    {
        // The bytes and the reader are made before memory is refused, so the refusal meets the
        // growth of the array and not the preparation.
        golden::Reader reader(WriteValue(connects));
        DCArray<ParticlePropConnect> starved;
        memory_hooks::SetThreadRefusesAllocations(true);
        const int32_t result = Perform(starved, MetaOperation_Serialize, &reader.Stream());
        memory_hooks::SetThreadRefusesAllocations(false);
        EXPECT_EQ(result, eMetaOp_OutOfMemory);
        EXPECT_EQ(starved.GetSize(), 0);
    }

    // Colours: alpha takes no part in the order; removal past the end does nothing.
    Set<Color> colors;
    // A set cannot hold two colours that differ in alpha alone, so two distinct reds are stored
    // and the 2 is then patched to 1 in the bytes. The reader meets a duplicate and keeps the
    // first, which is seen by its alpha of 0.5.
    colors.insert(Color{1.0f, 0.0f, 0.0f, 0.5f});
    colors.insert(Color{2.0f, 0.0f, 0.0f, 1.0f});
    Bytes stored = WriteValue(colors);
    const float two = 2.0f, one = 1.0f;
    Replace(stored, &two, &one, sizeof(float));
    Set<Color> colorsBack;
    ASSERT_EQ(ReadValue(stored, colorsBack), eMetaOp_Succeed);
    ASSERT_EQ(colorsBack.size(), 1u);
    EXPECT_EQ(colorsBack.begin()->a, 0.5f);
    // With one element, 1 is just past the end and -1 lies before the start; neither may remove
    // anything.
    colorsBack.RemoveElement(1);
    colorsBack.RemoveElement(-1);
    EXPECT_EQ(colorsBack.size(), 1u);
    // No value means the default colour, opaque black. The order of the set decides its place, so
    // it comes before the red.
    colorsBack.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(colorsBack.size(), 2u);
    EXPECT_EQ(colorsBack.begin()->a, 1.0f);  // (0, 0, 0, 1) sorts first
    colorsBack.RemoveElement(0);
    EXPECT_EQ(colorsBack.begin()->r, 1.0f);
    Set<Color> noColors;
    noColors.RemoveElement(0);
    EXPECT_TRUE(noColors.empty());

    // Meshes: a name stored twice is one element.
    Set<Handle<D3DMesh>> meshes;
    meshes.insert(Handle<D3DMesh>(Symbol("glue_a.d3dmesh")));
    meshes.insert(Handle<D3DMesh>(Symbol("glue_b.d3dmesh")));
    Bytes meshBytes = WriteValue(meshes);
    const uint64_t a = Symbol("glue_a.d3dmesh").GetCRC(), b = Symbol("glue_b.d3dmesh").GetCRC();
    // Patches the name hash of the second mesh to that of the first, giving a stream that names
    // one mesh twice, which a set could not have written itself.
    Replace(meshBytes, &b, &a, sizeof(uint64_t));
    Set<Handle<D3DMesh>> meshesBack;
    ASSERT_EQ(ReadValue(meshBytes, meshesBack), eMetaOp_Succeed);
    ASSERT_EQ(meshesBack.size(), 1u);
    EXPECT_EQ(meshesBack.begin()->GetObjectName(), Symbol("glue_a.d3dmesh"));
}

TEST_F(ParticleTypeGlue, PropertiesCopiesOwnTheirSamplesAndReleaseOnlyTheirOwn) {
    auto* source = new ParticleProperties();
    source->mName = "glue.particle";
    // Points into the array of the source, so it may be used only until the source is cleared
    // further down.
    ParticleProperties::Animation* rise = source->mAnimations.AddDefault();
    rise->mName = Symbol("rise");
    rise->mDataFlags = Flags(ParticleProperties::eData_Samples);
    rise->mpSamples = new ParticlePropertySamples();
    ASSERT_TRUE(rise->mpSamples->Allocate(2));
    // Marks the second and last sample, so that a copy which took over only the first would be
    // noticed.
    rise->mpSamples->GetData()[1].mValues[3] = 9.0f;
    source->mAnimations.AddDefault()->mName = Symbol("bare");  // no samples, no chore
    // Bits 0 and 2 stand for the two texture slots that are filled next.
    source->mTextureFlags = Flags(0b0101);
    source->mpTextures[0] = new K7Texture();
    source->mpTextures[2] = new K7Texture();

    MetaClassDescription* d = GetMetaClassDescription<ParticleProperties>();
    alignas(16) unsigned char block[sizeof(ParticleProperties)];
    d->CopyConstruct(block, source);
    auto* copy = reinterpret_cast<ParticleProperties*>(block);
    ASSERT_EQ(copy->GetAnimationCount(), 2);
    ASSERT_NE(copy->mAnimations[0].mpSamples, nullptr);
    // The copy must have samples of its own. With a shared pointer, destroying the copy would free
    // what the source still uses.
    EXPECT_NE(copy->mAnimations[0].mpSamples, rise->mpSamples);
    EXPECT_EQ(copy->mAnimations[0].mpSamples->GetCount(), 2);
    EXPECT_EQ(copy->mAnimations[0].mpSamples->GetData()[1].mValues[3], 9.0f);
    EXPECT_EQ(copy->GetTexture(0), nullptr);  // the textures stay the source's
    // The copy has neither textures nor flags for them, so destroying it releases none that the
    // source still holds.
    EXPECT_EQ(copy->mTextureFlags.mFlags, 0u);
    d->Destroy(copy);
    // The copy is gone by now; the source's samples must still be readable and unchanged.
    EXPECT_EQ(rise->mpSamples->GetData()[1].mValues[3], 9.0f);

    // The release: both textures, the flags, the samples; the bare
    // animation only lets its handle go.
    source->Clear();
    EXPECT_EQ(source->GetTexture(0), nullptr);
    EXPECT_EQ(source->GetTexture(2), nullptr);
    EXPECT_EQ(source->mTextureFlags.mFlags, 0u);
    EXPECT_EQ(source->GetAnimationCount(), 0);
    // Runs on a resource that was already cleared, so nothing released above may be released a
    // second time.
    d->Delete(source);
    d->Delete(nullptr);
    GetMetaClassDescription<ParticlePropertySamples>()->Delete(nullptr);

    // A count member set from outside: the writer reads no sample it does
    // not hold and stores zero samples in their place.
    struct SampleCase {
        int32_t allocated, told, readBack;
    };
    // Count held, count claimed, count read back. With 2 held and 5 claimed, the two real samples
    // are followed by three of zeros; with 3 held and 1 claimed, one is stored; a claim of -4 is
    // stored as none.
    const SampleCase sampleCases[] = {{0, 7, 7}, {2, 5, 5}, {3, 1, 1}, {2, -4, 0}};
    for (const SampleCase& c : sampleCases) {
        ParticlePropertySamples samples;
        ASSERT_TRUE(samples.Allocate(c.allocated));
        // With nothing allocated there is no first sample to mark, and the one read back must then
        // be 0.
        if (c.allocated > 0) samples.GetData()[0].mValues[0] = 4.0f;
        samples.mSampleCount = c.told;
        ParticlePropertySamples back;
        ASSERT_EQ(ReadValue(WriteValue(samples), back), eMetaOp_Succeed) << c.told;
        EXPECT_EQ(back.GetCount(), c.readBack) << c.told;
        if (c.readBack > 0) {
            EXPECT_EQ(back.GetData()[0].mValues[0], c.allocated > 0 ? 4.0f : 0.0f);
        }
        // Looks at the last value of the last added sample, so the filling with zeros has to reach
        // the very end.
        if (c.readBack > c.allocated) {
            EXPECT_EQ(back.GetData()[c.readBack - 1].mValues[11], 0.0f);
        }
        // Writing must leave the claimed count as it was, even where fewer samples were held.
        EXPECT_EQ(samples.mSampleCount, c.told);
    }
}

TEST_F(ParticleTypeGlue, PropertiesHandlesFromNamesTextAndStreams) {
    // A name no record has yet makes the record without loading.
    Handle<ParticleProperties> fresh(Symbol("glue_never_loaded.particle"));
    ASSERT_NE(fresh.GetObjectInfo(), nullptr);
    EXPECT_FALSE(fresh.GetObjectInfo()->IsLoaded());
    EXPECT_EQ(fresh.GetObjectInfo()->GetLoadedObject(), nullptr);
    EXPECT_EQ(fresh.GetTypeDescription(), GetMetaClassDescription<ParticleProperties>());

    struct Case {
        const char* text;
        const char* after;
        int32_t result;
        const char* name;  // null: empty handle
    };
    // A text without an extension gets the extension added to the text itself. The text with the
    // leading space means no object and succeeds. An extension of another resource type fails and
    // leaves the text alone, but the handle still ends up empty.
    const Case cases[] = {
        {"smoke", "smoke.particle", eMetaOp_Succeed, "smoke.particle"},
        {"smoke.particle", "smoke.particle", eMetaOp_Succeed, "smoke.particle"},
        {" (empty)", " (empty)", eMetaOp_Succeed, nullptr},
        {"body.d3dmesh", "body.d3dmesh", eMetaOp_Fail, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with a name, so the rows that expect an empty handle show that the old name was
        // really dropped.
        Handle<ParticleProperties> h(Symbol("glue_kept.particle"));
        String text(c.text);
        EXPECT_EQ(Perform(h, MetaOperation_FromString, &text), c.result);
        EXPECT_EQ(std::string(text.c_str()), c.after);
        if (c.name)
            EXPECT_EQ(h.GetObjectName(), Symbol(c.name));
        else
            EXPECT_TRUE(h.IsEmpty());
    }

    // From a handle the name carries over, typed as particle properties; from
    // text the address the text names.
    Handle<ParticleProperties> flame(Symbol("glue_flame.particle"));
    ConvertFromRequest fromHandle{&flame, GetMetaClassDescription<Handle<ParticleProperties>>()};
    Handle<ParticleProperties> converted;
    ASSERT_EQ(Perform(converted, MetaOperation_ConvertFrom, &fromHandle), eMetaOp_Succeed);
    // Compares the records and not just the names: both handles must refer to one and the same
    // object.
    EXPECT_EQ(converted.GetObjectInfo(), flame.GetObjectInfo());
    const String flameText("glue_flame.particle");
    ConvertFromRequest fromText{&flameText, GetMetaClassDescription<String>()};
    Handle<ParticleProperties> convertedText;
    ASSERT_EQ(Perform(convertedText, MetaOperation_ConvertFrom, &fromText), eMetaOp_Succeed);
    EXPECT_EQ(convertedText.GetObjectName(), Symbol("glue_flame.particle"));
    EXPECT_EQ(convertedText.GetTypeDescription(), GetMetaClassDescription<ParticleProperties>());

    // Version 4 streams hold the name as text, version 5 and JSON as a Symbol.
    const char* name = "glue_torch.particle";
    Handle<ParticleProperties> torch{Symbol(name)};
    // The same name in both stored forms, as text for version 4 and as the 64-bit hash of the
    // symbol for version 5. Each has to lead to the record that the torch handle already refers
    // to.
    golden::Reader old(golden::Text(name), 4), current(golden::U64(Symbol(name).GetCRC()), 5);
    Handle<ParticleProperties> fromOld, fromCurrent, fromJson;
    ASSERT_EQ(Perform(fromOld, MetaOperation_Serialize, &old.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(Perform(fromCurrent, MetaOperation_Serialize, &current.Stream()), eMetaOp_Succeed);
    ASSERT_EQ(golden::ReadJson(golden::WrittenJson(torch), fromJson), eMetaOp_Succeed);
    EXPECT_EQ(fromOld.GetObjectInfo(), torch.GetObjectInfo());
    EXPECT_EQ(fromCurrent.GetObjectInfo(), torch.GetObjectInfo());
    EXPECT_EQ(fromJson.GetObjectInfo(), torch.GetObjectInfo());
}

TEST_F(ParticleTypeGlue, DelegatesCompareByArgumentTypeAndCopyTheKey) {
    ParticleEmitter emitter;
    std::unique_ptr<FunctionBase> colors(MakeMethodDelegate(&emitter, &ParticleEmitter::SetColorsKey));
    // A second delegate for the same object and method. It is a separate object, so its equality
    // with the first has to come from what it calls and not from its address.
    std::unique_ptr<FunctionBase> colorsAgain(MakeMethodDelegate(&emitter, &ParticleEmitter::SetColorsKey));
    std::unique_ptr<FunctionBase> properties(MakeMethodDelegate(&emitter, &ParticleEmitter::SetPropertiesKey));
    std::unique_ptr<FunctionBase> connects(MakeMethodDelegate(&emitter, &ParticleEmitter::ApplyPropConnects));
    LodListener listener;
    std::unique_ptr<FunctionBase> lod(MakeMethodDelegate(&listener, &LodListener::Take));
    std::unique_ptr<FunctionBase> transform(MakeMethodDelegate(&listener, &LodListener::TakeTransform));
    ASSERT_TRUE(colors && colorsAgain && properties && connects && lod && transform);
    struct Case {
        FunctionBase* delegate;
        MetaClassDescription* argument;
    };
    const Case cases[] = {
        {colors.get(), GetMetaClassDescription<Set<Color>>()},
        {properties.get(), GetMetaClassDescription<Handle<ParticleProperties>>()},
        {connects.get(), GetMetaClassDescription<DCArray<ParticlePropConnect>>()},
        {lod.get(), GetMetaClassDescription<ParticleLODKey>()},
        {transform.get(), GetMetaClassDescription<Transform>()},
    };
    // Compares each pair in both directions. Two different rows must not be equal, and a row must
    // be equal to itself, which is what comparing the addresses of a and b expresses.
    for (const Case& a : cases) {
        EXPECT_EQ(a.delegate->GetArgClassDescription(), a.argument) << a.argument->mTypeName;
        for (const Case& b : cases)
            EXPECT_EQ(a.delegate->IsEqual(b.delegate), &a == &b) << a.argument->mTypeName;
    }
    EXPECT_TRUE(colors->IsEqual(colorsAgain.get()));
    // The listener gets a copy of the key.
    ParticleLODKey key{0.5f, 2.0f, 3.0f, 4.0f};
    // The argument travels as an untyped pointer along with its description. The listener must
    // have seen the values as sent, while the key here keeps its 0.5.
    lod->Invoke1(&key, GetMetaClassDescription<ParticleLODKey>());
    EXPECT_EQ(listener.seen, key);
    EXPECT_EQ(key.mCountScale, 0.5f);
}

TEST_F(ParticleTypeGlue, NewGivesTheDefaultObjectOrNullWhenTheHeapRefuses) {
    auto* lod = static_cast<ParticleLODKey*>(GetMetaClassDescription<ParticleLODKey>()->New());
    ASSERT_NE(lod, nullptr);
    EXPECT_EQ(*lod, (ParticleLODKey{1.0f, 1.0f, 1.0f, 1.0f}));
    GetMetaClassDescription<ParticleLODKey>()->Delete(lod);
    auto* connect = static_cast<ParticlePropConnect*>(GetMetaClassDescription<ParticlePropConnect>()->New());
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(*connect, ParticlePropConnect{});
    GetMetaClassDescription<ParticlePropConnect>()->Delete(connect);
    auto* array = static_cast<DCArray<ParticleBucketEntry<6>>*>(
        GetMetaClassDescription<DCArray<ParticleBucketEntry<6>>>()->New());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetSize(), 0);
    // A new array owns no memory; the first element brings the capacity to 4, and Delete then has
    // a filled array to release.
    EXPECT_EQ(array->GetCapacity(), 0);
    array->AddDefault();
    EXPECT_EQ(array->GetCapacity(), 4);
    GetMetaClassDescription<DCArray<ParticleBucketEntry<6>>>()->Delete(array);
    auto* animation = static_cast<ParticleProperties::Animation*>(
        GetMetaClassDescription<ParticleProperties::Animation>()->New());
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->mName.IsEmpty());
    EXPECT_EQ(animation->mpSamples, nullptr);
    EXPECT_TRUE(animation->mhEmbeddedChore.IsEmpty());
    GetMetaClassDescription<ParticleProperties::Animation>()->Delete(animation);

    // The constraint parameters and the particle IK module: their default objects.
    auto* parameters = static_cast<AnimationConstraintParameters*>(
        GetMetaClassDescription<AnimationConstraintParameters>()->New());
    ASSERT_NE(parameters, nullptr);
    {
        // A plainly constructed object gives the expected values, so the loops show that New runs
        // the same constructor. The literal checks after them pin the values themselves for a few
        // members.
        const AnimationConstraintParameters defaults;
        // Pointers to members let one loop compare the same field in both objects. A new field has
        // to be added to this list to be covered.
        const float AnimationConstraintParameters::*const values[] = {
            &AnimationConstraintParameters::mUseAnimationConstraints,
            &AnimationConstraintParameters::mUseSpineEcho,
            &AnimationConstraintParameters::mLockToAnimLeftWrist,
            &AnimationConstraintParameters::mLockToAnimRightWrist,
            &AnimationConstraintParameters::mLockToNodeLeftWrist,
            &AnimationConstraintParameters::mLockToNodeRightWrist,
            &AnimationConstraintParameters::mUseLimitConstraints,
            &AnimationConstraintParameters::mUseBoneLengthConstraints,
        };
        for (const auto value : values)
            EXPECT_EQ(parameters->*value, defaults.*value);
        const Transform AnimationConstraintParameters::*const offsets[] = {
            &AnimationConstraintParameters::mLockToAnimLeftWristOffset,
            &AnimationConstraintParameters::mLockToAnimRightWristOffset,
            &AnimationConstraintParameters::mLockToNodeLeftWristOffset,
            &AnimationConstraintParameters::mLockToNodeRightWristOffset,
        };
        for (const auto offset : offsets) {
            EXPECT_EQ((parameters->*offset).mTrans, Vector3{});
            EXPECT_TRUE(IsIdentity((parameters->*offset).mRot));
        }
        EXPECT_EQ(parameters->mUseSpineEcho, 0.5f);
        EXPECT_TRUE(parameters->mAlternateSpineLink);
        EXPECT_EQ(parameters->mpAgent.get(), nullptr);
    }
    GetMetaClassDescription<AnimationConstraintParameters>()->Delete(parameters);
    auto* ik = static_cast<ParticleInverseKinematics*>(GetMetaClassDescription<ParticleInverseKinematics>()->New());
    ASSERT_NE(ik, nullptr);
    EXPECT_EQ(ik->mpSkeletonInstance, nullptr);
    EXPECT_EQ(ik->mpController.get(), nullptr);
    EXPECT_EQ(ik->mpPropertySet, nullptr);
    EXPECT_EQ(ik->GetOwnDescription(), GetMetaClassDescription<ParticleInverseKinematics>());
    // Answers the start of the complete object, which must be the address that New returned.
    EXPECT_EQ(ik->GetMostDerivedObject(), static_cast<void*>(ik));
    GetMetaClassDescription<ParticleInverseKinematics>()->Delete(ik);

    // The joint keys: every described member at its default.
    MetaClassDescription* const keys[] = {
        GetMetaClassDescription<BallJointKey>(),           GetMetaClassDescription<BallTwistJointKey>(),
        GetMetaClassDescription<HingeJointKey>(),          GetMetaClassDescription<LinkedBallTwistJointKey>(),
        GetMetaClassDescription<PivotJointKey>(),          GetMetaClassDescription<PlaceableBallTwistJointKey>(),
        GetMetaClassDescription<RootKey>(),
    };
    for (MetaClassDescription* d : keys) {
        SCOPED_TRACE(d->mTypeName);
        const bool linked = d == GetMetaClassDescription<LinkedBallTwistJointKey>();
        void* made = d->New();
        ASSERT_NE(made, nullptr);
        int32_t checked = 0;
        // Walks the described members and reads each at its offset in the new object, choosing the
        // expected value by type and name. A member added to a description is therefore checked
        // without a change here, and fails if its default does not follow these rules.
        for (MetaMemberDescription* m = d->mFirstMember; m; m = m->mNextMember) {
            if (m->mFlags & 0x10) continue;  // a base class
            const std::string name = m->mName;
            const char* at = static_cast<const char*>(made) + m->mOffset;
            SCOPED_TRACE(name);
            if (m->mMemberType == GetMetaClassDescription<bool>()) {
                // One switch is on by default, the one for the bone length constraint; any other
                // bool must be off.
                EXPECT_EQ(*reinterpret_cast<const bool*>(at), name == "mBoneLengthConstraint__Enabled");
            } else if (m->mMemberType == GetMetaClassDescription<float>()) {
                const bool limit = name.find("MaxVelocity") != std::string::npos ||
                                   name.find("MaxAcceleration") != std::string::npos ||
                                   name.find("AngularVelocity") != std::string::npos ||
                                   name.find("AngularAcceleration") != std::string::npos;
                const bool mobility = name.find("Mobility") != std::string::npos;
                // Velocity and acceleration limits start at -1, mobilities at 1 and other floats
                // at 0. The limit is tested first, so a name that matched both would be expected
                // at -1.
                EXPECT_EQ(*reinterpret_cast<const float*>(at), limit ? -1.0f : mobility ? 1.0f : 0.0f);
            } else {
                const bool parentFrame = linked && name == "mRotationConstraint_ReferenceFrame";
                // Whatever is neither bool nor float is read as a 32-bit integer and must be 0,
                // except for the reference frame of the linked joint, which starts at 2.
                EXPECT_EQ(*reinterpret_cast<const int32_t*>(at), parentFrame ? 2 : 0);
            }
            ++checked;
        }
        // A description without members would pass the loop unchecked, so at least one must have
        // been compared.
        EXPECT_GT(checked, 0);
        d->Delete(made);
    }

    // With the heap refusing, New answers null.
    MetaClassDescription* const refused[] = {
        GetMetaClassDescription<ParticleLODKey>(),
        GetMetaClassDescription<ParticlePropConnect>(),
        GetMetaClassDescription<ParticleBucketEntry<3>>(),
        GetMetaClassDescription<ParticleCollisionBoxParamsRecord>(),
        GetMetaClassDescription<ParticleKillPlaneParams>(),
        GetMetaClassDescription<DCArray<ParticleBucketEntry<0>>>(),
        GetMetaClassDescription<Set<Color>>(),
        GetMetaClassDescription<ParticleProperties>(),
        GetMetaClassDescription<LinkedBallTwistJointKey>(),
        GetMetaClassDescription<AnimationConstraintParameters>(),
        GetMetaClassDescription<ParticleInverseKinematics>(),
    };
    for (MetaClassDescription* d : refused) {
        // Refuses memory for the single call to New; the check and its message come after it is
        // allowed again.
        memory_hooks::SetThreadRefusesAllocations(true);
        void* made = d->New();
        memory_hooks::SetThreadRefusesAllocations(false);
        EXPECT_EQ(made, nullptr) << d->mTypeName;
        // Reached with an object only when the expectation above has failed; it is then given back
        // so that the failure does not leak.
        if (made) d->Delete(made);
    }
}

TEST_F(ParticleTypeGlue, PropertySetValuesComeBackAndSeedTheFuzzTarget) {
    PropertySet set;
    DCArray<ParticlePropConnect> connects;
    // One element that differs from the default in a single field and one with its own values, so
    // the read has to bring back both kinds.
    connects.AddDefault()->mInvert = true;
    connects.PushBack(ParticlePropConnect{7, 0.25f, 3.0f, 2, 0.0f, 10.0f, false});
    set.SetKeyValue("glue connects", connects);
    Set<Color> colors;
    colors.insert(Color{1.0f, 0.5f, 0.0f, 1.0f});
    colors.insert(Color{0.0f, 0.0f, 1.0f, 0.5f});
    set.SetKeyValue("glue colors", colors);
    Set<Handle<D3DMesh>> meshes;
    meshes.insert(Handle<D3DMesh>(Symbol("glue_torch.d3dmesh")));
    set.SetKeyValue("glue meshes", meshes);
    set.SetKeyValue("glue properties", Handle<ParticleProperties>(Symbol("glue_torch.particle")));
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // The set goes through its complete stored form, and the result is read into a second, empty
    // set, so nothing below can come from the first one.
    const auto file = testsupport::StoredFileOf(&set, setType);
    PropertySet back;
    ASSERT_EQ(testsupport::ReadStoredFile(file, &back, setType), eMetaOp_Succeed);
    // The value is asked for by key and by type; the check for null comes before anything is read
    // through the pointer.
    const auto* readConnects = back.GetKeyValue<DCArray<ParticlePropConnect>>("glue connects");
    ASSERT_NE(readConnects, nullptr);
    ASSERT_EQ(readConnects->GetSize(), 2);
    EXPECT_EQ((*readConnects)[0], connects[0]);
    EXPECT_EQ((*readConnects)[1], connects[1]);
    const auto* readColors = back.GetKeyValue<Set<Color>>("glue colors");
    ASSERT_NE(readColors, nullptr);
    EXPECT_EQ(readColors->size(), 2u);
    const auto* readMeshes = back.GetKeyValue<Set<Handle<D3DMesh>>>("glue meshes");
    ASSERT_NE(readMeshes, nullptr);
    ASSERT_EQ(readMeshes->size(), 1u);
    EXPECT_EQ(readMeshes->begin()->GetObjectName(), Symbol("glue_torch.d3dmesh"));
    const auto* readProperties = back.GetKeyValue<Handle<ParticleProperties>>("glue properties");
    ASSERT_NE(readProperties, nullptr);
    EXPECT_EQ(readProperties->GetObjectName(), Symbol("glue_torch.particle"));
    // The same bytes serve as a seed for the fuzz target, so changing a key or a value above
    // changes the seed too. The string is built from both ends of the buffer, which keeps zero
    // bytes inside it.
    ExpectCommittedSeed("meta/fuzzpropset", "particleglue.bin", std::string(file.begin(), file.end()));
}

// The emitter on an agent of a scene: attachment through its key callbacks,
// the scene's manager and time step, spawning read through the bucket's
// entries (rate, burst, start delay, skipped particles, prewarm, spin,
// distance, dt = 0), visibility switching, restart, the script counters and
// detaching at scene shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/animation/skeleton/skeletoninstance.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particlecontainers.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/particles/particlemanager.h"
#include "gameengine/render/particles/particleproperties.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/script/runtime/objects/locationinfo.h"
#include "gameengine/scene/world/settings/scenerender.h"
#include "platform/os/time.h"
#include "scene/scenetest.h"

namespace particleemitter_test {

constexpr uint64_t kRate = 0x2611B5EDA252063Eull;
constexpr uint64_t kCount = 0xAD6647C5E51A5503ull;
constexpr uint64_t kDuration = 0x278A46ADD8BFF775ull;
constexpr uint64_t kStartDelay = 0xB19CDD00B9B4E72Bull;
constexpr uint64_t kPrewarm = 0x6C40071C7C567462ull;
constexpr uint64_t kLifeMin = 0x412ED7AA59CD2AA4ull;
constexpr uint64_t kLifeMax = 0x982BDE33AF640CB6ull;
constexpr uint64_t kSpinMin = 0x400263937FD6CC67ull;
constexpr uint64_t kSpinMax = 0x99076A0A897FEA75ull;
constexpr uint64_t kRandomSpinSign = 0xE2320C9F172D6944ull;
constexpr uint64_t kSpawnDistance = 0xA1A2434B2A02A376ull;
constexpr uint64_t kRandomStart = 0xD3E2539DFF4FCCF1ull;
constexpr uint64_t kTriggerEnable = 0xDAD59C31E11F4318ull;
constexpr uint64_t kProperties = 0x17A0A04F82E764F3ull;
constexpr uint64_t kEnabled = 0x0991F38122BEFDE5ull;
constexpr uint64_t kRandomSeed = 0x3841DDDF754AAF36ull;
constexpr uint64_t kTurbulence = 0xC8949FE833680A14ull;
constexpr uint64_t kAttachNode = 0xEAB80FC7DFF51C9Eull;

template <class T>
Handle<T> Filed(const char* name, T* object) {
    Handle<T> handle;
    const Symbol symbol(name);
    HandleObjectTable::AddCacheObject(handle, object, GetMetaClassDescription<T>(), true, &symbol);
    return handle;
}

}  // namespace particleemitter_test

using namespace particleemitter_test;

class ParticleEmitterOnAgent : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        // The scene's close releases its particle manager.
        SceneRender::Install();
        ParticleManager::Install();
        StoreScene("fire.scene", {"torch", "lamp"});
        mpScene = AddNow("fire.scene");
        ASSERT_NE(mpScene, nullptr);
        mpScene->mbActive = true;
        auto* properties = new ParticleProperties();
        properties->mAnimations.AddDefault()->mName = Symbol("flicker");
        mhProperties = Filed("fire.particle", properties);
        mhMaterial = Filed("fire_material.prop", new PropertySet());
        // The module set: every default, then the test's own values.
        mpModule = new PropertySet();
        PropertySet module, material;
        ParticleEmitter::BuildDefaultSets(mpModule, &module, &material);
        mpModule->SetKeyValue(Symbol(ParticleEmitter::kMaterialPropsKey), mhMaterial);
        mpModule->SetKeyValue(Symbol(kProperties), mhProperties);
        mpModule->SetKeyValue(Symbol(kRandomStart), false);
        mpModule->SetKeyValue(Symbol(kRate), 10.0f);
        mhModule = Filed("torch_particles.prop", mpModule);
    }
    void TearDown() override {
        mhModule = Handle<PropertySet>();
        mhMaterial = Handle<PropertySet>();
        mhProperties = Handle<ParticleProperties>();
        SceneTest::TearDown();
    }

    template <class T>
    void Set(uint64_t key, const T& value) {
        mpModule->SetKeyValue(Symbol(key), value);
        PropertySet::FlushPendingCallbacks();
    }
    // Attached, then started again: the run the attachment started took the
    // default start fraction before the module's own value was read.
    ParticleEmitter* Attach(const char* agent = "torch") {
        mpEmitter = ParticleEmitter::Create(scenetest::Find(agent), mhModule, true);
        if (mpEmitter) mpEmitter->Restart();
        return mpEmitter;
    }
    // What a script's hide does: the run-time set's visibility key.
    static void Hide(Agent* agent, bool hidden) {
        Agent::SetHidden(agent, hidden);
        agent->mhRuntimeProps.GetObject()->SetKeyValue(Agent::kRuntimeVisibleKey, !hidden);
        PropertySet::FlushPendingCallbacks();
    }
    void Frame(float dt) { SceneRender::UpdateParticleSystems(mpScene, dt); }
    int32_t Held() const { return mpEmitter->GetBucket() ? mpEmitter->GetBucket()->GetParticleCount() : 0; }
    template <int32_t N = 0>
    const DCArray<ParticleBucketEntry<N>>& Entries() const {
        return static_cast<ParticleBucketImpl<N>*>(mpEmitter->GetBucket())->GetEntries();
    }

    Scene* mpScene = nullptr;
    PropertySet* mpModule = nullptr;
    Handle<PropertySet> mhModule;
    Handle<PropertySet> mhMaterial;
    Handle<ParticleProperties> mhProperties;
    ParticleEmitter* mpEmitter = nullptr;
};

TEST_F(ParticleEmitterOnAgent, AttachesWithTheModuleValuesAndJoinsTheManager) {
    ASSERT_NE(Attach(), nullptr);
    EXPECT_EQ(ParticleEmitter::FindOnAgent(scenetest::Find("torch")), mpEmitter);
    EXPECT_EQ(ParticleEmitter::FindOnAgent(scenetest::Find("lamp")), nullptr);
    EXPECT_EQ(mpEmitter->mfRate, 10.0f);
    EXPECT_TRUE(mpEmitter->mbEnabled);
    EXPECT_EQ(mpEmitter->GetKey().mhMaterialProps, mhMaterial);
    auto* manager = mpScene->GetParticleManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetEmitterCount(), 1);
    EXPECT_EQ(mpEmitter->GetManager(), manager);
}

// The material set an emitter draws with stays loaded while the emitter uses
// it: its key holds a lock on it, which a switch to another set moves there.
TEST_F(ParticleEmitterOnAgent, TheMaterialSetInUseIsLockedAndASwitchedAwayOneIsNot) {
    ASSERT_NE(Attach(), nullptr);
    HandleObjectInfo* first = mhMaterial.GetObjectInfo();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLockCount(), 1);
    EXPECT_FALSE(first->CanUnload());
    const Handle<PropertySet> other = Filed("embers_material.prop", new PropertySet());
    Set(ParticleEmitter::kMaterialPropsKey, other);
    ASSERT_EQ(mpEmitter->GetKey().mhMaterialProps, other);
    EXPECT_EQ(first->GetLockCount(), 0);
    EXPECT_TRUE(first->CanUnload());
    EXPECT_EQ(other.GetObjectInfo()->GetLockCount(), 1);
    EXPECT_FALSE(other.GetObjectInfo()->CanUnload());
    // The same set again takes no second lock.
    Set(ParticleEmitter::kMaterialPropsKey, other);
    EXPECT_EQ(other.GetObjectInfo()->GetLockCount(), 1);
}

TEST_F(ParticleEmitterOnAgent, RateOwesFiveInHalfASecond) {
    ASSERT_NE(Attach(), nullptr);
    Frame(0.25f);
    EXPECT_EQ(Held(), 2);
    Frame(0.25f);
    EXPECT_EQ(Held(), 5);
    EXPECT_EQ(mpEmitter->GetLiveCount(), 5);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 5);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 0);
    // The bucket reserved rate x lifetime.
    EXPECT_EQ(mpEmitter->GetBucket()->mExpectedParticleCount, 10);
    EXPECT_EQ(mpEmitter->GetBucket()->mEmitterCount, 1);
}

// The frame gathers its objects after the buckets' step and before the
// emitters spawn: an emitter about to spawn takes its bucket in that step,
// so the bucket of its first particles is among the objects of their frame.
TEST_F(ParticleEmitterOnAgent, TheBucketsStepGivesAnEmitterAboutToSpawnItsBucket) {
    Set(kRate, 0.0f);
    ASSERT_NE(Attach(), nullptr);
    // An emitter that would not spawn takes none: without a rate, or switched off.
    SceneRender::UpdateParticleBuckets(mpScene, 0.25f);
    EXPECT_EQ(mpEmitter->GetBucket(), nullptr) << "without a rate";
    Set(kRate, 10.0f);
    Set(kEnabled, false);
    SceneRender::UpdateParticleBuckets(mpScene, 0.25f);
    EXPECT_EQ(mpEmitter->GetBucket(), nullptr) << "switched off";
    Set(kEnabled, true);
    SceneRender::UpdateParticleBuckets(mpScene, 0.25f);
    ParticleBucket* bucket = mpEmitter->GetBucket();
    ASSERT_NE(bucket, nullptr);
    const std::vector<SceneRenderObject*>& objects = SceneRender::GetRenderObjectOrder(mpScene);
    EXPECT_NE(std::find(objects.begin(), objects.end(), static_cast<SceneRenderObject*>(bucket)), objects.end())
        << "among the objects the frame gathers next";
    EXPECT_EQ(bucket->mEmitterCount, 1);
    EXPECT_EQ(bucket->mExpectedParticleCount, 0) << "reserved when it spawns";
    Frame(0.25f);
    EXPECT_EQ(mpEmitter->GetBucket(), bucket) << "its first spawns go into that bucket";
    EXPECT_EQ(Held(), 2);
    EXPECT_EQ(bucket->mExpectedParticleCount, 10) << "rate x lifetime, as a bucket made by the spawn";
    EXPECT_EQ(bucket->mEmitterCount, 1);
}

TEST_F(ParticleEmitterOnAgent, TheSceneDecidesTheTimeStep) {
    ASSERT_NE(Attach(), nullptr);
    mpScene->mbActive = false;
    Frame(1.0f);
    EXPECT_EQ(Held(), 0);
    mpScene->mbActive = true;
    mpScene->SetHidden(true);
    Frame(1.0f);
    EXPECT_EQ(Held(), 0);
    mpScene->SetHidden(false);
    mpScene->SetTimeScale(0.5f);
    Frame(0.5f);
    EXPECT_EQ(Held(), 2);
}

TEST_F(ParticleEmitterOnAgent, CountDrivenBursts) {
    struct Case {
        float duration, startDelay;
        bool prewarm;
        std::vector<float> frames;
        std::vector<int32_t> held;
    };
    const Case cases[] = {
        // The instant burst makes the whole count, with dt 0 too.
        {0.0f, 0.0f, false, {0.1f, 0.1f}, {20, 20}},
        {0.0f, 0.0f, false, {0.0f}, {20}},
        // Nothing during the start delay.
        {0.0f, 1.0f, false, {0.5f, 0.6f}, {0, 20}},
        // Over two seconds, 10 a second (count / duration while the lifetime is longer).
        {2.0f, 0.0f, false, {0.5f, 0.5f}, {5, 10}},
    };
    for (const Case& c : cases) {
        Set(kRate, -1.0f);
        Set(kCount, int32_t(20));
        Set(kLifeMin, 3.0f);
        Set(kLifeMax, 3.0f);
        Set(kDuration, c.duration);
        Set(kStartDelay, c.startDelay);
        Set(kPrewarm, c.prewarm);
        if (!mpEmitter) {
            ASSERT_NE(Attach(), nullptr);
        }
        mpEmitter->Restart();
        for (size_t i = 0; i < c.frames.size(); ++i) {
            Frame(c.frames[i]);
            EXPECT_EQ(Held(), c.held[i]) << c.duration << " " << i;
        }
        if (c.duration == 0.0f && c.startDelay == 0.0f && mpEmitter->GetBucket()) {
            // Normalised indices 0 .. 1 and ids in emission order.
            const auto& entries = Entries();
            for (int32_t i = 0; i < entries.GetSize(); ++i)
                EXPECT_EQ(entries[i].mId, i);
        }
        mpEmitter->RemoveAllParticles();
    }
}

// Nothing retires particles until they age: an emitter left running holds
// at most twice its reservation (rate x longest life, or its count), and
// what it owes past that is dropped rather than kept owing. Its bucket does
// not age them here; in the running engine neither does the bucket of a
// paused scene (inactive, or a time scale of 0), whose simulation steps by
// 0 while its emitters still update with a step of 0: an instant burst that
// re-triggers at once then bursts every other frame, and without the bound
// its particles would pile up for as long as the scene stays paused.
TEST_F(ParticleEmitterOnAgent, LeftRunningAnEmitterHoldsABoundedCount) {
    constexpr uint64_t kRetriggerDelay = 0x695EE92A25EAEFD0ull;
    struct Case {
        float rate;
        int32_t count;
        float life;
        float duration, retrigger;
        bool paused;
        int32_t reserved;
    };
    const Case cases[] = {
        {10.0f, 1, 1.0f, -1.0f, 0.0f, false, 10},  // rate driven
        {-1.0f, 20, 3.0f, -1.0f, 0.0f, false, 20},  // count driven, no duration
        {-1.0f, 20, 3.0f, 0.0f, 0.0f, true, 20},    // instant bursts in a paused scene
    };
    for (const Case& c : cases) {
        Set(kRate, c.rate);
        Set(kCount, c.count);
        Set(kLifeMin, c.life);
        Set(kLifeMax, c.life);
        Set(kDuration, c.duration);
        Set(kRetriggerDelay, c.retrigger);
        mpScene->mbActive = !c.paused;
        if (!mpEmitter) {
            ASSERT_NE(Attach(), nullptr);
        }
        mpEmitter->Restart();
        for (int32_t i = 0; i < 400; ++i)
            Frame(0.25f);
        if (c.paused) {
            // The scene's step reached the emitter as 0.
            EXPECT_LT(mpEmitter->GetState()->mfTime, 1.0f);
        }
        const int32_t limit = ParticleEmitter::kLiveLimitFactor * c.reserved;
        EXPECT_EQ(Held(), limit) << c.rate;
        EXPECT_EQ(mpEmitter->GetLiveCount(), limit) << c.rate;
        EXPECT_LT(mpEmitter->GetState()->mfOwed, float(c.count > 1 ? c.count : 1) + 1.0f) << c.rate;
        EXPECT_LE(mpEmitter->GetBucket()->GetCapacity(), 2 * limit) << c.rate;
        mpEmitter->RemoveAllParticles();
        // Room again: it spawns at once.
        Frame(0.25f);
        EXPECT_GT(Held(), 0) << c.rate;
        mpEmitter->RemoveAllParticles();
    }
    mpScene->mbActive = true;
}

TEST_F(ParticleEmitterOnAgent, PrewarmCoversOneLifetime) {
    Set(kRate, 8.0f);
    Set(kLifeMin, 2.0f);
    Set(kLifeMax, 2.0f);
    Set(kPrewarm, true);
    ASSERT_NE(Attach(), nullptr);
    Frame(0.5f);
    // (2 + 0.5) x 8 owed, one every 0.125 s of that time: the four born at
    // least a lifetime ago are skipped.
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 16);
    Frame(0.5f);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 4);
}

// Particles born at least a lifetime ago use their share of the frame time
// but not an emission index: the ones made take the indices from 0 on.
TEST_F(ParticleEmitterOnAgent, SkippedParticlesLeaveTheirIndexToTheNext) {
    Set(kRate, -1.0f);
    Set(kCount, int32_t(20));
    Set(kLifeMin, 1.0f);
    Set(kLifeMax, 1.0f);
    Set(kDuration, 0.0f);
    Set(kPrewarm, true);
    ASSERT_NE(Attach(), nullptr);
    // 20 owed over 0.5 + 1 s, one every 0.075 s: the first six are born
    // 1.425 .. 1.05 s ago and skipped.
    Frame(0.5f);
    ASSERT_EQ(Held(), 14);
    const auto& entries = Entries();
    for (int32_t i = 0; i < entries.GetSize(); ++i) {
        EXPECT_EQ(entries[i].mId, i);
        EXPECT_LT(entries[i].mAge, 1.0f) << i;
    }
}

// The turbulence and flicker re-seeds take no draw of the emitter's
// generator: with the same seed, an emitter whose turbulence re-seeds every
// frame spawns exactly what one without turbulence does.
TEST_F(ParticleEmitterOnAgent, TurbulenceReseedsLeaveTheSpawnDrawsAlone) {
    Set(kLifeMin, 1.0f);
    Set(kLifeMax, 3.0f);
    Set(kRandomSeed, int32_t(7));
    struct Run {
        std::vector<float> lifetimes;
        Random random;
        uint32_t seedC = 0;
    };
    const auto run = [&](float turbulence) {
        if (mpEmitter) mpEmitter->RemoveAllParticles();
        Set(kTurbulence, turbulence);
        if (!mpEmitter) Attach();
        Set(kEnabled, false);
        Set(kEnabled, true);
        Run r;
        Frame(0.5f);
        Frame(0.5f);
        if (mpEmitter->GetBucket())
            for (const auto& e : Entries())
                r.lifetimes.push_back(e.mLifetime);
        r.random = mpEmitter->mRandom;
        r.seedC = mpEmitter->GetState()->mSeedC;
        return r;
    };
    const Run plain = run(0.0f);
    const Run turbulent = run(1.0f);
    ASSERT_NE(mpEmitter, nullptr);
    ASSERT_FALSE(plain.lifetimes.empty());
    EXPECT_EQ(turbulent.lifetimes, plain.lifetimes);
    EXPECT_TRUE(turbulent.random == plain.random);
    EXPECT_NE(turbulent.seedC, plain.seedC) << "the turbulence seed was renewed";
}

// An emitter whose seed is 0 seeds each run from the low 32 bits of the
// performance counter, and its state takes its turbulence and flicker seeds
// from it at attachment and at each renewal, so each run of the game makes
// its own particles. Under a fixed step they follow the process's seed
// sequence instead, so a replay makes the same ones: two runs started while
// the counter stands still then seed apart, and never from the counter.
TEST_F(ParticleEmitterOnAgent, ASeedOfZeroTakesTheCounterOrUnderAFixedStepTheSequence) {
    static int64_t sCounter = 0;
    os::SetClockOverride([]() -> int64_t { return sCounter; });
    struct Restore {
        ~Restore() {
            os::SetClockOverride(nullptr);
            GameEngine::SetFixedTimeStep(0.0f);
        }
    } restore;
    sCounter = 0x3000000ABll;
    ASSERT_NE(Attach(), nullptr);
    ParticleEmitterState* state = mpEmitter->GetState();
    EXPECT_EQ(state->mSeedC, 0x000000ABu) << "the turbulence seed at attachment";
    EXPECT_EQ(state->mSeedA, 0x000000ABu) << "the flicker seed at attachment";
    Set(kRandomSeed, int32_t(0));
    state->mfTurbulence = 1.0f;
    state->mfColorFlicker = 0.5f;
    // The generator a start seeded with `seed` leaves: the start fraction
    // is off, so the start draws the state's time alone.
    const auto started = [](uint32_t seed) {
        Random random;
        random.SetSeed(seed, 0, 0, 0);
        (void)random.NextUInt();
        return random;
    };
    const auto start = [&](int64_t counter) {
        sCounter = counter;
        Set(kEnabled, false);
        Set(kEnabled, true);
        return mpEmitter->mRandom;
    };
    struct Case {
        const char* mpName;
        float mFixedStep;
        int64_t mCounters[2];
    };
    const Case cases[] = {
        {"the clock's frames", 0.0f, {0x700001234ll, 0x289ABCDEFll}},
        {"a fixed step", 1.0f / 30.0f, {0x500000042ll, 0x500000042ll}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        GameEngine::SetFixedTimeStep(c.mFixedStep);
        const Random first = start(c.mCounters[0]);
        const Random second = start(c.mCounters[1]);
        sCounter = 0x9000000CDll;
        Frame(0.5f);
        if (c.mFixedStep == 0.0f) {
            EXPECT_TRUE(first == started(0x00001234u));
            EXPECT_TRUE(second == started(0x89ABCDEFu));
            EXPECT_EQ(state->mSeedC, 0x000000CDu) << "the turbulence seed renewed";
            EXPECT_EQ(state->mSeedA, 0x000000CDu) << "the flicker seed renewed";
        } else {
            EXPECT_FALSE(first == second) << "the sequence moved on";
            EXPECT_FALSE(first == started(0x00000042u));
            EXPECT_FALSE(second == started(0x00000042u));
            EXPECT_NE(state->mSeedC, 0x000000CDu);
            EXPECT_NE(state->mSeedA, 0x000000CDu);
        }
        mpEmitter->RemoveAllParticles();
    }
}

// The attach node is a node of the agent's skeleton: a plain child node of
// that name is not taken, and the emitter stays at the agent's node.
TEST_F(ParticleEmitterOnAgent, TheAttachNodeIsLookedUpInTheSkeletonOnly) {
    ASSERT_NE(Attach(), nullptr);
    Node* torch = scenetest::Find("torch")->GetNode();
    Node child;
    child.mName = Symbol("wick");
    child.AttachTo(torch, false);
    Set(kAttachNode, Symbol("wick"));
    Frame(0.1f);
    EXPECT_EQ(mpEmitter->GetState()->mpAttachNode, nullptr);
    child.AttachTo(nullptr, false);
}

TEST_F(ParticleEmitterOnAgent, SpinIsSpreadOverTheLifetime) {
    Set(kLifeMin, 2.0f);
    Set(kLifeMax, 2.0f);
    Set(kSpinMin, 2.0f);
    Set(kSpinMax, 2.0f);
    Set(kRandomSpinSign, false);
    ASSERT_NE(Attach(), nullptr);
    mpEmitter->mfSpinScale = 3.0f;
    Frame(0.5f);
    ASSERT_GT(Held(), 0);
    for (const auto& e : Entries())
        EXPECT_FLOAT_EQ(e.mRotationSpeed, 3.0f);
    Set(kRandomSpinSign, true);
    mpEmitter->mfSpinScale = 3.0f;
    Frame(1.0f);
    for (const auto& e : Entries())
        EXPECT_FLOAT_EQ(std::fabs(e.mRotationSpeed), 3.0f);
}

// The emitter's matrix holds its local offset and rotation, and a bucket in
// its local space keeps its particles in that frame: there the emitter sits
// at the origin and emits along +Z. The strip's origin and axis land on the
// emitter's world position and axis in either space; taking the local offset
// and rotation as the origin and axis again would place the strip's root a
// second offset away and turn it twice.
TEST_F(ParticleEmitterOnAgent, TheStripsOriginIsTheEmitterInEitherSpace) {
    constexpr uint64_t kLocalSpace = 0x009B79EE3DB77FB8ull;
    constexpr uint64_t kLocalOffset = 0x2E2F52AFE184B29Aull;
    constexpr uint64_t kLocalRotation = 0xC42F5D79A6A83BD5ull;
    Quaternion turn;
    turn.SetEuler(0.0f, 1.5707964f, 0.0f);
    // The fixture's emitter takes its geometry from its material set.
    mhMaterial.GetObject()->SetKeyValue(Symbol("Material - Particle Geometry Type"),
                                        EnumParticleGeometryType(EnumParticleGeometryType::eParticleGeometry_Strip));
    Set(kLocalOffset, Vector3{0.0f, 0.0f, 2.0f});
    Set(kLocalRotation, turn);
    ASSERT_NE(Attach(), nullptr);
    Node* node = scenetest::Find("torch")->GetNode();
    node->SetWorldPosition(Vector3{3.0f, 1.0f, 0.0f}, true);
    const auto near = [](const Vector3& a, const Vector3& b) { return (a - b).LengthSquared() < 1e-8f; };
    for (const bool local : {false, true}) {
        Set(kLocalSpace, local);
        Frame(0.25f);
        ParticleBucket* bucket = mpEmitter->GetBucket();
        ASSERT_NE(bucket, nullptr) << local;
        ASSERT_GT(bucket->GetParticleCount(), 0) << local;
        ASSERT_EQ(bucket->mKey.mpLocalSpace.get() != nullptr, local);
        const Matrix4& W = mpEmitter->GetState()->mWorld;
        const Vector3 emitter = W.GetRow3(3);
        // The offset turned with the agent (no rotation here): 2 along +Z.
        EXPECT_TRUE(near(emitter, Vector3(3.0f, 1.0f, 2.0f))) << local;
        Vector3 origin, axis, target;
        float strength = 0.0f;
        bucket->ComputePullTarget(origin, axis, target, strength);
        const Vector3 worldOrigin = local ? origin * W : origin;
        const Vector3 worldAxis =
            local ? Vector3{axis.x * W.m[0][0] + axis.y * W.m[1][0] + axis.z * W.m[2][0],
                            axis.x * W.m[0][1] + axis.y * W.m[1][1] + axis.z * W.m[2][1],
                            axis.x * W.m[0][2] + axis.y * W.m[1][2] + axis.z * W.m[2][2]}
                  : axis;
        EXPECT_TRUE(near(worldOrigin, emitter)) << local << ": " << worldOrigin.x << " " << worldOrigin.z;
        EXPECT_TRUE(near(worldAxis, mpEmitter->mAxis)) << local;
        EXPECT_TRUE(near(mpEmitter->mAxis, Vector3(1.0f, 0.0f, 0.0f))) << local;
        // The particles it spawned lie around that origin (read in the world:
        // the bucket's entry layout follows its key).
        Vector3 first, velocity;
        float size[2] = {}, color[4] = {};
        ASSERT_TRUE(bucket->SampleParticle(0.0f, first, velocity, size, color)) << local;
        EXPECT_LT((first - worldOrigin).Length(), 2.0f) << local;
        mpEmitter->RemoveAllParticles();
    }
}

TEST_F(ParticleEmitterOnAgent, DistanceDrivenOwesTheSquaredDistance) {
    Set(kSpawnDistance, 1.0f);
    ASSERT_NE(Attach(), nullptr);
    Frame(0.1f);
    Frame(0.1f);
    EXPECT_EQ(Held(), 0);  // not moved
    Node* node = scenetest::Find("torch")->GetNode();
    node->SetWorldPosition(node->GetGlobalPosition() + Vector3{2.0f, 0.0f, 0.0f}, true);
    Frame(0.0f);
    EXPECT_EQ(Held(), 4);
}

TEST_F(ParticleEmitterOnAgent, TriggerEnableFollowsVisibility) {
    Set(kTriggerEnable, EnumEmitterTriggerEnable(EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVis));
    ASSERT_NE(Attach(), nullptr);
    Agent* torch = scenetest::Find("torch");
    EXPECT_TRUE(mpEmitter->IsActive());
    Hide(torch, true);
    EXPECT_FALSE(mpEmitter->IsActive());
    EXPECT_FALSE(mpEmitter->GetState()->mbVisible);
    Frame(1.0f);
    EXPECT_EQ(Held(), 0);
    Hide(torch, false);
    EXPECT_TRUE(mpEmitter->IsActive());
    Set(kTriggerEnable, EnumEmitterTriggerEnable(EnumEmitterTriggerEnable::eEmitterTriggerEnable_AgentVisInvert));
    EXPECT_FALSE(mpEmitter->IsActive());
}

// A new emitter reads the parent its agent's attachment already names and
// the agent's visibility: the particles of an agent hidden before its
// emitter was made are not drawn.
TEST_F(ParticleEmitterOnAgent, ANewEmitterTakesItsParentAndTheAgentsVisibility) {
    Agent* torch = scenetest::Find("torch");
    Agent* lamp = scenetest::Find("lamp");
    ASSERT_NE(torch, nullptr);
    ASSERT_NE(lamp, nullptr);
    torch->mhRuntimeProps.GetObject()->SetKeyValue(Symbol(Agent::kAttachmentKey), LocationInfo(String("lamp"), Symbol(), Transform()));
    torch->mhRuntimeProps.GetObject()->CallChangedKeyCallbacks(true);
    PropertySet::FlushPendingCallbacks();
    Hide(torch, true);
    ASSERT_NE(Attach(), nullptr);
    EXPECT_EQ(mpEmitter->mParentAgent.Get(), lamp);
    EXPECT_FALSE(mpEmitter->GetState()->mbVisible) << "the agent was hidden before its emitter was made";
}

TEST_F(ParticleEmitterOnAgent, RestartOfAnInactiveUnlimitedEmitterLeavesItOff) {
    ASSERT_NE(Attach(), nullptr);
    Frame(0.5f);
    ASSERT_EQ(Held(), 5);
    Set(kEnabled, false);
    EXPECT_FALSE(mpEmitter->IsActive());
    mpEmitter->Restart();
    EXPECT_FALSE(mpEmitter->IsActive());
    EXPECT_EQ(Held(), 0);
    EXPECT_EQ(mpEmitter->GetLiveCount(), 0);
}

// While the driver gate is shut the switches pass no enable weight: each is
// a stop request, so an emitter that kills on disable expires its particles
// (a weight left over from before does not start it again).
TEST_F(ParticleEmitterOnAgent, SwitchesOfAGatedEmitterAreStopRequests) {
    struct Case {
        const char* mpName;
        bool mbGateOpen;
        void (*mpSwitch)(ParticleEmitter&);
        bool mbExpire;
    };
    const Case cases[] = {
        {"enabled, gate open", true, [](ParticleEmitter& e) { e.SetEmitterEnabled(true); }, false},
        {"enabled, gate shut", false, [](ParticleEmitter& e) { e.SetEmitterEnabled(true); }, true},
        {"trigger, gate shut", false, [](ParticleEmitter& e) { e.Trigger(false); }, true},
        {"restart, gate shut", false, [](ParticleEmitter& e) { e.Restart(); }, true},
    };
    ASSERT_NE(Attach(), nullptr);
    for (const Case& c : cases) {
        // Running again, with particles in its bucket.
        mpEmitter->mbDriverEnable = true;
        mpEmitter->mbKillOnDisable = false;
        mpEmitter->SetEmitterEnabled(true);
        Frame(0.5f);
        const int32_t before = Held();
        ASSERT_GT(before, 0) << c.mpName;
        mpEmitter->mbKillOnDisable = true;
        mpEmitter->mfEnableWeight = 0.5f;
        mpEmitter->mbDriverEnable = c.mbGateOpen;
        c.mpSwitch(*mpEmitter);
        EXPECT_EQ(mpEmitter->GetState()->mbExpire, c.mbExpire) << c.mpName;
        EXPECT_EQ(Held(), c.mbExpire ? 0 : before) << c.mpName;
        mpEmitter->mfEnableWeight = 0.0f;
    }
}

TEST_F(ParticleEmitterOnAgent, ScriptCountersReadTheAgentsEmitter) {
    ASSERT_NE(Attach(), nullptr);
    Frame(0.5f);
    scenetest::ExpectLuaTrue(L, "return ParticleEmitterGetCount('torch') == 5");
    scenetest::ExpectLuaTrue(L, "return ParticleEmitterGetAndResetSpawnCounter('torch') == 5");
    scenetest::ExpectLuaTrue(L, "return ParticleEmitterGetAndResetSpawnCounter('torch') == 0");
    scenetest::ExpectLuaTrue(L, "return ParticleEmitterGetCount('lamp') == 0");
    scenetest::ExpectLuaTrue(L, "return ParticleEmitterGetCount('nobody') == 0");
}

TEST_F(ParticleEmitterOnAgent, SceneShutdownLeavesNothingBehind) {
    ASSERT_NE(Attach(), nullptr);
    Frame(0.5f);
    Ptr<ParticleEmitterState> state = mpEmitter->GetState();
    ASSERT_EQ(Held(), 5);
    EXPECT_EQ(state->mRefCount.load(), 2 + 5);
    Scene::RemoveAllScenes();
    // Only the test's reference is left: emitter, bucket and particles are gone.
    EXPECT_EQ(state->mRefCount.load(), 1);
    EXPECT_EQ(state->mpEmitter, nullptr);
}

TEST_F(ParticleEmitterOnAgent, SpriteEmittersTakeTheSpritesSizeAndFrames) {
    auto* sprite = new ParticleSprite();
    sprite->mSpriteSize = Vector2{2.0f, 3.0f};
    sprite->mTextureX = 4;
    sprite->mTextureY = 2;
    ParticleSprite::Animation* run = sprite->mAnimations.AddDefault();
    run->mName = Symbol("burn");
    run->mFrameCount = 8;
    const Handle<ParticleSprite> handle = Filed("flame.sprite", sprite);
    mpModule->SetKeyValue(Symbol(0x8D0BA39504D7BB4Cull), handle);
    mpEmitter = ParticleEmitter::Create(scenetest::Find("torch"), mhModule, false);
    ASSERT_NE(mpEmitter, nullptr);
    mpEmitter->Restart();
    EXPECT_EQ(mpEmitter->GetKey().mhSprite, handle);
    EXPECT_EQ(mpEmitter->GetKey().mhMaterialProps, Handle<PropertySet>());  // a sprite emitter reads no material
    Frame(0.5f);
    ASSERT_EQ(Held(), 5);
    EXPECT_EQ(mpEmitter->GetBucket()->mSizeScale[0], 2.0f);
    // The sprite's blend mode (Alpha) makes the bucket blended.
    EXPECT_EQ(mpEmitter->GetBucket()->mPassKind, ParticleBucket::ePass_Blended);
    for (const auto& e : Entries()) {
        EXPECT_EQ(e.mSize[0], 2.0f);
        EXPECT_EQ(e.mSize[1], 3.0f);
        EXPECT_EQ(e.mAnimIndex, 0);            // the one run of the sprite
        EXPECT_FLOAT_EQ(e.mAnimSpeed, 8.0f);   // eight frames over a lifetime of 1 s
    }
}

TEST_F(ParticleEmitterOnAgent, ASteadyFrameTakesNoHeapBlock) {
    ASSERT_NE(Attach(), nullptr);
    // Warm up: bucket found, entry capacity reached, records recorded once.
    for (int32_t i = 0; i < 3; ++i) {
        Frame(0.5f);
        ASSERT_NE(mpEmitter->GetBucket(), nullptr);
        mpEmitter->GetBucket()->Dispatch(2, mpEmitter->GetKey().mQualityTier);
        // What the simulation does with particles that have lived out.
        mpEmitter->GetBucket()->ClearParticles();
    }
    const uint64_t before = Memory::GetThreadAllocationCount();
    Frame(0.5f);
    const bool dispatched = mpEmitter->GetBucket()->Dispatch(2, mpEmitter->GetKey().mQualityTier);
    EXPECT_EQ(Memory::GetThreadAllocationCount(), before);
    EXPECT_TRUE(dispatched);
    EXPECT_EQ(Held(), 5);
    EXPECT_EQ(mpEmitter->GetBucket()->GetDrawRecords().size(), 2u);
}

TEST_F(ParticleEmitterOnAgent, ParticleEventsOnAgentsWithAndWithoutAnEmitter) {
    ASSERT_NE(Attach("torch"), nullptr);
    ParticleEmitter* torch = mpEmitter;
    Agent* lamp = scenetest::Find("lamp");
    // Neither module: the agent is only moved.
    ParticleEmitter::TriggerEffectAgent(lamp, Vector3{3.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 2.0f}, 1.0f, 2.0f,
                                        Color{1, 1, 1, 1}, Color{1, 1, 1, 1}, true);
    EXPECT_NEAR(lamp->GetNode()->GetGlobalPosition().x, 3.0f, 1e-5f);
    // An emitter: restarted with the event's values, its update run at once.
    ParticleEmitter* lampEmitter = Attach("lamp");
    ASSERT_NE(lampEmitter, nullptr);
    Frame(0.25f);
    ASSERT_NE(lampEmitter->GetBucket(), nullptr);
    ParticleEmitter::TriggerEffectAgent(lamp, Vector3{0.0f, 1.0f, 0.0f}, Vector3(), 4.0f, 0.5f,
                                        Color{1.0f, 0.5f, 0.5f, 1.0f}, Color{0.5f, 1.0f, 1.0f, 1.0f}, true);
    EXPECT_EQ(lampEmitter->mfParentSize, 0.5f);
    EXPECT_EQ(lampEmitter->mfSpeedScale, 4.0f);
    EXPECT_EQ(lampEmitter->mTint, (Color{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_TRUE(lampEmitter->IsActive());
    EXPECT_FALSE(lampEmitter->mbTriggered);
    EXPECT_NEAR(lamp->GetNode()->GetGlobalPosition().y, 1.0f, 1e-5f);
    // An emitter whose birth agent is its own agent does not trigger itself.
    torch->GetState()->mNames[5] = Symbol("torch");
    torch->mbBirthAgentDirty = true;
    mpEmitter = torch;
    Frame(0.25f);
    EXPECT_GT(Held(), 0);
}

// The agent attached to a particle takes the particle's scale as its mesh's
// object scale, and is shown as an agent without a particle module.
TEST_F(ParticleEmitterOnAgent, AnAttachedAgentsMeshTakesTheParticlesScale) {
    ASSERT_NE(Attach("torch"), nullptr);
    Agent* lamp = scenetest::Find("lamp");
    // The lamp's own mesh, or one given to it: a property set an earlier
    // suite left in the cache may already give the lamp its mesh.
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(lamp);
    if (!mesh) {
        mesh = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        ASSERT_NE(lamp->GetNode()->AddObjData(mesh, Symbol()), nullptr);
    }
    Agent::SetHidden(lamp, true);
    mpEmitter->mAttachedAgents.EmplaceBack(lamp);
    // The emitter holds them in the described array of weak agent references.
    EXPECT_EQ(mpEmitter->mAttachedAgents.GetContainerClassDescription(),
              GetMetaClassDescription<DCArray<WeakPtr<Agent>>>());
    mpEmitter->UpdateAttachedAgent(0, Vector3{1.0f, 2.0f, 3.0f}, Vector3{0.0f, 0.0f, 1.0f}, Quaternion(), 2.5f,
                                   Color{1, 1, 1, 1});
    EXPECT_EQ(mesh->mObjectScale, 2.5f);
    EXPECT_EQ(mesh->mCombinedScale.x, 2.5f);
    EXPECT_FALSE(lamp->mbHidden);
    EXPECT_NEAR(lamp->GetNode()->GetGlobalPosition().z, 3.0f, 1e-5f);
}

// A bone-box spawn takes its box from the source's meshes as the mesh
// gathers them (one each, in name order): the last of them holding the
// reached bone decides, whatever the order of the mesh instances.
TEST_F(ParticleEmitterOnAgent, BoneBoxesTakeTheBoxOfTheLastGatheredMeshHoldingTheBone) {
    ASSERT_NE(Attach("torch"), nullptr);
    Agent* torch = scenetest::Find("torch");
    auto* skeleton = new SkeletonInstance();
    ASSERT_TRUE(skeleton->mNodes.Resize(2));
    SklNodeData* root = skeleton->mNodes.AddDefault();
    SklNodeData* arm = skeleton->mNodes.AddDefault();
    root->mNode.mName = Symbol("spawn_root");
    arm->mNode.mName = Symbol("spawn_arm");
    arm->mNode.AttachTo(&root->mNode, false);
    arm->mNode.SetLocalTransform(Transform(Quaternion(), Vector3{0.0f, 1.0f, 0.0f}));
    ASSERT_NE(torch->GetNode()->AddObjData(skeleton, Symbol()), nullptr);
    auto* mesh = new RenderObject_Mesh(Ptr<Scene>(mpScene));
    ASSERT_NE(torch->GetNode()->AddObjData(mesh, Symbol()), nullptr);
    // Two meshes hold the bone: the one last by name has a flat box and
    // comes first among the instances; the other's box is wide.
    const char* const names[2] = {"spawn_bones_a.d3dmesh", "spawn_bones_b.d3dmesh"};
    const bool aLast = Symbol(names[0]).GetCRC() > Symbol(names[1]).GetCRC();
    const char* const byInstance[2] = {names[aLast ? 0 : 1], names[aLast ? 1 : 0]};
    for (const char* name : byInstance) {
        auto* d3d = new D3DMesh();
        K7MeshBoneEntry* bone = d3d->mMeshData.mBones.AddDefault();
        bone->mBoneName = arm->mNode.mName;
        const float h = name == byInstance[0] ? 0.0f : 50.0f;
        bone->mBoundingBox.mMin = Vector3{-h, 0.0f, -h};
        bone->mBoundingBox.mMax = Vector3{h, 0.0f, h};
        auto instance = std::make_unique<RenderObject_Mesh::MeshInstance>();
        instance->mhD3DMesh = Filed(name, d3d);
        mesh->mMeshInstanceList.push_back(std::move(instance));
    }
    mpEmitter->mSpawnShape = EnumEmitterSpawnShape::eEmitterSpawn_BoneBoxes;
    mpEmitter->mVolumeHalfExtents = Vector3();
    mpEmitter->mBones.Clear();
    ASSERT_TRUE(mpEmitter->mBones.PushBack(1));
    mpEmitter->State().mSourceAgent = torch;
    mpEmitter->State().mfBoneLength = 1.0f;
    Vector3 first;
    for (int32_t i = 0; i < 20; ++i) {
        Vector3 p, u, v;
        Vector2 size;
        ASSERT_TRUE(mpEmitter->SampleSpawn(p, u, v, size, Vector3(), 10));
        if (i == 0) first = p;
        EXPECT_NEAR(p.x, first.x, 1e-4f) << i;
        EXPECT_NEAR(p.z, first.z, 1e-4f) << i;
    }
}

TEST_F(ParticleEmitterOnAgent, TheModuleFilesDecideTheEmitterKind) {
    for (const char* file : {ParticleEmitter::kModuleFile, ParticleEmitter::kMaterialFile}) {
        PropertySet empty;
        StoreSet(file, empty);
    }
    const Symbol spriteKey(0x8D0BA39504D7BB4Cull);
    struct Case {
        const char* agent;
        std::vector<const char*> parents;
        bool emitter, material;
    };
    const Case cases[] = {
        {"torch", {}, false, false},
        {"torch", {ParticleEmitter::kModuleFile}, true, false},
        {"lamp", {ParticleEmitter::kModuleFile, ParticleEmitter::kMaterialFile}, true, true},
    };
    for (const Case& c : cases) {
        Agent* agent = scenetest::Find(c.agent);
        PropertySet* props = agent->mhAgentProps.GetObject();
        for (const char* parent : c.parents)
            props->AddParent(scripttest::NamedSet(parent));
        ParticleEmitter::SetupAgentModule(agent, scripttest::NamedSet(ParticleEmitter::kModuleFile));
        ParticleEmitter* e = ParticleEmitter::FindOnAgent(agent);
        EXPECT_EQ(e != nullptr, c.emitter) << c.agent;
        if (e) {
            EXPECT_EQ(props->HasKeyCallback(spriteKey), !c.material) << c.agent;
        }
    }
}

TEST_F(ParticleEmitterOnAgent, ALoadedMaterialClearsFourKeyFlagsBeforeMatching) {
    ASSERT_NE(Attach(), nullptr);
    auto* manager = mpScene->GetParticleManager();
    ParticleBucketKey a;
    a.mhMaterialProps = mhMaterial;
    ParticleBucketKey b = a;
    b.mbLit = b.mbSoftDepth = b.mbSmoothAnimation = b.mbShaderDepthTest = true;
    ParticleBucket* bucket = manager->FindOrCreateBucket(a);
    EXPECT_EQ(manager->FindOrCreateBucket(b), bucket);
    EXPECT_FALSE(bucket->mKey.mbLit);
    ParticleBucketKey plain;
    ParticleBucketKey lit;
    lit.mbLit = true;
    EXPECT_NE(manager->FindOrCreateBucket(plain), manager->FindOrCreateBucket(lit));
}

TEST_F(ParticleEmitterOnAgent, BurstsRetriggerOrSwitchOff) {
    constexpr uint64_t kRetriggerDelay = 0x695EE92A25EAEFD0ull;
    // Twenty indices: a finite burst stops at the last one.
    Set(kCount, int32_t(20));
    Set(kDuration, 1.0f);
    Set(kRetriggerDelay, 2.0f);
    ASSERT_NE(Attach(), nullptr);
    // 10 a second while the burst time is not past the duration (the frame
    // that reaches 1 s still emits).
    for (int32_t i = 0; i < 4; ++i)
        Frame(0.25f);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 10);
    Frame(0.25f);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 2);
    Frame(0.25f);  // past the duration: the countdown starts
    EXPECT_NEAR(mpEmitter->mfCountdown, 2.0f, 1e-6f);
    for (int32_t i = 0; i < 7; ++i)
        Frame(0.25f);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 0);
    Frame(0.25f);  // the countdown runs out: a new burst, emitting at once
    EXPECT_EQ(mpEmitter->mfCountdown, -1.0f);
    EXPECT_EQ(mpEmitter->TakeSpawnedCount(), 2);
    EXPECT_TRUE(mpEmitter->IsActive());

    // Without a re-trigger the emitter switches itself off once nothing of it lives.
    Set(kRetriggerDelay, -1.0f);
    mpEmitter->Restart();
    for (int32_t i = 0; i < 5; ++i)
        Frame(0.25f);
    EXPECT_TRUE(mpEmitter->IsActive());  // its particles still live
    mpEmitter->RemoveAllParticles();
    Frame(0.25f);
    EXPECT_FALSE(mpEmitter->IsActive());
}

TEST_F(ParticleEmitterOnAgent, AQualityChangeMovesEmittersToBucketsOfTheNewLevel) {
    const int32_t level = RenderConfig::GetQualityLevel();
    RenderConfig::SetQualityLevel(0);
    ASSERT_EQ(ParticleEmitter::GetParticleQualityLevel(), 0);
    ASSERT_NE(Attach(), nullptr);
    Frame(0.5f);
    ParticleBucket* old = mpEmitter->GetBucket();
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(old->GetParticleCount(), 5);
    RenderConfig::SetQualityLevel(1);
    Frame(0.5f);
    ASSERT_NE(mpEmitter->GetBucket(), old);
    EXPECT_EQ(mpEmitter->GetBucket()->mKey.mQualityTier, 1);
    EXPECT_EQ(old->mEmitterCount, 0);
    // The old bucket drops its particles when it is rendered, and goes once idle.
    EXPECT_FALSE(old->Dispatch(1, ParticleEmitter::GetParticleQualityLevel()));
    old->ClearParticles();
    auto* manager = mpScene->GetParticleManager();
    const int32_t buckets = manager->GetBucketCount();
    for (int32_t i = 0; i < 7; ++i)
        manager->UpdateBuckets(1.0f);
    EXPECT_EQ(manager->GetBucketCount(), buckets - 1);
    RenderConfig::SetQualityLevel(level);
}

TEST_F(ParticleEmitterOnAgent, ACopySharesTheStateButNoMembership) {
    ASSERT_NE(Attach(), nullptr);
    Frame(0.25f);
    ParticleEmitterState* state = mpEmitter->GetState();
    ParticleBucket* bucket = mpEmitter->GetBucket();
    ASSERT_NE(bucket, nullptr);
    auto* manager = mpScene->GetParticleManager();
    const int32_t references = state->mRefCount.load();
    const int32_t emitters = bucket->mEmitterCount, expected = bucket->mExpectedParticleCount;
    const int32_t held = Held();
    MetaClassDescription* type = GetMetaClassDescription<ParticleEmitter>();
    // A C++ copy and a copy through the description, each released again.
    for (int pass = 0; pass < 2; ++pass) {
        ParticleEmitter* copy = nullptr;
        if (pass == 0) {
            copy = new ParticleEmitter(*mpEmitter);
        } else {
            void* block = type->New();
            ASSERT_NE(block, nullptr);
            type->Destroy(block);
            type->CopyConstruct(block, mpEmitter);
            copy = static_cast<ParticleEmitter*>(block);
        }
        EXPECT_EQ(state->mRefCount.load(), references + 1);
        EXPECT_EQ(copy->GetState(), state);
        // The bucket, the manager and the reservation are the source's: the
        // copy is listed in neither, and its release leaves them as they are.
        EXPECT_EQ(copy->GetBucket(), bucket);
        EXPECT_EQ(copy->GetManager(), manager);
        EXPECT_EQ(copy->mReservedCount, mpEmitter->mReservedCount);
        EXPECT_GT(copy->mReservedCount, 0);
        EXPECT_EQ(copy->mfRate, mpEmitter->mfRate);
        EXPECT_EQ(copy->mRandom, mpEmitter->mRandom);
        EXPECT_EQ(copy->GetKey().mhProperties, mpEmitter->GetKey().mhProperties);
        copy->Detach();
        if (pass == 0)
            delete copy;
        else
            type->Delete(copy);
        EXPECT_EQ(state->mRefCount.load(), references);
    }
    EXPECT_EQ(state->mpEmitter, mpEmitter);
    EXPECT_EQ(mpEmitter->GetBucket(), bucket);
    EXPECT_EQ(bucket->mEmitterCount, emitters);
    EXPECT_EQ(bucket->mExpectedParticleCount, expected);
    EXPECT_EQ(manager->GetEmitterCount(), 1);
    EXPECT_EQ(Held(), held);
    EXPECT_TRUE(mpEmitter->IsActive());
    Frame(0.25f);
    EXPECT_GT(Held(), held);
}

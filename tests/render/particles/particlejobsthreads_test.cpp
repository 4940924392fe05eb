// The particle jobs on the scheduler's workers: agents that particles carry
// or leave behind move only on the main thread, once the frame's group has
// drained; buckets of one emitter simulated on several workers lower its
// live count together.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "gameengine/core/jobs/jobcallbacks.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "gameengine/render/gfx/renderframe.h"
#include "scene/scenetest.h"

namespace particlejobsthreads_test {

std::atomic<int32_t> gBuilt{0};

int32_t CountBuild(const ParticleGeometryInput& in) {
    gBuilt.fetch_add(1);
    return in.mVisibleCount;
}

ParticleSpawnRecord SpawnRecord(ParticleEmitterState* state, const Vector3& position, const Vector3& velocity, float life,
                          int32_t id) {
    ParticleSpawnRecord r;
    r.mpState = state;
    r.mPosition = position;
    r.mVelocity = velocity;
    r.mColor[0] = r.mColor[1] = r.mColor[2] = r.mColor[3] = 1.0f;
    r.mfLifetime = life;
    r.mId = id;
    return r;
}

}  // namespace particlejobsthreads_test

using namespace particlejobsthreads_test;

class ParticleJobsThreads : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        StoreScene("sparks.scene", {"torch", "lamp", "spark"});
        mpScene = AddNow("sparks.scene");
        ASSERT_NE(mpScene, nullptr);
        JobSchedulerConfig config;
        config.mProcessorCount = 2;
        ASSERT_TRUE(JobScheduler::Initialize(config));
        gBuilt = 0;
        ParticleGeometryBuilders::Set(&CountBuild);
    }
    void TearDown() override {
        ParticleGeometryBuilders::Set(nullptr);
        JobScheduler::Shutdown();
        SceneTest::TearDown();
    }
    static Vector3 PositionOf(const char* agent) {
        return scenetest::Find(agent)->GetNode()->GetGlobalPosition();
    }
    Scene* mpScene = nullptr;
    LinearHeap mHeap;
};

// An agent attached to a particle follows it, and the death agent lands
// where a particle died, both applied by the group's completion once the
// jobs are done.
TEST_F(ParticleJobsThreads, HandOversRunOnTheMainThreadAfterTheJobs) {
    ParticleEmitter emitter;
    emitter.mAttachedAgents.EmplaceBack(scenetest::Find("lamp"));
    Ptr<ParticleEmitterState> carrier(new ParticleEmitterState());
    carrier->mpEmitter = &emitter;
    Ptr<ParticleEmitterState> dying(new ParticleEmitterState());
    dying->mDeathAgent = scenetest::Find("spark");
    std::unique_ptr<ParticleBucket> bucket(ParticleBucket::Create(ParticleBucketKey(), nullptr));
    const ParticleSpawnRecord records[] = {
        SpawnRecord(carrier.get(), Vector3{1, 0, -5}, Vector3{2, 0, 0}, 10.0f, 0),
        SpawnRecord(dying.get(), Vector3{0, 3, -5}, Vector3{0, 1, 0}, 0.1f, 0),
    };
    bucket->EmitParticles(records, 2);
    const Vector3 lampBefore = PositionOf("lamp");
    const Vector3 sparkBefore = PositionOf("spark");

    Matrix4 views[2];
    RenderJobGroup group(&mHeap);
    group.AddPending();
    ParticleFrameJobs frame;
    frame.mpHeap = &mHeap;
    frame.mpGroup = &group;
    frame.mTimeStep = 0.5f;
    frame.mViewCount = 2;
    frame.mpViewMatrices = views;
    ASSERT_NE(bucket->SubmitJobs(frame), nullptr);
    // Only this thread applies hand-overs: nothing has moved yet, whatever the workers did.
    EXPECT_EQ(PositionOf("lamp"), lampBefore);
    EXPECT_EQ(PositionOf("spark"), sparkBefore);
    group.Finish();
    EXPECT_EQ(gBuilt.load(), 2);
    EXPECT_EQ(bucket->GetParticleCount(), 1);
    EXPECT_EQ(bucket->GetRenderedCount(), 1);
    const Vector3 lamp = PositionOf("lamp");
    EXPECT_NEAR(lamp.x, 2.0f, 1e-5f);
    EXPECT_NEAR(lamp.z, -5.0f, 1e-5f);
    const Vector3 spark = PositionOf("spark");
    // It died of age before it moved.
    EXPECT_NEAR(spark.y, 3.0f, 1e-5f);
    EXPECT_NEAR(spark.z, -5.0f, 1e-5f);
    EXPECT_TRUE(bucket->GetHandOvers().empty());
    bucket->ClearParticles();
    carrier->mpEmitter = nullptr;
}

// Eight buckets of one emitter state, simulated on the workers at once,
// lower its live count by every death.
TEST_F(ParticleJobsThreads, BucketsOfOneEmitterLowerItsLiveCountTogether) {
    Ptr<ParticleEmitterState> state(new ParticleEmitterState());
    std::vector<std::unique_ptr<ParticleBucket>> buckets;
    std::vector<ParticleSpawnRecord> records;
    for (int32_t i = 0; i < 500; ++i)
        records.push_back(SpawnRecord(state.get(), Vector3{float(i), 0, -5}, Vector3(), i % 5 == 0 ? 10.0f : 0.2f, i));
    for (int32_t b = 0; b < 8; ++b) {
        buckets.emplace_back(ParticleBucket::Create(ParticleBucketKey(), nullptr));
        buckets.back()->EmitParticles(records.data(), int32_t(records.size()));
    }
    state->mLiveCount = 8 * 500;
    RenderJobGroup group(&mHeap);
    group.AddPending();
    Matrix4 view;
    for (auto& bucket : buckets) {
        ParticleFrameJobs frame;
        frame.mpHeap = &mHeap;
        frame.mpGroup = &group;
        frame.mTimeStep = 0.5f;
        frame.mViewCount = 1;
        frame.mpViewMatrices = &view;
        ASSERT_NE(bucket->SubmitJobs(frame), nullptr);
    }
    group.Finish();
    EXPECT_EQ(state->mLiveCount, 8 * 100);
    for (auto& bucket : buckets) {
        EXPECT_EQ(bucket->GetParticleCount(), 100);
        bucket->ClearParticles();
    }
    EXPECT_EQ(gBuilt.load(), 8);
}

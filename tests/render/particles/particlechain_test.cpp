// The chain pass of a chain emitter's private bucket, on buckets built in
// memory: pinning, the straight line of a far target, the relaxation
// factor, segment lengths of the free chains and the cases that do nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "gameengine/render/particles/particlebucket.h"
#include "gameengine/render/particles/particleemitter.h"
#include "scene/scenetest.h"

namespace particlechain_test {

using Chain = EnumEmitterConstraintType;
using ChainEntry = ParticleBucketEntry<0>;

struct ChainCase {
    const char* name;
    int32_t type;
    std::vector<Vector3> positions;
    std::vector<Vector3> velocities;  // empty: all zero
    float length = 1.0f;              // the rest length L0
    float dt = 1.0f / 60.0f;
    bool answer = true;
    std::vector<Vector3> expectPositions;  // empty: not checked
    std::vector<Vector3> expectVelocities;
};

float ChainDistance(const Vector3& a, const Vector3& b) { return (a - b).Length(); }

}  // namespace particlechain_test

using namespace particlechain_test;

TEST(ParticleChain, PassCases) {
    const Vector3 E{1.0f, 0.0f, 0.0f};
    const std::vector<ChainCase> cases = {
        {"two pinned", Chain::eEmitterConstraintType_2Point, {{5, 5, 5}, {7, 7, 7}}, {{1, 1, 1}, {2, 2, 2}}, 1.0f,
         1.0f / 60.0f, true, {E, E}, {{0, 0, 0}, {0, 0, 0}}},
        {"one particle", Chain::eEmitterConstraintType_2Point, {{5, 5, 5}}, {{1, 1, 1}}, 1.0f, 1.0f / 60.0f, false,
         {{5, 5, 5}}, {{1, 1, 1}}},
        {"none", Chain::eEmitterConstraintType_None, {{5, 5, 5}, {6, 6, 6}}, {}, 1.0f, 1.0f / 60.0f, false,
         {{5, 5, 5}, {6, 6, 6}}, {}},
        {"type 5", 5, {{5, 5, 5}, {6, 6, 6}}, {}, 1.0f, 1.0f / 60.0f, true, {{5, 5, 5}, {6, 6, 6}}, {}},
        // A particle on the pinned head stays there; one bunched behind its
        // moved predecessor goes a segment length along its direction.
        {"1Point bunched", Chain::eEmitterConstraintType_1Point,
         {{5, 5, 5}, {1, 0, 0}, {3, 0, 0}, {2.1f, 0, 0}}, {}, 3.0f, 1.0f / 60.0f, true,
         {E, E, {2, 0, 0}, {3, 0, 0}}, {}},
        {"0Point keeps the head", Chain::eEmitterConstraintType_0Point, {{0, 0, 0}, {0, 0, 4}}, {}, 2.0f,
         1.0f / 60.0f, true, {{0, 0, 0}, {0, 0, 2}}, {}},
    };
    for (const ChainCase& c : cases) {
        ParticleBucketImpl<0> bucket{Ptr<Scene>(), ParticleBucketKey()};
        Ptr<ParticleEmitterState> state(new ParticleEmitterState());
        state->mConstraintType = c.type;
        state->mWorld.SetRow3(3, E);
        state->mfConstraintLength = c.length;
        auto& entries = bucket.GetEntriesForTest();
        for (size_t i = 0; i < c.positions.size(); ++i) {
            ChainEntry e;
            PtrModifyRefCount(state.get(), 1);
            e.mpEmitter = ParticleStateRef::Adopt(state.get());
            e.mPosition = c.positions[i];
            if (!c.velocities.empty()) e.mVelocity = c.velocities[i];
            entries.PushBack(std::move(e));
        }
        EXPECT_EQ(bucket.ApplyChainConstraints(c.dt), c.answer) << c.name;
        for (size_t i = 0; i < c.expectPositions.size(); ++i) {
            EXPECT_NEAR(ChainDistance(entries[i].mPosition, c.expectPositions[i]), 0.0f, 1e-5f) << c.name << " " << i;
        }
        for (size_t i = 0; i < c.expectVelocities.size(); ++i)
            EXPECT_NEAR(ChainDistance(entries[i].mVelocity, c.expectVelocities[i]), 0.0f, 1e-5f) << c.name << " " << i;
        entries.Clear();
    }
}

class ParticleChainToTarget : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (HasFatalFailure()) return;
        StoreScene("rope.scene", {"post"});
        ASSERT_NE(AddNow("rope.scene"), nullptr);
        mpPost = scenetest::Find("post");
        ASSERT_NE(mpPost, nullptr);
    }
    // A 2Point chain from the origin to the post at `target`.
    void Run(const std::vector<Vector3>& positions, const Vector3& target, float length, float dt) {
        mpPost->GetNode()->SetWorldPosition(target);
        mpPost->GetNode()->GetGlobalTransform();
        Ptr<ParticleEmitterState> state(new ParticleEmitterState());
        state->mConstraintType = Chain::eEmitterConstraintType_2Point;
        state->mfConstraintLength = length;
        state->mTargetAgent = mpPost;
        state->mpTargetNode = mpPost->GetNode();
        auto& entries = mBucket.GetEntriesForTest();
        entries.Clear();
        for (const Vector3& p : positions) {
            ChainEntry e;
            PtrModifyRefCount(state.get(), 1);
            e.mpEmitter = ParticleStateRef::Adopt(state.get());
            e.mPosition = p;
            e.mVelocity = Vector3{0.5f, -0.25f, 0.1f};
            entries.PushBack(std::move(e));
        }
        // The pass leaves the pinned head's velocity at the head velocity;
        // the test's own velocities start at zero where it says so.
        if (positions.size() == 3)
            for (ChainEntry& e : entries) e.mVelocity = Vector3();
        EXPECT_TRUE(mBucket.ApplyChainConstraints(dt));
    }
    void TearDown() override {
        mBucket.GetEntriesForTest().Clear();
        SceneTest::TearDown();
    }
    Agent* mpPost = nullptr;
    ParticleBucketImpl<0> mBucket{Ptr<Scene>(), ParticleBucketKey()};
};

TEST_F(ParticleChainToTarget, AFarTargetPutsTheChainOnTheLine) {
    const Vector3 T{10.0f, 0.0f, 0.0f};
    Run({{0, 0, 0}, {0.3f, 0.5f, 0}, {0.1f, -0.4f, 0.2f}, {2, 2, 2}, {1, 0, 0}}, T, 2.0f, 1.0f / 60.0f);
    const auto& e = mBucket.GetEntries();
    ASSERT_EQ(e.GetSize(), 5);
    for (int32_t i = 0; i < e.GetSize(); ++i) {
        EXPECT_NEAR(ChainDistance(e[i].mPosition, T * (float(i) / 4.0f)), 0.0f, 1e-4f) << i;
        if (i > 0) {
            EXPECT_NEAR(e[i].mVelocity.Length(), 0.0f, 1e-5f) << i;
        }
    }
}

TEST_F(ParticleChainToTarget, RelaxationStartsAboveAThirtiethOfASecond) {
    // One interior particle, over-long segments to both ends: its velocity
    // after the two impulses, from the relaxed length g' = g + (a - g) B.
    struct Case {
        float dt;
        float B;
    };
    const Vector3 T{4.0f, 0.0f, 0.0f};
    const Vector3 P1{2.0f, 2.5f, 0.0f};
    const float L0 = 6.0f, a = 3.0f;
    for (const Case& c : {Case{1.0f / 60.0f, 0.0f}, Case{1.0f / 20.0f, 0.65f}}) {
        Run({{0, 0, 0}, P1, T}, T, L0, c.dt);
        const float C = std::min(40.0f * c.dt, 1.0f);
        const Vector3 d0 = Vector3() - P1, d2 = T - P1;
        const float g = d0.Length();
        const float gr = g + (std::min(g, a) - g) * c.B;
        const Vector3 expect = ((d0 + d2) - d0 * (0.2f * C)) * ((gr - a) * 15.0f * C / gr);
        const auto& e = mBucket.GetEntries();
        EXPECT_NEAR(ChainDistance(e[1].mVelocity, expect), 0.0f, 1e-4f) << c.dt;
        EXPECT_NEAR(ChainDistance(e[0].mPosition, Vector3()), 0.0f, 1e-6f);
        EXPECT_NEAR(ChainDistance(e[2].mPosition, T), 0.0f, 1e-6f);
    }
}

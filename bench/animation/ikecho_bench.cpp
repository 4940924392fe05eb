// The spine echo's frame: 10,000 frames of LinkedBendJointAngleConstraint::
// Apply on a neck whose head keeps turning (echo delay 100 ms, 10 ms frames),
// against the same echo kept in a std::vector history that erases expired
// samples from its front, alternating within one iteration (the counters
// give the ratio, wall and thread CPU time). Goal: at most 1.0x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/ik/linkedjointconstraint.h"
#include "gameengine/meta/hosted/skeleton.h"

namespace ikecho_bench {

constexpr int kFrames = 10000;
constexpr float kDelay = 100.0f;

// Chest, neck and head one above the other, each with its solver node.
struct Neck {
    // The rest transforms hold accumulated heights (1.4, 1.5, 1.6), while mLocal holds offsets
    // from the parent (1.4, 0.1, 0.1). Records and nodes point into this object's own arrays, so a
    // copied Neck would still point into the source.
    Neck() {
        animationbench::Environment();
        const float heights[3] = {1.4f, 0.1f, 0.1f};
        const uint32_t classes[3] = {eIKClass_Spine4, eIKClass_Neck, eIKClass_Head};
        for (int i = 0; i < 3; ++i) {
            mRecords[i].mRestXform = Transform(Quaternion(), Vector3(0, 1.4f + 0.1f * float(i), 0));
            mRecords[i].mpIKJoint = &mNodes[i];
            mRecords[i].mpParentData = i ? &mRecords[i - 1] : nullptr;
            mNodes[i].mJointClass = classes[i];
            mNodes[i].mpParent = i ? &mNodes[i - 1] : nullptr;
            mNodes[i].mpFirstChild = i < 2 ? &mNodes[i + 1] : nullptr;
            mNodes[i].mLocal = Transform(Quaternion(), Vector3(0, heights[i], 0));
        }
    }
    // The frame's animated pose: the head turned by the frame's angle.
    void Pose(int frame) {
        // The neck is reset first because the last Apply left it turned. The head comes second:
        // its world rotation depends on its parent, so a later change to the neck would carry it
        // along.
        mNodes[1].SetLocalTransform(Transform(Quaternion(), Vector3(0, 0.1f, 0)));
        mNodes[2].SetWorldRotation(Quaternion(Vector3(0, 1, 0), 0.8f * std::sin(float(frame) * 0.01f)));
    }
    SklNodeData* R(int i) { return &mRecords[i]; }

    SklNodeData mRecords[3];
    ParticleIKNode mNodes[3];
};

// The same echo with its history in a vector.
struct VectorEcho {
    explicit VectorEcho(Neck& neck) : mNeck(neck) {}
    void Apply(uint64_t now) {
        ParticleIKNode& base = mNeck.mNodes[0];
        ParticleIKNode& joint = mNeck.mNodes[1];
        ParticleIKNode& follower = mNeck.mNodes[2];
        // Both rotations are taken relative to the chest; for unit quaternions the conjugate is
        // the inverse.
        const Quaternion inverseBase = base.GetGlobalRotation().Conjugate();
        Quaternion s = follower.GetGlobalRotation() * inverseBase * mJointReference.Conjugate();
        Quaternion j = joint.GetGlobalRotation() * inverseBase * mSourceReference.Conjugate();
        s.Normalize();
        j.Normalize();
        const Quaternion v = s * j.Conjugate();
        const IKFrameClock& clock = GetIKFrameClock();
        const int32_t cut = clock.mLastCameraCut();
        if (cut >= 0 && cut >= int32_t(clock.mFrame())) mHistory.clear();
        if (mHistory.empty()) {
            // Two equal samples, one a full delay old, let the echo answer on the first call. At
            // now = 1000 they lie at 900 and 1000, the age is 100 and the slerp parameter is 0.
            // The subtraction is unsigned, so now must be at least 100.
            mHistory.emplace_back(now - uint64_t(std::ceil(kDelay)), v);
            mHistory.emplace_back(now, v);
        } else if (mHistory.back().first != now) {
            // A repeated time adds no sample, so neighbouring samples never share a time and the
            // division below has a non-zero divisor.
            mHistory.emplace_back(now, v);
        }
        while (mHistory.size() > 2 && float(now - mHistory[1].first) >= kDelay) mHistory.erase(mHistory.begin());
        // After the trimming, the front is the newest sample at least kDelay old, or one of the
        // last two left. At now = 1100 the sample at 1000 is 100 old, so the one at 900 goes and
        // 1000 becomes the front.
        const float age = float(now - mHistory[0].first);
        if (age < kDelay) return;
        Quaternion sample;
        // At now = 1010 the front is still 900, so the parameter is (110 - 100) / (1000 - 900) =
        // 0.1. From 1100 on, with 10 ms frames, it is 0 and the front sample is used as it is.
        Quaternion::SlerpShortestPath(sample, mHistory[0].second, mHistory[1].second,
                                      (age - kDelay) / float(mHistory[1].first - mHistory[0].first));
        Quaternion echo;
        Quaternion::SlerpShortestPath(echo, Quaternion(), sample, 1.0f);
        // The follower hangs below the joint, so its world rotation is saved before the joint
        // turns and put back afterwards.
        Quaternion kept = follower.GetGlobalRotation();
        kept.Normalize();
        // The echo turns the record's own mNode, which neither Pose nor Apply writes, so turns do
        // not pile up from frame to frame.
        Quaternion turned = echo * mNeck.R(1)->mNode.GetGlobalRotation();
        turned.Normalize();
        joint.SetWorldRotation(turned);
        follower.SetWorldRotation(kept);
    }
    Neck& mNeck;
    Quaternion mJointReference, mSourceReference;
    std::vector<std::pair<uint64_t, Quaternion>> mHistory;
};

uint32_t BenchFrame() { return 1; }
// A negative value fails the cut >= 0 test, so the history is not cleared.
int32_t NoCut() { return -1; }

void BM_EchoRingVsVectorHistory(benchmark::State& state) {
    // No camera cuts during the run.
    SetIKFrameClock({&BenchFrame, &NoCut});
    // Each echo writes to its neck, so each has its own and cannot disturb the other's pose.
    Neck ringNeck, vectorNeck;
    LinkedBendJointAngleConstraint echo(true, nullptr, ringNeck.R(1), ringNeck.R(0), ringNeck.R(2), ringNeck.R(2));
    echo.mStrength = 1.0f;
    echo.mEchoDelay = kDelay;
    echo.mWeight = 1.0f;
    VectorEcho baseline(vectorNeck);
    benchclock::Timing ring, vector;
    uint64_t now = 1000;
    float sum = 0.0f;
    for (auto _ : state) {
        const uint64_t start = now;
        ring.Measure([&] {
            for (int f = 0; f < kFrames; ++f) {
                ringNeck.Pose(f);
                echo.mTimeStamp = start + uint64_t(f) * 10;
                echo.Apply();
            }
        });
        vector.Measure([&] {
            for (int f = 0; f < kFrames; ++f) {
                vectorNeck.Pose(f);
                baseline.Apply(start + uint64_t(f) * 10);
            }
        });
        // The last frame ran at start + 99,990, so the next iteration begins 10 ms later and both
        // histories carry on without a gap.
        now = start + uint64_t(kFrames) * 10;
        sum += ringNeck.mNodes[1].GetGlobalRotation().w + vectorNeck.mNodes[1].GetGlobalRotation().w;
    }
    benchmark::DoNotOptimize(sum);
    const Quaternion a = ringNeck.mNodes[1].GetGlobalRotation(), b = vectorNeck.mNodes[1].GetGlobalRotation();
    // The absolute value is needed because q and -q are the same rotation. Only the neck's final
    // rotation is compared.
    if (std::fabs(Dot(a, b)) < 0.9999f) state.SkipWithError("the two echoes differ");
    // The times are per iteration, that is for all 10,000 frames and their Pose calls, not per
    // frame.
    const double n = double(state.iterations());
    state.counters["ring_us"] = 1e6 * ring.wall / n;
    state.counters["vector_us"] = 1e6 * vector.wall / n;
    state.counters["ring_vs_vector"] = ring.wall / vector.wall;
    state.counters["ring_vs_vector_cpu"] = ring.cpu / vector.cpu;
    // The frame clock is set globally, so it is reset before other benchmarks in the process run.
    ResetIKFrameClock();
}
BENCHMARK(BM_EchoRingVsVectorHistory)->Unit(benchmark::kMillisecond);

}  // namespace ikecho_bench

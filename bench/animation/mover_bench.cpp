// The agent movers' frame over 1,000 movers of agents in an active scene,
// each against the least a frame over them must do, alternating within one
// iteration (the counters give the ratios, wall and thread CPU time):
// - at a zero step with every mover clean, against a loop reading each
//   mover's flags and its agent's scene-active flag;
// - at a frame's step with no mixers and nodes nobody moved, against a loop
//   comparing each node's local transform with a kept one.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/walk/mover.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace mover_bench {

constexpr int kMovers = 1000;
constexpr float kFrame = 1.0f / 30.0f;
float FrameDelta() { return kFrame; }

struct Movers {
    Movers() {
        animationbench::Environment();
        Thread::InitMainThread();
        MoverClock::Source clock;
        clock.mpDelta = &FrameDelta;
        clock.mpFrameTime = &FrameDelta;
        MoverClock::Set(clock);
        mScene.mName = "bench.scene";
        mScene.mbActive = true;
        mAgents.resize(kMovers);
        for (int i = 0; i < kMovers; ++i) {
            Agent::CreateAgentAndNode(mAgents[i], String::Format("mover %04d", i), &mScene, false);
            mAgents[i]->GetNode()->SetLocalTransform(Transform(Quaternion(), {float(i), 0.0f, 0.0f}));
            mMovers.push_back(std::make_unique<Mover>());
            mMovers.back()->SetAgent(mAgents[i].get());
            mKept.push_back(mAgents[i]->GetNode()->mLocalXform);
        }
        // The first update takes every node and leaves the movers clean.
        Mover::UpdateAll(kFrame);
    }
    ~Movers() {
        mMovers.clear();
        for (Ptr<Agent>& agent : mAgents)
            Agent::DeleteAgent(agent);
        MoverClock::Set(MoverClock::Source());
    }
    Scene mScene;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<Mover>> mMovers;
    std::vector<Transform> mKept;
};

void Report(benchmark::State& state, const benchclock::Timing& movers, const benchclock::Timing& baseline,
            const char* name) {
    const double n = double(state.iterations());
    state.counters["movers_us"] = 1e6 * movers.wall / n;
    state.counters["baseline_us"] = 1e6 * baseline.wall / n;
    state.counters[name] = movers.wall / baseline.wall;
    state.counters[std::string(name) + "_cpu"] = movers.cpu / baseline.cpu;
}

// Goal: within 3x of reading the flags.
void BM_ZeroStepVsReadingTheFlags(benchmark::State& state) {
    Movers movers;
    benchclock::Timing updates, baseline;
    int ready = 0;
    for (auto _ : state) {
        updates.Measure([] { Mover::UpdateAll(0.0f); });
        baseline.Measure([&] {
            for (Mover* m = Mover::GetList().GetHead(); m; m = Mover::MoverList::Next(m)) {
                const Scene* scene = m->mpAgent->GetScene();
                if (!(m->mFlags & (Mover::eDisabled | Mover::eDirty)) && scene->IsActive()) ++ready;
            }
        });
    }
    benchmark::DoNotOptimize(ready);
    if (ready != kMovers * int(state.iterations())) state.SkipWithError("a mover was not clean");
    Report(state, updates, baseline, "zero_step_vs_flags");
}
BENCHMARK(BM_ZeroStepVsReadingTheFlags)->Unit(benchmark::kMicrosecond);

// Goal: within 8x of comparing the transforms.
void BM_FrameStepVsComparingTheNodes(benchmark::State& state) {
    Movers movers;
    benchclock::Timing updates, baseline;
    int same = 0;
    for (auto _ : state) {
        updates.Measure([] { Mover::UpdateAll(kFrame); });
        baseline.Measure([&] {
            int i = 0;
            for (Mover* m = Mover::GetList().GetHead(); m; m = Mover::MoverList::Next(m), ++i) {
                const Transform& local = m->mpAgent->GetNode()->mLocalXform;
                const Transform& kept = movers.mKept[size_t(i)];
                if (local.mRot == kept.mRot && (local.mTrans - kept.mTrans).LengthSquared() < 1e-8f) ++same;
            }
        });
    }
    benchmark::DoNotOptimize(same);
    if (same != kMovers * int(state.iterations())) state.SkipWithError("a node moved");
    Report(state, updates, baseline, "frame_step_vs_nodes");
}
BENCHMARK(BM_FrameStepVsComparingTheNodes)->Unit(benchmark::kMicrosecond);

}  // namespace mover_bench

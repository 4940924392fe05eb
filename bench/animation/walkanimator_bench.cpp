// The walk animator's two per-frame passes over 100 standing animators
// (agents of an active scene with their property sets, no locomotion mode,
// no layer controllers), against a loop that does per animator what any
// per-agent pass must: one Agent::FindAgent by the agent's name and one
// read of its world transform. Both alternate within one iteration; the
// counters give the ratio (wall and thread CPU time) and the heap blocks
// the passes took (0 after the first frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/walk/walkanimator.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace walkanimator_bench {

constexpr int kAnimators = 100;
constexpr float kFrame = 1.0f / 30.0f;

void Environment() {
    static const bool ready = [] {
        animationbench::Environment();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        ObjCacheMgr::Initialize();
        return true;
    }();
    (void)ready;
}

// Goal: both passes within 10x of the find-and-read loop.
void BM_BothPassesVsFindAndRead(benchmark::State& state) {
    Environment();
    Scene scene;
    scene.mName = "bench.scene";
    scene.mbActive = true;
    std::vector<Ptr<Agent>> agents(kAnimators);
    std::vector<std::unique_ptr<PropertySet>> sets;
    std::vector<std::unique_ptr<WalkAnimator>> animators;
    for (int i = 0; i < kAnimators; ++i) {
        Agent::CreateAgentAndNode(agents[i], String::Format("walker %03d", i), &scene, false);
        sets.push_back(std::make_unique<PropertySet>());
        PropertySet* props = sets.back().get();
        sets.push_back(std::make_unique<PropertySet>());
        PropertySet* runtime = sets.back().get();
        Agent::SetPropertySets(agents[i].get(), props->GetHandleToSelf(), runtime->GetHandleToSelf());
        animators.push_back(std::make_unique<WalkAnimator>());
        animators.back()->mpAgent = agents[i];
    }
    WalkAnimator::UpdateAllLocomotion(kFrame);
    WalkAnimator::UpdateAllLayers(kFrame);

    benchclock::Timing passes, baseline;
    uint64_t blocks = 0;
    int found = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        const uint64_t before = Memory::GetThreadAllocationCount();
        passes.Measure([&] {
            WalkAnimator::UpdateAllLocomotion(kFrame);
            WalkAnimator::UpdateAllLayers(kFrame);
        });
        blocks += Memory::GetThreadAllocationCount() - before;
        baseline.Measure([&] {
            for (WalkAnimator* a = WalkAnimator::GetList().GetHead(); a;
                 a = WalkAnimator::WalkAnimatorList::Next(a)) {
                Agent* agent = a->mpAgent.get();
                if (Agent::FindAgent(agent->GetNameSymbol()) == agent) ++found;
                sum += Agent::GetGlobalTransform(agent).mTrans.x;
            }
        });
    }
    benchmark::DoNotOptimize(sum);
    if (found != kAnimators * int(state.iterations())) state.SkipWithError("an agent was not found");
    for (auto& a : animators)
        a->mpAgent = nullptr;
    animators.clear();
    for (Ptr<Agent>& agent : agents) {
        Agent::SetPropertySets(agent.get(), Handle<PropertySet>(), Handle<PropertySet>());
        Agent::DeleteAgent(agent);
    }
    PlaybackController::DeleteUnreferenced();
    state.counters["passes_us"] = 1e6 * passes.wall / double(state.iterations());
    state.counters["find_and_read_us"] = 1e6 * baseline.wall / double(state.iterations());
    state.counters["passes_vs_find_and_read"] = passes.wall / baseline.wall;
    state.counters["passes_vs_find_and_read_cpu"] = passes.cpu / baseline.cpu;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_BothPassesVsFindAndRead)->Unit(benchmark::kMicrosecond);

}  // namespace walkanimator_bench

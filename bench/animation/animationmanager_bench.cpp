// The animation manager's per-frame property write: 50 keyframed float
// tracks applied to an agent under one controller, written into its
// runtime set by AnimationManager::UpdateAll, against the same 50 tracks
// evaluated and set through PropertySet::SetKeyValue into the runtime set
// of a second agent whose sets are chained the same way (a change travels
// down to its transient and agent sets). Both alternate within one
// iteration at the same, moving time, so every frame changes every value.
// The counters give the ratio (wall and thread CPU time) and the heap
// blocks the manager's frames took (0); beside them the same direct writes
// into a set that has no children, which a change does not travel from.
#include <benchmark/benchmark.h>

#include <memory>
#include <tuple>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/animationmanager.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/animated/keyframedvalue.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/scenes/scene.h"

namespace animationmanager_bench {

constexpr int kKeys = 50;
constexpr float kLength = 10.0f;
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

// A 16-key track of key i, different for every key.
KeyframedValue<float>* Track(Symbol name, int i) {
    auto* value = new KeyframedValue<float>();
    value->mName = name;
    value->SetType(5);
    for (int k = 0; k < 16; ++k) {
        KeyframedValue<float>::Sample s;
        s.mTime = float(k) * kLength / 15.0f;
        s.mValue = float((k * 37 + i * 11) % 23);
        s.mTangentMode = eTangentKnot;
        value->mSamples.PushBack(s);
    }
    value->RecomputeKeys();
    return value;
}

// Goal: the manager's write within 2x of evaluating and setting by hand,
// allocating nothing per frame.
void BM_PropertyWriteVsSetKeyValue(benchmark::State& state) {
    Environment();
    Scene scene;
    scene.mName = "bench.scene";
    scene.mbActive = true;
    Ptr<Agent> agent, other;
    Agent::CreateAgentAndNode(agent, String("writer"), &scene, false);
    Agent::CreateAgentAndNode(other, String("reference"), &scene, false);
    PropertySet agentProps, runtime, otherProps, reference, lone;
    std::vector<Symbol> keys;
    for (int i = 0; i < kKeys; ++i) {
        keys.push_back(Symbol(String::Format("animated key %02d", i).c_str()));
        runtime.SetKeyValue(keys.back(), 0.0f);
        reference.SetKeyValue(keys.back(), 0.0f);
        lone.SetKeyValue(keys.back(), 0.0f);
    }
    for (auto [a, props, run] :
         {std::tuple(agent.get(), &agentProps, &runtime), std::tuple(other.get(), &otherProps, &reference)}) {
        a->mAgentTransientProps.AddParent(run->GetHandleToSelf());
        props->AddParent(a->mAgentTransientProps.GetHandleToSelf());
        Agent::SetPropertySets(a, props->GetHandleToSelf(), run->GetHandleToSelf());
    }

    Animation animation;
    std::vector<std::unique_ptr<KeyframedValue<float>>> tracks;
    for (int i = 0; i < kKeys; ++i) {
        AnimationValueInterfaceBase* value = Track(keys[i], i);
        animation.AddValue(&value);
        tracks.emplace_back(Track(keys[i], i));
    }
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->SetLength(kLength);
    controller->SetLooping(true);
    controller->Play();
    AnimationManager* manager = AnimationManager::GetForAgent(agent.get(), true);
    manager->ApplyAnimation(controller.get(), &animation, AnimationManager::eAllButMover, HandleBase());
    AnimationManager::UpdateAll(AnimationManager::eFrameUpdate);

    const float* full = GetFullWeightTable();
    benchclock::Timing managed, direct, alone;
    uint64_t blocks = 0;
    float t = 0.0f;
    for (auto _ : state) {
        t += kFrame;
        if (t >= kLength) t -= kLength;
        controller->SetTime(t);
        const uint64_t before = Memory::GetThreadAllocationCount();
        managed.Measure([&] { AnimationManager::UpdateAll(AnimationManager::eFrameUpdate); });
        blocks += Memory::GetThreadAllocationCount() - before;
        const auto setDirectly = [&](PropertySet& set) {
            for (int i = 0; i < kKeys; ++i) {
                AnimatedValueResult<float> r;
                tracks[i]->ComputeValue(&r, controller.get(), t, full);
                set.SetKeyValue(keys[i], r.mValue);
            }
        };
        direct.Measure([&] { setDirectly(reference); });
        alone.Measure([&] { setDirectly(lone); });
        PropertySet::FlushPendingCallbacks();
    }
    if (*runtime.GetKeyValue<float>(keys[7]) != *reference.GetKeyValue<float>(keys[7]))
        state.SkipWithError("the two writes disagree");
    controller->Kill();
    agent->GetNode()->RemoveObjData<AnimationManager>(Symbol());
    for (Ptr<Agent>* a : {&agent, &other}) {
        Agent::SetPropertySets(a->get(), Handle<PropertySet>(), Handle<PropertySet>());
        Agent::DeleteAgent(*a);
    }
    controller = nullptr;
    PlaybackController::DeleteUnreferenced();
    state.counters["manager_us"] = 1e6 * managed.wall / double(state.iterations());
    state.counters["setkeyvalue_us"] = 1e6 * direct.wall / double(state.iterations());
    state.counters["manager_vs_setkeyvalue"] = managed.wall / direct.wall;
    state.counters["manager_vs_setkeyvalue_cpu"] = managed.cpu / direct.cpu;
    state.counters["manager_vs_childless_set"] = managed.wall / alone.wall;
    state.counters["heap_blocks"] = double(blocks);
}
BENCHMARK(BM_PropertyWriteVsSetKeyValue)->Unit(benchmark::kMicrosecond);

}  // namespace animationmanager_bench

// The footsteps module's per-frame update: 200 agents with two feet each
// (walking test off, feet held up, so every foot costs its transform and
// its two comparisons) against a plain loop doing the same transform and
// comparisons on the same nodes (goal: within 2x; the counter
// "update_vs_plain" is the ratio). "update_vs_packed" compares with the
// same loop over positions copied into one array, which also leaves out
// the nodes' memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchclock.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/resource/tree/objcachemgr.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/engine/sceneengine.h"
#include "gameengine/sound/modules/soundfootsteps.h"

namespace footsteps_bench {

constexpr int kAgents = 200;
constexpr int kFeetPerAgent = 2;

// The static's initializer runs once per process, so the setup is not repeated when the benchmark
// library calls the benchmark function several times to settle on an iteration count.
void Environment() {
    static const bool ready = [] {
        Memory::InitializeAllocators();
        Thread::InitMainThread();
        InitializeAddressInterning();
        ResourceCreateRootLocation();
        Meta::RegisterEngineTypes();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        ObjCacheMgr::Initialize();
        SceneEngine::InstallScriptHooks();
        // Every frame lasts 1/60 s, so the scene runs.
        GameEngine::SetFixedTimeStep(1.0f / 60.0f);
        GameEngine::UpdateFrameTime(0.0f);
        return true;
    }();
    (void)ready;
}

// The plain loop's data: each foot with its agent's node.
struct NodeFoot {
    // Both pointers are raw; the agents and feet vectors of the benchmark keep the nodes alive
    // while the loops use them.
    Node* mpBody;
    Node* mpFoot;
    bool mbDown = false;
};

// The packed loop's data: each foot beside its agent's transform.
struct PlainFoot {
    Quaternion mAgentRot;
    Vector3 mAgentPos;
    Vector3 mFootPos;
    bool mbDown = false;
};

void BM_FootstepsUpdateVsPlainLoop(benchmark::State& state) {
    Environment();
    Scene scene;
    scene.mName = "street.scene";
    scene.mbActive = true;
    std::vector<Ptr<Agent>> agents(kAgents);
    std::vector<std::unique_ptr<FootSteps>> modules;
    std::vector<Ptr<Node>> feet;
    std::vector<PlainFoot> plain;
    std::vector<NodeFoot> nodes;
    for (int i = 0; i < kAgents; ++i) {
        Agent::CreateAgentAndNode(agents[i], String::Format("walker%03d", i), &scene, false);
        Node* body = agents[i]->GetNode();
        Transform placed;
        // Spreads the agents out so that no two share a position: agent 9 stands at (9, 0, 2).
        placed.mTrans = Vector3{float(i), 0.0f, float(i % 7)};
        body->SetLocalTransform(placed);
        auto module = std::make_unique<FootSteps>();
        module->mpAgent = agents[i].get();
        module->mbOnlyWhenWalking = false;
        for (int f = 0; f < kFeetPerAgent; ++f) {
            Ptr<Node> foot = new Node();
            foot->SetAgent(agents[i].get());
            foot->AttachTo(body, false);
            Transform lifted;
            // 0.2 is above the 0.075 release height, so a foot that starts as down is released in
            // the first pass and then stays up. From then on the plain loops take the same branch
            // for every foot.
            lifted.mTrans = Vector3{f ? 0.2f : -0.2f, 0.2f, 0.0f};
            foot->SetLocalTransform(lifted);
            // Carries the same 0.05, 0.075 and starting true that the two plain loops use, so
            // change them together or the ratios stop comparing like with like.
            module->mMonitors.PushBack(FootSteps::FootStepMonitor{foot, 0.05f, 0.075f, true});
            // Copied only after the foot is attached and lifted, because these are snapshots that
            // don't follow later moves of the nodes.
            plain.push_back(PlainFoot{body->GetGlobalRotation(), body->GetGlobalPosition(), foot->GetGlobalPosition(),
                                      true});
            nodes.push_back(NodeFoot{body, foot.get(), true});
            feet.push_back(foot);
        }
        modules.push_back(std::move(module));
    }
    benchclock::Timing update, reference, packed;
    int64_t landed = 0;
    for (auto _ : state) {
        // The three variants run in turn within each iteration, so slow drift in machine speed
        // falls on all of them about equally and mostly cancels out of the ratios.
        update.Measure([&] {
            for (auto& module : modules)
                module->Update();
        });
        reference.Measure([&] {
            for (NodeFoot& foot : nodes) {
                const Transform& body = foot.mpBody->GetGlobalTransform();
                // Turning the offset between foot and body by the conjugate of the body's rotation
                // expresses it in the agent's own space, so y is the height above the agent's
                // origin even when the agent is tilted.
                const float h = ((foot.mpFoot->GetGlobalPosition() - body.mTrans) * body.mRot.Conjugate()).y;
                // Two thresholds keep a foot near the ground from flickering: a height of 0.06
                // leaves either state as it is, since release needs more than 0.075 and landing
                // less than 0.05.
                if (foot.mbDown) {
                    if (h > 0.075f) foot.mbDown = false;
                } else if (!(h >= 0.05f)) {
                    foot.mbDown = true;
                    ++landed;
                }
            }
        });
        packed.Measure([&] {
            for (PlainFoot& foot : plain) {
                // The same arithmetic as above, but the values lie side by side in one array, so
                // no node is touched.
                const float h = ((foot.mFootPos - foot.mAgentPos) * foot.mAgentRot.Conjugate()).y;
                if (foot.mbDown) {
                    if (h > 0.075f) foot.mbDown = false;
                } else if (!(h >= 0.05f)) {
                    foot.mbDown = true;
                    ++landed;
                }
            }
        });
        // Makes the compiler treat the mbDown writes as seen, so it can't carry them from one
        // iteration to the next in registers.
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(landed);
    // Teardown runs from user to used: the modules hold raw agent pointers and references to the
    // feet, so they go first. The feet then leave their parents before DeleteAgent takes the
    // agents.
    modules.clear();
    for (Ptr<Node>& foot : feet)
        foot->DetachFromParent(false);
    feet.clear();
    for (Ptr<Agent>& agent : agents)
        Agent::DeleteAgent(agent);
    // Foot updates per variant: 200 * 2 = 400 for each iteration.
    const double n = double(state.iterations()) * kAgents * kFeetPerAgent;
    state.counters["update_ns_per_foot"] = 1e9 * update.wall / n;
    state.counters["plain_ns_per_foot"] = 1e9 * reference.wall / n;
    state.counters["update_vs_plain"] = update.wall / reference.wall;
    state.counters["update_vs_packed"] = update.wall / packed.wall;
}
BENCHMARK(BM_FootstepsUpdateVsPlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace footsteps_bench

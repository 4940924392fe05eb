// Scenes and agents: finding an agent by name among 10,000 against a
// std::map of the same keys; the world transforms of 1,000 nodes ten levels
// deep after one root move, cached against recomputed from each parent
// chain; and an async add of a scene of 1,000 agents run to completion
// (speed 0.999999, its time-slice checks included) against a sync open of
// the same scene, per agent. Each pair alternates within one iteration; the
// counters give the ratios.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "benchclock.h"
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
#include "gameengine/script/runtime/scriptmanager.h"

namespace scene_bench {

constexpr int kAgents = 10000;
constexpr int kLookups = 10000;
constexpr int kSceneAgents = 1000;

// The engine pieces scenes stand on, once per process.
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
        ScriptManager::StateInitialize(false, false);
        AgentModules::Initialize();
        return true;
    }();
    (void)ready;
}

String NameOf(const char* stem, int i) { return String::Format("%s%05d", stem, i); }

// Goal: the name index no slower than std::map::find (<= 1.2x).
void BM_FindAgentVsMap(benchmark::State& state) {
    Environment();
    Scene scene;
    scene.mName = "index.scene";
    scene.mbActive = true;
    std::vector<Ptr<Agent>> agents(kAgents);
    std::map<uint64_t, Agent*> map;
    std::vector<Symbol> keys;
    for (int i = 0; i < kAgents; ++i) {
        Agent::CreateAgentAndNode(agents[i], NameOf("agent", i), &scene, false);
        map[agents[i]->GetNameSymbol().GetCRC()] = agents[i].get();
    }
    // The lookups in a scattered order.
    for (int i = 0; i < kLookups; ++i)
        keys.push_back(agents[(i * 7919) % kAgents]->GetNameSymbol());
    benchclock::Timing index, reference;
    int64_t found = 0;
    for (auto _ : state) {
        index.Measure([&] {
            for (Symbol key : keys)
                found += Agent::FindAgent(key) != nullptr;
        });
        reference.Measure([&] {
            for (Symbol key : keys) {
                auto it = map.find(key.GetCRC());
                found += it != map.end() && it->second;
            }
        });
    }
    benchmark::DoNotOptimize(found);
    for (Ptr<Agent>& agent : agents)
        Agent::DeleteAgent(agent);
    const double n = double(state.iterations()) * kLookups;
    state.counters["index_ns"] = 1e9 * index.wall / n;
    state.counters["map_ns"] = 1e9 * reference.wall / n;
    state.counters["index_vs_map"] = index.wall / reference.wall;
}
BENCHMARK(BM_FindAgentVsMap)->Unit(benchmark::kMicrosecond);

Transform Compose(const Transform& parent, const Transform& local) {
    return Transform(parent.mRot * local.mRot, parent.mTrans + local.mTrans * parent.mRot);
}

// The world transform computed from the node's whole parent chain.
Transform Recompute(const Node* node) {
    const Node* chain[16];
    int depth = 0;
    for (const Node* n = node; n && depth < 16; n = n->GetParent())
        chain[depth++] = n;
    Transform world = chain[depth - 1]->mLocalXform;
    for (int i = depth - 2; i >= 0; --i)
        world = Compose(world, chain[i]->mLocalXform);
    return world;
}

// Goal: the cached transforms at most half the cost of recomputing (<= 0.5x).
void BM_CachedVsRecomputedTransforms(benchmark::State& state) {
    Environment();
    Ptr<Node> root(new Node());
    // 100 chains of ten nodes under the root: 1,000 nodes, ten levels deep.
    std::vector<Ptr<Node>> nodes;
    Quaternion turn;
    turn.SetEuler(0.1f, 0.2f, 0.05f);
    for (int chain = 0; chain < 100; ++chain) {
        Node* parent = root.get();
        for (int level = 0; level < 10; ++level) {
            Ptr<Node> node(new Node());
            node->SetLocalTransform(Transform(turn, Vector3(float(level), 1.0f, float(chain) * 0.01f)));
            node->AttachTo(parent, false);
            parent = node.get();
            nodes.push_back(node);
        }
    }
    benchclock::Timing cached, recomputed;
    float sum = 0.0f;
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.5f;
        cached.Measure([&] {
            root->SetLocalTransform(Transform(turn, Vector3(x, 0.0f, 0.0f)));
            for (const Ptr<Node>& node : nodes)
                sum += node->GetGlobalTransform().mTrans.x;
        });
        recomputed.Measure([&] {
            root->mLocalXform = Transform(turn, Vector3(x, 0.0f, 0.0f));
            for (const Ptr<Node>& node : nodes)
                sum += Recompute(node.get()).mTrans.x;
        });
    }
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations()) * double(nodes.size());
    state.counters["cached_ns"] = 1e9 * cached.wall / n;
    state.counters["recomputed_ns"] = 1e9 * recomputed.wall / n;
    state.counters["cached_vs_recomputed"] = cached.wall / recomputed.wall;
}
BENCHMARK(BM_CachedVsRecomputedTransforms)->Unit(benchmark::kMicrosecond);

// A scene of 1,000 agents kept in the object cache.
Handle<Scene> BenchScene() {
    static Handle<Scene> handle;
    if (handle.IsEmpty()) {
        auto* scene = new Scene();
        scene->mName = "bench.scene";
        scene->AddAgentInfo("bench.scene", Handle<PropertySet>());
        for (int i = 0; i < kSceneAgents; ++i)
            scene->AddAgentInfo(NameOf("prop", i), Handle<PropertySet>());
        ObjCacheMgr::AddCachedObject(handle, ResourceAddress(Symbol("bench.scene"), eResourceAddress_Cache),
                                     scene, GetMetaClassDescription<Scene>());
    }
    return handle;
}

// Goal: per agent, the async add no more than 1.2x the sync open (<= 1.2x).
void BM_AsyncAddVsSyncOpen(benchmark::State& state) {
    Environment();
    const Handle<Scene> handle = BenchScene();
    Scene* scene = handle.GetObject();
    const ResourceAddress address(Symbol("bench.scene"), eResourceAddress_Cache);
    constexpr float kFrame = 1.0f / 30.0f;
    benchclock::Timing async, sync;
    int64_t frames = 0;
    for (auto _ : state) {
        Scene::SetAsyncAddSpeed(0.999999f);
        async.Measure([&] {
            Scene::QueueAddScene(address, Scene::CompletionCallback(), 1000, true, true);
            Scene::UpdateSceneQueues(kFrame);
            while (!scene->IsActive()) {
                Scene::UpdateSceneQueues(kFrame);
                ++frames;
            }
        });
        if (Agent::GetAgentList().GetCount() != kSceneAgents + 1)
            state.SkipWithError("the add made no agents");
        Scene::RemoveAllScenes();
        sync.Measure([&] {
            Scene::RequestOpen(address, Scene::CompletionCallback(), 1000);
            Scene::UpdateSceneQueues(kFrame);
        });
        if (!scene->IsActive()) state.SkipWithError("the open did not open");
        Scene::RemoveAllScenes();
    }
    const double n = double(state.iterations()) * kSceneAgents;
    state.counters["async_ns_per_agent"] = 1e9 * async.wall / n;
    state.counters["sync_ns_per_agent"] = 1e9 * sync.wall / n;
    state.counters["async_vs_sync"] = async.wall / sync.wall;
    state.counters["frames_per_add"] = double(frames) / double(state.iterations()) + 1.0;
}
BENCHMARK(BM_AsyncAddVsSyncOpen)->Unit(benchmark::kMillisecond);

}  // namespace scene_bench

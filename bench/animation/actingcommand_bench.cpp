// Parsing a six-word acting command (an actor, a look at another actor, a
// modifier and a palette class: the last two fit nowhere after the look
// target and are tried as phrases) against an agent map of two actors with
// their style guides and agents, against copying the text into a
// std::string and splitting it at commas and spaces into a
// std::vector<std::string>, alternating within one iteration (the counters
// give the ratios, wall and thread CPU time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "animation/animationbench.h"
#include "benchclock.h"
#include "gameengine/animation/acting/actingcommand.h"
#include "gameengine/animation/acting/actormapping.h"
#include "gameengine/animation/acting/styleguide.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "support/ownstepwork.h"

namespace actingcommand_bench {

const char* const kCommand = "BOB look at ALICE, slightly happy";

// The map, the guides and the agents, held by the handle table and the
// scene while the benchmark runs.
struct Fixture {
    Fixture() {
        animationbench::Environment();
        Thread::InitMainThread();
        HandleObjectTable::Initialize();
        HandleObjectInfo::CreateEmptyInfo();
        ownstepwork::Run(ePhase_Initialize, "21");
        PropertySet* prefs = GameEngine::GetPreferencesObject();
        if (!prefs) return;
        prefs->SetKeyValue<String>(Symbol(ActorMapping::kAgentMapKey), String("bench.amap"));
        for (const char* actor : {"ALICE", "BOB"}) {
            const String name(actor);
            mMap.SetActor(name, name);
            mMap.AddGuide(name + ".style", name);
        }
        Add(&mMap, GetMetaClassDescription<AgentMap>(), "bench.amap");
        mGuides[0].CreatePaletteClass(false)->mName = "calm";
        mGuides[1].CreatePaletteClass(false)->mName = "happy";
        Add(&mGuides[0], GetMetaClassDescription<StyleGuide>(), "ALICE.style");
        Add(&mGuides[1], GetMetaClassDescription<StyleGuide>(), "BOB.style");
        mScene.mName = "bench.scene";
        for (const char* agent : {"ALICE", "BOB"}) {
            mAgents.emplace_back();
            Agent::CreateAgentAndNode(mAgents.back(), String(agent), &mScene, false);
        }
        mbReady = true;
    }
    ~Fixture() {
        for (Ptr<Agent>& agent : mAgents)
            Agent::DeleteAgent(agent);
        for (HandleBase& handle : mHandles)
            handle.Clear();
    }
    void Add(void* object, MetaClassDescription* type, const char* name) {
        mHandles.emplace_back();
        const Symbol symbol(name);
        HandleObjectTable::AddCacheObject(mHandles.back(), object, type, false, &symbol);
    }

    AgentMap mMap;
    StyleGuide mGuides[2];
    Scene mScene;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<HandleBase> mHandles;
    bool mbReady = false;
};

std::vector<std::string> Split(const char* text) {
    const std::string copy(text);
    std::vector<std::string> words;
    size_t at = 0;
    while (at < copy.size()) {
        const size_t start = copy.find_first_not_of(", ", at);
        if (start == std::string::npos) break;
        size_t end = copy.find_first_of(", ", start);
        if (end == std::string::npos) end = copy.size();
        words.emplace_back(copy, start, end - start);
        at = end;
    }
    return words;
}

// Goal: within 30x of the split.
void BM_ParseVsSplitting(benchmark::State& state) {
    Fixture fixture;
    if (!fixture.mbReady) {
        state.SkipWithError("no preferences");
        return;
    }
    const String command(kCommand), speaker("ALICE");
    {
        ActingCommandSequence::Context check(command, speaker);
        String target;
        if (!check.mbParsed || !check.GetStringParameter(String("looktarget"), target) || target != "ALICE" ||
            check.mActor != "BOB" || Split(kCommand).size() != 6) {
            state.SkipWithError("the command does not parse as expected");
            return;
        }
    }
    benchclock::Timing parses, baseline;
    size_t seen = 0;
    for (auto _ : state) {
        parses.Measure([&] {
            ActingCommandSequence::Context context(command, speaker);
            seen += context.mCommandParams.size();
        });
        baseline.Measure([&] { seen += Split(kCommand).size(); });
    }
    benchmark::DoNotOptimize(seen);
    const double n = double(state.iterations());
    state.counters["parse_us"] = 1e6 * parses.wall / n;
    state.counters["split_us"] = 1e6 * baseline.wall / n;
    state.counters["parse_vs_split"] = parses.wall / baseline.wall;
    state.counters["parse_vs_split_cpu"] = parses.cpu / baseline.cpu;
}
BENCHMARK(BM_ParseVsSplitting)->Unit(benchmark::kMicrosecond);

}  // namespace actingcommand_bench

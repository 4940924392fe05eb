// Actor mapping: libFuzzer target for the "amap" and "aam" readers (the
// first byte chooses: even an agent map, odd an actor-agent mapper), the
// queries over what was read and the writer after. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/animation/fuzzamap are the files
// the actor mapping test writes.
//
// Whatever is read, the queries answer names the map holds.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/acting/actormapping.h"

namespace {

void QueryMap(AgentMap& map) {
    (void)map.GetCrc();
    for (const auto& [key, entry] : map.maAgents) {
        if (map.FindEntry(entry.mzName) == nullptr) __builtin_trap();
        const String agent = map.ActorToAgent(entry.mzActor);
        if (!agent.empty() && !map.FindEntry(agent)) __builtin_trap();
        (void)map.GetStyleGuide(entry.mzName);
        (void)map.GetBodyStyleIdle(entry.mzName);
        // Names equal but for case walk in a circle: a walk takes at most
        // one step per entry.
        for (const String& model : entry.mazModels) {
            String previous;
            size_t steps = 0;
            for (String found = map.ModelToAgent(model); !found.empty() && steps++ < map.maAgents.size();
                 found = map.ModelToAgent(model, &previous))
                previous = found;
        }
    }
}

void QueryMapper(ActorAgentMapper& mapper) {
    for (const String& actor : mapper.mActionActors) {
        if (!mapper.IsActionActor(actor)) __builtin_trap();
        (void)mapper.ActorToAgent(actor);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    if (size < 1) return 0;
    if (data[0] % 2 == 0) {
        AgentMap map;
        if (!fuzzengine::Read(data + 1, size - 1, "fuzz.amap", map, true)) return 0;
        QueryMap(map);
        fuzzwriteback::WriteBack(map);
    } else {
        ActorAgentMapper mapper;
        if (!fuzzengine::Read(data + 1, size - 1, "fuzz.aam", mapper, true)) return 0;
        QueryMapper(mapper);
        fuzzwriteback::WriteBack(mapper);
    }
    return 0;
}

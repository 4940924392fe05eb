// The lip-sync players and the style idle transitions instance as stored
// values: libFuzzer target reading outside bytes as a LipSync, a LipSync2
// and a StyleIdleTransitionsResInst through their descriptions. Their
// pointers are never stored, so nothing read binds an agent, a table entry,
// a line, a resource, a manager or a driver. Built and run by
// scripts/fuzz.sh; the seeds in tests/data/animation/fuzzlipsync are values
// the lip-sync meta and transitions tests write.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "gameengine/animation/lipsync/lipsync.h"
#include "gameengine/animation/lipsync/lipsync2.h"
#include "gameengine/animation/acting/styleidletransitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    {
        LipSync player;
        if (fuzzengine::Read(data, size, "fuzz.lipsync", player, true) &&
            (player.GetAgent() || player.GetCurrentTable() || !player.GetTables().empty()))
            __builtin_trap();
    }
    {
        LipSync2 player;
        if (fuzzengine::Read(data, size, "fuzz.lipsync2", player, true) &&
            (player.GetAgent() || player.GetAnimationDataCount() != 0))
            __builtin_trap();
    }
    {
        StyleIdleTransitionsResInst inst;
        if (fuzzengine::Read(data, size, "fuzz.styleidleinst", inst, true) &&
            (inst.mpRes || inst.GetStyleIdleManager() || inst.mpProps || inst.mpIncomingDriver ||
             inst.mpOutgoingDriver || inst.mpChoreAgentInst || inst.mpController))
            __builtin_trap();
    }
    return 0;
}

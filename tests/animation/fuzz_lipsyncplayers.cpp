// The lip-sync players as stored values: libFuzzer target reading outside
// bytes as a LipSync and as a LipSync2 through their descriptions. Their
// pointers are never stored, so nothing read binds an agent, a table entry
// or a line. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzzlipsync are players the lip-sync meta test writes.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "gameengine/animation/lipsync.h"
#include "gameengine/animation/lipsync2.h"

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
    return 0;
}

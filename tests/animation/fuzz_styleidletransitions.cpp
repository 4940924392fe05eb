// Style idle transitions: libFuzzer target for the "trans" reader and the
// writer over what was read. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/animation/fuzztrans are the files the transitions test writes.
//
// A file read whole never carries an owning agent: that member is not stored.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/acting/styleidletransitions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    StyleIdleTransitionsRes res;
    if (!fuzzengine::Read(data, size, "fuzz.trans", res, true)) return 0;
    if (!res.mOwningAgent.empty()) __builtin_trap();
    fuzzwriteback::WriteBack(res);
    return 0;
}

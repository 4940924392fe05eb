// Procedural look-ats: libFuzzer target for the "look" reader, alone and
// embedded in a chore's payload, each file it accepts read back whole.
// Built and run by scripts/fuzz.sh; the seeds in tests/data/animation/fuzzlook
// are the files the look-at and chore tests write.
//
// A look-at stores no member data: one read whole is a default one.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/animation/lookat/procedurallookat.h"
#include "support/objectreadback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    {
        Procedural_LookAt look;
        if (fuzzengine::Read(data, size, "fuzz.look", look, true)) {
            if (!look.mHostNode.empty() || !look.mTargetAgent.empty() || look.mLastLRAngle != 0.0f)
                __builtin_trap();
            if (!objectreadback::ReadsBack<Procedural_LookAt>(std::vector<uint8_t>(data, data + size)))
                __builtin_trap();
            fuzzwriteback::WriteBack(look);
        }
    }
    Chore chore;
    if (fuzzengine::Read(data, size, "fuzz.chore", chore, true)) fuzzwriteback::WriteBack(chore);
    return 0;
}

// IK agent modules: libFuzzer target for the "ik" reader, each file it
// accepts read back whole and written again. Built and run by
// scripts/fuzz.sh; the seed in tests/data/animation/fuzzik is a written
// "ik" file naming its target animation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/ik/inversekinematics.h"
#include "support/objectreadback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    InverseKinematics ik;
    if (fuzzengine::Read(data, size, "fuzz.ik", ik, true)) {
        // A read module is never bound: no instance, controller or solver.
        if (ik.mpSkeletonInstance || ik.mpController || ik.mpSolver) __builtin_trap();
        if (!objectreadback::ReadsBack<InverseKinematics>(std::vector<uint8_t>(data, data + size)))
            __builtin_trap();
        fuzzwriteback::WriteBack(ik);
    }
    return 0;
}

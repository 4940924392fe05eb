// Phoneme tables: libFuzzer target for the ".ptable" reader (the name, the
// weight scaler and the entries by phoneme with both handles and their two
// scalars), the lookups over what was read and the writer after. Built and
// run by scripts/fuzz.sh; the seeds in tests/data/animation/fuzzptable are
// tables the phoneme table test writes.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/lipsync/phonemetable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    PhonemeTable table;
    if (!fuzzengine::Read(data, size, "fuzz.ptable", table, true)) return 0;
    // Nothing read names a loadable resource: every lookup answers empty.
    Set<Symbol> available;
    table.GetAvailablePhonemes(available);
    if (!available.empty()) __builtin_trap();
    for (const auto& [phoneme, entry] : table.mAnimations)
        if (table.GetAnimationLength(phoneme) != 0.0f) __builtin_trap();
    fuzzwriteback::WriteBack(table);
    return 0;
}

// Style-guide override maps: libFuzzer target for the ".sgm" reader and the
// writer over what was read. Built and run by scripts/fuzz.sh; the seed in
// tests/data/animation/fuzzsgm is the map the style guide test writes.
//
// Whatever is read, every entry maps a guide handle to a guide handle.
#include <cstddef>
#include <cstdint>

#include "animation/fuzzengine.h"
#include "animation/fuzzwriteback.h"
#include "gameengine/animation/acting/styleguide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzengine::Start();
    StyleGuideMapper map;
    const bool read = fuzzengine::Read(data, size, "fuzz.sgm", map, false);
    MetaClassDescription* guideType = GetMetaClassDescription<StyleGuide>();
    for (const auto& [from, to] : map.mStyleGuideMap)
        if ((!from.IsEmpty() && from.GetTypeDescription() != guideType) ||
            (!to.IsEmpty() && to.GetTypeDescription() != guideType))
            __builtin_trap();
    if (read) fuzzwriteback::WriteBack(map);
    return 0;
}

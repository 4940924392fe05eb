// The description qvanim-build reads: libFuzzer target for its JSON reader
// and its checks. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/demo/fuzzanimdescription are the hero's description and small
// descriptions of each kind.
//
// Whatever the text, a refusal gives a reason and no files; an accepted
// description gives files of the three kinds only, each of which the engine's
// own reader takes back whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "animdescription.h"
#include "gameengine/animation/values/animation.h"
#include "gameengine/animation/chore/chore.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/meta/hosted/skeleton.h"
#include "support/objectreadback.h"

using objectreadback::ReadsBack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    animdescription::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<animdescription::OutputFile> files;
    std::string error;
    const bool built = animdescription::Build(std::string(reinterpret_cast<const char*>(data), size), &files, &error);
    if (!built) {
        if (error.empty() || !files.empty()) __builtin_trap();
        return 0;
    }
    if (files.empty()) __builtin_trap();
    for (const animdescription::OutputFile& file : files) {
        const std::string extension = std::filesystem::path(file.mFile).extension().string();
        bool read = false;
        if (extension == ".skl")
            read = ReadsBack<Skeleton>(file.mBytes);
        else if (extension == ".anm")
            read = ReadsBack<Animation>(file.mBytes);
        else if (extension == ".chore")
            read = ReadsBack<Chore>(file.mBytes);
        if (!read) __builtin_trap();
    }
    PropertySet::FlushPendingCallbacks();
    return 0;
}

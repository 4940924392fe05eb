// The description qvbgraph-build reads: libFuzzer target for its JSON reader
// and its checks. Built and run by scripts/fuzz.sh; the seeds in
// tests/data/demo/fuzzgraphdescription are the hero's walk graphs and small
// descriptions of each kind.
//
// Whatever the text, a refusal gives a reason and no files; an accepted
// description gives graphs and managers only, each of which the engine's own
// reader takes back whole.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gameengine/animation/blend/blendgraph.h"
#include "gameengine/meta/properties/propertyset.h"
#include "graphdescription.h"
#include "support/objectreadback.h"

using objectreadback::ReadsBack;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    graphdescription::StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<graphdescription::OutputFile> files;
    std::string error;
    const bool built =
        graphdescription::Build(std::string(reinterpret_cast<const char*>(data), size), &files, &error);
    if (!built) {
        if (error.empty() || !files.empty()) __builtin_trap();
        return 0;
    }
    if (files.empty()) __builtin_trap();
    for (const graphdescription::OutputFile& file : files) {
        const std::string extension = std::filesystem::path(file.mFile).extension().string();
        bool read = false;
        if (extension == ".bgh")
            read = ReadsBack<BlendGraph>(file.mBytes);
        else if (extension == ".bgm")
            read = ReadsBack<BlendGraphManager>(file.mBytes);
        if (!read) __builtin_trap();
    }
    PropertySet::FlushPendingCallbacks();
    return 0;
}

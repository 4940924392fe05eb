// The shape the description tools share: an output file, the engine as far
// as writing animation resources needs it, the write of one object through
// its type's writer, and the tool's run: read a JSON description, build
// its files, write them into a folder (each replaced through a temporary)
// and report each file written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "common/tooljson.h"
#include "common/toolstream.h"
#include "common/toolusage.h"
#include "gameengine/animation/engine/animationmixers.h"
#include "gameengine/animation/mixer/animationmixertyped.h"
#include "gameengine/core/handles/handleobjectinfo.h"
#include "gameengine/core/handles/handleobjecttable.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/base/thread.h"
#include "gameengine/meta/system/registration/metacatalogue.h"
#include "gameengine/meta/system/registration/metaregistration.h"
#include "gameengine/meta/properties/propertyset.h"

namespace tooldescription {

struct OutputFile {
    std::string mFile;  // a bare file name
    std::vector<uint8_t> mBytes;
};

using Builder = bool (*)(const std::string& text, std::vector<OutputFile>* files, std::string* error);

// Allocators, types (with the animation mixers), handles. Once per process.
inline void StartAnimationEngine() {
    Memory::InitializeAllocators();
    Thread::InitMainThread();
    Meta::InstallAreaCatalogues();
    Meta::RegisterEngineTypes();
    AnimationMixers::Install();
    HandleObjectTable::Initialize();
    HandleObjectInfo::CreateEmptyInfo();
}

// The object as the engine's file of `file`, appended to *out; a refusal
// (tooljson::BadInput) when the writer fails.
inline void Write(void* object, MetaClassDescription* type, const std::string& file, std::vector<OutputFile>* out) {
    OutputFile o{file, {}};
    if (!toolstream::WriteObject(object, type, &o.mBytes)) tooljson::Fail(file, "could not be written");
    out->push_back(std::move(o));
}

// 0 on success, 1 (with a line on stderr) otherwise.
inline int Run(const char* tool, const std::string& description, const std::string& folder, Builder build) {
    std::string text;
    if (!toolfiles::ReadFile(description, &text)) {
        std::fprintf(stderr, "%s: cannot read \"%s\"\n", tool, description.c_str());
        return 1;
    }
    std::vector<OutputFile> files;
    std::string error;
    if (!build(text, &files, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool, description.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot make the folder \"%s\"\n", tool, folder.c_str());
        return 1;
    }
    for (const OutputFile& file : files) {
        const std::string path = (std::filesystem::path(folder) / file.mFile).string();
        if (!toolfiles::ReplaceFile(path, file.mBytes)) {
            std::fprintf(stderr, "%s: cannot write \"%s\"\n", tool, path.c_str());
            return 1;
        }
        std::printf("%s: wrote %s (%zu bytes)\n", tool, path.c_str(), file.mBytes.size());
    }
    return 0;
}

// The tool's main: "--help" prints the usage and the description's format;
// "<description.json> <output folder>" starts the engine and runs; anything
// else is a wrong argument (toolusage): the usage on stderr, answer 2.
inline int Main(int argc, char** argv, const char* tool, const char* input, const char* format, Builder build) {
    const std::string usage = std::string("usage: ") + tool + " <" + input + "> <output folder>\n       " + tool +
                              " --help\n";
    if (toolusage::AsksForHelp(argc, argv)) return toolusage::Help(usage + "\n" + format);
    const toolusage::CommandLine line(argc, argv, tool, usage, {});
    if (line.Answer() >= 0) return line.Answer();
    if (const int answer = line.NeedFiles(2, "a description and an output folder are needed"); answer >= 0)
        return answer;
    StartAnimationEngine();
    const int result = Run(tool, line.Files()[0], line.Files()[1], build);
    PropertySet::FlushPendingCallbacks();
    return result;
}

}  // namespace tooldescription

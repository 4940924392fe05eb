// qvanim-build: writes the skeletons (.skl), animations (.anm) and chores
// (.chore) a JSON description names into a folder, through the engine's own
// writers (the description: animdescription.h).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "animdescription.h"
#include "common/toolfiles.h"
#include "gameengine/meta/propertyset.h"

namespace {

constexpr char kUsage[] =
    "usage: qvanim-build <animations.json> <output folder>\n"
    "       qvanim-build --help\n";

int Run(const std::string& description, const std::string& folder) {
    std::string text;
    if (!toolfiles::ReadFile(description, &text)) {
        std::fprintf(stderr, "qvanim-build: cannot read \"%s\"\n", description.c_str());
        return 1;
    }
    std::vector<animdescription::OutputFile> files;
    std::string error;
    if (!animdescription::Build(text, &files, &error)) {
        std::fprintf(stderr, "qvanim-build: %s: %s\n", description.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "qvanim-build: cannot make the folder \"%s\"\n", folder.c_str());
        return 1;
    }
    for (const animdescription::OutputFile& file : files) {
        const std::string path = (std::filesystem::path(folder) / file.mFile).string();
        if (!toolfiles::ReplaceFile(path, file.mBytes)) {
            std::fprintf(stderr, "qvanim-build: cannot write \"%s\"\n", path.c_str());
            return 1;
        }
        std::printf("qvanim-build: wrote %s (%zu bytes)\n", path.c_str(), file.mBytes.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::printf("%s\n%s", kUsage, animdescription::FormatText());
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    animdescription::StartEngine();
    const int result = Run(argv[1], argv[2]);
    PropertySet::FlushPendingCallbacks();
    return result;
}

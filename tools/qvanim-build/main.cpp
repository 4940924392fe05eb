// qvanim-build: writes the skeletons (.skl), animations (.anm) and chores
// (.chore) a JSON description names into a folder, through the engine's own
// writers (the description: animdescription.h).
#include <cstdio>
#include <string>
#include <vector>

#include "animdescription.h"
#include "common/tooldescription.h"
#include "gameengine/meta/propertyset.h"

namespace {

constexpr char kUsage[] =
    "usage: qvanim-build <animations.json> <output folder>\n"
    "       qvanim-build --help\n";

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
    const int result = tooldescription::Run("qvanim-build", argv[1], argv[2], &animdescription::Build);
    PropertySet::FlushPendingCallbacks();
    return result;
}

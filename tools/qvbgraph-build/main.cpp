// qvbgraph-build: writes the blend graphs (.bgh) and blend-graph managers
// (.bgm) a JSON description names into a folder, through the engine's own
// writers (the description: graphdescription.h).
#include <cstdio>
#include <string>
#include <vector>

#include "graphdescription.h"
#include "common/tooldescription.h"
#include "gameengine/meta/propertyset.h"

namespace {

constexpr char kUsage[] =
    "usage: qvbgraph-build <graphs.json> <output folder>\n"
    "       qvbgraph-build --help\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::printf("%s\n%s", kUsage, graphdescription::FormatText());
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    graphdescription::StartEngine();
    const int result = tooldescription::Run("qvbgraph-build", argv[1], argv[2], &graphdescription::Build);
    PropertySet::FlushPendingCallbacks();
    return result;
}

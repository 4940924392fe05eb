// qvbgraph-build: writes the blend graphs (.bgh) and blend-graph managers
// (.bgm) a JSON description names into a folder, through the engine's own
// writers (the description: graphdescription.h).
#include "common/tooldescription.h"
#include "graphdescription.h"

int main(int argc, char** argv) {
    return tooldescription::Main(argc, argv, "qvbgraph-build", "graphs.json", graphdescription::FormatText(),
                                 &graphdescription::Build);
}

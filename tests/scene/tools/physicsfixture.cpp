// physicsfixture: writes the physics data of one static box 6 units along +z
// as a double-precision Bullet serializes it, so that the scene tests can
// check that the engine's single-precision importer reads such data.
//
// usage: physicsfixture OUTPUT_FILE
#include <cstdio>
#include <string>

#include "boxworld.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: physicsfixture OUTPUT_FILE\n");
        return 2;
    }
    const std::vector<char> data = SerializedBoxWorld(6);
    const std::string temporary = std::string(argv[1]) + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "physicsfixture: cannot write %s\n", temporary.c_str());
        return 1;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "physicsfixture: cannot write %s\n", argv[1]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

// qvlookup-build: writes one of the render utility's generated lookup images
// (lookupimages.h) as an RGBA PNG, which d3dtx-build --lookup turns into the
// lookup texture. The same image on every run and machine.
#include <cstdio>
#include <string>
#include <vector>

#include "lookupimages.h"
#include "rendershotpng.h"

namespace {

int Usage(FILE* to, int result) {
    std::fprintf(to,
                 "usage: qvlookup-build <random|bluenoise> <output.png>\n"
                 "       qvlookup-build --help\n\n"
                 "Writes a %d x %d RGBA8 lookup image that tiles without a seam:\n"
                 "  random     every byte drawn evenly from 0..255 (fixed seed)\n"
                 "  bluenoise  each channel its own void-and-cluster blue-noise pattern, every\n"
                 "             byte value appearing equally often\n",
                 lookupimages::kSide, lookupimages::kSide);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--help") return Usage(stdout, 0);
    if (argc != 3) return Usage(stderr, 2);
    const std::string kind = argv[1], output = argv[2];
    std::vector<uint8_t> texels;
    if (kind == "random") {
        texels = lookupimages::RandomLookup();
    } else if (kind == "bluenoise") {
        texels = lookupimages::BlueNoise();
    } else {
        std::fprintf(stderr, "qvlookup-build: unknown lookup \"%s\" (random or bluenoise)\n", kind.c_str());
        return 2;
    }
    if (!rendershot::WritePngWithAlpha(output, texels, lookupimages::kSide, lookupimages::kSide)) {
        std::fprintf(stderr, "qvlookup-build: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    std::printf("qvlookup-build: wrote %s (%s, %d x %d)\n", output.c_str(), kind.c_str(), lookupimages::kSide,
                lookupimages::kSide);
    return 0;
}

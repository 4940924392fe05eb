// qvlookup-build: writes one of the render utility's generated lookup images
// (lookupimages.h) as an RGBA PNG, which d3dtx-build --lookup turns into the
// lookup texture. The same image on every run and machine.
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolusage.h"
#include "lookupimages.h"
#include "rendershotpng.h"

namespace {

std::string UsageText() {
    return toolusage::Formatted(
        "usage: qvlookup-build <random|bluenoise> <output.png>\n"
        "       qvlookup-build --help\n\n"
        "Writes a %d x %d RGBA8 lookup image that tiles without a seam:\n"
        "  random     every byte drawn evenly from 0..255 (fixed seed)\n"
        "  bluenoise  each channel its own void-and-cluster blue-noise pattern, every\n"
        "             byte value appearing equally often\n",
        lookupimages::kSide, lookupimages::kSide);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = UsageText();
    const int answer =
        toolusage::AnswerForFiles(argc, argv, "qvlookup-build", usage, 2, "a lookup and an output file");
    if (answer >= 0) return answer;
    const std::string kind = argv[1], output = argv[2];
    std::vector<uint8_t> texels;
    if (kind == "random") {
        texels = lookupimages::RandomLookup();
    } else if (kind == "bluenoise") {
        texels = lookupimages::BlueNoise();
    } else {
        return toolusage::Wrong("qvlookup-build", usage, "unknown lookup \"%s\" (random or bluenoise)",
                                kind.c_str());
    }
    if (!rendershot::WritePngWithAlpha(output, texels, lookupimages::kSide, lookupimages::kSide)) {
        std::fprintf(stderr, "qvlookup-build: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    std::printf("qvlookup-build: wrote %s (%s, %d x %d)\n", output.c_str(), kind.c_str(), lookupimages::kSide,
                lookupimages::kSide);
    return 0;
}

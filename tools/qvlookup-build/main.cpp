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

// The sizes come from the constants the image builders use, so the help follows a change of table
// size. The eight arguments fill the %d pairs in the order of the lines.
std::string UsageText() {
    return toolusage::Formatted(
        "usage: qvlookup-build <random|bluenoise|smaa-area|smaa-search> <output.png>\n"
        "       qvlookup-build --help\n\n"
        "Writes an RGBA8 lookup image:\n"
        "  random       %d x %d, every byte drawn evenly from 0..255 (fixed seed); tiles\n"
        "  bluenoise    %d x %d, each channel its own void-and-cluster blue-noise pattern,\n"
        "               every byte value appearing equally often; tiles\n"
        "  smaa-area    %d x %d, the antialiasing's areas by crossing edges and distances\n"
        "  smaa-search  %d x %d, the antialiasing's edge-search ends\n",
        lookupimages::kSide, lookupimages::kSide, lookupimages::kSide, lookupimages::kSide,
        lookupimages::kAreaSide, lookupimages::kAreaSide, lookupimages::kSearchWidth,
        lookupimages::kSearchHeight);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = UsageText();
    // Zero or more is an exit code and ends the run; only a negative answer lets it go on to read
    // argv[1] and argv[2].
    const int answer =
        toolusage::AnswerForFiles(argc, argv, "qvlookup-build", usage, 2, "a lookup and an output file");
    if (answer >= 0) return answer;
    const std::string kind = argv[1], output = argv[2];
    std::vector<uint8_t> texels;
    // The size must match the texels built below, four bytes each: 64 x 64 gives 16384 bytes. The
    // smaa branches replace it, with 80 x 80 for the areas.
    int32_t width = lookupimages::kSide, height = lookupimages::kSide;
    if (kind == "random") {
        texels = lookupimages::RandomLookup();
    } else if (kind == "bluenoise") {
        texels = lookupimages::BlueNoise();
    } else if (kind == "smaa-area") {
        texels = lookupimages::SmaaAreaLookup();
        width = height = lookupimages::kAreaSide;
    } else if (kind == "smaa-search") {
        texels = lookupimages::SmaaSearchLookup();
        // The one image that is not square: 64 x 16, 4096 bytes.
        width = lookupimages::kSearchWidth;
        height = lookupimages::kSearchHeight;
    } else {
        // An unknown name ends the run before the output is touched. A new kind needs its name
        // here, in the usage text and in the chain above.
        return toolusage::Wrong("qvlookup-build", usage,
                                "unknown lookup \"%s\" (random, bluenoise, smaa-area or smaa-search)", kind.c_str());
    }
    if (!rendershot::WritePngWithAlpha(output, texels, width, height)) {
        std::fprintf(stderr, "qvlookup-build: cannot write \"%s\"\n", output.c_str());
        return 1;
    }
    std::printf("qvlookup-build: wrote %s (%s, %d x %d)\n", output.c_str(), kind.c_str(), width, height);
    return 0;
}

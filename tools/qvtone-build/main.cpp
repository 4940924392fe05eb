// qvtone-build: writes the tones of a description (tonedescription.h) as
// WAV files into a folder; a description it cannot use is refused whole,
// with the reason, and nothing is written.
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "tonedescription.h"

using tones::Tone;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qvtone-build <description.json> <output folder>\n");
        return 2;
    }
    std::string text;
    if (!toolfiles::ReadFile(argv[1], &text)) {
        std::fprintf(stderr, "qvtone-build: cannot read \"%s\"\n", argv[1]);
        return 1;
    }
    int rate = 0;
    std::vector<Tone> tones;
    std::string error;
    if (!tones::Parse(text, &rate, &tones, &error)) {
        std::fprintf(stderr, "qvtone-build: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string folder = argv[2];
    for (const Tone& tone : tones) {
        const std::string path = folder + "/" + tone.file;
        if (!toolfiles::ReplaceFile(path, tones::Wav(tone, rate))) {
            std::fprintf(stderr, "qvtone-build: cannot write \"%s\"\n", path.c_str());
            return 1;
        }
    }
    std::printf("qvtone-build: wrote %zu tones into %s\n", tones.size(), folder.c_str());
    return 0;
}

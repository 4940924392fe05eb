// qvbank-build: builds an audio bank from a JSON description and the audio files it names.
#include <cstdio>
#include <string>
#include <vector>

#include "common/toolfiles.h"
#include "common/toolusage.h"
#include "platform/audio/bankbuilder.h"

namespace {

constexpr char kUsage[] =
    "usage: qvbank-build <description.json> <output.bank>\n"
    "       qvbank-build --help\n";

}  // namespace

int main(int argc, char** argv) {
    const int answer =
        toolusage::AnswerForFiles(argc, argv, "qvbank-build", kUsage, 2, "a description and an output file");
    if (answer >= 0) return answer;
    const std::string input = argv[1];
    std::string text;
    if (!toolfiles::ReadFile(input, &text)) {
        std::fprintf(stderr, "qvbank-build: cannot read \"%s\"\n", input.c_str());
        return 1;
    }
    const size_t slash = input.find_last_of('/');
    const std::string baseDir = slash == std::string::npos ? "." : input.substr(0, slash);
    std::vector<uint8_t> bank;
    std::string error;
    if (!audio::bank::BuildFromJson(text, baseDir, &bank, &error)) {
        std::fprintf(stderr, "qvbank-build: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // The bank replaces the old one only once it is written whole.
    if (!toolfiles::ReplaceFile(argv[2], bank)) {
        std::fprintf(stderr, "qvbank-build: cannot write \"%s\"\n", argv[2]);
        return 1;
    }
    std::printf("qvbank-build: wrote %s (%zu bytes)\n", argv[2], bank.size());
    return 0;
}

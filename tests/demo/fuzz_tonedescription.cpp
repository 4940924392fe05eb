// qvtone-build's description reader on any bytes: a description it takes
// keeps every rule (a rate from 8000 to 192000, plain distinct .wav names,
// frequencies below half the rate, lengths up to 60 s, levels up to 1), and
// the WAV file of a short tone holds exactly its frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tonedescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int rate = 0;
    std::vector<tones::Tone> list;
    std::string error;
    if (!tones::Parse(text, &rate, &list, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (rate < 8000 || rate > 192000 || list.empty()) std::abort();
    std::set<std::string> names;
    for (const tones::Tone& tone : list) {
        if (!names.insert(tone.file).second || tone.file.find('/') != std::string::npos) std::abort();
        if (!(tone.hz > 0 && tone.hz < rate / 2.0 && tone.seconds > 0 && tone.seconds <= 60 && tone.level > 0 &&
              tone.level <= 1))
            std::abort();
        if (tone.seconds <= 0.05) {
            const std::vector<uint8_t> wav = tones::Wav(tone, rate);
            if (wav.size() < 44 || (wav.size() - 44) / 2 != size_t(tone.seconds * rate + 0.5)) std::abort();
        }
    }
    return 0;
}

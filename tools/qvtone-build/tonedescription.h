// The tone descriptions of qvtone-build: short generated tones, written as WAV files (16-bit mono PCM)
// from a JSON description: the stand-ins a game uses for recorded voice
// lines and ambience until the recordings exist.
//
//   {
//     "rate": 48000,                                     samples per second (8000..192000)
//     "tones": [ { "file": "1.wav", "hz": 220,           a plain file name ending in .wav
//                  "seconds": 1.5, "level": 0.3 } ]      0 < seconds <= 60, 0 < level <= 1
//   }
//
// Each tone is a sine of its frequency and peak level with 10 ms fades at
// both ends, so that it starts and stops without a click. A description it
// cannot use is refused whole, with the reason, and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tones {

struct Tone {
    std::string file;
    double hz = 0, seconds = 0, level = 0;
};

// The description's rate and tones; false, with the reason, for a
// description that is not JSON or breaks one of the rules above.
bool Parse(const std::string& text, int* rate, std::vector<Tone>* tones, std::string* error);

// The tone as a WAV file at the rate.
std::vector<uint8_t> Wav(const Tone& tone, int rate);

}  // namespace tones

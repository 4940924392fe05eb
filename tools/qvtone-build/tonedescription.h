// The tone descriptions of qvtone-build: short generated tones, written as WAV files (16-bit mono PCM)
// from a JSON description: the stand-ins a game uses for recorded voice
// lines and ambience until the recordings exist.
//
//   {
//     "rate": 48000,                                     samples per second (8000..192000)
//     "tones": [ { "file": "1.wav", "hz": 220,           a plain file name ending in .wav
//                  "seconds": 1.5, "level": 0.3,         0 < seconds <= 60, 0 < level <= 1
//                  "lipsync": "1_mouth.anm",             optional: a plain file name ending in .anm
//                  "syllable": 0.2 } ]                   optional: 0.05 <= syllable <= 1 (0.2)
//   }
//
// Each tone is a sine of its frequency and peak level with 10 ms fades at
// both ends, so that it starts and stops without a click. A tone that names
// a lip-sync animation is a voice line: beside its WAV file the tool writes
// the line's lip-sync animation, a "Phoneme" track whose keys follow what
// the tone sounds like (MouthKeys below). A description it cannot use is
// refused whole, with the reason, and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tones {

struct Tone {
    std::string file;
    double hz = 0, seconds = 0, level = 0;
    std::string lipsync;    // the line's lip-sync animation, or empty
    double syllable = 0.2;  // the seconds a syllable of the line lasts
};

// A key of a line's mouth: from `time` on the phoneme ("AA" open, "MM"
// closed, "Default" at rest) fades in over `fadeIn`, holds, fades out over
// `fadeOut`, at `target` (0..1) of its shape.
struct MouthKey {
    double time = 0;
    std::string phoneme;
    double fadeIn = 0, hold = 0, fadeOut = 0, target = 0;
};

// The description's rate and tones; false, with the reason, for a
// description that is not JSON or breaks one of the rules above.
bool Parse(const std::string& text, int* rate, std::vector<Tone>* tones, std::string* error);

// The tone's samples at the rate (-1..1), before its WAV file rounds them.
std::vector<double> Samples(const Tone& tone, int rate);

// The tone as a WAV file at the rate.
std::vector<uint8_t> Wav(const Tone& tone, int rate);

// The mouth keys of a voice heard in the samples, a syllable at a time:
// each syllable where the voice sounds (its RMS at least a tenth of the
// loudest syllable's) opens the mouth ("AA", at the syllable's loudness
// against the loudest) for its first half and closes it ("MM") for its
// second; a syllable of silence, and the voice's end, bring the mouth to
// rest ("Default"). The keys' times rise; a voice without sound has the
// rest key alone.
std::vector<MouthKey> MouthKeys(const std::vector<double>& samples, int rate, double syllable);

}  // namespace tones

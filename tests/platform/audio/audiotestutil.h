// Audio layer tests: generated WAV files, signal measurements and an offline system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/audio/audio.h"

namespace audiotest {

// The sample rate of the generated sounds.
inline constexpr int kRate = 48000;

// Writes the lowest byte first, as WAV files require, whatever the host's byte order: 0x12345678
// becomes 78 56 34 12.
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Copies exactly four characters without a terminator, so shorter tags have to be padded with a
// space, as in "fmt " and "cue ".
inline void PutTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(tag[i]));
}

struct WavOptions {
    int rate = 48000;
    int channels = 1;
    std::vector<uint32_t> cues;        // sync points, in frames
    int loopStart = -1, loopEnd = -1;  // a "smpl" loop, inclusive
};

// A 16-bit PCM WAV file of the interleaved samples (in -1..1).
inline std::vector<uint8_t> MakeWav(const std::vector<float>& samples, const WavOptions& o = {}) {
    std::vector<uint8_t> b;
    PutTag(b, "RIFF");
    // Placeholder for the RIFF size, filled in at the end when the total length is known.
    Put32(b, 0);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, uint16_t(o.channels));
    Put32(b, uint32_t(o.rate));
    // Bytes per second: 48000 frames of one 16-bit channel give 96000. The next field is the size
    // of one frame, 2 bytes for mono and 4 for stereo.
    Put32(b, uint32_t(o.rate * o.channels * 2));
    Put16(b, uint16_t(o.channels * 2));
    Put16(b, 16);
    if (!o.cues.empty()) {
        PutTag(b, "cue ");
        // The chunk holds a 4-byte count and 24 bytes for each cue point, so one cue gives 28 and
        // two give 52.
        Put32(b, uint32_t(4 + 24 * o.cues.size()));
        Put32(b, uint32_t(o.cues.size()));
        for (size_t i = 0; i < o.cues.size(); ++i) {
            // Cue identifiers start at 1; the frame position is then written twice, as the point's
            // play position and as its offset in the data chunk.
            Put32(b, uint32_t(i + 1));
            Put32(b, o.cues[i]);
            PutTag(b, "data");
            Put32(b, 0);
            Put32(b, 0);
            Put32(b, o.cues[i]);
        }
    }
    if (o.loopStart >= 0) {
        PutTag(b, "smpl");
        // Nine 32-bit fields (seven zeros, the loop count and one more zero) make 36 bytes, and
        // the six fields of the single loop make 24.
        Put32(b, 36 + 24);
        for (int i = 0; i < 7; ++i)
            Put32(b, 0);
        Put32(b, 1);  // one loop
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, uint32_t(o.loopStart));
        Put32(b, uint32_t(o.loopEnd));
        Put32(b, 0);
        Put32(b, 0);
    }
    PutTag(b, "data");
    // The samples are already interleaved, so their number covers all channels and takes only the
    // factor of 2 bytes each.
    Put32(b, uint32_t(samples.size() * 2));
    for (float s : samples) {
        // Without the clamp a sample of 1.5 would scale to about 49151, beyond the 16-bit range,
        // and turn negative. The scale of 32767 keeps both ends symmetric: -1 becomes -32767.
        float c = s > 1 ? 1 : (s < -1 ? -1 : s);
        Put16(b, uint16_t(int16_t(std::lround(c * 32767.0f))));
    }
    // The RIFF size leaves out the 8 bytes of the tag and of the size field itself.
    const uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

inline std::vector<float> Sine(double freq, double amp, int rate, int frames) {
    std::vector<float> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = float(amp * std::sin(2 * M_PI * freq * i / rate));
    return s;
}

inline std::vector<float> Constant(float value, int frames) {
    return std::vector<float>(size_t(frames), value);
}

// A WAV of a loop region (the first half second at `loopLevel`, with a sync
// point halfway into it) and an ending (a quarter second at `endingLevel`):
// a soft stop plays on from the sync point through the ending.
inline std::vector<uint8_t> LoopWithEnding(float loopLevel, float endingLevel) {
    // 36000 mono samples: 0 to 23999 are the loop and 24000 to 35999 the ending. The loop's end is
    // inclusive, hence 23999, and the sync point lies at 12000.
    std::vector<float> samples(size_t(kRate * 3 / 4), loopLevel);
    std::fill(samples.begin() + kRate / 2, samples.end(), endingLevel);
    WavOptions looped;
    looped.loopStart = 0;
    looped.loopEnd = kRate / 2 - 1;
    looped.cues = {uint32_t(kRate / 4)};
    return MakeWav(samples, looped);
}

// RMS of one channel of interleaved stereo.
inline double Rms(const std::vector<float>& stereo, int channel, size_t firstFrame = 0) {
    double sum = 0;
    size_t n = 0;
    // The condition needs both samples of a frame, so an incomplete last frame is ignored. A start
    // past the end leaves n at 0 and the result at 0 instead of a division by zero.
    for (size_t i = firstFrame; 2 * i + 1 < stereo.size(); ++i, ++n)
        sum += double(stereo[2 * i + size_t(channel)]) * stereo[2 * i + size_t(channel)];
    return n ? std::sqrt(sum / double(n)) : 0;
}

// Frames from the start until the last frame whose left sample is not silent.
inline int AudibleFrames(const std::vector<float>& stereo) {
    // The index is tested and then decremented, so the body runs from the last frame down to 0
    // without the unsigned index wrapping. If frame 9 is the last above the threshold, the result
    // is 10.
    for (size_t i = stereo.size() / 2; i-- > 0;)
        if (std::fabs(stereo[2 * i]) > 1e-4f) return int(i + 1);
    return 0;
}

// The process id keeps test processes running side by side from sharing a file; within one process
// the same name gives the same path.
inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/qv_audio_" + std::to_string(getpid()) + "_" + name;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return true;
}

// A file that cannot be opened, a short read and an empty file all give an empty vector.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    std::fseek(f, 0, SEEK_END);
    data.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    std::fclose(f);
    return data;
}

inline std::string DataPath(const std::string& name) {
    const char* dir = std::getenv("QV_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/audio/" + name;
}

// A core system on the offline sink.
class OfflineSystem {
public:
    // These checks are non-fatal because googletest's fatal ones cannot be used in a constructor;
    // FromMemory and Render, which return values, are under the same limit.
    explicit OfflineSystem(audio::OutputType output = audio::kOutputOffline) {
        EXPECT_EQ(audio::System::create(&sys), audio::kOk);
        EXPECT_EQ(sys->setOutput(output), audio::kOk);
        EXPECT_EQ(sys->init(256, audio::kInit3DRightHanded, nullptr), audio::kOk);
    }
    // sys is still null if creation failed.
    ~OfflineSystem() {
        if (sys) sys->release();
    }
    audio::System* operator->() { return sys; }

    audio::Sound FromMemory(const std::vector<uint8_t>& file, audio::Mode mode = audio::kModeDefault) {
        // With kModeOpenMemory the first argument points at the file's bytes rather than at a
        // path, and raw bytes carry no terminator, so the length has to be given here.
        audio::CreateSoundExInfo ex;
        ex.length = unsigned(file.size());
        audio::Sound s;
        EXPECT_EQ(sys->createSound(reinterpret_cast<const char*>(file.data()), mode | audio::kModeOpenMemory,
                                   &ex, &s),
                  audio::kOk);
        return s;
    }
    std::vector<float> Render(int frames) {
        // Two interleaved samples for each frame, the layout that Rms and AudibleFrames expect.
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(sys->renderOffline(out.data(), frames), audio::kOk);
        return out;
    }

    audio::System* sys = nullptr;
};

}  // namespace audiotest

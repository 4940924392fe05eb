// Audio layer: mixing 256 voices with effects and reverb against the length of the output period,
// and Vorbis decoding through the layer against stb_vorbis decoding the same file directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchclock.h"
#include "platform/audio/audio.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace {

// Used only to turn kPeriod into a duration: 1024 frames at 48000 Hz last about 21.33 ms. It is
// not passed to the audio system, so it has to agree with the layer's output rate or the reported
// share of a core is off.
constexpr int kRate = 48000;
constexpr int kPeriod = 1024;

using benchclock::ThreadCpuSeconds;

// Builds a whole 16-bit PCM WAV image in memory, a 44-byte header followed by interleaved samples.
// Channel c carries a sine at freq * (c + 1), so the sides of a stereo sound differ. One second of
// mono is 44 + 88200 = 88244 bytes.
std::vector<uint8_t> Wav(int channels, double freq, int frames) {
    std::vector<uint8_t> b;
    // WAV fields are little-endian; shifting out the low byte first gives that order whatever the
    // host's own.
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    const auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte tag and size: 36 more header bytes plus the samples,
    // so 88236 for one second of mono.
    u32(uint32_t(36 + frames * channels * 2));
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // Format 1 is uncompressed integer PCM.
    u16(1);
    u16(uint16_t(channels));
    u32(44100);
    u32(uint32_t(44100 * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    tag("data");
    u32(uint32_t(frames * channels * 2));
    // The callers' whole-number frequencies over 44100 frames complete whole cycles, so the loop
    // point has no jump. The cast goes through int16_t because converting a negative double
    // straight to an unsigned type is undefined.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * freq * (c + 1) * i / 44100))));
    return b;
}

// Returns the file's bytes, or an empty vector when it cannot be opened or is read short, so a
// caller never gets a partly filled buffer.
std::vector<uint8_t> ReadAll(const char* path) {
    std::vector<uint8_t> data;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return data;
    std::fseek(f, 0, SEEK_END);
    data.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(data.data(), 1, data.size(), f) != data.size()) data.clear();
    std::fclose(f);
    return data;
}

// 256 voices at once: mono and stereo sounds at 44.1 kHz resampled to 48 kHz at varied pitches, half
// of them in 3D, every one through a low-pass and a high-pass (and every fourth a pan effect), all
// sending to the reverb. Baseline: the period's length in real time.
void BM_Mix256VoicesPerPeriod(benchmark::State& state) {
    using namespace audio;
    System* sys = nullptr;
    System::create(&sys);
    sys->setOutput(kOutputOffline);
    sys->init(256, kInit3DRightHanded, nullptr);
    std::vector<Sound> sounds;
    // Sounds 0 and 1 are 2D, 2 and 3 are 3D; even ones are mono and odd ones stereo, at 220, 440,
    // 660 and 880 Hz.
    for (int i = 0; i < 4; ++i) {
        // This buffer dies at the end of each pass while the sound plays on, so the open mode used
        // here must not leave the sound reading from it.
        const std::vector<uint8_t> wav = Wav(1 + i % 2, 220.0 * (i + 1), 44100);
        CreateSoundExInfo ex;
        ex.length = unsigned(wav.size());
        Sound s;
        sys->createSound(
            reinterpret_cast<const char*>(wav.data()),
            kModeOpenMemory | kModeLoopNormal | (i < 2 ? kMode2D : kMode3D | kMode3DLinearSquareRolloff), &ex,
            &s);
        sounds.push_back(s);
    }
    ChannelGroup groups[4];
    for (int g = 0; g < 4; ++g)
        sys->createChannelGroup("bus", &groups[g]);
    const ReverbProperties reverb = kReverbGeneric;
    sys->setReverbProperties(0, &reverb);
    for (int v = 0; v < 256; ++v) {
        Channel ch;
        // Started paused, so that pitch, position and effects are all in place before the voice is
        // first mixed; setPaused(false) below lets it go.
        sys->playSound(sounds[size_t(v % 4)], groups[v % 4], true, &ch);
        // Sixteen pitches from 0.9 to 1.0875, so voices sharing a sound still step through it at
        // different rates.
        ch.setPitch(0.9f + 0.2f * float(v % 16) / 16.0f);
        ch.setVolume(0.05f);
        const Vector3 at{float(v % 9) - 4.0f, 0, -2.0f - float(v % 5)};
        ch.set3DAttributes(&at, nullptr);
        Dsp lp, hp;
        sys->createDSPByType(kDspLowPassSimple, &lp);
        sys->createDSPByType(kDspHighPassSimple, &hp);
        lp.setParameterFloat(0, 4000.0f + float(v * 10));
        hp.setParameterFloat(0, 80.0f);
        ch.addDSP(0, lp);
        ch.addDSP(0, hp);
        if (v % 4 == 0) {
            Dsp pan;
            sys->createDSPByType(kDspPan, &pan);
            // Here v is a multiple of 4, so the direction runs from -90 to 86.
            pan.setParameterFloat(kPan2DDirection, float(v % 180) - 90.0f);
            ch.addDSP(0, pan);
        }
        ch.setPaused(false);
    }
    // Reported as a counter, so a run that mixed fewer than 256 voices shows it.
    int playing = 0;
    sys->getChannelsPlaying(&playing);
    std::vector<float> out(size_t(kPeriod) * 2);
    double cpu = 0;
    for (auto _ : state) {
        // Only CPU time of this thread is counted; work the layer did on another thread would not
        // appear in the sum.
        const double t0 = ThreadCpuSeconds();
        sys->renderOffline(out.data(), kPeriod);
        cpu += ThreadCpuSeconds() - t0;
        benchmark::DoNotOptimize(out.data());
    }
    // If a period costs 4 ms of CPU, the share is 4 / 21.33, about 0.19.
    const double periodMs = 1000.0 * kPeriod / kRate;
    const double cpuMs = 1000.0 * cpu / double(state.iterations());
    state.counters["voices"] = playing;
    state.counters["period_ms"] = periodMs;
    state.counters["cpu_ms_per_period"] = cpuMs;
    state.counters["share_of_one_core"] = cpuMs / periodMs;  // goal: below 0.25
    sys->release();
}
BENCHMARK(BM_Mix256VoicesPerPeriod)->Unit(benchmark::kMillisecond);

// Read once, on first use. Both decoders ask for it before starting their clocks, so the file read
// is not timed.
const std::vector<uint8_t>& Ogg() {
    static const std::vector<uint8_t> data = ReadAll(QV_AUDIO_DATA "/tone.ogg");
    return data;
}

// Times createSound alone; the release falls outside the clock. The sound may point into the Ogg()
// buffer, which is static and so outlives it.
double DecodeThroughLayer(audio::System* sys) {
    const std::vector<uint8_t>& ogg = Ogg();
    audio::CreateSoundExInfo ex;
    ex.length = unsigned(ogg.size());
    audio::Sound s;
    const double t0 = ThreadCpuSeconds();
    sys->createSound(reinterpret_cast<const char*>(ogg.data()),
                     audio::kModeOpenMemoryPoint | audio::kModeCreateCompressedSample, &ex, &s);
    const double t = ThreadCpuSeconds() - t0;
    s.release();
    return t;
}

// stb_vorbis allocates pcm and the caller frees it, after the clock has stopped. On failure pcm
// stays null, which free accepts.
double DecodeWithStb() {
    const std::vector<uint8_t>& ogg = Ogg();
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    const double t0 = ThreadCpuSeconds();
    const int frames = stb_vorbis_decode_memory(ogg.data(), int(ogg.size()), &channels, &rate, &pcm);
    const double t = ThreadCpuSeconds() - t0;
    benchmark::DoNotOptimize(frames);
    std::free(pcm);
    return t;
}

// Both decoders in turn on the same file, so the ratio is taken under the same conditions.
// Baseline: stb_vorbis_decode_memory.
void BM_VorbisDecodeLayerVsStb(benchmark::State& state) {
    audio::System* sys = nullptr;
    audio::System::create(&sys);
    sys->setOutput(audio::kOutputOffline);
    sys->init(16, audio::kInitNormal, nullptr);
    double layer = 0, stb = 0;
    for (auto _ : state) {
        layer += DecodeThroughLayer(sys);
        stb += DecodeWithStb();
    }
    const double n = double(state.iterations());
    state.counters["layer_ms"] = 1000.0 * layer / n;
    state.counters["stb_ms"] = 1000.0 * stb / n;
    // A ratio of the two sums, so the iteration count cancels out.
    state.counters["layer_vs_stb"] = layer / stb;  // goal: within 1.1
    sys->release();
}
BENCHMARK(BM_VorbisDecodeLayerVsStb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Audio layer: libFuzzer target for Ogg Vorbis decoding, as the sounds of a
// bank are decoded: the whole file at once, and the incremental stream a
// streamed sound reads in blocks, seeks in and reads again.
#include <cstddef>
#include <cstdint>

#include "platform/audio/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace audio::detail;
    static bool quiet = (audio::SetLogHandler([](const char*) {}), true);
    (void)quiet;
    int64_t sum = 0;
    PcmData pcm;
    if (DecodeVorbis(data, size, &pcm) == audio::kOk) {
        // Every frame the decoder answered is there to be read.
        for (size_t i = 0; i < size_t(pcm.frames) * size_t(pcm.channels); ++i)
            sum += pcm.samples[i];
        PoolFree(pcm.samples);
    }
    audio::Result result;
    if (VorbisStream* stream = VorbisOpen(data, size, &result)) {
        int16_t block[2 * 512];
        const int channels = VorbisChannels(stream);
        // A streamed sound's blocks, bounded so that a stream claiming hours
        // of sound stays quick to fuzz.
        const auto readSome = [&](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                const int frames = VorbisRead(stream, block, 512);
                if (frames <= 0) break;
                for (int i = 0; i < frames * channels; ++i)
                    sum += block[i];
            }
        };
        readSome(64);
        const uint32_t frames = VorbisFrames(stream);
        if (VorbisSeek(stream, frames / 2)) readSome(8);
        if (VorbisSeek(stream, 0)) readSome(8);
        sum += VorbisRate(stream);
        VorbisClose(stream);
    }
    return int(sum & 0);
}

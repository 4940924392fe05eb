// A 48 kHz mono 16-bit WAV file of a sawtooth, for the sound benchmarks.
#pragma once

#include <cstdint>
#include <vector>

// Samples climb by step from 0 and fall back every 100 frames, so step 50 peaks at 99 * 50 = 4950.
// A step above 330 would pass the 16-bit limit of 32767.
inline std::vector<uint8_t> BenchWav(int frames, int step) {
    std::vector<uint8_t> b;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    const auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // Counts what follows this field: 4 + 24 + 8 header bytes, then 2 per frame.
    u32(uint32_t(36 + frames * 2));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(1);
    u32(48000);
    u32(96000);
    u16(2);
    u16(16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    u32(uint32_t(frames * 2));
    for (int i = 0; i < frames; ++i)
        u16(uint16_t(int16_t((i % 100) * step)));
    return b;
}

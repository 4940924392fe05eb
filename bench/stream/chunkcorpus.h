// Chunks of game-like data for the chunk codec and container benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

// Fills a chunk of `size` bytes with one of the kinds archives hold (pass
// kinds 0 to 4 in turn): vertex
// records, index lists, dialog text, block-compressed texels, symbol tables.
inline void FillChunk(uint8_t* out, uint32_t size, int kind, std::mt19937& rng) {
    switch (kind) {
        case 0: {  // position, normal, uv: slowly varying floats
            float p[8] = {};
            for (uint32_t at = 0; at + 32 <= size; at += 32) {
                for (int i = 0; i < 8; ++i)
                    p[i] += float(int(rng() % 200) - 100) / 2000.0f;
                std::memcpy(out + at, p, 32);
            }
            break;
        }
        case 1: {  // triangle lists with local indices
            uint16_t base = 0;
            for (uint32_t at = 0; at + 2 <= size; at += 2) {
                if (rng() % 3 == 0) base = uint16_t(base + 1);
                const uint16_t index = uint16_t(base + rng() % 8);
                std::memcpy(out + at, &index, 2);
            }
            break;
        }
        case 2: {  // dialog lines
            static const char* const kWords[] = {
                "I ",     "don't ", "know ", "what ",  "you ",    "want ",     "from ", "me. ",
                "Clem, ", "we ",    "have ", "to ",    "go ",     "now! ",     "The ",  "door ",
                "is ",    "locked", ".\n",   "Maybe ", "later. ", "Remember ", "this.", "\"Yes\", "};
            uint32_t at = 0;
            while (at < size) {
                const char* w = kWords[rng() % 24];
                const uint32_t n = std::min<uint32_t>(uint32_t(std::strlen(w)), size - at);
                std::memcpy(out + at, w, n);
                at += n;
            }
            break;
        }
        case 3: {  // 8-byte texel blocks: two close colours, random indices
            uint16_t colour = 0x4208;
            for (uint32_t at = 0; at + 8 <= size; at += 8) {
                colour = uint16_t(colour + rng() % 64 - 32);
                const uint16_t second = uint16_t(colour + rng() % 256);
                const uint32_t indices = rng();
                std::memcpy(out + at, &colour, 2);
                std::memcpy(out + at + 2, &second, 2);
                std::memcpy(out + at + 4, &indices, 4);
            }
            break;
        }
        default: {  // symbol keys with small values and type tags
            for (uint32_t at = 0; at + 16 <= size; at += 16) {
                const uint64_t symbol = uint64_t(rng()) << 32 | rng();
                const uint32_t value = rng() % 16, tag = 0x10 + rng() % 4;
                std::memcpy(out + at, &symbol, 8);
                std::memcpy(out + at + 8, &value, 4);
                std::memcpy(out + at + 12, &tag, 4);
            }
            break;
        }
    }
}

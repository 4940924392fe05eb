// The input of the pre-shader fuzz target: byte 0 is the number of pre-shader
// records (taken modulo 9), then 4 bytes per record (the program's start
// offset as a little-endian int16, the value type, the scalar offset as an
// int8), then the pre-shader buffer itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace preshaderfuzz {

struct Record {
    int16_t mOffset = 0;
    uint8_t mValueType = 3;
    int8_t mScalarOffset = 0;
};

inline constexpr uint32_t kInputScalars = 64;
inline constexpr uint32_t kOutputScalars = 16;

inline std::string Encode(const std::vector<Record>& records, const std::vector<uint8_t>& code) {
    std::string out(1, char(records.size()));
    for (const Record& r : records) {
        out += char(uint16_t(r.mOffset) & 0xFF);
        out += char(uint16_t(r.mOffset) >> 8);
        out += char(r.mValueType);
        out += char(r.mScalarOffset);
    }
    out.append(code.begin(), code.end());
    return out;
}

}  // namespace preshaderfuzz

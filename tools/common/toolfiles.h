// Whole-file reads and writes for the content tools. A written file replaces
// the old one only once it is complete: the bytes go to a temporary beside
// it, which is then renamed over it (folders on the way are made).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/file.h"

namespace toolfiles {

// Appends the file's bytes to `out`; false when it cannot be opened or read.
inline bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        out->insert(out->end(), chunk, chunk + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

inline bool ReadFile(const std::string& path, std::string* out) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return false;
    out->append(bytes.begin(), bytes.end());
    return true;
}

inline bool ReplaceFile(const std::string& path, const void* data, size_t size) {
    return os::ReplaceFileContents(path.c_str(), data, size);
}

inline bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return ReplaceFile(path, bytes.data(), bytes.size());
}

}  // namespace toolfiles

// A reader of stored property files written for the tests alone: the object
// stream's header (tag, section sizes, version records) and the property
// set's key groups, for the value types int32, float, bool and String. It
// shares nothing with the engine's reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace prefsfile {

// The stored type symbol: CRC-64 (polynomial 0x42F0E1EBA9EA3693) of the
// lower-case name.
constexpr uint64_t NameHash(const char* text) {
    // The sum starts at 0 and has no final inversion. ASCII capitals are folded first, for example
    // 'B' (66) to 'b' (98), so "String" and "string" give the same hash.
    uint64_t crc = 0;
    for (; *text; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        // The highest bit is processed first, so each byte enters at the top of the 64 bits.
        crc ^= uint64_t(c) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & (1ull << 63)) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

// Only the member that matches mType is filled; the others keep their defaults.
struct Value {
    uint64_t mType = 0;
    int32_t mInt = 0;
    float mFloat = 0.0f;
    bool mBool = false;
    std::string mText;
};

struct File {
    bool mbRead = false;      // the header and every group up to mbComplete read
    bool mbComplete = false;  // every group was of a known type
    // -1 means that the count was not reached, whereas 0 is a set read to have no parents.
    int32_t mParentCount = -1;
    std::map<uint64_t, Value> mKeys;
};

class Cursor {
public:
    explicit Cursor(const std::string& bytes) : mBytes(bytes) {}
    template <class T>
    bool Take(T& out) {
        if (mAt + sizeof(T) > mBytes.size()) return false;
        // Copying bytes avoids any alignment demand on the position; numbers are taken in the
        // host's byte order.
        std::memcpy(&out, mBytes.data() + mAt, sizeof(T));
        mAt += sizeof(T);
        return true;
    }
    bool Skip(size_t count) {
        if (mAt + count > mBytes.size()) return false;
        mAt += count;
        return true;
    }
    // A 32-bit length comes first, then that many bytes without a terminator. "Quorvane Demo"
    // takes 4 + 13 = 17 bytes.
    bool Text(std::string& out) {
        uint32_t length = 0;
        if (!Take(length) || mAt + length > mBytes.size()) return false;
        out.assign(mBytes.data() + mAt, length);
        mAt += length;
        return true;
    }

private:
    // The cursor does not own the bytes, so the string must outlive it.
    const std::string& mBytes;
    size_t mAt = 0;
};

// Every failure returns what has been gathered so far, so callers must look at the flags before
// relying on the keys.
inline File Parse(const std::string& bytes) {
    File file;
    Cursor in(bytes);
    char tag[4] = {};
    uint32_t sections[3] = {}, versions = 0;
    if (!in.Take(tag) || std::memcmp(tag, "6VSM", 4) != 0) return file;
    for (uint32_t& size : sections)
        if (!in.Take(size)) return file;
    // A version record takes 12 bytes. The limit of 1024 rejects an implausible count before
    // anything is skipped.
    if (!in.Take(versions) || versions > 1024 || !in.Skip(size_t(versions) * 12)) return file;

    uint32_t version = 0, flags = 0, block = 0, parents = 0, groups = 0;
    if (!in.Take(version) || !in.Take(flags) || !in.Take(block) || !in.Take(parents)) return file;
    file.mParentCount = int32_t(parents);
    for (uint32_t p = 0; p < parents; ++p) {
        uint64_t parent = 0;
        if (!in.Take(parent)) return file;
    }
    if (!in.Take(groups)) return file;
    file.mbRead = true;
    for (uint32_t g = 0; g < groups; ++g) {
        uint64_t type = 0;
        uint32_t count = 0;
        if (!in.Take(type) || !in.Take(count)) return file;
        const bool known = type == NameHash("int32") || type == NameHash("float") ||
                           type == NameHash("bool") || type == NameHash("String");
        // A group states its number of keys but not its size in bytes, so one of an unknown type
        // cannot be stepped over. Reading stops there: keys of earlier groups remain, and
        // mbComplete stays false.
        if (!known) return file;
        for (uint32_t k = 0; k < count; ++k) {
            uint64_t key = 0;
            Value value;
            value.mType = type;
            if (!in.Take(key)) return file;
            bool ok = true;
            if (type == NameHash("int32")) {
                ok = in.Take(value.mInt);
            } else if (type == NameHash("float")) {
                ok = in.Take(value.mFloat);
            } else if (type == NameHash("bool")) {
                char stored = 0;
                ok = in.Take(stored);
                // A bool is stored as a character, so '1' is true and any other byte, including a
                // raw 1, is false.
                value.mBool = stored == '1';
            } else {
                ok = in.Text(value.mText);
            }
            if (!ok) {
                file.mbRead = false;
                return file;
            }
            // If a key occurs twice, the later value replaces the earlier one.
            file.mKeys[key] = value;
        }
    }
    file.mbComplete = true;
    return file;
}

inline File ReadPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives a File with both flags false.
    if (!in) return File();
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Parse(bytes);
}

inline std::optional<Value> Find(const File& file, uint64_t key) {
    const auto found = file.mKeys.find(key);
    if (found == file.mKeys.end()) return std::nullopt;
    // The value is copied, so it stays valid after the File is gone.
    return found->second;
}

}  // namespace prefsfile

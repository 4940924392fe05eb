// Registry values: the JSON file's reader and writer, and the atomic
// replacement of the file on every change.
#include "gameengine/app/shell/platform/registryvalues.h"

#include <mutex>
#include <vector>

#include "gameengine/app/base/applog.h"
#include "gameengine/core/text/json.h"
#include "gameengine/resource/base/containerstorage.h"
#include "platform/os/file.h"

namespace {

// Keeps a two-level table of strings as JSON text on disk. Get and Set each load the whole file
// anew, so no values stay in memory between calls; what they share is the path and the mutex. Load
// hands the text to Parse, whose parser callbacks fill the table through a ParseState. Set then
// changes one entry, turns the table back into text with Format and replaces the file. The mutex
// is held from load to replacement, so two Sets in one process cannot lose each other's change.
std::mutex gValuesLock;
// Empty means the default path. Get and Set read it directly under gValuesLock; calling GetPath
// there would lock the same non-recursive mutex twice.
std::string gPath;

// Depth 1: inside the top object (keys are key paths); depth 2: inside a key
// path's object (keys are value names, values strings).
struct ParseState {
    RegistryValues::Values* mpOut;
    int32_t mDepth = 0;
    std::string mKeyPath;
    std::string mName;
    // Stays null when the parser itself rejects the text; Parse then takes the message from the
    // parser instead.
    const char* mpError = nullptr;
};

// The 0 stops the parse; callbacks that accept their input return 1.
int Refuse(ParseState* s, const char* why) {
    s->mpError = why;
    return 0;
}

int OnNull(void* ctx) { return Refuse(static_cast<ParseState*>(ctx), "a value is null"); }
int OnBoolean(void* ctx, int) { return Refuse(static_cast<ParseState*>(ctx), "a value is a boolean"); }
int OnNumber(void* ctx, const char*, size_t) {
    return Refuse(static_cast<ParseState*>(ctx), "a value is a number");
}
int OnStartArray(void* ctx) { return Refuse(static_cast<ParseState*>(ctx), "a value is an array"); }

int OnString(void* ctx, const unsigned char* text, size_t length) {
    auto* s = static_cast<ParseState*>(ctx);
    // Only at depth 2 have both mKeyPath and mName been set. A name repeated under one key path
    // keeps the later string.
    if (s->mDepth != 2) return Refuse(s, "a string stands where a key's object belongs");
    (*s->mpOut)[s->mKeyPath][s->mName].assign(reinterpret_cast<const char*>(text), length);
    return 1;
}

int OnStartMap(void* ctx) {
    auto* s = static_cast<ParseState*>(ctx);
    if (s->mDepth >= 2) return Refuse(s, "objects nest deeper than key and value");
    // Creates the entry before any name is seen, so {"A": {}} still yields key path A with no
    // names. A key path met twice is merged into one entry.
    if (s->mDepth == 1) (*s->mpOut)[s->mKeyPath];
    ++s->mDepth;
    return 1;
}

// Depth decides what the key means: in {"A": {"n": "v"}}, A arrives at depth 1 and n at depth 2.
int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
    auto* s = static_cast<ParseState*>(ctx);
    (s->mDepth == 1 ? s->mKeyPath : s->mName).assign(reinterpret_cast<const char*>(key), length);
    return 1;
}

int OnEndMap(void* ctx) {
    --static_cast<ParseState*>(ctx)->mDepth;
    return 1;
}

// The file's values; false when it exists but cannot be read as values.
bool Load(const std::string& path, RegistryValues::Values* values) {
    std::string text;
    bool exists = false;
    if (!os::ReadWholeFile(path.c_str(), &text, &exists, size_t(1) << 26)) {
        AppLog("cannot read the registry values in %s", path.c_str());
        return false;
    }
    // A missing file is a success with no values, so the first Set starts from an empty table and
    // moves nothing aside.
    if (!exists) return true;
    std::string error;
    if (RegistryValues::Parse(text.data(), text.size(), values, &error)) return true;
    AppLog("the registry values in %s are not readable: %s", path.c_str(), error.c_str());
    return false;
}

}  // namespace

namespace RegistryValues {

std::string GetDefaultPath() {
    std::string cipher = ContainerStorage::kLegacyCipherFile;
    const size_t slash = cipher.rfind('/');
    // Keeps the folder part with its slash: "Dir/file" has its slash at 3 and gives "Dir/".
    // Without a slash, npos + 1 wraps to 0 and the folder part is empty.
    return os::GetUserConfigFolder() + "/" + cipher.substr(0, slash + 1) + "registry.json";
}

void SetPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(gValuesLock);
    gPath = path;
}

std::string GetPath() {
    std::lock_guard<std::mutex> lock(gValuesLock);
    return gPath.empty() ? GetDefaultPath() : gPath;
}

bool Parse(const char* text, size_t length, Values* out, std::string* error) {
    out->clear();
    ParseState state;
    state.mpOut = out;
    // The order of the entries is the order of the struct's members. The end-of-array slot can
    // stay null because OnStartArray already refuses the array.
    const Json::Callbacks callbacks = {&OnNull,   &OnBoolean,    nullptr,     nullptr,
                                       &OnNumber, &OnString,     &OnStartMap, &OnMapKey,
                                       &OnEndMap, &OnStartArray, nullptr};
    Json::Parser* parser = Json::Alloc(&callbacks, nullptr, &state);
    if (!parser) {
        if (error) *error = "no memory for the parser";
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // The top level must be an object: its first character tells.
    size_t first = 0;
    while (first < length &&
           (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n' || bytes[first] == '\r'))
        ++first;
    // Empty or all-blank text leaves first == length and counts as no object, so the parser is not
    // run on it.
    const bool isObject = first < length && bytes[first] == '{';
    const Json::Status status = isObject ? Json::ParseDocument(parser, bytes, length) : Json::eStatus_Error;
    // A callback's own reason goes before the parser's message, as it names the rule that was
    // broken. GetError needs the parser, so this must come before Json::Free.
    if (status != Json::eStatus_OK && error) {
        if (!isObject)
            *error = "the text is not one object";
        else if (state.mpError)
            *error = state.mpError;
        else
            *error = Json::GetError(parser, false, bytes, length).c_str();
    }
    Json::Free(parser);
    // The callbacks may have stored entries before the failure; callers must not see half a file.
    if (status != Json::eStatus_OK) out->clear();
    return status == Json::eStatus_OK;
}

// The maps iterate in sorted order, so equal tables give the same text whatever the order of the
// Sets.
std::string Format(const Values& values) {
    Json::GenConfig config;
    config.beautify = true;
    Json::Generator* gen = Json::GenAlloc(&config);
    if (!gen) return std::string();
    Json::GenMapOpen(gen);
    for (const auto& [keyPath, names] : values) {
        Json::GenString(gen, reinterpret_cast<const unsigned char*>(keyPath.data()), keyPath.size());
        Json::GenMapOpen(gen);
        for (const auto& [name, value] : names) {
            Json::GenString(gen, reinterpret_cast<const unsigned char*>(name.data()), name.size());
            Json::GenString(gen, reinterpret_cast<const unsigned char*>(value.data()), value.size());
        }
        Json::GenMapClose(gen);
    }
    Json::GenMapClose(gen);
    const unsigned char* buffer = nullptr;
    size_t size = 0;
    std::string text;
    // The text is copied out here because the buffer belongs to the generator, which is freed
    // next.
    if (Json::GenGetBuf(gen, &buffer, &size) == Json::eGen_OK)
        text.assign(reinterpret_cast<const char*>(buffer), size);
    Json::GenFree(gen);
    return text + "\n";
}

// Decodes each sequence to its code point, then counts it. The bytes E2 82 AC start with 2, become
// 130, then 0x20AC: one unit. Empty text is valid with 0 units, and `units` is written only on
// success.
bool CountUtf16Units(const std::string& text, size_t* units) {
    size_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        size_t extra;
        uint32_t point;
        if (c < 0x80) {
            extra = 0;
            point = c;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // A sequence needs extra + 1 bytes; this keeps the loop below from reading past a cut-off
        // end.
        if (size_t(end - p) <= extra) return false;
        for (size_t i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            point = (point << 6) | (p[i] & 0x3F);
        }
        // Smallest code point for each count of extra bytes. C0 80 decodes to 0, below 0x80, and
        // is refused as overlong; surrogates are refused as well.
        static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
        if (point < kMinimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        // Points from 0x10000 up take a surrogate pair in UTF-16: F0 9F 98 80 is 0x1F600 and
        // counts as 2.
        count += point >= 0x10000 ? 2 : 1;
        p += extra + 1;
    }
    if (units) *units = count;
    return true;
}

bool Get(const std::string& keyPath, const std::string& name, std::string* out) {
    std::lock_guard<std::mutex> lock(gValuesLock);
    Values values;
    if (!Load(gPath.empty() ? GetDefaultPath() : gPath, &values)) return false;
    auto key = values.find(keyPath);
    if (key == values.end()) return false;
    auto value = key->second.find(name);
    if (value == key->second.end()) return false;
    // A stored empty string still returns true, so callers can tell it from a missing value.
    if (out) *out = value->second;
    return true;
}

bool Set(const std::string& keyPath, const std::string& name, const std::string& value) {
    size_t units = 0;
    // All text is checked before the lock and the file are touched. The key path and name must be
    // UTF-8 too, but have no length limit.
    if (!CountUtf16Units(value, &units) || !CountUtf16Units(keyPath, nullptr) ||
        !CountUtf16Units(name, nullptr)) {
        AppLog("a registry value that is not UTF-8 was refused");
        return false;
    }
    // Counted in UTF-16 units, not bytes: 259 units pass and 260 are refused, while 259 two-byte
    // characters take 518 bytes and still pass.
    if (units > kMaxValueUnits) {
        AppLog("a registry value of %zu characters was refused (at most %zu)", units, kMaxValueUnits);
        return false;
    }
    std::lock_guard<std::mutex> lock(gValuesLock);
    const std::string path = gPath.empty() ? GetDefaultPath() : gPath;
    Values values;
    if (!Load(path, &values)) {
        // Keep what could not be read rather than lose it to the new file.
        const std::string aside = path + ".corrupt";
        // If the old file cannot be moved aside, stop here; going on would overwrite it.
        if (!os::RenameFile(path.c_str(), aside.c_str())) return false;
        AppLog("kept the unreadable registry values as %s", aside.c_str());
        values.clear();
    }
    values[keyPath][name] = value;
    const std::string text = Format(values);
    if (!os::ReplaceFileContents(path.c_str(), text.data(), text.size())) {
        AppLog("cannot write the registry values to %s", path.c_str());
        return false;
    }
    return true;
}

}  // namespace RegistryValues

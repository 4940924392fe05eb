// SyncFs manifests, their streaming parser and the MD5 of a resource.
#include "gameengine/online/syncfs/syncfsmanifest.h"

#include <openssl/evp.h>

#include <algorithm>

#include "gameengine/core/text/json.h"
#include "gameengine/core/log/log.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/resource/tree/resourcelocation.h"

namespace SyncFs {

namespace {

// Turns the callback parser's calls into events for one handler.
struct JsonEventPump {
    // Not owned: Read keeps both the handler and this pump on its stack for the length of one
    // parse.
    JsonEvent::Handler* mpHandler;

    int Deliver(JsonEvent::Kind kind, const char* text = nullptr, size_t length = 0, bool flag = false) {
        JsonEvent::Event event;
        event.mKind = kind;
        // The length, not a terminator, ends the text, so it is copied out; events without text
        // keep an empty mText.
        if (text) event.mText = String(text, length);
        event.mBool = flag;
        return mpHandler->OnEvent(event) ? 1 : 0;
    }
    static JsonEventPump* Of(void* ctx) { return static_cast<JsonEventPump*>(ctx); }

    static int OnNull(void* ctx) { return Of(ctx)->Deliver(JsonEvent::eNull); }
    static int OnBoolean(void* ctx, int value) {
        return Of(ctx)->Deliver(JsonEvent::eBool, nullptr, 0, value != 0);
    }
    // Numbers come as their text, so integers of any width reach the handler.
    static int OnNumber(void* ctx, const char* text, size_t length) {
        // A fraction or exponent makes the number a real: "1e3" arrives as eReal, and
        // OnObjectEntry, which takes only eInteger for a length, ignores it.
        const bool real = std::find_if(text, text + length, [](char c) {
                              return c == '.' || c == 'e' || c == 'E';
                          }) != text + length;
        return Of(ctx)->Deliver(real ? JsonEvent::eReal : JsonEvent::eInteger, text, length);
    }
    static int OnString(void* ctx, const unsigned char* text, size_t length) {
        return Of(ctx)->Deliver(JsonEvent::eString, reinterpret_cast<const char*>(text), length);
    }
    static int OnStartMap(void* ctx) { return Of(ctx)->Deliver(JsonEvent::eStartObject); }
    static int OnMapKey(void* ctx, const unsigned char* key, size_t length) {
        return Of(ctx)->Deliver(JsonEvent::eKey, reinterpret_cast<const char*>(key), length);
    }
    static int OnEndMap(void* ctx) { return Of(ctx)->Deliver(JsonEvent::eEndObject); }
    static int OnStartArray(void* ctx) { return Of(ctx)->Deliver(JsonEvent::eStartArray); }
    static int OnEndArray(void* ctx) { return Of(ctx)->Deliver(JsonEvent::eEndArray); }
};

const Json::Callbacks kManifestCallbacks = {
    &JsonEventPump::OnNull,
    &JsonEventPump::OnBoolean,
    nullptr,
    nullptr,
    &JsonEventPump::OnNumber,
    &JsonEventPump::OnString,
    &JsonEventPump::OnStartMap,
    &JsonEventPump::OnMapKey,
    &JsonEventPump::OnEndMap,
    &JsonEventPump::OnStartArray,
    &JsonEventPump::OnEndArray,
};

// A non-negative decimal integer that fits 64 bits.
bool ParseSize(const String& text, uint64_t& size) {
    // UINT64_MAX has 20 digits, so longer text is refused at once, even if it only has leading
    // zeros. On a false return the caller's size is untouched.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so value never wraps. With value 1844674407370955161, a last
        // digit 5 gives exactly UINT64_MAX and passes; for digit 6 the bound drops to
        // 1844674407370955160 and the text is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

}  // namespace

Manifest& Manifest::operator=(const Manifest& other) {
    // Without this test, Clear would delete the very files about to be copied.
    if (this == &other) return *this;
    Clear();
    for (const FileInfo* file : other.mFiles) {
        auto* copy = new FileInfo(*file);
        // The copied link points at a file owned by the other manifest. AddFile rebuilds the
        // chains among the copies, and adding in the same order gives them the same shape.
        copy->mpSameContent = nullptr;
        AddFile(copy);
    }
    mTotal = other.mTotal;
    mbValid = other.mbValid;
    mFsk = other.mFsk;
    mETag = other.mETag;
    return *this;
}

void Manifest::Clear() {
    for (FileInfo* file : mFiles)
        delete file;
    mFiles.clear();
    mByMD5.clear();
    mTotal = 0;
    mbValid = false;
    mFsk.clear();
    mETag.clear();
}

// Takes ownership: Clear deletes the file. Its MD5 and size must be final beforehand, because the
// index key and the total are taken here and not updated later.
void Manifest::AddFile(FileInfo* file) {
    mFiles.push_back(file);
    mTotal += file->mSize;
    auto found = mByMD5.find(file->mMD5);
    if (found != mByMD5.end()) {
        // The newest file becomes the head of its chain. Adding A, B and C with one MD5 leaves the
        // index at C, C linked to B, B to A, and A to null. Each of them counts in mTotal.
        file->mpSameContent = found->second;
        found->second = file;
    } else {
        file->mpSameContent = nullptr;
        mByMD5[file->mMD5] = file;
    }
}

// Gives the file added last with this content; the others with the same MD5 follow through
// mpSameContent.
FileInfo* Manifest::FindByMD5(const String& md5) const {
    auto found = mByMD5.find(md5);
    return found == mByMD5.end() ? nullptr : found->second;
}

// Compares position by position, so the same files in another order count as a difference. Two
// invalid manifests are equal, and the ETag and mFsk play no part.
bool Manifest::Differs(const Manifest& other) const {
    if (mbValid != other.mbValid) return true;
    if (!mbValid) return false;
    if (mFiles.size() != other.mFiles.size()) return true;
    for (size_t i = 0; i < mFiles.size(); ++i) {
        const FileInfo& a = *mFiles[i];
        const FileInfo& b = *other.mFiles[i];
        if (a.mName != b.mName || a.mMD5 != b.mMD5 || a.mSize != b.mSize || a.mURL != b.mURL) return true;
    }
    return false;
}

bool Manifest::IsPlainName(const String& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // Unsigned, since with a signed char the bytes of UTF-8 names would be negative, fall
        // below 0x20 and be refused.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

// Only lowercase hex passes; one uppercase digit in an entry's digest makes Read reject the whole
// manifest.
bool Manifest::IsMD5(const String& md5) {
    if (md5.size() != 32) return false;
    for (char c : md5)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// All or nothing: the old contents go first, and a read error, a parse error, an unclosed element
// or one refused entry leaves the manifest empty and invalid. The ETag is cleared too, so a caller
// that wants one sets it after reading.
bool Manifest::Read(const Ptr<DataStream>& stream) {
    Clear();
    if (!stream) return false;
    ManifestParser handler(*this);
    JsonEventPump pump{&handler};
    Json::Parser* parser = Json::Alloc(&kManifestCallbacks, nullptr, &pump);
    if (!parser) return false;
    bool failed = false;
    const uint64_t size = stream->GetSize();
    uint8_t block[kReadBlockSize];
    uint64_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = uint32_t(std::min<uint64_t>(size - offset, kReadBlockSize));
        op.mOffset = offset;
        // A read that delivers nothing counts as a failure, otherwise the offset would stand still
        // and the loop never end. A short read is fine, as the next one starts at offset plus
        // mDone.
        if (!stream->Read(op) || op.mDone == 0) {
            failed = true;
            break;
        }
        offset += op.mDone;
        // After an error the rest of the stream is still read, but not parsed.
        if (!failed && Json::Parse(parser, block, op.mDone) != Json::eStatus_OK) failed = true;
    }
    if (!failed && Json::ParseComplete(parser) != Json::eStatus_OK) failed = true;
    Json::Free(parser);
    const bool valid = !failed && handler.IsStackEmpty() && !handler.HasBadFile();
    if (!valid) {
        Clear();
        return false;
    }
    mbValid = true;
    return true;
}

bool Manifest::ReadFromLocation(ResourceConcreteLocation* location, Symbol name) {
    Clear();
    if (!location) return false;
    Ptr<DataStream> stream = location->OpenStream(name, 1, 0);
    if (!stream) return false;
    return Read(stream);
}

// A prefix test: events nested deeper match as well, so the handlers check the stack size
// themselves. Keys are compared by text, other elements by kind alone.
bool ManifestParser::Matches(const Entry* pattern, size_t length) const {
    if (mStack.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (mStack[i].mKind != pattern[i].mKind) return false;
        if (pattern[i].mKind == JsonEvent::eKey && mStack[i].mKey != pattern[i].mKey) return false;
    }
    return true;
}

// Keeps mStack as the path to the current element. Starts and keys are pushed before the handlers
// run and ends popped after, so a handler sees an object on the stack at both its start and its
// end. For {"objects":[{"name":"a"}]} the entry's start and end arrive at depth 4, and the string
// "a" at depth 5 with "name" on top.
bool ManifestParser::OnEvent(const JsonEvent::Event& event) {
    const JsonEvent::Kind kind = event.mKind;
    if (kind == JsonEvent::eStartObject || kind == JsonEvent::eKey || kind == JsonEvent::eStartArray)
        mStack.push_back(Entry{kind, kind == JsonEvent::eKey ? event.mText : String()});

    static const Entry kTopLevel[] = {{JsonEvent::eStartObject, String()}};
    static const Entry kObjectEntry[] = {{JsonEvent::eStartObject, String()},
                                         {JsonEvent::eKey, String("objects")},
                                         {JsonEvent::eStartArray, String()},
                                         {JsonEvent::eStartObject, String()}};
    if (Matches(kTopLevel, 1)) OnTopLevel(event);
    if (Matches(kObjectEntry, 4)) OnObjectEntry(event);

    if ((kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray) && !mStack.empty()) mStack.pop_back();
    // A key leaves the stack once its value is complete, be it a scalar or a closed container. The
    // first comparison relies on the scalar kinds being numbered no higher than eString and the
    // start and key kinds above it.
    if (kind <= JsonEvent::eString || kind == JsonEvent::eEndObject || kind == JsonEvent::eEndArray)
        if (!mStack.empty() && mStack.back().mKind == JsonEvent::eKey) mStack.pop_back();
    return true;
}

void ManifestParser::OnTopLevel(const JsonEvent::Event& event) {
    // Depth 2 means the string is the direct value of a top-level key; an "fsk" nested deeper is
    // ignored.
    if (event.mKind == JsonEvent::eString && mStack.size() == 2 && mStack[1].mKey == "fsk")
        mManifest.mFsk = event.mText;
}

void ManifestParser::OnObjectEntry(const JsonEvent::Event& event) {
    if (mStack.size() == 4) {
        if (event.mKind == JsonEvent::eStartObject) {
            delete mpFile;
            mpFile = new FileInfo();
        } else if (event.mKind == JsonEvent::eEndObject && mpFile) {
            // Only plain names and real digests reach the file system: a
            // name with a path in it could write outside its folder.
            if (!Manifest::IsPlainName(mpFile->mName) || !Manifest::IsMD5(mpFile->mMD5)) {
                EngineLog("SyncFs", "manifest entry \"%s\" (md5 \"%s\") refused", mpFile->mName.c_str(),
                          mpFile->mMD5.c_str());
                mbBadFile = true;
            }
            // A refused entry is added too, which hands its memory to the manifest; mbBadFile then
            // makes Read clear everything.
            mManifest.AddFile(mpFile);
            mpFile = nullptr;
        }
        return;
    }
    // Depth 5 limits this to direct fields of the entry, so a "name" inside a nested object cannot
    // overwrite the file's own.
    if (mStack.size() != 5 || mStack[4].mKind != JsonEvent::eKey || !mpFile) return;
    const String& key = mStack[4].mKey;
    if (event.mKind == JsonEvent::eString) {
        if (key == "name")
            mpFile->mName = event.mText;
        else if (key == "md5")
            mpFile->mMD5 = event.mText;
        else if (key == "url")
            mpFile->mURL = event.mText;
    } else if (event.mKind == JsonEvent::eInteger && key == "content-length") {
        uint64_t size = 0;
        if (ParseSize(event.mText, size)) mpFile->mSize = size;
    }
}

// Returns an empty string when the resource cannot be opened or fully read, so callers can tell
// failure from a digest. A resource of zero bytes skips the loop and still gets a real digest.
String ComputeResourceMD5(ResourceConcreteLocation* location, Symbol name) {
    if (!location) return String();
    Ptr<DataStream> stream = location->OpenStream(name, 1, 0);
    if (!stream) return String();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1) {
        // Also reached with a null context, which EVP_MD_CTX_free accepts.
        EVP_MD_CTX_free(context);
        return String();
    }
    const uint64_t size = stream->GetSize();
    uint8_t block[Manifest::kReadBlockSize];
    uint64_t offset = 0;
    bool complete = true;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = uint32_t(std::min<uint64_t>(size - offset, Manifest::kReadBlockSize));
        op.mOffset = offset;
        if (!stream->Read(op) || op.mDone == 0) {
            complete = false;
            break;
        }
        EVP_DigestUpdate(context, block, op.mDone);
        offset += op.mDone;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    // Checked only after the context is freed; the digest of a partly read resource is dropped, as
    // it would pass for that of other content.
    if (!complete) return String();
    // MD5 sets length to 16, which gives 32 hex characters, the size IsMD5 asks for.
    return BytesToHexString(digest, length);
}

}  // namespace SyncFs

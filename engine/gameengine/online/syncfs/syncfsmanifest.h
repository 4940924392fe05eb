// SyncFs manifests: the JSON document the SyncFs service serves per
// synchronized file system, listing each file's name, size, MD5 and
// download URL; the streaming parser that reads it; and the MD5 of a
// resource, which names contents in the shared content store.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/stream/datastream.h"

class ResourceConcreteLocation;

// The events of the streaming JSON reader, one virtual operation per handler.
namespace JsonEvent {

enum Kind : int32_t {
    eNull = 0,
    eBool = 1,
    eInteger = 2,
    eReal = 3,
    eString = 4,
    eStartObject = 5,
    eKey = 6,
    eEndObject = 7,
    eStartArray = 8,
    eEndArray = 9,
};

struct Event {
    Kind mKind = eNull;
    // Strings and keys: the text; integers and reals: the number's text.
    String mText;
    bool mBool = false;
};

class Handler {
public:
    virtual ~Handler() = default;
    // False stops the parse (it then counts as failed).
    virtual bool OnEvent(const Event& event) = 0;
};

}  // namespace JsonEvent

namespace SyncFs {

struct FileInfo {
    String mName;
    String mURL;
    String mMD5;
    uint64_t mSize = 0;
    // The file added before this one with the same md5; null for the first.
    FileInfo* mpSameContent = nullptr;
};

class Manifest {
public:
    // The block size of manifest reads.
    static constexpr uint32_t kReadBlockSize = 1024;

    Manifest() = default;
    // Specified with no engine user named.
    Manifest(const Manifest& other) { *this = other; }
    Manifest& operator=(const Manifest& other);
    ~Manifest() { Clear(); }

    // Clears, then parses the stream in 1024-byte chunks. Valid only when the
    // document parsed completely and every file passed the checks below
    // (plain names, md5 of 32 lower-case hex digits); an invalid read keeps
    // no files.
    bool Read(const Ptr<DataStream>& stream);
    bool ReadFromLocation(ResourceConcreteLocation* location, Symbol name);
    // Takes ownership.
    void AddFile(FileInfo* file);
    bool HasMD5(const String& md5) const { return mByMD5.find(md5) != mByMD5.end(); }
    // The file of that md5 added last (earlier ones hang off its link); null when none.
    FileInfo* FindByMD5(const String& md5) const;
    // Files deleted, total 0, invalid; fsk and etag emptied.
    void Clear();
    // Exactly one is valid, or both are and their files differ in count or,
    // in order, in name, md5, size or url. Two invalid manifests do not differ.
    bool Differs(const Manifest& other) const;

    // A name a file system may hold: not empty, no '/', '\', ':', NUL or
    // control byte, and not "." or "..".
    static bool IsPlainName(const String& name);
    // 32 lower-case hex digits.
    static bool IsMD5(const String& md5);

    uint64_t mTotal = 0;  // the sum of the files' sizes
    bool mbValid = false;
    String mFsk;
    String mETag;
    std::vector<FileInfo*> mFiles;  // document order; owned
    std::map<String, FileInfo*> mByMD5;
};

// Fills a manifest from JSON events: the top-level "fsk" string, and one
// file per object of the top-level "objects" array ("name", "url", "md5"
// strings and the "content-length" integer; other members and other types
// are passed over).
class ManifestParser final : public JsonEvent::Handler {
public:
    explicit ManifestParser(Manifest& manifest) : mManifest(manifest) {}
    ~ManifestParser() override { delete mpFile; }
    ManifestParser(const ManifestParser&) = delete;
    ManifestParser& operator=(const ManifestParser&) = delete;

    bool OnEvent(const JsonEvent::Event& event) override;
    // Every container that was opened was closed.
    bool IsStackEmpty() const { return mStack.empty(); }
    // A file of the document failed the name or md5 check.
    bool HasBadFile() const { return mbBadFile; }

private:
    struct Entry {
        JsonEvent::Kind mKind;
        String mKey;
    };
    bool Matches(const Entry* pattern, size_t length) const;
    void OnTopLevel(const JsonEvent::Event& event);
    void OnObjectEntry(const JsonEvent::Event& event);

    Manifest& mManifest;
    FileInfo* mpFile = nullptr;
    std::vector<Entry> mStack;
    bool mbBadFile = false;
};

// 32 lower-case hex digits of the resource's MD5, read in 1024-byte blocks;
// empty when it cannot be opened.
String ComputeResourceMD5(ResourceConcreteLocation* location, Symbol name);

}  // namespace SyncFs

// The transfer records the HTTP client plugs into libcurl's callbacks: the
// response body as text, the body streamed into a resource (resumable, with
// an MD5 digest), a resource streamed out as an upload body, and the
// response headers into a header map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

// RFC 1321 over OpenSSL's digest; the text form is 32 lower-case hex digits.
class HttpMd5 {
public:
    HttpMd5();
    ~HttpMd5();
    HttpMd5(const HttpMd5&) = delete;
    HttpMd5& operator=(const HttpMd5&) = delete;

    void Restart();
    void Update(const void* data, size_t size);
    // The digest of everything fed since the last restart; the state restarts.
    String FinishHex();

private:
    void* mpContext;
};

// Collects a body as text, up to a limit: a block that would take the body
// past it is refused whole (the transfer then ends with a write error) and
// the sink is marked too large.
//
// The memory follows the bytes, whatever length the reply announced: the
// body is kept in blocks of whole pages taken as it arrives, each new one
// about as large as those before it together (from kFirstBlockBytes up to
// kMaxBlockBytes), so the sink holds at most about twice what came. Finish
// joins them into a text of the exact size, giving each block back once it
// is copied. A block or a text the system cannot supply marks the sink out
// of memory: the transfer ends with a write error and the game goes on.
class HttpStringSink {
public:
    static constexpr size_t kFirstBlockBytes = size_t(4) << 10;
    static constexpr size_t kMaxBlockBytes = size_t(4) << 20;

    HttpStringSink() = default;
    ~HttpStringSink();
    HttpStringSink(const HttpStringSink&) = delete;
    HttpStringSink& operator=(const HttpStringSink&) = delete;

    static size_t Write(const char* data, size_t size, size_t count, void* sink);
    size_t Write(const char* data, size_t bytes);
    // The length the reply announced: past the limit the sink is marked too
    // large at once. Nothing is taken for it.
    void Announce(uint64_t bytes);
    // Joins the blocks into mBody (each call after more writes again). False,
    // nothing kept, when the sink is out of memory or the text cannot be had.
    bool Finish();
    // The blocks not joined yet.
    // Test double's entry: the engine never calls this; tests read the sink's state through it.
    size_t GetBlockCount() const { return mBlockCount; }
    // The memory the sink holds for the body: its blocks and its text.
    // Test double's entry: the engine never reads it; tests measure a request.
    size_t GetHeldBytes() const;

    uint64_t mByteCount = 0;
    String mBody;
    uint64_t mLimit = UINT64_MAX;
    bool mbTooLarge = false;
    bool mbOutOfMemory = false;

    using BlockSource = void* (*)(size_t bytes);
    // Test double's entry: the engine never calls this; tests make the
    // blocks' pages run out (a source answering null). Null: the system's.
    static void SetBlockSource(BlockSource source);

private:
    // Each block starts with this record, its bytes follow.
    struct Block {
        Block* mpNext;
        size_t mPages;     // the bytes asked of the system
        size_t mSize;      // body bytes held
        size_t mCapacity;  // body bytes it can hold
    };
    bool AddBlock(size_t atLeast);
    void ReleaseBlocks();
    Block* mpFirst = nullptr;
    Block* mpLast = nullptr;
    size_t mBlockCount = 0;
    size_t mBlockBytes = 0;
};

// Streams a download into a named resource of a location. Used by one
// transfer on one thread.
class HttpResourceSink {
public:
    // The most leading bytes the mirror text receives (a fresh text's inline
    // capacity), whatever the capacity of the text the caller hands in.
    static constexpr size_t kMirrorBytes = 15;

    // Takes the location over (the caller's pointer is cleared); the mirror
    // (may be null) is emptied.
    HttpResourceSink(Ptr<ResourceConcreteLocation>& location, const String& name, String* mirror);
    ~HttpResourceSink();
    HttpResourceSink(const HttpResourceSink&) = delete;
    HttpResourceSink& operator=(const HttpResourceSink&) = delete;

    static size_t Write(const char* data, size_t size, size_t count, void* sink);
    size_t Write(const char* data, size_t bytes);
    // Opens the present resource (read and write) and digests it: its length,
    // after which writes continue; 0 when it is absent, empty or unreadable.
    uint64_t ResumeFromExisting();
    // Commits and releases the stream and sets the digest; nothing changes
    // when no stream is open.
    void Close();

    // The resource's length may not pass `bytes`: a block that would take it
    // further is refused whole and the sink marked too large.
    void SetLimit(uint64_t bytes) { mLimit = bytes; }
    uint64_t GetLimit() const { return mLimit; }
    void MarkTooLarge() { mbTooLarge = true; }
    bool IsTooLarge() const { return mbTooLarge; }
    // Releases the stream without committing it (a fresh file is dropped,
    // the old one stays); no digest.
    void Discard();

    // Test double's entry: the engine never calls this; tests read the sink's state through it.
    bool IsFailed() const { return mbFailed; }
    uint64_t GetPosition() const { return mPosition; }
    const String& GetDigest() const { return mDigest; }

private:
    void Mirror(const char* data, size_t bytes);

    bool mbFailed = false;
    bool mbTooLarge = false;
    uint64_t mLimit = UINT64_MAX;
    uint64_t mPosition = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
    String mName;
    String* mpMirror;
    HttpMd5 mMd5;
    String mDigest;
    Ptr<DataStream> mpStream;
};

// Streams a named resource of a location out as an upload body.
class HttpResourceSource {
public:
    HttpResourceSource(Ptr<ResourceConcreteLocation>& location, const String& name);
    ~HttpResourceSource();
    HttpResourceSource(const HttpResourceSource&) = delete;
    HttpResourceSource& operator=(const HttpResourceSource&) = delete;

    static size_t Read(char* buffer, size_t size, size_t count, void* source);
    size_t Read(char* buffer, size_t bytes);
    void Close();

    // Test double's entry: the engine never calls this; tests read the source's state through it.
    bool IsFailed() const { return mbFailed; }
    uint64_t GetPosition() const { return mPosition; }
    const String& GetDigest() const { return mDigest; }

private:
    bool mbFailed = false;
    uint64_t mPosition = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
    String mName;
    HttpMd5 mMd5;
    String mDigest;
    Ptr<DataStream> mpStream;
};

// Collects the status line and the response headers (one line per call, its
// line break included) into a header map it does not own.
class HttpHeaderSink {
public:
    explicit HttpHeaderSink(Map<String, String>& headers) : mpHeaders(&headers) {}

    static size_t Write(const char* data, size_t size, size_t count, void* sink);
    size_t Write(const char* data, size_t bytes);
    void Clear() { mpHeaders->clear(); }
    // Specified with no engine user named.
    void Set(const String& name, const String& value) { (*mpHeaders)[name] = value; }

    // Test double's entry: the engine never calls this; tests read the status line through it.
    const String& GetStatusLine() const { return mStatusLine; }

private:
    Map<String, String>* mpHeaders;
    String mStatusLine;
    String mCurrentName;
};

// NetworkDocument and NetworkDocumentList: several named JSON documents in
// one request body, and the answers that carry several named documents and
// a "manifest" status list, split into "IN_" files in "<Temp>/".
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/handles/resourceaddress.h"
#include "gameengine/core/base/string.h"
#include "gameengine/meta/system/containers/map.h"
#include "gameengine/meta/base/metatypename.h"
#include "gameengine/online/http/httpclient.h"

// One document of a request or answer.
class NetworkDocument {
public:
    static constexpr uint32_t kReceived = 0x02;  // its body came in an answer
    static constexpr uint32_t kFailed = 0x04;    // the answer's manifest did not report success

    // Takes the name over (the argument is left empty).
    // Specified with no engine user named.
    explicit NetworkDocument(String&& name) : mName(std::move(name)) {}
    explicit NetworkDocument(const String& name) : mName(name) {}

    uint32_t mFlags = 0;
    ResourceAddress mAddress;  // its "IN_" file; empty when it has none
    String mName;
    String mStatus;

    void ModifyRefCount(int delta) {
        if (mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta <= 0) delete this;
    }
    // Test double's entry: the engine never calls this; tests read the references held.
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mRefCount{0};
};

inline void PtrModifyRefCount(NetworkDocument* document, int delta) { document->ModifyRefCount(delta); }

QV_META_TYPE_NAME(NetworkDocument, "class NetworkDocument");
QV_DECLARE_CONTAINER(Map<String, Ptr<NetworkDocument>>);

// The text as the inside of a JSON string: a backslash before every
// backslash and double quote, control bytes below 0x20 as \n, \r, \t, \b,
// \f or \u00XX; every other byte (UTF-8 included) unchanged. The caller
// adds the surrounding quotes.
String EscapeJsonText(const String& text);

// Whole-stream reads and writes in blocks of at most 1 MiB: false when a
// block fails or moves nothing; the write commits the stream.
namespace NetworkStreams {
bool ReadAllBytes(const Ptr<DataStream>& stream, std::string& bytes);
bool WriteAllBytes(const Ptr<DataStream>& stream, const char* data, size_t size);
}  // namespace NetworkStreams

class NetworkDocumentList {
public:
    NetworkDocumentList() = default;
    ~NetworkDocumentList();
    NetworkDocumentList(const NetworkDocumentList&) = delete;
    NetworkDocumentList& operator=(const NetworkDocumentList&) = delete;

    // Refuses a name holding any of ! * / < > ?; replaces a document of the name.
    bool AddTextDocument(const String& name, const String& json);
    // The resource's text up to its first zero byte; false when it cannot be
    // opened or read, or is empty.
    bool AddResourceDocument(const String& name, const ResourceAddress& address);
    void Close() { mBody += "}"; }

    // Splits an answer whose documents' names start with the item key.
    // Returns the error text: "Parse Error", "Missing Body", "Missing
    // Manifest", or empty on success. Documents read before an error keep
    // their files and flags.
    String ParseResponse(const String& body, const String& itemKey);

    // Empty on success, else "Missing".
    String ReadDocumentText(const String& name, String& text) const;
    // Specified with no engine user named.
    String GetDocumentAddress(const String& name, ResourceAddress& address) const;

    // Deletes the files of documents not received, drops every document,
    // body "{".
    void Clear();
    // Specified with no engine user named.
    void ResetBody() { mBody = "{"; }

    const String& GetBody() const { return mBody; }
    const Map<String, Ptr<NetworkDocument>>& GetDocuments() const { return mDocuments; }
    NetworkDocument* FindDocument(const String& name) const;

    // The value of "X-QVG-itemKey" (name compared without case), or "".
    static String GetItemKey(const HttpHeaderMap& headers);
    // Splits a bulk answer by the key (HttpRequestPart::ExtractBulkItem):
    // the error text (empty on success), the number of documents received
    // and the text of the first (in name order).
    static String ReadFirstItem(const String& body, const String& key, int32_t& itemCount, String& firstItem);

private:
    void AppendDocument(const String& name, const String& json);

    String mBody = "{";
    Map<String, Ptr<NetworkDocument>> mDocuments;
};

// A name the services may hand out that is safe as a file name: not empty,
// not ".", no "/", "\", ":", "..", NUL or other control bytes.
bool IsPlainCloudName(const String& name);

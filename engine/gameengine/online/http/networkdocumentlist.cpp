// NetworkDocumentList: multi-document request bodies and answers.
#include "gameengine/online/http/networkdocumentlist.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <string_view>

#include "gameengine/core/text/symbol.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/stream/datastream.h"

// Builds one JSON object out of named documents for a request, and splits an answer of the same
// shape into one file per document in the temp location. The body starts as "{", each added
// document appends its entry, and Close ends it. ParseResponse cuts the answer at each item key,
// writes the files, and only then applies the manifest's statuses to the documents.
// ReadDocumentText reads a file back through the address stored on its document; ReadFirstItem
// runs that whole path on a list of its own. The stream helpers at the top carry the file contents
// both ways.
bool NetworkStreams::ReadAllBytes(const Ptr<DataStream>& stream, std::string& bytes) {
    bytes.clear();
    const uint64_t size = stream->GetSize();
    // Sized up front, so after a failed read the text still has the full length and its contents
    // must not be used.
    bytes.resize(size_t(size));
    uint64_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(bytes.data()) + offset;
        op.mSize = uint32_t(std::min<uint64_t>(size - offset, 1u << 20));
        op.mOffset = offset;
        // A short read is fine, the next block starts where it ended; one that moves nothing would
        // repeat forever, so it counts as a failure.
        if (!stream->Read(op) || op.mDone == 0) return false;
        offset += op.mDone;
    }
    return true;
}

bool NetworkStreams::WriteAllBytes(const Ptr<DataStream>& stream, const char* data, size_t size) {
    size_t offset = 0;
    while (offset < size) {
        DataStreamOp op;
        op.mpBuffer = reinterpret_cast<uint8_t*>(const_cast<char*>(data)) + offset;
        op.mSize = uint32_t(std::min<size_t>(size - offset, 1u << 20));
        op.mOffset = offset;
        if (!stream->Write(op) || op.mDone == 0) return false;
        offset += op.mDone;
    }
    // Reached only when every block was written; a size of 0 skips the loop and still commits.
    return stream->Commit();
}

namespace {

constexpr const char* kTempLocation = "<Temp>/";
constexpr const char* kManifestName = "manifest";
constexpr const char* kDocListStart = "{\"doclist\":[";
// The length of kDocListStart without its terminator; the two must change together.
constexpr size_t kDocListStartLength = 12;

// The whole stream as text, cut at its first zero byte; false when a read fails.
bool ReadWholeText(const Ptr<DataStream>& stream, String& text) {
    text.clear();
    std::string bytes;
    if (!NetworkStreams::ReadAllBytes(stream, bytes)) return false;
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    text.assign(bytes.data(), zero ? size_t(static_cast<const char*>(zero) - bytes.data()) : bytes.size());
    return true;
}

bool WriteWholeText(const Ptr<DataStream>& stream, const char* data, size_t size) {
    return NetworkStreams::WriteAllBytes(stream, data, size);
}

}  // namespace

String NetworkDocumentList::ReadFirstItem(const String& body, const String& key, int32_t& itemCount,
                                          String& firstItem) {
    NetworkDocumentList list;
    itemCount = 0;
    const String error = list.ParseResponse(body, key);
    if (!error.empty()) return error;
    for (const auto& [name, document] : list.GetDocuments()) {
        if (!(document->mFlags & NetworkDocument::kReceived)) continue;
        // The count goes up for each received document, but the short circuit reads only the first
        // one's file. kFailed is not looked at here.
        if (itemCount++ == 0 && !list.ReadDocumentText(name, firstItem).empty()) return "Parse Error";
    }
    return String();
}

String EscapeJsonText(const String& text) {
    String out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                // The unsigned value matters: where char is signed, a UTF-8 byte such as 0xC3
                // would be negative and wrongly fall below 0x20.
                if (u < 0x20)
                    out += String::Format("\\u%04x", unsigned(u));
                else
                    out += c;
        }
    }
    return out;
}

// ParseResponse puts the name into a file name, hence the refusal of separators and parent steps;
// "a..b" is refused too, while bytes from 0x80 up pass.
bool IsPlainCloudName(const String& name) {
    // "." names the folder itself, ".." (anywhere) its parent.
    if (name.empty() || name == "." || name.find("..") != String::npos) return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

NetworkDocumentList::~NetworkDocumentList() { Clear(); }

void NetworkDocumentList::AppendDocument(const String& name, const String& json) {
    // More than the opening "{" means an entry is already there and needs a comma. The name is
    // escaped below, but the JSON goes in verbatim, so it must be a complete value.
    if (mBody.size() > 1) mBody += ",";
    mBody += "\"";
    mBody += EscapeJsonText(name);
    mBody += "\":";
    mBody += json;
    mDocuments[name] = Ptr<NetworkDocument>(new NetworkDocument(name));
}

bool NetworkDocumentList::AddTextDocument(const String& name, const String& json) {
    if (name.find_first_of("!*/<>?") != String::npos) return false;
    AppendDocument(name, json);
    return true;
}

bool NetworkDocumentList::AddResourceDocument(const String& name, const ResourceAddress& address) {
    // The location whose own address is the resource's place first: a
    // location the root does not search still holds its children.
    Ptr<ResourceConcreteLocation> location;
    if (const ResourceAddress* place = address.GetParent()) location = ResourceConcreteLocation::FindByAddress(*place);
    if (!location) location = ResourceFindConcreteLocation(address);
    if (!location) return false;
    Ptr<DataStream> stream = location->OpenStream(address.GetNameSymbol(), 1, 0);
    // An empty resource would leave a name in the body with no value after it.
    if (!stream || stream->GetSize() == 0) return false;
    String text;
    if (!ReadWholeText(stream, text)) return false;
    AppendDocument(name, text);
    return true;
}

// The pointer is borrowed: it holds only while the list, or another Ptr, keeps the document.
NetworkDocument* NetworkDocumentList::FindDocument(const String& name) const {
    auto it = mDocuments.find(name);
    return it == mDocuments.end() ? nullptr : it->second.get();
}

// Takes the form {"<key>name":text,"<key>name":text}. Every later occurrence of the key counts as
// the start of a name, so it must not appear inside a document's text.
String NetworkDocumentList::ParseResponse(const String& body, const String& itemKey) {
    Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::Find(Symbol(kTempLocation));
    if (!temp) return "Parse Error";
    if (body.size() < 2 || body[0] != '{' || body[1] != '"') return "Missing Body";
    const size_t keyLength = itemKey.size();
    String manifest;
    bool haveManifest = false;
    size_t pos = 2;
    for (;;) {
        pos += keyLength;
        if (pos >= body.size()) return "Parse Error";
        const size_t end = body.find('"', pos);
        if (end == String::npos || end <= pos) return "Parse Error";
        const String name(body, pos, end - pos);
        const size_t start = end + 2;
        if (start > body.size()) return "Parse Error";
        // An empty key would be found at once: the body then holds one document.
        const size_t next = keyLength ? body.find(itemKey.c_str(), start, keyLength) : String::npos;
        const bool last = next == String::npos;
        // Drops the closing brace after the last text, or the comma and quote before the next key.
        // With key "K_" and {"K_a":1,"K_b":22}, the first text starts at 7 and the next key at 10,
        // giving length 1; the last starts at 15 of 18, giving 2. Signed, so a key found too early
        // gives a negative length instead of wrapping.
        const int64_t length =
            last ? int64_t(body.size()) - int64_t(start) - 1 : int64_t(next) - int64_t(start) - 2;
        if (length < 1) return "Parse Error";
        const String text(body, start, size_t(length));
        // The manifest may stand anywhere among the documents: it is kept aside until all of them
        // are read, and gets neither a document nor a file.
        if (name == kManifestName) {
            manifest = text;
            haveManifest = true;
        } else {
            if (!IsPlainCloudName(name)) return "Parse Error";
            Ptr<NetworkDocument>& slot = mDocuments[name];
            if (!slot) slot = Ptr<NetworkDocument>(new NetworkDocument(name));
            // Assigned, not or-ed: a document already in the list loses a kFailed left from
            // before, and its status is emptied because the manifest step appends to it.
            slot->mFlags = NetworkDocument::kReceived;
            slot->mStatus.clear();
            const String fileName = String("IN_") + name;
            Ptr<DataStream> stream = temp->CreateStream(fileName, 2);
            if (!stream || !WriteWholeText(stream, text.data(), text.size())) return "Parse Error";
            // Set only after the file is written; a new document whose write failed keeps an empty
            // address, which ReadDocumentText answers with "Missing".
            slot->mAddress = ResourceAddress(temp->GetAddress().MakeChildString(fileName));
        }
        if (last) break;
        pos = next;
    }
    if (!haveManifest) {
        // Marks every document in the list, including those this answer did not carry; kReceived
        // and the files stay.
        for (auto& [name, document] : mDocuments)
            document->mFlags |= NetworkDocument::kFailed;
        return "Missing Manifest";
    }
    // A manifest that does not begin with exactly this text, spacing included, is no error: the
    // documents simply get no status.
    if (manifest.view().substr(0, kDocListStartLength) != std::string_view(kDocListStart)) return String();
    size_t off = kDocListStartLength;
    while (off + 1 < manifest.size()) {
        // Entries are read at fixed offsets, so their layout may not vary. For a first entry named
        // "x" with status "success": off is 12, the name starts at 20 and its quote is at 21, the
        // status runs from 33 to its quote at 40, and the next entry is looked for at 43.
        const size_t nameStart = off + 8;
        if (nameStart >= manifest.size()) return "Parse Error";
        const size_t nameEnd = manifest.find('"', nameStart);
        if (nameEnd == String::npos || nameEnd == nameStart) return "Parse Error";
        const size_t statusStart = nameEnd + 12;
        if (statusStart >= manifest.size()) return "Parse Error";
        const size_t statusEnd = manifest.find('"', statusStart);
        if (statusEnd == String::npos || statusEnd == statusStart) return "Parse Error";
        const String name(manifest, nameStart, nameEnd - nameStart);
        const String status(manifest, statusStart, statusEnd - statusStart);
        // Names the list does not hold are passed over, and documents the manifest does not
        // mention keep their flags.
        if (NetworkDocument* document = FindDocument(name)) {
            if (status == "success") {
                document->mFlags &= ~NetworkDocument::kFailed;
                document->mStatus.clear();
            } else {
                document->mFlags |= NetworkDocument::kFailed;
                document->mStatus += status;
            }
        }
        off = statusEnd + 3;
    }
    return String();
}

String NetworkDocumentList::ReadDocumentText(const String& name, String& text) const {
    const NetworkDocument* document = FindDocument(name);
    Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::Find(Symbol(kTempLocation));
    if (!document || !temp || document->mAddress.IsEmpty()) return "Missing";
    Ptr<DataStream> stream = temp->OpenStream(document->mAddress.GetNameSymbol(), 1, 0);
    // The text is left as it was unless a non-empty file opens; after that it is replaced, even if
    // the read fails.
    if (!stream || stream->GetSize() == 0 || !ReadWholeText(stream, text)) return "Missing";
    return String();
}

String NetworkDocumentList::GetDocumentAddress(const String& name, ResourceAddress& address) const {
    const NetworkDocument* document = FindDocument(name);
    if (!document) return "Missing";
    // May be empty although the call succeeds: a document that was only added to a request has no
    // file.
    address = document->mAddress;
    return String();
}

// Also run by the destructor, so files of received documents outlive the list. Without a temp
// location nothing is deleted, but the documents are still dropped.
void NetworkDocumentList::Clear() {
    Ptr<ResourceConcreteLocation> temp = ResourceConcreteLocation::Find(Symbol(kTempLocation));
    for (auto& [name, document] : mDocuments) {
        if ((document->mFlags & NetworkDocument::kReceived) || document->mAddress.IsEmpty() || !temp)
            continue;
        temp->DeleteResource(document->mAddress.GetNameSymbol());
    }
    mDocuments.clear();
    mBody = "{";
}

String NetworkDocumentList::GetItemKey(const HttpHeaderMap& headers) {
    // A scan instead of a map lookup, because the name must match in any case. An empty result
    // passed to ParseResponse makes it read the body as a single document.
    for (const auto& [name, value] : headers)
        if (strcasecmp(name.c_str(), "X-QVG-itemKey") == 0) return value;
    return String();
}

// FakeSyncFs: manifests with entity tags and contents on a loopback server.
#include "support/fakesyncfs.h"

#include <openssl/evp.h>

#include <cstdio>

namespace fakesyncfs {

namespace {

// Answers requests through a handler set on the HTTP server, from two maps: manifests by
// file-system name and contents by file name. Publishing fills the maps and Answer reads them,
// both under mLock. The request counts come from the server's own record instead, so they need no
// lock here.
constexpr const char kManifestPrefix[] = "/1/syncfs/";
constexpr const char kContentPrefix[] = "/content/";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length);
    std::string hex;
    char pair[3];
    // Two digits per byte keep leading zeros: 10 becomes "0a", and the 16 bytes of an MD5 give 32
    // characters.
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

FakeSyncFs::FakeSyncFs() {
    mServer.SetHandler([this](const fakehttp::Request& request) { return Answer(request); });
}

std::string FakeSyncFs::BaseUrl() const {
    std::string url = mServer.Url("/");
    // The trailing slash goes because targets begin with one.
    url.pop_back();
    return url;
}

// Building the document also stores each file's bytes, so its URLs can be served even when the
// text is published separately. Names are inserted without escaping and must need none in JSON or
// a URL. A name used again replaces the earlier bytes, also for manifests already published.
std::string FakeSyncFs::Document(const std::vector<File>& files) {
    std::string document = "{\"fsk\": \"test\", \"objects\": [";
    for (size_t i = 0; i < files.size(); ++i) {
        const File& file = files[i];
        const std::string key = file.mName;
        {
            std::lock_guard<std::mutex> lock(mLock);
            mContents[key] = file.mBytes;
        }
        if (i) document += ", ";
        document += "{\"name\": \"" + file.mName + "\", \"md5\": \"" + Md5Hex(file.mBytes) +
                    "\", \"content-length\": " + std::to_string(file.mBytes.size()) + ", \"url\": \"" +
                    mServer.Url(kContentPrefix + key) + "\"}";
    }
    return document + "]}";
}

void FakeSyncFs::Publish(const std::string& name, const std::vector<File>& files, const std::string& etag) {
    // Document runs first, so the contents are in place before the manifest can be fetched. It has
    // released mLock by then, which PublishDocument takes again.
    PublishDocument(name, Document(files), etag);
}

void FakeSyncFs::PublishDocument(const std::string& name, const std::string& document,
                                 const std::string& etag) {
    std::lock_guard<std::mutex> lock(mLock);
    mManifests[name] = {document, etag};
}

void FakeSyncFs::Corrupt(const std::string& fileName, int count) {
    std::lock_guard<std::mutex> lock(mLock);
    // The count replaces what was left of an earlier one; 0 ends the corruption.
    mCorrupt[fileName] = count;
}

std::vector<std::string> FakeSyncFs::ManifestConditions(const std::string& name) const {
    std::vector<std::string> conditions;
    const std::string target = kManifestPrefix + name + ".json";
    for (const fakehttp::Request& request : mServer.Requests())
        if (request.mTarget == target)
            conditions.push_back(request.HasHeader("If-None-Match") ? request.Header("If-None-Match") : "-");
    return conditions;
}

int FakeSyncFs::ContentRequests(const std::string& fileName) const {
    int count = 0;
    for (const fakehttp::Request& request : mServer.Requests())
        if (request.mTarget == kContentPrefix + fileName) ++count;
    return count;
}

fakehttp::Reply FakeSyncFs::Answer(const fakehttp::Request& request) {
    std::lock_guard<std::mutex> lock(mLock);
    const std::string& target = request.mTarget;
    if (StartsWith(target, kManifestPrefix)) {
        // sizeof counts the closing null, hence the minus 1. "/1/syncfs/a.json" leaves "a.json",
        // and then "a".
        std::string name = target.substr(sizeof kManifestPrefix - 1);
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
        auto found = mManifests.find(name);
        if (found == mManifests.end()) return fakehttp::Reply::Text(404, "no such file system");
        const std::string& etag = found->second.second;
        // Tags are stored bare and quoted here and in the ETag header; the client must send back
        // exactly that form. A manifest without a tag is always sent in full.
        if (!etag.empty() && request.Header("If-None-Match") == "\"" + etag + "\"")
            return fakehttp::Reply::Text(304, "");
        fakehttp::HeaderList headers;
        if (!etag.empty()) headers.emplace_back("ETag", "\"" + etag + "\"");
        return fakehttp::Reply::Text(200, found->second.first, headers);
    }
    if (StartsWith(target, kContentPrefix)) {
        const std::string key = target.substr(sizeof kContentPrefix - 1);
        auto found = mContents.find(key);
        if (found == mContents.end()) return fakehttp::Reply::Text(404, "no such content");
        // A copy, so the stored bytes stay right for later downloads.
        std::string bytes = found->second;
        auto corrupt = mCorrupt.find(key);
        if (corrupt != mCorrupt.end() && corrupt->second > 0) {
            --corrupt->second;
            // XOR with a nonzero value changes every byte but not the length, so the size still
            // matches the manifest while the MD5 does not.
            for (char& c : bytes)
                c = char(c ^ 0x5a);
        }
        fakehttp::Reply reply = fakehttp::Reply::Text(200, bytes);
        reply.mbRanges = true;
        return reply;
    }
    return fakehttp::Reply::Text(404, "no route");
}

}  // namespace fakesyncfs

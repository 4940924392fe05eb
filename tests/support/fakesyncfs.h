// FakeSyncFs: the SyncFs service on the loopback fake HTTP server. It serves
// one manifest per file-system name under "/1/syncfs/<name>.json" with an
// entity tag (a conditional request whose "If-None-Match" names the current
// tag gets 304), and file contents under "/content/<key>", some of which it
// can be told to serve wrong (same size, other bytes).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/fakehttpserver.h"

namespace fakesyncfs {

// One file of a served manifest.
struct File {
    std::string mName;
    std::string mBytes;
};

class FakeSyncFs {
public:
    FakeSyncFs();

    // "http://127.0.0.1:port": the services base URL the manager is pointed at.
    std::string BaseUrl() const;
    fakehttp::FakeHttpServer& Server() { return mServer; }

    // Serves the files as the manifest of the name (each content under a key
    // of its own), with the tag; an empty tag sends no "ETag".
    void Publish(const std::string& name, const std::vector<File>& files, const std::string& etag);
    // Serves the document text as it is.
    void PublishDocument(const std::string& name, const std::string& document, const std::string& etag);
    // The manifest document made for the files ("url" of each content key).
    std::string Document(const std::vector<File>& files);
    // The next `count` downloads of the file's content get other bytes.
    void Corrupt(const std::string& fileName, int count);

    // Requests of the manifest of the name, and their "If-None-Match" headers ("-" when absent).
    std::vector<std::string> ManifestConditions(const std::string& name) const;
    // Content requests for the file.
    int ContentRequests(const std::string& fileName) const;

private:
    fakehttp::Reply Answer(const fakehttp::Request& request);

    fakehttp::FakeHttpServer mServer;
    mutable std::mutex mLock;
    std::map<std::string, std::pair<std::string, std::string>> mManifests;  // name -> document, tag
    std::map<std::string, std::string> mContents;                           // key -> bytes
    std::map<std::string, int> mCorrupt;                                    // key -> wrong replies left
};

// Lower-case hex MD5 of the bytes.
std::string Md5Hex(const std::string& bytes);

}  // namespace fakesyncfs

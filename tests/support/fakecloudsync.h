// FakeCloudSync: a cloud sync service on the loopback fake HTTP server. It
// answers session requests (item-keyed multi-document bodies) with one sync
// document per location and a "manifest" doclist, hands out loopback upload
// and download URLs, stores what is uploaded and serves it back (byte ranges
// included), and answers a location with an error when told to. Sessions:
// Sync and Resync decide every file, a Resync removes the files sent as
// delete_on_server, a Commit decides against what the service now holds.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/fakehttpserver.h"

namespace fakecloud {

class FakeCloudSync {
public:
    static constexpr const char* kItemKey = "QVK";

    FakeCloudSync();

    // "http://127.0.0.1:port/cloudsync": the URL of the service.
    std::string ServiceUrl() const { return mServer.Url("/cloudsync"); }
    fakehttp::FakeHttpServer& Server() { return mServer; }

    // The service's copy of a file (put there or uploaded).
    void Store(const std::string& name, const std::string& bytes);
    bool Has(const std::string& name) const;
    void Remove(const std::string& name);
    std::string Stored(const std::string& name) const;
    // The host the handed-out download URLs name (default 127.0.0.1).
    void SetDownloadHost(const std::string& host);
    // The next download of the file gets other bytes of the same size.
    void CorruptNextDownload(const std::string& name);
    // The location's document is answered as failed with the status text
    // and {"code":code}.
    void FailLocation(const std::string& location, const std::string& status, int code);

    // Only the location's sessions of that kind ("Sync", "Resync",
    // "Commit") fail, with the status text and {"code":code}.
    void FailSessions(const std::string& location, const std::string& kind, const std::string& status, int code);
    // Sync and Resync answers give the file this action ("" forgets it),
    // and without an upload URL unless uploads are offered.
    void ForceAction(const std::string& file, const std::string& action, bool offerUpload = true);
    // Session requests received of a kind.
    int SessionCount(const std::string& kind) const;

    // The last session request body the service received.
    std::string LastSessionBody() const;

private:
    fakehttp::Reply Answer(const fakehttp::Request& request);
    fakehttp::Reply AnswerSession(const fakehttp::Request& request);

    fakehttp::FakeHttpServer mServer;
    mutable std::mutex mLock;
    std::map<std::string, std::string> mFiles;
    std::set<std::string> mCorrupt;
    std::map<std::string, std::pair<std::string, int>> mFailures;
    std::map<std::string, std::string> mFailureKinds;
    std::map<std::string, std::string> mForced;
    std::set<std::string> mNoUpload;
    std::map<std::string, int> mSessionCounts;
    std::string mDownloadHost = "127.0.0.1";
    std::string mLastSession;
};

}  // namespace fakecloud

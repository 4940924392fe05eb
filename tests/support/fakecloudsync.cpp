// FakeCloudSync: the cloud sync service the tests talk to.
#include "support/fakecloudsync.h"

#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <vector>

namespace fakecloud {
namespace {

std::string HexMd5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length);
    std::string out;
    char hex[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        out += hex;
    }
    return out;
}

std::string Member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

}  // namespace

FakeCloudSync::FakeCloudSync() {
    mServer.SetHandler([this](const fakehttp::Request& request) { return Answer(request); });
}

void FakeCloudSync::Store(const std::string& name, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles[name] = bytes;
}

void FakeCloudSync::Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mFiles.erase(name);
}

bool FakeCloudSync::Has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFiles.count(name) != 0;
}

std::string FakeCloudSync::Stored(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mFiles.find(name);
    return it == mFiles.end() ? std::string() : it->second;
}

void FakeCloudSync::SetDownloadHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(mLock);
    mDownloadHost = host;
}

void FakeCloudSync::CorruptNextDownload(const std::string& name) {
    std::lock_guard<std::mutex> lock(mLock);
    mCorrupt.insert(name);
}

void FakeCloudSync::FailLocation(const std::string& location, const std::string& status, int code) {
    std::lock_guard<std::mutex> lock(mLock);
    mFailures[location] = {status, code};
}

void FakeCloudSync::FailSessions(const std::string& location, const std::string& kind,
                                 const std::string& status, int code) {
    std::lock_guard<std::mutex> lock(mLock);
    mFailures[location] = {status, code};
    mFailureKinds[location] = kind;
}

void FakeCloudSync::ForceAction(const std::string& file, const std::string& action, bool offerUpload) {
    std::lock_guard<std::mutex> lock(mLock);
    if (offerUpload)
        mNoUpload.erase(file);
    else
        mNoUpload.insert(file);
    if (action.empty())
        mForced.erase(file);
    else
        mForced[file] = action;
}

int FakeCloudSync::SessionCount(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mLock);
    auto it = mSessionCounts.find(kind);
    return it == mSessionCounts.end() ? 0 : it->second;
}

std::string FakeCloudSync::LastSessionBody() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLastSession;
}

fakehttp::Reply FakeCloudSync::Answer(const fakehttp::Request& request) {
    const std::string& target = request.mTarget;
    const std::string tail = "/cloudsync/";
    const bool session = target == "/cloudsync" || (target.size() >= tail.size() &&
                                                    target.compare(target.size() - tail.size(), tail.size(), tail) == 0);
    if (session && request.mMethod == "POST") return AnswerSession(request);
    const std::string upload = "/upload/", download = "/download/";
    if (target.compare(0, upload.size(), upload) == 0 && request.mMethod == "PUT") {
        Store(target.substr(upload.size()), request.mBody);
        return fakehttp::Reply::Text(200, "{\"status\":\"success\"}");
    }
    if (target.compare(0, download.size(), download) == 0) {
        const std::string name = target.substr(download.size());
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mFiles.find(name);
        if (it == mFiles.end()) return fakehttp::Reply::Text(404, "{\"code\":404}");
        fakehttp::Reply reply;
        reply.mBody = it->second;
        if (mCorrupt.erase(name))
            for (char& c : reply.mBody)
                c = char(c ^ 0x5A);
        reply.mbRanges = true;
        reply.mHeaders = {{"Content-Type", "application/octet-stream"}};
        return reply;
    }
    return fakehttp::Reply::Text(404, "no route");
}

// The body holds one session request per location; each gets a sync
// document: files the service lacks go up, files whose copies differ come
// down (and those only the service has), equal ones stay.
fakehttp::Reply FakeCloudSync::AnswerSession(const fakehttp::Request& request) {
    rapidjson::Document body;
    body.Parse(request.mBody.c_str(), request.mBody.size());
    std::lock_guard<std::mutex> lock(mLock);
    mLastSession = request.mBody;
    if (body.HasParseError() || !body.IsObject()) return fakehttp::Reply::Text(400, "{\"code\":400}");
    std::string out = "{";
    std::string doclist = "{\"doclist\":[";
    bool first = true;
    const std::string base = mServer.Url("/");
    std::string downloadBase = mServer.Url("/", mDownloadHost);
    for (const auto& entry : body.GetObject()) {
        const std::string name = entry.name.GetString();
        if (!first) {
            out += ",";
            doclist += ",";
        }
        first = false;
        const std::string kind = entry.value.IsObject() ? Member(entry.value, "action") : "";
        ++mSessionCounts[kind];
        auto failure = mFailures.find(name);
        auto failureKind = mFailureKinds.find(name);
        const bool fails = failure != mFailures.end() &&
                           (failureKind == mFailureKinds.end() || failureKind->second == kind);
        std::string text;
        if (fails) {
            text = "{\"code\":" + std::to_string(failure->second.second) + "}";
            doclist += "{\"doc\":\"" + name + "\",\"status\":\"" + failure->second.first + "\"}";
        } else {
            const rapidjson::Value& session = entry.value;
            const rapidjson::Value* list = nullptr;
            auto r = session.FindMember("request");
            if (r != session.MemberEnd() && r->value.IsObject()) list = &r->value;
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
            w.StartObject();
            w.Key("location");
            w.String(list ? Member(*list, "location").c_str() : name.c_str());
            w.Key("requestid");
            auto id = session.FindMember("requestid");
            w.Int(id != session.MemberEnd() && id->value.IsInt() ? id->value.GetInt() : 0);
            w.Key("status");
            w.String("success");
            w.Key("type");
            w.String(list ? Member(*list, "type").c_str() : "userdatasync");
            w.Key("errors");
            w.Int(0);
            w.Key("conflicts");
            w.Int(0);
            std::map<std::string, std::string> local;  // name -> hash
            std::set<std::string> removed;
            if (list) {
                auto files = list->FindMember("files");
                if (files != list->MemberEnd() && files->value.IsArray())
                    for (const auto& f : files->value.GetArray())
                        if (f.IsObject()) {
                            local[Member(f, "filename")] = Member(f, "hash");
                            if (kind == "Resync" && Member(f, "action") == "delete_on_server") {
                                mFiles.erase(Member(f, "filename"));
                                removed.insert(Member(f, "filename"));
                            }
                        }
            }
            std::set<std::string> names;
            for (const auto& [n, h] : local)
                names.insert(n);
            for (const auto& [n, b] : mFiles)
                names.insert(n);
            w.Key("files");
            w.StartArray();
            int count = 0;
            for (const std::string& n : names) {
                auto stored = mFiles.find(n);
                auto mine = local.find(n);
                const std::string serverHash = stored == mFiles.end() ? "" : HexMd5(stored->second);
                std::string action = "noaction";
                if (removed.count(n))
                    action = "deleted";
                else if (stored == mFiles.end())
                    action = mine != local.end() && mine->second.empty() ? "noaction" : "upload";
                else if (mine == local.end() || mine->second != serverHash)
                    action = "download";
                auto forced = mForced.find(n);
                if (forced != mForced.end() && kind != "Commit") action = forced->second;
                w.StartObject();
                w.Key("filename");
                w.String(n.c_str());
                w.Key("action");
                w.String(action.c_str());
                w.Key("serverhash");
                w.String(serverHash.c_str());
                w.Key("serversize");
                w.Uint64(stored == mFiles.end() ? 0 : stored->second.size());
                w.Key("uploadurl");
                w.String(mNoUpload.count(n) && kind != "Commit" ? "" : (base + "upload/" + n).c_str());
                w.Key("downloadurl");
                w.String(stored == mFiles.end() ? "" : (downloadBase + "download/" + n).c_str());
                w.EndObject();
                ++count;
            }
            w.EndArray();
            w.Key("numfiles");
            w.Int(count);
            w.EndObject();
            text = buffer.GetString();
            doclist += "{\"doc\":\"" + name + "\",\"status\":\"success\"}";
        }
        out += "\"" + std::string(kItemKey) + name + "\":" + text;
    }
    doclist += "]}";
    out += std::string(first ? "\"" : ",\"") + kItemKey + "manifest\":" + doclist + "}";
    return fakehttp::Reply::Text(200, out, {{"X-QVG-itemKey", kItemKey}});
}

}  // namespace fakecloud

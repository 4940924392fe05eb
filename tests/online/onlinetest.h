// OnlineTest: ScriptTest with the HTTP client started, thread pool 0 made,
// the client pointed at the fake TLS server's authority, and helpers for
// resources of the test's folder location, MD5 digests and the text sink's
// block memory.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <vector>

#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/stringutil.h"
#include "gameengine/core/jobs/threadpool.h"
#include "gameengine/online/http/httpclient.h"
#include "gameengine/online/http/httprequest.h"
#include "gameengine/online/http/httpsinks.h"
#include "gameengine/resource/tree/resourcedirectory.h"
#include "platform/os/heap.h"
#include "script/scripttest.h"
#include "support/fakehttpserver.h"

namespace onlinetest {

inline std::string Md5(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    EVP_Q_digest(nullptr, "MD5", nullptr, bytes.data(), bytes.size(), digest, &length);
    return BytesToHexString(digest, length).c_str();
}

// n bytes of a repeating pattern that no prefix repeats at a short period.
inline std::string Pattern(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = char('a' + (i * 7 + i / 26) % 26);
    return out;
}

// Every option the client set, in order.
struct RecordedOption {
    int32_t mOption;
    long mValue;
    std::string mText;
};

class OptionLog {
public:
    OptionLog() { HttpClient::SetOptionRecorder(&Record, this); }
    ~OptionLog() { HttpClient::SetOptionRecorder(nullptr, nullptr); }
    OptionLog(const OptionLog&) = delete;
    OptionLog& operator=(const OptionLog&) = delete;

    // The last value set for the option; -99 when it was never set.
    long Value(int32_t option) const {
        long value = -99;
        for (const RecordedOption& o : mOptions)
            if (o.mOption == option) value = o.mValue;
        return value;
    }
    std::string Text(int32_t option) const {
        std::string text;
        for (const RecordedOption& o : mOptions)
            if (o.mOption == option) text = o.mText;
        return text;
    }
    void Clear() { mOptions.clear(); }

private:
    static void Record(void* user, int32_t option, long value, const char* text) {
        static_cast<OptionLog*>(user)->mOptions.push_back({option, value, text ? text : ""});
    }
    std::vector<RecordedOption> mOptions;
};

// The text sink's blocks while it lives: the system's pages for the first
// `blocks` asked for, none after; each ask is recorded with the engine
// heap's bytes in use at that moment.
class BlockSourceScope {
public:
    explicit BlockSourceScope(int32_t blocks) {
        sLeft = blocks;
        sAsked = 0;
        sHeapAtFirstAsk = -1;
        HttpStringSink::SetBlockSource(&Take);
    }
    ~BlockSourceScope() { HttpStringSink::SetBlockSource(nullptr); }
    BlockSourceScope(const BlockSourceScope&) = delete;
    BlockSourceScope& operator=(const BlockSourceScope&) = delete;

    static size_t Asked() { return sAsked; }
    static int64_t HeapAtFirstAsk() { return sHeapAtFirstAsk; }

private:
    static void* Take(size_t bytes) {
        if (sHeapAtFirstAsk < 0) sHeapAtFirstAsk = Memory::GetAllocatedBytes();
        if (sLeft.fetch_sub(1) <= 0) return nullptr;
        sAsked += bytes;
        return os::PagesAlloc(bytes);
    }
    static inline std::atomic<int32_t> sLeft{0};
    static inline std::atomic<size_t> sAsked{0};
    static inline std::atomic<int64_t> sHeapAtFirstAsk{-1};
};

}  // namespace onlinetest

class OnlineTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (!ThreadPool::Get(0)) {
            ThreadPool::CreateDefaultPools();
            ownsPools = true;
        }
        HttpClient::SetCAFile(String(tls.CAFile().c_str()));
        HttpClient::Initialize();
        ASSERT_NE(HttpClient::Get(), nullptr);
    }
    void TearDown() override {
        HttpClient::Shutdown();
        EXPECT_EQ(HttpClient::GetOutstandingCount(), 0);
        if (ownsPools) ThreadPool::DestroyDefaultPools();
        ScriptTest::TearDown();
    }

    // A file of the test's folder location, seen by the location at once.
    void PutFile(const std::string& name, const std::string& content) {
        folder.Write(name, content);
        ResourceDirectory::RefreshAll();
    }

    fakehttp::FakeHttpServer plain;
    fakehttp::FakeHttpServer tls{fakehttp::FakeHttpServer::eTls};
    bool ownsPools = false;
};

// Whole HTTP replies of any kind through the client: a loopback server
// answers every connection with the input's reply bytes, which libcurl
// parses (status lines, headers, chunked and unannounced bodies, redirects)
// and hands to the client's sinks: a text request, or a download of the
// input's chosen expected size into a resource of a folder location. The
// server is also every URL's proxy, so that a redirect anywhere comes back
// to it and nothing leaves the machine. A small reply limit makes the
// limits' paths reachable; what a transfer keeps never passes it.
//
// Input: byte 0 chooses the transfer (bit 0: a download) and byte 1 the
// download's expected size (0: unknown); the rest is the reply.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "gameengine/online/http/httpclient.h"
#include "online/fuzzfolder.h"
#include "support/loopbacklistener.h"

namespace {

constexpr uint64_t kFuzzReplyLimit = 4096;
constexpr int kRequestHeadLimit = 1 << 16;

// Answers each connection with the current reply: reads the request head,
// sends the reply and closes.
class ReplyServer {
public:
    ReplyServer() {
        mListener = loopback::Listen(8, mPort);
        mThread = std::thread([this] { Loop(); });
    }
    int Port() const { return mPort; }
    void SetReply(std::string reply) {
        std::lock_guard<std::mutex> lock(mLock);
        mReply = std::move(reply);
    }

private:
    void Loop() {
        for (;;) {
            const int fd = loopback::AcceptWithin(mListener, 1000);
            if (fd < 0) continue;
            Serve(fd);
            close(fd);
        }
    }
    static bool WaitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    void Serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < size_t(kRequestHeadLimit)) {
            if (!WaitReadable(fd, 2000)) return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, size_t(n));
        }
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mLock);
            reply = mReply;
        }
        size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += size_t(n);
        }
        // The request was read whole, so the close ends the reply with a FIN
        // (no reset); a connection the client keeps is found dead on reuse.
    }

    int mListener = -1;
    int mPort = 0;
    std::mutex mLock;
    std::string mReply;
    std::thread mThread;
};

struct FuzzRig {
    FuzzRig() {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(name, proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        HttpClient::SetReplyLimit(kFuzzReplyLimit);
        HttpClient::Initialize();
        // The client ends before the engine's pools do: its idle handles are
        // listed in pool memory, which the pools free as the process exits,
        // and a handle a successful last request left idle would then look
        // leaked to the exit's leak check.
        std::atexit([] { HttpClient::Shutdown(); });
        url = String(("http://127.0.0.1:" + std::to_string(server.Port()) + "/reply").c_str());
    }
    std::string File() const { return folder.File("reply.bin"); }

    FuzzFolder folder{"qvhttpreplies", "<HttpReplies>/"};
    ReplyServer server;
    String url;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never destroyed: the server's thread runs until the process ends.
    static FuzzRig& rig = *new FuzzRig;
    if (size < 2) return 0;
    const bool download = data[0] & 1;
    const uint64_t expected = data[1];
    rig.server.SetReply(std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    HttpHeaderMap headers;
    HttpResponse response;
    if (!download) {
        HttpApplyDefaultHeaders(headers);
        const bool ok =
            HttpClient::Get()->FetchString(rig.url, eHttpMethod_Get, String(), 5, headers, response);
        if (response.mBody.size() > kFuzzReplyLimit) __builtin_trap();
        if (ok != response.mError.empty()) __builtin_trap();
        return 0;
    }
    // Each download starts with no file: resuming is the sink fuzz target's.
    std::error_code ignored;
    std::filesystem::remove(rig.File(), ignored);
    ResourceDirectory::RefreshAll();
    const bool ok =
        HttpDownloadResource(rig.url, rig.folder.location, String("reply.bin"), expected, headers, response);
    const uint64_t bound = expected ? expected : kFuzzReplyLimit;
    const uint64_t kept =
        std::filesystem::exists(rig.File(), ignored) ? std::filesystem::file_size(rig.File(), ignored) : 0;
    if (kept > bound) __builtin_trap();
    if (ok && ((expected && kept != expected) || response.mBody.size() != 32)) __builtin_trap();
    // "Download Too Large" leaves nothing behind.
    if (response.mError.c_str()[0] == 'D' && kept != 0) __builtin_trap();
    return 0;
}

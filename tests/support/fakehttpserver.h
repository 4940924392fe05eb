// FakeHttpServer: a loopback HTTP/1.1 server, plain or TLS, whose replies a
// test scripts: status, headers, entity tags, byte ranges (206, or 200 when
// the reply ignores them), redirects, raw bytes, and a stalled reply that
// holds the connection until the client leaves, and large generated
// bodies streamed without being held. The TLS server's
// certificate comes from a certificate authority made for the server's
// life, whose PEM file clients are pointed at; nothing is read from the
// network or from files of the tree. Each connection carries one request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fakehttp {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string mMethod;
    std::string mTarget;  // path and query
    HeaderList mHeaders;  // as received, in order
    std::string mBody;    // chunked bodies decoded
    // The first header of the name (compared without case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct Reply {
    int mStatus = 200;
    HeaderList mHeaders;
    std::string mBody;
    // Answers "Range: bytes=N-" with 206 and the rest of the body (416 past
    // its end); without it a range request gets the whole body and 200.
    bool mbRanges = false;
    // Sends the headers (announcing the whole body) and mStallAfter bytes of
    // it, then nothing until the client closes or the server stops.
    bool mbStall = false;
    size_t mStallAfter = 0;
    // Sent as they are, instead of a reply built from the fields above.
    std::string mRaw;
    // A body of this many pattern bytes (letters, 'a' + offset % 26) sent in
    // 64 KiB pieces and never held whole; mBody is then not sent.
    uint64_t mGeneratedBytes = 0;
    // No Content-Length: the body ends where the server closes the connection.
    bool mbNoLength = false;

    static Reply Text(int status, std::string body, HeaderList headers = {});
    static Reply Redirect(int status, const std::string& location);
};

using Handler = std::function<Reply(const Request&)>;

// A port of the loopback interface that nothing listens on (just freed).
int UnusedPort();

class FakeHttpServer {
public:
    enum Mode { ePlain, eTls };

    explicit FakeHttpServer(Mode mode = ePlain);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // The reply to requests whose target is exactly `target` (query included).
    void Route(const std::string& target, Reply reply);
    // The handler answers requests whose target is exactly `target`, after
    // the fixed routes (a service that remembers what it was sent).
    void RouteTo(const std::string& target, Handler handler);
    // Asked for targets without a route; the default answers 404 "no route".
    void SetHandler(Handler handler);

    int Port() const { return mPort; }
    // "http://host:port/target" (https for a TLS server, whose certificate
    // names localhost and 127.0.0.1).
    std::string Url(const std::string& target, const std::string& host = "127.0.0.1") const;
    // The PEM file of the authority that signed the server's certificate
    // (TLS only; empty otherwise).
    const std::string& CAFile() const { return mCAFile; }

    // Body bytes of generated replies handed to the network so far.
    uint64_t GeneratedBytesSent() const { return mGeneratedSent.load(); }

    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // Waits (up to the limit) until `count` stalled replies hold their connections.
    bool WaitForStall(int milliseconds, int count = 1);
    // Ends every connection and the listener; the destructor calls it.
    void Stop();

private:
    struct Tls;
    void AcceptLoop();
    void Serve(int fd);
    Reply Answer(const Request& request);

    Mode mMode;
    int mListener = -1;
    int mPort = 0;
    std::string mFolder;  // the CA file's temporary folder
    std::string mCAFile;
    std::unique_ptr<Tls> mpTls;
    std::atomic<bool> mbStopping{false};
    std::atomic<int> mStalled{0};
    std::atomic<uint64_t> mGeneratedSent{0};
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::map<std::string, Reply> mRoutes;
    std::map<std::string, Handler> mHandlerRoutes;
    Handler mHandler;
    std::vector<Request> mRequests;
    std::vector<std::thread> mConnections;
    std::thread mAcceptor;
};

}  // namespace fakehttp

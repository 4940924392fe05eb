// FakeHttpServer: the listener, one thread per connection, request parsing
// (chunked bodies, "Expect: 100-continue"), scripted replies and the test
// certificate authority.
#include "support/fakehttpserver.h"
#include "support/loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fakehttp {
namespace {

constexpr int kPollMs = 50;
// No connection is held longer, whatever its script says.
constexpr auto kConnectionLimit = std::chrono::seconds(60);

const char* Reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// ---- the certificate authority --------------------------------------------------

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

X509* MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
                      bool authority) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// ---- one connection -------------------------------------------------------------

class Connection {
public:
    Connection(int fd, SSL* ssl, const std::atomic<bool>& stopping)
        : mFd(fd), mpSsl(ssl), mStopping(stopping), mStart(std::chrono::steady_clock::now()) {}
    ~Connection() {
        if (mpSsl) {
            SSL_shutdown(mpSsl);
            SSL_free(mpSsl);
        }
        close(mFd);
    }

    bool Expired() const {
        return mStopping.load() || std::chrono::steady_clock::now() - mStart > kConnectionLimit;
    }

    // Bytes into `out`; 0 when the peer closed, -1 on failure or stop.
    int Read(char* out, int size) {
        for (;;) {
            if (Expired()) return -1;
            if (!(mpSsl && SSL_pending(mpSsl) > 0)) {
                pollfd p{mFd, POLLIN, 0};
                const int ready = poll(&p, 1, kPollMs);
                if (ready < 0) return -1;
                if (ready == 0) continue;
            }
            if (!mpSsl) {
                const ssize_t n = recv(mFd, out, size_t(size), 0);
                return n < 0 ? -1 : int(n);
            }
            const int n = SSL_read(mpSsl, out, size);
            if (n > 0) return n;
            const int error = SSL_get_error(mpSsl, n);
            if (error == SSL_ERROR_WANT_READ) continue;
            return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
    }

    bool Write(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            if (Expired()) return false;
            const int n = mpSsl ? SSL_write(mpSsl, bytes.data() + sent, int(bytes.size() - sent))
                                : int(send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    // Reads until `text` holds `count` bytes past `from`, or the marker.
    bool Fill(std::string& text, size_t count) {
        char chunk[4096];
        while (text.size() < count) {
            const int n = Read(chunk, sizeof chunk);
            if (n <= 0) return false;
            text.append(chunk, size_t(n));
        }
        return true;
    }
    bool FillTo(std::string& text, const char* marker, size_t from) {
        char chunk[4096];
        while (text.find(marker, from) == std::string::npos) {
            if (text.size() > (1u << 20)) return false;
            const int n = Read(chunk, sizeof chunk);
            if (n <= 0) return false;
            text.append(chunk, size_t(n));
        }
        return true;
    }

    // Holds the connection until the peer closes it or the server stops.
    void Hold() {
        char byte[256];
        while (Read(byte, sizeof byte) > 0) {
        }
    }

private:
    int mFd;
    SSL* mpSsl;
    const std::atomic<bool>& mStopping;
    std::chrono::steady_clock::time_point mStart;
};

bool ReadRequest(Connection& connection, Request& request, bool& continueSent) {
    std::string text;
    if (!connection.FillTo(text, "\r\n\r\n", 0)) return false;
    const size_t headEnd = text.find("\r\n\r\n");
    const std::string head = text.substr(0, headEnd);
    std::string rest = text.substr(headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const size_t space1 = first.find(' ');
    const size_t space2 = first.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos) return false;
    request.mMethod = first.substr(0, space1);
    request.mTarget = first.substr(space1 + 1, space2 - space1 - 1);
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ')
            ++value;
        request.mHeaders.emplace_back(line.substr(0, colon), line.substr(value));
    }
    if (SameName(request.Header("Expect"), "100-continue")) {
        connection.Write("HTTP/1.1 100 Continue\r\n\r\n");
        continueSent = true;
    }
    if (SameName(request.Header("Transfer-Encoding"), "chunked")) {
        size_t at = 0;
        for (;;) {
            if (!connection.FillTo(rest, "\r\n", at)) return false;
            const size_t sizeEnd = rest.find("\r\n", at);
            const size_t size = std::strtoul(rest.substr(at, sizeEnd - at).c_str(), nullptr, 16);
            if (size == 0) break;
            if (!connection.Fill(rest, sizeEnd + 2 + size + 2)) return false;
            request.mBody.append(rest, sizeEnd + 2, size);
            at = sizeEnd + 2 + size + 2;
        }
        return true;
    }
    const std::string length = request.Header("Content-Length");
    const size_t size = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
    if (!connection.Fill(rest, size)) return false;
    request.mBody = rest.substr(0, size);
    return true;
}

std::string Build(const Reply& reply, const Request& request, std::string& body) {
    int status = reply.mStatus;
    body = reply.mBody;
    HeaderList headers = reply.mHeaders;
    const std::string range = request.Header("Range");
    if (reply.mbRanges && range.rfind("bytes=", 0) == 0) {
        const size_t from = std::strtoull(range.c_str() + 6, nullptr, 10);
        const size_t total = reply.mBody.size();
        if (from >= total) {
            status = 416;
            body.clear();
            headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
        } else {
            status = 206;
            body = reply.mBody.substr(from);
            headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                      std::to_string(total - 1) + "/" +
                                                      std::to_string(total));
        }
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    if (!reply.mbNoLength) {
        const uint64_t length = reply.mGeneratedBytes ? reply.mGeneratedBytes : body.size();
        out += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

}  // namespace

// ---- Request and Reply ----------------------------------------------------------

std::string Request::Header(const std::string& name) const {
    for (const auto& [key, value] : mHeaders)
        if (SameName(key, name)) return value;
    return std::string();
}

bool Request::HasHeader(const std::string& name) const {
    for (const auto& header : mHeaders)
        if (SameName(header.first, name)) return true;
    return false;
}

Reply Reply::Text(int status, std::string body, HeaderList headers) {
    Reply reply;
    reply.mStatus = status;
    reply.mBody = std::move(body);
    reply.mHeaders = std::move(headers);
    return reply;
}

Reply Reply::Redirect(int status, const std::string& location) {
    return Text(status, "moved", {{"Location", location}});
}

int UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// ---- the server -----------------------------------------------------------------

struct FakeHttpServer::Tls {
    SSL_CTX* mpContext = nullptr;
    ~Tls() { SSL_CTX_free(mpContext); }
};

FakeHttpServer::FakeHttpServer(Mode mode) : mMode(mode) {
    mHandler = [](const Request&) { return Reply::Text(404, "no route"); };
    if (mode == eTls) {
        char folder[] = "/tmp/fakehttpXXXXXX";
        if (mkdtemp(folder)) mFolder = folder;
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        EVP_PKEY* serverKey = EVP_EC_gen("P-256");
        X509* ca = MakeCertificate(caKey, "Quorvane Test Authority", 1, nullptr, nullptr, true);
        X509* server = MakeCertificate(serverKey, "localhost", 2, ca, caKey, false);
        mCAFile = mFolder + "/ca.pem";
        if (FILE* file = std::fopen(mCAFile.c_str(), "w")) {
            PEM_write_X509(file, ca);
            std::fclose(file);
        }
        mpTls = std::make_unique<Tls>();
        mpTls->mpContext = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(mpTls->mpContext, server);
        SSL_CTX_use_PrivateKey(mpTls->mpContext, serverKey);
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
    }
    mListener = loopback::Listen(16, mPort);
    mAcceptor = std::thread([this] { AcceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
    Stop();
    if (!mFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
}

void FakeHttpServer::Stop() {
    mbStopping = true;
    loopback::Wake(mListener);
    if (mAcceptor.joinable()) mAcceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(mLock);
        connections.swap(mConnections);
    }
    for (std::thread& connection : connections)
        connection.join();
    if (mListener >= 0) close(mListener);
    mListener = -1;
}

void FakeHttpServer::Route(const std::string& target, Reply reply) {
    std::lock_guard<std::mutex> lock(mLock);
    mRoutes[target] = std::move(reply);
}

void FakeHttpServer::RouteTo(const std::string& target, Handler handler) {
    std::lock_guard<std::mutex> lock(mLock);
    mHandlerRoutes[target] = std::move(handler);
}

void FakeHttpServer::SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mLock);
    mHandler = std::move(handler);
}

std::string FakeHttpServer::Url(const std::string& target, const std::string& host) const {
    return std::string(mMode == eTls ? "https://" : "http://") + host + ":" + std::to_string(mPort) + target;
}

std::vector<Request> FakeHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests;
}

size_t FakeHttpServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mRequests.size();
}

bool FakeHttpServer::WaitForStall(int milliseconds, int count) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this, count] { return mStalled.load() >= count; });
}

void FakeHttpServer::AcceptLoop() {
    while (!mbStopping) {
        const int fd = loopback::AcceptWithin(mListener, kPollMs);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mLock);
        mConnections.emplace_back([this, fd] { Serve(fd); });
    }
}

Reply FakeHttpServer::Answer(const Request& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mRequests.push_back(request);
        auto it = mRoutes.find(request.mTarget);
        if (it != mRoutes.end()) return it->second;
        auto routed = mHandlerRoutes.find(request.mTarget);
        handler = routed != mHandlerRoutes.end() ? routed->second : mHandler;
    }
    return handler(request);
}

void FakeHttpServer::Serve(int fd) {
    SSL* ssl = nullptr;
    if (mpTls) {
        ssl = SSL_new(mpTls->mpContext);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            // A client that refused the certificate, for one.
            SSL_free(ssl);
            close(fd);
            return;
        }
    }
    Connection connection(fd, ssl, mbStopping);
    Request request;
    bool continueSent = false;
    if (!ReadRequest(connection, request, continueSent)) return;
    const Reply reply = Answer(request);
    if (!reply.mRaw.empty()) {
        connection.Write(reply.mRaw);
        return;
    }
    std::string body;
    const std::string head = Build(reply, request, body);
    if (reply.mbStall) {
        connection.Write(head + body.substr(0, reply.mStallAfter));
        {
            std::lock_guard<std::mutex> lock(mLock);
            ++mStalled;
        }
        mChanged.notify_all();
        connection.Hold();
        --mStalled;
        return;
    }
    if (!reply.mGeneratedBytes) {
        connection.Write(head + body);
        return;
    }
    if (!connection.Write(head)) return;
    std::string piece(size_t(1) << 16, '\0');
    for (uint64_t sent = 0; sent < reply.mGeneratedBytes;) {
        const size_t n = size_t(std::min<uint64_t>(piece.size(), reply.mGeneratedBytes - sent));
        for (size_t i = 0; i < n; ++i)
            piece[i] = char('a' + (sent + i) % 26);
        if (!connection.Write(piece.substr(0, n))) return;
        sent += n;
        mGeneratedSent.fetch_add(n);
    }
}

}  // namespace fakehttp

// FakeSmtpServer: listener, line reader, the command and data phases.
#include "support/fakesmtpserver.h"
#include "support/loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace fakesmtp {
namespace {

// Runs one thread that accepts a client, serves it to its end and only then accepts the next.
// Received bytes are cut into lines at CR LF; each line is recorded under mLock before its reply
// goes out, so a client that has its reply can count on the line being in Lines(). The stop flag
// and the counters are atomic and need no lock.
constexpr int kPollMs = 50;
constexpr auto kConnectionLimit = std::chrono::seconds(30);

bool SendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

FakeSmtpServer::FakeSmtpServer(Script script) : mScript(std::move(script)) {
    mListener = loopback::Listen(4, mPort);
    mThread = std::thread([this] { Run(); });
}

FakeSmtpServer::~FakeSmtpServer() {
    // The flag goes up before the wake so that the loop sees it, and the listener is closed only
    // after the join, when the thread no longer uses it.
    mbStopping = true;
    loopback::Wake(mListener);
    if (mThread.joinable()) mThread.join();
    if (mListener >= 0) close(mListener);
}

std::vector<std::string> FakeSmtpServer::Lines() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
}

bool FakeSmtpServer::WaitForClose(int milliseconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // mClosed is never reset, so a connection that ended before the call counts too.
    while (mClosed.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return mClosed.load() > 0;
}

void FakeSmtpServer::Run() {
    while (!mbStopping) {
        const int fd = loopback::AcceptWithin(mListener, kPollMs);
        if (fd < 0) continue;
        ++mConnections;
        Serve(fd);
        close(fd);
        ++mClosed;
    }
}

void FakeSmtpServer::Serve(int fd) {
    if (!SendAll(fd, mScript.mGreeting) || mScript.mbCloseAfterGreeting) return;
    const auto start = std::chrono::steady_clock::now();
    std::string pending;
    bool inData = false;
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n")) == std::string::npos) {
            // The limit runs from the greeting over the whole connection, not per line.
            if (mbStopping || std::chrono::steady_clock::now() - start > kConnectionLimit) return;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, kPollMs) <= 0) continue;
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            pending.append(chunk, size_t(n));
        }
        const std::string line = pending.substr(0, end);
        // One read may bring several lines; the rest stays in pending for the next round.
        pending.erase(0, end + 2);
        {
            std::lock_guard<std::mutex> lock(mLock);
            mLines.push_back(line);
        }
        std::string verb;
        if (inData) {
            // Message lines are recorded but get no reply until the lone dot, which is then looked
            // up like a verb.
            if (line != ".") continue;
            inData = false;
            verb = ".";
        } else {
            // "MAIL FROM:<a>" gives "MAIL"; "QUIT" has neither separator and is taken whole.
            verb = line.substr(0, line.find_first_of(" :"));
        }
        auto it = mScript.mReplies.find(verb);
        std::string reply;
        if (it != mScript.mReplies.end())
            reply = it->second;
        else if (verb == "DATA")
            reply = "354 go ahead\r\n";
        else if (verb == "QUIT")
            reply = "221 bye\r\n";
        else
            reply = "250 ok\r\n";
        // A scripted refusal of DATA leaves the session in the command phase.
        if (verb == "DATA" && reply.rfind("354", 0) == 0) inData = true;
        if (!SendAll(fd, reply)) return;
        if (verb == "QUIT") return;
    }
}

}  // namespace fakesmtp

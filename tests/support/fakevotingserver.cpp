// FakeVotingServer: listener, script steps and the line recorder.
#include "support/fakevotingserver.h"
#include "support/loopbacklistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace fakevoting {
namespace {

// Runs the script on one thread, a connection at a time, and starts it afresh for each client.
// Whenever a step waits, it does so through ReadSome, which records incoming lines and notices
// that the client has left. Test threads share the recorded lines, the missed texts and the queued
// pushes under mLock, and mChanged wakes those waiting for lines or closed connections.
constexpr int kVotingPollMs = 10;
constexpr auto kExpectLimit = std::chrono::seconds(10);

bool SendAllVoting(int fd, const char* bytes, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

}  // namespace

FakeVotingServer::FakeVotingServer(std::vector<Step> script) : mScript(std::move(script)) {
    mListener = loopback::Listen(4, mPort);
    mThread = std::thread([this] { Run(); });
}

FakeVotingServer::~FakeVotingServer() {
    // Stop flag, wake, join, close: the thread must be done with the listener before it is closed.
    mbStopping = true;
    loopback::Wake(mListener);
    if (mThread.joinable()) mThread.join();
    if (mListener >= 0) close(mListener);
}

std::vector<std::string> FakeVotingServer::Lines() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLines;
}

std::string FakeVotingServer::Received() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mReceived;
}

std::vector<std::string> FakeVotingServer::Missed() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mMissed;
}

bool FakeVotingServer::WaitForLines(size_t n, int milliseconds) const {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return mLines.size() >= n; });
}

bool FakeVotingServer::WaitForClosed(int n, int milliseconds) const {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return mClosed.load() >= n; });
}

void FakeVotingServer::Push(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mLock);
    // Only queued here; the server thread sends it once a connection has finished its script.
    mPushes.push_back(bytes);
}

void FakeVotingServer::CloseConnection() { mbCloseRequested = true; }

void FakeVotingServer::Run() {
    while (!mbStopping) {
        const int fd = loopback::AcceptWithin(mListener, kVotingPollMs);
        if (fd < 0) continue;
        ++mConnections;
        // Clears a request meant for an earlier connection, which would otherwise end this one at
        // its first step.
        mbCloseRequested = false;
        Serve(fd);
        shutdown(fd, SHUT_RDWR);
        close(fd);
        {
            std::lock_guard<std::mutex> lock(mLock);
            // An unfinished line must not run into the first line of the next client. mClosed
            // rises under the lock so that WaitForClosed cannot miss the change.
            mPending.clear();
            ++mClosed;
        }
        mChanged.notify_all();
    }
}

// Reads what has arrived (waiting up to waitMs); false when the peer closed.
bool FakeVotingServer::ReadSome(int fd, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    // A timeout means that the peer is still there, so it is not reported as a close.
    if (poll(&p, 1, waitMs) <= 0) return true;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mReceived.append(chunk, size_t(n));
        mPending.append(chunk, size_t(n));
        size_t end;
        // Cutting at LF and trimming CR on both sides handles all the line ends: "a\n\r\n" gives
        // "a" and then a lone CR, which becomes empty and is not recorded. A line without its LF
        // waits in mPending.
        while ((end = mPending.find('\n')) != std::string::npos) {
            std::string line = mPending.substr(0, end);
            mPending.erase(0, end + 1);
            while (!line.empty() && line.back() == '\r') line.pop_back();
            while (!line.empty() && line.front() == '\r') line.erase(0, 1);
            if (!line.empty()) mLines.push_back(line);
        }
    }
    mChanged.notify_all();
    return true;
}

void FakeVotingServer::TakePushes(int fd) {
    std::vector<std::string> pushes;
    {
        std::lock_guard<std::mutex> lock(mLock);
        // Taken under the lock but sent outside it, so a slow send does not hold up Push or the
        // readers of lines.
        pushes.swap(mPushes);
    }
    for (const std::string& bytes : pushes) SendAllVoting(fd, bytes.data(), bytes.size());
}

void FakeVotingServer::Serve(int fd) {
    // Starts after the lines of earlier connections, so they cannot satisfy this script's
    // expectations.
    size_t seen = Lines().size();
    for (const Step& step : mScript) {
        if (mbStopping || mbCloseRequested) return;
        switch (step.mKind) {
            case Step::eSend: {
                size_t at = 0;
                std::vector<size_t> cuts = step.mSplits;
                // The end of the text is the last cut: 10 bytes with a split at 4 go out as 0 to
                // 4, a pause, then 4 to 10.
                cuts.push_back(step.mText.size());
                for (size_t cut : cuts) {
                    // Cuts that go backwards or past the end are skipped.
                    if (cut < at || cut > step.mText.size()) continue;
                    if (at > 0) {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.mPauseMs);
                        while (std::chrono::steady_clock::now() < until)
                            if (!ReadSome(fd, kVotingPollMs)) return;
                    }
                    if (!SendAllVoting(fd, step.mText.data() + at, cut - at)) return;
                    at = cut;
                }
                break;
            }
            case Step::eExpect: {
                const auto until = std::chrono::steady_clock::now() + kExpectLimit;
                bool found = false;
                while (!found && !mbStopping && std::chrono::steady_clock::now() < until) {
                    {
                        std::lock_guard<std::mutex> lock(mLock);
                        // The index also moves past the matching line, so two equal expectations
                        // need two lines. Lines passed over on the way are not looked at again.
                        for (; seen < mLines.size() && !found; ++seen)
                            found = mLines[seen].find(step.mText) != std::string::npos;
                    }
                    // ReadSome takes mLock itself, so the scan above must have released it. A
                    // client that leaves here ends the script without an entry in mMissed.
                    if (!found && !ReadSome(fd, kVotingPollMs)) return;
                }
                if (!found) {
                    std::lock_guard<std::mutex> lock(mLock);
                    mMissed.push_back(step.mText);
                }
                break;
            }
            case Step::ePause: {
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.mPauseMs);
                // Reading instead of sleeping keeps lines recorded during the pause.
                while (std::chrono::steady_clock::now() < until)
                    if (!ReadSome(fd, kVotingPollMs)) return;
                break;
            }
            case Step::eClose:
                ++mScriptsDone;
                return;
        }
    }
    // Reached when the script has no close step; a script cut short by the client is not counted
    // as done.
    ++mScriptsDone;
    while (!mbStopping && !mbCloseRequested) {
        TakePushes(fd);
        if (!ReadSome(fd, kVotingPollMs)) return;
    }
}

}  // namespace fakevoting

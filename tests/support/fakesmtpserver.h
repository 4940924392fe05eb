// FakeSmtpServer: a loopback SMTP server that records every line it
// receives (commands and data lines, without their line ends) and answers
// from a script: a reply per command verb (single- or multi-line, a
// rejection), or a close right after the greeting. One connection at a time.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakesmtp {

struct Script {
    std::string mGreeting = "220 fake.smtp ready\r\n";
    bool mbCloseAfterGreeting = false;
    // Raw reply text by verb ("HELO", "MAIL", "RCPT", "DATA", "." for the end
    // of data, "QUIT"); verbs not listed get 250 (354 for DATA, 221 for QUIT).
    std::map<std::string, std::string> mReplies;
};

class FakeSmtpServer {
public:
    explicit FakeSmtpServer(Script script = Script());
    ~FakeSmtpServer();
    FakeSmtpServer(const FakeSmtpServer&) = delete;
    FakeSmtpServer& operator=(const FakeSmtpServer&) = delete;

    int Port() const { return mPort; }
    // Every line received, in order.
    std::vector<std::string> Lines() const;
    int ConnectionCount() const { return mConnections.load(); }
    // Waits (up to the limit) until a connection ended.
    bool WaitForClose(int milliseconds) const;

private:
    void Run();
    void Serve(int fd);

    Script mScript;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mbStopping{false};
    std::atomic<int> mConnections{0};
    std::atomic<int> mClosed{0};
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
    std::thread mThread;
};

}  // namespace fakesmtp

// FakeVotingServer: a loopback TCP voting server for the crowd-voting
// client's tests. Each connection runs the same script of steps: send bytes
// (the script chooses the line ends: CR LF, LF CR LF or LF, and may split a
// send into pieces that leave one by one), wait for a received line holding
// a text, pause, or close the connection. After the script the server keeps
// recording lines until the client closes or the test stops it; the test
// may also push bytes or close at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakevoting {

struct Step {
    enum Kind { eSend, eExpect, ePause, eClose };
    Kind mKind;
    std::string mText;           // eSend: the bytes; eExpect: a text the line holds
    std::vector<size_t> mSplits;  // eSend: offsets where the bytes are split into separate sends
    int mPauseMs = 0;             // ePause, and between the pieces of a split send

    static Step Send(std::string bytes, std::vector<size_t> splits = {}, int pauseMs = 60) {
        return Step{eSend, std::move(bytes), std::move(splits), pauseMs};
    }
    static Step Expect(std::string text) { return Step{eExpect, std::move(text), {}, 0}; }
    static Step Pause(int ms) { return Step{ePause, std::string(), {}, ms}; }
    static Step Close() { return Step{eClose, std::string(), {}, 0}; }
};

// The status line that admits a client.
inline std::string Connected(const char* end = "\r\n") { return std::string("{\"status\":\"connected\"}") + end; }

class FakeVotingServer {
public:
    explicit FakeVotingServer(std::vector<Step> script = {});
    ~FakeVotingServer();
    FakeVotingServer(const FakeVotingServer&) = delete;
    FakeVotingServer& operator=(const FakeVotingServer&) = delete;

    int Port() const { return mPort; }
    // Every line received on any connection, without its line end, in order.
    std::vector<std::string> Lines() const;
    // Every byte received, line ends included.
    std::string Received() const;
    // Waits (up to the limit) until at least n lines arrived.
    bool WaitForLines(size_t n, int milliseconds) const;
    // Waits until n connections have ended.
    bool WaitForClosed(int n, int milliseconds) const;
    int ConnectionCount() const { return mConnections.load(); }
    // An expected line that did not come within 10 s (the script went on).
    std::vector<std::string> Missed() const;
    bool ScriptDone() const { return mScriptsDone.load() > 0; }

    // Sends bytes on the current connection (after its script).
    void Push(const std::string& bytes);
    // Closes the current connection.
    void CloseConnection();

private:
    void Run();
    void Serve(int fd);
    bool ReadSome(int fd, int waitMs);
    void TakePushes(int fd);

    std::vector<Step> mScript;
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mbStopping{false};
    std::atomic<bool> mbCloseRequested{false};
    std::atomic<int> mConnections{0};
    std::atomic<int> mClosed{0};
    std::atomic<int> mScriptsDone{0};
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<std::string> mLines;
    std::string mReceived;
    std::string mPending;
    std::vector<std::string> mMissed;
    std::vector<std::string> mPushes;
    std::thread mThread;
};

}  // namespace fakevoting

// Crowd voting: the client that connects the game to a voting room over one
// TCP connection, with its connecting, receiving and sending threads, the
// queues between them and the main thread, and the per-frame Update that
// handles the line-framed JSON messages.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gameengine/online/quornet/quornet.h"
#include "platform/os/sync.h"

namespace os {
struct ThreadHandle;
}
struct QuorNetValue;

class IQuorNetListener {
public:
    virtual void OnStateChanged(int32_t oldState, int32_t newState, int32_t reason) = 0;
    virtual void OnWebClientConnected(IQuorNetWebClient* client) = 0;
    // A participant about to be deleted, or every one when the room closes.
    virtual void OnWebClientDisconnected(IQuorNetWebClient* client) = 0;
    virtual void OnWebClientFeedback(IQuorNetWebClient* client) = 0;
    virtual void OnWebClientVote(IQuorNetWebClient* client) = 0;
    virtual ~IQuorNetListener() = default;
};

class IQuorNet {
public:
    virtual bool Initialize() = 0;
    virtual void Update() = 0;
    virtual bool Connect(const char* host, uint16_t port, const char* roomCode) = 0;
    virtual bool KillRoom() = 0;
    virtual int32_t GetWebClientCount() = 0;
    virtual IQuorNetWebClient* GetWebClient(int32_t index) = 0;
    virtual IQuorNetWebClient* FindWebClientByUuid(const char* uuid) = 0;
    virtual IQuorNetWebClient* FindWebClientByName(const char* name) = 0;
    virtual int32_t GetLastError() = 0;
    virtual int32_t GetState() = 0;
    virtual std::string GetStateName() = 0;
    virtual bool SetPaused(bool paused) = 0;
    virtual bool IsPaused() = 0;
    virtual IQuorNetBallot* CreateBallot(const char* id) = 0;
    virtual void DestroyBallot(IQuorNetBallot* ballot) = 0;
    virtual bool PostBallot(IQuorNetBallot* ballot) = 0;
    virtual bool PostBallotJson(const char* json) = 0;
    virtual bool CloseVote() = 0;
    virtual std::string GetWebClientListJson() = 0;
    virtual std::string GetVoteResultsJson() = 0;
    virtual bool SetInEpisode(bool inEpisode) = 0;
    virtual int32_t ReservedQuery() = 0;
    virtual void ReservedAction() = 0;
    virtual std::string ReservedText() = 0;
    virtual ~IQuorNet() = default;
};

// A record handed from a worker thread (or the main thread) to Update.
struct QuorNetEvent {
    enum Kind : int32_t { eEventConnectRequest = 0, eEventStateChange = 1, eEventLine = 2 };
    Kind mKind;
    uint32_t mConnection = 0;  // the connection that posted it
    std::string mHost;
    uint16_t mPort = 0;
    int32_t mOldState = 0;
    int32_t mNewState = 0;
    int32_t mReason = 0;
    std::string mLine;
};

// A message waiting for the sending thread: the text and CR LF.
struct QuorNetOutgoing {
    std::string mBytes;
};

class CQuorNetCore final : public IQuorNet {
public:
    static bool Create(IQuorNetListener* listener, CQuorNetCore** out = nullptr);
    static CQuorNetCore* Get();
    // Shuts the connection down and joins every worker before the client goes.
    static bool Destroy(CQuorNetCore* client);

    bool Initialize() override;
    void Update() override;
    bool Connect(const char* host, uint16_t port, const char* roomCode) override;
    bool KillRoom() override;
    int32_t GetWebClientCount() override;
    IQuorNetWebClient* GetWebClient(int32_t index) override;
    // Specified with no engine user named.
    IQuorNetWebClient* FindWebClientByUuid(const char* uuid) override;
    // Specified with no engine user named.
    IQuorNetWebClient* FindWebClientByName(const char* name) override;
    int32_t GetLastError() override { return mLastError; }
    int32_t GetState() override;
    // Specified with no engine user named.
    std::string GetStateName() override;
    bool SetPaused(bool paused) override;
    // Specified with no engine user named.
    bool IsPaused() override { return mbPaused; }
    // Specified with no engine user named.
    IQuorNetBallot* CreateBallot(const char* id) override;
    // Specified with no engine user named.
    void DestroyBallot(IQuorNetBallot* ballot) override;
    // Specified with no engine user named.
    bool PostBallot(IQuorNetBallot* ballot) override;
    bool PostBallotJson(const char* json) override;
    bool CloseVote() override;
    std::string GetWebClientListJson() override;
    std::string GetVoteResultsJson() override;
    bool SetInEpisode(bool inEpisode) override;
    // Specified with no engine user named.
    int32_t ReservedQuery() override { return 0; }
    // Specified with no engine user named.
    void ReservedAction() override {}
    // Specified with no engine user named.
    std::string ReservedText() override { return std::string(); }

    // Most participants GetWebClientListJson lists.
    static constexpr int32_t kListedWebClients = 51;
    static constexpr uint32_t kReceiveChunkBytes = 4096;
    static constexpr int kPollMs = 16;
    // The pause of the receiving and sending threads between turns (each
    // receiving turn takes at most kReceiveChunkBytes); kPollMs unless set,
    // and 0 or less restores it.
    // Test double's entry: the engine never calls this; tests shorten the poll through it.
    static void SetThreadPollMs(int milliseconds);
    static int GetThreadPollMs();
    static constexpr int kJoinNoticeMs = 500;

    // Test and fuzz hooks: hands one received line to the handlers as Update
    // would, in the current state; forces the state (and the room code)
    // without an event; reads and empties the outbox.
    // Test double's entry: the engine never calls this; tests drive the protocol through these.
    void HandleLineForTest(const char* line, size_t length);
    // Test double's entry: the engine never calls this; tests drive the protocol through these.
    void ForceStateForTest(int32_t state, const char* roomCode = nullptr) {
        mState.store(state);
        if (roomCode) mRoomCode = roomCode;
    }
    // Test double's entry: the engine never calls this; tests drive the protocol through these.
    size_t GetOutboxSizeForTest();
    // Test double's entry: the engine never calls this; tests drive the protocol through these.
    std::string TakeOutboxForTest();

private:
    explicit CQuorNetCore(IQuorNetListener* listener);
    ~CQuorNetCore() override;
    CQuorNetCore(const CQuorNetCore&) = delete;
    CQuorNetCore& operator=(const CQuorNetCore&) = delete;

    struct Connection;
    struct Worker;
    static void ConnectingThread(void* user);
    static void ReceivingThread(void* user);
    static void SendingThread(void* user);

    bool IsConnected() const;
    void PostEvent(std::unique_ptr<QuorNetEvent> event);
    void ChangeState(int32_t newState, int32_t reason = QUORNET_REASON_NONE);
    // From a worker: only while `connection` is the current one.
    void WorkerSetState(uint32_t connection, int32_t newState, int32_t reason);
    void ResetParticipants();
    bool SendText(const std::string& text);
    bool StartThread(void (*entry)(void*), Worker* worker, const char* name);
    void ReapThreads();
    void ShutDownNetwork();
    bool IsCurrent(uint32_t connection) const { return mConnection.load() == connection; }
    // A worker that lost its connection leaves the participant reset to the
    // main thread, which does it before it next reads or shows them.
    void ApplyPendingReset();

    void HandleLine(uint32_t connection, const char* line, size_t length);
    void HandleStatus(const QuorNetValue& message, uint32_t connection);
    void Dispatch(const QuorNetValue& message);
    bool RoomMatches(const QuorNetValue& message) const;
    CQuorNetWebClient* FindByUuid(const std::string& uuid);
    void RemoveVoteFields();
    std::unique_ptr<CQuorNetBallot> ReadBallot(const char* text, size_t length);
    std::string BuildMessage(const char* type, const char* flagKey = nullptr, bool flag = false);
    void WriteClient(class QuorNetWriter& writer, const CQuorNetWebClient& client) const;

    bool mbInitialized = false;
    bool mbPaused = false;
    int32_t mLastError = QUORNET_ERROR_NONE;
    IQuorNetListener* mpListener;
    std::atomic<int32_t> mState{QUORNET_STATE_SERVER_DISCONNECTED};
    std::string mServerHost;
    uint16_t mServerPort = 0;
    os::CriticalSection mInboxLock;
    std::deque<std::unique_ptr<QuorNetEvent>> mInbox;
    os::CriticalSection mOutboxLock;
    std::deque<std::unique_ptr<QuorNetOutgoing>> mOutbox;
    // Guards state changes against the workers and the current connection.
    os::CriticalSection mStateLock;
    std::shared_ptr<Connection> mpSocket;
    std::atomic<uint32_t> mConnection{0};
    std::atomic<bool> mbStopping{false};
    std::atomic<bool> mbResetPending{false};
    std::string mRoomCode = "Disconnected";
    std::unique_ptr<CQuorNetBallot> mpCurrentBallot;
    int32_t mWebClientCount = 0;
    int32_t mThumbsUpTotal = 0;
    int32_t mThumbsDownTotal = 0;
    bool mbInEpisode = false;
    std::map<std::string, std::unique_ptr<CQuorNetWebClient>> mWebClients;
    std::map<int32_t, int32_t> mVoteTotals;
    // One sending thread at a time hands the outbox front to its socket.
    os::CriticalSection mSendLock;
    os::CriticalSection mThreadLock;
    std::vector<os::ThreadHandle*> mThreads;
    std::string mWebClientListCache;
    bool mbWebClientListChanged = true;
    // Raised by the clients when the game clears their entries; the count
    // the cache was built at.
    uint32_t mWebClientEdits = 0;
    uint32_t mWebClientListEdits = 0;
};

// CQuorNetCore: the client's operations, its worker threads and Update.
#include "gameengine/online/quornet/quornetcore.h"

#include <strings.h>

#include <cstdio>

#include "gameengine/core/log/log.h"
#include "gameengine/online/quornet/quornetjson.h"
#include "platform/os/socket.h"
#include "platform/os/thread.h"

namespace {

// The client the worker threads look up to see whether they still have one to serve. Create sets
// it and Destroy empties it, so at most one client is registered at a time.
std::atomic<CQuorNetCore*> gQuorNetClient{nullptr};
std::atomic<int> gThreadPollMs{CQuorNetCore::kPollMs};

// Compares without regard to case, so "UUID" is skipped like "uuid". The third name is optional; a
// null c is left out of the test.
bool SkippedKey(const std::string& key, const char* a, const char* b, const char* c = nullptr) {
    return strcasecmp(key.c_str(), a) == 0 || strcasecmp(key.c_str(), b) == 0 || (c && strcasecmp(key.c_str(), c) == 0);
}

// Both range tests depend on the numeric order of the state constants. A state added between the
// two bounds counts as connected without any change here.
bool ConnectedState(int32_t state) { return state >= QUORNET_STATE_CONNECTED && state <= QUORNET_STATE_SERVER_DISCONNECTING; }
// Starts earlier than ConnectedState, at SERVER_CONNECTING, because the receiving and sending
// threads already run while the server's status reply is outstanding.
bool LiveState(int32_t state) { return state >= QUORNET_STATE_SERVER_CONNECTING && state <= QUORNET_STATE_SERVER_DISCONNECTING; }

}  // namespace

// One connection's socket, shared by its threads; closed when the last goes.
struct CQuorNetCore::Connection {
    explicit Connection(os::SocketFd fd) : mFd(fd) {}
    ~Connection() { os::SocketClose(mFd); }
    // A copy would close the same descriptor twice, so the threads share one object through a
    // shared_ptr instead.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    os::SocketFd mFd;
};

// What a worker thread is started with; the thread deletes it at its end.
struct CQuorNetCore::Worker {
    CQuorNetCore* mpCore;
    // The connection number this thread was started for. The thread compares it with the core's
    // current number and gives up once a later Connect has moved on.
    uint32_t mConnection;
    // Host and port are filled for the connecting thread only; the receiving and sending threads
    // get an empty host and port 0.
    std::string mHost;
    uint16_t mPort = 0;
    // Null for the connecting thread, which has yet to open its socket. In the other two it keeps
    // the descriptor open even after the core drops its own reference.
    std::shared_ptr<Connection> mpSocket;
};

// ---------------------------------------------------------------------------
// Creation and destruction

CQuorNetCore::CQuorNetCore(IQuorNetListener* listener) : mpListener(listener) { mThreads.reserve(3); }

// Stops no threads itself. A client that has started any must go through Destroy, which joins them
// before the delete; otherwise they would go on using freed memory.
CQuorNetCore::~CQuorNetCore() = default;

// Replaces an earlier client: that one is destroyed first, which waits for its threads, so the
// call can block. On failure *out is set to null, and out itself may be null.
bool CQuorNetCore::Create(IQuorNetListener* listener, CQuorNetCore** out) {
    if (CQuorNetCore* previous = gQuorNetClient.load()) Destroy(previous);
    auto* client = new CQuorNetCore(listener);
    if (client->GetLastError() != QUORNET_ERROR_NONE) {
        delete client;
        gQuorNetClient.store(nullptr);
        if (out) *out = nullptr;
        return false;
    }
    gQuorNetClient.store(client);
    if (out) *out = client;
    return true;
}

CQuorNetCore* CQuorNetCore::Get() { return gQuorNetClient.load(); }

// Zero or a negative value restores the default. The setting is shared by the whole process, and
// running threads pick it up at their next sleep because they read it on each pass.
void CQuorNetCore::SetThreadPollMs(int milliseconds) {
    gThreadPollMs.store(milliseconds > 0 ? milliseconds : kPollMs);
}

int CQuorNetCore::GetThreadPollMs() { return gThreadPollMs.load(); }

// Ends the threads and frees the client; returns false for null only. The state is stored directly
// and not through ChangeState, so the listener hears nothing of this disconnect.
bool CQuorNetCore::Destroy(CQuorNetCore* client) {
    if (!client) return false;
    CQuorNetCore* expected = client;
    // Clears the global only if it still names this client, so destroying another instance leaves
    // the registered one in place.
    gQuorNetClient.compare_exchange_strong(expected, nullptr);
    // Has to come before ShutDownNetwork. The connecting thread tests this flag under mStateLock
    // before it publishes a socket: either the socket is already there to be shut down, or the
    // thread sees the flag and drops it. StartThread refuses new threads from here on.
    client->mbStopping.store(true);
    client->mState.store(QUORNET_STATE_SERVER_DISCONNECTED);
    client->mWebClients.clear();
    client->mbWebClientListChanged = true;
    client->ShutDownNetwork();
    delete client;
    return true;
}

// Shuts the socket down first, so that a receiving thread blocked on it returns and can be joined,
// then joins and closes every recorded thread. Neither lock is held during the joins.
void CQuorNetCore::ShutDownNetwork() {
    {
        os::ScopedLock lock(mStateLock);
        if (mpSocket) os::SocketShutdown(mpSocket->mFd);
        mpSocket.reset();
    }
    bool noticed = false;
    // Repeats until the list comes back empty, so a thread recorded while others were being joined
    // is joined as well.
    for (;;) {
        std::vector<os::ThreadHandle*> threads;
        {
            os::ScopedLock lock(mThreadLock);
            // Takes the handles out under the lock and joins outside it. A connecting thread may
            // be waiting for mThreadLock in StartThread, and joining it with that lock held would
            // deadlock.
            threads.swap(mThreads);
        }
        if (threads.empty()) break;
        for (os::ThreadHandle* thread : threads) {
            if (!os::ThreadJoin(thread, kJoinNoticeMs)) {
                if (!noticed)
                    EngineLog("QuorNet", "a voting thread has not ended after %d ms; waiting for it", kJoinNoticeMs);
                noticed = true;
                // The first join has a time limit only so that a slow end can be logged, once per
                // shutdown. This one waits without limit, because the client must not be deleted
                // under a running thread.
                os::ThreadJoin(thread, -1);
            }
            os::ThreadClose(thread);
        }
    }
}

// Takes ownership of worker in both outcomes: the new thread deletes it at its end, or it is
// deleted here when no thread starts. Callers must not touch it afterwards.
bool CQuorNetCore::StartThread(void (*entry)(void*), Worker* worker, const char* name) {
    os::ScopedLock lock(mThreadLock);
    // The stop flag is read under mThreadLock, so no thread can be added behind the back of the
    // shutdown that swaps the list out. The thread starts suspended, so its name and handle are
    // recorded before it runs.
    os::ThreadHandle* thread = mbStopping.load() ? nullptr : os::ThreadCreateSuspended(entry, worker, 0);
    if (!thread) {
        delete worker;
        return false;
    }
    os::ThreadSetName(thread, name);
    mThreads.push_back(thread);
    os::ThreadResume(thread);
    return true;
}

// Closes the handles of threads that have already ended, without waiting for the rest. Connect
// calls it so that handles do not pile up over repeated connections.
void CQuorNetCore::ReapThreads() {
    os::ScopedLock lock(mThreadLock);
    for (auto at = mThreads.begin(); at != mThreads.end();) {
        if (os::ThreadJoin(*at, 0)) {
            os::ThreadClose(*at);
            at = mThreads.erase(at);
        } else {
            ++at;
        }
    }
}

// ---------------------------------------------------------------------------
// Internal steps

bool CQuorNetCore::IsConnected() const { return ConnectedState(mState.load()); }

// The way from the worker threads to the game: they queue events here, and Update takes them out
// in order and calls the listener on its own thread.
void CQuorNetCore::PostEvent(std::unique_ptr<QuorNetEvent> event) {
    os::ScopedLock lock(mInboxLock);
    mInbox.push_back(std::move(event));
}

// Changes the state and queues one event for it; setting the present state again queues nothing.
// Connect, KillRoom and others call this with mStateLock already held, so that lock must be
// recursive.
void CQuorNetCore::ChangeState(int32_t newState, int32_t reason) {
    os::ScopedLock lock(mStateLock);
    const int32_t old = mState.load();
    if (old == newState) return;
    auto event = std::make_unique<QuorNetEvent>();
    event->mKind = QuorNetEvent::eEventStateChange;
    event->mConnection = mConnection.load();
    event->mOldState = old;
    event->mNewState = newState;
    event->mReason = reason;
    // Queued before the new state is stored, both under the lock, so events keep the order of the
    // changes and whoever reads the new state can rely on its event being queued.
    PostEvent(std::move(event));
    mState.store(newState);
}

// The worker threads' form of ChangeState. The connection number is tested under mStateLock, where
// Connect also raises it, so a thread of a replaced connection cannot disturb the new one.
void CQuorNetCore::WorkerSetState(uint32_t connection, int32_t newState, int32_t reason) {
    os::ScopedLock lock(mStateLock);
    if (!IsCurrent(connection) || mState.load() == newState) return;
    // A worker must not touch the participant map, which the game's thread uses without a lock. It
    // leaves this flag instead, set before the state changes, and ApplyPendingReset does the
    // clearing later.
    if (newState == QUORNET_STATE_SERVER_DISCONNECTED) mbResetPending.store(true);
    ChangeState(newState, reason);
}

// Drops the participants and the server's counts; the current ballot and its vote totals stay.
// Pointers handed out by GetWebClient and the find methods are dangling after this, and no
// listener call is made for the entries.
void CQuorNetCore::ResetParticipants() {
    mWebClientCount = 0;
    mThumbsUpTotal = 0;
    mThumbsDownTotal = 0;
    mWebClients.clear();
    mbWebClientListChanged = true;
}

// The exchange makes each request count once, however many getters call this. It must run on the
// thread that calls Update, as it may empty the participant map.
void CQuorNetCore::ApplyPendingReset() {
    if (mbResetPending.exchange(false)) ResetParticipants();
}

// Queues one message and returns; true means queued, not sent. The line end added here marks where
// the message stops, so the text must not contain one itself.
bool CQuorNetCore::SendText(const std::string& text) {
    if (!IsConnected()) {
        mLastError = QUORNET_ERROR_NOT_CONNECTED;
        return false;
    }
    auto record = std::make_unique<QuorNetOutgoing>();
    record->mBytes.reserve(text.size() + 2);
    record->mBytes = text;
    record->mBytes += "\r\n";
    os::ScopedLock lock(mOutboxLock);
    mOutbox.push_back(std::move(record));
    return true;
}

// ---------------------------------------------------------------------------
// Worker threads

void CQuorNetCore::ConnectingThread(void* user) {
    // Takes over the worker so that each return below frees it.
    std::unique_ptr<Worker> worker(static_cast<Worker*>(user));
    CQuorNetCore* core = worker->mpCore;
    const uint32_t connection = worker->mConnection;
    // Room enough for any port: 65535 needs five digits and the terminator.
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned(worker->mPort));
    os::SocketAddressList* addresses = nullptr;
    const int lookup = os::SocketLookup(worker->mHost.c_str(), port, &addresses);
    if (lookup != 0) {
        std::printf("getaddrinfo failed: %d\n", lookup);
        std::fflush(stdout);
        core->WorkerSetState(connection, QUORNET_STATE_SERVER_DISCONNECTED, QUORNET_REASON_LOOKUP_FAILED);
        return;
    }
    os::SocketFd fd = os::kInvalidSocket;
    const int count = os::SocketAddressCount(addresses);
    // Tries the found addresses in order and keeps the first that connects. One that cannot be
    // opened or reached is logged or closed, and the next gets its turn.
    for (int i = 0; i < count; ++i) {
        long error = 0;
        fd = os::SocketOpenFor(addresses, i, &error);
        if (fd == os::kInvalidSocket) {
            std::printf("Error at socket(): %ld\n", error);
            std::fflush(stdout);
            continue;
        }
        auto cancelled = [](void* self) {
            const Worker* w = static_cast<const Worker*>(self);
            return Get() != w->mpCore || w->mpCore->mbStopping.load() || !w->mpCore->IsCurrent(w->mConnection);
        };
        // No limit of the client's own: the system's connect time-out ends a
        // silent server's attempt, and the cancel test ends it at once when
        // the client goes or a new connection replaces this one.
        if (os::SocketConnectFor(fd, addresses, i, os::kSystemConnectTimeout, cancelled, worker.get())) break;
        os::SocketClose(fd);
        fd = os::kInvalidSocket;
    }
    os::SocketFreeAddresses(addresses);
    if (!Get() || core->mbStopping.load()) {
        os::SocketClose(fd);
        return;
    }
    if (fd == os::kInvalidSocket) {
        core->WorkerSetState(connection, QUORNET_STATE_SERVER_DISCONNECTED, QUORNET_REASON_CONNECT_FAILED);
        return;
    }
    // From here the shared object owns the descriptor, so the early return below closes it without
    // further code.
    auto socket = std::make_shared<Connection>(fd);
    {
        os::ScopedLock lock(core->mStateLock);
        // Tested under the same lock that Connect and ShutDownNetwork take. The socket is
        // therefore published only for the connection still wanted, and whoever ends that
        // connection later finds it in mpSocket.
        if (!core->IsCurrent(connection) || core->mbStopping.load() || !LiveState(core->mState.load())) return;
        core->mpSocket = socket;
    }
    auto* receiver = new Worker{core, connection, std::string(), 0, socket};
    core->StartThread(&CQuorNetCore::ReceivingThread, receiver, "QuorNetReceive");
}

void CQuorNetCore::ReceivingThread(void* user) {
    std::unique_ptr<Worker> worker(static_cast<Worker*>(user));
    CQuorNetCore* core = worker->mpCore;
    const uint32_t connection = worker->mConnection;
    std::vector<char> chunk(kReceiveChunkBytes);
    QuorNetLineFramer framer;
    for (;;) {
        // Every pass starts with this pause, so a received chunk can wait up to one poll interval
        // before it is read.
        os::SleepMs(GetThreadPollMs());
        if (core->mbStopping.load() || !core->IsCurrent(connection) || !LiveState(core->mState.load())) return;
        const long received = os::SocketReceive(worker->mpSocket->mFd, chunk.data(), chunk.size());
        if (!Get() || core->mbStopping.load()) return;
        // Zero means the server closed the connection and a negative value an error; both end it.
        // A shutdown made by the core itself also arrives here, and WorkerSetState then ignores it
        // because the number is old or the state is already disconnected.
        bool lost = received <= 0;
        if (!lost) {
            // The framer carries an unfinished line over to the next chunk. Complete lines are
            // only queued here; parsing waits for Update, so messages are handled on the game's
            // thread.
            lost = !framer.Append(chunk.data(), size_t(received), [&](const char* line, size_t length) {
                auto event = std::make_unique<QuorNetEvent>();
                event->mKind = QuorNetEvent::eEventLine;
                event->mConnection = connection;
                event->mLine.assign(line, length);
                core->PostEvent(std::move(event));
            });
            if (lost)
                EngineLog("QuorNet", "the voting server sent %zu bytes without a line end; connection closed",
                          QuorNetLineFramer::kMaxPendingBytes);
        }
        if (lost) {
            {
                os::ScopedLock lock(core->mStateLock);
                // Clears the core's reference only if it is still this thread's socket, since a
                // new connection may have put its own there.
                if (core->IsCurrent(connection) && core->mpSocket == worker->mpSocket) core->mpSocket.reset();
            }
            os::SocketShutdown(worker->mpSocket->mFd);
            core->WorkerSetState(connection, QUORNET_STATE_SERVER_DISCONNECTED, QUORNET_REASON_CONNECTION_LOST);
            return;
        }
    }
}

void CQuorNetCore::SendingThread(void* user) {
    std::unique_ptr<Worker> worker(static_cast<Worker*>(user));
    CQuorNetCore* core = worker->mpCore;
    for (;;) {
        // One record goes out per pass. With a poll time of 10 ms, five queued messages take at
        // least 50 ms.
        os::SleepMs(GetThreadPollMs());
        // Held for the rest of the pass, so the sending threads of an old and a new connection
        // cannot both work on the front record. The connection is tested after the lock is taken,
        // because it may have been replaced during the wait.
        os::ScopedLock sending(core->mSendLock);
        if (!Get() || core->mbStopping.load() || !core->IsCurrent(worker->mConnection) ||
            !LiveState(core->mState.load()))
            return;
        const QuorNetOutgoing* front = nullptr;
        {
            // Only the look at the queue is locked, not the send, so SendText does not wait for a
            // slow network. The pointer stays valid meanwhile: later pushes do not move the
            // record, and a sending thread pops only under mSendLock.
            os::ScopedLock lock(core->mOutboxLock);
            if (!core->mOutbox.empty()) front = core->mOutbox.front().get();
        }
        if (!front) continue;
        // A failed send shows as a lost connection to the receiving thread.
        os::SocketSendAll(worker->mpSocket->mFd, front->mBytes.data(), front->mBytes.size());
        // The record leaves the queue only after the send call has returned. Update relies on
        // this: an empty outbox means that the last message, such as the one from KillRoom, is no
        // longer waiting.
        os::ScopedLock lock(core->mOutboxLock);
        core->mOutbox.pop_front();
    }
}

// ---------------------------------------------------------------------------
// Operations

bool CQuorNetCore::Initialize() {
    // Must succeed once before Connect is accepted. A second call fails with BAD_STATE and leaves
    // the client as it was.
    if (mbInitialized) {
        mLastError = QUORNET_ERROR_BAD_STATE;
        return false;
    }
    // The socket layer needs no start on this platform.
    mbInitialized = true;
    mLastError = QUORNET_ERROR_NONE;
    return true;
}

int32_t CQuorNetCore::GetState() {
    // Like the other getters, this may clear the participants a worker's disconnect left behind,
    // so call it on the thread that runs Update.
    ApplyPendingReset();
    return mState.load();
}

std::string CQuorNetCore::GetStateName() { return QuorNetStateName(GetState()); }

// Starts an attempt and returns; true means only that the request is queued. The next Update
// starts the connecting thread, and the result arrives through OnStateChanged. Allowed only after
// Initialize and while idle or disconnected.
bool CQuorNetCore::Connect(const char* host, uint16_t port, const char* roomCode) {
    os::ScopedLock lock(mStateLock);
    const int32_t state = mState.load();
    if (!mbInitialized || (state != QUORNET_STATE_IDLE && state != QUORNET_STATE_SERVER_DISCONNECTED)) {
        mLastError = QUORNET_ERROR_BAD_STATE;
        return false;
    }
    // Done before the new connection begins, so that a reset left by the old one cannot wipe out
    // participants who join the new one.
    ApplyPendingReset();
    ReapThreads();
    mRoomCode = roomCode ? roomCode : "";
    // The threads of an earlier connection leave this one alone from now on.
    const uint32_t connection = mConnection.fetch_add(1) + 1;
    // Wakes a receiving thread of the old connection that still waits on its socket, so that it
    // can end.
    if (mpSocket) os::SocketShutdown(mpSocket->mFd);
    mpSocket.reset();
    // Comes after the number was raised, so the event carries the new one, and before the connect
    // request, so the listener hears of connecting before the attempt starts.
    ChangeState(QUORNET_STATE_SERVER_CONNECTING);
    auto event = std::make_unique<QuorNetEvent>();
    event->mKind = QuorNetEvent::eEventConnectRequest;
    event->mConnection = connection;
    event->mHost = host ? host : "";
    event->mPort = port;
    PostEvent(std::move(event));
    return true;
}

bool CQuorNetCore::KillRoom() {
    os::ScopedLock lock(mStateLock);
    if (!IsConnected()) {
        mLastError = QUORNET_ERROR_NOT_CONNECTED;
        return false;
    }
    // Queued before the state changes. The disconnect is completed by Update once the outbox is
    // empty, which gives this message time to leave.
    SendText(BuildMessage("cp_gameclient_killroom"));
    ChangeState(QUORNET_STATE_SERVER_DISCONNECTING);
    return true;
}

// Counts the participants known here. The "count" in the list JSON is the server's own figure and
// can differ.
int32_t CQuorNetCore::GetWebClientCount() {
    ApplyPendingReset();
    return int32_t(mWebClients.size());
}

// Walks the map to the index, so an index can mean another participant after someone joins or
// leaves. The map owns the result, which is valid until that participant disconnects or the list
// is reset.
IQuorNetWebClient* CQuorNetCore::GetWebClient(int32_t index) {
    ApplyPendingReset();
    if (index < 0 || size_t(index) >= mWebClients.size()) {
        mLastError = QUORNET_ERROR_BAD_ARGUMENT;
        return nullptr;
    }
    mLastError = QUORNET_ERROR_NONE;
    return std::next(mWebClients.begin(), index)->second.get();
}

IQuorNetWebClient* CQuorNetCore::FindWebClientByUuid(const char* uuid) {
    ApplyPendingReset();
    if (!uuid) {
        mLastError = QUORNET_ERROR_BAD_ARGUMENT;
        return nullptr;
    }
    CQuorNetWebClient* found = FindByUuid(uuid);
    mLastError = found ? QUORNET_ERROR_NONE : QUORNET_ERROR_NOT_FOUND;
    return found;
}

IQuorNetWebClient* CQuorNetCore::FindWebClientByName(const char* name) {
    ApplyPendingReset();
    if (!name) {
        mLastError = QUORNET_ERROR_BAD_ARGUMENT;
        return nullptr;
    }
    // Names need not be unique; the first match in map order is returned. The uuid is the key that
    // tells two participants of the same name apart.
    for (auto& [uuid, client] : mWebClients) {
        const CQuorNetWebClient::Field* field = client->FindField("name");
        if (field && field->mValue == name) {
            mLastError = QUORNET_ERROR_NONE;
            return client.get();
        }
    }
    mLastError = QUORNET_ERROR_NOT_FOUND;
    return nullptr;
}

CQuorNetWebClient* CQuorNetCore::FindByUuid(const std::string& uuid) {
    auto at = mWebClients.find(uuid);
    return at == mWebClients.end() ? nullptr : at->second.get();
}

// Sends only on a change. The new value is kept even when the message cannot be sent, and a later
// state request from the server reports it.
bool CQuorNetCore::SetPaused(bool paused) {
    if (paused == mbPaused) return true;
    mbPaused = paused;
    return SendText(BuildMessage("cp_gameclient_pause", "pause", paused));
}

IQuorNetBallot* CQuorNetCore::CreateBallot(const char* id) { return new CQuorNetBallot(id ? id : ""); }

void CQuorNetCore::DestroyBallot(IQuorNetBallot* ballot) { delete ballot; }

void CQuorNetCore::RemoveVoteFields() {
    for (auto& [uuid, client] : mWebClients) client->SetFieldOfKind("vote", nullptr, eFieldVote);
}

// Writes the ballot as JSON, queues it and opens the vote. An open vote must be closed first, or
// the call fails with WRONG_STATE.
bool CQuorNetCore::PostBallot(IQuorNetBallot* ballot) {
    os::ScopedLock lock(mStateLock);
    auto* own = dynamic_cast<CQuorNetBallot*>(ballot);
    if (!own) {
        mLastError = QUORNET_ERROR_BAD_ARGUMENT;
        return false;
    }
    const int32_t state = mState.load();
    if (state == QUORNET_STATE_VOTING) {
        mLastError = QUORNET_ERROR_WRONG_STATE;
        return false;
    }
    if (state != QUORNET_STATE_CONNECTED && state != QUORNET_STATE_IN_EPISODE &&
        state != QUORNET_STATE_SERVER_DISCONNECTING) {
        mLastError = QUORNET_ERROR_NOT_CONNECTED;
        return false;
    }
    QuorNetWriter writer;
    writer.OpenObject();
    writer.Key("ballotid");
    writer.String(own->GetId());
    if (!own->GetChoices().empty()) {
        writer.Key("choices");
        writer.OpenArray();
        for (const auto& choice : own->GetChoices()) {
            writer.OpenObject();
            for (const auto& [key, value] : choice->GetFields()) {
                writer.Key(key);
                writer.String(value);
            }
            writer.CloseObject();
        }
        writer.CloseArray();
    }
    writer.Key("message_type");
    writer.String("cp_gameclient_postchoices");
    writer.Key("room_code");
    writer.String(mRoomCode);
    writer.CloseObject();
    const std::string text = writer.Finish();
    ChangeState(QUORNET_STATE_VOTING);
    SendText(text);
    RemoveVoteFields();
    // The current ballot is read back from the sent text, so it does not depend on the caller's
    // object, which may be changed or destroyed afterwards.
    mpCurrentBallot = ReadBallot(text.data(), text.size());
    mVoteTotals.clear();
    mbWebClientListChanged = true;
    return true;
}

// Posts a ballot the game has already written as JSON. The text is checked by ReadBallot but sent
// exactly as given.
bool CQuorNetCore::PostBallotJson(const char* json) {
    os::ScopedLock lock(mStateLock);
    if (!IsConnected()) {
        mLastError = QUORNET_ERROR_NOT_CONNECTED;
        return false;
    }
    // Dropped before the text is checked, so after a refused text there is no current ballot and
    // GetVoteResultsJson returns an empty string.
    mpCurrentBallot.reset();
    const std::string text = json ? json : "";
    // The text goes out as one line: a line end inside would split it into
    // several messages.
    if (!json || text.find_first_of("\r\n") != std::string::npos) return false;
    mpCurrentBallot = ReadBallot(text.data(), text.size());
    if (!mpCurrentBallot) return false;
    // Votes and totals belong to the ballot before; left in place, they would count towards the
    // new one.
    RemoveVoteFields();
    ChangeState(QUORNET_STATE_VOTING);
    SendText(text);
    mVoteTotals.clear();
    mbWebClientListChanged = true;
    return true;
}

bool CQuorNetCore::CloseVote() {
    os::ScopedLock lock(mStateLock);
    const int32_t state = mState.load();
    if (state != QUORNET_STATE_VOTING) {
        mLastError = ConnectedState(state) ? QUORNET_ERROR_WRONG_STATE : QUORNET_ERROR_NOT_CONNECTED;
        return false;
    }
    // The ballot and its totals are kept, so results can still be read after closing. Later votes
    // from participants are ignored, while vote totals from the server are still accepted.
    SendText(BuildMessage("cp_gameclient_closevote"));
    ChangeState(mbInEpisode ? QUORNET_STATE_IN_EPISODE : QUORNET_STATE_CONNECTED);
    return true;
}

// During a vote or without a connection only the flag is recorded. CloseVote and HandleStatus read
// it later to choose between the connected and the in-episode state.
bool CQuorNetCore::SetInEpisode(bool inEpisode) {
    os::ScopedLock lock(mStateLock);
    mbInEpisode = inEpisode;
    const int32_t state = mState.load();
    if (inEpisode && state == QUORNET_STATE_CONNECTED) ChangeState(QUORNET_STATE_IN_EPISODE);
    if (!inEpisode && state == QUORNET_STATE_IN_EPISODE) ChangeState(QUORNET_STATE_CONNECTED);
    return true;
}

std::unique_ptr<CQuorNetBallot> CQuorNetCore::ReadBallot(const char* text, size_t length) {
    // Unlike a received line, a ballot text must be well formed throughout.
    QuorNetValue message;
    if (!QuorNetParse(text, length, message) || !message.IsObject()) return nullptr;
    // "invalid" stands for a missing value here, so a ballot whose id is literally that word is
    // refused too.
    const std::string id = QuorNetReadText(message, "ballotid", "invalid");
    if (id == "invalid" || QuorNetReadText(message, "message_type", "invalid") != "cp_gameclient_postchoices" ||
        QuorNetReadText(message, "room_code", "invalid") == "invalid")
        return nullptr;
    auto ballot = std::make_unique<CQuorNetBallot>(id);
    const QuorNetValue* choices = message.Find("choices");
    // Choices are optional. Elements that are not objects are skipped, as are members that are not
    // strings: an element with id "1" and a numeric weight 2 yields a choice with the id alone.
    if (choices && choices->mType == QuorNetValue::eArray) {
        for (const QuorNetValue& element : choices->mItems) {
            if (!element.IsObject()) continue;
            IQuorNetBallotChoice* choice = ballot->AddChoice();
            for (const auto& [key, value] : element.mMembers)
                if (value.mType == QuorNetValue::eString) choice->SetField(key.c_str(), value.mText.c_str());
        }
    }
    return ballot;
}

// Builds the short control messages, each with its type and the room code. A flag is written as
// the text "true" or "false", not as a JSON boolean.
std::string CQuorNetCore::BuildMessage(const char* type, const char* flagKey, bool flag) {
    QuorNetWriter writer;
    writer.OpenObject();
    writer.Key("message_type");
    writer.String(type);
    if (flagKey) {
        writer.Key(flagKey);
        writer.String(flag ? "true" : "false");
    }
    writer.Key("room_code");
    writer.String(mRoomCode);
    if (flagKey && std::string(flagKey) == "paused") {
        writer.Key("state");
        writer.String(QuorNetStateName(mState.load()));
    }
    writer.CloseObject();
    return writer.Finish();
}

void CQuorNetCore::WriteClient(QuorNetWriter& writer, const CQuorNetWebClient& client) const {
    writer.OpenObject();
    for (const auto& [key, field] : client.GetFields()) {
        writer.Key(key);
        writer.String(field.mValue);
    }
    writer.CloseObject();
}

// Returns the cached text until something changes. Two marks are watched: the flag set by this
// class, and the edit counter that each client raises through the pointer it got on joining.
std::string CQuorNetCore::GetWebClientListJson() {
    ApplyPendingReset();
    // Entries the game cleared or reset through the clients count as a change too.
    if (!mbWebClientListChanged && mWebClientEdits == mWebClientListEdits) return mWebClientListCache;
    mWebClientListEdits = mWebClientEdits;
    QuorNetWriter writer;
    writer.OpenObject();
    writer.Key("count");
    writer.Integer(mWebClientCount);
    writer.Key("message_type");
    writer.String("quornet_webclient_list");
    if (!mWebClients.empty()) {
        writer.Key("players");
        writer.OpenArray();
        int32_t listed = 0;
        for (const auto& [uuid, client] : mWebClients) {
            // The old value is compared, so exactly the limit is written: with a limit of 3, the
            // values 0, 1 and 2 write an entry and 3 stops the loop. "count" is not cut this way.
            if (listed++ == kListedWebClients) break;
            WriteClient(writer, *client);
        }
        writer.CloseArray();
    }
    writer.Key("room_code");
    writer.String(mRoomCode);
    writer.Key("totals");
    writer.OpenObject();
    writer.Key("thumbsdown");
    writer.Integer(mThumbsDownTotal);
    writer.Key("thumbsup");
    writer.Integer(mThumbsUpTotal);
    writer.CloseObject();
    writer.Key("usetotals");
    writer.String("true");
    writer.CloseObject();
    mWebClientListCache = writer.Finish();
    mbWebClientListChanged = false;
    return mWebClientListCache;
}

// Builds the results anew on each call: per choice the participants who picked it, then the sum
// over all choices as "denominator". Without a current ballot the result is an empty string.
std::string CQuorNetCore::GetVoteResultsJson() {
    ApplyPendingReset();
    if (!mpCurrentBallot) return std::string();
    struct Tally {
        std::string mId;
        std::vector<const CQuorNetWebClient*> mPlayers;
        int32_t mCount = 0;
    };
    std::vector<Tally> tallies;
    int32_t denominator = 0;
    for (const auto& choice : mpCurrentBallot->GetChoices()) {
        Tally tally;
        tally.mId = choice->GetField("id");
        for (const auto& [uuid, client] : mWebClients)
            if (client->GetField("id") == tally.mId) tally.mPlayers.push_back(client.get());
        tally.mCount = int32_t(tally.mPlayers.size());
        auto total = mVoteTotals.find(QuorNetTextToInt(tally.mId));
        // The server may count more votes than there are participants known here, so the larger
        // figure wins. Two matching players and a server total of 5 give 5; with another choice at
        // 3 the denominator is 8. "players" still lists just the two.
        if (total != mVoteTotals.end() && total->second > tally.mCount) tally.mCount = total->second;
        denominator = QuorNetSaturatingAdd(denominator, tally.mCount);
        tallies.push_back(std::move(tally));
    }
    QuorNetWriter writer;
    writer.OpenObject();
    writer.Key("ballotid");
    writer.String(mpCurrentBallot->GetId());
    if (!tallies.empty()) {
        writer.Key("choices");
        writer.OpenArray();
        for (const Tally& tally : tallies) {
            writer.OpenObject();
            writer.Key("count");
            writer.Integer(tally.mCount);
            writer.Key("id");
            writer.String(tally.mId);
            writer.Key("players");
            writer.OpenArray();
            for (const CQuorNetWebClient* client : tally.mPlayers) WriteClient(writer, *client);
            writer.CloseArray();
            writer.CloseObject();
        }
        writer.CloseArray();
    }
    writer.Key("denominator");
    writer.Integer(denominator);
    writer.Key("message_type");
    writer.String("cp_webclient_vote");
    writer.Key("room_code");
    writer.String(mRoomCode);
    if (!mWebClients.empty()) {
        writer.Key("roomplayers");
        writer.OpenArray();
        for (const auto& [uuid, client] : mWebClients) WriteClient(writer, *client);
        writer.CloseArray();
    }
    writer.CloseObject();
    return writer.Finish();
}

// ---------------------------------------------------------------------------
// Update and the received messages

void CQuorNetCore::Update() {
    for (;;) {
        std::unique_ptr<QuorNetEvent> event;
        {
            // Held only while one event is taken out. Handlers queue events themselves through
            // ChangeState, and the loop picks those up in the same call.
            os::ScopedLock lock(mInboxLock);
            if (mInbox.empty()) break;
            event = std::move(mInbox.front());
            mInbox.pop_front();
        }
        switch (event->mKind) {
            case QuorNetEvent::eEventConnectRequest: {
                // A request replaced by a later Connect is dropped without starting a thread.
                if (!IsCurrent(event->mConnection)) break;
                mServerHost = event->mHost;
                mServerPort = event->mPort;
                auto* worker = new Worker{this, event->mConnection, mServerHost, mServerPort, nullptr};
                if (!StartThread(&CQuorNetCore::ConnectingThread, worker, "QuorNetConnect"))
                    WorkerSetState(event->mConnection, QUORNET_STATE_SERVER_DISCONNECTED,
                                   QUORNET_REASON_CONNECT_FAILED);
                break;
            }
            // State changes are delivered whatever their connection number, so the listener sees
            // the full sequence, unlike received lines, which count only for the current
            // connection.
            case QuorNetEvent::eEventStateChange:
                // Applied before the callback, so a listener that asks for the participants during
                // it finds the list already empty.
                if (event->mNewState == QUORNET_STATE_SERVER_DISCONNECTED) ApplyPendingReset();
                if (mpListener) mpListener->OnStateChanged(event->mOldState, event->mNewState, event->mReason);
                break;
            case QuorNetEvent::eEventLine:
                if (IsCurrent(event->mConnection))
                    HandleLine(event->mConnection, event->mLine.data(), event->mLine.size());
                break;
        }
    }
    // The rest completes a disconnect begun by KillRoom, and waits over as many calls as it takes
    // until the outbox has drained.
    if (mState.load() != QUORNET_STATE_SERVER_DISCONNECTING) return;
    os::ScopedLock stateLock(mStateLock);
    os::ScopedLock lock(mOutboxLock);
    // The state is tested again under the lock because a worker may have reported a lost
    // connection since the first test. The locks are taken in the order mStateLock, mOutboxLock,
    // as elsewhere; reversing them could deadlock.
    if (!mOutbox.empty() || mState.load() != QUORNET_STATE_SERVER_DISCONNECTING) return;
    // Told before the reset, while the client objects still exist. These callbacks run with both
    // locks held.
    if (mpListener)
        for (auto& [uuid, client] : mWebClients) mpListener->OnWebClientDisconnected(client.get());
    ResetParticipants();
    // The event queues are already drained for this call, so the listener hears of this change in
    // the next Update.
    ChangeState(QUORNET_STATE_SERVER_DISCONNECTED);
    if (mpSocket) os::SocketShutdown(mpSocket->mFd);
    mpSocket.reset();
}

// Skips the inbox and handles the line at once, as if it came from the current connection.
void CQuorNetCore::HandleLineForTest(const char* line, size_t length) { HandleLine(mConnection.load(), line, length); }

size_t CQuorNetCore::GetOutboxSizeForTest() {
    os::ScopedLock lock(mOutboxLock);
    return mOutbox.size();
}

std::string CQuorNetCore::TakeOutboxForTest() {
    os::ScopedLock lock(mOutboxLock);
    std::string all;
    for (const auto& record : mOutbox) all += record->mBytes;
    mOutbox.clear();
    return all;
}

// While connecting, any line is taken as the server's status reply; once connected, lines go to
// Dispatch. In other states a line is dropped, which covers those still queued after a disconnect.
void CQuorNetCore::HandleLine(uint32_t connection, const char* line, size_t length) {
    QuorNetValue message;
    QuorNetParse(line, length, message);
    const int32_t state = mState.load();
    if (state == QUORNET_STATE_SERVER_CONNECTING)
        HandleStatus(message, connection);
    else if (ConnectedState(state))
        Dispatch(message);
}

// Decides on the server's first answer. Anything but "connected", a missing status included,
// counts as a refusal.
void CQuorNetCore::HandleStatus(const QuorNetValue& message, uint32_t connection) {
    os::ScopedLock lock(mStateLock);
    if (QuorNetReadText(message, "status", "invalid") != "connected") {
        if (mState.load() != QUORNET_STATE_SERVER_DISCONNECTED) {
            ResetParticipants();
            ChangeState(QUORNET_STATE_SERVER_DISCONNECTED, QUORNET_REASON_SERVER_REFUSED);
        }
        // A refused connection ends here, which also releases its receiving thread.
        if (mpSocket) os::SocketShutdown(mpSocket->mFd);
        mpSocket.reset();
        return;
    }
    ResetParticipants();
    // A line handled without a socket, as through HandleLineForTest, starts no sending thread and
    // its messages stay in the outbox. The thread accepts SERVER_CONNECTING as a live state, so it
    // may start before the change below.
    if (mpSocket) StartThread(&CQuorNetCore::SendingThread, new Worker{this, connection, std::string(), 0, mpSocket},
                              "QuorNetSend");
    // Has to come before the SendText below, which refuses to queue anything until the state is a
    // connected one. With the episode flag set, the listener gets two changes, connected and then
    // in-episode.
    ChangeState(QUORNET_STATE_CONNECTED);
    if (mbInEpisode) ChangeState(QUORNET_STATE_IN_EPISODE);
    SendText(BuildMessage("cp_gameclient_connected"));
}

bool CQuorNetCore::RoomMatches(const QuorNetValue& message) const {
    return QuorNetReadText(message, "room_code", "invalid") == mRoomCode;
}

// Acts on one message by its type; unknown types are ignored. The words "invalid" and "Invalid"
// passed as defaults stand for a missing value.
void CQuorNetCore::Dispatch(const QuorNetValue& message) {
    const std::string type = QuorNetReadText(message, "message_type", "invalid");
    if (type == "cp_webclient_connect_room") {
        if (!RoomMatches(message)) return;
        const std::string uuid = QuorNetReadText(message, "uuid", "Invalid");
        // A second join with a known uuid is ignored: the first entry stays as it is and the
        // listener is not called again.
        if (uuid == "Invalid" || FindByUuid(uuid)) return;
        auto client = std::make_unique<CQuorNetWebClient>();
        // Lets edits made directly on the client invalidate the cached list JSON.
        client->SetEditCounter(&mWebClientEdits);
        for (const auto& [key, value] : message.mMembers) {
            std::string text;
            if (SkippedKey(key, "message_type", "room_code") || !value.AsText(text)) continue;
            client->SetFieldOfKind(key.c_str(), text.c_str(), eFieldIdentity);
        }
        CQuorNetWebClient* added = client.get();
        // Stored before the callback, so the listener can already find the participant; the
        // pointer taken above stays valid because the move does not relocate the object.
        mWebClients.emplace(uuid, std::move(client));
        mbWebClientListChanged = true;
        if (mpListener) mpListener->OnWebClientConnected(added);
    } else if (type == "cp_webclient_feedback") {
        std::string uuid;
        if (!RoomMatches(message) || !QuorNetReadString(message, "uuid", uuid) || uuid == "invalid") return;
        CQuorNetWebClient* client = FindByUuid(uuid);
        if (!client) return;
        for (const auto& [key, value] : message.mMembers) {
            std::string text;
            if (SkippedKey(key, "message_type", "room_code", "uuid") || !value.AsText(text)) continue;
            // Feedback adds up per key: a stored "4" and an incoming "3" become "7". The uuid is
            // skipped above, as it would otherwise be turned into a number and overwritten.
            const int32_t sum = QuorNetSaturatingAdd(QuorNetTextToInt(text), QuorNetTextToInt(client->GetField(key.c_str())));
            client->SetFieldOfKind(key.c_str(), std::to_string(sum).c_str(), eFieldFeedback);
        }
        if (mpListener) mpListener->OnWebClientFeedback(client);
    } else if (type == "cp_webclient_disconnect") {
        std::string uuid;
        if (!RoomMatches(message) || !QuorNetReadString(message, "uuid", uuid)) return;
        auto at = mWebClients.find(uuid);
        if (at == mWebClients.end()) return;
        // Called before the erase, while the pointer is valid; the listener must not keep it
        // beyond the callback.
        if (mpListener) mpListener->OnWebClientDisconnected(at->second.get());
        mWebClients.erase(at);
        mbWebClientListChanged = true;
    } else if (type == "cp_webclient_vote") {
        std::string uuid;
        if (mState.load() != QUORNET_STATE_VOTING || !RoomMatches(message) ||
            !QuorNetReadString(message, "uuid", uuid))
            return;
        CQuorNetWebClient* client = FindByUuid(uuid);
        if (!client) return;
        for (const auto& [key, value] : message.mMembers) {
            // Only string members become vote fields. The "id" among them is what
            // GetVoteResultsJson matches against the choices.
            if (SkippedKey(key, "message_type", "room_code") || value.mType != QuorNetValue::eString) continue;
            client->SetFieldOfKind(key.c_str(), value.mText.c_str(), eFieldVote);
        }
        mbWebClientListChanged = true;
        if (mpListener) mpListener->OnWebClientVote(client);
    } else if (type == "cp_request_quornet_state") {
        // The key "paused" makes BuildMessage add the name of the present state as well.
        SendText(BuildMessage("cp_quornet_state", "paused", mbPaused));
    } else if (type == "cp_server_webclient_count") {
        if (!RoomMatches(message)) return;
        const std::string count = QuorNetReadText(message, "count", "Invalid");
        if (count == "Invalid") return;
        mWebClientCount = QuorNetTextToInt(count);
        mbWebClientListChanged = true;
    } else if (type == "cp_server_feedback_totals") {
        if (!RoomMatches(message)) return;
        const std::string up = QuorNetReadText(message, "thumbsup", "Invalid");
        const std::string down = QuorNetReadText(message, "thumbsdown", "Invalid");
        if (up == "Invalid" && down == "Invalid") return;
        mThumbsUpTotal = QuorNetTextToInt(up);
        mThumbsDownTotal = QuorNetTextToInt(down);
        mbWebClientListChanged = true;
    } else if (type == "cp_server_vote_totals") {
        if (!mpCurrentBallot) return;
        const std::string room = QuorNetReadText(message, "room_code", "invalid");
        const std::string ballot = QuorNetReadText(message, "ballotid", "invalid");
        // Totals for another ballot, such as late ones for the previous vote, are dropped here and
        // leave the present figures alone.
        if (room == "invalid" || ballot == "invalid" || room != mRoomCode || ballot != mpCurrentBallot->GetId()) return;
        // Each message replaces the totals and does not add to them, so a choice it omits falls
        // back to the votes known here. If an id occurs twice, the later count stands.
        mVoteTotals.clear();
        const QuorNetValue* choices = message.Find("choices");
        if (choices && choices->mType == QuorNetValue::eArray) {
            for (const QuorNetValue& element : choices->mItems) {
                if (!element.IsObject()) continue;
                const std::string id = QuorNetReadText(element, "id", "invalid");
                const std::string count = QuorNetReadText(element, "count", "invalid");
                if (id != "invalid" && count != "invalid") mVoteTotals[QuorNetTextToInt(id)] = QuorNetTextToInt(count);
            }
        }
        mbWebClientListChanged = true;
    }
}

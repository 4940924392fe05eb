// OS layer: stream sockets on their own, against a loopback listener: name
// lookup, connect (done, refused, given up, cancelled, with no limit of its
// own under a leaping clock), whole sends and
// receives, the peer's close, a shutdown that frees a blocked receive, and
// the calls' answers to bad arguments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/socket.h"
#include "support/loopbacklistener.h"

namespace socket_test {

// A listener on the loopback address and the resolved address list of its port.
struct Loopback {
    explicit Loopback(int backlog) {
        mListener = loopback::Listen(backlog, mPort);
        if (mPort != 0) os::SocketLookup("127.0.0.1", std::to_string(mPort).c_str(), &mpAddresses);
    }
    ~Loopback() {
        os::SocketFreeAddresses(mpAddresses);
        if (mListener >= 0) close(mListener);
    }
    // A socket connected to the listener (kInvalidSocket when that failed).
    os::SocketFd Connect() const {
        long error = 0;
        const os::SocketFd fd = os::SocketOpenFor(mpAddresses, 0, &error);
        if (fd == os::kInvalidSocket) return fd;
        if (os::SocketConnectFor(fd, mpAddresses, 0, 10000, nullptr, nullptr)) return fd;
        os::SocketClose(fd);
        return os::kInvalidSocket;
    }
    int mListener = -1;
    int mPort = 0;
    os::SocketAddressList* mpAddresses = nullptr;
};

TEST(OsSockets, AConnectionCarriesBytesBothWaysAndSeesThePeersClose) {
    Loopback server(4);
    ASSERT_NE(server.mPort, 0);
    ASSERT_NE(server.mpAddresses, nullptr);
    EXPECT_GE(os::SocketAddressCount(server.mpAddresses), 1);
    const os::SocketFd client = server.Connect();
    ASSERT_NE(client, os::kInvalidSocket);
    const int peer = loopback::AcceptWithin(server.mListener, 10000);
    ASSERT_GE(peer, 0);

    // A send larger than one socket buffer goes out whole.
    std::vector<char> big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + 3);
    std::vector<char> got;
    std::thread reader([&] {
        char buffer[4096];
        while (got.size() < big.size()) {
            const ssize_t n = read(peer, buffer, sizeof buffer);
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
    });
    EXPECT_TRUE(os::SocketSendAll(client, big.data(), big.size()));
    reader.join();
    EXPECT_EQ(got, big);

    // The other way: what the peer writes, then 0 once it has closed.
    ASSERT_EQ(write(peer, "reply", 5), 5);
    std::string received;
    char buffer[16];
    while (received.size() < 5) {
        const long n = os::SocketReceive(client, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        received.append(buffer, size_t(n));
    }
    EXPECT_EQ(received, "reply");
    close(peer);
    EXPECT_EQ(os::SocketReceive(client, buffer, sizeof buffer), 0) << "the peer closed";
    os::SocketClose(client);
}

// Sending to a peer that has gone fails, and never raises SIGPIPE (which
// would end this program).
TEST(OsSockets, SendingToAPeerThatHasGoneFails) {
    Loopback server(4);
    const os::SocketFd client = server.Connect();
    ASSERT_NE(client, os::kInvalidSocket);
    const int peer = loopback::AcceptWithin(server.mListener, 10000);
    ASSERT_GE(peer, 0);
    close(peer);
    const std::vector<char> chunk(65536, 'x');
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i)
        failed = !os::SocketSendAll(client, chunk.data(), chunk.size());
    EXPECT_TRUE(failed);
    os::SocketClose(client);
}

// A port nobody listens on refuses; a listener whose queue is full takes no
// further connection, so a connect there ends by its time-out or as soon as
// its cancel test answers true.
TEST(OsSockets, ConnectFailsWhenRefusedGivenUpOrCancelled) {
    os::SocketAddressList* closed = nullptr;
    {
        Loopback gone(1);
        ASSERT_NE(gone.mPort, 0);
        ASSERT_EQ(os::SocketLookup("127.0.0.1", std::to_string(gone.mPort).c_str(), &closed), 0);
    }
    long error = 0;
    os::SocketFd fd = os::SocketOpenFor(closed, 0, &error);
    ASSERT_NE(fd, os::kInvalidSocket);
    EXPECT_FALSE(os::SocketConnectFor(fd, closed, 0, 10000, nullptr, nullptr)) << "refused";
    os::SocketClose(fd);
    os::SocketFreeAddresses(closed);

    // Backlog 0: the first connection fills the queue (it is never accepted).
    Loopback full(0);
    ASSERT_NE(full.mPort, 0);
    const os::SocketFd first = full.Connect();
    ASSERT_NE(first, os::kInvalidSocket);

    fd = os::SocketOpenFor(full.mpAddresses, 0, &error);
    ASSERT_NE(fd, os::kInvalidSocket);
    EXPECT_FALSE(os::SocketConnectFor(fd, full.mpAddresses, 0, 0, nullptr, nullptr)) << "given up at once";
    os::SocketClose(fd);

    fd = os::SocketOpenFor(full.mpAddresses, 0, &error);
    ASSERT_NE(fd, os::kInvalidSocket);
    int asked = 0;
    const auto cancel = [](void* user) {
        ++*static_cast<int*>(user);
        return true;
    };
    EXPECT_FALSE(os::SocketConnectFor(fd, full.mpAddresses, 0, 600000, cancel, &asked)) << "cancelled";
    EXPECT_EQ(asked, 1) << "the first answer ends the wait";
    EXPECT_EQ(fcntl(fd, F_GETFL, 0) & O_NONBLOCK, 0) << "blocking again";
    os::SocketClose(fd);
    os::SocketClose(first);
}

// A clock that leaps ten minutes at every reading.
std::atomic<int64_t> gLeapingNow{0};
int64_t LeapingClock() { return gLeapingNow.fetch_add(600000) + 600000; }

// Against a full queue the connect stays pending: a limit of 10 s ends it at
// the first turn on which the clock shows it passed, while no limit of its
// own leaves the attempt running however far the clock goes, until its
// cancel test answers true (here on the sixth turn).
TEST(OsSockets, AConnectWithoutALimitOfItsOwnOutlastsAnyClock) {
    Loopback full(0);
    ASSERT_NE(full.mPort, 0);
    const os::SocketFd first = full.Connect();
    ASSERT_NE(first, os::kInvalidSocket);
    os::SetSocketClockForTest(&LeapingClock);
    struct Case {
        const char* mpName;
        int mTimeoutMs;
        int mAsked;
    };
    for (const Case& c : {Case{"10 s", 10000, 1}, Case{"the system's own", os::kSystemConnectTimeout, 6}}) {
        long error = 0;
        const os::SocketFd fd = os::SocketOpenFor(full.mpAddresses, 0, &error);
        ASSERT_NE(fd, os::kInvalidSocket);
        int asked = 0;
        const auto cancel = [](void* user) { return ++*static_cast<int*>(user) == 6; };
        EXPECT_FALSE(os::SocketConnectFor(fd, full.mpAddresses, 0, c.mTimeoutMs, cancel, &asked)) << c.mpName;
        EXPECT_EQ(asked, c.mAsked) << c.mpName;
        os::SocketClose(fd);
    }
    os::SetSocketClockForTest(nullptr);
    os::SocketClose(first);
}

// A receive blocked in another thread returns once the socket is shut down.
TEST(OsSocketsThreads, ShutdownReleasesABlockedReceive) {
    Loopback server(4);
    const os::SocketFd client = server.Connect();
    ASSERT_NE(client, os::kInvalidSocket);
    const int peer = loopback::AcceptWithin(server.mListener, 10000);
    ASSERT_GE(peer, 0);
    long result = 1;
    std::thread receiver([&] {
        char buffer[8];
        result = os::SocketReceive(client, buffer, sizeof buffer);
    });
    os::SocketShutdown(client);
    receiver.join();
    EXPECT_LE(result, 0);
    os::SocketClose(client);
    close(peer);
}

TEST(OsSockets, BadArgumentsAreAnsweredWithoutASocket) {
    os::SocketAddressList* list = reinterpret_cast<os::SocketAddressList*>(1);
    EXPECT_NE(os::SocketLookup("127.0.0.1", "no-such-service-name", &list), 0);
    EXPECT_EQ(list, nullptr) << "no list on a failed lookup";
    ASSERT_EQ(os::SocketLookup("127.0.0.1", "80", &list), 0);
    ASSERT_NE(list, nullptr);

    struct Case {
        const char* mpName;
        const os::SocketAddressList* mpList;
        int mIndex;
    };
    for (const Case& c : {Case{"no list", nullptr, 0}, Case{"negative index", list, -1},
                          Case{"index past the list", list, os::SocketAddressCount(list)}}) {
        long error = 0;
        EXPECT_EQ(os::SocketOpenFor(c.mpList, c.mIndex, &error), os::kInvalidSocket) << c.mpName;
        EXPECT_EQ(error, EINVAL) << c.mpName;
        EXPECT_EQ(os::SocketOpenFor(c.mpList, c.mIndex, nullptr), os::kInvalidSocket) << c.mpName;
        EXPECT_FALSE(os::SocketConnectFor(0, c.mpList, c.mIndex, 0, nullptr, nullptr)) << c.mpName;
    }
    EXPECT_FALSE(os::SocketConnectFor(os::kInvalidSocket, list, 0, 0, nullptr, nullptr));
    EXPECT_EQ(os::SocketAddressCount(nullptr), 0);
    // Nothing to free, shut or close: each is ignored.
    os::SocketFreeAddresses(nullptr);
    os::SocketShutdown(os::kInvalidSocket);
    os::SocketClose(os::kInvalidSocket);
    os::SocketFreeAddresses(list);
}

}  // namespace socket_test

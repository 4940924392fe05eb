// OS layer: stream sockets over the POSIX socket interface.
#include "platform/os/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace os {

// Wraps a getaddrinfo result and drives stream sockets from it. A caller resolves a host with
// SocketLookup, walks the indexes below SocketAddressCount, and passes the same index to
// SocketOpenFor and SocketConnectFor, so that the socket's family matches the address. Sending and
// receiving then work on the bare descriptor. The list stays the caller's until
// SocketFreeAddresses, and a failed connect leaves the descriptor open for the caller to close.
struct SocketAddressList {
    addrinfo* mpFirst = nullptr;
};

namespace {

const addrinfo* AddressAt(const SocketAddressList* list, int index) {
    if (!list || index < 0) return nullptr;
    const addrinfo* at = list->mpFirst;
    for (int i = 0; at && i < index; ++i) at = at->ai_next;
    return at;
}

constexpr int kConnectSliceMs = 25;

// Set by tests while connects may wait in other threads.
std::atomic<int64_t (*)()> gClockMs{nullptr};

int64_t NowMs() {
    if (int64_t (*clock)() = gClockMs.load(std::memory_order_acquire)) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SetSocketClockForTest(int64_t (*nowMs)()) { gClockMs.store(nowMs, std::memory_order_release); }

int SocketLookup(const char* host, const char* service, SocketAddressList** out) {
    *out = nullptr;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    // A null host goes in as an empty string, since getaddrinfo reads a null node as this machine
    // itself.
    const int result = getaddrinfo(host ? host : "", service, &hints, &first);
    if (result != 0) return result;
    *out = new SocketAddressList{first};
    return 0;
}

int SocketAddressCount(const SocketAddressList* list) {
    int count = 0;
    for (const addrinfo* at = list ? list->mpFirst : nullptr; at; at = at->ai_next) ++count;
    return count;
}

void SocketFreeAddresses(SocketAddressList* list) {
    if (!list) return;
    if (list->mpFirst) freeaddrinfo(list->mpFirst);
    delete list;
}

SocketFd SocketOpenFor(const SocketAddressList* list, int index, long* error) {
    const addrinfo* at = AddressAt(list, index);
    if (!at) {
        if (error) *error = EINVAL;
        return kInvalidSocket;
    }
    // SOCK_CLOEXEC closes the descriptor on exec, so child programs do not inherit the connection.
    const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
        if (error) *error = errno;
        return kInvalidSocket;
    }
    return fd;
}

bool SocketConnectFor(SocketFd fd, const SocketAddressList* list, int index, int timeoutMs,
                      bool (*cancelled)(void* user), void* user) {
    const addrinfo* at = AddressAt(list, index);
    if (!at || fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking mode lets connect return at once with EINPROGRESS, so the loop can watch the
    // clock and the cancel callback.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    bool connected = connect(fd, at->ai_addr, at->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS) {
        const int64_t start = NowMs();
        for (;;) {
            if (cancelled && cancelled(user)) break;
            const int64_t elapsed = NowMs() - start;
            // The limit is tested between polls, so the wait can overrun by about one slice: with
            // 60 ms, the checks near 0, 25 and 50 pass and the one near 75 gives up. A limit of 0
            // gives up before the first poll.
            if (timeoutMs >= 0 && elapsed >= timeoutMs) break;
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = poll(&waiting, 1, kConnectSliceMs);
            if (ready < 0 && errno != EINTR) break;
            if (ready > 0) {
                int failure = 0;
                socklen_t length = sizeof failure;
                // A failed attempt makes the socket ready too; SO_ERROR tells it from a success.
                connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
                break;
            }
        }
    }
    fcntl(fd, F_SETFL, flags);
    return connected;
}

bool SocketSendAll(SocketFd fd, const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = send(fd, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // If the system takes 4 of 10 bytes, the next send starts at offset 4 with 6 left.
        sent += size_t(n);
    }
    return true;
}

long SocketReceive(SocketFd fd, void* buffer, size_t room) {
    for (;;) {
        const ssize_t n = recv(fd, buffer, room, 0);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

void SocketShutdown(SocketFd fd) {
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void SocketClose(SocketFd fd) {
    if (fd < 0) return;
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

}  // namespace os

// OS layer: blocking TCP stream sockets (name lookup, connect with a time-out,
// whole sends, receives, shutdown and close).
#pragma once

#include <cstddef>
#include <cstdint>

namespace os {

using SocketFd = int;
constexpr SocketFd kInvalidSocket = -1;

// The addresses a host and service resolve to, in the resolver's order.
struct SocketAddressList;

// Resolves host and service (a port number as text) for TCP over any family.
// Answers 0 and the list, or the resolver's error code and null.
int SocketLookup(const char* host, const char* service, SocketAddressList** out);
int SocketAddressCount(const SocketAddressList* list);
void SocketFreeAddresses(SocketAddressList* list);

// A socket of the family, type and protocol of address `index`; kInvalidSocket
// with the system's error in *error when none can be made.
SocketFd SocketOpenFor(const SocketAddressList* list, int index, long* error);
// A connect time-out that adds no limit of its own: the attempt lasts as
// long as the system's connect does (its SYN retries).
constexpr int kSystemConnectTimeout = -1;
// Connects to address `index`, giving up after timeoutMs (none below 0) or as
// soon as `cancelled` (asked every few tens of milliseconds, may be null)
// answers true. The socket is blocking again afterwards.
bool SocketConnectFor(SocketFd socket, const SocketAddressList* list, int index, int timeoutMs,
                      bool (*cancelled)(void* user), void* user);
// The clock a connect's wait reads on every turn, in milliseconds; null
// restores the steady clock.
// Test double's entry: the engine never calls this; tests put a clock that leaps in its place.
void SetSocketClockForTest(int64_t (*nowMs)());

// Sends every byte (retrying partial sends, never raising SIGPIPE); false
// when the connection failed before all were sent.
bool SocketSendAll(SocketFd socket, const void* data, size_t length);
// Receives up to `room` bytes, blocking: the count, 0 when the peer closed,
// below 0 on an error.
long SocketReceive(SocketFd socket, void* buffer, size_t room);
// Ends both directions, which releases a receive blocked in another thread.
void SocketShutdown(SocketFd socket);
// Shuts the socket down, then closes it; kInvalidSocket is ignored.
void SocketClose(SocketFd socket);

}  // namespace os

// The listening side the fake servers share: a TCP listener on the loopback
// address at a port the system picks, one accept that waits a little, and
// the wake that ends such waits when the server stops.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace loopback {

// A listener on 127.0.0.1 with `backlog`; `port` is set to the chosen port
// only when binding, listening and the address query all succeed.
inline int Listen(int backlog, int& port) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener, backlog) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return listener;
}

// Ends the listener's waits at once (an AcceptWithin under way returns -1
// without its wait); the listener still has to be closed.
inline void Wake(int listener) {
    if (listener >= 0) shutdown(listener, SHUT_RDWR);
}

// The next connection on `listener` when one arrives within `waitMs`; -1 when
// none did or the accept failed.
inline int AcceptWithin(int listener, int waitMs) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return -1;
    return accept(listener, nullptr, nullptr);
}

}  // namespace loopback

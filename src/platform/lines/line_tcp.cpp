// Socket set-up for the TCP lines.
#include "platform/lines/line_tcp.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/machine/machine.h"

namespace {

// A failure is ignored here: the connection still works, only with the delay left on.
void setNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Resolves host:port and runs attempt on each address until one succeeds.
template <typename Attempt>
int onFirstAddress(const char* host, const char* port, bool passive, char* error, int errorSize, Attempt attempt) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    // A failure comes back in rc rather than errno, so its text is taken from gai_strerror; no
    // list has been allocated then, so there is nothing to free.
    int rc = getaddrinfo(host, port, &hints, &found);
    if (rc != 0) {
        std::snprintf(error, errorSize, "%s:%s: %s", host, port, gai_strerror(rc));
        return -1;
    }
    int fd = -1, lastError = 0;
    // The first success ends the loop. A failed socket is closed and fd set back to -1, so a name
    // with an IPv6 and an IPv4 address gets the second tried when the first refuses.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (!attempt(fd, a)) {
            // Saved before close, which may overwrite errno.
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) std::snprintf(error, errorSize, "%s:%s: %s", host, port, std::strerror(lastError));
    return fd;
}

}  // namespace

int tcpListen(const char* host, const char* port, char* error, int errorSize) {
    // With AI_PASSIVE a null host would mean every interface; substituting loopback keeps the
    // listener local unless a host is named.
    const char* at = host && *host ? host : "127.0.0.1";
    return onFirstAddress(at, port, true, error, errorSize, [](int fd, addrinfo* a) {
        int on = 1;
        // Lets bind succeed while connections of an earlier run on this port are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        return bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0;
    });
}

int tcpLocalPort(int fd) {
    // Large enough for either address family; the family filled in decides which layout the port
    // is read from.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

int tcpAnswer(int listenFd) {
    int fd = -1;
    while (fd < 0 && !platformPendingSignal) {
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;  // a second at a time, so a signal is seen
        fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // An interrupted call or a caller who hung up before being accepted just resumes the wait;
        // other errors end it with -1.
        if (fd < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) break;
    }
    // Closed on failure and on a signal too, so listenFd must not be used after this call, whereas
    // tcpTakeCaller leaves it open for the next caller.
    close(listenFd);
    if (fd >= 0) setNoDelay(fd);
    return fd;
}

int tcpTakeCaller(int listenFd, char* from, int fromSize) {
    pollfd waiting{listenFd, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0) return -1;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the lines read with MSG_DONTWAIT
    setNoDelay(fd);
    // The question marks remain if the address can't be turned into text. The numeric flags avoid
    // a name lookup, which could hold up the program.
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                NI_NUMERICHOST | NI_NUMERICSERV);
    std::snprintf(from, fromSize, "%s:%s", host, port);
    return fd;
}

int tcpDial(const char* host, const char* port, char* error, int errorSize) {
    int fd = onFirstAddress(host, port, false, error, errorSize,
                            [](int s, addrinfo* a) { return connect(s, a->ai_addr, a->ai_addrlen) == 0; });
    if (fd >= 0) setNoDelay(fd);
    return fd;
}

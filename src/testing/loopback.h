// Test support: a listening socket on a loopback TCP port the system
// picks, for callers to dial and for lines that find their port taken; a
// port kept free for the program under test to listen on; and a caller on
// such a port: dialling it and reading what arrives.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

// A socket bound to a loopback port the system picks, its port in *port.
inline int boundLoopbackSocket(uint16_t* port, bool reusable) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (reusable) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    *port = ntohs(a.sin_port);
    return fd;
}

// The listening socket, its port in *port.
inline int loopbackListener(uint16_t* port) {
    int fd = boundLoopbackSocket(port, false);
    listen(fd, 1);
    return fd;
}

// A loopback port for the program under test to listen on, or for a call
// that finds nobody listening. A port picked and closed again could go to
// another test's socket before the program binds it; this one stays bound,
// with SO_REUSEADDR but not listening, for the rest of the test's process.
// The system then gives it to no other socket, while the program, which
// binds with SO_REUSEADDR too, may still listen on it.
inline uint16_t reservedLoopbackPort() {
    uint16_t port;
    boundLoopbackSocket(&port, true);
    return port;
}

// How long a caller waits for the program under test at most: a deadline
// for a program that hangs, long enough for a sanitizer build on a loaded
// machine (a program that answers ends the wait at once).
constexpr int callerPatienceMs = 20000;

// A caller dialling the port, tried every 10 ms while the program under
// test gets its socket ready; the connected socket, or -1.
inline int connectWithRetries(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callerPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        usleep(10000);
    }
    return -1;
}

// Reads until the text has arrived (true) or the peer closed or time ran out.
// The descriptor may be a socket or the master side of a pseudo-terminal.
inline bool readUntil(int fd, const std::string& text, std::string* got, int ms = callerPatienceMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got->find(text) == std::string::npos) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);  // a socket or a terminal
        if (n <= 0) return false;
        got->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

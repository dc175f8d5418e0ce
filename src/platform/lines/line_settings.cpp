// The lines RORIDAVO_COM1 ... RORIDAVO_COM4 ask for: reading a setting, and
// answering, dialling, inheriting or opening the line it names before the
// program starts.
#include "platform/lines/line_settings.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hardware/serial_hw.h"
#include "platform/lines/line_socket.h"
#include "platform/lines/line_tcp.h"
#include "platform/lines/line_tty.h"

namespace {

// ---------------------------------------------------------------------------
// Lines from the environment

void report(int com, const char* text) { std::fprintf(stderr, "RORIDAVO: COM%d: %s\r\n", com, text); }

// A TCP call, answered or dialled: telnet unless raw, with the offers.
LineSide* tcpLine(int com, int fd, const LineSetting& s, const char* error) {
    if (fd < 0) {
        if (*error) report(com, error);
        return nullptr;
    }
    return new SocketLine(fd, SocketLineOptions{s.telnet != 0, true, false});
}

LineSide* answerCall(int com, const LineSetting& s) {
    char error[256] = "";
    int listener = tcpListen(s.host, s.port, error, sizeof error);
    if (listener < 0) return tcpLine(com, -1, s, error);
    char text[320];
    std::snprintf(text, sizeof text, "waiting for a caller on %s:%d", *s.host ? s.host : "127.0.0.1",
                  tcpLocalPort(listener));
    report(com, text);
    int fd = tcpAnswer(listener);
    if (fd >= 0) report(com, "caller connected");
    return tcpLine(com, fd, s, "");
}

LineSide* dial(int com, const LineSetting& s) {
    char error[256] = "";
    return tcpLine(com, tcpDial(s.host, s.port, error, sizeof error), s, error);
}

// The host has negotiated on an inherited socket: no offers, no answers.
LineSide* inherit(int com, const LineSetting& s) {
    if (fcntl(s.fd, F_GETFD) < 0) {
        report(com, "the inherited descriptor is not open");
        return nullptr;
    }
    int type = 0;
    socklen_t length = sizeof type;
    bool socket = getsockopt(s.fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
    bool telnet = s.telnet < 0 ? socket : s.telnet == 1;
    return new SocketLine(s.fd, SocketLineOptions{telnet, false, true});
}

LineSide* openDevice(int com, const LineSetting& s) {
    char error[300];
    TtyLine* line = TtyLine::open(s.path, error, sizeof error);
    if (!line) report(com, error);
    return line;
}

LineSide* openLine(int com, const LineSetting& s) {
    switch (s.kind) {
        case LineSetting::listen: return answerCall(com, s);
        case LineSetting::connect: return dial(com, s);
        case LineSetting::inherited: return inherit(com, s);
        case LineSetting::tty: return openDevice(com, s);
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Parsing a setting

bool fail(char* error, int size, const char* what, const char* text) {
    std::snprintf(error, size, "%s: %s", what, text);
    return false;
}

bool copyText(char* to, size_t size, const char* from, size_t length) {
    if (length >= size) return false;
    std::memcpy(to, from, length);
    to[length] = 0;
    return true;
}

bool parseNumber(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// HOST:PORT (a host in brackets may hold colons); host optional.
bool parseAddress(const char* text, bool hostRequired, LineSetting* s) {
    const char* colon = std::strrchr(text, ':');
    const char* port = colon ? colon + 1 : text;
    if (!*port || (hostRequired && (!colon || colon == text))) return false;
    if (!copyText(s->port, sizeof s->port, port, std::strlen(port))) return false;
    if (!colon) return true;
    const char* host = text;
    size_t length = colon - text;
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        host++;
        length -= 2;
    }
    return copyText(s->host, sizeof s->host, host, length);
}

bool parseOption(const char* option, LineSetting* s) {
    if (!std::strcmp(option, "raw")) s->telnet = 0;
    else if (!std::strcmp(option, "telnet")) s->telnet = 1;
    else if (!std::strcmp(option, "uart=8250")) s->uart = UartKind::uart8250;
    else if (!std::strcmp(option, "uart=16450")) s->uart = UartKind::uart16450;
    else if (!std::strcmp(option, "uart=16550")) s->uart = UartKind::uart16550;
    else if (!std::strncmp(option, "irq=", 4)) return parseNumber(option + 4, 1, 15, &s->irq);
    else return false;
    return true;
}

bool parseLine(char* line, LineSetting* s) {
    char* colon = std::strchr(line, ':');
    if (!colon) return false;
    *colon = 0;
    const char* rest = colon + 1;
    if (!std::strcmp(line, "listen")) s->kind = LineSetting::listen;
    else if (!std::strcmp(line, "connect")) s->kind = LineSetting::connect;
    else if (!std::strcmp(line, "fd")) s->kind = LineSetting::inherited;
    else if (!std::strcmp(line, "tty")) s->kind = LineSetting::tty;
    else return false;
    switch (s->kind) {
        case LineSetting::listen: return parseAddress(rest, false, s);
        case LineSetting::connect: return parseAddress(rest, true, s);
        case LineSetting::inherited: return parseNumber(rest, 0, 65535, &s->fd);
        default: return *rest && copyText(s->path, sizeof s->path, rest, std::strlen(rest));
    }
}

}  // namespace

bool parseLineSetting(const char* text, LineSetting* out, char* error, int errorSize) {
    *out = LineSetting{};
    char buffer[512];
    if (!copyText(buffer, sizeof buffer, text, std::strlen(text))) return fail(error, errorSize, "too long", text);
    char* options = std::strchr(buffer, ',');
    if (options) *options++ = 0;
    if (!parseLine(buffer, out)) return fail(error, errorSize, "not a line setting", text);
    for (char* option = options; option;) {
        char* next = std::strchr(option, ',');
        if (next) *next++ = 0;
        if (!parseOption(option, out)) return fail(error, errorSize, "unknown option", option);
        option = next;
    }
    return true;
}

void serialHardwareInstall() {
    serialHardwareReset();
    for (int com = 1; com <= 4; com++) {
        char name[16];
        std::snprintf(name, sizeof name, "RORIDAVO_COM%d", com);
        const char* text = std::getenv(name);
        LineSetting s;
        char error[600];
        if (text && *text && !parseLineSetting(text, &s, error, sizeof error)) {
            report(com, error);
            s = LineSetting{};
        }
        serialCardFitOwned(com, openLine(com, s), s.uart, s.irq);
    }
    static bool atExit = false;
    if (!atExit) std::atexit(serialHardwareRelease);
    atExit = true;
}


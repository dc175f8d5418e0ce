// The lines RORIDAVO_COM1 ... RORIDAVO_COM4 ask for: reading a setting, and
// opening the line it names before the program starts, in two steps. The
// lines that need no caller (dialled, inherited, serial devices) and the
// listening sockets are opened before the terminal is taken, so a line
// that cannot be opened ends the run before anything is drawn; the wait for
// a listening line's caller then runs on the local screen, where the sysop
// can end it.
#include "platform/lines/line_settings.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/lines/line_socket.h"
#include "platform/lines/line_tcp.h"
#include "platform/lines/line_tty.h"
#include "platform/machine/machine.h"
#include "platform/machine/terminal_hold.h"
#include "platform/settings/values.h"
#include "platform/pc.h"

namespace {

// What each port's setting has become so far.
struct PortLine {
    LineSetting setting;
    const char* text = nullptr;  // the setting as the environment gives it
    int listener = -1;           // a listening line whose caller is still to come
    LineSide* line = nullptr;    // the opened line, handed to the card
    SocketLine* asking = nullptr;  // utf8=auto: a line whose caller's terminal is still to be found out
    char note[200] = "";         // why a line was left unopened
    bool probing = false;        // asking's terminal is asked for its cursor reports
};

PortLine ports[4];

// The line the host's drop file hands over, for the next linesOpen.
struct HandedLine {
    int com = 0;  // none
    int fd = -1;
    bool serialDevice = false;
    char source[64] = "";
};
HandedLine handed;
bool linesOpened = false;
bool ripCaller[4];

// ---------------------------------------------------------------------------
// Parsing a setting

bool fail(char* error, int size, const char* what, const char* text) {
    if (*text) std::snprintf(error, size, "%s: %s", what, text);
    else std::snprintf(error, size, "%s", what);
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
    if (!*text || *text == '+' || *text == '-' || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// A TCP port: a number from 1 to 65535, or a service name the system knows.
bool portValid(const char* port) {
    int number;
    if (*port >= '0' && *port <= '9') return parseNumber(port, 1, 65535, &number);
    return getservbyname(port, "tcp") != nullptr;
}

// HOST:PORT (a host in brackets may hold colons); host optional.
bool parseAddress(const char* text, bool hostRequired, LineSetting* s, char* error, int size) {
    const char* colon = std::strrchr(text, ':');
    const char* port = colon ? colon + 1 : text;
    if (hostRequired && (!colon || colon == text)) return fail(error, size, "no host (connect:HOST:PORT)", "");
    if (!*port) return fail(error, size, "no port", "");
    if (!portValid(port) || !copyText(s->port, sizeof s->port, port, std::strlen(port)))
        return fail(error, size, "not a port from 1 to 65535", port);
    if (!colon) return true;
    const char* host = text;
    size_t length = colon - text;
    if (length >= 2 && host[0] == '[' && host[length - 1] == ']') {
        host++;
        length -= 2;
    }
    if (!copyText(s->host, sizeof s->host, host, length)) return fail(error, size, "host name too long", "");
    return true;
}

// A known option with a wrong value is told as such, with the values it takes.
bool parseOption(const char* option, LineSetting* s, char* error, int size) {
    if (!std::strcmp(option, "raw")) s->telnet = 0;
    else if (!std::strcmp(option, "telnet")) s->telnet = 1;
    else if (!std::strcmp(option, "paced")) s->paced = true;
    else if (!std::strcmp(option, "utf8")) s->utf8 = true;
    else if (!std::strcmp(option, "utf8=auto")) s->utf8Auto = true;
    else if (!std::strncmp(option, "utf8=", 5)) return fail(error, size, "not a utf8 choice (utf8 or utf8=auto)", option + 5);
    else if (!std::strcmp(option, "boxes=ascii")) s->asciiBoxes = true;
    else if (!std::strncmp(option, "boxes=", 6)) return fail(error, size, "not a way to draw boxes (boxes=ascii)", option + 6);
    else if (!std::strcmp(option, "uart=8250")) s->uart = UartKind::uart8250;
    else if (!std::strcmp(option, "uart=16450")) s->uart = UartKind::uart16450;
    else if (!std::strcmp(option, "uart=16550")) s->uart = UartKind::uart16550;
    else if (!std::strncmp(option, "uart=", 5))
        return fail(error, size, "not a UART (uart=8250, 16450 or 16550)", option + 5);
    else if (!std::strncmp(option, "irq=", 4))
        return parseNumber(option + 4, 1, 15, &s->irq) ||
               fail(error, size, "not an IRQ from 1 to 15 (irq=N)", option + 4);
    else return fail(error, size, "unknown option (raw, telnet, paced, utf8, boxes=, uart=, irq=)", option);
    return true;
}

bool parseLine(char* line, LineSetting* s, char* error, int size) {
    const char* kinds = "not a line setting (listen:[HOST:]PORT, connect:HOST:PORT, fd:N or tty:PATH)";
    char* colon = std::strchr(line, ':');
    // Options alone, for a line the host hands over.
    char ignored[8];
    if (!colon && parseOption(line, s, ignored, sizeof ignored)) return true;
    if (!colon) return fail(error, size, kinds, "");
    *colon = 0;
    const char* rest = colon + 1;
    if (!std::strcmp(line, "listen")) s->kind = LineSetting::listen;
    else if (!std::strcmp(line, "connect")) s->kind = LineSetting::connect;
    else if (!std::strcmp(line, "fd")) s->kind = LineSetting::inherited;
    else if (!std::strcmp(line, "tty")) s->kind = LineSetting::tty;
    else return fail(error, size, kinds, "");
    switch (s->kind) {
        case LineSetting::listen: return parseAddress(rest, false, s, error, size);
        case LineSetting::connect: return parseAddress(rest, true, s, error, size);
        case LineSetting::inherited:
            return parseNumber(rest, 0, 65535, &s->fd) || fail(error, size, "not a descriptor number", rest);
        default:
            return (*rest && copyText(s->path, sizeof s->path, rest, std::strlen(rest))) ||
                   fail(error, size, "no device path", "");
    }
}

// ---------------------------------------------------------------------------
// Opening the lines

// The line for the sysop: the setting as given, then what went wrong.
void problemLine(int com, const char* cause, char* problem, int size) {
    std::snprintf(problem, size, "RORIDAVO_COM%d=\"%s\": %s", com, ports[com - 1].text, cause);
}

// A pipe or a file named as the caller's line holds no caller: the call
// would end at once, told as a lost carrier. A line a BBS hands over must
// be its caller's socket or terminal (strict): any other device is none.
bool holdsNoCaller(int fd, bool strict, char* why, int size) {
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISSOCK(st.st_mode) || isatty(fd)) return false;
    if (!strict && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return false;
    // Told to the caller too: over SSH, standard error is the client's.
    std::snprintf(why, size, "descriptor %d is %s, not the caller's terminal or socket: no caller can be reached on it%s",
                  fd, S_ISREG(st.st_mode) ? "a file" : S_ISFIFO(st.st_mode) ? "a pipe" : "no connection",
                  S_ISFIFO(st.st_mode) ? " (over SSH, connect with ssh -t for a terminal)" : "");
    return true;
}

// A socket that carries no caller: a datagram (UDP) socket, or one that
// listens for connections. The call on it would end at once, told as a
// caller who hung up. Null for any other.
const char* notACallersSocket(int fd, int type) {
    if (type == SOCK_DGRAM) return "a datagram (UDP) socket";
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening)
        return "a listening socket";
    return nullptr;
}

// An inherited socket: the host has negotiated on it, no offers, no
// answers. An inherited terminal (a pty from sshd, a getty's tty) is taken
// raw for the call: the caller's keys come one by one, unechoed, with no
// signals, and the PC's bytes go out as they are. A listening socket in
// an fd: setting is most often inetd's "wait" or systemd's Accept=no,
// which hand over the port rather than a caller.
LineSide* inherit(PortLine& p, bool fromSetting, char* error, int size) {
    const LineSetting& s = p.setting;
    if (fcntl(s.fd, F_GETFD) < 0) {
        std::snprintf(error, size, "descriptor %d is not open", s.fd);
        return nullptr;
    }
    if (holdsNoCaller(s.fd, false, error, size)) return nullptr;
    int type = 0;
    socklen_t length = sizeof type;
    bool socket = getsockopt(s.fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
    if (const char* what = socket ? notACallersSocket(s.fd, type) : nullptr) {
        bool listening = type != SOCK_DGRAM;
        std::snprintf(error, size, "descriptor %d is %s, not a caller's connection%s", s.fd, what,
                      fromSetting && listening ? " (nowait in inetd.conf, Accept=yes in a systemd socket unit)" : "");
        return nullptr;
    }
    bool terminal = !socket && isatty(s.fd);
    if (terminal && !terminalTakeRaw(s.fd, true)) {
        std::snprintf(error, size, "descriptor %d is a terminal that refuses raw mode: %s", s.fd, std::strerror(errno));
        return nullptr;
    }
    bool telnet = s.telnet < 0 ? socket : s.telnet == 1;
    SocketLineOptions options{telnet, false, true, s.paced, s.utf8, false, s.asciiBoxes};
    options.terminal = terminal;
    SocketLine* line = new SocketLine(s.fd, options);
    if (s.utf8Auto) p.asking = line;
    return line;
}

// A TCP call, answered or dialled: telnet unless raw, with the offers.
SocketLine* tcpLine(PortLine& p, int fd) {
    const LineSetting& s = p.setting;
    SocketLine* line =
        new SocketLine(fd, SocketLineOptions{s.telnet != 0, true, false, s.paced, s.utf8, s.utf8Auto, s.asciiBoxes});
    if (s.utf8Auto) p.asking = line;
    return line;
}

// utf8=auto: what each caller's terminal reads is found out before the
// door sends its first byte. A telnet client is asked through CHARSET;
// where that tells nothing, a terminal line (a pty from sshd) goes by the
// session's locale, and else the terminal is asked for its cursor
// reports. Each question waits a second at most; a line nothing tells
// keeps CP437.
constexpr int64_t answerMs = 1000;

bool charsetsPending() {
    for (PortLine& p : ports)
        if (p.asking && p.asking->charsetPending()) return true;
    return false;
}

bool probesPending() {
    for (PortLine& p : ports)
        if (p.asking && p.probing && !p.asking->probeAnswered()) return true;
    return false;
}

void waitWhile(bool (*pending)()) {
    int64_t until = machine()->nowMs() + answerMs;
    while (pending() && machine()->nowMs() < until) {
        int64_t now = machine()->nowMs();
        machine()->idle(now + 10 < until ? now + 10 : until);
        platformPumpSoon();
        platformTouch();  // the lines take in what came
    }
}

void logTerminal(int com, const char* what) {
    char text[340];
    std::snprintf(text, sizeof text, "COM%d: the caller's %s", com, what);
    programLog(text);
}

const char* kindText(TerminalKind kind) {
    switch (kind) {
        case TerminalKind::utf8: return "takes UTF-8";
        case TerminalKind::utf8WideBoxes: return "takes UTF-8 but draws box characters two columns wide: boxes in ASCII";
        case TerminalKind::bytes: return "reads bytes: CP437";
        default: return "did not say which characters it reads: CP437";
    }
}

// The session's locale, as sshd passes on the client's: which variable
// decided, and what it names.
TerminalKind sessionLocale(char* said, int size) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::snprintf(said, size, "%s=%s", name, value);
        break;
    }
    return localeTerminalKind(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

// What CHARSET or the locale told; false when the terminal is to be asked.
bool toldWithoutAsking(int com, PortLine& p) {
    char text[300];
    if (!p.asking->charsetUntold()) {
        logTerminal(com, p.asking->charsetUtf8() ? "client takes UTF-8 (telnet CHARSET)" : "client keeps CP437 (telnet CHARSET)");
        return true;
    }
    if (!p.asking->isTerminal()) return false;
    char said[200] = "";
    TerminalKind kind = sessionLocale(said, sizeof said);
    if (kind == TerminalKind::unknown) return false;
    p.asking->carryAs(kind);
    std::snprintf(text, sizeof text, "terminal %s (the session's locale, %s)", kindText(kind), said);
    logTerminal(com, text);
    return true;
}

void findTerminals() {
    waitWhile(charsetsPending);
    for (int com = 1; com <= 4; com++) {
        PortLine& p = ports[com - 1];
        if (!p.asking) continue;
        if (toldWithoutAsking(com, p)) {
            p.asking = nullptr;
            continue;
        }
        p.asking->probeStart();
        p.probing = true;
    }
    waitWhile(probesPending);
    for (int com = 1; com <= 4; com++) {
        PortLine& p = ports[com - 1];
        if (!p.asking) continue;
        char text[300];
        TerminalKind kind = p.asking->probeEnd();
        std::snprintf(text, sizeof text, "terminal %s (%s)", kindText(kind),
                      kind == TerminalKind::unknown ? "no cursor report within a second" : "its cursor reports");
        logTerminal(com, text);
        p.asking = nullptr;
        p.probing = false;
    }
}

// Opens one port's line; false with the cause in error.
bool openPort(PortLine& p, bool wanted, char* error, int size) {
    const LineSetting& s = p.setting;
    bool tcp = s.kind == LineSetting::listen || s.kind == LineSetting::connect;
    if (tcp && !wanted) {
        std::snprintf(p.note, sizeof p.note, "%s not %s: the drop file names no caller on this port", p.text,
                      s.kind == LineSetting::listen ? "answered" : "dialled");
        return true;
    }
    switch (s.kind) {
        case LineSetting::listen: p.listener = tcpListen(s.host, s.port, error, size); return p.listener >= 0;
        case LineSetting::connect: {
            int fd = tcpDial(s.host, s.port, error, size);
            if (fd >= 0) p.line = tcpLine(p, fd);
            return fd >= 0;
        }
        case LineSetting::inherited:
            p.line = inherit(p, true, error, size);
            if (!wanted) p.asking = nullptr;  // no caller of this call on it: nothing to ask
            return p.line != nullptr;
        case LineSetting::tty: {
            TtyLine* tty = TtyLine::open(s.path, error, size, s.paced);
            if (tty) tty->carryAs(s.utf8, s.asciiBoxes);
            p.line = tty;
            return tty != nullptr;
        }
        default:
            if (p.text) return fail(error, size, "options alone, but no drop file hands over a line on this port", "");
            return true;
    }
}

// The handed-over line, with the options of the port's setting. The sysop
// hears of a descriptor that is not there as the drop file's mistake.
bool openHandedLine(PortLine& p, char* problem, int size) {
    if (p.setting.kind != LineSetting::none) {
        std::snprintf(problem, size,
                      "%s hands over the caller's line (descriptor %d), but RORIDAVO_COM%d=\"%s\" names a line of "
                      "its own: leave it unset, or give options alone (e.g. paced)",
                      handed.source, handed.fd, handed.com, p.text);
        return false;
    }
    char error[300];
    p.setting.kind = handed.serialDevice ? LineSetting::tty : LineSetting::inherited;
    p.setting.fd = handed.fd;
    if (handed.serialDevice && p.setting.utf8Auto) {
        std::snprintf(problem, size,
                      "%s hands over a serial device (descriptor %d), but RORIDAVO_COM%d=\"%s\" asks for utf8=auto, "
                      "which asks a caller's terminal: give utf8 instead",
                      handed.source, handed.fd, handed.com, p.text);
        return false;
    }
    if (handed.serialDevice) {
        TtyLine* tty = TtyLine::adopt(handed.fd, error, sizeof error, p.setting.paced);
        if (tty) tty->carryAs(p.setting.utf8, p.setting.asciiBoxes);
        p.line = tty;
    } else if (!holdsNoCaller(handed.fd, true, error, sizeof error)) {
        p.line = inherit(p, false, error, sizeof error);
    }
    if (!p.line) std::snprintf(problem, size, "%s: %s (the caller's line the host hands over)", handed.source, error);
    return p.line != nullptr;
}

void closePorts() {
    for (PortLine& p : ports) {
        if (p.listener >= 0) close(p.listener);
        if (p.line) p.line->release();
        delete p.line;
        p = PortLine{};
    }
}

// A listening socket as the idle wait watches it.
struct ListenerSource final : IdleSource {
    int fd = -1;
    int pollFd() override { return fd; }
    void service(int64_t) override {}
};

// Ends the wait: Esc or Ctrl-C typed at the local keyboard.
bool waitCancelled() {
    while (keyboardWaiting()) {
        uint8_t code, scan;
        keyboardPop(&code, &scan);
        if (code == 27 || code == 3) return true;
    }
    return false;
}

// Waits on the local screen for the caller of one listening line; -1 when
// the sysop ended the wait.
int answer(int com, PortLine& p) {
    char text[320];
    std::snprintf(text, sizeof text, "COM%d: waiting for a caller on %s:%d (Esc or Ctrl-C ends the wait)", com,
                  *p.setting.host ? p.setting.host : "127.0.0.1", tcpLocalPort(p.listener));
    conWriteLine(text);
    programLog(text);
    ListenerSource source;
    source.fd = p.listener;
    machineAddSource(&source);
    int fd = -1;
    while (fd < 0) {
        platformTouch();  // takes in keys; a signal ends the program here
        if (waitCancelled()) break;
        fd = tcpTakeCaller(p.listener, text, sizeof text);
        if (fd < 0) machine()->idle(machine()->nowMs() + 1000);
    }
    machineRemoveSource(&source);
    close(p.listener);
    p.listener = -1;
    char connected[400];
    if (fd < 0) {
        std::snprintf(connected, sizeof connected, "COM%d: the wait for a caller was ended at the local keyboard", com);
        programLog(connected);
        return -1;
    }
    std::snprintf(connected, sizeof connected, "COM%d: caller connected from %s", com, text);
    conWriteLine(connected);
    programLog(connected);
    return fd;
}

}  // namespace

bool lineHoldsNoCaller(int fd, char* why, int size) { return holdsNoCaller(fd, false, why, size); }

bool parseLineSetting(const char* text, LineSetting* out, char* error, int errorSize) {
    *out = LineSetting{};
    for (const char* c = text; *c; c++)
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') return fail(error, errorSize, "stray space", "");
    char buffer[512];
    if (!copyText(buffer, sizeof buffer, text, std::strlen(text))) return fail(error, errorSize, "too long", "");
    char* options = std::strchr(buffer, ',');
    if (options) *options++ = 0;
    if (!parseLine(buffer, out, error, errorSize)) return false;
    for (char* option = options; option;) {
        char* next = std::strchr(option, ',');
        if (next) *next++ = 0;
        if (!parseOption(option, out, error, errorSize)) return false;
        option = next;
    }
    // utf8 says the caller reads UTF-8, utf8=auto lets the client say: one
    // or the other.
    if (out->utf8 && out->utf8Auto) return fail(error, errorSize, "utf8 and utf8=auto both given: give one", "");
    if (out->utf8Auto && out->kind == LineSetting::tty)
        return fail(error, errorSize, "utf8=auto asks a caller's terminal, not a serial device (give utf8 instead)", "");
    return true;
}

bool parseLineOptions(const char* text, LineSetting* out, char* error, int errorSize) {
    *out = LineSetting{};
    char buffer[512];
    if (!copyText(buffer, sizeof buffer, text, std::strlen(text))) return fail(error, errorSize, "too long", "");
    for (char* option = buffer; option;) {
        char* next = std::strchr(option, ',');
        if (next) *next++ = 0;
        if (!parseOption(option, out, error, errorSize)) return false;
        option = next;
    }
    return true;
}

bool linesOpen(const bool wanted[4], char* problem, int problemSize) {
    closePorts();
    linesOpened = true;
    for (int com = 1; com <= 4; com++) {
        PortLine& p = ports[com - 1];
        p.text = lineSettingGiven(com);
        char error[400];
        if (p.text && !parseLineSetting(p.text, &p.setting, error, sizeof error)) {
            problemLine(com, error, problem, problemSize);
            closePorts();
            return false;
        }
        if (ripCaller[com - 1]) p.setting.utf8 = p.setting.utf8Auto = p.setting.asciiBoxes = false;
        bool opened;
        if (handed.com == com) {
            opened = openHandedLine(p, problem, problemSize);
        } else {
            opened = openPort(p, wanted[com - 1], error, sizeof error);
            if (!opened) problemLine(com, error, problem, problemSize);
        }
        if (!opened) {
            closePorts();
            return false;
        }
    }
    return true;
}

void linesHandOver(int com, int fd, bool serialDevice, const char* source) {
    handed = HandedLine{};
    if (com < 1 || com > 4) return;
    handed.com = com;
    handed.fd = fd;
    handed.serialDevice = serialDevice;
    std::snprintf(handed.source, sizeof handed.source, "%s", source);
}

void linesForRipCaller(int com) {
    if (com >= 1 && com <= 4) ripCaller[com - 1] = true;
}

const char* linesNote(int com) { return com >= 1 && com <= 4 ? ports[com - 1].note : ""; }

void linesFitCards() {
    if (!linesOpened) {
        const bool all[4] = {true, true, true, true};
        char problem[600];
        if (!linesOpen(all, problem, sizeof problem)) programTell(problem);
    }
    hardwareReset();
    for (int com = 1; com <= 4; com++) {
        PortLine& p = ports[com - 1];
        serialCardFitOwned(com, p.line, p.setting.uart, p.setting.irq);
        p.line = nullptr;  // the card's now
    }
    linesOpened = false;
    static bool atExit = false;
    if (!atExit) std::atexit(serialHardwareRelease);
    atExit = true;
}

bool linesAnswerCalls() {
    bool anyAnswered = false;
    for (int com = 1; com <= 4; com++) {
        PortLine& p = ports[com - 1];
        if (p.listener < 0) continue;
        int fd = answer(com, p);
        if (fd < 0) return false;
        serialCardFitOwned(com, tcpLine(p, fd), p.setting.uart, p.setting.irq);
        anyAnswered = true;
    }
    findTerminals();
    if (anyAnswered) {
        // The program starts on a clear screen, as it would without a wait.
        conClearWindow();
    }
    return true;
}

// The serial cards on the PC's bus: which ports each answers, the IRQ
// line each drives (cards on the same IRQ share it, as on the ISA bus), and
// the lines the environment asks for.
#include "platform/serial_hw.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/line_socket.h"
#include "platform/line_tcp.h"
#include "platform/line_tty.h"
#include "platform/machine.h"
#include "platform/pic.h"

namespace {

// Indexed by COM number minus one, like cardIrqs and cards, so COM3 is entry 2: base 3E8h, IRQ 4.
constexpr uint16_t cardBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int cardIrqs[4] = {4, 3, 4, 3};

struct Card;

// The card as the idle wait sees it: its line's descriptor and deadlines.
struct CardSource final : IdleSource {
    // Set by serialCardFit before the source is handed to the machine. The methods below follow it
    // without a check, so a source must not be added while this is still null.
    Card* card = nullptr;
    int pollFd() override;
    short pollEvents() override;
    void service(int64_t nowMs) override;
    int64_t nextEventMs() override;
};

struct Card {
    bool fitted = false;
    int irq = 0;
    Uart uart;
    CardSource source;
    // Deleted by serialHardwareReset. A line passed straight to serialCardFit stays the caller's
    // and is not recorded here.
    LineSide* owned = nullptr;  // a line made from the environment
};

Card cards[4];
// Shared by the cards that have no line, so that uart.line() can be followed on a fitted card
// without a null check.
EmptyLine nothingAttached;
// Keeps the lines from being released twice, since both serialHardwareRelease and
// serialHardwareReset let them go. A reset clears it for the next run.
bool released = false;

// The level of every IRQ line a card drives: high while any card on it
// has its interrupt output active and let through by OUT2.
void updateIrqLines() {
    // Levels are gathered over all cards before a line is driven. With COM1 and COM3 both on IRQ
    // 4, setting the line card by card would let a quiet COM3 drop the level COM1 is holding up.
    bool used[16] = {}, level[16] = {};
    for (Card& c : cards) {
        if (!c.fitted) continue;
        used[c.irq] = true;
        if (c.uart.irqLine()) level[c.irq] = true;
    }
    for (int irq = 0; irq < 16; irq++)
        if (used[irq]) picSetLine(irq, level[irq]);
}

Card* cardAt(uint16_t port) {
    // A card takes eight ports from its base: 3FDh falls in 3F8h-3FFh, so COM1 answers, and port &
    // 7 then picks register 5.
    for (int i = 0; i < 4; i++)
        if (cards[i].fitted && port >= cardBases[i] && port < cardBases[i] + 8) return &cards[i];
    return nullptr;
}

int CardSource::pollFd() { return card->uart.line()->pollFd(); }
short CardSource::pollEvents() { return card->uart.line()->pollEvents(); }
int64_t CardSource::nextEventMs() { return card->uart.nextEventMs(); }

void CardSource::service(int64_t nowMs) {
    if (card->uart.service(nowMs)) updateIrqLines();
}

// ---------------------------------------------------------------------------
// Lines from the environment

void report(int com, const char* text) { std::fprintf(stderr, "RORIDAVO: COM%d: %s\r\n", com, text); }

// A TCP call, answered or dialled: telnet unless raw, with the offers.
LineSide* tcpLine(int com, int fd, const LineSetting& s, const char* error) {
    // An empty error text means failure without a message, which is what answerCall passes once
    // listening has succeeded but no call was taken.
    if (fd < 0) {
        if (*error) report(com, error);
        return nullptr;
    }
    // Both -1 (not stated) and 1 give telnet here; just the raw option, 0, turns it off.
    return new SocketLine(fd, SocketLineOptions{s.telnet != 0, true, false});
}

LineSide* answerCall(int com, const LineSetting& s) {
    char error[256] = "";
    int listener = tcpListen(s.host, s.port, error, sizeof error);
    if (listener < 0) return tcpLine(com, -1, s, error);
    char text[320];
    // The port shown is asked of the listening socket instead of being copied from the setting.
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
    // F_GETFD changes nothing and fails on a number that is not an open descriptor, so a wrong
    // fd:N is caught before a line is built on it.
    if (fcntl(s.fd, F_GETFD) < 0) {
        report(com, "the inherited descriptor is not open");
        return nullptr;
    }
    int type = 0;
    socklen_t length = sizeof type;
    // SO_TYPE can be read from sockets only, so success tells a socket from a terminal. That
    // decides telnet unless the raw or telnet option was given.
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
        // No setting gives no line; serialCardFit turns the null into nothingAttached.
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
    // Text that just fills the field is refused too, because the closing zero needs a byte: the
    // 16-byte port holds at most 15 characters.
    if (length >= size) return false;
    std::memcpy(to, from, length);
    to[length] = 0;
    return true;
}

bool parseNumber(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Refuses empty text and trailing characters such as "5x". A number too large for long is
    // clamped by strtol and then fails the range check.
    if (!*text || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

// HOST:PORT (a host in brackets may hold colons); host optional.
bool parseAddress(const char* text, bool hostRequired, LineSetting* s) {
    // The last colon splits off the port, so "[::1]:2323" gives port "2323" and, with the brackets
    // stripped below, host "::1".
    const char* colon = std::strrchr(text, ':');
    const char* port = colon ? colon + 1 : text;
    // With a host required, both "2323" and ":2323" fail; a listen setting accepts either and
    // leaves the host empty.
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
    // Cuts the text in place at the first colon, so the caller must pass a writable copy:
    // "listen:[::1]:2323" leaves "[::1]:2323" for parseAddress.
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
    // "fd:7,raw,irq=5" becomes "fd:7", "raw" and "irq=5", and later options override earlier ones.
    // A trailing comma yields an empty option, which is refused.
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

// ---------------------------------------------------------------------------
// Fitting cards

void serialCardRemove(int com) {
    if (com < 1 || com > 4 || !cards[com - 1].fitted) return;
    Card& c = cards[com - 1];
    machineRemoveSource(&c.source);
    c.fitted = false;
    // The line is lowered by hand because updateIrqLines skips an IRQ with no fitted card. The
    // call after it raises the line again if another card on it is still asking.
    picSetLine(c.irq, false);
    updateIrqLines();
}

void serialCardFit(int com, LineSide* line, UartKind kind, int irq) {
    if (com < 1 || com > 4) return;
    serialCardRemove(com);
    Card& c = cards[com - 1];
    c.fitted = true;
    c.irq = irq ? irq : cardIrqs[com - 1];
    // The UART gets its line before the source is added, since the source's methods reach the line
    // through it.
    c.uart.reset(kind, line ? line : &nothingAttached);
    c.source.card = &c;
    machineAddSource(&c.source);
    updateIrqLines();
}

void serialHardwareReset() {
    for (int com = 1; com <= 4; com++) {
        Card& c = cards[com - 1];
        // The order matters: the line is released while it still exists, then the card leaves the
        // machine's idle wait, and only then is the line deleted.
        if (c.owned && !released) c.owned->release();
        serialCardRemove(com);
        delete c.owned;
        c.owned = nullptr;
    }
    picReset();
    interruptsReset();
    released = false;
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
            // A failed parse may have filled in some fields, so the setting is cleared and the
            // port gets a default card with nothing attached.
            s = LineSetting{};
        }
        // Ports are opened in turn, so a listen line on COM1 holds up COM2 until its caller has
        // come.
        cards[com - 1].owned = openLine(com, s);
        serialCardFit(com, cards[com - 1].owned, s.uart, s.irq);
    }
    static bool atExit = false;
    // Registered once per process, however often the hardware is installed.
    if (!atExit) std::atexit(serialHardwareRelease);
    atExit = true;
}

void serialHardwareRelease() {
    if (released) return;
    released = true;
    // Covers lines lent through serialCardFit as well as the owned ones.
    for (Card& c : cards)
        if (c.fitted) c.uart.line()->release();
}

bool serialPortRead(uint16_t port, uint8_t* value, bool* quiet) {
    Card* c = cardAt(port);
    if (!c) return false;
    *value = c->uart.read(port & 7, quiet);
    // Reading a UART register can clear an interrupt condition, so the IRQ level is worked out
    // again after reads as well as writes.
    updateIrqLines();
    return true;
}

bool serialPortWrite(uint16_t port, uint8_t value) {
    Card* c = cardAt(port);
    if (!c) return false;
    c->uart.write(port & 7, value);
    updateIrqLines();
    return true;
}

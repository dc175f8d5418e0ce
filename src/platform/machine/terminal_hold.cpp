// The held terminals: a fixed table of descriptors with their settings as
// found and as the program runs them. A signal handler walks it, so an
// entry is filled in whole before it is marked in use.
#include "platform/machine/terminal_hold.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>

namespace {

struct HeldTerminal {
    volatile sig_atomic_t inUse;
    int fd;
    bool callersLine;
    termios found;  // the settings to put back
    termios raw;    // the settings the program runs it with
};

// The console and one caller's line on each of the four ports.
constexpr int mostHeld = 5;
HeldTerminal held[mostHeld];

HeldTerminal* find(int fd) {
    for (HeldTerminal& h : held)
        if (h.inUse && h.fd == fd) return &h;
    return nullptr;
}

}  // namespace

bool terminalTakeRaw(int fd, bool callersLine) {
    if (find(fd)) return true;
    HeldTerminal* slot = nullptr;
    for (HeldTerminal& h : held)
        if (!h.inUse) slot = &h;
    termios found;
    if (!slot || tcgetattr(fd, &found) != 0) return false;
    termios raw = found;
    cfmakeraw(&raw);  // also no ISIG (Ctrl-C is a key) and no OPOST
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSADRAIN, &raw) != 0) return false;
    slot->fd = fd;
    slot->callersLine = callersLine;
    slot->found = found;
    slot->raw = raw;
    slot->inUse = 1;
    return true;
}

bool terminalHeld(int fd) { return find(fd) != nullptr; }

void terminalGiveBack(int fd) {
    HeldTerminal* h = find(fd);
    if (!h) return;
    h->inUse = 0;
    tcsetattr(fd, TCSADRAIN, &h->found);
}

void terminalForget(int fd) {
    if (HeldTerminal* h = find(fd)) h->inUse = 0;
}

void terminalsGiveBackForNow() {
    for (HeldTerminal& h : held)
        if (h.inUse) tcsetattr(h.fd, TCSANOW, &h.found);
}

void terminalsTakeAgain() {
    for (HeldTerminal& h : held)
        if (h.inUse) tcsetattr(h.fd, TCSANOW, &h.raw);
}

bool terminalsCallerHungUp() {
    for (HeldTerminal& h : held) {
        if (!h.inUse || !h.callersLine) continue;
        pollfd p{h.fd, 0, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return true;
    }
    return false;
}

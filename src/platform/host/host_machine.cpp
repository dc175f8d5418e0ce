// The host machine. The clock is the local wall clock. With a terminal,
// the screen model is drawn on it in batches (only what changed, one write
// each) and its keys are decoded into BIOS keys; waiting blocks in poll(2)
// on the keyboard and the other input sources, so a program sitting at a
// prompt costs next to nothing. The terminal runs raw while the program
// does and is put back as it was on every way out, including signals.
#include "platform/host/host_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/host/keydecode.h"
#include "platform/machine/machine.h"
#include "platform/machine/terminal_hold.h"
#include "platform/settings/values.h"
#include "platform/dos/kept_names.h"
#include "platform/dos/program_log.h"
#include "platform/dos/runtime.h"
#include "platform/dos/screen.h"
#include "platform/host/terminal_view.h"

// Last: its capability macros would otherwise reach into the headers above.
#include <term.h>

namespace {

// While the program is busy, new output shows up at least this often.
constexpr int64_t drawIntervalMs = 30;
// An idle wait ends at least this often, so that a step of the wall clock
// cannot stretch one.
constexpr int64_t longestWaitMs = 1000;
// Waits shorter than this spin on the clock: going to sleep and waking
// again can cost that much on a busy machine, more than a character time
// at 57600 bits/s and up.
constexpr int64_t shortestSleepUs = 200;
// What the terminal needs back at the end: its default colours, automatic
// margins and a visible cursor.
constexpr char resetBytes[] = "\x1b[0m\x1b[?7h\x1b[?25h";

struct HostConsole {
    bool onTerminal;           // drawing on stdout, keys from stdin
    bool inputOpen;            // stdin has not ended or hung up
    bool outputLost;           // writing to the terminal failed: no more drawing
    bool rawMode;              // the terminal is held raw (terminal_hold)
    bool restored;
    int colours;               // from terminfo; -1 when not known
    int wakeRead = -1, wakeWrite = -1;  // the signal handler's self-pipe
    bool dirty;                // drawn again in full (a new size)
    uint32_t drawnChanges;     // the screen model's change count when last drawn
    int64_t lastDrawMs, lastInputMs;    // monotonic clock
    int64_t wallOffsetUs;      // local wall-clock time minus the monotonic clock
    int64_t resyncAtUs;        // when the offset is looked up again (monotonic)
    TerminalView view;
    std::string out;
    // Made when the terminal is taken: its table of sequences costs more than
    // all the rest of a headless start.
    std::optional<KeyDecoder> keys;
};

HostConsole host;
volatile sig_atomic_t terminalResized = 0;  // SIGWINCH came: draw it all again
ScreenModel hostScreen;

// The wall clock's distance from the monotonic one, looked up once a
// second: the time between comes from the monotonic clock alone, one read
// per touch point. A step of the wall clock shows within a second.
int64_t wallOffsetUs(int64_t monoUs) {
    if (monoUs >= host.resyncAtUs) {
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        tm local;
        localtime_r(&t.tv_sec, &local);
        int64_t wallUs = (static_cast<int64_t>(t.tv_sec) + local.tm_gmtoff) * 1000000 + t.tv_nsec / 1000;
        host.wallOffsetUs = wallUs - hostMonotonicUs();
        host.resyncAtUs = monoUs + 1000000;
    }
    return host.wallOffsetUs;
}

void writeAll(const char* p, size_t n) {
    while (n > 0 && !host.outputLost) {
        ssize_t w = write(STDOUT_FILENO, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};
            poll(&out, 1, 100);
        } else if (!(w < 0 && errno == EINTR)) {
            host.outputLost = true;  // the terminal is gone
        }
    }
}

void appendCursorRow(std::string* out, int row) {
    char move[24];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    out->append(move);
}

bool terminalWanted() {
    const char* forced = settingValue(Setting::console);
    if (forced && std::strcmp(forced, "tty") == 0) return true;
    if (forced && std::strcmp(forced, "none") == 0) return false;
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}


bool hasString(const char* s) { return s && s != reinterpret_cast<const char*>(-1); }

void teachKey(const char* capability, uint8_t code, uint8_t scan) {
    const char* s = tigetstr(capability);
    if (hasString(s)) host.keys->addSequence(s, code, scan);
}

// terminfo knows what this terminal sends for its keys, and its colours. A
// terminal of fewer than 8 colours gets bold and reverse instead.
void readTerminfo() {
    int error = 0;
    host.colours = -1;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return;
    host.colours = tigetnum("colors");
    host.view.monochrome = host.colours < 8;
    char name[8];
    for (int i = 0; i < 10; i++) {
        std::snprintf(name, sizeof name, "kf%d", i + 1);
        teachKey(name, 0, static_cast<uint8_t>(59 + i));   // F1-F10
        std::snprintf(name, sizeof name, "kf%d", i + 13);
        teachKey(name, 0, static_cast<uint8_t>(84 + i));   // Shift+F1-F10
        std::snprintf(name, sizeof name, "kf%d", i + 25);
        teachKey(name, 0, static_cast<uint8_t>(94 + i));   // Ctrl+F1-F10
    }
    const struct {
        const char* capability;
        uint8_t scan;
    } keypad[] = {{"kf11", 133}, {"kf12", 134}, {"khome", 71}, {"kcuu1", 72}, {"kpp", 73}, {"kcub1", 75},
                  {"kcuf1", 77}, {"kend", 79},  {"kcud1", 80}, {"knp", 81},   {"kich1", 82}, {"kdch1", 83}};
    for (const auto& k : keypad) teachKey(k.capability, 0, k.scan);
    teachKey("kbs", 8, 0);  // a one-byte Backspace (DEL or ^H) is known already
}

void enterRawMode() { host.rawMode = terminalTakeRaw(STDIN_FILENO); }

// The terminal's size as the view needs it.
void takeTerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        terminalViewResize(&host.view, size.ws_col, size.ws_row);
    else
        terminalViewResize(&host.view, 0, 0);
}

// A new size: the whole terminal is cleared and drawn again at once.
void redrawResized() {
    terminalResized = 0;
    takeTerminalSize();
    host.out.assign("\x1b[0m\x1b[?7l\x1b[2J");
    writeAll(host.out.data(), host.out.size());
    host.dirty = true;
}

// Scrolls what the terminal showed into its scrollback, then starts at
// the top left with automatic margins off.
void clearTerminal() {
    takeTerminalSize();
    int rows = host.view.rows > 0 ? host.view.rows : screenRows;
    std::string& out = host.out;
    out.assign("\x1b[0m\x1b[?7l");
    appendCursorRow(&out, rows);
    out.append(static_cast<size_t>(rows), '\n');
    out.append("\x1b[H");
    writeAll(out.data(), out.size());
    host.view.cursorX = host.view.cursorY = -1;  // placed by the first update
    host.view.attr = -1;
}

// Puts the terminal back and leaves its cursor on the line after the
// PC's cursor row, so the last screen stays above the shell's prompt.
void restoreTerminal() {
    if (host.restored) return;
    host.restored = true;
    if (host.onTerminal) {
        host.out.assign(resetBytes);
        appendCursorRow(&host.out, terminalViewRowOf(&host.view, hostScreen.cursorY));
        host.out.append("\r\n");
        writeAll(host.out.data(), host.out.size());
    }
    if (host.rawMode) terminalGiveBack(STDIN_FILENO);
}

// A second signal while the first waits to be acted on: the program is not
// getting to its end, so the terminals (the console's and a caller's) are
// put back from here (tcsetattr and write are async-signal-safe) and the
// process ends. A stop puts them back the same way.
void restoreFromHandler() {
    terminalsGiveBackForNow();
    if (host.onTerminal && !host.restored) {
        ssize_t ignored = write(STDOUT_FILENO, resetBytes, sizeof resetBytes - 1);
        ignored = write(STDOUT_FILENO, "\r\n", 2);
        (void)ignored;
    }
}

void onSignal(int sig) {
    int savedErrno = errno;
    // The caller's terminal hung up (sshd closed the session): the kernel's
    // SIGHUP is the carrier lost, which the line reports as such.
    if (sig == SIGHUP && terminalsCallerHungUp()) {
        errno = savedErrno;
        return;
    }
    if (platformPendingSignal) {
        restoreFromHandler();
        _exit(128 + sig);
    }
    platformPendingSignal = sig;
    char wake = 1;
    ssize_t ignored = write(host.wakeWrite, &wake, 1);  // ends a poll running in any thread
    (void)ignored;
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    terminalResized = 1;
    char wake = 1;
    ssize_t ignored = write(host.wakeWrite, &wake, 1);
    (void)ignored;
    errno = savedErrno;
}

// Continued after a stop (kill -STOP, or a job of the shell's stopped and
// brought back with fg): the shell has had the terminal in between and
// left it line by line with echo, and may have drawn on it. So it is
// taken raw again (with a caller's terminal on a line) and drawn all
// again, as after a new size.
void takeTerminalAgain() {
    terminalsTakeAgain();
    terminalResized = 1;
    char wake = 1;
    ssize_t ignored = write(host.wakeWrite, &wake, 1);
    (void)ignored;
}

void onContinue(int) {
    int savedErrno = errno;
    takeTerminalAgain();
    errno = savedErrno;
}

// Stopped from outside (kill -TSTP, a shell's job control): the terminal
// goes back as the program found it before the stop, so that a shell that
// does not put back its own settings is not left raw. Then the stop takes
// effect, and the program goes on from here once continued. Where no one
// could continue it, the stop is not made and it goes on at once.
void onStop(int sig) {
    int savedErrno = errno;
    restoreFromHandler();
    struct sigaction own {}, plain {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, &own);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(sig);
    sigaction(sig, &own, nullptr);
    takeTerminalAgain();
    errno = savedErrno;
}

void installSignals() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        host.wakeRead = fds[0];
        host.wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;  // ignored by whoever started us (nohup): stays so
        sigaction(sig, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
    struct sigaction continued = resize;
    continued.sa_handler = onContinue;
    sigaction(SIGCONT, &continued, nullptr);
    struct sigaction stopped = resize, before {};
    stopped.sa_handler = onStop;
    sigaction(SIGTSTP, nullptr, &before);
    if (before.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stopped, nullptr);
}

void drainWakePipe() {
    char buffer[16];
    while (read(host.wakeRead, buffer, sizeof buffer) > 0) {
    }
}

void pushKeys(const DecodedKey* keys, int count) {
    for (int i = 0; i < count; i++) keyboardPush(keys[i].code, keys[i].scan);
}

// Reads whatever the keyboard has sent, without blocking and without
// changing the descriptor's flags (it is shared with the shell).
void readInput(int64_t mono) {
    host.lastInputMs = mono;
    while (host.onTerminal && host.inputOpen) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, 0) <= 0) return;
        if (!(in.revents & POLLIN)) {
            host.inputOpen = false;  // hung up or closed: no more keys
            return;
        }
        uint8_t bytes[256];
        ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            host.inputOpen = false;
            return;
        }
        DecodedKey keys[KeyDecoder::maxKeysPerCall];
        for (ssize_t i = 0; i < n; i++) pushKeys(keys, host.keys->feed(bytes[i], mono, keys));
        if (n < static_cast<ssize_t>(sizeof bytes)) return;
    }
}

struct HostMachine final : Machine {
    int64_t nowUs() override {
        int64_t mono = hostMonotonicUs();
        return mono + wallOffsetUs(mono);
    }
    int64_t nowMs() override { return nowUs() / 1000; }
    // Touch points in between see the card registers as they are; the
    // lines and the keyboard are brought up to date this often.
    int64_t pumpIntervalUs() override { return 50; }

    void pump() override { pumpAt(platformTouchUs() - host.wallOffsetUs); }

    void pumpAt(int64_t monoUs) {
        int64_t mono = monoUs / 1000;
        // Between waits the keyboard is looked at once a millisecond at
        // most: the program touches the platform on every character.
        if (mono != host.lastInputMs) readInput(mono);
        DecodedKey keys[KeyDecoder::maxKeysPerCall];
        if (host.keys) pushKeys(keys, host.keys->tick(mono, keys));
        machineServiceSources(monoUs + host.wallOffsetUs);
        if (terminalResized && host.onTerminal && !host.outputLost) redrawResized();
        bool changed = host.dirty || hostScreen.changes != host.drawnChanges;
        if (changed && mono - host.lastDrawMs >= drawIntervalMs) present();
    }

    void idle(int64_t untilMs) override { idleUs(untilMs * 1000); }

    void idleUs(int64_t untilUs) override {
        present();
        if (!platformPendingSignal) waitForInput(untilUs);
        int64_t mono = hostMonotonicUs();
        readInput(mono / 1000);
        pumpAt(mono);
    }

    void present() override {
        host.dirty = false;
        host.drawnChanges = hostScreen.changes;
        host.lastDrawMs = hostMonotonicUs() / 1000;
        if (!host.onTerminal) return;
        host.out.clear();
        terminalViewUpdate(&host.view, hostScreen, &host.out);
        writeAll(host.out.data(), host.out.size());
    }

    bool graphicsAdapter() override { return !host.onTerminal || host.colours >= 8; }

    [[noreturn]] void finish(int exitCode) override {
        present();
        restoreTerminal();
        // What the sysop must hear of, below the last screen.
        if (host.onTerminal)
            for (int i = 0; i < programWarningCount(); i++) std::fprintf(stderr, "roridavo: %s\n", programWarning(i));
        std::fflush(nullptr);
        keptNamesSave();  // the run's new answers, once, with the terminal already back
        // Ended by a signal: the parent is to see that signal. One that came
        // while some other ending was under way (the caller-log line
        // written, the line being released) leaves that ending's code.
        int sig = platformEndingSignal;
        if (sig) {
            signal(sig, SIG_DFL);
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            sigprocmask(SIG_UNBLOCK, &only, nullptr);
            raise(sig);
            exitCode = 128 + sig;
        }
        _exit(exitCode);
    }

    // Blocks until input can be read, a source is ready, a signal came, or
    // untilUs (or the end of a lone Esc's pause) is reached. A wait shorter
    // than a system call's own latency (a paced line's next byte at high
    // speed) spins on the clock instead.
    void waitForInput(int64_t untilUs) {
        int64_t timeout = untilUs - nowUs();
        if (host.keys && host.keys->deadline() != INT64_MAX) {
            int64_t escLeft = (host.keys->deadline() - hostMonotonicUs() / 1000) * 1000;
            if (escLeft < timeout) timeout = escLeft;
        }
        if (timeout <= 0) return;
        if (timeout < shortestSleepUs) {
            for (int64_t end = hostMonotonicUs() + timeout; hostMonotonicUs() < end;) {
            }
            return;
        }
        if (timeout > longestWaitMs * 1000) timeout = longestWaitMs * 1000;
        pollfd fds[2 + 8];
        int n = 0;
        fds[n++] = pollfd{host.wakeRead, POLLIN, 0};
        if (host.onTerminal && host.inputOpen) fds[n++] = pollfd{STDIN_FILENO, POLLIN, 0};
        for (int i = 0; i < machineSourceCount() && n < 10; i++) {
            IdleSource* source = machineSource(i);
            if (source->pollFd() >= 0) fds[n++] = pollfd{source->pollFd(), source->pollEvents(), 0};
        }
        timespec wait{static_cast<time_t>(timeout / 1000000), static_cast<long>(timeout % 1000000 * 1000)};
        ppoll(fds, static_cast<nfds_t>(n), &wait, nullptr);
        if (fds[0].revents & POLLIN) drainWakePipe();
    }

    void start() {
        // Waits end when asked to, not up to 50 µs later: a paced line's
        // bytes are a few tens of microseconds apart at the highest speeds.
        prctl(PR_SET_TIMERSLACK, 1UL);
        host.onTerminal = terminalWanted();
        host.inputOpen = host.onTerminal;
        terminalViewForget(&host.view);
        installSignals();
        if (!host.onTerminal) {
            if (!settingValue(Setting::console))
                std::fprintf(stderr, "roridavo: standard input and output are not both a terminal: running headless "
                                     "(no local screen, no local keys; RORIDAVO_CONSOLE=none says it is meant)\n");
            return;
        }
        if (!host.keys) host.keys.emplace();
        readTerminfo();
        enterRawMode();
        clearTerminal();
        present();
    }
};

HostMachine hostMachine;

}  // namespace

void hostInstallMachine() {
    machineInstall(&hostMachine);
    dosInstall(&hostScreen);  // resets the screen model
    keptNamesTurnOn();        // the real machine keeps lookups' answers in big directories across runs
}

void hostTakeTerminal() { hostMachine.start(); }

bool hostConsoleWanted() { return terminalWanted(); }

bool hostTerminalDrawable(char* problem, int size) {
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) return true;  // not known here: taken for ANSI
    const char* term = std::getenv("TERM");
    const char* cup = tigetstr("cup");
    const char* why = nullptr;
    if (!hasString(cup)) why = "cannot place its cursor (no cursor addressing in its terminfo entry)";
    else if (std::strncmp(cup, "\x1b[", 2) != 0) why = "does not take the ANSI cursor moves the screen is drawn with";
    if (!why) return true;
    std::snprintf(problem, size,
                  "TERM=%s: this terminal %s, so the local screen cannot be drawn; use one that can (xterm, tmux, "
                  "linux) or RORIDAVO_CONSOLE=none",
                  term ? term : "", why);
    return false;
}

void hostInstall() {
    hostInstallMachine();
    hostTakeTerminal();
}

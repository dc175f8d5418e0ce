// Figures for a caller on loopback TCP, each beside its yardstick measured
// in the same run. The program side runs in this process on the host
// machine (no console) with the real serial driver and door input and
// output; the caller is a thread on the other end of a telnet line that the
// program dials (RORIDAVO_COM1=connect:...). One figure per run:
//
//   roridavo_bench idle [UART]              CPU share and wake-ups at the prompt
//   roridavo_bench echo UART SPEED [menu]   key to echo, p50 and p99, beside a
//                                           plain loopback echo; with menu, a
//                                           whole menu follows each echo
//   roridavo_bench display [paced]          a 1 MB plain display file, beside a
//                                           plain loopback sender of the same
//                                           bytes; paced: a short file on a
//                                           paced line at 2400
//
// UART is 8250, 16450 or 16550; SPEED the caller's speed from the drop file
// (the divisor the driver programs).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/callinfo.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "platform/hardware/serial_hw.h"
#include "platform/lines/line_settings.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_tcp.h"
#include "platform/pc.h"
#include "screens/display.h"
#include "serial/com.h"

namespace {

constexpr double idleSeconds = 10.0;
constexpr int echoSamples = 1000;
constexpr size_t displayLine = 80;
constexpr size_t displayBytes = ((1 << 20) + displayLine - 1) / displayLine * displayLine;  // 1 MB in whole lines
constexpr size_t pacedBytes = 1200;  // five seconds at 240 characters a second
// The display is shown this many times, and its yardstick run as often; the
// median and the best of each are printed, since a shared machine's speed
// swings from one moment to the next.
constexpr int displayPasses = 7;
constexpr char endOfEchoes = 0x04;
constexpr char endOfMenu = 0x05;
constexpr char programReady = 0x06;  // the port is set up: keys from now on are heard

double monotonicSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct ThreadUsage {
    double cpuSeconds;
    long wakeUps;  // voluntary context switches: each a wait that blocked
};

ThreadUsage threadUsage() {
    rusage u;
    getrusage(RUSAGE_THREAD, &u);
    double cpu = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    return ThreadUsage{cpu, u.ru_nvcsw};
}

bool readByte(int fd, char* byte) {
    for (;;) {
        ssize_t n = recv(fd, byte, 1, 0);
        if (n == 1) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

void sendByte(int fd, char byte) { send(fd, &byte, 1, MSG_NOSIGNAL); }

// The p-th percentile of round trips, in milliseconds.
double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    size_t at = static_cast<size_t>(p / 100.0 * (samples.size() - 1) + 0.5);
    return samples[at] * 1000.0;
}

// Sends each key and waits for it to come back (and, with a menu, for the
// rest that follows it).
std::vector<double> roundTrips(int fd, int count, bool menu) {
    std::vector<double> samples;
    for (int i = 0; i < count; i++) {
        char key = static_cast<char>('a' + i % 26), back = 0;
        double start = monotonicSeconds();
        sendByte(fd, key);
        while (readByte(fd, &back) && back != key) {
        }
        samples.push_back(monotonicSeconds() - start);
        char rest[4096];
        for (ssize_t n; menu && (n = recv(fd, rest, sizeof rest, 0)) > 0 && rest[n - 1] != endOfMenu;) {
        }
        usleep(200);  // a typist's keys come apart
    }
    return samples;
}

// A connected pair of loopback sockets: the caller's end and the far end.
struct LoopbackPair {
    int near = -1, far = -1;
};

LoopbackPair loopbackPair() {
    char error[256];
    int listener = tcpListen("127.0.0.1", "0", error, sizeof error);
    std::string port = std::to_string(tcpLocalPort(listener));
    LoopbackPair p;
    std::thread answer([&] { p.far = tcpAnswer(listener); });
    p.near = tcpDial("127.0.0.1", port.c_str(), error, sizeof error);
    answer.join();
    return p;
}

// The yardstick of the echo: a plain echo over loopback TCP, one thread
// each side.
std::vector<double> plainEchoRoundTrips(int count) {
    LoopbackPair p = loopbackPair();
    std::thread echo([fd = p.far] {
        char byte;
        while (readByte(fd, &byte)) sendByte(fd, byte);
        close(fd);
    });
    std::vector<double> samples = roundTrips(p.near, count, false);
    close(p.near);
    echo.join();
    return samples;
}

// The yardstick of the display: a plain sender of the same bytes in 4 KB
// writes to a reader on loopback TCP. Megabytes a second.
double plainSenderRate(size_t bytes) {
    LoopbackPair p = loopbackPair();
    std::string chunk(4096, 'x');
    double start = monotonicSeconds();
    std::thread sender([&] {
        for (size_t sent = 0; sent < bytes;) {
            ssize_t n = send(p.far, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += n;
        }
    });
    char buffer[65536];
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = recv(p.near, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += n;
    }
    double seconds = monotonicSeconds() - start;
    sender.join();
    close(p.near);
    close(p.far);
    return got / seconds / (1 << 20);
}

enum class Mode { idle, echo, display };

struct Caller {
    Mode mode = Mode::idle;
    bool menu = false;
    size_t displayBytes = 0;  // in all passes
    int listener = -1;
    std::thread thread;
    std::vector<double> echoes;
    std::atomic<double> lastByteAt{0};
    std::atomic<size_t> displayReceived{0};
    std::atomic<bool> done{false};
    std::atomic<bool> programDone{false};  // the caller hangs up only then
};

// The caller: reads the telnet offers, then does what the figure needs.
void callerRuns(Caller* c) {
    int fd = tcpAnswer(c->listener);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char byte;
    // The telnet offers, then the program's word that its port is set up
    // (setting up a port clears its receiver, so a key sent before is lost).
    while (readByte(fd, &byte) && byte != programReady) {
    }
    if (c->mode == Mode::idle) {
        usleep(static_cast<useconds_t>(idleSeconds * 1e6));
        sendByte(fd, endOfEchoes);  // ends the idle wait
        readByte(fd, &byte);
    } else if (c->mode == Mode::echo) {
        c->echoes = roundTrips(fd, echoSamples, c->menu);
        sendByte(fd, endOfEchoes);
        while (readByte(fd, &byte) && byte != endOfEchoes) {
        }
    } else {
        sendByte(fd, endOfEchoes);  // the program starts the display
        char buffer[65536];
        while (c->displayReceived < c->displayBytes) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            double now = monotonicSeconds();
            c->lastByteAt = now;  // before the count: who sees the count sees its time
            c->displayReceived += n;
        }
    }
    c->done = true;
    while (!c->programDone) usleep(1000);
    close(fd);
}

void echoKey(uint8_t key) {
    char text[2] = {static_cast<char>(key), 0};
    doorWrite(Text255(text));
}

// What the command loop writes after a letter: a whole built-in menu.
void writeMenu() {
    doorNewLine();
    doorWriteLine(Text255(">>>>>>>> MOSSGATE Door Extension <<<<<<<<"));
    for (char letter = 'A'; letter <= 'X'; letter += 2) {
        char line[100];
        std::snprintf(line, sizeof line, "<%c> Games ................. Entry        <%c> Mail .................. Entry",
                      letter, letter + 1);
        doorWriteLine(Text255(line));
    }
    doorWriteLine(Text255("Time left: 20 minutes"));
    char prompt[32];
    std::snprintf(prompt, sizeof prompt, "ENTER COMMAND - [A B Q G]? %c", endOfMenu);
    doorWrite(Text255(prompt));
}

// A plain display file of 80-column lines.
void writeDisplayFile(const std::string& path, size_t bytes) {
    std::ofstream f(path, std::ios::binary);
    std::string line = std::string(displayLine - 2, 'x') + "\r\n";
    for (size_t written = 0; written < bytes; written += line.size())
        f << (bytes - written < line.size() ? line.substr(line.size() - (bytes - written)) : line);
}

void openCallersPort(int speed) {
    callInfo = CallInfo{};
    callInfo.comPort = 1;
    callInfo.baudRate = speed;
    callInfo.portSpeed = speed;
    callInfo.remoteActive = true;
    ComInit();
    ComSetUp(callInfo.comPort, portSpeedForCall(), nullptr);
}

int usage() {
    std::fprintf(stderr, "usage: roridavo_bench idle [UART] | echo UART SPEED [menu] | display [paced]\n");
    return 2;
}

bool knownUart(const std::string& u) { return u == "8250" || u == "16450" || u == "16550"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string what = argv[1];
    Caller caller;
    std::string uart = "16550", options;
    int speed = 38400;
    if (what == "idle") {
        caller.mode = Mode::idle;
        if (argc > 2) uart = argv[2];
    } else if (what == "echo" && argc >= 4) {
        caller.mode = Mode::echo;
        uart = argv[2];
        speed = std::atoi(argv[3]);
        caller.menu = argc > 4 && std::string(argv[4]) == "menu";
    } else if (what == "display") {
        caller.mode = Mode::display;
        if (argc > 2 && std::string(argv[2]) == "paced") {
            options = ",paced";
            speed = 2400;
        }
    } else {
        return usage();
    }
    if (!knownUart(uart) || speed <= 0) return usage();
    bool paced = !options.empty();
    int passes = paced ? 1 : displayPasses;
    size_t fileBytes = paced ? pacedBytes : displayBytes;
    caller.displayBytes = fileBytes * passes;

    // The yardsticks first, while nothing else runs.
    std::vector<double> plainEchoes;
    std::vector<double> plainRates;
    if (caller.mode == Mode::echo) plainEchoes = plainEchoRoundTrips(echoSamples);
    for (int i = 0; caller.mode == Mode::display && !paced && i < passes; i++)
        plainRates.push_back(plainSenderRate(displayBytes));

    setenv("RORIDAVO_CONSOLE", "none", 1);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("roridavo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    writeDisplayFile((dir / "BENCH.BBS").string(), fileBytes);

    char error[256];
    caller.listener = tcpListen("127.0.0.1", "0", error, sizeof error);
    if (caller.listener < 0) {
        std::fprintf(stderr, "bench: %s\n", error);
        return 1;
    }
    std::string setting =
        "connect:127.0.0.1:" + std::to_string(tcpLocalPort(caller.listener)) + ",uart=" + uart + options;
    setenv("RORIDAVO_COM1", setting.c_str(), 1);
    caller.thread = std::thread(callerRuns, &caller);

    hostInstall();
    linesFitCards();
    openCallersPort(speed);
    echoKey(programReady);

    if (caller.mode == Mode::idle) {
        ThreadUsage before = threadUsage();
        double start = monotonicSeconds();
        echoKey(waitKey());
        double seconds = monotonicSeconds() - start;
        ThreadUsage after = threadUsage();
        std::printf("  idle at the prompt (%s)           %.3f %% of a core, %.1f wake-ups/s (over %.1f s)\n",
                    uart.c_str(), 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds,
                    (after.wakeUps - before.wakeUps) / seconds, seconds);
    } else if (caller.mode == Mode::echo) {
        uint8_t key;
        while ((key = waitKey()) != endOfEchoes) {
            echoKey(key);
            if (caller.menu) writeMenu();
        }
        echoKey(key);
        while (!caller.done) conDelay(1);
        double p99 = percentile(caller.echoes, 99), plain99 = percentile(plainEchoes, 99);
        std::printf("  key to echo %-5s %6d %-6s   p50 %.3f ms, p99 %.3f ms   plain echo p50 %.3f, p99 %.3f ms   "
                    "p99 %.2f x\n",
                    uart.c_str(), speed, caller.menu ? "menu" : "prompt", percentile(caller.echoes, 50), p99,
                    percentile(plainEchoes, 50), plain99, p99 / plain99);
    } else {
        waitKey();
        doorOutput.pagingEnabled = false;
        std::vector<double> rates, cpuPerByte;
        for (int pass = 0; pass < passes; pass++) {
            ThreadUsage before = threadUsage();
            double start = monotonicSeconds();
            showDisplayFile(Text255("BENCH"));
            cpuPerByte.push_back((threadUsage().cpuSeconds - before.cpuSeconds) / fileBytes);
            // The program waits on: the last of it goes out.
            while (caller.displayReceived < fileBytes * (pass + 1) && !caller.done) conDelay(1);
            rates.push_back(fileBytes / (caller.lastByteAt - start));
        }
        std::sort(rates.begin(), rates.end());
        std::sort(cpuPerByte.begin(), cpuPerByte.end());
        std::sort(plainRates.begin(), plainRates.end());
        if (paced)
            std::printf("  display, paced at 2400          %.1f characters/s (%zu bytes; the line's rate 240, %+.1f %%)\n",
                        rates[0], fileBytes, (rates[0] / 240.0 - 1) * 100);
        else
            std::printf("  1 MB display file               median %.1f MB/s, best %.1f (%.0f ns of the program's CPU a "
                        "character at best)   plain loopback sender median %.0f, best %.0f MB/s\n",
                        rates[passes / 2] / (1 << 20), rates.back() / (1 << 20), cpuPerByte[0] * 1e9,
                        plainRates[passes / 2], plainRates.back());
    }
    std::fflush(stdout);
    caller.programDone = true;
    caller.thread.join();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    serialHardwareRelease();
    halt(0);
}

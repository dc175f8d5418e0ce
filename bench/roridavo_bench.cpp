// Figures for a caller on loopback TCP: what waiting at the prompt costs,
// how long a key takes to come back as its echo, and how fast a plain
// display file reaches the caller. The program side runs in this process
// on the host machine (no console) with the real serial driver and door
// input and output; the caller is a thread on the other end of a telnet
// line that the program dials (RORIDAVO_COM1=connect:...).
//
//   roridavo_bench [8250|16450|16550]    the card's UART, 16550 by default
//
// With a 16550 the driver runs the FIFO at a trigger level of 8, so a single
// key reaches it through the character time-out, four character times
// after it came (about 1 ms at 38400); the other kinds show the cost of
// the platform alone.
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
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/callinfo.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_tcp.h"
#include "platform/pc.h"
#include "platform/hardware/serial_hw.h"
#include "platform/lines/line_settings.h"
#include "screens/display.h"
#include "serial/com.h"

namespace {

constexpr double idleSeconds = 10.0;
constexpr int echoSamples = 2000;
constexpr size_t displayLine = 80;
constexpr size_t displayBytes = ((1 << 20) + displayLine - 1) / displayLine * displayLine;  // 1 MB in whole lines
constexpr char endOfEchoes = 0x04;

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
    std::sort(samples.begin(), samples.end());
    size_t at = static_cast<size_t>(p / 100.0 * (samples.size() - 1) + 0.5);
    return samples[at] * 1000.0;
}

// Sends each key and waits for it to come back.
std::vector<double> roundTrips(int fd, int count) {
    std::vector<double> samples;
    for (int i = 0; i < count; i++) {
        char key = static_cast<char>('a' + i % 26), back = 0;
        double start = monotonicSeconds();
        sendByte(fd, key);
        while (readByte(fd, &back) && back != key) {
        }
        samples.push_back(monotonicSeconds() - start);
        usleep(200);  // a typist's keys come apart
    }
    return samples;
}

// The yardstick: a plain echo over loopback TCP, one thread each side.
std::vector<double> plainEchoRoundTrips(int count) {
    char error[256];
    int listener = tcpListen("127.0.0.1", "0", error, sizeof error);
    std::string port = std::to_string(tcpLocalPort(listener));
    std::thread echo([listener] {
        int fd = tcpAnswer(listener);
        char byte;
        while (readByte(fd, &byte)) sendByte(fd, byte);
        close(fd);
    });
    int fd = tcpDial("127.0.0.1", port.c_str(), error, sizeof error);
    std::vector<double> samples = roundTrips(fd, count);
    close(fd);
    echo.join();
    return samples;
}

struct Caller {
    int listener = -1;
    std::thread thread;
    std::vector<double> echoes;
    std::atomic<double> lastByteAt{0};
    std::atomic<size_t> displayReceived{0};
    std::atomic<bool> done{false};
};

// The caller: reads the telnet offers, stays silent through the idle
// figure, types the keys of the echo figure, then takes the display file.
void callerRuns(Caller* c) {
    int fd = tcpAnswer(c->listener);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char byte;
    for (int i = 0; i < 15; i++) readByte(fd, &byte);
    usleep(static_cast<useconds_t>(idleSeconds * 1e6));
    sendByte(fd, 'x');  // ends the idle wait
    readByte(fd, &byte);
    c->echoes = roundTrips(fd, echoSamples);
    sendByte(fd, endOfEchoes);
    while (readByte(fd, &byte) && byte != endOfEchoes) {
    }
    char buffer[65536];
    while (c->displayReceived < displayBytes) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        c->displayReceived += n;
        c->lastByteAt = monotonicSeconds();
    }
    c->done = true;
    close(fd);
}

void echoKey(uint8_t key) {
    char text[2] = {static_cast<char>(key), 0};
    doorWrite(Text255(text));
}

// A 1 MB plain display file of 80-column lines.
void writeDisplayFile(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    std::string line = std::string(displayLine - 2, 'x') + "\r\n";
    for (size_t written = 0; written < displayBytes; written += line.size()) f << line;
}

void openCallersPort() {
    callInfo = CallInfo{};
    callInfo.comPort = 1;
    callInfo.baudRate = 38400;
    callInfo.portSpeed = 38400;
    callInfo.remoteActive = true;
    ComInit();
    ComSetUp(callInfo.comPort, portSpeedForCall(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::string uart = argc > 1 ? argv[1] : "16550";
    if (uart != "8250" && uart != "16450" && uart != "16550") {
        std::fprintf(stderr, "usage: roridavo_bench [8250|16450|16550]\n");
        return 2;
    }
    setenv("RORIDAVO_CONSOLE", "none", 1);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("roridavo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    writeDisplayFile((dir / "BENCH.BBS").string());

    Caller caller;
    char error[256];
    caller.listener = tcpListen("127.0.0.1", "0", error, sizeof error);
    if (caller.listener < 0) {
        std::fprintf(stderr, "bench: %s\n", error);
        return 1;
    }
    std::string setting = "connect:127.0.0.1:" + std::to_string(tcpLocalPort(caller.listener)) + ",uart=" + uart;
    setenv("RORIDAVO_COM1", setting.c_str(), 1);
    caller.thread = std::thread(callerRuns, &caller);

    hostInstall();
    serialHardwareInstall();
    openCallersPort();

    ThreadUsage before = threadUsage();
    double idleStart = monotonicSeconds();
    uint8_t key = waitKey();
    double idleTime = monotonicSeconds() - idleStart;
    ThreadUsage after = threadUsage();
    echoKey(key);

    while ((key = waitKey()) != endOfEchoes) echoKey(key);
    echoKey(key);

    doorOutput.pagingEnabled = false;
    double displayStart = monotonicSeconds();
    showDisplayFile(Text255("BENCH"));
    while (!caller.done) conDelay(1);  // the program waits on: the last of it goes out
    caller.thread.join();
    double displayTime = caller.lastByteAt - displayStart;

    std::vector<double> plain = plainEchoRoundTrips(echoSamples);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);

    std::printf("RORIDAVO bench: a telnet caller on loopback TCP, COM1 a %s at 38400\n", uart.c_str());
    std::printf("  idle at the prompt   %.3f %% of a core, %.1f wake-ups/s (over %.1f s)\n",
                100.0 * (after.cpuSeconds - before.cpuSeconds) / idleTime, (after.wakeUps - before.wakeUps) / idleTime,
                idleTime);
    std::printf("  key to echo          p50 %.3f ms, p99 %.3f ms (%d keys)\n", percentile(caller.echoes, 50),
                percentile(caller.echoes, 99), echoSamples);
    std::printf("  plain loopback echo  p50 %.3f ms, p99 %.3f ms\n", percentile(plain, 50), percentile(plain, 99));
    std::printf("  1 MB display file    %.2f MB/s (%zu bytes in %.2f s)\n",
                caller.displayReceived / displayTime / (1 << 20), caller.displayReceived.load(), displayTime);
    std::fflush(stdout);
    serialHardwareRelease();
    halt(0);
}

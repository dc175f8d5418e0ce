// Figures for the built program as a caller on a real TCP connection gets
// it: a 1 MB menu screen on a network line with the local console on a
// pseudo-terminal drained at full speed (the median of interleaved passes
// beside a plain loopback sender of the same bytes, and the program's CPU
// time per character); on a paced line, the rate of its output (a menu screen) and of its
// input (keys typed ahead at the prompt, timed to the echo of the last
// one, less the 16550's time-out of four character times that hands over
// the last few) at each speed, beside the line's own rate; and the same
// through telnet to a client that leaves the line in text mode (it
// answers no offer), with screens of 78- and 18-column lines, where every
// byte the card sends still takes its character time.
//   roridavo_program_bench PROGRAM display
//   roridavo_program_bench PROGRAM paced [SPEED...]
//   roridavo_program_bench PROGRAM paced-text [SPEED...]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace {

namespace fs = std::filesystem;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A loopback port for the program to listen on, kept bound by the bench
// so that no other socket takes it first.
int freePort() { return reservedLoopbackPort(); }

int dial(int port, double patience) {
    double until = now() + patience;
    while (now() < until) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        close(fd);
        usleep(2000);
    }
    return -1;
}

// A node for a caller on COM1 at the speed: the menu screen is dots
// between two marks (~) in lines of that many columns, paging off
// (Ctrl-B), so that nothing stops it.
void writeNode(const fs::path& dir, int speed, size_t screenBytes, size_t columns = 78) {
    fs::create_directories(dir);
    std::ofstream(dir / "MGDOREXT.MNU", std::ios::binary) << "Games,10,,GAMES\r\n";
    time_t t = time(nullptr);
    tm local;
    localtime_r(&t, &local);
    int logon = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + 86400 - 30) % 86400;
    std::string s = std::to_string(speed);
    std::vector<std::string> lines = {"1", "ANN SMITH", "", "Ann", s, "1", "", "", ".\\", "FALSE", "10", "", "",
                                      "20", std::to_string(logon), "0", "", "", "TRUE", s};
    std::ofstream drop(dir / "MGDOORS.DAT", std::ios::binary);
    for (const std::string& line : lines) drop << line << "\r\n";
    std::string screen = "\x02";
    std::string body = "~" + std::string(screenBytes - 2, '.') + "~";
    for (size_t i = 0; i < body.size(); i += columns) screen += body.substr(i, columns) + "\r\n";
    std::ofstream(dir / "DREXT10.BBS", std::ios::binary) << screen;
}

struct Rates {
    double output = 0, input = 0;
};

// Reads from the caller's socket until the text has come (false on a
// time-out); each mark's time of arrival is noted.
bool readUntil(int fd, const std::string& text, std::string* got, double patience, std::vector<double>* marks) {
    double until = now() + patience;
    while (got->find(text) == std::string::npos) {
        double left = until - now();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        double at = now();
        for (ssize_t i = 0; i < n; i++)
            if (buffer[i] == '~' && marks) marks->push_back(at);
        got->append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// On a raw line, or through telnet in text mode (textColumns: the screen's
// line length, 0 for raw), as the wire's bytes arrive.
Rates pacedRates(const std::string& program, int speed, size_t textColumns = 0) {
    double cps = speed / 10.0;
    size_t bytes = static_cast<size_t>(cps * 3);  // three seconds each way
    if (bytes < 60) bytes = 60;
    fs::path dir = fs::temp_directory_path() / ("roridavo-program-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    writeNode(dir, speed, bytes, textColumns ? textColumns : 78);
    int port = freePort();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::string line = "listen:" + std::to_string(port) + (textColumns ? ",paced" : ",raw,paced");
        setenv("RORIDAVO_COM1", line.c_str(), 1);
        setenv("RORIDAVO_CONSOLE", "none", 1);
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Rates r;
    int fd = dial(port, 5);
    std::string got;
    std::vector<double> xs;
    double patience = bytes / cps * 2 + 10;
    if (fd >= 0 && readUntil(fd, "]? ", &got, patience, &xs) && xs.size() >= 2) {
        // From the first mark to the last: the bytes between went at the line's pace.
        size_t between = got.rfind('~') - got.find('~');
        r.output = between / (xs.back() - xs.front());
        std::string typed(bytes - 1, 'z');
        typed += 'q';
        got.clear();
        double sent = now();
        if (write(fd, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()) &&
            readUntil(fd, "Q\r", &got, patience, nullptr))
            r.input = bytes / (now() - sent - 4 / cps);  // less the FIFO's time-out, which hands over the last

    }
    if (fd >= 0) close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Display {
    double mbPerSecond = 0;
    double cpuNsPerCharacter = 0;
};

// One pass: the program shows the screen to a caller on loopback TCP while
// its console is a pseudo-terminal read as fast as it writes.
Display displayPass(const std::string& program, const fs::path& dir, size_t bytes) {
    int port = freePort();
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::string line = "listen:" + std::to_string(port);
        setenv("RORIDAVO_COM1", line.c_str(), 1);
        setenv("TERM", "xterm", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Display d;
    int fd = dial(port, 5);
    std::string got;
    double first = 0, last = 0;
    size_t firstAt = 0, lastAt = 0;
    double until = now() + 60;
    while (fd >= 0 && got.find("]? ") == std::string::npos && now() < until) {
        pollfd p[2] = {{fd, POLLIN, 0}, {master, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        char buffer[65536];
        if (p[1].revents & POLLIN) {
            if (read(master, buffer, sizeof buffer) <= 0) break;
        }
        if (!(p[0].revents & POLLIN)) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        double at = now();
        for (ssize_t i = 0; i < n; i++) {
            if (buffer[i] != '~') continue;
            if (!first) {
                first = at;
                firstAt = got.size() + i;
            }
            last = at;
            lastAt = got.size() + i;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    if (fd >= 0 && write(fd, "q", 1) == 1) {
        std::thread drain([master] {
            char buffer[65536];
            while (read(master, buffer, sizeof buffer) > 0) {
            }
        });
        int status;
        rusage u{};
        wait4(pid, &status, 0, &u);
        close(master);
        drain.join();
        double cpu = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
        if (last > first) d.mbPerSecond = (lastAt - firstAt) / (last - first) / (1 << 20);
        d.cpuNsPerCharacter = cpu * 1e9 / static_cast<double>(bytes);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
    }
    if (fd >= 0) close(fd);
    return d;
}

// The yardstick: a plain sender of the same bytes in 4 KB writes to a
// reader on loopback TCP, in megabytes a second.
double plainSenderRate(size_t bytes) {
    uint16_t port;
    int listener = loopbackListener(&port);
    int near = dial(port, 5);
    int far = accept(listener, nullptr, nullptr);
    close(listener);
    double start = now();
    std::thread sender([far, bytes] {
        std::string chunk(4096, '.');
        for (size_t sent = 0; sent < bytes;) {
            ssize_t k = send(far, chunk.data(), std::min(chunk.size(), bytes - sent), MSG_NOSIGNAL);
            if (k <= 0) break;
            sent += static_cast<size_t>(k);
        }
    });
    char buffer[65536];
    size_t got = 0;
    while (got < bytes) {
        ssize_t k = read(near, buffer, sizeof buffer);
        if (k <= 0) break;
        got += static_cast<size_t>(k);
    }
    double seconds = now() - start;
    sender.join();
    close(near);
    close(far);
    return got / seconds / (1 << 20);
}

int displayFigures(const std::string& program) {
    constexpr size_t bytes = 1 << 20;
    constexpr int passes = 7;
    fs::path dir = fs::temp_directory_path() / ("roridavo-program-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    writeNode(dir, 38400, bytes);
    std::vector<double> rates, cpu, plain;
    for (int i = 0; i < passes; i++) {  // in turns: a change in the machine's load falls on both alike
        Display d = displayPass(program, dir, bytes);
        rates.push_back(d.mbPerSecond);
        cpu.push_back(d.cpuNsPerCharacter);
        plain.push_back(plainSenderRate(bytes));
    }
    fs::remove_all(dir);
    std::printf("RORIDAVO program bench: the built program, a caller on loopback TCP, the console on a pty\n");
    std::printf("  1 MB display        median %.1f MB/s, best %.1f (%.0f ns of the program's CPU a character,\n"
                "                      its whole run); plain sender median %.0f, best %.0f MB/s\n",
                median(rates), *std::max_element(rates.begin(), rates.end()), median(cpu), median(plain),
                *std::max_element(plain.begin(), plain.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc >= 3 ? argv[2] : "";
    if (what != "paced" && what != "paced-text" && what != "display") {
        std::fprintf(stderr, "usage: roridavo_program_bench PROGRAM display | paced [SPEED...] | paced-text [SPEED...]\n");
        return 2;
    }
    std::string program = fs::absolute(argv[1]).string();
    if (what == "display") return displayFigures(program);
    std::vector<int> speeds;
    for (int i = 3; i < argc; i++) speeds.push_back(std::atoi(argv[i]));
    if (speeds.empty()) speeds = {300, 2400, 9600, 38400, 115200};
    if (what == "paced-text") {
        std::printf("RORIDAVO program bench: the built program on a paced telnet line in text mode (8N1)\n");
        for (int speed : speeds) {
            for (size_t columns : {78, 18}) {
                Rates r = pacedRates(program, speed, columns);
                double want = speed / 10.0;
                std::printf("  paced %6d  %2zu-column lines: output %8.1f wire bytes/s (%+5.1f %%); the line's %.0f\n",
                            speed, columns, r.output, 100 * (r.output / want - 1), want);
            }
        }
        return 0;
    }
    std::printf("RORIDAVO program bench: the built program on a paced TCP line (8N1, ten bits a character)\n");
    for (int speed : speeds) {
        Rates r = pacedRates(program, speed);
        double want = speed / 10.0;
        std::printf("  paced %6d  output %8.1f characters/s (%+5.1f %%), input %8.1f (%+5.1f %%); the line's %.0f\n",
                    speed, r.output, 100 * (r.output / want - 1), r.input, 100 * (r.input / want - 1), want);
    }
    return 0;
}

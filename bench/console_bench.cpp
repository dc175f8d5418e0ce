// Figures for the sysop's console: the built program waiting at its menu
// prompt in a pseudo-terminal, measured from outside through /proc — the
// CPU share and the wake-ups per second over 10 s, and how long a key
// typed then takes to end the program (the letter's exit path); and its
// start to exit, headless in a node without a menu file (empty, and with
// 10,000 other files: unchanged since the last start, and changed right
// before each, as a host that writes its drop file anew for every call
// leaves it), beside /bin/true and a static empty program, and the start
// in the changed node over the empty one beside a plain readdir of it.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double idleSeconds = 10.0;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Usage {
    double cpuSeconds;
    long wakeUps;  // context switches: each is the process being woken or preempted
};

Usage usageOf(pid_t pid) {
    Usage u{0, 0};
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string w; rest >> w;) f.push_back(w);
    if (f.size() > 13) u.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / sysconf(_SC_CLK_TCK);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            u.wakeUps += std::stol(line.substr(line.find(':') + 1));
    return u;
}

// Reads whatever the program drew, so its writes never block.
void drain(int master, double seconds) {
    double until = now() + seconds;
    for (double left; (left = until - now()) > 0;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) > 0) {
            char buffer[8192];
            if (read(master, buffer, sizeof buffer) <= 0) return;
        }
    }
}

// The median time of runs of a program from its start to its exit, in
// milliseconds, with no terminal and its output thrown away.
double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

struct Run {
    std::string program;
    fs::path dir;
    bool changeBefore = false;  // a file made in dir right before each start (not timed)
};

// A plain read of a directory's names, as the yardstick of one pass over it.
void readDirectory(const fs::path& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    size_t names = 0;
    while (dirent* e = readdir(d)) names += e->d_name[0] != 0;
    closedir(d);
    if (names == 0) std::fprintf(stderr, "no names in %s\n", dir.c_str());
}

// Start to exit of each program in its directory, in milliseconds, over
// rounds rounds, taken in turns so that a change in the machine's load
// falls on all alike; the last row, a plain readdir of each changed
// directory, timed in the same turns.
std::vector<std::vector<double>> runTimesMs(const std::vector<Run>& programs, int rounds) {
    std::vector<std::vector<double>> times(programs.size() + 1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    std::string cwd = fs::current_path().string();
    for (int i = 0; i < rounds; i++) {
        for (size_t k = 0; k < programs.size(); k++) {
            fs::current_path(programs[k].dir);
            char* argv[] = {const_cast<char*>(programs[k].program.c_str()), nullptr};
            if (programs[k].changeBefore)
                std::ofstream(programs[k].dir / ("new" + std::to_string(i) + "-" + std::to_string(times[k].size())));
            double start = now();
            pid_t pid;
            if (posix_spawn(&pid, programs[k].program.c_str(), &files, nullptr, argv, environ) != 0) continue;
            int status;
            waitpid(pid, &status, 0);
            times[k].push_back((now() - start) * 1000);
            if (programs[k].changeBefore) {
                double read = now();
                readDirectory(programs[k].dir);
                times.back().push_back((now() - read) * 1000);
            }
        }
    }
    fs::current_path(cwd);
    posix_spawn_file_actions_destroy(&files);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    std::string binary = fs::absolute(argc > 1 ? argv[1] : "build-bench/roridavo").string();
    std::string floorProgramPath = argc > 2 ? fs::absolute(argv[2]).string() : "";
    const char* floorProgram = floorProgramPath.empty() ? nullptr : floorProgramPath.c_str();
    fs::path dir = fs::temp_directory_path() / ("roridavo-console-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "MGDOREXT.MNU", std::ios::binary) << "Games,10,,GAMES\r\nMail,10,,MAIL\r\n";

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    drain(master, 1.0);  // the menu is drawn and the prompt waits
    Usage before = usageOf(pid);
    double start = now();
    drain(master, idleSeconds);
    double idle = now() - start;
    Usage after = usageOf(pid);

    double typed = now();
    if (write(master, "b", 1) != 1) return 1;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) drain(master, 0.0005);
    double toEnd = now() - typed;
    close(master);
    fs::remove_all(dir);

    std::printf("RORIDAVO console bench: the program at its prompt in a pseudo-terminal\n");
    std::printf("  idle at the prompt   %.3f %% of a core, %.1f wake-ups/s (over %.1f s)\n",
                100.0 * (after.cpuSeconds - before.cpuSeconds) / idle, (after.wakeUps - before.wakeUps) / idle, idle);
    std::printf("  key to program end   %.2f ms (exit code %d)\n", toEnd * 1000,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // Start to exit headless (a drop file for a caller on COM5, a port with
    // no UART, and no menu file: the program ends at once; a local login
    // with no console would be a set-up mistake), in a node with nothing
    // else and in one with 10,000 other files, taken in turns with
    // /bin/true and a static program that does nothing (the floor).
    // The kept answers of lookups go to a cache of the bench's own.
    fs::path empty = fs::temp_directory_path() / ("roridavo-start-bench-" + std::to_string(getpid()));
    fs::path full = empty.string() + "-full", changed = empty.string() + "-changed", cache = empty.string() + "-cache";
    for (const fs::path& d : {empty, full, changed, cache}) fs::create_directories(d);
    fs::permissions(cache, fs::perms::owner_all);
    for (int i = 0; i < 10000; i++) {
        std::ofstream(full / ("file" + std::to_string(i) + ".txt"));
        std::ofstream(changed / ("file" + std::to_string(i) + ".txt"));
    }
    for (const fs::path& d : {empty, full, changed}) std::ofstream(d / "MGDOORS.DAT") << "1\r\nBENCH\r\n\r\nBENCH\r\n38400\r\n5\r\n";
    setenv("RORIDAVO_CONSOLE", "none", 1);
    setenv("CACHE_DIRECTORY", cache.c_str(), 1);
    std::vector<Run> runs = {{binary, empty}, {binary, full}, {"/bin/true", empty}, {binary, changed, true}};
    if (floorProgram) runs.push_back({floorProgram, empty});
    runTimesMs(runs, 20);  // warm the caches
    std::vector<std::vector<double>> times = runTimesMs(runs, 300);
    for (const fs::path& d : {empty, full, changed, cache}) fs::remove_all(d);
    auto ratio = [&](size_t a, size_t b) {  // run by run: the pair shares the machine's state of the moment
        std::vector<double> ratios;
        for (size_t i = 0; i < times[a].size() && i < times[b].size(); i++) ratios.push_back(times[a][i] / times[b][i]);
        return median(ratios);
    };
    std::printf("  start to exit        %.3f ms headless, /bin/true %.3f ms: %.2f x (the median of the pairs' ratios)\n",
                median(times[0]), median(times[2]), ratio(0, 2));
    std::printf("  ... 10,000 files     %.3f ms: %.2f x the empty node\n", median(times[1]), ratio(1, 0));
    std::vector<double> over;  // the changed node's start less the empty node's, run by run
    for (size_t i = 0; i < times[3].size() && i < times[0].size(); i++) over.push_back(times[3][i] - times[0][i]);
    std::printf("  ... just changed     %.3f ms: %.2f x the empty node (a file made right before each start); "
                "%.3f ms over it, %.2f x a plain readdir of the directory (%.3f ms)\n",
                median(times[3]), ratio(3, 0), median(over), median(over) / median(times.back()),
                median(times.back()));
    if (floorProgram)
        std::printf("  ... static empty     %.3f ms: the program is %.2f x it (the floor of a start)\n", median(times[4]),
                    ratio(0, 4));
    return 0;
}

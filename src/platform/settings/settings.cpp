// Checking the settings before the program starts. Each variable's own
// reader says what it accepts (the drive map, the line settings); this
// module runs them all over the environment and adds what only shows in
// the host: a directory that is missing, a descriptor that is not open.
#include "platform/settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos_paths.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_settings.h"

// Goes over the RORIDAVO_ variables of the environment and gathers what is wrong with them as
// lines for the caller. settingsCheck drives it: it hands the value of a set variable to that
// variable's check, then compares the listening ports with one another, and last looks for unknown
// names. The checks share one Findings and report through add, so the order of the calls is the
// order of the report.
extern char** environ;

namespace {

// problems is the caller's array with room for capacity entries. count goes on rising once the
// array is full, so it is a total and must be tested before it serves as an index.
struct Findings {
    SettingProblem* problems;
    int capacity;
    int count;
};

void add(Findings* f, const char* name, const char* value, const char* cause) {
    if (f->count < f->capacity) {
        SettingProblem& p = f->problems[f->count];
        std::snprintf(p.setting, sizeof p.setting, "%s", name);
        std::snprintf(p.text, sizeof p.text, "%s=\"%s\": %s", name, value, cause);
    }
    f->count++;
}

bool strayEdge(const char* value) {
    size_t n = std::strlen(value);
    // The length test must come first: an empty value has no last character, and strchr would also
    // find the terminating null.
    return n > 0 && (std::strchr(" \t\r\n", value[0]) || std::strchr(" \t\r\n", value[n - 1]));
}

void checkDrives(Findings* f, const char* value) {
    char cause[500];
    if (strayEdge(value)) add(f, "RORIDAVO_DRIVES", value, "stray space");
    else if (!dosCheckDriveMap(value, cause, sizeof cause)) add(f, "RORIDAVO_DRIVES", value, cause);
}

void checkConsole(Findings* f, const char* value) {
    if (!std::strcmp(value, "none")) return;
    if (std::strcmp(value, "tty") != 0) add(f, "RORIDAVO_CONSOLE", value, "not tty or none");
    else if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        add(f, "RORIDAVO_CONSOLE", value, "standard input and output are not both a terminal");
}

// Whether a descriptor is the console's terminal (standard input or output).
bool isConsoleTerminal(int fd) {
    struct stat line, in, out;
    if (fstat(fd, &line) != 0) return false;
    // Device and inode together identify the open file, so a duplicate of standard input under
    // another number, say 5, is still recognised.
    auto same = [&](const struct stat& other) { return line.st_dev == other.st_dev && line.st_ino == other.st_ino; };
    return (fstat(STDIN_FILENO, &in) == 0 && same(in)) || (fstat(STDOUT_FILENO, &out) == 0 && same(out));
}

// What only the host can tell: whether the descriptor or device exists,
// and that a caller's descriptor is not the terminal the console uses.
void checkLine(Findings* f, const char* name, const char* value) {
    LineSetting s;
    char cause[500];
    if (!parseLineSetting(value, &s, cause, sizeof cause)) {
        add(f, name, value, cause);
        return;
    }
    struct stat st;
    // Asks for the descriptor's flags and changes nothing. It comes first so that the terminal
    // test below sees an open descriptor.
    if (s.kind == LineSetting::inherited && fcntl(s.fd, F_GETFD) < 0) {
        std::snprintf(cause, sizeof cause, "descriptor %d is not open", s.fd);
        add(f, name, value, cause);
    } else if (s.kind == LineSetting::inherited && hostConsoleWanted() && isConsoleTerminal(s.fd)) {
        std::snprintf(cause, sizeof cause,
                      "descriptor %d is the terminal the local console uses "
                      "(RORIDAVO_CONSOLE=none leaves it to the line)",
                      s.fd);
        add(f, name, value, cause);
    } else if (s.kind == LineSetting::tty && stat(s.path, &st) != 0) {
        // errno is still that of the stat just made; a call put in between could change it.
        std::snprintf(cause, sizeof cause, "%s: %s", s.path, std::strerror(errno));
        add(f, name, value, cause);
    }
}

// Two ports cannot listen on one address.
void checkListenersApart(Findings* f) {
    LineSetting lines[4];
    for (int i = 0; i < 4; i++) {
        std::string name = "RORIDAVO_COM" + std::to_string(i + 1);
        const char* value = getenv(name.c_str());
        char cause[500];
        if (!value || !parseLineSetting(value, &lines[i], cause, sizeof cause)) continue;
        // Each port is compared with those before it, so a pair is reported once, under the later
        // port. Three ports on one address give three findings: COM2 against COM1, then COM3
        // against COM1 and COM2.
        for (int j = 0; j < i; j++) {
            if (lines[i].kind != LineSetting::listen || lines[j].kind != LineSetting::listen) continue;
            if (std::strcmp(lines[i].port, lines[j].port) || std::strcmp(lines[i].host, lines[j].host)) continue;
            std::snprintf(cause, sizeof cause, "the same address as RORIDAVO_COM%d", j + 1);
            add(f, name.c_str(), value, cause);
        }
    }
}

void checkLog(Findings* f, const char* value) {
    std::string path = value;
    // door.log gives a dot, logs/door.log gives logs, and /door.log gives an empty string, which
    // the next line turns into the root.
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    if (dir.empty()) dir = "/";
    struct stat st;
    char cause[500];
    // An empty path must be caught before the directory test, which it would pass, as its
    // directory came out as a dot above.
    if (path.empty()) add(f, "RORIDAVO_LOG", value, "no file named");
    else if (strayEdge(value)) add(f, "RORIDAVO_LOG", value, "stray space");
    else if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::snprintf(cause, sizeof cause, "%s: no such directory", dir.c_str());
        add(f, "RORIDAVO_LOG", value, cause);
    } else if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        add(f, "RORIDAVO_LOG", value, "a directory, not a file");
    }
}

// RORIDAVO_SLOT and RORIDAVO_ENTRY are no settings: roridavo-run gives them
// to an entry's command, and that command may run another menu.
bool known(const std::string& name) {
    for (const char* k : {"RORIDAVO_DRIVES", "RORIDAVO_CONSOLE", "RORIDAVO_COM1", "RORIDAVO_COM2", "RORIDAVO_COM3",
                          "RORIDAVO_COM4", "RORIDAVO_LOG", "RORIDAVO_SLOT", "RORIDAVO_ENTRY"})
        if (name == k) return true;
    return false;
}

void checkNames(Findings* f) {
    for (char** e = environ; e && *e; e++) {
        if (std::strncmp(*e, "RORIDAVO_", 9) != 0) continue;
        const char* equals = std::strchr(*e, '=');
        // The name ends at the first equals sign: RORIDAVO_COM9=x gives the 13 characters
        // RORIDAVO_COM9. An entry without one is taken whole.
        std::string name(*e, equals ? static_cast<size_t>(equals - *e) : std::strlen(*e));
        if (!known(name)) add(f, name.c_str(), equals ? equals + 1 : "", "not a setting of this program");
    }
}

}  // namespace

int settingsCheck(SettingProblem* problems, int capacity) {
    Findings f{problems, capacity, 0};
    if (const char* v = getenv("RORIDAVO_DRIVES")) checkDrives(&f, v);
    if (const char* v = getenv("RORIDAVO_CONSOLE")) checkConsole(&f, v);
    for (int com = 1; com <= 4; com++) {
        std::string name = "RORIDAVO_COM" + std::to_string(com);
        const char* v = getenv(name.c_str());
        // An empty port variable counts as unset here, while an empty drive map, console or log
        // still goes to its check.
        if (v && *v) checkLine(&f, name.c_str(), v);
    }
    checkListenersApart(&f);
    if (const char* v = getenv("RORIDAVO_LOG")) checkLog(&f, v);
    checkNames(&f);
    // May exceed capacity: six mistakes with room for four return 6 with four entries filled, so a
    // caller's loop must heed both numbers.
    return f.count;
}

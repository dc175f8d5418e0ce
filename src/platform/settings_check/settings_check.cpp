// Checking the settings before the program starts. Each variable's own
// reader says what it accepts (the drive map, the line settings); this
// module runs them all over the environment and adds what only shows in
// the host: a directory that is missing, a descriptor that is not open.
#include "platform/settings_check/settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_paths.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_settings.h"
#include "platform/settings/values.h"

extern char** environ;

namespace {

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


// What only the host can tell: whether the descriptor or device exists,
// and that a caller's descriptor is not the terminal the console uses.
void checkLine(Findings* f, const char* name, const char* value, const char* handedBy) {
    LineSetting s;
    char cause[500];
    if (!parseLineSetting(value, &s, cause, sizeof cause)) {
        // A port whose line the drop file hands over wants options there,
        // not a line: the word that is none is named with the options.
        char why[400];
        if (handedBy && !std::strchr(value, ':') && !parseLineOptions(value, &s, why, sizeof why))
            std::snprintf(cause, sizeof cause, "%s hands over this port's line, so options alone are wanted here: %s",
                          handedBy, why);
        add(f, name, value, cause);
        return;
    }
    struct stat st;
    if (s.kind == LineSetting::inherited && fcntl(s.fd, F_GETFD) < 0) {
        std::snprintf(cause, sizeof cause, "descriptor %d is not open", s.fd);
        add(f, name, value, cause);
    } else if (s.kind == LineSetting::inherited && lineHoldsNoCaller(s.fd, cause, sizeof cause)) {
        add(f, name, value, cause);
    } else if (s.kind == LineSetting::inherited && hostConsoleWanted() && isConsoleTerminal(s.fd)) {
        std::snprintf(cause, sizeof cause,
                      "descriptor %d is the terminal the local console uses "
                      "(RORIDAVO_CONSOLE=none leaves it to the line)",
                      s.fd);
        add(f, name, value, cause);
    } else if (s.kind == LineSetting::tty && stat(s.path, &st) != 0) {
        std::snprintf(cause, sizeof cause, "%s: %s", s.path, std::strerror(errno));
        add(f, name, value, cause);
    }
}

// Two ports cannot listen on one address.
void checkListenersApart(Findings* f) {
    LineSetting lines[4];
    for (int i = 0; i < 4; i++) {
        const char* name = settingName(lineSetting(i + 1));
        const char* value = settingValue(lineSetting(i + 1));
        char cause[500];
        if (!value || !parseLineSetting(value, &lines[i], cause, sizeof cause)) continue;
        for (int j = 0; j < i; j++) {
            if (lines[i].kind != LineSetting::listen || lines[j].kind != LineSetting::listen) continue;
            if (std::strcmp(lines[i].port, lines[j].port) || std::strcmp(lines[i].host, lines[j].host)) continue;
            std::snprintf(cause, sizeof cause, "the same address as RORIDAVO_COM%d", j + 1);
            add(f, name, value, cause);
        }
    }
}

// The program's own log must take its lines: the same set-up mistake
// whether its directory is missing or this user may not write there.
void checkLog(Findings* f, const char* value) {
    if (!*value) add(f, "RORIDAVO_LOG", value, "no file named");
    else if (strayEdge(value)) add(f, "RORIDAVO_LOG", value, "stray space");
    else if (namesStandardError(value)) return;
    else if (std::string problem = hostAppendProblem(value); !problem.empty())
        add(f, "RORIDAVO_LOG", value, problem.c_str());
}

constexpr size_t prefixLength = 9;  // "RORIDAVO_"

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Edits (a letter changed, added, left out, or two swapped) that turn a
// into b.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The setting a misspelt name most likely meant: the same in capitals, a
// word or two letters away, or one that starts the other (RORIDAVO_LOGFILE).
// Empty when none is close.
std::string closestSetting(const std::string& name) {
    std::string word = upper(name.substr(prefixLength));
    const char* best = nullptr;
    size_t bestDistance = 3;
    for (int i = 0; i < settingCount; i++) {
        const char* k = settingNames[i].name;
        std::string candidate = k + prefixLength;
        size_t distance = editDistance(word, candidate);
        bool starts = word.size() >= 3 && (candidate.rfind(word, 0) == 0 || word.rfind(candidate, 0) == 0);
        if (starts && distance > 2) distance = 2;
        if (distance < bestDistance && distance < candidate.size()) {
            best = k;
            bestDistance = distance;
        }
    }
    return best ? best : "";
}

// No settings, but no misspellings either: roridavo-run gives them to an
// entry's command, and that command may run another menu.
bool handedToAnEntry(const std::string& name) { return name == "RORIDAVO_SLOT" || name == "RORIDAVO_ENTRY"; }

// RORIDAVO_ names in any letter case: a name the program does not know is
// a misspelt one, and a near one is named.
void checkNames(Findings* f) {
    for (char** e = environ; e && *e; e++) {
        if (strncasecmp(*e, "RORIDAVO_", prefixLength) != 0) continue;
        const char* equals = std::strchr(*e, '=');
        std::string name(*e, equals ? static_cast<size_t>(equals - *e) : std::strlen(*e));
        if (settingKnown(name.c_str()) || handedToAnEntry(name)) continue;
        std::string cause = "not a setting of this program";
        if (name.compare(0, prefixLength, "RORIDAVO_") != 0) cause += " (its names are in capitals)";
        std::string word = upper(name.substr(prefixLength));
        std::string closest = closestSetting(name);
        bool port = word.rfind("COM", 0) == 0 && word.size() > 3 && std::isdigit(static_cast<unsigned char>(word[3]));
        if (port && !settingKnown(("RORIDAVO_" + word).c_str())) cause += "; the ports are RORIDAVO_COM1 ... RORIDAVO_COM4";
        else if (!closest.empty()) cause += "; did you mean " + closest + "?";
        add(f, name.c_str(), equals ? equals + 1 : "", cause.c_str());
    }
}

}  // namespace

bool isConsoleTerminal(int fd) {
    struct stat line, in, out;
    if (fstat(fd, &line) != 0) return false;
    auto same = [&](const struct stat& other) { return line.st_dev == other.st_dev && line.st_ino == other.st_ino; };
    return (fstat(STDIN_FILENO, &in) == 0 && same(in)) || (fstat(STDOUT_FILENO, &out) == 0 && same(out));
}

int settingsCheck(SettingProblem* problems, int capacity, int handedCom, const char* handedBy) {
    Findings f{problems, capacity, 0};
    if (const char* v = settingValue(Setting::drives)) checkDrives(&f, v);
    if (const char* v = settingValue(Setting::console)) checkConsole(&f, v);
    for (int com = 1; com <= 4; com++)
        if (const char* v = lineSettingGiven(com))
            checkLine(&f, settingName(lineSetting(com)), v, com == handedCom ? handedBy : nullptr);
    checkListenersApart(&f);
    if (const char* v = settingValue(Setting::log)) checkLog(&f, v);
    checkNames(&f);
    return f.count;
}

// The check's report, printed with stdio: every line goes out with its
// control bytes made visible, and traps are counted as they are printed.
#include "program/check_report.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/helpers.h"
#include "platform/dos/dos_paths.h"
#include "platform/pc.h"

namespace {

struct Report {
    int traps;  // traps printed so far in this check
};
Report report;

// One line of the report: the prefix, then the text.
// The line's control bytes but its line feeds (a caller's name from a drop
// file may carry an escape sequence) are written as \xNN, so that none
// reaches the terminal.
void sayLine(const char* prefix, const char* format, va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    std::fputs(prefix, stdout);
    for (const char* c = line; *c; c++) {
        uint8_t byte = static_cast<uint8_t>(*c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) std::printf("\\x%02x", byte);
        else std::putchar(byte);
    }
    std::putchar('\n');
}

#define REPORT_LINE(prefix)          \
    va_list args;                    \
    va_start(args, format);          \
    sayLine(prefix, format, args);   \
    va_end(args)

}  // namespace

void say(const char* format, ...) { REPORT_LINE(""); }

void sayAs(const char* label, const char* format, ...) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%-13s", label);
    REPORT_LINE(prefix);
}

void trap(const char* format, ...) {
    report.traps++;
    REPORT_LINE("  TRAP: ");
}

void note(const char* format, ...) { REPORT_LINE("  note: "); }

void reportStart() { report = Report{}; }
int reportTraps() { return report.traps; }

std::string shown(const Text255& dosPath) {
    std::string host;
    if (dosHostPath(dosPath.c_str(), &host) == dosOk) return std::string(dosPath.c_str()) + " = " + host;
    host = dosHostPathAsWritten(dosPath.c_str());
    if (host.empty()) return std::string(dosPath.c_str()) + " (its drive is not mapped)";
    return std::string(dosPath.c_str()) + " = " + host + " (its directory is not there)";
}

std::string shownDirectory(const Text255& dosDirectory) {
    std::string host;
    bool there = dosHostPath(joined(dosDirectory, "X").c_str(), &host) == dosOk;
    if (!there) host = dosHostPathAsWritten(joined(dosDirectory, "X").c_str());
    if (host.empty()) return std::string(dosDirectory.c_str()) + " (its drive is not mapped)";
    host = host.substr(0, host.find_last_of('/') + 1);
    return std::string(dosDirectory.c_str()) + " = " + host + (there ? "" : " (not there)");
}

const char* dosErrorText(uint16_t error) {
    switch (error) {
    case dosErrFileNotFound: return "not found";
    case dosErrPathNotFound: return "its directory is not there";
    case dosErrAccessDenied: return "access denied";
    case dosErrSharingViolation:
    case dosErrLockViolation: return "locked by another program";
    case dosErrTooManyOpenFiles: return "too many open files";
    default: return "it cannot be opened";
    }
}

// The program's own log (RORIDAVO_LOG): what a sysop needs when a caller
// says the door dropped them, one stamped line per event. It is appended
// through the DOS file services, so it takes the same whole-file lock, with
// the same wait, as the logs every node shares.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos_paths.h"
#include "platform/dos/program_log.h"
#include "platform/pc.h"
#include "platform/settings/values.h"

namespace {

// Opens the log for appending, making it when it is not there yet. It is
// opened again for each line, and each time it must be a regular file
// reached through no link that another user could have put there (the
// rule the shared logs keep): one swapped in during a call takes no line.
bool openForAppending(const char* path, uint16_t* handle) {
    bool opened = dosOpen(path, dosAccessReadWrite | dosShareDenyNone, handle) == dosOk ||
                  dosCreateNew(path, 0, handle) == dosOk ||
                  dosOpen(path, dosAccessReadWrite | dosShareDenyNone, handle) == dosOk;  // made by another node meanwhile
    if (opened && dosCheckAppendTarget(*handle) != dosOk) {
        dosClose(*handle);
        return false;
    }
    return opened;
}

// The event's text with every byte that is not printable ASCII written as
// \xNN: a caller's name may hold a line feed (which would forge a second
// line) or a terminal's control sequence (which would run in the terminal
// of a sysop who tails the log). Cut at a whole character when it is long.
void escapeInto(const char* text, char* out, int size) {
    int n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; c++) {
        bool plain = *c >= 0x20 && *c < 0x7F;
        int width = plain ? 1 : 4;
        if (n + width >= size) break;
        if (plain) out[n++] = static_cast<char>(*c);
        else n += std::snprintf(out + n, size - n, "\\x%02x", *c);
    }
    out[n] = 0;
}

// A write cut short (a full disk) is taken back, as the shared logs take
// theirs back, so that no torn line is left for the next one to follow:
// but only under the lock, since without it another node's line may
// already stand behind ours. Without locks on this file system, or with
// the lock kept elsewhere, the line is still written, as the shared logs
// do.
void appendLine(uint16_t handle, uint16_t locked, const char* line, uint16_t length) {
    uint32_t end, at;
    uint16_t done = 0;
    bool mayWrite = locked == dosOk || locked == dosErrLockViolation || locked == dosErrSharingBufferExceeded;
    if (!mayWrite || dosSeek(handle, 2, 0, &end) != dosOk) return;
    if (dosWrite(handle, line, length, &done) == dosOk && done == length) return;
    // A write of no bytes cuts the file at the pointer.
    if (locked == dosOk && dosSeek(handle, 0, static_cast<int32_t>(end), &at) == dosOk) dosWrite(handle, line, 0, &done);
}

// A line for the program's standard error, in one write where it can be:
// a pipe or a journal's socket keeps a write that size whole.
void writeToStandardError(const char* line, int length) {
    for (int done = 0; done < length;) {
        ssize_t n = write(2, line + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<int>(n);
    }
}

constexpr int warningsKept = 4;
char warnings[warningsKept][300];
int warningCount;

}  // namespace

void programTell(const char* text) {
    char escaped[2048];
    escapeInto(text, escaped, sizeof escaped);
    std::fprintf(stderr, "roridavo: %s\n", escaped);
}

void programLog(const char* text) {
    const char* path = settingGiven(Setting::log);
    if (!path) return;
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char event[2048];
    escapeInto(text, event, sizeof event);
    char line[sizeof event + 160];  // room for the stamp and a note: never cut
    int length = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d roridavo[%d]: %s\n",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec, static_cast<int>(getpid()), event);
    if (namesStandardError(path)) {
        writeToStandardError(line, length);
        return;
    }
    uint16_t handle;
    if (!openForAppending(path, &handle)) return;
    uint16_t locked = dosLockWholeFile(handle);
    // A file system without locks is told once a run, in the line itself.
    static bool toldNoLocks = false;
    if (locked == dosErrSharingBufferExceeded && !toldNoLocks) {
        toldNoLocks = true;
        const char note[] = " (this log appended without a lock: the file system refuses record locks)\n";
        std::memcpy(line + length - 1, note, sizeof note);
        length += static_cast<int>(sizeof note) - 2;
    }
    appendLine(handle, locked, line, static_cast<uint16_t>(length));
    dosClose(handle);
}

void programWarn(const char* text) {
    programLog(text);
    if (warningCount == warningsKept) return;
    escapeInto(text, warnings[warningCount], sizeof warnings[0]);
    warningCount++;
}

int programWarningCount() { return warningCount; }
const char* programWarning(int index) { return index >= 0 && index < warningCount ? warnings[index] : ""; }

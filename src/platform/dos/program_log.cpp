// The program's own log (RORIDAVO_LOG): what a sysop needs when a caller
// says the door dropped them, one stamped line per event. It is appended
// through the DOS file services, so it takes the same whole-file lock, with
// the same wait, as the logs every node shares.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc.h"
#include "platform/settings/values.h"

namespace {

// Opens the log for appending, making it when it is not there yet.
bool openForAppending(const char* path, uint16_t* handle) {
    if (dosOpen(path, dosAccessReadWrite | dosShareDenyNone, handle) == dosOk) return true;
    return dosCreateNew(path, 0, handle) == dosOk ||
           dosOpen(path, dosAccessReadWrite | dosShareDenyNone, handle) == dosOk;  // made by another node meanwhile
}

}  // namespace

void programLog(const char* text) {
    const char* path = settingGiven(Setting::log);
    if (!path) return;
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char line[700];
    int length = std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d roridavo[%d]: %s\n",
                               local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec, static_cast<int>(getpid()), text);
    if (length >= static_cast<int>(sizeof line)) {
        // A text too long is cut, but its line still ends: the next one
        // must not run on from it.
        length = sizeof line - 1;
        line[length - 1] = '\n';
    }
    uint16_t handle;
    if (!openForAppending(path, &handle)) return;
    uint16_t result = dosLockWholeFile(handle);
    // Without locks on this file system, or with the lock kept elsewhere,
    // the line is still written, as the shared logs do; a file system
    // without locks is told once a run, in the line itself.
    static bool toldNoLocks = false;
    if (result == dosErrSharingBufferExceeded && !toldNoLocks) {
        toldNoLocks = true;
        const char note[] = " (this log appended without a lock: the file system refuses record locks)\n";
        int room = static_cast<int>(sizeof line) - length;
        if (room > static_cast<int>(sizeof note)) {
            std::memcpy(line + length - 1, note, sizeof note);
            length += static_cast<int>(sizeof note) - 2;
        }
    }
    uint32_t end;
    uint16_t done;
    if ((result == dosOk || result == dosErrLockViolation || result == dosErrSharingBufferExceeded) &&
        dosSeek(handle, 2, 0, &end) == dosOk)
        dosWrite(handle, line, static_cast<uint16_t>(length), &done);
    dosClose(handle);
}

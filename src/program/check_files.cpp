// How the check looks at a file: with the door's own DOS calls and shared
// text-file reader, as a call would.
#include "program/check_files.h"

#include <cstdint>

#include "program/check_report.h"
#include "sharefile/sharefile.h"

namespace {
// All six DOS attribute bits are set, so a search also matches hidden and system entries and
// directories; isDirectoryEntry relies on that.
constexpr uint8_t anyEntry = 0x3F;
}  // namespace

bool found(const Text255& path, DosFindResult* entry) {
    DosFindResult ignored;
    return dosFindFirst(path.c_str(), anyEntry, entry ? entry : &ignored) == dosOk;
}

bool isDirectoryEntry(const Text255& path) {
    DosFindResult entry;
    return found(path, &entry) && (entry.attributes & dosAttrDirectory);
}

// The entry is looked up again after the failed open, because a directory explains the failure
// better than the DOS code; error counts only when the path is no directory.
const char* whyNotOpened(const Text255& path, uint16_t error) {
    return isDirectoryEntry(path) ? "it is a directory" : dosErrorText(error);
}

uint16_t openAsTheDoorDoes(const Text255& path) {
    SharedTextFile file;
    assignShared(file, path);
    uint16_t result = sharedOpenRead(file);
    if (result == dosOk) sharedCloseFile(file);
    return result;
}

// The callback's test is true for each line, so reading runs to the end. A file that does not open
// gives 0, just as an empty one does.
int linesTheDoorReads(const Text255& path) {
    int lines = 0;
    readLinesAsTheDoorDoes(path, [&](const Text255&) { return ++lines > 0; });
    return lines;
}

void checkLineEnds(const Text255& path, const char* what) {
    int lfAlone = linesEndingInLfAlone(path);
    if (lfAlone > 0)
        trap("%s %s has %d line(s) ending in LF alone, not CR LF: the door reads them as one long line "
             "(convert it with unix2dos, or :set ff=dos in vim)",
             what, path.c_str(), lfAlone);
}

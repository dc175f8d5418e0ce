// The shared text-file device over the DOS handle services: opens with the
// program's open mode, a 128-byte buffer that is refilled or written out a
// block at a time, lines that end at CR (or CR LF), a Ctrl-Z that ends the
// text, and appends that go over a Ctrl-Z end marker in the last block.
#include "sharefile/sharefile.h"

#include <cstring>

#include "base/helpers.h"

uint8_t openMode = 0x02;
uint16_t lastDosError = 0;

void resetShareFile() {
    openMode = openReadWriteCompatible;
    lastDosError = 0;
}

namespace {

constexpr char ctrlZ = 0x1A;
constexpr char cr = '\r';
constexpr char lf = '\n';

// openMode by kind under DOS 3 and later; DOS 2 takes the access bits only.
constexpr uint8_t openModes[6] = {0x20, 0x11, 0x02, 0x40, 0x41, 0x42};

// Passes a DOS result on, keeping a failure's code in lastDosError.
uint16_t noted(uint16_t result) {
    if (result != dosOk) lastDosError = result;
    return result;
}

// Puts the file pointer where appended text belongs: over the first Ctrl-Z
// of the 128-byte block that holds the last byte, or after the last byte.
// A Ctrl-Z in an earlier block is not looked for, and the bytes after the
// Ctrl-Z stay until new text covers them. When the end cannot be found or
// reached, the result is the error: text written wherever the pointer
// happens to be would go over the file's own lines.
uint16_t seekAppendPosition(SharedTextFile& file) {
    uint32_t size, at;
    if (uint16_t e = noted(dosSeek(file.handle, 2, 0, &size))) return e;
    file.lengthAtOpen = file.appendStart = size;
    if (size == 0) return dosOk;
    uint32_t block = (size - 1) & ~uint32_t{sharedBufferSize - 1};
    uint8_t bytes[sharedBufferSize];
    uint16_t n = 0;
    uint32_t position = size;
    // A block that cannot be read is taken as text to keep: write after it.
    if (!noted(dosSeek(file.handle, 0, static_cast<int32_t>(block), &at)) &&
        !noted(dosRead(file.handle, bytes, sharedBufferSize, &n))) {
        const void* z = std::memchr(bytes, ctrlZ, n);
        position = block + (z ? static_cast<uint32_t>(static_cast<const uint8_t*>(z) - bytes) : n);
    }
    file.appendStart = position;
    return noted(dosSeek(file.handle, 0, static_cast<int32_t>(position), &at));
}

// Puts the file back as it was at the open after a block could not be
// written whole, so that a log line is there whole or not at all. The file
// is cut back to its old length and a Ctrl-Z the text went over is put
// back; the bytes after it, which nothing reads, may differ. A file appended to
// without the lock is left alone: another node's text may follow ours.
void takeBackAppend(SharedTextFile& file) {
    file.writeFailed = true;
    if (!file.canTakeBack) return;
    uint32_t at;
    uint16_t n;
    // A write of no bytes cuts the file at the pointer.
    if (noted(dosSeek(file.handle, 0, static_cast<int32_t>(file.lengthAtOpen), &at)) ||
        noted(dosWrite(file.handle, file.buffer, 0, &n)) || file.appendStart >= file.lengthAtOpen)
        return;
    const uint8_t mark = ctrlZ;
    if (!noted(dosSeek(file.handle, 0, static_cast<int32_t>(file.appendStart), &at)))
        noted(dosWrite(file.handle, &mark, 1, &n));
}

// The append open: an existing file, or a new one. The new one is made
// only when none exists (5Bh), so that two nodes making the same log at
// once cannot empty each other's line; the one that loses opens the winner's.
uint16_t openOrMake(const char* name, uint16_t* handle) {
    uint16_t result = noted(dosOpen(name, openMode, handle));
    if (result != dosErrFileNotFound) return result;
    result = noted(dosCreateNew(name, 0, handle));
    if (result != dosErrFileExists) return result;
    return noted(dosOpen(name, openMode, handle));
}

// Every node takes the whole-file lock before it looks for the end and
// holds it to the close, so that appends from several nodes never
// interleave or overwrite each other (no byte range of the file is shared
// while a line is being added). Where the file system has no locks at all,
// or another program keeps the lock for seconds, the line is still written,
// unlocked, rather than lost or the call left hanging; any other failure
// leaves the file unwritten.
uint16_t lockForAppending(const Text255& name, uint16_t handle, bool* locked) {
    uint16_t result = noted(dosLockWholeFile(handle));
    *locked = result == dosOk;
    if (result != dosErrLockViolation && result != dosErrSharingBufferExceeded) return result;
    // The sysop should know: lines of two nodes may now meet in the file.
    Text255 note = name;
    note += result == dosErrLockViolation ? " appended without its lock: another program held it 5 seconds"
                                          : " appended without a lock: the file system refuses record locks "
                                            "(a network mount without its lock manager?)";
    programLog(note.c_str());
    return dosOk;
}

uint16_t sharedOpen(SharedTextFile& file, bool forAppending) {
    setOpenMode(openReadWriteDenyNone);
    uint16_t handle = dosNoHandle;
    uint16_t result;
    if (forAppending) {
        result = openOrMake(file.name.c_str(), &handle);
        file.handle = handle;
        file.writeFailed = false;
        file.writeError = dosOk;
        if (result == dosOk) result = noted(dosCheckAppendTarget(handle));
        if (result == dosOk) result = lockForAppending(file.name, handle, &file.canTakeBack);
        if (result == dosOk) result = seekAppendPosition(file);
        if (result != dosOk && handle != dosNoHandle) dosClose(handle);
    } else {
        result = noted(dosOpen(file.name.c_str(), openMode, &handle));
    }
    file.handle = result == dosOk ? handle : dosNoHandle;
    file.state = result != dosOk ? sharedClosed : forAppending ? sharedWriting : sharedReading;
    file.bufferPosition = 0;
    file.bufferEnd = 0;
    setOpenMode(openReadWriteCompatible);
    return result;
}

// A read that fails counts as the end of the file: an empty buffer.
void sharedFill(SharedTextFile& file) {
    uint16_t n = 0;
    if (noted(dosRead(file.handle, file.buffer, file.bufferSize, &n))) n = 0;
    file.bufferEnd = n;
    file.bufferPosition = 0;
}

// Writes what is collected. Nothing is written for an empty buffer: a DOS
// write of no bytes would cut the file at the pointer, and so take away
// the bytes after a Ctrl-Z when an append writes nothing. A write that
// fails or is cut short (a full disk) takes the whole append back.
void sharedDrain(SharedTextFile& file) {
    uint16_t n = 0;
    if (file.bufferPosition > 0 && !file.writeFailed) {
        uint16_t result = noted(dosWrite(file.handle, file.buffer, file.bufferPosition, &n));
        if (result == dosOk && n < file.bufferPosition) result = dosErrDiskFull;  // DOS's sign of a full disk
        if (result != dosOk) {
            file.writeError = result;
            takeBackAppend(file);
        }
    }
    file.bufferPosition = 0;
    file.bufferEnd = 0;
}

// Runs after every text operation. Text stays in the buffer until a block
// is full or the file is closed, so a log line costs one write.
void sharedFlush(SharedTextFile&) {}

void sharedClose(SharedTextFile& file) {
    // The standard devices are never closed.
    if (file.handle >= dosFirstFileHandle && file.handle != dosNoHandle) noted(dosClose(file.handle));
    file.handle = dosNoHandle;
    file.bufferPosition = 0;
    file.bufferEnd = 0;
    setOpenMode(openReadWriteCompatible);
}

// The next character, without taking it; Ctrl-Z at the end of the data.
char peekChar(SharedTextFile& file) {
    if (file.state != sharedReading) return ctrlZ;
    if (file.bufferPosition >= file.bufferEnd) sharedFill(file);
    return file.bufferEnd == 0 ? ctrlZ : static_cast<char>(file.buffer[file.bufferPosition]);
}

void takeChar(SharedTextFile& file) {
    if (file.bufferPosition < file.bufferEnd) file.bufferPosition++;
}

// Passes over the rest of the line up to and including its CR and one LF
// straight after it (or a LF alone, when that ends lines too); a Ctrl-Z
// stays to end the text.
void skipLineEnd(SharedTextFile& file, bool lfEndsLine) {
    for (char c = peekChar(file); c != ctrlZ; c = peekChar(file)) {
        takeChar(file);
        if (c == lf && lfEndsLine) return;
        if (c != cr) continue;
        if (peekChar(file) == lf) takeChar(file);
        return;
    }
}

void putChar(SharedTextFile& file, char c) {
    if (file.state != sharedWriting) return;
    file.buffer[file.bufferPosition++] = static_cast<uint8_t>(c);
    if (file.bufferPosition == file.bufferSize) sharedDrain(file);
}

uint16_t reopen(SharedTextFile& file, bool forAppending) {
    sharedCloseFile(file);
    return sharedOpen(file, forAppending);
}

}  // namespace

void setOpenMode(uint8_t kind) {
    if (kind >= sizeof openModes) return;
    bool sharing = (dosVersion() & 0xFF) >= 3;  // AL: the major version
    openMode = sharing ? openModes[kind] : openModes[kind] & 0x07;
}

void assignShared(SharedTextFile& file, const Text255& name) {
    sharedCloseFile(file);  // a handle still open is not lost
    file = SharedTextFile{};
    file.name = name;
}

uint16_t sharedOpenRead(SharedTextFile& file) { return reopen(file, false); }
uint16_t sharedOpenAppend(SharedTextFile& file) { return reopen(file, true); }

Text255 readLine(SharedTextFile& file, int maxLength, bool lfEndsLine) {
    Text255 text;
    int n = 0, most = maxLength < 255 ? maxLength : 255;
    const char end = lfEndsLine ? lf : cr;  // a CR ends a line either way
    for (char c = peekChar(file); c != cr && c != end && c != ctrlZ && n < most; c = peekChar(file)) {
        // The rest of the line that the buffer holds, at once, straight
        // into the text. Every byte that ends a line is at most Ctrl-Z.
        const uint8_t* at = file.buffer + file.bufferPosition;
        int held = file.bufferEnd - file.bufferPosition, limit = held < most - n ? held : most - n, k = 0;
        for (;; k++) {
            k += firstByteBelow(reinterpret_cast<const char*>(at + k), limit - k, ctrlZ + 1);
            if (k == limit || at[k] == cr || at[k] == end || at[k] == ctrlZ) break;
        }
        std::memcpy(text.data + n, at, static_cast<size_t>(k));
        n += k;
        file.bufferPosition = static_cast<uint16_t>(file.bufferPosition + k);
    }
    skipLineEnd(file, lfEndsLine);
    sharedFlush(file);
    text.len = static_cast<uint8_t>(n);
    text.data[n] = 0;
    return text;
}

bool atEnd(SharedTextFile& file) {
    bool end = peekChar(file) == ctrlZ;
    sharedFlush(file);
    return end;
}

void writeText(SharedTextFile& file, const Text255& text) {
    for (int i = 0; i < text.length(); i++) putChar(file, text[i]);
    sharedFlush(file);
}

void writeText(SharedTextFile& file, char c) {
    putChar(file, c);
    sharedFlush(file);
}

void writeLine(SharedTextFile& file) { writeText(file, "\r\n"); }

void writeLine(SharedTextFile& file, const Text255& text) {
    writeText(file, text);
    writeLine(file);
}

void sharedCloseFile(SharedTextFile& file) {
    if (file.state == sharedClosed) return;
    if (file.state == sharedWriting) sharedDrain(file);
    sharedClose(file);
    file.state = sharedClosed;
}

int linesEndingInLfAlone(const Text255& name) {
    uint16_t handle;
    if (dosOpen(name.c_str(), dosAccessRead | dosShareDenyNone, &handle) != dosOk) return 0;
    uint8_t buffer[512];
    uint16_t done = 0;
    int lfAlone = 0;
    bool afterCr = false;
    while (dosRead(handle, buffer, sizeof buffer, &done) == dosOk && done > 0) {
        for (uint16_t i = 0; i < done; i++) {
            if (buffer[i] == '\n' && !afterCr) lfAlone++;
            afterCr = buffer[i] == '\r';
        }
    }
    dosClose(handle);
    return lfAlone;
}

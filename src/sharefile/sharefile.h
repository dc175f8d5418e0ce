// The shared text-file device: every text file of the program is read line
// by line or appended to through DOS handles opened with deny-none sharing,
// so that the other nodes of the BBS can use the same files at the same
// time. Text passes through a 128-byte buffer: one DOS read or write per
// block. Appends hold a lock on the whole file from the open to the close,
// so that lines from several nodes never interleave, and what one open
// appends lands whole or not at all: a write the disk cuts short or refuses
// puts the file back as it was.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/pc.h"

enum SharedFileState : uint8_t { sharedClosed, sharedReading, sharedWriting };

constexpr uint16_t sharedBufferSize = 128;

struct SharedTextFile {
    uint16_t handle = dosNoHandle;
    SharedFileState state = sharedClosed;
    uint16_t bufferSize = sharedBufferSize;
    uint16_t bufferPosition = 0;  // reading: next byte to hand out; writing: bytes collected
    uint16_t bufferEnd = 0;       // reading: valid bytes in the buffer
    uint8_t buffer[sharedBufferSize] = {};
    // Appending: where this open's text begins and the file's length at the
    // open, to put the file back when a block cannot be written whole; and
    // whether that may be done (the lock is held, so no other node's text
    // lies beyond ours). After a failed write nothing more is written.
    uint32_t appendStart = 0;
    uint32_t lengthAtOpen = 0;
    bool canTakeBack = false;
    bool writeFailed = false;
    uint16_t writeError = 0;  // why: the DOS error, or disk full for a write cut short
    // Up to 255 characters, not DOS's 64: host directories are long, and a
    // name cut short would open some other file.
    Text255 name;
};

// The open-mode kinds of setOpenMode; the program uses these two.
enum OpenModeKind : uint8_t {
    openReadWriteCompatible = 2,
    openReadWriteDenyNone = 5,
};

// The mode byte (access and sharing bits, AL of DOS 3Dh) of every DOS open
// the program makes; 02h except while an open is being made.
extern uint8_t openMode;
// The DOS error code of the last device call that failed.
extern uint16_t lastDosError;
// The open mode and the error code as at program start.
void resetShareFile();

// Kinds 0-5: 20h, 11h, 02h, 40h, 41h, 42h; DOS before 3.0 knows no sharing,
// so there only the access bits (00h, 01h, 02h, 00h, 01h, 02h). A kind
// above 5 leaves openMode as it is.
void setOpenMode(uint8_t kind);

// Binds the file variable to a name; opens nothing.
void assignShared(SharedTextFile& file, const Text255& name);
// Both close the file first if it is open. 0, or the DOS error code, with
// the file left closed. Reading also asks for write access, so a read-only
// file is refused. Appending creates a missing file.
uint16_t sharedOpenRead(SharedTextFile& file);
uint16_t sharedOpenAppend(SharedTextFile& file);

// The next line: up to a CR (a LF alone is part of the line), the part
// beyond maxLength skipped, the CR and one LF after it taken away. With
// lfEndsLine a LF alone ends a line too (files that Linux hosts write).
Text255 readLine(SharedTextFile& file, int maxLength, bool lfEndsLine = false);
// True at a Ctrl-Z or the end of the data; nothing after a Ctrl-Z is read.
bool atEnd(SharedTextFile& file);
void writeText(SharedTextFile& file, const Text255& text);
void writeText(SharedTextFile& file, char c);
// CR LF; with a text, the text first.
void writeLine(SharedTextFile& file);
void writeLine(SharedTextFile& file, const Text255& text);
// Writes what is collected, closes the DOS handle; read, write and close
// errors are not reported (an append that failed has been taken back).
void sharedCloseFile(SharedTextFile& file);

// How many lines of the named file end in a LF alone, which this device
// does not take for a line end (a DOS text file ends each line in CR LF;
// one written by vim or nano reads as one long line). 0 when the file does
// not open.
int linesEndingInLfAlone(const Text255& name);

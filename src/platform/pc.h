// The PC and MS-DOS as the program sees them: DOS services, the text
// console and keyboard, the runtime's exit chain, and the I/O ports.
// Everything here is plain functions over program-wide state; which machine
// answers (the real terminal and clock, or the simulated PC that tests
// drive) is chosen once at start by installing a Machine (machine.h).
#pragma once

#include <cstdint>

#include "platform/pic_registers.h"   // the interrupt controllers' ports and commands
#include "platform/uart_registers.h"  // the serial ports' addresses and registers

// ---------------------------------------------------------------------------
// DOS services (INT 21h). Results are DOS error codes: 0 for success.

enum DosError : uint16_t {
    dosOk = 0,
    dosErrInvalidFunction = 1,
    dosErrFileNotFound = 2,
    dosErrPathNotFound = 3,
    dosErrTooManyOpenFiles = 4,
    dosErrAccessDenied = 5,
    dosErrInvalidHandle = 6,
    dosErrInvalidAccess = 12,
    dosErrInvalidDrive = 15,
    dosErrNoMoreFiles = 18,
    dosErrWriteProtect = 19,
    dosErrGeneralFailure = 31,
    dosErrSharingViolation = 32,
    dosErrLockViolation = 33,
    // SHARE's lock table is full; here: the file system holds no record
    // locks (a network mount without its lock manager).
    dosErrSharingBufferExceeded = 36,
    dosErrDiskFull = 39,
    dosErrFileExists = 80,
};

// Open mode byte (AL of function 3Dh): access in bits 0-2, sharing in 4-6.
enum : uint8_t {
    dosAccessRead = 0x00,
    dosAccessWrite = 0x01,
    dosAccessReadWrite = 0x02,
    dosShareCompat = 0x00,
    dosShareDenyAll = 0x10,
    dosShareDenyWrite = 0x20,
    dosShareDenyRead = 0x30,
    dosShareDenyNone = 0x40,
};

// File attributes (function 4Eh mask and result, function 3Ch CX).
enum : uint8_t {
    dosAttrReadOnly = 0x01,
    dosAttrHidden = 0x02,
    dosAttrSystem = 0x04,
    dosAttrVolume = 0x08,
    dosAttrDirectory = 0x10,
    dosAttrArchive = 0x20,
};

// The first five handles are the standard devices; open and create never
// return them and close leaves them alone.
constexpr uint16_t dosFirstFileHandle = 5;
constexpr uint16_t dosNoHandle = 0xFFFF;

struct DosDate {
    uint16_t year;    // 1980..2099
    uint8_t month;    // 1..12
    uint8_t day;      // 1..31
    uint8_t weekday;  // 0 = Sunday
};

struct DosTime {
    uint8_t hour, minute, second, hundredths;
};

struct DosFindResult {
    uint8_t attributes;
    uint32_t size;
    char name[13];    // the name as found, at most 8.3 is not enforced here
};

// The door itself creates with 5Bh (two nodes never empty each other's
// new log) and takes its directory with dosFullCurrentDirectory; 3Ch, 19h
// and 47h stay, with their tests, as the DOS calls they stand beside.
void dosPutChar(uint8_t ch);                               // 02h
// dosPutChar for each character of a run, the run's platform entries
// counted down at once where none of them would do more; the one that
// reads the clock goes as dosPutChar.
void dosPutRun(const uint8_t* chars, int count);
// The platform entries dosPutChar, and so dosPutRun, makes for each
// character: its one touch point. A sender that writes each byte it sends
// with them passes this to portSendRun as touchesAfter.
constexpr int dosPutCharTouches = 1;
DosDate dosGetDate();                                      // 2Ah
DosTime dosGetTime();                                      // 2Ch
uint16_t dosVersion();                                     // 30h: AL major, AH minor
uint16_t dosCreate(const char* path, uint16_t attributes, uint16_t* handle);  // 3Ch
uint16_t dosCreateNew(const char* path, uint16_t attributes, uint16_t* handle);  // 5Bh: as 3Ch, but 80 if it exists
uint16_t dosOpen(const char* path, uint8_t mode, uint16_t* handle);           // 3Dh
uint16_t dosClose(uint16_t handle);                                            // 3Eh
uint16_t dosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);         // 3Fh
uint16_t dosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done);  // 40h
// 42h: method 0 from the start, 1 from the current position, 2 from the end.
uint16_t dosSeek(uint16_t handle, uint8_t method, int32_t offset, uint32_t* position);
uint8_t dosCurrentDrive();                                 // 19h: 0 = A
// 47h: drive 0 = current, 1 = A. Writes the path without drive and without
// leading backslash, as DOS does (at most 63 characters and a zero).
uint16_t dosCurrentDirectory(uint8_t drive, char out[64]);
uint16_t dosFindFirst(const char* path, uint8_t attributeMask, DosFindResult* found);  // 4Eh

// Waits until this handle holds an exclusive lock on the whole file; the
// lock is let go when the handle is closed. Appending writers take it so
// that lines from several nodes never interleave. 33 (lock violation) when
// the file system has no locks or another program keeps the lock for more
// than a few seconds.
uint16_t dosLockWholeFile(uint16_t handle);
// Whether the file open on the handle may be appended to. 0 for a regular
// file reached by its name, or through a symbolic link (as the name's last
// part) that belongs to the user the program runs as, as its target does.
// 5 (access denied) for a link someone else planted, a device, a FIFO.
// Appending writers ask it right after the open, and write nothing on 5.
uint16_t dosCheckAppendTarget(uint16_t handle);

// The program's own log on the host, for the sysop: RORIDAVO_LOG names the
// file (a host path; no log when it is unset or empty). Each call appends
// one line, stamped with the date, the time and the process, under the
// whole-file lock as the shared logs are; a log that cannot be written is
// passed over. Never given what a caller typed.
void programLog(const char* text);
// As programLog, for a loss the sysop must hear of (a log line the disk did
// not take): also told on stderr once the run has ended and the terminal
// is put back, when the local console is a terminal. Bytes that are not
// printable are written as \xNN, in the log and on stderr.
void programWarn(const char* text);
// "roridavo: TEXT" on stderr, each byte that is not printable written as
// \xNN as in the log: a set-up mistake may quote a drop file's bytes.
void programTell(const char* text);
// A program-log line about a file the program could not use (text, e.g.
// "CALLERS.TMP not written: DOS error 5"), with the host's side added:
// where the DOS path lands, and for a file appended to, why this user may
// not, with the system's error text and what mends it. With warn, through
// programWarn.
void programLogFileProblem(const char* text, const char* dosPath, bool appending, bool warn = false);

// The current directory in full form with its drive letter (C:\BBS\NODE1,
// C:\ for a root). A working directory under no mapped drive is given as
// its host path.
void dosFullCurrentDirectory(char out[256]);

// ---------------------------------------------------------------------------
// The 80 x 25 text console (columns and rows count from 1).

enum PcColour : uint8_t {
    black, blue, green, cyan, red, magenta, brown, lightGrey,
    darkGrey, lightBlue, lightGreen, lightCyan, lightRed, lightMagenta, yellow, white,
};

void conWindow(int x1, int y1, int x2, int y2);  // cursor goes to the window's top left
void conClearWindow();
void conGotoXY(int x, int y);                    // inside the window; outside is ignored
int conWhereX();                                 // column inside the window
int conWhereY();                                 // row inside the window
void conTextColour(uint8_t colour);
void conTextBackground(uint8_t colour);
// Window-aware output: BEL, BS, LF and CR act, everything else is shown;
// text wraps at the window's edge and scrolls the window only.
void conWrite(const char* text, int length);
void conWriteText(const char* zeroTerminated);
void conWriteLine(const char* zeroTerminated);    // text, then CR LF
void conSetDirectVideo(bool direct);              // false: through the BIOS
bool conDirectVideo();
void conSetCheckBreak(bool check);
bool conKeyPressed();
uint8_t conReadKey();                              // 0, then the scan code, for extended keys
void conDelay(uint16_t milliseconds);

// Graphics-adapter detection: driver -2 when no graphics hardware is found.
void detectGraphics(int* driver, int* mode);

// ---------------------------------------------------------------------------
// The runtime: exit routines and halt.

using ExitRoutine = void (*)();
// Installs a routine and returns the one that was installed before it.
ExitRoutine setExitRoutine(ExitRoutine routine);
// Ends the program: runs the installed routine (which may install the one
// before it again, and so on), then ends the process with the code.
[[noreturn]] void halt(int exitCode);
int currentExitCode();

// ---------------------------------------------------------------------------
// I/O ports and the processor's interrupt flag. The serial ports' names
// are in uart_registers.h.

uint8_t portIn(uint16_t port);
void portOut(uint16_t port, uint8_t value);
// A run of bytes through the serial card at base, as a sender that polls
// sends each: msrReads reads of MSR (base + 6) that must show msrBits, a
// read of LSR that must show THR empty, the write to THR, and then
// touchesAfter more platform entries of the caller's own (dosPutRun's)
// before the next byte. The platform takes only what it can vouch is
// exactly what those accesses would do. Every read must be quiet (the same
// value, nothing taken or reported) and each byte go straight to the line.
// No platform entry among them may do more than count down or read the
// clock: no input taken, no line brought up to date, no interrupt to
// deliver, no signal, no Ctrl-C at the keyboard for the caller's DOS
// output. A clock read falls where it would, between the same two bytes.
// Returns how many bytes it sent; the caller sends the next one the
// ordinary way.
int portSendRun(uint16_t base, int msrReads, uint8_t msrBits, int touchesAfter, const uint8_t* bytes, int count);
void cpuDisableInterrupts();
void cpuEnableInterrupts();

using InterruptHandler = void (*)();
InterruptHandler dosGetVector(uint8_t vector);             // 35h
void dosSetVector(uint8_t vector, InterruptHandler handler);  // 25h

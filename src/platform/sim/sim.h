// The simulated PC that tests drive: a virtual clock that starts at any
// date and time and jumps ahead whenever the program only waits, scripted
// local keys at given moments, a record of the DOS calls made, and the
// screen model. All of it lives in one SimState, which the end-to-end
// runner places in memory it still reads after the program has ended.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/dos/screen.h"

struct SimKey {
    int64_t atMs;   // machine time at which the key is typed
    uint8_t code;   // 0 for an extended key
    uint8_t scan;
};

struct SimDosCall {
    uint8_t function;  // AH
    uint8_t al;        // open mode, attribute or search mask
    uint16_t result;   // DOS error code, 0 for success
    char path[160];
};

// A DOS call made to fail on purpose, as a failing drive or a full disk
// would. The file is named without its directory, in any letter case.
struct SimDosFault {
    uint8_t function;  // AH of the call: 3Ch-3Fh, 40h, 42h, 4Eh, 5Bh, 5Ch (the lock)
    char name[16];
    uint16_t error;    // the DOS error the call reports; 0 for a full disk
    // A full disk: what the file may still grow by in all, after which
    // writes are cut short (DOS reports the smaller count, no error).
    uint32_t room;
    int skip;          // matching calls that go through before it strikes
    int times;         // calls it then fails, 0 for every one after
    int seen, struck;  // counted as the run goes
};

constexpr int simMaxFaults = 8;
constexpr int simMaxKeys = 512;
constexpr int simMaxCalls = 512;
// The exit code a run ends with when the virtual clock passes its limit.
constexpr int simTimeLimitExitCode = 124;

struct SimState {
    ScreenModel screen;
    int64_t nowMs;
    int64_t limitMs;           // the run is stopped when the clock passes it
    int idleWaits;             // times the machine gave up the processor
    int64_t pumps;             // times input was taken in and the devices brought up to date
    int64_t pumpIntervalUs;    // 0: devices brought up to date at every touch point
    // Each read of the clock to the microsecond moves it on this much, as
    // the host's clock runs while the program works; 0: it stands still.
    int64_t clockStepUs;
    int64_t pastMsUs;          // the microseconds past nowMs such reads have come to
    SimKey keys[simMaxKeys];   // in time order
    int keyCount, keyNext;
    SimDosCall calls[simMaxCalls];
    int callCount;
    SimDosFault faults[simMaxFaults];
    int faultCount;
    uint16_t dosVersion;       // AL major, AH minor
    bool graphics;
    bool finished;
    int exitCode;
    bool exitProcess;          // finish ends the process (forked runs)
};

// Milliseconds since 1970 of a civil date and time.
int64_t simTimeMs(int year, int month, int day, int hour, int minute, int second);

// Fills a state with defaults: 2026-12-22 10:00:00, DOS 5.0, VGA, a blank
// screen and a limit six hours on.
void simStateInit(SimState* s);
// Adds a key typed at the given machine time (keys must come in order).
void simAddKey(SimState* s, int64_t atMs, uint8_t code, uint8_t scan);
// Makes calls of a DOS function on a file fail with a DOS error: after
// skip calls that go through, times calls (0: all of them).
void simAddDosFault(SimState* s, uint8_t function, const char* name, uint16_t error, int skip = 0, int times = 0);
// The disk is full for a file once it has grown by room bytes.
void simAddDiskFull(SimState* s, const char* name, uint32_t room);
// Installs the simulated machine over the state.
void simInstall(SimState* s);
SimState* simState();

// In-process tests: the one state kept for them, reset and installed. Its
// storage lives as long as the program, so nothing installed by one test
// points into a test object that is gone.
SimState& simFreshState();

// In-process use: a halt inside fn ends fn instead of the process; the
// result is the exit code, or -1 when fn returned without halting.
int simCatchHalt(void (*fn)());

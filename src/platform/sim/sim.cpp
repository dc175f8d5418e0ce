// The simulated machine: time moves only when the program waits (a delay,
// or polls that keep finding nothing) and then jumps straight to the next
// thing that can change, so a three-minute wait costs microseconds and its
// length is exact.
#include "platform/sim/sim.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/runtime.h"
#include "platform/pc.h"

namespace {

// Runs the program against a clock kept in SimState. idle jumps that clock to the earliest of the
// caller's deadline, the next scripted key and the next device event, and pump then delivers what
// has come due. DOS calls are recorded, and the fault list can make them fail. finish notes the
// exit code and, inside simCatchHalt, throws SimHalted to unwind to it. simInstall must come
// before any use of the machine, whose methods reach the state through one shared pointer.
struct SimHalted {
    int code;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a DOS path names the file: its last part, in any letter case.
bool namesFile(const char* path, const char* name) {
    const char* last = path;
    for (const char* p = path; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    for (; *last && *name; last++, name++)
        if (upper(*last) != upper(*name)) return false;
    // Both must end together: a path ending in door.log matches DOOR.LOG, but door.lo does not.
    return *last == *name;
}

struct SimMachine final : Machine {
    SimState* s = nullptr;
    int catching = 0;  // simCatchHalt is running

    int64_t nowMs() override { return s->nowMs; }
    int64_t nowUs() override {
        // With a step of 300, four reads leave pastMsUs at 300, 600, 900 and then 200, with nowMs
        // one higher.
        s->pastMsUs += s->clockStepUs;
        s->nowMs += s->pastMsUs / 1000;
        s->pastMsUs %= 1000;
        return s->nowMs * 1000 + s->pastMsUs;
    }
    int64_t pumpIntervalUs() override { return s->pumpIntervalUs; }

    void pump() override {
        s->pumps++;
        while (s->keyNext < s->keyCount && s->keys[s->keyNext].atMs <= s->nowMs) {
            keyboardPush(s->keys[s->keyNext].code, s->keys[s->keyNext].scan);
            s->keyNext++;
        }
        machineServiceSources(s->nowMs * 1000);
    }

    void idle(int64_t untilMs) override {
        s->idleWaits++;
        int64_t next = untilMs;
        if (s->keyNext < s->keyCount && s->keys[s->keyNext].atMs < next) next = s->keys[s->keyNext].atMs;
        int64_t source = machineNextSourceEvent();
        if (source < next) next = source;
        if (next > s->nowMs) {
            s->nowMs = next;
            s->pastMsUs = 0;
        }
        if (s->nowMs > s->limitMs) halt(simTimeLimitExitCode);
        pump();
    }

    uint16_t dosVersion() override { return s->dosVersion; }
    bool graphicsAdapter() override { return s->graphics; }

    void recordDosCall(uint8_t function, uint8_t al, const char* path, uint16_t result) override {
        if (s->callCount == simMaxCalls) return;
        SimDosCall& c = s->calls[s->callCount++];
        c.function = function;
        c.al = al;
        c.result = result;
        std::snprintf(c.path, sizeof c.path, "%s", path ? path : "");
    }

    uint16_t dosFault(uint8_t function, const char* name, uint32_t* growth) override {
        for (int i = 0; i < s->faultCount; i++) {
            SimDosFault& f = s->faults[i];
            if (!namesFile(name, f.name)) continue;
            // A full disk shortens the write and reports no error. With room 100, a growth of 60
            // leaves 40, and the next growth of 60 is cut to 40. The loop goes on, so a later
            // entry may still fail the same call.
            if (f.error == 0 && function == 0x40) {
                if (*growth > f.room) *growth = f.room;
                f.room -= *growth;
                continue;
            }
            // seen is raised last in this test, so calls of another function do not count. With
            // skip 1 and times 2, the first matching call goes through, the second and third fail,
            // and later ones pass.
            if (f.function != function || f.error == 0 || ++f.seen <= f.skip) continue;
            if (f.times && f.struck >= f.times) continue;
            f.struck++;
            return f.error;
        }
        return 0;
    }

    [[noreturn]] void finish(int exitCode) override {
        // Stored before control leaves by one of the ways below, so that whoever reads the state
        // afterwards finds the result.
        s->finished = true;
        s->exitCode = exitCode;
        if (catching) throw SimHalted{exitCode};
        if (s->exitProcess) _exit(exitCode);
        std::fprintf(stderr, "simulated program halted with %d outside a runner\n", exitCode);
        std::abort();
    }
};

SimMachine sim;

// Days since 1970-01-01 of a civil date.
int64_t daysFromCivil(int y, int m, int d) {
    // January and February count as months of the year before, which puts the leap day at the
    // year's end.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 +
    // 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}
}  // namespace

int64_t simTimeMs(int year, int month, int day, int hour, int minute, int second) {
    return (daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

void simStateInit(SimState* s) {
    std::memset(s, 0, sizeof *s);
    screenReset(&s->screen);
    s->nowMs = simTimeMs(2026, 12, 22, 10, 0, 0);
    s->limitMs = s->nowMs + 6 * 3600 * 1000;
    s->dosVersion = 0x0005;
    s->graphics = true;
}

// A key beyond simMaxKeys is dropped without notice. pump stops at the first key not yet due, so
// an earlier key added after a later one would wait behind it.
void simAddKey(SimState* s, int64_t atMs, uint8_t code, uint8_t scan) {
    if (s->keyCount == simMaxKeys) return;
    s->keys[s->keyCount++] = SimKey{atMs, code, scan};
}

namespace {
SimDosFault* addFault(SimState* s, uint8_t function, const char* name) {
    if (s->faultCount == simMaxFaults) return nullptr;
    SimDosFault& f = s->faults[s->faultCount++];
    f = SimDosFault{};
    f.function = function;
    std::snprintf(f.name, sizeof f.name, "%s", name);
    return &f;
}
}  // namespace

void simAddDosFault(SimState* s, uint8_t function, const char* name, uint16_t error, int skip, int times) {
    if (SimDosFault* f = addFault(s, function, name)) {
        f->error = error;
        f->skip = skip;
        f->times = times;
    }
}

void simAddDiskFull(SimState* s, const char* name, uint32_t room) {
    // error stays 0 from addFault, which is how dosFault tells a full disk from a failing call.
    if (SimDosFault* f = addFault(s, 0x40, name)) f->room = room;
}

void simInstall(SimState* s) {
    sim.s = s;
    // dosInstall resets the screen it is given; keep what the test may
    // have prepared by installing over a copy of the state's screen.
    ScreenModel prepared = s->screen;
    machineInstall(&sim);
    dosInstall(&s->screen);
    s->screen = prepared;
}

SimState* simState() { return sim.s; }

SimState& simFreshState() {
    static SimState inProcess;
    simStateInit(&inProcess);
    simInstall(&inProcess);
    return inProcess;
}

int simCatchHalt(void (*fn)()) {
    // A count and not a flag, so that a nested call, when it ends, leaves the outer one still
    // catching.
    sim.catching++;
    int code = -1;
    try {
        fn();
    } catch (const SimHalted& h) {
        code = h.code;
    }
    sim.catching--;
    return code;
}

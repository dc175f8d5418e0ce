// The parts of the PC that both sides share: the BIOS keyboard buffer, the
// list of idle sources, and the touch-point rule that decides when a
// program that keeps polling without finding anything may give up the
// processor until the next thing that can change.
#include "platform/machine/machine.h"

#include <poll.h>
#include <time.h>

namespace {

// When a polling program is waiting, judged from what it can see. A poll
// (a key test, a port read) that finds nothing new is quiet; output, a key
// taken, a port written, a file call or a new clock reading is a change.
// The program is waiting when, with nothing changed:
//  - it read the clock twice, with quiet polls between, and found the same
//    time both times (a key wait: it polls, then looks at the clock);
//  - it read the clock this many times in a row with nothing between (a
//    busy delay). Work that shows dates and times reads the clock as
//    often as 382 times in a row; the count stays above that, so such
//    work runs straight through;
constexpr int sameClockReadsBeforeWait = 512;
//    once such a run has made the machine wait, the program is in busy
//    delays until it does work again (output, a file call, a key, input),
//    and while only the clock, its line's ports and millisecond delays
//    come between, a run this long is the next one;
constexpr int sameClockReadsInDelays = 16;
//  - it read the same port this many times in a row with nothing between
//    (a wait on a status bit: the transmitter, the carrier);
constexpr int samePortReadsBeforeWait = 8;
//  - or it made this many quiet polls in a row of any kind (a loop on the
//    keyboard alone). A silenced listing polls for a stop key once per
//    piece of text (a few hundred for a whole built-in menu), so it never
//    gets there.
constexpr int quietPollsBeforeWait = 4096;
// Each byte a program takes from a serial card goes into its own receive
// buffer, where it is worked through with plain memory reads the machine
// cannot see: each buys this many quiet polls of grace, so that input
// typed ahead is taken as fast as the program asks for it.
constexpr int64_t gracePollsPerByte = 16;
constexpr int64_t mostGracePolls = 8192 * gracePollsPerByte;
// On the host the clock is read on every this many touch points: a few
// microseconds of work at most (a touch that only counts down costs a few
// nanoseconds), and a run of characters goes whole up to the next read.
constexpr int touchesPerHostClockRead = 1024;

struct IdleWatch {
    int quietPolls;         // quiet polls since the last change
    int64_t grace;          // quiet polls still owed to input taken
    int64_t clockSeen;      // the clock as last read, in hundredths
    bool polledSinceClock;  // a quiet poll came after that read
    bool clockRead;         // the clock was the last thing looked at
    int sameClockReads;
    bool inDelays;          // no work since a run of clock reads showed a busy delay
    int clockRounds;        // clock reads that found the same time with polls between
    int lastPort;           // the port of the last quiet poll, -1 the keyboard
    int samePortReads;
};

struct KeyboardState {
    uint8_t codes[64];
    uint8_t scans[64];
    int head, count;
};

struct MachineState {
    Machine* machine;
    IdleSource* sources[8];
    int sourceCount;
    KeyboardState keys;
    IdleWatch watch;
    int64_t touchUs;      // the clock as the last touch point read it
    int64_t nextPumpUs;
    int64_t sleptFromUs, wokeUs;  // the last idle wait
    int touchesPerClockRead;
    bool inTouch;
};

MachineState m;

}  // namespace

void (*platformInterruptHook)() = nullptr;
void (*platformSignalHook)() = nullptr;
bool platformRequestWaiting = false;
uint32_t platformInputsTaken = 0;
bool platformRunsAllowed = true;
uint64_t platformRunBytes = 0;
int platformTouchesLeft = 0;
volatile int platformPendingSignal = 0;
int platformEndingSignal = 0;

short IdleSource::pollEvents() { return POLLIN; }

int64_t hostMonotonicUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void machineInstall(Machine* mc) {
    m = MachineState{};
    platformTouchesLeft = 0;
    m.machine = mc;
    // A machine whose clock stands still while the program works (the
    // simulated ones) is looked at on every touch; the host's clock is read
    // on every few, since a touch point costs less than reading it and its
    // devices need no finer time than that.
    m.touchesPerClockRead = mc && mc->pumpIntervalUs() > 0 ? touchesPerHostClockRead : 1;
}

int64_t machineNowUs() { return m.machine ? m.machine->nowMs() * 1000 : 0; }

Machine* machine() { return m.machine; }

void machineAddSource(IdleSource* source) {
    if (m.sourceCount < 8) m.sources[m.sourceCount++] = source;
}

void machineRemoveSource(IdleSource* source) {
    for (int i = 0; i < m.sourceCount; i++) {
        if (m.sources[i] != source) continue;
        for (int j = i + 1; j < m.sourceCount; j++) m.sources[j - 1] = m.sources[j];
        m.sourceCount--;
        return;
    }
}

int machineSourceCount() { return m.sourceCount; }
IdleSource* machineSource(int index) { return m.sources[index]; }

int64_t machineNextSourceEventUs() {
    int64_t next = INT64_MAX;
    for (int i = 0; i < m.sourceCount; i++) {
        int64_t t = m.sources[i]->nextEventUs();
        if (t < next) next = t;
    }
    return next;
}

int64_t machineNextSourceEvent() {
    int64_t us = machineNextSourceEventUs();
    return us == INT64_MAX ? INT64_MAX : (us + 999) / 1000;
}

void machineServiceSources(int64_t nowUs) {
    for (int i = 0; i < m.sourceCount; i++) m.sources[i]->service(nowUs);
}

void keyboardPush(uint8_t code, uint8_t scan) {
    KeyboardState& k = m.keys;
    if (k.count == 64) return;  // the BIOS beeps and drops the key
    int at = (k.head + k.count) % 64;
    k.codes[at] = code;
    k.scans[at] = scan;
    k.count++;
}

bool keyboardWaiting() { return m.keys.count > 0; }

int keyboardPeekCode() { return m.keys.count > 0 ? m.keys.codes[m.keys.head] : -1; }

void keyboardPop(uint8_t* code, uint8_t* scan) {
    KeyboardState& k = m.keys;
    if (k.count == 0) {
        *code = 0;
        *scan = 0;
        return;
    }
    *code = k.codes[k.head];
    *scan = k.scans[k.head];
    k.head = (k.head + 1) % 64;
    k.count--;
}

void platformTouchSlow() {
    if (!m.machine || m.inTouch) {
        if (platformTouchesLeft <= 0) platformTouchesLeft = 1;  // not counted
        return;
    }
    if (platformTouchesLeft <= 0) platformReadClock();
    if (platformPendingSignal && platformSignalHook) platformSignalHook();
    if (platformRequestWaiting && platformInterruptHook) platformInterruptHook();
}

void platformReadClock() {
    if (!m.machine || m.inTouch) return;
    // Everything the platform does until the next read takes its time from
    // here.
    m.touchUs = m.machine->nowUs();
    if (m.touchUs >= m.nextPumpUs) {
        m.inTouch = true;
        m.machine->pump();
        m.inTouch = false;
        m.nextPumpUs = m.touchUs + m.machine->pumpIntervalUs();
    }
    platformTouchesLeft = m.touchesPerClockRead;  // touches within the pump do not count
}

bool platformReadClockAhead() {
    if (!m.machine || m.inTouch || platformRequestWaiting || platformPendingSignal) return false;
    int64_t now = m.machine->nowUs();
    if (now >= m.nextPumpUs) return false;
    m.touchUs = now;
    platformTouchesLeft += m.touchesPerClockRead;
    return true;
}

int64_t platformTouchUs() { return m.touchUs; }
int64_t platformTouchMs() { return m.touchUs / 1000; }

void platformPumpSoon() {
    m.nextPumpUs = 0;
    platformTouchesLeft = 0;
}

void platformLineActivity() {
    IdleWatch& w = m.watch;
    w.quietPolls = w.sameClockReads = w.clockRounds = w.samePortReads = 0;
    w.polledSinceClock = w.clockRead = false;
    w.lastPort = -2;
}

void platformActivity() {
    platformLineActivity();
    m.watch.inDelays = false;
}

bool platformIdleWatchLets(int polls) {
    const IdleWatch& w = m.watch;
    return w.quietPolls + polls < quietPollsBeforeWait && w.samePortReads + polls < samePortReadsBeforeWait;
}

void platformQuietPollsDone(int polls) {
    IdleWatch& w = m.watch;
    w.grace = w.grace > polls ? w.grace - polls : 0;  // the grace they use up
    platformActivity();
}

void platformInputTaken() {
    platformInputsTaken++;
    IdleWatch& w = m.watch;
    w.grace += gracePollsPerByte;
    if (w.grace > mostGracePolls) w.grace = mostGracePolls;
    platformActivity();
}

// The clock changes once a second as the program sees it, so an idle wait
// never needs to run past the next whole second.
static int64_t nextSecond(int64_t nowMs) { return (nowMs / 1000 + 1) * 1000; }

// The program waits: give up the processor until the next thing that can
// change what it sees.
static void idleNow() {
    platformLineActivity();
    platformPumpSoon();  // the devices up to date before asking what comes next
    platformTouch();
    int64_t now = m.machine->nowUs();
    int64_t until = nextSecond(now / 1000) * 1000;
    int64_t source = machineNextSourceEventUs();
    if (source < until) until = source;
    if (until > now) {
        m.machine->present();
        m.sleptFromUs = now;
        m.wokeUs = INT64_MAX;  // the devices brought up to date within the wait count it as slept
        m.machine->idleUs(until);
        m.wokeUs = m.machine->nowUs();
    }
    platformPumpSoon();
    platformTouch();
}

int64_t platformSleptFromUs() { return m.sleptFromUs; }
int64_t platformWokeUs() { return m.wokeUs; }

void platformIdlePoll(int port) {
    if (!m.machine) return;
    IdleWatch& w = m.watch;
    w.clockRead = false;  // ends a run of clock reads (the next one counts from 1)
    if (w.grace > 0) {  // the program may be working through input it took
        w.grace--;
        w.lastPort = -2;
        return;
    }
    w.polledSinceClock = true;
    w.samePortReads = port == w.lastPort ? w.samePortReads + 1 : 1;  // key tests (-1) never end it below
    w.lastPort = port;
    if (++w.quietPolls >= quietPollsBeforeWait || (port >= 0 && w.samePortReads >= samePortReadsBeforeWait))
        idleNow();
}

void platformClockRead(int64_t nowMs) {
    if (!m.machine) return;
    IdleWatch& w = m.watch;
    int64_t seen = nowMs / 10;  // DOS gives the time in hundredths
    if (seen != w.clockSeen) {
        platformLineActivity();
        w.clockSeen = seen;
        w.clockRead = true;
        w.sameClockReads = 1;
        return;
    }
    bool round = w.polledSinceClock;
    w.polledSinceClock = false;
    w.lastPort = -2;
    w.sameClockReads = w.clockRead ? w.sameClockReads + 1 : 1;
    w.clockRead = true;
    if (round) w.clockRounds++;
    if (w.clockRounds >= 2) {
        idleNow();
    } else if (w.sameClockReads >= (w.inDelays ? sameClockReadsInDelays : sameClockReadsBeforeWait)) {
        idleNow();
        w.inDelays = true;
    }
}

void platformWaitUntil(int64_t untilMs) {
    if (!m.machine) return;
    m.machine->present();
    for (;;) {
        platformTouch();
        int64_t now = m.machine->nowMs();
        if (now >= untilMs) return;
        int64_t until = untilMs;
        int64_t source = machineNextSourceEvent();
        if (source > now && source < until) until = source;
        m.machine->idle(until);
        platformPumpSoon();
    }
}

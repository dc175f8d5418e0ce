// The seam between the PC the program believes it runs on and what really
// answers: the host machine (the terminal the sysop sits at, the real clock)
// or the simulated machine that tests drive with a virtual clock and
// scripted keys. The DOS services, console and runtime of pc.h are written
// once over this interface; only the clock, the arrival of input, waiting
// and the final exit differ between the two.
#pragma once

#include <cstdint>

// Something the idle wait must watch besides the keyboard: a caller's line,
// a modem model, a timer of a device.
struct IdleSource {
    virtual ~IdleSource() = default;
    // Host side: a descriptor whose readiness ends an idle wait, or -1.
    virtual int pollFd() { return -1; }
    virtual short pollEvents();
    // Brings the source's state up to the given time, in microseconds on
    // the machine's clock (reads what arrived).
    virtual void service(int64_t nowUs) = 0;
    // When the source changes by itself next (a byte due on a simulated
    // line, a transmitter finishing), in microseconds on the machine's
    // clock; INT64_MAX when never. The machine asks once per wait.
    virtual int64_t nextEventUs() { return INT64_MAX; }
};

struct Machine {
    virtual ~Machine() = default;
    // Local wall-clock time in milliseconds since 1970-01-01 00:00, local
    // time read as if it were UTC (so the civil date and time fall out of
    // plain arithmetic).
    virtual int64_t nowMs() = 0;
    // The same clock in microseconds (its thousandth part is nowMs); the
    // one read a touch point makes.
    virtual int64_t nowUs() { return nowMs() * 1000; }
    // How often touch points take in input and bring the lines up to date
    // (0: at every one, as the simulated machines do, whose clock stands
    // still while the program works).
    virtual int64_t pumpIntervalUs() { return 0; }
    // Takes in, without blocking, whatever input has arrived: keys go to
    // keyboardPush.
    virtual void pump() = 0;
    // Nothing can happen before untilMs unless input arrives: wait for
    // either. The sources registered with machineAddSource are watched too.
    virtual void idle(int64_t untilMs) = 0;
    // The same to the microsecond; a machine whose waits are whole
    // milliseconds waits to the next one.
    virtual void idleUs(int64_t untilUs) { idle((untilUs + 999) / 1000); }
    // Draw what is pending now (before a wait, at the end).
    virtual void present() {}
    virtual uint16_t dosVersion() { return 0x0005; }  // AL major 5, AH minor 0
    virtual bool graphicsAdapter() { return true; }
    // Each DOS call reports itself here (the simulated side keeps a record):
    // function is AH; al the open mode, attribute or search mask, else 0.
    virtual void recordDosCall(uint8_t function, uint8_t al, const char* path, uint16_t result) {
        (void)function; (void)al; (void)path; (void)result;
    }
    // The simulated side may make a DOS file call fail on purpose, as a
    // failing drive or a full disk would. Asked before each file call with
    // the file's DOS name (a handle call: the name it was opened by); the
    // result is the DOS error the call then reports without doing anything,
    // or 0. For a write, *growth is what it would add at the file's end; the
    // machine may lower it to what the disk still takes, and the write is
    // cut short there, reporting success with the smaller count as DOS does.
    virtual uint16_t dosFault(uint8_t function, const char* name, uint32_t* growth) {
        (void)function; (void)name; (void)growth;
        return 0;
    }
    // The last link of the exit chain: put the host back and end the process.
    [[noreturn]] virtual void finish(int exitCode) = 0;
};

// The host's monotonic clock in microseconds: the one clock function of
// the host side's own timing (the host machine's clock, a line's bounded
// drain at the end).
int64_t hostMonotonicUs();

// Installs the machine. DOS goes on it next (dosInstall, dos/runtime.h).
void machineInstall(Machine* m);
Machine* machine();
// Machine::nowMs in microseconds (0 before a machine is installed): the
// lines' clock between touch points. Reading it moves no simulated clock.
int64_t machineNowUs();

// Sources besides the keyboard (at most a few).
void machineAddSource(IdleSource* source);
void machineRemoveSource(IdleSource* source);
int machineSourceCount();
IdleSource* machineSource(int index);
// The earliest next event of all sources, in milliseconds (rounded up)
// and in microseconds.
int64_t machineNextSourceEvent();
int64_t machineNextSourceEventUs();
void machineServiceSources(int64_t nowUs);

// The BIOS keyboard buffer. An ordinary key is (code, scan); an extended
// key has code 0 and its scan code.
void keyboardPush(uint8_t code, uint8_t scan);
bool keyboardWaiting();
// Head of the buffer without taking it: its code (for DOS's Ctrl-C check).
int keyboardPeekCode();
// Takes the head key.
void keyboardPop(uint8_t* code, uint8_t* scan);

// Called at every point where the program touches the platform: reads the
// clock once, takes in input and brings the lines up to date (at most every
// few tens of microseconds), and, while the processor's interrupt flag is
// set, delivers pending interrupts through platformInterruptHook. Inline
// below: most touches only count down to the next clock reading.
inline void platformTouch();
// Reads the clock now (a touch point reads it only every few times on the
// host) and brings input and lines up to date when that is due. For what
// the program sees of time: DOS's clock, a delay.
void platformReadClock();
// The clock read that the touch point platformTouchesLeft on from here is
// due to make, made now, for a run that goes on across it: only when that
// touch would do nothing more (no input or lines to bring up to date yet,
// no signal, no interrupt to deliver). The count-down then reaches that
// touch with the next read's count, as if it had read the clock itself.
// False, with nothing done, otherwise.
bool platformReadClockAhead();
// The clock as last read at a touch point, on Machine::nowMs's time line:
// what the platform's devices go by between touch points.
int64_t platformTouchUs();
int64_t platformTouchMs();
// The next touch point brings everything up to date, however soon it comes.
void platformPumpSoon();
// A poll that found nothing new: a key test (port -1) or a port read that
// returned what it did before. When the program's polls show it is only
// waiting, the machine idles until the next thing that can change.
void platformIdlePoll(int port = -1);
// The program read the clock (DOS date or time): an unchanged reading with
// nothing else changed since is a sign of waiting, a new one a change.
void platformClockRead(int64_t nowMs);
// When the machine's last idle wait (one it chose because the program was
// only polling) began and ended, on nowUs's time line; 0 before the first.
// A device may take what fell due in it as done when it fell due: the
// program, polling, would have seen it then.
int64_t platformSleptFromUs();
int64_t platformWokeUs();
// Whether that many quiet polls more, from the idle watch as it stands,
// stay short of a wait. The polls of a run's sends, each send a change,
// can then be accounted at once, with platformQuietPollsDone: only the
// first byte's polls come after whatever the watch has counted (a stop
// key's poll before the run), and its send leaves the watch at rest.
bool platformIdleWatchLets(int polls);
// That many quiet polls, each followed by a change (the sends of a run).
void platformQuietPollsDone(int polls);
// Whether runs of characters may go through the platform at once
// (portSendRun, dosPutRun); off, every character goes the ordinary way.
// Tests hold the two ways to the same result; runBytes counts what went
// a run at a time.
extern bool platformRunsAllowed;
extern uint64_t platformRunBytes;
// Something happened (output, a key, a file call): the program is busy.
void platformActivity();
// A port written or read anew, or a millisecond delay: the program is busy
// too, but with its line rather than with work; a program in the middle of
// busy delays on the clock (a hang-up) looks at its line between them, and
// its next delay is known again after a few clock reads.
void platformLineActivity();
// The program took a received byte from a serial card: it is busy for a
// while with what it took, without the machine seeing it.
void platformInputTaken();
// How many received bytes the program has taken from the serial cards:
// output written after one answers it (an echo), so a line sends it at
// once rather than gathering it with the output before.
extern uint32_t platformInputsTaken;
// Waits until the machine clock reaches untilMs, taking in input and
// serving interrupts meanwhile.
void platformWaitUntil(int64_t untilMs);

extern void (*platformInterruptHook)();
// Set by the interrupt controllers while some request is unmasked: only
// then has a touch point interrupts to deliver.
extern bool platformRequestWaiting;
// Set by the host side's signal handler. The next touch point calls
// platformSignalHook, which halts the program (the runtime installs it).
extern volatile int platformPendingSignal;
extern void (*platformSignalHook)();
// The signal whose halt is ending the program, 0 when the program ended by
// itself. A signal that comes once the ending has begun only waits: the
// ending goes on and the process ends with that ending's own code.
extern int platformEndingSignal;

// Touch points left until the next one reads the clock; the rest of a
// touch (the clock, a signal, interrupts to deliver) is platformTouchSlow.
extern int platformTouchesLeft;
void platformTouchSlow();
inline void platformTouch() {
    if (--platformTouchesLeft > 0 && !platformRequestWaiting && !platformPendingSignal) return;
    platformTouchSlow();
}

// The parts of the PC that both sides share: the BIOS keyboard buffer, the
// list of idle sources, and the touch-point rule that decides when a
// program that keeps polling without finding anything may give up the
// processor until the next thing that can change.
#include "platform/machine.h"

#include <poll.h>

#include "platform/pc.h"

namespace {

// After this many polls in a row that find nothing, the machine idles.
// A pass of a key wait makes about four (key test, two clock reads, the
// carrier test), so a waiting program blocks after a few passes.
constexpr int idlePollsBeforeWait = 16;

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
    int idlePolls;
    bool inTouch;
};

MachineState m;

}  // namespace

void (*platformInterruptHook)() = nullptr;
volatile int platformPendingSignal = 0;
int platformEndingSignal = 0;

short IdleSource::pollEvents() { return POLLIN; }

void machineInstall(Machine* mc, ScreenModel* screenStorage) {
    extern void screenInstall(ScreenModel*);
    m = MachineState{};
    m.machine = mc;
    screenInstall(screenStorage);
}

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

int64_t machineNextSourceEvent() {
    int64_t next = INT64_MAX;
    for (int i = 0; i < m.sourceCount; i++) {
        int64_t t = m.sources[i]->nextEventMs();
        if (t < next) next = t;
    }
    return next;
}

void machineServiceSources(int64_t nowMs) {
    for (int i = 0; i < m.sourceCount; i++) m.sources[i]->service(nowMs);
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

void keyboardClear() { m.keys.head = m.keys.count = 0; }

void platformTouch() {
    if (!m.machine || m.inTouch) return;
    m.inTouch = true;
    m.machine->pump();
    m.inTouch = false;
    if (platformPendingSignal && !platformHalting()) {
        platformEndingSignal = platformPendingSignal;
        halt(128 + platformEndingSignal);
    }
    if (platformInterruptHook) platformInterruptHook();
}

void platformActivity() { m.idlePolls = 0; }

// The clock changes once a second as the program sees it, so an idle wait
// never needs to run past the next whole second.
static int64_t nextSecond(int64_t nowMs) { return (nowMs / 1000 + 1) * 1000; }

void platformIdlePoll() {
    if (!m.machine || ++m.idlePolls < idlePollsBeforeWait) return;
    m.idlePolls = 0;
    int64_t now = m.machine->nowMs();
    int64_t until = nextSecond(now);
    int64_t source = machineNextSourceEvent();
    if (source < until) until = source;
    if (until > now) {
        m.machine->present();
        m.machine->idle(until);
    }
    platformTouch();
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
    }
}

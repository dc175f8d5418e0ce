// The simulated modem: a script of line events played on the machine's
// clock, a record of what the program did to the line, and the three
// hang-up behaviours.
#include "platform/testing/sim_modem.h"

#include <cctype>
#include <cstring>
#include <new>

#include "platform/machine/machine.h"

namespace {
// The script's time: milliseconds on the machine's clock.
int64_t now() { return machineNowUs() / 1000; }
}  // namespace

void simModemInit(SimModem* m, SimModemKind kind) {
    new (m) SimModem();
    m->kind = kind;
}

void SimModem::addEvent(int64_t atMs, What what, int offset, int length) {
    if (eventCount == simModemMaxEvents) return;
    int at = eventCount;
    while (at > eventNext && events[at - 1].atMs > atMs) {
        events[at] = events[at - 1];
        at--;
    }
    events[at] = Event{atMs, what, offset, length};
    eventCount++;
}

void simModemReceive(SimModem* m, int64_t atMs, const std::string& bytes) {
    int length = static_cast<int>(bytes.size());
    if (m->scriptBytes + length > simModemMaxScriptBytes) return;
    std::memcpy(m->script + m->scriptBytes, bytes.data(), length);
    m->addEvent(atMs, SimModem::bytes, m->scriptBytes, length);
    m->scriptBytes += length;
}

void simModemCarrier(SimModem* m, int64_t atMs, bool on) {
    m->addEvent(atMs, on ? SimModem::carrierOn : SimModem::carrierOff);
}

void simModemCtsLow(SimModem* m, int64_t fromMs, int64_t untilMs) {
    m->addEvent(fromMs, SimModem::ctsOff);
    m->addEvent(untilMs, SimModem::ctsOn);
}

void simModemBreak(SimModem* m, int64_t atMs) { m->addEvent(atMs, SimModem::breakIn); }

std::string simModemSentText(const SimModem* m, int64_t fromMs) {
    std::string text;
    for (int i = 0; i < m->sentCount; i++)
        if (m->sent[i].atMs >= fromMs) text += static_cast<char>(m->sent[i].byte);
    return text;
}

// ---------------------------------------------------------------------------
// The line

uint8_t SimModem::status() { return (carrier ? msrDcd : 0) | msrDsr | (cts ? msrCts : 0); }

void SimModem::control(bool newDtr, bool newRts) {
    if (newDtr == dtr && newRts == rts) return;
    int64_t t = now();
    if (controlCount < simModemMaxControls) controls[controlCount++] = SimModemControl{t, newDtr, newRts};
    if (dtr && !newDtr) dtrLowSinceMs = t;
    dtr = newDtr;
    rts = newRts;
    if (kind == SimModemKind::dropsOnDtr && !dtr && dtrDropMs == 0) hangUp(false);
}

bool SimModem::receive(uint8_t* byte, uint8_t* errors) {
    if (!rts || queueCount == 0) return false;  // held back while RTS is low
    *byte = queue[queueHead];
    *errors = queueErrors[queueHead];
    queueHead = (queueHead + 1) % 4096;
    queueCount--;
    if (lostAtSettle > 0) lostAtSettle--;
    return true;
}

void SimModem::arrive(const uint8_t* data, int count, uint8_t errors) {
    for (int i = 0; i < count && queueCount < 4096; i++) {
        int at = (queueHead + queueCount++) % 4096;
        queue[at] = data[i];
        queueErrors[at] = errors;
    }
}

// The carrier goes, and with it what the modem has not yet passed to the
// card: at the card's settle when the caller hung up in its service (the
// card takes what it has room for first), else at once, the card having
// taken what it could before.
void SimModem::hangUp(bool cardMayTake) {
    if (!carrier) return;
    carrier = false;
    if (cardMayTake) lostAtSettle = queueCount;
    else queueHead = queueCount = 0;
}

void SimModem::settle() {
    int lost = lostAtSettle < queueCount ? lostAtSettle : queueCount;
    queueHead = (queueHead + lost) % 4096;
    queueCount -= lost;
    lostAtSettle = 0;
}

void SimModem::answer(const char* text) { arrive(reinterpret_cast<const uint8_t*>(text), std::strlen(text), 0); }

bool SimModem::canSend() { return now() >= busyUntilMs; }

void SimModem::send(uint8_t byte) {
    int64_t t = now();
    busyUntilMs = t + byteMs;
    sentTotal++;
    if (sentCount < simModemMaxSent) sent[sentCount++] = SimModemSent{t, byte};
    if (sentTotal == dropAfterSent) hangUp(false);
    if (kind == SimModemKind::hayes) {
        if (commandMode) commandByte(byte);
        else watchEscape(byte, t);
    }
    lastSentMs = t;
}

// Three escape characters, the first after a guard time of silence and
// each soon after the one before; any byte after them cancels the escape.
void SimModem::watchEscape(uint8_t byte, int64_t nowMs) {
    bool quietBefore = nowMs - lastSentMs >= guardMs;
    if (byte != escapeChar || escapeCount == 3) {
        escapeCount = 0;
        escapeDoneMs = -1;
        return;
    }
    if (quietBefore) escapeCount = 1;
    else if (escapeCount > 0) escapeCount++;
    if (escapeCount == 3) escapeDoneMs = nowMs;
}

// Command mode: a line up to CR. ATH hangs up; everything answers "0".
void SimModem::commandByte(uint8_t byte) {
    if (byte != '\r') {
        if (byte >= ' ' && commandLength < static_cast<int>(sizeof command) - 1)
            command[commandLength++] = static_cast<char>(std::toupper(byte));
        return;
    }
    command[commandLength] = 0;
    commandLength = 0;
    if (std::strncmp(command, "AT", 2) != 0) return;
    if (command[2] == 'H') hangUp(false);
    if (command[2] == 'O') commandMode = false;
    answer("0\r");
}

void SimModem::apply(const Event& e) {
    static const uint8_t zero = 0;
    switch (e.what) {
        case bytes:  // with no carrier, nothing comes from the caller
            if (carrier) arrive(script + e.offset, e.length, 0);
            break;
        case carrierOff: hangUp(true); break;
        case carrierOn: carrier = true; break;
        case ctsOff: cts = false; break;
        case ctsOn: cts = true; break;
        case breakIn:
            if (carrier) arrive(&zero, 1, lsrBreak | lsrFramingError);
            break;
    }
}

void SimModem::service(int64_t nowUs) {
    int64_t nowMs = nowUs / 1000;
    while (eventNext < eventCount && events[eventNext].atMs <= nowMs) apply(events[eventNext++]);
    if (kind == SimModemKind::dropsOnDtr && !dtr && nowMs - dtrLowSinceMs >= dtrDropMs) hangUp(false);
    if (escapeDoneMs >= 0 && nowMs - escapeDoneMs >= guardMs) {
        escapeDoneMs = -1;
        escapeCount = 0;
        commandMode = true;
        answer("0\r");
    }
}

int64_t SimModem::nextEventUs() {
    int64_t next = eventNext < eventCount ? events[eventNext].atMs : INT64_MAX;
    if (kind == SimModemKind::dropsOnDtr && !dtr && carrier && dtrLowSinceMs + dtrDropMs < next)
        next = dtrLowSinceMs + dtrDropMs;
    if (escapeDoneMs >= 0 && escapeDoneMs + guardMs < next) next = escapeDoneMs + guardMs;
    if (busyUntilMs > now() && busyUntilMs < next) next = busyUntilMs;
    return next == INT64_MAX ? INT64_MAX : next * 1000;
}

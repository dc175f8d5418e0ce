// A simulated modem on a serial card's line, for tests: the caller's bytes
// arrive at scripted machine times, the carrier drops and rises and CTS goes
// low for spells as scripted, and every change of DTR and RTS and every
// byte the program sends is recorded with its time. Its hang-up behaviour is
// one of three kinds:
//
//   dropsOnDtr  drops the carrier once DTR has been low for dtrDropMs
//   hayes       ignores DTR; three escape characters with a guard time of
//               silence before and after bring it to command mode, where
//               it answers "0" CR; ATH there drops the carrier
//   deaf        ignores DTR and never answers
//
// When the carrier goes, so do the bytes the modem has not yet passed to
// the card: a scripted drop (the caller hanging up) lets the card take what
// its receiver has room for in that service, and the rest are lost; a
// hang-up by DTR or ATH, or a drop as a byte goes out, loses them at once.
// Nothing comes from the caller until the carrier is back; bytes the
// program sends still reach the modem (a Hayes modem answers its commands).
//
// Received bytes wait in the modem while RTS is low; with a byte time set,
// each byte sent keeps the line (and the card's transmitter) busy that long,
// as at a real speed. Time is the installed
// machine's clock, so the modem works under any Machine. It keeps all its
// state in itself (fixed arrays, no heap), so a runner may place it in
// memory it still reads after a forked run; it is large, so give it static
// or heap storage.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hardware/line_side.h"

enum class SimModemKind : uint8_t { dropsOnDtr, hayes, deaf };

constexpr int simModemMaxEvents = 1024;
constexpr int simModemMaxScriptBytes = 16384;
constexpr int simModemMaxControls = 256;
constexpr int simModemMaxSent = 32768;

struct SimModemControl {
    int64_t atMs;
    bool dtr, rts;
};

struct SimModemSent {
    int64_t atMs;
    uint8_t byte;
};

struct SimModem final : LineSide {
    // Configuration (set after simModemInit, before the run).
    SimModemKind kind = SimModemKind::dropsOnDtr;
    uint8_t escapeChar = 1;    // the escape character the host configured
    int64_t guardMs = 1000;    // silence needed before and after the escape
    int64_t dtrDropMs = 50;    // dropsOnDtr: DTR low this long drops the carrier
    bool pacedLine = false;    // the card carries bytes at its programmed rate
    int dropAfterSent = -1;    // the carrier drops as this many bytes have gone out (-1: never)
    int64_t byteMs = 0;        // each byte sent keeps the line busy this long (0: none)

    // The record.
    SimModemControl controls[simModemMaxControls];
    int controlCount = 0;
    SimModemSent sent[simModemMaxSent];
    int sentCount = 0;          // bytes beyond the record are counted only
    int sentTotal = 0;
    bool carrier = true;
    bool commandMode = false;

    uint8_t status() override;
    void control(bool dtr, bool rts) override;
    bool receive(uint8_t* byte, uint8_t* errors) override;
    bool canSend() override;
    void send(uint8_t byte) override;
    void service(int64_t nowUs) override;
    bool paced() override { return pacedLine; }
    bool byteWaiting() override { return rts && queueCount > 0; }
    int64_t nextEventUs() override;
    void settle() override;

    // Scripted events, kept in time order.
    enum What : uint8_t { bytes, carrierOff, carrierOn, ctsOff, ctsOn, breakIn };
    struct Event {
        int64_t atMs;
        What what;
        int offset, length;  // bytes: their place in script
    };
    Event events[simModemMaxEvents];
    int eventCount = 0, eventNext = 0;
    uint8_t script[simModemMaxScriptBytes];
    int scriptBytes = 0;

    // Bytes that have arrived and wait for the card.
    uint8_t queue[4096];
    uint8_t queueErrors[4096];
    int queueHead = 0, queueCount = 0;
    int lostAtSettle = 0;  // the queue's first bytes, lost when the card settles

    bool cts = true, dtr = true, rts = true;
    int64_t dtrLowSinceMs = 0;
    int64_t lastSentMs = INT64_MIN / 2;
    int64_t busyUntilMs = 0;
    int escapeCount = 0;
    int64_t escapeDoneMs = -1;     // the third escape character went out then
    char command[64];
    int commandLength = 0;

    void addEvent(int64_t atMs, What what, int offset = 0, int length = 0);
    void arrive(const uint8_t* bytes, int count, uint8_t errors);
    void answer(const char* text);
    void hangUp(bool cardMayTake);
    void commandByte(uint8_t byte);
    void watchEscape(uint8_t byte, int64_t nowMs);
    void apply(const Event& e);
};

void simModemInit(SimModem* m, SimModemKind kind = SimModemKind::dropsOnDtr);
// The caller's bytes, arriving at a machine time.
void simModemReceive(SimModem* m, int64_t atMs, const std::string& bytes);
// The carrier drops (or comes back) at a machine time.
void simModemCarrier(SimModem* m, int64_t atMs, bool on);
// CTS is low from one machine time until another.
void simModemCtsLow(SimModem* m, int64_t fromMs, int64_t untilMs);
// A break condition arrives (a zero byte with the break and framing flags).
void simModemBreak(SimModem* m, int64_t atMs);

// What the program sent, as text; and the sent bytes from a time on.
std::string simModemSentText(const SimModem* m, int64_t fromMs = INT64_MIN);

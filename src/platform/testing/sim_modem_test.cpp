// The simulated modem behind a card: its script on the machine's clock, its
// record of the control lines, and its three ways of taking a hang-up.
#include "platform/testing/sim_modem.h"

#include <gtest/gtest.h>

#include "platform/hardware/serial_hw.h"
#include "platform/testing/clock_machine.h"

namespace {

class SimulatedModem : public SerialHardwareTest {
protected:
    static SimModem modem;
    int64_t t0 = 0;

    void fit(SimModemKind kind) {
        simModemInit(&modem, kind);
        t0 = pc.now;
        serialCardFit(1, &modem);
    }
    void at(int64_t ms) { advance(t0 + ms - pc.now); }
    bool carrier() { return in(1, regMsr) & 0x80; }
    void sendText(const std::string& text, int64_t gapMs) {
        for (char ch : text) {
            out(1, regData, static_cast<uint8_t>(ch));
            advance(gapMs);
        }
    }
};
SimModem SimulatedModem::modem;

TEST_F(SimulatedModem, PlaysItsScriptOnTheMachineClock) {
    fit(SimModemKind::dropsOnDtr);
    simModemReceive(&modem, t0 + 100, "ab");
    simModemCtsLow(&modem, t0 + 200, t0 + 300);
    simModemCarrier(&modem, t0 + 400, false);
    simModemReceive(&modem, t0 + 50, "<");  // scripts need not come in order
    EXPECT_EQ(machineNextSourceEvent(), t0 + 50);

    at(99);
    EXPECT_EQ(received(1), "<");
    at(100);
    EXPECT_EQ(received(1), "ab");
    EXPECT_EQ(in(1, regMsr), 0xB0);
    at(200);
    EXPECT_EQ(in(1, regMsr), 0xA1);  // CTS fell
    at(300);
    EXPECT_EQ(in(1, regMsr), 0xB1);
    at(400);
    EXPECT_EQ(in(1, regMsr), 0x38);  // DCD fell
    EXPECT_EQ(machineNextSourceEvent(), INT64_MAX);
}

TEST_F(SimulatedModem, HoldsBytesWhileRtsIsLowAndRecordsTheControlLines) {
    fit(SimModemKind::deaf);
    simModemReceive(&modem, t0 + 10, "held");
    out(1, regMcr, 0x09);  // RTS low
    at(20);
    EXPECT_EQ(received(1), "");
    at(25);
    out(1, regMcr, 0x0B);
    at(26);
    EXPECT_EQ(received(1), "held");
    out(1, regMcr, 0x0A);
    at(526);
    out(1, regMcr, 0x0B);
    ASSERT_EQ(modem.controlCount, 4);
    const SimModemControl want[] = {{t0, true, false}, {t0 + 25, true, true}, {t0 + 26, false, true}, {t0 + 526, true, true}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(modem.controls[i].atMs, want[i].atMs) << i;
        EXPECT_EQ(modem.controls[i].dtr, want[i].dtr) << i;
        EXPECT_EQ(modem.controls[i].rts, want[i].rts) << i;
    }
}

// A DTR pulse as the hang-up gives it, then the escape sequence and ATH.
TEST_F(SimulatedModem, EachKindTakesTheHangUpItsOwnWay) {
    struct Case {
        const char* name;
        SimModemKind kind;
        bool carrierAfterPulse, answersEscape, carrierAfterAth;
    };
    const Case cases[] = {
        {"drops on DTR", SimModemKind::dropsOnDtr, false, false, false},
        {"Hayes", SimModemKind::hayes, true, true, false},
        {"deaf", SimModemKind::deaf, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit(c.kind);
        sendText("bye", 10);
        out(1, regMcr, 0x0A);  // DTR low at 30 ms
        at(79);
        EXPECT_TRUE(carrier()) << "49 ms of DTR low";
        at(530);
        out(1, regMcr, 0x0B);
        at(700);
        EXPECT_EQ(carrier(), c.carrierAfterPulse);

        at(2700);  // the guard time
        sendText("\x01\x01\x01", 20);
        EXPECT_EQ(received(1), "");  // nothing before the guard time after it
        at(3800);
        EXPECT_EQ(received(1), c.answersEscape ? "0\r" : "");
        sendText("ATH\r", 10);
        at(3900);
        EXPECT_EQ(carrier(), c.carrierAfterAth);
        if (c.answersEscape) {
            EXPECT_EQ(received(1), "0\r");
        }
        EXPECT_EQ(simModemSentText(&modem, t0 + 2700), "\x01\x01\x01" "ATH\r");
    }
}

// The modem hanging up by itself (DTR held low, ATH) and a carrier lost as
// a byte goes out lose at once what the modem held for the card; a Hayes
// modem still answers the command. (The caller's hang-up, where the card
// first takes what it has room for, is the socket lines' table.)
TEST_F(SimulatedModem, ItsOwnHangUpLosesWhatItHeldForTheCard) {
    struct Case {
        const char* name;
        SimModemKind kind;
        const char* answer;
    };
    const Case cases[] = {{"DTR held low", SimModemKind::dropsOnDtr, ""},
                          {"ATH", SimModemKind::hayes, "0\r"},
                          {"a byte going out", SimModemKind::deaf, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fit(c.kind);
        modem.dropAfterSent = c.kind == SimModemKind::deaf ? 1 : -1;
        if (c.kind == SimModemKind::hayes) {
            sendText("\x01\x01\x01", 20);
            at(1100);
            ASSERT_EQ(received(1), "0\r");
        }
        out(1, regMcr, 0x09);  // RTS low: the caller's bytes wait in the modem
        simModemReceive(&modem, pc.now + 10, "held");
        advance(20);
        if (c.kind == SimModemKind::dropsOnDtr) out(1, regMcr, 0x08);
        if (c.kind == SimModemKind::hayes) sendText("ATH\r", 1);
        if (c.kind == SimModemKind::deaf) out(1, regData, 'x');
        advance(60);
        EXPECT_FALSE(carrier());
        out(1, regMcr, 0x0B);
        advance(10);
        EXPECT_EQ(received(1), c.answer);
    }
}

TEST_F(SimulatedModem, AnEscapeWithoutItsGuardTimesIsData) {
    fit(SimModemKind::hayes);
    sendText("x\x01\x01\x01", 20);  // no silence before
    at(3000);
    sendText("\x01\x01\x01y", 20);  // a byte right after
    at(6000);
    EXPECT_EQ(received(1), "");
    EXPECT_FALSE(modem.commandMode);
    sendText("\x01\x01\x01", 20);
    at(8000);
    EXPECT_EQ(received(1), "0\r");
    EXPECT_TRUE(modem.commandMode);
}

}  // namespace

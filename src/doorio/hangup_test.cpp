// The hang-up against each kind of modem, with its waits on the clock.
#include "doorio/hangup.h"

#include <gtest/gtest.h>

#include "base/callinfo.h"
#include "platform/hardware/serial_hw.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"
#include "testing/remote_caller.h"
#include "platform/testing/sim_modem.h"
#include "serial/com.h"

namespace {

SimModem modem;

class HangUp : public DoorTest {
protected:
    int64_t start = 0;
    void open(SimModemKind kind) {
        connectRemoteCaller(&modem, kind);
        start = state.nowMs;
    }
    void TearDown() override { ComClose(); }
    double since(int64_t ms) const { return (ms - start) / 1000.0; }
    // When each escape character and each command character went out.
    std::vector<int64_t> sentTimes(uint8_t byte) const {
        std::vector<int64_t> t;
        for (int i = 0; i < modem.sentCount; i++)
            if (modem.sent[i].byte == byte && modem.sent[i].atMs >= start) t.push_back(modem.sent[i].atMs);
        return t;
    }
};

TEST_F(HangUp, AModemThatDropsOnDtrNeedsOnlyThePulse) {
    open(SimModemKind::dropsOnDtr);
    hangUp();
    EXPECT_FALSE(modem.carrier);
    EXPECT_NEAR(since(state.nowMs), 0.7, 0.001);  // DTR low 500 ms, then 200 ms
    EXPECT_TRUE(sentTimes(1).empty());
    EXPECT_TRUE(modem.dtr);  // raised again after the pulse
}

TEST_F(HangUp, AHayesModemGetsTheEscapeThenAth) {
    open(SimModemKind::hayes);
    simModemReceive(&modem, start + 100, "line noise");  // comes in during the pulse
    hangUp();
    EXPECT_FALSE(modem.carrier);
    std::vector<int64_t> escapes = sentTimes(1);
    ASSERT_EQ(escapes.size(), 3u);
    EXPECT_EQ(escapes[1] - escapes[0], 20);
    EXPECT_EQ(escapes[2] - escapes[1], 20);
    // Pulse and pause (0.7 s), the quiet line (50 ms), 100 ms, then the
    // guard time ends at the second tick of the clock.
    EXPECT_GE(since(escapes[0]), 0.85 + 1.0);
    EXPECT_LE(since(escapes[0]), 0.85 + 2.0);
    std::string sent = simModemSentText(&modem, escapes[0]);
    EXPECT_EQ(sent, "\x01\x01\x01" "ATH\r");  // one attempt: the carrier went
}

TEST_F(HangUp, AModemThatNeverAnswersGetsTwoAttempts) {
    open(SimModemKind::deaf);
    hangUp();
    EXPECT_TRUE(modem.carrier);
    std::vector<int64_t> escapes = sentTimes(1);
    ASSERT_EQ(escapes.size(), 6u);
    std::string sent = simModemSentText(&modem, escapes[0]);
    EXPECT_EQ(sent, "\x01\x01\x01" "ATH\r" "\x01\x01\x01" "ATH\r");
    // Each attempt waits up to two seconds of the clock for the reply.
    std::vector<int64_t> commands = sentTimes('A');
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_GE(commands[0] - escapes[2], 1500);
    EXPECT_LE(commands[0] - escapes[2], 3000);
}

}  // namespace

// The door I/O with a caller on line, where the order of things matters: a
// local key before the caller's, the stop-key poll going through the key
// wait, type-ahead that never answers a More prompt, the prompt's erasing
// as the caller receives it, and the hang-up's five-second limit on a line
// that never goes quiet.
#include <gtest/gtest.h>

#include <string>

#include "base/callinfo.h"
#include "doorio/hangup.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/testing/sim_modem.h"
#include "serial/com.h"
#include "testing/door_test.h"
#include "testing/remote_caller.h"
#include "testing/sim_runner.h"

namespace {

SimModem modem;

class DoorOrder : public DoorTest {
protected:
    int64_t start = 0;
    void SetUp() override {
        DoorTest::SetUp();
        connectRemoteCaller(&modem, SimModemKind::hayes);
        start = state.nowMs;
    }
    void TearDown() override { ComClose(); }
    int64_t ms(double seconds) const { return start + static_cast<int64_t>(seconds * 1000); }
    void localKey(double seconds, uint8_t code) { simAddKey(&state, ms(seconds), code, 0); }
    void callerTypes(double seconds, const std::string& bytes) { simModemReceive(&modem, ms(seconds), bytes); }
    std::string screen() const { return screenText(state.screen); }
};

// A local key and a caller's key waiting at once: the local one comes first,
// also to the stop-key poll before a text, which goes through the key wait.
TEST_F(DoorOrder, ALocalKeyComesBeforeTheCallers) {
    localKey(1, 'L');
    callerTypes(1, "R");
    conDelay(1500);
    EXPECT_EQ(waitKey(), 'L');
    EXPECT_EQ(waitKey(), 'R');

    localKey(2, ' ');  // a stop key at the console ...
    callerTypes(2, "x");  // ... while the caller's key waits too
    conDelay(1000);
    doorWrite(Text255("never shown"));
    EXPECT_TRUE(doorOutput.outputAborted);
    EXPECT_EQ(screen().find("never"), std::string::npos);
}

// Keys typed ahead of a More prompt are thrown away: only a key pressed
// while it shows answers it.
TEST_F(DoorOrder, TypeAheadDoesNotAnswerTheMorePrompt) {
    doorOutput.pagingEnabled = true;
    keyboardPush('a', 0);  // taken by the stop-key poll
    keyboardPush('S', 0);  // waiting when the prompt comes
    callerTypes(0.5, "N");
    conDelay(1000);
    localKey(5, '\r');
    doorOutput.lineCount = 22;
    doorWrite(Text255("x\nthe rest"));
    EXPECT_FALSE(doorOutput.outputAborted);
    EXPECT_TRUE(doorOutput.pagingEnabled);
    EXPECT_EQ(state.nowMs, ms(5));
    EXPECT_NE(screen().find("the rest"), std::string::npos);
}

// The caller's terminal gets the prompt taken away as written: a space and
// a backspace over the cursor, then the line blanked from its start.
TEST_F(DoorOrder, TheCallerSeesTheMorePromptErased) {
    doorOutput.pagingEnabled = true;
    callerTypes(1, "\r");
    doorOutput.lineCount = 22;
    doorWrite(Text255("x\ny"));
    std::string sent = simModemSentText(&modem, start);
    std::string prompt = morePromptText;
    EXPECT_EQ(sent, "x\n" + prompt + " \b\r" + std::string(prompt.size(), ' ') + "\ry") << sent;
}

// A line that never goes quiet is purged for five seconds by the clock,
// then the escape follows after the guard time.
TEST_F(DoorOrder, TheHangUpGivesANoisyLineFiveSeconds) {
    for (double at = 0.02; at < 20; at += 0.04) callerTypes(at, "~");
    hangUp();
    int64_t firstEscape = -1;
    for (int i = 0; i < modem.sentCount && firstEscape < 0; i++)
        if (modem.sent[i].byte == 1) firstEscape = modem.sent[i].atMs;
    ASSERT_GE(firstEscape, 0);
    // The pulse and its pause (0.7 s), the purging up to the clock's fifth
    // second, 100 ms, and the two seconds of the clock before the escape
    // (the guard time), which end at the clock's seventh second.
    EXPECT_NEAR((firstEscape - start) / 1000.0, 7.0, 0.05);
}

}  // namespace

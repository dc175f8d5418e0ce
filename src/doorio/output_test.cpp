// The door output on the simulated PC: the More prompt and its keys, the
// stop keys, and the line kept for the inactivity warning.
#include "doorio/output.h"

#include <gtest/gtest.h>

#include <string>

#include "base/callinfo.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"
#include "testing/sim_runner.h"

namespace {

// Each test queues keys on the simulated clock, writes text through the door output, and then
// reads the simulated screen, the doorOutput fields and the clock. Keys must be queued before the
// write that needs them, because the wait at a More prompt happens inside that write. Tests that
// loop over several cases call restart() first, so that no stopped output or line count carries
// over.
class Output : public DoorTest {
protected:
    void keyAt(double seconds, uint8_t code) { simAddKey(&state, state.nowMs + int64_t(seconds * 1000), code, 0); }
    void lines(int first, int last) {
        for (int i = first; i <= last; i++) doorWriteLine(Text255(("line " + std::to_string(i)).c_str()));
    }
    // The added line feed lets a search that ends in one match the last row too.
    std::string screen() { return screenText(state.screen) + "\n"; }
    bool shows(const std::string& text) { return screen().find(text) != std::string::npos; }
};

TEST_F(Output, TheMorePromptComesAtThe23rdLineFeedOnlyWithPagingOn) {
    lines(1, 40);
    EXPECT_FALSE(shows("More"));
    // The count starts again at 23 even with paging off: 40 line feeds leave 17.
    EXPECT_EQ(doorOutput.lineCount, 40 % 23);

    resetDoorOutput();
    doorOutput.pagingEnabled = true;
    keyAt(5, '\r');
    lines(1, 22);
    EXPECT_EQ(state.nowMs, simTimeMs(2026, 12, 22, 10, 0, 0));  // no wait yet
    lines(23, 24);
    EXPECT_NEAR((state.nowMs - simTimeMs(2026, 12, 22, 10, 0, 0)) / 1000.0, 5, 0.01);
    EXPECT_FALSE(shows("More"));  // erased after the answer
    EXPECT_TRUE(shows("line 23\nline 24\n"));  // written over the blanked prompt
    EXPECT_EQ(doorOutput.lineCount, 1);
}

TEST_F(Output, MorePromptKeys) {
    struct Case {
        std::vector<uint8_t> keys;
        bool aborted, paging;
    } cases[] = {
        {{'s'}, true, true}, {{'N'}, false, false}, {{'\r'}, false, true}, {{' '}, false, true},
        {{'x', 'Y', 'S'}, true, true},  // other keys are ignored and the prompt waits on
    };
    for (const Case& c : cases) {
        restart();
        doorOutput.pagingEnabled = true;
        for (size_t i = 0; i < c.keys.size(); i++) keyAt(1 + i, c.keys[i]);
        // With 22 already counted, the line feed that opens the text is the 23rd, so the prompt
        // falls in the middle of a write.
        doorOutput.lineCount = 22;
        doorWrite(Text255("\nrest of the text"));
        EXPECT_EQ(doorOutput.outputAborted, c.aborted);
        EXPECT_EQ(doorOutput.pagingEnabled, c.paging);
        EXPECT_TRUE(shows("rest of the text"));  // the current text is finished in any case
        doorWriteLine(Text255("after"));
        EXPECT_EQ(shows("after"), !c.aborted);
        // The wait ends exactly at the deciding key: x, Y and S come at 1, 2 and 3 seconds, which
        // gives 3000 ms.
        EXPECT_EQ(state.nowMs - simTimeMs(2026, 12, 22, 10, 0, 0), int64_t(c.keys.size()) * 1000);
    }
}

TEST_F(Output, TheMorePromptIsErasedWithBlanks) {
    doorOutput.pagingEnabled = true;
    keyAt(1, ' ');
    doorOutput.lineCount = 22;
    doorWrite(Text255("x\n"));
    // The text holds no carriage return, so column 0 and the empty kept line both come from
    // erasing the prompt.
    EXPECT_EQ(state.screen.cursorX, 0);
    EXPECT_TRUE(doorOutput.currentLine.empty());
    char t[81];
    screenRowText(&state.screen, 2, t);
    EXPECT_STREQ(t, "");
}

TEST_F(Output, StopKeysTakenBeforeATextSilenceTheOutput) {
    for (uint8_t key : {uint8_t(3), uint8_t(11), uint8_t(' ')}) {
        restart();
        // Due at once, the key is there before the first character goes out. A space stops the
        // output here, though at the More prompt it only continues.
        keyAt(0, key);
        doorWrite(Text255("never shown"));
        EXPECT_TRUE(doorOutput.outputAborted);
        EXPECT_FALSE(shows("never"));
    }
    restart();
    keyAt(0, 'a');
    doorWrite(Text255("shown"));
    EXPECT_FALSE(doorOutput.outputAborted);
    EXPECT_TRUE(shows("shown"));
    EXPECT_FALSE(conKeyPressed());  // the a was consumed
}

TEST_F(Output, CurrentLineFollowsBackspaceCarriageReturnAndAFullLine) {
    doorWrite(Text255("abc\b"));
    EXPECT_STREQ(doorOutput.currentLine.c_str(), "abc");
    doorWrite(Text255("de\r"));
    EXPECT_TRUE(doorOutput.currentLine.empty());
    doorWriteLine(Text255("xyz"));
    EXPECT_STREQ(doorOutput.currentLine.c_str(), "\n");
    // The kept line already holds a line feed, so 255 more characters overfill it. The backspace
    // then leaves 254, whereas abc above kept its length.
    doorWrite(Text255(std::string(255, 'f').c_str()));
    doorWrite(Text255("\b"));
    EXPECT_EQ(doorOutput.currentLine.length(), 254);
}

TEST_F(Output, WriteLineCutsTheJoinedTextTo255) {
    doorWrite(Text255("\r"));
    // 254 characters with CR LF make 256, so the cut keeps the CR and drops the LF.
    doorWriteLine(Text255(std::string(254, 'g').c_str()));
    EXPECT_EQ(doorOutput.lineCount, 0);  // the LF fell off
    EXPECT_EQ(doorOutput.currentLine.length(), 0);  // the CR was written
}

}  // namespace

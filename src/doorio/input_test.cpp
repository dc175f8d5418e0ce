// A caller's keys as the prompts see them: the control sequences that
// terminals send for cursor, editing and function keys are one key (0),
// however they arrive, and an Esc typed alone stays the Esc key.
#include "doorio/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorio/output.h"
#include "platform/pc.h"
#include "platform/testing/sim_modem.h"
#include "serial/com.h"
#include "testing/door_test.h"
#include "testing/remote_caller.h"

namespace {

SimModem modem;

class CallerKeys : public DoorTest {
protected:
    void SetUp() override {
        DoorTest::SetUp();
        connectRemoteCaller(&modem);
    }
    void TearDown() override { ComClose(); }

    // The keys waitKey gives until the caller's closing 'x'.
    std::vector<int> keysUntilX() {
        std::vector<int> keys;
        for (int i = 0; i < 40; i++) {
            keys.push_back(waitKey());
            if (keys.back() == 'x') break;
        }
        return keys;
    }
    // Bytes arriving at moments after now, each piece at its own moment.
    void arrive(const std::vector<std::pair<int, std::string>>& pieces) {
        int64_t start = state.nowMs;
        for (const auto& [atMs, bytes] : pieces) simModemReceive(&modem, start + atMs, bytes);
    }
};

// Terminal keys; each is read as one key, then the 'x' typed after it.
const struct {
    const char* terminal;
    const char* bytes;
} sequences[] = {
    {"xterm Up", "\x1b[A"},
    {"xterm Down", "\x1b[B"},
    {"xterm End", "\x1b[F"},
    {"xterm Home", "\x1b[H"},
    {"xterm Ctrl+Down", "\x1b[1;5B"},
    {"xterm Shift+Alt+Up", "\x1b[1;4A"},
    {"xterm F2 (SS3 Q)", "\x1bOQ"},
    {"xterm F4 (SS3 S)", "\x1bOS"},
    {"xterm Shift+F1", "\x1b[1;2P"},
    {"xterm F5", "\x1b[15~"},
    {"xterm Ctrl+F12", "\x1b[24;5~"},
    {"xterm Alt+b", "\x1b" "b"},
    {"application mode Up", "\x1bOA"},
    {"old xterm Shift+F1", "\x1bO2P"},
    {"VT100 keypad Enter", "\x1bOM"},
    {"VT100 keypad 7", "\x1bOw"},
    {"VT220 Find", "\x1b[1~"},
    {"VT220 Remove", "\x1b[3~"},
    {"VT220 Next", "\x1b[6~"},
    {"VT220 F20", "\x1b[34~"},
    {"Linux console F1", "\x1b[[A"},
    {"Linux console F5", "\x1b[[E"},
    {"rxvt Shift+Up", "\x1b[a"},
    {"rxvt Ctrl+Up", "\x1bOa"},
    {"rxvt Shift+F2", "\x1b[24$"},
    {"rxvt Ctrl+Home", "\x1b[7^"},
    {"ANSI-BBS End", "\x1b[K"},
    {"ANSI-BBS PgUp", "\x1b[V"},
    {"ANSI-BBS PgDn", "\x1b[U"},
    {"ANSI-BBS Insert", "\x1b[@"},
    {"ANSI-BBS F5", "\x1bOt"},
};

TEST_F(CallerKeys, ATerminalsKeySequenceIsOneKeyHoweverItArrives) {
    for (const auto& c : sequences) {
        std::string key = c.bytes;
        struct Feeding {
            const char* how;
            std::vector<std::pair<int, std::string>> pieces;
        } feedings[] = {
            {"whole", {{10, key + "x"}}},
            {"byte by byte", {}},
            // A TCP segment boundary with a delay behind it, short of the pause.
            {"split", {{10, key.substr(0, 2)}, {210, key.substr(2) + "x"}}},
        };
        for (size_t i = 0; i < key.size(); i++) feedings[1].pieces.push_back({10 + 4 * int(i), key.substr(i, 1)});
        feedings[1].pieces.push_back({10 + 4 * int(key.size()), "x"});
        for (const Feeding& f : feedings) {
            restart();
            connectRemoteCaller(&modem);
            arrive(f.pieces);
            EXPECT_EQ(keysUntilX(), (std::vector<int>{0, 'x'})) << c.terminal << ", " << f.how;
        }
    }
}

TEST_F(CallerKeys, AnEscTypedAloneStaysEscAndWhatFollowsAPauseIsTyped) {
    const struct {
        const char* what;
        std::vector<std::pair<int, std::string>> pieces;
        std::vector<int> keys;
    } cases[] = {
        {"Esc, a pause, a letter", {{10, "\x1b"}, {400, "bx"}}, {27, 'b', 'x'}},
        {"Esc, a pause, [ B", {{10, "\x1b"}, {400, "[Bx"}}, {27, '[', 'B', 'x'}},
        {"Esc [ cut short by a pause", {{10, "\x1b["}, {400, "Bx"}}, {0, 'B', 'x'}},
        {"Esc Esc, then a sequence", {{10, "\x1b\x1b[Bx"}}, {27, 0, 'x'}},
        {"Esc and Enter at once", {{10, "\x1b\rx"}}, {27, '\r', 'x'}},
        {"a sequence cut short by Enter", {{10, "\x1b[1;\rx"}}, {0, '\r', 'x'}},
        {"Esc and Backspace (DEL) at once", {{10, "\x1b\x7fx"}}, {27, 0x7f, 'x'}},
    };
    for (const auto& c : cases) {
        restart();
        connectRemoteCaller(&modem);
        arrive(c.pieces);
        EXPECT_EQ(keysUntilX(), c.keys) << c.what;
    }
}

// The stop check of each piece of output takes one key: a whole sequence,
// so none of its bytes is left for the prompt that follows; a space after
// it still stops the output.
TEST_F(CallerKeys, AStopCheckDuringOutputTakesAWholeSequence) {
    simModemReceive(&modem, state.nowMs + 10, "\x1b[1;5B \x1bOSx");
    conDelay(100);
    doorWrite(Text255("one"));
    EXPECT_FALSE(doorOutput.outputAborted);
    doorWrite(Text255("two"));
    EXPECT_TRUE(doorOutput.outputAborted);
    doorWrite(Text255("three"));
    EXPECT_EQ(waitKey(), 'x');
    EXPECT_NE(simModemSentText(&modem).find("one"), std::string::npos);
    EXPECT_EQ(simModemSentText(&modem).find("two"), std::string::npos);
}

// The Esc key costs the caller only the pause, on the machine's clock (the
// card's FIFO hands the byte on a few character times after it came).
TEST_F(CallerKeys, TheEscKeyIsReadOnceThePauseHasPassed) {
    int64_t start = state.nowMs;
    simModemReceive(&modem, start + 10, "\x1b");
    EXPECT_EQ(waitKey(), 27);
    EXPECT_GE(state.nowMs - start, 10 + 250);
    EXPECT_LE(state.nowMs - start, 10 + 250 + 30);
}

}  // namespace

// A caller's keys as the prompts see them: every byte is a key of its own,
// as typed, except the control sequences that terminals send for cursor,
// editing and function keys (Esc [ and Esc O with their own bytes), which
// are one key (0) however they arrive.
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

    // The keys waitKey gives for what arrives within a second from now.
    std::vector<int> keysWithinASecond() {
        int64_t until = state.nowMs + 1000;
        std::vector<int> got;
        while (state.nowMs < until || ComCharReady()) {
            if (ComCharReady()) got.push_back(waitKey());
            else conDelay(5);
        }
        return got;
    }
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

// Every byte alone, and Esc and every byte after it (at once, 50 ms later,
// 300 ms later), are the keys as typed: the pair Esc [ or Esc O that
// nothing more follows too.
TEST_F(CallerKeys, EachByteAndEachPairWithEscAreTheKeysAsTyped) {
    for (int b = 0; b < 256; b++) {
        std::string byte(1, static_cast<char>(b));
        std::vector<std::vector<std::pair<int, std::string>>> feedings = {
            {{10, byte}},
            {{10, "\x1b" + byte}},
            {{10, "\x1b"}, {60, byte}},
            {{10, "\x1b"}, {310, byte}},
        };
        for (size_t f = 0; f < feedings.size(); f++) {
            restart();
            connectRemoteCaller(&modem);
            arrive(feedings[f]);
            std::vector<int> typed = f == 0 ? std::vector<int>{b} : std::vector<int>{27, b};
            EXPECT_EQ(keysWithinASecond(), typed) << "byte " << b << ", feeding " << f;
        }
    }
}

// Esc, an introducer and a third byte, with the gaps between them: one key
// only when both gaps are short of the pause and the third byte is the
// sequence's own; otherwise the three keys as typed.
TEST_F(CallerKeys, ASequenceIsOneKeyOnlyWhenItsOwnBytesFollowInTime) {
    const struct {
        const char* bytes;
        bool own;  // the third byte belongs to the sequence
    } triples[] = {
        {"\x1b[B", true},   // Down
        {"\x1b[1", true},   // a parameter, then nothing: cut short, still one key
        {"\x1b[ ", true},   // an intermediate byte
        {"\x1b[\r", false},
        {"\x1bOS", true},   // F4
        {"\x1bOa", true},   // rxvt Ctrl+Up
        {"\x1bO2", true},   // a parameter
        {"\x1bO ", false},
        {"\x1bO\r", false},
        {"\x1bO\x1b", false},
    };
    const int gaps[] = {0, 50, 300};
    for (const auto& t : triples) {
        for (int first : gaps) {
            for (int second : gaps) {
                restart();
                connectRemoteCaller(&modem);
                arrive({{10, std::string(t.bytes, 1)},
                        {10 + first, std::string(t.bytes + 1, 1)},
                        {10 + first + second, std::string(t.bytes + 2, 1)}});
                bool oneKey = t.own && first < 250 && second < 250;
                std::vector<int> typed = {27, t.bytes[1], static_cast<uint8_t>(t.bytes[2])};
                if (oneKey) typed = {0};
                std::string what = std::string(t.bytes + 1) + ", gaps " + std::to_string(first) + " and " +
                                   std::to_string(second) + " ms";
                EXPECT_EQ(keysWithinASecond(), typed) << what;
            }
        }
    }
}

// What follows a sequence at once, or ends it, is typed.
TEST_F(CallerKeys, WhatEndsOrFollowsASequenceIsTyped) {
    const struct {
        const char* what;
        std::vector<std::pair<int, std::string>> pieces;
        std::vector<int> keys;
    } cases[] = {
        {"Esc Esc, then a sequence", {{10, "\x1b\x1b[Bx"}}, {27, 0, 'x'}},
        {"a sequence cut short by Enter", {{10, "\x1b[1;\rx"}}, {0, '\r', 'x'}},
        {"a sequence cut short by a pause", {{10, "\x1b[1;"}, {300, "Bx"}}, {0, 'B', 'x'}},
        {"a sequence and a letter at once", {{10, "\x1bOSq"}}, {0, 'q'}},
        // No terminal's key is that long: after 32 bytes the sequence is
        // taken as ended, and what follows is typed, so line noise or a
        // caller's endless run cannot swallow the keys after it.
        {"a sequence that never ends",
         {{10, "\x1b[" + std::string(40, '1') + "x"}},
         {0, '1', '1', '1', '1', '1', '1', '1', '1', 'x'}},
        {"an Esc O key that never ends",
         {{10, "\x1bO" + std::string(40, '1') + "x"}},
         {0, '1', '1', '1', '1', '1', '1', '1', '1', 'x'}},
    };
    for (const auto& c : cases) {
        restart();
        connectRemoteCaller(&modem);
        arrive(c.pieces);
        EXPECT_EQ(keysWithinASecond(), c.keys) << c.what;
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
// card's FIFO hands the byte on a few character times after it came), and
// no more than the wait for the next byte when one follows.
TEST_F(CallerKeys, TheEscKeyIsReadOnceThePauseHasPassedOrAKeyFollows) {
    for (int letterAt : {0, 60}) {
        restart();
        connectRemoteCaller(&modem);
        int64_t start = state.nowMs;
        simModemReceive(&modem, start + 10, "\x1b");
        if (letterAt) simModemReceive(&modem, start + letterAt, "a");
        EXPECT_EQ(waitKey(), 27);
        int64_t expected = letterAt ? letterAt : 10 + 250;
        EXPECT_GE(state.nowMs - start, expected) << letterAt;
        EXPECT_LE(state.nowMs - start, expected + 30) << letterAt;
    }
}

}  // namespace

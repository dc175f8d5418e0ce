// The machine's pace: when the simulated PC gives up the processor under
// the door's loops (only when the program is really waiting, and then
// until the next thing that can change what it sees), and the whole
// program with a remote caller, whose work never waits. Each idle pattern
// runs from a fresh PC with a caller on COM1; the table gives the machine
// time it takes and how often the machine may idle meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/callinfo.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "serial/com.h"
#include "testing/door_test.h"
#include "testing/remote_caller.h"
#include "testing/remote_scenario.h"

namespace {

class Idle : public DoorTest {};

SimModem modem;

struct Pattern {
    const char* what;
    std::function<void(SimState&)> script;  // keys, line events (ms after the start)
    std::function<void()> run;
    int64_t lastsMs;  // machine time it takes
    int mostIdleWaits;
};

TEST_F(Idle, TheMachineIdlesOnlyWhileTheProgramWaits) {
    const Pattern patterns[] = {
        // A key wait idles until the next whole second or the key.
        {"key wait", [](SimState& s) { simAddKey(&s, s.nowMs + 2500, 'k', 0); }, [] { EXPECT_EQ(waitKey(), 'k'); },
         2500, 4},
        // A listing the caller stopped runs straight through.
        {"silenced listing", [](SimState&) {},
         [] {
             doorOutput.outputAborted = true;
             for (int i = 0; i < 2000; i++) doorWriteLine(Text255("a line of a long listing"));
         },
         0, 0},
        // Output while CTS is low waits for CTS (in the driver's 20 ms steps).
        {"CTS stall ended by CTS",
         [](SimState& s) { simModemCtsLow(&modem, s.nowMs, s.nowMs + 2000); },
         [] { ComSendString(Text255("x")); }, 2020, 200},
        // CTS that never comes: after six seconds the driver gives flow
        // control up at the first local key.
        {"CTS stall ended by a local key",
         [](SimState& s) {
             simModemCtsLow(&modem, s.nowMs, s.nowMs + 60000);
             simAddKey(&s, s.nowMs + 8050, ' ', 0);
         },
         [] { ComSendString(Text255("x")); }, 8100, 500},
        // The millisecond delay sleeps exactly its length.
        {"delay", [](SimState&) {}, [] { conDelay(37); }, 37, 2},
        // Input typed ahead is taken as fast as the program asks for it.
        {"typed ahead", [](SimState& s) { simModemReceive(&modem, s.nowMs, std::string(1000, 'x') + "q"); },
         [] {
             while (waitKey() != 'q') {
             }
         },
         0, 1},
    };
    for (const Pattern& p : patterns) {
        restart();
        connectRemoteCaller(&modem);
        p.script(state);
        int64_t start = state.nowMs;
        int waitsBefore = state.idleWaits;
        p.run();
        EXPECT_EQ(state.nowMs - start, p.lastsMs) << p.what;
        EXPECT_LE(state.idleWaits - waitsBefore, p.mostIdleWaits) << p.what;
    }
}

// ---------------------------------------------------------------------------
// The program's pace: work never waits, waiting never burns time.

// Machine time, in seconds after the start, at which the caller received
// the first byte of what.
double sentAt(const SimResult& r, const std::string& what) {
    size_t at = r.sent().find(what);
    return at == std::string::npos ? -1 : r.at(r.modem->sent[at].atMs);
}

// A full built-in menu of 24 entries.
std::string fullMenu() {
    std::string menu;
    for (int i = 0; i < 24; i++) menu += "Entry number " + std::to_string(i) + ",10,,DOOR" + std::to_string(i) + "\r\n";
    return menu;
}

// A space (the sysop's, typed ahead) stops the listing at its first line;
// the rest of it is silenced and runs straight through, so the time line
// and the prompt come at once and a key typed a second later is answered.
TEST(ProgramPace, AStoppedListingRunsThroughAndTheNextKeyIsAnswered) {
    SimScenario s;
    remoteCall(s);
    s.file("MGDOREXT.MNU", fullMenu()).key(0, ' ').callerTypes(1, "q");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    double prompt = sentAt(r, "ENTER COMMAND");
    EXPECT_GE(prompt, 0) << r.sent();
    EXPECT_LT(prompt, 0.05);
    EXPECT_EQ(r.sent().find("Entry number 23"), std::string::npos) << r.sent();  // stopped
    EXPECT_NE(r.sent().find("]? Q\r\n"), std::string::npos) << r.sent();
    EXPECT_LT(r.seconds, 1.05);
}

// Bytes typed ahead are taken as fast as the program asks for them: a
// thousand that are no command, then q. Also with the devices brought up to
// date only as the host does it: the bytes the line holds come in as the
// program reads the card, not a FIFO's worth per wait.
TEST(ProgramPace, TypedAheadInputIsTakenAtOnce) {
    for (bool host : {false, true}) {
        SimScenario s;
        remoteCall(s);
        if (host) s.hostPumping();
        s.callerTypes(2, std::string(1000, 'x') + "q");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << host;
        EXPECT_NE(r.sent().find("]? Q\r\n"), std::string::npos) << host;
        EXPECT_LT(r.seconds, 2.05) << host;
    }
}

// A caller who floods the line and hangs up, and one who stops a long
// screen and hangs up: the node is free at once.
TEST(ProgramPace, AHangUpBehindAFloodOrAStoppedScreenEndsTheCallAtOnce) {
    std::string longScreen;
    for (int i = 0; i < 2000; i++) longScreen += "Line " + std::to_string(i) + " of a long screen\r\n";
    struct Case {
        const char* what;
        std::function<void(SimScenario&)> script;
    } cases[] = {
        {"flood", [](SimScenario& s) { s.callerTypes(2, std::string(12000, 'z')).carrierDrops(2.001); }},
        {"stopped screen",
         [&](SimScenario& s) { s.file("DREXT10.BBS", longScreen).key(0, ' ').carrierDrops(0.5); }},
    };
    for (const Case& c : cases) {
        SimScenario s;
        remoteCall(s);
        c.script(s);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_LT(r.seconds, 3.0) << c.what;
        EXPECT_FALSE(r.exists("CALLERS.TMP")) << c.what;
    }
}

// A busy delay on the clock costs the machine a run of clock reads to be
// known as one, then a few polls a second while it lasts. A caller cut off
// for silence on a modem that never hangs up is hung up on again and again
// (two guard times and two reply waits each time) until the carrier goes,
// here ten minutes of busy delays.
TEST(ProgramPace, BusyDelaysOnTheClockCostFewPollsASecond) {
    SimScenario s;
    remoteCall(s, SimModemKind::deaf);
    s.carrierDrops(780);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(r.seconds, 780);
    EXPECT_GT(simModemSentText(r.modem).size(), 60 * std::string("\x01\x01\x01" "ATH\r").size());  // hung up on again and again
    EXPECT_LT(r.state.pumps, 200000) << r.state.idleWaits << " waits";
}

}  // namespace

// The exit chain: each routine runs once and may hand on to the one before
// it; every ending (halt, the end of the main sequence, DOS's break) runs it.
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "testing/sim_runner.h"

namespace {

ExitRoutine before = nullptr;
int order = 0;

void firstRoutine() {
    // Leaves a trace the parent can read: the screen is shared with it.
    conWriteText(order++ == 1 ? "first-second " : "first-wrong ");
}

void secondRoutine() {
    conWriteText(order++ == 0 ? "second " : "again ");
    setExitRoutine(before);
}

void installBoth() {
    EXPECT_EQ(setExitRoutine(firstRoutine), nullptr);
    before = setExitRoutine(secondRoutine);
}

TEST(ExitChain, HaltRunsEachRoutineOnceFromTheNewestOn) {
    SimScenario s;
    SimResult r = s.run([](int, char**) {
        installBoth();
        halt(7);
    });
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.row(1), "second first-second");
}

TEST(ExitChain, TheEndOfTheMainSequenceRunsTheChainWithZero) {
    SimScenario s;
    SimResult r = s.run([](int, char**) { installBoth(); });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.row(1), "second first-second");
}

TEST(ExitChain, ACtrlCWaitingWhenDosWritesEndsWith255) {
    SimScenario s;
    s.key(1.0, 3);
    SimResult r = s.run([](int, char**) {
        installBoth();
        dosPutChar('a');  // no key yet
        conDelay(2000);
        dosPutChar('b');  // the Ctrl-C is waiting now
        dosPutChar('c');
    });
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.row(1).substr(0, 3), "a^C");
    EXPECT_NE(r.screenText().find("second first-second"), std::string::npos);
}

TEST(ExitChain, AnOrdinaryKeyWaitingDoesNotBreak) {
    SimScenario s;
    s.key(0, 'x');
    SimResult r = s.run([](int, char**) {
        dosPutChar('a');
        halt(3);
    });
    EXPECT_EQ(r.exitCode, 3);
}

}  // namespace

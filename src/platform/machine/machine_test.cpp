// When the simulated PC gives up the processor under the door's loops: only
// when the program is really waiting, and then until the next thing that
// can change what it sees. Each pattern runs from a fresh PC with a caller
// on COM1; the table gives the machine time it takes and how often the
// machine may idle meanwhile.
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

}  // namespace

// Fuzz target: the console's screen model and the ANSI interpreter in
// front of DOS output. The first four bytes place the console's text
// window; the fifth picks DOS output (through the interpreter, bit 0 clear)
// or the console's own window-aware output; the rest is written. The
// cursor, the window and the interpreter's state must stay on the screen.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/dos/screen.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {
void checkScreen(const ScreenModel& s) {
    fuzzCheck(s.cursorX >= 0 && s.cursorX < screenColumns && s.cursorY >= 0 && s.cursorY < screenRows,
              "the cursor stays on the screen");
    fuzzCheck(s.winLeft >= 0 && s.winLeft <= s.winRight && s.winRight < screenColumns, "the window's columns");
    fuzzCheck(s.winTop >= 0 && s.winTop <= s.winBottom && s.winBottom < screenRows, "the window's rows");
    fuzzCheck(s.ansiParamCount >= 0 && s.ansiParamCount <= 8, "at most eight parameters kept");
    fuzzCheck(s.ansiSavedX >= 0 && s.ansiSavedX < screenColumns && s.ansiSavedY >= 0 && s.ansiSavedY < screenRows,
              "the saved cursor is on the screen");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    SimState& state = simFreshState();
    conWindow(1 + data[0] % 80, 1 + data[1] % 25, 1 + data[2] % 80, 1 + data[3] % 25);
    bool dos = !(data[4] & 1);
    ScreenModel* s = &state.screen;
    s->ansiInstalled = true;
    for (size_t i = 5; i < size; i++) {
        if (dos) screenDosPut(s, data[i]);
        else screenConsolePut(s, data[i]);
        checkScreen(*s);
    }
    return 0;
}

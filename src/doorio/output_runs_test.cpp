// Door output a run of characters at a time against the same output a
// character at a time: the caller's bytes, the moments the line was
// brought up to date between them and the clock reading each byte went
// with, the local screen (and its count of changes, which drives
// redrawing), the door's line bookkeeping and the platform's count of
// touch points must all agree, while the clock runs on as the program
// works, the line now and then cannot take a byte, has a byte for the
// program, drops CTS for a moment, and the program polls the keyboard up
// to the edge of a wait between texts; with and without a caller, More
// prompts and the status line.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/callinfo.h"
#include "doorio/output.h"
#include "platform/dos/screen.h"
#include "platform/hardware/line_side.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "serial/com.h"
#include "testing/door_test.h"

namespace {

// A network-like line that keeps its answers for the card (as a TCP line
// does, which is what lets the card answer a sender quietly). What the
// script changes takes effect at the line's next service.
struct KeepingLine final : LineSide {
    static constexpr uint8_t allUp = msrCts | msrDsr | msrDcd;
    uint8_t lines = allUp;
    std::string in, arriving;
    int room = 1000;       // bytes it takes before the next service
    int squeeze = -1;      // the room the next service gives (-1: plenty)
    int ctsLowFor = 0;     // services to come with CTS low
    bool answersMore = false;  // a CR comes at each service that finds nothing else to send
    std::string log;       // what was sent, '|' at each service, '@' where a byte came with a new clock reading
    int64_t readingUs = -1;

    KeepingLine() { keep(); }
    void keep() { keepAnswers(Answers{status(), byteWaiting(), canSend()}); }
    uint8_t status() override { return lines; }
    void control(bool, bool) override {}
    bool hasCharacterTime() override { return false; }
    bool byteWaiting() override { return !in.empty(); }
    bool receive(uint8_t* byte, uint8_t* errors) override {
        if (in.empty()) return false;
        *byte = static_cast<uint8_t>(in[0]);
        *errors = 0;
        in.erase(0, 1);
        keep();
        return true;
    }
    bool canSend() override { return room > 0; }
    void send(uint8_t byte) override {
        if (platformTouchUs() != readingUs) log += '@';
        readingUs = platformTouchUs();
        log += static_cast<char>(byte);
        room--;
        keep();
    }
    void service(int64_t) override {
        log += '|';
        in += arriving;
        arriving.clear();
        if (answersMore && in.empty()) in = "\r";
        lines = ctsLowFor > 0 ? allUp & ~msrCts : allUp;
        if (ctsLowFor > 0) ctsLowFor--;
        room = squeeze >= 0 ? squeeze : 1000;
        squeeze = -1;
        keep();
    }
};

KeepingLine line;

class OutputRuns : public DoorTest {};

struct Outcome {
    std::string sent, screen, currentLine;
    int lineCount = 0;
    int touchesLeft = 0;
    uint32_t screenChanges = 0;
    uint64_t runBytes = 0;
};

// The same pseudo-random session, a run at a time or not.
struct Case {
    unsigned seed;
    bool remote;      // a caller on line, or a local login (the local screen alone)
    bool paging;      // More prompts, answered with a CR from the caller
    bool statusLine;  // row 25 taken: a line feed on row 24 scrolls the window
};

void begin(SimState& state, bool runs, bool remote) {
    simFreshState();
    resetDoor();
    state.pumpIntervalUs = 50;  // touch points as on the host: most only count down
    state.clockStepUs = 20;     // and the clock runs on: a pump every third reading
    simInstall(&state);
    hardwareReset();
    line = KeepingLine{};
    serialCardFit(1, &line, UartKind::uart16550);
    ComSetUp(1, 38400, nullptr);
    callInfo.remoteActive = remote;
    callInfo.comPort = 1;
    platformRunsAllowed = runs;
    platformRunBytes = 0;
}

Outcome session(SimState& state, bool runs, const Case& c) {
    begin(state, runs, c.remote);
    doorOutput.pagingEnabled = c.paging;
    if (c.statusLine) {  // as the status line's drawing leaves it: row 25 its own, the window above
        conWindow(1, 25, 80, 25);
        conWriteText("STATUS");
        conWindow(1, 1, 80, 24);
        conTextBackground(1);  // what the window's scroll fills its new row with
        doorOutput.statusLineShown = true;
    }
    line.answersMore = c.paging;
    std::mt19937 random(c.seed);
    const std::string pieces[] = {"plain text ", "\r\n", "a\bb", "\xff\xb0\xdb", "\x1b[1;33m", "----------------"};
    for (int step = 0; step < 400; step++) {
        std::string text;
        for (int n = static_cast<int>(random() % 12); n > 0; n--) text += pieces[random() % 6];
        doorWrite(Text255(text.c_str()));
        switch (random() % 7) {
            case 0: line.squeeze = static_cast<int>(random() % 40); break;  // the line fills up for a while
            case 1: line.arriving += 'k'; break;                           // a key from the caller, no stop key
            case 2: line.ctsLowFor = 1 + static_cast<int>(random() % 3); break;
            case 3:  // up to a few polls short of a wait, which the next text's polls may reach
                for (int n = 4085 + static_cast<int>(random() % 11); n > 0; n--) conKeyPressed();
                break;
            default: break;
        }
        state.nowMs += random() % 3;
    }
    while (ComCharReady()) ComReadChar();
    Outcome o;
    o.sent = line.log;
    for (int r = 1; r <= 25; r++) {
        char row[81];
        screenRowText(&state.screen, r, row);
        o.screen += std::string(row) + "\n";
        for (int x = 0; x < screenColumns; x++) o.screen += static_cast<char>(screenRow(&state.screen, r - 1)[x].attr);
        o.screen += "\n";  // the colours of the row's cells
    }
    o.currentLine = doorOutput.currentLine.c_str();
    o.lineCount = doorOutput.lineCount;
    o.touchesLeft = platformTouchesLeft;
    o.screenChanges = state.screen.changes;
    o.runBytes = platformRunBytes;
    platformRunsAllowed = true;
    ComClose();
    return o;
}

TEST_F(OutputRuns, ARunAtATimeGivesExactlyWhatACharacterAtATimeGives) {
    const Case cases[] = {{1, true, false, false}, {2, true, false, false}, {3, true, true, false},
                          {4, true, false, true}, {5, false, false, false}, {6, false, false, true}};
    for (const Case& c : cases) {
        Outcome slow = session(state, false, c);
        Outcome fast = session(state, true, c);
        EXPECT_EQ(slow.runBytes, 0u);
        EXPECT_GT(fast.runBytes, 5000u) << "the runs were hardly taken";
        EXPECT_EQ(fast.sent, slow.sent) << c.seed;
        EXPECT_EQ(fast.screen, slow.screen) << c.seed;
        EXPECT_EQ(fast.currentLine, slow.currentLine) << c.seed;
        EXPECT_EQ(fast.lineCount, slow.lineCount) << c.seed;
        EXPECT_EQ(fast.touchesLeft, slow.touchesLeft) << c.seed;
        EXPECT_EQ(fast.screenChanges, slow.screenChanges) << c.seed;
    }
}

// DOS ends the program at a Ctrl-C at the keyboard on its next character,
// before showing it: the caller has had that character and no more. (The
// stop-key poll takes the key in front of it.)
TEST_F(OutputRuns, ACtrlCAtTheKeyboardEndsTheProgramAfterTheSameCharacter) {
    for (bool runs : {false, true}) {
        begin(state, runs, true);
        keyboardPush('x', 0x2D);
        keyboardPush(3, 0x2E);
        int code = simCatchHalt([] { doorWrite(Text255("a text of its own")); });
        platformRunsAllowed = true;
        EXPECT_EQ(code, 255) << runs;
        EXPECT_EQ(line.log, "|@a") << runs;
        char row[81];
        screenRowText(&state.screen, state.screen.cursorY, row);  // the row above the cursor
        EXPECT_STREQ(row, "^C") << runs;
        ComClose();
    }
}

}  // namespace

// Remote callers end to end: a simulated modem on COM1, the whole program
// on the simulated PC, and every way a remote call ends.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "startup/startup.h"
#include "testing/remote_scenario.h"
#include "platform/pc.h"
#include "testing/sim_runner.h"

namespace {

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) n++;
    return n;
}

bool dtrDropped(const SimModem& m) {
    for (int i = 0; i < m.controlCount; i++)
        if (!m.controls[i].dtr) return true;
    return false;
}

TEST(RemoteCall, ACallerPicksAnEntry) {
    SimScenario s;
    SimModem& modem = remoteCall(s);
    s.callerTypes(3, "b");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 4);
    std::string sent = r.sent();
    EXPECT_NE(sent.find("\r\n>>>>>>>> MOSSGATE Door Extension <<<<<<<<\r\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("ENTER COMMAND - [A B Q G \b]? B\r\n"), std::string::npos) << sent;
    EXPECT_EQ(r.file("CALLERS.TMP"), "        EXTENSION B executed by RORIDAVO at 12-22-26 10:00\r\n");
    EXPECT_NE(r.screenText().find("\xFE 16550 UART detected."), std::string::npos);
    EXPECT_EQ(sent.find("UART detected"), std::string::npos);  // the sysop's line only
    EXPECT_FALSE(dtrDropped(modem));  // the caller stays on line for the host
    EXPECT_TRUE(modem.dtr);
    EXPECT_TRUE(modem.carrier);
}

// The node file may put COM1 on any IRQ; IRQ 2 works as on an AT (it
// arrives as IRQ 9 and the BIOS passes it on to the driver's INT 0Ah).
TEST(RemoteCall, ACallerIsHeardOnTheIrqTheNodeFileNames) {
    for (uint8_t irq : {2, 5, 9, 10}) {
        SCOPED_TRACE(int(irq));
        SimScenario s;
        remoteCall(s);
        NodeRecordFields node;
        node.displayPath = node.logPath = dosDir(s.dir());
        node.irqLines[0] = irq;
        s.file("MGNODE.DAT", nodeRecordBytes(node));
        s.modem(SimModemKind::dropsOnDtr, 1, UartKind::uart16550, irq);
        s.callerTypes(3, "b");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 4);
        EXPECT_LT(r.seconds, 10);
    }
}

TEST(RemoteCall, ARipCallerGetsTheResetAfterTheEcho) {
    SimScenario s;
    remoteCall(s, SimModemKind::dropsOnDtr, "35940", "RIP=true");
    s.callerTypes(3, "A");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 2);
    std::string sent = r.sent();
    std::string reset = "\r!|1K|*|#|#|#\r[";
    ASSERT_GE(sent.size(), reset.size() + 3);
    EXPECT_EQ(sent.substr(sent.size() - reset.size() - 3), "A\r\n" + reset);
}

TEST(RemoteCall, GoodbyeDeclinedThenConfirmedShowsTheScreenPausesAndHangsUp) {
    SimScenario s;
    SimModem& modem = remoteCall(s);
    s.file("GOODBYE.BBS", std::string(98, 'g') + "\r\n");  // 100 bytes: 2800 ms, /8 at 2400
    s.callerTypes(3, "g").callerTypes(4, "n").callerTypes(5, "G").callerTypes(6, "\r");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string sent = r.sent();
    EXPECT_NE(sent.find("Are you SURE you want to log off [Y/n]? No\r\n\r\n"), std::string::npos);
    EXPECT_NE(sent.find("Yes\r\n\r\n" + std::string(98, 'g') + "\r\nThank you for calling, ANN.\r\n"), std::string::npos)
        << sent;
    EXPECT_EQ(r.file("CALLERS.TMP"), "        Logged off using RORIDAVO at 12-22-26 10:00\r\n");
    ASSERT_TRUE(dtrDropped(modem));
    EXPECT_FALSE(modem.carrier);
    // The pause for the goodbye screen comes before DTR drops.
    int64_t thanks = 0;
    for (int i = 0; i < modem.sentCount; i++)
        if (modem.sent[i].byte == '.') thanks = modem.sent[i].atMs;
    int64_t dtrLow = 0;
    for (int i = 0; i < modem.controlCount; i++)
        if (!modem.controls[i].dtr) dtrLow = modem.controls[i].atMs;
    EXPECT_NEAR(dtrLow - thanks, 350, 5);
}

// Cursor and function keys from the caller's terminal pick nothing: not at
// the menu prompt (Down is Esc [ B, F2 is Esc O Q), not at the More prompt
// (F4 is Esc O S), not at the Goodbye question.
TEST(RemoteCall, TheCallersCursorAndFunctionKeysPickNothing) {
    const std::string keys = "\x1b[B\x1b[F\x1bOQ\x1b[1;5B\x1bOS\x1b[6~\x1b[N\x1b[Y";
    std::string paged = "\x05";  // paging on
    for (int i = 1; i <= 30; i++) paged += "Line " + std::to_string(i) + "\r\n";
    const struct {
        const char* where;
        std::function<void(SimScenario&)> script;
        int exitCode;
        const char* sent;
    } cases[] = {
        {"menu prompt", [&](SimScenario& s) { s.callerTypes(3, keys).callerTypes(4, "a"); }, 2, "]? A\r\n"},
        {"More prompt",
         [&](SimScenario& s) {
             s.file("DREXT10.BBS", paged).callerTypes(3, keys).callerTypes(4, "\r").callerTypes(5, "q");
         },
         0, "Line 30\r\n"},
        {"Goodbye question", [&](SimScenario& s) { s.callerTypes(3, "g").callerTypes(4, keys).callerTypes(5, "n").callerTypes(6, "q"); },
         0, "[Y/n]? No\r\n"},
    };
    for (const auto& c : cases) {
        SimScenario s;
        remoteCall(s);
        c.script(s);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.where << "\n" << r.sent();
        EXPECT_NE(r.sent().find(c.sent), std::string::npos) << c.where << "\n" << r.sent();
    }
}

// The goodbye pause: the goodbye screen's estimated time at the caller's
// speed, unless the drop file asks for it only for slow callers (below 9600
// and below the port's speed). The delay takes 16 bits of milliseconds.
TEST(RemoteCall, TheGoodbyePauseFollowsTheSpeedRules) {
    struct Case {
        const char* slowOnly;
        const char* baud;
        const char* portSpeed;
        int screenBytes;
        int64_t pauseMs;
    } const cases[] = {
        {"FALSE", "2400", "2400", 100, 350},     // 2800 ms of screen, /8 at 2400
        {"TRUE", "2400", "9600", 100, 350},      // slow: paused
        {"TRUE", "9600", "19200", 100, 0},       // 9600 is not slow
        {"TRUE", "2400", "2400", 100, 0},        // not below the port's speed
        {"FALSE", "9600", "9600", 2400, 1664},   // 67200 ms wraps to 1664
        {"FALSE", "2400", "2400", -1, 750},      // a directory: a missing screen's 6000 ms, /8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slowOnly) + " " + c.baud + " " + c.portSpeed);
        SimScenario s;
        SimModem& modem = remoteCall(s);
        std::vector<std::string> drop = remoteDrop(dosDir(s.dir()), "35940", "");
        drop[4] = c.baud;
        drop[19] = c.portSpeed;
        drop[20] = c.slowOnly;
        s.dropFile(drop);
        if (c.screenBytes < 0) std::filesystem::create_directory(s.dir() + "/GOODBYE.BBS");
        else s.file("GOODBYE.BBS", std::string(c.screenBytes - 2, 'g') + "\r\n");
        s.callerTypes(3, "G").callerTypes(4, "\r");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        int64_t thanks = 0, dtrLow = 0;
        for (int i = 0; i < modem.sentCount; i++)
            if (modem.sent[i].byte == '.') thanks = modem.sent[i].atMs;
        for (int i = 0; i < modem.controlCount; i++)
            if (!modem.controls[i].dtr) dtrLow = modem.controls[i].atMs;
        ASSERT_GT(dtrLow, 0);
        EXPECT_NEAR(dtrLow - thanks, c.pauseMs, 5);
    }
}

// After a showing with a RIP menu screen, the title of the next showing
// (after a declined Goodbye) goes to the local screen only: the caller
// gets it once, the sysop twice.
TEST(RemoteCall, ARipCallerGetsTheTitleOnlyBeforeTheFirstRipScreen) {
    SimScenario s;
    remoteCall(s, SimModemKind::dropsOnDtr, "35940", "RIP=true");
    s.file("DREXT10.RIP", "!|1K|*|#|#|#\r\n");
    s.callerTypes(3, "G").callerTypes(4, "N").callerTypes(5, "Q");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    const std::string title = ">>>>>>>> MOSSGATE Door Extension <<<<<<<<";
    EXPECT_EQ(occurrences(r.sent(), title), 1) << r.sent();
    EXPECT_EQ(occurrences(r.screenText(), title), 2) << r.screenText();
}

TEST(RemoteCall, TimeUpShowsTheScreenLogsAndHangsUp) {
    SimScenario s;
    SimModem& modem = remoteCall(s, SimModemKind::dropsOnDtr, "30000");
    s.file("MGTIMEUP.BBS", "Your time is up.\r\n");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.sent().find("]? \r\nYour time is up.\r\n"), std::string::npos) << r.sent();
    EXPECT_EQ(r.file("CALLERS.TMP"), "        Out Of Time Log Off Using RORIDAVO at 12-22-26 10:00\r\n");
    EXPECT_TRUE(dtrDropped(modem));
}

// The warning two minutes into the wait, the hang-up at three; a wait begun
// at 23:59:30 counts on across midnight.
TEST(RemoteCall, SilenceIsCutOffAfterThreeMinutes) {
    const std::string warning = "You have another minute to do\r\nsomething or you will be logged off!\r\n";
    for (bool beforeMidnight : {false, true}) {
        SimScenario s;
        if (beforeMidnight) s.startAt(2026, 12, 22, 23, 59, 30);
        SimModem& modem = remoteCall(s, SimModemKind::dropsOnDtr, beforeMidnight ? "86370" : "35940");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << beforeMidnight;
        EXPECT_NEAR(r.seconds, 180.7, 0.5) << beforeMidnight;
        size_t warned = r.sent().find(warning);
        ASSERT_NE(warned, std::string::npos) << beforeMidnight;
        EXPECT_NEAR(r.at(modem.sent[warned].atMs), 120, 1) << beforeMidnight;
        EXPECT_TRUE(dtrDropped(modem)) << beforeMidnight;
        EXPECT_EQ(r.file("CALLERS.TMP"), "") << beforeMidnight;
    }
}

// The program's own log, its events alone (stamps cut), one a line.
std::string loggedEvents(const SimResult& r) {
    std::string log = r.file("roridavo.log"), events;
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        size_t text = log.find("]: ", at);
        if (text < end) events += log.substr(text + 3, end - text - 3) + "\n";
    }
    return events;
}

// Output that cannot go out: while a byte waits for CTS, the carrier watch
// and the three-minute rule go on as in a key wait; a caller who reads
// slowly (CTS comes and goes) is never cut off.
TEST(RemoteCall, OutputThatCannotGoOutEndsAsAKeyWaitDoes) {
    const char* cutOff =
        "no key for three minutes: the caller is cut off\n"
        "carrier lost: the caller hung up or the line dropped\n";
    const char* carrierLost = "carrier lost: the caller hung up or the line dropped\n";
    struct Case {
        const char* name;
        bool beforeMidnight;  // the call starts at 23:59:00
        void (*script)(SimScenario& s, SimModem& m);
        int exitCode;
        double seconds;       // when the run ends
        const char* events;   // what the program log says
        const char* sentEnd;  // the end of what the caller got, line ends cut
        bool hungUp;          // DTR dropped
    } cases[] = {
        {"CTS held low from the start", false, [](SimScenario& s, SimModem&) { s.ctsLow(0, 3600); }, 0, 180.7,
         cutOff, "", true},
        {"CTS held low across midnight", true, [](SimScenario& s, SimModem&) { s.ctsLow(0, 3600); }, 0, 180.7,
         cutOff, "", true},
        // The echo of B waits for CTS; the carrier goes meanwhile.
        {"carrier lost in the wait", false,
         [](SimScenario& s, SimModem&) { s.callerTypes(2, "b").ctsLow(1.5, 100).carrierDrops(3); }, 0, 3.0,
         carrierLost, "]? ", false},
        // CTS low 100 s at a time with a moment of CTS between: over 400 s
        // in all, a few bytes a time; then the caller picks B.
        {"a slow reader", false,
         [](SimScenario& s, SimModem& m) {
             m.byteMs = 40;
             for (int i = 0; i < 4; i++) s.ctsLow(i * 100.1, i * 100.1 + 100);
             s.callerTypes(450, "b");
         },
         4, 450.0, "", "]? B", false},
    };
    for (const Case& c : cases) {
        SimScenario s;
        if (c.beforeMidnight) s.startAt(2026, 12, 22, 23, 59, 0);
        SimModem& modem = remoteCall(s, SimModemKind::dropsOnDtr, c.beforeMidnight ? "86340" : "35940");
        s.beforeEntry([] { setenv("RORIDAVO_LOG", "roridavo.log", 1); });
        c.script(s, modem);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_NEAR(r.seconds, c.seconds, 0.5) << c.name;
        EXPECT_EQ(loggedEvents(r), c.events) << c.name;
        std::string sent = r.sent();
        while (!sent.empty() && (sent.back() == '\r' || sent.back() == '\n')) sent.pop_back();
        EXPECT_EQ(sent.substr(sent.size() - std::min(sent.size(), std::strlen(c.sentEnd))), c.sentEnd)
            << c.name << ": " << sent;
        EXPECT_EQ(dtrDropped(modem), c.hungUp) << c.name;
    }
}

// Once a local key has made the driver give flow control up, a line that
// takes no byte keeps the transmitter busy: the sysop keys still act there
// as in a key wait, with the lines they would write left out. A key during
// the CTS stall is the stall's and is discarded.
TEST(RemoteCall, TheSysopKeysActWhileOutputWaitsForALineThatTakesNoByte) {
    const char* cutOff =
        "no key for three minutes: the caller is cut off\n"
        "carrier lost: the caller hung up or the line dropped\n";
    struct Case {
        const char* name;
        double keyAt;  // the extended key, after 'x' at 10 s ended the stall
        uint8_t scan;
        int exitCode;
        double seconds;
        const char* events;
        bool hungUp;
    } cases[] = {
        {"Shift+F1", 20, 84, 1, 20.0, "the sysop sent the caller back (Shift+F1)\n", false},
        {"Shift+F9", 20, 92, 0, 20.7,
         "the sysop hung up on the caller (Shift+F9)\ncarrier lost: the caller hung up or the line dropped\n",
         true},
        {"F1 does nothing", 20, 59, 0, 190.8, cutOff, true},
        {"Shift+F1 in the CTS wait", 5, 84, 0, 186.7, cutOff, true},
    };
    for (const Case& c : cases) {
        SimScenario s;
        SimModem& modem = remoteCall(s, SimModemKind::dropsOnDtr, "35940");
        s.beforeEntry([] { setenv("RORIDAVO_LOG", "roridavo.log", 1); });
        modem.byteMs = 100000000;  // each byte keeps the line busy for good
        s.ctsLow(0, 3600);
        if (c.keyAt > 10) s.key(10, 'x');
        s.extendedKey(c.keyAt, c.scan);
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_NEAR(r.seconds, c.seconds, 0.5) << c.name;
        EXPECT_EQ(loggedEvents(r), c.events) << c.name;
        EXPECT_EQ(dtrDropped(modem), c.hungUp) << c.name;
        EXPECT_EQ(r.sent().find("MOSSGATE"), std::string::npos) << c.name;
    }
}

// On a line with bit times (paced, a serial device) every byte waits for
// the transmitter a character time. Once flow control is given up, those
// waits are normal output, in which a sysop key is read in halves by the
// stop checks and does nothing, as in any other output.
TEST(RemoteCall, TheSysopKeysDoNothingInOutputThatALineTakesAtItsPace) {
    for (uint8_t scan : {84, 92}) {
        SimScenario s;
        SimModem& modem = remoteCall(s, SimModemKind::dropsOnDtr, "35940");
        s.beforeEntry([] { setenv("RORIDAVO_LOG", "roridavo.log", 1); });
        modem.pacedLine = true;  // 2400 bit/s: the menu takes a few seconds
        s.ctsLow(0, 11).key(10, 'x');
        s.extendedKey(10.5, scan).callerTypes(30, "q");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << int(scan);
        EXPECT_NEAR(r.seconds, 30, 0.5) << int(scan);
        EXPECT_EQ(loggedEvents(r), "the caller goes back to the host (Q)\n") << int(scan);
        EXPECT_FALSE(dtrDropped(modem)) << int(scan);
        EXPECT_NE(r.sent().find("]? Q"), std::string::npos) << int(scan);
    }
}

// In that wait other local keys are kept, not lost: the sysop's space
// typed while a slow line keeps the transmitter busy still stops the
// screen at its next text.
TEST(RemoteCall, ALocalKeyTypedWhileTheLineIsBusyIsKept) {
    for (bool space : {false, true}) {
        SimScenario s;
        SimModem& modem = remoteCall(s);
        modem.byteMs = 100;
        s.ctsLow(0, 3600).key(10, 'x').callerTypes(60, "q");
        if (space) s.key(11, ' ');
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0) << space;
        EXPECT_NE(r.sent().find("MOSSGATE Door Extension"), std::string::npos) << space;
        EXPECT_EQ(r.sent().find("Games") == std::string::npos, space) << r.sent();
    }
}

TEST(RemoteCall, TheSysopSendsTheCallerBack) {
    SimScenario s;
    SimModem& modem = remoteCall(s);
    s.extendedKey(3, 84);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.sent().find("\r\n\r\nYour Sysop is returning you to MOSSGATE!\r\n"), std::string::npos);
    EXPECT_FALSE(dtrDropped(modem));
}

TEST(RemoteCall, TheSysopHangsUp) {
    SimScenario s;
    SimModem& modem = remoteCall(s);
    s.extendedKey(3, 92);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(dtrDropped(modem));
    EXPECT_FALSE(r.exists("CALLERS.TMP"));
    EXPECT_NEAR(r.seconds, 3.7, 0.05);  // DTR low 500 ms, then 200 ms
}

TEST(RemoteCall, EachKindOfModemIsHungUp) {
    struct Case {
        SimModemKind kind;
        int escapes, commands;  // escape sequences and ATH commands sent
        bool carrierAfter;
    } cases[] = {
        {SimModemKind::dropsOnDtr, 0, 0, false},
        {SimModemKind::hayes, 1, 1, false},
        {SimModemKind::deaf, 2, 2, true},
    };
    for (const Case& c : cases) {
        SimScenario s;
        SimModem& modem = remoteCall(s, c.kind);
        s.callerTypes(3, "g").callerTypes(4, "y");
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, 0);
        std::string sent = r.sent();
        size_t bye = sent.find("Thank you for calling");
        ASSERT_NE(bye, std::string::npos);
        std::string after = sent.substr(bye);
        EXPECT_EQ(occurrences(after, "\x01\x01\x01"), c.escapes) << int(c.kind);
        EXPECT_EQ(occurrences(after, "ATH\r"), c.commands) << int(c.kind);
        EXPECT_EQ(modem.carrier, c.carrierAfter) << int(c.kind);
    }
}

// A silent caller on a modem that never lets the carrier go is hung up on
// again and again until the line drops; the log tells of the cut-off once.
TEST(RemoteCall, ACutOffOnAModemThatHoldsOnIsLoggedOnce) {
    SimScenario s;
    remoteCall(s, SimModemKind::deaf, "35940");
    s.beforeEntry([] { setenv("RORIDAVO_LOG", "roridavo.log", 1); });
    s.carrierDrops(300);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(occurrences(r.sent(), "ATH\r"), 4);  // hung up on more than once
    EXPECT_EQ(loggedEvents(r),
              "no key for three minutes: the caller is cut off\n"
              "carrier lost: the caller hung up or the line dropped\n");
}

TEST(RemoteCall, APortWithoutAUartGoesBackToTheHostAtOnce) {
    SimScenario s;
    remoteCall(s);
    std::vector<std::string> drop = remoteDrop(dosDir(s.dir()), "35940", "");
    drop[5] = "5";
    s.dropFile(drop).callerTypes(3, "a");
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.seconds, 0);
    EXPECT_NE(r.screenText().find("\xFE No UART address for COM5 - line not opened."), std::string::npos);
    EXPECT_EQ(r.sent(), "");
    EXPECT_FALSE(r.exists("CALLERS.TMP"));
}

// ---------------------------------------------------------------------------
// The carrier lost after every byte: each session runs once whole, then once
// for every N with the carrier dropping as the Nth byte goes out (N = 0: no
// carrier from the start). Every one of those runs must end with exit code
// 0 at once, send nothing more, leave no caller-log line unless the output
// that comes before the line was all sent, and give the port back. The one
// thing that may still go out is the rest of a hang-up attempt already
// begun: its escape characters and ATH are for the modem, which takes
// commands once the carrier has gone, and the carrier is looked at again
// before the next attempt.

// COM1 and its interrupt line as the program found them and as it left them.
struct PortState {
    uint8_t picMask, ier, lcr, mcr;
    InterruptHandler vector;
    bool operator==(const PortState&) const = default;
};
struct PortRecord {
    PortState before, after;
    bool recorded;
};
PortRecord* portRecord;  // shared with the forked runs

PortState com1State() {
    return PortState{portIn(0x21), portIn(0x3F9), portIn(0x3FB), portIn(0x3FC), dosGetVector(0x0C)};
}

// Runs after the program's own shutdown routine has handed on.
void recordPortAfter() {
    portRecord->after = com1State();
    portRecord->recorded = true;
}

void programRecordingThePort(int argc, char** argv) {
    portRecord->before = com1State();
    setExitRoutine(recordPortAfter);
    roridavoMain(argc, argv);
}

struct Session {
    const char* name;
    SimModemKind kind;
    void (*script)(SimScenario& s);
    int exitCode;             // of the whole session
    const char* loggedAfter;  // the log line is written once this text is out; "" never
    const char* shows;        // what the whole session sends, to show it is the session meant
};

void PrintTo(const Session& session, std::ostream* out) { *out << session.name; }

const std::string pagedScreen = [] {
    std::string text = "\x05";  // paging on
    for (int i = 1; i <= 30; i++) text += "Line " + std::to_string(i) + "\r\n";
    return text;
}();

const Session sessions[] = {
    {"entry", SimModemKind::dropsOnDtr, [](SimScenario& s) { s.callerTypes(3, "b"); }, 4, "", "]? B\r\n"},
    {"goodbye", SimModemKind::dropsOnDtr,
     [](SimScenario& s) {
         s.file("GOODBYE.BBS", "See you soon.\r\n").callerTypes(3, "g").callerTypes(4, "y");
     },
     0, "Thank you for calling, ANN.\r\n", "See you soon.\r\n"},
    {"paged screen", SimModemKind::dropsOnDtr,
     [](SimScenario& s) { s.file("DREXT10.BBS", pagedScreen).callerTypes(3, "\r").callerTypes(5, "q"); }, 0,
     "]? Q\r\n", "Line 20\r\nMore - <S>top"},
    {"idle cut-off", SimModemKind::dropsOnDtr, [](SimScenario&) {}, 0, "", "You have another minute"},
    {"hayes goodbye", SimModemKind::hayes, [](SimScenario& s) { s.callerTypes(3, "g").callerTypes(4, "\r"); }, 0,
     "Thank you for calling, ANN.\r\n", "\x01\x01\x01" "ATH\r"},
};

// What a run leaves, taken before its scenario goes.
struct CarrierRun {
    int exitCode;
    std::string sent;     // the bytes the record holds
    int sentTotal;        // every byte sent
    std::string callers;  // CALLERS.TMP
    PortRecord port;
};

// One run of a session; dropAfter < 0 keeps the carrier.
CarrierRun runSession(const Session& session, int dropAfter) {
    SimScenario s;
    SimModem& modem = remoteCall(s, session.kind);
    session.script(s);
    if (dropAfter == 0) modem.carrier = false;
    if (dropAfter > 0) modem.dropAfterSent = dropAfter;
    *portRecord = PortRecord{};
    SimResult r = s.run(programRecordingThePort);
    return CarrierRun{r.exitCode, r.sent(), modem.sentTotal, r.file("CALLERS.TMP"), *portRecord};
}

// How many bytes may be out in all when the carrier went after the nth:
// n, or the end of the ATH CR of a hang-up attempt whose escape began
// before the drop.
size_t allowedAfterDrop(const std::string& sent, size_t n) {
    size_t ath = sent.find("ATH\r", n >= 3 ? n - 3 : 0);
    if (ath == std::string::npos) return n;
    size_t escape = sent.rfind("\x01\x01\x01", ath);
    return escape != std::string::npos && escape < n ? ath + 4 : n;
}

class CarrierLostAfterEveryByte : public testing::TestWithParam<Session> {
protected:
    static void SetUpTestSuite() {
        void* mem = mmap(nullptr, sizeof(PortRecord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        portRecord = static_cast<PortRecord*>(mem);
    }
    static void TearDownTestSuite() { munmap(portRecord, sizeof(PortRecord)); }
};

void expectPortGivenBack(const CarrierRun& run, const std::string& where) {
    ASSERT_TRUE(run.port.recorded) << where;
    PortState expected = run.port.before;
    expected.mcr |= 0x01;  // with DTR raised, so that the host keeps the caller
    EXPECT_EQ(run.port.after, expected) << where << " mcr " << int(run.port.after.mcr) << " ier "
                                        << int(run.port.after.ier) << " mask " << int(run.port.after.picMask);
}

TEST_P(CarrierLostAfterEveryByte, EndsAtOnceWithNothingMoreSent) {
    const Session& session = GetParam();
    CarrierRun whole = runSession(session, -1);
    ASSERT_EQ(whole.exitCode, session.exitCode) << whole.sent;
    expectPortGivenBack(whole, "whole session");
    const std::string& sent = whole.sent;
    ASSERT_EQ(static_cast<int>(sent.size()), whole.sentTotal);
    ASSERT_NE(sent.find(session.shows), std::string::npos) << testing::PrintToString(sent);
    size_t logged = std::string::npos;  // bytes out before the log line is written
    if (*session.loggedAfter) {
        size_t at = sent.find(session.loggedAfter);
        ASSERT_NE(at, std::string::npos) << sent;
        logged = at + std::strlen(session.loggedAfter);
    }
    ASSERT_EQ(whole.callers.empty(), !*session.loggedAfter && session.exitCode == 0) << whole.callers;
    for (int n = 0; n < whole.sentTotal; n++) {
        CarrierRun run = runSession(session, n);
        std::string where = std::string(session.name) + ", carrier lost after byte " + std::to_string(n);
        EXPECT_EQ(run.exitCode, 0) << where;
        EXPECT_EQ(run.sent, sent.substr(0, allowedAfterDrop(sent, n))) << where;
        EXPECT_EQ(run.sentTotal, static_cast<int>(run.sent.size())) << where;
        bool wantLine = logged != std::string::npos && static_cast<size_t>(n) >= logged;
        EXPECT_EQ(run.callers.empty(), !wantLine) << where << ": " << run.callers;
        expectPortGivenBack(run, where);
        if (HasFailure()) break;  // one failing N tells the story
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, CarrierLostAfterEveryByte, testing::ValuesIn(sessions),
                         [](const testing::TestParamInfo<Session>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace

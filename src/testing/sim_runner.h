// The end-to-end runner: runs the real program from its entry to its
// ending against the simulated PC, in a temporary directory of its own, and
// hands back the exit code, the screen and the files. The program runs in a
// child process, so every run starts with fresh program-wide state and ends
// the way the real one does.
//
//   SimScenario s;
//   s.dropFile({"0", "JOHN SMITH", ...}).file("MGDOREXT.MNU", "Games,10,,GAMES\r\n");
//   s.key(5.0, 'a');
//   SimResult r = s.run();
//   EXPECT_EQ(r.exitCode, 2);
//   EXPECT_EQ(r.row(3), "...");
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/testing/sim_modem.h"
#include "platform/hardware/uart.h"

struct SimResult {
    int exitCode = -1;        // -N when the program died of signal N
    SimState state;           // screen, clock, DOS call record at the end
    std::string dir;          // the run's directory (kept until the scenario goes)
    double seconds = 0;       // machine time the run took

    std::string row(int row) const;        // 1-based, trailing blanks cut
    std::string screenText() const;        // all rows, '\n' between, trailing blank rows cut
    int cursorColumn() const { return state.screen.cursorX + 1; }
    int cursorRow() const { return state.screen.cursorY + 1; }
    uint8_t attrAt(int column, int row) const { return screenRow(&state.screen, row - 1)[column - 1].attr; }
    std::string file(const std::string& name) const;  // contents, empty when missing
    bool exists(const std::string& name) const;
    std::vector<SimDosCall> calls(uint8_t function) const;  // the record, one DOS function
    // The modem on the caller's line as the run left it (null without one).
    const SimModem* modem = nullptr;
    // What the program sent the caller, as text.
    std::string sent() const { return modem ? simModemSentText(modem) : std::string(); }
    // Machine time of a moment, in seconds after the run's start.
    double at(int64_t ms) const { return (ms - startMs) / 1000.0; }
    int64_t startMs = 0;
};

class SimScenario {
public:
    SimScenario();
    ~SimScenario();
    SimScenario(const SimScenario&) = delete;
    SimScenario& operator=(const SimScenario&) = delete;

    const std::string& dir() const { return dir_; }
    // A file in the run's directory (name may hold sub-directories).
    SimScenario& file(const std::string& name, const std::string& contents);
    SimScenario& directory(const std::string& name);
    // The drop file, one value per line, written with CR LF line ends.
    SimScenario& dropFile(const std::vector<std::string>& lines, const std::string& name = "MGDOORS.DAT");
    SimScenario& startAt(int year, int month, int day, int hour, int minute, int second);
    // Keys typed at the local keyboard, at seconds after the start.
    SimScenario& key(double atSeconds, uint8_t code);
    SimScenario& keys(double atSeconds, const std::string& text);
    SimScenario& extendedKey(double atSeconds, uint8_t scan);
    SimScenario& args(const std::vector<std::string>& args);
    // DOS calls of a function on a file (named without its directory) that
    // fail with a DOS error: after skip that go through, times of them (0:
    // every one). A full disk: the file may grow by room bytes, and then
    // its writes are cut short.
    SimScenario& failDos(uint8_t function, const std::string& name, uint16_t error, int skip = 0, int times = 0);
    SimScenario& diskFull(const std::string& name, uint32_t room = 0);
    SimScenario& dosVersion(int major, int minor);
    SimScenario& graphics(bool present);
    SimScenario& limitSeconds(double seconds);
    // Touch points bring the devices up to date only as often as the host's
    // do (the clock standing still, that is only after a wait).
    SimScenario& hostPumping();
    // A simulated modem on a serial card at COM n: the caller's line. Its
    // scripting helpers below take seconds after the start.
    SimModem& modem(SimModemKind kind = SimModemKind::dropsOnDtr, int com = 1,
                    UartKind uart = UartKind::uart16550, int irq = 0);
    SimScenario& callerTypes(double atSeconds, const std::string& bytes);
    SimScenario& carrierDrops(double atSeconds);
    SimScenario& ctsLow(double fromSeconds, double untilSeconds);
    // The run's directory is drive C: (C:\ names it), for paths in drop
    // and node files.
    SimScenario& driveC();
    // Runs just before the program's entry, in the child (fit hardware, set env).
    SimScenario& beforeEntry(std::function<void()> fn);

    // Runs the program (or another entry, for tests of the runtime itself).
    SimResult run();
    SimResult run(void (*entry)(int argc, char** argv));

private:
    std::string dir_;
    SimState* initial_;
    std::vector<std::string> args_;
    std::function<void()> before_;
    bool driveC_ = false;
    SimModem* modem_ = nullptr;  // in memory shared with the run
    int modemCom_ = 1;
    UartKind modemUart_ = UartKind::uart16550;
    int modemIrq_ = 0;
    int64_t ms(double seconds) const;
};

// For in-process tests: a fresh working directory for the test's life,
// the one before it given back at the end.
class SimWorkDirectory {
public:
    SimWorkDirectory();
    ~SimWorkDirectory();
    SimWorkDirectory(const SimWorkDirectory&) = delete;
    SimWorkDirectory& operator=(const SimWorkDirectory&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& contents) const;

private:
    std::string path_, before_;
};

// The rows of a screen, '\n' between them, trailing blank rows cut.
std::string screenText(const ScreenModel& screen);

// Writes lines with CR LF ends.
std::string dosLines(const std::vector<std::string>& lines);

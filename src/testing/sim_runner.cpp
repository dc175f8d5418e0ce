// The end-to-end runner behind SimScenario (see sim_runner.h).
#include "testing/sim_runner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "startup/startup.h"
#include "platform/pc.h"
#include "platform/dos/dos_paths.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"

namespace fs = std::filesystem;

// Each line gets its CR LF, the last one too: {"5", "ANN"} becomes "5\r\nANN\r\n", and an empty
// list gives an empty string.
std::string dosLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string SimResult::row(int r) const {
    char text[screenColumns + 1];
    screenRowText(&state.screen, r, text);
    return text;
}

// Rows are kept from index 1, as screenRowText takes them here. last remembers the lowest row with
// text, so blank rows above it stay as empty lines: "a" on row 1 and "c" on row 3 give "a\n\nc". A
// blank screen gives an empty string.
std::string screenText(const ScreenModel& screen) {
    std::string rows[screenRows + 1];
    int last = 0;
    for (int r = 1; r <= screenRows; r++) {
        char text[screenColumns + 1];
        screenRowText(&screen, r, text);
        rows[r] = text;
        if (!rows[r].empty()) last = r;
    }
    std::string out;
    for (int r = 1; r <= last; r++) out += rows[r] + (r < last ? "\n" : "");
    return out;
}

// The leading :: picks the free function; without it the name would find this member, which takes
// no argument.
std::string SimResult::screenText() const { return ::screenText(state.screen); }

// Read from the disk at the moment of the call, so a later run of the same scenario can change the
// answer.
std::string SimResult::file(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool SimResult::exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

std::vector<SimDosCall> SimResult::calls(uint8_t function) const {
    std::vector<SimDosCall> out;
    for (int i = 0; i < state.callCount; i++)
        if (state.calls[i].function == function) out.push_back(state.calls[i]);
    return out;
}

SimWorkDirectory::SimWorkDirectory() {
    before_ = fs::current_path();
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/rdv-work.XXXXXX";
    path_ = mkdtemp(pattern);
    fs::current_path(path_);
}

SimWorkDirectory::~SimWorkDirectory() {
    std::error_code ec;
    // Leave the directory before removing it. The error_code overloads keep a failure here from
    // throwing out of a destructor.
    fs::current_path(before_, ec);
    fs::remove_all(path_, ec);
}

void SimWorkDirectory::write(const std::string& name, const std::string& contents) const {
    std::ofstream(fs::path(path_) / name, std::ios::binary) << contents;
}

SimScenario::SimScenario() {
    char pattern[] = "/tmp/rdv.XXXXXX";
    dir_ = mkdtemp(pattern);
    initial_ = new SimState;
    simStateInit(initial_);
}

SimModem& SimScenario::modem(SimModemKind kind, int com, UartKind uart, int irq) {
    // The modem lives in a shared mapping, so that what the child does to it is visible here after
    // the run; ordinary memory would change only in the child's copy. Later calls reuse the
    // mapping, so references handed out before stay valid.
    if (!modem_) {
        void* mem = mmap(nullptr, sizeof(SimModem), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        modem_ = new (mem) SimModem;
    }
    simModemInit(modem_, kind);
    modemCom_ = com;
    modemUart_ = uart;
    modemIrq_ = irq;
    return *modem_;
}

// Counted from the start clock as it stands at the call. A moment scripted before startAt keeps
// its old absolute time, so startAt comes first.
int64_t SimScenario::ms(double seconds) const { return initial_->nowMs + static_cast<int64_t>(seconds * 1000); }

SimScenario& SimScenario::callerTypes(double at, const std::string& bytes) {
    if (!modem_) modem();
    simModemReceive(modem_, ms(at), bytes);
    return *this;
}

SimScenario& SimScenario::carrierDrops(double at) {
    if (!modem_) modem();
    simModemCarrier(modem_, ms(at), false);
    return *this;
}

SimScenario& SimScenario::ctsLow(double from, double until) {
    if (!modem_) modem();
    simModemCtsLow(modem_, ms(from), ms(until));
    return *this;
}

SimScenario::~SimScenario() {
    std::error_code ec;
    // Entries can be removed only from a directory its owner may write and search, rights a case
    // may have taken away.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
    delete initial_;
    if (modem_) {
        // Built with placement new in a mapping, so it is destroyed by hand and unmapped, not
        // deleted. A SimResult's modem pointer ends with it.
        modem_->~SimModem();
        munmap(modem_, sizeof(SimModem));
    }
}

SimScenario& SimScenario::file(const std::string& name, const std::string& contents) {
    fs::path p = fs::path(dir_) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return *this;
}

SimScenario& SimScenario::directory(const std::string& name) {
    fs::create_directories(fs::path(dir_) / name);
    return *this;
}

SimScenario& SimScenario::dropFile(const std::vector<std::string>& lines, const std::string& name) {
    return file(name, dosLines(lines));
}

SimScenario& SimScenario::startAt(int year, int month, int day, int hour, int minute, int second) {
    // The time limit moves with the clock: now 1000 and limit 61000, moved to 500000, give a limit
    // of 560000.
    int64_t span = initial_->limitMs - initial_->nowMs;
    initial_->nowMs = simTimeMs(year, month, day, hour, minute, second);
    initial_->limitMs = initial_->nowMs + span;
    return *this;
}

SimScenario& SimScenario::key(double at, uint8_t code) {
    simAddKey(initial_, initial_->nowMs + static_cast<int64_t>(at * 1000), code, 0);
    return *this;
}

SimScenario& SimScenario::keys(double at, const std::string& text) {
    // All the keys carry the same moment.
    for (unsigned char c : text) key(at, c);
    return *this;
}

SimScenario& SimScenario::extendedKey(double at, uint8_t scan) {
    simAddKey(initial_, initial_->nowMs + static_cast<int64_t>(at * 1000), 0, scan);
    return *this;
}

SimScenario& SimScenario::args(const std::vector<std::string>& a) {
    args_ = a;
    return *this;
}

SimScenario& SimScenario::failDos(uint8_t function, const std::string& name, uint16_t error, int skip, int times) {
    simAddDosFault(initial_, function, name.c_str(), error, skip, times);
    return *this;
}

SimScenario& SimScenario::diskFull(const std::string& name, uint32_t room) {
    simAddDiskFull(initial_, name.c_str(), room);
    return *this;
}

SimScenario& SimScenario::dosVersion(int major, int minor) {
    // Major version in the low byte, minor in the high one: 3, 30 gives 0x1E03.
    initial_->dosVersion = static_cast<uint16_t>(major | (minor << 8));
    return *this;
}

SimScenario& SimScenario::graphics(bool present) {
    initial_->graphics = present;
    return *this;
}

SimScenario& SimScenario::hostPumping() {
    initial_->pumpIntervalUs = 50;
    return *this;
}

SimScenario& SimScenario::limitSeconds(double seconds) {
    initial_->limitMs = initial_->nowMs + static_cast<int64_t>(seconds * 1000);
    return *this;
}

SimScenario& SimScenario::driveC() {
    driveC_ = true;
    return *this;
}

SimScenario& SimScenario::beforeEntry(std::function<void()> fn) {
    before_ = std::move(fn);
    return *this;
}

SimResult SimScenario::run() { return run(roridavoMain); }

// initial_ is only copied from, so each run starts from the same scripted state. The directory and
// the modem are not renewed: a second run finds them as the first left them.
SimResult SimScenario::run(void (*entry)(int argc, char** argv)) {
    void* mem = mmap(nullptr, sizeof(SimState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* shared = static_cast<SimState*>(mem);
    // A byte copy, which holds only while SimState has no members that own memory.
    std::memcpy(shared, initial_, sizeof(SimState));
    shared->exitProcess = true;
    int64_t started = shared->nowMs;

    // Output still buffered at the fork would be in both processes and could be printed twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);  // a program that spins without touching the machine
        if (chdir(dir_.c_str()) != 0) _exit(120);
        simInstall(shared);
        hardwareReset();
        if (modem_) serialCardFit(modemCom_, modem_, modemUart_, modemIrq_);
        if (driveC_) setenv("RORIDAVO_DRIVES", ("C=" + dir_).c_str(), 1);
        // After the reset and the card, so hardware fitted here stays, and before the drive map is
        // reset, so drive settings made here count.
        if (before_) before_();
        dosResetDriveMap();  // the environment may have changed
        // The strings must all be in place before their addresses are taken, since an insertion
        // can move them. The closing null is not counted in argc: one argument gives argc 2.
        std::vector<std::string> argStore = args_;
        argStore.insert(argStore.begin(), "roridavo");
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        entry(static_cast<int>(argStore.size()), argv.data());
        halt(0);  // the end of the main sequence
    }
    int status = 0;
    waitpid(pid, &status, 0);
    SimResult r;
    // Copied out before the mapping goes at the end.
    r.state = *shared;
    r.dir = dir_;
    // An exit with 2 gives 2; the alarm's SIGALRM, if not caught, gives -14.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // Simulated time, not the time the test took: from 5000 to 12500 is 7.5.
    r.seconds = (shared->nowMs - started) / 1000.0;
    r.startMs = started;
    r.modem = modem_;
    munmap(mem, sizeof(SimState));
    return r;
}

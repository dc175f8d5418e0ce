// The fresh start of every fuzz run (see fuzz_support.h).
#include "fuzz_support.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "testing/node_record.h"
#include "platform/dos/dos_paths.h"
#include "platform/hardware/ports.h"
#include "platform/hardware/serial_hw.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "startup/startup.h"

namespace {
SimModem modem;  // large: static storage
std::vector<std::string> programArgs;

// The vectors of IRQ 0-7 (08h-0Fh) and IRQ 8-15 (70h-77h), and both masks.
struct InterruptSetUp {
    InterruptHandler vectors[16];
    uint8_t masterMask, slaveMask;
};

InterruptSetUp interruptSetUp() {
    InterruptSetUp s;
    for (int irq = 0; irq < 16; irq++) s.vectors[irq] = dosGetVector(static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x68 + irq));
    s.masterMask = portIn(0x21);
    s.slaveMask = portIn(0xA1);
    return s;
}

void runMain() {
    std::vector<char*> argv;
    for (std::string& a : programArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    roridavoMain(static_cast<int>(programArgs.size()), argv.data());
    halt(0);  // the end of the main sequence
}

// The screen as the run left it, for the report of a finding.
void printScreen() {
    std::fprintf(stderr, "the screen at %lld ms after the start:\n", static_cast<long long>(simState()->nowMs - simTimeMs(2026, 12, 22, 10, 0, 0)));
    for (int row = 1; row <= screenRows; row++) {
        char text[screenColumns + 1];
        screenRowText(&simState()->screen, row, text);
        std::fprintf(stderr, "%2d|%s\n", row, text);
    }
}

void checkRun(bool holds, const char* what) {
    if (!holds) printScreen();
    fuzzCheck(holds, what);
}

bool knownExitCode(int code) { return code == 0 || code == 1 || code == 255 || (code >= 2 && code <= 48 && code % 2 == 0); }

void emptyDirectory(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}
}  // namespace

// Every run works in a node directory of its own (fuzzNodeDirectory), so a
// path libFuzzer is given relative to where it was started would later
// name a place in that directory: new inputs written to a relative corpus
// and findings written where it started (the default) would land there and
// be emptied with it. Before the first run, each such path is made
// absolute, and findings go where the fuzzer was started unless told.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    char here[4096];
    if (!getcwd(here, sizeof here)) return 0;
    auto absolute = [&](const std::string& path) { return path.empty() || path[0] == '/' ? path : std::string(here) + "/" + path; };
    const char* pathFlags[] = {"-artifact_prefix=",    "-exact_artifact_path=", "-dict=", "-seed_inputs=",
                               "-merge_control_file=", "-features_dir=",        nullptr};
    bool prefixGiven = false;
    kept.push_back((*argv)[0]);
    for (int i = 1; i < *argc; i++) {
        std::string arg = (*argv)[i];
        if (arg[0] != '-') arg = absolute(arg);  // a corpus directory or an input
        for (const char** flag = pathFlags; *flag; flag++) {
            size_t n = std::strlen(*flag);
            if (arg.compare(0, n, *flag) != 0) continue;
            prefixGiven |= std::strcmp(*flag, "-artifact_prefix=") == 0 || std::strcmp(*flag, "-exact_artifact_path=") == 0;
            arg = *flag + absolute(arg.substr(n));
        }
        kept.push_back(arg);
    }
    if (!prefixGiven) kept.push_back(std::string("-artifact_prefix=") + here + "/");
    for (std::string& a : kept) args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(kept.size());
    *argv = args.data();
    return 0;
}

const std::string& fuzzNodeDirectory() {
    // Kept as plain characters too, for the clean-up at exit, which runs
    // after the string is gone.
    static char made[32] = "/tmp/rdv-fuzz.XXXXXX";
    static const std::string dir = [] {
        if (!mkdtemp(made) || chdir(made) != 0) std::abort();
        setenv("RORIDAVO_DRIVES", (std::string("C=") + made).c_str(), 1);
        setenv("RORIDAVO_CONSOLE", "none", 1);
        std::atexit([] {
            emptyDirectory(made);
            rmdir(made);
        });
        return std::string(made);
    }();
    return dir;
}

void fuzzFreshRun() {
    emptyDirectory(fuzzNodeDirectory());
    simFreshState();
    dosResetDriveMap();
    hardwareReset();
    resetDoor();  // as the program's start does, and tests before each case
}

void fuzzWriteFile(const std::string& name, const std::string& contents) {
    std::ofstream(fuzzNodeDirectory() + "/" + name, std::ios::binary) << contents;
}

std::string fuzzConfined(std::string text) {
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '/') text[i] = '\\';
        if (text[i] == '.' && i + 1 < text.size() && text[i + 1] == '.') text[i + 1] = '_';
    }
    return text;
}

SimModem& fuzzFitModem(SimModemKind kind) {
    simModemInit(&modem, kind);
    serialCardFit(1, &modem);
    // As on the host, the other ports hold cards with nothing attached (no
    // carrier), not an empty bus whose FFh would read as a carrier that
    // never drops.
    for (int com = 2; com <= 4; com++) serialCardFit(com, nullptr);
    return modem;
}

int fuzzRun(void (*fn)()) { return simCatchHalt(fn); }

int fuzzRunProgram(const std::vector<std::string>& args) {
    programArgs = args;
    programArgs.insert(programArgs.begin(), "roridavo");
    InterruptSetUp before = interruptSetUp();
    int code = simCatchHalt(runMain);
    checkRun(code != simTimeLimitExitCode, "the program ends before the machine's six-hour limit");
    checkRun(knownExitCode(code), "the exit code is one the host knows");
    InterruptSetUp after = interruptSetUp();
    for (int irq = 0; irq < 16; irq++) checkRun(after.vectors[irq] == before.vectors[irq], "every IRQ vector given back");
    checkRun(after.masterMask == before.masterMask && after.slaveMask == before.slaveMask, "the masks given back");
    return code;
}

void fuzzCheck(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void fuzzKeys(double atSeconds, const std::string& keys) {
    SimState* s = simState();
    int64_t at = s->nowMs + static_cast<int64_t>(atSeconds * 1000);
    for (size_t i = 0; i < keys.size(); i++) {
        uint8_t c = static_cast<uint8_t>(keys[i]);
        if (c != 0) {
            simAddKey(s, at, c, 0);
        } else if (i + 1 < keys.size() && keys[i + 1] != 0) {
            simAddKey(s, at, 0, static_cast<uint8_t>(keys[++i]));  // an extended key and its scan code
        }
    }
}

std::string fuzzExampleDropFile(bool remote) {
    const char* lines[] = {"5",  "ANN SMITH", "",      "ANN",   remote ? "2400" : "0", "1", "", "", "C:\\", "TRUE", "20",
                           "",   "",          "30",    "35940", "0",                   "",  "", "FALSE", "2400",
                           "FALSE"};
    std::string text;
    for (const char* l : lines) text += std::string(l) + "\r\n";
    for (int i = 22; i <= 33; i++) text += "\r\n";
    return text + "RIP=FALSE\r\n";
}

void fuzzExampleCall() {
    fuzzWriteFile("MGDOORS.DAT", fuzzExampleDropFile());
    NodeRecordFields node;
    node.logPath = "C:\\";
    node.displayPath = "C:\\";
    const uint8_t irqs[] = {4, 3, 4, 3, 0, 0, 0};
    for (int i = 0; i < nodeIrqLineCount; i++) node.irqLines[i] = irqs[i];
    fuzzWriteFile("MGNODE.DAT", nodeRecordBytes(node));
    fuzzWriteFile("MGDOREXT.MNU",
                  "; node 1 doors\r\nTrade Wars 2002,10,,TW2002\r\nLegend of the Red Dragon,10,,LORD\r\n"
                  "Barren Realms Elite,20,,BRE\r\nSysop Utilities,100,,SYSUTIL=\r\n");
}

std::vector<FuzzSection> fuzzSections(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<FuzzSection> out;
    size_t at = input.compare(0, 2, "@@") == 0 ? 0 : input.find("\n@@");
    while (at != std::string::npos) {
        if (input[at] == '\n') at++;
        size_t lineEnd = input.find('\n', at);
        std::string line = input.substr(at + 2, lineEnd == std::string::npos ? std::string::npos : lineEnd - at - 2);
        size_t next = lineEnd == std::string::npos ? std::string::npos : input.find("\n@@", lineEnd);
        FuzzSection s;
        size_t space = line.find(' ');
        s.header = line.substr(0, space);
        if (space != std::string::npos) s.argument = line.substr(space + 1);
        if (!s.argument.empty() && s.argument.back() == '\r') s.argument.pop_back();
        if (lineEnd != std::string::npos)
            s.body = input.substr(lineEnd + 1, next == std::string::npos ? std::string::npos : next - lineEnd - 1);
        out.push_back(s);
        at = next;
    }
    return out;
}

bool fuzzPlainName(const std::string& name) {
    if (name.empty() || name.size() > 12 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

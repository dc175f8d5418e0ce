// The shared text-file device: where appended text lands (the Ctrl-Z rule
// of the last block), how lines are read, which opens are refused, the
// open-mode bytes handed to DOS under DOS 5 and DOS 2, the 128-byte
// collecting of written text, and many processes appending at once.
#include "sharefile/sharefile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos_paths.h"
#include "platform/machine/machine.h"
#include "platform/dos/runtime.h"
#include "platform/dos/screen.h"
#include "platform/sim/sim.h"
#include "platform/testing/node_race.h"
#include "testing/sim_runner.h"

namespace fs = std::filesystem;

namespace {

struct DosCall {
    uint8_t function, al;
    std::string path;
    uint16_t result;
};

// A PC of the test's own: a DOS version to answer with, a record of the
// DOS calls made, and a clock that jumps to the end of every wait.
struct RecordingMachine final : Machine {
    uint16_t version = 0x0005;
    std::vector<DosCall> calls;
    int64_t now = 0;

    int64_t nowMs() override { return now; }
    void pump() override {}
    void idle(int64_t untilMs) override { now = untilMs > now ? untilMs : now; }
    uint16_t dosVersion() override { return version; }
    void recordDosCall(uint8_t function, uint8_t al, const char* path, uint16_t result) override {
        calls.push_back(DosCall{function, al, path ? path : "", result});
    }
    [[noreturn]] void finish(int) override { std::abort(); }

    int count(uint8_t function) const {
        int n = 0;
        for (const DosCall& c : calls) n += c.function == function;
        return n;
    }
};

class ShareFile : public ::testing::Test {
protected:
    RecordingMachine pc;
    ScreenModel screen;
    std::string dir;

    void SetUp() override {
        before = machine();
        beforeScreen = screenModel();
        machineInstall(&pc);
        dosInstall(&screen);
        char pattern[] = "/tmp/rdvshare.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override {
        fs::remove_all(dir);
        machineInstall(before);
        dosInstall(beforeScreen);
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void put(const std::string& name, const std::string& contents) {
        std::ofstream(path(name), std::ios::binary) << contents;
    }

    std::string contents(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    Machine* before = nullptr;
    ScreenModel* beforeScreen = nullptr;
};

std::string str(const Text255& t) { return std::string(t.c_str(), t.length()); }

// Appends one line through the device as a logger does.
void appendLine(const std::string& name, const std::string& line) {
    SharedTextFile f;
    assignShared(f, name.c_str());
    ASSERT_EQ(sharedOpenAppend(f), 0);
    writeLine(f, line.c_str());
    sharedCloseFile(f);
}

struct AppendCase {
    const char* what;
    bool exists;
    std::string before;
    std::string text;  // written as a line; nothing when empty
    std::string after;
};

TEST_F(ShareFile, AppendedTextGoesOverAnEndMarkerInTheLastBlockOrAfterTheLastByte) {
    const std::string tail(20, 't');
    const AppendCase cases[] = {
        {"missing file", false, "", "NEW", "NEW\r\n"},
        {"empty file", true, "", "NEW", "NEW\r\n"},
        {"no Ctrl-Z", true, "old\r\n", "NEW", "old\r\nNEW\r\n"},
        {"Ctrl-Z at 299 of 300", true, std::string(299, 'a') + "\x1A", "NEW", std::string(299, 'a') + "NEW\r\n"},
        {"bytes after the Ctrl-Z", true, "abc\x1A" + tail, "NEW", "abcNEW\r\n" + tail.substr(4)},
        {"nothing written", true, "abc\x1A" + tail, "", "abc\x1A" + tail},
        {"Ctrl-Z in an earlier block", true, std::string(127, 'a') + "\x1A" + "b",
         "NEW", std::string(127, 'a') + "\x1A" + "bNEW\r\n"},
        {"Ctrl-Z ends a full block", true, std::string(127, 'a') + "\x1A", "NEW", std::string(127, 'a') + "NEW\r\n"},
    };
    for (const AppendCase& c : cases) {
        if (c.exists) put("LOG.TXT", c.before);
        else fs::remove(path("LOG.TXT"));
        SharedTextFile f;
        assignShared(f, path("LOG.TXT").c_str());
        ASSERT_EQ(sharedOpenAppend(f), 0) << c.what;
        EXPECT_EQ(f.state, sharedWriting) << c.what;
        if (!c.text.empty()) writeLine(f, c.text.c_str());
        sharedCloseFile(f);
        EXPECT_EQ(f.state, sharedClosed) << c.what;
        EXPECT_EQ(f.handle, dosNoHandle) << c.what;
        EXPECT_EQ(contents("LOG.TXT"), c.after) << c.what;
    }
    struct stat st;
    appendLine(path("NEW.TXT"), "x");
    ASSERT_EQ(stat(path("NEW.TXT").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);  // made with the normal attribute
}

struct ReadCase {
    const char* what;
    std::string contents;
    int maxLength;
    std::vector<std::string> lines;
};

TEST_F(ShareFile, LinesEndAtCrOrCrLfAndNothingAfterACtrlZIsRead) {
    const ReadCase cases[] = {
        {"line ends", "one\r\ntwo\rthree\nstill three\r\nlast", 255, {"one", "two", "three\nstill three", "last"}},
        {"300 characters", std::string(300, 'x') + "\r\nnext\r\n", 255, {std::string(255, 'x'), "next"}},
        {"short maximum", "abcdefghijklmno\r\nnext", 10, {"abcdefghij", "next"}},
        {"CR LF across a block", std::string(127, 'a') + "\r\nb", 255, {std::string(127, 'a'), "b"}},
        {"a line over two blocks", std::string(200, 'a') + "\r\nb", 255, {std::string(200, 'a'), "b"}},
        {"other low and high bytes", "a\x01\x0C\x19\x1B\x7F\xFF b\r\n", 255, {"a\x01\x0C\x19\x1B\x7F\xFF b"}},
        {"empty lines", "\r\n\r\n", 255, {"", ""}},
        {"Ctrl-Z", "x\x1Ahidden\r\n", 255, {"x"}},
        {"empty file", "", 255, {}},
    };
    for (const ReadCase& c : cases) {
        put("F.TXT", c.contents);
        SharedTextFile f;
        assignShared(f, path("F.TXT").c_str());
        ASSERT_EQ(sharedOpenRead(f), 0) << c.what;
        for (const std::string& line : c.lines) {
            EXPECT_FALSE(atEnd(f)) << c.what;
            EXPECT_EQ(str(readLine(f, c.maxLength)), line) << c.what;
        }
        EXPECT_TRUE(atEnd(f)) << c.what;
        EXPECT_EQ(str(readLine(f, c.maxLength)), "") << c.what;
        sharedCloseFile(f);
    }
}

TEST_F(ShareFile, RefusedOpensLeaveTheFileClosedWithTheDosError) {
    put("RO.TXT", "kept\r\n");
    chmod(path("RO.TXT").c_str(), 0444);
    struct Case {
        std::string name;
        bool append;
        uint16_t result;
    } cases[] = {
        {path("MISSING.TXT"), false, dosErrFileNotFound},
        {path("RO.TXT"), false, dosErrAccessDenied},  // reading asks for write access too
        {path("RO.TXT"), true, dosErrAccessDenied},
        {path("NODIR/LOG.TXT"), true, dosErrPathNotFound},
    };
    for (const Case& c : cases) {
        SharedTextFile f;
        assignShared(f, c.name.c_str());
        lastDosError = 0;
        EXPECT_EQ(c.append ? sharedOpenAppend(f) : sharedOpenRead(f), c.result) << c.name;
        EXPECT_EQ(lastDosError, c.result) << c.name;
        EXPECT_EQ(f.state, sharedClosed) << c.name;
        EXPECT_EQ(f.handle, dosNoHandle) << c.name;
        EXPECT_TRUE(atEnd(f));
        sharedCloseFile(f);
    }
    EXPECT_EQ(contents("RO.TXT"), "kept\r\n");
    EXPECT_FALSE(fs::exists(path("MISSING.TXT")));
}

TEST_F(ShareFile, NamesLongerThanDosAllowedStillOpenTheirOwnFile) {
    std::string longDir = std::string(80, 'd');
    fs::create_directories(path(longDir));
    std::string name = path(longDir + "/CALLERS.TMP");
    ASSERT_GT(name.size(), 64u);
    appendLine(name, "first");
    appendLine(name, "second");
    EXPECT_EQ(contents(longDir + "/CALLERS.TMP"), "first\r\nsecond\r\n");
}

TEST_F(ShareFile, SetOpenModeFollowsTheKindAndTheDosVersion) {
    const uint8_t dos3[6] = {0x20, 0x11, 0x02, 0x40, 0x41, 0x42};
    const uint8_t dos2[6] = {0x00, 0x01, 0x02, 0x00, 0x01, 0x02};
    for (uint16_t version : {uint16_t(0x0005), uint16_t(0x1E03), uint16_t(0x0B02)}) {
        pc.version = version;
        for (uint8_t kind = 0; kind < 6; kind++) {
            setOpenMode(kind);
            EXPECT_EQ(openMode, (version & 0xFF) >= 3 ? dos3[kind] : dos2[kind]) << version << " " << int(kind);
        }
        setOpenMode(6);
        EXPECT_EQ(openMode, (version & 0xFF) >= 3 ? 0x42 : 0x02);
    }
    setOpenMode(openReadWriteCompatible);
}

TEST_F(ShareFile, OpensAskDosForReadWriteDenyNoneAndLockBeforeFindingTheEnd) {
    put("MENU.MNU", "line\r\n");
    for (uint16_t version : {uint16_t(0x0005), uint16_t(0x0B02)}) {
        const uint8_t mode = version == 0x0005 ? 0x42 : 0x02;
        pc.version = version;
        pc.calls.clear();
        fs::remove(path("NEW.LOG"));
        SharedTextFile menu, log;
        assignShared(menu, path("MENU.MNU").c_str());
        assignShared(log, path("NEW.LOG").c_str());
        ASSERT_EQ(sharedOpenRead(menu), 0);
        EXPECT_EQ(openMode, 0x02);
        ASSERT_EQ(sharedOpenAppend(log), 0);
        EXPECT_EQ(openMode, 0x02);
        sharedCloseFile(menu);
        sharedCloseFile(log);

        ASSERT_GE(pc.calls.size(), 4u);
        EXPECT_EQ(pc.calls[0].function, 0x3D);
        EXPECT_EQ(pc.calls[0].al, mode);
        EXPECT_EQ(pc.calls[0].path, path("MENU.MNU"));
        // The log is missing: its open fails, a new file is made, and the
        // lock is taken before the pointer moves.
        EXPECT_EQ(pc.calls[1].function, 0x3D);
        EXPECT_EQ(pc.calls[1].al, mode);
        EXPECT_EQ(pc.calls[1].result, dosErrFileNotFound);
        EXPECT_EQ(pc.calls[2].function, 0x5B);
        EXPECT_EQ(pc.calls[2].al, 0);  // the normal attribute
        EXPECT_EQ(pc.calls[2].path, path("NEW.LOG"));
        EXPECT_EQ(pc.calls[3].function, 0x5C);
    }
    // An existing log: open, lock, then the end is looked for.
    pc.calls.clear();
    appendLine(path("NEW.LOG"), "more");
    ASSERT_GE(pc.calls.size(), 3u);
    EXPECT_EQ(pc.calls[0].function, 0x3D);
    EXPECT_EQ(pc.calls[1].function, 0x5C);
    EXPECT_EQ(pc.calls[2].function, 0x42);
}

// Another program keeping the whole file locked: the append waits five
// seconds of the machine's clock (no real time on this one), then writes
// its line all the same instead of hanging.
TEST_F(ShareFile, ALockKeptByAnotherProgramDelaysTheAppendButLosesNoLine) {
    put("CALLERS.TMP", "first\r\n");
    int other = open(path("CALLERS.TMP").c_str(), O_RDWR);
    struct flock whole{};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(other, F_OFD_SETLK, &whole), 0);
    auto start = std::chrono::steady_clock::now();
    appendLine(path("CALLERS.TMP"), "second");
    double realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(other);
    EXPECT_EQ(contents("CALLERS.TMP"), "first\r\nsecond\r\n");
    EXPECT_GE(pc.now, 5000);
    EXPECT_LT(pc.now, 5200);
    // Five real seconds would mean the wait ran on the host's clock; a
    // busy machine may hold the test back for a moment, so not much less.
    EXPECT_LT(realSeconds, 4.0);
}

TEST_F(ShareFile, WrittenTextIsCollectedUntil128BytesOrTheClose) {
    SharedTextFile f;
    assignShared(f, path("OUT.TXT").c_str());
    ASSERT_EQ(sharedOpenAppend(f), 0);
    pc.calls.clear();
    writeText(f, std::string(127, 'a').c_str());
    EXPECT_EQ(pc.count(0x40), 0);
    EXPECT_EQ(fs::file_size(path("OUT.TXT")), 0u);
    writeText(f, 'b');
    EXPECT_EQ(pc.count(0x40), 1);
    EXPECT_EQ(fs::file_size(path("OUT.TXT")), 128u);
    writeLine(f, "xyz");
    EXPECT_EQ(pc.count(0x40), 1);
    sharedCloseFile(f);
    EXPECT_EQ(pc.count(0x40), 2);
    EXPECT_EQ(contents("OUT.TXT"), std::string(127, 'a') + "bxyz\r\n");
}

TEST_F(ShareFile, ManyProcessesAppendingAtOnceLoseAndTearNoLine) {
    constexpr int processes = 6, lines = 60;
    const std::string log = path("CALLERS.TMP");  // missing at first: made by whoever comes first
    EXPECT_TRUE(appendInProcesses(log, processes, lines, appendLine));
    std::multiset<std::string> found;
    SharedTextFile f;
    assignShared(f, log.c_str());
    ASSERT_EQ(sharedOpenRead(f), 0);
    while (!atEnd(f)) found.insert(str(readLine(f, 255)));
    sharedCloseFile(f);
    EXPECT_EQ(found, stressLines(processes, lines));
}

// An append that the disk cuts short or refuses part-way is taken back:
// the file keeps its old length and text (a Ctrl-Z the text went over is
// put back), so its last line is never a torn one; the next open writes
// again. Without the lock another node's line may follow, so it is left.
TEST(ShareFileFaults, AnAppendThatCannotBeWrittenWholeIsTakenBack) {
    const std::string text(200, 'w');  // two blocks
    struct Case {
        const char* what;
        std::string before, line;
        void (*fault)(SimState*);
        std::string after;
    };
    const Case cases[] = {
        {"full disk after the end", "old\r\n", "LINE", [](SimState* s) { simAddDiskFull(s, "log.txt", 3); }, "old\r\n"},
        {"full disk over a Ctrl-Z", "old\r\n\x1Axyz", "LINE", [](SimState* s) { simAddDiskFull(s, "LOG.TXT", 0); },
         "old\r\n\x1AINE"},
        {"second block refused", "old\r\n", text, [](SimState* s) { simAddDosFault(s, 0x40, "LOG.TXT", 31, 1, 1); },
         "old\r\n"},
        {"no lock to be had: left as cut", "old\r\n", "LINE",
         [](SimState* s) {
             simAddDosFault(s, 0x5C, "LOG.TXT", dosErrLockViolation);
             simAddDiskFull(s, "LOG.TXT", 3);
         },
         "old\r\nLIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimState& state = simFreshState();
        SimWorkDirectory dir;
        dir.write("LOG.TXT", c.before);
        c.fault(&state);
        SharedTextFile f;
        assignShared(f, "LOG.TXT");
        ASSERT_EQ(sharedOpenAppend(f), 0);
        writeLine(f, c.line.c_str());
        sharedCloseFile(f);
        std::ifstream in("LOG.TXT", std::ios::binary);
        std::stringstream after;
        after << in.rdbuf();
        EXPECT_EQ(after.str(), c.after);
        state.faultCount = 0;
        ASSERT_EQ(sharedOpenAppend(f), 0);
        writeLine(f, "NEXT");
        sharedCloseFile(f);
        std::ifstream again("LOG.TXT", std::ios::binary);
        std::stringstream next;
        next << again.rdbuf();
        std::string text = c.after.substr(0, c.after.find('\x1A'));  // what reads as the file's text
        EXPECT_EQ(next.str().substr(0, text.size() + 6), text + "NEXT\r\n");
    }
}

}  // namespace

// The node file, read in-process on the simulated PC: the fields taken from
// the first record, the directory rule, the console switch, the ways an
// installation counts as absent, and the sharing mode of the open.
#include "bbs/nodefile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/callinfo.h"
#include "testing/node_record.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"
#include "testing/sim_runner.h"
#include "sharefile/sharefile.h"

namespace {

const std::string path28 = "C:\\BBS\\LOGS\\NODE1\\ABCDEFGHIJ";  // 28 characters, no backslash

class NodeFile : public DoorTest {  // no drop file: the node file is looked for here
protected:
    SimWorkDirectory dir;

    void SetUp() override {
        DoorTest::SetUp();
        startup.currentDirectory = "C:\\BBS\\NODES\\NODE1\\WORKING\\DIRECTORY\\";
    }
    void read(const std::string& contents) {
        dir.write("MGNODE.DAT", contents);
        readNodeFile();
    }
    std::string text(const Text<28>& t) { return t.c_str(); }
};

TEST_F(NodeFile, BothDirectoriesEndInABackslashWithinTwentyEightCharacters) {
    struct Case {
        std::string logPath, displayPath;
        int logLengthByte;
        std::string logWanted, displayWanted;
    } cases[] = {
        {"C:\\BBS\\LOGS", "C:\\BBS\\TEXT\\", -1, "C:\\BBS\\LOGS\\", "C:\\BBS\\TEXT\\"},
        {"", "", -1, "\\", "\\"},  // the root of the current drive
        {path28, "TEXT", -1, path28, "TEXT\\"},  // the backslash falls off
        {path28.substr(0, 27), "", -1, path28.substr(0, 27) + "\\", "\\"},
        {path28 + "XYZ", "", 200, path28, "\\"},  // a length byte above 28 counts as 28
    };
    for (const Case& c : cases) {
        NodeRecordFields f;
        f.logPath = c.logPath;
        f.displayPath = c.displayPath;
        f.logLengthByte = c.logLengthByte;
        read(nodeRecordBytes(f));
        EXPECT_TRUE(nodeFile.loaded);
        EXPECT_EQ(text(nodeFile.logPath), c.logWanted) << c.logPath;
        EXPECT_EQ(text(nodeFile.displayPath), c.displayWanted) << c.displayPath;
    }
}

TEST_F(NodeFile, TheFirstOfSeveralRecordsGivesConsoleModePauseAndIrqLines) {
    NodeRecordFields first;
    first.logPath = "C:\\FIRST";
    first.directVideo = 0;
    first.skipGoodbyePause = 1;
    const uint8_t irqs[nodeIrqLineCount] = {4, 3, 4, 3, 5, 7, 10};
    std::copy(irqs, irqs + nodeIrqLineCount, first.irqLines);
    NodeRecordFields second;
    second.logPath = "C:\\SECOND";
    second.directVideo = 1;
    read(nodeRecordBytes(first) + nodeRecordBytes(second) + nodeRecordBytes(second));
    ASSERT_TRUE(nodeFile.loaded);
    EXPECT_EQ(text(nodeFile.logPath), "C:\\FIRST\\");
    EXPECT_FALSE(conDirectVideo());  // byte 0 = 0: through the BIOS
    EXPECT_EQ(nodeFile.skipGoodbyePause, 1);
    for (int i = 0; i < nodeIrqLineCount; i++) EXPECT_EQ(nodeFile.irqLines[i], irqs[i]) << i;

    simFreshState();
    read(nodeRecordBytes(second));
    EXPECT_TRUE(conDirectVideo());
    EXPECT_EQ(nodeFile.skipGoodbyePause, 0);
}

TEST_F(NodeFile, AnIncompleteOrUnopenableFileCountsAsNoInstallation) {
    NodeRecordFields f;
    f.logPath = "C:\\BBS\\LOGS";
    f.displayPath = "C:\\BBS\\TEXT";
    f.directVideo = 0;
    f.skipGoodbyePause = 1;
    f.irqLines[0] = 4;
    std::string record = nodeRecordBytes(f);
    enum Kind { missing, shortFile, readOnly, directory };
    for (Kind kind : {missing, shortFile, readOnly, directory}) {
        simFreshState();
        std::remove("MGNODE.DAT");
        if (kind == shortFile) dir.write("MGNODE.DAT", record.substr(0, 255));
        if (kind == readOnly) {
            dir.write("MGNODE.DAT", record);
            chmod("MGNODE.DAT", 0444);
        }
        if (kind == directory) mkdir("MGNODE.DAT", 0755);
        readNodeFile();
        EXPECT_FALSE(nodeFile.loaded) << kind;
        // The log directory is the start directory, cut to 28 characters.
        EXPECT_EQ(text(nodeFile.logPath), "C:\\BBS\\NODES\\NODE1\\WORKING\\D") << kind;
        EXPECT_EQ(text(nodeFile.displayPath), "") << kind;
        EXPECT_EQ(nodeFile.skipGoodbyePause, 0) << kind;
        EXPECT_EQ(nodeFile.irqLines[0], 0) << kind;
        EXPECT_TRUE(conDirectVideo()) << kind;
        if (kind == readOnly) chmod("MGNODE.DAT", 0644);
        if (kind == directory) rmdir("MGNODE.DAT");
    }
}

TEST_F(NodeFile, OpenedInTheHostDirectoryWithDenyNoneSharing) {
    struct Case {
        uint16_t dosVersion;
        uint8_t mode;
    } cases[] = {{0x0005, 0x42}, {0x1403, 0x42}, {0x0002, 0x02}};  // DOS 2 knows no sharing
    for (const Case& c : cases) {
        state.dosVersion = c.dosVersion;
        state.callCount = 0;
        callInfo.hostPath = "C:\\BBS\\";
        readNodeFile();
        ASSERT_GE(state.callCount, 1);
        EXPECT_EQ(state.calls[0].function, 0x3D);
        EXPECT_EQ(state.calls[0].al, c.mode) << c.dosVersion;
        EXPECT_STREQ(state.calls[0].path, "C:\\BBS\\MGNODE.DAT");
        EXPECT_EQ(openMode, 0x02);  // every later open is compatible again
    }
}

}  // namespace

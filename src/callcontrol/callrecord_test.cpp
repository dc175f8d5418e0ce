// The drop file's rules: numbers, the TRUE tests, the cuts, the local
// defaults and files that end early.
#include "callcontrol/callrecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/callinfo.h"
#include "platform/sim/sim.h"
#include "testing/sim_runner.h"
#include "serial/com.h"
#include "startup/startup.h"
#include "testing/door_test.h"

namespace {

// Reads a drop file in a fresh directory on the simulated PC, in-process.
class DropFile : public DoorTest {  // the clock at 2026-12-22 10:00:00
protected:
    SimWorkDirectory dir;

    void read(const std::vector<std::string>& lines) {
        dir.write("MGDOORS.DAT", dosLines(lines));
        readWithoutWriting();
    }
    void readWithoutWriting() {
        // As start-up reads it: then the node file and, for a remote
        // caller, the port.
        bindCallRecordFile(Text255("MGDOORS.DAT"));
        setUpCall();
    }
    // A full drop file with the given lines replaced.
    static std::vector<std::string> dropLines(std::vector<std::pair<int, std::string>> changes) {
        std::vector<std::string> lines = {
            "0",  "JOHN SMITH", "PASSWORD", "JOHN", "2400", "1", "3", "100", "C:\\BBS", "TRUE", "20",
            "0",  "0",          "45",       "36000", "120", "", "", "FALSE", "19200", "FALSE"};
        while (lines.size() < 34) lines.push_back("");
        for (auto& [n, text] : changes) lines[n - 1] = text;
        return lines;
    }
};

TEST_F(DropFile, TakesEachLineByItsNumber) {
    read(dropLines({{34, "rip true"}}));
    EXPECT_EQ(callInfo.callerNumber, 0);
    EXPECT_STREQ(callInfo.userName.c_str(), "JOHN SMITH");
    EXPECT_STREQ(callInfo.firstName.c_str(), "JOHN");
    EXPECT_EQ(callInfo.baudRate, 2400);
    EXPECT_EQ(callInfo.comPort, 1);
    EXPECT_STREQ(callInfo.hostPath.c_str(), "C:\\BBS\\");
    EXPECT_TRUE(callInfo.ansiEnabled);
    EXPECT_EQ(callInfo.securityLevel, 20);
    EXPECT_EQ(callInfo.timeLimitMinutes, 45);
    EXPECT_EQ(callInfo.logonSeconds, 36000);
    EXPECT_EQ(callInfo.extraTimeSeconds, 120);
    EXPECT_FALSE(callInfo.useConnectSpeed);
    EXPECT_EQ(callInfo.portSpeed, 19200);
    EXPECT_TRUE(callInfo.ripEnabled);  // line 34 is upper-cased first
    EXPECT_FALSE(callInfo.localLogin);
    EXPECT_TRUE(callInfo.remoteActive);
    EXPECT_TRUE(ComSetUpRan());
}

// The number rule, and the 16-bit lines (1, 7, 11, 12, 13), which keep the
// low 16 bits of a larger number rather than its nearest 16-bit value.
TEST_F(DropFile, NumberRuleOnTheSixteenBitLines) {
    struct Case {
        int line;
        const char* text;
        int16_t value;
    } cases[] = {{11, "  25  ", 25}, {11, "25 users", 0}, {11, "$19", 25}, {11, "40000", -25536}, {11, "", 0},
                 {11, "-5", -5},     {1, "40000", -25536},  {1, "65537", 1},   {1, "-32769", 32767},
                 {7, "70000", 4464}, {12, "-40000", 25536}, {13, "98304", -32768}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line) + ": " + c.text);
        read(dropLines({{c.line, c.text}}));
        int16_t got = c.line == 1 ? callInfo.callerNumber : c.line == 7 ? callInfo.line7
                    : c.line == 11 ? callInfo.securityLevel : c.line == 12 ? callInfo.line12 : callInfo.line13;
        EXPECT_EQ(got, c.value);
    }
}

TEST_F(DropFile, TrueTestsAreCapitalSubstringsExceptTheRipLine) {
    read(dropLines({{10, "true"}, {19, "UNTRUE"}, {21, "yes TRUE"}, {34, "TrUe"}}));
    EXPECT_FALSE(callInfo.ansiEnabled);
    EXPECT_TRUE(callInfo.useConnectSpeed);
    EXPECT_TRUE(callInfo.goodbyeWaitSlowOnly);
    EXPECT_TRUE(callInfo.ripEnabled);
    read(dropLines({{10, "FALSE"}, {34, "no"}}));
    EXPECT_FALSE(callInfo.ansiEnabled);
    EXPECT_FALSE(callInfo.ripEnabled);
}

TEST_F(DropFile, TextsAreCutToTheirFields) {
    std::string longName(40, 'N');
    read(dropLines({{2, longName}, {3, "ABCDEFGHIJKLMNOPQRST"}, {4, longName}, {6, "258"}, {9, ""}}));
    EXPECT_EQ(callInfo.userName.length(), 30);
    EXPECT_STREQ(callInfo.line3.c_str(), "ABCDEFGHIJKLMN");
    EXPECT_EQ(callInfo.firstName.length(), 30);
    EXPECT_EQ(callInfo.comPort, 2);                 // the low 8 bits of 258
    EXPECT_STREQ(callInfo.hostPath.c_str(), "\\");  // the root of the current drive
}

TEST_F(DropFile, AZeroSpeedMakesALocalLoginButTheOtherLinesCount) {
    read(dropLines({{5, "0"}, {11, "30"}}));
    EXPECT_TRUE(callInfo.localLogin);
    EXPECT_FALSE(callInfo.remoteActive);
    EXPECT_FALSE(ComSetUpRan());
    EXPECT_EQ(callInfo.securityLevel, 30);
    read(dropLines({{5, ""}}));
    EXPECT_TRUE(callInfo.localLogin);
}

TEST_F(DropFile, AFileThatEndsEarlyKeepsStartValues) {
    // Eleven lines: the allowance and logon time stay 0.
    read({"3", "ANN", "", "ANN", "9600", "2", "", "", "C:\\BBS", "", "50"});
    EXPECT_EQ(callInfo.timeLimitMinutes, 0);
    EXPECT_EQ(callInfo.logonSeconds, 0);
    EXPECT_EQ(callInfo.securityLevel, 50);
    // Ending before line 5 leaves the call remote with speed 0.
    resetDoor();
    read({"3", "ANN"});
    EXPECT_FALSE(callInfo.localLogin);
    EXPECT_TRUE(callInfo.remoteActive);
    EXPECT_EQ(callInfo.baudRate, 0);
    EXPECT_EQ(callInfo.comPort, 1);
}

TEST_F(DropFile, WithoutAFileTheLocalDefaultsApply) {
    readWithoutWriting();
    EXPECT_EQ(callInfo.callerNumber, -1);
    EXPECT_STREQ(callInfo.userName.c_str(), "Local Usage");
    EXPECT_EQ(callInfo.securityLevel, 10);
    EXPECT_EQ(callInfo.timeLimitMinutes, 20);
    EXPECT_EQ(callInfo.logonSeconds, 10 * 3600 - 60);
    EXPECT_TRUE(callInfo.localLogin);
    EXPECT_FALSE(callInfo.remoteActive);
    EXPECT_EQ(callInfo.comPort, 1);
    EXPECT_TRUE(callInfo.hostPath.empty());
}

TEST_F(DropFile, ADirectoryOfThatNameCountsAsNoFile) {
    ASSERT_EQ(mkdir("MGDOORS.DAT", 0755), 0);
    readWithoutWriting();
    EXPECT_STREQ(callInfo.userName.c_str(), "Local Usage");
}

TEST_F(DropFile, PortSpeedRule) {
    read(dropLines({{5, "38400"}, {19, "TRUE"}, {20, "19200"}}));
    EXPECT_EQ(portSpeedForCall(), 38400);
    read(dropLines({{5, "38400"}, {19, "FALSE"}, {20, "19200"}}));
    EXPECT_EQ(portSpeedForCall(), 19200);
    read(dropLines({{5, "115200"}, {19, "TRUE"}}));
    EXPECT_EQ(portSpeedForCall(), 115200 & 0xFFFF);
}

}  // namespace

// DOOR32.SYS and DOOR.SYS read into the call record: each comm type and
// emulation, the port line of DOOR.SYS, files that end early, files the
// call cannot be run from, and which drop file a directory's mix picks.
#include "callcontrol/doorsys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/callinfo.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "startup/startup.h"
#include "testing/door_test.h"
#include "testing/sim_runner.h"

namespace {

// Each line gets an LF and no CR, the last one too, so the readers are tried on the line ends that
// Linux hosts leave.
std::string lfLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

// A caller on a telnet line, descriptor 5.
const std::vector<std::string> door32 = {"2", "5", "38400", "Mossy Hollow", "17", "Ann Smith", "annie", "30", "45", "1",
                                         "3"};

std::vector<std::string> changed(std::vector<std::string> lines, int number, const std::string& text) {
    lines[number - 1] = text;
    return lines;
}

// DOOR.SYS in its 52-line form: COM2 at 19200, JOHN SMITH, level 50, 60
// minutes, ANSI, user record 7.
std::vector<std::string> doorSys(std::vector<std::pair<int, std::string>> changes = {}) {
    std::vector<std::string> lines(52, "");
    lines[0] = "COM2:";
    lines[1] = "19200";
    lines[9] = "JOHN SMITH";
    lines[14] = "50";
    lines[18] = "60";
    lines[19] = "GR";
    lines[25] = "7";
    // Changes come last so that they replace the values above; each number must be from 1 to 52.
    // With two changes for one line the later one stands.
    for (auto& [n, text] : changes) lines[n - 1] = text;
    return lines;
}

std::vector<std::string> doorSysFirst(size_t count) {
    std::vector<std::string> lines = doorSys();
    lines.resize(count);
    return lines;
}

class BbsDropFile : public DoorTest {  // the clock at 2026-12-22 10:00:00
protected:
    // Reads the files in a fresh directory as start-up does; false when the
    // drop file cannot serve a call.
    bool read(const std::vector<std::pair<std::string, std::string>>& files) {
        // Start-up state is set back first, so that a case in a loop does not see what the one
        // before it left. The files must be written before findCallFiles looks for them, and the
        // choice made before readDropFile reads.
        restart();
        SimWorkDirectory dir;
        for (const auto& [name, contents] : files) dir.write(name, contents);
        findCallFiles();
        bool usable = readDropFile();
        closeCallRecordFile();
        return usable;
    }
};

TEST_F(BbsDropFile, Door32TakesEachLineAndMissingOnesKeepTheLocalValues) {
    // A handed value of -1 means that no descriptor was taken. Lines missing at the end leave the
    // local login's values: caller number -1, name Local Usage, level 10, 20 minutes. A record
    // number that is present but outside 0 to 32767 gives 0 instead, so 70000 and -5 differ from a
    // missing line.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool local;
        int handed;
        bool serial;
        int32_t speed;
        int16_t callerNumber;
        const char* name;
        const char* firstName;
        int16_t level;
        int32_t minutes;
    } cases[] = {
        {"telnet", door32, false, 5, false, 38400, 17, "Ann Smith", "Ann", 30, 45},
        {"serial", changed(door32, 1, "1"), false, 5, true, 38400, 17, "Ann Smith", "Ann", 30, 45},
        {"local", changed(door32, 1, "0"), true, -1, false, 38400, 17, "Ann Smith", "Ann", 30, 45},
        {"no real name: the alias", changed(door32, 6, ""), false, 5, false, 38400, 17, "annie", "annie", 30, 45},
        {"record above 16 bits", changed(door32, 5, "70000"), false, 5, false, 38400, 0, "Ann Smith", "Ann", 30, 45},
        {"record negative", changed(door32, 5, "-5"), false, 5, false, 38400, 0, "Ann Smith", "Ann", 30, 45},
        {"spaces around the figures", changed(changed(changed(door32, 3, " 38400"), 8, "30 "), 9, " 45 "), false, 5,
         false, 38400, 17, "Ann Smith", "Ann", 30, 45},
        {"three lines", {"2", "6", "115200"}, false, 6, false, 115200, -1, "Local Usage", "", 10, 20},
        {"comm type only, local", {"0"}, true, -1, false, 0, -1, "Local Usage", "", 10, 20},
        {"eight lines", {"2", "5", "9600", "B", "3", "Bo", "", "99"}, false, 5, false, 9600, 3, "Bo", "Bo", 99, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(read({{"DOOR32.SYS", dosLines(c.lines)}})) << dropFindings.problem.c_str();
        EXPECT_EQ(callInfo.localLogin, c.local);
        EXPECT_EQ(callInfo.remoteActive, !c.local);
        EXPECT_EQ(dropFindings.handedLine, c.handed);
        if (c.handed >= 0) {
            EXPECT_EQ(dropFindings.handedSerial, c.serial);
        }
        // readDoor32File leaves comPort alone, so the local default of 1 shows for telnet and
        // serial calls as well.
        EXPECT_EQ(callInfo.comPort, 1);
        EXPECT_EQ(callInfo.baudRate, c.speed);
        EXPECT_EQ(callInfo.portSpeed, c.speed);
        EXPECT_EQ(callInfo.callerNumber, c.callerNumber);
        EXPECT_STREQ(callInfo.userName.c_str(), c.name);
        // Without a name line firstName stays empty: takeName returns at an empty name before it
        // splits off a first word, so Local Usage is not split.
        EXPECT_STREQ(callInfo.firstName.c_str(), c.firstName);
        EXPECT_EQ(callInfo.securityLevel, c.level);
        EXPECT_EQ(callInfo.timeLimitMinutes, c.minutes);
        // The minutes run from the program's start, as a local login's do.
        EXPECT_EQ(callInfo.logonSeconds, 36000 - 60);
        EXPECT_EQ(callInfo.extraTimeSeconds, 0);
        EXPECT_STREQ(callInfo.hostPath.c_str(), "");
        EXPECT_STREQ(chosenExtension.menuFileName.c_str(), "MGDOREXT.MNU");
    }
}

TEST_F(BbsDropFile, EachEmulationPicksItsScreens) {
    // Only 3 turns on RIP, and it keeps ANSI on with it. An empty value and x must both read as 0,
    // plain text, and not make the file unusable as a bad level would.
    struct Case {
        const char* emulation;
        bool ansi, rip;
    } cases[] = {{"0", false, false}, {"1", true, false}, {"2", true, false}, {"3", true, true},
                 {"4", true, false},  {"", false, false}, {"x", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emulation);
        ASSERT_TRUE(read({{"DOOR32.SYS", dosLines(changed(door32, 10, c.emulation))}}));
        EXPECT_EQ(callInfo.ansiEnabled, c.ansi);
        EXPECT_EQ(callInfo.ripEnabled, c.rip);
    }
}

TEST_F(BbsDropFile, DoorSysNamesItsPortAndTheCallerLineFromTheSetting) {
    // COM0: makes the call local but leaves comPort at its default of 1, so that case expects 1
    // and not 0. Graphics other than GR, in either letter case, mean no ANSI, and so does a
    // missing line, as with twelve lines.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool local;
        int com;
        bool ansi;
        int16_t callerNumber;
        const char* name;
        int16_t level;
        int32_t minutes;
    } cases[] = {
        {"52 lines", doorSys(), false, 2, true, 7, "JOHN SMITH", 50, 60},
        {"31 lines", doorSysFirst(31), false, 2, true, 7,
         "JOHN SMITH", 50, 60},
        {"COM0: local", doorSys({{1, "COM0:"}}), true, 1, true, 7, "JOHN SMITH", 50, 60},
        {"no colon, small letters", doorSys({{1, "com4"}}), false, 4, true, 7, "JOHN SMITH", 50, 60},
        {"no graphics", doorSys({{20, "NG"}}), false, 2, false, 7, "JOHN SMITH", 50, 60},
        {"gr in small letters", doorSys({{20, "gr"}}), false, 2, true, 7, "JOHN SMITH", 50, 60},
        {"a colour attribute on the graphics line", doorSys({{20, "7E"}}), false, 2, false, 7, "JOHN SMITH", 50, 60},
        {"spaces around the figures", doorSys({{15, "50 "}, {19, " 60"}, {26, " 7 "}}), false, 2, true, 7,
         "JOHN SMITH", 50, 60},
        {"record negative", doorSys({{26, "-7"}}), false, 2, true, 0, "JOHN SMITH", 50, 60},
        {"twelve lines", doorSysFirst(12), false, 2, false, -1,
         "JOHN SMITH", 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(read({{"DOOR.SYS", dosLines(c.lines)}})) << dropFindings.problem.c_str();
        EXPECT_EQ(callInfo.localLogin, c.local);
        EXPECT_EQ(dropFindings.handedLine, -1);  // the line comes from RORIDAVO_COMn
        EXPECT_EQ(callInfo.comPort, c.com);
        EXPECT_EQ(callInfo.baudRate, 19200);
        EXPECT_EQ(callInfo.ansiEnabled, c.ansi);
        EXPECT_EQ(callInfo.callerNumber, c.callerNumber);
        EXPECT_STREQ(callInfo.userName.c_str(), c.name);
        EXPECT_STREQ(callInfo.firstName.c_str(), "JOHN");
        EXPECT_EQ(callInfo.securityLevel, c.level);
        EXPECT_EQ(callInfo.timeLimitMinutes, c.minutes);
        EXPECT_EQ(callInfo.logonSeconds, 36000 - 60);
    }
}

// A file the call cannot be run from is named with its line and value.
TEST_F(BbsDropFile, AFileTheCallCannotUseIsASetUpMistakeNamingItsLine) {
    // The port cases fail on different conditions: COM has no digit, the x after COM1: keeps the
    // colon from being dropped, COM99999999999: passes the limit of three digits, and COM256: has
    // three digits but is above 255, the most that fits the eight bits stored in comPort.
    struct Case {
        const char* name;
        std::string contents;
        const char* problem;
    } cases[] = {
        {"DOOR32.SYS", "", "DOOR32.SYS line 1: missing; it should be a comm type (0 local, 1 serial, 2 telnet)"},
        {"DOOR32.SYS", dosLines(changed(door32, 1, "3")),
         "DOOR32.SYS line 1: \"3\" is not a comm type (0 local, 1 serial, 2 telnet)"},
        {"DOOR32.SYS", dosLines(changed(door32, 1, "telnet")), "DOOR32.SYS line 1: \"telnet\" is not a comm type"},
        {"DOOR32.SYS", dosLines({"2"}), "DOOR32.SYS line 2: missing; it should be a descriptor number"},
        {"DOOR32.SYS", dosLines(changed(door32, 2, "COM1")), "DOOR32.SYS line 2: \"COM1\" is not a descriptor number"},
        {"DOOR32.SYS", dosLines(changed(door32, 8, "abc")),
         "DOOR32.SYS line 8: \"abc\" is not a security level (a number from 0 to 32767)"},
        {"DOOR32.SYS", dosLines(changed(door32, 8, "40000")), "DOOR32.SYS line 8: \"40000\" is not a security level"},
        {"DOOR32.SYS", dosLines(changed(door32, 8, "-1")), "DOOR32.SYS line 8: \"-1\" is not a security level"},
        {"DOOR32.SYS", dosLines(changed(door32, 9, "lots")), "DOOR32.SYS line 9: \"lots\" is not a number of minutes"},
        {"DOOR.SYS", dosLines(doorSys({{1, "LPT1:"}})), "DOOR.SYS line 1: \"LPT1:\" is not a port (COM0: for a local"},
        {"DOOR.SYS", dosLines(doorSys({{1, "COM"}})), "DOOR.SYS line 1: \"COM\" is not a port"},
        {"DOOR.SYS", dosLines(doorSys({{1, "COM1:x"}})), "DOOR.SYS line 1: \"COM1:x\" is not a port"},
        {"DOOR.SYS", dosLines(doorSys({{1, "COM99999999999:"}})), "DOOR.SYS line 1: \"COM99999999999:\" is not a port"},
        {"DOOR.SYS", dosLines(doorSys({{1, "COM256:"}})), "DOOR.SYS line 1: \"COM256:\" is not a port"},
        {"DOOR.SYS", dosLines(doorSys({{15, "high"}})), "DOOR.SYS line 15: \"high\" is not a security level"},
        {"DOOR.SYS", dosLines(doorSys({{15, "-50"}})), "DOOR.SYS line 15: \"-50\" is not a security level"},
        {"DOOR.SYS", dosLines(doorSys({{19, "9x"}})), "DOOR.SYS line 19: \"9x\" is not a number of minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        EXPECT_FALSE(read({{c.name, c.contents}}));
        // rfind with position 0 can match only at the start, so it gives 0 when the message begins
        // with the expected text and npos otherwise. A case can therefore give just the first part
        // of a long message.
        EXPECT_EQ(std::string(dropFindings.problem.c_str()).rfind(c.problem, 0), 0u) << dropFindings.problem.c_str();
        // Nothing of the file is kept: the record is as at program start.
        EXPECT_STREQ(callInfo.userName.c_str(), "");
        EXPECT_STREQ(callInfo.firstName.c_str(), "");
        EXPECT_EQ(callInfo.baudRate, 0);
    }
}

// Linux hosts write lower-case names and LF line ends; the host's own
// drop file comes first, then DOOR32.SYS, then DOOR.SYS.
TEST_F(BbsDropFile, TheDropFileFoundDecidesTheReader) {
    ASSERT_TRUE(read({{"door32.sys", lfLines(door32)}}));
    EXPECT_EQ(chosenExtension.dropFormat, door32DropFile);
    EXPECT_STREQ(chosenExtension.dropFileName.c_str(), "door32.sys");
    EXPECT_STREQ(callInfo.userName.c_str(), "Ann Smith");
    EXPECT_EQ(callInfo.timeLimitMinutes, 45);

    // With both present DOOR32.SYS wins, because chooseExtensionKind asks for DOOR.SYS only when
    // it found no DOOR32.SYS.
    ASSERT_TRUE(read({{"door.sys", lfLines(doorSys())}, {"DOOR32.SYS", dosLines(door32)}}));
    EXPECT_EQ(chosenExtension.dropFormat, door32DropFile);

    ASSERT_TRUE(read({{"door.sys", lfLines(doorSys())}}));
    EXPECT_EQ(chosenExtension.dropFormat, doorSysDropFile);
    EXPECT_EQ(callInfo.securityLevel, 50);

    // The host's own drop file wins, read by its own rules.
    ASSERT_TRUE(read({{"DOOR32.SYS", dosLines(door32)},
                      {"MGMAIN.DAT", dosLines({"3", "JO", "", "JO", "2400", "1", "", "", "", "", "40"})}}));
    EXPECT_EQ(chosenExtension.dropFormat, mossgateDropFile);
    EXPECT_STREQ(chosenExtension.menuFileName.c_str(), "MGMNEXT.MNU");
    EXPECT_EQ(callInfo.securityLevel, 40);
    EXPECT_EQ(dropFindings.handedLine, -1);
}

}  // namespace

// roridavo --entry through the built program: the host text of each kind
// of menu line, the menu of the kind the drop file here picks, and the
// clear refusals a host's script relies on (exit 1, nothing on stdout).
#include "program/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* out;  // all of stdout
    const char* err;  // contained in stderr
};

void runCases(const TempDirectory& node, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"--entry"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramRun r = runProgram(args, node.path.string());
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(Entry, PrintsTheHostTextOfASlotOrSaysWhyItHasNone) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    TempDirectory node("rdv-entry");
    node.write("MGDOREXT.MNU",
               "; the door menu\r\n"
               "Games ,10,,  exec /usr/games/door -d \"DOOR32.SYS\" , x  \r\n"
               "Mail,10,,\r\n"
               "== Sysop ==\r\n"
               "Sysop,100,,SYSUTIL =\r\n"
               "Levels,5,10,,RUN,,TWICE\r\n");
    const char* usage = "roridavo --entry SLOT [--name]";
    runCases(node, {
        {{"1"}, 0, "exec /usr/games/door -d \"DOOR32.SYS\" , x\n", ""},
        {{"a"}, 0, "exec /usr/games/door -d \"DOOR32.SYS\" , x\n", ""},
        {{"C"}, 0, "SYSUTIL\n", ""},
        {{"4"}, 0, "RUN,,TWICE\n", ""},
        {{"1", "--name"}, 0, "Games\n", ""},
        {{"B", "--name"}, 0, "Mail\n", ""},
        {{"2"}, 1, "", "slot 2 (B, Mail) has no host text after \",,\" in MGDOREXT.MNU"},
        {{"5"}, 1, "", "slot 5 (E) is empty in MGDOREXT.MNU"},
        {{"24", "--name"}, 1, "", "slot 24 (Z) is empty"},
        {{}, 1, "", usage},
        {{"0"}, 1, "", usage},
        {{"25"}, 1, "", usage},
        {{"G"}, 1, "", usage},
        {{"q"}, 1, "", usage},
        {{"AB"}, 1, "", usage},
        {{"1", "--nmae"}, 1, "", usage},
    });
    // Written with LF alone, the file reads as one long line: the first
    // entry's text would run the lines after it as commands too.
    TempDirectory runOn("rdv-entry");
    runOn.write("MGDOREXT.MNU", "Games,10,,echo game\nSysop,100,,SYSUTIL\n");
    runCases(runOn, {{{"1"}, 1, "", "slot 1 (A, Games) has host text that runs on past its line end"}});
}

TEST(Entry, ReadsTheMenuOfTheKindACallHereWouldRun) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    TempDirectory node("rdv-entry");
    node.write("MGDOREXT.MNU", "Door menu,10,,DOOR\r\n");
    node.write("MGMNEXT.MNU", "Main menu,10,,MAIN\r\n");
    runCases(node, {{{"1"}, 0, "DOOR\n", ""}});
    node.write("MGMAIN.DAT", "");  // the host asked for the main menu's extension
    runCases(node, {{{"1"}, 0, "MAIN\n", ""}});
    std::filesystem::remove(node.path / "MGMNEXT.MNU");
    runCases(node, {{{"1"}, 1, "", "MGMNEXT.MNU cannot be read in this directory"}});
}

// A drop file the BBS wrote elsewhere picks the menu as it did for the
// call, whichever way the option is written and wherever it stands.
TEST(Entry, ReadsTheMenuThatTheDropFileNamedPicks) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    TempDirectory node("rdv-entry");
    node.write("MGDOREXT.MNU", "Door menu,10,,DOOR\r\n");
    node.write("MGMNEXT.MNU", "Main menu,10,,MAIN\r\n");
    TempDirectory bbs("rdv-entry-bbs");
    bbs.write("MGMAIN.DAT", "");
    std::string named = (bbs.path / "MGMAIN.DAT").string();
    std::string missing = (bbs.path / "MGFILE.DAT").string();
    runCases(node, {
        {{"1", "-d", named}, 0, "MAIN\n", ""},
        {{"1", "--drop-file=" + named, "--name"}, 0, "Main menu\n", ""},
        {{"1", "-d", missing}, 1, "", "is not there"},
        {{"1", "-d"}, 1, "", "roridavo --entry SLOT [--name] [-d PATH]"},
    });
    for (std::vector<std::string> args : {std::vector<std::string>{"-d", named, "--entry", "1"},
                                          {"--drop-file=" + named, "--entry", "1"}}) {
        ProgramRun r = runProgram(args, node.path.string());
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, "MAIN\n") << args[0] << r.err;
    }
}

}  // namespace

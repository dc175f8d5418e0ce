// The built program as a command: its own options (help, version, an
// unknown one) and what cmake --install puts in place.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(Program, AnswersItsOwnOptionsWithoutRunningTheDoor) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        const char* option;
        const char* out;  // begins with
        const char* err;  // contains
    } cases[] = {
        {"--help", "Usage: roridavo [-d PATH] [/NG]\n       roridavo --check [--node DIR] [--level N]", ""},
        {"-h", "Usage: roridavo [-d PATH] [/NG]\n", ""},
        {"--version", "roridavo " RORIDAVO_VERSION "\n", ""},  // the banner and the manual page say the same
        {"-V", "roridavo " RORIDAVO_VERSION "\n", ""},
        {"--hlep", "", "unknown option --hlep"},
    };
    for (const Case& c : cases) {
        // An empty directory: the door, if it ran, would say its menu is missing.
        char pattern[] = "/tmp/roridavo-options-XXXXXX";
        fs::path dir = mkdtemp(pattern);
        ProgramRun r = runProgram({c.option}, dir);
        EXPECT_EQ(r.exitCode, 0) << c.option;
        EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << c.option << "\n" << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.option << "\n" << r.err;
        EXPECT_EQ(r.out.find("not found"), std::string::npos) << c.option;
        EXPECT_TRUE(fs::is_empty(dir)) << c.option;
        fs::remove_all(dir);
    }
}

// The example's drop-file script, read back by the check: the call asked
// for is the call the program sees.
TEST(Program, TheDropFileScriptWritesTheCallerAskedFor) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> report;  // lines of the check's caller report
    } cases[] = {
        {{},
         {"LOCAL SYSOP (first name \"Sysop\"), caller number 1, security level 10", "a local login",
          "20 minutes allowed"}},
        {{"--name", "ANN SMITH", "--level", "20", "--minutes", "5", "--speed", "38400", "--port", "2"},
         {"ANN SMITH (first name \"ANN\"), caller number 1, security level 20",
          "a caller at 38400 bps on COM2; the port is opened at 38400 bps", "5 minutes allowed"}},
    };
    const std::string script = RORIDAVO_SOURCE_DIR "/example/make-drop-file.sh";
    for (const Case& c : cases) {
        TempDirectory node("rdv-drop");
        std::vector<std::string> args = c.options;
        args.push_back((node.path / "MGDOORS.DAT").string());
        ASSERT_EQ(runProgram(args, ".", {}, script).exitCode, 0);
        ProgramRun check = runProgram({"--check", "--node", node.path.string()});
        for (const std::string& line : c.report) EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
    }
    // A figure the door would read as another (a level of 40000 as -25536)
    // is refused as a word is.
    for (std::vector<std::string> wrong : {std::vector<std::string>{"--level", "ten"}, {"--speed"}, {"--nmae", "X"},
                                           {"--level", "40000"}, {"--minutes", "-5"}, {"--speed", "99999999999"},
                                           {"--port", "5"}}) {
        ProgramRun r = runProgram(wrong, "/", {}, script);
        EXPECT_EQ(r.exitCode, 2) << wrong[0];
        EXPECT_NE(r.err.find("make-drop-file.sh: " + wrong[0]), std::string::npos) << r.err;
    }
}

// Every option the program takes, as its usage text and its line settings'
// error name them, is in the manual page.
TEST(Program, TheManualNamesEveryOption) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    std::ifstream page(RORIDAVO_SOURCE_DIR "/doc/roridavo.1");
    std::string manual;
    for (char c; page.get(c);)
        if (c != '\\') manual += c;  // roff's escapes: \-\-check is --check
    std::vector<std::string> options;
    std::string usage = runProgram({"--help"}).out;
    for (size_t at = 0; (at = usage.find_first_of("-/", at)) != std::string::npos;) {
        size_t end = usage.find_first_of(" ,|]:.)\n", at);
        std::string word = usage.substr(at, end - at);
        if (word.size() > 1 && word != "--" && (word[1] == '-' || word.size() == 2 || word == "/NG")) options.push_back(word);
        at = end;
    }
    TempDirectory node("rdv-options");
    std::string lineError = runProgram({"--check", "--node", node.path.string()}, ".", {{"RORIDAVO_COM1", "fd:0,x"}}).out;
    size_t list = lineError.find("unknown option (");
    ASSERT_NE(list, std::string::npos) << lineError;
    std::string names = lineError.substr(list + 16, lineError.find(')', list) - list - 16);
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find(", ", at);
        options.push_back(names.substr(at, end - at));
        at = end == std::string::npos ? names.size() : end + 2;
    }
    EXPECT_GE(options.size(), 12u);
    for (const std::string& option : options) EXPECT_NE(manual.find(option), std::string::npos) << option;
}

// cmake --install: the programs, the manual page under both names (man -l
// on either, from any directory), the service's parts outside the
// documentation and naming nothing in it, and the examples.
TEST(Program, InstallsTheProgramsTheManualTheServiceAndTheExamples) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built";
    char pattern[] = "/tmp/roridavo-install-XXXXXX";
    fs::path prefix = mkdtemp(pattern);
    ProgramRun install =
        runProgram({"--install", RORIDAVO_BUILD_DIR, "--prefix", prefix.string()}, ".", {}, RORIDAVO_CMAKE);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    // Configured for another prefix: the service names that one, and says so.
    EXPECT_NE(install.err.find("configure with -DCMAKE_INSTALL_PREFIX=" + prefix.string()), std::string::npos)
        << install.err;
    fs::path doc = prefix / "share/doc/roridavo/example", helpers = prefix / "libexec/roridavo";
    fs::path units = prefix / "lib/systemd/system", node = prefix / "share/roridavo/node";
    for (fs::path p : {prefix / "bin/roridavo", prefix / "bin/roridavo-run", prefix / "share/man/man1/roridavo.1",
                       helpers / "roridavo-service.sh", helpers / "make-drop-file.sh", helpers / "make-node-file.sh",
                       units / "roridavo.socket", units / "roridavo@.service", prefix / "lib/sysusers.d/roridavo.conf",
                       prefix / "lib/tmpfiles.d/roridavo.conf", node / "MGDOREXT.MNU", node / "DREXT10.CLR",
                       node / "doors/hello.sh", node / "more/MGDOREXT.MNU", doc / "linux-node/MGDOREXT.MNU",
                       doc / "node1/MGDOREXT.MNU", doc / "node1/MGNODE.DAT", doc / "node1/DREXT10.CLR",
                       doc / "node1/roridavo.bat", doc / "DOOR32.SYS", doc / "DOOR.SYS", doc / "inetd.conf",
                       doc / "../guide.md", doc / "../README.md", helpers / "roridavo-ssh-service.sh",
                       doc / "sshd-roridavo.conf"})
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(fs::read_symlink(prefix / "share/man/man1/roridavo-run.1"), "roridavo.1");
    EXPECT_TRUE(fs::status(node / "doors/hello.sh").permissions() == (fs::status(helpers / "roridavo-service.sh").permissions()));
    // What runs of the examples leave behind is not installed.
    for (fs::path left : {doc / "node1/CALLERS.TMP", doc / "node1/MGDOORS.DAT", doc / "node1/.gitignore",
                          node / "DOOR32.SYS", node / "CALLERS.TMP", node / "roridavo.log", node / ".gitignore"})
        EXPECT_FALSE(fs::exists(left)) << left;
    // The service's files run nothing from the documentation, and each
    // setting of the build is filled in.
    for (fs::path p : {helpers / "roridavo-service.sh", units / "roridavo@.service", units / "roridavo.socket",
                       prefix / "lib/tmpfiles.d/roridavo.conf", prefix / "lib/sysusers.d/roridavo.conf",
                       doc / "inetd.conf", helpers / "roridavo-ssh-service.sh", doc / "sshd-roridavo.conf"}) {
        std::ifstream in(p);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.find("share/doc"), std::string::npos) << p;
        EXPECT_EQ(text.find("@RORIDAVO_"), std::string::npos) << p;
    }
    // The installed drop-file and node-file scripts, with no node1 beside
    // them, write into the directory they are run in.
    TempDirectory here("rdv-installed-drop");
    EXPECT_EQ(runProgram({}, here.path.string(), {}, (helpers / "make-drop-file.sh").string()).exitCode, 0);
    EXPECT_EQ(runProgram({}, here.path.string(), {}, (helpers / "make-node-file.sh").string()).exitCode, 0);
    EXPECT_NE(here.read("MGDOORS.DAT").find("LOCAL SYSOP\r\n"), std::string::npos);
    EXPECT_EQ(here.read("MGNODE.DAT").size(), 256u);
    EXPECT_EQ(runProgram({"--version"}, ".", {}, (prefix / "bin/roridavo").string()).exitCode, 0);
    // Stripped: no symbol table, no debugging sections.
    std::ifstream installed(prefix / "bin/roridavo", std::ios::binary);
    std::string program((std::istreambuf_iterator<char>(installed)), {});
    EXPECT_EQ(program.find(".symtab"), std::string::npos);
    EXPECT_EQ(program.find(".debug_info"), std::string::npos);
    // The host's script runs the roridavo installed beside it.
    ProgramRun run = runProgram({"--version"}, ".", {}, (prefix / "bin/roridavo-run").string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "roridavo " RORIDAVO_VERSION "\n");
    if (fs::exists("/usr/bin/man")) {
        for (const char* page : {"roridavo.1", "roridavo-run.1"}) {
            ProgramRun shown = runProgram({"-l", (prefix / "share/man/man1" / page).string()}, "/",
                                          {{"MANPAGER", "cat"}, {"MANWIDTH", "80"}}, "/usr/bin/man");
            EXPECT_EQ(shown.exitCode, 0) << page << shown.err;
            for (const char* section : {"NAME", "SYNOPSIS", "THE CHECK", "EXIT STATUS", "ENVIRONMENT", "FILES",
                                        "RORIDAVO_COM1", "roridavo " RORIDAVO_VERSION})
                EXPECT_NE(shown.out.find(section), std::string::npos) << page << ": " << section << "\n" << shown.out;
        }
    }
    fs::remove_all(prefix);
}

}  // namespace

// roridavo-run, the host's half of a call, as inetd runs it: the caller's
// TCP connection as standard input and output (line fd:0), the menu in the
// node, the chosen entry's command run there with the caller's line, and
// a pool of nodes that callers race for.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

const std::string runScript = RORIDAVO_BUILD_DIR "/roridavo-run";
const std::string dropScript = RORIDAVO_SOURCE_DIR "/example/make-drop-file.sh";

// A node with the menu given and a drop file for a caller at 38400 on COM1.
struct Node : TempDirectory {
    explicit Node(const std::string& menu) : TempDirectory("rdv-run") {
        write("MGDOREXT.MNU", menu);
        writeDropFile(path.string());
    }
    static void writeDropFile(const std::string& dir) {
        ProgramRun r = runProgram({"--name", "ANN SMITH", "--speed", "38400", "MGDOORS.DAT"}, dir, {}, dropScript);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
};

// One caller: roridavo-run started as inetd starts it, the connection as
// standard input and output (line fd:0), or as a BBS that writes
// DOOR32.SYS does, the connection on descriptor 5 beside the BBS's own
// standard input and output, and the BBS keeping its end (host); or on a
// serial line (tty:), a pseudo-terminal whose device the BBS holds open
// (host) and whose other end is the caller's modem. Its stderr is kept in
// a file. The script is started by the path given, from the directory.
enum class Handover { inetd, door32, serial };
constexpr int door32Descriptor = 5;

struct Call {
    int caller = -1;
    int host = -1;
    pid_t pid = -1;

    Call(const std::string& dir, const std::vector<std::string>& args, const std::string& errors,
         Handover how = Handover::inetd, const std::string& script = runScript, const std::string& lineOptions = "",
         const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int line = -1;
        char device[64] = "";
        if (how == Handover::serial) {
            openpty(&caller, &line, device, nullptr, nullptr);
        } else {
            uint16_t port;
            int listener = loopbackListener(&port);
            caller = connectWithRetries(port);
            line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            close(listener);
        }
        pid = fork();
        if (pid == 0) {
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            int null = open("/dev/null", O_RDWR);
            bool inetd = how == Handover::inetd;
            dup2(inetd ? line : null, 0);
            dup2(inetd ? line : null, 1);
            dup2(err, 2);
            if (how == Handover::door32 && line == door32Descriptor) fcntl(line, F_SETFD, 0);  // stays open
            else if (how == Handover::door32) dup2(line, door32Descriptor);
            if (how == Handover::serial) close(line);
            if (chdir(dir.c_str()) != 0) _exit(126);
            for (const char* name : {"RORIDAVO_DRIVES", "RORIDAVO_COM1", "RORIDAVO_COM2", "RORIDAVO_COM3",
                                     "RORIDAVO_COM4", "RORIDAVO_LOG", "RORIDAVO_SLOT", "RORIDAVO_ENTRY"})
                unsetenv(name);
            if (inetd) setenv("RORIDAVO_COM1", ("fd:0" + lineOptions).c_str(), 1);
            if (how == Handover::serial) setenv("RORIDAVO_COM1", ("tty:" + std::string(device) + lineOptions).c_str(), 1);
            if (how == Handover::door32 && !lineOptions.empty()) setenv("RORIDAVO_COM1", lineOptions.c_str() + 1, 1);
            setenv("RORIDAVO_CONSOLE", "none", 1);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            const char* path = getenv("PATH");
            setenv("PATH", (std::string(RORIDAVO_BUILD_DIR ":") + (path ? path : "/usr/bin:/bin")).c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(script.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(script.c_str(), argv.data());
            _exit(127);
        }
        if (how == Handover::inetd) close(line);
        else host = line;
    }
    ~Call() {
        if (pid > 0) exitCode();
        close(caller);
        if (host >= 0) close(host);
    }
    bool sees(const std::string& text, std::string* got) { return readUntil(caller, text, got); }
    void press(char key) { ASSERT_EQ(write(caller, &key, 1), 1); }
    // Everything until the other end closes.
    std::string rest() {
        std::string got;
        char buffer[4096];
        for (ssize_t n; (n = read(caller, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
        return got;
    }
    int exitCode() {
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callerPatienceMs);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
                return -100;
            }
            usleep(5000);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
};

std::string readAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The service script (or the SSH one) as the build writes it from its
// template for the install prefix, here for this build's programs and the
// state directory given. Returns its path in dir.
std::string serviceScript(const fs::path& dir, const fs::path& state, const std::string& name = "roridavo-service.sh") {
    std::string text = readAll(RORIDAVO_SOURCE_DIR "/example/" + name + ".in");
    for (auto [name, value] : {std::pair<std::string, std::string>{"@RORIDAVO_BINDIR@", RORIDAVO_BUILD_DIR},
                               {"@RORIDAVO_STATEDIR@", state.string()}})
        for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    EXPECT_EQ(text.find('@'), std::string::npos) << "a setting the test does not fill in:\n" << text;
    fs::path script = dir / name;
    std::ofstream(script, std::ios::binary) << text;
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    return script.string();
}

// The Linux example node laid out at to, as systemd-tmpfiles makes each of
// the service's nodes from the installed copy: without what calls leave.
void copyLinuxNode(const fs::path& to) {
    const fs::path node = RORIDAVO_SOURCE_DIR "/example/linux-node";
    fs::create_directories(to.parent_path());
    fs::copy(node, to, fs::copy_options::recursive);
    std::ifstream ignored(node / ".gitignore");
    for (std::string name; std::getline(ignored, name);)
        if (!name.empty() && name[0] != '#') fs::remove(to / name);
    fs::remove(to / ".gitignore");
}

class RoridavoRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!programBuilt() || !fs::exists(runScript)) GTEST_SKIP() << "the program is not built";
    }
};

TEST_F(RoridavoRun, RunsTheChosenEntrysCommandOnTheCallersLineAndPassesOtherEndingsOn) {
    // Entry C runs a second menu, with the guide's own menu line for it
    // (roridavo-run is on the PATH): the second menu must get this call's
    // caller. Its roridavo sees RORIDAVO_SLOT and RORIDAVO_ENTRY and must
    // not call them misspellings.
    std::string guide = readAll(RORIDAVO_SOURCE_DIR "/doc/guide.md");
    size_t recipe = guide.find("\nOther doors,10,,");
    ASSERT_NE(recipe, std::string::npos) << "the guide shows no menu line that runs another menu";
    std::string otherDoors = guide.substr(recipe + 1, guide.find('\n', recipe + 1) - recipe - 1);
    // A full menu: the last slot's exit code (48) is an entry's too.
    std::string filler;
    for (int slot = 4; slot < 24; slot++) filler += "Door " + std::to_string(slot) + ",10,,exit 1\r\n";
    Node node("Games,10,,echo \"game $RORIDAVO_SLOT [$RORIDAVO_ENTRY] in $(pwd)\"; exit 7\r\n"
              "Mail,10,,\r\n" + otherDoors + "\r\n" + filler + "Last,10,,echo \"last $RORIDAVO_SLOT [$RORIDAVO_ENTRY]\"\r\n");
    fs::create_directory(node.path / "doors2");
    node.write("doors2/MGDOREXT.MNU", "Deep,10,,echo \"deep $RORIDAVO_SLOT [$RORIDAVO_ENTRY]\"\r\n");
    struct Case {
        const char* keys;      // pressed one at a time, each at a menu prompt
        std::string received;  // what the caller reads after the last key
        int exitCode;
        const char* errors;  // roridavo-run's own line on stderr
    } cases[] = {
        {"a", "game 1 [Games] in " + node.path.string() + "\n", 7, ""},
        {"b", "", 4, "the entry in slot 2 has no command to run; exit code 4 passed on"},
        {"ca", "deep 1 [Deep]\n", 0, ""},
        {"z", "last 24 [Last]\n", 0, ""},  // G and Q are the door's own keys
        {"q", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string errors = (node.path / "errors").string();
        fs::remove(errors);
        Call call(node.path.string(), {}, errors);
        for (const char* k = c.keys; *k; k++) {
            std::string got;
            ASSERT_TRUE(call.sees("]? ", &got)) << got;
            call.press(*k);
        }
        std::string rest = call.rest();
        EXPECT_NE(rest.find(c.received), std::string::npos) << rest;
        EXPECT_EQ(call.exitCode(), c.exitCode);
        std::string err = readAll(errors);
        if (*c.errors) EXPECT_NE(err.find(c.errors), std::string::npos) << err;
        else EXPECT_EQ(err, "");
    }
}

TEST_F(RoridavoRun, CallersRacingForAPoolTakeAFreeNodeEachOrAreTurnedAway) {
    TempDirectory pool("rdv-pool");
    std::vector<std::string> args;
    for (const char* n : {"node1", "node2"}) {
        fs::create_directory(pool.path / n);
        pool.write(std::string(n) + "/MGDOREXT.MNU", "Where,10,,echo \"in $(basename \"$(pwd)\")\"\r\n");
        args.insert(args.end(), {"--node", (pool.path / n).string()});
    }
    args.insert(args.end(), {"--node", (pool.path / "node9").string()});  // a typo in the pool
    // Each call writes its own drop file once it holds its node.
    args.insert(args.end(), {"--before", "'" + dropScript + "' --speed 38400 MGDOORS.DAT"});
    std::string errors = (pool.path / "errors").string();

    constexpr int callers = 5;
    std::vector<Call*> calls;
    for (int i = 0; i < callers; i++) calls.push_back(new Call(pool.path.string(), args, errors));
    std::vector<Call*> served;
    int turnedAway = 0;
    for (Call* call : calls) {
        std::string got;
        // A caller who has a node sits at the menu and holds it.
        if (call->sees("]? ", &got)) {
            served.push_back(call);
            continue;
        }
        EXPECT_EQ(got, "All nodes are busy. Please call again later.\r\n");
        EXPECT_EQ(call->exitCode(), 75);
        turnedAway++;
    }
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(turnedAway, callers - 2);
    std::set<std::string> nodes;
    for (Call* call : served) {
        call->press('a');
        std::string rest = call->rest();
        nodes.insert(rest.substr(rest.find("in node")));
        EXPECT_EQ(call->exitCode(), 0);
    }
    EXPECT_EQ(nodes, (std::set<std::string>{"in node1\n", "in node2\n"}));
    // The nodes are free again once their calls have ended: the next caller
    // takes the first. Its script is started by a path relative to where it
    // starts, which is no longer right once the script is in the node.
    Call next(pool.path.string(), args, errors, Handover::inetd, fs::relative(runScript, pool.path).string());
    std::string got;
    ASSERT_TRUE(next.sees("]? ", &got)) << got;
    next.press('a');
    EXPECT_NE(next.rest().find("in node1\n"), std::string::npos);
    EXPECT_EQ(next.exitCode(), 0);
    for (Call* call : calls) delete call;

    std::string err = readAll(errors);
    EXPECT_NE(err.find("roridavo-run: " + (pool.path / "node9").string() + ": no such directory"),
              std::string::npos) << err;
    EXPECT_NE(err.find("roridavo-run: no free node (2 held by other calls): a caller was turned away"),
              std::string::npos) << err;
}

// A command before the call that fails (a full disk, here one that writes
// half a drop file and gives up): the caller gets a line, as for a full
// pool, the run ends with the command's status, and the drop file it wrote
// part of is gone. A drop file it did not touch stays.
TEST_F(RoridavoRun, ACommandBeforeTheCallThatFailsTellsTheCallerAndLeavesNoHalfDropFile) {
    TempDirectory pool("rdv-before");
    fs::create_directory(pool.path / "node1");
    pool.write("node1/MGDOREXT.MNU", "Games,10,,exit 9\r\n");
    pool.write("node1/door.sys", "COM0:\r\n");
    std::string errors = (pool.path / "errors").string();
    Call call(pool.path.string(),
              {"--node", (pool.path / "node1").string(), "--before", "printf '1\\r\\nANN' >mgdoors.dat; exit 3"}, errors);
    EXPECT_EQ(call.rest(), "The board cannot take the call just now. Please call again later.\r\n");
    EXPECT_EQ(call.exitCode(), 3);
    EXPECT_FALSE(fs::exists(pool.path / "node1/mgdoors.dat"));
    EXPECT_TRUE(fs::exists(pool.path / "node1/door.sys"));
    std::string err = readAll(errors);
    EXPECT_NE(err.find("roridavo-run: mgdoors.dat: removed, written in part by the command before the call"),
              std::string::npos) << err;
    EXPECT_NE(err.find("roridavo-run: the command before the call failed with status 3"), std::string::npos) << err;
}

// The pool as the service's user (nobody) meets it: a node it cannot
// write, one it can, one that is not there. A call is turned away with the
// fix on stderr; the check names each node's trouble, runs the command
// before the call in the node it can use, and leaves no drop file there.
TEST_F(RoridavoRun, APoolNodeTheServiceUserCannotWriteIsNamedWithTheFixAndTheCheckFindsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the script as another user";
    const std::string& program = programForNobody();
    if (program.empty()) GTEST_SKIP() << "no copy of the program under /tmp for nobody to run";
    const std::string script = (fs::path(program).parent_path() / "roridavo-run").string();
    fs::copy_file(runScript, script, fs::copy_options::overwrite_existing);
    chmod(script.c_str(), 0755);
    TempDirectory pool("rdv-pool-user");
    chmod(pool.path.c_str(), 0755);
    const std::string rootsNode = (pool.path / "node1").string(), ownNode = (pool.path / "node2").string();
    for (const std::string& node : {rootsNode, ownNode}) {
        fs::create_directory(node);
        std::ofstream(node + "/MGDOREXT.MNU") << "Games,10,,exit 9\r\n";
    }
    std::ofstream(rootsNode + "/roridavo-run.lock");
    chmod(rootsNode.c_str(), 0755);
    chmod((rootsNode + "/roridavo-run.lock").c_str(), 0644);
    ASSERT_EQ(chown(ownNode.c_str(), nobodyId, nobodyId), 0);
    const std::string lockProblem = rootsNode + "/roridavo-run.lock: user nobody cannot write to " + rootsNode +
                                    "/roridavo-run.lock (owner root, mode -rw-r--r--): chown nobody " + rootsNode +
                                    "/roridavo-run.lock";

    ProgramRun turnedAway = runProgram({"--node", rootsNode}, pool.path.string(), {}, script, 30, true);
    EXPECT_EQ(turnedAway.exitCode, 75);
    EXPECT_NE(turnedAway.err.find("roridavo-run: " + lockProblem + " (node left out of the pool)"), std::string::npos)
        << turnedAway.err;

    ProgramRun check = runProgram({"--check", "--node", rootsNode, "--node", ownNode, "--node", (pool.path / "node3").string(),
                                   "--before", "'" + dropScript + "' --name 'ANN SMITH' --speed 38400 MGDOORS.DAT"},
                                  pool.path.string(), {{"RORIDAVO_COM1", "fd:0"}, {"RORIDAVO_CONSOLE", "none"}}, script,
                                  30, true);
    EXPECT_EQ(check.exitCode, 1) << check.err;
    for (const std::string& line : std::vector<std::string>{
             "== node " + rootsNode + ", as user nobody", "  TRAP: a call leaves the node out of the pool: " + lockProblem,
          "  TRAP: no drop file can be written in the node: " + rootsNode + "/MGDOORS.DAT: user nobody cannot write to " +
              rootsNode + " (owner root, mode drwxr-xr-x): chown nobody " + rootsNode,
          "  TRAP: the command before the call fails here with status",
          "== node " + ownNode + ", as user nobody", "Lock:        " + ownNode + "/roridavo-run.lock, free",
          "Caller:      ANN SMITH", "== node " + (pool.path / "node3").string() + ", as user nobody",
          "  TRAP: no such directory: a call leaves it out of the pool", "2 of 3 node(s) cannot take a call"})
        EXPECT_NE(check.out.find(line), std::string::npos) << line << " in\n" << check.out;
    EXPECT_FALSE(fs::exists(ownNode + "/MGDOORS.DAT")) << "the check left the drop file it had written";
}

// A listening or dialled line set on another port is closed when the door
// ends: the entry's command has no caller on it, and stderr says so for
// each such line.
TEST_F(RoridavoRun, AnEntryIsToldOfEachLineThatHangsUpWhenTheDoorEnds) {
    Node node("Games,10,,echo ran\r\n");
    std::string errors = (node.path / "errors").string();
    Call call(node.path.string(), {}, errors, Handover::inetd, runScript, "",
              {{"RORIDAVO_COM2", "connect:127.0.0.1:9"}, {"RORIDAVO_COM3", "listen:127.0.0.1:9"}});
    std::string got;
    ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
    call.press('a');
    EXPECT_NE(call.rest().find("ran\n"), std::string::npos);
    EXPECT_EQ(call.exitCode(), 0);
    std::string err = readAll(errors);
    for (const char* line : {"COM2=connect:127.0.0.1:9", "COM3=listen:127.0.0.1:9"})
        EXPECT_NE(err.find(std::string("roridavo-run: note: RORIDAVO_") + line +
                           " hangs up when roridavo ends; 'Games' runs without that caller"),
                  std::string::npos) << err;
}

// A node stays taken for the whole call, whatever the entry's command does
// with the descriptors it inherits: one that closes them all (as a door
// that daemonises does) and runs on still has the node, and the next
// caller is turned away until it ends. The node's path holds a space.
//
// The turned-away caller's client has sent its telnet answers first: they
// are read before the line is closed, so that it ends in an orderly close
// and not in a reset, which can lose the busy line before the caller
// reads it.
TEST_F(RoridavoRun, ANodeStaysTakenUntilTheEntrysCommandEndsWhateverItCloses) {
    TempDirectory pool("rdv-pool-lock");
    fs::path node = pool.path / "node one";
    fs::create_directory(node);
    pool.write("node one/MGDOREXT.MNU", "Long,10,,exec 9>&- 8>&- 7>&-; sleep 2; echo \"done in $(pwd)\"\r\n");
    Node::writeDropFile(node.string());
    std::vector<std::string> args{"--node", node.string()};
    std::string errors = (pool.path / "errors").string();
    Call first(pool.path.string(), args, errors);
    std::string got;
    ASSERT_TRUE(first.sees("]? ", &got)) << got << readAll(errors);
    first.press('a');
    usleep(500 * 1000);  // the entry's command has started and closed its descriptors

    Call second(pool.path.string(), args, errors);
    ASSERT_EQ(send(second.caller, "\377\375\001\377\373\030", 6, MSG_NOSIGNAL), 6);
    std::string busy;
    EXPECT_TRUE(second.sees("All nodes are busy. Please call again later.\r\n", &busy)) << busy;
    pollfd end{second.caller, POLLIN, 0};
    ASSERT_EQ(poll(&end, 1, 5000), 1) << "the line was not closed";
    char byte;
    errno = 0;
    EXPECT_EQ(read(second.caller, &byte, 1), 0) << "the line was reset: " << std::strerror(errno);
    EXPECT_EQ(second.exitCode(), 75);

    EXPECT_NE(first.rest().find("done in " + node.string() + "\n"), std::string::npos);
    EXPECT_EQ(first.exitCode(), 0);
    // Free again once the command has ended.
    Call third(pool.path.string(), args, errors);
    std::string menu;
    ASSERT_TRUE(third.sees("]? ", &menu)) << menu << readAll(errors);
    third.press('q');
    third.rest();
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(readAll(errors), "roridavo-run: no free node (1 held by other calls): a caller was turned away\n");
}

// A BBS on Linux hands the caller over in DOOR32.SYS: the program takes
// the socket from the file, the caller picks an entry, and the entry's
// command (another door) finds the same socket and drop file. The BBS has
// its caller back afterwards.
TEST_F(RoridavoRun, ASocketHandedOverByDoor32SysGoesOnToTheChosenEntryAndBackToTheBbs) {
    TempDirectory node("rdv-run-door32");
    node.write("MGDOREXT.MNU",
               "Mail,30,,exit 9\r\n"
               "Games,20,,printf 'door on %s for %s\\r\\n' \"$(sed -n 2p door32.sys | tr -d '\\r')\" \"$RORIDAVO_ENTRY\" >&5;"
               " exit 3\r\n");
    // Comm type 2 (telnet), the handle, 38400, the BBS, user 7, real name,
    // alias, level 20, 30 minutes, ANSI, node 1.
    node.write("door32.sys", "2\r\n" + std::to_string(door32Descriptor) +
                                 "\r\n38400\r\nTEST BBS\r\n7\r\nAnn Smith\r\nann\r\n20\r\n30\r\n1\r\n1\r\n");
    std::string errors = (node.path / "errors").string();
    Call call(node.path.string(), {}, errors, Handover::door32);
    std::string got;
    ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
    EXPECT_EQ(got.find("Mail"), std::string::npos) << "level 30's entry offered at level 20";
    call.press('b');
    ASSERT_TRUE(call.sees("door on 5 for Games\r\n", &got)) << got << readAll(errors);
    EXPECT_EQ(call.exitCode(), 3);
    EXPECT_EQ(readAll(errors), "");
    // The connection is still the BBS's.
    ASSERT_EQ(send(call.caller, "back", 4, MSG_NOSIGNAL), 4);
    std::string atBbs;
    EXPECT_TRUE(readUntil(call.host, "back", &atBbs)) << atBbs;
}

// A drop file the BBS writes outside the node, named with -d by a path
// relative to where the run starts: it is found from the pool's node too.
TEST_F(RoridavoRun, ADropFileNamedByARelativePathIsFoundFromThePoolsNode) {
    TempDirectory pool("rdv-run-named");
    fs::create_directories(pool.path / "node1");
    fs::create_directories(pool.path / "bbs");
    pool.write("node1/MGDOREXT.MNU", "Games,10,,exit 9\r\n");
    pool.write("bbs/DOOR32.SYS", "2\r\n" + std::to_string(door32Descriptor) +
                                     "\r\n38400\r\nTEST BBS\r\n7\r\nAnn Smith\r\nann\r\n10\r\n30\r\n1\r\n1\r\n");
    std::string errors = (pool.path / "errors").string();
    Call call(pool.path.string(), {"--node", (pool.path / "node1").string(), "-d", "bbs/DOOR32.SYS"}, errors,
              Handover::door32);
    std::string got;
    ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
    call.press('q');
    EXPECT_EQ(call.exitCode(), 0);
    EXPECT_EQ(readAll(errors), "");
}

// A MOSSGATE drop file named with -d picks the menu kind for the call, and
// the chosen entry's command is taken from that same menu, not the door
// menu a node without a drop file would read.
TEST_F(RoridavoRun, TheEntryRunIsFromTheMenuThatTheNamedDropFilePicked) {
    TempDirectory pool("rdv-run-named");
    fs::create_directories(pool.path / "node1");
    fs::create_directories(pool.path / "bbs");
    pool.write("node1/MGDOREXT.MNU", "Door game,10,,exit 3\r\n");
    pool.write("node1/MGMNEXT.MNU", "Main extra,10,,exit 5\r\n");
    ProgramRun drop = runProgram({"--name", "ANN SMITH", "--speed", "38400", "MGMAIN.DAT"},
                                 (pool.path / "bbs").string(), {}, dropScript);
    ASSERT_EQ(drop.exitCode, 0) << drop.err;
    std::string errors = (pool.path / "errors").string();
    Call call(pool.path.string(), {"--node", (pool.path / "node1").string(), "-d", "bbs/MGMAIN.DAT"}, errors);
    std::string got;
    ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
    EXPECT_NE(got.find("Main extra"), std::string::npos) << got;
    call.press('a');
    EXPECT_EQ(call.exitCode(), 5) << readAll(errors);
}

// A paced line carries each byte in its character time at the caller's
// speed, whichever way the line came: the connection inetd gives, a socket
// a BBS hands over in DOOR32.SYS (the pace given alone in RORIDAVO_COM1),
// and a serial device. The menu of a few hundred bytes at 9600 bit/s takes
// a good part of a second, never the moment it takes unpaced.
TEST_F(RoridavoRun, APacedLineTakesTheCallersSpeedWhicheverWayItCame) {
    TempDirectory node("rdv-run-paced");
    node.write("MGDOREXT.MNU", "Games,10,,exit 9\r\nMail,10,,exit 9\r\nChat,10,,exit 9\r\n");
    ProgramRun r = runProgram({"--name", "ANN SMITH", "--speed", "9600", "MGDOORS.DAT"}, node.path.string(), {}, dropScript);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (Handover how : {Handover::inetd, Handover::serial, Handover::door32}) {
        SCOPED_TRACE(how == Handover::inetd ? "inetd" : how == Handover::door32 ? "DOOR32.SYS" : "serial");
        if (how == Handover::door32) fs::remove(node.path / "MGDOORS.DAT");
        if (how == Handover::door32)
            node.write("door32.sys", "2\r\n" + std::to_string(door32Descriptor) +
                                         "\r\n9600\r\nTEST BBS\r\n7\r\nAnn Smith\r\nann\r\n20\r\n30\r\n1\r\n1\r\n");
        std::string errors = (node.path / "errors").string();
        auto began = std::chrono::steady_clock::now();
        Call call(node.path.string(), {}, errors, how, runScript, ",paced");
        std::string got;
        ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        double wire = got.size() * 10 / 9600.0;
        EXPECT_GT(got.size(), 200u);
        EXPECT_GE(seconds, 0.8 * wire) << got.size() << " bytes in " << seconds << " s";
        call.press('q');
        std::string end;
        readUntil(call.caller, "no such text", &end, 5000);  // to the hang-up
        EXPECT_EQ(call.exitCode(), 0) << end;
    }
}

// A serial line hands the caller on too: the program puts the device's
// settings back and closes it without a hang-up, and the entry's command
// opens the same device (named by the RORIDAVO_COM1 it inherits).
TEST_F(RoridavoRun, ASerialLineIsHandedOnToTheChosenEntrysCommand) {
    Node node("Serial door,10,,printf 'serial door on %s.' \"${RORIDAVO_COM1#tty:}\" >\"${RORIDAVO_COM1#tty:}\"\r\n");
    std::string errors = (node.path / "errors").string();
    Call call(node.path.string(), {}, errors, Handover::serial);
    std::string got;
    ASSERT_TRUE(call.sees("]? ", &got)) << got << readAll(errors);
    call.press('a');
    EXPECT_TRUE(call.sees("serial door on /dev/pts/", &got)) << got << readAll(errors);
    EXPECT_EQ(call.exitCode(), 0);
    EXPECT_EQ(readAll(errors), "");
}

// The example service script, as inetd starts it: the connection is its
// standard input, output and error. Its messages go to the log file given,
// never to the caller, also when that file cannot be opened (a directory
// not made yet). What the caller reads is the telnet offers and what the
// run behind them sends, never a message of the host's.
TEST_F(RoridavoRun, TheServiceScriptSendsTheCallerNoneOfItsMessages) {
    TempDirectory dir("rdv-service");
    for (const std::string& log : {(dir.path / "service.log").string(), (dir.path / "no-such-dir" / "service.log").string()}) {
        SCOPED_TRACE(log);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const std::string script = serviceScript(dir.path, dir.path / "no-nodes-yet");
        pid_t pid = fork();
        if (pid == 0) {
            for (int fd = 0; fd < 3; fd++) dup2(pair[1], fd);
            execl(script.c_str(), script.c_str(), log.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        std::string got;
        readUntil(pair[0], "\n", &got);  // to the end, or a message's line end
        close(pair[0]);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(got.rfind("\377\373\001\377\373\003\377\375\003", 0), 0u) << got;
        for (const char* message : {"roridavo-service.sh", "cannot", "not found"})
            EXPECT_EQ(got.find(message), std::string::npos) << got;
    }
}

// Reads until text comes, answering each question of a line set to
// utf8=auto as a UTF-8 terminal would: three cursor reports, the e acute
// one column wide and the box line one more.
bool seesAsUtf8Terminal(Call& call, const std::string& text, std::string* got) {
    const std::string question = "\x1b[6n\xc3\xa9\x1b[6n\xe2\x94\x80\x1b[6n";
    const std::string answer = "\x1b[5;1R\x1b[5;2R\x1b[5;3R";
    size_t asked = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(callerPatienceMs);
    while (true) {
        size_t at = got->find(question, asked);
        if (at != std::string::npos) {
            if (write(call.caller, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return false;
            asked = at + question.size();
            continue;
        }
        if (got->find(text, asked) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{call.caller, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(call.caller, buffer, sizeof buffer);
        if (n <= 0) return false;
        got->append(buffer, static_cast<size_t>(n));
    }
}

// The Linux example node in service, as the package sets it up: three
// nodes in the state directory and the service script handed a caller's
// connection by inetd or systemd. The caller goes through each entry and
// back to the menu: the shell doors greet by the drop file's name and show
// the date on the same connection, the next menu gets the same DOOR32.SYS
// and its Quit comes back, and Quit ends the call. Each start asks the
// caller's terminal which characters it reads; this one answers as a
// UTF-8 terminal does, and the boxes of the menu screen arrive in UTF-8.
TEST_F(RoridavoRun, TheLinuxExampleNodeInServiceTakesACallerThroughEachDoor) {
    TempDirectory dir("rdv-linux-node");
    for (const char* node : {"node1", "node2", "node3"}) copyLinuxNode(dir.path / "state" / node);
    std::string errors = (dir.path / "errors").string();
    Call call(dir.path.string(), {}, errors, Handover::inetd, serviceScript(dir.path, dir.path / "state"));
    std::string got;
    ASSERT_TRUE(seesAsUtf8Terminal(call, "]? ", &got)) << got << readAll(errors);
    EXPECT_EQ(got.rfind("\377\373\001\377\373\003\377\375\003", 0), 0u) << got;
    EXPECT_NE(got.find("\u2554\u2550\u2550"), std::string::npos) << "no UTF-8 box: " << got;
    const char* door = "Press a key to go on. ";
    struct Step {
        char key;
        const char* sees;
        const char* then;  // what the caller waits for before the next key
    } steps[] = {
        {'a', "Hello, GUEST! This door is a shell script on Linux.", door},
        {' ', "]? ", ""},
        {'b', "It is ", door},
        {' ', "]? ", ""},
        {'c', "Say hello again", "]? "},
        {'a', "Hello, GUEST!", door},
        {' ', "]? ", ""},
        {'q', "RORIDAVO on Linux", "]? "},  // the first menu's screen again
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        got.clear();
        call.press(step.key);
        ASSERT_TRUE(seesAsUtf8Terminal(call, step.sees, &got)) << got << readAll(errors);
        got.erase(0, got.find(step.sees) + strlen(step.sees));
        ASSERT_TRUE(seesAsUtf8Terminal(call, step.then, &got)) << got << readAll(errors);
    }
    call.press('q');
    call.rest();
    EXPECT_EQ(call.exitCode(), 0);
    EXPECT_EQ(readAll(errors), "");
    // The call was the first node's, and left its logs there.
    const fs::path node1 = dir.path / "state/node1";
    EXPECT_NE(readAll(node1 / "CALLERS.TMP").find("executed by RORIDAVO"), std::string::npos);
    EXPECT_NE(readAll(node1 / "roridavo.log").find("GUEST"), std::string::npos) << readAll(node1 / "roridavo.log");
    EXPECT_FALSE(fs::exists(dir.path / "state/node2/roridavo.log"));
}

// The service scripts' check (telnet's and SSH's): the pool as its calls
// meet it, with the drop file the service writes, and no telnet bytes on
// its output. A node that cannot take a call fails it, named.
TEST_F(RoridavoRun, TheServiceScriptChecksItsPoolAsItsCallsMeetIt) {
    for (const char* name : {"roridavo-service.sh", "roridavo-ssh-service.sh"}) {
        SCOPED_TRACE(name);
        TempDirectory dir("rdv-service-check");
        for (const char* node : {"node1", "node2", "node3"}) copyLinuxNode(dir.path / "state" / node);
        std::string script = serviceScript(dir.path, dir.path / "state", name);
        ProgramRun ready = runProgram({"--check"}, dir.path.string(), {}, script);
        EXPECT_EQ(ready.exitCode, 0) << ready.out << ready.err;
        size_t traps = 0;
        for (size_t at = 0; (at = ready.out.find("No traps: a call would work.", at)) != std::string::npos; at++) traps++;
        EXPECT_EQ(traps, 3u) << ready.out;
        EXPECT_NE(ready.out.find("Caller:      GUEST"), std::string::npos) << ready.out;
        // The service's command as written, its \r\n not turned into line ends.
        EXPECT_NE(ready.out.find("printf \"%s\\r\\n\""), std::string::npos) << ready.out;
        EXPECT_EQ((ready.out + ready.err).find('\377'), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path / "state/node1/DOOR32.SYS")) << "the check leaves its drop file behind";

        fs::remove(dir.path / "state/node2/MGDOREXT.MNU");
        ProgramRun broken = runProgram({"--check"}, dir.path.string(), {}, script);
        EXPECT_EQ(broken.exitCode, 1) << broken.out << broken.err;
        EXPECT_NE(broken.out.find("TRAP: the menu file cannot be opened"), std::string::npos) << broken.out;
        EXPECT_NE(broken.out.find("1 of 3 node(s) cannot take a call"), std::string::npos) << broken.out;
    }
}

}  // namespace

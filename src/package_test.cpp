// The Debian package, as tools/make-deb builds it from this tree: its
// control fields and file list, lintian's verdict, what its maintainer
// scripts do (in a scratch root, never on this machine), its systemd units
// as systemd reads them, and the unpacked program serving a caller on a
// socket in the unpacked example node.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/loopback.h"
#include "testing/program_run.h"
#include "testing/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// A shell command's run (its output and status), in dir.
ProgramRun shell(const std::string& command, const std::string& dir = ".", int timeoutSeconds = 60) {
    return runProgram({"-c", command}, dir, {}, "/bin/sh", timeoutSeconds);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A caller on a socket: roridavo-run started in node with the connection
// as standard input and output, as inetd would, and the programs of bin
// first on the path (the doors come back to the menu through it).
struct SocketCaller {
    int caller = -1;
    pid_t pid = -1;
    SocketCaller(const fs::path& node, const fs::path& bin, const fs::path& errors) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(pair[1], 0);
            dup2(pair[1], 1);
            int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            dup2(err, 2);
            if (chdir(node.c_str()) != 0) _exit(126);
            clearProgramSettings();
            setenv("RORIDAVO_CONSOLE", "none", 1);
            setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
            const std::string run = (bin / "roridavo-run").string();
            execl(run.c_str(), run.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pair[1]);
        caller = pair[0];
    }
    ~SocketCaller() {
        if (caller >= 0) close(caller);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Presses key, then waits for text; what came is in got.
    bool press(char key, const std::string& text, std::string* got) {
        got->clear();
        return write(caller, &key, 1) == 1 && readUntil(caller, text, got);
    }
    int exitCode() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(DebianPackage, BuildsInstallsIntoAScratchRootAndServesACaller) {
#ifdef RORIDAVO_SANITIZED
    GTEST_SKIP() << "the package is a Release build of its own, the same in every run: the plain ./test builds it";
#endif
    TempDirectory work("rdv-deb");
    // Built at the lowest priority: the other tests run beside it.
    ProgramRun build = runProgram({"-n", "19", RORIDAVO_SOURCE_DIR "/tools/make-deb", (work.path / "out").string()},
                                  RORIDAVO_SOURCE_DIR, {}, "/usr/bin/nice", 280);
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    std::string arch = shell("dpkg --print-architecture").out;
    arch.erase(arch.find_last_not_of('\n') + 1);
    const fs::path deb = work.path / "out" / ("roridavo_" RORIDAVO_VERSION "_" + arch + ".deb");
    ASSERT_TRUE(fs::exists(deb)) << build.out;

    // The control fields: the project's version, and what a static program
    // needs besides the C library (the service's user comes from sysusers).
    struct Field {
        const char* name;
        const char* value;  // contained in the field
    } fields[] = {
        {"Package", "roridavo"},
        {"Version", RORIDAVO_VERSION},
        {"Architecture", arch.c_str()},
        {"Maintainer", "<"},
        {"Depends", "systemd | systemd-sysusers"},
        {"Built-Using", "glibc (= "},
        {"Description", "door menu"},
    };
    for (const Field& f : fields) {
        std::string value = shell("dpkg-deb -f " + quoted(deb) + " " + f.name).out;
        EXPECT_NE(value.find(f.value), std::string::npos) << f.name << ": " << value;
    }
    EXPECT_EQ(shell("dpkg-deb -f " + quoted(deb) + " Depends").out.find("libc6"), std::string::npos);

    // The file list: programs, manual pages, units, the service's parts and
    // the examples, each where Debian keeps them; nothing that runs of the
    // examples leave behind.
    std::string files = shell("dpkg-deb -c " + quoted(deb)).out;
    for (const char* path :
         {" ./usr/bin/roridavo\n", " ./usr/bin/roridavo-run\n", " ./usr/share/man/man1/roridavo.1.gz\n",
          " ./usr/share/man/man1/roridavo-run.1.gz -> roridavo.1.gz\n", "/systemd/system/roridavo.socket\n",
          "/systemd/system/roridavo@.service\n", " ./usr/libexec/roridavo/roridavo-service.sh\n",
          " ./usr/lib/sysusers.d/roridavo.conf\n", " ./usr/lib/tmpfiles.d/roridavo.conf\n",
          " ./usr/share/roridavo/node/MGDOREXT.MNU\n", " ./usr/share/roridavo/node/doors/hello.sh\n",
          " ./usr/share/doc/roridavo/copyright\n", " ./etc/logrotate.d/roridavo\n", " ./usr/share/doc/roridavo/README.md.gz\n",
          " ./usr/share/doc/roridavo/guide.md.gz\n",
          " ./usr/share/doc/roridavo/example/linux-node/MGDOREXT.MNU\n",
          " ./usr/share/doc/roridavo/example/node1/MGDOREXT.MNU\n", " ./usr/share/doc/roridavo/example/DOOR32.SYS\n"})
        EXPECT_NE(files.find(path), std::string::npos) << path << "\n" << files;
    for (const char* left : {"CALLERS.TMP", "MGDOORS.DAT", "roridavo.log", "node/DOOR32.SYS", ".gitignore"})
        EXPECT_EQ(files.find(left), std::string::npos) << left << "\n" << files;

    // lintian: no errors (the overrides the package carries say why).
    ProgramRun lint = shell("lintian " + quoted(deb), ".", 120);
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out << lint.err;

    // Installed into a scratch root by dpkg, its scripts run there
    // (DPKG_ROOT): the user, three nodes of its own, the socket not enabled.
    if (getuid() != 0) GTEST_SKIP() << "dpkg installs into a scratch root only as root";
    const fs::path root = work.path / "root";
    fs::create_directories(root / "var/lib/dpkg/info");
    fs::create_directories(root / "var/lib/dpkg/updates");
    fs::create_directories(root / "etc");
    std::ofstream(root / "var/lib/dpkg/status");
    const std::string dpkg = "dpkg --root=" + quoted(root) + " --log=" + quoted(work.path / "dpkg.log") +
                             " --force-script-chrootless --force-depends ";
    ProgramRun install = shell(dpkg + "-i " + quoted(deb), ".", 120);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    EXPECT_NE(readAll(root / "etc/passwd").find("roridavo:x:"), std::string::npos) << readAll(root / "etc/passwd");
    struct stat user;
    ASSERT_EQ(stat((root / "var/lib/roridavo").c_str(), &user), 0);
    for (const char* node : {"node1", "node2", "node3"}) {
        struct stat made;
        ASSERT_EQ(stat((root / "var/lib/roridavo" / node / "MGDOREXT.MNU").c_str(), &made), 0) << node;
        EXPECT_NE(made.st_uid, 0u) << node;
        EXPECT_EQ(made.st_uid, user.st_uid) << node;
    }
    EXPECT_FALSE(fs::exists(root / "etc/systemd/system/sockets.target.wants/roridavo.socket"));
    // Installed again, as an upgrade is: a node the sysop has changed stays
    // as it is.
    const fs::path menu = root / "var/lib/roridavo/node1/MGDOREXT.MNU";
    std::ofstream(menu, std::ios::binary) << "Mine,10,,true\r\n";
    ProgramRun again = shell(dpkg + "-i " + quoted(deb), ".", 120);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(readAll(menu), "Mine,10,,true\r\n");

    // logrotate reads its part and finds the nodes' logs (tried as root in
    // the scratch root: the service's user is only there).
    if (fs::exists("/usr/sbin/logrotate")) {
        std::string conf = readAll(root / "etc/logrotate.d/roridavo");
        ASSERT_NE(conf.find("su roridavo roridavo"), std::string::npos) << conf;
        conf.replace(conf.find("su roridavo roridavo"), 20, "su root root");
        const std::string state = "/var/lib/roridavo/", scratch = (root / "var/lib/roridavo/").string();
        for (size_t at = 0; (at = conf.find(state, at)) != std::string::npos; at += scratch.size())
            conf.replace(at, state.size(), scratch);
        std::ofstream(work.path / "logrotate.conf") << conf;
        std::ofstream(root / "var/lib/roridavo/node2/roridavo.log") << "a call\n";
        ProgramRun rotate = shell("/usr/sbin/logrotate -d -s " + quoted(work.path / "logrotate.state") + " " +
                                  quoted(work.path / "logrotate.conf"));
        EXPECT_EQ(rotate.exitCode, 0) << rotate.out << rotate.err;
        EXPECT_EQ((rotate.out + rotate.err).find("error:"), std::string::npos) << rotate.out << rotate.err;
        EXPECT_NE((rotate.out + rotate.err).find("considering log " + (root / "var/lib/roridavo/node2/roridavo.log").string()),
                  std::string::npos) << rotate.out << rotate.err;
    }

    // systemd reads the units without an error: the commands and the
    // manual page they name are the package's.
    fs::path units = fs::exists(root / "lib/systemd/system/roridavo.socket") ? root / "lib/systemd/system"
                                                                             : root / "usr/lib/systemd/system";
    ProgramRun verify = shell("cp -rn /lib/systemd/system/. " + quoted(units) + " && MANPATH=" +
                              quoted(root / "usr/share/man") + " systemd-analyze --root=" + quoted(root) +
                              " verify roridavo.socket roridavo@.service");
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;

    // The unpacked program and roridavo-run in a copy of the unpacked node,
    // for a caller whose BBS hands over the connection in DOOR32.SYS.
    const fs::path node = work.path / "node";
    fs::copy(root / "usr/share/roridavo/node", node, fs::copy_options::recursive);
    std::ofstream(node / "DOOR32.SYS", std::ios::binary)
        << "2\r\n0\r\n38400\r\nTEST BBS\r\n7\r\nAnn Smith\r\nann\r\n10\r\n30\r\n1\r\n1\r\n";
    {
        const fs::path errors = work.path / "errors";
        SocketCaller call(node, root / "usr/bin", errors);
        std::string got;
        ASSERT_TRUE(readUntil(call.caller, "]? ", &got)) << got << readAll(errors);
        ASSERT_TRUE(call.press('a', "Hello, Ann Smith!", &got)) << got << readAll(errors);
        ASSERT_TRUE(call.press(' ', "]? ", &got)) << got << readAll(errors);
        EXPECT_FALSE(call.press('q', "the end of the call: nothing more", &got)) << got;  // read to the end
        EXPECT_EQ(call.exitCode(), 0) << readAll(errors);
        EXPECT_EQ(readAll(errors), "");
    }

    // Removed, the nodes and their logs stay; purged, they go.
    fs::path log = root / "var/lib/roridavo/node1/CALLERS.TMP";
    std::ofstream(log) << "a call\r\n";
    ProgramRun remove = shell(dpkg + "-r roridavo", ".", 120);
    EXPECT_EQ(remove.exitCode, 0) << remove.out << remove.err;
    EXPECT_FALSE(fs::exists(root / "usr/bin/roridavo"));
    EXPECT_TRUE(fs::exists(log));
    ProgramRun purge = shell(dpkg + "-P roridavo", ".", 120);
    EXPECT_EQ(purge.exitCode, 0) << purge.out << purge.err;
    EXPECT_FALSE(fs::exists(root / "var/lib/roridavo"));
}

}  // namespace

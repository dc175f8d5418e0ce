// The DOS file services on the host file system: where DOS names land
// (drives, case, separators), what DOS refuses that Linux would allow (also
// as root), the find-first masks, the handle table, and appends from many
// processes under the whole-file lock, and reading ahead of small reads.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/dos_paths.h"
#include "platform/dos/host_path.h"
#include "platform/dos/kept_names.h"
#include "platform/dos/screen.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/testing/node_race.h"

namespace fs = std::filesystem;

namespace {

// Runs body in a forked child (for tests that change descriptors or
// limits) and passes when the child's checks all passed.
bool passesInChild(const std::function<void()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A temporary tree, its own working directory and drive map; everything is
// put back afterwards.
class DosFiles : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        char pattern[] = "/tmp/rdvdos.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        root = realpath(pattern, real);
        oldCwd = fs::current_path();
        if (const char* d = std::getenv("RORIDAVO_DRIVES")) oldDrives = d, hadDrives = true;
    }

    void TearDown() override {
        keptNamesTurnOff();
        if (!cache.empty()) {
            fs::remove_all(cache);
            if (hadCache) setenv("CACHE_DIRECTORY", oldCache.c_str(), 1);
            else unsetenv("CACHE_DIRECTORY");
        }
        fs::current_path(oldCwd);
        if (hadDrives) setenv("RORIDAVO_DRIVES", oldDrives.c_str(), 1);
        else unsetenv("RORIDAVO_DRIVES");
        dosResetDriveMap();
        fs::remove_all(root);
    }

    std::string at(const std::string& rel) const { return rel.empty() ? root : root + "/" + rel; }

    void put(const std::string& rel, const std::string& contents) {
        fs::create_directories(fs::path(at(rel)).parent_path());
        std::ofstream(at(rel), std::ios::binary) << contents;
    }

    std::string contents(const std::string& rel) const {
        std::ifstream in(at(rel), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    void drives(const std::string& map) {
        setenv("RORIDAVO_DRIVES", map.c_str(), 1);
        dosResetDriveMap();
    }

    // Reads a whole file through the DOS services.
    static std::string readAll(uint16_t handle) {
        std::string out;
        char buf[100];
        uint16_t n;
        while (dosRead(handle, buf, sizeof buf, &n) == dosOk && n > 0) out.append(buf, n);
        return out;
    }

    // Waits until the last change of dir is in an earlier tick of the file
    // system's clock than now, so that a listing read now is kept.
    static void letChangeAge(const std::string& dir) {
        struct stat st;
        stat(dir.c_str(), &st);
        timespec now;
        // A file system with whole-second times wants two seconds.
        int64_t wantNs = (static_cast<int64_t>(st.st_ctim.tv_sec) + (st.st_ctim.tv_nsec ? 0 : 2)) * 1000000000 +
                         st.st_ctim.tv_nsec;
        do {
            usleep(1000);
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
        } while (static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec <= wantNs);
    }

    // Lookups' answers kept across runs, for directories of any size, in a
    // cache directory of the case's own (cache/kept, made by the first run
    // that keeps any).
    std::string cache;
    void keepAnswersAcrossRuns() {
        char pattern[] = "/tmp/rdvcache.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        cache = pattern;
        if (const char* c = std::getenv("CACHE_DIRECTORY")) oldCache = c, hadCache = true;
        setenv("CACHE_DIRECTORY", (cache + "/kept").c_str(), 1);
        keptNamesTurnOn(0);
    }
    // The end of this run and the start of the next: what this run found is
    // saved, and the next one starts with nothing in memory.
    static void newRun() {
        keptNamesSave();
        forgetListings();
    }

private:
    fs::path oldCwd;
    std::string oldDrives, oldCache;
    bool hadDrives = false, hadCache = false;
};

struct PathCase {
    const char* dosPath;
    const char* host;  // below the tree; nullptr when path not found (3)
};

TEST_F(DosFiles, DosPathsLandOnTheMappedHostDirectories) {
    put("c/Node1/MGDOORS.DAT", "");
    put("d/Files/A.TXT", "");
    fs::create_directories(at("c/sub/deep"));
    fs::create_directory_symlink(at("c/sub"), at("c/Linked"));  // a directory through a link
    fs::create_symlink(at("c/Node1/MGDOORS.DAT"), at("c/FileLink"));
    drives("C=" + at("c") + ";d=" + at("d") + "/;E=" + at("c/sub"));
    fs::current_path(at("c/Node1"));
    const PathCase cases[] = {
        {"C:\\LINKED\\DEEP\\X", "c/Linked/deep/X"},
        {"C:\\linked\\deep\\X", "c/Linked/deep/X"},
        {"C:/Linked/deep/X", "c/Linked/deep/X"},
        {"C:\\FILELINK\\X", nullptr},
        {"MGDOORS.DAT", "c/Node1/MGDOORS.DAT"},
        {"mgdoors.dat", "c/Node1/MGDOORS.DAT"},
        {"..\\NODE1\\MgDoors.Dat", "c/Node1/MGDOORS.DAT"},
        {"C:\\node1/mgdoors.dat", "c/Node1/MGDOORS.DAT"},
        {"c:/NODE1\\\\NEW.TXT", "c/Node1/NEW.TXT"},
        {"\\NODE1\\NEW.TXT", "c/Node1/NEW.TXT"},
        {"C:NEW.TXT", "c/Node1/NEW.TXT"},
        {"D:NEW.TXT", "d/NEW.TXT"},
        {"D:\\FILES\\a.txt", "d/Files/A.TXT"},
        {"E:\\DEEP\\X", "c/sub/deep/X"},
        {"F:\\X", nullptr},
        {"C:\\NOPE\\X", nullptr},
        {"C:\\NODE1\\MGDOORS.DAT\\X", nullptr},
        {"C:\\NODE1\\", nullptr},
        {"", nullptr},
    };
    for (const PathCase& c : cases) {
        std::string host;
        uint16_t result = dosHostPath(c.dosPath, &host);
        if (c.host) {
            EXPECT_EQ(result, dosOk) << c.dosPath;
            EXPECT_EQ(host, at(c.host)) << c.dosPath;
        } else {
            EXPECT_EQ(result, dosErrPathNotFound) << c.dosPath;
        }
    }
    // A path that starts with '/' is the host's own.
    std::string host;
    EXPECT_EQ(dosHostPath((root + "/D/files\\A.TXT").c_str(), &host), dosOk);
    EXPECT_EQ(host, at("d/Files/A.TXT"));
}

struct DirectoryCase {
    const char* cwd;
    uint8_t drive;        // 19h
    const char* full;     // dosFullCurrentDirectory, below the tree when it starts with '/'
    uint16_t ownResult;   // 47h of the current drive
    const char* own;
};

TEST_F(DosFiles, TheCurrentDirectoryIsShownUnderTheDriveWithTheLongestRoot) {
    fs::create_directories(at("c/Node1"));
    fs::create_directories(at("c/sub/deep"));
    fs::create_directories(at("d"));
    fs::create_directories(at("dx"));
    drives("C=" + at("c") + ";D=" + at("d") + ";E=" + at("c/sub"));
    const DirectoryCase cases[] = {
        {"c/Node1", 2, "C:\\Node1", dosOk, "Node1"},
        {"c", 2, "C:\\", dosOk, ""},
        {"c/sub/deep", 4, "E:\\deep", dosOk, "deep"},
        {"dx", 2, "/dx", dosErrInvalidDrive, ""},  // D's root is no prefix of dx
    };
    for (const DirectoryCase& c : cases) {
        fs::current_path(at(c.cwd));
        char full[256], own[64];
        dosFullCurrentDirectory(full);
        EXPECT_EQ(dosCurrentDrive(), c.drive) << c.cwd;
        EXPECT_EQ(full, c.full[0] == '/' ? root + c.full : c.full) << c.cwd;
        EXPECT_EQ(dosCurrentDirectory(0, own), c.ownResult) << c.cwd;
        EXPECT_STREQ(own, c.own) << c.cwd;
    }
    char own[64];
    EXPECT_EQ(dosCurrentDirectory(3, own), dosOk);  // another drive stands at its root
    EXPECT_STREQ(own, "");
    EXPECT_EQ(dosCurrentDirectory(6, own), dosErrInvalidDrive);

    // Without a map, C: is the host's root.
    unsetenv("RORIDAVO_DRIVES");
    dosResetDriveMap();
    fs::current_path(at("c/Node1"));
    std::string expected = "C:" + at("c/Node1");
    std::replace(expected.begin(), expected.end(), '/', '\\');
    char full[256];
    dosFullCurrentDirectory(full);
    EXPECT_EQ(full, expected);
    std::string host;
    EXPECT_EQ(dosHostPath((expected + "\\X").c_str(), &host), dosOk);
    EXPECT_EQ(host, at("c/Node1/X"));
}

TEST_F(DosFiles, NamesMatchInAnyCaseButAnExactMatchWins) {
    put("Menu.MNU", "mixed");
    put("MENU.MNU", "upper");
    put("Sub/log.txt", "old log");
    fs::current_path(root);
    struct Case {
        const char* name;
        const char* read;
    } cases[] = {{"Menu.MNU", "mixed"}, {"MENU.MNU", "upper"}, {"menu.mnu", "upper"}, {"SUB\\LOG.TXT", "old log"}};
    for (const Case& c : cases) {
        uint16_t h;
        ASSERT_EQ(dosOpen(c.name, dosAccessRead, &h), dosOk) << c.name;
        EXPECT_EQ(readAll(h), c.read) << c.name;
        dosClose(h);
    }

    // A new file takes the name as the program gives it, in the directory
    // as it was matched; an existing one in another case is emptied, since
    // to DOS it is the same name.
    uint16_t h;
    ASSERT_EQ(dosCreate("sub\\NewFile.Txt", 0, &h), dosOk);
    dosClose(h);
    ASSERT_EQ(dosCreate("SUB\\LOG.TXT", 0, &h), dosOk);
    dosClose(h);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(at("Sub"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"NewFile.Txt", "log.txt"}));
    EXPECT_EQ(contents("Sub/log.txt"), "");
}

// A name not there letter for letter is looked up in a listing of its
// directory that one read made and later lookups share. Every change to
// the directory, by anyone, must still show at the next lookup: each step
// first lets the directory's last change fall behind the file system's
// clock (a listing is kept only then), looks a name up so that the listing
// is kept, makes its change, and looks again.
// Within one run the listing read for one lookup serves the next; across
// runs the answers kept in the cache do (the directory is not read again
// while it is unchanged). Either way a lookup after any change answers as a
// fresh read would.
TEST_F(DosFiles, NamesLookedUpInAKeptListingFollowEveryChange) {
    auto found = [](const char* name) {
        DosFindResult r;
        return dosFindFirst(name, dosAttrDirectory, &r) == dosOk ? std::string(r.name) : std::string("-");
    };
    for (bool acrossRuns : {false, true}) {
        SCOPED_TRACE(acrossRuns ? "across runs" : "in one run");
        if (acrossRuns) keepAnswersAcrossRuns();
        std::string node = acrossRuns ? "across" : "within";
        auto in = [&](const std::string& name) { return node + "/" + name; };
        put(in("Alpha.txt"), "a");
        put(in("beta.TXT"), "b");
        put(in("Sub/x"), "");
        fs::current_path(at(node));
        struct Step {
            const char* what;
            std::function<void()> change;
            const char* name;
            const char* before;  // found as, before the change
            const char* foundAs;
        } steps[] = {
            {"made behind its back", [&] { put(in("Gamma.Txt"), "g"); }, "GAMMA.TXT", "-", "Gamma.Txt"},
            {"removed", [&] { fs::remove(at(in("Alpha.txt"))); }, "ALPHA.TXT", "Alpha.txt", "-"},
            {"renamed to another case", [&] { fs::rename(at(in("beta.TXT")), at(in("Beta.txt"))); }, "BETA.TXT",
             "beta.TXT", "Beta.txt"},
            {"a directory made", [&] { fs::create_directory(at(in("Logs"))); }, "LOGS", "-", "Logs"},
            {"made by the program", [] {
                 uint16_t h;
                 ASSERT_EQ(dosCreate("delta.TXT", 0, &h), dosOk);
                 dosClose(h);
             },
             "DELTA.txt", "-", "delta.TXT"},
            {"made at once after another change", [&] {
                 put(in("Eps.txt"), "e");
                 EXPECT_EQ(found("EPS.TXT"), "Eps.txt");
                 if (acrossRuns) newRun();
                 put(in("Zeta.txt"), "z");
             },
             "ZETA.TXT", "-", "Zeta.txt"},
        };
        for (const Step& step : steps) {
            letChangeAge(at(node));
            EXPECT_EQ(found("SUB"), "Sub") << step.what;
            EXPECT_EQ(found(step.name), step.before) << step.what;
            if (acrossRuns) {
                newRun();
                uint64_t reads = dosDirectoryReads;
                EXPECT_EQ(found("SUB"), "Sub") << step.what;
                EXPECT_EQ(found(step.name), step.before) << step.what;
                EXPECT_EQ(dosDirectoryReads, reads) << step.what << ": the kept answers were not taken";
            }
            step.change();
            EXPECT_EQ(found(step.name), step.foundAs) << step.what;
            if (acrossRuns) {
                newRun();
                EXPECT_EQ(found(step.name), step.foundAs) << step.what << ", in the next run";
            }
        }
    }
}

// A cache that cannot be trusted or used is passed over: the run reads the
// directory, as it does without one, and answers as that read does.
TEST_F(DosFiles, ACacheThatCannotBeTrustedOrUsedIsPassedOver) {
    put("node/Alpha.txt", "a");
    fs::current_path(at("node"));
    letChangeAge(at("node"));
    keepAnswersAcrossRuns();
    const std::string kept = cache + "/kept";
    auto keptFile = [&] {
        for (const auto& e : fs::directory_iterator(kept)) return e.path().string();
        return std::string();
    };
    auto answers = [] {
        std::string a, b;
        EXPECT_EQ(dosHostPath("ALPHA.TXT", &a), dosOk);
        EXPECT_EQ(dosHostPath("BETA.TXT", &b), dosOk);
        return fs::path(a).filename().string() + " " + fs::path(b).filename().string();
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;  // done once a run has kept its answers
        bool asRoot;                  // only a run as root can do it
    } cases[] = {
        {"the file a symbolic link",
         [&] {
             std::string file = keptFile();
             fs::rename(file, cache + "/elsewhere");
             fs::create_symlink(cache + "/elsewhere", file);
         }},
        {"the file writable by its group", [&] { chmod(keptFile().c_str(), 0620); }},
        {"the file writable by others", [&] { chmod(keptFile().c_str(), 0602); }},
        {"the file another user's", [&] { ASSERT_EQ(chown(keptFile().c_str(), 65534, 65534), 0); }, true},
        {"the file cut short", [&] { fs::resize_file(keptFile(), fs::file_size(keptFile()) - 1); }},
        {"the file emptied", [&] { fs::resize_file(keptFile(), 0); }},
        {"a byte of the file changed (the first answer's kind, to a directory's)",
         [&] {
             std::fstream f(keptFile(), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(97);
             f.put(DT_DIR);
         }},
        {"the file's place taken by a directory (no write can go there)",
         [&] {
             std::string file = keptFile();
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"the directory writable by its group", [&] { chmod(kept.c_str(), 0770); }},
        {"the directory a symbolic link",
         [&] {
             fs::create_directory_symlink(kept, cache + "/link");
             setenv("CACHE_DIRECTORY", (cache + "/link").c_str(), 1);
         }},
        {"the directory one that cannot be made",
         [&] { setenv("CACHE_DIRECTORY", (at("node/Alpha.txt") + "/kept").c_str(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asRoot && geteuid() != 0) continue;
        for (const char* stale : {"elsewhere", "link", "kept"}) fs::remove_all(cache + "/" + stale);
        setenv("CACHE_DIRECTORY", kept.c_str(), 1);
        newRun();
        EXPECT_EQ(answers(), "Alpha.txt BETA.TXT");
        newRun();
        uint64_t reads = dosDirectoryReads;
        EXPECT_EQ(answers(), "Alpha.txt BETA.TXT");
        ASSERT_EQ(dosDirectoryReads, reads) << "no answers were kept to spoil";
        newRun();
        c.spoil();
        EXPECT_EQ(answers(), "Alpha.txt BETA.TXT");
        EXPECT_EQ(dosDirectoryReads, reads + 1) << "the cache was not passed over";
        chmod(kept.c_str(), 0700);
    }

    // A run as root with another user's HOME makes no cache there, which
    // that user could not remove.
    if (geteuid() != 0) return;
    std::string home = cache + "/home";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    std::string oldXdg = xdg ? xdg : "";
    unsetenv("CACHE_DIRECTORY");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", home.c_str(), 1);
    newRun();
    EXPECT_EQ(answers(), "Alpha.txt BETA.TXT");
    newRun();
    EXPECT_FALSE(fs::exists(home + "/.cache")) << "made in another user's home";
    setenv("HOME", oldHome.c_str(), 1);
    if (xdg) setenv("XDG_CACHE_HOME", oldXdg.c_str(), 1);
}

// Answers are kept only for a directory big enough that reading it costs
// more, and only on the file systems whose directory times this kernel sets
// itself; any other directory is read at each run, as without a cache.
TEST_F(DosFiles, OnlyBigDirectoriesOnLocalFileSystemsHaveAnswersKept) {
    struct Case {
        const char* what;
        uint32_t type;  // statfs f_type
        bool trusted;
    } cases[] = {
        {"ext2, ext3, ext4", 0xEF53, true}, {"xfs", 0x58465342, true},      {"btrfs", 0x9123683E, true},
        {"tmpfs", 0x01021994, true},        {"f2fs", 0xF2F52010, true},     {"NFS", 0x6969, false},
        {"SMB", 0x517B, false},             {"CIFS", 0xFF534D42, false},    {"SMB2", 0xFE534D42, false},
        {"FUSE", 0x65735546, false},        {"overlay", 0x794C7630, false}, {"proc", 0x9FA0, false},
        {"unknown", 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(keptNamesTrustsFileSystem(c.type), c.trusted) << c.what;

    keepAnswersAcrossRuns();
    keptNamesTurnOn();  // the host machine's size
    put("small/Alpha.txt", "a");
    letChangeAge(at("small"));
    fs::current_path(at("small"));
    std::string host;
    ASSERT_EQ(dosHostPath("ALPHA.TXT", &host), dosOk);
    EXPECT_EQ(host, at("small/Alpha.txt"));
    newRun();
    EXPECT_FALSE(fs::exists(cache + "/kept")) << "answers kept for a small directory";

    // /proc is on a file system of the others: its names are read again by
    // the next run.
    keptNamesTurnOn(0);
    letChangeAge("/");
    ASSERT_EQ(dosHostPath("/PROC/VERSION", &host), dosOk);
    EXPECT_EQ(host, "/proc/version");
    newRun();
    struct statfs root;
    ASSERT_EQ(statfs("/", &root), 0);
    uint64_t reads = dosDirectoryReads;
    ASSERT_EQ(dosHostPath("/PROC/VERSION", &host), dosOk);
    EXPECT_EQ(host, "/proc/version");
    EXPECT_EQ(dosDirectoryReads, reads + (keptNamesTrustsFileSystem(static_cast<uint32_t>(root.f_type)) ? 1 : 2));
}

TEST_F(DosFiles, ReadOnlyFilesAndDirectoriesAreRefusedAsDosRefusesThem) {
    put("RO.TXT", "kept");
    chmod(at("RO.TXT").c_str(), 0444);
    fs::create_directories(at("DIR"));
    fs::current_path(root);
    struct Case {
        const char* name;
        uint8_t mode;
        uint16_t result;
    } cases[] = {
        {"RO.TXT", dosAccessRead | dosShareDenyNone, dosOk},
        {"RO.TXT", dosAccessWrite, dosErrAccessDenied},
        {"RO.TXT", dosAccessReadWrite | dosShareDenyNone, dosErrAccessDenied},
        {"DIR", dosAccessRead, dosErrAccessDenied},
        {"DIR", dosAccessReadWrite, dosErrAccessDenied},
        {"MISSING.TXT", dosAccessRead, dosErrFileNotFound},
        {"NODIR\\X.TXT", dosAccessRead, dosErrPathNotFound},
        {"RO.TXT", 0x03, dosErrInvalidAccess},
        {"RO.TXT", 0x50, dosErrInvalidAccess},
    };
    for (const Case& c : cases) {
        uint16_t h;
        EXPECT_EQ(dosOpen(c.name, c.mode, &h), c.result) << c.name << " mode " << int(c.mode);
        if (c.result == dosOk) {
            EXPECT_EQ(readAll(h), "kept");
            dosClose(h);
        } else {
            EXPECT_EQ(h, dosNoHandle);
        }
    }
    uint16_t h;
    EXPECT_EQ(dosCreate("RO.TXT", 0, &h), dosErrAccessDenied);
    EXPECT_EQ(dosCreate("DIR", 0, &h), dosErrAccessDenied);
    EXPECT_EQ(contents("RO.TXT"), "kept");

    // Created read-only: the new handle may write, later write opens may not.
    ASSERT_EQ(dosCreate("NEWRO.TXT", dosAttrReadOnly, &h), dosOk);
    uint16_t n;
    EXPECT_EQ(dosWrite(h, "abc", 3, &n), dosOk);
    dosClose(h);
    struct stat st;
    ASSERT_EQ(stat(at("NEWRO.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(dosOpen("NEWRO.TXT", dosAccessReadWrite, &h), dosErrAccessDenied);
}

TEST_F(DosFiles, FindFirstSelectsAsDosDoes) {
    put("DATA.BIN", std::string(300, 'x'));
    put("RO.TXT", "r");
    chmod(at("RO.TXT").c_str(), 0444);
    fs::create_directories(at("Sub"));
    // Sparse, so it costs no disk: larger than 32 bits can hold.
    put("HUGE.DAT", "");
    ASSERT_EQ(truncate(at("HUGE.DAT").c_str(), 5LL << 30), 0);
    fs::current_path(root);
    struct Case {
        const char* name;
        uint8_t mask;
        uint16_t result;
        uint8_t attributes;
        uint32_t size;
        const char* found;
    } cases[] = {
        {"data.bin", 0x00, dosOk, dosAttrArchive, 300, "DATA.BIN"},
        {"DATA.BIN", 0x3F, dosOk, dosAttrArchive, 300, "DATA.BIN"},
        {"RO.TXT", 0x00, dosOk, dosAttrArchive | dosAttrReadOnly, 1, "RO.TXT"},
        {"SUB", 0x20, dosErrFileNotFound, 0, 0, ""},
        {"SUB", 0x3F, dosOk, dosAttrDirectory, 0, "Sub"},
        {"SUB", 0x10, dosOk, dosAttrDirectory, 0, "Sub"},
        {"HUGE.DAT", 0x20, dosOk, dosAttrArchive, 0xFFFFFFFFu, "HUGE.DAT"},
        {"NONE.TXT", 0x3F, dosErrFileNotFound, 0, 0, ""},
        {"NODIR\\X.TXT", 0x3F, dosErrPathNotFound, 0, 0, ""},
        {"*.TXT", 0x3F, dosErrNoMoreFiles, 0, 0, ""},
    };
    for (const Case& c : cases) {
        DosFindResult f;
        EXPECT_EQ(dosFindFirst(c.name, c.mask, &f), c.result) << c.name << " mask " << int(c.mask);
        EXPECT_EQ(f.attributes, c.attributes) << c.name;
        EXPECT_EQ(f.size, c.size) << c.name;
        EXPECT_STREQ(f.name, c.found) << c.name;
    }
}

TEST_F(DosFiles, ReadWriteAndSeekWorkOnTheFilePointer) {
    fs::current_path(root);
    uint16_t h, n;
    uint32_t pos;
    ASSERT_EQ(dosCreate("F.TXT", 0, &h), dosOk);
    EXPECT_EQ(dosWrite(h, "hello world", 11, &n), dosOk);
    EXPECT_EQ(n, 11);
    EXPECT_EQ(dosSeek(h, 0, 0, &pos), dosOk);
    char buf[16] = {};
    EXPECT_EQ(dosRead(h, buf, 5, &n), dosOk);
    EXPECT_EQ(std::string(buf, n), "hello");
    EXPECT_EQ(dosSeek(h, 1, 1, &pos), dosOk);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(dosSeek(h, 2, -5, &pos), dosOk);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(dosRead(h, buf, sizeof buf, &n), dosOk);
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_EQ(dosRead(h, buf, sizeof buf, &n), dosOk);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(dosSeek(h, 3, 0, &pos), dosErrInvalidFunction);
    // Writing no bytes cuts the file at the pointer, as on DOS.
    EXPECT_EQ(dosSeek(h, 0, 5, &pos), dosOk);
    EXPECT_EQ(dosWrite(h, "", 0, &n), dosOk);
    EXPECT_EQ(dosClose(h), dosOk);
    EXPECT_EQ(contents("F.TXT"), "hello");
    // Create empties an existing file.
    ASSERT_EQ(dosCreate("f.txt", 0, &h), dosOk);
    EXPECT_EQ(dosClose(h), dosOk);
    EXPECT_EQ(contents("F.TXT"), "");
}

// The host reads ahead of a program's small reads; what the program sees
// must be what it would see without that. Two handles on one file and a
// writer outside the DOS services run a pseudo-random program of reads of
// every size, seeks, writes, cuts and locks against a model of the file.
TEST_F(DosFiles, ReadingAheadChangesNothingTheProgramSees) {
    fs::current_path(root);
    std::string model;
    for (int i = 0; i < 20000; i++) model += static_cast<char>('a' + i * 7 % 26);
    put("BIG.DAT", model);
    uint16_t h[2];
    ASSERT_EQ(dosOpen("BIG.DAT", 2, &h[0]), dosOk);
    ASSERT_EQ(dosOpen("BIG.DAT", 2, &h[1]), dosOk);
    size_t pos[2] = {0, 0};
    uint32_t seed = 99;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) % n;
    };
    static const uint16_t sizes[] = {1, 7, 128, 128, 128, 300, 9000};
    for (int step = 0; step < 3000; step++) {
        SCOPED_TRACE(step);
        int k = static_cast<int>(next(2));
        uint32_t what = next(10), where = 0;
        uint16_t n = 0;
        if (what < 5) {
            char buffer[9000];
            uint16_t size = sizes[next(7)];
            ASSERT_EQ(dosRead(h[k], buffer, size, &n), dosOk);
            size_t expected = pos[k] >= model.size() ? 0 : std::min<size_t>(size, model.size() - pos[k]);
            ASSERT_EQ(n, expected);
            ASSERT_EQ(std::string(buffer, n), n ? model.substr(pos[k], n) : std::string());
            pos[k] += n;
        } else if (what == 5) {
            uint32_t to = next(static_cast<uint32_t>(model.size()) + 1);
            ASSERT_EQ(dosSeek(h[k], 0, static_cast<int32_t>(to), &where), dosOk);
            pos[k] = to;
        } else if (what == 6) {
            bool fromEnd = next(2);
            size_t from = fromEnd ? model.size() : pos[k];
            int32_t back = -static_cast<int32_t>(next(static_cast<uint32_t>(std::min<size_t>(from, 500)) + 1));
            ASSERT_EQ(dosSeek(h[k], fromEnd ? 2 : 1, back, &where), dosOk);
            pos[k] = from + back;
            ASSERT_EQ(where, pos[k]);
        } else if (what == 7) {
            std::string text(1 + next(20), static_cast<char>('A' + next(26)));
            if (pos[k] > model.size()) pos[k] = model.size();
            ASSERT_EQ(dosSeek(h[k], 0, static_cast<int32_t>(pos[k]), &where), dosOk);
            ASSERT_EQ(dosWrite(h[k], text.data(), static_cast<uint16_t>(text.size()), &n), dosOk);
            model.replace(pos[k], std::min(text.size(), model.size() - pos[k]), text);
            pos[k] += text.size();
        } else if (what == 8) {
            std::string more(1 + next(300), static_cast<char>('0' + next(10)));
            std::ofstream(at("BIG.DAT"), std::ios::binary | std::ios::app) << more;  // another program appends
            model += more;
        } else if (next(4) == 0) {
            if (pos[k] > model.size()) pos[k] = model.size();
            ASSERT_EQ(dosSeek(h[k], 0, static_cast<int32_t>(pos[k]), &where), dosOk);
            ASSERT_EQ(dosWrite(h[k], "", 0, &n), dosOk);  // a cut at the pointer
            model.resize(pos[k]);
        } else {
            ASSERT_EQ(dosLockWholeFile(h[k]), dosOk);
            ASSERT_EQ(dosSeek(h[k], 1, 0, &where), dosOk);
            ASSERT_EQ(where, pos[k]);
            ASSERT_EQ(dosClose(h[k]), dosOk);  // the lock goes with the close
            ASSERT_EQ(dosOpen("BIG.DAT", 2, &h[k]), dosOk);
            ASSERT_EQ(dosSeek(h[k], 0, static_cast<int32_t>(pos[k]), &where), dosOk);
        }
    }
    for (uint16_t handle : h) EXPECT_EQ(dosClose(handle), dosOk);
    EXPECT_EQ(contents("BIG.DAT"), model);
}

TEST_F(DosFiles, HandlesAreNeverTheStandardDevicesWhateverHostDescriptorsAreFree) {
    put("A.TXT", "a");
    fs::current_path(root);
    EXPECT_TRUE(passesInChild([] {
        // First with host descriptors 3 and 4 free, then with them taken.
        for (bool taken : {false, true}) {
            close(3);
            close(4);
            if (taken) {
                int fd = open("/dev/null", O_RDONLY);  // the lowest free: 3
                dup2(fd, 4);
            }
            uint16_t h[3];
            for (uint16_t& handle : h) {
                ASSERT_EQ(dosOpen("A.TXT", dosAccessRead, &handle), dosOk);
                EXPECT_GE(handle, dosFirstFileHandle);
            }
            EXPECT_NE(h[0], h[1]);
            EXPECT_EQ(readAll(h[2]), "a");
            // Closing a standard handle succeeds and leaves the host's alone.
            for (uint16_t device = 0; device < dosFirstFileHandle; device++) EXPECT_EQ(dosClose(device), dosOk);
            if (taken) {
                EXPECT_NE(fcntl(3, F_GETFD), -1);
            }
            for (uint16_t handle : h) EXPECT_EQ(dosClose(handle), dosOk);
            EXPECT_EQ(dosClose(h[0]), dosErrInvalidHandle);
        }
    }));
}

TEST_F(DosFiles, TheHandleTableHoldsThirtyFilesAndUnknownHandlesAreRefused) {
    put("A.TXT", "a");
    fs::current_path(root);
    std::vector<uint16_t> open;
    uint16_t h;
    while (dosOpen("A.TXT", dosAccessRead, &h) == dosOk) open.push_back(h);
    EXPECT_EQ(open.size(), 30u);
    EXPECT_EQ(*std::min_element(open.begin(), open.end()), 5);
    EXPECT_EQ(*std::max_element(open.begin(), open.end()), 34);
    EXPECT_EQ(dosOpen("A.TXT", dosAccessRead, &h), dosErrTooManyOpenFiles);
    EXPECT_EQ(dosCreate("B.TXT", 0, &h), dosErrTooManyOpenFiles);
    EXPECT_FALSE(fs::exists(at("B.TXT")));
    EXPECT_EQ(dosClose(open[7]), dosOk);
    EXPECT_EQ(dosOpen("A.TXT", dosAccessRead, &h), dosOk);
    EXPECT_EQ(h, open[7]);
    for (uint16_t handle : open) dosClose(handle);

    char buf[4];
    uint16_t n;
    uint32_t pos;
    for (uint16_t unknown : {uint16_t(7), uint16_t(35), uint16_t(0xFFFF)}) {
        EXPECT_EQ(dosRead(unknown, buf, 4, &n), dosErrInvalidHandle);
        EXPECT_EQ(dosWrite(unknown, buf, 4, &n), dosErrInvalidHandle);
        EXPECT_EQ(dosSeek(unknown, 0, 0, &pos), dosErrInvalidHandle);
        EXPECT_EQ(dosLockWholeFile(unknown), dosErrInvalidHandle);
        EXPECT_EQ(dosClose(unknown), dosErrInvalidHandle);
    }

    // The host running out of descriptors first is the same error.
    EXPECT_TRUE(passesInChild([] {
        rlimit few{12, 12};
        setrlimit(RLIMIT_NOFILE, &few);
        uint16_t handle, result;
        while ((result = dosOpen("A.TXT", dosAccessRead, &handle)) == dosOk) {
        }
        EXPECT_EQ(result, dosErrTooManyOpenFiles);
    }));
}

// Appends one line the way every node's logger does: open, lock, seek to
// the end, write (in two parts, to give a missing lock a chance to show).
void appendLine(const std::string& path, const std::string& text) {
    std::string line = text + "\r\n";
    uint16_t h, n;
    uint32_t pos;
    ASSERT_EQ(dosOpen(path.c_str(), dosAccessReadWrite | dosShareDenyNone, &h), dosOk);
    ASSERT_EQ(dosLockWholeFile(h), dosOk);
    dosSeek(h, 2, 0, &pos);
    size_t half = line.size() / 2;
    dosWrite(h, line.data(), static_cast<uint16_t>(half), &n);
    dosWrite(h, line.data() + half, static_cast<uint16_t>(line.size() - half), &n);
    dosClose(h);
}

TEST_F(DosFiles, AppendsFromManyProcessesUnderTheLockLoseAndTearNoLine) {
    constexpr int processes = 8, lines = 150;
    put("LOG.TXT", "");
    EXPECT_TRUE(appendInProcesses(at("LOG.TXT"), processes, lines, appendLine));
    EXPECT_EQ(dosTextLines(contents("LOG.TXT")), stressLines(processes, lines));
}

}  // namespace

namespace {

// The program's own log: a text too long for one line is cut, but the line
// still ends, so the next event is a line of its own.
TEST_F(DosFiles, TheProgramLogCutsATextTooLongButKeepsItsLinesApart) {
    ASSERT_TRUE(passesInChild([&] {
        setenv("RORIDAVO_LOG", at("door.log").c_str(), 1);
        programLog(std::string(2000, 'x').c_str());
        programLog("the next event");
        std::string log = contents("door.log");
        size_t first = log.find('\n');
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("xxxx\n"), std::string::npos);
        EXPECT_NE(log.find(": the next event\n", first), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    }));
}

}  // namespace

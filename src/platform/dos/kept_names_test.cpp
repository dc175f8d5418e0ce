// Lookups' answers kept across runs: a cache that cannot be trusted is
// passed over, and only big directories on local file systems are kept.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos_paths.h"
#include "platform/dos/kept_names.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "platform/testing/dos_files_test.h"

namespace fs = std::filesystem;

namespace {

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
    // A change at a byte of the file with its checksum made right again:
    // what only the checks behind the checksum can find.
    auto rewrite = [&](size_t at, char byte) {
        std::string file = keptFile();
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        in.close();
        bytes[at] = byte;
        uint32_t h = 2166136261u;
        for (size_t i = 0; i + 4 < bytes.size(); i++) h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
        std::memcpy(&bytes[bytes.size() - 4], &h, 4);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    // The file: 8 bytes of magic, the boot id at 8, the directory's identity
    // at 44, the count at 92, the first answer (ALPHA.TXT: found, kind, the
    // two lengths) at 96, its names from 100.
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
        {"the file written in another boot (its inode numbers may name another directory now)",
         [&] { rewrite(8, 'x'); }},
        {"an answer no lookup could give (ALPHA.TXT found as Blpha.txt)", [&] { rewrite(109, 'B'); }},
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

// The cache keeps at most 64 files: a run that writes a new one removes
// the least recently written beyond that, and no file of another kind.
TEST_F(DosFiles, TheCacheKeepsItsNewestFilesOnly) {
    put("node/Alpha.txt", "a");
    fs::current_path(at("node"));
    letChangeAge(at("node"));
    keepAnswersAcrossRuns();
    const std::string kept = cache + "/kept";
    fs::create_directory(kept);
    chmod(kept.c_str(), 0700);
    auto old = [&](const std::string& name, int hoursAgo) {
        std::ofstream(kept + "/" + name) << "x";
        timespec times[2] = {{time(nullptr) - hoursAgo * 3600, 0}, {time(nullptr) - hoursAgo * 3600, 0}};
        utimensat(AT_FDCWD, (kept + "/" + name).c_str(), times, 0);
    };
    for (int i = 0; i < 70; i++) old("dir-0-" + std::to_string(i), 100 - i);  // dir-0-0 the oldest
    old("notes.txt", 1000);
    std::string host;
    ASSERT_EQ(dosHostPath("ALPHA.TXT", &host), dosOk);
    newRun();
    int files = 0;
    for (const auto& e : fs::directory_iterator(kept)) files += e.path().filename().string().rfind("dir-", 0) == 0;
    EXPECT_EQ(files, 64);
    for (int i = 0; i < 7; i++) EXPECT_FALSE(fs::exists(kept + "/dir-0-" + std::to_string(i))) << i;
    EXPECT_TRUE(fs::exists(kept + "/dir-0-7"));
    EXPECT_TRUE(fs::exists(kept + "/notes.txt"));
    uint64_t reads = dosDirectoryReads;
    ASSERT_EQ(dosHostPath("ALPHA.TXT", &host), dosOk);
    EXPECT_EQ(dosDirectoryReads, reads) << "the new file was pruned";
}

// A directory keeps at most 128 answers, so that its file always reads
// back: a run that asks for more keeps the first ones, and the next run
// still has them.
TEST_F(DosFiles, ADirectoryAskedForMoreNamesThanItKeepsStillHasItsFirstAnswers) {
    put("node/Alpha.txt", "a");
    fs::current_path(at("node"));
    letChangeAge(at("node"));
    keepAnswersAcrossRuns();
    std::string host;
    for (int i = 0; i < 140; i++) ASSERT_EQ(dosHostPath(("NAME" + std::to_string(i) + ".TXT").c_str(), &host), dosOk);
    newRun();
    uint64_t reads = dosDirectoryReads;
    ASSERT_EQ(dosHostPath("NAME0.TXT", &host), dosOk);
    EXPECT_EQ(dosDirectoryReads, reads) << "the answers kept were not taken";
}

}  // namespace

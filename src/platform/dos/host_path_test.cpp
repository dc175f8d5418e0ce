// DOS names on the host's file system: a name matches in any case but an
// exact match wins, and a listing kept for lookups follows every change.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/host_path.h"
#include "platform/pc.h"
#include "platform/testing/dos_files_test.h"

namespace fs = std::filesystem;

namespace {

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

// On a file system whose times have whole seconds, a change in the same
// second as the read leaves the directory's times as they were: a listing
// is proved by its times only when the directory last changed two seconds
// before the read. Here its time is a whole second the clock has only just
// reached, so the answers of the read are not kept for the next run, which
// reads the directory again.
TEST_F(DosFiles, AListingOfADirectoryWithWholeSecondTimesIsKeptOnlyWhenTwoSecondsOld) {
    keepAnswersAcrossRuns();
    put("node/Alpha.txt", "a");
    fs::current_path(at("node"));
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {{now.tv_sec + 1, 0}, {now.tv_sec + 1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("node").c_str(), times, 0), 0);
    do {
        usleep(20000);
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
    } while (now.tv_sec < times[1].tv_sec || now.tv_nsec == 0);
    std::string host;
    for (int run = 0; run < 2; run++) {
        uint64_t reads = dosDirectoryReads;
        ASSERT_EQ(dosHostPath("BETA.TXT", &host), dosOk);
        EXPECT_EQ(dosDirectoryReads, reads + 1) << "run " << run << ": answers kept from a read in the second of a change";
        newRun();
    }
}

// A directory that has just changed (its times cannot yet prove a later
// change: here its modification time stands in the future) is read once
// for all the lookups of a run, as one that changed long ago is, and a
// change after that read still shows at the next lookup.
TEST_F(DosFiles, AJustChangedDirectoryIsReadOnceAndStillFollowsEveryChange) {
    put("node/Alpha.txt", "a");
    put("node/beta.TXT", "b");
    fs::current_path(at("node"));
    timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, at("node").c_str(), times, 0), 0);
    auto found = [](const char* name) {
        DosFindResult r;
        return dosFindFirst(name, dosAttrDirectory, &r) == dosOk ? std::string(r.name) : std::string("-");
    };
    uint64_t reads = dosDirectoryReads;
    for (const char* absent : {"MGMAIN.DAT", "MGMESS.DAT", "DOOR32.SYS", "DOOR.SYS"}) EXPECT_EQ(found(absent), "-");
    EXPECT_EQ(found("ALPHA.TXT"), "Alpha.txt");
    EXPECT_EQ(found("BETA.TXT"), "beta.TXT");
    EXPECT_EQ(dosDirectoryReads, reads + 1);
    // Changes made within the same moment as the read, by another program
    // and by this one.
    put("node/Gamma.Txt", "g");
    EXPECT_EQ(found("GAMMA.TXT"), "Gamma.Txt");
    ASSERT_EQ(utimensat(AT_FDCWD, at("node").c_str(), times, 0), 0);
    EXPECT_EQ(found("DOOR.SYS"), "-");
    fs::rename(at("node/beta.TXT"), at("node/Beta.txt"));
    EXPECT_EQ(found("BETA.TXT"), "Beta.txt");
    fs::remove(at("node/Alpha.txt"));
    EXPECT_EQ(found("ALPHA.TXT"), "-");
}

// A change in the same tick of the file system's clock as the read leaves
// the directory's times as they were on a file system that stamps changes
// with its coarse clock alone, and only the watch set before the read
// tells of it. Such a file system stands in here (a kernel that stamps a
// change after a look at the times finely would show every change in
// them). Each change is made by this program or by another, and with
// SIGIO blocked as a parent may hand it down.
TEST_F(DosFiles, AChangeThatLeavesTheDirectorysTimesAsTheyWereIsStillSeen) {
    auto found = [](const std::string& name) {
        DosFindResult r;
        return dosFindFirst(name.c_str(), dosAttrDirectory, &r) == dosOk ? std::string(r.name) : std::string("-");
    };
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    const struct {
        const char* what;
        bool byAnotherProgram, ioBlocked;
    } cases[] = {{"made by this program", false, false},
                 {"made by another program", true, false},
                 {"made by another program, SIGIO handed down blocked", true, true}};
    int nodes = 0;
    dosListingsIgnoreTimes = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string node = "node" + std::to_string(nodes++);
        put(node + "/Alpha.txt", "a");
        fs::current_path(at(node));
        // A time in the future: the times prove no listing of it.
        timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, ".", times, 0), 0);
        newRun();
        if (c.ioBlocked) sigprocmask(SIG_BLOCK, &io, nullptr);
        uint64_t reads = dosDirectoryReads;
        EXPECT_EQ(found("BETA.TXT"), "-");
        EXPECT_EQ(found("ALPHA.TXT"), "Alpha.txt");
        EXPECT_EQ(dosDirectoryReads, reads + 1);
        if (c.byAnotherProgram) {
            pid_t pid = fork();
            if (pid == 0) _exit(creat("Beta.Txt", 0644) >= 0 ? 0 : 1);
            int status;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        } else {
            put(node + "/Beta.Txt", "");
        }
        EXPECT_EQ(found("BETA.TXT"), "Beta.Txt");
        EXPECT_EQ(dosDirectoryReads, reads + 2);
        sigprocmask(SIG_UNBLOCK, &io, nullptr);
    }
    dosListingsIgnoreTimes = false;
}

// A listing hashes names eight bytes at a time with their letters made
// capitals. A name of any length (across the words' edges) is found from
// any case of its ASCII letters, and never from one whose other bytes
// differ by the same 0x20 ('@' and '`', '[' and '{', 0xC1 and 0xE1). The
// same answers come from the listing's first lookups, which scan its
// keys, and from the later ones, which use the table built for them.
TEST_F(DosFiles, ANameOfAnyLengthIsFoundInAnyCaseOfItsLettersAndNoOther) {
    const std::string bytes = "aB`{\xE1zZ@[\xC1mN0_~xQrSt";
    auto flipped = [](char c, bool letters) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = c == '@' || c == '`' || c == '[' || c == '{' || c == '\xC1' || c == '\xE1';
        return (letters ? letter : other) ? static_cast<char>(c ^ 0x20) : c;
    };
    for (size_t length = 1; length <= bytes.size(); length++) put("node/" + bytes.substr(0, length), "");
    fs::current_path(at("node"));
    uint64_t reads = dosDirectoryReads;
    for (int round = 0; round < 3; round++) {
        for (size_t length = 1; length <= bytes.size(); length++) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            std::string name = bytes.substr(0, length), otherCase = name, otherByte = name;
            for (char& c : otherCase) c = flipped(c, true);
            for (char& c : otherByte) c = flipped(c, false);
            std::string host;
            bool exists = false;
            ASSERT_EQ(resolveHostPath(otherCase.c_str(), &host, &exists), dosOk);
            EXPECT_TRUE(exists) << "length " << length;
            EXPECT_EQ(fs::path(host).filename().string(), name) << "length " << length;
            if (otherByte == name) continue;
            ASSERT_EQ(resolveHostPath(otherByte.c_str(), &host, &exists), dosOk);
            EXPECT_FALSE(exists) << "length " << length << ": " << host;
        }
    }
    EXPECT_EQ(dosDirectoryReads, reads + 1) << "one listing served every lookup";
}

}  // namespace

// The DOS file services' entry points: what DOS refuses that Linux would
// allow (also as root), the find-first masks, and appends from many
// processes under the whole-file lock.
#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/testing/dos_files_test.h"
#include "platform/testing/node_race.h"

namespace fs = std::filesystem;

namespace {

// Runs one table of opens over a read-only file, a directory and missing names, then tries to
// create over the same entries, and last makes a read-only file of its own. The expected codes
// hold whatever user runs the test, so they can't rest on the host's permission check, which root
// passes.
TEST_F(DosFiles, ReadOnlyFilesAndDirectoriesAreRefusedAsDosRefusesThem) {
    put("RO.TXT", "kept");
    chmod(at("RO.TXT").c_str(), 0444);
    fs::create_directories(at("DIR"));
    // The table's names are relative, so they resolve against the working directory.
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
            // dosOpen sets the handle to dosNoHandle before it tries anything, so a refused open
            // can't leave the uninitialized h behind.
            EXPECT_EQ(h, dosNoHandle);
        }
    }
    uint16_t h;
    EXPECT_EQ(dosCreate("RO.TXT", 0, &h), dosErrAccessDenied);
    EXPECT_EQ(dosCreate("DIR", 0, &h), dosErrAccessDenied);
    // Creating over an existing file empties it in DOS, so the bytes must still be there after the
    // refusal.
    EXPECT_EQ(contents("RO.TXT"), "kept");

    // Created read-only: the new handle may write, later write opens may not.
    ASSERT_EQ(dosCreate("NEWRO.TXT", dosAttrReadOnly, &h), dosOk);
    uint16_t n;
    EXPECT_EQ(dosWrite(h, "abc", 3, &n), dosOk);
    dosClose(h);
    struct stat st;
    ASSERT_EQ(stat(at("NEWRO.TXT").c_str(), &st), 0);
    // 0222 covers the write bits of owner, group and others; findFile tests the same mask to
    // report dosAttrReadOnly.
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
    // 5 << 30 is 5368709120, above the 4294967295 that found->size can hold, so findFile reports
    // 0xFFFFFFFF. The LL keeps the shift from overflowing an int.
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
        // dosFindFirst clears the result before looking, which is why the failing cases expect
        // zero attributes, size 0 and an empty name.
        EXPECT_EQ(dosFindFirst(c.name, c.mask, &f), c.result) << c.name << " mask " << int(c.mask);
        EXPECT_EQ(f.attributes, c.attributes) << c.name;
        EXPECT_EQ(f.size, c.size) << c.name;
        // The name comes back as the host spells it, not as asked: SUB finds "Sub".
        EXPECT_STREQ(f.name, c.found) << c.name;
    }
}

// Appends one line the way every node's logger does: open, lock, seek to
// the end, write (in two parts, to give a missing lock a chance to show).
void appendLine(const std::string& path, const std::string& text) {
    std::string line = text + "\r\n";
    uint16_t h, n;
    uint32_t pos;
    ASSERT_EQ(dosOpen(path.c_str(), dosAccessReadWrite | dosShareDenyNone, &h), dosOk);
    ASSERT_EQ(dosLockWholeFile(h), dosOk);
    // The seek must follow the lock: an end taken earlier could be out of date once another
    // process had appended, and this line would overwrite that one.
    dosSeek(h, 2, 0, &pos);
    size_t half = line.size() / 2;
    dosWrite(h, line.data(), static_cast<uint16_t>(half), &n);
    dosWrite(h, line.data() + half, static_cast<uint16_t>(line.size() - half), &n);
    // No unlock is called, so the lock is held until this close, after both halves are written.
    dosClose(h);
}

TEST_F(DosFiles, AppendsFromManyProcessesUnderTheLockLoseAndTearNoLine) {
    constexpr int processes = 8, lines = 150;
    // The log must exist beforehand, because dosOpen answers dosErrFileNotFound for a missing
    // file.
    put("LOG.TXT", "");
    EXPECT_TRUE(appendInProcesses(at("LOG.TXT"), processes, lines, appendLine));
    // 8 processes with 150 lines each should leave 1200 whole lines.
    EXPECT_EQ(dosTextLines(contents("LOG.TXT")), stressLines(processes, lines));
}

}  // namespace

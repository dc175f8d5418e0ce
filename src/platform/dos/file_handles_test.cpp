// The handle table and the file pointer: reads, writes and seeks, reading
// ahead of small reads, and handles that are never the standard devices.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos/file_handles.h"
#include "platform/pc.h"
#include "platform/testing/dos_files_test.h"

namespace fs = std::filesystem;

namespace {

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

// A file swapped for a link in the moment between the look at its name
// and the open (another user's link, planted in a shared directory) is
// refused, not followed: the name was no link when it was judged.
TEST_F(DosFiles, ALinkSwappedInBetweenTheLookAndTheOpenIsNotFollowed) {
    fs::current_path(root);
    std::ofstream("LOG.TXT") << "the log\r\n";
    std::ofstream("victim.txt") << "not the door's";
    fileOpenAfterLook = [](const char* host) {
        fs::remove(host);
        fs::create_symlink("victim.txt", host);
    };
    uint16_t h = 0, n;
    uint16_t result = dosOpen("LOG.TXT", dosAccessReadWrite | dosShareDenyNone, &h);
    fileOpenAfterLook = nullptr;
    EXPECT_EQ(result, dosErrAccessDenied);
    if (result == dosOk) {
        dosWrite(h, "a line", 6, &n);
        dosClose(h);
    }
    EXPECT_EQ(contents("victim.txt"), "not the door's");
}

}  // namespace

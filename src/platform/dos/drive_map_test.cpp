// Where DOS names land on the host: drive letters to the mapped host
// directories, and the current directory shown under its drive.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos_paths.h"
#include "platform/pc.h"
#include "platform/testing/dos_files_test.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

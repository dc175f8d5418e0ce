// Answers of case-blind name lookups in big directories, kept across runs
// of the program in the sysop's cache directory (see kept_names.cpp for
// why they stay true). Used by host_path; turned on by the host machine.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

// What a lookup of a name found in a directory: the entry that differs
// from it only in letter case (its real name and its dirent type), or none.
struct KeptAnswer {
    bool found = false;
    std::string name;
    unsigned char type = 0;
};

// A directory smaller than this reads faster than its kept answers pay
// back (measured on ext4: a read costs about 8 µs a KiB of directory,
// writing the answers anew about 0.2 ms once after a change).
constexpr int64_t keptNamesBigDirectory = 32 * 1024;

// Turns kept answers on for directories of at least smallest bytes (the
// host machine does; a test may give a smaller size), or off. The cache
// directory is looked for only when a directory that big is first asked in.
void keptNamesTurnOn(int64_t smallest = keptNamesBigDirectory);
void keptNamesTurnOff();
// The answer kept for the name (in capitals) in dir, as st shows dir now.
bool keptNamesFind(const std::string& dir, const struct stat& st, const std::string& asked, KeptAnswer* answer);
// A new answer for the name, from a listing of dir as st shows it that is
// safe to keep (a change after its read is sure to show in dir's times).
void keptNamesAdd(const std::string& dir, const struct stat& st, const std::string& asked, const KeptAnswer& answer);
// Writes the new answers of this run, once (the host machine does at its end).
void keptNamesSave();
// Forgets what this process holds of them, as a new run starts without
// (tests).
void keptNamesForget();
// Whether directory times on a file system of this type (statfs f_type)
// are kept by this kernel itself, so that a change always shows in them.
bool keptNamesTrustsFileSystem(uint32_t type);

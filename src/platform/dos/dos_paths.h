// Where DOS file names land on the host file system. Drive letters map to
// host directories (RORIDAVO_DRIVES="C=/srv/bbs;D=/mnt/files", read once at
// first use; without it C: is the host's root). Both '\' and '/' separate
// components, and each component is matched without regard to letter case,
// an exact match first, since sysops on Linux name their files both ways.
#pragma once

#include <cstdint>
#include <string>

// Forgets the drive map so that the next file service reads the
// environment again (tests change RORIDAVO_DRIVES between cases).
void dosResetDriveMap();
// Whether a drive map text (RORIDAVO_DRIVES) is sound: each entry a letter,
// '=' and an existing host directory, no letter twice, no stray spaces.
// False with the cause in problem.
bool dosCheckDriveMap(const char* text, char* problem, int size);

// The host path that a DOS path names. The directories on the way must
// exist (as matched); the last component is the existing entry it matches,
// or the name as given when there is none. dosOk, or dosErrPathNotFound for
// an unmapped drive, a missing directory on the way, or a path that ends
// without a name (a separator, ".", "..").
uint16_t dosHostPath(const char* dosPath, std::string* hostPath);

// The DOS path of a host file: through the mapped drive whose directory
// holds it, or else through a drive of its own for the file's directory
// (the last letter free from Z: down to D:). The directory's links are
// resolved, the file's name is kept. Empty when the directory is not there
// or no letter is free.
std::string dosPathOfHostFile(const std::string& hostPath);

// Where a DOS path would land: as dosHostPath, but when a directory on the
// way is missing, the directories that are there (as matched) and then the
// rest as written. Empty for a drive that is not mapped.
std::string dosHostPathAsWritten(const char* dosPath);
// The user the program runs as, by name ("uid N" when it has none).
std::string hostUserName();
// Why this user cannot append to a host file, making it when it is not
// there: the path, the user, the system's error text and what mends it.
// Empty when it can.
std::string hostAppendProblem(const std::string& path);
// Why this user cannot read a host file: not there, a directory or no
// regular file, or no read access (with the owner, the mode and the fix).
// Empty when it can.
std::string hostReadProblem(const std::string& path);
// Whether a log path names the program's own standard error (/dev/stderr,
// /dev/fd/2, /proc/self/fd/2): its lines then go straight to descriptor 2,
// whatever that is (a terminal, a pipe, a journal's socket).
bool namesStandardError(const char* path);

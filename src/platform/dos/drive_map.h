// The drive map inside the DOS file services: drive roots on the host and
// the working directory's place on them. Drives count from 0 for A:.
#pragma once

#include <string>

char upperAscii(char c);
// The host directory of a drive; empty when the drive is not mapped.
const std::string& driveRoot(int drive);
bool driveMapped(int drive);
// The mapped drive whose root is the longest prefix of the host path, or -1.
int driveOf(const std::string& hostPath);
std::string workingDirectory();
// The drive of the working directory; C: when it falls under none.
int currentDrive();
// The working directory below its drive's root, '\'-separated, without a
// leading backslash; false when it falls under no mapped drive.
bool workingDirectoryOnDrive(int* drive, std::string* rest);

// Host paths inside the DOS file services: resolving a DOS path, and the
// host's errors as DOS reports them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc.h"

std::string joinPath(const std::string& dir, const std::string& name);
std::string parentOf(const std::string& path);
bool isDirectory(const std::string& path);
// The host path a DOS path stands for; *exists tells whether its last
// component was found there.
uint16_t resolveHostPath(const char* dosPath, std::string* hostPath, bool* exists);
// How many directory listings were read for lookups (tests see with it
// whether kept answers served one).
extern uint64_t dosDirectoryReads;
// Tests: a kept listing judged by its directory's identity alone, as on a
// file system whose times do not move for a change in the same tick of
// its clock as the last one. Only the watch then tells of a change.
extern bool dosListingsIgnoreTimes;
// Forgets the listings and the kept answers this process holds, as a new
// run of the program starts without them (tests).
void forgetListings();
// The DOS error for a host errno.
DosError dosErrorOf(int e);
// A missing file is error 2, but 3 when the directory it should be in is
// gone.
uint16_t openErrorOf(int e, const std::string& hostPath);

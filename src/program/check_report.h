// The check's report: lines printed to the terminal, each kind with its
// prefix, and the count of traps that decides the check's exit code.
#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"

void say(const char* format, ...);
// A labelled line: the label in a column of its own.
void sayAs(const char* label, const char* format, ...);
// A trap: something that makes a call go wrong. Any trap makes the exit
// code 1.
void trap(const char* format, ...);
// Worth knowing, but the call works.
void note(const char* format, ...);
// Each check starts with no trap counted.
void reportStart();
int reportTraps();

// "C:\BBS\MGNODE.DAT = /srv/bbs/MGNODE.DAT", through the drive map.
// A path whose directory is missing shows where it would be.
std::string shown(const Text255& dosPath);
// A directory the same way: "C:\BBS\TEXT\ = /srv/bbs/text/".
std::string shownDirectory(const Text255& dosDirectory);
const char* dosErrorText(uint16_t error);

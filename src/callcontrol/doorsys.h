// The drop files that BBS software on Linux hosts writes for a door:
// DOOR32.SYS (the caller's line handed over by its descriptor) and
// DOOR.SYS. Each fills the call record as the host's own drop file does;
// what they do not say keeps the value a local login has.
#pragma once

#include "sharefile/sharefile.h"

// Reads the open file into the call record and closes it. False, with the
// reason in the drop-file findings, when the file cannot serve a call.
bool readDoor32File(SharedTextFile& file);
bool readDoorSysFile(SharedTextFile& file);

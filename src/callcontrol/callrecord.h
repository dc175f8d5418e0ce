// The drop-file reader: the host's drop file into the call record, or local
// defaults that let the sysop use the menu at the console.
#pragma once

#include "base/text.h"

// What the drop file says beyond the call record, and whether it can serve
// a call at all.
struct DropFileFindings {
    Text255 problem;  // why the file cannot serve a call (a set-up mistake); empty when it can
    int handedLine;   // the descriptor of the caller's line the host hands over; -1 for none
    bool handedSerial;  // that line is a serial device, not a socket
};
extern DropFileFindings dropFindings;

// Binds the drop file's text file to its name (start-up does this).
void bindCallRecordFile(const Text255& path);
// Fills the call record from the drop file, or with the local defaults
// when there is none.
void readCallRecord();
// Fills the call record from the drop file alone; false when the file
// cannot be read, or (with dropFindings.problem) cannot serve a call.
bool readDropFile();
// The values of a local login: no caller, level 10, 20 minutes from now.
void setLocalDefaults();
void closeCallRecordFile();
// The drop file unbound, as at program start.
void resetCallRecord();

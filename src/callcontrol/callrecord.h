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

// A figure of the drop file that the call record does not hold as written:
// a line that is no number (counted as 0), or a number too large for its
// field. Such a number is kept in the field's width as the stored format
// does: a level of 99999 is -31073, a speed of 115200 opens the port at
// 49664.
struct DropFigure {
    int line;
    const char* field;  // "the speed", "the security level", ...
    Text255 written;    // the line as the file has it, spaces trimmed
    int32_t taken;      // what the call record makes of it
    bool noNumber;      // else too large for its field
};
// The drop file's figures of that kind, in line order, at most capacity of
// them; returns how many. Reads the bound drop file again.
int oddDropFigures(DropFigure* figures, int capacity);
// One figure in words, with what follows from it: "MGDOORS.DAT line 11,
// the security level, is 99999, too large for its field: taken as -31073".
Text255 dropFigureText(const Text255& dropFileName, const DropFigure& figure);

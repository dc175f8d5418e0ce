// What the start of a call tells the sysop about the call record read; the
// program log has each, and the check reports them. They are figures of
// the drop file not taken as written, and a local call while a line is
// set for its port. A trap makes the call go wrong; the rest are worth
// knowing.
#pragma once

struct CallNote {
    char text[600];  // room for a note that names a whole path
    bool trap;
};
int callNotes(bool dropFileRead, CallNote* notes, int capacity);
// A local call with no local console: no one could answer its menu, a
// set-up mistake for the call and a trap for the check. False when the
// call has a caller on a line or a console (consoleThere); else true, with
// the line for the sysop in text.
bool unansweredLocalCall(bool dropFileRead, bool consoleThere, char* text, int size);
// A MOSSGATE drop file in the node is read first: a DOOR32.SYS or DOOR.SYS
// beside it, which a BBS on Linux writes for its calls, is never read.
// True, with both files and their times in text, when there is one (not
// for a drop file named on the command line).
bool shadowedBbsDropFile(char* text, int size);

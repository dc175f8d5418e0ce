// What the start of a call tells the sysop about the call record read (the
// program log has each; the check reports them): figures of the drop file
// not taken as written, and a local call that no one can answer, for a
// line set for its port or no local console (RORIDAVO_CONSOLE=none). A
// trap makes the call go wrong; the rest are worth knowing.
#pragma once

struct CallNote {
    char text[600];  // room for a note that names a whole path
    bool trap;
};
int callNotes(bool dropFileRead, CallNote* notes, int capacity);

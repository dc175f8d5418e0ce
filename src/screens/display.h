// Display files: the sysop's RIPscrip, colour and plain screens, with
// control codes replaced by data of the call, and the RIPscrip reset.
#pragma once

#include <cstdint>

#include "base/text.h"

struct DisplayState {
    bool ripScreenSent;  // the last screen shown had a RIP version for a RIP caller
};
extern DisplayState display;

// Caller details that some control codes print. Nothing in the program
// fills it, so its texts stay empty and its numbers 0; the comment on each
// field names the code that prints it.
struct CallerProfile {
    Text<30> textA;   // code 22
    Text<30> textB;   // code 6
    Text<14> textC;   // code 20
    Text<14> textD;   // code 19, its first 8 characters
    Text<12> textE;   // code 18
    Text<8> textF;    // code 21
    int16_t numberA;  // code 25
    int32_t numberB;  // code 10
    int32_t numberC;  // code 11
    int32_t numberD;  // code 8
    int32_t numberE;  // codes 9 and 17
    Text255 textG;    // code 15
};
extern CallerProfile callerProfile;

// No screen sent, an empty caller profile, no display file bound.
void resetDisplay();

// Shows name.RIP (to a RIP caller) and then name.CLR or name.BBS; true
// when a text version was shown.
bool showDisplayFile(const Text255& name);
// Acts on a control code (2-25 as the table in display.cpp has them) and
// returns true; false, doing nothing, for any other character.
bool expandControlCode(char c);
// Each character to the caller only, raw; nothing while no caller is on line.
void remoteSendText(const Text255& text);
// The RIPscrip reset, to a RIP caller on line only.
void ripReset();
// Milliseconds the file (a name with a three-letter extension, looked for
// in the display directory) takes to reach the caller.
int32_t displayTimeEstimate(const Text255& fileName);

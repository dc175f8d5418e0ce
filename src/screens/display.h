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
// fills it, so its texts stay empty and its numbers 0. Each field is named
// for the control code (its Ctrl key) that prints it.
struct CallerProfile {
    Text<30> ctrlVText;        // code 22
    Text<30> ctrlFText;        // code 6
    Text<14> ctrlTText;        // code 20
    Text<14> ctrlSText;        // code 19, its first 8 characters
    Text<12> ctrlRText;        // code 18
    Text<8> ctrlUText;         // code 21
    int16_t ctrlYNumber;       // code 25
    int32_t ctrlJNumber;       // code 10
    int32_t ctrlKNumber;       // code 11
    int32_t ctrlHNumber;       // code 8
    int32_t ctrlIAndQNumber;   // codes 9 and 17
    Text255 ctrlOText;         // code 15
};
extern CallerProfile callerProfile;

// The text version the caller gets: name.CLR for an ANSI caller when it
// is there, else name.BBS; false when neither is.
bool chooseTextVersion(const Text255& name, Text255* chosen);
// Whether name.RIP is there (for a RIP caller on line it is sent).
bool ripVersionFound(const Text255& name);
// A line as the local screen gets it: the control codes acted on (what
// they send goes to the caller alone) and taken out.
Text255 expandControlCodes(const Text255& line);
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

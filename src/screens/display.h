// Display files: the sysop's RIPscrip, colour and plain screens, with
// control codes replaced by data of the call, and the RIPscrip reset.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

struct DisplayState {
    bool ripScreenSent;  // the last screen shown had a RIP version for a RIP caller
};
extern DisplayState display;

// Shows name.RIP / .CLR / .BBS; true when a text version was shown.
bool showDisplayFile(const Text255& name);
void ripReset();
// Milliseconds the file (in the display directory) takes to reach the caller.
int32_t displayTimeEstimate(const Text255& fileName);

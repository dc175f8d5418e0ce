// Display files: the sysop's RIPscrip, colour and plain screens.
#pragma once

struct DisplayState {
    bool ripScreenSent;  // the last screen shown had a RIP version for a RIP caller
};
extern DisplayState display;

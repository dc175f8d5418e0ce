// The host's node file MGNODE.DAT: its first 256-byte record tells whether
// the host installation is present and where its logs and screens are.
#pragma once

#include <cstdint>

#include "callcontrol/text.h"

struct NodeFileState {
    bool loaded;            // the first record was read completely
    Text<28> logPath;       // directory of HEYSYSOP.LOG, ends in a backslash
    Text<28> displayPath;   // directory of the goodbye and time-up screens
    uint8_t skipGoodbyePause;
    uint8_t irqLines[7];    // IRQ lines of serial ports 1-7
};
extern NodeFileState nodeFile;

void readNodeFile();
void closeNodeFile();

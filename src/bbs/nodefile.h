// The host's node file MGNODE.DAT: its first 256-byte record tells whether
// the host installation is present and where its logs and screens are.
#pragma once

#include <cstdint>

#include "base/text.h"

constexpr int nodeRecordSize = 256;

// Where the fields the program uses sit in a record. A text field is a
// length byte and 28 character positions.
enum NodeRecordOffset : uint16_t {
    nodeDirectVideoAt = 0,
    nodeSkipGoodbyePauseAt = 12,
    nodeLogPathAt = 18,
    nodeDisplayPathAt = 47,
    nodeIrqLinesAt = 223,
};
constexpr int nodePathLength = 28;
constexpr int nodeIrqLineCount = 7;

struct NodeRecord {
    uint8_t bytes[nodeRecordSize];
};

struct NodeFileState {
    NodeRecord record;      // the first record as read; zeros when absent
    bool loaded;            // the first record was read completely
    Text<28> logPath;       // directory of HEYSYSOP.LOG, ends in a backslash
    Text<28> displayPath;   // directory of the goodbye and time-up screens
    uint8_t directVideoFlag;   // 0 in a record read whole: the console writes through the BIOS
    uint8_t skipGoodbyePause;  // non-zero: no pause after the goodbye screen
    uint8_t irqLines[nodeIrqLineCount];  // IRQ lines of serial ports 1-7
};
extern NodeFileState nodeFile;

// Reads the first record of hostPath followed by MGNODE.DAT (the current
// directory without a drop file) and takes the fields from it.
void readNodeFile();
// hostPath followed by MGNODE.DAT.
Text255 nodeFilePath();
void closeNodeFile();
// No node record read and no file open, as at program start.
void resetNodeFile();

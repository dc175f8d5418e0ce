// Reading the drop file into the call record.
#include "callcontrol/callrecord.h"

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/helpers.h"
#include "callcontrol/doorsys.h"
#include "callcontrol/extension.h"
#include "sharefile/sharefile.h"

DropFileFindings dropFindings;

namespace {
SharedTextFile dropFile;
constexpr int lastLineRead = 34;

bool containsTrue(const Text255& line) { return line.contains("TRUE"); }
}  // namespace

void setLocalDefaults() {
    callInfo.callerNumber = -1;
    callInfo.userName = "Local Usage";
    callInfo.securityLevel = 10;
    callInfo.localLogin = true;
    callInfo.timeLimitMinutes = 20;
    callInfo.logonSeconds = secondsSinceMidnight() - 60;
    callInfo.extraTimeSeconds = 0;
    callInfo.line12 = callInfo.line13 = 0;
    callInfo.line29 = callInfo.line30 = 0;
    callInfo.goodbyeWaitSlowOnly = false;
    callInfo.ansiEnabled = false;
}

namespace {
void takeLine(int number, const Text255& line) {
    int32_t n = parseNumber(line);
    switch (number) {
    case 1: callInfo.callerNumber = static_cast<int16_t>(n); break;
    case 2: callInfo.userName = line; break;
    case 3: callInfo.line3 = line; break;
    case 4: callInfo.firstName = line; break;
    case 5:
        callInfo.baudRate = n;
        if (n == 0) callInfo.localLogin = true;
        break;
    case 6: callInfo.comPort = static_cast<uint8_t>(n); break;
    case 7: callInfo.line7 = static_cast<int16_t>(n); break;
    case 8: callInfo.line8 = n; break;
    case 9: callInfo.hostPath = withBackslash(line); break;
    case 10: callInfo.ansiEnabled = containsTrue(line); break;
    case 11: callInfo.securityLevel = static_cast<int16_t>(n); break;
    case 12: callInfo.line12 = static_cast<int16_t>(n); break;
    case 13: callInfo.line13 = static_cast<int16_t>(n); break;
    case 14: callInfo.timeLimitMinutes = n; break;
    case 15: callInfo.logonSeconds = n; break;
    case 16: callInfo.extraTimeSeconds = n; break;
    case 19: callInfo.useConnectSpeed = containsTrue(line); break;
    case 20: callInfo.portSpeed = n; break;
    case 21: callInfo.goodbyeWaitSlowOnly = containsTrue(line); break;
    case 29: callInfo.line29 = n; break;
    case 30: callInfo.line30 = n; break;
    case 34: callInfo.ripEnabled = containsTrue(upperCase(line)); break;
    default: break;  // lines the program does not use
    }
}

void readDropFileLines() {
    callInfo.localLogin = false;
    for (int number = 1; !atEnd(dropFile) && number <= lastLineRead; number++)
        takeLine(number, trimSpaces(readLine(dropFile, 255)));
    sharedCloseFile(dropFile);
}
}  // namespace

void bindCallRecordFile(const Text255& path) { assignShared(dropFile, path); }

void closeCallRecordFile() { sharedCloseFile(dropFile); }

void resetCallRecord() {
    dropFile = SharedTextFile{};
    dropFindings = DropFileFindings{};
    dropFindings.handedLine = -1;
}

namespace {
// The host's own drop file: lines taken by their numbers, any open failure
// a local login.
bool readMossgateFile() {
    if (sharedOpenRead(dropFile) != 0) return false;
    readDropFileLines();
    return true;
}

// A DOOR32.SYS or DOOR.SYS there that cannot be opened is a set-up mistake:
// the host meant a call by it.
bool readBbsFile() {
    if (uint16_t error = sharedOpenRead(dropFile)) {
        dropFindings.problem = chosenExtension.dropFileName;
        dropFindings.problem += " cannot be opened (DOS error ";
        dropFindings.problem += numberText(error);
        dropFindings.problem += ")";
        return false;
    }
    // A file that cannot serve the call leaves no half of itself behind.
    CallInfo before = callInfo;
    bool usable = chosenExtension.dropFormat == door32DropFile ? readDoor32File(dropFile) : readDoorSysFile(dropFile);
    if (!usable) callInfo = before;
    return usable;
}
}  // namespace

bool readDropFile() {
    callInfo.ripEnabled = false;
    dropFindings = DropFileFindings{};
    dropFindings.handedLine = -1;
    if (!(chosenExtension.dropFormat == mossgateDropFile ? readMossgateFile() : readBbsFile())) return false;
    callInfo.remoteActive = !callInfo.localLogin;
    return true;
}

void readCallRecord() {
    if (readDropFile()) return;
    setLocalDefaults();
    callInfo.remoteActive = !callInfo.localLogin;
}

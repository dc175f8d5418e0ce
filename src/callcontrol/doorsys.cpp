// DOOR32.SYS and DOOR.SYS into the call record. Both are one value a line;
// Linux hosts end the lines in LF alone as often as in CR LF, so either
// ends a line here. A value the call cannot do without (the comm type and
// line of DOOR32.SYS, the port of DOOR.SYS, a level or minutes that are no
// number) makes the file unusable: a set-up mistake, told before the call
// starts. Lines the file does not have keep the local login's values.
#include "callcontrol/doorsys.h"

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"

namespace {
// DOOR.SYS has 52 lines in its long form; nothing past them is read.
constexpr int mostLines = 52;

struct DropLines {
    Text255 line[mostLines + 1];  // from 1
    int count;
};

void readLines(SharedTextFile& file, int wanted, DropLines* lines) {
    lines->count = 0;
    while (!atEnd(file) && lines->count < wanted)
        lines->line[++lines->count] = trimSpaces(readLine(file, 255, true));
    sharedCloseFile(file);
}

bool has(const DropLines& lines, int number) { return number <= lines.count; }

// "DOOR32.SYS line 8: "abc" is not a security level (a number from 0 to 32767)"
bool unusable(const DropLines& lines, int number, const char* what) {
    Text255 text = chosenExtension.dropFileName;
    text += " line ";
    text += numberText(number);
    text += ": ";
    if (!has(lines, number)) {
        text += "missing; it should be ";
        text += what;
    } else {
        text += "\"";
        text += nulsWrittenOut(lines.line[number]);
        text += "\" is not ";
        text += what;
    }
    dropFindings.problem = text;
    return false;
}

bool numberIn(const DropLines& lines, int number, int32_t low, int32_t high, int32_t* value) {
    return has(lines, number) && convertNumber(lines.line[number], value) && *value >= low && *value <= high;
}

// The number of a line that may be missing or no number: 0 then.
int32_t numberOr0(const DropLines& lines, int number) {
    return has(lines, number) ? parseNumber(lines.line[number]) : 0;
}

// The user record number shows on the status line as the caller's number.
void takeRecordNumber(const DropLines& lines, int number) {
    int32_t record;
    if (has(lines, number)) callInfo.callerNumber = numberIn(lines, number, 0, 32767, &record) ? int16_t(record) : 0;
}

// The caller's name; code 4 of the display files shows its first word.
void takeName(const Text255& name) {
    if (name.empty()) return;
    callInfo.userName = name;
    int space = name.indexOf(" ");
    Text255 first;
    first.assign(name.c_str(), space < 0 ? name.length() : space);
    callInfo.firstName = first;
}

// The level and the minutes left: a file that has them must give numbers.
bool takeLevelAndTime(const DropLines& lines, int levelLine, int minutesLine) {
    int32_t value;
    if (has(lines, levelLine)) {
        if (!numberIn(lines, levelLine, 0, 32767, &value))
            return unusable(lines, levelLine, "a security level (a number from 0 to 32767)");
        callInfo.securityLevel = static_cast<int16_t>(value);
    }
    if (has(lines, minutesLine)) {
        if (!numberIn(lines, minutesLine, INT32_MIN / 60, INT32_MAX / 60, &value))
            return unusable(lines, minutesLine, "a number of minutes left");
        // The minutes left run from the start of the program: the logon is
        // put a minute back, as for a local login, so the time line shows
        // them whole and the call ends when they have passed.
        callInfo.timeLimitMinutes = value;
    }
    return true;
}

// The port runs at the speed the file gives (any speed the UART has no
// divisor for runs at 115200).
void takeSpeed(int32_t speed) {
    callInfo.baudRate = speed;
    callInfo.portSpeed = speed;
}

// Emulation: 0 plain text, 1 ANSI, 2 Avatar and 4 or more (terminals that
// do ANSI and more) get the ANSI screens, 3 RIP gets RIP with ANSI.
void takeEmulation(int32_t emulation) {
    callInfo.ansiEnabled = emulation >= 1;
    callInfo.ripEnabled = emulation == 3;
}
}  // namespace

bool readDoor32File(SharedTextFile& file) {
    DropLines lines;
    readLines(file, 11, &lines);
    setLocalDefaults();
    int32_t comm, handle;
    if (!numberIn(lines, 1, 0, 2, &comm)) return unusable(lines, 1, "a comm type (0 local, 1 serial, 2 telnet)");
    callInfo.localLogin = comm == 0;
    if (comm != 0) {
        if (!numberIn(lines, 2, 0, INT32_MAX, &handle))
            return unusable(lines, 2, "a descriptor number (the caller's line)");
        dropFindings.handedLine = handle;
        dropFindings.handedSerial = comm == 1;
    }
    takeSpeed(numberOr0(lines, 3));
    takeRecordNumber(lines, 5);
    takeName(has(lines, 6) && !lines.line[6].empty() ? lines.line[6] : has(lines, 7) ? lines.line[7] : Text255());
    if (!takeLevelAndTime(lines, 8, 9)) return false;
    takeEmulation(numberOr0(lines, 10));
    return true;
}

bool readDoorSysFile(SharedTextFile& file) {
    DropLines lines;
    readLines(file, mostLines, &lines);
    setLocalDefaults();
    // Line 1 names the port: COM0: for a local call, COM1: ... for a caller.
    Text255 port = upperCase(has(lines, 1) ? lines.line[1] : Text255());
    if (port.length() > 0 && port[port.length() - 1] == ':') port.dropLast();
    int com = 0, digits = 0;
    // At most four digits are counted: more make no port and must not overflow.
    for (int i = 3; i < port.length() && port[i] >= '0' && port[i] <= '9' && digits < 4; i++, digits++)
        com = com * 10 + port[i] - '0';
    if (port.indexOf("COM") != 0 || digits == 0 || digits > 3 || 3 + digits != port.length() || com > 255)
        return unusable(lines, 1, "a port (COM0: for a local call, COM1: to COM4: for a caller)");
    callInfo.localLogin = com == 0;
    if (com != 0) callInfo.comPort = static_cast<uint8_t>(com);
    takeSpeed(numberOr0(lines, 2));
    if (has(lines, 10)) takeName(lines.line[10]);
    if (!takeLevelAndTime(lines, 15, 19)) return false;
    callInfo.ansiEnabled = has(lines, 20) && upperCase(lines.line[20]) == "GR";
    takeRecordNumber(lines, 26);
    return true;
}

// Reading the drop file into the call record.
#include "callcontrol/callrecord.h"

#include <cstdint>

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/helpers.h"
#include "callcontrol/doorsys.h"
#include "callcontrol/extension.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"

DropFileFindings dropFindings;

namespace {
SharedTextFile dropFile;
Text255 dropFilePath;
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

void bindCallRecordFile(const Text255& path) {
    dropFilePath = path;
    assignShared(dropFile, path);
}

void closeCallRecordFile() { sharedCloseFile(dropFile); }

void resetCallRecord() {
    dropFile = SharedTextFile{};
    dropFilePath = Text255();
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
    return chosenExtension.dropFormat == door32DropFile ? readDoor32File(dropFile) : readDoorSysFile(dropFile);
}
}  // namespace

namespace {
// The figures that can be written so that the call record does not hold
// them as written, and the range of each one's field. The speed that
// opens the port is line 5 or line 20 (as line 19 says), for a caller on
// the line only.
struct FigureRule {
    int line;
    const char* field;
    int32_t lowest, highest;
};
constexpr FigureRule figureRules[] = {
    {1, "the caller number", INT16_MIN, INT16_MAX},
    {5, "the speed", INT32_MIN, INT32_MAX},
    {6, "the port", 0, UINT8_MAX},
    {11, "the security level", INT16_MIN, INT16_MAX},
    {14, "the time allowed", INT32_MIN, INT32_MAX},
    {20, "the port speed", INT32_MIN, INT32_MAX},
};
constexpr int lastFigureLine = 20;

bool opensThePort(int line) {
    return !callInfo.localLogin && line == (callInfo.useConnectSpeed ? 5 : 20);
}

int32_t takenAs(int line, int32_t n) {
    switch (line) {
    case 1:
    case 11: return static_cast<int16_t>(n);
    case 6: return static_cast<uint8_t>(n);
    default: return opensThePort(line) ? static_cast<uint16_t>(n) : n;
    }
}

bool oddFigure(const FigureRule& rule, const Text255& text, DropFigure* figure) {
    int32_t n;
    bool number = convertNumber(text, &n);
    if (!number && (text.empty() || (rule.line == 20 && !opensThePort(20)))) return false;
    bool fits = n >= rule.lowest && n <= rule.highest && (!opensThePort(rule.line) || (n >= 0 && n <= UINT16_MAX));
    if (number && fits) return false;
    *figure = DropFigure{rule.line, rule.field, text, takenAs(rule.line, n), !number};
    return true;
}
}  // namespace

int oddDropFigures(DropFigure* figures, int capacity) {
    if (chosenExtension.dropFormat != mossgateDropFile) return 0;  // the others' lines are their own
    SharedTextFile file;
    assignShared(file, dropFilePath);
    if (sharedOpenRead(file) != dosOk) return 0;
    int count = 0;
    for (int number = 1; !atEnd(file) && number <= lastFigureLine; number++) {
        Text255 text = trimSpaces(readLine(file, 255));
        for (const FigureRule& rule : figureRules)
            if (rule.line == number && count < capacity && oddFigure(rule, text, &figures[count])) count++;
    }
    sharedCloseFile(file);
    return count;
}

Text255 dropFigureText(const Text255& dropFileName, const DropFigure& figure) {
    Text255 text = dropFileName;
    text += " line ";
    text += numberText(figure.line);
    text += ", ";
    text += figure.field;
    text += ", is \"";
    // The line as written, short and without control characters, so that
    // it stays on one line of a log.
    for (int i = 0; i < figure.written.length() && i < 20; i++) text += figure.written[i] < ' ' ? '?' : figure.written[i];
    if (figure.written.length() > 20) text += "...";
    text += figure.noNumber ? "\", no number: taken as 0" : "\", too large for its field: taken as ";
    if (!figure.noNumber) text += numberText(figure.taken);
    if (figure.line == 5 && figure.noNumber) text += ", a local call";
    if (opensThePort(figure.line) && !figure.noNumber) {
        text += ", so the card runs at ";
        text += numberText(static_cast<int32_t>(ComLineRate(static_cast<uint16_t>(figure.taken))));
        text += " bps";
    }
    return text;
}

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

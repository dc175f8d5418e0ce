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
    // A file that cannot serve the call leaves no half of itself behind.
    CallInfo before = callInfo;
    bool usable = chosenExtension.dropFormat == door32DropFile ? readDoor32File(dropFile) : readDoorSysFile(dropFile);
    if (!usable) callInfo = before;
    return usable;
}
}  // namespace

namespace {
// The figures that can be written so that the call record does not hold
// them as written, and the range of each one's field. The speed that opens
// the port is, in the host's own file, line 5 or line 20 (as line 19
// says); in DOOR32.SYS and DOOR.SYS their one speed. Only a caller on the
// line has a port opened.
enum class FigureRole { plain, callSpeed, portSpeed, bbsSpeed };
struct FigureRule {
    int line;
    const char* field;
    int32_t lowest, highest;
    FigureRole role;
};
constexpr FigureRule mossgateRules[] = {
    {1, "the caller number", INT16_MIN, INT16_MAX, FigureRole::plain},
    {5, "the speed", INT32_MIN, INT32_MAX, FigureRole::callSpeed},
    {6, "the port", 0, UINT8_MAX, FigureRole::plain},
    {11, "the security level", INT16_MIN, INT16_MAX, FigureRole::plain},
    {14, "the time allowed", INT32_MIN, INT32_MAX, FigureRole::plain},
    {20, "the port speed", INT32_MIN, INT32_MAX, FigureRole::portSpeed},
};
// Their levels and minutes are checked as the file is read.
constexpr FigureRule door32Rules[] = {{3, "the speed", INT32_MIN, INT32_MAX, FigureRole::bbsSpeed}};
constexpr FigureRule doorSysRules[] = {{2, "the speed", INT32_MIN, INT32_MAX, FigureRole::bbsSpeed}};

struct Rules {
    const FigureRule* rules;
    int count;
};

Rules rulesOfFormat() {
    switch (chosenExtension.dropFormat) {
    case door32DropFile: return {door32Rules, 1};
    case doorSysDropFile: return {doorSysRules, 1};
    default: return {mossgateRules, static_cast<int>(sizeof mossgateRules / sizeof mossgateRules[0])};
    }
}

const FigureRule* ruleOfLine(int line) {
    Rules r = rulesOfFormat();
    for (int i = 0; i < r.count; i++)
        if (r.rules[i].line == line) return &r.rules[i];
    return nullptr;
}

bool opensThePort(const FigureRule& rule) {
    if (callInfo.localLogin) return false;
    switch (rule.role) {
    case FigureRole::callSpeed: return callInfo.useConnectSpeed;
    case FigureRole::portSpeed: return !callInfo.useConnectSpeed;
    case FigureRole::bbsSpeed: return true;
    default: return false;
    }
}

int32_t takenAs(const FigureRule& rule, int32_t n) {
    if (rule.highest == INT16_MAX) return static_cast<int16_t>(n);
    if (rule.highest == UINT8_MAX) return static_cast<uint8_t>(n);
    return opensThePort(rule) ? static_cast<uint16_t>(n) : n;
}

bool oddFigure(const FigureRule& rule, const Text255& text, DropFigure* figure) {
    int32_t n;
    bool number = convertNumber(text, &n);
    if (!number && (text.empty() || (rule.role == FigureRole::portSpeed && !opensThePort(rule)))) return false;
    bool fits = n >= rule.lowest && n <= rule.highest && (!opensThePort(rule) || (n >= 0 && n <= UINT16_MAX));
    if (number && fits) return false;
    *figure = DropFigure{rule.line, rule.field, text, takenAs(rule, n), !number};
    return true;
}
}  // namespace

int oddDropFigures(DropFigure* figures, int capacity) {
    SharedTextFile file;
    assignShared(file, dropFilePath);
    if (sharedOpenRead(file) != dosOk) return 0;
    Rules rules = rulesOfFormat();
    int last = rules.rules[rules.count - 1].line;
    bool lfEnds = chosenExtension.dropFormat != mossgateDropFile;  // as their reader takes them
    int count = 0;
    for (int number = 1; !atEnd(file) && number <= last; number++) {
        Text255 text = trimSpaces(readLine(file, 255, lfEnds));
        const FigureRule* rule = ruleOfLine(number);
        if (rule && count < capacity && oddFigure(*rule, text, &figures[count])) count++;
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
    const FigureRule* rule = ruleOfLine(figure.line);
    if (rule && rule->role == FigureRole::callSpeed && figure.noNumber) text += ", a local call";
    if (rule && opensThePort(*rule)) {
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

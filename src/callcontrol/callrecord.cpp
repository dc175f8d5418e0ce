// Reading the drop file into the call record.
#include "callcontrol/callrecord.h"

#include "callcontrol/helpers.h"
#include "doorio/clock.h"
#include "host/nodefile.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"

CallInfo callInfo = [] {
    CallInfo c{};
    c.comPort = 1;
    return c;
}();

namespace {
SharedTextFile dropFile;
constexpr int lastLineRead = 34;

bool parseDecimal(const char* p, const char* end, bool negative, int32_t* out) {
    if (p == end) return false;
    int64_t v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseHex(const char* p, const char* end, bool negative, int32_t* out) {
    if (p == end) return false;
    uint64_t v = 0;
    for (; p < end; p++) {
        int d = hexDigit(*p);
        if (d < 0) return false;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    uint32_t bits = static_cast<uint32_t>(v);
    if (negative) bits = 0u - bits;
    *out = static_cast<int32_t>(bits);
    return true;
}

bool containsTrue(const Text255& line) { return line.contains("TRUE"); }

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

bool convertNumber(const Text255& text, int32_t* value) {
    const char* p = text.data;
    const char* end = text.data + text.length();
    while (p < end && *p == ' ') p++;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    *value = 0;
    bool ok = (p < end && *p == '$') ? parseHex(p + 1, end, negative, value)
                                     : parseDecimal(p, end, negative, value);
    if (!ok) *value = 0;
    return ok;
}

int32_t parseNumber(const Text255& text) {
    int32_t value;
    convertNumber(text, &value);
    return value;
}

Text255 trimSpaces(const Text255& text) {
    int from = 0, to = text.length();
    while (from < to && text[from] == ' ') from++;
    while (to > from && text[to - 1] == ' ') to--;
    return text.slice(from, to - from);
}

uint16_t portSpeedForCall() {
    return static_cast<uint16_t>(callInfo.useConnectSpeed ? callInfo.baudRate : callInfo.portSpeed);
}

void bindCallRecordFile(const Text255& path) { assignShared(dropFile, path); }

void closeCallRecordFile() { sharedCloseFile(dropFile); }

void readCallRecord() {
    callInfo.ripEnabled = false;
    if (sharedOpenRead(dropFile) != 0) setLocalDefaults();
    else readDropFileLines();
    callInfo.remoteActive = !callInfo.localLogin;
    readNodeFile();
    if (callInfo.remoteActive) ComSetUp();
}

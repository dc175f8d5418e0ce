// Display files. Each screen may exist as name.RIP (RIPscrip, sent raw to
// callers whose terminal shows it), name.CLR (colour, for ANSI callers) and
// name.BBS (plain). The text versions are written line by line through the
// door output, with their control codes taken out first: a code either
// switches the More prompt or sends a piece of call data to the caller
// alone, at the moment the scan of its line meets it.
#include "screens/display.h"

#include "base/callinfo.h"
#include "base/clock.h"
#include "base/helpers.h"
#include "doorio/output.h"
#include "bbs/nodefile.h"
#include "platform/pc.h"
#include "sharefile/sharefile.h"

DisplayState display;
CallerProfile callerProfile;

namespace {
// Searches that also find hidden, system and read-only files, directories
// and volume labels; and one for ordinary files only.
constexpr uint8_t anyEntry = 0x3F;
constexpr uint8_t ordinaryFiles = 0x20;
constexpr int maxLine = 255;

// The RIPscrip commands that clear the mouse fields and reset the windows,
// then three end-of-scene marks, between CRs, and a closing "[".
const char ripResetText[] = "\r!|1K|*|#|#|#\r[";

// Milliseconds per byte of a display file on the line, and the figure for
// a screen that is not there.
constexpr int32_t msPerByte = 28;
constexpr int32_t missingFileMs = 6000;

SharedTextFile displayFile;

bool exists(const Text255& path, uint8_t mask, DosFindResult* found) {
    return dosFindFirst(path.c_str(), mask, found) == dosOk;
}

bool exists(const Text255& path, uint8_t mask) {
    DosFindResult found;
    return exists(path, mask, &found);
}

void sendNumber(int32_t value) { remoteSendText(numberText(value)); }

// The RIP version goes to the caller without its line ends. Found is
// enough to count as sent: the text version then stays off the caller's
// screen even when this file cannot be opened.
void sendRipVersion(const Text255& name) {
    if (!ripVersionFound(name)) return;
    Text255 path = joined(name, ".RIP");
    display.ripScreenSent = true;
    assignShared(displayFile, path);
    if (sharedOpenRead(displayFile) != dosOk) return;
    while (!atEnd(displayFile)) remoteSendText(readLine(displayFile, maxLine));
    sharedCloseFile(displayFile);
}

// Each line with its control codes taken out; what they send has gone to
// the caller before the line itself is written.
void writeTextLines() {
    while (!atEnd(displayFile)) doorWriteLine(expandControlCodes(readLine(displayFile, maxLine)));
}

Text255 withLastThree(const Text255& name, const char* replacement) {
    return joined(name.slice(0, name.length() - 3), replacement);
}
}  // namespace

bool chooseTextVersion(const Text255& name, Text255* chosen) {
    if (callInfo.ansiEnabled && exists(joined(name, ".CLR"), anyEntry)) {
        *chosen = joined(name, ".CLR");
        return true;
    }
    *chosen = joined(name, ".BBS");
    return exists(*chosen, anyEntry);
}

bool ripVersionFound(const Text255& name) { return exists(joined(name, ".RIP"), anyEntry); }

// The control codes are Ctrl-B to Ctrl-Y; every character after them is
// shown as it is.
constexpr uint8_t lastControlCode = 25;

Text255 expandControlCodes(const Text255& line) {
    Text255 text;
    int kept = 0;  // the characters before this are in text or were codes
    for (int i = 0; (i += firstByteBelow(line.data + i, line.length() - i, lastControlCode + 1)) < line.length(); i++) {
        if (!expandControlCode(line[i])) continue;
        text.append(line.data + kept, static_cast<size_t>(i - kept));
        kept = i + 1;
    }
    text.append(line.data + kept, static_cast<size_t>(line.length() - kept));
    return text;
}

void resetDisplay() {
    display = DisplayState{};
    callerProfile = CallerProfile{};
    displayFile = SharedTextFile{};
}

bool showDisplayFile(const Text255& name) {
    bool remoteWas = callInfo.remoteActive;
    display.ripScreenSent = false;
    if (callInfo.ripEnabled && callInfo.remoteActive) sendRipVersion(name);
    Text255 path;
    if (!chooseTextVersion(name, &path)) return false;
    assignShared(displayFile, path);
    if (sharedOpenRead(displayFile) != dosOk) return false;
    // A caller who has the RIP screen sees the text version only locally.
    if (display.ripScreenSent) callInfo.remoteActive = false;
    writeTextLines();
    sharedCloseFile(displayFile);
    // A listing the caller stopped must not silence what follows.
    doorOutput.outputAborted = false;
    callInfo.remoteActive = remoteWas;
    return true;
}

bool expandControlCode(char c) {
    switch (static_cast<uint8_t>(c)) {
    case 2: doorOutput.pagingEnabled = false; break;
    case 4: remoteSendText(callInfo.firstName); break;
    case 5: doorOutput.pagingEnabled = true; break;
    case 6: remoteSendText(callerProfile.ctrlFText); break;
    case 8: sendNumber(callerProfile.ctrlHNumber); break;
    case 9: sendNumber(callerProfile.ctrlIAndQNumber); break;
    case 10: sendNumber(callerProfile.ctrlJNumber); break;
    case 11: sendNumber(callerProfile.ctrlKNumber); break;
    case 14: break;
    case 15: remoteSendText(callerProfile.ctrlOText); break;
    case 16: break;
    case 17: sendNumber(callerProfile.ctrlIAndQNumber); break;
    case 18: remoteSendText(callerProfile.ctrlRText); break;
    case 19: remoteSendText(callerProfile.ctrlSText.slice(0, 8)); break;
    case 20: remoteSendText(callerProfile.ctrlTText); break;
    case 21: remoteSendText(callerProfile.ctrlUText); break;
    case 22: remoteSendText(callerProfile.ctrlVText); break;
    case 23: remoteSendText(timeText()); break;
    case 24: remoteSendText(dateText()); break;
    case 25: sendNumber(callerProfile.ctrlYNumber); break;
    default: return false;
    }
    return true;
}

void remoteSendText(const Text255& text) {
    for (int i = 0; i < text.length(); i++) remotePutChar(text[i]);
}

void ripReset() {
    if (callInfo.ripEnabled && callInfo.remoteActive) remoteSendText(Text255(ripResetText));
}

int32_t displayTimeEstimate(const Text255& fileName) {
    Text255 name = fileName;
    if (name.contains('.') && callInfo.ansiEnabled) {
        name = withLastThree(name, "CLR");
        if (!exists(joined(nodeFile.displayPath, name.c_str()), ordinaryFiles)) name = withLastThree(name, "BBS");
    }
    DosFindResult found;
    int32_t estimate = missingFileMs;
    // The product wraps as a 32-bit figure would for a file beyond 76 MB.
    if (exists(joined(nodeFile.displayPath, name.c_str()), ordinaryFiles, &found))
        estimate = static_cast<int32_t>(found.size * static_cast<uint32_t>(msPerByte));
    if (callInfo.baudRate == 1200) estimate /= 4;
    if (callInfo.baudRate == 2400) estimate /= 8;
    return estimate;
}

// The door output: each character to the port (with the carrier checked
// first) and to the local screen through DOS, so that an ANSI console
// driver renders colour locally.
#include "doorio/output.h"

#include <string.h>

#include <cstring>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "doorio/carrier.h"
#include "doorio/input.h"
#include "platform/pc.h"
#include "serial/com.h"

DoorOutput doorOutput;

const char morePromptText[] = "More - <S>top, <N>onstop, < ENTER > to continue? ";

namespace {
constexpr char backspace = 8, lineFeed = 10, carriageReturn = 13;

bool isStopKey(uint8_t key) { return key == 3 || key == 11 || key == 32; }

// Before every text: one key is taken, and Ctrl-C, Ctrl-K or space stop
// the output. A caller's key goes through waitKey, so that a local key
// waiting as well wins and the sysop keys act.
void pollStopKey() {
    uint8_t key;
    if (callInfo.remoteActive && ComCharReady()) key = waitKey();
    else if (localKeyWaiting()) key = readLocalKey();
    else return;
    if (isStopKey(key)) doorOutput.outputAborted = true;
}

// DOS's own line feed on the bottom row would scroll the whole screen and
// the status line with it. While the status line is shown, a line feed on
// row 24 scrolls the console's window (rows 1-24) and steps back a row,
// so that DOS's line feed lands on row 24 again.
void localPutChar(char ch) {
    if (doorOutput.statusLineShown && conWhereY() == 24 && ch == lineFeed) {
        conWrite("\r\n", 2);
        conGotoXY(1, 23);
    }
    dosPutChar(static_cast<uint8_t>(ch));
}

void morePrompt() {
    flushInput();
    doorWrite(Text255(morePromptText));
    for (;;) {
        char key = upperCaseChar(static_cast<char>(waitKey()));
        if (key == 'S') { doorOutput.outputAborted = true; break; }
        if (key == 'N') { doorOutput.pagingEnabled = false; break; }
        if (key == carriageReturn || key == ' ') break;
        checkCarrier();
    }
    // The erasing is written even after S.
    bool aborted = doorOutput.outputAborted;
    doorOutput.outputAborted = false;
    doorWrite(Text255(" \b"));
    doorWrite(Text255("\r"));
    for (int i = 0; i < static_cast<int>(sizeof morePromptText) - 1; i++) doorWrite(Text255(" "));
    doorWrite(Text255("\r"));
    doorOutput.outputAborted = aborted;
}

void writeOne(char c) {
    if (callInfo.remoteActive) {
        checkCarrier();
        remotePutChar(c);
    }
    localPutChar(c);
    doorOutput.currentLine += c;  // a full line keeps its 255 characters
    if (c == carriageReturn) doorOutput.currentLine.clear();
    if (c == lineFeed) doorOutput.lineCount++;
    if (doorOutput.lineCount >= linesPerPage) {
        doorOutput.lineCount = 0;
        if (doorOutput.pagingEnabled) morePrompt();
    }
    // The backspace was appended above, so this normally just takes it
    // off again; only on a full line does it take the character before.
    if (c == backspace && !doorOutput.currentLine.empty()) doorOutput.currentLine.dropLast();
}

// How many characters from i on can go as one run. None may be a
// backspace (its bookkeeping looks back), nor a line feed that brings the
// line count to a page (the More prompt may follow). While the status line
// is shown, a line feed may come only last: on row 24 it scrolls the
// window, so it has local entries of its own that the run cannot count
// ahead.
int runLength(const Text255& text, int i) {
    const char* from = text.data + i;
    const void* stop = std::memchr(from, backspace, static_cast<size_t>(text.length() - i));
    int n = stop ? static_cast<int>(static_cast<const char*>(stop) - from) : text.length() - i;
    int lines = doorOutput.lineCount;
    for (const char* lf = from; (lf = static_cast<const char*>(std::memchr(lf, lineFeed, from + n - lf)));) {
        int at = static_cast<int>(lf - from);
        if (++lines >= linesPerPage) return at;
        if (doorOutput.statusLineShown) return at + 1;
        lf++;
    }
    return n;
}

// The first characters of a run, each written as writeOne writes it (the
// carrier checked, sent, shown locally, counted), a run at a time as far
// as the platform can vouch for it. Returns how many were written.
int writeRun(const char* chars, int count) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(chars);
    int done = count;
    if (callInfo.remoteActive) {
        uint16_t carrierBase = comBaseAddress(callInfo.comPort);
        if (carrierBase == 0) return 0;  // no carrier to be had: the ordinary way ends the call
        done = ComSendRun(bytes, static_cast<int16_t>(count), carrierBase, dosPutCharTouches);
    }
    if (done <= 0) return 0;
    // A line feed last is shown as localPutChar shows it: on row 24 with the
    // status line shown, it scrolls the window.
    bool lineFeedLast = chars[done - 1] == lineFeed;
    dosPutRun(bytes, lineFeedLast ? done - 1 : done);
    if (lineFeedLast) localPutChar(lineFeed);
    // What each character's bookkeeping comes to: the line since the last
    // carriage return (cut at 255 as += cuts), the line feeds counted.
    const char* end = chars + done;
    for (const char* lf = chars; (lf = static_cast<const char*>(std::memchr(lf, lineFeed, end - lf))); lf++)
        doorOutput.lineCount++;
    const void* lastCr = memrchr(chars, carriageReturn, static_cast<size_t>(done));
    int lineStart = lastCr ? static_cast<int>(static_cast<const char*>(lastCr) - chars) + 1 : 0;
    if (lastCr) doorOutput.currentLine.clear();
    doorOutput.currentLine.append(chars + lineStart, static_cast<size_t>(done - lineStart));
    return done;
}
}  // namespace

void resetDoorOutput() { doorOutput = DoorOutput{}; }

void doorWrite(const Text255& text) {
    pollStopKey();
    if (doorOutput.outputAborted) return;
    for (int i = 0; i < text.length();) {
        int run = runLength(text, i);
        int done = run > 1 ? writeRun(text.data + i, run) : 0;
        if (done > 0) i += done;
        else writeOne(text[i++]);
    }
}

void doorWriteLine(const Text255& text) {
    Text255 line = text;
    line += "\r\n";
    doorWrite(line);
}

void doorNewLine() { doorWriteLine(Text255()); }

void remotePutChar(char ch) {
    if (!callInfo.remoteActive) return;
    uint8_t one = static_cast<uint8_t>(ch);
    ComSendBlock(&one, 1);
}

void modemWrite(const Text255& text) {
    for (int i = 0; i < text.length(); i++) {
        Text255 one;
        one += text[i];
        ComSendString(one);
        conDelay(10);
    }
}

void modemCommand(const Text255& text) {
    Text255 command = text;
    command += '\r';
    modemWrite(command);
}

// The status line and the banner. The status line is written through the
// console in a window of its own on row 25 and then the window is set to
// rows 1-24, so that nothing the program writes later scrolls it away; the
// exit routine clears it. The banner is kept encoded so that the program's
// identification does not stand as plain text in the binary.
#include "screens/statusline.h"

#include "base/callinfo.h"
#include "base/helpers.h"
#include "doorio/output.h"
#include "platform/pc.h"

// "Version 1.0 for Linux.", "(c) 2026 The RORIDAVO developers" and four
// blanks, "RORIDAVO Menu Extension".
const uint8_t bannerText[bannerTextSize] = {
    0xA4, 0xB4, 0xC2, 0xC4, 0xBB, 0xC2, 0xC2, 0x75, 0x87, 0x85, 0x88, 0x79, 0xC0, 0xCA, 0xCE, 0x7D,
    0xAA, 0xC8, 0xCE, 0xD6, 0xDA, 0x91,
    0x76, 0xB2, 0x79, 0x71, 0x84, 0x83, 0x86, 0x8B, 0x76, 0xAB, 0xC0, 0xBE, 0x7A, 0xAD, 0xAB, 0xAF,
    0xA7, 0xA3, 0xA1, 0xB7, 0xB1, 0x83, 0xC8, 0xCA, 0xDC, 0xCC, 0xD4, 0xD8, 0xDA, 0xD0, 0xDE, 0xE0,
    0x8E, 0x8F, 0x90, 0x91,
    0xA0, 0x9E, 0xA2, 0x9A, 0x96, 0x94, 0xAA, 0xA4, 0x76, 0xA4, 0xBD, 0xC7, 0xCF, 0x7B, 0xA1, 0xD5,
    0xD2, 0xC4, 0xCE, 0xD4, 0xCB, 0xD2, 0xD2,
};

namespace {
constexpr int statusRow = 25;
constexpr int lastTextRow = 24;

// Where each line shown starts in bannerText.
constexpr int bannerStart[bannerLineCount] = {22 + 36, 0, 22};

void writeAt(int column, const Text255& text) {
    conGotoXY(column, 1);
    conWriteText(text.c_str());
}

Text255 speedText() { return callInfo.localLogin ? Text255("N/A") : numberText(callInfo.baudRate); }

void writeStatusFields() {
    conTextColour(white);
    conClearWindow();
    writeAt(1, "User:");
    writeAt(40, "Security:");
    writeAt(60, "Baud:");
    conTextColour(hasGraphicsAdapter() ? yellow : lightGrey);
    writeAt(7, callInfo.userName);
    writeAt(50, numberText(callInfo.securityLevel));
    writeAt(66, speedText());
}

// The cursor goes back a row above where it was, as the window now ends a
// row higher; a place outside the window leaves it at the top left.
void drawOnRow25() {
    int x = conWhereX(), y = conWhereY();
    conWindow(1, statusRow, 80, statusRow);
    writeStatusFields();
    conWindow(1, 1, 80, lastTextRow);
    conGotoXY(x, y - 1);
    doorOutput.statusLineShown = true;
}

void writeBannerLine(int line) {
    char text[40];
    int length = bannerLineLengths[line];
    const uint8_t* stored = bannerText + bannerStart[line];
    for (int p = 1; p <= length; p++) text[p - 1] = static_cast<char>(stored[p - 1] - bannerKey - p);
    text[length] = 0;
    conWriteLine(text);
}
}  // namespace

bool hasGraphicsAdapter() {
    int driver = 0, mode = 0;
    detectGraphics(&driver, &mode);
    return driver != -2 && mode != -2;
}

void drawStatusLine() {
    conTextBackground(blue);
    if (callInfo.callerNumber >= 0) drawOnRow25();
    conTextColour(lightGrey);
    conTextBackground(black);
}

void showBanner() {
    doorNewLine();
    for (int line = 0; line < bannerLineCount; line++) writeBannerLine(line);
}

// The --level preview, drawn with the door's own writers of the menu title,
// the built-in list and the prompt, onto stdout.
#include "program/check_preview.h"

#include <cstdint>
#include <cstdio>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "menu/commandloop.h"
#include "menu/timeacct.h"
#include "platform/charset/cp437.h"
#include "platform/pc.h"
#include "program/check_report.h"
#include "screens/display.h"
#include "sharefile/sharefile.h"

namespace {

// State shared by the printing functions: printMenuFor clears it, printText sets it, and
// printMenuFor reads it at the end.
struct Preview {
    bool colourPrinted;  // the printed menu held an escape sequence
};
Preview preview;

// Carriage returns are dropped, other bytes below 0x80 pass unchanged, and the rest become UTF-8.
// The line-drawing byte 0xC4, for example, goes out as the three bytes E2 94 80, the most a CP437
// character needs.
void printText(const Text255& text) {
    for (int i = 0; i < text.length(); i++) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == '\r') continue;
        if (c == 0x1B) preview.colourPrinted = true;
        if (c < 0x80) {
            std::putchar(c);
        } else {
            char utf8[3];
            std::fwrite(utf8, 1, static_cast<size_t>(cp437ToUtf8(c, utf8)), stdout);
        }
    }
}

void printLine(const Text255& text) {
    printText(text);
    std::putchar('\n');
}

// Lets the door's menu writers print to stdout instead of to a caller.
const MenuOutput reportOutput = {printText, printLine};

// Returns false before printing anything when the file does not open, so the built-in list can
// still take its place.
bool printScreen(const Text255& path) {
    SharedTextFile file;
    assignShared(file, path);
    if (sharedOpenRead(file) != dosOk) return false;
    while (!atEnd(file)) printLine(expandControlCodes(readLine(file, 255)));
    sharedCloseFile(file);
    return true;
}

}  // namespace

void printMenuFor(int16_t level) {
    preview = Preview{};
    // Overwrites the level from the call record, so sections that report the real caller must run
    // earlier.
    callInfo.securityLevel = level;
    readMenuFile();  // again, for this level's letters
    Text255 name = joined(chosenExtension.displayBaseName, numberText(level).c_str());
    Text255 path;
    bool screen = chooseTextVersion(name, &path);
    say("\nThe menu for a caller of level %d (%s):", level, screen ? path.c_str() : "the built-in list");
    writeMenuTitle(reportOutput);
    if (!screen || !printScreen(path)) writeBuiltInList(reportOutput);
    printLine(Text255());
    printLine(timeLineText());
    writePrompt(reportOutput, promptKeys());
    // Resets the colours so that the menu's last one does not stay on in the sysop's terminal.
    if (preview.colourPrinted) std::fputs("\x1b[0m", stdout);
    std::putchar('\n');
}

// The check of the menu file and the display files: each file the door
// would show must open, have DOS line ends and fit the screen with what
// comes around it.
#include "program/check_screens.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "bbs/nodefile.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "menu/commandloop.h"
#include "platform/pc.h"
#include "program/check_files.h"
#include "program/check_report.h"
#include "screens/display.h"
#include "startup/startup.h"

namespace {

// Rows a menu screen may fill: the 24 above the status line, less the
// title before it (an empty line and the title line) and the empty line,
// time line and prompt after it. A goodbye or time-up screen may fill 23.
constexpr int menuScreenRows = 19;
constexpr int endScreenRows = 23;
constexpr int maxChecked = 64;

struct ScreenChecks {
    Text255 checked[maxChecked];  // display files looked at already
    int checkedCount;
};
ScreenChecks screenChecks;

// The columns a line of a screen reaches on the local screen, at least.
// An escape sequence takes none, nor does a control code (the door's codes
// send their text ahead of the line, or switch the More prompt). A tab
// goes on to the next multiple of eight, a backspace steps back and a
// carriage return goes back to the start.
int columnsReached(const Text255& line) {
    int column = 0, widest = 0;
    for (int i = 0; i < line.length(); i++) {
        char c = line.data[i];
        if (c == '\x1b') {
            if (i + 1 < line.length() && line.data[i + 1] == '[')
                for (i += 2; i < line.length() && !(line.data[i] >= 0x40 && line.data[i] <= 0x7E);) i++;
            else i++;
            continue;
        }
        if (c == '\r') column = 0;
        else if (c == '\b') column = column > 0 ? column - 1 : 0;
        else if (c == '\t') column = (column / 8 + 1) * 8;
        else if (c < 2 || c > 25) column++;
        if (column > widest) widest = column;
    }
    return widest;
}

// The first line of a screen that fills all 80 columns, or 0: the local
// screen wraps such a line before its line end, and a wrap on row 24
// scrolls the status line away.
int firstFullWidthLine(const Text255& path) {
    int line = 0, found = 0;
    readLinesAsTheDoorDoes(path, [&](const Text255& text) {
        line++;
        if (columnsReached(text) >= 80) found = line;
        return found == 0;
    });
    return found;
}

// The menu file's entry lines as the door reads them, each with its line
// number: the first 24 fill the slots, the rest are never read.
struct EntryLines {
    int number[menuSlots + 1];  // of the slots' lines, from 1
    Text255 text[menuSlots + 1];
    int count;                  // every entry line, also those past the 24th
    int pastNumber[4];          // the first few lines past the 24th
    Text<25> pastName[4];
};

void readEntryLines(const Text255& path, EntryLines* lines) {
    *lines = EntryLines{};
    int number = 0;
    readLinesAsTheDoorDoes(path, [&](const Text255& raw) {
        number++;
        Text255 line = trimSpaces(raw);
        if (!isMenuEntryLine(line)) return true;
        int at = ++lines->count;
        if (at <= menuSlots) {
            lines->number[at] = number;
            lines->text[at] = line;
        } else if (at - menuSlots <= 4) {
            lines->pastNumber[at - menuSlots - 1] = number;
            lines->pastName[at - menuSlots - 1] = line.slice(0, line.indexOf(','));
        }
        return true;
    });
}

// What stands where an entry's level goes: between the first comma and
// the first ",," (which must come after it).
Text255 levelAsWritten(const Text255& line, bool* hasDoubleComma) {
    int comma = line.indexOf(',');
    int doubleComma = line.indexOf(",,");
    *hasDoubleComma = doubleComma >= comma;  // at the comma itself: "Name,,,text" has no level
    return doubleComma > comma ? line.slice(comma + 1, doubleComma - comma - 1) : Text255();
}

void describeLevel(const MenuItem& item, const Text255& line, char* out, size_t size) {
    if (item.requiredSecurity <= INT16_MAX) {
        std::snprintf(out, size, "level %u %s", item.requiredSecurity, item.exactMatch ? "exactly" : "and up");
        return;
    }
    bool doubleComma;
    Text255 level = levelAsWritten(line, &doubleComma);
    if (item.requiredSecurity != securityNobody)
        std::snprintf(out, size, "nobody (level \"%s\" is taken as %u, above 32767)", level.c_str(), item.requiredSecurity);
    else if (!doubleComma) std::snprintf(out, size, "nobody (no \",,\" after the level)");
    else if (level.empty()) std::snprintf(out, size, "nobody (no level before the two commas)");
    else std::snprintf(out, size, "nobody (level \"%s\" is no number)", level.c_str());
}

// An entry no caller's level admits, said with what its line holds.
void noteOfferedToNobody(int slot, const EntryLines& lines) {
    const Text255& line = lines.text[slot];
    bool doubleComma;
    Text255 level = levelAsWritten(line, &doubleComma);
    char what[400];
    if (!doubleComma)
        std::snprintf(what, sizeof what, "has no \",,\" after its level, so the door takes no level from it");
    else if (level.empty()) std::snprintf(what, sizeof what, "has no level between the first comma and \",,\"");
    else if (menuTable.items[slot].requiredSecurity == securityNobody)
        std::snprintf(what, sizeof what, "has \"%s\" where its level goes, which is no number", level.c_str());
    else
        std::snprintf(what, sizeof what, "has the level \"%s\", which the door takes as %u: above any caller's (0-32767)",
                      level.c_str(), menuTable.items[slot].requiredSecurity);
    note("entry %c is offered to nobody: line %d (\"%s\") %s", slotLetter(slot), lines.number[slot], line.c_str(), what);
}

// Entry lines past the 24th, which the door never reads.
void trapLinesPastTheLast(const Text255& path, const EntryLines& lines) {
    if (lines.count <= menuSlots) return;
    std::string named;
    for (int i = 0; i < lines.count - menuSlots && i < 4; i++)
        named += (i ? ", line " : "line ") + std::to_string(lines.pastNumber[i]) + " (" + lines.pastName[i].c_str() + ")";
    if (lines.count - menuSlots > 4) named += " and " + std::to_string(lines.count - menuSlots - 4) + " more";
    trap("%s has %d entry lines, and the door reads the first %d: %s never offered", path.c_str(), lines.count,
         menuSlots, (named + (lines.count - menuSlots == 1 ? " is" : " are")).c_str());
}

bool checkedAlready(const Text255& path) {
    for (int i = 0; i < screenChecks.checkedCount; i++)
        if (screenChecks.checked[i] == path) return true;
    if (screenChecks.checkedCount < maxChecked) screenChecks.checked[screenChecks.checkedCount++] = path;
    return false;
}

// A display file the door would show: it must open, have DOS line ends
// and fit the screen with what comes around it. False when it cannot be
// opened (the door then shows what it shows without a file).
bool checkScreen(const Text255& path, int rows, const char* instead) {
    uint16_t error = openAsTheDoorDoes(path);
    bool again = checkedAlready(path);
    if (error != dosOk) {
        if (!again) trap("%s is there but cannot be opened (%s): %s", path.c_str(), whyNotOpened(path, error), instead);
        return false;
    }
    if (again) return true;
    checkLineEnds(path, "the screen");
    int lines = linesTheDoorReads(path);
    if (lines > rows)
        trap("%s has %d lines, more than the %d rows it has on a 24-line screen: its top scrolls away", path.c_str(),
             lines, rows);
    if (int wide = firstFullWidthLine(path))
        note("%s line %d fills all 80 columns: the local screen wraps it, and on row 24 the wrap scrolls the "
             "status line away for the rest of the call (keep lines within 79 columns)",
             path.c_str(), wide);
    return true;
}

// The text version the door picks for an ANSI caller or not, when it can
// be shown.
Text255 screenFor(const Text255& name, bool ansi, int rows, const char* instead) {
    bool saved = callInfo.ansiEnabled;
    callInfo.ansiEnabled = ansi;
    Text255 path;
    bool chosen = chooseTextVersion(name, &path);
    callInfo.ansiEnabled = saved;
    if (!chosen || !checkScreen(path, rows, instead)) return Text255();
    return path;
}

// A RIP version that is there is taken as sent, whether or not it opens.
void checkRipScreen(const Text255& name) {
    Text255 path = joined(name, ".RIP");
    uint16_t error = openAsTheDoorDoes(path);
    if (error != dosOk && !checkedAlready(path))
        trap("%s is there but cannot be opened (%s): a RIP caller gets neither it nor the text screen", path.c_str(),
             whyNotOpened(path, error));
}

Text255 lettersFor(int16_t level) {
    int16_t saved = callInfo.securityLevel;
    callInfo.securityLevel = level;
    Text255 letters;
    for (int slot = 1; slot <= menuTable.itemCount; slot++) {
        if (!itemAccessible(slot)) continue;
        letters += slotLetter(slot);
        letters += ' ';
    }
    callInfo.securityLevel = saved;
    letters += "Q";
    if (!callInfo.localLogin) letters += " G";
    return letters;
}

// The levels that matter: those the menu's entries ask for, and the
// caller's own, each once, lowest first.
int levelsOfMenu(int16_t* levels) {
    int count = 0;
    auto add = [&](int16_t level) {
        for (int i = 0; i < count; i++)
            if (levels[i] == level) return;
        int at = count++;
        for (; at > 0 && levels[at - 1] > level; at--) levels[at] = levels[at - 1];
        levels[at] = level;
    };
    for (int slot = 1; slot <= menuTable.itemCount; slot++)
        if (menuTable.items[slot].requiredSecurity <= INT16_MAX)
            add(static_cast<int16_t>(menuTable.items[slot].requiredSecurity));
    add(callInfo.securityLevel);
    return count;
}

const char* orBuiltIn(const Text255& path) { return path.empty() ? "the built-in list" : path.c_str(); }

}  // namespace

void screenChecksStart() { screenChecks = ScreenChecks{}; }

bool reportMenuFile() {
    Text255 path = chosenExtension.menuFileName;
    sayAs("Menu file:", "%s", shown(path).c_str());
    uint16_t error = openAsTheDoorDoes(path);
    if (error != dosOk) {
        trap("the menu file cannot be opened (%s): the call ends at once with exit code 0%s", dosErrorText(error),
             nodeFile.loaded ? ", with a line in HEYSYSOP.LOG" : "");
        return false;
    }
    checkLineEnds(path, "the menu file");
    EntryLines lines;
    readEntryLines(path, &lines);
    sayAs("", "%d entries", menuTable.itemCount);
    for (int slot = 1; slot <= menuTable.itemCount; slot++) {
        char level[400];
        describeLevel(menuTable.items[slot], lines.text[slot], level, sizeof level);
        say("  %c  %-25s  %s", slotLetter(slot), menuTable.items[slot].itemName.c_str(), level);
        if (menuTable.items[slot].requiredSecurity > INT16_MAX) noteOfferedToNobody(slot, lines);
    }
    trapLinesPastTheLast(path, lines);
    if (menuTable.itemCount == 0)
        trap("no entry lines (name,level,,text): the menu offers only Quit");
    return true;
}

void reportLevels() {
    say("Levels:       entries (and Q, G) seen, and the menu screen for colour / plain callers");
    int16_t levels[menuSlots + 1];
    int count = levelsOfMenu(levels);
    for (int i = 0; i < count; i++) {
        Text255 name = joined(chosenExtension.displayBaseName, numberText(levels[i]).c_str());
        const char* instead = "the built-in list is shown instead";
        Text255 colour = screenFor(name, true, menuScreenRows, instead);
        Text255 plain = screenFor(name, false, menuScreenRows, instead);
        std::string screens = std::string(orBuiltIn(colour)) + " / " + orBuiltIn(plain);
        if (ripVersionFound(name)) {
            screens += ", RIP callers also " + std::string(name.c_str()) + ".RIP";
            checkRipScreen(name);
        }
        say("  level %-6d %-28s %s%s", levels[i], lettersFor(levels[i]).c_str(), screens.c_str(),
            levels[i] == callInfo.securityLevel ? "   <- this caller" : "");
    }
}

void reportEndScreens() {
    for (const char* screen : {"GOODBYE", "MGTIMEUP"}) {
        Text255 name = joined(nodeFile.displayPath, screen);
        const char* instead = "the caller gets no screen there";
        Text255 colour = screenFor(name, true, endScreenRows, instead);
        Text255 plain = screenFor(name, false, endScreenRows, instead);
        sayAs(screen[0] == 'G' ? "Goodbye:" : "Time-up:", "%s / %s", colour.empty() ? "none" : colour.c_str(),
              plain.empty() ? "none" : plain.c_str());
        if (ripVersionFound(name)) checkRipScreen(name);
    }
    if (callInfo.localLogin) return;
    // The pause is measured on the ordinary file alone: one that is not
    // there (or is a directory) gets the figure of a missing screen.
    callInfo.remoteActive = true;
    uint16_t pause = goodbyePauseMs();
    callInfo.remoteActive = false;
    auto ordinary = [](const char* name) {
        Text255 path = joined(nodeFile.displayPath, name);
        return found(path) && !isDirectoryEntry(path);
    };
    bool none = !(callInfo.ansiEnabled && ordinary("GOODBYE.CLR")) && !ordinary("GOODBYE.BBS");
    if (pause)
        sayAs("", "after the goodbye screen the caller waits %.1f s before the hang-up%s", pause / 1000.0,
              none ? " (the figure for a missing GOODBYE.BBS)" : "");
    else sayAs("", "no pause after the goodbye screen");
}

// Reading the menu definition file into the 24 slots.
#include "callcontrol/menufile.h"

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "sharefile/sharefile.h"

MenuTable menuTable;

namespace {
SharedTextFile menuFile;


// The host's text: what follows the first ",,", less the exact level's "=".
Text255 hostTextOf(const Text255& line, int doubleComma, bool exact) {
    if (doubleComma < 0) return Text255();
    Text255 text = line.slice(doubleComma + 2, line.length());
    if (exact) text.dropLast();
    return trimSpaces(text);
}

// Name before the first comma; the level between that comma and the first
// ",,"; an "=" at the very end asks for the exact level.
void fillSlot(MenuItem& item, const Text255& line) {
    int comma = line.indexOf(',');
    item.itemName = line.slice(0, comma);
    int doubleComma = line.indexOf(",,");
    if (doubleComma > comma) {
        int32_t value;
        if (convertNumber(line.slice(comma + 1, doubleComma - comma - 1), &value))
            item.requiredSecurity = static_cast<uint16_t>(value);
    }
    item.exactMatch = line[line.length() - 1] == '=';
    item.hostText = hostTextOf(line, doubleComma, item.exactMatch);
}
}  // namespace

// Lines of six characters or fewer, and lines without a comma, are
// headings, comments or blanks: they take no slot.
bool isMenuEntryLine(const Text255& line) { return line.length() > 6 && line.contains(','); }

void resetMenuTable() {
    for (MenuItem& item : menuTable.items) item = MenuItem{Text<25>(), securityNobody, false};
    menuTable.itemCount = 0;
    menuTable.validKeys.clear();
    menuFile = SharedTextFile{};
}

char slotLetter(int slot) {
    int l = slot;
    if (l > 6) l++;
    if (l > 16) l++;
    return static_cast<char>(64 + l);
}

int slotOfLetter(char letter) {
    for (int slot = 1; slot <= menuSlots; slot++)
        if (slotLetter(slot) == letter) return slot;
    return 0;
}

bool itemAccessible(int slot) {
    const MenuItem& item = menuTable.items[slot];
    int32_t level = callInfo.securityLevel;
    int32_t required = item.requiredSecurity;
    return item.exactMatch ? level == required : level >= required;
}

bool readMenuFile() {
    resetMenuTable();
    assignShared(menuFile, chosenExtension.menuFileName);
    if (sharedOpenRead(menuFile) != 0) return false;
    int slot = 1;
    while (!atEnd(menuFile) && slot <= menuSlots) {
        Text255 line = trimSpaces(readLine(menuFile, 255));
        if (!isMenuEntryLine(line)) continue;
        fillSlot(menuTable.items[slot], line);
        if (itemAccessible(slot)) menuTable.validKeys += slotLetter(slot);
        slot++;
    }
    sharedCloseFile(menuFile);
    menuTable.itemCount = slot - 1;
    return true;
}

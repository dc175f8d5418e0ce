// The sysop's menu definition file: up to 24 entries, each with its name,
// the security level it asks for and whether that level must match
// exactly. Slots have fixed letters (A-F, H-P, R-Z; G and Q are the
// prompt's own), and the host learns the chosen slot from the exit code.
#pragma once

#include <cstdint>

#include "base/text.h"

constexpr int menuSlots = 24;
constexpr uint16_t securityNobody = 65000;  // no caller has this level

struct MenuItem {
    Text<25> itemName;
    uint16_t requiredSecurity;
    bool exactMatch;
    // What the host runs for the entry: the text after the first ",,",
    // trimmed, without the "=" that asks for the exact level.
    Text255 hostText;
};

struct MenuTable {
    MenuItem items[menuSlots + 1];  // slots 1-24; [0] unused
    int itemCount;                  // slots filled from the file
    Text<menuSlots> validKeys;      // letters of the admitted slots, in slot order
};
extern MenuTable menuTable;

// The empty table: no entries, every slot asks for a level no caller has,
// no prompt letters; the menu file unbound.
void resetMenuTable();

// Reads the menu file of the chosen kind; false when it cannot be opened.
bool readMenuFile();
// Whether a line of the menu file (spaces trimmed) is an entry's: longer
// than six characters, with a comma. Others are headings or comments.
bool isMenuEntryLine(const Text255& line);
// Whether the caller's level admits the slot (1-24).
bool itemAccessible(int slot);
char slotLetter(int slot);
// The slot of a letter, 0 when the letter is no slot's.
int slotOfLetter(char letter);

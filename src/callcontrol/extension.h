// The four menu kinds the host can ask for (door, main, message and file
// menu), each selected by the drop file the host left for the call.
#pragma once

#include "base/text.h"

struct ExtensionKind {
    const char* dropFileName;
    const char* menuFileName;
    const char* displayBaseName;
    const char* menuTitle;
};

constexpr int extensionKindCount = 4;
extern const ExtensionKind extensionKinds[extensionKindCount];  // door kind first

// The drop file's own layout: the host's, or one that the BBS software of
// Linux hosts writes (a door-menu call).
enum DropFileFormat : uint8_t { mossgateDropFile, door32DropFile, doorSysDropFile };

// The chosen kind's names, read by the rest of the program.
struct ChosenExtension {
    DropFileFormat dropFormat;
    Text255 dropFileName;  // as found in the directory
    Text255 dropFilePath;  // where it is read from: in the current directory, or as named
    Text255 menuFileName;
    Text255 displayBaseName;
};
extern ChosenExtension chosenExtension;
// No kind chosen yet, as at program start.
void resetExtension();

// Searches the current directory for the four drop files in order and
// stores the names of the first kind found. When none is there, a
// DOOR32.SYS or else a DOOR.SYS (names in either letter case) makes it a
// door-menu call read from that file; without any, the door kind.
void chooseExtensionKind();
// The kind a drop file named by its path picks (its name in any letter
// case: one of the four host files, or DOOR32.SYS or DOOR.SYS for a
// door-menu call). False, with nothing chosen, for any other name.
bool chooseKindOfNamedFile(const Text255& dosPath);
// Whether a file name (any letter case) is one a drop file may have.
bool dropFileNameKnown(const Text255& name);
// The name at the end of a DOS path (after its last '\\', '/' or ':').
Text255 dosFileName(const Text255& dosPath);
// The title of the kind whose drop file is given (the door kind's otherwise).
const char* menuTitleFor(const Text255& dropFileName);

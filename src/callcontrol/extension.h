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

// The chosen kind's names, read by the rest of the program.
struct ChosenExtension {
    Text255 dropFileName;
    Text255 menuFileName;
    Text255 displayBaseName;
};
extern ChosenExtension chosenExtension;
// No kind chosen yet, as at program start.
void resetExtension();

// Searches the current directory for the four drop files in order and
// stores the names of the first kind found (the door kind when none is).
void chooseExtensionKind();
// The title of the kind whose drop file is given (the door kind's otherwise).
const char* menuTitleFor(const Text255& dropFileName);

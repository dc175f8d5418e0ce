// Choosing the menu kind from the drop file present.
#include "callcontrol/extension.h"

#include "base/callinfo.h"
#include "base/helpers.h"
#include "platform/pc.h"

// The order is the search order when several host files are present, and entry 0 is also the
// fallback when none of them is. The drop file names must be in capitals, since kindNamed compares
// them with an upper-cased name.
const ExtensionKind extensionKinds[extensionKindCount] = {
    {"MGDOORS.DAT", "MGDOREXT.MNU", "DREXT", "MOSSGATE Door Extension"},
    {"MGMAIN.DAT", "MGMNEXT.MNU", "MNEXT", "MOSSGATE Main Menu Extension"},
    {"MGMESS.DAT", "MGMESEXT.MNU", "MSEXT", "MOSSGATE Message Menu Extension"},
    {"MGFILE.DAT", "MGILEEXT.MNU", "FEXT", "MOSSGATE File Menu Extension"},
};

ChosenExtension chosenExtension;

void resetExtension() { chosenExtension = ChosenExtension{}; }

// Leaves dropFilePath to the caller and sets the host's format, so a BBS format must be stored
// after this call.
static void storeKind(const ExtensionKind& kind) {
    chosenExtension.dropFormat = mossgateDropFile;
    chosenExtension.dropFileName = kind.dropFileName;
    chosenExtension.menuFileName = kind.menuFileName;
    chosenExtension.displayBaseName = kind.displayBaseName;
}

// Mask 3Fh: hidden, system and read-only entries and directories of the
// name count too; only the presence of the name decides.
static bool present(const char* name, DosFindResult* found) {
    // Nothing is put between directory and name, so currentDirectory must already end in a
    // separator.
    Text255 path = startup.currentDirectory;
    path += name;
    return dosFindFirst(path.c_str(), 0x3F, found) == dosOk;
}

void chooseExtensionKind() {
    DosFindResult found;
    for (const ExtensionKind& kind : extensionKinds) {
        if (present(kind.dropFileName, &found)) {
            storeKind(kind);
            chosenExtension.dropFilePath = joined(startup.currentDirectory, kind.dropFileName);
            return;
        }
    }
    storeKind(extensionKinds[0]);
    chosenExtension.dropFilePath = joined(startup.currentDirectory, extensionKinds[0].dropFileName);
    // DOS names match in either letter case; the name is kept as found
    // (door32.sys, say), so messages name the file the sysop sees.
    if (present("DOOR32.SYS", &found)) chosenExtension.dropFormat = door32DropFile;
    else if (present("DOOR.SYS", &found)) chosenExtension.dropFormat = doorSysDropFile;
    else return;
    // The entry comes from whichever search above matched; with no match the door kind's own name
    // and path stay.
    chosenExtension.dropFileName = found.name;
    chosenExtension.dropFilePath = joined(startup.currentDirectory, found.name);
}

// For C:\BBS\door.sys the last separator is at index 6, so the slice starts at 7 and gives
// door.sys. A path that ends in a separator gives an empty name.
Text255 dosFileName(const Text255& dosPath) {
    int from = 0;
    for (int i = 0; i < dosPath.length(); i++)
        if (dosPath[i] == '\\' || dosPath[i] == '/' || dosPath[i] == ':') from = i + 1;
    return dosPath.slice(from, dosPath.length() - from);
}

namespace {
const ExtensionKind* kindNamed(const Text255& upperName) {
    for (const ExtensionKind& kind : extensionKinds)
        if (upperName == kind.dropFileName) return &kind;
    return nullptr;
}

bool bbsDropFileName(const Text255& upperName) { return upperName == "DOOR32.SYS" || upperName == "DOOR.SYS"; }
}  // namespace

bool dropFileNameKnown(const Text255& name) {
    Text255 upper = upperCase(name);
    return kindNamed(upper) || bbsDropFileName(upper);
}

// Goes by the name alone and does not look whether the file exists.
bool chooseKindOfNamedFile(const Text255& dosPath) {
    Text255 name = dosFileName(dosPath);
    Text255 upper = upperCase(name);
    if (const ExtensionKind* kind = kindNamed(upper)) {
        storeKind(*kind);
    } else if (bbsDropFileName(upper)) {
        // The door kind goes in first, because storeKind would overwrite the format and name set
        // next.
        storeKind(extensionKinds[0]);
        chosenExtension.dropFormat = upper == "DOOR32.SYS" ? door32DropFile : doorSysDropFile;
        chosenExtension.dropFileName = name;  // as named, for the messages
    } else {
        return false;
    }
    chosenExtension.dropFilePath = dosPath;
    return true;
}

// The comparison is exact, so DOOR32.SYS, or a host name in small letters, gets the door kind's
// title.
const char* menuTitleFor(const Text255& dropFileName) {
    for (const ExtensionKind& kind : extensionKinds)
        if (dropFileName == kind.dropFileName) return kind.menuTitle;
    return extensionKinds[0].menuTitle;
}

// Choosing the menu kind from the drop file present.
#include "callcontrol/extension.h"

#include "base/callinfo.h"
#include "platform/pc.h"

const ExtensionKind extensionKinds[extensionKindCount] = {
    {"MGDOORS.DAT", "MGDOREXT.MNU", "DREXT", "MOSSGATE Door Extension"},
    {"MGMAIN.DAT", "MGMNEXT.MNU", "MNEXT", "MOSSGATE Main Menu Extension"},
    {"MGMESS.DAT", "MGMESEXT.MNU", "MSEXT", "MOSSGATE Message Menu Extension"},
    {"MGFILE.DAT", "MGILEEXT.MNU", "FEXT", "MOSSGATE File Menu Extension"},
};

ChosenExtension chosenExtension;

void resetExtension() { chosenExtension = ChosenExtension{}; }

static void storeKind(const ExtensionKind& kind) {
    chosenExtension.dropFileName = kind.dropFileName;
    chosenExtension.menuFileName = kind.menuFileName;
    chosenExtension.displayBaseName = kind.displayBaseName;
}

void chooseExtensionKind() {
    // Mask 3Fh: hidden, system and read-only entries and directories of
    // the name count too; only the presence of the name decides.
    for (const ExtensionKind& kind : extensionKinds) {
        Text255 path = startup.currentDirectory;
        path += kind.dropFileName;
        DosFindResult found;
        if (dosFindFirst(path.c_str(), 0x3F, &found) == dosOk) {
            storeKind(kind);
            return;
        }
    }
    storeKind(extensionKinds[0]);
}

const char* menuTitleFor(const Text255& dropFileName) {
    for (const ExtensionKind& kind : extensionKinds)
        if (dropFileName == kind.dropFileName) return kind.menuTitle;
    return extensionKinds[0].menuTitle;
}

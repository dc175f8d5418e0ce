// The menu definition file. Only its opening is in place so far.
#include "callcontrol/menufile.h"

#include "callcontrol/extension.h"
#include "sharefile/sharefile.h"

namespace {
SharedTextFile menuFile;
}

bool readMenuFile() {
    assignShared(menuFile, chosenExtension.menuFileName);
    if (sharedOpenRead(menuFile) != 0) return false;
    sharedCloseFile(menuFile);
    return true;
}

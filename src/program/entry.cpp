// The host text of one menu entry, read from the menu file of the kind a
// call here would run, by the door's own reader.
#include "program/entry.h"

#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "platform/host/host_machine.h"
#include "startup/startup.h"

namespace {

// A slot by its number (1-24) or its letter, in either case.
int slotNamed(const char* word) {
    int32_t number;
    if (convertNumber(Text255(word), &number)) return number >= 1 && number <= menuSlots ? number : 0;
    if (std::strlen(word) != 1) return 0;
    char letter = *word >= 'a' && *word <= 'z' ? static_cast<char>(*word - 'a' + 'A') : *word;
    return slotOfLetter(letter);
}

Text<25> nameWithoutTrailingSpaces(Text<25> name) {
    while (!name.empty() && name[name.length() - 1] == ' ') name.dropLast();
    return name;
}

}  // namespace

int runEntry(int argc, char** argv) {
    bool name = argc == 2 && std::strcmp(argv[1], "--name") == 0;
    int slot = argc >= 1 ? slotNamed(argv[0]) : 0;
    if (slot == 0 || (argc != 1 && !name)) {
        std::fprintf(stderr, "roridavo --entry: wants a slot, 1-24 or its letter (A-Z but G and Q), "
                             "and --name or nothing after it: roridavo --entry SLOT [--name]\n");
        return 1;
    }
    hostInstallMachine();
    resetDoor();
    findCallFiles();
    const char* menu = chosenExtension.menuFileName.c_str();
    if (!readMenuFile()) {
        std::fprintf(stderr, "roridavo --entry: %s cannot be read in this directory\n", menu);
        return 1;
    }
    if (slot > menuTable.itemCount) {
        std::fprintf(stderr, "roridavo --entry: slot %d (%c) is empty in %s\n", slot, slotLetter(slot), menu);
        return 1;
    }
    const MenuItem& item = menuTable.items[slot];
    Text<25> entryName = nameWithoutTrailingSpaces(item.itemName);
    if (name) {
        std::printf("%s\n", entryName.c_str());
        return 0;
    }
    if (item.hostText.empty()) {
        std::fprintf(stderr, "roridavo --entry: slot %d (%c, %s) has no host text after \",,\" in %s\n", slot,
                     slotLetter(slot), entryName.c_str(), menu);
        return 1;
    }
    // A menu file written with LF alone reads as one long line: the text
    // after ",," then holds the lines below it, and sh -c would run each of
    // them as a command, a sysop's entry for any caller. Such a text is
    // not given.
    for (int i = 0; i < item.hostText.length(); i++) {
        if (static_cast<uint8_t>(item.hostText[i]) >= ' ' || item.hostText[i] == '\t') continue;
        std::fprintf(stderr,
                     "roridavo --entry: slot %d (%c, %s) has host text that runs on past its line end in %s "
                     "(lines ending in LF alone? unix2dos mends it)\n",
                     slot, slotLetter(slot), entryName.c_str(), menu);
        return 1;
    }
    std::printf("%s\n", item.hostText.c_str());
    return 0;
}

// The host text of one menu entry, read from the menu file of the kind a
// call here would run, by the door's own reader.
#include "program/entry.h"

#include <cstdio>
#include <cstring>

#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "platform/host/host_machine.h"
#include "program/drop_file_option.h"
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

// The words after the slot: --name, and the drop file a call named (its
// kind picks the menu file, as it did for the call). False on any other.
struct EntryWords {
    bool name;
    const char* dropOption;  // -d or --drop-file, when given
    const char* dropFile;
};

bool takeWords(int argc, char** argv, EntryWords* words) {
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--name")) {
            words->name = true;
        } else if (dropFileOptionValue(argv[i])) {
            words->dropOption = "--drop-file";
            words->dropFile = dropFileOptionValue(argv[i]);
        } else if (isDropFileOption(argv[i]) && i + 1 < argc) {
            words->dropOption = argv[i];
            words->dropFile = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int runEntry(int argc, char** argv) {
    EntryWords words{};
    int slot = argc >= 1 ? slotNamed(argv[0]) : 0;
    if (slot == 0 || !takeWords(argc, argv, &words)) {
        std::fprintf(stderr, "roridavo --entry: wants a slot, 1-24 or its letter (A-Z but G and Q), "
                             "then --name and -d PATH or nothing: roridavo --entry SLOT [--name] [-d PATH]\n");
        return 1;
    }
    bool name = words.name;
    hostInstallMachine();
    Text255 namedDropFile;
    char problem[900];
    if (words.dropOption &&
        !namedDropFilePath(words.dropOption, words.dropFile, &namedDropFile, problem, sizeof problem)) {
        std::fprintf(stderr, "roridavo --entry: %s\n", problem);
        return 1;
    }
    resetDoor();
    findCallFiles(namedDropFile);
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

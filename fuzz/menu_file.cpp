// Fuzz target: the sysop's menu definition file MGDOREXT.MNU, read by the
// whole program and shown as the built-in list to a level-20 caller, who
// picks the first letter of the input (or Q). Afterwards the menu table
// must hold only what the prompt may offer.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "callcontrol/menufile.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzFreshRun();
    fuzzExampleCall();
    fuzzWriteFile("MGDOREXT.MNU", std::string(reinterpret_cast<const char*>(data), size));
    SimModem& modem = fuzzFitModem();
    std::string pick = size > 0 && std::isalpha(data[0]) ? std::string(1, static_cast<char>(data[0])) : "q";
    simModemReceive(&modem, simState()->nowMs + 3000, pick + "q");
    fuzzRunProgram();
    fuzzCheck(menuTable.itemCount >= 0 && menuTable.itemCount <= menuSlots, "at most 24 entries");
    for (int i = 0; i < menuTable.validKeys.length(); i++) {
        int slot = slotOfLetter(menuTable.validKeys[i]);
        fuzzCheck(slot >= 1 && slot <= menuTable.itemCount && itemAccessible(slot),
                  "every offered letter is a filled slot the caller's level admits");
    }
    return 0;
}

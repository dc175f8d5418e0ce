// Fuzz target: a display file with its control codes: the menu screen
// DREXT20 shown by the whole program. The first byte picks the setting:
// bit 0 the colour version (.CLR, else .BBS), bit 1 a RIP caller with the
// rest as DREXT20.RIP as well, bit 2 a local login instead of a remote
// caller. The caller (or the sysop) answers More prompts and then picks Q.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t setting = data[0];
    std::string screen(reinterpret_cast<const char*>(data + 1), size - 1);
    bool colour = setting & 1, rip = setting & 2, local = setting & 4;
    fuzzFreshRun();
    fuzzExampleCall();
    std::string drop = fuzzExampleDropFile(!local);
    if (rip) drop.replace(drop.rfind("RIP=FALSE"), 9, "RIP=TRUE");
    fuzzWriteFile("MGDOORS.DAT", drop);
    fuzzWriteFile(colour ? "DREXT20.CLR" : "DREXT20.BBS", screen);
    if (rip) fuzzWriteFile("DREXT20.RIP", screen);
    const char* answers[] = {"\r", "\r", " ", "\r", "q"};
    if (local) {
        for (int i = 0; i < 5; i++) fuzzKeys(10 + 10 * i, answers[i]);
    } else {
        SimModem& modem = fuzzFitModem();
        for (int i = 0; i < 5; i++) simModemReceive(&modem, simState()->nowMs + 10000 * (i + 1), answers[i]);
    }
    fuzzRunProgram();
    return 0;
}

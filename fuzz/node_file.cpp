// Fuzz target: the host's node file MGNODE.DAT (its first 256-byte record:
// console mode, goodbye pause, log and screen directories, IRQ table), read
// by the whole program for a remote caller who picks Q. When the input is
// longer than a record, the low bit of its last byte takes the menu file
// away, so that the sysop-log path runs too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "bbs/nodefile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzFreshRun();
    fuzzExampleCall();
    std::string record(reinterpret_cast<const char*>(data), size);
    fuzzWriteFile("MGNODE.DAT", fuzzConfined(record));
    if (size > nodeRecordSize && (data[size - 1] & 1)) std::remove("MGDOREXT.MNU");
    SimModem& modem = fuzzFitModem();
    simModemReceive(&modem, simState()->nowMs + 3000, "q");
    fuzzRunProgram();
    return 0;
}

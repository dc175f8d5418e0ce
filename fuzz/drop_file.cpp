// Fuzz target: the drop file MGDOORS.DAT, as the whole program reads and
// uses it (call record, node file and port set-up, status line, banner,
// time line, prompt), the other files of a remote call around it and the
// sysop's Q at the local keyboard.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzFreshRun();
    fuzzExampleCall();
    fuzzWriteFile("MGDOORS.DAT", fuzzConfined(std::string(reinterpret_cast<const char*>(data), size)));
    fuzzFitModem();
    fuzzKeys(2, "q");
    fuzzRunProgram();
    return 0;
}

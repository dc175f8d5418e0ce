// Fuzz target: a DOOR32.SYS or DOOR.SYS (the first byte's low bit picks
// which, in a name of either letter case by its second bit), as the whole
// program reads and uses it when no MOSSGATE drop file is there: the call
// record, the node file and port set-up, status line, banner, time line and
// prompt, with the example call's other files and the sysop's Q.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzzFreshRun();
    fuzzExampleCall();
    std::remove((fuzzNodeDirectory() + "/MGDOORS.DAT").c_str());
    const char* name = (data[0] & 1) ? ((data[0] & 2) ? "door.sys" : "DOOR.SYS")
                                     : ((data[0] & 2) ? "door32.sys" : "DOOR32.SYS");
    fuzzWriteFile(name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzzFitModem();
    fuzzKeys(2, "q");
    fuzzRunProgram();
    return 0;
}

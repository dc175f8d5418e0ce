// Fuzz target: the sysop's check of a node (roridavo --check --level 20),
// which reads the drop, node, menu and display files with the door's own
// readers and reports on them. The input is the session target's format;
// only its @@file sections count. The check must answer 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "program/check.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzFreshRun();
    for (const FuzzSection& s : fuzzSections(data, size))
        if (s.header == "file" && fuzzPlainName(s.argument)) fuzzWriteFile(s.argument, fuzzConfined(s.body));
    char level[] = "--level", twenty[] = "20";
    char* argv[] = {level, twenty, nullptr};
    int answer = runCheck(2, argv);
    fuzzCheck(answer == 0 || answer == 1, "the check answers 0 or 1");
    return 0;
}

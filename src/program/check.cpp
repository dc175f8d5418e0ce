// The check of a node. Everything a call would read is read with the
// door's own code, in the order of a call: the menu kind and its drop file,
// the call record, the node file, the menu file and the choice of display
// files. The door itself sees only the PC. The check also looks at the
// host around it: where DOS paths land, whether this user may write there,
// what hangs on each serial card's line. So, like main.cpp, it uses the
// platform's host rooms beside pc.h, and prints its report with stdio.
// This file runs the sections in order; each has a file of its own.
#include "program/check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/menufile.h"
#include "bbs/nodefile.h"
#include "platform/host/host_machine.h"
#include "platform/pc.h"
#include "program/check_host.h"
#include "program/check_line.h"
#include "program/drop_file_option.h"
#include "program/check_preview.h"
#include "program/check_report.h"
#include "program/check_screens.h"
#include "startup/startup.h"

namespace {

struct CheckRun {
    bool levelGiven;
    int16_t level;              // --level
    const char* dropOption;     // -d or --drop-file, when given
    std::string dropFile;       // its path, made whole before the check moves to the node
};
CheckRun check;

bool takeWords(int argc, char** argv, const char** node) {
    for (int i = 0; i < argc; i++) {
        bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--node") == 0 && hasValue) {
            *node = argv[++i];
        } else if (std::strcmp(argv[i], "--level") == 0 && hasValue) {
            int32_t level;
            if (!convertNumber(Text255(argv[++i]), &level) || level < INT16_MIN || level > INT16_MAX) {
                std::fprintf(stderr, "roridavo --check: --level wants a number from -32768 to 32767, not %s\n",
                             argv[i]);
                return false;
            }
            check.levelGiven = true;
            check.level = static_cast<int16_t>(level);
        } else if (isDropFileOption(argv[i]) && (hasValue || dropFileOptionValue(argv[i]))) {
            check.dropOption = dropFileOptionValue(argv[i]) ? "--drop-file" : argv[i];
            check.dropFile = dropFileOptionValue(argv[i]) ? dropFileOptionValue(argv[i]) : argv[++i];
        } else if (!std::strcmp(argv[i], "--node") || !std::strcmp(argv[i], "--level") || isDropFileOption(argv[i])) {
            std::fprintf(stderr, "roridavo --check: %s wants a value after it (--node DIR, --level N, --drop-file PATH)\n",
                         argv[i]);
            return false;
        } else {
            std::fprintf(stderr, "roridavo --check: unknown word %s (--node DIR, --level N, --drop-file PATH)\n",
                         argv[i]);
            return false;
        }
    }
    return true;
}

// The call's reading, as start-up does it, but with no port set up.
void readAsACallWould(const Text255& namedDropFile) {
    resetDoor();
    findCallFiles(namedDropFile);
    readCallRecord();
    readNodeFile();
    readMenuFile();
    startup.goodbyeAllowed = true;
    // Nothing of the check goes to a caller.
    callInfo.remoteActive = false;
}

int checkOn(int argc, char** argv, bool hostMachine) {
    check = CheckRun{};  // each check starts afresh, however often one process runs it
    const char* node = nullptr;
    reportStart();
    screenChecksStart();
    if (!takeWords(argc, argv, &node)) return 1;
    char cwd[4096];
    if (check.dropOption && !check.dropFile.empty() && check.dropFile[0] != '/' && getcwd(cwd, sizeof cwd))
        check.dropFile = std::string(cwd) + "/" + check.dropFile;
    if (node && chdir(node) != 0) {
        std::fprintf(stderr, "roridavo --check: cannot go to %s: %s\n", node, std::strerror(errno));
        return 1;
    }
    // The PC without its terminal: the check draws nothing and reads no key.
    if (hostMachine) hostInstallMachine();
    Text255 namedDropFile;
    char problem[900];
    if (check.dropOption &&
        !namedDropFilePath(check.dropOption, check.dropFile.c_str(), &namedDropFile, problem, sizeof problem)) {
        std::fprintf(stderr, "roridavo --check: %s\n", problem);
        return 1;
    }
    readAsACallWould(namedDropFile);
    say("RORIDAVO check of the node %s (%s), as a call without /NG would run\n", startup.currentDirectory.c_str(),
        getcwd(cwd, sizeof cwd) ? cwd : "?");
    reportSettings();
    reportKindAndDropFile();
    reportCaller();
    reportNodeFile();
    reportLogs();
    reportLine();
    if (reportMenuFile()) {
        reportLevels();
        reportEndScreens();
        if (check.levelGiven) printMenuFor(check.level);
    }
    if (reportTraps() == 0) say("\nNo traps: a call would work.");
    else say("\n%d trap%s: a call would not work as it should.", reportTraps(), reportTraps() == 1 ? "" : "s");
    std::fflush(stdout);
    return reportTraps() == 0 ? 0 : 1;
}
}  // namespace

int runCheck(int argc, char** argv) { return checkOn(argc, argv, true); }
int runCheckOnThisMachine(int argc, char** argv) { return checkOn(argc, argv, false); }

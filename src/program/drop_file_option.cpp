// The drop file named on the command line: a host path checked as the
// program's user meets it, then given a DOS path through the drive map
// (or a drive of its own for its directory).
#include "program/drop_file_option.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "callcontrol/extension.h"
#include "platform/dos/dos_paths.h"

bool isDropFileOption(const char* word) {
    return !std::strcmp(word, "-d") || !std::strcmp(word, "--drop-file") || dropFileOptionValue(word);
}

const char* dropFileOptionValue(const char* word) {
    return std::strncmp(word, "--drop-file=", 12) == 0 ? word + 12 : nullptr;
}

const char* hostFileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool namedDropFilePath(const char* option, const char* hostPath, Text255* dosPath, char* problem, int size) {
    std::string why;
    if (!hostPath || !*hostPath) {
        std::snprintf(problem, size, "%s wants the path of the call's drop file after it (%s PATH)", option, option);
    } else if (!(why = hostReadProblem(hostPath)).empty()) {
        std::snprintf(problem, size, "the drop file named by %s: %s", option, why.c_str());
    } else if (!dropFileNameKnown(Text255(hostFileName(hostPath)))) {
        std::snprintf(problem, size,
                      "the drop file named by %s: %s is not a drop file's name (DOOR32.SYS, DOOR.SYS, MGDOORS.DAT, "
                      "MGMAIN.DAT, MGMESS.DAT or MGFILE.DAT, in any letter case)",
                      option, hostPath);
    } else {
        std::string dos = dosPathOfHostFile(hostPath);
        if (!dos.empty() && dos.size() <= 255) {
            *dosPath = Text255(dos.c_str());
            return true;
        }
        std::snprintf(problem, size, "the drop file named by %s: %s %s", option, hostPath,
                      dos.empty() ? "lies in a directory no free drive letter can be given"
                                  : "makes a DOS path longer than 255 characters");
    }
    return false;
}

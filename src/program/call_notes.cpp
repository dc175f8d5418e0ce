// The call notes: what the start of a call finds worth telling the sysop
// about the call record read, for the program log and the check.
#include "program/call_notes.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "platform/dos/dos_paths.h"
#include "platform/lines/line_settings.h"
#include "platform/pc.h"
#include "platform/settings/values.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"

namespace {
// Why the call is a local one, in the drop file's own terms: "no
// MGDOORS.DAT", "speed 0 in MGDOORS.DAT", "comm type 0 in door32.sys".
void localCallCause(bool dropFileRead, const Text255& speedWritten, char* why, int size) {
    const char* drop = chosenExtension.dropFileName.c_str();
    if (!dropFileRead) std::snprintf(why, size, "no %s", drop);
    else if (chosenExtension.dropFormat == door32DropFile) std::snprintf(why, size, "comm type 0 in %s", drop);
    else if (chosenExtension.dropFormat == doorSysDropFile) std::snprintf(why, size, "COM0: in %s", drop);
    else if (speedWritten == Text255("0")) std::snprintf(why, size, "speed 0 in %s", drop);
    // A DOS name has at most 12 characters; a speed line longer than 40 is
    // shown cut (it is no speed at all).
    else std::snprintf(why, size, "speed \"%.40s\" in %.12s", speedWritten.c_str(), drop);
}

// The speed line as written when it is no number (a local call then),
// else "0".
Text255 speedAsWritten(bool dropFileRead) {
    DropFigure figures[8];
    bool oneLongLine = chosenExtension.dropFormat == mossgateDropFile && linesEndingInLfAlone(chosenExtension.dropFilePath) > 0;
    int odd = dropFileRead && !oneLongLine ? oddDropFigures(figures, 8) : 0;
    for (int i = 0; i < odd; i++)
        if (figures[i].noNumber && (!std::strcmp(figures[i].field, "the speed") || !std::strcmp(figures[i].field, "the port speed")))
            return figures[i].written;
    return Text255("0");
}

// "2027-01-02 13:40" for a file's last change; "?" when it cannot be read.
void changedAt(const Text255& dosPath, char* text, int size) {
    std::string host;
    struct stat st;
    struct tm local;
    if (dosHostPath(dosPath.c_str(), &host) != dosOk || stat(host.c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &local))
        std::snprintf(text, size, "?");
    else std::strftime(text, size, "%Y-%m-%d %H:%M", &local);
}

}  // namespace

bool shadowedBbsDropFile(char* text, int size) {
    if (chosenExtension.dropFormat != mossgateDropFile) return false;
    if (!(chosenExtension.dropFilePath == joined(startup.currentDirectory, chosenExtension.dropFileName.c_str())))
        return false;
    DosFindResult found;
    const char* name = nullptr;
    for (const char* bbs : {"DOOR32.SYS", "DOOR.SYS"}) {
        if (dosFindFirst(joined(startup.currentDirectory, bbs).c_str(), 0x3F, &found) == dosOk) {
            name = found.name;
            break;
        }
    }
    if (!name) return false;
    char mine[40], theirs[40];
    changedAt(chosenExtension.dropFilePath, mine, sizeof mine);
    changedAt(joined(startup.currentDirectory, name), theirs, sizeof theirs);
    std::snprintf(text, size,
                  "%s (written %s) is read, not the %s beside it (written %s): the host's drop file comes first; "
                  "remove %s if the BBS writes %s for its calls",
                  chosenExtension.dropFileName.c_str(), mine, name, theirs, chosenExtension.dropFileName.c_str(), name);
    return true;
}

bool unansweredLocalCall(bool dropFileRead, bool consoleThere, char* text, int size) {
    if (!callInfo.localLogin || !dropFindings.problem.empty() || consoleThere) return false;
    char why[300];  // room for a drop file's whole path
    localCallCause(dropFileRead, speedAsWritten(dropFileRead), why, sizeof why);
    const char* console = settingGiven(Setting::console);
    std::snprintf(text, size,
                  "no local console (%s) for a local login (%s): no one could answer the menu, and the call would "
                  "end after three minutes without a key; give the drop file a caller on a line, or run it at a "
                  "terminal",
                  console && !std::strcmp(console, "none") ? "RORIDAVO_CONSOLE=none"
                                                           : "standard input and output are not both a terminal",
                  why);
    return true;
}

int callNotes(bool dropFileRead, CallNote* notes, int capacity) {
    int count = 0;
    auto add = [&](bool isTrap, const char* format, auto... args) {
        if (count == capacity) return;
        std::snprintf(notes[count].text, sizeof notes[count].text, format, args...);
        notes[count++].trap = isTrap;
    };
    const Text255& drop = chosenExtension.dropFileName;
    DropFigure figures[8];
    // A file with LF line ends reads as one long line: its own note says so,
    // and its figures mean nothing.
    bool oneLongLine = chosenExtension.dropFormat == mossgateDropFile && linesEndingInLfAlone(chosenExtension.dropFilePath) > 0;
    int odd = dropFileRead && !oneLongLine ? oddDropFigures(figures, 8) : 0;
    for (int i = 0; i < odd; i++) {
        const DropFigure& f = figures[i];
        bool speed = !std::strcmp(f.field, "the speed") || !std::strcmp(f.field, "the port speed");
        // A wrapped speed the card runs at all the same is no trap (115200),
        // nor a speed that is no number: a local call, or 115200 for the others.
        bool harmless = f.line == 1 || (speed && f.noNumber) ||
                        (speed && ComLineRate(static_cast<uint16_t>(f.taken)) ==
                                      static_cast<uint32_t>(parseNumber(f.written)));
        add(!harmless, "%s", dropFigureText(drop, f).c_str());
    }
    // A drop file that cannot serve a call is a set-up mistake of its own.
    if (!callInfo.localLogin || !dropFindings.problem.empty()) return count;
    char why[300];  // room for a drop file's whole path
    localCallCause(dropFileRead, speedAsWritten(dropFileRead), why, sizeof why);
    // The call's port's line, else any: a local call uses none of them.
    int com = callInfo.comPort;
    for (int other = 1; !lineSettingGiven(com) && other <= 4; other++)
        if (lineSettingGiven(other)) com = other;
    if (lineSettingGiven(com))
        add(true, "a local call (%s) while %s is set: its line is not used, and a caller on it gets nothing", why,
            settingName(lineSetting(com)));
    return count;
}

// The check's sections on the host: what a call would find of the BBS's
// files and of this user's rights, section by section in the order of a
// call.
#include "program/check_host.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "bbs/logs.h"
#include "bbs/nodefile.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "menu/timeacct.h"
#include "platform/dos/dos_paths.h"
#include "platform/host/host_machine.h"
#include "platform/pc.h"
#include "platform/settings/values.h"
#include "platform/settings_check/settings_check.h"
#include "program/call_notes.h"
#include "program/check_files.h"
#include "program/check_report.h"
#include "startup/startup.h"

namespace {

// Whether the door can append to a log: an existing file this user may
// write, or a directory this user may create it in.
void checkHostAppendable(const char* what, const std::string& host) {
    // An empty answer means the log can be appended to; otherwise the answer is the reason,
    // printed after the name of the log.
    std::string problem = hostAppendProblem(host);
    if (!problem.empty()) trap("%s's lines are lost: %s", what, problem.c_str());
}

void checkAppendable(const char* label, const char* what, const Text255& path) {
    sayAs(label, "%s", shown(path).c_str());
    // An empty host path means the drive has no mapping. That is told apart first, since there is
    // then no host file whose rights could be tried.
    std::string host = dosHostPathAsWritten(path.c_str());
    if (host.empty()) trap("%s's lines are lost: the drive of %s is not mapped (RORIDAVO_DRIVES)", what, path.c_str());
    else checkHostAppendable(what, host);
}

// The node file's directory of the goodbye and time-up screens must be
// there: a call looks for them in it and, finding nothing, shows none.
void checkDisplayDirectory() {
    // The X is a made-up file name: dosHostPath fails when the directory of a path is missing, not
    // when the file itself is, so any name in the directory tests the directory. No file X needs
    // to exist.
    Text255 probe = joined(nodeFile.displayPath, "X");
    std::string host;
    if (dosHostPath(probe.c_str(), &host) == dosOk) return;
    host = dosHostPathAsWritten(probe.c_str());
    // With a mapped drive the host path ends in the probe's X, which the substr below cuts off:
    // /bbs/text/X is shown as /bbs/text/.
    if (host.empty())
        trap("the node file's display directory %s is on a drive that is not mapped (RORIDAVO_DRIVES): the "
             "goodbye and time-up screens are never shown",
             nodeFile.displayPath.c_str());
    else
        trap("the node file's display directory %s = %s is not there: the goodbye and time-up screens are never "
             "shown",
             nodeFile.displayPath.c_str(), host.substr(0, host.size() - 1).c_str());
}

}  // namespace

// Runs after the drop file has been read, because what the settings must satisfy depends on
// whether that file handed over a line and on which port.
void reportSettings() {
    constexpr int shownAtMost = 8;
    SettingProblem problems[shownAtMost];
    // Descriptor 0 is a valid handed-over line, so only a negative number means none. A local
    // login uses no line even if one was named; settingsCheck then gets port 0 and no file name.
    bool handed = dropFindings.handedLine >= 0 && !callInfo.localLogin;
    int count = settingsCheck(problems, shownAtMost, handed ? callInfo.comPort : 0,
                              handed ? chosenExtension.dropFileName.c_str() : nullptr);
    if (count == 0) sayAs("Settings:", "the RORIDAVO_ settings are well formed");
    // The array holds eight problems, so the loop stops there even if the count is higher. Each
    // one printed is a trap and makes the check return 1.
    for (int i = 0; i < count && i < shownAtMost; i++) trap("%s (a call would end before it starts)", problems[i].text);
    // The terminal this check runs in stands for the console's.
    const char* console = settingValue(Setting::console);
    char problem[500];
    // Only the exact word none turns the terminal test off; an unset console setting means the
    // call draws here, so the terminal must be able to show it.
    if (!(console && !std::strcmp(console, "none")) && !hostTerminalDrawable(problem, sizeof problem))
        trap("%s (a call with the local screen here would end before it starts)", problem);
}

void reportKindAndDropFile() {
    const Text255& drop = chosenExtension.dropFilePath;
    bool present = found(drop);
    // Start-up's choice is compared with the kind's usual file name in the current directory; a
    // path that differs can only have come from the command line.
    bool named = !(drop == joined(startup.currentDirectory, chosenExtension.dropFileName.c_str()));
    // Named is tested before present, so a named file that is missing is still reported as named,
    // and its absence shows in the note below.
    sayAs("Menu kind:", "%s (%s)", menuTitleFor(chosenExtension.dropFileName),
          named     ? "its drop file is named on the command line"
          : present ? "its drop file is here"
                    : "no drop file here: the door kind");
    sayAs("", "menu file %s, menu screens %s<level>", chosenExtension.menuFileName.c_str(),
          chosenExtension.displayBaseName.c_str());
    sayAs("Drop file:", "%s", shown(drop).c_str());
    if (!present) {
        note("without a drop file the call is a local login (Local Usage, level 10, 20 minutes)");
        return;
    }
    char shadow[700];
    if (shadowedBbsDropFile(shadow, sizeof shadow)) trap("%s", shadow);
    // The two door formats leave here, before the line-end check, since LF alone is no trap for
    // them. Their reader has already left any complaint in dropFindings.problem, which is empty
    // when the file was accepted.
    if (chosenExtension.dropFormat != mossgateDropFile) {
        sayAs("", "a door-menu call from %s (lines may end in LF alone)",
              chosenExtension.dropFormat == door32DropFile ? "DOOR32.SYS" : "DOOR.SYS");
        if (!dropFindings.problem.empty()) trap("%s: a call ends before it starts", dropFindings.problem.c_str());
        return;
    }
    // Being found is not enough, as the file may be locked or unreadable. Line ends are checked
    // only after a successful open, so one cause does not give two traps.
    uint16_t error = openAsTheDoorDoes(drop);
    if (error != dosOk)
        trap("the drop file cannot be opened (%s): the call runs as a local login instead", dosErrorText(error));
    else checkLineEnds(drop, "the drop file");
}

void reportCaller() {
    // A C string stops at its first NUL byte, so the names pass through nulsWrittenOut before %s
    // prints them.
    sayAs("Caller:", "%s (first name \"%s\"), caller number %d, security level %d",
          nulsWrittenOut(callInfo.userName).c_str(), nulsWrittenOut(callInfo.firstName).c_str(), callInfo.callerNumber,
          callInfo.securityLevel);
    if (callInfo.localLogin) sayAs("", "a local login: no caller on a line, no serial port opened");
    else
        sayAs("", "a caller at %d bps on COM%d; the port is opened at %u bps", callInfo.baudRate, callInfo.comPort,
              portSpeedForCall());
    // Seconds since midnight are split into a clock time: 52330 gives 14:32:10. The % 24 wraps a
    // value past midnight, so 90000 shows as 01:00:00.
    int32_t logon = callInfo.logonSeconds;
    sayAs("", "%d minutes allowed, on since %02d:%02d:%02d, %d extra seconds: %d minutes left now",
          callInfo.timeLimitMinutes, logon / 3600 % 24, logon / 60 % 60, logon % 60, callInfo.extraTimeSeconds,
          minutesLeft());
    sayAs("", "ANSI colour %s, RIP %s", callInfo.ansiEnabled ? "yes" : "no", callInfo.ripEnabled ? "yes" : "no");
    const char* timeLines = chosenExtension.dropFormat == door32DropFile   ? "drop file line 9"
                            : chosenExtension.dropFormat == doorSysDropFile ? "drop file line 19"
                                                                            : "drop file lines 14-16";
    // Exactly zero minutes is a trap too, not just a negative rest. timeLines points the sysop to
    // the lines of the drop file format in use.
    if (minutesLeft() <= 0)
        trap("no time left (%s): the call ends with the time-up screen at its first prompt", timeLines);
    CallNote notes[10];
    bool dropFileRead = found(chosenExtension.dropFilePath);
    int count = callNotes(dropFileRead, notes, 10);
    for (int i = 0; i < count; i++) {
        if (notes[i].trap) trap("%s", notes[i].text);
        else note("%s", notes[i].text);
    }
    // The terminal this check runs in stands for the console, unless the
    // settings say the call has none.
    const char* console = settingValue(Setting::console);
    char unanswered[700];
    // As in reportSettings, the console counts as there unless its setting is none, so an unset
    // value passes true.
    if (unansweredLocalCall(dropFileRead, !(console && !std::strcmp(console, "none")), unanswered, sizeof unanswered))
        trap("%s (a call would end before it starts)", unanswered);
}

// A loaded node file is described and the function returns. Everything after that return only
// works out why it was not loaded, from the most basic cause to the least.
void reportNodeFile() {
    Text255 path = nodeFilePath();
    sayAs("Node file:", "%s", shown(path).c_str());
    if (nodeFile.loaded) {
        sayAs("", "loaded: sysop log in %s", shownDirectory(nodeFile.logPath).c_str());
        sayAs("", "goodbye and time-up screens in %s", shownDirectory(nodeFile.displayPath).c_str());
        checkDisplayDirectory();
        sayAs("", "IRQs of ports 1-7: %d %d %d %d %d %d %d; local screen %s; %s after the goodbye screen",
              nodeFile.irqLines[0], nodeFile.irqLines[1], nodeFile.irqLines[2], nodeFile.irqLines[3],
              nodeFile.irqLines[4], nodeFile.irqLines[5], nodeFile.irqLines[6],
              nodeFile.directVideoFlag ? "direct" : "through the BIOS",
              nodeFile.skipGoodbyePause ? "no pause" : "a pause");
        return;
    }
    // Filled in by found in the conditions below. The branches that read its attributes and size
    // are reached only after a search has succeeded.
    DosFindResult entry;
    const char* absent = "the host installation counts as absent: no caller log, no sysop log";
    std::string ignored;
    // Tells a missing file from a missing directory: dosHostPath succeeds when only the last part
    // of the path is absent.
    bool directoryThere = dosHostPath(path.c_str(), &ignored) == dosOk;
    // A missing directory is a trap only for a caller on a line; a local login falls through to
    // the note. A directory is ruled out before the size is compared, and a 200-byte file is then
    // reported as shorter than one record.
    if (!found(path, &entry) && !directoryThere && !callInfo.localLogin)
        trap("the host directory of the drop file's line 9 is not there: %s = %s, so %s", callInfo.hostPath.c_str(),
             dosHostPathAsWritten(callInfo.hostPath.c_str()).c_str(), absent);
    else if (!found(path, &entry)) note("not there, so %s", absent);
    else if (entry.attributes & dosAttrDirectory) trap("it is a directory, so %s", absent);
    else if (entry.size < nodeRecordSize) trap("%u bytes, less than one 256-byte record, so %s", entry.size, absent);
    else trap("it cannot be read, so %s", absent);
}

void reportLogs() {
    if (const char* ownLog = settingGiven(Setting::log)) {
        sayAs("Own log:", "%s (RORIDAVO_LOG)", ownLog);  // its trap is the settings'
    } else {
        sayAs("Own log:", "none (RORIDAVO_LOG is not set)");
    }
    // Without a loaded node file no log is written, so neither path is worked out or tested for
    // write rights.
    if (!nodeFile.loaded) {
        sayAs("Logs:", "none written (no host installation)");
        return;
    }
    checkAppendable("Caller log:", "the caller log", callerLogPath());
    checkAppendable("Sysop log:", "the sysop log", sysopLogPath());
}

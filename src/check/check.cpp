// The check of a node. Everything a call would read is read with the
// door's own code, in the order of a call: the menu kind and its drop file,
// the call record, the node file, the menu file and the choice of display
// files. The door itself sees only the PC; the check also looks at the host
// around it (where DOS paths land, whether this user may write there, what
// hangs on each serial card's line), so, like main.cpp, it uses the
// platform's host rooms beside pc.h and prints its report with stdio.
#include "check/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/callinfo.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "bbs/logs.h"
#include "bbs/nodefile.h"
#include "menu/commandloop.h"
#include "menu/timeacct.h"
#include "platform/dos/dos_paths.h"
#include "platform/charset/cp437.h"
#include "platform/host/host_machine.h"
#include "platform/lines/line_settings.h"
#include "platform/lines/line_tcp.h"
#include "platform/pc.h"
#include "platform/settings/values.h"
#include "platform/settings_check/settings_check.h"
#include "screens/display.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"

namespace {

// Rows a menu screen may fill: the 24 above the status line, less the
// title before it (an empty line and the title line) and the empty line,
// time line and prompt after it. A goodbye or time-up screen may fill 23.
constexpr int menuScreenRows = 19;
constexpr int endScreenRows = 23;
constexpr uint8_t anyEntry = 0x3F;
constexpr int maxChecked = 64;

struct CheckRun {
    int traps;
    bool levelGiven;
    int16_t level;                 // --level
    Text255 checked[maxChecked];   // display files looked at already
    int checkedCount;
    bool colourPrinted;            // the printed menu held an escape sequence
};
CheckRun check;

// One line of the report: the prefix, then the text.
// The line's control bytes but its line feeds (a caller's name from a drop
// file may carry an escape sequence) are written as \xNN, so that none
// reaches the terminal.
void sayLine(const char* prefix, const char* format, va_list args) {
    char line[2048];
    std::vsnprintf(line, sizeof line, format, args);
    std::fputs(prefix, stdout);
    for (const char* c = line; *c; c++) {
        uint8_t byte = static_cast<uint8_t>(*c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F) std::printf("\\x%02x", byte);
        else std::putchar(byte);
    }
    std::putchar('\n');
}

#define REPORT_LINE(prefix)          \
    va_list args;                    \
    va_start(args, format);          \
    sayLine(prefix, format, args);   \
    va_end(args)

void say(const char* format, ...) { REPORT_LINE(""); }

// A labelled line: the label in a column of its own.
void sayAs(const char* label, const char* format, ...) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%-13s", label);
    REPORT_LINE(prefix);
}

// A trap: something that makes a call go wrong. Any trap makes the exit
// code 1.
void trap(const char* format, ...) {
    check.traps++;
    REPORT_LINE("  TRAP: ");
}

// Worth knowing, but the call works.
void note(const char* format, ...) { REPORT_LINE("  note: "); }

// "C:\BBS\MGNODE.DAT = /srv/bbs/MGNODE.DAT", through the drive map.
// A path whose directory is missing shows where it would be.
std::string shown(const Text255& dosPath) {
    std::string host;
    if (dosHostPath(dosPath.c_str(), &host) == dosOk) return std::string(dosPath.c_str()) + " = " + host;
    host = dosHostPathAsWritten(dosPath.c_str());
    if (host.empty()) return std::string(dosPath.c_str()) + " (its drive is not mapped)";
    return std::string(dosPath.c_str()) + " = " + host + " (its directory is not there)";
}

// A directory the same way: "C:\BBS\TEXT\ = /srv/bbs/text/".
std::string shownDirectory(const Text255& dosDirectory) {
    std::string host;
    bool there = dosHostPath(joined(dosDirectory, "X").c_str(), &host) == dosOk;
    if (!there) host = dosHostPathAsWritten(joined(dosDirectory, "X").c_str());
    if (host.empty()) return std::string(dosDirectory.c_str()) + " (its drive is not mapped)";
    host = host.substr(0, host.find_last_of('/') + 1);
    return std::string(dosDirectory.c_str()) + " = " + host + (there ? "" : " (not there)");
}

const char* dosErrorText(uint16_t error) {
    switch (error) {
    case dosErrFileNotFound: return "not found";
    case dosErrPathNotFound: return "its directory is not there";
    case dosErrAccessDenied: return "access denied";
    case dosErrSharingViolation:
    case dosErrLockViolation: return "locked by another program";
    case dosErrTooManyOpenFiles: return "too many open files";
    default: return "it cannot be opened";
    }
}

bool found(const Text255& path, DosFindResult* entry = nullptr) {
    DosFindResult ignored;
    return dosFindFirst(path.c_str(), anyEntry, entry ? entry : &ignored) == dosOk;
}

bool isDirectoryEntry(const Text255& path) {
    DosFindResult entry;
    return found(path, &entry) && (entry.attributes & dosAttrDirectory);
}

const char* whyNotOpened(const Text255& path, uint16_t error) {
    return isDirectoryEntry(path) ? "it is a directory" : dosErrorText(error);
}

// The door's own open for reading, closed again at once.
uint16_t openAsTheDoorDoes(const Text255& path) {
    SharedTextFile file;
    assignShared(file, path);
    uint16_t result = sharedOpenRead(file);
    if (result == dosOk) sharedCloseFile(file);
    return result;
}

// Reads a text file line by line as the door does, while each line read
// wants the next (nothing when the file does not open).
template <typename EachLine>
void readLinesAsTheDoorDoes(const Text255& path, EachLine eachLine) {
    SharedTextFile file;
    assignShared(file, path);
    if (sharedOpenRead(file) != dosOk) return;
    while (!atEnd(file) && eachLine(readLine(file, 255))) {
    }
    sharedCloseFile(file);
}

// How many lines the door reads from a text file (one written line each).
int linesTheDoorReads(const Text255& path) {
    int lines = 0;
    readLinesAsTheDoorDoes(path, [&](const Text255&) { return ++lines > 0; });
    return lines;
}

// The columns a line of a screen reaches on the local screen, at least:
// an escape sequence takes none, nor does a control code (the door's codes
// send their text ahead of the line, or switch the More prompt), a tab
// goes on to the next multiple of eight, a backspace steps back and a
// carriage return goes back to the start.
int columnsReached(const Text255& line) {
    int column = 0, widest = 0;
    for (int i = 0; i < line.length(); i++) {
        char c = line.data[i];
        if (c == '\x1b') {
            if (i + 1 < line.length() && line.data[i + 1] == '[')
                for (i += 2; i < line.length() && !(line.data[i] >= 0x40 && line.data[i] <= 0x7E);) i++;
            else i++;
            continue;
        }
        if (c == '\r') column = 0;
        else if (c == '\b') column = column > 0 ? column - 1 : 0;
        else if (c == '\t') column = (column / 8 + 1) * 8;
        else if (c < 2 || c > 25) column++;
        if (column > widest) widest = column;
    }
    return widest;
}

// The first line of a screen that fills all 80 columns, or 0: the local
// screen wraps such a line before its line end, and a wrap on row 24
// scrolls the status line away.
int firstFullWidthLine(const Text255& path) {
    int line = 0, found = 0;
    readLinesAsTheDoorDoes(path, [&](const Text255& text) {
        line++;
        if (columnsReached(text) >= 80) found = line;
        return found == 0;
    });
    return found;
}

// A file written with LF alone reads as one long line.
void checkLineEnds(const Text255& path, const char* what) {
    int lfAlone = linesEndingInLfAlone(path);
    if (lfAlone > 0)
        trap("%s %s has %d line(s) ending in LF alone, not CR LF: the door reads them as one long line "
             "(convert it with unix2dos, or :set ff=dos in vim)",
             what, path.c_str(), lfAlone);
}

// ---------------------------------------------------------------------------
// The report, section by section, in the order of a call.

// The settings as the program checks them before a call starts: a wrong
// one ends the call before anything is drawn.
void reportSettings() {
    constexpr int shownAtMost = 8;
    SettingProblem problems[shownAtMost];
    int count = settingsCheck(problems, shownAtMost);
    if (count == 0) sayAs("Settings:", "the RORIDAVO_ settings are well formed");
    for (int i = 0; i < count && i < shownAtMost; i++) trap("%s (a call would end before it starts)", problems[i].text);
    // The terminal this check runs in stands for the console's.
    const char* console = settingValue(Setting::console);
    char problem[500];
    if (!(console && !std::strcmp(console, "none")) && !hostTerminalDrawable(problem, sizeof problem))
        trap("%s (a call with the local screen here would end before it starts)", problem);
}

void reportKindAndDropFile() {
    Text255 drop = joined(startup.currentDirectory, chosenExtension.dropFileName.c_str());
    bool present = found(drop);
    sayAs("Menu kind:", "%s (%s)", menuTitleFor(chosenExtension.dropFileName),
          present ? "its drop file is here" : "no drop file here: the door kind");
    sayAs("", "menu file %s, menu screens %s<level>", chosenExtension.menuFileName.c_str(),
          chosenExtension.displayBaseName.c_str());
    sayAs("Drop file:", "%s", shown(drop).c_str());
    if (!present) {
        note("without a drop file the call is a local login (Local Usage, level 10, 20 minutes)");
        return;
    }
    if (chosenExtension.dropFormat != mossgateDropFile) {
        sayAs("", "a door-menu call from %s (lines may end in LF alone)",
              chosenExtension.dropFormat == door32DropFile ? "DOOR32.SYS" : "DOOR.SYS");
        if (!dropFindings.problem.empty()) trap("%s: a call ends before it starts", dropFindings.problem.c_str());
        return;
    }
    uint16_t error = openAsTheDoorDoes(drop);
    if (error != dosOk)
        trap("the drop file cannot be opened (%s): the call runs as a local login instead", dosErrorText(error));
    else checkLineEnds(drop, "the drop file");
}

void reportCaller() {
    sayAs("Caller:", "%s (first name \"%s\"), caller number %d, security level %d", callInfo.userName.c_str(),
          callInfo.firstName.c_str(), callInfo.callerNumber, callInfo.securityLevel);
    if (callInfo.localLogin) sayAs("", "a local login: no caller on a line, no serial port opened");
    else
        sayAs("", "a caller at %d bps on COM%d; the port is opened at %u bps", callInfo.baudRate, callInfo.comPort,
              portSpeedForCall());
    int32_t logon = callInfo.logonSeconds;
    sayAs("", "%d minutes allowed, on since %02d:%02d:%02d, %d extra seconds: %d minutes left now",
          callInfo.timeLimitMinutes, logon / 3600 % 24, logon / 60 % 60, logon % 60, callInfo.extraTimeSeconds,
          minutesLeft());
    sayAs("", "ANSI colour %s, RIP %s", callInfo.ansiEnabled ? "yes" : "no", callInfo.ripEnabled ? "yes" : "no");
    const char* timeLines = chosenExtension.dropFormat == door32DropFile   ? "drop file line 9"
                            : chosenExtension.dropFormat == doorSysDropFile ? "drop file line 19"
                                                                            : "drop file lines 14-16";
    if (minutesLeft() <= 0)
        trap("no time left (%s): the call ends with the time-up screen at its first prompt", timeLines);
    CallNote notes[10];
    int count = callNotes(found(joined(startup.currentDirectory, chosenExtension.dropFileName.c_str())), notes, 10);
    for (int i = 0; i < count; i++) {
        if (notes[i].trap) trap("%s", notes[i].text);
        else note("%s", notes[i].text);
    }
}

void reportNodeFile() {
    Text255 path = nodeFilePath();
    sayAs("Node file:", "%s", shown(path).c_str());
    if (nodeFile.loaded) {
        sayAs("", "loaded: sysop log in %s", shownDirectory(nodeFile.logPath).c_str());
        sayAs("", "goodbye and time-up screens in %s", shownDirectory(nodeFile.displayPath).c_str());
        sayAs("", "IRQs of ports 1-7: %d %d %d %d %d %d %d; local screen %s; %s after the goodbye screen",
              nodeFile.irqLines[0], nodeFile.irqLines[1], nodeFile.irqLines[2], nodeFile.irqLines[3],
              nodeFile.irqLines[4], nodeFile.irqLines[5], nodeFile.irqLines[6],
              nodeFile.directVideoFlag ? "direct" : "through the BIOS",
              nodeFile.skipGoodbyePause ? "no pause" : "a pause");
        return;
    }
    DosFindResult entry;
    const char* absent = "the host installation counts as absent: no caller log, no sysop log";
    std::string ignored;
    bool directoryThere = dosHostPath(path.c_str(), &ignored) == dosOk;
    if (!found(path, &entry) && !directoryThere && !callInfo.localLogin)
        trap("the host directory of the drop file's line 9 is not there: %s = %s, so %s", callInfo.hostPath.c_str(),
             dosHostPathAsWritten(callInfo.hostPath.c_str()).c_str(), absent);
    else if (!found(path, &entry)) note("not there, so %s", absent);
    else if (entry.attributes & dosAttrDirectory) trap("it is a directory, so %s", absent);
    else if (entry.size < nodeRecordSize) trap("%u bytes, less than one 256-byte record, so %s", entry.size, absent);
    else trap("it cannot be read, so %s", absent);
}

// Whether the door can append to a log: an existing file this user may
// write, or a directory this user may create it in.
void checkHostAppendable(const char* what, const std::string& host) {
    std::string problem = hostAppendProblem(host);
    if (!problem.empty()) trap("%s's lines are lost: %s", what, problem.c_str());
}

void checkAppendable(const char* label, const char* what, const Text255& path) {
    sayAs(label, "%s", shown(path).c_str());
    std::string host = dosHostPathAsWritten(path.c_str());
    if (host.empty()) trap("%s's lines are lost: the drive of %s is not mapped (RORIDAVO_DRIVES)", what, path.c_str());
    else checkHostAppendable(what, host);
}

void reportLogs() {
    if (const char* ownLog = settingGiven(Setting::log)) {
        sayAs("Own log:", "%s (RORIDAVO_LOG)", ownLog);  // its trap is the settings'
    } else {
        sayAs("Own log:", "none (RORIDAVO_LOG is not set)");
    }
    if (!nodeFile.loaded) {
        sayAs("Logs:", "none written (no host installation)");
        return;
    }
    checkAppendable("Caller log:", "the caller log", callerLogPath());
    checkAppendable("Sysop log:", "the sysop log", sysopLogPath());
}

const char* uartName(UartKind kind) {
    switch (kind) {
    case UartKind::uart8250: return "8250";
    case UartKind::uart16450: return "16450";
    default: return "16550";
    }
}

// A listening line needs its TCP port free: bound for a moment and let go
// again at once (no caller is answered).
void checkListenPort(const LineSetting& setting) {
    char error[300];
    int fd = tcpListen(setting.host, setting.port, error, sizeof error);
    if (fd < 0) trap("the line cannot listen: %s", error);
    else close(fd);
}

// The node file's IRQ for the port must be the card's.
void checkDriverHearsCard(int com, int cardIrq) {
    int driverIrq = nodeFile.loaded ? nodeFile.irqLines[com - 1] : comIrqLine(com);
    if (driverIrq != cardIrq)
        trap("the node file gives COM%d IRQ %d but its card is on IRQ %d: the driver would never hear the caller",
             com, driverIrq, cardIrq);
}

// What a utf8 line does with the PC's characters for this caller.
void reportCharset(const LineSetting& setting) {
    if (!setting.utf8 && !setting.utf8Auto) return;
    if (callInfo.ripEnabled)
        sayAs("", "utf8: not for this caller, whose terminal draws RIP: CP437 goes as it is");
    else if (setting.utf8)
        sayAs("", "utf8: the PC's characters go to the caller in UTF-8, and come back as CP437");
    else
        sayAs("", "utf8=auto: UTF-8 if the caller's telnet client accepts it (CHARSET), else CP437");
}

// A line the drop file hands over exists only while the BBS runs the door:
// a check by hand finds the descriptor closed, which is no trap.
void reportHandedLine(int com, const char* name, const char* value) {
    sayAs("Line:", "COM%d: descriptor %d, the caller's %s, handed over by %s (line 2)", com, dropFindings.handedLine,
          dropFindings.handedSerial ? "serial device" : "socket, telnet negotiated by the BBS",
          chosenExtension.dropFileName.c_str());
    LineSetting setting;
    char error[300];
    if (value && *value && parseLineSetting(value, &setting, error, sizeof error) &&
        setting.kind != LineSetting::none)
        trap("%s=\"%s\" names a line of its own: a call ends before it starts (unset it, or give options alone)",
             name, value);
    else if (value && *value) {
        sayAs("", "with the options of %s=%s", name, value);
        reportCharset(setting);
    }
    checkDriverHearsCard(com, value && *value && setting.irq ? setting.irq : comIrqLine(com));
}

// What hangs on the caller's port, and whether the driver would hear it.
// Options alone serve only the line a drop file hands over; on any other
// port a call ends before it starts.
void checkOptionsAlone() {
    for (int com = 1; com <= 4; com++) {
        const char* value = lineSettingGiven(com);
        LineSetting setting;
        char error[300];
        bool handed = dropFindings.handedLine >= 0 && !callInfo.localLogin && com == callInfo.comPort;
        if (value && !handed && parseLineSetting(value, &setting, error, sizeof error) &&
            setting.kind == LineSetting::none)
            trap("RORIDAVO_COM%d=\"%s\" gives options alone, but no drop file hands over a line on COM%d: a call "
                 "ends before it starts",
                 com, value, com);
    }
}

void reportLine() {
    checkOptionsAlone();
    int com = callInfo.comPort;
    char name[16];
    std::snprintf(name, sizeof name, "RORIDAVO_COM%d", com);
    const char* value = lineSettingGiven(com);
    if (callInfo.localLogin) {
        sayAs("Line:", "none (a local login)");  // a line set for it is a trap of the caller's
        return;
    }
    if (dropFindings.handedLine >= 0) {
        reportHandedLine(com, name, value);
        return;
    }
    if (comBaseAddress(com) == 0) {
        trap("COM%d has no UART address (ports 1-4 have one): the line is not opened and the call goes back to "
             "the host at once",
             com);
        return;
    }
    if (!value || !*value) {
        trap("%s is not set: nothing hangs on COM%d's line, so there is no carrier and the call goes back to "
             "the host at once",
             name, com);
        return;
    }
    LineSetting setting;
    char error[300];
    if (!parseLineSetting(value, &setting, error, sizeof error)) {
        sayAs("Line:", "COM%d: %s=\"%s\" is wrong (see the settings)", com, name, value);
        return;
    }
    int cardIrq = setting.irq ? setting.irq : comIrqLine(com);
    int driverIrq = nodeFile.loaded ? nodeFile.irqLines[com - 1] : comIrqLine(com);
    sayAs("Line:", "COM%d: %s=%s, a %s on IRQ %d; the driver listens on IRQ %d", com, name, value,
          uartName(setting.uart), cardIrq, driverIrq);
    reportCharset(setting);
    if (setting.kind == LineSetting::listen) checkListenPort(setting);
    checkDriverHearsCard(com, cardIrq);
}

void describeLevel(const MenuItem& item, char* out, size_t size) {
    if (item.requiredSecurity > INT16_MAX) {
        std::snprintf(out, size, "nobody (%s)",
                      item.requiredSecurity == securityNobody ? "no level before the two commas" : "level above 32767");
    } else {
        std::snprintf(out, size, "level %u %s", item.requiredSecurity, item.exactMatch ? "exactly" : "and up");
    }
}

bool reportMenuFile() {
    Text255 path = chosenExtension.menuFileName;
    sayAs("Menu file:", "%s", shown(path).c_str());
    uint16_t error = openAsTheDoorDoes(path);
    if (error != dosOk) {
        trap("the menu file cannot be opened (%s): the call ends at once with exit code 0%s", dosErrorText(error),
             nodeFile.loaded ? ", with a line in HEYSYSOP.LOG" : "");
        return false;
    }
    checkLineEnds(path, "the menu file");
    sayAs("", "%d entries", menuTable.itemCount);
    for (int slot = 1; slot <= menuTable.itemCount; slot++) {
        char level[80];
        describeLevel(menuTable.items[slot], level, sizeof level);
        say("  %c  %-25s  %s", slotLetter(slot), menuTable.items[slot].itemName.c_str(), level);
        if (menuTable.items[slot].requiredSecurity == securityNobody)
            note("entry %c is offered to nobody: its line has no level between the first comma and \",,\"",
                 slotLetter(slot));
    }
    if (menuTable.itemCount == 0)
        trap("no entry lines (name,level,,text): the menu offers only Quit");
    return true;
}

bool checkedAlready(const Text255& path) {
    for (int i = 0; i < check.checkedCount; i++)
        if (check.checked[i] == path) return true;
    if (check.checkedCount < maxChecked) check.checked[check.checkedCount++] = path;
    return false;
}

// A display file the door would show: it must open, have DOS line ends
// and fit the screen with what comes around it. False when it cannot be
// opened (the door then shows what it shows without a file).
bool checkScreen(const Text255& path, int rows, const char* instead) {
    uint16_t error = openAsTheDoorDoes(path);
    bool again = checkedAlready(path);
    if (error != dosOk) {
        if (!again) trap("%s is there but cannot be opened (%s): %s", path.c_str(), whyNotOpened(path, error), instead);
        return false;
    }
    if (again) return true;
    checkLineEnds(path, "the screen");
    int lines = linesTheDoorReads(path);
    if (lines > rows)
        trap("%s has %d lines, more than the %d rows it has on a 24-line screen: its top scrolls away", path.c_str(),
             lines, rows);
    if (int wide = firstFullWidthLine(path))
        note("%s line %d fills all 80 columns: the local screen wraps it, and on row 24 the wrap scrolls the "
             "status line away for the rest of the call (keep lines within 79 columns)",
             path.c_str(), wide);
    return true;
}

// The text version the door picks for an ANSI caller or not, when it can
// be shown.
Text255 screenFor(const Text255& name, bool ansi, int rows, const char* instead) {
    bool saved = callInfo.ansiEnabled;
    callInfo.ansiEnabled = ansi;
    Text255 path;
    bool chosen = chooseTextVersion(name, &path);
    callInfo.ansiEnabled = saved;
    if (!chosen || !checkScreen(path, rows, instead)) return Text255();
    return path;
}

// A RIP version that is there is taken as sent, whether or not it opens.
void checkRipScreen(const Text255& name) {
    Text255 path = joined(name, ".RIP");
    uint16_t error = openAsTheDoorDoes(path);
    if (error != dosOk && !checkedAlready(path))
        trap("%s is there but cannot be opened (%s): a RIP caller gets neither it nor the text screen", path.c_str(),
             whyNotOpened(path, error));
}

Text255 lettersFor(int16_t level) {
    int16_t saved = callInfo.securityLevel;
    callInfo.securityLevel = level;
    Text255 letters;
    for (int slot = 1; slot <= menuTable.itemCount; slot++) {
        if (!itemAccessible(slot)) continue;
        letters += slotLetter(slot);
        letters += ' ';
    }
    callInfo.securityLevel = saved;
    letters += "Q";
    if (!callInfo.localLogin) letters += " G";
    return letters;
}

// The levels that matter: those the menu's entries ask for, and the
// caller's own, each once, lowest first.
int levelsOfMenu(int16_t* levels) {
    int count = 0;
    auto add = [&](int16_t level) {
        for (int i = 0; i < count; i++)
            if (levels[i] == level) return;
        int at = count++;
        for (; at > 0 && levels[at - 1] > level; at--) levels[at] = levels[at - 1];
        levels[at] = level;
    };
    for (int slot = 1; slot <= menuTable.itemCount; slot++)
        if (menuTable.items[slot].requiredSecurity <= INT16_MAX)
            add(static_cast<int16_t>(menuTable.items[slot].requiredSecurity));
    add(callInfo.securityLevel);
    return count;
}

const char* orBuiltIn(const Text255& path) { return path.empty() ? "the built-in list" : path.c_str(); }

void reportLevels() {
    say("Levels:       entries (and Q, G) seen, and the menu screen for colour / plain callers");
    int16_t levels[menuSlots + 1];
    int count = levelsOfMenu(levels);
    for (int i = 0; i < count; i++) {
        Text255 name = joined(chosenExtension.displayBaseName, numberText(levels[i]).c_str());
        const char* instead = "the built-in list is shown instead";
        Text255 colour = screenFor(name, true, menuScreenRows, instead);
        Text255 plain = screenFor(name, false, menuScreenRows, instead);
        std::string screens = std::string(orBuiltIn(colour)) + " / " + orBuiltIn(plain);
        if (ripVersionFound(name)) {
            screens += ", RIP callers also " + std::string(name.c_str()) + ".RIP";
            checkRipScreen(name);
        }
        say("  level %-6d %-28s %s%s", levels[i], lettersFor(levels[i]).c_str(), screens.c_str(),
            levels[i] == callInfo.securityLevel ? "   <- this caller" : "");
    }
}

void reportEndScreens() {
    for (const char* screen : {"GOODBYE", "MGTIMEUP"}) {
        Text255 name = joined(nodeFile.displayPath, screen);
        const char* instead = "the caller gets no screen there";
        Text255 colour = screenFor(name, true, endScreenRows, instead);
        Text255 plain = screenFor(name, false, endScreenRows, instead);
        sayAs(screen[0] == 'G' ? "Goodbye:" : "Time-up:", "%s / %s", colour.empty() ? "none" : colour.c_str(),
              plain.empty() ? "none" : plain.c_str());
        if (ripVersionFound(name)) checkRipScreen(name);
    }
    if (callInfo.localLogin) return;
    // The pause is measured on the ordinary file alone: one that is not
    // there (or is a directory) gets the figure of a missing screen.
    callInfo.remoteActive = true;
    uint16_t pause = goodbyePauseMs();
    callInfo.remoteActive = false;
    auto ordinary = [](const char* name) {
        Text255 path = joined(nodeFile.displayPath, name);
        return found(path) && !isDirectoryEntry(path);
    };
    bool none = !(callInfo.ansiEnabled && ordinary("GOODBYE.CLR")) && !ordinary("GOODBYE.BBS");
    if (pause)
        sayAs("", "after the goodbye screen the caller waits %.1f s before the hang-up%s", pause / 1000.0,
              none ? " (the figure for a missing GOODBYE.BBS)" : "");
    else sayAs("", "no pause after the goodbye screen");
}

// ---------------------------------------------------------------------------
// The menu as a caller of one level gets it, printed in the terminal's
// UTF-8 (escape sequences pass, so a colour screen shows in colour).

void printText(const Text255& text) {
    for (int i = 0; i < text.length(); i++) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == '\r') continue;
        if (c == 0x1B) check.colourPrinted = true;
        if (c < 0x80) {
            std::putchar(c);
        } else {
            char utf8[3];
            std::fwrite(utf8, 1, static_cast<size_t>(cp437ToUtf8(c, utf8)), stdout);
        }
    }
}

void printLine(const Text255& text) {
    printText(text);
    std::putchar('\n');
}

const MenuOutput reportOutput = {printText, printLine};

bool printScreen(const Text255& path) {
    SharedTextFile file;
    assignShared(file, path);
    if (sharedOpenRead(file) != dosOk) return false;
    while (!atEnd(file)) printLine(expandControlCodes(readLine(file, 255)));
    sharedCloseFile(file);
    return true;
}

void printMenuFor(int16_t level) {
    callInfo.securityLevel = level;
    readMenuFile();  // again, for this level's letters
    Text255 name = joined(chosenExtension.displayBaseName, numberText(level).c_str());
    Text255 path;
    bool screen = chooseTextVersion(name, &path);
    say("\nThe menu for a caller of level %d (%s):", level, screen ? path.c_str() : "the built-in list");
    writeMenuTitle(reportOutput);
    if (!screen || !printScreen(path)) writeBuiltInList(reportOutput);
    printLine(Text255());
    printLine(timeLineText());
    writePrompt(reportOutput, promptKeys());
    if (check.colourPrinted) std::fputs("\x1b[0m", stdout);
    std::putchar('\n');
}

// ---------------------------------------------------------------------------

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
        } else if (!std::strcmp(argv[i], "--node") || !std::strcmp(argv[i], "--level")) {
            std::fprintf(stderr, "roridavo --check: %s wants a value after it (--node DIR, --level N)\n", argv[i]);
            return false;
        } else {
            std::fprintf(stderr, "roridavo --check: unknown word %s (--node DIR, --level N)\n", argv[i]);
            return false;
        }
    }
    return true;
}

// The call's reading, as start-up does it, but with no port set up.
void readAsACallWould() {
    resetDoor();
    findCallFiles();
    readCallRecord();
    readNodeFile();
    readMenuFile();
    startup.goodbyeAllowed = true;
    // Nothing of the check goes to a caller.
    callInfo.remoteActive = false;
}
}  // namespace

namespace {
int checkOn(int argc, char** argv, bool hostMachine) {
    check = CheckRun{};  // each check starts afresh, however often one process runs it
    const char* node = nullptr;
    if (!takeWords(argc, argv, &node)) return 1;
    if (node && chdir(node) != 0) {
        std::fprintf(stderr, "roridavo --check: cannot go to %s: %s\n", node, std::strerror(errno));
        return 1;
    }
    // The PC without its terminal: the check draws nothing and reads no key.
    if (hostMachine) hostInstallMachine();
    readAsACallWould();
    char cwd[4096];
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
    if (check.traps == 0) say("\nNo traps: a call would work.");
    else say("\n%d trap%s: a call would not work as it should.", check.traps, check.traps == 1 ? "" : "s");
    std::fflush(stdout);
    return check.traps == 0 ? 0 : 1;
}
}  // namespace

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
    bool oneLongLine = chosenExtension.dropFormat == mossgateDropFile && linesEndingInLfAlone(drop) > 0;
    int odd = dropFileRead && !oneLongLine ? oddDropFigures(figures, 8) : 0;
    Text255 speedWritten("0");
    for (int i = 0; i < odd; i++) {
        const DropFigure& f = figures[i];
        bool speed = !std::strcmp(f.field, "the speed") || !std::strcmp(f.field, "the port speed");
        if (speed && f.noNumber) speedWritten = f.written;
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
    if (!dropFileRead) std::snprintf(why, sizeof why, "no %s", drop.c_str());
    else if (chosenExtension.dropFormat == door32DropFile) std::snprintf(why, sizeof why, "comm type 0 in %s", drop.c_str());
    else if (chosenExtension.dropFormat == doorSysDropFile) std::snprintf(why, sizeof why, "COM0: in %s", drop.c_str());
    else if (speedWritten == Text255("0")) std::snprintf(why, sizeof why, "speed 0 in %s", drop.c_str());
    else std::snprintf(why, sizeof why, "speed \"%s\" in %s", speedWritten.c_str(), drop.c_str());
    // The call's port's line, else any: a local call uses none of them.
    int com = callInfo.comPort;
    for (int other = 1; !lineSettingGiven(com) && other <= 4; other++)
        if (lineSettingGiven(other)) com = other;
    if (lineSettingGiven(com))
        add(true, "a local call (%s) while %s is set: its line is not used, and a caller on it gets nothing", why,
            settingName(lineSetting(com)));
    const char* console = settingGiven(Setting::console);
    if (console && !std::strcmp(console, "none"))
        add(true,
            "a local call (%s) with no local console (RORIDAVO_CONSOLE=none): no one can answer the menu, and the "
            "call ends after three minutes without a key",
            why);
    return count;
}

int runCheck(int argc, char** argv) { return checkOn(argc, argv, true); }
int runCheckOnThisMachine(int argc, char** argv) { return checkOn(argc, argv, false); }

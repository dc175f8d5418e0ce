// The program as the sysop runs it: the settings checked, the real
// terminal, clock and files, and the serial cards with the caller lines the
// environment names. A drop file named on the command line (-d PATH,
// --drop-file PATH) is taken out of the arguments first. Then a first
// argument starting with "--" (or -h, -V, the short forms of help and
// version) is a request of the Linux program itself (help, version, the
// check of a node); anything else goes to the door, which reads only /NG.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "platform/hardware/serial_hw.h"
#include "platform/host/host_machine.h"
#include "platform/settings/values.h"
#include "platform/settings_check/settings_check.h"
#include "platform/lines/line_settings.h"
#include "platform/machine/machine.h"
#include "platform/pc.h"
#include "program/call_notes.h"
#include "program/check.h"
#include "program/drop_file_option.h"
#include "program/entry.h"
#include "startup/startup.h"

namespace {
constexpr int problemsShown = 8;

const char usageText[] =
    "Usage: roridavo [-d PATH] [/NG]\n"
    "       roridavo --check [--node DIR] [--level N] [-d PATH]\n"
    "       roridavo --entry SLOT [--name] [-d PATH]\n"
    "       roridavo -h | --help | -V | --version\n"
    "\n"
    "A menu extension (door) for the MOSSGATE bulletin-board system. The host's\n"
    "batch file runs it in the node's directory while a caller is on line: it reads\n"
    "the drop file there, offers the caller the sysop's menu, logs the choice in\n"
    "CALLERS.TMP and ends with exit code 2 x slot of the chosen entry.\n"
    "\n"
    "  -d, --drop-file PATH\n"
    "                 read the call's drop file from PATH (a DOOR32.SYS, DOOR.SYS\n"
    "                 or MOSSGATE drop file by its name) rather than from this\n"
    "                 directory, which stays the node\n"
    "  /NG            withhold the Goodbye command (as the first argument, -d PATH\n"
    "                 aside)\n"
    "  --check        read the node's drop, node, menu and display files as a call\n"
    "                 would, touching no port and writing nothing; print what a\n"
    "                 call would do and every trap found. Exit 0 when a call would\n"
    "                 work, 1 when it would not\n"
    "  --node DIR     with --check: the node's directory (default: this one)\n"
    "  --level N      with --check: also print the menu as a caller of level N\n"
    "                 gets it\n"
    "  -d PATH        with --check: the drop file named, as for a call\n"
    "  --entry SLOT   print the host text of the menu entry in SLOT (1-24 or its\n"
    "                 letter): what follows \",,\" on its line of the menu file a\n"
    "                 call here would read. Exit 1 when the slot is empty or has\n"
    "                 none. With --name: the entry's name instead; with -d PATH:\n"
    "                 of the menu the drop file named picks, as for the call\n"
    "  -h, --help     show this text\n"
    "  -V, --version  show the program's version\n"
    "\n"
    "Exit codes: 0 back to the host (Q, Goodbye, time up, carrier lost, no menu\n"
    "file, a setting that is wrong), 1 sent back by the sysop (Shift+F1) or no key\n"
    "for 3 minutes at the console, 2-48 the entry in slot 1-24 (A=2 ... Z=48),\n"
    "255 Ctrl-C at the local keyboard, 128 + N ended by signal N.\n"
    "\n"
    "Settings: RORIDAVO_DRIVES (DOS drives), RORIDAVO_CONSOLE (tty or none),\n"
    "RORIDAVO_COM1 ... RORIDAVO_COM4 (the caller's line), RORIDAVO_LOG (the\n"
    "program's own log). See roridavo(1).\n";

int64_t startedUs;

// The drop file named on the command line, and where it was named.
struct NamedDropFile {
    const char* option;    // "-d", "--drop-file"; null when none is named
    const char* hostPath;  // null when the option has nothing after it
    Text255 dosPath;       // how the door reaches it
} namedDropFile;


// What an exit code tells the host's batch file.
void exitMeaning(int code, char* text, int size) {
    if (code == 0) std::snprintf(text, size, "back to the host");
    else if (code == 1) std::snprintf(text, size, "sent back by the sysop, or no key at the console");
    else if (code >= 2 && code <= 48 && code % 2 == 0)
        std::snprintf(text, size, "entry %c chosen", slotLetter(code / 2));
    else if (code == 255) std::snprintf(text, size, "Ctrl-C at the local keyboard");
    else if (code > 128 && code < 160) std::snprintf(text, size, "ended by signal %d", code - 128);
    else std::snprintf(text, size, "unknown");
}

// The line-end notes of the start, for the end line of the log: the local
// screen that showed them is long gone by then.
char lineEndNotes[300];

void logEnding(int code, const char* cause) {
    char meaning[80], line[600];
    exitMeaning(code, meaning, sizeof meaning);
    std::snprintf(line, sizeof line, "end: exit code %d (%s%s%s) after %.1f s%s%s", code, meaning, *cause ? ", " : "",
                  cause, (hostMonotonicUs() - startedUs) / 1e6, *lineEndNotes ? "; " : "", lineEndNotes);
    programLog(line);
}

// Runs after the program's own shutdown routine has closed the port: the
// lines go back to the host (an inherited caller stays connected).
void releaseCallerLines() {
    serialHardwareRelease();
    logEnding(currentExitCode(), "");
}

// Notes on the call found before the start: a DOS text file written with
// LF line ends, a drop-file figure not taken as written, a local call no
// one can answer. Before a set-up mistake that ends the run they go to
// stderr, as they may be its cause (a drop file read as one line names a
// caller at 0 bps); otherwise to the local screen. The log has them either
// way.
constexpr int maxStartNotes = 12;
char startNotes[maxStartNotes][600];
int startNoteCount;

// A warning is also told on stderr at the end, below the last screen.
void addStartNote(const char* text, bool warn = false) {
    if (startNoteCount == maxStartNotes) return;
    std::snprintf(startNotes[startNoteCount++], sizeof startNotes[0], "%.599s", text);  // a longer one is cut
    if (warn) programWarn(text);
    else programLog(text);
}

void noteLineEnds(const Text255& name, int lfAlone) {
    if (lfAlone == 0) return;
    char note[340];  // room for a whole DOS path
    std::snprintf(note, sizeof note, "%s: %d line(s) end in LF alone, not CR LF (see roridavo --check)", name.c_str(),
                  lfAlone);
    addStartNote(note, true);
    size_t used = std::strlen(lineEndNotes);
    int room = static_cast<int>(sizeof lineEndNotes - used) - 3;  // what is left after "; "
    if (room > 0) std::snprintf(lineEndNotes + used, sizeof lineEndNotes - used, "%s%.*s", used ? "; " : "", room, note);
}

// A DOOR32.SYS or DOOR.SYS that the node's MOSSGATE drop file keeps from
// being read: said first, since it may explain every mistake after it.
void noteShadowedDropFile() {
    char text[700];
    if (shadowedBbsDropFile(text, sizeof text)) addStartNote(text, true);
}

void noteCall(const CallPreview& call) {
    CallNote notes[8];
    int count = callNotes(call.dropFileRead, notes, 8);
    for (int i = 0; i < count; i++) addStartNote(notes[i].text);
}

// A note on the local screen above the banner, in rows of at most 79
// columns broken at spaces (a row of 80 would wrap on the screen before its
// line end, cutting a word in two), the rows after the first indented. A
// word longer than a row is cut.
void writeNote(const char* note) {
    constexpr int width = 79, indent = 2;
    const char* rest = note;
    for (bool first = true; *rest; first = false) {
        int room = first ? width : width - indent;
        int take = static_cast<int>(std::strlen(rest));
        if (take > room) {
            take = room;
            while (take > 0 && rest[take] != ' ') take--;
            if (take == 0) take = room;
        }
        char row[width + 1];
        std::snprintf(row, sizeof row, "%*s%.*s", first ? 0 : indent, "", take, rest);
        conWriteLine(row);
        rest += take;
        while (*rest == ' ') rest++;
    }
}

// A set-up mistake found before the PC starts: nothing has been drawn, the
// terminal is as it was. The caller goes back to the host with exit code 0,
// so that the host's batch file never takes it for an entry.
void tellSetUpMistake(const char* line) {
    for (int i = 0; i < startNoteCount; i++) programTell(startNotes[i]);
    startNoteCount = 0;
    programTell(line);
    programLog(line);
}

[[noreturn]] void endBeforeStart() {
    logEnding(0, "a set-up mistake");
    std::exit(0);
}

void checkSettings(const CallPreview& call) {
    SettingProblem problems[problemsShown];
    int found = call.handedLine >= 0
                    ? settingsCheck(problems, problemsShown, call.comPort, call.dropFileName.c_str())
                    : settingsCheck(problems, problemsShown);
    for (int i = 0; i < found && i < problemsShown; i++) tellSetUpMistake(problems[i].text);
    if (found > 0) endBeforeStart();
}

// A terminal the local screen cannot be drawn on (TERM=dumb).
void checkConsoleTerminal() {
    char problem[500];
    if (!hostConsoleWanted() || hostTerminalDrawable(problem, sizeof problem)) return;
    tellSetUpMistake(problem);
    endBeforeStart();
}

// The call as the sysop will look for it in the log.
void logStart(const CallPreview& call) {
    char line[700];
    int n = std::snprintf(line, sizeof line, "start: node %s, ", call.nodeDirectory.c_str());
    if (call.dropFileNamed) {
        std::snprintf(line + n, sizeof line - n, "drop file named by %s: %s = %s, ", namedDropFile.option,
                      call.dropFilePath.c_str(), namedDropFile.hostPath);
        n = static_cast<int>(std::strlen(line));
    }
    if (!call.dropFileProblem.empty())
        std::snprintf(line + n, sizeof line - n, "%s, which the call cannot be run from", call.dropFileName.c_str());
    else if (!call.dropFileRead)
        std::snprintf(line + n, sizeof line - n, "no %s: a local login", call.dropFileName.c_str());
    else if (!call.remote)
        std::snprintf(line + n, sizeof line - n, "%s, %s at the console", call.dropFileName.c_str(),
                      nulsWrittenOut(call.userName).c_str());
    else {
        char handed[64];
        const char* setting = lineSettingGiven(call.comPort);
        // A telnet socket in DOOR32.SYS's words may be a terminal (sshd's pty).
        std::snprintf(handed, sizeof handed, "descriptor %d handed over (%s)", call.handedLine,
                      call.handedSerial ? "serial" : isatty(call.handedLine) ? "terminal" : "telnet");
        std::snprintf(line + n, sizeof line - n, "%s, %s at %d on COM%d, line %s", call.dropFileName.c_str(),
                      nulsWrittenOut(call.userName).c_str(), static_cast<int>(call.speed), call.comPort,
                      call.handedLine >= 0 ? handed : setting ? setting : "none");
    }
    programLog(line);
}

// A drop file for a caller on COM1-COM4 needs a line on that port: without
// one the port has no carrier and the call would end unseen.
void checkCallersLine(const CallPreview& call) {
    if (!call.remote || call.comPort < 1 || call.comPort > 4 || call.handedLine >= 0) return;
    if (lineSettingGiven(call.comPort)) return;
    char text[400];
    std::snprintf(text, sizeof text, "%s names a caller on COM%d at %d, but %s is not set: no line to the caller",
                  call.dropFileName.c_str(), call.comPort, static_cast<int>(call.speed),
                  settingName(lineSetting(call.comPort)));
    tellSetUpMistake(text);
    endBeforeStart();
}

// A DOOR32.SYS or DOOR.SYS the call cannot be run from.
// A handed-over line on the console's own terminal, as for fd:N.
void checkDropFile(const CallPreview& call) {
    char text[400];
    if (!call.dropFileProblem.empty()) {
        std::snprintf(text, sizeof text, "%s", call.dropFileProblem.c_str());
    } else if (call.handedLine >= 0 && hostConsoleWanted() && isConsoleTerminal(call.handedLine)) {
        std::snprintf(text, sizeof text,
                      "%s line 2: descriptor %d is the terminal the local console uses "
                      "(RORIDAVO_CONSOLE=none leaves it to the line)",
                      call.dropFileName.c_str(), call.handedLine);
    } else {
        return;
    }
    tellSetUpMistake(text);
    endBeforeStart();
}

// Without a local console and without a caller on a line no one can answer
// the menu: the call would sit out the three minutes without a key and end
// as if the sysop had sent the caller back. A set-up mistake, whether the
// terminal is missing (standard output sent to a file, say) or
// RORIDAVO_CONSOLE=none says there is none.
void checkSomeoneCanAnswer(const CallPreview& call) {
    char text[700];
    if (call.remote || !unansweredLocalCall(call.dropFileRead, hostConsoleWanted(), text, sizeof text)) return;
    tellSetUpMistake(text);
    endBeforeStart();
}

// Takes -d PATH, --drop-file PATH and --drop-file=PATH out of the
// arguments, wherever they stand; the last one named counts.
void takeDropFileOption(int* argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "-d") || !std::strcmp(arg, "--drop-file")) {
            namedDropFile.option = arg;
            namedDropFile.hostPath = i + 1 < *argc ? argv[++i] : nullptr;
        } else if (dropFileOptionValue(arg)) {
            namedDropFile.option = "--drop-file";
            namedDropFile.hostPath = dropFileOptionValue(arg);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
}

// The named drop file as the door will read it. A mistake ends the run
// before anything is drawn, as the others do.
void checkNamedDropFile() {
    const NamedDropFile& d = namedDropFile;
    char text[900];
    if (!d.option || namedDropFilePath(d.option, d.hostPath, &namedDropFile.dosPath, text, sizeof text)) return;
    char start[700], cwd[512];
    std::snprintf(start, sizeof start, "start: node %s, drop file named by %s: %s", getcwd(cwd, sizeof cwd) ? cwd : "?",
                  d.option, d.hostPath ? d.hostPath : "(none)");
    programLog(start);
    tellSetUpMistake(text);
    endBeforeStart();
}

// A drop file's path given as a plain argument is not read (the door reads
// only /NG there): a call without -d stays what it always was, and the
// sysop is told how to name the file.
void noteDropFileArguments(int argc, char** argv) {
    if (namedDropFile.option) return;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (!dropFileNameKnown(Text255(hostFileName(argv[i]))) || stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
        char note[700];
        std::snprintf(note, sizeof note,
                      "the argument %s is not read (only /NG is), so the drop file is looked for in the node: name it "
                      "with -d %s",
                      argv[i], argv[i]);
        addStartNote(note, true);
    }
}

bool isHelp(const char* arg) { return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0; }
bool isVersion(const char* arg) { return std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0; }

bool isProgramOption(const char* arg) { return std::strncmp(arg, "--", 2) == 0 || isHelp(arg) || isVersion(arg); }

// The requests of the Linux program; the door never sees them.
int programOption(int argc, char** argv) {
    const char* option = argv[1];
    if (std::strcmp(option, "--check") == 0) return runCheck(argc - 2, argv + 2);
    if (std::strcmp(option, "--entry") == 0) return runEntry(argc - 2, argv + 2);
    if (isHelp(option)) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (isVersion(option)) {
        std::printf("roridavo %s\n", RORIDAVO_VERSION);
        return 0;
    }
    // Exit code 0, as for any set-up mistake: a host's batch file that
    // passes something odd goes back to the host, never to an entry.
    std::fprintf(stderr, "roridavo: unknown option %s (roridavo --help lists them)\n", option);
    return 0;
}


// How many words a drop-file option at argv[1] takes: 2 for -d PATH, 1 for
// --drop-file=PATH (or a -d with nothing after it), 0 for any other word.
int dropFileOptionWords(int argc, char** argv) {
    if (argc < 2 || !isDropFileOption(argv[1])) return 0;
    return dropFileOptionValue(argv[1]) || argc == 2 ? 1 : 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && isProgramOption(argv[1]) && !isDropFileOption(argv[1])) return programOption(argc, argv);
    // "roridavo -d PATH --check": the option named first, with the drop file
    // after its own words, so the check (or --entry) reads the file named.
    int dropWords = dropFileOptionWords(argc, argv);
    if (dropWords && argc > 1 + dropWords && isProgramOption(argv[1 + dropWords]) &&
        !isDropFileOption(argv[1 + dropWords])) {
        std::rotate(argv + 1, argv + 1 + dropWords, argv + argc);
        return programOption(argc, argv);
    }
    takeDropFileOption(&argc, argv);
    startedUs = hostMonotonicUs();
    hostInstallMachine();
    checkNamedDropFile();
    CallPreview call = previewCall(namedDropFile.dosPath);
    logStart(call);
    noteShadowedDropFile();
    noteLineEnds(call.dropFileName, call.dropFileLfAlone);
    noteLineEnds(call.menuFileName, call.menuFileLfAlone);
    checkSettings(call);
    checkConsoleTerminal();
    checkDropFile(call);
    checkCallersLine(call);
    noteCall(call);  // after the mistakes it cannot explain, before one it may
    noteDropFileArguments(argc, argv);
    checkSomeoneCanAnswer(call);
    bool wanted[4] = {};
    if (call.remote && call.comPort >= 1 && call.comPort <= 4) wanted[call.comPort - 1] = true;
    if (call.remote && call.rip) linesForRipCaller(call.comPort);
    char problem[600];
    if (call.handedLine >= 0) {
        char source[300];
        std::snprintf(source, sizeof source, "%s line 2", call.dropFileName.c_str());
        linesHandOver(call.comPort, call.handedLine, call.handedSerial, source);
    }
    if (!linesOpen(wanted, problem, sizeof problem)) {
        tellSetUpMistake(problem);
        endBeforeStart();
    }

    hostTakeTerminal();
    linesFitCards();
    setExitRoutine(releaseCallerLines);
    for (int com = 1; com <= 4; com++) {
        if (!*linesNote(com)) continue;
        char note[300];
        std::snprintf(note, sizeof note, "COM%d: %s", com, linesNote(com));
        writeNote(note);
        programLog(note);
    }
    for (int i = 0; i < startNoteCount; i++) writeNote(startNotes[i]);
    if (!linesAnswerCalls()) halt(0);  // the sysop ended the wait for a caller
    roridavoMain(argc, argv, namedDropFile.dosPath);
    halt(0);
}

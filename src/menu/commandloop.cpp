// The command loop. Each showing writes the title, the menu screen (a
// display file or the built-in two-column list), the time line and the
// prompt, checks the allowance, waits for a letter and acts on it.
#include "menu/commandloop.h"

#include "base/callinfo.h"
#include "base/exitcode.h"
#include "base/helpers.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "doorio/carrier.h"
#include "doorio/hangup.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "bbs/logs.h"
#include "bbs/nodefile.h"
#include "menu/timeacct.h"
#include "platform/pc.h"
#include "screens/display.h"

namespace {
constexpr int nameWidth = 25;
constexpr char carriageReturn = 13;

// Both the built-in list and the prompt's keys ask here, so G is accepted exactly when the list
// would show it.
bool goodbyeOffered() { return !callInfo.localLogin && startup.goodbyeAllowed; }

// Runs a stretch of output for the local screen only when the caller
// already has a RIP screen.
template <typename F>
void localOnlyAfterRip(F write) {
    bool saved = callInfo.remoteActive;
    if (display.ripScreenSent) callInfo.remoteActive = false;
    write();
    // Puts back the saved value, not simply true, so a call that had no active remote side does
    // not gain one.
    callInfo.remoteActive = saved;
}

void writeTitle() {
    localOnlyAfterRip([] { writeMenuTitle(doorMenuOutput); });
}

// "<A>" then dots to fill the name's 25 columns, each written on its own
// so that a stop key can cut the entry short, then a space and the name.
void writeEntry(const MenuOutput& out, int slot, bool endsLine) {
    Text255 tag("<");
    tag += slotLetter(slot);
    tag += '>';
    out.write(tag);
    const Text<25>& name = menuTable.items[slot].itemName;
    // "Games" has 5 letters and gets 20 dots; a name of 25 letters gets none, and the loop does
    // not run.
    for (int i = name.length(); i < nameWidth; i++) out.write(Text255("."));
    Text255 last(" ");
    last += name;
    if (endsLine) out.writeLine(last);
    else out.write(last);
}

void writeMenuScreen() {
    // The caller's level is part of the file name: level 10 adds "10" to the base name. The
    // built-in list is written only when no such file was shown.
    Text255 name = chosenExtension.displayBaseName;
    name += numberText(callInfo.securityLevel);
    if (showDisplayFile(name)) return;
    localOnlyAfterRip([] { writeBuiltInList(doorMenuOutput); });
    // A stop key pressed during the list silences only the list; without this reset the time line
    // and the prompt would be lost too.
    doorOutput.outputAborted = false;
}

Text255 displayPathFile(const char* name) {
    Text255 path = nodeFile.displayPath;
    path += name;
    return path;
}

void hangUpRemote() {
    if (callInfo.localLogin) return;
    checkCarrier();
    hangUp();
}

// The text and the log entry come before the hang-up, while the caller is still on the line to
// read the text.
[[noreturn]] void timeUpEnding() {
    programLog("time up: the caller's time for this call is used");
    ripReset();
    doorNewLine();
    showDisplayFile(displayPathFile("MGTIMEUP"));
    writeCallerLog(logKindOutOfTime);
    hangUpRemote();
    halt(exitToHost);
}

bool goodbyePauseWanted() {
    if (nodeFile.skipGoodbyePause != 0 || !callInfo.remoteActive) return false;
    // With goodbyeWaitSlowOnly set, the caller's rate must be below both the port's speed and
    // 9600: 2400 on a 38400 port pauses, 2400 on a 2400 port does not.
    return !callInfo.goodbyeWaitSlowOnly ||
           (callInfo.baudRate < callInfo.portSpeed && callInfo.baudRate < 9600);
}
}  // namespace

// The delay takes 16 bits of milliseconds: longer estimates wrap.
uint16_t goodbyePauseMs() {
    // An estimate of 70000 ms comes out as 4464.
    return goodbyePauseWanted() ? static_cast<uint16_t>(displayTimeEstimate(Text255("GOODBYE.BBS"))) : 0;
}

namespace {

// Returns only when the caller does not confirm.
void goodbyeFlow() {
    doorNewLine();
    doorWrite(Text255("Are you SURE you want to log off [Y/n]? "));
    // Enter counts as yes here, so only N returns to the command loop, which then shows the menu
    // again.
    if (!askYesNo(true)) return;
    programLog("the caller logs off (Goodbye)");
    showDisplayFile(displayPathFile("GOODBYE"));
    Text255 thanks("Thank you for calling, ");
    thanks += callInfo.firstName;
    thanks += '.';
    doorWriteLine(thanks);
    // Waits before the hang-up so that the goodbye text has time to reach the caller; 0 skips the
    // delay.
    if (uint16_t pause = goodbyePauseMs()) conDelay(pause);
    writeCallerLog(logKindLogOff);
    hangUpRemote();
    halt(exitToHost);
}

// Expects a key from promptKeys other than G. Q is no slot letter, so it is dealt with before the
// slot is used; D is slot 4 and ends with exit code 8.
[[noreturn]] void dispatch(char key) {
    int slot = slotOfLetter(key);
    if (key == 'Q') {
        programLog("the caller goes back to the host (Q)");
        writeCallerLog(logKindReturn);
        halt(exitToHost);
    }
    writeCallerLog(static_cast<uint8_t>(slot));
    halt(exitForSlot(slot));
}
}  // namespace

const MenuOutput doorMenuOutput = {doorWrite, doorWriteLine};

void writeMenuTitle(const MenuOutput& out) {
    out.writeLine(Text255());
    Text255 title(">>>>>>>> ");
    title += menuTitleFor(chosenExtension.dropFileName);
    title += " <<<<<<<<";
    out.writeLine(title);
}

void writeBuiltInList(const MenuOutput& out) {
    int written = 0;
    for (int slot = 1; slot <= menuTable.itemCount; slot++) {
        if (!itemAccessible(slot)) continue;
        // Counts the entries written, not the slots, so a withheld entry leaves no hole: with C
        // withheld, A goes left, B right and D left.
        bool rightColumn = written % 2 == 1;
        if (rightColumn) out.write(Text255("         "));
        writeEntry(out, slot, rightColumn);
        written++;
    }
    // After an even count, zero included, Quit starts a new row with Goodbye beside it; after an
    // odd count Quit fills the open right column and Goodbye goes below.
    if (written % 2 == 0) {
        out.write(Text255("<Q> .................... Quit"));
        if (goodbyeOffered()) out.writeLine(Text255("         <G> ....... Goodbye & Log Off"));
        else out.writeLine(Text255());
    } else {
        out.writeLine(Text255("         <Q> .................... Quit"));
        if (goodbyeOffered()) out.writeLine(Text255("<G> ....... Goodbye & Log Off"));
    }
}

void writePrompt(const MenuOutput& out, const Text255& keys) {
    out.write(Text255("ENTER COMMAND - ["));
    for (int i = 0; i < keys.length(); i++) {
        Text255 key;
        key += keys[i];
        key += ' ';
        out.write(key);
    }
    // Steps back over the space after the last key so that the bracket overwrites it: "[A B Q]? ".
    // The keys must not be empty, or the opening bracket would be overwritten; promptKeys always
    // gives at least Q.
    out.write(Text255("\b"));
    out.write(Text255("]? "));
}

Text255 promptKeys() {
    Text255 keys = menuTable.validKeys;
    keys += 'Q';
    if (goodbyeOffered()) keys += 'G';
    return keys;
}

bool askYesNo(bool defaultYes) {
    char key;
    for (;;) {
        key = upperCaseChar(static_cast<char>(waitKey()));
        if (key == 'Y' || key == 'N' || key == carriageReturn) break;
        checkCarrier();
    }
    // Enter takes the default: with defaultYes only N means no, without it only Y means yes.
    bool yes = defaultYes ? key != 'N' : key == 'Y';
    doorWriteLine(Text255(yes ? "Yes" : "No"));
    doorNewLine();
    return yes;
}

void runCommandLoop() {
    for (;;) {
        writeTitle();
        writeMenuScreen();
        doorNewLine();
        showTimeLine();
        Text255 keys = promptKeys();
        writePrompt(doorMenuOutput, keys);
        // Checked after the prompt, so a caller whose time is up still sees the time line; 0
        // minutes left already ends the call. A declined Goodbye comes through here again.
        if (minutesLeft() <= 0) timeUpEnding();
        char key = waitForOneOf(keys);
        Text255 echo;
        echo += key;
        doorWriteLine(echo);
        ripReset();
        if (key == 'G') goodbyeFlow();
        else dispatch(key);
    }
}

// Start-up in its fixed order, and the shutdown routine every ending runs.
#include "startup/startup.h"

#include "base/callinfo.h"
#include "base/exitcode.h"
#include "base/helpers.h"
#include "callcontrol/callrecord.h"
#include "callcontrol/extension.h"
#include "callcontrol/menufile.h"
#include "doorio/input.h"
#include "doorio/output.h"
#include "bbs/logs.h"
#include "bbs/nodefile.h"
#include "menu/commandloop.h"
#include "platform/pc.h"
#include "screens/display.h"
#include "screens/statusline.h"
#include "serial/com.h"
#include "sharefile/sharefile.h"

namespace {
// Whatever exit routine was installed before ours, kept by roridavoMain so that shutdownRoutine
// can put it back as its last step.
ExitRoutine previousExitRoutine = nullptr;

void writeLocalMissingMenu() {
    conWriteText(chosenExtension.menuFileName.c_str());
    conWriteLine(" not found! - Aborting!");
}

// The sysop learns of it from HEYSYSOP.LOG when the host installation is
// present, else from the local screen; the program log has it either way.
void reportMissingMenu() {
    Text255 menuPath = startup.currentDirectory;
    menuPath += chosenExtension.menuFileName;
    logFileProblem(nodeFile.loaded ? "not found (the caller told, HEYSYSOP.LOG written)" : "not found", menuPath,
                   dosOk);
    if (nodeFile.loaded) writeSysopLog();
    else writeLocalMissingMenu();
}

void takeCurrentDirectory() {
    char dir[256];
    dosFullCurrentDirectory(dir);
    // The closing backslash lets callers append a bare file name, as reportMissingMenu does.
    startup.currentDirectory = withBackslash(Text255(dir));
}
}  // namespace

bool goodbyeAllowedBy(int argc, char** argv) {
    if (argc < 2) return true;
    // Three characters are all that is kept, so "/ngx" still withholds Goodbye, while "-/NG" is
    // cut to "-/N" and does not.
    Text<3> first(argv[1]);
    return !upperCase(Text255(first)).contains("/NG");
}

void findCallFiles(const Text255& namedDropFile) {
    takeCurrentDirectory();
    // A given name whose kind is not recognised falls back to the search, just as an empty name
    // does.
    if (namedDropFile.empty() || !chooseKindOfNamedFile(namedDropFile)) chooseExtensionKind();
    bindCallRecordFile(chosenExtension.dropFilePath);
}

void setUpCall() {
    // The order matters: the drop file tells whether a caller is on line and at which port, and
    // the node file supplies the IRQs, so both come before ComSetUp.
    readCallRecord();
    readNodeFile();
    if (!callInfo.remoteActive) return;
    ComSetUp(callInfo.comPort, portSpeedForCall(), nodeFile.loaded ? nodeFile.irqLines : nullptr);
    ComSetSendWatch(watchSendWait);
}

// Goes through the same findCallFiles as the real run, so both choose the drop file by the same
// rules. It overwrites the door's state, which roridavoMain resets again when it starts.
CallPreview previewCall(const Text255& namedDropFile) {
    resetDoor();
    findCallFiles(namedDropFile);
    CallPreview preview{};
    preview.nodeDirectory = startup.currentDirectory;
    preview.dropFileName = chosenExtension.dropFileName;
    preview.dropFilePath = chosenExtension.dropFilePath;
    // Comparing the paths keeps this false when the given name was turned down and the search
    // chose a different file.
    preview.dropFileNamed = !namedDropFile.empty() && chosenExtension.dropFilePath == namedDropFile;
    preview.dropFileRead = readDropFile();
    preview.remote = preview.dropFileRead && callInfo.remoteActive;
    preview.comPort = callInfo.comPort;
    preview.speed = callInfo.baudRate;
    preview.userName = callInfo.userName;
    preview.rip = callInfo.ripEnabled;
    preview.dropFileProblem = dropFindings.problem;
    preview.handedLine = preview.remote ? dropFindings.handedLine : -1;
    preview.handedSerial = dropFindings.handedSerial;
    closeCallRecordFile();
    // The drop files of Linux hosts may end their lines in LF alone.
    if (chosenExtension.dropFormat == mossgateDropFile)
        preview.dropFileLfAlone = linesEndingInLfAlone(chosenExtension.dropFilePath);
    preview.menuFileName = chosenExtension.menuFileName;
    preview.menuFileLfAlone = linesEndingInLfAlone(chosenExtension.menuFileName);
    return preview;
}

void shutdownRoutine() {
    closeCallRecordFile();
    closeLogFiles();
    closeNodeFile();
    // Clear the status line and give the whole screen back.
    conWindow(1, 25, 80, 25);
    // The window is row 25 alone at this point, so the door's last output on rows 1 to 24 stays
    // readable.
    conClearWindow();
    conWindow(1, 1, 80, 25);
    conGotoXY(1, 24);
    conTextColour(lightGrey);
    conTextBackground(black);
    // A local call returns from setUpCall before ComSetUp, so there is no port to purge or close.
    if (ComSetUpRan()) {
        ComPurgeOutput();
        ComPurgeInput();
        ComClose();
    }
    setExitRoutine(previousExitRoutine);
}

void resetDoor() {
    resetCallInfo();
    resetShareFile();
    ComInit();
    resetDoorOutput();
    resetCallRecord();
    resetExtension();
    resetMenuTable();
    resetNodeFile();
    resetLogs();
    resetDisplay();
}

void roridavoMain(int argc, char** argv) { roridavoMain(argc, argv, Text255()); }

void roridavoMain(int argc, char** argv, const Text255& namedDropFile) {
    resetDoor();
    hasGraphicsAdapter();
    // Hooked before any call file is looked for, so a halt from here on, even halfway through
    // start-up, still closes the files and restores the screen.
    previousExitRoutine = setExitRoutine(shutdownRoutine);
    conSetCheckBreak(false);
    startup.goodbyeAllowed = goodbyeAllowedBy(argc, argv);
    findCallFiles(namedDropFile);
    setUpCall();
    drawStatusLine();
    showBanner();
    if (readMenuFile()) runCommandLoop();  // every way out of it ends the program
    else reportMissingMenu();
    // Reached after a missing menu has been reported; the halt brings on shutdownRoutine.
    halt(exitToHost);
}

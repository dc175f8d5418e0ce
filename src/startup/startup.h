// The program's entry and its way out: start-up in its fixed order, calling
// each layer below in the order of a call, and the shutdown routine that
// runs once on every ending.
#pragma once

#include <cstdint>

#include "base/text.h"

// Every door module back to its state at program start, bottom up. The
// program does this first; tests do it before each case.
void resetDoor();
// Runs the whole program; every way out is a halt.
void roridavoMain(int argc, char** argv);
// The same with the drop file named by its DOS path (the Linux program's
// -d) rather than looked for in the current directory; the node is still
// the current directory.
void roridavoMain(int argc, char** argv, const Text255& namedDropFile);
// The current directory, the menu kind its drop file picks, and that drop
// file bound for reading: the one named when a path is given (and its
// name is a drop file's), else the one found in the current directory.
void findCallFiles(const Text255& namedDropFile = Text255());
// The call's data in the order of a call: the drop file, the host's node
// file, and for a caller on line the serial port, opened with the node
// file's IRQs when the host installation is present.
void setUpCall();
// What the call's drop file says about the line, read before the PC starts
// so that the host side opens only the line a caller is on.
struct CallPreview {
    Text255 nodeDirectory;  // the current directory, as the program names it
    Text255 dropFileName;   // the drop file of the kind chosen
    Text255 dropFilePath;   // its DOS path
    bool dropFileNamed;     // named on the command line, not found in the node
    bool dropFileRead;      // false: a local login on the defaults
    bool remote;            // a caller on the line (a speed other than 0)
    int comPort;
    int32_t speed;
    Text255 userName;
    bool rip;               // the caller's terminal draws RIPscrip
    // Why the drop file cannot serve a call (DOOR32.SYS, DOOR.SYS); empty
    // when it can.
    Text255 dropFileProblem;
    // The caller's line as the drop file hands it over (DOOR32.SYS): its
    // descriptor (-1 for none) and whether it is a serial device.
    int handedLine;
    bool handedSerial;
    // Lines of the drop and menu files that end in LF alone, which the
    // door does not take for line ends (0 when a file is not there).
    int dropFileLfAlone;
    Text255 menuFileName;
    int menuFileLfAlone;
};
CallPreview previewCall(const Text255& namedDropFile = Text255());
// Registered as the exit routine during start-up.
void shutdownRoutine();
// Whether the first argument withholds the Goodbye command ("/NG" in its
// first three characters, any letter case).
bool goodbyeAllowedBy(int argc, char** argv);

// The check of the program's settings (the RORIDAVO_ variables that
// platform/settings/values.h hands out). They are all checked before the PC
// starts, so that a mistake ends the run with a line that names it, not a
// session that goes wrong later (a menu without its logs, a caller who
// never gets through).
#pragma once

// One mistake: the variable and the whole line for the sysop, e.g.
// RORIDAVO_COM1="listen:abc": not a port from 1 to 65535: abc
struct SettingProblem {
    char setting[32];
    char text[600];
};

// Checks every RORIDAVO_ variable of the environment: RORIDAVO_DRIVES,
// RORIDAVO_CONSOLE, RORIDAVO_COM1 ... RORIDAVO_COM4 and RORIDAVO_LOG for
// their form (directories, descriptors and devices they name must exist;
// RORIDAVO_CONSOLE=tty needs a terminal), and any other RORIDAVO_ name as
// a misspelt one. Opens no line and writes nothing. Keeps the first
// `capacity` problems in order of the names above and returns how many
// there are.
// A line the call's drop file hands over (DOOR32.SYS) takes options alone
// in its port's setting, and a wrong one is told so: handedCom is that
// port (0 for none), handedBy the file's name.
int settingsCheck(SettingProblem* problems, int capacity, int handedCom = 0, const char* handedBy = nullptr);
// Whether a descriptor is the console's terminal (standard input or
// output): a caller's line there would fight the console for its keys.
bool isConsoleTerminal(int fd);

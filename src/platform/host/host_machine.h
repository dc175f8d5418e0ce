// The host machine: the real clock, and the terminal the sysop sits at as
// the PC's screen and keyboard (or no console at all when the program runs
// detached). The choice can be forced with RORIDAVO_CONSOLE=tty or none.
#pragma once

// Installs the host machine and its screen, and takes over the terminal
// (raw mode, the screen drawn at its top left) until the program ends.
void hostInstall();
// The same in two steps: the machine first (clock and files, nothing on the
// terminal yet), so the program can read its files and find its set-up
// mistakes before anything is drawn; then the terminal.
void hostInstallMachine();
void hostTakeTerminal();
// Whether the terminal will be the console: RORIDAVO_CONSOLE=tty, or else
// standard input and output both a terminal and RORIDAVO_CONSOLE not none.
bool hostConsoleWanted();
// Whether the terminal TERM names can show the local screen, which is drawn
// with ANSI cursor moves: its terminfo entry must place the cursor that way
// (dumb and printing terminals cannot). An entry this machine lacks counts
// as ANSI. False with the line for the sysop in problem.
bool hostTerminalDrawable(char* problem, int size);

// The sysop's check of a node (roridavo --check): the drop file, node file,
// menu file and display files read with the door's own readers, as a call
// would read them, and a report of what a call would do and of every trap
// found. It opens no port and writes no file.
#pragma once

// The words after --check: [--node DIR] [--level N]. Returns the exit
// code: 0 when a call would work, 1 when it would not (or the words are
// wrong).
int runCheck(int argc, char** argv);
// The same on the machine already installed (the simulated one in tests)
// rather than on the host's.
int runCheckOnThisMachine(int argc, char** argv);

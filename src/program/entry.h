// roridavo --entry SLOT: what the host runs for a menu entry. The host's
// script learns the chosen slot from the exit code and asks for the
// entry's host text here, so the menu file stays the one place a sysop
// writes an entry's command.
#pragma once

// The words after --entry: SLOT [--name] [-d PATH]. Prints the slot's host
// text (or, with --name, the entry's name) from the menu file a call in the
// current directory would read, with the drop file named by -d if the call
// had one. Returns the exit code: 0 when printed, 1 when the
// slot is empty, has no host text or the words are wrong.
int runEntry(int argc, char** argv);

// The terminals the program runs raw: the sysop's console and a caller's
// terminal handed over on a line (a pty from sshd, a getty's tty). Each is
// taken with its settings as found kept here, so that every ending and a
// stop as a shell's job can give all of them back, and a continue take
// them again, from one place.
#pragma once

// Takes the terminal on fd raw (no echo, no line editing, no signals from
// keys, 8 bits, no flow control, no output processing; a read returns what
// came) and keeps its settings as found. False when fd is no terminal or
// refuses the settings; nothing is held then.
// callersLine: the terminal is a caller's line, not the console.
bool terminalTakeRaw(int fd, bool callersLine = false);
// Whether fd is held.
bool terminalHeld(int fd);
// Puts fd's settings back as they were found (after the output already
// queued has gone) and forgets it. Nothing when fd is not held.
void terminalGiveBack(int fd);
// Forgets fd without touching it (its other end has gone).
void terminalForget(int fd);
// Every held terminal back to its settings as found, at once / raw again:
// for a stop and a continue, and for an end from a signal handler (both
// are async-signal-safe). The terminals stay held.
void terminalsGiveBackForNow();
void terminalsTakeAgain();
// Whether a caller's terminal has hung up (its session closed): the
// SIGHUP that comes with it is the carrier lost, which the line tells.
// Async-signal-safe.
bool terminalsCallerHungUp();

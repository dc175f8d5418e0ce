// Support for the fuzz targets: each runs a piece of the program in this
// process against the simulated PC, so that the fuzzer sees every branch it
// reaches. The program keeps program-wide state, so every run starts from a
// fresh machine and fresh module state, in a node directory of its own that
// is drive C:.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "platform/testing/sim_modem.h"

// The node directory of this fuzzing process (made once, the working
// directory from then on, drive C:). Emptied by fuzzFreshRun.
const std::string& fuzzNodeDirectory();

// A fresh simulated machine (clock at 2026-12-22 10:00, a six-hour limit),
// every door module as at program start, an empty node directory and
// no serial card fitted.
void fuzzFreshRun();

// A file in the node directory.
void fuzzWriteFile(const std::string& name, const std::string& contents);

// Keeps a path-bearing file inside drive C:, so that a fuzzed host path
// cannot reach the rest of the file system: '/' (a host path) becomes '\'
// and ".." becomes "._". The program itself trusts these paths; only the
// fuzzer must not write CALLERS.TMP all over the disk.
std::string fuzzConfined(std::string text);

// A simulated modem on COM1 (16550, IRQ 4), the caller's line; COM2-COM4
// hold cards with nothing attached, as the host fits them.
SimModem& fuzzFitModem(SimModemKind kind = SimModemKind::dropsOnDtr);

// Runs fn; a halt inside it ends it. The exit code, or -1 without a halt.
int fuzzRun(void (*fn)());

// Ends the fuzzing process with a report when a property does not hold.
void fuzzCheck(bool holds, const char* what);

// The whole program, from its entry to its halt, with these arguments
// after the program name. Checks what every ending must leave: an exit code
// the host knows, an ending before the machine's limit, and the interrupt
// controllers' masks and the IRQ vectors as they were. Returns the code.
int fuzzRunProgram(const std::vector<std::string>& args = {});

// Keys typed at the local keyboard, at seconds after the run's start (call
// before the run, in time order). A zero and the byte after it are an
// extended key with that scan code ("\0T" is Shift+F1); a zero without a
// scan code after it is left out, as no PC key gives it but Ctrl-Break.
void fuzzKeys(double atSeconds, const std::string& keys);

// The files of a remote call as a host leaves them: the drop file
// MGDOORS.DAT (ANN SMITH at 2400 on COM1, level 20, ANSI on, host path C:\),
// the node file (logs and screens in C:\, the usual IRQs) and a menu file
// of four entries. A target then replaces the one file it fuzzes.
void fuzzExampleCall();
std::string fuzzExampleDropFile(bool remote = true);

// The inputs of the session and check targets: text in sections, each a
// header line starting with "@@" ("@@file MGDOORS.DAT") and the bytes up to
// the next "\n@@" (see session.cpp).
struct FuzzSection {
    std::string header, argument, body;
};
std::vector<FuzzSection> fuzzSections(const uint8_t* data, size_t size);
// A file name that stays in the node directory: letters, digits, '.', '_'
// and '-', 1-12 characters, not "." or "..".
bool fuzzPlainName(const std::string& name);

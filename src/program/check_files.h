// The node's files as the door finds, opens and reads them, for the check.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "platform/pc.h"
#include "sharefile/sharefile.h"

// Whether DOS finds an entry there, of any kind.
bool found(const Text255& path, DosFindResult* entry = nullptr);
bool isDirectoryEntry(const Text255& path);
const char* whyNotOpened(const Text255& path, uint16_t error);
// The door's own open for reading, closed again at once.
uint16_t openAsTheDoorDoes(const Text255& path);

// Reads a text file line by line as the door does, while each line read
// wants the next (nothing when the file does not open).
template <typename EachLine>
void readLinesAsTheDoorDoes(const Text255& path, EachLine eachLine) {
    SharedTextFile file;
    assignShared(file, path);
    if (sharedOpenRead(file) != dosOk) return;
    while (!atEnd(file) && eachLine(readLine(file, 255))) {
    }
    sharedCloseFile(file);
}

// How many lines the door reads from a text file (one written line each).
int linesTheDoorReads(const Text255& path);
// A file written with LF alone reads as one long line: a trap.
void checkLineEnds(const Text255& path, const char* what);

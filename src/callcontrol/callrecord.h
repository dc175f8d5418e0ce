// The drop-file reader: the host's drop file into the call record, or local
// defaults that let the sysop use the menu at the console.
#pragma once

#include "base/text.h"

// Binds the drop file's text file to its name (start-up does this).
void bindCallRecordFile(const Text255& path);
// Fills the call record from the drop file, or with the local defaults
// when there is none.
void readCallRecord();
// Fills the call record from the drop file alone; false, leaving the record
// as it was, when the file cannot be read.
bool readDropFile();
void closeCallRecordFile();
// The drop file unbound, as at program start.
void resetCallRecord();

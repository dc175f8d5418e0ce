// The drop file named on the command line (-d PATH, --drop-file PATH,
// --drop-file=PATH), for a call and for the check alike: where the door
// reaches it, or why it cannot serve a call.
#pragma once

#include "base/text.h"

// Whether a word is the option (either spelling, or --drop-file=PATH).
bool isDropFileOption(const char* word);
// The path of --drop-file=PATH; null for any other word.
const char* dropFileOptionValue(const char* word);
// The DOS path by which the door reads the file named (option as given,
// hostPath null when nothing followed it). False with one line for the
// sysop in problem when it cannot be the call's drop file: not there, a
// directory, unreadable for this user, not a drop file's name.
bool namedDropFilePath(const char* option, const char* hostPath, Text255* dosPath, char* problem, int size);
// The name at the end of a host path.
const char* hostFileName(const char* path);

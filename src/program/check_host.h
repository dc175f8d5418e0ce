// The check's sections on the host around the door: the settings, the
// menu kind and its drop file, the caller, the node file and the logs.
#pragma once

// The settings as the program checks them before a call starts: a wrong
// one ends the call before anything is drawn.
void reportSettings();
void reportKindAndDropFile();
void reportCaller();
void reportNodeFile();
void reportLogs();

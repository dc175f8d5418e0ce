// The host's caller log CALLERS.TMP and sysop log HEYSYSOP.LOG.
#pragma once

#include <cstdint>

void writeCallerLog(uint8_t kind);
void writeSysopLog();
void closeLogFiles();

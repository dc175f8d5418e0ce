// The logs. Not built yet: nothing is written.
#include "host/logs.h"

void writeCallerLog(uint8_t) {}
void writeSysopLog() {}
void closeLogFiles() {}

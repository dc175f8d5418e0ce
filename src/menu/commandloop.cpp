// The command loop. Not built yet: it returns at once, and the program ends
// with exit code 0.
#include "menu/commandloop.h"

void runCommandLoop() {}

// What the program log keeps for the end of the run: the warnings
// (programWarn in pc.h), for the host machine to tell on stderr once it
// has put the terminal back.
#pragma once

int programWarningCount();
const char* programWarning(int index);  // escaped, without the stamp; "" past the count

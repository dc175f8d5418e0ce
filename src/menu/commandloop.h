// The menu screen and the command loop: title, menu screen or built-in
// list, time line, prompt, and the command's ending.
#pragma once

#include "base/text.h"

// Never returns: every command but a declined Goodbye ends the program.
[[noreturn]] void runCommandLoop();
// Waits for Y, N or Enter and echoes the answer as a line.
bool askYesNo(bool defaultYes);
// The letters of this showing's prompt: the admitted slots, Q, and G when
// Goodbye is offered.
Text255 promptKeys();

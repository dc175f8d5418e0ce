// The menu screen and the command loop: title, menu screen or built-in
// list, time line, prompt, and the command's ending.
#pragma once

#include <cstdint>

#include "base/text.h"

// Never returns: every command but a declined Goodbye ends the program.
[[noreturn]] void runCommandLoop();
// Waits for Y, N or Enter and echoes the answer as a line.
bool askYesNo(bool defaultYes);
// The pause between the goodbye screen and the hang-up, in milliseconds as
// the console's delay takes them (0: none): the goodbye screen's estimated
// time on the line, for a caller on the line unless the node file or the
// drop file's speeds say otherwise.
uint16_t goodbyePauseMs();
// The letters of this showing's prompt: the admitted slots, Q, and G when
// Goodbye is offered.
Text255 promptKeys();

// Where the pieces of a showing go: the door output, or a report that
// prints the menu as a caller would get it. Each piece is written on its
// own, so that the door output can take a stop key between them.
struct MenuOutput {
    void (*write)(const Text255& text);
    void (*writeLine)(const Text255& text);
};
extern const MenuOutput doorMenuOutput;
// An empty line, then ">>>>>>>> " and the kind's title and " <<<<<<<<".
void writeMenuTitle(const MenuOutput& out);
// The entries the caller's level admits in two columns, then Quit and,
// when offered, Goodbye.
void writeBuiltInList(const MenuOutput& out);
// "ENTER COMMAND - [" and each key with a space, a backspace, "]? ".
void writePrompt(const MenuOutput& out, const Text255& keys);

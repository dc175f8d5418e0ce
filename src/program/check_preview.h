// The check's --level preview: the menu as a caller of one level gets it,
// printed in the terminal's UTF-8 (escape sequences pass, so a colour
// screen shows in colour).
#pragma once

#include <cstdint>

void printMenuFor(int16_t level);

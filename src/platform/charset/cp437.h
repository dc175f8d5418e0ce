// Code page 437, the PC's character set, and Unicode: the local terminal
// shows screen cells as UTF-8, and characters typed there come back as
// PC codes.
#pragma once

#include <cstdint>

// The Unicode character a PC code shows as (code 0 gives 0).
char32_t cp437ToUnicode(uint8_t ch);
// The UTF-8 bytes of a cell's glyph (code 0 shows as a space); returns
// how many were written (1 to 3).
int cp437ToUtf8(uint8_t ch, char out[3]);
// The PC code of a Unicode character, or -1 when code page 437 has none.
int unicodeToCp437(char32_t u);
// The ASCII stand-in for a line, box or block character (B0h-DFh): - and =
// for single and double horizontal lines, | for vertical ones, # for the
// shades and blocks, + for every corner, tee and cross; 0 for any other
// code.
char cp437AsciiBox(uint8_t ch);

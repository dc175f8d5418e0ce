// Code page 437 as the terminal shows it: the picture glyphs of the control
// codes, the upper half, and the way back from Unicode for typed keys.
#include "platform/charset/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8Of(uint8_t ch) {
    char bytes[3];
    return std::string(bytes, cp437ToUtf8(ch, bytes));
}

TEST(Cp437, ShowsGlyphsAsUtf8) {
    const struct {
        uint8_t ch;
        const char* utf8;
    } glyphs[] = {
        {0x00, " "},  {0x01, "☺"}, {0x03, "♥"}, {0x0D, "♪"}, {0x10, "►"}, {0x1F, "▼"}, {'A', "A"},
        {0x7F, "⌂"},  {0x82, "é"}, {0x9E, "₧"}, {0xB0, "░"}, {0xC9, "╔"}, {0xDB, "█"}, {0xE1, "ß"},
        {0xE3, "π"},  {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00a0"},
    };
    for (const auto& g : glyphs) EXPECT_EQ(utf8Of(g.ch), g.utf8) << int(g.ch);
}

TEST(Cp437, EveryCodeComesBackFromItsCharacter) {
    for (int ch = 1; ch < 256; ch++) EXPECT_EQ(unicodeToCp437(cp437ToUnicode(uint8_t(ch))), ch) << ch;
    EXPECT_EQ(unicodeToCp437(U'€'), -1);
    EXPECT_EQ(unicodeToCp437(U'\U0001F600'), -1);
}

// The ASCII table of the line, box and block characters, checked against
// what each code draws: the straight lines as - = |, the shades and blocks
// as #, every other piece of a box as +; nothing else changes.
TEST(Cp437, LineBoxAndBlockCharactersHaveAsciiStandIns) {
    for (int ch = 0; ch < 256; ch++) {
        char32_t u = cp437ToUnicode(uint8_t(ch));
        char expected = 0;
        if (u == U'─') expected = '-';
        else if (u == U'═') expected = '=';
        else if (u == U'│' || u == U'║') expected = '|';
        else if (u >= 0x2580 && u <= 0x259F) expected = '#';
        else if (u >= 0x2500 && u <= 0x257F) expected = '+';
        EXPECT_EQ(cp437AsciiBox(uint8_t(ch)), expected) << ch;
    }
}

}  // namespace

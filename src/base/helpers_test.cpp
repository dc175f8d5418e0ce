// The number and text helpers: decimal and hex numbers from text, spaces
// trimmed.
#include "base/helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseNumber, AcceptsOnlyWholeNumbersInDecimalOrHex) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"25", 25}, {"  25", 25}, {"+7", 7}, {"-5", -5}, {"$19", 25}, {"$ff", 255}, {"$FF", 255},
        {"-$10", -16}, {"$FFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
        {"0", 0},
        // Failures give 0.
        {"", 0}, {"25 ", 0}, {"25 users", 0}, {"\t5", 0}, {"5\t", 0}, {"2147483648", 0},
        {"$100000000", 0}, {"$", 0}, {"-", 0}, {"1e3", 0}, {"$1G", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parseNumber(Text255(c.text)), c.value) << '"' << c.text << '"';
}

TEST(TrimSpaces, RemovesOnlySpaceCharacters) {
    EXPECT_EQ(std::string(trimSpaces(Text255("  a b  ")).c_str()), "a b");
    EXPECT_EQ(std::string(trimSpaces(Text255("\tx \t")).c_str()), "\tx \t");
    EXPECT_EQ(trimSpaces(Text255("    ")).length(), 0);
}

}  // namespace

TEST(FirstByteBelow, FindsTheFirstLowByteWhereverItStandsInTheWord) {
    // Every byte value at every place of a 20-byte run (two words and a
    // tail) of high and low bytes that are not below the limit.
    for (uint8_t limit : {1, 26, 27, 128}) {
        for (int at = 0; at < 20; at++) {
            for (int value = 0; value < 256; value++) {
                char run[20];
                for (int i = 0; i < 20; i++) run[i] = static_cast<char>(i % 2 ? 0xFF : limit);
                run[at] = static_cast<char>(value);
                int want = value < limit ? at : 20;
                ASSERT_EQ(firstByteBelow(run, 20, limit), want) << int(limit) << " " << at << " " << value;
            }
        }
    }
    // A second low byte after the first, and an empty or short run.
    EXPECT_EQ(firstByteBelow("ab\x01" "c\x00" "defghijk", 12, 26), 2);
    EXPECT_EQ(firstByteBelow("abc", 0, 26), 0);
    EXPECT_EQ(firstByteBelow("ab\x02", 3, 26), 2);
}

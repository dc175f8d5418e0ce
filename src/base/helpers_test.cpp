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

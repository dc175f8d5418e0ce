// The UTF-8 reader: characters whole however they are cut into bytes, and
// nothing from bytes that are not UTF-8.
#include "platform/charset/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One reader takes the whole string, so state carries from byte to byte; a character still
// unfinished at the end adds nothing.
std::vector<char32_t> read(const std::string& bytes) {
    Utf8Reader reader;
    std::vector<char32_t> got;
    for (char b : bytes) {
        // Left unset because feed writes it only when it returns true.
        char32_t u;
        if (reader.feed(static_cast<uint8_t>(b), &u)) got.push_back(u);
    }
    return got;
}

TEST(Utf8Reader, ReadsCharactersAndDropsWhatIsNotUtf8) {
    const struct {
        const char* what;
        // Built from a literal, so a zero byte would end it early.
        std::string bytes;
        // Empty where all is dropped: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes
        // need.
        std::vector<char32_t> characters;
    } cases[] = {
        {"ASCII and controls", "a\r\x1b", {U'a', U'\r', U'\x1b'}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80", {U'é', U'╔', U'\U0001F600'}},
        {"cut short by ASCII", "\xE2\x95x", {U'x'}},
        {"cut short by a new lead", "\xE2\xC3\xA9", {U'é'}},
        {"stray continuation", "\x80\xBFz", {U'z'}},
        {"overlong", "\xC0\xAF\xE0\x80\xAF", {}},
        {"surrogate", "\xED\xA0\x80", {}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {}},
        {"not UTF-8 at all", "\xFF\xFE", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.bytes), c.characters) << c.what;
}

}  // namespace

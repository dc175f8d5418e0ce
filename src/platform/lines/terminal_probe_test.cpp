// The probe of a caller's terminal against scripted terminals: each draws
// the question its own way and answers the cursor requests (or not), in
// one piece or split, with junk around it; and the locale's word.
#include "platform/lines/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/scripted_terminal.h"

namespace {

// The terminal's reports for the question.
std::string answersOf(Drawing drawing, const uint8_t* question, int count) {
    return cursorReports(drawing, std::string(reinterpret_cast<const char*>(question), count));
}

struct Probed {
    bool answered;
    TerminalKind kind;
};

// The answers fed back in pieces of the size given (0: all at once).
Probed probe(const std::string& answers, size_t piece = 0) {
    TerminalProbe probe;
    bool answered = false;
    for (size_t at = 0; at < answers.size(); at += piece ? piece : answers.size()) {
        std::string part = answers.substr(at, piece ? piece : std::string::npos);
        answered = probe.feed(reinterpret_cast<const uint8_t*>(part.data()), static_cast<int>(part.size()));
    }
    EXPECT_EQ(answered, probe.answered());
    return {probe.answered(), probe.kind()};
}

TEST(TerminalProbe, TellsTheTerminalFromItsCursorReports) {
    uint8_t question[TerminalProbe::questionSize];
    int n = TerminalProbe::question(question);
    ASSERT_EQ(n, TerminalProbe::questionSize);
    std::string utf8 = answersOf(Drawing::utf8, question, n);
    const struct {
        const char* terminal;
        std::string answers;
        size_t piece;
        bool answered;
        TerminalKind kind;
    } cases[] = {
        {"UTF-8", utf8, 0, true, TerminalKind::utf8},
        {"bytes", answersOf(Drawing::bytes, question, n), 0, true, TerminalKind::bytes},
        {"UTF-8, boxes two columns wide", answersOf(Drawing::wideBoxes, question, n), 0, true,
         TerminalKind::utf8WideBoxes},
        {"none", answersOf(Drawing::silent, question, n), 0, false, TerminalKind::unknown},
        {"UTF-8, a byte a read", utf8, 1, true, TerminalKind::utf8},
        {"UTF-8, split mid-report", utf8, 5, true, TerminalKind::utf8},
        {"keys typed around the reports", "q\x1b[B" + utf8.substr(0, 6) + "\x1b[A" + utf8.substr(6) + "x", 0, true,
         TerminalKind::utf8},
        {"junk in place of an answer", "\x1b[3;\x1b[;5R\x1b[12Rabc\x1b[4;x5R", 0, false, TerminalKind::unknown},
        {"a report on another row", answersOf(Drawing::utf8, question, n).substr(0, 12) + "\x1b[4;2R\x1b[4;3R", 0,
         true, TerminalKind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        Probed got = probe(c.answers, c.piece);
        EXPECT_EQ(got.answered, c.answered);
        EXPECT_EQ(got.kind, c.kind);
    }
}

// A terminal that answered is erased to the end of its line; one that did
// not may not know ANSI, so spaces go over all the question may have shown.
TEST(TerminalProbe, ErasesWhatTheQuestionDrew) {
    uint8_t question[TerminalProbe::questionSize];
    int n = TerminalProbe::question(question);
    uint8_t erase[TerminalProbe::eraseSize];
    TerminalProbe answered;
    std::string answers = answersOf(Drawing::utf8, question, n);
    answered.feed(reinterpret_cast<const uint8_t*>(answers.data()), static_cast<int>(answers.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(erase), answered.erase(erase)), "\r\x1b[K");
    TerminalProbe silent;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(erase), silent.erase(erase)),
              "\r" + std::string(TerminalProbe::questionSize, ' ') + "\r");
}

TEST(TerminalProbe, TheLocaleSaysWhatItNames) {
    const struct {
        const char *lcAll, *lcCtype, *lang;
        TerminalKind kind;
    } cases[] = {
        {nullptr, nullptr, "en_GB.UTF-8", TerminalKind::utf8},
        {nullptr, nullptr, "de_DE.utf8", TerminalKind::utf8},
        {nullptr, "C.UTF-8", "C", TerminalKind::utf8},
        {"de_DE.ISO-8859-1", "en_GB.UTF-8", "en_GB.UTF-8", TerminalKind::bytes},  // LC_ALL wins
        {"", "", "fr_FR@euro", TerminalKind::bytes},                              // empty is unset
        {nullptr, nullptr, "C", TerminalKind::unknown},
        {"POSIX", nullptr, nullptr, TerminalKind::unknown},
        {nullptr, nullptr, nullptr, TerminalKind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(localeTerminalKind(c.lcAll, c.lcCtype, c.lang), c.kind);
    }
}

}  // namespace

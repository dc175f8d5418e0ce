// The menu dialogue end to end on the simulated PC: what the caller sees,
// and every ending with its exit code.
#include "menu/commandloop.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/sim_runner.h"

namespace {

const char* menuFile =
    "; Door menu of node 1\r\n"
    "\r\n"
    "Games,10,,GAMES\r\n"
    "Mail,10,,MAIL\r\n"
    "-- sysop only --\r\n"
    "Sysop,100,,SYSOP\r\n"
    "News,5,,NEWS\r\n";

std::string dots(int n) { return std::string(n, '.'); }

// A remote caller's drop file (speed 0 on line 5 would make it local).
std::vector<std::string> remoteDrop(int level, const std::string& limit = "20", const std::string& logon = "35940") {
    return {"-1", "ANN SMITH", "", "ANN", "2400", "1", "", "", "", "", std::to_string(level),
            "", "", limit, logon, "0"};
}

TEST(CommandLoop, LocalMenuScreenAndAnEntryWithAGapInTheLetters) {
    SimScenario s;
    s.file("MGDOREXT.MNU", menuFile).key(5, 'd');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 8);  // D is slot 4: C is the sysop's entry
    // Below the banner: an empty line, the title, the list, an empty line,
    // the time line and the prompt.
    int title = 6;
    EXPECT_EQ(r.row(title - 1), "");
    EXPECT_EQ(r.row(title), ">>>>>>>> MOSSGATE Door Extension <<<<<<<<");
    EXPECT_EQ(r.row(title + 1), "<A>" + dots(20) + " Games" + "         <B>" + dots(21) + " Mail");
    EXPECT_EQ(r.row(title + 2), "<D>" + dots(21) + " News" + "         <Q> .................... Quit");
    EXPECT_EQ(r.row(title + 3), "");
    EXPECT_EQ(r.row(title + 4), "You have been on 0 minutes with 20 remaining.");
    EXPECT_EQ(r.row(title + 5), "ENTER COMMAND - [A B D Q]? D");
}

TEST(CommandLoop, EvenListsPutQuitOnANewLineAndGoodbyeBesideIt) {
    SimScenario s;
    s.dropFile(remoteDrop(10)).file("MGDOREXT.MNU", "Games,10,,GAMES\r\nMail,10,,MAIL\r\n").key(5, 'q');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string text = r.screenText();
    EXPECT_NE(text.find("<A>" + dots(20) + " Games" + "         <B>" + dots(21) + " Mail\n"
                        "<Q> .................... Quit         <G> ....... Goodbye & Log Off\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ENTER COMMAND - [A B Q G]? Q"), std::string::npos) << text;
}

TEST(CommandLoop, OddListsPutQuitBesideTheLastEntryAndGoodbyeBelow) {
    SimScenario s;
    s.dropFile(remoteDrop(10)).file("MGDOREXT.MNU", "Games,10,,GAMES\r\n").key(5, 'q');
    SimResult r = s.run();
    std::string text = r.screenText();
    EXPECT_NE(text.find("<A>" + dots(20) + " Games         <Q> .................... Quit\n"
                        "<G> ....... Goodbye & Log Off\n"),
              std::string::npos)
        << text;
}

TEST(CommandLoop, NoEntriesAndNoGoodbyeWithNG) {
    SimScenario s;
    s.dropFile(remoteDrop(10)).file("MGDOREXT.MNU", "Sysop,100,,SYSOP\r\n").args({"/ng"}).key(5, 'g').key(6, 'Q');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string text = r.screenText();
    EXPECT_NE(text.find("<Q> .................... Quit\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Goodbye"), std::string::npos);
    EXPECT_NE(text.find("ENTER COMMAND - [Q]? Q"), std::string::npos) << text;  // g was ignored
}

TEST(CommandLoop, LettersAfterTheGapsGiveTwiceTheSlot) {
    // 18 entries for everyone: R is slot 16, Z would be slot 24.
    std::string menu;
    for (int i = 1; i <= 18; i++) menu += "Entry" + std::to_string(i) + ",0,,X\r\n";
    struct Case {
        char key;
        int exit;
    } cases[] = {{'a', 2}, {'F', 12}, {'h', 14}, {'p', 30}, {'R', 32}, {'t', 36}};
    for (const Case& c : cases) {
        SimScenario s;
        s.file("MGDOREXT.MNU", menu).key(3, c.key);
        EXPECT_EQ(s.run().exitCode, c.exit) << c.key;
    }
}

TEST(CommandLoop, SysopReturnKeyEndsWithOne) {
    SimScenario s;
    s.file("MGDOREXT.MNU", menuFile).extendedKey(4, 84);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.screenText().find("returning you"), std::string::npos);  // nothing said locally
}

TEST(CommandLoop, SysopReturnKeyTellsARemoteCaller) {
    SimScenario s;
    s.dropFile(remoteDrop(10)).file("MGDOREXT.MNU", menuFile).extendedKey(4, 84);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.screenText().find("]?\n\nYour Sysop is returning you to MOSSGATE!"), std::string::npos)
        << r.screenText();
}

TEST(CommandLoop, LocalInactivityWarnsAtTwoMinutesAndCutsOffAtThree) {
    SimScenario s;
    s.file("MGDOREXT.MNU", menuFile);
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NEAR(r.seconds, 180, 1);
    std::string text = r.screenText();
    // The prompt's copy starts with the LF of the time line's CR LF, so a
    // blank line stands before the repeated prompt, which shows the space
    // its backspace stepped back over.
    EXPECT_NE(text.find("ENTER COMMAND - [A B D Q]?\n"
                        "You have another minute to do\n"
                        "something or you will be logged off!\n"
                        "\n"
                        "ENTER COMMAND - [A B D Q ]?"),
              std::string::npos)
        << text;
}

TEST(CommandLoop, AKeyRestartsTheInactivityClock) {
    SimScenario s;
    s.file("MGDOREXT.MNU", menuFile).key(100, 'x').key(210, 'q');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.screenText().find("another minute"), std::string::npos);
}

// The time check at the prompt: a long overrun, two minutes past the
// allowance (-1 left) and the first minute past it (0 left) end at once;
// 30 s past it the figure still reads 1 and the prompt waits.
TEST(CommandLoop, TimeUpAtThePromptEndsWithoutAKey) {
    struct Case {
        const char* logon;  // seconds since midnight; 20 minutes allowed, the clock at 10:00
        const char* remaining;
        bool timeUp;
    } const cases[] = {{"32400", "-39", true}, {"34650", "-1", true}, {"34710", "0", true}, {"34770", "1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logon);
        SimScenario s;
        s.dropFile({"0", "ANN", "", "ANN", "0", "1", "", "", "", "", "10", "", "", "20", c.logon, "0"})
            .file("MGDOREXT.MNU", menuFile)
            .key(3, 'a');
        SimResult r = s.run();
        EXPECT_EQ(r.exitCode, c.timeUp ? 0 : 2);
        EXPECT_EQ(r.seconds, c.timeUp ? 0 : 3);
        EXPECT_NE(r.screenText().find(std::string("with ") + c.remaining + " remaining.\nENTER COMMAND - [A B D Q]?"),
                  std::string::npos)
            << r.screenText();
    }
}

// A stop key typed ahead silences the list it lands in, but the time line
// and the prompt still come.
TEST(CommandLoop, AStoppedListStillGivesThePrompt) {
    SimScenario s;
    s.file("MGDOREXT.MNU", menuFile).key(0, ' ').key(5, 'a');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.screenText().find("remaining.\nENTER COMMAND - [A B D Q]? A"), std::string::npos) << r.screenText();
}

// Names fill 25 columns with dots before them: a full-length name gets none.
TEST(CommandLoop, DotsFillTheNameColumnOnly) {
    const std::string name25 = "ABCDEFGHIJKLMNOPQRSTUVWXY", name24 = "abcdefghijklmnopqrstuvwx";
    SimScenario s;
    s.file("MGDOREXT.MNU", name25 + ",10,,ONE\r\n" + name24 + ",10,,TWO\r\n").key(1, 'q');
    SimResult r = s.run();
    EXPECT_NE(r.screenText().find("<A> " + name25 + "         <B>. " + name24 + "\n"), std::string::npos)
        << r.screenText();
}

TEST(CommandLoop, ACtrlCAtTheLocalKeyboardDuringOutputEndsWith255) {
    SimScenario s;
    // Typed ahead: the stop check before the first text takes the x, and
    // DOS finds the Ctrl-C when it writes that text's first character.
    s.file("MGDOREXT.MNU", menuFile).key(0, 'x').key(0, 3);
    EXPECT_EQ(s.run().exitCode, 255);
}

TEST(CommandLoop, GoodbyeDeclinedShowsTheMenuAgainAndConfirmedEndsWithZero) {
    SimScenario s;
    s.dropFile(remoteDrop(10)).file("MGDOREXT.MNU", menuFile).key(3, 'g').key(4, 'x').key(5, 'n').key(6, 'g').key(7, '\r');
    SimResult r = s.run();
    EXPECT_EQ(r.exitCode, 0);
    std::string text = r.screenText();
    size_t first = text.find("Are you SURE you want to log off [Y/n]? No\n\n");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(">>>>>>>> MOSSGATE Door Extension <<<<<<<<", first), std::string::npos);
    EXPECT_NE(text.find("Are you SURE you want to log off [Y/n]? Yes\n\nThank you for calling, ANN.", first),
              std::string::npos)
        << text;
}

TEST(TimeLine, WordsAndFiguresThroughTheDay) {
    struct Case {
        const char* limit;
        const char* logon;
        const char* extra;
        int hour, minute, second;
        const char* line;
    } cases[] = {
        // Local defaults: logged on a minute before the start.
        {"20", "35940", "0", 10, 0, 0, "You have been on 0 minutes with 20 remaining."},
        {"20", "35940", "0", 10, 0, 30, "You have been on 1 minute with 19 remaining."},
        {"20", "35940", "0", 10, 1, 30, "You have been on 2 minutes with 18 remaining."},
        {"20", "35940", "0", 10, 19, 30, "You have been on 19 minutes with 1 remaining."},
        // Began at 23:50 with 30 minutes; at 00:05 the clock counts as 24:05.
        {"30", "85800", "0", 0, 5, 0, "You have been on 14 minutes with 16 remaining."},
        // Ten minutes and 120 s extra, 90 s after logon.
        {"10", "35910", "120", 10, 0, 0, "You have been on 1 minute with 11 remaining."},
        // Logged on this very second: -1 minutes on. A logon a little ahead
        // of our clock (the host's clock runs ahead) counts as this second,
        // not as a call that passed midnight and is long spent.
        {"20", "36000", "0", 10, 0, 0, "You have been on -1 minutes with 21 remaining."},
        {"20", "36003", "0", 10, 0, 0, "You have been on -1 minutes with 21 remaining."},
        {"20", "36300", "0", 10, 0, 0, "You have been on -1 minutes with 21 remaining."},
        // Further ahead it is a call from before midnight, almost a day long.
        {"20", "36301", "0", 10, 0, 0, "You have been on 1433 minutes with -1413 remaining."},
        // 150 s past the allowance: -1 left.
        {"20", "34650", "0", 10, 0, 0, "You have been on 21 minutes with -1 remaining."},
        // An allowance too large for 32 bits of seconds wraps around, as the
        // figures of the original machine would, and is spent at once.
        {"40000000", "35940", "0", 10, 0, 0, "You have been on 17476 minutes with -31582788 remaining."},
    };
    for (const Case& c : cases) {
        SimScenario s;
        s.dropFile({"0", "ANN", "", "ANN", "0", "1", "", "", "", "", "10", "", "", c.limit, c.logon, c.extra})
            .file("MGDOREXT.MNU", menuFile)
            .startAt(2026, 12, c.hour == 0 ? 23 : 22, c.hour, c.minute, c.second)
            .key(1, 'q');
        SimResult r = s.run();
        EXPECT_NE(r.screenText().find(c.line), std::string::npos) << c.line << "\n" << r.screenText();
    }
}

}  // namespace

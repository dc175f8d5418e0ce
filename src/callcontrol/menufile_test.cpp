// Reading the menu definition file into its slots, and who may use them.
#include "callcontrol/menufile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "base/callinfo.h"
#include "callcontrol/extension.h"
#include "platform/sim/sim.h"
#include "testing/door_test.h"
#include "testing/sim_runner.h"

namespace {

class MenuFile : public DoorTest {
protected:
    SimWorkDirectory dir;
    void SetUp() override {
        DoorTest::SetUp();
        chosenExtension.menuFileName = "MGDOREXT.MNU";
    }
    bool read(const std::vector<std::string>& lines, int level) {
        dir.write("MGDOREXT.MNU", dosLines(lines));
        // The level must be in place before the read, because readMenuFile works out validKeys
        // from it as it fills the slots.
        callInfo.securityLevel = static_cast<int16_t>(level);
        return readMenuFile();
    }
    const MenuItem& slot(int n) { return menuTable.items[n]; }
};

// A line needs more than six characters and a comma to take a slot: "A,5,,X" has six and is
// skipped, "AB,5,,X" has seven. "20 " with its trailing space does not convert, and "Nofield" has
// nothing between its commas, so both stay at 65000. A level of -1 is stored as 65535.
TEST_F(MenuFile, EntriesTakeSlotsAndLevelsAdmitThem) {
    ASSERT_TRUE(read({"  Games,20,,GAMES", "", "Mail,10,,MAIL", "Sysop,100,,SYSOP", "News, 20,,NEWS",
                      "Files,20 ,,FILES", "Exact,20,,X=", "A,5,,X", "AB,5,,X", "Chat,-1,,CHAT",
                      "no comma here at all", "Nofield,,X", "Plain,7", "Door,10,,  exec door -d a,,b =",
                      "Blank,10,,  "},
                     20));
    struct Expect {
        int slot;
        const char* name;
        uint16_t level;
        bool exact;
        const char* hostText;
    } expected[] = {
        {1, "Games", 20, false, "GAMES"}, {2, "Mail", 10, false, "MAIL"},     {3, "Sysop", 100, false, "SYSOP"},
        {4, "News", 20, false, "NEWS"},   {5, "Files", 65000, false, "FILES"}, {6, "Exact", 20, true, "X"},
        {7, "AB", 5, false, "X"},         {8, "Chat", 65535, false, "CHAT"},   {9, "Nofield", 65000, false, "X"},
        {10, "Plain", 65000, false, ""},  {11, "Door", 10, true, "exec door -d a,,b"},
        {12, "Blank", 10, false, ""},
    };
    EXPECT_EQ(menuTable.itemCount, 12);
    for (const Expect& e : expected) {
        EXPECT_STREQ(slot(e.slot).itemName.c_str(), e.name) << e.slot;
        EXPECT_EQ(slot(e.slot).requiredSecurity, e.level) << e.slot;
        EXPECT_EQ(slot(e.slot).exactMatch, e.exact) << e.slot;
        EXPECT_STREQ(slot(e.slot).hostText.c_str(), e.hostText) << e.slot;
    }
    // Slot 7 is H because G is skipped. At level 20 slot 6 matches exactly, while slot 11 wants
    // exactly 10, so L is left out.
    EXPECT_STREQ(menuTable.validKeys.c_str(), "ABDFHM");
}

TEST_F(MenuFile, ExactLevelsAndNegativeLevels) {
    read({"Exact,20,,X=", "Zero,0,,ZERO"}, 21);
    EXPECT_STREQ(menuTable.validKeys.c_str(), "B");
    // Levels are compared as signed 32-bit values, so -5 stays below 0. As an unsigned 16-bit
    // value it would be 65531 and admit Zero.
    read({"Exact,20,,X=", "Zero,0,,ZERO"}, -5);
    EXPECT_STREQ(menuTable.validKeys.c_str(), "");
}

TEST_F(MenuFile, NamesAreCutAndOnlyTwentyFourSlotsAreRead) {
    std::vector<std::string> lines = {"A name of twenty-six chars,1,,X"};
    for (int i = 2; i <= 30; i++) lines.push_back("Entry " + std::to_string(i) + ",1,,X");
    read(lines, 10);
    // The name field holds 25 characters, so the final s is lost.
    EXPECT_STREQ(slot(1).itemName.c_str(), "A name of twenty-six char");
    EXPECT_EQ(menuTable.itemCount, 24);
    EXPECT_STREQ(menuTable.validKeys.c_str(), "ABCDEFHIJKLMNOPRSTUVWXYZ");
    EXPECT_STREQ(slot(24).itemName.c_str(), "Entry 24");
}

// Slot 15 is P; slot 16 counts as 17 past G and then 18 past Q, which is R.
TEST_F(MenuFile, SlotLetters) {
    const char* letters = "ABCDEFHIJKLMNOPRSTUVWXYZ";
    for (int s = 1; s <= 24; s++) {
        EXPECT_EQ(slotLetter(s), letters[s - 1]);
        EXPECT_EQ(slotOfLetter(letters[s - 1]), s);
    }
    EXPECT_EQ(slotOfLetter('G'), 0);
    EXPECT_EQ(slotOfLetter('Q'), 0);
}

// The first read fills the table, so the zero count shows that readMenuFile clears it before it
// tries to open the file.
TEST_F(MenuFile, AMissingFileIsReportedAndLeavesTheTableEmpty) {
    read({"Games,1,,X"}, 10);
    unlink("MGDOREXT.MNU");
    EXPECT_FALSE(readMenuFile());
    EXPECT_EQ(menuTable.itemCount, 0);
    EXPECT_TRUE(menuTable.validKeys.empty());
}

}  // namespace

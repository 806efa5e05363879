/*
 * Checks the groups of a loop together with the point rows that stand for them in OBJECT.DB.
 * Creating, editing and deleting a group must keep both tables in line, so most checks read both.
 * Each loop numbers its groups by index: 0 and 1 are the None and individual control groups
 * without a point, 2 to 27 are the user's own, and 28 to 30 are the remaining defaults. The point
 * address follows from loop and index, 499 + index on loop 1 and 528 + index on loop 2, while the
 * unique index identifies a group across loops.
 */
#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "loopdevices/CorvelGroups.h"

namespace qor::loopdevices::test {
namespace {

// Builds on LoopFixture directly, since the groups work on the tables without an editor. All rows
// use cabinet 1, slot 4.
class CorvelGroupsTest : public LoopFixture {
  protected:
    // Writes the group row without a point, which lets a test lay out indexes with a gap that
    // creating groups in sequence would not leave.
    static void AddGroupRow(int loop, int index, const std::string& name) {
        AddWork("CorvelGroups.DB", {{"Cabinet Number", 1},
                                    {"Slot Position", 4},
                                    {"Loop", loop},
                                    {"Group_Index_no", index},
                                    {"Group_name", name},
                                    {"Output_Type", 135}});
    }
    // GroupDevices lists a detector by address and point label, so the point row is needed next to
    // the sensor row.
    static void AddDetector(int addr, int group, const char* label) {
        AddWork("SENSOR.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 4},
                              {"Device Address", addr},
                              {"Loop Number", 1},
                              {"Function Flag", "L"},
                              {"Group_Number", group}});
        AddWork("OBJECT.DB", {{"Cabinet Number", 1},
                              {"Slot Position", 4},
                              {"Device Address", addr},
                              {"Function Flag", "L"},
                              {"DOV Address", 0},
                              {"Label Text", label}});
    }
};

TEST_F(CorvelGroupsTest, DefaultGroupsComeInOrderWithTheirPoints) {
    // With 3 the defaults of loops 1 and 2 are made; later tests pass 1 to get those of loop 1.
    CreateDefaultCorvelGroups(1, 4, 3);
    TCorvelGroups loop1(1, 4, 1);
    const auto groups = loop1.Groups();
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[1].name, "Individual_Control");
    EXPECT_EQ(groups[1].uniqueIndex, groups[0].uniqueIndex + 1);
    EXPECT_EQ(groups[2].name, "RSG_Nonsupervised_Common_Alarm_01_04_1");
    // Ten groups give six points, because None and individual control have none. Index 28 lands at
    // 499 + 28 = 527 on loop 1 and at 528 + 28 = 556 on loop 2. The names end in cabinet, slot and
    // loop.
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Tav Index\", \"CCU Index\", \"Label Text\" FROM \"OBJECT.DB\" "
             "ORDER BY \"Device Address\""),
        (std::vector<std::string>{
            "527|151|68|RSG_Nonsupervised_Common_Alarm_01_04_1",
            "528|135|64|RSG_Nonsupervised_Audible_01_04_1", "529|136|65|RSG_Nonsupervised_Visible_01_04_1",
            "556|151|68|RSG_Nonsupervised_Common_Alarm_01_04_2",
            "557|135|64|RSG_Nonsupervised_Audible_01_04_2", "558|136|65|RSG_Nonsupervised_Visible_01_04_2"}));
    // Removes groups and points of loop 2 together: ten groups become five and six points become
    // three.
    DeleteCorvelGroupObjects(1, 4, 2);
    EXPECT_EQ(Count("CorvelGroups.DB"), 5);
    EXPECT_EQ(Count("OBJECT.DB"), 3);
}

TEST_F(CorvelGroupsTest, TheNextGroupTakesTheLowestFreeIndex) {
    for (int i : {2, 3, 4, 5, 7}) AddGroupRow(1, i, "G" + std::to_string(i));
    // Loop 2 gets the same gap under other names, because names must be unique across both loops.
    for (int i : {2, 3, 4, 5, 7}) AddGroupRow(2, i, "H" + std::to_string(i));
    TCorvelGroups loop1(1, 4, 1), loop2(1, 4, 2);
    const CorvelGroup g = loop1.CreateGroup("North stair", 151, true);
    EXPECT_EQ(g.index, 6);
    EXPECT_EQ(g.name, "North_stair");
    EXPECT_EQ(CorvelGroupAddress(1, 6), 505);
    // Index 6 is free on this loop as well, although loop 1 has just taken its own 6. Type 999 is
    // not in the library, so the point is written with an empty CCU number.
    EXPECT_EQ(loop2.CreateGroup("South", 999, false).index, 6);
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Tav Index\", \"CCU Index\", \"Label Text\" FROM \"OBJECT.DB\" "
             "ORDER BY \"Device Address\""),
        (std::vector<std::string>{"505|151|68|North_stair", "534|999||South"}));
}

TEST_F(CorvelGroupsTest, TheTwentySeventhOwnGroupIsRefusedAndNothingWritten) {
    TCorvelGroups loop(1, 4, 1);
    // Own groups take indexes 2 to 27, which makes 26. The next would reach 28, the first of the
    // remaining defaults.
    for (int i = 0; i < 26; ++i) loop.CreateGroup("Group " + std::to_string(i), 135, false);
    try {
        loop.CreateGroup("One more", 135, false);
        FAIL();
    } catch (const ECorvelGroupError& e) {
        EXPECT_STREQ(e.what(), kGroupLimitMessage);
    }
    // Both counts are checked because a refusal after a partial write would leave a group without
    // a point or the reverse.
    EXPECT_EQ(Count("CorvelGroups.DB"), 26);
    EXPECT_EQ(Count("OBJECT.DB"), 26);
}

TEST_F(CorvelGroupsTest, NamesAreUniqueWithoutRegardToCase) {
    TCorvelGroups loop1(1, 4, 1), loop2(1, 4, 2);
    loop1.CreateGroup("Lobby", 135, false);
    loop1.CreateGroup("Hall", 135, false);
    EXPECT_THROW(loop2.CreateGroup("LOBBY", 135, false), ECorvelGroupError);
    // Renaming only the case finds the group itself under another spelling: refused.
    EXPECT_THROW(loop1.EditGroup(2, "LOBBY", "Lobby", 136, false), ECorvelGroupError);
    EXPECT_THROW(loop1.EditGroup(2, "hall", "Lobby", 136, false), ECorvelGroupError);
    // Passing the same name as new and current is accepted, so type and stand-alone flag can
    // change without a rename. The arguments are index, new name and current name.
    loop1.EditGroup(2, "Lobby", "Lobby", 136, true);
    loop1.EditGroup(3, "Hall 2", "Hall", 154, false);
    EXPECT_EQ(
        Rows("SELECT \"Group_name\", \"Output_Type\", \"Stand_alone\" FROM \"CorvelGroups.DB\" ORDER BY 1"),
        (std::vector<std::string>{"Hall_2|154|False", "Lobby|136|True"}));
    // Index 3 has its point at 499 + 3 = 502; the rename and the new type must reach it too.
    EXPECT_EQ(Rows("SELECT \"Label Text\", \"CCU Index\" FROM \"OBJECT.DB\" WHERE \"Device Address\" = 502"),
              std::vector<std::string>{"Hall_2|69"});
}

TEST_F(CorvelGroupsTest, DeletingAGroupMovesItsDetectorsToNoneAndTheIndexKeepsRising) {
    CreateDefaultCorvelGroups(1, 4, 1);
    TCorvelGroups loop(1, 4, 1);
    const CorvelGroup g = loop.CreateGroup("Lobby", 135, false);
    const int none = loop.Find(0)->uniqueIndex;
    AddDetector(1, g.uniqueIndex, "Det A");
    AddDetector(2, none, "Det B");
    loop.Assign({2}, g.uniqueIndex);
    EXPECT_EQ(loop.GroupDevices(g.uniqueIndex),
              (std::vector<std::pair<int, std::string>>{{1, "0001 - Det A"}, {2, "0002 - Det B"}}));
    // Index 28 is a default group, and those cannot be deleted.
    EXPECT_THROW(loop.DeleteGroup(28), ECorvelGroupError);
    loop.DeleteGroup(g.index);
    EXPECT_EQ(loop.GroupDevices(none).size(), 2u);
    // The new group took index 2, so its point was at 499 + 2 = 501.
    EXPECT_EQ(Count("OBJECT.DB", "\"Device Address\" = 501"), 0);
    // Index 2 is free again, but the unique index must not be reused: a detector row refers to its
    // group by that number.
    EXPECT_GT(loop.CreateGroup("Again", 135, false).uniqueIndex, g.uniqueIndex);
}

}  // namespace
}  // namespace qor::loopdevices::test

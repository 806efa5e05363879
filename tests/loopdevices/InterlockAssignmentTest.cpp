/*
 * Checks how feedback modules are assigned to interlocks on one loop. The tests write points and
 * interlock rows to the work tables first and then construct a TInterlockAssignment, which reads
 * them and selects an interlock. Marks shows the state as seen from the selected interlock, and
 * Assigned shows what has been written back to the table.
 */
#include <gtest/gtest.h>

#include "CorvelFixture.h"
#include "loopdevices/InterlockAssignment.h"

namespace qor::loopdevices::test {
namespace {

class InterlockAssignmentTest : public CorvelFixture {
  protected:
    // Type 137 makes the point an interlock in the list, and type 138 makes it a feedback.
    void Point(int address, int tav, const std::string& label) {
        AddWork("OBJECT.DB", {{"Cabinet Number", kCab},
                              {"Slot Position", kSlot},
                              {"Device Address", address},
                              {"Function Flag", "L"},
                              {"Tav Index", tav},
                              {"Label Text", label}});
    }
    void Feedback(int address, int interlock) {
        AddWork("InterLockGps.DB", {{"Cabinet Number", kCab},
                                    {"Slot Position", kSlot},
                                    {"Device Address", address},
                                    {"Assigned Interlock Addr", interlock},
                                    {"RptFailure", 0}});
    }
    std::string Assigned() {
        std::string out;
        for (const auto& r :
             Rows("SELECT \"Device Address\", \"Assigned Interlock Addr\" FROM \"InterLockGps.DB\" "
                  "ORDER BY \"Device Address\""))
            out += r + " ";
        return out;
    }
    // One mark for each feedback, seen from the selected interlock: "+" is assigned to it, "g"
    // belongs to another one, and "-" is free. "131-132+133g" means 131 is free, 132 is its own
    // and 133 is taken.
    static std::string Marks(const TInterlockAssignment& a) {
        std::string out;
        for (const auto& f : a.Feedbacks())
            out += std::to_string(f.address) + (f.assigned ? "+" : f.OtherInterlock() ? "g" : "-");
        return out;
    }
};

TEST_F(InterlockAssignmentTest, RowsAreFoundByAddressWhenTheCountsDiffer) {
    Point(130, 137, "Damper A");
    Point(140, 137, "Damper B");
    Point(131, 138, "Fb 1");  // no InterLockGps row
    Point(132, 138, "Fb 2");
    Point(133, 138, "Fb 3");
    Feedback(129, 140);  // a row without its module sorts first
    Feedback(132, 130);
    Feedback(133, 140);
    TInterlockAssignment a(kCab, kSlot, 1);
    ASSERT_EQ(a.Interlocks().size(), 2u);
    EXPECT_EQ(TInterlockAssignment::ItemText(a.Interlocks()[0]), "130 - Damper A");
    EXPECT_EQ(a.Selected(), 130);
    EXPECT_TRUE(a.HasRows());
    // Side by side in order, 132's mark would have come from 129's row; by address it is its own.
    EXPECT_EQ(Marks(a), "131-132+133g");
    // Only the point of view changes: with 140 selected, 133 becomes its own and 132 now belongs
    // to another.
    a.Select(140);
    EXPECT_EQ(Marks(a), "131-132g133+");

    // Checking 132 for 140 moves it; 131 gets its missing row.
    a.SetAssigned(132, true);
    // Feedback 131 had no row, so this assignment has to insert one, and the table grows from
    // three rows to four.
    a.SetAssigned(131, true);
    EXPECT_EQ(Assigned(), "129|140 131|140 132|140 133|140 ");
    a.Select(130);
    EXPECT_EQ(Marks(a), "131g132g133g");

    // Interlock 130 owns no feedback at this point, yet the three that belong to 140 are cleared
    // too. Address 129 keeps its value because it isn't a feedback in the list.
    a.SetAll(false);
    EXPECT_EQ(Assigned(), "129|140 131|0 132|0 133|0 ");
    a.SetAll(true);
    EXPECT_EQ(Assigned(), "129|140 131|130 132|130 133|130 ");
}

TEST_F(InterlockAssignmentTest, EachLoopListsOnlyItsOwnKeys) {
    Point(130, 137, "Loop 1 damper");
    Point(380, 137, "Loop 2 damper");
    Point(381, 138, "Loop 2 feedback");
    TInterlockAssignment loop2(kCab, kSlot, 2);
    ASSERT_EQ(loop2.Interlocks().size(), 1u);
    EXPECT_EQ(loop2.Interlocks()[0].address, 380);
    EXPECT_FALSE(loop2.HasRows());  // the grid starts disabled
    ASSERT_EQ(loop2.Feedbacks().size(), 1u);
    TInterlockAssignment loop1(kCab, kSlot, 1);
    // The feedback at 381 shares the cabinet and slot, so only the loop number keeps it out of
    // this list.
    EXPECT_TRUE(loop1.Feedbacks().empty());
}

}  // namespace
}  // namespace qor::loopdevices::test

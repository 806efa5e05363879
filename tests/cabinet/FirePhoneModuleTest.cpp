// The fire-fighter telephone unit's row and the call-in route after the routings change.
#include <gtest/gtest.h>

#include "RailModulesFixture.h"
#include "cabinet/modules/FirePhoneModule.h"

namespace qor::cabinet::test {
namespace {

TEST(FirePhoneRules, PickRouteIndexAfterReload) {
    // The remembered label wins wherever it went.
    EXPECT_EQ(PickRouteIndex("South", 2, 3, {"All", "East", "North", "South"}), 3);
    // Gone, and the list got shorter: the first routing.
    EXPECT_EQ(PickRouteIndex("North", 1, 3, {"All", "South"}), 0);
    // Gone without the list shrinking (renamed): the old position.
    EXPECT_EQ(PickRouteIndex("North", 1, 3, {"All", "Nord", "South"}), 1);
    EXPECT_EQ(PickRouteIndex("All", 0, 1, {}), -1);
}

class FirePhoneModuleTest : public RailModulesFixture {};

TEST_F(FirePhoneModuleTest, FirstOpeningLeavesADefaultsRowAndOkWritesTheClassAsZeroOrOne) {
    AddSlot(1, 4, "Q-GROD", "L", {}, {}, "Phones");
    {
        FirePhoneModule m(1, 4);  // opened and left without OK
        EXPECT_TRUE(m.RowWasCreated());
        EXPECT_EQ(m.Loaded().offHook, 10);
        EXPECT_EQ(m.Loaded().scroll, 3);
        EXPECT_EQ(m.Loaded().inactivity, 20);
        EXPECT_EQ(m.Loaded().commClass, 0);
        EXPECT_EQ(m.Loaded().callInRoute, 0);
    }
    EXPECT_EQ(
        Count(
            "SELECT COUNT(*) FROM \"FIREPHON.DB\" WHERE \"Off Hook Timer\" = 10 AND \"Hang Up Timer\" = 10"),
        1);
    db::Query("TAV_WORK", "UPDATE \"FIREPHON.DB\" SET \"Firephone Class\" = 2").ExecSQL();
    FirePhoneModule m(1, 4);
    EXPECT_FALSE(m.RowWasCreated());
    EXPECT_EQ(m.Loaded().commClass, 0);  // 2 shows Class A
    FirePhoneSettings s = m.Loaded();
    s.scroll = 7;
    s.callInRoute = -1;
    m.Save(s);
    EXPECT_EQ(Field("FIREPHON.DB", "Firephone Class", "1 = 1", {}), "0");
    EXPECT_EQ(Field("FIREPHON.DB", "CallInRoute", "1 = 1", {}), "-1");
    EXPECT_EQ(Field("FIREPHON.DB", "Scroll Timer", "1 = 1", {}), "7");
    // A row that went missing meanwhile is appended again.
    db::Query("TAV_WORK", "DELETE FROM \"FIREPHON.DB\"").ExecSQL();
    s.commClass = 1;
    m.Save(s);
    EXPECT_EQ(Field("FIREPHON.DB", "Firephone Class", "1 = 1", {}), "1");
}

}  // namespace
}  // namespace qor::cabinet::test

#include <gtest/gtest.h>

#include "WorkspaceFixture.h"
#include "platform/db/Query.h"
#include "workspace/ProjectHistory.h"

namespace qor::workspace {
namespace {

using namespace std::chrono;

struct HistoryTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    system_clock::time_point now = system_clock::now();
    HistorySubject subject{"QOR3-000001", "MALL", "01.00.00"};

    struct Row {
        std::string date, time, type, description;
    };
    std::vector<Row> Rows() {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Date\", \"Time\", \"Type\", \"Description\" FROM \"PREVENT.DB\" ORDER BY "
                    "\"Date\", \"Time\"");
        q.Open();
        std::vector<Row> rows;
        for (q.First(); !q.Eof(); q.Next())
            rows.push_back({q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsString(),
                            q.Fields(3).AsString()});
        return rows;
    }
};

TEST_F(HistoryTest, EventsWithinOneSecondGetTimesOneSecondApart) {
    // The clock stands still: Save As writes its three rows at once.
    ProjectHistory history(db::Session::Default(), [this] { return now; });
    EXPECT_TRUE(history.Write(subject, kEventClose, kHistoryPriority));
    EXPECT_TRUE(history.Write(subject, kEventCreate, kHistoryPriority));
    EXPECT_TRUE(
        history.Write(subject, kEventSaveAs, kHistoryPriority, std::vector<std::string>{"first", "second"}));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, "CLOSE");
    EXPECT_EQ(rows[1].type, "CREATE");
    EXPECT_EQ(rows[2].type, "SAVEAS");
    for (int i = 1; i < 3; ++i) {
        auto a = db::Time::Parse(rows[i - 1].time), b = db::Time::Parse(rows[i].time);
        ASSERT_TRUE(a && b);
        int secondsA = a->hour * 3600 + a->minute * 60 + a->second,
            secondsB = b->hour * 3600 + b->minute * 60 + b->second;
        // Across midnight the date moves on instead.
        if (rows[i - 1].date == rows[i].date) {
            EXPECT_GE(secondsB - secondsA, 1) << rows[i].time;
        }
    }
    EXPECT_EQ(rows[0].description, "");
    EXPECT_EQ(rows[2].description, "first\r\nsecond\r\n");
}

TEST_F(HistoryTest, ALaterClockIsTakenAsItIs) {
    system_clock::time_point t = now;
    ProjectHistory history(db::Session::Default(), [&t] { return t; });
    history.Write(subject, kEventOpen, kHistoryPriority);
    t += seconds(5);
    history.Write(subject, kEventSave, kHistoryPriority);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].time, rows[1].time);
}

TEST_F(HistoryTest, ARowTheKeyRefusesIsDroppedSilently) {
    // Two writers that know nothing of each other and read the same clock.
    ProjectHistory a(db::Session::Default(), [this] { return now; });
    ProjectHistory b(db::Session::Default(), [this] { return now; });
    EXPECT_TRUE(a.Write(subject, kEventOpen, kHistoryPriority));
    EXPECT_FALSE(b.Write(subject, kEventOpen, kHistoryPriority));
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(HistoryTest, RebuildRestoresAMissingKey) {
    auto file = ws.inst.Global() / "PREVENT.DB";
    db::TableDef def = *ws.registry.Find("PREVENT.DB");
    def.primaryKey.clear();
    db::RestructureTable(file, def);
    ProjectHistory history(db::Session::Default(), [this] { return now; });
    history.Write(subject, kEventOpen, kHistoryPriority);

    RebuildHistoryKey();
    db::Table t("TAV_GLOBAL", "PREVENT.DB");
    t.Open();
    EXPECT_EQ(t.Def().primaryKey, HistoryKeyFields());
    EXPECT_EQ(t.RecordCount(), 1);
    t.Close();
    RebuildHistoryKey();  // a table that has its key is left as it is
    EXPECT_EQ(Rows().size(), 1u);
}

}  // namespace
}  // namespace qor::workspace

#include <gtest/gtest.h>

#include <ctime>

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

// The stored time of a row, to the millisecond, as the local clock read it.
std::string LocalTime(system_clock::time_point point) {
    std::time_t tt = system_clock::to_time_t(point);
    std::tm tmv{};
    localtime_r(&tt, &tmv);
    const auto ms = duration_cast<milliseconds>(point.time_since_epoch()).count() % 1000;
    return db::Time{tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(ms)}.ToText();
}

TEST_F(HistoryTest, EventsWithinOneSecondAreStoredAtOnceOneSecondApartByTheirTimes) {
    // Save As writes its three rows at once: each is in the table when Write returns (a crash after the
    // command loses none), the later ones stamped with the seconds after the first instead of waiting.
    const system_clock::time_point t = floor<seconds>(now) + milliseconds(400);
    system_clock::time_point clock = t;
    ProjectHistory history(db::Session::Default(), [&clock] { return clock; });
    EXPECT_TRUE(history.Write(subject, kEventClose, kHistoryPriority));
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_TRUE(history.Write(subject, kEventCreate, kHistoryPriority));
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(
        history.Write(subject, kEventSaveAs, kHistoryPriority, std::vector<std::string>{"first", "second"}));
    // Half a second later the next row still follows the last one's second; once the clock has passed
    // them, rows take the clock's time again.
    clock += milliseconds(500);
    EXPECT_TRUE(history.Write(subject, kEventOpen, kHistoryPriority));
    clock += seconds(10);
    EXPECT_TRUE(history.Write(subject, kEventSave, kHistoryPriority));

    const auto rows = Rows();
    const auto second = floor<seconds>(t);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CLOSE", LocalTime(t)},
        {"CREATE", LocalTime(second + seconds(1))},
        {"SAVEAS", LocalTime(second + seconds(2))},
        {"OPEN", LocalTime(second + seconds(3))},
        {"SAVE", LocalTime(clock)}};
    std::vector<std::pair<std::string, std::string>> stored;
    for (const Row& row : rows) stored.emplace_back(row.type, row.time);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(rows[0].description, "");
    EXPECT_EQ(rows[2].description, "first\r\nsecond\r\n");
}

TEST_F(HistoryTest, ANewRunFollowsRowsStampedAheadOfTheClockButNotATableFarAhead) {
    const system_clock::time_point t = floor<seconds>(now) + milliseconds(700);
    {
        ProjectHistory ended(db::Session::Default(), [t] { return t; });
        for (auto type : {kEventClose, kEventCreate, kEventSaveAs})
            ended.Write(subject, type, kHistoryPriority);
    }
    // The program restarted within those seconds: its first row comes after them, not among them.
    ProjectHistory next(db::Session::Default(), [t] { return t + milliseconds(300); });
    EXPECT_TRUE(next.Write(subject, kEventOpen, kHistoryPriority));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.back().type, "OPEN");
    EXPECT_EQ(rows.back().time, LocalTime(floor<seconds>(t) + seconds(3)));

    // A row an hour ahead (the clock was set back since) is not followed.
    ProjectHistory ahead(db::Session::Default(), [t] { return t + hours(1); });
    ahead.Write(subject, kEventSave, kHistoryPriority);
    ProjectHistory later(db::Session::Default(), [t] { return t + seconds(20); });
    EXPECT_TRUE(later.Write(subject, kEventClose, kHistoryPriority));
    rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4].time, LocalTime(t + seconds(20)));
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

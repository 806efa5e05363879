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

TEST_F(HistoryTest, EventsWithinOneSecondWaitForTheNextSecondAndKeepRealTimes) {
    // Save As writes its three rows at once; the writer waits, it never stamps a time to come.
    system_clock::time_point t = now;
    std::vector<milliseconds> waits;
    ProjectHistory history(
        db::Session::Default(), [&t] { return t; },
        [&](milliseconds d) {
            waits.push_back(d);
            t += d;
        });
    std::vector<system_clock::time_point> clockAtWrite;
    for (auto type : {kEventClose, kEventCreate}) {
        EXPECT_TRUE(history.Write(subject, type, kHistoryPriority));
        clockAtWrite.push_back(t);
    }
    EXPECT_TRUE(
        history.Write(subject, kEventSaveAs, kHistoryPriority, std::vector<std::string>{"first", "second"}));
    clockAtWrite.push_back(t);
    EXPECT_EQ(waits.size(), 2u);
    for (auto w : waits) EXPECT_LE(w, milliseconds(1000));
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, "CLOSE");
    EXPECT_EQ(rows[1].type, "CREATE");
    EXPECT_EQ(rows[2].type, "SAVEAS");
    for (int i = 0; i < 3; ++i) {
        // The stored time is the clock's when the row was written, to the second.
        std::time_t tt = system_clock::to_time_t(clockAtWrite[i]);
        std::tm tmv{};
        localtime_r(&tt, &tmv);
        auto stored = db::Time::Parse(rows[i].time);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->hour * 3600 + stored->minute * 60 + stored->second,
                  tmv.tm_hour * 3600 + tmv.tm_min * 60 + tmv.tm_sec)
            << rows[i].time;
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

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

TEST_F(HistoryTest, EventsWithinOneSecondAreKeptUntilTheirSecondsComeAndKeepRealTimes) {
    // Save As writes its three rows at once: the writer never stamps a time to come, nor holds the
    // command for the seconds between them; the rows after the first wait for their seconds, in order.
    system_clock::time_point t = now;
    std::vector<milliseconds> waits;
    ProjectHistory history(
        db::Session::Default(), [&t] { return t; },
        [&](milliseconds d) {
            waits.push_back(d);
            t += d;
        });
    EXPECT_TRUE(history.Write(subject, kEventClose, kHistoryPriority));
    EXPECT_TRUE(history.Write(subject, kEventCreate, kHistoryPriority));
    EXPECT_TRUE(
        history.Write(subject, kEventSaveAs, kHistoryPriority, std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(Rows().size(), 1u);
    std::vector<system_clock::time_point> written{t};

    // Within the first row's second nothing more is written.
    ASSERT_TRUE(history.DueIn());
    EXPECT_GT(*history.DueIn(), milliseconds(0));
    EXPECT_LE(*history.DueIn(), milliseconds(1000));
    history.WriteDue();
    EXPECT_EQ(Rows().size(), 1u);
    // Its second come, the row kept first is written, and only it.
    t += *history.DueIn();
    history.WriteDue();
    written.push_back(t);
    EXPECT_EQ(Rows().size(), 2u);
    // What reads the table first waits for the last row's second.
    history.Flush();
    written.push_back(t);
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_FALSE(history.DueIn());

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, "CLOSE");
    EXPECT_EQ(rows[1].type, "CREATE");
    EXPECT_EQ(rows[2].type, "SAVEAS");
    for (int i = 0; i < 3; ++i) {
        // The stored time is the clock's when the row was written, to the second.
        std::time_t tt = system_clock::to_time_t(written[static_cast<std::size_t>(i)]);
        std::tm tmv{};
        localtime_r(&tt, &tmv);
        auto stored = db::Time::Parse(rows[static_cast<std::size_t>(i)].time);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->hour * 3600 + stored->minute * 60 + stored->second,
                  tmv.tm_hour * 3600 + tmv.tm_min * 60 + tmv.tm_sec)
            << rows[static_cast<std::size_t>(i)].time;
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

// Reading a compared object's fields from a cursor's current row by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compare/objects/RailModules.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "support/TempDir.h"

namespace qor::compare {
namespace {

// The same names read row after row from cursors of different layouts, one opened where another was
// closed (the same address), must read each cursor's own field, in any letter case, or nothing.
TEST(RowReadingTest, ANameReadsTheFieldOfTheCursorsOwnLayout) {
    qor::test::TempDir dir;
    db::Session session;
    struct Layout {
        const char* file;
        std::vector<db::FieldDef> fields;
        std::vector<int> row;
    };
    const Layout layouts[] = {
        {"FIRST.DB", {db::Short("Key"), db::Short("Timer"), db::Short("Delays")}, {1, 5, 7}},
        {"SECOND.DB", {db::Short("Key"), db::Short("Delays"), db::Short("Timer")}, {1, 70, 50}},
        {"THIRD.DB", {db::Short("Key"), db::Short("TIMER")}, {1, 500}},
    };
    for (const Layout& l : layouts) {
        db::CreateTable(dir.Path(), db::MakeTable(l.file, l.fields, {"Key"}));
        db::Table writer(dir.Path().string(), l.file, session);
        writer.Open();
        writer.Append();
        for (int i = 0; i < static_cast<int>(l.row.size()); ++i)
            writer.Fields(i).SetAsInteger(l.row[static_cast<std::size_t>(i)]);
        writer.Post();
    }
    struct Expected {
        const char* file;
        std::optional<int> timer, delays;
    };
    std::optional<db::Table> cursor;
    for (int round = 0; round < 2; ++round) {
        for (const Expected& e : {Expected{"FIRST.DB", 5, 7}, Expected{"SECOND.DB", 50, 70},
                                  Expected{"THIRD.DB", 500, std::nullopt}, Expected{"FIRST.DB", 5, 7}}) {
            SCOPED_TRACE(e.file);
            cursor.reset();
            cursor.emplace(dir.Path().string(), e.file, session);
            cursor->Open();
            for (int again = 0; again < 2; ++again) {
                std::int32_t timer = -1, delays = -1;
                EXPECT_EQ(ReadInt(*cursor, "Timer", timer), e.timer.has_value());
                EXPECT_EQ(ReadInt(*cursor, "Delays", delays), e.delays.has_value());
                EXPECT_EQ(timer, e.timer.value_or(-1));
                EXPECT_EQ(delays, e.delays.value_or(-1));
            }
        }
    }
}

}  // namespace
}  // namespace qor::compare

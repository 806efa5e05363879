/*
 * Runs the code that writes and completes the project parameter row against a table in a temporary
 * directory, then reads the row back by field name. The fixture creates the table without rows, so
 * a test that needs an existing row appends and posts it first, in an inner scope that destroys
 * its table object before the code under test runs. Two tests cover the new project write, with
 * and without a row to start from. The last covers filling gaps in an existing row and the return
 * value that tells whether anything changed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/KeySettings.h"
#include "platform/db/Table.h"
#include "support/TempDir.h"
#include "workspace/ProjectParameters.h"

namespace qor::workspace {
namespace {

class ProjectParametersTest : public ::testing::Test {
  protected:
    ProjectParametersTest() { db::CreateTable(dir_.Path(), ProjectParameterTableDef()); }
    // Opens a separate table object on the first record. The caller must keep the returned pointer
    // for as long as it uses a reference to the table.
    std::unique_ptr<db::Table> OpenRow() {
        auto t = std::make_unique<db::Table>(dir_.Path().string(), kProjectParameterTable);
        t->Open();
        t->First();
        return t;
    }
    qor::test::TempDir dir_;
};

TEST_F(ProjectParametersTest, NewProjectRowOverwritesDefaultsButNotSetBlobs) {
    {
        db::Table t(dir_.Path().string(), kProjectParameterTable);
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString("");
        t.FieldByName("Version Number").SetAsString("");
        // Seeded with 3 so that the expected 4 proves an overwrite; likewise 1036 in the next
        // field must end up null.
        t.FieldByName("Panel Panel Baud").SetAsInteger(3);
        t.FieldByName("Secondary LGID").SetAsInteger(1036);
        t.FieldByName("Buzzer Reminder Timer").SetAsInteger(60);
        // This blob is set and must survive, while KeyPressures stays unset and must receive its
        // default.
        t.FieldByName("KeyAccessLvls").SetAsBytes({4, 4, 4, 4, 4, 4, 4});
        t.FieldByName("Scroll Rate").SetAsInteger(5);
        t.Post();
    }
    NewProjectParameters p;
    p.projectName = "ALPHA";
    p.dbVersionNumber = "03.83.00";
    // The expected row holds these in converted form: 5 * 256 + 10 is 1290, 180 becomes 10800
    // (times 60), and 3600 / 60 is 60.
    p.market = MarketParameterDefaults{5 * 256 + 10, 180, 30, 3600 / 60, 1, 1};
    p.timeZoneName = "Europe/Paris";
    p.timeZoneBias = -60;
    WriteNewProjectParameters(p, dir_.Path().string());
    // The 300 expected below depends on this call; the next test leaves it out and finds 25.
    SetUserTimeoutPeriod(dir_.Path().string());

    auto row = OpenRow();
    db::Table& t = *row;
    const std::pair<const char*, db::Value> expected[] = {
        {"Project Name", "ALPHA"},
        {"Version Number", "01.00.00"},
        {"Panel Panel Baud", 4},
        {"Secondary LGID", nullptr},
        {"Market Place Name", "US Market Local"},
        {"Communications Class", "B"},
        {"AC Power Fail Delay", 10800},
        {"Primary LGID", 1033},
        {"Buzzer Reminder Def", 1290},
        {"Test Timeout Period", 60},
        {"Zone Resound Inhibit", 1},
        {"Buzzer Reminder Timer", 60},
        {"Allow DB Conversion", true},
        {"SystemTimeSource", 0},
        {"PostCommTimeCheck", true},
        {"IgnoreTimeDifference", 30},
        {"TimePortAddress", 0},
        {"TimeZoneName", "Europe/Paris"},
        {"TimeZoneBias", -60},
        {"DB Version Number", "03.83.00"},
        {"User Timeout Period", 300},
        {"Scroll Rate", 5},
    };
    // The field name is streamed because all rows share this one assertion.
    for (const auto& [field, value] : expected) EXPECT_EQ(t.FieldByName(field).AsValue(), value) << field;
    EXPECT_EQ(core::ReadKeySettingsBlob(t, "KeyPressures"), (core::KeySettings{1, 2, 3, 4, 0, 0, 0}));
    // Reading pads a short blob with zeros, so only the raw size shows that seven bytes were
    // stored.
    EXPECT_EQ(t.FieldByName("KeyPressures").AsBytes().size(), 7u);
    EXPECT_EQ(core::ReadKeySettingsBlob(t, "KeyAccessLvls"), (core::KeySettings{4, 4, 4, 4, 4, 4, 4}));
}

TEST_F(ProjectParametersTest, NewProjectWithoutMarketOrRowAppendsOne) {
    NewProjectParameters p;
    p.projectName = "B";
    p.dbVersionNumber = "03.83.00";
    WriteNewProjectParameters(p, dir_.Path().string());
    auto row = OpenRow();
    db::Table& t = *row;
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_TRUE(t.FieldByName("Two Stage Time").IsNull());
    EXPECT_EQ(t.FieldByName("User Timeout Period").AsInteger(), 25);
}

TEST_F(ProjectParametersTest, FillDefaultsPostsOnlyWhenSomethingChanged) {
    {
        db::Table t(dir_.Path().string(), kProjectParameterTable);
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString("P");
        t.FieldByName("Version Number").SetAsString("01.00.00");
        t.FieldByName("KeyPressures").SetAsBytes({7, 8, 9});
        t.Post();
    }
    auto row = OpenRow();
    db::Table& t = *row;
    // The name and version passed here differ from the stored ones, and the stored name "P" must
    // win.
    EXPECT_TRUE(FillParameterDefaults(t, "X", "02.00.00", std::nullopt));
    EXPECT_EQ(t.State(), db::DataSetState::Browse);
    t.Refresh();
    EXPECT_EQ(t.FieldByName("FeedbackResponse").AsInteger(), 10);
    EXPECT_TRUE(t.FieldByName("Allow DB Conversion").AsBoolean());
    EXPECT_EQ(t.FieldByName("VunTestTime").AsInteger(), 60);
    EXPECT_EQ(t.FieldByName("Project Name").AsString(), "P");
    EXPECT_TRUE(t.FieldByName("Date Format").IsNull());  // no market given
    EXPECT_EQ(core::ReadKeySettingsBlob(t, "KeyPressures"), (core::KeySettings{7, 8, 9, 0, 0, 0, 0}));
    EXPECT_EQ(core::ReadKeySettingsBlob(t, "KeyAccessLvls"), (core::KeySettings{}));
    // The same arguments again find no gap left, so nothing is posted.
    EXPECT_FALSE(FillParameterDefaults(t, "X", "02.00.00", std::nullopt));
    // Supplying a market opens one more gap, the Date Format that was null until now, so the
    // result is true again.
    EXPECT_TRUE(FillParameterDefaults(t, "X", "02.00.00", [] {
        MarketParameterDefaults m;
        m.dateFormat = 2;
        return m;
    }()));
    t.Refresh();
    EXPECT_EQ(t.FieldByName("Date Format").AsInteger(), 2);
}

}  // namespace
}  // namespace qor::workspace

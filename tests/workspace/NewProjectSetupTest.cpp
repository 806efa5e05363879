#include "workspace/NewProjectSetup.h"

#include <gtest/gtest.h>

#include "core/CoreTables.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TestInstallation.h"
#include "workspace/WorkspaceTables.h"

namespace qor::workspace {
namespace {

TEST(NewProjectSetup, ParametersComeFromTheStartingMarketAndPseudoPointsAreAdded) {
    db::TableRegistry registry;
    core::RegisterCoreTables(registry);
    RegisterWorkspaceTables(registry);
    test::TestInstallation inst(registry);  // the real library rows
    for (const auto& entry : std::filesystem::directory_iterator(inst.Skeleton()))
        db::CopyTable(entry.path(), inst.Work() / entry.path().filename());
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);

    auto market = NewProjectMarketDefaults();
    ASSERT_TRUE(market.has_value());

    InitNewProjectParameters("NEWONE", "01.00.00", "03.83.00");
    AddNewProjectPseudoPoints();

    db::Table pv("TAV_WORK", "PV_PROJ.DB");
    pv.Open();
    ASSERT_EQ(pv.RecordCount(), 1);
    EXPECT_EQ(pv.FieldByName("Project Name").AsString(), "NEWONE");
    EXPECT_EQ(pv.FieldByName("Market Place Name").AsString(), "US Market Local");
    EXPECT_EQ(pv.FieldByName("Primary LGID").AsInteger(), 1033);
    EXPECT_EQ(pv.FieldByName("DB Version Number").AsString(), "03.83.00");
    EXPECT_EQ(pv.FieldByName("Buzzer Reminder Def").AsInteger(), market->buzzerReminderDef);
    EXPECT_EQ(pv.FieldByName("Test Timeout Period").AsInteger(), market->testTimeoutMinutes);
    EXPECT_EQ(pv.FieldByName("Two Stage Time").AsInteger(), market->twoStageTime);
    EXPECT_FALSE(pv.FieldByName("TimeZoneName").AsString().empty());

    db::Query points("TAV_WORK", "SELECT count(*) AS n FROM OBJECT", inst.GetSession());
    points.Open();
    EXPECT_GT(points.FieldByName("n").AsInteger(), 0);
    EXPECT_TRUE(prompt.Failure().empty()) << prompt.Failure();
}

}  // namespace
}  // namespace qor::workspace

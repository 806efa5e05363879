#include <gtest/gtest.h>

#include "cabinet/DataModules.h"
#include "core/ProjectTables.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::cabinet {
namespace {

TEST(DataModules, CreatedInOrderAndPublishedWhileTheyLive) {
    EXPECT_EQ(dmCmdListTables, nullptr);
    {
        DataModules modules;
        ASSERT_NE(dmCmdListTables, nullptr);
        ASSERT_NE(dmCompanyTables, nullptr);
        ASSERT_NE(dmParlonTables, nullptr);
        EXPECT_FALSE(dmCmdListTables->TablesOpen());
    }
    EXPECT_EQ(dmCmdListTables, nullptr);
    EXPECT_EQ(dmParlonTables, nullptr);
}

TEST(DataModules, CloseAllTablesClosesWhatIsOpenAndGoesOnPastFailures) {
    db::TableRegistry registry;
    core::RegisterProjectTables(registry);
    qor::test::TempDir data;
    qor::test::TestInstallation inst(registry, data.Path());
    db::CopyTable(inst.Skeleton() / "OBJECT.DB", inst.Work() / "OBJECT.DB");

    TdmCmdListTables cmdList;
    cmdList.Objects().Open();
    cmdList.Objects().Append();  // a pending edit
    cmdList.SetTablesOpen(true);
    cmdList.DbCloseAllTables();  // CL_CMDLIST.DB is not in WORK: closing it is no failure either
    EXPECT_FALSE(cmdList.Objects().Active());
    EXPECT_FALSE(cmdList.TablesOpen());

    TdmParlonTables parlon;
    parlon.SetTablesOpen(true);
    parlon.DbCloseAllTables();
    EXPECT_FALSE(parlon.TablesOpen());
    // The work file is free again: a project copy may replace it.
    EXPECT_FALSE(inst.GetSession().IsTableInUse(inst.Work() / "OBJECT.DB"));
}

}  // namespace
}  // namespace qor::cabinet

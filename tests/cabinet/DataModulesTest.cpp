/*
 * Tests the life of the cabinet's data modules and how they let go of their tables.
 * RegisterCabinet only enters them; StartProgram creates them and fills the global pointers, and
 * StopProgram sets these back to null. DbCloseAllTables cancels pending edits and closes each
 * table, so that the WORK files can be replaced. It is called directly on a module and also
 * through the registry's callback.
 */
#include <gtest/gtest.h>

#include "cabinet/DataModules.h"
#include "cabinet/Registration.h"
#include "core/ProjectTables.h"
#include "platform/db/Errors.h"
#include "platform/db/TableDefs.h"
#include "platform/log/Log.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace qor::cabinet {
namespace {

TEST(DataModules, TheRegistrationCreatesThemInOrderAndPublishesThemWhileTheProgramRuns) {
    // The globals are shared by the whole test program, so a test that starts the program must
    // also stop it, or this check fails.
    EXPECT_EQ(dmCmdListTables, nullptr);
    core::SubsystemRegistry registry;
    RegisterCabinet(registry);
    EXPECT_EQ(dmCmdListTables, nullptr);  // registering makes nothing yet
    registry.StartProgram();
    ASSERT_NE(dmCmdListTables, nullptr);
    ASSERT_NE(dmCompanyTables, nullptr);
    ASSERT_NE(dmParlonTables, nullptr);
    // Command lists, then companies, then the dialer.
    EXPECT_LT(dmCmdListTables->CreationNumber(), dmCompanyTables->CreationNumber());
    EXPECT_LT(dmCompanyTables->CreationNumber(), dmParlonTables->CreationNumber());
    EXPECT_FALSE(dmCmdListTables->TablesOpen());
    registry.StopProgram();
    EXPECT_EQ(dmCmdListTables, nullptr);
    EXPECT_EQ(dmCompanyTables, nullptr);
    EXPECT_EQ(dmParlonTables, nullptr);
}

// The order of the members matters: inst is built from registry and data, so both must be declared
// before it.
struct DataModulesTablesTest : ::testing::Test {
    db::TableRegistry registry = [] {
        db::TableRegistry r;
        core::RegisterProjectTables(r);
        return r;
    }();
    qor::test::TempDir data;
    qor::test::TestInstallation inst{registry, data.Path()};
};

TEST_F(DataModulesTablesTest, CloseAllTablesClosesWhatIsOpen) {
    db::CopyTable(inst.Skeleton() / "OBJECT.DB", inst.Work() / "OBJECT.DB");
    TdmCmdListTables cmdList;
    cmdList.Objects().Open();
    cmdList.Objects().Append();  // a pending edit
    // The table was opened by hand, so the module's flag is set here to show that closing resets
    // it.
    cmdList.SetTablesOpen(true);
    cmdList.DbCloseAllTables();  // CL_CMDLIST.DB is not in WORK: closing it is no failure either
    EXPECT_FALSE(cmdList.Objects().Active());
    EXPECT_FALSE(cmdList.TablesOpen());
    // The work file is free again: a project copy may replace it.
    EXPECT_FALSE(inst.GetSession().IsTableInUse(inst.Work() / "OBJECT.DB"));
}

TEST_F(DataModulesTablesTest, CloseAllTablesGoesOnPastAFailedCancel) {
    for (const char* name : {"TAV_COMPANY.DB", "TAV_COMPANY_CONTACT.DB"})
        db::CreateTable(inst.Work(), db::MakeTable(name, {db::Short("ID")}, {"ID"}), false,
                        inst.GetSession());
    TdmCompanyTables company;
    db::Table& companies = company.TableAt(0);
    db::Table& contacts = company.TableAt(1);
    companies.Open();
    contacts.Open();
    companies.Append();
    // Set only after Open and Append, so that neither of them triggers it. Cancelling the pending
    // row moves the cursor, and the exception then comes out of the cancel.
    companies.AfterScroll = [](db::Table&) { throw db::EDatabaseError("TAV_COMPANY.DB", "the row is gone"); };
    company.SetTablesOpen(true);

    // The sink must exist before the close, because the failure is reported only as a log entry
    // and not thrown to the caller.
    log::CaptureSink capture;
    company.DbCloseAllTables();
    EXPECT_FALSE(companies.Active());  // closed although its cancel failed
    EXPECT_FALSE(contacts.Active());   // and the next one was reached
    EXPECT_FALSE(company.TablesOpen());
    // One entry for the failed cancel and none for the contacts table, which closes normally.
    ASSERT_EQ(capture.Entries().size(), 1u);
    EXPECT_NE(capture.Entries()[0].text.find("the row is gone"), std::string::npos);
}

TEST_F(DataModulesTablesTest, TheRegisteredCallbackClosesTheModulesTables) {
    db::CopyTable(inst.Skeleton() / "OBJECT.DB", inst.Work() / "OBJECT.DB");
    core::SubsystemRegistry subsystems;
    RegisterCabinet(subsystems);
    subsystems.StartProgram();
    dmCmdListTables->Objects().Open();
    // The registry knows the modules only through what RegisterCabinet gave it, so this shows that
    // the callback reaches the running module.
    EXPECT_TRUE(subsystems.CloseAllTables());
    EXPECT_FALSE(dmCmdListTables->Objects().Active());
    EXPECT_FALSE(inst.GetSession().IsTableInUse(inst.Work() / "OBJECT.DB"));
    subsystems.StopProgram();
}

}  // namespace
}  // namespace qor::cabinet

/*
 * Checks what a new project starts with, first through the setup functions alone and then through
 * the main window's New command with a real project store. Both tests work on a temporary
 * installation with registered tables. The first compares the stored parameters with the market
 * defaults; the second also checks that they reach the shared project data.
 */
#include <gtest/gtest.h>

#include "core/CoreTables.h"
#include "core/ProjectData.h"
#include "core/market/Marketplace.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "workspace/InstallationSettings.h"
#include "workspace/NewProjectSetup.h"
#include "workspace/ProjectStore.h"
#include "workspace/StoreFixture.h"
#include "workspace/WorkspaceFixture.h"
#include "workspace/WorkspaceTables.h"

namespace qor::workspace {
namespace {

TEST(NewProjectSetup, ParametersComeFromTheStartingMarketAndPseudoPointsAreAdded) {
    db::TableRegistry registry;
    core::RegisterCoreTables(registry);
    RegisterWorkspaceTables(registry);
    qor::test::TestInstallation inst(registry);  // the real library rows
    for (const auto& entry : std::filesystem::directory_iterator(inst.Skeleton()))
        if (entry.is_regular_file()) db::CopyTable(entry.path(), inst.Work() / entry.path().filename());
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);

    // Read separately so that the stored parameters can be compared with the market's own values
    // instead of fixed numbers.
    auto market = NewProjectMarketDefaults();
    ASSERT_TRUE(market.has_value());

    // The parameters are written before the pseudo points are added, in the same work folder.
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
    // Only the presence of points is checked, since their number depends on the library rows.
    EXPECT_GT(points.FieldByName("n").AsInteger(), 0);
    // No message was scripted, so one raised by the setup would be recorded here as a failure.
    EXPECT_TRUE(prompt.Failure().empty()) << prompt.Failure();
}

TEST(NewProjectSetup, ANewProjectFromTheMainWindowIsLoadedIntoTheProjectSettings) {
    db::TableRegistry registry;
    core::RegisterCoreTables(registry);
    RegisterWorkspaceTables(registry);
    qor::test::TestInstallation inst(registry);
    qor::test::TempDir config;
    ini::IniFile ini(config / "TAV.INI");
    // Create reads the installation's location from TAV.INI, so the file is written out before the
    // form exists.
    ini.WriteString(kDirectoriesSection, kAppDirectoryKey, inst.Root().string());
    ini.UpdateFile();
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped(prompt);
    // The shared project data is created before the form and freed after the inner block, so the
    // session and the store are gone by then.
    core::CreateProjectData();
    {
        test::FakeView view;
        ProjectSession project;
        MainFormLogic main(MainFormLogic::Options{.tavIniPath = config / "TAV.INI"}, view);
        ASSERT_TRUE(main.Create());
        main.SetProjectSettings(&project);
        ProjectStore store(main, view, project);
        ProjectStoreHooks hooks;
        // The hooks are filled in first and then moved into the store, before the form can run New
        // through it.
        SetNewProjectHooks(hooks, main);
        store.SetHooks(std::move(hooks));
        main.SetProjectStore(&store);

        test::ExpectNewProject(prompt, "mall", "Secret");
        // One more password answer, queued after those that ExpectNewProject scripts.
        prompt.AnswerInput("Secret");
        main.NewCommand();
        ASSERT_TRUE(main.ProjectOpen());

        const core::TProjectData& data = core::ProjectData();
        EXPECT_EQ(data.Marketplace().MarketplaceID, 1);
        EXPECT_EQ(data.PrimaryLanguage.LGID, 1033);
        db::Table pv("TAV_WORK", "PV_PROJ.DB");
        pv.Open();
        // The name was typed in lower case and is stored in capitals.
        EXPECT_EQ(pv.FieldByName("Project Name").AsString(), "MALL");
        EXPECT_EQ(pv.FieldByName("User Timeout Period").AsInteger(), 300);
        pv.Close();
        // The form is shut down while the store and session it points to still exist.
        main.Destroy();
    }
    core::FreeProjectData();
}

}  // namespace
}  // namespace qor::workspace

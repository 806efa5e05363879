// The program's registration as a whole: every subsystem registered through the one routine the program's
// main calls, so a menu entry, window, help topic or table two subsystems claim stops here rather than at
// the user's first start.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ProgramRoad.h"
#include "apps/tav/ProductForms.h"
#include "cabinet/ModuleDispatch.h"
#include "comms/diagnostics/ControllerChoice.h"
#include "comms/forms/CommSessionForm.h"
#include "core/CabinetWrites.h"
#include "core/RowMaintenance.h"
#include "core/Subsystems.h"
#include "loopdevices/CrvaConv.h"
#include "paneldb/run/ConversionEntry.h"
#include "platform/db/Errors.h"
#include "platform/db/TableDefs.h"
#include "support/QtApp.h"
#include "workspace/MainMenu.h"
#include "workspace/MicroCodeUpgrades.h"
#include "workspace/ModulePicking.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/forms/WorkspaceCommands.h"

namespace qor::apps {
namespace {

TEST(ProgramRegistrationTest, EverySubsystemRegistersWithoutClaimingAnotherOnesEntryOrTable) {
    core::SubsystemRegistry registry;
    ASSERT_NO_THROW(RegisterProgram(registry));

    // Every command belongs to an entry of the main menu, and the main road's entries have theirs.
    for (const auto& entry : registry.MenuCommandEntries())
        EXPECT_NE(workspace::FindMenuEntry(entry), nullptr) << entry;
    for (const char* entry : {"Project2", "Cabinet1", "NetworkRouting", "miCompanies", "EditRule1",
                              "Compile1", "Audio1", "Environment1", "muAbout"})
        EXPECT_NE(registry.MenuCommand(entry), nullptr) << entry;
    EXPECT_NE(registry.Window("TfmRulesEditor"), nullptr);
    EXPECT_NE(registry.ModuleSettingsWindow("CorvelEditor"), nullptr);
    EXPECT_EQ(registry.HelpContext("TfmMainCabCfg"), 40);

    // One layout per table, and the tables several subsystems share have the fullest one.
    db::TableRegistry tables;
    ASSERT_NO_THROW(registry.RegisterTables(tables));
    ASSERT_NE(tables.Find("SOUNDMSG.DB"), nullptr);
    EXPECT_NE(tables.Find("SOUNDMSG.DB")->FindField("Resampled"), nullptr);
    ASSERT_NE(tables.Find("ASM.DB"), nullptr);
    EXPECT_NE(tables.Find("ASM.DB")->FindField("Channel8 Label"), nullptr);
    EXPECT_NE(tables.Find("ASM.DB")->FindField("Memory"), nullptr);
}

// Every slot a subsystem looks up at run time is filled once the program has registered: a window, a
// conversion or an upload one subsystem opens and another builds, a menu entry another window runs, the
// settings window of every module kind the cabinet window opens from its slot's button, and the objects
// the registrations install. A slot left empty would show up only as a message to the user.
TEST(ProgramRegistrationTest, EverySlotASubsystemConsultsIsFilled) {
    test::QtApp();
    core::SubsystemRegistry& registry = core::SubsystemRegistry::Program();
    registry.Clear();
    // What core's routines call for the rows of the subsystems above it is installed outside the registry.
    core::SetLoopPointRemoval({});
    core::SetCabinetWriters({});
    RegisterProgram(registry);
    EXPECT_TRUE(static_cast<bool>(core::InstalledLoopPointRemoval().deleteRows));
    EXPECT_TRUE(static_cast<bool>(core::InstalledLoopPointRemoval().deleteBlankKeyRows));
    EXPECT_TRUE(static_cast<bool>(core::InstalledCabinetWriters().setVersions));
    EXPECT_TRUE(static_cast<bool>(core::InstalledCabinetWriters().setAnnunciationGroup));

    // No entry of the main menu is shown disabled for lack of a window: the program's main window, with
    // its project store, over a fresh installation.
    {
        road::ProgramInstallation installation;
        road::Program program(installation);
        for (const auto& entry : workspace::MainMenuEntries())
            EXPECT_TRUE(program.Logic().Available(entry.name)) << entry.name;
        // The windows of a project's conversion when it opens.
        const workspace::OpenEnvironment open = workspace::ProgramOpenEnvironment();
        EXPECT_TRUE(static_cast<bool>(open.showConversion));
        EXPECT_TRUE(static_cast<bool>(open.busyCursor));
    }
    // The windows and menu entries other windows run by name.
    for (const char* window : {workspace::kBuiltInRulesEditor, "TfmMsgAnnunciationGroupManager",
                               core::kCompilerMessagesReportCommand})
        EXPECT_NE(registry.Window(window), nullptr) << window;
    for (const char* entry : {"miMsgAnnunciationRouting", "NetworkRouting", "Cabinet1",
                              "muCreateQCPUDatabases", "muCreateAllDatabases"})
        EXPECT_NE(registry.MenuCommand(entry), nullptr) << entry;
    // The settings window of every module kind with a settings button, and the loop controllers' editors
    // the diagnostics open.
    for (cabinet::ModuleWindow kind : cabinet::kModuleWindows) {
        const std::string_view name = cabinet::ModuleWindowName(kind);
        if (!name.empty()) {
            EXPECT_NE(registry.ModuleSettingsWindow(name), nullptr) << name;
        }
    }
    for (int kind : {7, 9, 12})
        EXPECT_NE(registry.ModuleSettingsWindow(comms::diag::EditorOf(kind)), nullptr);
    // The panel database builder's conversion (Tools, the loop editors' Convert), the rule compiler's
    // compile before a build, the communications' loop upload (the mapping chooser) and the loop devices'
    // upload conversion (the communications).
    EXPECT_NE(registry.GetDatabaseConversion(), nullptr);
    EXPECT_NE(registry.GetRuleCompile(), nullptr);
    EXPECT_NE(registry.GetUploadConversion(), nullptr);
    ASSERT_NE(registry.GetLoopUpload(), nullptr);
    // Its "already open" check finds an open communications window.
    EXPECT_FALSE(registry.GetLoopUpload()->isOpen());
    {
        comms::TfmCFStat session;
        EXPECT_TRUE(registry.GetLoopUpload()->isOpen());
    }
    EXPECT_FALSE(registry.GetLoopUpload()->isOpen());
    // What the registrations install for the windows and converters that run without a registry.
    EXPECT_NE(loopdevices::MakeCorvelConverter(0), nullptr);
    EXPECT_NE(loopdevices::MakeLoopConverter(2, 100), nullptr);
    EXPECT_TRUE(static_cast<bool>(workspace::InstalledModulePicker()));
    // The database conversion's progress window and the message list of the micro-code report: without
    // them a build or an open runs on with no window to show.
    EXPECT_TRUE(static_cast<bool>(paneldb::InstalledConversionWindow()));
    EXPECT_TRUE(static_cast<bool>(workspace::InstalledMessageListWindow()));
    registry.Clear();
}

TEST(ProgramRegistrationTest, ASecondClaimOfAnEntryTopicOrTableLayoutIsRefused) {
    struct Case {
        const char* what;
        std::function<void(core::SubsystemRegistry&)> claim;
    };
    const Case cases[] = {
        {"menu entry", [](core::SubsystemRegistry& r) { r.AddMenuCommand("EditRule1", [] {}); }},
        {"window", [](core::SubsystemRegistry& r) { r.AddWindow("TfmRulesEditor", [] {}); }},
        {"module settings",
         [](core::SubsystemRegistry& r) { r.AddModuleSettings("CorvelEditor", [](int, int) {}); }},
        {"help topic", [](core::SubsystemRegistry& r) { r.AddHelpContext("TfmMainCabCfg", 41); }},
    };
    for (const auto& c : cases) {
        core::SubsystemRegistry registry;
        RegisterProgram(registry);
        EXPECT_THROW(c.claim(registry), std::logic_error) << c.what;
    }
    // A subsystem laying out a shared table its own shorter way is refused when the layouts are applied,
    // instead of one of them being skipped in silence.
    core::SubsystemRegistry registry;
    registry.AddTables([](db::TableRegistry& tables) {
        tables.Add(db::TableHome::Skeleton,
                   db::MakeTable("SOUNDMSG.DB",
                                 {db::Short("Cabinet Number"), db::Short("Slot Position"),
                                  db::Short("MSG Number"), db::Alpha("FileName", 40)},
                                 {"Cabinet Number", "Slot Position", "MSG Number"}));
    });
    EXPECT_THROW(RegisterProgram(registry), db::EDatabaseError);
}

}  // namespace
}  // namespace qor::apps

// The main window's database commands: their checks, the work lists they hand to the conversion run and
// the conversion stamp afterwards.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "WorkspaceFixture.h"
#include "core/ProjectData.h"
#include "core/RuleCompileOutput.h"
#include "platform/db/Table.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TableRows.h"
#include "workspace/MainFormLogic.h"
#include "workspace/ModulePicking.h"

namespace qor::workspace {
namespace {

using Item = std::array<int, 3>;  // cabinet, slot, kind

struct DatabaseCommandsTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    test::FakeView view;
    LocalProjectSettings settings;
    core::SubsystemRegistry registry;
    std::unique_ptr<MainFormLogic> logic;
    std::vector<std::vector<Item>> runs;
    std::function<void()> duringRun;
    bool compiled = true;

    DatabaseCommandsTest() {
        registry.SetDatabaseConversion(
            [this](const std::vector<core::SubsystemRegistry::ConversionWorkItem>& items) {
                std::vector<Item> list;
                for (const auto& i : items) list.push_back({i.cabinet, i.slot, i.kind});
                runs.push_back(list);
                if (duringRun) duringRun();
            });
        logic = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = ws.tavIni, .registry = &registry}, view);
        logic->SetProjectSettings(&settings);
        EXPECT_TRUE(logic->Create());
        logic->Show();
        logic->SetCoreHooks({.hasUnassignedModuleAddresses = [this] { return !compiled; }});
        ws.AddProject("PLANT", "01.00.00");
        settings.projectName = "PLANT";
        settings.versionNumber = "01.00.00";
        logic->SetProjectOpen(true);
        ws.PutSkeletonInWork();
    }
    ~DatabaseCommandsTest() override { prompt.VerifyDone(); }

    static void Add(const std::string& table, const qor::test::Row& row) {
        qor::test::AppendRow("TAV_WORK", table, row);
    }
    void AddProject() {
        Add("KEL_3.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 2}});
        Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 8}, {"DOV_SEQ_NO", 1}});
        Add("LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 3}, {"Hardwired Outputs", false}, {"Protocol", 1}});
        Add("LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 4}, {"Hardwired Outputs", true}, {"Protocol", 1}});
        Add("LPC.DB",
            {{"Cabinet Number", 1}, {"Slot Position", 5}, {"Hardwired Outputs", false}, {"Protocol", 2}});
        // The dialer is the module row of Tav Index 83; its points and other kinds of row are not.
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 11},
                          {"Device Address", 0},
                          {"Function Flag", "L"},
                          {"Tav Index", 83}});
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 11},
                          {"Device Address", 5},
                          {"Function Flag", "L"},
                          {"Tav Index", 12}});
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 12},
                          {"Device Address", 0},
                          {"Function Flag", "A"},
                          {"Tav Index", 83}});
    }
    // What Save registers of the work copy once it is stored: the stamp taken with the row it writes.
    void Save() {
        PendingSave save{.projectName = "PLANT", .versionNumber = "01.00.00", .revision = ++revision};
        logic->TakeConversionStamp(save);
        logic->RegisterSave(save);
    }
    std::int64_t revision = 0;
    std::string ConversionDate() const {
        db::Table t("TAV_GLOBAL", "PROJECT.DB");
        t.Open();
        t.First();
        return t.FieldByName("Conversion Date").AsString();
    }
};

TEST_F(DatabaseCommandsTest, AllDatabasesListsEveryModuleThenTheCpuImagesAndStampsByTheImage) {
    AddProject();
    // A build that leaves cabinet 1's image: the spelling of the file does not matter.
    duringRun = [&] { std::ofstream(ws.inst.Work() / "Cab1.bin") << "image"; };
    logic->CreateAllDatabasesCommand();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<Item>{
                           {1, 8, 0}, {2, 4, 0}, {1, 3, 4}, {1, 4, 4}, {1, 5, 4}, {1, 11, 1}, {1, 1, 5}}));
    // What is saved changes only at Save: the version's row takes the stamp when the work copy is saved.
    const std::string today = db::TimeStamp::Now().date.ToText();
    EXPECT_EQ(ConversionDate(), "");
    Save();
    EXPECT_EQ(ConversionDate(), today);

    // A build that puts no image in place (it stopped, the earlier image stays) leaves the stamp as it was.
    logic->SetConversionStamp(0);
    duringRun = [] {};
    logic->CreateQCPUDatabasesCommand();
    Save();
    EXPECT_EQ(ConversionDate(), "");

    // A build that leaves none clears the stamp, once saved.
    logic->SetConversionStamp(1);
    duringRun = [&] { std::filesystem::remove(ws.inst.Work() / "Cab1.bin"); };
    logic->CreateQCPUDatabasesCommand();
    EXPECT_EQ(runs.back(), (std::vector<Item>{{1, 1, 5}}));
    EXPECT_EQ(ConversionDate(), today);
    Save();
    EXPECT_EQ(ConversionDate(), "");

    // A work copy closed unsaved takes its build's stamp with it.
    duringRun = [&] { std::ofstream(ws.inst.Work() / "Cab1.bin") << "image"; };
    logic->CreateQCPUDatabasesCommand();
    logic->SetProjectOpen(false);
    logic->SetProjectOpen(true);
    Save();
    EXPECT_EQ(ConversionDate(), "");

    logic->ParlonCreateDbAllCommand();
    EXPECT_EQ(runs.back(), (std::vector<Item>{{1, 11, 1}}));
    logic->CreateQKELDatabasesCommand();
    EXPECT_EQ(runs.back(), (std::vector<Item>{{1, 8, 0}, {2, 4, 0}}));
}

TEST_F(DatabaseCommandsTest, LoopControllerFamiliesFilterTheControllers) {
    AddProject();
    const std::vector<std::pair<int, std::vector<Item>>> families = {
        {0, {{1, 3, 2}, {1, 4, 2}, {1, 5, 2}}},  // all
        {1, {{1, 4, 2}}},                        // analog addressable: hardwired outputs
        {2, {{1, 3, 2}}},                        // Corvel series
        {3, {{1, 5, 2}}},                        // Orvane analog: protocol 2
    };
    for (const auto& [family, expected] : families) {
        logic->BuildLoopControllerDatabases(family);
        EXPECT_EQ(runs.back(), expected) << family;
    }
}

TEST_F(DatabaseCommandsTest, ChecksRefuseBeforeAnyBuild) {
    AddProject();
    compiled = false;
    struct Case {
        const char* message;
        std::function<void()> command;
    };
    const std::vector<Case> uncompiled = {
        {"Rules Compilation must be performed prior to dB Conversions!",
         [&] { logic->CreateAllDatabasesCommand(); }},
        {"Rules Compilation must be performed prior to dB Conversion!",
         [&] { logic->CreateQCPUDatabasesCommand(); }},
        {"Rules Compilation must be performed prior to dB Conversions!",
         [&] { logic->BuildLoopControllerDatabases(2); }},
        {"Rules Compilation must be performed prior to dB Conversion!",
         [&] { logic->ParlonCreateDbAllCommand(); }},
    };
    for (const Case& c : uncompiled) {
        logic->SetPrecompileRequired(false);
        prompt.ExpectMessage(c.message).Kind(ui::MsgKind::Error).Buttons(ui::MsgButton::OK);
        c.command();
        EXPECT_TRUE(logic->PrecompileRequired());
    }
    EXPECT_TRUE(runs.empty());
    logic->CreateQKELDatabasesCommand();  // the access modules need no compiled rules
    EXPECT_EQ(runs.size(), 1u);
    compiled = true;

    // A market of kind 3 or 4 whose compile found errors: every database but the CPU images.
    core::CreateProjectData();
    core::ProjectData().Marketplace().MarketplaceID = 3;
    settings.allowDBConversion = false;
    const std::string refused =
        "Q-CPU dB Conversion cannot be performed because of errors that were encountered during Rules "
        "Compilation!\r\nCheck the Compiler/Conversion Report for more details.";
    prompt.ExpectMessage(refused).Kind(ui::MsgKind::Error);
    logic->CreateAllDatabasesCommand();
    EXPECT_EQ(runs.back().size(), 6u);
    EXPECT_NE(runs.back().back()[2], 5);
    prompt.ExpectMessage(refused);
    logic->CreateQCPUDatabasesCommand();
    EXPECT_EQ(runs.size(), 2u);
    core::FreeProjectData();

    // A cabinet whose code version the library does not know stops every command.
    Add("CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "09.09.09"}});
    prompt.ExpectMessageContaining("in Cabinet 1 is in error!").Kind(ui::MsgKind::Error);
    logic->CreateAllDatabasesCommand();
    EXPECT_EQ(runs.size(), 2u);
}

// A compile that stopped half way leaves its mark: every build says the rules must be compiled again, and
// none runs or stamps the project, until a compile runs to its end.
TEST_F(DatabaseCommandsTest, EveryBuildRefusesTheTablesOfACompileThatDidNotFinish) {
    AddProject();
    SetModulePicker([](PickedModules) { return std::vector<std::pair<int, int>>{{1, 8}}; });
    core::MarkRuleCompileStarted(ws.inst.Work());
    const std::vector<std::function<void()>> builds = {
        [&] { logic->CreateAllDatabasesCommand(); },
        [&] { logic->CreateQCPUDatabasesCommand(); },
        [&] { logic->BuildLoopControllerDatabases(0); },
        [&] { logic->ParlonCreateDbAllCommand(); },
        [&] { logic->CreateQKELDatabasesCommand(); },
        [&] { logic->CreateSelectedQKELDatabasesCommand(); },
        [&] { logic->ParlonCreateDbSelectedCommand(); },
        [&] { logic->CreateSelectedLoopControllerDatabasesCommand(); },
    };
    for (const auto& build : builds) {
        logic->SetPrecompileRequired(false);
        prompt.ExpectMessage(std::string(core::kCompileUnfinishedMessage))
            .Kind(ui::MsgKind::Error)
            .Buttons(ui::MsgButton::OK);
        build();
        prompt.VerifyDone();
        EXPECT_TRUE(logic->PrecompileRequired());
    }
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(ConversionDate(), "");
    core::MarkRuleCompileFinished(ws.inst.Work());
    logic->CreateAllDatabasesCommand();
    EXPECT_EQ(runs.size(), 1u);
    SetModulePicker({});
}

TEST_F(DatabaseCommandsTest, WithoutABuilderTheCommandSaysSo) {
    core::SubsystemRegistry bare;
    auto alone = std::make_unique<MainFormLogic>(
        MainFormLogic::Options{.tavIniPath = ws.tavIni, .registry = &bare}, view);
    alone->SetProjectSettings(&settings);
    ASSERT_TRUE(alone->Create());
    prompt.ExpectMessage("The panel database builder is not part of this program.")
        .Kind(ui::MsgKind::Information);
    alone->CreateQKELDatabasesCommand();
}

TEST_F(DatabaseCommandsTest, SelectedDatabasesRunOnlyThePickedModules) {
    std::vector<PickedModules> asked;
    std::vector<std::pair<int, int>> picks;
    SetModulePicker([&](PickedModules family) {
        asked.push_back(family);
        return picks;
    });
    // Nothing picked (Cancel, nothing ticked, no module): no run.
    logic->CreateSelectedQKELDatabasesCommand();
    logic->ParlonCreateDbSelectedCommand();
    logic->CreateSelectedLoopControllerDatabasesCommand();
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(asked, (std::vector<PickedModules>{PickedModules::AccessControllers, PickedModules::Dialers,
                                                 PickedModules::LoopControllers}));

    picks = {{100, 7}, {1, 3}};
    logic->CreateSelectedQKELDatabasesCommand();
    logic->ParlonCreateDbSelectedCommand();
    logic->CreateSelectedLoopControllerDatabasesCommand();
    EXPECT_EQ(runs, (std::vector<std::vector<Item>>{
                        {{100, 7, 0}, {1, 3, 0}}, {{100, 7, 1}, {1, 3, 1}}, {{100, 7, 4}, {1, 3, 4}}}));

    // The dialers need compiled rules; the others do not.
    compiled = false;
    prompt.ExpectMessage("Rules Compilation must be performed prior to dB Conversion!")
        .Kind(ui::MsgKind::Error);
    logic->ParlonCreateDbSelectedCommand();
    logic->CreateSelectedQKELDatabasesCommand();
    EXPECT_EQ(runs.size(), 4u);

    // A picker that fails tells the user, with the command's words.
    SetModulePicker([](PickedModules) -> std::vector<std::pair<int, int>> {
        throw std::runtime_error("Bad table. In Select KEL Create.");
    });
    prompt.ExpectMessage("Bad table. In Select KEL Create. Converting Selected KEL Databases.")
        .Kind(ui::MsgKind::Error);
    logic->CreateSelectedQKELDatabasesCommand();
    SetModulePicker({});
    prompt.ExpectMessage("The module selection is not part of this program.").Kind(ui::MsgKind::Information);
    logic->CreateSelectedLoopControllerDatabasesCommand();
    EXPECT_EQ(runs.size(), 4u);
}

}  // namespace
}  // namespace qor::workspace

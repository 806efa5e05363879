/*
 * Drives MainFormLogic without a window: a fake view holds the caption and child windows, a
 * recording store notes the project operations, and prompts are answered from a script. Most tests
 * call Start, which creates and shows the form, and then OpenProject, which builds the state of an
 * open project by hand in the temporary installation. They then run a command and check the menu
 * states, the tables, the work folder and the recent list. Other tests prepare tables of an older
 * layout and check that the upgrade adds the new fields and keeps the rows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <utility>

#include "WorkspaceFixture.h"
#include "core/DeviceTypeDefinitions.h"
#include "core/ProjectTables.h"
#include "platform/db/Query.h"
#include "platform/fs/SafeRemove.h"
#include "platform/helper/AsciiText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/MainFormLogic.h"
#include "workspace/MainMenu.h"
#include "workspace/ProjectParameters.h"
#include "workspace/StartupRepairs.h"

namespace qor::workspace {
namespace {

// A project store that offers every operation and records what it was asked to do.
struct RecordingStore : IProjectStore {
    // One text per operation in the order of the calls, with the argument appended, so a test can
    // compare the whole sequence.
    std::vector<std::string> calls;
    // Set by Start; SaveProject writes through it and so needs it before the first save.
    LocalProjectSettings* settings = nullptr;
    bool Offers(Operation) const override { return true; }
    // Reports that no project was created, so New leaves the form without an open project.
    bool NewProject() override {
        calls.push_back("New");
        return false;
    }
    void OpenProject(int mode) override {
        calls.push_back("Open " + std::to_string(mode));
        // A version picked takes the open project's place, as the real store's open does.
        if (picking) picking->DiscardDeclinedProject();
    }
    // Null: every open is abandoned in its dialog.
    MainFormLogic* picking = nullptr;
    // Clears the modified flag as a completed save does. SaveProjectAs below leaves it set, and
    // that difference lets the exit test tell a save from a cancelled one.
    void SaveProject() override {
        calls.push_back("Save");
        settings->modified = false;
    }
    bool SaveProjectAs(const std::string& name) override {
        calls.push_back("SaveAs " + name);
        return false;  // cancelled: the project stays modified
    }
    void DeleteProject() override { calls.push_back("Delete"); }
    bool ImportProject() override {
        calls.push_back("Import");
        return false;
    }
    void ExportProject() override { calls.push_back("Export"); }
    void ChangePassword() override { calls.push_back("ChangePassword"); }
};

struct MainFormLogicTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    test::FakeView view;
    LocalProjectSettings settings;
    RecordingStore store;
    core::SubsystemRegistry registry;
    std::unique_ptr<MainFormLogic> logic;

    // Settings and store are handed over before Create, and Show follows because it brings older
    // tables up to date. The assertion returns from this helper only, so after a failed Create the
    // calling test still goes on. Passing false leaves the form without a project store.
    void Start(bool withStore = true) {
        logic = std::make_unique<MainFormLogic>(
            MainFormLogic::Options{.tavIniPath = ws.tavIni, .registry = &registry}, view);
        logic->SetProjectSettings(&settings);
        store.settings = &settings;
        if (withStore) logic->SetProjectStore(&store);
        ASSERT_TRUE(logic->Create());
        logic->Show();
    }

    // A project as the open operation leaves it: in WORK, its row in PROJECT.DB, menus enabled.
    void OpenProject(const std::string& name, const std::string& version, bool saved = true) {
        ws.AddProject(name, version);
        // The version's folder under PROJECT is what sets a saved version apart from one that was
        // created and never saved. Its name is fixed, so a saved project has to use version
        // 01.00.00.
        if (saved) std::filesystem::create_directories(ws.inst.Root() / "PROJECT" / name / "01_00_00");
        ws.PutEventLogInWork();
        settings.projectName = name;
        settings.versionNumber = version;
        logic->SetProjectOpen(true);
        logic->EnableProjectMenus(true);
        // Enters the project in the recent list in TAV.INI, so the discard tests can check whether
        // its entry stays or goes.
        RecentProjectList(logic->TavIni()).Add(RecentEntryOf(name, version));
    }

    // The result keeps the order of the names passed in, not the menu's order, so expected lists
    // have to be written in the argument order.
    std::vector<std::string> Disabled(std::initializer_list<const char*> names) {
        std::vector<std::string> off;
        for (auto n : names)
            if (!logic->State(n).enabled) off.push_back(n);
        return off;
    }
};

TEST_F(MainFormLogicTest, FreshInstallationWithAnEmptyProjectList) {
    Start();
    EXPECT_EQ(view.caption, "Qor3 Tavmaker");
    EXPECT_FALSE(logic->ProjectOpen());
    EXPECT_TRUE(logic->PrecompileRequired());
    EXPECT_EQ(logic->VersionKey(), "03.83.00");
    // These entries depend on an open project, so they start disabled. The loop after this one
    // names entries that are usable without a project.
    for (auto entry : {"Configure1", "Rules1", "ReportsMenu", "ToolsMenu", "muDBConversion", "muCorvelSeries",
                       "muVelsor", "muDownload", "CreateEmbrixFiles1", "Audio1", "ExportBrevantFile1"})
        EXPECT_FALSE(logic->State(entry).enabled) << entry;
    for (auto entry : {"Project1", "Options1", "Help1", "New1", "Exit1"})
        EXPECT_TRUE(logic->State(entry).enabled) << entry;

    // Dropping the menu down works out the states of its entries from the project list and the
    // open project.
    logic->ProjectMenuDropDown();
    const std::vector<std::string> expected = {
        "Open1",   "Delete1",       "miExport",          "ChangePassword1",
        "SaveAs1", "CloseMenuItem", "miProject_Compare", "Save1"};
    // New1 and miImport are asked for but not expected: with an empty list, creating or importing
    // is still possible.
    EXPECT_EQ(Disabled({"Open1", "Delete1", "miExport", "ChangePassword1", "SaveAs1", "CloseMenuItem",
                        "miProject_Compare", "Save1", "New1", "miImport"}),
              expected);

    ws.AddProject("MALL", "01.00.00");
    // The menu has to drop down again before the row just added can show in its entries.
    logic->ProjectMenuDropDown();
    // Change Password needs an open project as well.
    EXPECT_EQ(Disabled({"Open1", "Delete1", "miExport", "ChangePassword1"}),
              std::vector<std::string>{"ChangePassword1"});
}

// Every entry of the Project menu has its access key, and no two entries of one menu share a key.
TEST(MainMenuTest, AccessKeysAreOneEntryEach) {
    // Finds the letter after the first single ampersand, in lower case so that &S and &s count as
    // the same key. A doubled ampersand is a literal one and is skipped as a pair: in "&&A&b" the
    // scan passes both signs and the A and returns b. The loop bound makes a trailing ampersand,
    // or an empty caption, give no key.
    auto key = [](std::string_view caption) -> char {
        for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != '&') continue;
            if (caption[i + 1] != '&') return helper::AsciiLower(caption[i + 1]);
            ++i;
        }
        return '\0';
    };
    // Keyed by menu and letter together, so the same letter may be used again in another menu.
    std::map<std::pair<std::string_view, char>, std::string_view> taken;
    for (const MenuEntry& e : MainMenuEntries()) {
        const char k = key(e.caption);
        if (e.parent == kProjectMenu) {
            EXPECT_NE(k, '\0') << e.caption << " has no access key";
        }
        // Entries of other menus may lack a key; without this skip they would clash with each
        // other on the null character.
        if (k == '\0') continue;
        // emplace leaves an existing entry in place, so on a clash at still refers to the earlier
        // caption and the failure names both.
        const auto [at, fresh] = taken.emplace(std::pair{e.parent, k}, e.caption);
        EXPECT_TRUE(fresh) << e.caption << " takes the key of " << at->second;
    }
}

TEST_F(MainFormLogicTest, TheMainWindowOwnsTheOneDeviceTypeCatalogue) {
    // The catalogue is shared by the whole process, so this check also needs every earlier test to
    // have destroyed its form.
    EXPECT_FALSE(core::DeviceTypeDefinitionsExist());
    Start();
    ASSERT_TRUE(core::DeviceTypeDefinitionsExist());
    EXPECT_EQ(core::DeviceTypeDefinitions().GetName(300), "");  // no such type
    // Destroying the form is enough to remove the catalogue; no separate closing call is made.
    logic.reset();
    EXPECT_FALSE(core::DeviceTypeDefinitionsExist());
}

TEST_F(MainFormLogicTest, EntriesWithoutARegisteredCommandStayDisabled) {
    registry.AddMenuCommand("Cabinet1", [] {});
    // Started without a store, so New1 has nothing to run it although its menu state is enabled.
    // Exit1 needs neither store nor registration.
    Start(false);
    EXPECT_TRUE(logic->EffectiveEnabled("Project1"));  // a menu drops down
    EXPECT_TRUE(logic->EffectiveEnabled("Exit1"));
    EXPECT_FALSE(logic->EffectiveEnabled("New1"));     // no project store
    EXPECT_FALSE(logic->EffectiveEnabled("Objects"));  // nobody registered it
    EXPECT_FALSE(logic->RunMenuCommand("Objects"));
    EXPECT_TRUE(logic->EffectiveEnabled("Cabinet1"));
    // A store set after the start takes effect at once, with no second Create or Show.
    logic->SetProjectStore(&store);
    EXPECT_TRUE(logic->EffectiveEnabled("New1"));
}

TEST_F(MainFormLogicTest, MenuCommandsRunThroughTheRegistryWhileTheirEntryIsEnabled) {
    std::vector<std::string> runs;
    registry.AddMenuCommand("muDownload", [&] { runs.push_back("download"); });
    Start();
    // The command is registered, yet the disabled entry wins: running it returns false and the
    // callback is not called.
    EXPECT_FALSE(logic->EffectiveEnabled("muDownload"));  // needs an open project
    EXPECT_FALSE(logic->RunMenuCommand("muDownload"));
    EXPECT_TRUE(runs.empty());

    // Enabling the menus suffices here; no project has to be open for the registered command to
    // run.
    logic->EnableProjectMenus(true);
    EXPECT_TRUE(logic->EffectiveEnabled("muDownload"));
    EXPECT_TRUE(logic->RunMenuCommand("muDownload"));
    EXPECT_EQ(runs, std::vector<std::string>{"download"});
}

TEST_F(MainFormLogicTest, ClosingTheProjectRunsTheSubsystemsCloseCallbacksAndHooks) {
    std::vector<std::string> calls;
    registry.AddCloseTables("cabinet", [&] { calls.push_back("close tables"); });
    registry.AddProjectHooks("cabinet", {.afterClose = [&] { calls.push_back("after close"); }});
    Start();
    OpenProject("MALL", "01.00.00");
    // Drops anything recorded while the project was being opened, so the comparison covers the
    // close alone.
    calls.clear();
    logic->CloseCommand();
    EXPECT_FALSE(logic->ProjectOpen());
    // The tables are closed before the work directory is emptied; the hook follows the close.
    EXPECT_EQ(calls, (std::vector<std::string>{"close tables", "after close"}));
}

TEST_F(MainFormLogicTest, ProjectMenuWithAnOpenModifiedProject) {
    Start();
    OpenProject("MALL", "01.00.00");
    // Set before the menu drops down, because Save1 is worked out at that moment.
    settings.modified = true;
    logic->ProjectMenuDropDown();
    EXPECT_EQ(Disabled({"Save1", "SaveAs1", "ChangePassword1", "CloseMenuItem", "Open1"}),
              std::vector<std::string>{});
    // The compare library is not installed: Compare keeps the state it had.
    EXPECT_TRUE(logic->State("miProject_Compare").enabled);
}

TEST_F(MainFormLogicTest, MissingTavIniEndsTheStart) {
    std::filesystem::remove(ws.tavIni);
    // Built by hand because Start asserts that Create succeeds, and here it has to fail.
    logic = std::make_unique<MainFormLogic>(MainFormLogic::Options{.tavIniPath = ws.tavIni}, view);
    prompt.ExpectMessage("Could not find TAV.INI in Windows directory.").Kind(ui::MsgKind::Error);
    EXPECT_FALSE(logic->Create());
    prompt.VerifyDone();
}

TEST_F(MainFormLogicTest, ShowAddsMissingFieldsOnce) {
    auto file = ws.inst.Global() / "PROJECT.DB";
    // A copy of the layout, so that taking the field out does not change the registry's own
    // definition.
    db::TableDef def = *ws.registry.Find("PROJECT.DB");
    std::erase_if(def.fields, [](const db::FieldDef& f) { return f.name == "UPID_SEQ_NUM_STR"; });
    // Puts the table into the older layout before the start; the Show within Start then has to add
    // the field back.
    db::RestructureTable(file, def);
    Start();
    db::Table t("TAV_GLOBAL", "PROJECT.DB");
    t.Open();
    EXPECT_NE(t.Def().FindField("UPID_SEQ_NUM_STR"), nullptr);
    t.Close();
    // The return value tells whether a field was added, so a second request for the same field
    // gives false.
    EXPECT_FALSE(EnsureTableField("TAV_GLOBAL", "PROJECT.DB", "CHAR(16)", "UPID_SEQ_NUM_STR"));
}

TEST_F(MainFormLogicTest, AudioUnitTablesOfAnEarlierLayoutGrowToTheCurrentOne) {
    // As an earlier build made them: five channel labels, and voice messages with a file name only.
    std::vector<db::FieldDef> asmFields = {db::Short("Cabinet Number"), db::Short("Slot Position")};
    // Channel1 Label to Channel5 Label; the labels from the sixth on are the ones the upgrade has
    // to add.
    for (int n = 1; n <= 5; ++n) asmFields.push_back(db::Alpha("Channel" + std::to_string(n) + " Label", 40));
    const db::TableDef oldAsm = db::MakeTable("ASM.DB", asmFields, {"Cabinet Number", "Slot Position"});
    const db::TableDef oldMessages = db::MakeTable("SOUNDMSG.DB",
                                                   {db::Short("Cabinet Number"), db::Short("Slot Position"),
                                                    db::Short("MSG Number"), db::Alpha("FileName", 40)},
                                                   {"Cabinet Number", "Slot Position", "MSG Number"});
    // Both folders get the old tables because they are upgraded at different moments: the skeleton
    // by the start, the work folder by the explicit call below.
    for (const std::filesystem::path& dir : {ws.inst.Work(), ws.inst.Skeleton()}) {
        db::CreateTable(dir, oldAsm, true);
        db::CreateTable(dir, oldMessages, true);
        // Fills the last of the old labels, so a row whose values slipped by a column during the
        // upgrade would be noticed.
        db::Query(dir.string(),
                  "INSERT INTO \"ASM.DB\" (\"Cabinet Number\", \"Slot Position\", \"Channel5 Label\") "
                  "VALUES (1, 5, 'Ch_Gen_01_05')")
            .ExecSQL();
        db::Query(dir.string(), "INSERT INTO \"SOUNDMSG.DB\" VALUES (1, 5, 1, '01_05001')").ExecSQL();
    }
    Start();  // the skeleton at start; a project's work tables when it opens (the open upgrades)
    UpgradeGrownTables("TAV_WORK");
    for (const std::filesystem::path& dir : {ws.inst.Work(), ws.inst.Skeleton()}) {
        db::Table a(dir.string(), "ASM.DB");
        a.Open();
        EXPECT_NE(a.Def().FindField("Channel8 Label"), nullptr) << dir;
        EXPECT_NE(a.Def().FindField("Memory"), nullptr) << dir;
        a.First();
        EXPECT_EQ(a.FieldByName("Channel5 Label").AsString(), "Ch_Gen_01_05") << dir;
        db::Table m(dir.string(), "SOUNDMSG.DB");
        m.Open();
        EXPECT_NE(m.Def().FindField("Resampled"), nullptr) << dir;
        EXPECT_NE(m.Def().FindField("Size WAV"), nullptr) << dir;
        m.First();
        EXPECT_EQ(m.FieldByName("FileName").AsString(), "01_05001") << dir;
    }
    // The current layouts are registered afresh, to compare the upgraded table with the full
    // definition and not only with the fields checked above.
    db::TableRegistry layouts;
    core::RegisterCabinetTables(layouts);
    EXPECT_FALSE(AddMissingFields("TAV_WORK", *layouts.Find("ASM.DB")));  // nothing left to add
}

TEST_F(MainFormLogicTest, ProjectParametersOfAnEarlierLayoutGainTheAllocationContentVersion) {
    // A project saved before the allocation library handed its content version back, with a field the
    // current layout no longer has: the row and that field stay, the new field starts empty.
    const db::TableDef old =
        db::MakeTable("PV_PROJ.DB",
                      {db::Alpha("Project Name", 8), db::Alpha("Version Number", 8),
                       db::Alpha("DB Version Number", 8), db::Alpha("Language Primary", 20)},
                      {"Project Name", "Version Number"});
    // No form is started here: UpgradeGrownTables works on the tables of the alias alone.
    db::CreateTable(ws.inst.Work(), old, true);
    db::Query(ws.inst.Work().string(),
              "INSERT INTO \"PV_PROJ.DB\" VALUES ('MALL', '01.00.00', '03.83.00', 'French')")
        .ExecSQL();
    UpgradeGrownTables("TAV_WORK");
    db::Table t(ws.inst.Work().string(), "PV_PROJ.DB");
    t.Open();
    // Has to be an assertion that ends the test, because the next line dereferences the same
    // lookup.
    ASSERT_NE(t.Def().FindField("ULO Content Version"), nullptr);
    EXPECT_EQ(t.Def().FindField("ULO Content Version")->type, db::FieldType::Long);
    t.First();
    EXPECT_EQ(t.FieldByName("Project Name").AsString(), "MALL");
    EXPECT_EQ(t.FieldByName("Language Primary").AsString(), "French");
    // Null and not 0, so a project without a content version can be told from one that has a
    // number.
    EXPECT_TRUE(t.FieldByName("ULO Content Version").IsNull());
    t.Close();
    EXPECT_FALSE(AddMissingFields("TAV_WORK", ProjectParameterTableDef()));  // nothing left to add
}

TEST_F(MainFormLogicTest, CloseWithChildWindowsOpenIsRefused) {
    Start();
    OpenProject("MALL", "01.00.00");
    // The fake view reports these as open windows, and the message lists them in this order.
    view.children = {"Objects", "Cabinet Configuration"};
    prompt.ExpectMessage("All Tav windows must be closed.\r\rStill open:\r  Objects\r  Cabinet Configuration")
        .Kind(ui::MsgKind::Information);
    logic->CloseCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(logic->ProjectOpen());
    // OpenProject put this table in the work folder; its presence shows that the refusal came
    // before anything was removed.
    EXPECT_TRUE(std::filesystem::exists(ws.inst.Work() / "COEVENT.DB"));
}

TEST_F(MainFormLogicTest, CloseWritesTheHistoryAndEmptiesTheWorkDirectory) {
    Start();
    OpenProject("MALL", "01.00.00");
    // A subfolder, because emptying the work folder has to take directories as well as table
    // files.
    std::filesystem::create_directories(ws.inst.Work() / "REPORTS");
    logic->CloseCommand();
    EXPECT_FALSE(logic->ProjectOpen());
    EXPECT_TRUE(std::filesystem::is_empty(ws.inst.Work()));
    // The history row goes to the global folder, so it outlasts the emptied work folder.
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PREVENT.DB", "[Type] = 'CLOSE' and [Project Name] = 'MALL'"), 1);
    EXPECT_EQ(view.caption, "Qor3 Tavmaker");
    EXPECT_FALSE(logic->State("Configure1").enabled);
}

// A run that ended while the files of a closed project were still being removed left them moved aside:
// the next start removes them, and nothing else beside or in the work folder.
TEST_F(MainFormLogicTest, TheStartRemovesWhatAnEarlierRunLeftMovedAside) {
    // Moved-aside folders lie beside the work folder, not in it.
    const std::filesystem::path root = ws.inst.Work().parent_path();
    for (const char* left : {".WORK.gone-a1B2c3", ".WORK.gone-Zz9yX8"}) {
        std::filesystem::create_directories(root / left / "WORK" / "S0104");
        std::ofstream(root / left / "WORK" / "S0104" / "T1.TRN") << "table";
        std::ofstream(root / left / "WORK" / "CAB1.bin") << "image";
    }
    // Names the program did not make are not its to remove.
    const std::vector<std::filesystem::path> kept = {root / ".WORK.gone-short", root / "WORK.gone-a1B2c3",
                                                     root / ".PROJECT.gone-a1B2c3",
                                                     root / "PROJECT" / "MALL" / "01_00_00"};
    // The inner folder would reveal a directory that was emptied but left standing.
    for (const auto& dir : kept) std::filesystem::create_directories(dir / "inside");
    std::ofstream(ws.inst.Work() / "KEPT.DB") << "work";
    Start();
    // The removal may still be running when Start returns, so the test waits for it, for at most
    // 30 seconds, before looking at the disk.
    ASSERT_TRUE(logic->WaitForWorkRemoval(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_TRUE(fs::FoldersMovedAside(ws.inst.Work()).empty());
    EXPECT_FALSE(std::filesystem::exists(root / ".WORK.gone-a1B2c3"));
    for (const auto& dir : kept) EXPECT_TRUE(std::filesystem::exists(dir / "inside")) << dir;
    EXPECT_TRUE(std::filesystem::exists(ws.inst.Work() / "KEPT.DB"));
}

TEST_F(MainFormLogicTest, ExitWithAModifiedProject) {
    Start();
    OpenProject("MALL", "01.00.00");
    settings.modified = true;
    // The exit question breaks the line before the project name, unlike the one asked by Open and
    // Close. The three answers below run in turn on the same project, which the first two leave
    // open.
    const std::string question = "Do you wish to save the project \r\nMALL version 01.00.00?";

    // Cancel keeps the program running and the project untouched.
    prompt.ExpectMessage(question, ui::ModalResult::Cancel)
        .Kind(ui::MsgKind::Confirmation)
        .Buttons(ui::MsgButton::YesNoCancel);
    EXPECT_FALSE(logic->CloseQuery());
    EXPECT_TRUE(logic->ProjectOpen());

    // Yes on a converted project runs Save As; cancelled there, the program stays.
    settings.conversionFlag = true;
    prompt.ExpectMessage(question, ui::ModalResult::Yes);
    EXPECT_FALSE(logic->CloseQuery());
    EXPECT_EQ(store.calls.back(), "SaveAs MALL");

    // Yes saves; then the project is closed with its CLOSE row.
    settings.conversionFlag = false;
    prompt.ExpectMessage(question, ui::ModalResult::Yes);
    EXPECT_TRUE(logic->CloseQuery());
    prompt.VerifyDone();
    // The save was the last store call; the close that follows is done by the form itself and
    // leaves no entry here.
    EXPECT_EQ(store.calls.back(), "Save");
    EXPECT_FALSE(logic->ProjectOpen());
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PREVENT.DB", "[Type] = 'CLOSE'"), 1);
}

// No to the save question of Open gives the project up once another version takes its place: a version
// created and never saved goes with its row and its recent entry. An Open abandoned in its dialog keeps it
// open with its changes.
TEST_F(MainFormLogicTest, NoToTheSaveQuestionOfOpenDiscardsANeverSavedVersionOnceAnotherIsOpened) {
    Start();
    OpenProject("NEWPRJ", "01.00.00", /*saved=*/false);
    settings.modified = true;
    prompt.ExpectMessage("Do you wish to save the project NEWPRJ version 01.00.00?", ui::ModalResult::No);
    // The store has no version to pick yet, so this Open counts as abandoned and the answer No has
    // no effect on the project.
    logic->OpenCommand();
    prompt.VerifyDone();
    EXPECT_TRUE(logic->ProjectOpen());
    EXPECT_TRUE(settings.Modified());
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PROJECT.DB"), 1);
    // Positions in the recent list start at 1, so 0 means the entry was not found.
    EXPECT_NE(RecentProjectList(logic->TavIni()).Find("NEWPRJ\\01.00.00"), 0);

    // From here on the store's open calls DiscardDeclinedProject, the step that carries out the
    // earlier No.
    store.picking = logic.get();
    prompt.ExpectMessage("Do you wish to save the project NEWPRJ version 01.00.00?", ui::ModalResult::No);
    logic->OpenCommand();
    prompt.VerifyDone();
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PROJECT.DB"), 0);
    EXPECT_EQ(RecentProjectList(logic->TavIni()).Find("NEWPRJ\\01.00.00"), 0);
    EXPECT_FALSE(logic->ProjectOpen());
    // Neither round recorded a save, so the answer No really skipped it.
    EXPECT_EQ(store.calls, (std::vector<std::string>{"Open 0", "Open 0"}));
}

TEST_F(MainFormLogicTest, NoToTheSaveQuestionOfCloseDiscardsANeverSavedVersionButKeepsASavedOne) {
    Start();
    // No folder exists for this version, so declining the save leaves nothing worth keeping and
    // its row and recent entry go too.
    OpenProject("NEWPRJ", "01.00.00", /*saved=*/false);
    settings.modified = true;
    prompt.ExpectMessage("Do you wish to save the project NEWPRJ version 01.00.00?", ui::ModalResult::No);
    logic->CloseCommand();
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PROJECT.DB"), 0);
    EXPECT_EQ(RecentProjectList(logic->TavIni()).Find("NEWPRJ\\01.00.00"), 0);
    EXPECT_FALSE(logic->ProjectOpen());

    // The same answer with a version folder present: only the unsaved changes are lost, while the
    // row and the recent entry stay.
    OpenProject("MALL", "01.00.00", /*saved=*/true);
    settings.modified = true;
    prompt.ExpectMessage("Do you wish to save the project MALL version 01.00.00?", ui::ModalResult::No);
    logic->CloseCommand();
    prompt.VerifyDone();
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PROJECT.DB"), 1);
    EXPECT_NE(RecentProjectList(logic->TavIni()).Find("MALL\\01.00.00"), 0);
}

TEST_F(MainFormLogicTest, ARecentEntryWhoseVersionIsGoneLeavesTheList) {
    Start();
    // Add puts the newest entry first, so MALL becomes number 1 and GONE number 2, as the caption
    // clicked below shows.
    RecentProjectList recent(logic->TavIni());
    recent.Add("GONE\\01.00.00");
    recent.Add("MALL\\01.00.00");
    // Only MALL gets a row in PROJECT.DB; GONE remains a recent entry without a version behind it.
    ws.AddProject("MALL", "01.00.00");
    prompt.ExpectMessage("Project \"GONE\" v. 01.00.00 was not found.").Kind(ui::MsgKind::Information);
    logic->RecentProjectClick("&2 - GONE v. 01.00.00");
    prompt.VerifyDone();
    EXPECT_EQ(logic->RecentMenuCaptions().front(), "&1 - MALL v. 01.00.00");
    // The list object was made before the click and still sees the removal.
    EXPECT_EQ(recent.Entry(2), "");

    logic->RecentProjectClick("&1 - MALL v. 01.00.00");
    // A recent entry opens with mode 2, where the Open command passes 0. The click on GONE did not
    // reach the store.
    EXPECT_EQ(store.calls, std::vector<std::string>{"Open 2"});
}

TEST_F(MainFormLogicTest, PrinterAndUncompiledReportChecks) {
    Start();
    // No hook supplies a printer count yet, and that is treated as no printer.
    prompt.ExpectMessageContaining("at least one Printer Driver").Kind(ui::MsgKind::Error);
    EXPECT_FALSE(logic->PrinterInstalled());
    logic->SetCoreHooks(
        {.hasUnassignedModuleAddresses = [] { return true; }, .printerCount = [] { return 1; }});
    EXPECT_TRUE(logic->PrinterInstalled());
    // Cleared so that the check after the answer No shows the question itself sets it again.
    logic->SetPrecompileRequired(false);
    prompt.ExpectMessageContaining("Rules Compilation should be performed", ui::ModalResult::No)
        .Kind(ui::MsgKind::Error)
        .Buttons(ui::MsgButton::YesNo);
    EXPECT_FALSE(logic->ConfirmUncompiledReport());
    EXPECT_TRUE(logic->PrecompileRequired());
    // The hook still reports uncompiled rules, so the question is asked again; an earlier answer
    // is not remembered.
    prompt.ExpectMessageContaining("Rules Compilation should be performed", ui::ModalResult::Yes);
    EXPECT_TRUE(logic->ConfirmUncompiledReport());
    prompt.VerifyDone();
}

TEST_F(MainFormLogicTest, ConversionStampAndClearSubdirectories) {
    Start();
    OpenProject("MALL", "01.00.00");
    // A value of 1 stamps the project's row with the current date, and 0 further down sets both
    // date and time back to null.
    logic->SetConversionStamp(1);
    db::Table t("TAV_GLOBAL", "PROJECT.DB");
    t.Open();
    t.First();
    EXPECT_EQ(t.FieldByName("Conversion Date").AsString(), db::TimeStamp::Now().date.ToText());
    t.Close();
    // The table was closed before this call and is opened again afterwards, so the fields are read
    // from the changed row.
    logic->SetConversionStamp(0);
    t.Open();
    t.First();
    EXPECT_TRUE(t.FieldByName("Conversion Date").IsNull());
    EXPECT_TRUE(t.FieldByName("Conversion Time").IsNull());
    t.Close();

    auto dir = ws.inst.Temp() / "clear";
    // Nested one level further, so the removal has to be recursive.
    std::filesystem::create_directories(dir / "A" / "deeper");
    std::filesystem::create_directories(dir / "B");
    { std::ofstream(dir / "keep.txt") << "x"; }
    { std::ofstream(dir / "A" / "gone.txt") << "x"; }
    // Folders go together with their contents, while a file lying directly in the directory stays.
    MainFormLogic::ClearSubdirectories(dir, ws.inst.Root());
    EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "A"));
    EXPECT_FALSE(std::filesystem::exists(dir / "B"));
}

}  // namespace
}  // namespace qor::workspace

/*
 * Checks how project parameters travel from the tables to the form and back, and what a change of
 * market or language does to the rest of the project. Plain conversion functions are tested by
 * value. The fixture tests work on tables: SetUp prepares one parameter row with chosen values and
 * nulls, ProjectParametersModel loads it into form units, the test edits the loaded values and
 * Save writes them. Answers to the questions Save asks have to be queued on the scripted prompt
 * before the call. Results are then read straight from the tables, so they show what was stored
 * and not what the model remembers. Tests that create the shared project data free it again before
 * they end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "WorkspaceFixture.h"
#include "cabinet/Registration.h"
#include "core/CodeVersions.h"
#include "core/ProjectData.h"
#include "core/PseudoTables.h"
#include "core/Subsystems.h"
#include "core/market/MarketDefinition.h"
#include "core/market/MarketReferenceTables.h"
#include "loopdevices/Registration.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ProjectParameterEditing.h"

namespace qor::workspace {
namespace {

// The delay is stored in seconds and shown as hours and minutes: 5400 s is 90 min, so 1:30. The
// limits passed to LimitAcPowerDelay are minutes, so 720 caps 13:00 at 12:00 and a minimum of 90
// lifts 0:20 to 1:30, while 2:05 (125 min) lies between them and passes unchanged.
TEST(ProjectParameterUnits, TableAndFormConvertBothWays) {
    EXPECT_EQ(AcPowerDelayToForm(5400, 12), (HoursMinutes{1, 30}));
    // 13 h is over the 12 h maximum. The hours stop at 12 and the remaining hour stays in the
    // minutes, which gives 12:60 rather than 13:00 or 12:00.
    EXPECT_EQ(AcPowerDelayToForm(13 * 3600, 12), (HoursMinutes{12, 60}));  // held by the hours box
    EXPECT_EQ(AcPowerDelayFromForm({1, 30}, true), 5400);
    // With the delay switched off the form's 1:30 is ignored and 0 is stored.
    EXPECT_EQ(AcPowerDelayFromForm({1, 30}, false), 0);
    EXPECT_EQ(LimitAcPowerDelay({13, 0}, 0, 720, 12), (HoursMinutes{12, 0}));
    EXPECT_EQ(LimitAcPowerDelay({0, 20}, 90, 720, 12), (HoursMinutes{1, 30}));
    EXPECT_EQ(LimitAcPowerDelay({2, 5}, 90, 720, 12), (HoursMinutes{2, 5}));
    EXPECT_EQ(UserTimeoutToForm(125), (MinutesSeconds{2, 5}));
    EXPECT_EQ(UserTimeoutFromForm({2, 5}), 125);
    EXPECT_EQ(UserTimeoutMinimumSeconds(0, 12), 5);
    EXPECT_EQ(UserTimeoutMinimumSeconds(0, 1), 15);
    EXPECT_EQ(UserTimeoutMinimumSeconds(1, 12), 0);
    // A full day stays 24:00:00; the hours do not wrap to 0.
    EXPECT_EQ(SecondsToHms(86400), (HoursMinutesSeconds{24, 0, 0}));
    EXPECT_EQ(HmsToSeconds({1, 2, 3}), 3723);
    // Odd stored values select choice 1 and even ones choice 0. Going back, choice 1 is stored as
    // 3, so a row that held 1 does not get the same number back after a load and save.
    for (auto [value, choice] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, 0}, std::pair{3, 1}})
        EXPECT_EQ(ResponseChoice(value), choice) << value;
    EXPECT_EQ(ResponseValue(1), 3);
    // The stored numbers are not positions in the list: 0, 3 and 4 sit at 0, 1 and 2. 2 shares
    // position 0, and 1 has no position and gives -1.
    for (auto [value, position] :
         {std::pair{0, 0}, std::pair{3, 1}, std::pair{4, 2}, std::pair{1, -1}, std::pair{2, 0}})
        EXPECT_EQ(TimeSourcePosition(value), position) << value;
    EXPECT_EQ(TimeSourceValue(2), 4);
    // Two numbers are packed into one integer, the first times 256 plus the second: 5 * 256 + 10 =
    // 1290.
    EXPECT_EQ(ReminderToForm(5 * 256 + 10), (ReminderTone{5, 10}));
    EXPECT_EQ(ReminderFromForm({5, 10}), 1290);
    EXPECT_EQ(TenthsText(25), "2.5 seconds");
    EXPECT_EQ(ReplacementDisplayModel(5, 2), 1);
    EXPECT_EQ(ReplacementDisplayModel(10, 3), 5);
    EXPECT_EQ(ReplacementDisplayModel(6, 2), 3);
    EXPECT_EQ(ReplacementDisplayModel(12, 3), 2);
}

// Supplies an installation with a loaded work project, a prompt that answers from a script, and
// small helpers that go to the tables without the model.
struct ProjectParameterEditingTest : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    // Refers to prompt, so it has to be declared after it: members are built in this order and
    // destroyed in reverse, and the prompt then outlives its use here.
    ui::ScopedPrompt scoped{prompt};

    // The skeleton project goes into the work directory before the row edit, which needs a
    // parameter row to change. The values chosen here are the starting point that the loading test
    // and the market tests rely on.
    void SetUp() override {
        // The cabinet's writers and the loop devices' removal that a market change reaches through core,
        // installed as the program installs them.
        core::SubsystemRegistry subsystems;
        loopdevices::RegisterLoopDevices(subsystems);
        cabinet::RegisterCabinet(subsystems);
        ws.PutSkeletonInWork();
        // The second number given for Orvane Market, 2, decides which modules it takes in the soft
        // short test below.
        ws.CreateMarkets({{"US Market Local", 1}, {"Orvane Market", 5, 2}, {"Other Text", 2}});
        Row([](db::Table& t) {
            t.FieldByName("Project Name").SetAsString("MALL");
            t.FieldByName("Version Number").SetAsString("01.00.00");
            t.FieldByName("Market Place Name").SetAsString("US Market Local");
            // Left null on purpose: loading has to cope with columns that hold no value.
            for (const char* f : {"FeedbackResponse", "Allow DB Conversion", "VunTestTime", "Degraded Mode"})
                t.FieldByName(f).Clear();
            t.FieldByName("AC Power Fail Delay").SetAsInteger(5400);
            // Three bytes, fewer than the seven key settings of the form, so loading has to supply
            // the rest.
            t.FieldByName("KeyPressures").SetAsBytes({2, 4, 1});
            // 0 stands for no timeout stored, which makes loading take the market's start value.
            t.FieldByName("User Timeout Period").SetAsInteger(0);
        });
    }
    static void Row(const std::function<void(db::Table&)>& edit) {
        test::WorkspaceInstallation::EditParameterRow(edit);
    }
    // Opens the table anew on each call and reads its first row, so a check sees what has been
    // posted at that moment.
    static db::Value Column(const char* field) {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        return t.FieldByName(field).AsValue();
    }
    // One row appended to a table, its fields as given.
    static void Append(const char* alias, const char* table, const std::map<std::string, db::Value>& values) {
        // Fields that are not in the map are left as Append made them. The map is sorted, so the
        // fields are set in alphabetical order, not in the order the caller wrote them.
        db::Table t(alias, table);
        t.Open();
        t.Append();
        for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
        t.Post();
    }
    // Returns the first column of the first row as an integer. That is usually a COUNT(*), but the
    // port test also uses it to read a plain field of a table with a single row.
    static std::int64_t Count(const std::string& sql) {
        db::Query q("TAV_WORK", sql);
        q.Open();
        return q.Fields(0).AsInteger();
    }
};

TEST_F(ProjectParameterEditingTest, LoadingFillsTheNullColumnsAndShowsFormUnits) {
    ProjectParametersModel model;
    auto v = model.Load();
    // Nothing has been saved yet, so these values show that Load itself writes the defaults into
    // the null columns of the table. Reading v alone would not reveal that.
    EXPECT_EQ(Column("FeedbackResponse").AsInteger(), 10);
    EXPECT_TRUE(Column("Allow DB Conversion").AsBool());
    EXPECT_EQ(Column("VunTestTime").AsInteger(), 60);
    EXPECT_EQ(v.acPowerDelay, (HoursMinutes{1, 30}));
    EXPECT_TRUE(v.acPowerDelayEnabled);
    EXPECT_TRUE(v.standaloneMode);  // a null "Degraded Mode" shows ticked
    // The three stored bytes 2, 4, 1 come first and the missing four settings are filled with 0.
    EXPECT_EQ(v.keyFunctions, (core::KeySettings{2, 4, 1, 0, 0, 0, 0}));
    EXPECT_EQ(v.userTimeout, (MinutesSeconds{5, 0}));  // none stored: the market's start value
    EXPECT_EQ(v.marketName, "US Market Local");
}

// Each value is checked twice: first as the raw column, which fixes the stored format, then
// through a second model, which proves that loading reverses it. Checking only the round trip
// would miss an error made the same way in both directions.
TEST_F(ProjectParameterEditingTest, SavedValuesReadBackInTheirUnits) {
    ProjectParametersModel model;
    auto v = model.Load();
    v.userLabel1 = "NORTH WING";
    v.description = "Two buildings";
    v.acPowerDelay = {2, 15};
    v.userTimeout = {1, 20};
    v.troubleResound = {12, 30, 5};
    v.ignoreTime = {0, 1, 30};
    v.reminder = {7, 3};
    v.alarmSilenceChoice = 1;
    v.timeSourcePosition = 2;
    v.dataRiserClassA = true;
    v.allowDisables = false;
    v.keyAccessLevels = {1, 2, 3, 4, 0, 0, 0};
    ASSERT_TRUE(model.Save(v));
    prompt.VerifyDone();
    // 2:15 becomes 8100 seconds. In the same way 1:20 becomes 80 and 12:30:05 becomes 45005.
    EXPECT_EQ(Column("AC Power Fail Delay").AsInteger(), 2 * 3600 + 15 * 60);
    EXPECT_EQ(Column("User Timeout Period").AsInteger(), 80);
    EXPECT_EQ(Column("Buzzer Reminder Timer").AsInteger(), 12 * 3600 + 30 * 60 + 5);
    // 7 * 256 + 3 = 1795, the packed form that ReminderFromForm gives.
    EXPECT_EQ(Column("Buzzer Reminder Def").AsInteger(), 7 * 256 + 3);
    // Choice 1 is stored as 3 and, in the next line, position 2 as 4: the columns hold the values
    // of ResponseValue and TimeSourceValue, not the form's indexes.
    EXPECT_EQ(Column("Alarm Silence Response").AsInteger(), 3);
    EXPECT_EQ(Column("SystemTimeSource").AsInteger(), 4);
    EXPECT_EQ(Column("Communications Class").AsText(), "A");
    // The mask looks at one bit, so the other options kept in the same number do not affect the
    // check.
    EXPECT_EQ(Column("OtherOptions").AsInteger() & 2, 2);

    // A fresh model has no values from the save above, so what it returns comes from the tables.
    ProjectParametersModel again;
    auto back = again.Load();
    EXPECT_EQ(back.userLabel1, "NORTH WING");
    EXPECT_EQ(back.description, "Two buildings");
    EXPECT_EQ(back.acPowerDelay, (HoursMinutes{2, 15}));
    EXPECT_EQ(back.userTimeout, (MinutesSeconds{1, 20}));
    EXPECT_EQ(back.troubleResound, (HoursMinutesSeconds{12, 30, 5}));
    EXPECT_EQ(back.ignoreTime, (HoursMinutesSeconds{0, 1, 30}));
    EXPECT_EQ(back.reminder, (ReminderTone{7, 3}));
    EXPECT_EQ(back.keyAccessLevels, (core::KeySettings{1, 2, 3, 4, 0, 0, 0}));
    EXPECT_FALSE(back.allowDisables);
}

// The changed description serves as a probe: it needs no question of its own, so finding it in the
// table would mean that a refused Save had written part of the values.
TEST_F(ProjectParameterEditingTest, RefusedConfirmationsWriteNothing) {
    ProjectParametersModel model;
    auto v = model.Load();
    v.description = "changed";
    v.primaryLGID = 1036;
    prompt
        .ExpectMessageContaining("Are you sure that you want to change the Primary Language?",
                                 ui::ModalResult::No)
        .Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(model.Save(v));

    // Back to the language that raises no question, so that the missing secondary language is the
    // one thing left for Save to stop at.
    v.primaryLGID = 1033;
    v.bilingual = true;
    v.secondaryLGID = 0;
    prompt.ExpectMessage(
        "A Secondary language has not been selected!\r\nSelect a Secondary language or uncheck the Secondary "
        "language box.");
    EXPECT_FALSE(model.Save(v));
    prompt.VerifyDone();
    // Null and empty text both count as unwritten; the test does not depend on which of them the
    // skeleton row holds.
    EXPECT_TRUE(Column("Description").IsNull() || Column("Description").AsText().empty());
}

TEST_F(ProjectParameterEditingTest, StandaloneModeOffAsksEveryTimeAndCancelKeepsItOn) {
    ProjectParametersModel model;
    auto v = model.Load();
    v.standaloneMode = false;
    prompt.ExpectMessageContaining("You have chosen to disable the Standalone Mode", ui::ModalResult::Cancel)
        .Buttons(ui::MsgButton::OKCancel);
    // Cancel refuses this one setting and not the whole save: Save still returns true and stores
    // the mode as on. A No to the language or market question, in contrast, makes Save return
    // false.
    ASSERT_TRUE(model.Save(v));
    EXPECT_TRUE(Column("Degraded Mode").AsBool());
    // Switched off once more on the same model, to show that the earlier answer is not remembered:
    // the question comes again and OK now stores the mode as off.
    v.standaloneMode = false;
    prompt.ExpectMessageContaining("You have chosen to disable the Standalone Mode", ui::ModalResult::OK);
    ASSERT_TRUE(model.Save(v));
    prompt.VerifyDone();
    EXPECT_FALSE(Column("Degraded Mode").AsBool());
}

TEST_F(ProjectParameterEditingTest, AMarketChangeReplacesDisplayModelsOnlyAfterConfirmation) {
    {
        // The large display takes two rows, its module in DOV.DB and its object at device address
        // 0 of the same slot. A market change has to alter both, or the two tables would disagree
        // about the model. The block ends the lifetime of both table objects before the model
        // runs.
        db::Table dov("TAV_WORK", "DOV.DB");
        dov.Open();
        dov.Append();
        dov.FieldByName("Cabinet Number").SetAsInteger(1);
        dov.FieldByName("Slot Position").SetAsInteger(1);
        dov.FieldByName("Function Flag").SetAsString("A");
        dov.FieldByName("DOV Type").SetAsString("Q-LCDXL");
        dov.Post();
        db::Table obj("TAV_WORK", "OBJECT.DB");
        obj.Open();
        obj.Append();
        obj.FieldByName("Cabinet Number").SetAsInteger(1);
        obj.FieldByName("Slot Position").SetAsInteger(1);
        obj.FieldByName("Device Address").SetAsInteger(0);
        obj.FieldByName("Function Flag").SetAsString("A");
        obj.FieldByName("Tav Index").SetAsInteger(179);
        obj.FieldByName("CCU Index").SetAsInteger(127);
        obj.Post();
    }
    // The new market's definition (all bins 0) and two group memberships of one device.
    {
        db::Table m("TAV_GLOBAL", "MARKET.DB");
        m.Open();
        ASSERT_TRUE(m.Locate("Market Place Name", {db::Value(std::string("Orvane Market"))}));
        m.Edit();
        // Directory and File Name in the market's row lead to its definition file, so they have to
        // match the path built below.
        m.FieldByName("Directory").SetAsString("ORV");
        m.FieldByName("File Name").SetAsString("orv.def");
        m.Post();
        // The path also depends on the CPU data version of the work project. It is asked for here
        // instead of written out, so the file lies where the same function will look for it.
        const auto file = core::MarketDefinitionFile(ws.inst.Root(), "ORV",
                                                     core::GetCpuDataVersion(2, "TAV_WORK"), "orv.def");
        // An output stream does not create missing directories; without this the file would
        // silently not be written.
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the model needs it.
        std::ofstream(file, std::ios::binary) << std::string(1024, '\0');
        db::Table members("TAV_WORK", "LOGICDEV.DB");
        members.Open();
        // Both rows describe the same device, cabinet 1, slot 3, address 7, and start with queue
        // 5. They differ in Group DOV alone, so a different result for 23 and 24 can come only
        // from the kind of group.
        for (int dov : {23, 24}) {
            members.Append();
            members.FieldByName("Cabinet Number").SetAsInteger(1);
            members.FieldByName("Slot Position").SetAsInteger(3);
            members.FieldByName("Device Address").SetAsInteger(7);
            members.FieldByName("Function Flag").SetAsString("L");
            members.FieldByName("Group DOV").SetAsInteger(dov);
            members.FieldByName("Group Address").SetAsInteger(1);
            members.FieldByName("Queue Type").SetAsBytes({5});
            members.Post();
        }
    }
    ProjectParametersModel model;
    auto v = model.Load();
    v.marketName = "Orvane Market";
    // Both consequences are listed because the project holds a Q-LCDXL. The failing market change
    // further down has none, and its question leaves out the display line.
    const std::string question =
        "Changing the Market Place may cause one or more of the following changes:\r\n\r\n* Existing "
        "Q-LCDXLs will "
        "be replaced with Q-LCDs\r\n* Non-Alarm Logic group devices will be set to default Queues\r\n\r\nAre "
        "you "
        "sure that you want to change the Market Place?";
    prompt.ExpectMessage(question, ui::ModalResult::No)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::YesNo);
    // After No the market name and the object with index 179 are both as before, so the question
    // comes before any replacement.
    EXPECT_FALSE(model.Save(v));
    EXPECT_EQ(Column("Market Place Name").AsText(), "US Market Local");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 179"), 1);

    prompt.ExpectMessage(question, ui::ModalResult::Yes);
    ASSERT_TRUE(model.Save(v));
    prompt.VerifyDone();
    EXPECT_EQ(Column("Market Place Name").AsText(), "Orvane Market");
    // The object's Tav Index goes from 179 to 65 and its CCU Index stays 127. The module row has
    // to carry the same 65 in Param 1.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Tav Index\" = 65 AND \"CCU Index\" = 127"),
              1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"DOV.DB\" WHERE \"DOV Type\" = 'Q-LCD' AND \"Param 1\" = 65"), 1);
    {
        db::Table members("TAV_WORK", "LOGICDEV.DB");
        members.Open();
        // Keyed by group, so the order of the rows does not matter. A missing row would give empty
        // bytes, which match neither expected value, and the check would fail.
        std::map<std::int64_t, db::Bytes> queues;
        for (members.First(); !members.Eof(); members.Next())
            queues[members.FieldByName("Group DOV").AsInteger()] =
                members.FieldByName("Queue Type").AsBytes();
        EXPECT_EQ(queues[23], db::Bytes{5});  // a partition keeps its class
        EXPECT_EQ(queues[24], db::Bytes{0});  // the device's queue in the new market
    }

    // Without the market restrictions a market is saved as it is, asked nothing.
    v.marketName = "Other Text";
    // No answer is queued for this save, since none should be asked for.
    v.enforceMarketRestrictions = false;
    ASSERT_TRUE(model.Save(v));
    EXPECT_EQ(Column("Market Place Name").AsText(), "Other Text");
}

TEST_F(ProjectParameterEditingTest, AMarketChangeThatFailsKeepsTheOldMarketName) {
    // A damaged sensor table: the removal of the old market's sensors fails half way.
    const auto sensors = db::Session::Default().ResolveTablePath("TAV_WORK", "SENSOR.DB");
    // Releases the files the session keeps open while idle, so the table can be deleted and
    // created again under the same name with different fields.
    db::Session::Default().ReleaseIdleFiles();
    std::filesystem::remove(sensors);
    db::CreateTable(sensors, db::MakeTable("SENSOR.DB", {db::Short("Something Else")}, {}));
    {
        db::Table t("TAV_WORK", "SENSOR.DB");
        t.Open();
        t.Append();
        t.FieldByName("Something Else").SetAsInteger(1);
        t.Post();
    }
    ProjectParametersModel model;
    auto v = model.Load();
    v.marketName = "Orvane Market";
    prompt
        .ExpectMessage(
            "Changing the Market Place may cause one or more of the following changes:\r\n\r\n* Non-Alarm "
            "Logic group devices will be set to default Queues\r\n\r\nAre you sure that you want to change "
            "the Market Place?",
            ui::ModalResult::Yes)
        .Kind(ui::MsgKind::Warning);
    // The error leaves Save as an exception and does not become a false result. The market name
    // must not reach the table unless the whole change succeeds; otherwise the project would name
    // a market whose changes were only partly made.
    EXPECT_THROW(model.Save(v), std::exception);
    prompt.VerifyDone();
    EXPECT_EQ(Column("Market Place Name").AsText(), "US Market Local");
}

// A larger display module replaced by a smaller one leaves its other slots as empty modules, but only
// from the rail's first module slot on; the ports lose their control centre, and without the market
// option no cabinet port keeps filter bit 11.
TEST_F(ProjectParameterEditingTest, AMarketChangeFreesTheSlotsAndResetsThePorts) {
    // The two tables are created from the definitions core registers, each in the directory that
    // its alias is used for below: FirstSlot.DB as global data, ECP.DB in the work project.
    db::TableRegistry pseudo;
    core::RegisterPseudoPointTables(pseudo);
    for (const auto& table : pseudo.Entries()) {
        if (table.def.name == "FirstSlot.DB") db::CreateTable(ws.inst.Root() / "GLOBAL", table.def, false);
        if (table.def.name == "ECP.DB") db::CreateTable(ws.inst.Work(), table.def, false);
    }
    using V = db::Value;
    // The large display fills 4 slots and its replacement 1, so a display in slot 1 gives up slots
    // 2 to 4.
    Append("TAV_GLOBAL", "DOVTYPE.DB",
           {{"DOV Type", V(std::string("Q-LCDXL"))},
            {"Function Flag", V(std::string("A"))},
            {"Number of Slots", V(std::int64_t{4})}});
    Append("TAV_GLOBAL", "DOVTYPE.DB",
           {{"DOV Type", V(std::string("Q-LCD"))},
            {"Function Flag", V(std::string("A"))},
            {"Number of Slots", V(std::int64_t{1})},
            {"DOVSlotProfile", V(std::int64_t{2})}});
    // Ties rail type R-TALL and slot profile 2, the profile of the Q-LCD, to first module slot 3.
    // Of the freed slots 2, 3 and 4, slot 2 lies before it and gets no empty module, so 3 and 4
    // are expected.
    Append("TAV_GLOBAL", "FirstSlot.DB",
           {{"RailType", V(std::string("R-TALL"))},
            {"DOVSlotProfile", V(std::int64_t{2})},
            {"FirstSlotNo", V(std::int64_t{3})}});
    // Bit 11 is worth 2048. Port 1 holds it together with 5 and must keep the 5; port 2 holds
    // nothing else and must end at 0.
    Append("TAV_WORK", "CABINET.DB",
           {{"Cabinet Number", V(std::int64_t{1})},
            {"Rail1 Type", V(std::string("R-TALL"))},
            {"Port 1 Filter", V(std::int64_t{2048 + 5})},
            {"Port 2 Filter", V(std::int64_t{2048})}});
    Append("TAV_WORK", "ECP.DB", {{"Cabinet Number", V(std::int64_t{1})}, {"Control Center", V(true)}});
    Append("TAV_WORK", "DOV.DB",
           {{"Cabinet Number", V(std::int64_t{1})},
            {"Slot Position", V(std::int64_t{1})},
            {"Function Flag", V(std::string("A"))},
            {"DOV Type", V(std::string("Q-LCDXL"))}});
    Append("TAV_WORK", "OBJECT.DB",
           {{"Cabinet Number", V(std::int64_t{1})},
            {"Slot Position", V(std::int64_t{1})},
            {"Device Address", V(std::int64_t{0})},
            {"Function Flag", V(std::string("A"))},
            {"Tav Index", V(std::int64_t{179})},
            {"CCU Index", V(std::int64_t{127})}});
    // The project data is shared by the whole program, so this setting would reach later tests if
    // it were not freed.
    core::CreateProjectData().MarketOption = false;

    ProjectParametersModel model;
    auto v = model.Load();
    v.marketName = "Orvane Market";
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ui::ModalResult::Yes);
    // The result is kept and the project data freed before it is checked: ASSERT_TRUE leaves the
    // test at once on failure, and the shared data would then stay behind.
    const bool saved = model.Save(v);
    core::FreeProjectData();
    ASSERT_TRUE(saved);
    prompt.VerifyDone();
    std::vector<std::int64_t> emptySlots;
    {
        // Sorted by its first column, so the slots can be compared with a list in fixed order.
        db::Query q("TAV_WORK",
                    "SELECT \"Slot Position\" FROM \"DOV.DB\" WHERE \"DOV Type\" = 'None' ORDER BY 1");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) emptySlots.push_back(q.Fields(0).AsInteger());
    }
    EXPECT_EQ(emptySlots, (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"ECP.DB\" WHERE \"Control Center\" = 1"), 0);
    EXPECT_EQ(Count("SELECT \"Port 1 Filter\" FROM \"CABINET.DB\""), 5);
    EXPECT_EQ(Count("SELECT \"Port 2 Filter\" FROM \"CABINET.DB\""), 0);
}

// A market that does not allow soft shorts takes the setting from every Velsor module the new market keeps;
// a module the new market does not take leaves with its rows.
TEST_F(ProjectParameterEditingTest, AMarketWithoutSoftShortsClearsItFromTheModulesItKeeps) {
    // Sets the flag for all markets in one statement: the comparison is true for US Market Local
    // and false for the others, so Orvane Market does not allow soft shorts.
    db::ExecBound("TAV_GLOBAL",
                  "UPDATE \"MARKET.DB\" SET \"Allow Soft Short\" = (\"Market Place Name\" = ?1)",
                  {std::string("US Market Local")});
    using V = db::Value;
    // Orvane Market's device bit is 2: KEPT is sold there, GONE only in the old market.
    Append("TAV_GLOBAL", "MODTYPE.DB",
           {{"Model", V(std::string("KEPT"))},
            {"Velsor", V(std::string("Y"))},
            {"Market Key", V(std::int64_t{3})}});
    Append("TAV_GLOBAL", "MODTYPE.DB",
           {{"Model", V(std::string("GONE"))},
            {"Velsor", V(std::string("Y"))},
            {"Market Key", V(std::int64_t{1})}});
    // Both modules start with the setting on, so a cleared flag afterwards is the work of the
    // market change.
    for (const auto& [address, model] : {std::pair{1, "KEPT"}, std::pair{2, "GONE"}})
        Append("TAV_WORK", "MODULE.DB",
               {{"Cabinet Number", V(std::int64_t{1})},
                {"Slot Position", V(std::int64_t{3})},
                {"Device Address", V(std::int64_t{address})},
                {"Function Flag", V(std::string("L"))},
                {"Model", V(std::string(model))},
                {"Soft Short", V(true)}});

    ProjectParametersModel model;
    auto v = model.Load();
    v.marketName = "Orvane Market";
    prompt.ExpectMessageContaining("Are you sure that you want to change the Market Place?",
                                   ui::ModalResult::Yes);
    ASSERT_TRUE(model.Save(v));
    prompt.VerifyDone();
    // One row left and that row being KEPT with the flag off covers both rules: GONE was removed,
    // and KEPT was changed rather than deleted.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MODULE.DB\""), 1);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"MODULE.DB\" WHERE \"Model\" = 'KEPT' AND \"Soft Short\" = 0"), 1);
}

// The language lists: the market's languages in their sort order, and as partners only the languages of
// the primary's code page, English (USA) going with any.
TEST_F(ProjectParameterEditingTest, LanguagesFollowTheMarketAndTheCodePage) {
    db::TableRegistry reference;
    core::RegisterMarketReferenceTables(reference);
    for (const auto& table : reference.Entries()) {
        if (table.def.name == "FONT.DB") {
            auto def = table.def;  // as the library ships it (its market key included), with a sort order
            def.fields.push_back(db::FieldDef{"Sort Order", db::FieldType::Short});
            db::CreateTable(ws.inst.Root() / "GLOBAL", def, false);
        }
        if (table.def.name == "LANGINFO.DB") db::CreateTable(ws.inst.Mls(), table.def, false);
    }
    // One language is spread over two tables joined by LGID: the font table has its sort order,
    // market key and direction, the language table its name and code page.
    struct Language {
        int id;
        const char* name;
        int codePage, sortOrder, marketKey;
        bool biDi;
    };
    // The sort order differs from the order of the ids, Hebrew (2) coming before French (3), so a
    // list sorted by id would fail. Market keys are bits again: 3 belongs to markets 1 and 2,
    // French to market 1 and Russian to market 2.
    for (const Language& l : std::initializer_list<Language>{{1033, "English (USA)", 1252, 1, 3, false},
                                                             {1036, "French", 1252, 3, 1, false},
                                                             {1037, "Hebrew", 1255, 2, 3, true},
                                                             {1049, "Russian", 1251, 4, 2, false}}) {
        db::Table fonts("TAV_GLOBAL", "FONT.DB");
        fonts.Open();
        fonts.Append();
        fonts.FieldByName("LGID").SetAsInteger(l.id);
        fonts.FieldByName("Font Name").SetAsString("Arial");
        fonts.FieldByName("Sort Order").SetAsInteger(l.sortOrder);
        fonts.FieldByName("Market Key").SetAsInteger(l.marketKey);
        fonts.FieldByName("BiDi").SetAsBoolean(l.biDi);
        fonts.Post();
        db::Table info("TAV_MLS", "LANGINFO.DB");
        info.Open();
        info.Append();
        info.FieldByName("LGID").SetAsInteger(l.id);
        info.FieldByName("LanguageName").SetAsString(l.name);
        info.FieldByName("CodePage").SetAsInteger(l.codePage);
        info.Post();
    }
    // Keeps the order of the list, so the comparisons below check sorting as well as membership.
    auto ids = [](const std::vector<LanguageChoice>& list) {
        std::vector<int> out;
        for (const auto& l : list) out.push_back(l.languageId);
        return out;
    };
    const auto market1 = PrimaryLanguageChoices(1);
    EXPECT_EQ(ids(market1), (std::vector<int>{1033, 1037, 1036}));
    EXPECT_EQ(ids(PrimaryLanguageChoices(2)), (std::vector<int>{1033, 1037, 1049}));
    struct Case {
        int primary;
        std::vector<int> partners;
    };
    // English (USA) goes with any primary language, but as a primary language takes only one of its own
    // code page: the panel draws both with the primary one's font.
    for (const Case& c : std::initializer_list<Case>{{1033, {1036}}, {1036, {1033}}, {1037, {1033}}}) {
        const auto primary = std::find_if(market1.begin(), market1.end(),
                                          [&](const LanguageChoice& l) { return l.languageId == c.primary; });
        // Stops the test before the iterator is dereferenced; the end of the list refers to no
        // element.
        ASSERT_NE(primary, market1.end());
        EXPECT_EQ(ids(SecondaryLanguageChoices(market1, *primary)), c.partners) << c.primary;
    }
    // Without English (USA) a language of its own code page has no partner.
    const std::vector<LanguageChoice> noEnglish(market1.begin() + 1, market1.end());
    EXPECT_TRUE(SecondaryLanguageChoices(noEnglish, noEnglish[0]).empty());

    core::TProjectData& data = core::CreateProjectData();
    // The second argument picks the primary or the secondary language and the third says whether
    // the project is bilingual. Here Hebrew becomes primary and French secondary.
    ApplyProjectLanguage(&market1[1], true, true);
    ApplyProjectLanguage(&market1[2], false, true);
    EXPECT_EQ(data.PrimaryLanguage.LGID, 1037);
    EXPECT_TRUE(data.PrimaryLanguage.BiDi);
    EXPECT_EQ(data.SecondaryLanguage.Name, "French");
    // With bilingual off, the language passed in is not used: the secondary one is reset to id 0.
    ApplyProjectLanguage(&market1[2], false, false);
    EXPECT_EQ(data.SecondaryLanguage.LGID, 0);
    EXPECT_FALSE(data.Bilingual);
    // Has to come after the last check, because data refers to the object that is freed here.
    core::FreeProjectData();
}

TEST(ProjectParameterKeys, FunctionListsAndTheResetMinimumFollowTheMarket) {
    EXPECT_EQ(KeyFunctionEntries(2, 10), (std::vector<std::string>{"Disable"}));
    EXPECT_EQ(KeyFunctionEntries(1, 10).at(1), "Reset");
    EXPECT_EQ(KeyFunctionEntries(2, 1).at(2), "Alarm Silence");
    EXPECT_EQ(KeyFunctionNumber("Drill"), 4);
    EXPECT_EQ(KeyFunctionNumber("Disable"), 0);
    // The minimum of 1 needs both the Reset function and the European market, whose name is
    // matched regardless of case. Either one alone gives 0.
    EXPECT_EQ(KeyAccessMinimum("Reset", "european"), 1);
    EXPECT_EQ(KeyAccessMinimum("Drill", "European"), 0);
    EXPECT_EQ(KeyAccessMinimum("Reset", "US Market Local"), 0);
}

// An address is the cabinet number times 100 plus the port number: cabinet 1, port 2 is 102, and
// cabinet 2, port 2 is 202. Port type 0 is no gateway, so two cabinets give three entries and not
// four.
TEST_F(ProjectParameterEditingTest, GatewayPortsNameTheCabinetAndTheirAddress) {
    auto cabinet = [](int number, const char* label, int port1, int port2) {
        db::Table t("TAV_WORK", "CABINET.DB");
        t.Open();
        t.Append();
        t.FieldByName("Cabinet Number").SetAsInteger(number);
        t.FieldByName("Cabinet Label").SetAsString(label);
        t.FieldByName("Port 1 Type").SetAsInteger(port1);
        t.FieldByName("Port 2 Type").SetAsInteger(port2);
        t.Post();
    };
    cabinet(1, "LOBBY", 0, 4);
    // The label holds a quote and words of SQL, and has to survive as plain text when an entry is
    // built and when it is looked up again.
    cabinet(2, "NORTH' OR 1=1", 7, 11);
    auto ports = GatewayPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].entry, "LOBBY - Port 2 - Gateway");
    EXPECT_EQ(ports[0].address, 102);
    EXPECT_EQ(ports[1].entry, "NORTH' OR 1=1 - Port 1 - Gateway Type II ");
    EXPECT_EQ(ports[2].address, 202);
    // Entry and address have to translate into each other exactly, including the trailing space
    // after "Gateway Type II ", since the entry text itself is what gets looked up.
    for (const auto& p : ports) {
        EXPECT_EQ(GatewayAddressOf(p.entry), p.address) << p.entry;
        EXPECT_EQ(GatewayEntryOf(p.address), p.entry);
    }
    // An entry that matches no port gives address 0, and 901, port 1 of a cabinet 9 that does not
    // exist, gives an empty entry. Neither case throws.
    EXPECT_EQ(GatewayAddressOf("GONE - Port 1 - Gateway"), 0);
    EXPECT_EQ(GatewayEntryOf(901), "");
}

}  // namespace
}  // namespace qor::workspace

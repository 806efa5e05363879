// The conversion steps from the oldest project layout to the current one: a project of 00.06.01 taken
// through every step with its rows checked where a step changes them, projects of 01.40.00, 03.00.00 and
// 03.50.00 converted to the current version, a step whose restructure fails (the version stays, the
// tables are put back) run again once the cause is gone, and the location-message parsing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/CoreTables.h"
#include "core/HelperLibraryBinding.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"
#include "workspace/ConversionRoutines.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectConversion.h"
#include "workspace/WorkspaceTables.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using db::Alpha;
using db::FieldDef;
using db::Logical;
using db::Long;
using db::MakeField;
using db::MakeTable;
using db::Memo;
using db::Short;
using db::Value;
using Row = std::vector<std::pair<std::string, Value>>;

// The tables of other subsystems that the steps add or restructure, as stand-ins with the fields the steps
// touch (the workspace's tests cannot reach those subsystems' registrations).
void RegisterStandIns(db::TableRegistry& r) {
    const auto sk = db::TableHome::Skeleton;
    r.Add(sk, MakeTable("SOUNDMSG.DB",
                        {Short("Cabinet Number"), Short("Slot Position"), Short("Message Number"),
                         Alpha("Message Label", 40)},
                        {"Cabinet Number", "Slot Position", "Message Number"}));
    r.Add(sk, MakeTable("FIREPHON.DB",
                        {Short("Cabinet Number"), Short("Slot Position"), Short("Firephone Class")},
                        {"Cabinet Number", "Slot Position"}));
    for (const char* t : {"RO_DEV.DB", "RO_PATRN.DB", "RULE_IN.DB"})
        r.Add(sk, MakeTable(t, {Long("Rule Number"), Short("Cabinet Number")}, {"Rule Number"}));
    for (const char* t : {"ZONE.DB", "TEXT.DB", "PARTITION.DB"})
        r.Add(sk, MakeTable(t, {Short("Group Address"), Memo("Description")}, {"Group Address"}));
    for (const char* t : {"MC_ACCOUNT.DB", "MC_ACCT_TAP_DTL.DB", "MC_DEF_MSG.DB", "MC_CO_ACCT.DB",
                          "MC_RECEIVER.DB", "TAV_COMPANY.DB"})
        r.Add(sk, MakeTable(t, {Long("DOV_SEQ_NO"), Long("SEQ_NO")}, {"DOV_SEQ_NO", "SEQ_NO"}));
    r.Add(sk, MakeTable("MC_DOV_SEQ.DB", {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO")},
                        {"CABINET_NO", "SLOT_NO"}));
    r.Add(sk,
          MakeTable("MC_OPTIONS.DB",
                    {Long("DOV_SEQ_NO"), Logical("PSTN_1_FORCE_DIAL"), Logical("PSTN_2_FORCE_DIAL"),
                     Short("CUT_MON_WAIT_SECS"), Short("FORCE_DIAL_DELAY"), Logical("IGNORE_MONITOR_EVENTS")},
                    {"DOV_SEQ_NO"}));
    r.Add(sk, MakeTable("TAV_COMPANY_PARLON.DB", {Long("COMPANY_INDEX_NO"), Long("MC_DOV_SEQ_NO")},
                        {"COMPANY_INDEX_NO", "MC_DOV_SEQ_NO"}));
}

db::TableRegistry StepsRegistry() {
    db::TableRegistry r;
    core::RegisterCoreTables(r);
    RegisterWorkspaceTables(r);
    RegisterStandIns(r);
    return r;
}

struct ConversionStepsTest : ::testing::Test {
    db::TableRegistry registry = StepsRegistry();
    qor::test::TempDir data;
    std::unique_ptr<qor::test::TestInstallation> inst;
    ConversionRoutineRegistry routines;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    fsys::path work;

    ConversionStepsTest() {
        fsys::create_directories(data / "GLOBAL");
        for (const char* f : {"Convert.DB.csv", "ConvertModels.DB.csv", "MVERSION.DB.csv", "Pseudo.DB.csv"})
            fsys::copy_file(qor::test::DataSourceDir() / "GLOBAL" / f, data / "GLOBAL" / f);
        inst = std::make_unique<qor::test::TestInstallation>(registry, data.Path());
        work = inst->Work();
        RegisterConversionRoutines(routines);
    }

    // A table of an older layout in the work directory.
    void Old(const std::string& name, std::vector<FieldDef> fields, std::vector<std::string> key) {
        db::CreateTable(work, MakeTable(name, std::move(fields), std::move(key)), true);
    }
    // A table of the current layout.
    void Current(const std::string& name) { db::CopyTable(inst->Skeleton() / name, work / name); }

    static void Add(const std::string& table, const Row& row) {
        db::Table t("TAV_WORK", table);
        t.Open();
        t.Append();
        for (const auto& [f, v] : row) t.FieldByName(f).SetValue(v);
        t.Post();
    }

    static std::vector<std::string> Rows(const std::string& sql, const std::vector<Value>& params = {}) {
        db::Query q("TAV_WORK", sql);
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        q.Open();
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields(i).AsString();
            rows.push_back(row);
        }
        return rows;
    }
    static std::string One(const std::string& sql, const std::vector<Value>& params = {}) {
        auto r = Rows(sql, params);
        return r.empty() ? "<none>" : r[0];
    }

    static helper::MsgStringList Message(int cab, int slot, int address) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        t.SetIndexFieldNames("Cabinet Number;Slot Position;Device Address;Function Flag");
        helper::MsgStringList list;
        if (t.FindKey({cab, slot, address, "L"})) core::LoadQTavMsgStringList(list, t, "Message");
        return list;
    }

    ConversionOutcome Convert(const std::string& target, int edition = 0) {
        OpenEnvironment env;
        env.appDirectory = inst->Root();
        env.workDirectory = work;
        env.projectName = "PLANT";
        env.projectVersion = "01.00.00";
        env.targetVersion = target;
        env.editionNumber = edition;
        return RunProjectConversion(env, db::Session::Default(), routines);
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // --- the project of 00.06.01 -------------------------------------------------------------------

    void OldestProject() {
        db::Table font("TAV_GLOBAL", "FONT.DB");
        font.Open();
        font.Append();
        font.FieldByName("LGID").SetAsInteger(3084);
        font.FieldByName("Font Name").SetAsString("Tahoma");
        font.FieldByName("Font Size").SetAsInteger(9);
        font.Post();
        font.Close();
        Old("PV_PROJ.DB",
            {Alpha("Project Name", 8), Alpha("Version Number", 8), Alpha("DB Version Number", 8),
             Short("Panel Panel Baud"), Alpha("Market Place Name", 40), Alpha("Language Primary", 40),
             Logical("Bilingual"), Long("Buzzer Reminder Def"), Logical("Network Download")},
            {"Project Name", "Version Number"});
        Add("PV_PROJ.DB", {{"Project Name", "PLANT"},
                           {"Version Number", "01.00.00"},
                           {"DB Version Number", "00.06.01"},
                           {"Panel Panel Baud", 2},
                           {"Market Place Name", "european"},
                           {"Language Primary", "French Canadien"},
                           {"Buzzer Reminder Def", 7},
                           {"Network Download", true}});
        Old("CABINET.DB",
            {Short("Cabinet Number"), Alpha("Cabinet Label", 21), Alpha("Rail1 Type", 13),
             Alpha("Rail2 Type", 13), Alpha("Rail3 Type", 13), Short("Port 1 Type"), Short("Port 2 Type"),
             Short("Port 1 Filter"), Short("Port 2 Filter"), Short("Display Filters"),
             Short("Net State Index")},
            {"Cabinet Number"});
        Add("CABINET.DB", {{"Cabinet Number", 1},
                           {"Cabinet Label", "Main"},
                           {"Rail2 Type", "Q-RAIL"},
                           {"Port 1 Type", 1},
                           {"Port 2 Type", 4},
                           {"Port 1 Filter", 0x10},
                           {"Port 2 Filter", 5},
                           {"Display Filters", 0x11}});
        Old("OBJECT.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
             Alpha("Function Flag", 1), Short("DOV Address"), Short("CCU Index"), Short("Tav Index"),
             Alpha("Label Text", 40), Logical("Label Edit"), Memo("Message"), Short("Routing Index"),
             Short("Alt Routing Index")},
            {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "DOV Address"});
        auto object = [&](int cab, int slot, int address, const char* flag, int tav, const std::string& label,
                          Value message = Value(), Value routing = Value()) {
            Add("OBJECT.DB", {{"Cabinet Number", cab},
                              {"Slot Position", slot},
                              {"Device Address", address},
                              {"Function Flag", flag},
                              {"DOV Address", 0},
                              {"CCU Index", 1},
                              {"Tav Index", tav},
                              {"Label Text", label},
                              {"Message", message},
                              {"Routing Index", routing}});
        };
        object(1, 4, 1, "L", 80, "Amp_01_04");  // the audio module point: its relay points follow
        object(1, 4, 5, "L", 44, "Channel_3_Relay_Confirmation_01_04", Value(), 3);
        object(1, 0, 0, "L", 10, "Panel A");  // gets its label as message
        object(1, 2, 7, "L", 13, "Det 7", std::string("#1234--") + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
        object(1, 2, 8, "L", 10, "Det 8", std::string("#AB12 Lobby north"));
        object(1, 4, 113, "L", 113, "Default_Evac_02_03");
        object(1, 2, 9, "L", 165, "Old type");
        Old("DOV.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Alpha("Function Flag", 1),
             Short("Rail Segment"), Alpha("DOV Type", 15), Alpha("DOV Label", 40), Logical("Label Edit"),
             Long("CCU DOV Value"), Short("DOV Address"), Short("Param 1"), Short("Param 2")},
            {"Cabinet Number", "Slot Position", "Function Flag", "Rail Segment", "DOV Type"});
        auto dov = [&](int slot, const char* type, int ccu, Value param = Value()) {
            Add("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", type},
                           {"DOV Label", type},
                           {"CCU DOV Value", ccu},
                           {"DOV Address", slot},
                           {"Param 1", param}});
        };
        dov(1, "Q-CPUA", 1);
        dov(2, "Q-BEMR", 1793);
        dov(6, "Q-ZA50", 514, 2);
        dov(7, "Q-ZA50", 515, 2);
        dov(8, "Q-LCD", 300);
        Old("ACTVERS.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Alpha("DOV Type", 18),
             Alpha("Function Flag", 1), Alpha("Data Type", 2), Short("Action"), Short("Status")},
            {"Cabinet Number", "Slot Position", "DOV Type", "Function Flag", "Data Type"});
        Add("ACTVERS.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 1},
                           {"DOV Type", "Q-CPUA"},
                           {"Function Flag", "L"},
                           {"Data Type", "1"},
                           {"Action", 3},
                           {"Status", 2}});
        Old("SENSOR.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"), Short("Loop Number"),
             Alpha("Function Flag", 1), Alpha("Model", 20), Short("Base"), Logical("Pre Alarm"),
             Short("Tav Index")},
            {"Cabinet Number", "Slot Position", "Device Address", "Loop Number", "Function Flag"});
        Add("SENSOR.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", 7},
                          {"Loop Number", 1},
                          {"Function Flag", "L"},
                          {"Model", "CRVA-SD"},
                          {"Base", 3},
                          {"Pre Alarm", true},
                          {"Tav Index", 13}});
        Old("MODULE.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"), Short("Loop Number"),
             Alpha("Function Flag", 1), Alpha("Model", 20), Short("Tav Index"), Short("CCU Index")},
            {"Cabinet Number", "Slot Position", "Device Address", "Loop Number", "Function Flag"});
        Add("MODULE.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", 130},
                          {"Loop Number", 1},
                          {"Function Flag", "L"},
                          {"Model", "CRVA-REL"},
                          {"Tav Index", 36},
                          {"CCU Index", 76}});
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", 130},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"CCU Index", 76},
                          {"Tav Index", 36},
                          {"Label Text", "Relay"}});
        Old("LOGICDEV.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
             Alpha("Function Flag", 1), Short("Group Address"), Alpha("Logic Type", 10)},
            {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "Group Address"});
        Add("LOGICDEV.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 2},
                            {"Device Address", 7},
                            {"Function Flag", "L"},
                            {"Group Address", 1},
                            {"Logic Type", "ZONE"}});
        Current("SOUNDMSG.DB");
        Old("ACTSYS.DB", {Short("Cabinet Number")}, {"Cabinet Number"});
    }
};

TEST_F(ConversionStepsTest, TheOldestProjectIsConvertedStepByStep) {
    OldestProject();

    // 00.06.02 to 01.00.00: rails, routing indexes, messages from labels, project parameters.
    auto out = Convert("01.00.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(out.reachedVersion, "01.00.00");
    EXPECT_EQ(One("SELECT \"Rail1 Type\", \"Rail2 Type\", \"Rail3 Type\" FROM CABINET"), "None|Q-RAIL|None");
    EXPECT_EQ(One("SELECT \"Primary LGID\", \"Primary Font Name\", \"AS Cancel Delay Timer\", \"Buzzer "
                  "Reminder Def\" "
                  "FROM PV_PROJ"),
              "3084|Tahoma|10|7");
    // The filters the older parameters lacked: display 0x10 gains 0x20, port 1 the restore bits, the port of
    // type 4 none.
    EXPECT_EQ(One("SELECT \"Display Filters\", \"Port 1 Filter\", \"Port 2 Filter\" FROM CABINET"),
              std::to_string(0x31) + "|" + std::to_string(0x30 | 0x0F00) + "|0");
    EXPECT_EQ(One("SELECT \"Routing Index\", \"Alt Routing Index\" FROM OBJECT WHERE \"Device Address\" = 5"),
              "3|3");
    EXPECT_EQ(One("SELECT \"Routing Index\", \"Alt Routing Index\" FROM OBJECT WHERE \"Device Address\" = 9"),
              "0|0");

    // 01.30.00: relay points of the audio module and the panel baud rate.
    out = Convert("01.30.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(
        Rows("SELECT \"Device Address\", \"Label Text\", \"Tav Index\", \"CCU Index\" FROM OBJECT WHERE "
             "\"Slot Position\" = 4 AND \"Device Address\" BETWEEN 2 AND 11 ORDER BY 1"),
        (std::vector<std::string>{
            "2|Amplifier_Backup_01_04|44|67", "3|Channel_1_Relay_Confirmation_01_04|44|67",
            "4|Channel_2_Relay_Confirmation_01_04|44|67", "5|Channel_3_Relay_Confirmation_01_04|44|1",
            "6|Channel_4_Relay_Confirmation_01_04|44|67", "7|Channel_5_Relay_Confirmation_01_04|44|67",
            "8|Channel_6_Relay_Confirmation_01_04|44|67", "9|Channel_7_Relay_Confirmation_01_04|44|67",
            "10|Channel_8_Relay_Confirmation_01_04|44|67", "11|Page_Select_01_04|44|67"}));
    EXPECT_EQ(One("SELECT \"Panel Panel Baud\" FROM PV_PROJ"), "3");

    // 01.40.00: the 01.40.00 layout.
    out = Convert("01.40.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(One("SELECT \"DOV Type\" FROM DOV WHERE \"Slot Position\" = 1"), "Q-CPU1");
    EXPECT_EQ(One("SELECT \"DOV Type\", \"Data Type\", \"Action\", \"Status\" FROM ACTVERS"), "Q-CPU1|1|0|");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"Pre Alarm\" FROM SENSOR"), "12|");
    EXPECT_EQ(One("SELECT \"Tav Index\" FROM OBJECT WHERE \"Device Address\" = 7 AND \"Slot Position\" = 2"),
              "12");
    EXPECT_EQ(One("SELECT \"Label Text\" FROM OBJECT WHERE \"Tav Index\" = 113"), "Default_Evac_01_04");
    EXPECT_TRUE(Has(out.status, "  **** Message labels have been changed ****"));
    EXPECT_EQ(Rows("SELECT \"Slot Position\", \"Param 1\" FROM DOV WHERE \"DOV Type\" = 'Q-ZA50' ORDER BY 1"),
              (std::vector<std::string>{"6|1", "7|2"}));
    EXPECT_EQ(One("SELECT \"Network Download\" FROM PV_PROJ"), "False");
    EXPECT_FALSE(fsys::exists(work / "ACTSYS.DB"));
    EXPECT_TRUE(fsys::exists(work / "TEXT.DB"));

    // 01.50.51: group kinds of the logic devices; location messages.
    out = Convert("01.50.51");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(One("SELECT \"Group DOV\" FROM LOGICDEV"), "25");
    auto m = Message(1, 2, 7);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[3], "1234");
    EXPECT_EQ(m[1], "ABCDEFGHIJKLMN\r\nOPQRSTUVWXYZ0123");
    EXPECT_EQ(m[0], "");
    EXPECT_EQ(Message(1, 2, 8)[1], "#AB12 Lobby north");
    EXPECT_EQ(Message(1, 0, 0)[0], "Panel A");  // a message list already: left as it is
    EXPECT_EQ(One("SELECT \"Param 1\" FROM DOV WHERE \"DOV Type\" = 'Q-LCD'"), "65");

    // 03.00.00: access-control tables, renumbered device types, the Corvel groups of the loop card.
    out = Convert("03.00.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(One("SELECT \"Tav Index\" FROM OBJECT WHERE \"Device Address\" = 9 AND \"Slot Position\" = 2"),
              "201");
    EXPECT_EQ(One("SELECT \"DOV Type\" FROM DOV WHERE \"Slot Position\" = 2"), "Q-QUIL");
    EXPECT_EQ(
        One("SELECT \"Tav Index\", \"CCU Index\", \"Label Text\" FROM OBJECT WHERE \"Slot Position\" = 2 AND "
            "\"Device Address\" = 0"),
        "93|127|Q-BEMR");
    // The detector on a sounder base: the loop's groups exist and it joined group "None" with all flags.
    EXPECT_EQ(Rows("SELECT \"Group_Index_no\" FROM CorvelGroups WHERE \"Loop\" = 1 ORDER BY 1"),
              (std::vector<std::string>{"0", "1", "28", "29", "30"}));
    EXPECT_EQ(One("SELECT s.\"Follow_local_alarm\", s.\"SA_local_prealarm\", s.\"Group_Number\" = "
                  "g.\"UniqueIndex\" "
                  "FROM SENSOR s, CorvelGroups g WHERE g.\"Loop\" = 1 AND g.\"Group_Index_no\" = 0"),
              "True|True|1");
    EXPECT_TRUE(fsys::exists(work / "KEL_PLX_TONES.DB"));
    EXPECT_TRUE(Has(out.status, "  Verifying Actual Version (ACTVERS) Information"));

    // 03.40.00: the obsolete type of the relay module on the Corvel card.
    out = Convert("03.40.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM MODULE WHERE \"Device Address\" = 130"), "56|66");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM OBJECT WHERE \"Device Address\" = 130"), "56|66");
    EXPECT_EQ(One("SELECT \"Personality Code\" FROM SENSOR"), "1");

    // To the current version.
    out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    EXPECT_EQ(out.reachedVersion, "03.83.00");
    EXPECT_EQ(One("SELECT \"DB Version Number\", \"FeedbackResponse\" FROM PV_PROJ"), "03.83.00|10");
    EXPECT_EQ(One("SELECT \"History Filters\", \"LCDAnnunciationGroupID\" FROM CABINET"), "4095|0");
    EXPECT_EQ(One("SELECT \"AnnunciationRouteID\" FROM OBJECT WHERE \"Device Address\" = 5 AND \"Slot "
                  "Position\" = 4"),
              "3");
    EXPECT_EQ(One("SELECT \"Sensitivity\", \"Alt Sensitivity\", \"Base\" FROM SENSOR"), "5|5|1");
    for (const char* t :
         {"MSGANNUNCIATIONGROUPS.DB", "LogicalOutputs.DB", "InterLockGps.DB", "ACMonitors.DB"})
        EXPECT_TRUE(db::Table("TAV_WORK", t).Exists()) << t;
}

TEST_F(ConversionStepsTest, LocationMessagesSplitIntoTheirEntries) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"#1234--ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", {"", "ABCDEFGHIJKLMN\r\nOPQRSTUVWXYZ0123", "", "1234"}},
        {"#!!!!  Hall", {"", "Hall", "", "!!!!"}},
        {"#AB12 Lobby north", {"", "#AB12 Lobby north", "", ""}},
        {"Line one\rLine two", {"", "Line one", "", ""}},
        {"First line of twenty1Second line of text!!Rest here  ",
         {"st here", "First line of twenty1\r\nSecond line of text!!", "", ""}},
        {"", {"", "", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(conversion::ConvertLocationMessage(c.text), c.entries) << c.text;
}

}  // namespace
}  // namespace qor::workspace

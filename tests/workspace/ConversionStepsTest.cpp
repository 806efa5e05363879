// The conversion steps from the oldest project layout to the current one: a project of 00.06.01 taken
// through every step with its rows checked where a step changes them, projects of 01.40.00, 03.00.00 and
// 03.50.00 converted to the current version, a step whose restructure fails (the version stays, the
// tables are put back) run again once the cause is gone, and the location-message parsing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "core/CoreTables.h"
#include "core/HelperLibraryBinding.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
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
    // These tables go in the skeleton home, so NewProject copies them into the work directory
    // along with the core and workspace tables. The ones registered under UloSkeleton further down
    // are not part of that copy.
    const auto sk = db::TableHome::Skeleton;
    for (const char* t : {"RO_DEV.DB", "RO_PATRN.DB", "RULE_IN.DB"})
        r.Add(sk, MakeTable(t, {Long("Rule Number"), Short("Cabinet Number")}, {"Rule Number"}));
    for (const char* t : {"ZONE.DB", "TEXT.DB", "PARTITION.DB"})
        r.Add(sk, MakeTable(t, {Short("Group Address"), Memo("Description")}, {"Group Address"}));
    for (const char* t : {"MC_ACCOUNT.DB", "MC_ACCT_TAP_DTL.DB", "MC_DEF_MSG.DB", "MC_CO_ACCT.DB",
                          "MC_RECEIVER.DB", "TAV_COMPANY.DB"})
        r.Add(sk, MakeTable(t, {Long("DOV_SEQ_NO"), Long("SEQ_NO")}, {"DOV_SEQ_NO", "SEQ_NO"}));
    // Ties a dialer's sequence number to its cabinet and slot. The 01.40.00 test relies on it: a
    // TAV_COMPANY_PARLON row whose MC_DOV_SEQ_NO has no row here is expected to be deleted.
    r.Add(sk, MakeTable("MC_DOV_SEQ.DB", {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO")},
                        {"CABINET_NO", "SLOT_NO"}));
    r.Add(sk,
          MakeTable("MC_OPTIONS.DB",
                    {Long("DOV_SEQ_NO"), Logical("PSTN_1_FORCE_DIAL"), Logical("PSTN_2_FORCE_DIAL"),
                     Short("CUT_MON_WAIT_SECS"), Short("FORCE_DIAL_DELAY"), Logical("IGNORE_MONITOR_EVENTS")},
                    {"DOV_SEQ_NO"}));
    r.Add(sk, MakeTable("TAV_COMPANY_PARLON.DB", {Long("COMPANY_INDEX_NO"), Long("MC_DOV_SEQ_NO")},
                        {"COMPANY_INDEX_NO", "MC_DOV_SEQ_NO"}));
    for (const char* t :
         {"ULO_BUILDING.DB", "ULO_INFO.DB", "ULO_COMPANY_PARLON.DB", "ULO_CMDLIST.DB", "ULO_MC_ACCOUNT.DB",
          "ULO_MC_RECEIVER.DB", "ULO_KEL_DEVICE.DB", "ULO_KEL_DEV_TYPE.DB", "ULO_KEL_DEV_OUTPUT_TYPE.DB",
          "ULO_KEL_DEV_LOOP_TYPE.DB", "ULO_KEL_3.DB", "ULO_OVER.DB"})
        r.Add(db::TableHome::UloSkeleton, MakeTable(t, {Long("DOV_SEQ_NO")}));
    r.Add(db::TableHome::UloSkeleton,
          MakeTable("ULO_COMPANY.DB",
                    {Long("COMPANY_INDEX_NO"), Alpha("COMPANY_LABEL_STR", 40), Logical("UPDATE_FLAG")},
                    {"COMPANY_INDEX_NO"}));
}

db::TableRegistry StepsRegistry() {
    db::TableRegistry r;
    core::RegisterCoreTables(r);
    RegisterWorkspaceTables(r);
    RegisterStandIns(r);
    return r;
}

// Member order matters. Members are built from top to bottom and destroyed in reverse, so `scoped`
// can take `prompt`, which stands above it, and the installation goes away before the data
// directory and the registry it was built from.
struct ConversionStepsTest : ::testing::Test {
    db::TableRegistry registry = StepsRegistry();
    qor::test::TempDir data;
    std::unique_ptr<qor::test::TestInstallation> inst;
    // Kept as a member of the fixture, since Convert hands it to the conversion. A test can swap
    // in another set of steps for one run and swap this one back.
    ConversionRoutineRegistry routines;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    fsys::path work;

    ConversionStepsTest() {
        // The global source files have to be in place before the TestInstallation is made, because
        // it is given this directory as its data. A copy is used so that the shared source
        // directory is left as it is.
        fsys::create_directories(data / "GLOBAL");
        for (const char* f : {"Convert.DB.csv", "ConvertModels.DB.csv", "MVERSION.DB.csv", "Pseudo.DB.csv",
                              "SENSTYPE.DB.csv", "MODTYPE.DB.csv"})
            fsys::copy_file(qor::test::DataSourceDir() / "GLOBAL" / f, data / "GLOBAL" / f);
        inst = std::make_unique<qor::test::TestInstallation>(registry, data.Path());
        work = inst->Work();
        RegisterConversionRoutines(routines);
    }

    // A table of an older layout in the work directory.
    void Old(const std::string& name, std::vector<FieldDef> fields, std::vector<std::string> key) {
        // Used both for tables the work directory lacks and over one that NewProject has just put
        // there, as with LOOPDEFS.DB. The fields and key given here are then the layout that later
        // Add calls have to fit.
        db::CreateTable(work, MakeTable(name, std::move(fields), std::move(key)), true);
    }
    // A table of the current layout.
    void Current(const std::string& name) { db::CopyTable(inst->Skeleton() / name, work / name); }

    // Appends one row. Fields the row doesn't name are not set, and the tests use that to leave a
    // value empty for a step to fill. The table object ends with the call, so no cursor of it is
    // open when a conversion starts.
    static void Add(const std::string& table, const Row& row) {
        db::Table t("TAV_WORK", table);
        t.Open();
        t.Append();
        for (const auto& [f, v] : row) t.FieldByName(f).SetValue(v);
        t.Post();
    }

    // Gives each result row as its values joined by "|". A null reads as an empty string, so "12|"
    // means 12 followed by an empty second field. Parameters are numbered from 1, so params[0] is
    // ?1 in the statement.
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

    // Looks an object up by cabinet, slot and address with function flag "L" and decodes its
    // message field into a list. A missing object gives an empty list, so check the size before
    // indexing an entry.
    static helper::MsgStringList Message(int cab, int slot, int address) {
        db::Table t("TAV_WORK", "OBJECT.DB");
        t.Open();
        t.SetIndexFieldNames("Cabinet Number;Slot Position;Device Address;Function Flag");
        helper::MsgStringList list;
        if (t.FindKey({cab, slot, address, "L"})) core::LoadQTavMsgStringList(list, t, "Message");
        return list;
    }

    // `shared` false: each step on its own copy of the tables, as the steps one by one.
    ConversionOutcome Convert(const std::string& target, int edition = 0, bool inPlace = true,
                              bool shared = true) {
        // Converts the project in the work directory up to `target`. The start is the version
        // stamped in PV_PROJ.DB, so a test can call this several times and each call goes on from
        // where the last one ended.
        OpenEnvironment env;
        // With both settings at their defaults the hook stays unset and RunProjectConversion
        // carries out the conversion itself. Once the hook is set, it is the hook that has to call
        // Run, after the two settings are made.
        if (!inPlace || !shared)
            env.showConversion = [inPlace, shared](TProjectConversion& c) {
                c.SetInPlaceRestructure(inPlace);
                c.SetSharedCopy(shared);
                c.Run();
            };
        env.appDirectory = inst->Root();
        env.workDirectory = work;
        env.projectName = "PLANT";
        // This is the project's own version, the "Version Number" field of PV_PROJ.DB. The layout
        // version that the conversion steps raise is the separate field "DB Version Number".
        env.projectVersion = "01.00.00";
        env.targetVersion = target;
        env.editionNumber = edition;
        return RunProjectConversion(env, db::Session::Default(), routines);
    }

    // Compares whole lines, so the leading blanks of a status line are part of what a test has to
    // give.
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A new project's tables (the current layout), stamped with an older version.
    void NewProject(const std::string& version) {
        // The layout is the current one whatever version is stamped, so the steps meet tables that
        // may already hold the fields they would add. A test that needs an older layout replaces
        // single tables after this call.
        for (const auto* e : registry.InHome(db::TableHome::Skeleton)) Current(e->def.name);
        Add("PV_PROJ.DB",
            {{"Project Name", "PLANT"}, {"Version Number", "01.00.00"}, {"DB Version Number", version}});
    }

    // A project of 03.00.00 whose large tables lack the fields later versions added at their end, with
    // two Corvel cards (the second with detectors on loop 1 only): detectors on every base, relay modules,
    // their objects and a module object of each card.
    void CorvelProject030000() {
        NewProject("03.00.00");
        // The large tables as 03.00.00 wrote them: the fields later versions added at their end are missing.
        for (auto [name, added] : {std::pair{"OBJECT.DB", 4}, {"SENSOR.DB", 5}, {"MODULE.DB", 3}}) {
            // A copy of the definition is cut, so the registry keeps the full layout that the
            // conversion is to reach.
            db::TableDef old = *registry.Find(name);
            // Drops the last fields, 4 of OBJECT.DB, 5 of SENSOR.DB and 3 of MODULE.DB. This
            // relies on later versions having added their fields at the end: when the registry
            // gains another trailing field in one of these tables, its count has to grow too.
            old.fields.resize(old.fields.size() - static_cast<std::size_t>(added));
            db::CreateTable(work, old, true);
        }
        // Both cards get the value 1793 and protocol 3. Each also gets an object of its own at
        // device address 0 with type 93, next to the objects of its devices.
        for (int slot : {3, 4}) {
            Add("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", slot},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-QUIL"},
                           {"DOV Label", "Loop card"},
                           {"CCU DOV Value", 1793},
                           {"DOV Address", slot}});
            Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", slot}, {"Protocol", 3}});
            Add("OBJECT.DB", {{"Cabinet Number", 1},
                              {"Slot Position", slot},
                              {"Device Address", 0},
                              {"Function Flag", "L"},
                              {"DOV Address", slot},
                              {"Tav Index", 93},
                              {"Label Text", "Loop card"}});
            for (int address = 1; address <= 12; ++address) {
                // On slot 3 addresses 1 to 6 are on loop 1 and 7 to 12 on loop 2. On slot 4 all
                // twelve are on loop 1, which leaves that card without a detector on its second
                // loop.
                const int loop = slot == 4 || address <= 6 ? 1 : 2;
                // Keeps the device addresses of a card apart. Loop 1 uses the address itself and
                // loop 2 adds 250, so address 7 on slot 3 becomes 257. The module made in the same
                // pass sits 125 higher, at 126 for address 1 and at 382 for address 7.
                const int device = loop == 1 ? address : address + 250;
                // The remainder by 4 runs through the bases 0 to 3, so each of them occurs on both
                // cards.
                Add("SENSOR.DB", {{"Cabinet Number", 1},
                                  {"Slot Position", slot},
                                  {"Device Address", device},
                                  {"Loop Number", loop},
                                  {"Function Flag", "L"},
                                  {"Model", "CRVA-SD"},
                                  {"Base", address % 4},
                                  {"Tav Index", 36}});
                // Odd addresses get the model CRVA-REL and even ones CRVA-MIO. With type 36 and
                // CCU index 76 on a 1793 card they fall under the two different replacements of
                // the 03.40.00 step, to 56 and 66 or to 44 and 67.
                Add("MODULE.DB", {{"Cabinet Number", 1},
                                  {"Slot Position", slot},
                                  {"Device Address", device + 125},
                                  {"Loop Number", loop},
                                  {"Function Flag", "L"},
                                  {"Model", address % 2 ? "CRVA-REL" : "CRVA-MIO"},
                                  {"Tav Index", 36},
                                  {"CCU Index", 76}});
                // The detector and the module each get an object row. The message is five bytes of
                // the address cut to eight bits, so 257 is stored as bytes of value 1. Routing
                // indexes run from 0 to 2. These values show whether rows and binary fields
                // survive a restructure.
                for (int d : {device, device + 125})
                    Add("OBJECT.DB", {{"Cabinet Number", 1},
                                      {"Slot Position", slot},
                                      {"Device Address", d},
                                      {"Function Flag", "L"},
                                      {"DOV Address", slot},
                                      {"CCU Index", 76},
                                      {"Tav Index", 36},
                                      {"Label Text", "Point " + std::to_string(d)},
                                      {"Routing Index", d % 3},
                                      {"Message", db::Bytes(5, static_cast<std::uint8_t>(d))}});
            }
        }
    }

    // --- the project of 00.06.01 -------------------------------------------------------------------

    void OldestProject() {
        // The font goes into the global tables and must exist before the first conversion. The
        // step to 01.00.00 is expected to find it for the project's primary language and to write
        // 3084 and Tahoma into the project parameters.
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
        // Some values are to be changed and some to be kept: the panel baud rate 2 becomes 3 at
        // 01.30.00 and the network download flag is cleared by 01.40.00, while the buzzer reminder
        // 7 must come through unchanged.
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
        // The first and third rails are left empty so that the step has to write "None" there. The
        // filters 0x11 and 0x10 lack bits that the step adds, and port 2 has type 4, for which the
        // filter 5 is to become 0.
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
        // Adds an object with CCU index 1 and, unless given, no message and no routing index. The
        // 1 serves as a mark: a relay point that the conversion adds has 67 there, so a row that
        // was present before can be told from an added one.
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
        // One of the relay points exists before the conversion. The step to 01.30.00 has to fill
        // in addresses 2 to 4 and 6 to 11 around it without replacing it. Its routing index 3 is
        // also what the alternate routing index is later filled from.
        object(1, 4, 5, "L", 44, "Channel_3_Relay_Confirmation_01_04", Value(), 3);
        object(1, 0, 0, "L", 10, "Panel A");  // gets its label as message
        // The text opens with "#", four characters and two dashes, the form that is taken apart
        // into a code and a text. Type 13 is one that the conversion to 01.40.00 replaces by 12,
        // here and in the detector's own row.
        object(1, 2, 7, "L", 13, "Det 7", std::string("#1234--") + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
        // One blank follows the four characters here, where two separators are needed, so the text
        // is not taken apart and stays whole, "#AB12" included.
        object(1, 2, 8, "L", 10, "Det 8", std::string("#AB12 Lobby north"));
        // The numbers at the end of the label are to name the cabinet and slot. This object is in
        // cabinet 1, slot 4, so the label has to become Default_Evac_01_04, and the change is
        // reported in the status lines.
        object(1, 4, 113, "L", 113, "Default_Evac_02_03");
        // Has neither a routing index nor a message. Both routing indexes are expected to become
        // 0, and the type 165 to become 201 on the way to 03.00.00.
        object(1, 2, 9, "L", 165, "Old type");
        Old("DOV.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Alpha("Function Flag", 1),
             Short("Rail Segment"), Alpha("DOV Type", 15), Alpha("DOV Label", 40), Logical("Label Edit"),
             Long("CCU DOV Value"), Short("DOV Address"), Short("Param 1"), Short("Param 2")},
            {"Cabinet Number", "Slot Position", "Function Flag", "Rail Segment", "DOV Type"});
        // The type is used as the label as well. The label outlives a change of type, which is how
        // the object later made for slot 2 comes to read Q-BEMR although the card is a Q-QUIL by
        // then.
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
        // Two cards of one type with the same parameter but different values. The parameter of the
        // card with 514 has to go from 2 to 1, and the one with 515 has to stay at 2.
        dov(6, "Q-ZA50", 514, 2);
        dov(7, "Q-ZA50", 515, 2);
        // No parameter is given, so it is null here. It has to read 65 once 01.50.51 is reached.
        dov(8, "Q-LCD", 300);
        Old("ACTVERS.DB",
            {Short("Cabinet Number"), Short("Slot Position"), Alpha("DOV Type", 18),
             Alpha("Function Flag", 1), Alpha("Data Type", 2), Short("Action"), Short("Status")},
            {"Cabinet Number", "Slot Position", "DOV Type", "Function Flag", "Data Type"});
        // The row names the card type that is renamed to Q-CPU1, so it has to follow the rename in
        // DOV.DB. Action 3 and status 2 are set so that their reset to 0 and to empty can be seen.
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
        // In this layout the pre-alarm is a yes/no field. The value true is not carried over, as
        // the field is expected to be empty at 01.40.00. Base 3 on a loop card is what later
        // brings the detector into a Corvel group.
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
        // Type 36 with CCU index 76 is the pair that the 03.40.00 step replaces. The module and
        // the object added next carry the same pair and address, since both rows are expected to
        // change together.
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
        // Stands for a table that later layouts no longer have. The conversion to 01.40.00 has to
        // delete its file.
        Old("ACTSYS.DB", {Short("Cabinet Number")}, {"Cabinet Number"});
    }
};

// The conversions build on one another: each call starts from the tables the previous one left.
// The values are therefore checked right after the version that sets them, before a later step
// changes them again, and a failed conversion ends the test with an ASSERT.
TEST_F(ConversionStepsTest, TheOldestProjectIsConvertedStepByStep) {
    OldestProject();

    // 00.06.02 to 01.00.00: rails, routing indexes, messages from labels, project parameters.
    auto out = Convert("01.00.00");
    // On failure this prints the last twelve status lines. Taking the smaller of the size and 12
    // keeps the start iterator inside the list when there are fewer lines than that.
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(out.reachedVersion, "01.00.00");
    EXPECT_EQ(One("SELECT \"Rail1 Type\", \"Rail2 Type\", \"Rail3 Type\" FROM CABINET"), "None|Q-RAIL|None");
    // The language and font come from the global font row and the delay timer 10 is a value the
    // old table had no field for. The buzzer reminder was set to 7 beforehand and must not be
    // overwritten by a default.
    EXPECT_EQ(One("SELECT \"Primary LGID\", \"Primary Font Name\", \"AS Cancel Delay Timer\", \"Buzzer "
                  "Reminder Def\" "
                  "FROM PV_PROJ"),
              "3084|Tahoma|10|7");
    // The filters the older parameters lacked: display 0x10 gains 0x20, port 1 the restore bits, the port of
    // type 4 none.
    EXPECT_EQ(One("SELECT \"Display Filters\", \"Port 1 Filter\", \"Port 2 Filter\" FROM CABINET"),
              std::to_string(0x31) + "|" + std::to_string(0x30 | 0x0F00) + "|0");
    // The alternate index was empty and takes over the routing index 3. The next check covers a
    // row where both were empty, and there both become 0.
    EXPECT_EQ(One("SELECT \"Routing Index\", \"Alt Routing Index\" FROM OBJECT WHERE \"Device Address\" = 5"),
              "3|3");
    EXPECT_EQ(One("SELECT \"Routing Index\", \"Alt Routing Index\" FROM OBJECT WHERE \"Device Address\" = 9"),
              "0|0");

    // 01.30.00: relay points of the audio module and the panel baud rate.
    out = Convert("01.30.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    // Ten points follow the amplifier at address 1: a backup, eight channels and a page select.
    // Address 5 still shows CCU index 1, which proves that the existing row was kept, while the
    // nine added ones have 67.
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
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(One("SELECT \"DOV Type\" FROM DOV WHERE \"Slot Position\" = 1"), "Q-CPU1");
    // The card type is renamed in this table too, the action goes back to 0 and the status becomes
    // empty, which is why the expected string ends with a bar.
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
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(One("SELECT \"Group DOV\" FROM LOGICDEV"), "25");
    auto m = Message(1, 2, 7);
    // The size is asserted first because an object that isn't found gives an empty list, and the
    // lines below index into it.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[3], "1234");
    // The line break falls after 21 characters of the stored text, counted with its opening.
    // "#1234--" takes 7 of them, which leaves 14 letters, A to N, for the first line.
    EXPECT_EQ(m[1], "ABCDEFGHIJKLMN\r\nOPQRSTUVWXYZ0123");
    EXPECT_EQ(m[0], "");
    EXPECT_EQ(Message(1, 2, 8)[1], "#AB12 Lobby north");
    EXPECT_EQ(Message(1, 0, 0)[0], "Panel A");  // a message list already: left as it is
    EXPECT_EQ(One("SELECT \"Param 1\" FROM DOV WHERE \"DOV Type\" = 'Q-LCD'"), "65");

    // 03.00.00: access-control tables, renumbered device types, the Corvel groups of the loop card.
    out = Convert("03.00.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(One("SELECT \"Tav Index\" FROM OBJECT WHERE \"Device Address\" = 9 AND \"Slot Position\" = 2"),
              "201");
    EXPECT_EQ(One("SELECT \"DOV Type\" FROM DOV WHERE \"Slot Position\" = 2"), "Q-QUIL");
    // The old project had no object for the card itself. One is made at device address 0 with type
    // 93 and CCU index 127, and it takes its label from the card's row.
    EXPECT_EQ(
        One("SELECT \"Tav Index\", \"CCU Index\", \"Label Text\" FROM OBJECT WHERE \"Slot Position\" = 2 AND "
            "\"Device Address\" = 0"),
        "93|127|Q-BEMR");
    // The detector on a sounder base: the loop's groups exist and it joined group "None" with all flags.
    EXPECT_EQ(Rows("SELECT \"Group_Index_no\" FROM CorvelGroups WHERE \"Loop\" = 1 ORDER BY 1"),
              (std::vector<std::string>{"0", "1", "28", "29", "30"}));
    // The third column is a comparison that gives 1 when it holds. It shows that the detector
    // refers to its group by UniqueIndex and not by the group's number within the loop, which is 0
    // here.
    EXPECT_EQ(One("SELECT s.\"Follow_local_alarm\", s.\"SA_local_prealarm\", s.\"Group_Number\" = "
                  "g.\"UniqueIndex\" "
                  "FROM SENSOR s, CorvelGroups g WHERE g.\"Loop\" = 1 AND g.\"Group_Index_no\" = 0"),
              "True|True|1");
    EXPECT_TRUE(fsys::exists(work / "KEL_PLX_TONES.DB"));
    EXPECT_TRUE(Has(out.status, "  Verifying Actual Version (ACTVERS) Information"));

    // 03.40.00: the obsolete type of the relay module on the Corvel card.
    out = Convert("03.40.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    // The detector list and the object list are read separately because the type is stored in
    // both. A step that changed one of them would leave the point with two different types.
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM MODULE WHERE \"Device Address\" = 130"), "56|66");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM OBJECT WHERE \"Device Address\" = 130"), "56|66");
    EXPECT_EQ(One("SELECT \"Personality Code\" FROM SENSOR"), "1");

    // To the current version.
    out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(out.reachedVersion, "03.83.00");
    EXPECT_EQ(One("SELECT \"DB Version Number\", \"FeedbackResponse\" FROM PV_PROJ"), "03.83.00|10");
    EXPECT_EQ(One("SELECT \"History Filters\", \"LCDAnnunciationGroupID\" FROM CABINET"), "4095|0");
    // The route is a field that the old layout lacked. It is filled from the object's routing
    // index, which has been 3 since the project was set up.
    EXPECT_EQ(One("SELECT \"AnnunciationRouteID\" FROM OBJECT WHERE \"Device Address\" = 5 AND \"Slot "
                  "Position\" = 4"),
              "3");
    EXPECT_EQ(One("SELECT \"Sensitivity\", \"Alt Sensitivity\", \"Base\" FROM SENSOR"), "5|5|1");
    // These tables come in with later steps and may hold no rows, so their existence is what gets
    // checked.
    for (const char* t :
         {"MSGANNUNCIATIONGROUPS.DB", "LogicalOutputs.DB", "InterLockGps.DB", "ACMonitors.DB"})
        EXPECT_TRUE(db::Table("TAV_WORK", t).Exists()) << t;
}

// The oldest project converted in one run to the current version: every table file it then holds has
// exactly the layout the registry defines, the one a new project is made of.
TEST_F(ConversionStepsTest, TheOldestProjectConvertedHasEveryTableLaidOutAsTheRegistryDefinesIt) {
    OldestProject();
    const auto out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    ASSERT_EQ(out.reachedVersion, "03.83.00");
    // The layouts below are read from the files by path and not through the session, so the
    // session first lets go of files it no longer uses.
    db::Session::Default().ReleaseIdleFiles();

    // Puts type, size and the required mark into one string, so that a single comparison covers
    // the three and a mismatch prints both sides in full.
    const auto describe = [](const FieldDef& f) {
        return std::string(db::FieldTypeName(f.type)) + "(" + std::to_string(f.size) + ")" +
               (f.required ? " required" : "");
    };
    int tables = 0;
    for (const auto& entry : fsys::directory_iterator(work)) {
        const std::string name = entry.path().filename().string();
        if (!helper::EndsWithNoCase(name, ".DB")) continue;
        ++tables;
        // An ASSERT is needed here, as the definition is dereferenced right below. A table the
        // registry doesn't know means that a step left a temporary or an obsolete table behind.
        const db::TableDef* expected = registry.Find(name);
        ASSERT_NE(expected, nullptr) << name << ": a table the registry does not define";
        const db::TableDef actual = db::ReadLayout(entry.path());
        for (const FieldDef& field : expected->fields) {
            const FieldDef* found = actual.FindField(field.name);
            if (!found) {
                ADD_FAILURE() << name << ": field \"" << field.name << "\" is missing";
                continue;
            }
            // Finding the field doesn't by itself settle its spelling when names are matched
            // without regard to case, so the name is compared again exactly.
            EXPECT_EQ(found->name, field.name)
                << name << ": field \"" << field.name << "\" is spelt otherwise";
            EXPECT_EQ(describe(*found), describe(field)) << name << ": field \"" << field.name << "\"";
        }
        // The opposite direction: fields that a step should have dropped or renamed are still in
        // the file and would not show up in the loop above.
        for (const FieldDef& field : actual.fields)
            EXPECT_NE(expected->FindField(field.name), nullptr)
                << name << ": field \"" << field.name << "\" is not in the registry's layout";
        // Order is compared as well, because a field added at the end of an old table and a field
        // placed by the registry's definition can have the same name and type and still stand at
        // different positions.
        std::vector<std::string> expectedOrder, actualOrder;
        for (const FieldDef& f : expected->fields) expectedOrder.push_back(f.name);
        for (const FieldDef& f : actual.fields) actualOrder.push_back(f.name);
        EXPECT_EQ(actualOrder, expectedOrder) << name << ": the fields' order";
        EXPECT_EQ(actual.primaryKey, expected->primaryKey) << name << ": the key";
        // Runs over the indexes the registry expects. An additional index in the converted table
        // is not reported.
        for (const db::IndexDef& index : expected->indexes) {
            const db::IndexDef* found = actual.FindIndex(index.name);
            if (!found)
                ADD_FAILURE() << name << ": index \"" << index.name << "\" is missing";
            else
                EXPECT_EQ(*found, index) << name << ": index \"" << index.name << "\"";
        }
    }
    // The conversion left the project whole, not a table or two.
    EXPECT_GE(tables, 10);
}

TEST_F(ConversionStepsTest, AProjectOf014000GetsItsAccessControlAndDialerRows) {
    NewProject("01.40.00");
    // The waiting times are rewritten as small numbers: 60 gives 1, 120 gives 2 and 200 gives 3.
    // The value 2 stays 2, and 0 gives 3. The result is read back in the order of the sequence
    // numbers, as 2, 1, 2, 3, 3.
    for (auto [seq, secs] : {std::pair{1, 2}, {2, 60}, {3, 120}, {4, 0}, {5, 200}})
        Add("MC_OPTIONS.DB", {{"DOV_SEQ_NO", seq}, {"CUT_MON_WAIT_SECS", secs}});
    Add("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 9}, {"DOV_SEQ_NO", 1}});
    Add("TAV_COMPANY_PARLON.DB", {{"COMPANY_INDEX_NO", 1}, {"MC_DOV_SEQ_NO", 1}});
    Add("TAV_COMPANY_PARLON.DB", {{"COMPANY_INDEX_NO", 2}, {"MC_DOV_SEQ_NO", 77}});  // its dialer is gone
    // Two objects meet different fates. The one of type 97 has to be deleted, and the one of type
    // 98 has to stay with its function flag changed from C to G.
    Add("OBJECT.DB", {{"Cabinet Number", 0},
                      {"Slot Position", 0},
                      {"Device Address", 3},
                      {"Function Flag", "G"},
                      {"DOV Address", 0},
                      {"Tav Index", 97}});
    Add("OBJECT.DB", {{"Cabinet Number", 0},
                      {"Slot Position", 0},
                      {"Device Address", 4},
                      {"Function Flag", "C"},
                      {"DOV Address", 22},
                      {"Tav Index", 98},
                      {"Label Edit", false}});
    // Links the sequence number 30 of the devices below to cabinet 1, slot 5. That is how the
    // version rows made for them come to stand at slot 5.
    Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 30}});
    const std::string kept = "0123456789ABCDEF";
    // This device has a master key already, and it must come through unchanged while the working
    // key and the key size are filled in. The next device has none. Their version rows get the
    // device index times 100 as address, so 2 becomes 200 and 3 becomes 300.
    Add("KEL_DEVICE.DB",
        {{"DOV_SEQ_NO", 30}, {"DEV_INDEX_NO", 2}, {"DEV_TYPE_CD", 4}, {"DEV_MASTER_KEY", kept}});
    Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 30}, {"DEV_INDEX_NO", 3}, {"DEV_TYPE_CD", 6}});
    // Loop 1 has partition 0, so its restore count 4 and delay type 2 have to go back to 0. Loop 2
    // has partition 5 and keeps its restore count. The application type 9 is expected to become 8.
    Add("KEL_VYRO_LOOP_DTL.DB", {{"DOV_SEQ_NO", 30},
                                 {"DEV_INDEX_NO", 2},
                                 {"LOOP_1_PARTITION_INDEX_NO", 0},
                                 {"LOOP_1_RESTORE_COUNT", 4},
                                 {"LOOP_1_DELAYS_TYPE", 2},
                                 {"LOOP_2_PARTITION_INDEX_NO", 5},
                                 {"LOOP_2_RESTORE_COUNT", 4},
                                 {"LOOP_1_APPLICATION_TYPE", 9}});
    Add("CorvelGroups.DB", {{"Cabinet Number", 1},
                            {"Slot Position", 3},
                            {"Loop", 1},
                            {"Group_Index_no", 2},
                            {"Group_name", "Stair"},
                            {"Output_Type", 3}});
    // A module of the old device type 36 on a Corvel card of value 1793, one with another CCU index.
    Add("DOV.DB", {{"Cabinet Number", 1},
                   {"Slot Position", 2},
                   {"Function Flag", "L"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-QUIL"},
                   {"CCU DOV Value", 1793}});
    // Two modules that differ in their address and CCU index. With 76 the type 36 is replaced by
    // 56, with 75 the row stays as it is, and the objects have to follow their modules in both
    // cases.
    for (auto [address, ccu] : {std::pair{130, 76}, {131, 75}}) {
        Add("MODULE.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", address},
                          {"Loop Number", 1},
                          {"Function Flag", "L"},
                          {"Model", "CRVA-REL"},
                          {"Tav Index", 36},
                          {"CCU Index", ccu}});
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", address},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"Tav Index", 36},
                          {"CCU Index", ccu}});
    }

    auto out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_TRUE(Has(out.status, "  Updating Parlon Line Cut Monitor Settings..."));
    EXPECT_EQ(Rows("SELECT \"CUT_MON_WAIT_SECS\" FROM MC_OPTIONS ORDER BY \"DOV_SEQ_NO\""),
              (std::vector<std::string>{"2", "1", "2", "3", "3"}));
    EXPECT_EQ(Rows("SELECT \"COMPANY_INDEX_NO\" FROM TAV_COMPANY_PARLON"), std::vector<std::string>{"1"});
    EXPECT_EQ(One("SELECT COUNT(*) FROM OBJECT WHERE \"Tav Index\" = 97"), "0");
    EXPECT_EQ(One("SELECT \"Function Flag\" FROM OBJECT WHERE \"Tav Index\" = 98"), "G");
    EXPECT_TRUE(Has(out.status, "  Making Accounts and Companies editable from Object Config."));
    const auto keys = Rows(
        "SELECT \"DEV_MASTER_KEY\", length(\"DEV_WORKING_KEY\"), \"DEV_KEY_SIZE\" FROM KEL_DEVICE "
        "ORDER BY \"DEV_INDEX_NO\"");
    // The count is asserted before the first entry is used. Of the second device nothing beyond
    // its presence is compared.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], kept + "|16|64");
    EXPECT_EQ(
        Rows(
            "SELECT \"Device Address\", \"Data Type\", \"DOV Type\" FROM ACTVERS WHERE \"Slot Position\" = 5 "
            "ORDER BY 1, 2"),
        (std::vector<std::string>{"200|0|VYRO", "200|1|VYRO", "300|0|PLAVEX", "300|1|PLAVEX"}));
    EXPECT_EQ(One("SELECT \"LOOP_1_RESTORE_COUNT\", \"LOOP_1_DELAYS_TYPE\", \"LOOP_2_RESTORE_COUNT\", "
                  "\"LOOP_1_APPLICATION_TYPE\", \"LOOP_1_SEND_TO_PANEL\" FROM KEL_VYRO_LOOP_DTL"),
              "0|0|4|8|True");
    EXPECT_EQ(One("SELECT \"Output_Type\" FROM CorvelGroups WHERE \"Group_Index_no\" = 2"), "135");
    // Joins module and object by device address, so that each line shows the type from both
    // tables: 56 and 56 for the replaced module, 36 and 36 for the other.
    EXPECT_EQ(
        Rows("SELECT m.\"Device Address\", m.\"Tav Index\", m.\"CCU Index\", o.\"Tav Index\" FROM MODULE m, "
             "OBJECT o WHERE o.\"Device Address\" = m.\"Device Address\" AND o.\"Slot Position\" = 2 ORDER "
             "BY 1"),
        (std::vector<std::string>{"130|56|66|56", "131|36|75|36"}));
}

TEST_F(ConversionStepsTest, AProjectOf030000GetsItsLoopDefaultsAndDeviceLinks) {
    NewProject("03.00.00");
    // The loop defaults of the earlier layout: one row per model name.
    Old("LOOPDEFS.DB",
        {Short("Cabinet Number"), Short("Slot Position"), Alpha("Model", 20), Alpha("Label", 40),
         Short("Default Tav Index"), Short("Sens")},
        {"Cabinet Number", "Slot Position", "Model"});
    Add("LOOPDEFS.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 6},
                        {"Model", "VS-PHOTO"},
                        {"Label", "Photo"},
                        {"Sens", 3}});
    Add("LOOPDEFS.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Model", "VS-MON"}, {"Label", "Mon"}});
    Add("LOOPDEFS.DB",
        {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Model", "UNKNOWN"}, {"Label", "Gone"}});
    {
        // Gives model 2101 the class 7, which goes into the device link of the photo detector. The
        // heat detector's model gets no such row, so its link has no class part. The block ends
        // the table object before the conversion starts.
        db::Table t("TAV_GLOBAL", "TOLKMODELDEFS.DB");
        t.Open();
        t.Append();
        t.FieldByName("ModelID").SetAsInteger(2101);
        t.FieldByName("ModelType").SetAsString("S");
        t.FieldByName("DeviceNumber").SetAsInteger(1);
        t.FieldByName("ModelClassID").SetAsInteger(7);
        t.Post();
    }
    // An analog loop controller (protocol 0) with a photo and a heat detector, one controller whose
    // protocol is still unknown.
    Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 6}, {"Protocol", 0}});
    // The protocol -1 has to be worked out from the card. The DOV.DB row added next gives slot 7
    // the value 2305, and the expected protocol is then 1.
    Add("LPC.DB", {{"Cabinet Number", 1}, {"Slot Position", 7}, {"Protocol", -1}});
    Add("DOV.DB", {{"Cabinet Number", 1},
                   {"Slot Position", 7},
                   {"Function Flag", "L"},
                   {"Rail Segment", 1},
                   {"DOV Type", "Q-QUIL"},
                   {"CCU DOV Value", 2305}});
    // Both detectors start with the same four settings. Those of the photo detector are
    // renumbered, from 4, 1, 2, 3 to 3, 0, 3, 5, while those of the heat detector stay, which
    // shows that the renumbering depends on the model.
    for (auto [address, model] : {std::pair{12, "VS-PHOTO"}, {13, "VS-HEAT"}})
        Add("SENSOR.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 6},
                          {"Device Address", address},
                          {"Loop Number", 1},
                          {"Function Flag", "L"},
                          {"Model", model},
                          {"Sensitivity", 4},
                          {"Alt Sensitivity", 1},
                          {"Pre Alarm", 2},
                          {"Alt Pre Alarm", 3}});
    // Corvel input modules on the wrong base, a monitor zone, a relay module of the second address.
    Add("SENSOR.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 2},
                      {"Device Address", 20},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Model", "CRVA-IM"},
                      {"Base", 1},
                      {"Follow_local_alarm", true}});
    // The zone and its object share type 206, and both have to end with type 32 and CCU index 31.
    Add("HARDZONE.DB",
        {{"Cabinet Number", 1}, {"Slot Position", 8}, {"Hard Zone Number", 3}, {"Tav Index", 206}});
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 8},
                      {"Device Address", 3},
                      {"Function Flag", "L"},
                      {"DOV Address", 0},
                      {"Tav Index", 206}});
    // Type 0 in the module and in its object stands for a type not yet set. After the conversion
    // the object is expected to have type 127 and CCU index 20.
    Add("MODULE.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 2},
                      {"Device Address", 140},
                      {"Loop Number", 1},
                      {"Function Flag", "L"},
                      {"Model", "CRVA-REL"},
                      {"Tav Index", 0}});
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 2},
                      {"Device Address", 140},
                      {"Function Flag", "L"},
                      {"DOV Address", 0},
                      {"Tav Index", 0}});
    {
        // Empties the market key of the first row in the global version table, to see that the
        // conversion fills it. The check at the end of the test counts rows with a null or zero
        // key and wants none.
        db::Table t("TAV_GLOBAL", "MVERSION.DB");
        t.Open();
        t.First();
        t.Edit();
        t.FieldByName("Market Key").Clear();
        t.Post();
    }

    auto out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    // Loop defaults: a row per known model with its id and kind; the unknown model has none.
    EXPECT_EQ(Rows("SELECT \"ModelId\", \"ModelType\", \"DeviceNumber\", \"Label\", \"Sens\" FROM LOOPDEFS "
                   "ORDER BY 1"),
              (std::vector<std::string>{"2001|M|1|Mon|", "2101|S|1|Photo|3"}));
    // This name must not be left in the work directory once the loop defaults have their new
    // layout.
    EXPECT_FALSE(fsys::exists(work / "TLOOPDEFS.DB"));
    EXPECT_EQ(One("SELECT \"Protocol\" FROM LPC WHERE \"Slot Position\" = 7"), "1");
    // Built as the step packs it: the two top bits, 1 in the lowest bits, the address from bit 5
    // and the model class from bit 14. For address 12 and class 7 the lower part is 1 + 384 +
    // 114688 = 115073. The cast is needed because the field is signed, so with bit 31 set the link
    // reads as a negative number.
    const auto link = static_cast<std::int32_t>((1u << 31) | (1u << 30) | 1u | (12u << 5) | (7u << 14));
    EXPECT_EQ(Rows("SELECT \"Device Address\", \"Sensitivity\", \"Alt Sensitivity\", \"Pre Alarm\", \"Alt "
                   "Pre Alarm\", "
                   "\"DeviceLink\" FROM SENSOR WHERE \"Slot Position\" = 6 ORDER BY 1"),
              (std::vector<std::string>{"12|3|0|3|5|" + std::to_string(link),
                                        "13|4|1|2|3|" + std::to_string(static_cast<std::int32_t>(
                                                            (1u << 31) | (1u << 30) | 1u | (13u << 5)))}));
    EXPECT_EQ(One("SELECT \"XMLProperty\" FROM LPC WHERE \"Slot Position\" = 6"),
              "<CONTROLLER><STYLE>0</STYLE></CONTROLLER>");
    EXPECT_EQ(One("SELECT \"Base\", \"Group_Number\", \"Follow_local_alarm\" FROM SENSOR WHERE \"Model\" = "
                  "'CRVA-IM'"),
              "2|-1|False");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM HARDZONE"), "32|31");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM OBJECT WHERE \"Slot Position\" = 8"), "32|31");
    EXPECT_EQ(One("SELECT \"Tav Index\", \"CCU Index\" FROM OBJECT WHERE \"Device Address\" = 140"),
              "127|20");
    db::Query nulls(
        "TAV_GLOBAL",
        "SELECT COUNT(*) FROM \"MVERSION.DB\" WHERE \"Market Key\" IS NULL OR \"Market Key\" = 0");
    nulls.Open();
    EXPECT_EQ(nulls.Fields(0).AsInteger(), 0);
}

TEST_F(ConversionStepsTest, ObsoleteLoopDeviceTypesAreReplacedOnTheirDevicesAndObjectsOnly) {
    NewProject("03.30.00");
    // Controllers: 1793 at slot 2, 2305 (dual addresses) at slot 3, no loop controller at slot 4.
    for (auto [slot, ccu] : {std::pair{2, 1793}, {3, 2305}, {4, 1000}})
        Add("DOV.DB", {{"Cabinet Number", 1},
                       {"Slot Position", slot},
                       {"Function Flag", "L"},
                       {"Rail Segment", 1},
                       {"DOV Type", "Q-QUIL"},
                       {"CCU DOV Value", ccu}});
    // One device with the properties the replacement depends on. Two rows below differ in the slot
    // alone, so a wrong result points to the controller check.
    struct Device {
        const char* table;
        int slot, address;
        const char* model;
        int dual, ccuIndex;
    };
    const Device devices[] = {
        {"MODULE.DB", 2, 10, "CRVA-REL", 0, 76},  // first list
        {"MODULE.DB", 3, 11, "CRVA-XYZ", 5, 76},  // first list by its dual code on a 2305 controller
        {"MODULE.DB", 2, 11, "CRVA-XYZ", 5, 76},  // the same code on a 1793 controller: no match
        {"MODULE.DB", 3, 12, "CRVA-IO", 0, 76},   // second list
        {"MODULE.DB", 4, 13, "CRVA-REL", 0, 76},  // no loop controller
        {"MODULE.DB", 2, 14, "CRVA-REL", 0, 70},  // another CCU index
        {"SENSOR.DB", 2, 15, "CRVA-MIO", 0, 76},  // second list, a detector row
        {"SENSOR.DB", 2, 16, "CRVA-SD", 0, 76},   // not in either list
    };
    for (const auto& d : devices) {
        Row row = {{"Cabinet Number", 1}, {"Slot Position", d.slot}, {"Device Address", d.address},
                   {"Loop Number", 1},    {"Function Flag", "L"},    {"Model", d.model},
                   {"Tav Index", 36},     {"CCU Index", d.ccuIndex}};
        // Set when it isn't 0, so the other devices have no dual address at all and not a stored
        // zero.
        if (d.dual) row.push_back({"Dual Address", d.dual});
        Add(d.table, row);
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", d.slot},
                          {"Device Address", d.address},
                          {"Function Flag", "L"},
                          {"DOV Address", 0},
                          {"Tav Index", 36},
                          {"CCU Index", d.ccuIndex}});
    }
    // An object of another function flag at a matching device, and one without any device.
    for (auto [address, flag] : {std::pair{10, "G"}, {17, "L"}})
        Add("OBJECT.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 2},
                          {"Device Address", address},
                          {"Function Flag", flag},
                          {"DOV Address", 0},
                          {"Tav Index", 36},
                          {"CCU Index", 76}});

    auto out = Convert("03.40.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    // The first list gives 56 and 66, the second 44 and 67. The code 5 at address 11 is replaced
    // on slot 3 and left on slot 2. The object at 2|15 follows a detector row, so the step looks
    // into both device tables.
    EXPECT_EQ(Rows("SELECT \"Slot Position\", \"Device Address\", \"Function Flag\", \"Tav Index\", \"CCU "
                   "Index\" FROM OBJECT ORDER BY 1, 2, 3"),
              (std::vector<std::string>{"2|10|G|36|76", "2|10|L|56|66", "2|11|L|36|76", "2|14|L|36|70",
                                        "2|15|L|44|67", "2|16|L|36|76", "2|17|L|36|76", "3|11|L|56|66",
                                        "3|12|L|44|67", "4|13|L|36|76"}));
    EXPECT_EQ(Rows("SELECT \"Slot Position\", \"Device Address\", \"Tav Index\", \"CCU Index\" FROM MODULE "
                   "ORDER BY 1, 2"),
              (std::vector<std::string>{"2|10|56|66", "2|11|36|76", "2|14|36|70", "3|11|56|66", "3|12|44|67",
                                        "4|13|36|76"}));
}

TEST_F(ConversionStepsTest, AnnunciationRoutesAndTheEditedMarkFillOnlyWhatIsEmpty) {
    NewProject("03.50.00");
    // Each value may be null, meaning that the field is empty before the step. The rows have
    // routing indexes 2 and 3, so a 2 or 3 in the result was filled in and another number was
    // there before.
    struct Case {
        int address;
        Value route, altRoute, edited;
        const char* expected;  // routes and mark after the step
    };
    const Case cases[] = {
        {1, Value(), Value(), Value(), "2|3|0"},  // all empty: the routing indexes, not edited
        {2, 7, Value(), true, "7|3|1"},           // a route set already keeps it, so does the mark
        {3, 4, 5, Value(), "4|5|0"},              // routes set, the mark alone empty
        {4, 8, 9, false, "8|9|0"},                // nothing empty: left alone
    };
    for (const auto& c : cases) {
        Row row = {{"Cabinet Number", 1},   {"Slot Position", 5}, {"Device Address", c.address},
                   {"Function Flag", "L"},  {"DOV Address", 0},   {"Routing Index", 2},
                   {"Alt Routing Index", 3}};
        // An empty case value leaves the field out of the row, so it is as empty as in a row that
        // an older version wrote.
        if (!c.route.IsNull()) row.push_back({"AnnunciationRouteID", c.route});
        if (!c.altRoute.IsNull()) row.push_back({"AltAnnunciationRouteID", c.altRoute});
        if (!c.edited.IsNull()) row.push_back({"Text Edited", c.edited});
        Add("OBJECT.DB", row);
    }

    auto out = Convert("03.60.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    // The address is bound as a parameter and repeated in the failure message, which names the
    // case that went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(
            One("SELECT \"AnnunciationRouteID\", \"AltAnnunciationRouteID\", \"Text Edited\" FROM OBJECT "
                "WHERE \"Slot Position\" = 5 AND \"Device Address\" = ?1",
                {c.address}),
            c.expected)
            << c.address;
}

TEST_F(ConversionStepsTest, AFailedRestructureKeepsTheVersionAndTheStepRunsAgainOnceMended) {
    NewProject("03.50.00");
    db::Session::Default().ReleaseIdleFiles();
    // The step to 03.60.00 adds these tables again. Taking them away first makes it possible to
    // see after the failure that the added ones were removed.
    for (const char* t : {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB", "LogicalOutputs.DB"})
        fsys::remove(work / t);
    // Already in the new layout, with a model id. The second conversion has to keep this row and
    // not treat it as one of the earlier layout.
    Add("LOOPDEFS.DB", {{"Cabinet Number", 1},
                        {"Slot Position", 6},
                        {"ModelId", 2101},
                        {"ModelType", "S"},
                        {"DeviceNumber", 1},
                        {"Label", "Photo"}});
    Add("OBJECT.DB", {{"Cabinet Number", 1},
                      {"Slot Position", 3},
                      {"Device Address", 1},
                      {"Function Flag", "L"},
                      {"DOV Address", 0},
                      {"Routing Index", 4}});
    // The skeleton SENSOR.DB is damaged: the restructure of the step to 03.60.00 cannot read its layout.
    const fsys::path skeleton = inst->Skeleton() / "SENSOR.DB";
    // The good skeleton is kept outside the installation so that it can be put back for the second
    // run.
    const fsys::path saved = data / "SENSOR.DB";
    fsys::copy_file(skeleton, saved);
    db::Session::Default().ReleaseIdleFiles();
    // The temporary stream is closed at the end of the statement, so the damaged contents are on
    // disk before the conversion starts.
    std::ofstream(skeleton, std::ios::binary | std::ios::trunc) << "not a table";

    // Held in an optional so that capturing can end at the reset below, before the second
    // conversion, without another block around the first one.
    std::optional<log::CaptureSink> logged(std::in_place);
    auto out = Convert("03.83.00");
    EXPECT_TRUE(out.failed);
    // The version of the last step that was completed. As the very first step fails, this is the
    // version the project came with.
    EXPECT_EQ(out.reachedVersion, "03.50.00");
    EXPECT_TRUE(Has(out.status, "Error Restructuring SENSOR.DB Table!"));
    // The put-back is the log's to tell, not the window's.
    EXPECT_TRUE(
        logged->Contains(log::Level::kInfo, "the tables were put back as they were before the failed step"));
    logged.reset();
    EXPECT_EQ(One("SELECT \"DB Version Number\" FROM PV_PROJ"), "03.50.00");
    // What the step did before the failure is undone: no added tables, no annunciation route ids.
    EXPECT_FALSE(db::Table("TAV_WORK", "MSGANNUNCIATIONGROUPS.DB").Exists());
    EXPECT_EQ(One("SELECT \"AnnunciationRouteID\" FROM OBJECT"), "");

    db::Session::Default().ReleaseIdleFiles();
    fsys::copy_file(saved, skeleton, fsys::copy_options::overwrite_existing);
    // The same call as before on the same project. It succeeds only if the failed run left the
    // tables in a state that the step can start from again.
    out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(std::vector<std::string>(
        out.status.end() - std::min<std::size_t>(out.status.size(), 12), out.status.end()));
    EXPECT_EQ(out.reachedVersion, "03.83.00");
    EXPECT_EQ(One("SELECT \"AnnunciationRouteID\" FROM OBJECT"), "4");
    // The loop defaults of the new layout keep their rows.
    EXPECT_EQ(Rows("SELECT \"ModelId\", \"Label\" FROM LOOPDEFS"), std::vector<std::string>{"2101|Photo"});
}

// Every table of a directory by upper-case file name: its layout, then its rows in table order with
// each value's kind.
std::map<std::string, std::vector<std::string>> Contents(const fsys::path& dir) {
    // Makes a directory's tables comparable as text. The first line of a table is its layout with
    // keys and index names, and the rows follow, so a table without rows has exactly one line.
    // Idle files are released first because the files are then opened by directory and not by the
    // alias.
    db::Session::Default().ReleaseIdleFiles();
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& e : fsys::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || !helper::EndsWithNoCase(name, ".DB")) continue;
        db::Table t(dir.string(), name);
        t.SetReadOnly(true);
        t.Open();
        // Upper case makes the keys agree when two conversions spell a file name differently.
        // Lookups have to use it too, as in CORVELGROUPS.DB.
        auto& lines = tables[helper::UpperAscii(name)];
        std::string layout;
        for (const auto& f : t.Def().fields)
            layout += f.name + " " + db::DeclaredType(f) + (f.required ? "!" : "") + ";";
        for (const auto& k : t.Def().primaryKey) layout += " key " + k;
        for (const auto& ix : t.Def().indexes) layout += " index " + ix.name;
        lines.push_back(layout);
        for (t.First(); !t.Eof(); t.Next()) {
            std::string row;
            for (int i = 0; i < t.FieldCount(); ++i) {
                const Value v = t.Fields(i).AsValue();
                // The letter in front tells kinds apart that print alike: a number 1 gives "i1"
                // and a text 1 gives "t1", and null differs from an empty text. Other values are
                // taken as bytes, with their length in front.
                row += v.IsNull()      ? "null|"
                       : v.IsInteger() ? "i" + v.AsText() + "|"
                       : v.IsFloat()   ? "f" + v.AsText() + "|"
                       : v.IsText()    ? "t" + v.AsText() + "|"
                                       : "b" + std::to_string(v.AsBytes().size()) + ":" + v.AsText() + "|";
            }
            lines.push_back(row);
        }
    }
    return tables;
}

TEST_F(ConversionStepsTest, TablesAlteredWhereTheyAreEndAsTheirCopiesIntoTheNewLayoutDo) {
    CorvelProject030000();
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path before = data / "BEFORE";
    // The starting state is kept so that the second conversion begins with the same tables as the
    // first.
    fsys::copy(work, before, fsys::copy_options::recursive);
    // The inode number tells whether a file was changed or replaced. Altering a table where it is
    // keeps the number, while moving a new file over the old name brings another one.
    struct ::stat st {};
    ASSERT_EQ(::stat((work / "OBJECT.DB").c_str(), &st), 0);
    const auto inode = st.st_ino;

    auto out = Convert("03.83.00");
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    const auto altered = Contents(work);
    // The object table was altered where it is, never replaced by a copy.
    ASSERT_EQ(::stat((work / "OBJECT.DB").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);

    fsys::remove_all(work);
    fsys::copy(before, work, fsys::copy_options::recursive);
    // The third argument turns altering in place off, so that tables are copied into the new
    // layout.
    out = Convert("03.83.00", 0, false);
    ASSERT_FALSE(out.failed) << ::testing::PrintToString(out.status);
    ASSERT_EQ(::stat((work / "OBJECT.DB").c_str(), &st), 0);
    EXPECT_NE(st.st_ino, inode);
    const auto copied = Contents(work);
    // Equal sizes are needed for the loop to be a full comparison. It goes through the names of
    // one side, and `at` throws when the other side lacks one.
    ASSERT_EQ(altered.size(), copied.size());
    for (const auto& [name, lines] : copied) EXPECT_EQ(altered.at(name), lines) << name;
    EXPECT_EQ(altered.at("OBJECT.DB").front(), copied.at("OBJECT.DB").front());
    // The first line is the layout, so more than one line means that the conversion made groups.
    // Without this the comparison could pass on two empty tables.
    EXPECT_GT(altered.at("CORVELGROUPS.DB").size(), 1u);
}

TEST_F(ConversionStepsTest, StepsSharingOneCopyEndAsStepsTakenOneByOneDo) {
    CorvelProject030000();
    // Detectors without a personality code, with 0 and with a code of their own.
    db::ExecBound(
        "TAV_WORK",
        "UPDATE \"SENSOR.DB\" SET \"Personality Code\" = CASE \"Device Address\" % 3 WHEN 0 THEN NULL "
        "WHEN 1 THEN 0 ELSE 4 END",
        {});
    db::Session::Default().ReleaseIdleFiles();
    // Both starting projects are stored outside the work directory, because each run empties that
    // directory and copies one of them in.
    const fsys::path corvel = data / "CORVEL", other = data / "OTHER";
    fsys::copy(work, corvel, fsys::copy_options::recursive);
    // The same project with detectors of another model: 03.60.00 has no Corvel detectors to check.
    db::ExecBound("TAV_WORK", "UPDATE \"SENSOR.DB\" SET \"Model\" = 'CRVA-HFS'", {});
    db::Session::Default().ReleaseIdleFiles();
    fsys::copy(work, other, fsys::copy_options::recursive);

    // Run with the steps one by one or sharing one copy; `failAt` (when given) does its work and fails.
    auto run = [&](const fsys::path& project, bool shared, const char* failAt) {
        db::Session::Default().ReleaseIdleFiles();
        fsys::remove_all(work);
        fsys::copy(project, work, fsys::copy_options::recursive);
        ConversionRoutineRegistry steps;
        RegisterConversionRoutines(steps);
        if (failAt) {
            // A copy of the routine is taken before Set puts the wrapper in its place, and the
            // wrapper holds its own copy. It lets the real step do its work and then reports
            // failure, so there are finished changes to undo.
            const ConversionRoutine real = *steps.Find(failAt);
            steps.Set(failAt, [real](TProjectConversion& c) {
                real(c);
                return false;
            });
        }
        // Convert reads the fixture's registry, so the altered one is swapped in for the run and
        // the original is put back afterwards. Without the second swap the next run would start
        // from a registry with a failing step.
        std::swap(routines, steps);
        auto out = Convert("03.83.00", 0, true, shared);
        std::swap(routines, steps);
        return std::make_pair(out, Contents(work));
    };
    // The name of a step holds the version it leads to, V036000 for 03.60.00. The version reached
    // is the one before the failing step, so a failure in V038200 leaves 03.80.00.
    struct Case {
        const char* failAt;
        const char* reached;
    };
    // No failure; a failure in the step the earlier ones leave work to; a failure after it; a failure
    // of the first step.
    for (const fsys::path& project : {corvel, other})
        for (const Case c : {Case{nullptr, "03.83.00"},
                             {"V036000", "03.50.00"},
                             {"V038200", "03.80.00"},
                             {"V032000", "03.00.00"}}) {
            const std::string which = project.filename().string() + " " + (c.failAt ? c.failAt : "none");
            // The run with separate copies is the reference. The run that shares a copy has to
            // match it in the version reached, the status lines and the contents of the tables.
            const auto [alone, aloneTables] = run(project, false, c.failAt);
            const auto [shared, sharedTables] = run(project, true, c.failAt);
            EXPECT_EQ(shared.reachedVersion, c.reached) << which;
            EXPECT_EQ(alone.reachedVersion, c.reached) << which;
            EXPECT_EQ(shared.failed, c.failAt != nullptr) << which;
            // The window shows the same lines: the steps done again after a failure say nothing twice.
            EXPECT_EQ(shared.status, alone.status) << which;
            ASSERT_EQ(sharedTables.size(), aloneTables.size()) << which;
            for (const auto& [name, lines] : aloneTables)
                EXPECT_EQ(sharedTables.at(name), lines) << which << " " << name;
            // The directory beside the work directory holds the state to go back to. It has to be
            // gone after a success and after a failure alike.
            EXPECT_FALSE(fsys::exists(work.parent_path() / (work.filename().string() + ".convert-undo")))
                << which;
            // What 03.40.00 leaves to 03.60.00 is done whether or not that step gets to run: every object
            // marked as not selected, every detector with a personality code.
            if (std::string(c.reached) < "03.40.00") continue;
            // When 03.60.00 fails, the project stays at 03.50.00 and the work left over from
            // 03.40.00 still has to be in the tables. That is why these checks also apply to the
            // failed runs.
            EXPECT_EQ(Rows("SELECT DISTINCT \"Is Selected Flag\" FROM OBJECT"),
                      std::vector<std::string>{"False"})
                << which;
            EXPECT_EQ(Rows("SELECT DISTINCT \"Personality Code\" FROM SENSOR ORDER BY 1"),
                      (std::vector<std::string>{"1", "4"}))
                << which;
        }
}

TEST_F(ConversionStepsTest, LocationMessagesSplitIntoTheirEntries) {
    // The four entries are, in order, the text beyond the first two lines, those two lines, an
    // entry that is empty in these cases, and the four-character code.
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    // The code is split off when two separators follow it, dashes or blanks. A carriage return
    // ends the text, so "Line two" is dropped. Longer text is cut at 21 and 42 characters. What
    // follows goes to the first entry without its first two characters and its trailing blanks, so
    // "Rest here" gives "st here". An empty text still gives four entries.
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

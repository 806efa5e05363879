// The verify and repair of a project's tables: damaged files reported and rebuilt, structures compared
// with the skeletons, cross references between the module, group and object tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "WorkspaceFixture.h"
#include "platform/db/FieldValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/FileDamage.h"
#include "support/OutsideSql.h"
#include "workspace/ProjectTableCheck.h"
#include "workspace/ProjectVerify.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using db::Alpha;
using db::MakeTable;
using db::Short;

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string ReadFileText(const fsys::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct VerifyFixture : ::testing::Test {
    test::WorkspaceInstallation ws;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    fsys::path work = ws.inst.Work();

    // Every verified table in WORK; tables this registry does not define get a small layout of the columns
    // the cross checks read, in the skeleton too.
    void SetUp() override {
        const db::TableDef generic =
            MakeTable("X.DB", {Short("Cabinet Number"), Short("Slot Position"), Short("Cabinet_No"),
                               Short("Slot_No"), Short("CabinetNumber"), Short("SlotPosition"),
                               Short("Group Address"), Short("CL_INDEX_NO"), Short("Device Address")});
        for (std::string_view name : kVerifiedTables) {
            db::Table skel(ws.inst.Skeleton().string(), name);
            if (!skel.Exists()) {
                db::TableDef def = generic;
                def.name = std::string(name);
                db::CreateTable(ws.inst.Skeleton(), def);
            }
            db::CopyTable(db::Session::Default().ResolveTablePath(ws.inst.Skeleton().string(), name),
                          work / std::string(name));
        }
        // The command lists hold one row more than there are command-list groups.
        Insert("CL_CMDLIST.DB", {{"CL_INDEX_NO", 0}});
    }

    void Insert(const char* table, std::vector<std::pair<std::string, db::Value>> values) {
        db::Table t("TAV_WORK", table);
        t.Open();
        t.Append();
        for (auto& [field, value] : values) t.FieldByName(field).SetValue(value);
        t.Post();
        t.Close();
    }

    void Object(int cab, int slot, int address, const char* flag, int dov, int tav = 0) {
        Insert("OBJECT.DB", {{"Cabinet Number", cab},
                             {"Slot Position", slot},
                             {"Device Address", address},
                             {"Function Flag", flag},
                             {"DOV Address", dov},
                             {"Tav Index", tav}});
    }

    TProjectVerify Verifier() { return TProjectVerify(work, ws.inst.Global()); }
    // The lines of the verify's second pass that name a text the code page cannot show.
    std::vector<std::string> CodePageLines() {
        TProjectVerify v = Verifier();
        v.RunPass(1);
        std::vector<std::string> named;
        for (const auto& line : v.Log())
            if (line.find("code page") != std::string::npos) named.push_back(line);
        return named;
    }
};

TEST_F(VerifyFixture, ASoundProjectPassesBothPassesWithoutAMessage) {
    Object(1, 1, 0, "L", 0);
    Insert("DOV.DB",
           {{"Cabinet Number", 1}, {"Slot Position", 1}, {"Function Flag", "L"}, {"DOV Type", "Q-CPU"}});
    Object(1, 0, 5, "G", 25);
    Insert("ZONE.DB", {{"Group Address", 5}});
    TProjectVerify v = Verifier();
    v.RunPass(0);
    v.RunPass(1);
    prompt.VerifyDone();
    EXPECT_FALSE(v.ErrorFound());
    const std::vector<std::string> expected = {
        "Verifying the database table integrity...",
        "Verifying the database table structures...",
        "Cross referencing Logic Group members with the Object table...",
        "Cross referencing Sensors with the Object table...",
        "Cross referencing Modules with the Object table...",
        "",
        "Project Verify and Repair completed successfully!"};
    EXPECT_EQ(v.Log(), expected);
}

TEST_F(VerifyFixture, BrokenCrossReferencesAreReportedAndEmptySlotsLoseTheirObjects) {
    // A zone member whose zone is gone; a module row without its module object; a slot of type None that
    // still has objects; a sensor whose type the object table does not know yet.
    Object(1, 0, 5, "G", 25);
    Insert("ZONE.DB", {{"Group Address", 5}});
    Insert("LOGICDEV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 2},
                           {"Device Address", 7},
                           {"Function Flag", "L"},
                           {"Group Address", 9},
                           {"Group DOV", 25}});
    Insert("LPC.DB", {{"Cabinet Number", 2}, {"Slot Position", 4}});
    Insert("DOV.DB",
           {{"Cabinet Number", 1}, {"Slot Position", 3}, {"Function Flag", "L"}, {"DOV Type", "None"}});
    Object(1, 3, 0, "L", 0);
    Object(1, 3, 1, "L", 1);
    Object(1, 3, 2, "L", 1);
    Object(1, 6, 4, "L", 1, 10);
    Insert("SENSOR.DB", {{"Cabinet Number", 1},
                         {"Slot Position", 6},
                         {"Device Address", 4},
                         {"Loop Number", 1},
                         {"Function Flag", "L"},
                         {"Tav Index", 12}});
    TProjectVerify v = Verifier();
    v.RunPass(1);
    // Every problem in the one list of the run, in order, and no box for any of them.
    prompt.VerifyDone();
    EXPECT_TRUE(prompt.Transcript().empty());
    EXPECT_TRUE(v.ErrorFound());
    std::vector<std::string> errors;
    for (const auto& line : v.Log())
        if (line.starts_with(" * ERROR * ")) errors.push_back(line.substr(11));
    EXPECT_EQ(
        errors,
        (std::vector<std::string>{
            "*** The object at Cabinet (2) and Slot (4) in the LPC.DB table DOES NOT have a matching entry "
            "in the OBJECT table. ***",
            "*** Device Address 7 has a Group Address of 9 that does not exist. ***",
            "*** There an DOV entry in the Object table  at Cabinet (1) and Slot (3) It is of type NONE in "
            "the DOV table, so it will be removed from the OBJECT table. ***"}));
    EXPECT_TRUE(Contains(v.Log(), "    3 rows of OBJECT.DB at Cabinet 1, Slot 3, Function Flag L deleted."));
    EXPECT_EQ(v.Log().back(), "Project Verify and Repair completed with ERRORs!");
    EXPECT_EQ(ws.RowCount("TAV_WORK", "OBJECT.DB", "[Slot Position] = 3"), 0);
    EXPECT_EQ(ws.RowCount("TAV_WORK", "OBJECT.DB", "[Tav Index] = 12"), 1);
}

TEST_F(VerifyFixture, TheFirstModuleWithoutObjectInKeyOrderIsReportedAndCabinetZeroSlotZeroIsSkipped) {
    for (auto [cab, slot] : {std::pair{0, 0}, {3, 1}, {2, 4}, {1, 2}})
        Insert("LPC.DB", {{"Cabinet Number", cab}, {"Slot Position", slot}});
    Object(1, 2, 0, "L", 0);
    TProjectVerify v = Verifier();
    v.RunPass(1);
    std::vector<std::string> errors;
    for (const auto& line : v.Log())
        if (line.starts_with(" * ERROR * ") && line.find("LPC.DB") != std::string::npos)
            errors.push_back(line.substr(11));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"*** The object at Cabinet (2) and Slot (4) in the LPC.DB table "
                                        "DOES NOT have a matching entry in the OBJECT table. ***"}));
}

// Texts an import or an older project brought with characters the project's code page (here the
// default's, CP1252) cannot show: each label and message entry is named with its object and the
// characters, kept as it is, and with what it stops (a device's label only the gateway export, which alone
// writes it); a letter of the code page beyond ASCII is none of them.
TEST_F(VerifyFixture, TextsTheCodePageCannotShowAreNamedAndKept) {
    // Entered out of key order: they are named in key order all the same.
    const std::string door = "Door \xE4\xB8\xAD\xF0\x9F\x94\xA5";
    helper::MsgStringList list{"", "Caf\xC3\xA9", "\xD7\xA9", ""};
    std::vector<std::uint8_t> blob;
    helper::SaveQTavMsgStringList(list, blob);
    Insert("OBJECT.DB", {{"Cabinet Number", 1},
                         {"Slot Position", 2},
                         {"Device Address", 4},
                         {"Function Flag", "L"},
                         {"DOV Address", 0},
                         {"Label Text", "Caf\xC3\xA9"},
                         {"Message", db::Bytes(blob)}});
    Insert("OBJECT.DB", {{"Cabinet Number", 1},
                         {"Slot Position", 2},
                         {"Device Address", 3},
                         {"Function Flag", "L"},
                         {"DOV Address", 0},
                         {"Label Text", door}});
    const std::vector<std::string> named = CodePageLines();
    const std::string unbuilt =
        " cannot be shown in the project's code page (CP1252); no panel database can be built with it until "
        "it "
        "is changed.";
    EXPECT_EQ(
        named,
        (std::vector<std::string>{
            " * ERROR * The label \"" + door +
                "\" of the object at Cabinet 1, Slot 2, Device 3, Function Flag L: \"\xE4\xB8\xAD\" and "
                "\"\xF0\x9F\x94\xA5\" cannot be shown in the project's code page (CP1252); no gateway export "
                "can be made with it until it is changed.",
            " * ERROR * The Abbreviation of the message of the object at Cabinet 1, Slot 2, Device 4, "
            "Function Flag L: \"\xD7\xA9\"" +
                unbuilt}));
    EXPECT_EQ(ws.RowCount("TAV_WORK", "OBJECT.DB", "[Label Text] = '" + door + "'"), 1);
}

// The user labels, a keypad display's labels and a dialer's phone numbers, messages and account numbers the
// code page cannot show are named in the build's words, the account number without being quoted.
TEST_F(VerifyFixture, SettingTextsTheCodePageCannotShowAreNamedAsTheBuildNamesThem) {
    // The tables with the fields read here, whatever the fixture laid out under their names.
    const auto ensure = [&](const char* name, std::vector<db::FieldDef> fields) {
        fsys::remove(work / name);
        db::CreateTable(work, MakeTable(name, std::move(fields)));
    };
    ensure("PV_PROJ.DB", {Alpha("User Label1", 40), Alpha("User Label2", 40), db::Memo("New User Label1"),
                          db::Memo("New User Label2")});
    ensure("KEL_3.DB", {Short("CABINET_NO"), Short("SLOT_NO"), db::Long("DOV_SEQ_NO")});
    ensure("KEL_PLX_DTL.DB", {db::Long("DOV_SEQ_NO"), Short("DEV_INDEX_NO"), Alpha("PLX_KEYPAD_LBL1", 21),
                              Alpha("PLX_KEYPAD_LBL2", 21)});
    ensure("MC_DOV_SEQ.DB", {Short("CABINET_NO"), Short("SLOT_NO"), db::Long("DOV_SEQ_NO")});
    ensure("MC_RECEIVER.DB", {db::Long("DOV_SEQ_NO"), Short("MC_RECVR_SEQ_NO"), Alpha("RECVR_LABEL_STR", 20),
                              Alpha("PHONE_NUM_1_STR", 23), Alpha("PHONE_NUM_2_STR", 23)});
    ensure("MC_DEF_MSG.DB", {db::Long("DOV_SEQ_NO"), Short("MC_RECVR_SEQ_NO"), Short("DEF_MSG_TYPE"),
                             Alpha("DEF_MSG_TEXT", 48)});
    ensure("MC_ACCOUNT.DB", {db::Long("DOV_SEQ_NO"), Short("MC_ACCT_SEQ_NO"), Alpha("ACCT_LABEL_STR", 20),
                             Alpha("CMS_ACCT_NUM_STR", 10)});
    const std::string han = "\xE4\xB8\xAD";
    Insert("PV_PROJ.DB", {{"User Label1", "Lobby " + han}, {"User Label2", "Caf\xC3\xA9"}});
    Insert("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 7}});
    Insert("KEL_PLX_DTL.DB", {{"DOV_SEQ_NO", 7},
                              {"DEV_INDEX_NO", 2},
                              {"PLX_KEYPAD_LBL1", "North"},
                              {"PLX_KEYPAD_LBL2", "Gate " + han}});
    Insert("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", 900}});
    Insert("MC_RECEIVER.DB", {{"DOV_SEQ_NO", 900},
                              {"MC_RECVR_SEQ_NO", 3},
                              {"RECVR_LABEL_STR", "NORTH"},
                              {"PHONE_NUM_1_STR", "555" + han},
                              {"PHONE_NUM_2_STR", "5551234"}});
    Insert(
        "MC_DEF_MSG.DB",
        {{"DOV_SEQ_NO", 900}, {"MC_RECVR_SEQ_NO", 3}, {"DEF_MSG_TYPE", 1}, {"DEF_MSG_TEXT", "FEU " + han}});
    Insert("MC_ACCOUNT.DB", {{"DOV_SEQ_NO", 900},
                             {"MC_ACCT_SEQ_NO", 0},
                             {"ACCT_LABEL_STR", "ACCOUNT"},
                             {"CMS_ACCT_NUM_STR", "12" + han}});
    const std::vector<std::string> named = CodePageLines();
    const std::string cannot =
        "\"" + han + "\" cannot be shown in the project's code page (CP1252). Change the ";
    const std::string receiver = "of the receiver \"NORTH\" of the dialer at Cabinet 1, Slot 5: ";
    const std::vector<std::string> starts = {
        " * ERROR * The User Label Line 1 \"Lobby " + han + "\" of the project parameters: " + cannot +
            "User Label Line 1,",
        " * ERROR * The Label 2 \"Gate " + han +
            "\" of the keypad display at Cabinet 1, Slot 6, Device 200: " + cannot + "Label 2,",
        " * ERROR * The Phone Number 1 \"555" + han + "\" " + receiver + cannot + "Phone Number 1,",
        " * ERROR * The Message Text of type 1 \"FEU " + han + "\" " + receiver + cannot +
            "Message Text of type 1,",
        " * ERROR * The CMS Account Number of the account \"ACCOUNT\" of the dialer at Cabinet 1, Slot 5: a "
        "character" +
            cannot.substr(cannot.find(" cannot")) + "CMS Account Number,"};
    ASSERT_EQ(named.size(), starts.size()) << ::testing::PrintToString(named);
    for (std::size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(named[i].rfind(starts[i], 0), 0u) << named[i];
    EXPECT_EQ(named.back().find("12" + han), std::string::npos);
}

TEST_F(VerifyFixture, AModuleIsLookedUpOnceForAllItsDevicesAndANoneDovNeedsNoObjects) {
    // Sensors of three modules: one whose objects exist, one with several devices and no object, one
    // later in key order also without; DOV rows of type None are never looked up, others are.
    Object(1, 2, 0, "L", 0);
    for (auto [slot, address] : {std::pair{2, 1}, {5, 3}, {5, 1}, {5, 2}, {7, 1}})
        Insert("SENSOR.DB", {{"Cabinet Number", 1},
                             {"Slot Position", slot},
                             {"Device Address", address},
                             {"Loop Number", 1},
                             {"Function Flag", "L"}});
    Insert("DOV.DB",
           {{"Cabinet Number", 1}, {"Slot Position", 3}, {"Function Flag", "L"}, {"DOV Type", "None"}});
    Insert("DOV.DB", {{"Cabinet Number", 1}, {"Slot Position", 9}, {"Function Flag", "L"}});
    TProjectVerify v = Verifier();
    v.RunPass(1);
    std::vector<std::string> errors;
    for (const auto& line : v.Log())
        if (line.starts_with(" * ERROR * ") && line.find("matching entry") != std::string::npos)
            errors.push_back(line.substr(11));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"*** The object at Cabinet (1) and Slot (9) in the DOV.DB table "
                                        "DOES NOT have a matching entry in the OBJECT table. ***",
                                        "*** The object at Cabinet (1) and Slot (5) in the SENSOR.DB table "
                                        "DOES NOT have a matching entry in the OBJECT table. ***"}));
}

TEST_F(VerifyFixture, GroupAndDetailCountsMustAgreeWithTheObjects) {
    struct Case {
        const char* name;
        std::function<void(VerifyFixture&)> arrange;
        std::string report;  // "" for none
    };
    const Case cases[] = {
        {"command lists without their extra row",
         [](VerifyFixture& f) {
             db::Table t("TAV_WORK", "CL_CMDLIST.DB");
             t.Open();
             t.EmptyTable();
             t.Close();
             (void)f;
         },
         "*** OBJECT.DB and CL_CMDLIST.DB do NOT contain the same number of records. ***"},
        {"a zone object without zone row", [](VerifyFixture& f) { f.Object(1, 0, 4, "G", 25); },
         "*** OBJECT.DB and ZONE.DB record does not exist in both. ***"},
        {"zone rows and objects that do not pair up",
         [](VerifyFixture& f) {
             f.Object(1, 0, 4, "G", 25);
             f.Insert("ZONE.DB", {{"Group Address", 8}});
         },
         "*** Device Address 4 in ZONE.DB does not exist in both tables. ***"},
        {"a second zone row",
         [](VerifyFixture& f) {
             f.Object(1, 0, 4, "G", 25);
             f.Insert("ZONE.DB", {{"Group Address", 4}});
             f.Insert("ZONE.DB", {{"Group Address", 6}});
         },
         "*** OBJECT.DB and ZONE.DB do NOT contain the same number of records. ***"},
        {"a KEL module without its detail row", [](VerifyFixture& f) { f.Object(1, 5, 0, "L", 0, 94); },
         "*** OBJECT.DB and KEL_3.DB DO NOT contain the same number of records. ***"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* t : {"OBJECT.DB", "ZONE.DB", "KEL_3.DB", "DOV.DB"}) {
            db::Table tab("TAV_WORK", t);
            tab.Open();
            tab.EmptyTable();
            tab.Close();
        }
        {
            db::Table t("TAV_WORK", "CL_CMDLIST.DB");
            t.Open();
            t.EmptyTable();
            t.Close();
        }
        Insert("CL_CMDLIST.DB", {{"CL_INDEX_NO", 0}});
        c.arrange(*this);
        TProjectVerify v = Verifier();
        v.RunPass(1);
        std::vector<std::string> errors;
        for (const auto& l : v.Log())
            if (l.rfind(" * ERROR * ", 0) == 0 && l.find("Object table has") == std::string::npos)
                errors.push_back(l.substr(11));
        EXPECT_EQ(errors, std::vector<std::string>{c.report});
    }
}

TEST_F(VerifyFixture, StructuresAreComparedWithTheSkeletons) {
    fsys::remove(work / "ECP.DB");
    // One field too many, and one whose key field was renamed.
    db::CreateTable(work / "TEXT.DB",
                    MakeTable("TEXT.DB", {Short("Cabinet Number"), Short("Slot Position"),
                                          Short("Cabinet_No"), Short("Slot_No"), Short("CabinetNumber"),
                                          Short("SlotPosition"), Short("Group Address"), Short("CL_INDEX_NO"),
                                          Short("Device Address"), Short("Extra")}),
                    true);
    db::Table rk(ws.inst.Skeleton().string(), "CABINET.DB");
    rk.Open();
    db::TableDef cabDef = rk.Def();
    rk.Close();
    ASSERT_FALSE(cabDef.primaryKey.empty());
    const std::string keyField = cabDef.fields[0].name;
    cabDef.fields[0].name = "Renamed";
    cabDef.primaryKey[0] = "Renamed";
    db::CreateTable(work / "CABINET.DB", cabDef, true);

    TProjectVerify v = Verifier();
    v.RunPass(1);
    EXPECT_TRUE(Contains(v.Log(), " * ERROR * *** Table ECP.DB NOT Found in WORK Directory ***"));
    EXPECT_TRUE(Contains(v.Log(), " * ERROR * *** < KEY INDEX FIELD MISMATCH > in - CABINET.DB. ***"));
    // TEXT.DB has no key in this layout: only the count of key fields is compared.
    EXPECT_FALSE(Contains(v.Log(), " * ERROR * *** EXTRA FIELDS in the TEXT.DB Table *** "));
    // A keyed table with a field too many.
    db::Table ok(ws.inst.Skeleton().string(), "OBJECT.DB");
    ok.Open();
    db::TableDef objectDef = ok.Def();
    ok.Close();
    objectDef.fields.push_back(Short("Extra"));
    db::CreateTable(work / "OBJECT.DB", objectDef, true);
    TProjectVerify again = Verifier();
    again.RunPass(1);
    EXPECT_TRUE(Contains(again.Log(), " * ERROR * *** EXTRA FIELDS in the OBJECT.DB Table *** "));
}

// Pass 1 compares the layouts pass 0 already read instead of opening each file again: it finds what it
// finds reading them itself, and a table changed after pass 0 is read anew.
TEST_F(VerifyFixture, PassOneFindsTheSameStructuresWithTheLayoutsOfPassZero) {
    auto skeleton = [&](const char* name) {
        return db::ReadLayout(db::Session::Default().ResolveTablePath(ws.inst.Skeleton().string(), name));
    };
    db::TableDef objectDef = skeleton("OBJECT.DB");
    objectDef.fields.push_back(Short("Extra"));
    db::CreateTable(work / "OBJECT.DB", objectDef, true);
    db::TableDef cabDef = skeleton("CABINET.DB");
    cabDef.fields[0].name = "Renamed";
    cabDef.primaryKey[0] = "Renamed";
    db::CreateTable(work / "CABINET.DB", cabDef, true);
    fsys::remove(db::Session::Default().ResolveTablePath(ws.inst.Skeleton().string(), "ECP.DB"));

    TProjectVerify plain = Verifier();
    plain.RunPass(1);
    TProjectVerify both = Verifier();
    both.RunPass(0);
    both.RunPass(1);
    std::vector<std::string> expected = {"Verifying the database table integrity..."};
    expected.insert(expected.end(), plain.Log().begin(), plain.Log().end());
    EXPECT_EQ(both.Log(), expected);
    EXPECT_TRUE(Contains(both.Log(), " * ERROR * *** EXTRA FIELDS in the OBJECT.DB Table *** "));
    EXPECT_TRUE(Contains(both.Log(), " * ERROR * *** Table ECP.DB NOT Found in SKELETON Directory ***"));

    // Changed in place after pass 0: same file, same size, most likely the same tick of the clock.
    TProjectVerify changed = Verifier();
    changed.RunPass(0);
    db::Query("TAV_WORK", "ALTER TABLE \"SENSOR\" ADD COLUMN \"Late\" " + db::DeclaredType(Short("Late")))
        .ExecSQL();
    db::Session::Default().ReleaseIdleFiles();
    changed.RunPass(1);
    EXPECT_TRUE(Contains(changed.Log(), " * ERROR * *** EXTRA FIELDS in the SENSOR.DB Table *** "));

    // A skeleton that is no table stops the pass there, as it always did, with the run's end logged.
    std::ofstream(db::Session::Default().ResolveTablePath(ws.inst.Skeleton().string(), "DOV.DB"),
                  std::ios::binary | std::ios::trunc)
        << "no table";
    TProjectVerify broken = Verifier();
    EXPECT_ANY_THROW(broken.RunPass(1));
    EXPECT_FALSE(Contains(broken.Log(), " * ERROR * *** EXTRA FIELDS in the SENSOR.DB Table *** "));
    EXPECT_EQ(broken.Log().back(), "Project Verify and Repair completed with ERRORs!");
}

// A table file cut short or with bytes overwritten is reported by pass 0 and rebuilt from the rows that
// can still be read; pass 1 then runs over it without trouble.
TEST_F(VerifyFixture, DamagedTableFilesAreReportedAndRebuilt) {
    {
        db::Transaction tx(db::Session::Default(), {work / "OBJECT.DB", work / "SENSOR.DB"});
        db::Table o("TAV_WORK", "OBJECT.DB");
        o.Open();
        db::Table s("TAV_WORK", "SENSOR.DB");
        s.Open();
        for (int i = 0; i < 3000; ++i) {
            o.Append();
            o.FieldByName("Cabinet Number").SetAsInteger(1 + i / 1000);
            o.FieldByName("Slot Position").SetAsInteger(1);
            o.FieldByName("Device Address").SetAsInteger(i % 1000);
            o.FieldByName("Function Flag").SetAsString("L");
            o.FieldByName("DOV Address").SetAsInteger(1);
            o.FieldByName("Label Text").SetAsString("Device label number " + std::to_string(i));
            o.Post();
            s.Append();
            s.FieldByName("Cabinet Number").SetAsInteger(i);
            s.FieldByName("Slot Position").SetAsInteger(1);
            s.FieldByName("Device Address").SetAsInteger(1);
            s.FieldByName("Loop Number").SetAsInteger(1);
            s.FieldByName("Function Flag").SetAsString("L");
            s.Post();
        }
        o.Close();
        s.Close();
        tx.Commit();
    }
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path object = work / "OBJECT.DB", sensor = work / "SENSOR.DB";
    fsys::resize_file(object, fsys::file_size(object) * 2 / 3);
    {
        std::fstream f(sensor, std::ios::in | std::ios::out | std::ios::binary);
        const auto size = static_cast<std::streamoff>(fsys::file_size(sensor));
        for (std::streamoff at = size / 2; at < size / 2 + 600; ++at) {
            f.seekp(at);
            f.put(static_cast<char>(0xA5));
        }
    }
    TProjectVerify v = Verifier();
    v.RunPass(0);
    auto has = [&](const std::string& prefix) {
        return std::any_of(v.Log().begin(), v.Log().end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has(" * ERROR * OBJECT.DB: "));
    EXPECT_TRUE(has("Rebuilt OBJECT.DB: "));
    EXPECT_TRUE(has(" * ERROR * SENSOR.DB: "));
    EXPECT_TRUE(has("Rebuilt SENSOR.DB: "));
    const auto kept = ws.RowCount("TAV_WORK", "OBJECT.DB");
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 3000);
    EXPECT_TRUE(db::VerifyTable(object).ok);
    EXPECT_TRUE(db::VerifyTable(sensor).ok);

    TProjectVerify second = Verifier();
    second.RunPass(0);
    EXPECT_FALSE(std::any_of(second.Log().begin(), second.Log().end(),
                             [](const std::string& l) { return l.rfind(" * ERROR * ", 0) == 0; }));
    second.RunPass(1);
}

// A value no window writes, which an older release left (a day there is none of, 8-bit bytes, half a
// character): named, mended as the table is rebuilt, each mend named, and the table then holds only what
// the import takes.
TEST_F(VerifyFixture, ValuesNoWindowWritesAreNamedAndMended) {
    Insert("ACTVERS.DB", {{"Cabinet Number", 1},
                          {"Slot Position", 1},
                          {"DOV Type", "Q-CPU"},
                          {"Function Flag", "L"},
                          {"Version", "01.00.00"},
                          {"Date Of Download", "2026-02-28"}});
    Object(1, 2, 3, "L", 0);
    db::Session::Default().ReleaseIdleFiles();
    qor::test::ExecOutside(
        work / "ACTVERS.DB",
        "UPDATE \"ACTVERS\" SET \"Date Of Download\" = '2026-02-30', \"Version\" = x'4142FF' || ''");
    qor::test::ExecOutside(work / "OBJECT.DB",
                           "UPDATE \"OBJECT\" SET \"Label Text\" = 'ZONE_S\xC3\x89"
                           "CURIT\xC3\x89_C' || x'C3'");
    TProjectVerify v = Verifier();
    v.RunPass(0);
    for (const char* line :
         {" * ERROR * ACTVERS.DB: 1 values of field \"Version\" hold bytes that are no characters, or a NUL "
          "character in one line of text",
          " * ERROR * ACTVERS.DB: 1 values of field \"Date Of Download\" are not dates",
          "Rebuilt ACTVERS.DB: 1 rows kept.",
          "    Mended row 1: field \"Version\" holds bytes that are no characters: it now holds "
          "\"AB\\u00FF\".",
          "    Mended row 1: field \"Date Of Download\" holds \"2026-02-30\", which is not a date: cleared.",
          " * ERROR * OBJECT.DB: 1 values of field \"Label Text\" hold bytes that are no characters, or a "
          "NUL "
          "character in one line of text",
          "Rebuilt OBJECT.DB: 1 rows kept.",
          "    Mended row 1: field \"Label Text\" holds bytes that are no characters: it now holds "
          "\"ZONE_S\\u00C9CURIT\\u00C9_C\"."})
        EXPECT_TRUE(Contains(v.Log(), line)) << line << "\n" << ::testing::PrintToString(v.Log());
    db::Session::Default().ReleaseIdleFiles();
    for (const char* table : {"ACTVERS.DB", "OBJECT.DB"})
        EXPECT_EQ(db::FileValuePastItsField(work / table), std::nullopt) << table;
    EXPECT_EQ(
        ws.RowCount("TAV_WORK", "ACTVERS.DB", "[Version] = 'AB\xC3\xBF' AND [Date Of Download] IS NULL"), 1);
    EXPECT_EQ(ws.RowCount("TAV_WORK", "OBJECT.DB",
                          "[Label Text] = 'ZONE_S\xC3\x89"
                          "CURIT\xC3\x89_C'"),
              1);
    // Mended, the project passes the next verify without a word.
    TProjectVerify second = Verifier();
    second.RunPass(0);
    EXPECT_FALSE(std::any_of(second.Log().begin(), second.Log().end(),
                             [](const std::string& l) { return l.rfind(" * ERROR * ", 0) == 0; }));
}

TEST_F(VerifyFixture, TheCheckAtOpenNamesEveryDamagedTable) {
    // A few pages of objects, and one table outside the verified list.
    for (int i = 0; i < 300; ++i) Object(1, 1, i, "L", 1);
    if (!fsys::exists(ws.inst.Skeleton() / "MSGANNUNCIATIONROUTING.DB"))
        db::CreateTable(ws.inst.Skeleton(), MakeTable("MSGANNUNCIATIONROUTING.DB",
                                                      {Short("Routing ID"), Alpha("Routing Label", 40)}));
    db::CopyTable(ws.inst.Skeleton() / "MSGANNUNCIATIONROUTING.DB", work / "MSGANNUNCIATIONROUTING.DB");
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path skeleton = ws.inst.Skeleton();
    EXPECT_TRUE(CheckTableHeaders(work, skeleton).empty());

    auto overwrite = [](const fsys::path& file, std::streamoff at, std::size_t count, char with) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(at);
        f << std::string(count, with);
    };
    fsys::resize_file(work / "OBJECT.DB", fsys::file_size(work / "OBJECT.DB") - 1000);
    overwrite(work / "ROUTING.DB", 0, 16, 'x');
    std::ofstream(work / "LPC.DB", std::ios::binary | std::ios::app) << std::string(100, '\0');
    overwrite(work / "MSGANNUNCIATIONROUTING.DB", 100, 3000, '\xA5');
    // The first page after the header flipped: SQLite cannot read the schema and names the file by its
    // whole path, which the reason must not pass on.
    {
        std::fstream f(work / "CABINET.DB", std::ios::in | std::ios::out | std::ios::binary);
        std::string page(3996, '\0');
        f.seekg(100);
        f.read(page.data(), static_cast<std::streamsize>(page.size()));
        for (char& c : page) c = static_cast<char>(~c);
        f.seekp(100);
        f.write(page.data(), static_cast<std::streamsize>(page.size()));
    }
    db::CreateTable(work, MakeTable("PV_PROJ.DB", {Alpha("Project Name", 8)}), true);
    db::Session::Default().ReleaseIdleFiles();

    std::map<std::string, std::string> named;
    for (const auto& d : CheckTableHeaders(work, skeleton)) {
        named[d.file] = d.reason;
        EXPECT_EQ(d.reason.find(work.parent_path().string()), std::string::npos) << d.reason;
    }
    const std::map<std::string, std::string> expected = {
        {"CABINET.DB", "has damaged pages"},
        {"LPC.DB", "has bytes beyond its last page"},
        {"MSGANNUNCIATIONROUTING.DB", "has damaged pages"},
        {"OBJECT.DB", "is cut short"},
        {"PV_PROJ.DB", "has no field \"DB Version Number\""},
        {"ROUTING.DB", "is not a table file (its header is damaged)"},
    };
    ASSERT_EQ(named.size(), expected.size()) << ::testing::PrintToString(named);
    for (const auto& [file, reason] : expected)
        EXPECT_EQ(named[file].rfind(reason, 0), 0u) << file << ": " << named[file];

    // Verify and repair takes on the table outside the list as well.
    TProjectVerify v = Verifier();
    v.RunPass(0);
    EXPECT_TRUE(std::any_of(v.Log().begin(), v.Log().end(), [](const std::string& l) {
        return l.rfind(" * ERROR * MSGANNUNCIATIONROUTING.DB could not be read at all; it was replaced", 0) ==
               0;
    })) << ::testing::PrintToString(v.Log());
    for (const auto& d : CheckTableHeaders(work, skeleton)) EXPECT_NE(d.file, "MSGANNUNCIATIONROUTING.DB");
}

// A table whose header alone is lost keeps every row through the rebuild, read through a header made anew;
// a first page overwritten past the header leaves nothing to read the rows by, and the table is made anew.
TEST_F(VerifyFixture, ATableWhoseHeaderAloneIsLostKeepsEveryRow) {
    for (int i = 0; i < 600; ++i) Object(1, 1, i, "L", 1);
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path objects = work / "OBJECT.DB";
    const std::string sound = ReadFileText(objects);
    auto rewrite = [&](std::streamoff at, std::size_t count, const std::function<char(char)>& with) {
        qor::test::RewriteBytes(objects, at, count, with);
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::int64_t rows;
    };
    const std::vector<Case> cases = {
        {"flipped", [&] { rewrite(0, 100, [](char c) { return static_cast<char>(~c); }); }, 600},
        {"zeroed", [&] { rewrite(0, 100, [](char) { return '\0'; }); }, 600},
        {"its name overwritten", [&] { rewrite(0, 16, [](char) { return 'x'; }); }, 600},
        {"its page size overwritten", [&] { rewrite(16, 2, [](char) { return '\x7F'; }); }, 600},
        {"the schema page overwritten too", [&] { rewrite(0, 4096, [](char) { return 'x'; }); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::Session::Default().ReleaseIdleFiles();
        std::ofstream(objects, std::ios::binary | std::ios::trunc) << sound;
        c.damage();
        TProjectVerify v = Verifier();
        v.RunPass(0);
        db::Session::Default().ReleaseIdleFiles();
        EXPECT_TRUE(db::VerifyTable(objects).ok) << ::testing::PrintToString(v.Log());
        db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"OBJECT.DB\"");
        q.Open();
        EXPECT_EQ(q.Fields(0).AsInteger(), c.rows) << ::testing::PrintToString(v.Log());
        q.Close();
        EXPECT_EQ(Contains(v.Log(), "    OBJECT.DB was given a new header."), c.rows > 0);
    }
}

// Damage the header and first row do not show: a page zeroed in the middle of a table, a directory in
// the table's place, a table gone (damage only where no conversion would bring it).
TEST_F(VerifyFixture, ZeroedPagesAndTablesThatAreNotThereAreNamedAtOpen) {
    for (int i = 0; i < 600; ++i) Object(1, 1, i, "L", 1);
    db::Session::Default().ReleaseIdleFiles();
    const fsys::path skeleton = ws.inst.Skeleton();
    // Every table of the skeleton, as a project at the installation's version has them.
    for (const auto& e : fsys::directory_iterator(skeleton))
        if (e.path().extension() == ".DB" && !fsys::exists(work / e.path().filename()))
            db::CopyTable(e.path(), work / e.path().filename());
    db::Session::Default().ReleaseIdleFiles();
    const auto pages = fsys::file_size(work / "OBJECT.DB") / 4096;
    ASSERT_GT(pages, 8u);
    {
        std::fstream f(work / "OBJECT.DB", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(pages / 2) * 4096);
        f << std::string(4096, '\0');
    }
    fsys::remove(work / "DOV.DB");
    fsys::create_directories(work / "DOV.DB" / "inside");
    fsys::remove(work / "LPC.DB");
    auto named = [&](bool missingIsDamage) {
        std::map<std::string, std::pair<std::string, bool>> found;
        for (const auto& d : CheckTableHeaders(work, skeleton, db::Session::Default(), missingIsDamage))
            found[d.file] = {d.reason, d.absent};
        return found;
    };
    using Found = std::map<std::string, std::pair<std::string, bool>>;
    EXPECT_EQ(named(true), (Found{{"DOV.DB", {"is a directory, not a table file", true}},
                                  {"LPC.DB", {"is missing", true}},
                                  {"OBJECT.DB", {"has damaged pages", false}}}));
    // A project a conversion is still to bring up may lack a table; the directory is damage all the same.
    EXPECT_EQ(named(false), (Found{{"DOV.DB", {"is a directory, not a table file", true}},
                                   {"OBJECT.DB", {"has damaged pages", false}}}));
}

// Verify and repair on a project whose table was deleted, or stands as a directory: each is named, made
// anew with its empty layout and said to have lost its rows; the directory stays beside it.
TEST_F(VerifyFixture, ATableThatIsNotThereIsMadeAnewEmptyAndItsLostRowsAreSaid) {
    db::Session::Default().ReleaseIdleFiles();
    fsys::remove(work / "SENSOR.DB");
    fsys::remove(work / "ROUTING.DB");
    fsys::create_directories(work / "ROUTING.DB");
    std::ofstream(work / "ROUTING.DB" / "KEPT.TXT") << "kept";
    TProjectVerify v = Verifier();
    v.RunPass(0);
    v.RunPass(1);
    EXPECT_TRUE(Contains(v.Log(), " * ERROR * *** Table SENSOR.DB NOT Found in WORK Directory ***"));
    EXPECT_TRUE(Contains(v.Log(),
                         "    SENSOR.DB was missing; it was made anew with the installation's empty "
                         "layout: all of its rows are lost."))
        << ::testing::PrintToString(v.Log());
    EXPECT_TRUE(Contains(v.Log(),
                         "    ROUTING.DB could not be used (it is kept as ROUTING.DB.damaged); it was "
                         "made anew with the installation's empty layout: all of its rows are lost."))
        << ::testing::PrintToString(v.Log());
    for (const char* table : {"SENSOR.DB", "ROUTING.DB"}) {
        EXPECT_TRUE(db::VerifyTable(work / table).ok) << table;
        EXPECT_EQ(ws.RowCount("TAV_WORK", table), 0);
    }
    EXPECT_EQ(ReadFileText(work / "ROUTING.DB.damaged" / "KEPT.TXT"), "kept");
    // Made whole, the project verifies without a finding.
    TProjectVerify again = Verifier();
    again.RunPass(0);
    again.RunPass(1);
    EXPECT_FALSE(again.ErrorFound()) << ::testing::PrintToString(again.Log());
}

TEST_F(VerifyFixture, ATableWithoutAFieldOfItsLayoutIsNamedAndRestoredWithItsRows) {
    db::Session::Default().ReleaseIdleFiles();
    db::TableDef zone;
    {
        db::Table skel(ws.inst.Skeleton().string(), "ZONE.DB");
        skel.Open();
        zone = skel.Def();
        skel.Close();
    }
    ASSERT_GT(zone.fields.size(), 1u);
    const std::string lost = zone.fields.back().name;
    db::TableDef damaged = zone;
    damaged.fields.pop_back();
    db::Session::Default().ReleaseIdleFiles();
    db::CreateTable(work, damaged, true);
    Insert("ZONE.DB", {{"Group Address", 5}});
    db::Session::Default().ReleaseIdleFiles();

    const auto found = CheckTableLayouts(work, ws.inst.Skeleton());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "ZONE.DB");
    EXPECT_EQ(found[0].reason, "lacks the field \"" + lost + "\"");
    EXPECT_EQ(RestoreTableLayouts(found, work, ws.inst.Skeleton()),
              std::vector<std::string>{"ZONE.DB was rebuilt with the installation's layout: 1 rows kept."});
    EXPECT_TRUE(CheckTableLayouts(work, ws.inst.Skeleton()).empty());
    EXPECT_EQ(ws.RowCount("TAV_WORK", "ZONE.DB"), 1);
}

struct CancellingView : IVerifyView {
    int calls = 0;
    bool ProcessMessages() override { return ++calls == 3; }
};

TEST_F(VerifyFixture, CancelStopsThePassAndSaysSo) {
    CancellingView view;
    TProjectVerify v = Verifier();
    v.SetView(&view);
    v.RunPass(1);
    EXPECT_TRUE(v.Cancelled());
    EXPECT_TRUE(Contains(v.Log(), "Project Verify and Repair cancelled!"));
    EXPECT_FALSE(Contains(v.Log(), "Cross referencing Logic Group members with the Object table..."));
}

// Pass 0 checks tables ahead of its log: each finding still comes in the table's place in the list, a
// table the program holds open is named in use in its place, and a cancel ends the log at the table it
// came on, whatever the checks ahead found.
TEST_F(VerifyFixture, PassZeroLogsEachTableInItsPlaceInTheList) {
    for (const char* name : {"ACTMOD.DB", "LPC.DB", "ROUTING.DB", "ZONE.DB"})
        qor::test::RewriteBytes(work / name, 0, 16, [](char) { return 'x'; });
    db::Session::Default().ReleaseIdleFiles();
    db::Table held("TAV_WORK", "CABINET.DB");
    held.Open();

    auto firstLineOf = [](const TProjectVerify& v, const std::string& name) {
        const auto& log = v.Log();
        const auto it = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
            return l.rfind(" * ERROR * " + name + ": ", 0) == 0;
        });
        return it == log.end() ? std::string::npos : static_cast<std::size_t>(it - log.begin());
    };
    TProjectVerify v = Verifier();
    v.RunPass(0);
    std::vector<std::size_t> places;
    for (const char* name : {"ACTMOD.DB", "CABINET.DB", "LPC.DB", "ROUTING.DB", "ZONE.DB"}) {
        places.push_back(firstLineOf(v, name));
        ASSERT_NE(places.back(), std::string::npos) << name << ::testing::PrintToString(v.Log());
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << ::testing::PrintToString(v.Log());
    EXPECT_TRUE(Contains(v.Log(), " * ERROR * CABINET.DB: Table CABINET.DB: the table is in use"))
        << ::testing::PrintToString(v.Log());
    held.Close();

    // The checks of the tables after ACTMOD.DB may have run already; the cancel after it leaves them unsaid.
    for (const char* name : {"ACTMOD.DB", "LPC.DB"})
        qor::test::RewriteBytes(work / name, 0, 16, [](char) { return 'x'; });
    db::Session::Default().ReleaseIdleFiles();
    struct CancelAtFirst : IVerifyView {
        bool ProcessMessages() override { return true; }
    } view;
    TProjectVerify cancelled = Verifier();
    cancelled.SetView(&view);
    cancelled.RunPass(0);
    EXPECT_TRUE(cancelled.Cancelled());
    EXPECT_NE(firstLineOf(cancelled, "ACTMOD.DB"), std::string::npos)
        << ::testing::PrintToString(cancelled.Log());
    EXPECT_EQ(firstLineOf(cancelled, "LPC.DB"), std::string::npos)
        << ::testing::PrintToString(cancelled.Log());
}

}  // namespace
}  // namespace qor::workspace

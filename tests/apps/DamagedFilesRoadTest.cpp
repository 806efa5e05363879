// Damaged projects and an unfinished compile met in the program as shipped: a saved version whose tables
// were zeroed, deleted or replaced by directories is named table by table when it is opened and repaired
// on request, and a compile the user stopped half way keeps Build > All Databases from building.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "ArchiveRoad.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "core/ProjectData.h"
#include "core/RuleCompileOutput.h"
#include "platform/fs/FileNames.h"
#include "platform/fs/FileOps.h"
#include "rules/forms/RuleCompileForm.h"
#include "rules/forms/RulesEditorForm.h"
#include "support/FileDamage.h"
#include "support/TempDir.h"
#include "workspace/forms/ConversionForms.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;
using ui::ModalResult;

constexpr const char* kPassword = "Hurt1";

class DamagedFilesRoadTest : public ProgramTest {
  protected:
    // The damage found at open is logged in detail; the user is told of it in the message each test expects.
    DamagedFilesRoadTest() { alsoShown = {"open of HURT ", " at open: "}; }

    // The Save form, its description typed and OK pressed.
    void ExpectSaveForm(const std::string& description) {
        prompt.ExpectModal("TfmSaveProject", [description](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TfmSaveProject&>(f);
            d.moDescription->setPlainText(QString::fromStdString(description));
            d.btnOK->click();
            return static_cast<ModalResult>(d.result());
        });
    }

    // New project `name` as the program makes it, its windows closed, saved once and closed.
    void SaveNewProject(Program& p, const std::string& name) {
        road::NewProject(prompt, p, name, kPassword);
        p.Child<workspace::TfmProjectParameters>()->btnOk->click();
        Settle();
        if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
        Settle();
        ExpectSaveForm("before the damage");
        p.Pick("Save1");
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        ASSERT_FALSE(p.Logic().ProjectOpen());
    }

    // Project > Open with the password ("Verify project and repair" ticked when `verify`), then the
    // messages `expect` sets up (the damage message answered Yes); the verify window is closed once its
    // checks are done. Its log.
    std::string OpenAndRepair(Program& p, const std::function<void()>& expect, bool verify = false) {
        return OpenVerifying(prompt, p, kPassword, verify, expect);
    }

    // No message the user saw shows where the installation lies.
    void ExpectNoPathShown(const ProgramInstallation& installation) {
        for (const std::string& text : prompt.Messages())
            EXPECT_EQ(text.find(installation.inst.Root().string()), std::string::npos) << text;
    }
    // No box shows SQLite's own words for a damaged file: the log keeps them.
    void ExpectNoEngineWordsShown() {
        for (const std::string& text : prompt.Messages())
            for (const char* words : {"malformed", "database disk image", "file is not a database"})
                EXPECT_EQ(text.find(words), std::string::npos) << text;
    }
};

// A page zeroed in every table of the saved version: each table is named at open, and the repair rebuilds
// every one.
TEST_F(DamagedFilesRoadTest, AZeroedPageInEveryTableIsNamedAtOpenAndRebuilt) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    std::set<std::string> zeroed;
    for (const auto& e : fsys::directory_iterator(version)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || e.path().extension() != ".DB" || fsys::file_size(e.path()) < 2 * 4096)
            continue;
        // The last page: past the first row the open used to read, never the header.
        std::fstream f(e.path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fsys::file_size(e.path()) - 4096));
        f << std::string(4096, '\0');
        zeroed.insert(name);
    }
    ASSERT_GT(zeroed.size(), 50u);
    std::string named;
    const std::string log = OpenAndRepair(p, [&] {
        prompt.ExpectMessageContaining("are damaged:", ModalResult::Yes).Kind(ui::MsgKind::Warning);
    });
    for (const std::string& text : prompt.Messages())
        if (text.find("are damaged:") != std::string::npos) named = text;
    for (const std::string& name : zeroed)
        EXPECT_NE(named.find("\r\n" + name + ": "), std::string::npos) << name;
    EXPECT_NE(log.find("Rebuilt OBJECT.DB: "), std::string::npos) << log;
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const fsys::path work = installation.inst.Work();
    for (const std::string& name : zeroed)
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, name)).ok) << name;
    ExpectNoPathShown(installation);
}

// OBJECT.DB and LPC.DB deleted from the saved version, DOV.DB and ROUTING.DB directories in their place:
// each is named at open, and the repair makes each anew with its empty layout and says its rows are lost.
TEST_F(DamagedFilesRoadTest, TablesMissingOrReplacedByDirectoriesAreNamedAndMadeAnew) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    for (const char* table : {"OBJECT.DB", "LPC.DB", "DOV.DB", "ROUTING.DB"})
        ASSERT_TRUE(fsys::remove(fs::ResolveNoCase(version, table))) << table;
    for (const char* table : {"DOV.DB", "ROUTING.DB"}) fsys::create_directory(version / table);
    OpenAndRepair(p, [&] {
        prompt
            .ExpectMessage(
                "These tables of project HURT version 01.00.00 are damaged:\r\n"
                "DOV.DB: is a directory, not a table file\r\n"
                "LPC.DB: is missing\r\n"
                "OBJECT.DB: is missing\r\n"
                "ROUTING.DB: is a directory, not a table file\r\n"
                "\r\nVerify and repair the project now?",
                ModalResult::Yes)
            .Kind(ui::MsgKind::Warning);
        const std::string lost =
            "; it was made anew with the installation's empty layout: all of its rows are lost.";
        prompt.ExpectMessage("DOV.DB could not be used (it is kept as DOV.DB.damaged)" + lost + "\r\n" +
                             "LPC.DB was missing" + lost + "\r\n" + "OBJECT.DB was missing" + lost + "\r\n" +
                             "ROUTING.DB could not be used (it is kept as ROUTING.DB.damaged)" + lost +
                             "\r\n");
    });
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const fsys::path work = installation.inst.Work();
    for (const char* table : {"OBJECT.DB", "LPC.DB", "DOV.DB", "ROUTING.DB"})
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, table)).ok) << table;
    EXPECT_TRUE(fsys::is_directory(work / "DOV.DB.damaged"));
    ExpectNoPathShown(installation);
}

// The rows of a table in `alias`.
std::int64_t RowCount(const std::string& alias, const std::string& table) {
    db::Query q(alias, "SELECT COUNT(*) FROM \"" + table + "\"");
    q.Open();
    return q.Fields(0).AsInteger();
}

// A table damaged in each way a file can be: the repair at open is the project's change, so Close asks to
// save it and the saved version opens again without damage, with the rows the repair kept; not saved, the
// version stays as it was. A sound project verified on request has nothing to save.
TEST_F(DamagedFilesRoadTest, ARepairAtOpenIsSavedAndTheVersionOpensSoundAfterwards) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    const fsys::path pristine = installation.inst.Root() / "PRISTINE";
    fsys::copy(version, pristine, fsys::copy_options::recursive);
    const fsys::path work = installation.inst.Work();

    // Verified on request, a sound project is left unchanged: Close asks nothing.
    OpenAndRepair(
        p, [] {}, true);
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_FALSE(core::ProjectData().Modified);
    const std::int64_t rows = RowCount("TAV_WORK", "OBJECT.DB");
    ASSERT_GT(rows, 1);
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();

    struct Case {
        const char* what;
        std::function<void(const fsys::path&)> damage;
        bool rowsKept;  // every row can still be read
    };
    const std::vector<Case> cases = {
        {"cut short", [](const fsys::path& f) { fsys::resize_file(f, fsys::file_size(f) - 1000); }, false},
        {"its header flipped",
         [&](const fsys::path& f) {
             test::RewriteBytes(f, 0, 100, [](char c) { return static_cast<char>(~c); });
         },
         true},
        {"its last page zeroed",
         [&](const fsys::path& f) {
             test::RewriteBytes(f, static_cast<std::streamoff>(fsys::file_size(f) - 4096), 4096,
                                [](char) { return '\0'; });
         },
         false},
        {"garbage",
         [&](const fsys::path& f) { test::RewriteBytes(f, 0, fsys::file_size(f), [](char) { return 'g'; }); },
         false},
        // Its header sound, the pages after it overwritten.
        {"garbage after its header",
         [&](const fsys::path& f) {
             test::RewriteBytes(f, 4096, fsys::file_size(f) - 4096, [](char) { return 'g'; });
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fsys::remove_all(version);
        fsys::copy(pristine, version, fsys::copy_options::recursive);
        const fsys::path objects = fs::ResolveNoCase(version, "OBJECT.DB");
        c.damage(objects);
        const std::string damaged = fs::ReadTextFile(objects);

        // Repaired, not saved: the version is as it was, and the next open finds the damage again.
        OpenAndRepair(p, [&] {
            prompt.ExpectMessageContaining("OBJECT.DB: ", ModalResult::Yes).Kind(ui::MsgKind::Warning);
        });
        ASSERT_TRUE(p.Logic().ProjectOpen());
        prompt.ExpectMessage("Do you wish to save the project HURT version 01.00.00?", ModalResult::No);
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        EXPECT_EQ(fs::ReadTextFile(objects), damaged);

        // Repaired and saved at Close: the version opens without a question, the rows the repair kept in it.
        OpenAndRepair(p, [&] {
            prompt.ExpectMessageContaining("OBJECT.DB: ", ModalResult::Yes).Kind(ui::MsgKind::Warning);
        });
        ASSERT_TRUE(p.Logic().ProjectOpen());
        const std::int64_t kept = RowCount("TAV_WORK", "OBJECT.DB");
        if (c.rowsKept) {
            EXPECT_EQ(kept, rows);
        }
        prompt.ExpectMessage("Do you wish to save the project HURT version 01.00.00?", ModalResult::Yes);
        ExpectSaveForm("repaired");
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        ASSERT_FALSE(p.Logic().ProjectOpen());

        OpenAndRepair(p, [] {});
        ASSERT_TRUE(p.Logic().ProjectOpen());
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, "OBJECT.DB")).ok);
        EXPECT_EQ(RowCount("TAV_WORK", "OBJECT.DB"), kept);
        EXPECT_FALSE(core::ProjectData().Modified);
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
    }
    ExpectNoPathShown(installation);
    ExpectNoEngineWordsShown();
}

// A field of the first row of a table in `alias`, as text; empty when there is no row.
std::string FirstRowText(const std::string& alias, const std::string& table, const std::string& field) {
    db::Query q(alias, "SELECT \"" + field + "\" FROM \"" + table + "\" LIMIT 1");
    q.Open();
    return q.Eof() ? std::string() : q.Fields(0).AsString();
}

// The project's parameters damaged in each way a file can be: each is named at open, the repair makes the
// table and its one row again from what the project still holds and says what is lost, and the version
// opens with its name, its version and the installation's database version; no message shows where the
// installation lies.
TEST_F(DamagedFilesRoadTest, EachDamageOfTheProjectParametersIsRepairedAndTheVersionOpens) {
    // The open stopped by the empty table is logged; the user is told by the message the case expects.
    alsoShown.push_back("Open of HURT 01.00.00 failed: PV_PROJ.DB is damaged");
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "HURT");
    const fsys::path version = installation.inst.Root() / "PROJECT" / "HURT" / "01_00_00";
    const fsys::path pv = fs::ResolveNoCase(version, "PV_PROJ.DB");
    const std::string sound = fs::ReadTextFile(pv);
    const std::string dbVersion = FirstRowText("TAV_GLOBAL", "ULCER.DB", "DB Version Number").substr(0, 8);
    ASSERT_EQ(dbVersion.size(), 8u);
    auto overwrite = [&](std::streamoff at, std::size_t count, const std::function<char(char)>& with) {
        test::RewriteBytes(pv, at, count, with);
    };
    const std::string rowMade =
        "PV_PROJ.DB held no row: its row was made again from the project's name and "
        "version, with the installation's database version " +
        dbVersion + " and its defaults. These values of the project are lost";
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::string named;                 // the reason the open gives
        std::vector<std::string> repairs;  // parts of the repair's message
        bool sound = false;                // no damage named at open: the user asks for the repair
    };
    const std::vector<Case> cases = {
        {"missing", [&] { fsys::remove(pv); }, "is missing", {"PV_PROJ.DB was missing", rowMade}},
        {"a directory in its place",
         [&] {
             fsys::remove(pv);
             fsys::create_directory(pv);
         },
         "is a directory, not a table file",
         {"it is kept as PV_PROJ.DB.damaged", rowMade}},
        {"an empty file", [&] { fsys::resize_file(pv, 0); }, "is too short to be a table", {rowMade}},
        {"a text file",
         [&] { std::ofstream(pv, std::ios::binary | std::ios::trunc) << std::string(8192, 'x'); },
         "is not a table file",
         {rowMade}},
        // Only the header lost: the row is all there, read through a header made anew.
        {"a zeroed header", [&] { overwrite(0, 100, [](char) { return '\0'; }); }, "is not a table file", {}},
        {"a zeroed first page", [&] { overwrite(100, 3996, [](char) { return '\0'; }); }, "", {rowMade}},
        {"a flipped first page",
         [&] { overwrite(100, 3996, [](char c) { return static_cast<char>(~c); }); },
         "",
         {rowMade}},
        {"a flipped last page",
         [&] {
             overwrite(static_cast<std::streamoff>(fsys::file_size(pv) - 4096), 4096,
                       [](char c) { return static_cast<char>(~c); });
         },
         "",
         {}},
        {"cut short", [&] { fsys::resize_file(pv, fsys::file_size(pv) - 1000); }, "", {}},
        {"bytes beyond its last page",
         [&] { std::ofstream(pv, std::ios::binary | std::ios::app) << std::string(100, '\0'); },
         "has bytes beyond its last page",
         {}},
        // Sound but empty: the open stops and says how to have it made again.
        {"no row", [&] { ExecOutside(pv, "DELETE FROM PV_PROJ"); }, "", {rowMade}, true},
        {"no stamp field",
         [&] { ExecOutside(pv, "ALTER TABLE PV_PROJ DROP COLUMN \"DB Version Number\""); },
         "has no field \"DB Version Number\"",
         {"PV_PROJ.DB had no database version: it is taken as the installation's, " + dbVersion + "."}},
        {"no market field",
         [&] { ExecOutside(pv, "ALTER TABLE PV_PROJ DROP COLUMN \"Market Place Name\""); },
         "has no field \"Market Place Name\"",
         {"These values of the project are lost and have their defaults now: \"Market Place Name\"."}},
        {"another table under its name",
         [&] {
             fsys::copy_file(fs::ResolveNoCase(version, "CABINET.DB"), pv,
                             fsys::copy_options::overwrite_existing);
         },
         "has no field",
         {rowMade}},
        {"a computed field",
         [&] {
             ExecOutside(pv, "ALTER TABLE PV_PROJ ADD COLUMN \"Big\" MEMO TEXT(1) AS (hex(zeroblob(1000)))");
         },
         "cannot be read (field \"Big\" of table \"PV_PROJ\" is computed by the file",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fsys::remove_all(pv, ec);
        std::ofstream(pv, std::ios::binary) << sound;
        for (const auto& e : fsys::directory_iterator(version))
            if (e.path().filename().string().rfind("PV_PROJ.DB.", 0) == 0) fsys::remove_all(e.path());
        c.damage();
        const std::size_t shown = prompt.Messages().size();
        if (c.sound) {
            OpenAndRepair(p, [&] {
                prompt
                    .ExpectMessage(
                        "The project table PV_PROJ.DB is damaged: it holds no row.\r\nThe project has "
                        "not been converted.\r\nOpen it with \"Verify project and repair\" ticked to "
                        "make it again.")
                    .Kind(ui::MsgKind::Error);
            });
            ASSERT_FALSE(p.Logic().ProjectOpen());
        }
        OpenAndRepair(
            p,
            [&] {
                if (!c.sound)
                    prompt.ExpectMessageContaining("PV_PROJ.DB: " + c.named, ModalResult::Yes)
                        .Kind(ui::MsgKind::Warning);
                for (const std::string& part : c.repairs) prompt.ExpectMessageContaining(part);
            },
            c.sound);
        ASSERT_TRUE(p.Logic().ProjectOpen()) << ::testing::PrintToString(prompt.Messages());
        const fsys::path work = installation.inst.Work();
        EXPECT_EQ(FirstRowText("TAV_WORK", "PV_PROJ.DB", "Project Name"), "HURT");
        EXPECT_EQ(FirstRowText("TAV_WORK", "PV_PROJ.DB", "Version Number"), "01.00.00");
        EXPECT_EQ(FirstRowText("TAV_WORK", "PV_PROJ.DB", "DB Version Number").substr(0, 8), dbVersion);
        EXPECT_FALSE(FirstRowText("TAV_WORK", "PV_PROJ.DB", "Market Place Name").empty());
        EXPECT_TRUE(db::VerifyTable(fs::ResolveNoCase(work, "PV_PROJ.DB")).ok);
        for (std::size_t i = shown; i < prompt.Messages().size(); ++i)
            EXPECT_EQ(prompt.Messages()[i].find("not found"), std::string::npos) << prompt.Messages()[i];
        ExpectNoPathShown(installation);
        // What the repair made is the user's to keep: this test does not keep it.
        if (core::ProjectDataExists() && core::ProjectData().Modified)
            prompt.ExpectMessageContaining("Do you wish to save the project HURT", ModalResult::No);
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
    }
}

// A table of the open project damaged as a disk damages it, met by Rules > Compile and by a report of the
// Reports menu: each names the table and the project's repair, neither the engine's words nor its statement.
TEST_F(DamagedFilesRoadTest, ADamagedTableOfTheOpenProjectIsNamedByTheCompileAndTheReports) {
    alsoShown.push_back("Table OBJECT.DB: ");  // the engine's words, kept in the log
    ProgramInstallation installation;
    Program p(installation);
    road::NewProject(prompt, p, "HURT", kPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    CompileWithoutRules(prompt, p, false);
    p.Logic().CloseProjectTables();
    test::ExecOutside(
        fs::ResolveNoCase(installation.inst.Work(), "OBJECT.DB"),
        "PRAGMA writable_schema = ON; UPDATE sqlite_master SET rootpage = (SELECT rootpage FROM "
        "sqlite_master WHERE name = 'OBJECT.ByTavIndex') WHERE name = 'OBJECT'; PRAGMA "
        "schema_version = 9771;");
    const std::string named =
        "The table OBJECT.DB of the project is damaged.\r\nOpen the project again with \"Verify project and "
        "repair\" ticked (Project > Open) to repair it.";
    prompt.ExpectMessage("The rules could not be compiled.\r\n" + named).Kind(ui::MsgKind::Error);
    p.Pick("Compile1");
    prompt.VerifyDone();
    prompt.ExpectMessage("The report could not be opened.\r\n" + named).Kind(ui::MsgKind::Error);
    p.Pick("miIOCorrelation");
    prompt.VerifyDone();
    ExpectNoEngineWordsShown();
    ExpectNoPathShown(installation);
}

// Rules > Compile stopped half way, at an error in the second rule, leaves the rules half compiled:
// Build > All Databases says they must be compiled again and builds nothing.
TEST_F(DamagedFilesRoadTest, ABuildAfterACompileThatStoppedHalfWayIsRefused) {
    ProgramInstallation installation;
    Program p(installation);
    road::NewProject(prompt, p, "HALF", kPassword);
    p.Child<workspace::TfmProjectParameters>()->btnOk->click();
    Settle();
    if (auto* cabinets = p.Child<cabinet::TfmMainCabCfg>()) cabinets->btnCabCfgClose->click();
    Settle();
    // The first rule compiles; the second names an object the project does not have.
    p.Pick("EditRule1");
    auto* editor = p.Child<rules::TfmRulesEditor>();
    ASSERT_NE(editor, nullptr);
    editor->Memo1->setPlainText("[R1] SYSTEMRESET: SILENCE;\n[R2] ALARM 'NOBODY': SILENCE;\n");
    editor->btnOK->click();
    Settle();
    prompt.VerifyDone();
    prompt.ExpectModal("TfmRuleCompile", [this](ui::IModalForm& f) {
        auto& form = dynamic_cast<rules::TfmRuleCompile&>(f);
        prompt.ExpectMessageContaining("No objects match the specified Object Label for Rule [R2]")
            .Kind(ui::MsgKind::Error);
        form.Timer1Timer();
        return static_cast<ModalResult>(form.result());
    });
    p.Pick("Compile1");
    prompt.VerifyDone();
    const fsys::path work = installation.inst.Work();
    ASSERT_FALSE(core::RuleCompileOutputWhole(work));

    prompt.ExpectMessage(std::string(core::kCompileUnfinishedMessage)).Kind(ui::MsgKind::Error);
    p.Pick("muCreateAllDatabases");  // no conversion window opens
    prompt.VerifyDone();
    EXPECT_FALSE(fsys::exists(fs::ResolveNoCase(work, "CAB1.BIN")));
    ExpectNoPathShown(installation);
}

// `sqlText` run on the table file `file` as another program would: the rows it changed.
int Planted(const fsys::path& file, const std::string& sqlText) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        ADD_FAILURE() << "cannot open " << file;
        return 0;
    }
    const int rc = sqlite3_exec(db, sqlText.c_str(), nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db);
    const int changed = sqlite3_changes(db);
    sqlite3_close(db);
    return changed;
}

// A saved version holding what no window writes, as an earlier release left it: a day there is none of in
// the task list, a byte that is no character in an object's label. Project > Export names the first and
// writes nothing, since no import would take it; "Verify project and repair" names each and mends it; the
// version saved as the next then exports, and its archive imports.
TEST_F(DamagedFilesRoadTest, AStoredValueNoWindowWritesStopsTheExportUntilTheRepairMendsIt) {
    test::TempDir outside;
    fsys::path archive;
    {
        ProgramInstallation installation;
        Program p(installation);
        SaveNewProject(p, "STALE");
        const fsys::path version = installation.inst.Root() / "PROJECT" / "STALE" / "01_00_00";
        EXPECT_GT(Planted(fs::ResolveNoCase(version, "ACTVERS.DB"),
                          "UPDATE \"ACTVERS\" SET \"Date Of Download\" = '2026-02-30'"),
                  0);
        EXPECT_EQ(Planted(fs::ResolveNoCase(version, "OBJECT.DB"),
                          "UPDATE \"OBJECT\" SET \"Label Text\" = 'HALL' || x'FF' WHERE rowid = (SELECT "
                          "min(rowid) FROM \"OBJECT\")"),
                  1);

        prompt.ExpectModal("TTavExportScreen", [&](ui::IModalForm& f) {
            auto& d = dynamic_cast<workspace::TTavExportScreen&>(f);
            d.DestDir->setText(QString::fromStdString(outside.Path().string()));
            d.OKBtn->click();
            EXPECT_EQ(d.StatusMessage->text().toStdString(), "Last export attempt failed");
            d.reject();
            return ModalResult::Cancel;
        });
        prompt.AnswerInput(kPassword);
        prompt.ExpectMessageContaining(
            "Project STALE v. 01.00.00 holds a value that an import of it would refuse:\r\nACTVERS.DB: field "
            "\"Date Of Download\" of row ");
        p.Pick("miExport");
        prompt.VerifyDone();
        EXPECT_TRUE(fsys::is_empty(outside.Path()));

        // Opened as it is, the version says so once, naming the table and the repair.
        ExpectOpenDialog(prompt, "STALE", kPassword);
        prompt
            .ExpectMessage(
                "Project STALE v. 01.00.00 holds a value that an import of it would refuse:\r\nACTVERS.DB: "
                "field \"Date Of Download\" of row 1 holds \"2026-02-30\", which is not a date\r\n\r\n"
                "Open it with \"Verify project and repair\" ticked, which mends such values, and save it "
                "again.")
            .Kind(ui::MsgKind::Warning);
        p.Pick("Open1");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());

        const std::string log = OpenAndRepair(p, {}, true);
        ASSERT_TRUE(p.Logic().ProjectOpen());
        EXPECT_NE(log.find("field \"Date Of Download\" holds \"2026-02-30\", which is not a date: cleared."),
                  std::string::npos)
            << log;
        EXPECT_NE(
            log.find(
                "field \"Label Text\" holds bytes that are no characters: it now holds \"HALL\\u00FF\"."),
            std::string::npos)
            << log;
        SaveAsNextVersion(prompt, p, "mended");
        archive = ExportVersion(prompt, p, outside.Path(), kPassword);
        ASSERT_FALSE(archive.empty());
    }
    ProgramInstallation receiver;
    Program p(receiver);
    ExpectImportOf(prompt, archive);
    AnswerPasswordDialog(prompt, kPassword);
    prompt.ExpectMessageContaining("has been imported successfully.");
    p.Pick("miImport");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'HALL\xC3\xBF'"), 1);
}

// A Save As after one that found nothing reads again only the tables written since, and still names a value
// an import refuses that another program wrote into the work folder in between.
TEST_F(DamagedFilesRoadTest, ASaveAsStillNamesAValueWrittenSinceTheLastOneFoundNone) {
    ProgramInstallation installation;
    Program p(installation);
    SaveNewProject(p, "FRESH");
    ExpectOpenDialog(prompt, "FRESH", kPassword);
    p.Pick("Open1");
    prompt.VerifyDone();
    ASSERT_TRUE(p.Logic().ProjectOpen());
    SaveAsMinorVersion(prompt, p, "clean", 1);
    EXPECT_GT(Planted(fs::ResolveNoCase(installation.inst.Work(), "ACTVERS.DB"),
                      "UPDATE \"ACTVERS\" SET \"Date Of Download\" = '2026-02-30'"),
              0);
    prompt.ExpectModal("TfmSaveAs", [](ui::IModalForm& f) {
        auto& d = dynamic_cast<workspace::TfmSaveAs&>(f);
        d.SpinEdit2->SetValue(2);
        d.moDescription->setPlainText("written since");
        d.btnOk->click();
        return static_cast<ModalResult>(d.result());
    });
    prompt.ExpectMessageContaining(
        "Project FRESH v. 01.02.00 holds a value that an import of it would refuse:\r\nACTVERS.DB: field "
        "\"Date Of Download\" of row ");
    p.Pick("SaveAs1");
    prompt.VerifyDone();
    EXPECT_EQ(p.Logic().Settings().VersionNumber(), "01.02.00");
}

}  // namespace
}  // namespace qor::apps

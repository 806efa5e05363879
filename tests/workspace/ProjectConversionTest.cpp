// The conversion of older projects: the chain of Convert.DB, the status lines and endings, the version
// stamp, failures that put the step's tables back, the shared step operations and the upgrades after
// opening.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "WorkspaceFixture.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Durability.h"
#include "platform/db/GroupCommit.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "platform/fs/StepHook.h"
#include "platform/log/Log.h"
#include "platform/ui/ScriptedPrompt.h"
#include "workspace/ConversionRoutines.h"
#include "workspace/OpenUpgrades.h"
#include "workspace/ProjectConversion.h"

namespace qor::workspace {
namespace {

namespace fsys = std::filesystem;
using db::Alpha;
using db::MakeTable;
using db::Short;
using db::Value;

// Gives each test its own installation with a one-row project in the work directory, a routine
// registry it can fill and a scripted prompt in place of message boxes. Member order matters: work
// is read from ws, and scoped refers to prompt, so ws and prompt must be declared, and so
// constructed, before them. A typical test writes Chain and Stamp, sets routines and expected
// messages, calls Convert or RunOpenUpgrades, and then reads the tables back.
struct ConversionFixture : ::testing::Test {
    test::WorkspaceInstallation ws;
    ConversionRoutineRegistry routines;
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    fsys::path work = ws.inst.Work();

    // Copies the empty template and adds the single project row that Stamp and Stamped later find
    // with First. The version field is not set here, so a test that never calls Stamp runs with a
    // blank stamp.
    void SetUp() override {
        db::CopyTable(ws.inst.Skeleton() / "PV_PROJ.DB", work / "PV_PROJ.DB");
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString("PLANT");
        t.Post();
        t.Close();
    }

    // Makes the given rows, each {current version, routine name, new version}, the whole content
    // of Convert.DB. An empty list leaves a table without rows, which is how a test asks for no
    // conversion at all.
    void Chain(const std::vector<std::array<const char*, 3>>& rows) {
        db::Table t("TAV_GLOBAL", "Convert.DB");
        t.Open();
        // Rows left from an earlier call would otherwise join the new chain and could offer a
        // second step from the same version.
        t.EmptyTable();
        for (const auto& r : rows) {
            t.Append();
            t.FieldByName("Current Version").SetAsString(r[0]);
            t.FieldByName("Conversion Function").SetAsString(r[1]);
            t.FieldByName("New Version").SetAsString(r[2]);
            t.Post();
        }
        t.Close();
    }

    // Rewrites the version on the one project row. It can be called again within a test, which the
    // loops over cases rely on, since a finished conversion leaves its own stamp behind.
    void Stamp(const std::string& version) {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        t.Edit();
        // An empty argument makes the field null instead of storing text, so the blank stamp of a
        // project that was never given a version can be set up.
        if (version.empty())
            t.FieldByName("DB Version Number").Clear();
        else
            t.FieldByName("DB Version Number").SetAsString(version);
        t.Post();
        t.Close();
    }

    // The installation's database version (ULCER.DB).
    static void Installed(const std::string& version) {
        // Appends a row instead of editing one, so a second call in the same test would leave two
        // versions in the table.
        db::Table ulcer("TAV_GLOBAL", "ULCER.DB");
        ulcer.Open();
        ulcer.Append();
        ulcer.FieldByName("DB Version Number").SetAsString(version);
        ulcer.Post();
        ulcer.Close();
    }

    // Reads the stamp back from the table and not from an outcome, so a test sees what was really
    // stored. A null field comes back as an empty string, which the case with the blank stamp
    // compares against.
    std::string Stamped() {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.First();
        auto v = t.FieldByName("DB Version Number").AsString();
        t.Close();
        return v;
    }

    // Builds the environment that RunProjectConversion and RunOpenUpgrades take. projectVersion is
    // the project's own version, which appears in messages; the database version comes from the
    // stamp and is compared with targetVersion. The markModified callback captures this, so the
    // environment must not outlive the fixture.
    OpenEnvironment Env(std::string target = "03.60.00") {
        OpenEnvironment env;
        env.appDirectory = ws.inst.Root();
        env.workDirectory = work;
        env.projectName = "PLANT";
        env.projectVersion = "01.00.00";
        env.targetVersion = std::move(target);
        env.editionNumber = 2;
        env.markModified = [this] { ++modifiedMarks; };
        return env;
    }

    // LOGICDEV.DB as releases before 01.50.00 wrote it: the kind of group in "Logic Type".
    void OldLogicDevices(const fsys::path& file, int rows) {
        // The key takes in the device address, which the loop below numbers from 1, so rows stay
        // distinct although group addresses repeat: with ten rows, the first and the eighth both
        // get group address 0.
        db::CreateTable(
            file,
            MakeTable(
                file.filename().string(),
                {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
                 Alpha("Function Flag", 1), Short("Group Address"), Alpha("Logic Type", 10)},
                {"Cabinet Number", "Slot Position", "Device Address", "Function Flag", "Group Address"}),
            true);
        db::Table t(file.parent_path().string(), file.filename().string());
        t.Open();
        // The kinds repeat every five rows, so a test can work out its counts: 10 rows give two of
        // each, and 9 rows give two of each but "Other", which gets one. "Other" stands for a kind
        // that has no group code and must come over as null.
        const char* kinds[] = {"AND", "SERVICE", "TEXT", "ZONE", "Other"};
        for (int i = 0; i < rows; ++i) {
            t.Append();
            t.FieldByName("Cabinet Number").SetAsInteger(1);
            t.FieldByName("Slot Position").SetAsInteger(3);
            t.FieldByName("Device Address").SetAsInteger(i + 1);
            t.FieldByName("Function Flag").SetAsString("L");
            t.FieldByName("Group Address").SetAsInteger(i % 7);
            t.FieldByName("Logic Type").SetAsString(kinds[i % 5]);
            t.Post();
        }
        t.Close();
    }

    std::int64_t Rows(const char* table, const std::string& filter = {}) {
        return ws.RowCount("TAV_WORK", table, filter);
    }

    // Runs the chain alone with the fixture's routines and hands back the outcome. RunOpenUpgrades
    // is given no registry, so tests that go through it use chains of JUSTBUMP, an empty chain, or
    // a step that is meant to fail.
    ConversionOutcome Convert(std::string target = "03.60.00") {
        return RunProjectConversion(Env(std::move(target)), db::Session::Default(), routines);
    }

    // Counts the calls of the environment's markModified, so a test can tell whether the project
    // was marked as changed, and how often.
    int modifiedMarks = 0;
};

TEST_F(ConversionFixture, AStampTableWithoutItsFieldIsReportedDamagedAndNothingConverts) {
    // A usable step from the version that a blank stamp counts as, so that a missing path cannot
    // be the reason why nothing converts.
    Chain({{"01.30.00", "JUSTBUMP", "03.60.00"}});
    // The session may still hold the table SetUp wrote. Its files are let go before the table is
    // replaced on disk by one of another layout.
    db::Session::Default().ReleaseIdleFiles();
    // Puts a table in place of SetUp's that has a "Version Number" but no "DB Version Number". The
    // similar name must not be taken for the stamp.
    db::CreateTable(
        work, db::MakeTable("PV_PROJ.DB", {db::Alpha("Project Name", 8), db::Alpha("Version Number", 8)}),
        true);
    prompt.ExpectMessage(
        "The project table PV_PROJ.DB is damaged: it has no field \"DB Version Number\".\r\nThe project has "
        "not been converted.\r\nOpen it with \"Verify project and repair\" ticked to make it again.");
    const ConversionOutcome out = Convert();
    prompt.VerifyDone();
    EXPECT_TRUE(out.damaged);
    EXPECT_FALSE(out.stamped);
    EXPECT_EQ(modifiedMarks, 0);
    // The same damage met through the opening path is reported again and then thrown, where
    // RunProjectConversion returned an outcome with damaged set. The caller of the upgrades must
    // not go on with such a project.
    prompt.ExpectMessageContaining("PV_PROJ.DB is damaged");
    EXPECT_THROW(RunOpenUpgrades(Env()), ProjectConversionError);
    prompt.VerifyDone();
}

// CABINET.DB of an older layout: fewer fields, one since renamed, one of another size.
void OldCabinetTable(const fsys::path& work) {
    // Each field stands for one case of a restructure: the label is carried over, "Q-MINI" fills
    // its six characters completely and must survive the move to a wider field, and "Old Field"
    // holds a 7 so that a real value is lost with it.
    db::CreateTable(work / "CABINET.DB",
                    MakeTable("CABINET.DB",
                              {Short("Cabinet Number"), Alpha("Cabinet Label", 21), Alpha("Cabinet Type", 6),
                               Short("Old Field")},
                              {"Cabinet Number"}),
                    true);
    db::Table t(work.string(), "CABINET.DB");
    t.Open();
    t.Append();
    t.FieldByName("Cabinet Number").SetAsInteger(1);
    t.FieldByName("Cabinet Label").SetAsString("Lobby");
    t.FieldByName("Cabinet Type").SetAsString("Q-MINI");
    t.FieldByName("Old Field").SetAsInteger(7);
    t.Post();
    t.Close();
}

TEST_F(ConversionFixture, OlderFixtureProjectIsConvertedStepByStepAndStamped) {
    OldCabinetTable(work);
    OldLogicDevices(work / "LOGICDEV.DB", 10);
    Stamp("03.40.00");
    // The second routine name is in lower case on purpose: names in Convert.DB are matched without
    // regard to case.
    Chain({{"03.40.00", "V035000", "03.50.00"}, {"03.50.00", "justbump", "03.60.00"}});
    // The && chain ends the step at the first operation that fails. CABINET.DB is asked for again
    // in AddMissingTables although it exists by then; it must be passed over, which is why the
    // expected status has no "Adding table" line for it.
    routines.Set("V035000", [](TProjectConversion& c) {
        return c.RestructureTable("CABINET.DB") && c.ConvertLogicDevices() &&
               c.AddMissingTables({"MATRXDEV.DB", "CABINET.DB"});
    });

    ConversionOutcome out = Convert();

    EXPECT_EQ(out.start, ConversionStart::Convert);
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.reachedVersion, "03.60.00");
    EXPECT_EQ(Stamped(), "03.60.00");
    // Two steps ran, but the project is marked as changed once for the whole run, not once per
    // step.
    EXPECT_EQ(modifiedMarks, 1);
    // The complete list in order: a heading per step, table lines indented by two spaces and
    // details of a table by four. The JUSTBUMP step adds its heading and nothing else.
    const std::vector<std::string> expected = {"Converting project from 03.40.00 to 03.50.00",
                                               "  Restructuring table: CABINET.DB",
                                               "    Fields dropped, with their values: \"Old Field\"",
                                               "  Restructuring table: LOGICDEV.DB",
                                               "  Adding table: MATRXDEV.DB",
                                               "Converting project from 03.50.00 to 03.60.00",
                                               "Conversion Complete!"};
    EXPECT_EQ(out.status, expected);

    // The cabinet keeps what matched, gains the template's fields empty and loses the rest.
    db::Table cab("TAV_WORK", "CABINET.DB");
    cab.Open();
    // Also makes the found row the current one, which the field checks below read. It is an ASSERT
    // because those checks mean nothing without the row.
    ASSERT_TRUE(cab.FindKey({Value(1)}));
    EXPECT_EQ(cab.FieldByName("Cabinet Label").AsString(), "Lobby");
    EXPECT_EQ(cab.FieldByName("Cabinet Type").AsString(), "Q-MINI");  // a wider Alpha loses nothing
    EXPECT_EQ(cab.FindField("Old Field"), nullptr);
    EXPECT_TRUE(cab.FieldByName("Port 1 Filter").IsNull());
    cab.Close();

    // Every logic device came over, with the group kind from the old "Logic Type".
    EXPECT_EQ(Rows("LOGICDEV.DB"), 10);
    // Ten rows over five kinds give two of each, so every filter down to the null one must count
    // 2, and together they account for all ten rows.
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = 27"), 2);  // AND
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = 26"), 2);  // SERVICE
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = 24"), 2);  // TEXT
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = 25"), 2);  // ZONE
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = NULL"), 2);
    // The step works through scratch tables of these two names. Left behind, they would be taken
    // for project tables or disturb a later run.
    EXPECT_FALSE(db::Table("TAV_WORK", "LOGICTMP.DB").Exists());
    EXPECT_FALSE(db::Table("TAV_WORK", "LOGICNEW.DB").Exists());
    EXPECT_TRUE(Rows("MATRXDEV.DB") == 0);
    // No copy of the tables is left behind in or beside the work directory.
    for (const auto& e : fsys::directory_iterator(work.parent_path()))
        EXPECT_EQ(e.path().filename().string().find("convert-undo"), std::string::npos);
}

// Brought to the installation's version, every project table has exactly the installation's layout, also
// one no step restructured: fields an older release or whoever sent the project gave it, here named after
// SQL's words and functions, are dropped and named in one message, the rows' known fields kept. The rows of
// such a table that the layout refuses are set aside beside it and named, and the project opens with the
// others.
TEST_F(ConversionFixture, AConvertedProjectHasOnlyTheInstallationsLayoutsAndIsToldWhatWasDropped) {
    const fsys::path skeleton = ws.inst.Skeleton() / "HARDZONE.DB";
    ASSERT_TRUE(fsys::exists(skeleton));
    const db::TableDef layout = db::ReadLayout(skeleton);
    Chain({{"03.50.00", "JUSTBUMP", "03.60.00"}});
    Installed("03.60.00");  // the version whose layouts the skeleton holds
    // The names are expected in the order in which the fields stand in the table sent: CHECK
    // first, WHERE further in, LENGTH last. Both cases share this message because both get the
    // same extra fields.
    const std::string dropped =
        "Project PLANT version 01.00.00 was brought to this installation's table layouts. These fields of "
        "its tables are not part of them and were dropped, with their values:\r\n\r\nHARDZONE.DB: "
        "\"CHECK\", \"WHERE\", \"LENGTH\"\r\n";
    // One pass of the loop: the rows to write and, when the new layout cannot take them all, the
    // second message. An empty setAside means that no such message may appear and no row may be
    // lost.
    struct Case {
        const char* what;
        std::vector<std::pair<int, const char*>> zones;  // hard zone number, class
        std::string setAside;                            // the message naming the rows set aside; empty: none
    };
    // In the second case both rows have cabinet 1, slot 4 and zone 1 and differ in class alone, so
    // they collide once the installation's key applies. The row written first, "A", stays in the
    // table and "B" goes to HARDZONE KEYVIOL.DB.
    const std::vector<Case> cases = {
        {"kept", {{1, "A"}, {2, "B"}}, ""},
        {"set aside",
         {{1, "A"}, {1, "B"}},
         "Project PLANT version 01.00.00 was converted without these rows of its tables, which its new "
         "layouts cannot take; they were set aside:\r\n\r\nHARDZONE.DB: 1 row that repeats the key of "
         "another "
         "row, kept in " +
             (work / "HARDZONE KEYVIOL.DB").string() + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed on every pass, as the pass before ended with the stamp at 03.60.00 and nothing
        // would be converted from there.
        Stamp("03.50.00");
        db::TableDef sent = layout;
        // Without a key the table accepts the two colliding rows. With the layout's own key the
        // second Post could not store its row and the case could not be set up.
        sent.primaryKey.clear();
        sent.fields.insert(sent.fields.begin(), Short("CHECK"));
        // CHECK was inserted first and moved the others up by one, so position 3 puts WHERE after
        // the layout's first two fields. An extra field in the middle shows that values are
        // carried over by field name and not by position.
        sent.fields.insert(sent.fields.begin() + 3, Alpha("WHERE", 5));
        sent.fields.push_back(db::Long("LENGTH"));
        db::Session::Default().ReleaseIdleFiles();
        db::CreateTable(work, sent, true);
        for (const auto& [zone, kind] : c.zones) {
            db::Table t("TAV_WORK", "HARDZONE.DB");
            t.Open();
            t.Append();
            t.FieldByName("Cabinet Number").SetAsInteger(1);
            t.FieldByName("Slot Position").SetAsInteger(4);
            t.FieldByName("Hard Zone Number").SetAsInteger(zone);
            t.FieldByName("Hard Zone Class").SetAsString(kind);
            t.FieldByName("CHECK").SetAsInteger(9);
            t.FieldByName("WHERE").SetAsString("w");
            t.Post();
            t.Close();
        }
        prompt.ExpectMessage(dropped).Kind(ui::MsgKind::Warning);
        // Registered after the message about dropped fields and just for the case that loses a
        // row. VerifyDone below then fails if an expected message was not shown.
        if (!c.setAside.empty()) prompt.ExpectMessage(c.setAside).Kind(ui::MsgKind::Warning);
        RunOpenUpgrades(Env());
        prompt.VerifyDone();
        // Lets the session drop what it holds of the table, so that the layout is read from the
        // file as it now is.
        db::Session::Default().ReleaseIdleFiles();
        db::TableDef now = db::ReadLayout(work / "HARDZONE.DB");
        // The name is taken out of the comparison; fields, key and everything else in the
        // definition must match the template.
        now.name = layout.name;
        EXPECT_EQ(now, layout);
        EXPECT_EQ(Rows("HARDZONE.DB", "[Hard Zone Class] = 'A' AND [Hard Zone Number] = 1"), 1);
        // The first case keeps both rows, 1 + 1 = 2. The second keeps one, 1 + 0 = 1, and its
        // other row is looked for in the table set aside.
        EXPECT_EQ(Rows("HARDZONE.DB"), 1 + (c.setAside.empty() ? 1 : 0));
        EXPECT_EQ(Stamped(), "03.60.00");
        if (!c.setAside.empty()) {
            db::Table aside(work.string(), "HARDZONE KEYVIOL.DB");
            aside.SetReadOnly(true);
            aside.Open();
            aside.First();
            EXPECT_EQ(aside.FieldByName("Hard Zone Class").AsString(), "B");
            aside.Close();
        }
    }
}

TEST_F(ConversionFixture, StartVersionsDecideWhetherAnythingRunsAndWhatIsStamped) {
    // The row from 03.60.00 to itself makes a project that is already current still find a step,
    // which separates the first two cases below: with a row the start is Convert, without one it
    // is Current.
    Chain({{"03.50.00", "JUSTBUMP", "03.60.00"}, {"03.60.00", "JUSTBUMP", "03.60.00"}});
    // The stamp and target that go in, and the start, the stamp afterwards and part of the error
    // text that must come out. A null message means that no box may be shown.
    struct Case {
        std::string stamp, target;
        ConversionStart start;
        std::string stampedAfter;
        const char* message;  // the error box, when one is shown
    };
    // The refusals leave the stamp exactly as it was, the malformed "3.6" included: it is read as
    // 01.30.00 for the search and the message, but that reading is not written back.
    const Case cases[] = {
        // Current, with or without a row: the target is what it has.
        {"03.60.00", "03.60.00", ConversionStart::Convert, "03.60.00", nullptr},
        {"03.70.00", "03.70.00", ConversionStart::Current, "03.70.00", nullptr},
        // A blank or short stamp counts as 01.30.00, which has no row here.
        {"", "03.60.00", ConversionStart::NoPath, "",
         "There is no conversion path from database version 01.30.00"},
        {"3.6", "03.60.00", ConversionStart::NoPath, "3.6",
         "no conversion path from database version 01.30.00"},
        // Without a path nothing is converted and the stamp stays.
        {"03.10.00", "03.60.00", ConversionStart::NoPath, "03.10.00", "no conversion path"},
        // A project of a newer installation is refused, never stamped down.
        {"03.90.00", "03.60.00", ConversionStart::Newer, "03.90.00", "is newer than this installation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp + " -> " + c.target);
        Stamp(c.stamp);
        if (c.message) prompt.ExpectMessageContaining(c.message);
        ConversionOutcome out = Convert(c.target);
        EXPECT_EQ(out.start, c.start);
        EXPECT_EQ(Stamped(), c.stampedAfter);
        // A conversion that never started does not count as failed. Code that looks at failed
        // alone would miss NoPath and Newer; start tells them apart.
        EXPECT_FALSE(out.failed);
        prompt.VerifyDone();
    }

    // The hook does not let such a project pass as opened.
    Stamp("03.90.00");
    prompt.ExpectMessageContaining("is newer");
    EXPECT_THROW(RunOpenUpgrades(Env()), ProjectConversionError);
    prompt.VerifyDone();
}

TEST_F(ConversionFixture, AStepThatFailsStopsTheChainAndItsTablesArePutBack) {
    OldCabinetTable(work);
    Stamp("03.40.00");
    // The chain covers a step that works, one that fails on its first call and a name without a
    // routine. The first run must therefore end at 03.50.00 and the second at 03.60.00, short of
    // the target both times.
    Chain({{"03.40.00", "JUSTBUMP", "03.50.00"},
           {"03.50.00", "V036000", "03.60.00"},
           {"03.60.00", "NOSUCHSTEP", "03.70.00"}});
    int calls = 0;
    // Restructures, adds a table and then fails half-way.
    routines.Set("V036000", [&](TProjectConversion& c) {
        // Counted across both runs: the first call throws after its table work is done, the second
        // goes through the same work and succeeds.
        ++calls;
        EXPECT_TRUE(c.RestructureTable("CABINET.DB"));
        EXPECT_TRUE(c.AddMissingTables({"MATRXDEV.DB"}));
        // An exception from a routine ends the step just as a false result does. It must not leave
        // Convert, which still returns an outcome.
        if (calls == 1) throw std::runtime_error("disk full");
        return true;
    });

    ConversionOutcome first = Convert("03.70.00");
    EXPECT_TRUE(first.failed);
    EXPECT_EQ(first.reachedVersion, "03.50.00");
    EXPECT_EQ(Stamped(), "03.50.00");
    // Guards the iterator arithmetic below, which would reach before the start of a list of fewer
    // than three lines.
    ASSERT_GE(first.status.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(first.status.end() - 3, first.status.end()),
              (std::vector<std::string>{"", "  An error has occurred during project conversion!",
                                        "  Project files may be corrupt!"}));
    // The half-done step left nothing behind: the old cabinet layout, no added table.
    {
        db::Table cab("TAV_WORK", "CABINET.DB");
        cab.Open();
        // The routine had already restructured the cabinet table successfully when it threw, so
        // finding "Old Field" again shows that the old file came back.
        EXPECT_NE(cab.FindField("Old Field"), nullptr);
        cab.Close();
    }
    EXPECT_FALSE(db::Table("TAV_WORK", "MATRXDEV.DB").Exists());

    // The second run repeats the failed step, then meets a name the registry does not know.
    ConversionOutcome second = Convert("03.70.00");
    // This run begins at the stamped 03.50.00, not at 03.40.00, repeats V036000 and then stops at
    // NOSUCHSTEP. MATRXDEV.DB stays this time because the step that added it was completed.
    EXPECT_TRUE(second.failed);
    EXPECT_EQ(second.reachedVersion, "03.60.00");
    EXPECT_EQ(Stamped(), "03.60.00");
    EXPECT_NE(std::find(second.status.begin(), second.status.end(), "Invalid Conversion Routine!"),
              second.status.end());
    EXPECT_TRUE(db::Table("TAV_WORK", "MATRXDEV.DB").Exists());

    // The open goes on at the version reached, after saying so; the next open converts again.
    prompt.VerifyDone();
    prompt.ExpectMessageContaining("converted up to database version 03.60.00 only").Kind(ui::MsgKind::Error);
    prompt.ExpectMessageContaining("selected MicroCode versions are in error");  // the old cabinet row's
    // A chain that stops part of the way is no reason to refuse the project, unlike a damaged
    // stamp table or a newer version, which throw. The two expected messages are shown and the
    // stamp stays at the version reached.
    EXPECT_NO_THROW(RunOpenUpgrades(Env("03.70.00")));
    prompt.VerifyDone();
    EXPECT_EQ(Stamped(), "03.60.00");
}

// The undo puts the work folder's tables back through the file layer, each whole: a write of the shared
// tables' files as a whole, which its allowance alone lets through. Under the list without that allowance
// the put back is refused, naming this routine's file, and the copy stays for whoever mends the tables.
TEST_F(ConversionFixture, TheUndoOfAFailedStepIsAWholeTableWriteOnItsOwnAllowance) {
    // A changed copy of the built-in rules: the text from the allowance to the end of its line is
    // cut out and the other rules stay in force. The ASSERT is needed because erase would throw on
    // a position that was not found.
    std::string rules(db::BuiltInTableOwners());
    const std::string allowance = "allow workspace/ProjectConversion.cpp";
    const std::size_t at = rules.find(allowance);
    ASSERT_NE(at, std::string::npos);
    rules.erase(at, rules.find('\n', at) - at);
    struct Restored {
        ~Restored() { TableOwnersHold(nullptr); }
    } restored;
    db::HoldTableOwners(rules);
    OldCabinetTable(work);
    Stamp("03.50.00");
    Chain({{"03.50.00", "V036000", "03.60.00"}});
    // The restructure really runs and changes the file before "&& false" reports failure, so there
    // is something to put back. Returning false straight away would leave the table as it was.
    routines.Set("V036000", [&](TProjectConversion& c) { return c.RestructureTable("CABINET.DB") && false; });
    EXPECT_TRUE(Convert("03.60.00").failed);
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    // With an empty list the loop below would check nothing and the test would pass without a
    // single refusal.
    ASSERT_FALSE(refusals.empty());
    for (const std::string& why : refusals) {
        EXPECT_NE(why.find("workspace/ProjectConversion.cpp"), std::string::npos) << why;
        // Refused by the file layer, at the work folder's file.
        EXPECT_NE(why.find((work / "CABINET.DB").string()), std::string::npos) << why;
    }
    // The copy lies beside the work directory under its name with ".convert-undo" added. It is the
    // one remaining source of the old tables when the put back is refused, so it must not be
    // removed.
    EXPECT_TRUE(fsys::exists(work.parent_path() / (work.filename().string() + ".convert-undo")));
}

TEST_F(ConversionFixture, AFailedStepPutsBackWhatTheStepsBeforeItLeft) {
    Stamp("03.40.00");
    // Two steps succeed and the third fails. The tables must return to their state after the
    // second step, neither to that before the run nor to the failed step's.
    Chain({{"03.40.00", "V036000", "03.50.00"},
           {"03.50.00", "V037000", "03.60.00"},
           {"03.60.00", "V038000", "03.70.00"}});
    // Gives the second step a table to delete, so that an undo which brought back an earlier state
    // would show by its return.
    db::CopyTable(ws.inst.Skeleton() / "CABINET.DB", work / "CABINET.DB");
    // Goes through the conversion's own session, so the write falls under what the step has
    // arranged for that session. All three names used have five letters, as has the "PLANT" they
    // replace.
    auto rename = [](TProjectConversion& c, const char* name) {
        db::ExecBound(c.WorkDirectory().string(), "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = ?1",
                      {std::string(name)}, c.GetSession());
    };
    // Each step changes the same row in place, so the file keeps its size and, as fast as the steps
    // follow each other, its time; the steps before the last also add and delete tables.
    routines.Set("V036000", [&](TProjectConversion& c) {
        rename(c, "STEP1");
        return c.AddMissingTables({"MATRXDEV.DB"});
    });
    routines.Set("V037000", [&](TProjectConversion& c) {
        rename(c, "STEP2");
        // The file can be removed from the directory only after the session has let it go.
        c.GetSession().ReleaseIdleFiles();
        fsys::remove(c.WorkDirectory() / "CABINET.DB");
        return c.AddMissingTables({"CHECKDEV.DB"});
    });
    routines.Set("V038000", [&](TProjectConversion& c) {
        rename(c, "WRONG");
        EXPECT_TRUE(c.AddMissingTables({"GUARDDEV.DB"}));
        return false;
    });

    ConversionOutcome out = Convert("03.70.00");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.reachedVersion, "03.60.00");
    db::Table pv("TAV_WORK", "PV_PROJ.DB");
    pv.Open();
    pv.First();
    // "WRONG" would mean that the last step was not undone, "STEP1" or "PLANT" that the undo went
    // back too far.
    EXPECT_EQ(pv.FieldByName("Project Name").AsString(), "STEP2");
    pv.Close();
    // The first two tables were added by completed steps and stay. CABINET.DB was deleted by a
    // completed step and must stay deleted, while GUARDDEV.DB came from the failed step and must
    // go.
    for (auto [table, exists] : {std::pair{"MATRXDEV.DB", true},
                                 {"CHECKDEV.DB", true},
                                 {"CABINET.DB", false},
                                 {"GUARDDEV.DB", false}})
        EXPECT_EQ(db::Table("TAV_WORK", table).Exists(), exists) << table;
    // Once the tables are back the copy has done its work and is removed, in contrast to a put
    // back that fails.
    EXPECT_FALSE(fsys::exists(work.parent_path() / (work.filename().string() + ".convert-undo")));
}

// A run whose tables cannot be put back after a failed step does no step again over them: they stay as the
// failure left them, with the copy beside them for whoever mends them.
TEST_F(ConversionFixture, TablesThatCannotBePutBackAreNotConvertedAgain) {
    Stamp("03.40.00");
    Chain({{"03.40.00", "V036000", "03.50.00"}, {"03.50.00", "V037000", "03.60.00"}});
    // Counts the runs of the step that succeeds. A second run over tables left half converted
    // would raise it to 2.
    int firstSteps = 0;
    routines.Set("V036000", [&](TProjectConversion& c) {
        ++firstSteps;
        db::ExecBound(c.WorkDirectory().string(), "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = 'STEP1'", {},
                      c.GetSession());
        return true;
    });
    // Fails with a table left open, so the files cannot be let go and copied back.
    std::unique_ptr<db::Table> held;
    routines.Set("V037000", [&](TProjectConversion& c) {
        held = std::make_unique<db::Table>(c.WorkDirectory().string(), "PV_PROJ.DB", c.GetSession());
        held->Open();
        return false;
    });
    const ConversionOutcome out = Convert("03.60.00");
    // Closes the table once the run is over, so that no file is held when the fixture takes the
    // installation down.
    held.reset();
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(firstSteps, 1);
    EXPECT_EQ(out.reachedVersion, "03.50.00");
    EXPECT_TRUE(fsys::exists(work.parent_path() / (work.filename().string() + ".convert-undo")));
}

TEST_F(ConversionFixture, AStepsCommitsAreFlushedOnlyAtItsEndOverItsUndoCopy) {
    Stamp("03.50.00");
    Chain({{"03.50.00", "V036000", "03.60.00"}, {"03.60.00", "V037000", "03.70.00"}});
    // The same path the conversion uses for its copy. The steps look in it while they run.
    const fsys::path undo = work.parent_path() / (work.filename().string() + ".convert-undo");
    int syncs = 0;
    // Counts flushes of table files and of the journal alike, as either would show a commit being
    // forced to disk. The former observer is kept and set again after the run, because this one
    // refers to local variables of the test.
    const auto observer = fs::SetStepObserver([&](std::string_view step) {
        if (step == db::detail::kTableFileSynced || step == db::detail::kJournalSynced) ++syncs;
    });
    std::vector<int> syncsInStep;
    // Makes a routine per name. The name is captured by value because it is a parameter of this
    // outer lambda and is gone when the routine runs; the counters belong to the test and can be
    // captured by reference.
    auto step = [&](const char* name) {
        return [&, name](TProjectConversion& c) {
            // Checked inside the step, as deferral applies only while it runs. Deferred commits go
            // with the undo copy: if a step is cut off, the copy holds the tables as they were, so
            // the PV_PROJ.DB copy must exist before the step's first write.
            EXPECT_EQ(db::DurabilityOf(work / "PV_PROJ.DB"), db::Durability::Deferred);
            EXPECT_TRUE(fsys::exists(undo / "PV_PROJ.DB"));
            // Only the flushes between here and the end of the UPDATE are counted. Those at the
            // end of a step belong to the conversion and are not part of the figure.
            const int before = syncs;
            db::ExecBound(c.WorkDirectory().string(), "UPDATE \"PV_PROJ.DB\" SET \"Project Name\" = ?1",
                          {std::string(name)}, c.GetSession());
            syncsInStep.push_back(syncs - before);
            return true;
        };
    };
    routines.Set("V036000", step("STEP1"));
    routines.Set("V037000", step("STEP2"));
    const ConversionOutcome out = Convert("03.70.00");
    fs::SetStepObserver(observer);
    EXPECT_FALSE(out.failed);
    // Two entries show that both steps ran, and the zeros that neither UPDATE was flushed when it
    // committed.
    EXPECT_EQ(syncsInStep, (std::vector<int>{0, 0}));
    // Edits after the conversion are flushed as they commit again.
    EXPECT_EQ(db::DurabilityOf(work / "PV_PROJ.DB"), db::Durability::Full);
    EXPECT_EQ(Stamped(), "03.70.00");
}

// The search for a path looks at one step at a time: a first step exists, so the run starts, and
// the gap shows at 03.50.00. That counts as failed, whereas a version without any row ends as
// NoPath before anything runs.
TEST_F(ConversionFixture, AChainThatEndsBeforeTheTargetIsNoConversionPath) {
    Stamp("03.40.00");
    Chain({{"03.40.00", "JUSTBUMP", "03.50.00"}});
    ConversionOutcome out = Convert("03.60.00");
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(Stamped(), "03.50.00");
    EXPECT_NE(
        std::find(out.status.begin(), out.status.end(), "No conversion path from 03.50.00 to 03.60.00!"),
        out.status.end());
}

TEST_F(ConversionFixture, TheWindowClosesItselfThirtySecondsAfterASuccessOnly) {
    // The first row is for the run that succeeds; the second names a routine that does not exist,
    // for the run that fails.
    Chain({{"03.50.00", "JUSTBUMP", "03.60.00"}, {"03.60.00", "bogus", "03.70.00"}});
    TProjectConversion ok(db::Session::Default(), routines);
    // Appending an empty path gives the work directory a trailing separator. The second conversion
    // passes it without one, so both forms must work.
    ok.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work / "", "03.50.00", "03.60.00");
    ASSERT_TRUE(ok.HasConversion());
    ok.Run();
    EXPECT_EQ(ok.OkCaption(), "OK");
    EXPECT_TRUE(ok.CountdownRunning());
    // Counts the ticks that return false. The tick that closes the window returns true and is not
    // counted, so 29 + 1 = 30.
    int ticks = 0;
    while (!ok.CountdownTick()) ++ticks;
    EXPECT_EQ(ticks + 1, 30);

    TProjectConversion bad(db::Session::Default(), routines);
    bad.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "03.60.00", "03.70.00");
    bad.Run();
    EXPECT_EQ(bad.OkCaption(), "ERROR");
    EXPECT_EQ(bad.OkResult(), ui::ModalResult::No);
    EXPECT_FALSE(bad.CountdownRunning());
    // After a failure this gives the version reached and no longer the one asked for. The first
    // step already failed, so it is the starting version.
    EXPECT_EQ(bad.TargetVersion(), "03.60.00");
}

TEST_F(ConversionFixture, InterruptedLogicDeviceConversionResumesFromTheTemporaryTable) {
    // A run killed after the old rows were put aside (and the copy marked whole) and a part of the new
    // table was written.
    OldLogicDevices(work / "LOGICTMP.DB", 12);
    // The mark tells the step that LOGICTMP.DB holds all the old rows. The temporary stream is
    // closed at the end of this statement, so the file is complete before the conversion looks for
    // it.
    std::ofstream(work / TProjectConversion::kLogicScratchMark) << "whole";
    db::CopyTable(ws.inst.Skeleton() / "LOGICDEV.DB", work / "LOGICDEV.DB");
    {
        db::Table t("TAV_WORK", "LOGICDEV.DB");
        t.Open();
        t.Append();
        t.FieldByName("Cabinet Number").SetAsInteger(1);
        t.FieldByName("Slot Position").SetAsInteger(3);
        t.FieldByName("Device Address").SetAsInteger(1);
        t.FieldByName("Function Flag").SetAsString("L");
        // Group address 1 differs from that of device 1 in the scratch table, 0 % 7 = 0, so this
        // row matches none of the old twelve. A count of 12 and not 13 afterwards shows that the
        // part-written table was not simply added to.
        t.FieldByName("Group Address").SetAsInteger(1);
        t.FieldByName("Group DOV").SetAsInteger(27);
        t.Post();
        t.Close();
    }
    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "01.40.00", "01.50.00");
    // Must be in place before the conversion runs, since the line about resuming goes to the log
    // and not to the status lines.
    log::CaptureSink logged;
    EXPECT_TRUE(c.ConvertLogicDevices());
    EXPECT_EQ(Rows("LOGICDEV.DB"), 12);
    EXPECT_FALSE(db::Table("TAV_WORK", "LOGICTMP.DB").Exists());
    EXPECT_EQ(c.StatusLines(), (std::vector<std::string>{"  Restructuring table: LOGICDEV.DB"}));
    EXPECT_TRUE(logged.Contains(log::Level::kInfo, "resumes from the marked LOGICTMP.DB"));
    // Already the new layout: nothing to do.
    EXPECT_TRUE(c.ConvertLogicDevices());
    EXPECT_EQ(Rows("LOGICDEV.DB"), 12);
}

TEST_F(ConversionFixture, ALogicDeviceScratchCopyThisStepDidNotMarkIsNeverTakenOverTheTable) {
    // A complete old-layout table of five rows beside a LOGICTMP.DB of two that no run of this step
    // marked (a copy cut short, or another program's file).
    OldLogicDevices(work / "LOGICDEV.DB", 5);
    // Different row counts tell the two sources apart: 5 afterwards means that the project's own
    // table was used, 2 that the unmarked scratch copy was taken over it.
    OldLogicDevices(work / "LOGICTMP.DB", 2);
    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "01.40.00", "01.50.00");
    EXPECT_TRUE(c.ConvertLogicDevices());
    EXPECT_EQ(Rows("LOGICDEV.DB"), 5);
    EXPECT_FALSE(db::Table("TAV_WORK", "LOGICTMP.DB").Exists());
    // A mark left behind would make the next scratch copy count as whole, even one that was cut
    // short.
    EXPECT_FALSE(fsys::exists(work / TProjectConversion::kLogicScratchMark));
}

TEST_F(ConversionFixture, FailedLogicDeviceConversionKeepsTheOldRowsForTheNextRun) {
    OldLogicDevices(work / "LOGICDEV.DB", 9);
    const fsys::path skeleton = ws.inst.Skeleton() / "LOGICDEV.DB";
    const fsys::path aside = ws.inst.Temp() / "LOGICDEV.keep";
    // Takes away the template that the new table is made from, so the step fails after it has put
    // the old rows aside.
    fsys::rename(skeleton, aside);

    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "01.40.00", "01.50.00");
    EXPECT_FALSE(c.ConvertLogicDevices());
    EXPECT_EQ(c.StatusLines().back(), "Error Copying LOGICDEV.DB Table!");
    // After the failure the old rows are in the scratch table as well as under their own name, so
    // neither a retry nor a project opened as it is has lost any.
    EXPECT_EQ(Rows("LOGICTMP.DB"), 9);
    EXPECT_EQ(Rows("LOGICDEV.DB"), 9);

    fsys::rename(aside, skeleton);
    // The same object can try again once the template is back. Nine rows must come out, neither
    // doubled nor lost, two of them "AND" from the first and the sixth row.
    EXPECT_TRUE(c.ConvertLogicDevices());
    EXPECT_EQ(Rows("LOGICDEV.DB"), 9);
    EXPECT_EQ(Rows("LOGICDEV.DB", "[Group DOV] = 27"), 2);
    EXPECT_FALSE(db::Table("TAV_WORK", "LOGICTMP.DB").Exists());
}

TEST_F(ConversionFixture, AFieldIsChangedOnlyInATableOpenedExclusively) {
    // The code is stored as the text "12", so the later change to a number has a value that can be
    // converted and checked.
    db::CreateTable(work / "DEV.DB", MakeTable("DEV.DB", {Short("Id"), Alpha("Code", 4)}, {"Id"}));
    {
        db::Table t("TAV_WORK", "DEV.DB");
        t.Open();
        t.Append();
        t.FieldByName("Id").SetAsInteger(1);
        t.FieldByName("Code").SetAsString("12");
        t.Post();
    }
    // The new name, type and size of the field; the size is 0 because a Short has a fixed one.
    const conversion::FieldRedefinition change{"Number", db::FieldType::Short, 0};
    struct Case {
        bool open;
        const char* error;
    };
    // A closed table and one opened shared are refused with different messages. Each attempt uses
    // a table object of its own, so the first cannot affect the second.
    for (const Case& c : {Case{false, "Table must be opened to restructure"},
                          Case{true, "Table must be opened exclusively to restructure"}}) {
        db::Table t("TAV_WORK", "DEV.DB");
        if (c.open) t.Open();
        try {
            conversion::ChangeField(t, "Code", change);
            // Reached only when no exception came. Without it a change that was wrongly allowed
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const db::EDatabaseError& e) {
            EXPECT_EQ(e.Detail(), c.error);
        }
    }
    {
        db::Table t("TAV_WORK", "DEV.DB");
        t.Open();
        EXPECT_NE(t.FindField("Code"), nullptr);  // nothing changed
    }
    db::Table t("TAV_WORK", "DEV.DB");
    // Set before Open, since the mode applies to the opening. ChangeField needs it because it
    // replaces the layout underneath the table.
    t.SetExclusive(true);
    t.Open();
    conversion::ChangeField(t, "Code", change);
    // The change leaves the table closed, so a caller has to open it again before using it, here
    // shared once more.
    EXPECT_FALSE(t.Active());
    t.SetExclusive(false);
    t.Open();
    t.First();
    EXPECT_EQ(t.FindField("Code"), nullptr);
    EXPECT_EQ(t.FieldByName("Number").AsInteger(), 12);
    EXPECT_EQ(t.Def().FindField("Number")->type, db::FieldType::Short);
}

TEST_F(ConversionFixture, StepOperationsReportAndChangeWhatTheySay) {
    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "01.40.00", "01.50.00");

    // A table the project lacks is copied from the skeleton and restructured onto itself.
    EXPECT_TRUE(c.RestructureTable("OBJECT.DB"));
    EXPECT_TRUE(db::Table("TAV_WORK", "OBJECT.DB").Exists());
    // No ULO directory: true and silent.
    const auto before = c.StatusLines().size();
    // A missing directory of that kind is normal for a project, so it is neither an error nor
    // worth a status line, unlike the missing skeleton table below.
    EXPECT_TRUE(c.RestructureUloTable("ANY.DB"));
    EXPECT_EQ(c.StatusLines().size(), before);
    // A skeleton that does not exist.
    EXPECT_FALSE(c.RestructureTable("NOSUCH.DB"));
    EXPECT_EQ(c.StatusLines().back(), "Error Copying NOSUCH.DB Table!");
    // The unknown table stands first, so the absence of MATRXDEV.DB shows that the operation stops
    // at the first failure.
    EXPECT_FALSE(c.AddMissingTables({"NOSUCH.DB", "MATRXDEV.DB"}));
    EXPECT_FALSE(db::Table("TAV_WORK", "MATRXDEV.DB").Exists());

    // Values by integer, nulls by default, models by pair.
    db::CreateTable(
        work / "DEV.DB",
        MakeTable("DEV.DB", {Short("Id"), Short("Kind"), Alpha("Model", 20), Alpha("Note", 10)}, {"Id"}));
    {
        db::Table t("TAV_WORK", "DEV.DB");
        t.Open();
        // Rows 1 and 3 get kind 5, rows 2 and 4 kind 6; row 1 alone has the old model and row 4
        // alone a note. The counts below follow from this: two kinds replaced, three notes filled,
        // one model renamed.
        for (int i = 1; i <= 4; ++i) {
            t.Append();
            t.FieldByName("Id").SetAsInteger(i);
            t.FieldByName("Kind").SetAsInteger(i % 2 ? 5 : 6);
            t.FieldByName("Model").SetAsString(i == 1 ? "Q-OLD" : "Q-NEW");
            if (i == 4) t.FieldByName("Note").SetAsString("kept");
            t.Post();
        }
        t.Close();
    }
    c.ReplaceFieldValue("DEV.DB", "Kind", 5, 9);
    EXPECT_EQ(Rows("DEV.DB", "[Kind] = 9"), 2);
    // Each entry is a field name and its default. Only null values are filled, so the note of row
    // 4 stays, and a field that the table does not have is passed over without making the result
    // false.
    EXPECT_TRUE(c.FillNullFields("TAV_WORK", "DEV.DB", {"Note=none", "Missing=1"}));
    EXPECT_EQ(Rows("DEV.DB", "[Note] = 'none'"), 3);
    EXPECT_EQ(Rows("DEV.DB", "[Note] = 'kept'"), 1);
    // The lists are matched by position, Q-OLD to Q-LATEST and Q-GONE to Q-X. An old model that no
    // row uses is no failure, but a missing table is.
    EXPECT_TRUE(c.ReplaceModels("DEV.DB", {"Q-OLD", "Q-GONE"}, {"Q-LATEST", "Q-X"}));
    EXPECT_EQ(Rows("DEV.DB", "[Model] = 'Q-LATEST'"), 1);
    EXPECT_FALSE(c.ReplaceModels("NOSUCH.DB", {"A"}, {"B"}));
    EXPECT_TRUE(c.PackTable("DEV.DB"));

    // The object index is put in its place whatever the table had.
    db::CreateTable(work / "OBJECT.DB",
                    MakeTable("OBJECT.DB",
                              {Short("Cabinet Number"), Short("Slot Position"), Short("Device Address"),
                               Alpha("Function Flag", 1), Short("DOV Address")},
                              {"Cabinet Number", "Slot Position", "Device Address", "Function Flag"},
                              {db::IndexDef{"FixAnnoyance", {"Cabinet Number"}, false, false, false}}),
                    true);
    // The table already has an index of this name, but on one field and with other settings. It
    // must be replaced by the one on five fields that ignores case; checking for the name alone
    // would leave the wrong index.
    c.EnsureObjectIndex();
    db::Table obj("TAV_WORK", "OBJECT.DB");
    obj.Open();
    const db::IndexDef* index = obj.Def().FindIndex("FixAnnoyance");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->fields.size(), 5u);
    EXPECT_TRUE(index->caseInsensitive);
    obj.Close();

    // Names are matched without regard to case. For an unknown name the second argument decides:
    // true gives the fallback 1033, false gives 0, so the caller can tell that nothing was found.
    EXPECT_EQ(TProjectConversion::LanguageId("french canadien", true), 3084);
    EXPECT_EQ(TProjectConversion::LanguageId("Klingon", true), 1033);
    EXPECT_EQ(TProjectConversion::LanguageId("Klingon", false), 0);
}

TEST_F(ConversionFixture, ProjectParametersGainTheNewFieldsWithTheirDefaults) {
    // PV_PROJ.DB of a release with languages by name and without the time-sync fields.
    db::CreateTable(work / "PV_PROJ.DB",
                    MakeTable("PV_PROJ.DB", {Alpha("Project Name", 8), Alpha("DB Version Number", 10),
                                             Alpha("Market Place Name", 30), Alpha("Language Primary", 30),
                                             db::Logical("Bilingual"), Alpha("Language Secondary", 30)}),
                    true);
    {
        db::Table t("TAV_WORK", "PV_PROJ.DB");
        t.Open();
        t.Append();
        t.FieldByName("Project Name").SetAsString("PLANT");
        t.FieldByName("Market Place Name").SetAsString("EUROPEAN");
        t.FieldByName("Language Primary").SetAsString("Russian");
        t.FieldByName("Bilingual").SetAsBoolean(true);
        t.FieldByName("Language Secondary").SetAsString("Elvish");
        t.Post();
        t.Close();
    }
    db::CopyTable(ws.inst.Skeleton() / "CABINET.DB", work / "CABINET.DB");
    {
        db::Table cab("TAV_WORK", "CABINET.DB");
        cab.Open();
        cab.Append();
        cab.FieldByName("Cabinet Number").SetAsInteger(1);
        cab.FieldByName("Port 1 Type").SetAsInteger(1);
        // Port 1 has only the trouble bit 0x10 set. The test bit 0x20 follows it and the restore
        // bits 0x0F00 are added, which makes 0x0F30. Port 2 has a type without filters, so its
        // 0x13 must end as 0 and not be extended.
        cab.FieldByName("Port 1 Filter").SetAsInteger(0x10);
        cab.FieldByName("Port 2 Type").SetAsInteger(5);
        cab.FieldByName("Port 2 Filter").SetAsInteger(0x13);
        cab.Post();
        cab.Close();
    }
    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(ws.inst.Root(), "PLANT", "01.00.00", work, "00.06.01", "00.06.02");
    EXPECT_TRUE(c.UpgradeProjectParameters());
    {
        // Both fields were missing: the test bit follows the trouble bit, the restore bits are added and a
        // port of a type without filters gets none.
        db::Table cab("TAV_WORK", "CABINET.DB");
        cab.Open();
        cab.First();
        EXPECT_EQ(cab.FieldByName("Port 1 Filter").AsInteger(), 0x0F30);
        EXPECT_EQ(cab.FieldByName("Port 2 Filter").AsInteger(), 0);
        cab.Close();
    }
    db::Table t("TAV_WORK", "PV_PROJ.DB");
    t.Open();
    t.First();
    // The parameters move to a new layout, so the existing row must come through with its values
    // before the new fields get their defaults.
    EXPECT_EQ(t.FieldByName("Project Name").AsString(), "PLANT");
    EXPECT_EQ(t.FieldByName("AS Cancel Delay Timer").AsInteger(), 10);
    EXPECT_TRUE(t.FieldByName("Allow DB Conversion").AsBoolean());
    // No FONT.DB rows in this installation: the fallback font and ids.
    EXPECT_EQ(t.FieldByName("Primary LGID").AsInteger(), 1033);
    EXPECT_EQ(t.FieldByName("Primary Font Name").AsString(), "Arial");
    EXPECT_EQ(t.FieldByName("Secondary LGID").AsInteger(), 1033);
    EXPECT_EQ(t.FieldByName("SystemTimeSource").AsInteger(), 0);
    EXPECT_TRUE(t.FieldByName("PostCommTimeCheck").AsBoolean());
    EXPECT_EQ(t.FieldByName("IgnoreTimeDifference").AsInteger(), 30);
    EXPECT_FALSE(t.FieldByName("TimeZoneName").IsNull());
    t.Close();
}

TEST_F(ConversionFixture, UpgradesAfterOpeningRenameControllersAndCheckAudioUnits) {
    db::CreateTable(work / "DOV.DB", MakeTable("DOV.DB", {Short("Slot Position"), Alpha("DOV Type", 15)}));
    // The field list is made by a lambda called on the spot: the cabinet number and then "Channel1
    // Type" to "Channel8 Type".
    db::CreateTable(work / "ASM.DB", MakeTable("ASM.DB", [] {
                        std::vector<db::FieldDef> f = {Short("Cabinet Number")};
                        for (int n = 1; n <= 8; ++n)
                            f.push_back(Short("Channel" + std::to_string(n) + " Type"));
                        return f;
                    }()));
    {
        db::Table t("TAV_WORK", "DOV.DB");
        t.Open();
        int slot = 0;
        for (const char* type : {"Q-QUIL", "Q-QUIL1", "Q-FREL", "Q-BEMR"}) {
            t.Append();
            t.FieldByName("Slot Position").SetAsInteger(++slot);
            t.FieldByName("DOV Type").SetAsString(type);
            t.Post();
        }
        t.Close();
        db::Table asm_("TAV_WORK", "ASM.DB");
        asm_.Open();
        // Cabinet 1 has channel types 1, 2 and 3 only, filled up with 3, and is the one reported.
        // Cabinet 2 has 5 and 0 as well and must pass, so exactly one message is expected.
        const int channels[2][8] = {{1, 2, 3, 3, 3, 3, 3, 3}, {5, 1, 2, 3, 0, 0, 0, 0}};
        for (int cab = 0; cab < 2; ++cab) {
            asm_.Append();
            asm_.FieldByName("Cabinet Number").SetAsInteger(cab + 1);
            for (int n = 0; n < 8; ++n)
                asm_.FieldByName("Channel" + std::to_string(n + 1) + " Type").SetAsInteger(channels[cab][n]);
            asm_.Post();
        }
        asm_.Close();
    }
    Stamp("03.60.00");
    // With the stamp at the target and no rows in the chain nothing is converted, which shows that
    // these upgrades run at opening even without a conversion.
    Chain({});
    prompt.ExpectMessage(
        "The Q-HEB in cabinet 1 is in error!\r\nA Q-HEB must have at least one of each of the following "
        "channels:\r\n                Evacuation\r\n                Alert\r\n                Page\r\n"
        "                General");
    RunOpenUpgrades(Env("03.60.00"));
    prompt.VerifyDone();
    // One of the two was Q-BEMR from the start, the other was Q-QUIL. The name ending in 1 is
    // changed to its own counterpart, and Q-FREL is left alone.
    EXPECT_EQ(Rows("DOV.DB", "[DOV Type] = 'Q-BEMR'"), 2);
    EXPECT_EQ(Rows("DOV.DB", "[DOV Type] = 'Q-BEMR1'"), 1);
    EXPECT_EQ(Rows("DOV.DB", "[DOV Type] = 'Q-FREL'"), 1);
}

// Opened under the other edition, a project's single-loop Corvel controllers take that edition's names in
// the task list and in the rail modules alike, in both directions; the other modules and every other field
// stay as they were.
TEST_F(ConversionFixture, AnotherEditionRenamesTheLoopControllersInTheTaskListAndTheRailModules) {
    // An edition with the module types before and after, by slot. Both lists must have the same
    // length because they are compared slot by slot.
    struct Case {
        int edition;
        std::vector<std::string> before, after;  // the module type of slots 1, 2, ...
    };
    // Each list also holds a type that already has the edition's name, which must stay, and types
    // the renaming does not concern, such as Q-CPU3.
    const Case cases[] = {
        {2,
         {"Q-QUIL", "Q-QUIL1", "Q-FREL", "Q-FREL1", "Q-BEMR", "Q-CPU3"},
         {"Q-BEMR", "Q-BEMR1", "Q-FREL", "Q-FREL1", "Q-BEMR", "Q-CPU3"}},
        {0,
         {"Q-BEMR", "Q-BEMR1", "Q-FREL", "Q-QUIL1", "Q-CPU3"},
         {"Q-QUIL", "Q-QUIL1", "Q-FREL", "Q-QUIL1", "Q-CPU3"}},
    };
    for (const Case& c : cases) {
        for (const char* table : {"ACTVERS.DB", "DOV.DB"}) {
            // Fresh copies of the templates remove the rows of the case before. The session has to
            // let go of the old files first.
            db::Session::Default().ReleaseIdleFiles();
            db::CopyTable(ws.inst.Skeleton() / table, work / table);
        }
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            // Slots count from 1. The number also goes into the version and the label, so each row
            // carries a second value that shows whether another field was changed or rows were
            // mixed up.
            const int slot = static_cast<int>(i) + 1;
            db::ExecBound(
                "TAV_WORK",
                "INSERT INTO \"ACTVERS.DB\" (\"Cabinet Number\", \"Slot Position\", \"DOV Type\", "
                "\"Function Flag\", \"Data Type\", \"Device Address\", \"Version\") VALUES (1, ?1, ?2, "
                "'L', 1, 0, ?3)",
                {slot, c.before[i], "v" + std::to_string(slot)});
            db::ExecBound("TAV_WORK",
                          "INSERT INTO \"DOV.DB\" (\"Cabinet Number\", \"Slot Position\", \"Function Flag\", "
                          "\"DOV Type\", \"DOV Label\") VALUES (1, ?1, 'L', ?2, ?3)",
                          {slot, c.before[i], "Label" + std::to_string(slot)});
        }
        RenameLoopControllerTypes(c.edition, work, db::Session::Default());
        for (const auto& [table, other] :
             {std::pair{"ACTVERS.DB", "Version"}, std::pair{"DOV.DB", "DOV Label"}}) {
            // Ordering by slot makes the result line up with the expected list, whatever order the
            // rows have in the table.
            db::Query q("TAV_WORK", std::string("SELECT \"DOV Type\", \"") + other + "\" FROM \"" + table +
                                        "\" ORDER BY \"Slot Position\"");
            q.Open();
            std::vector<std::string> types, others;
            for (q.First(); !q.Eof(); q.Next()) {
                types.push_back(q.Fields(0).AsString());
                others.push_back(q.Fields(1).AsString());
            }
            EXPECT_EQ(types, c.after) << table << " edition " << c.edition;
            // Stops before the loop below, so that a missing or extra row is reported as such.
            ASSERT_EQ(others.size(), c.after.size()) << table;
            for (std::size_t i = 0; i < others.size(); ++i)
                EXPECT_EQ(others[i], (std::string(table) == "DOV.DB" ? "Label" : "v") + std::to_string(i + 1))
                    << table;
        }
    }
}

TEST_F(ConversionFixture, PrefabricatedTypesFollowTheDeviceTypesAfterAConversion) {
    {
        db::Table t("TAV_GLOBAL", "DEV_TYPE.DB");
        t.Open();
        for (int i : {3, 5, 9}) {
            t.Append();
            t.FieldByName("Tav Index").SetAsInteger(i);
            t.FieldByName("CCU Index").SetAsInteger(i);
            t.Post();
        }
        t.Close();
        db::Table p("TAV_GLOBAL", "PREFABDEVICETYPES.DB");
        p.Open();
        p.Append();
        p.FieldByName("Tav_Index").SetAsInteger(5);
        p.Post();
        p.Close();
    }
    // The device types are 3, 5 and 9, and 5 is already among the prefabricated ones, so the first
    // call adds two rows. The second call must add nothing: the count is 3, where adding without a
    // look at existing rows would give more.
    FillPrefabDeviceTypes(ws.inst.Root(), db::Session::Default());
    FillPrefabDeviceTypes(ws.inst.Root(), db::Session::Default());
    EXPECT_EQ(ws.RowCount("TAV_GLOBAL", "PREFABDEVICETYPES.DB"), 3);
}

TEST(ConversionRoutineRegistryTest, OnlyTheRegistryNamesTakeRoutinesAndCaseDoesNotMatter) {
    ConversionRoutineRegistry r;
    // A name outside the fixed list is refused when the routine is set, so a misspelt name shows
    // at once and not in the middle of a project's conversion.
    EXPECT_THROW(r.Set("V999999", [](TProjectConversion&) { return true; }), std::invalid_argument);
    r.Set("v038300", [](TProjectConversion&) { return true; });
    EXPECT_NE(r.Find("V038300"), nullptr);
    // No routine was set under this name, so null comes back; a caller has to check for it before
    // calling.
    EXPECT_EQ(r.Find("V038200"), nullptr);
    EXPECT_TRUE(IsDatabaseVersion("03.83.00"));
    // A version needs two digits in each of its three parts. A missing leading zero or a letter
    // makes it invalid.
    EXPECT_FALSE(IsDatabaseVersion("3.83.00"));
    EXPECT_FALSE(IsDatabaseVersion("03.8a.00"));
}

}  // namespace
}  // namespace qor::workspace

namespace qor::workspace {
namespace {

// The delivered chain leads from the oldest version to the installation's own, one routine per step.
TEST(ConvertLibraryRowsTest, TheDeliveredChainReachesTheInstallationsVersion) {
    qor::test::TempDir data;
    // Uses the delivered rows of these two tables instead of rows made up by Chain, so a gap or a
    // wrong name in the real data makes this test fail.
    std::filesystem::create_directories(data / "GLOBAL");
    for (const char* f : {"Convert.DB.csv", "ULCER.DB.csv"})
        std::filesystem::copy_file(qor::test::DataSourceDir() / "GLOBAL" / f, data / "GLOBAL" / f);
    db::TableRegistry registry = test::WorkspaceRegistry();
    qor::test::TestInstallation inst(registry, data.Path());
    db::CopyTable(inst.Skeleton() / "PV_PROJ.DB", inst.Work() / "PV_PROJ.DB");

    ConversionRoutineRegistry routines;
    std::vector<std::string> ran;
    // Every routine is replaced by one that notes its name and succeeds, so the order is tested
    // without any table being changed. The name is captured by value, as the loop variable changes
    // while the routines are kept.
    for (auto name : kConversionRoutineNames)
        if (name != "JUSTBUMP")
            routines.Set(name, [&ran, name](TProjectConversion&) {
                ran.emplace_back(name);
                return true;
            });
    db::Table ulcer("TAV_GLOBAL", "ULCER.DB");
    ulcer.Open();
    ulcer.First();
    // The target is read from the delivered version row and not written here, so the test goes on
    // holding when a new step and version are added together.
    const std::string target = ulcer.FieldByName("DB Version Number").AsString();
    ulcer.Close();

    TProjectConversion c(db::Session::Default(), routines);
    c.Prepare(inst.Root(), "PLANT", "01.00.00", inst.Work(), "00.06.01", target);
    ASSERT_TRUE(c.HasConversion());
    c.Run();
    EXPECT_FALSE(c.ErrorFlag());
    EXPECT_EQ(c.TargetVersion(), target);
    EXPECT_EQ(ran.size(),
              std::size(kConversionRoutineNames) - 1);  // each routine once, in the registry's order
    // JUSTBUMP stands at index 9 of the name list and records nothing. The first nine names match
    // index for index, and from there on ran[i] matches the name one further along, ran[9] with
    // index 10.
    for (std::size_t i = 0; i < ran.size(); ++i)
        EXPECT_EQ(ran[i], kConversionRoutineNames[i < 9 ? i : i + 1]);
}

}  // namespace
}  // namespace qor::workspace

#include "workspace/MicroCodeUpgrades.h"
#include "workspace/PasswordChange.h"

namespace qor::workspace {
namespace {

TEST_F(ConversionFixture, MicroCodeVersionsWithoutLibraryVersionsStayAndMissingBootsAreReported) {
    db::CopyTable(ws.inst.Skeleton() / "CABINET.DB", work / "CABINET.DB");
    {
        db::Table cab("TAV_WORK", "CABINET.DB");
        cab.Open();
        for (int n : {1, 2}) {
            cab.Append();
            cab.FieldByName("Cabinet Number").SetAsInteger(n);
            cab.FieldByName("CCU Code Version").SetAsString("03.01.00");
            // A family without a boot field has no boot version to fill. Cabinet 1 gets one for
            // every family that has such a field, and cabinet 2 gets none.
            for (const auto& f : kMicroCodeFamilies)
                if (f.bootField && n == 1) cab.FieldByName(f.bootField).SetAsString("01.00.00");
            cab.Post();
        }
        cab.Close();
    }
    MicroCodeEnvironment env{work, [this] { ++modifiedMarks; }, -1};
    // Never compared, and with an empty library nothing differs: no question, no report.
    EXPECT_TRUE(UpdateMicroCode(0, env).empty());
    EXPECT_TRUE(UpdateMicroCode(1, env).empty());
    EXPECT_EQ(Rows("CABINET.DB", "[CCU Code Version] = '03.01.00'"), 2);
    // Cabinet 1 has every boot version and stays; cabinet 2 has none that can be found.
    prompt.ExpectMessage(
        "This project's selected MicroCode versions are in error!\n\rYou should select new versions of "
        "MicroCode for "
        "all of your cabinets!");
    // Versions that are present are kept. Those of cabinet 2 cannot be found in the empty library,
    // so they stay missing and the user is told once for the project.
    CompleteBootVersions(env);
    prompt.VerifyDone();
    EXPECT_EQ(Rows("CABINET.DB", "[CCU Boot Version] = '01.00.00'"), 1);
    EXPECT_EQ(modifiedMarks, 1);
}

// A family without a boot loader is compared even when the library offers none of its versions
// ("00.00.00"); the report lines go to the message list, shown in its window, under the hourglass.
TEST_F(ConversionFixture, MicroCodeReportLinesGoToTheMessageList) {
    db::CopyTable(ws.inst.Skeleton() / "CABINET.DB", work / "CABINET.DB");
    {
        db::Table cab("TAV_WORK", "CABINET.DB");
        cab.Open();
        cab.Append();
        cab.FieldByName("Cabinet Number").SetAsInteger(3);
        // The one version set in this cabinet, so the report has exactly one line.
        cab.FieldByName("KEL Code Version").SetAsString("02.00.00");
        cab.Post();
        cab.Close();
    }
    // Puts a line in the list beforehand, so the checks show that a report replaces the list and
    // is not added to it.
    ReplaceMessageList({"an old line"});
    std::vector<std::string> shown;
    // The callback records the caption in place of showing a window, which tells whether and how
    // often the window would have opened.
    SetMessageListWindow([&](const std::string& caption) { shown.push_back(caption); });
    std::vector<bool> cursor;
    MicroCodeEnvironment env{work, [this] { ++modifiedMarks; }, 2,
                             [&](bool busy) { cursor.push_back(busy); }};
    const std::string line =
        "Updated Q-KEL Application MicroCode in Cabinet 3 from Version 02.00.00 to Version 00.00.00.";
    // Opens the list table anew on each call, so the lines are those stored at that moment. The
    // table closes when the lambda returns.
    auto messages = [] {
        std::vector<std::string> lines;
        db::Table list("TAV_TEMP", "MSG_LIST.DB");
        list.Open();
        for (list.First(); !list.Eof(); list.Next()) lines.push_back(list.FieldByName("Message").AsString());
        return lines;
    };

    // Asked first; declined, the version stays and the lines are still listed.
    prompt.ExpectMessageContaining("MicroCode versions are out of date", ui::ModalResult::Ignore)
        .Kind(ui::MsgKind::Warning);
    // The line is returned and listed although the user declined and the version was kept, so a
    // result that is not empty does not mean that anything was updated.
    EXPECT_EQ(UpdateMicroCode(1, env), std::vector<std::string>{line});
    prompt.VerifyDone();
    EXPECT_EQ(messages(), std::vector<std::string>{line});
    EXPECT_EQ(Rows("CABINET.DB", "[KEL Code Version] = '02.00.00'"), 1);
    EXPECT_TRUE(shown.empty());
    // The busy state is switched on once and off again, also when the user declines. A missing
    // false would leave the hourglass showing.
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));

    // Updated without a question, the report in the message-list window.
    EXPECT_EQ(UpdateMicroCode(2, env), std::vector<std::string>{line});
    prompt.VerifyDone();
    EXPECT_EQ(Rows("CABINET.DB", "[KEL Code Version] = '00.00.00'"), 1);
    // Still a single line after the second report, as the list was replaced again.
    EXPECT_EQ(messages(), std::vector<std::string>{line});
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kMicroCodeReportCaption)});
    // Two calls give one mark: the declined one changed nothing in the project.
    EXPECT_EQ(modifiedMarks, 1);
    // The callback refers to the local list of captions, so it must be taken out before the test
    // returns.
    SetMessageListWindow(nullptr);
}

}  // namespace
}  // namespace qor::workspace

#include "core/Subsystems.h"

namespace qor::workspace {
namespace {

TEST_F(ConversionFixture, TheRegisteredAfterOpenHookConvertsAndRefusesANewerProject) {
    core::SubsystemRegistry registry;
    // Registers both the tables that a conversion needs and the step that runs after a project is
    // opened. The two lookups below check the first part, RunAfterOpen the second.
    RegisterConversion(registry);
    db::TableRegistry tables;
    registry.RegisterTables(tables);
    EXPECT_NE(tables.Find("Convert.DB"), nullptr);
    EXPECT_NE(tables.Find("PREFABDEVICETYPES.DB"), nullptr);

    Chain({{"03.50.00", "JUSTBUMP", "03.60.00"}});
    // The hook reads the program's environment: the installation's version from ULCER.DB.
    Installed("03.60.00");
    Stamp("03.50.00");
    // No environment is passed in, so this covers what the other tests supply through Env.
    registry.RunAfterOpen();
    EXPECT_EQ(Stamped(), "03.60.00");

    Stamp("04.00.00");
    prompt.ExpectMessageContaining("is newer than this installation's database version 03.60.00");
    EXPECT_THROW(registry.RunAfterOpen(), ProjectConversionError);
    // The refusal comes before any write, so the newer project keeps its stamp and can still be
    // opened by the installation it belongs to.
    EXPECT_EQ(Stamped(), "04.00.00");
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::workspace

// Archives from outside met in the program as shipped: an archive another program or a user changed is
// taken as far as it holds a project the windows could have made, and what is no part of one is named.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ArchiveRoad.h"
#include "ProgramRoad.h"
#include "RoadSteps.h"
#include "platform/db/Query.h"
#include "platform/fs/FileNames.h"
#include "platform/helper/MessageList.h"
#include "support/OutsideSql.h"
#include "support/TempDir.h"

namespace qor::apps {
namespace {

namespace fsys = std::filesystem;
using namespace road;

class OutsideArchivesRoadTest : public ProgramTest {
  protected:
    // Project > Import of `archive`, whose password is the road's, opened at once.
    void ImportOpened(Program& p, const fsys::path& archive) {
        ExpectImportOf(prompt, archive);
        AnswerPasswordDialog(prompt, kRoadProjectPassword);
        prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
        p.Pick("miImport");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
    }
    // Project > Import of `archive`, whose password is the road's, told once what it left out (`named`, the
    // lines of the warning) and opened at once; the stored version's folder.
    fsys::path ImportedLeavingOut(Program& p, ProgramInstallation& receiver, const fsys::path& archive,
                                  const std::string& named) {
        ExpectImportOf(prompt, archive);
        AnswerPasswordDialog(prompt, kRoadProjectPassword);
        prompt
            .ExpectMessage(
                "Project SENT 01.00.00 was imported without these files of the archive, which are no part "
                "of a project:\r\n\r\n" +
                named)
            .Kind(ui::MsgKind::Warning);
        prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
        p.Pick("miImport");
        prompt.VerifyDone();
        EXPECT_TRUE(p.Logic().ProjectOpen());
        return receiver.inst.Root() / "PROJECT" / "SENT" / "01_00_00";
    }
    // A new project `name` saved and exported from an installation of its own into `directory`: the
    // archive.
    fsys::path ExportedNewProject(const std::string& name, const fsys::path& directory) {
        ProgramInstallation sender;
        Program p(sender);
        SavedNewProject(prompt, p, name);
        return ExportVersion(prompt, p, directory, kRoadProjectPassword);
    }
    // A copy of the archive `sent` in `scratch` whose member `member` `sql` changed, as another program
    // would.
    static fsys::path ChangedCopy(const fsys::path& sent, const test::TempDir& scratch,
                                  const std::string& member, const std::string& sql) {
        const fsys::path archive = scratch / sent.filename();
        fsys::copy_file(sent, archive);
        ChangeArchiveMember(archive, member, scratch.Path(),
                            [&](const fsys::path& file) { ExecOutside(file, sql); });
        return archive;
    }
};

// A message of an object as the object windows store it, in hexadecimal for a statement.
std::string MessageHex(const helper::MsgStringList& list) {
    std::vector<std::uint8_t> blob;
    helper::SaveQTavMsgStringList(list, blob);
    std::string hex;
    for (std::uint8_t b : blob) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

// Bytes that do not pack: a file of a few MiB stays as large in the archive.
std::string Unpackable(std::size_t bytes) {
    std::mt19937 random(129);
    std::string text(bytes, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// An export joined by what no project holds (device names, a large file, thousands of text and table
// files, recordings and a report that are none): imported through Project > Import, the project comes in
// without them, and one message names them; neither the stored version nor the work folder holds any of
// them. A recording as the program writes one comes in.
TEST_F(OutsideArchivesRoadTest, AnArchiveBringsItsProjectAndTheUserIsToldWhatElseItHeld) {
    test::TempDir outside;
    const fsys::path archive = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(archive.empty());
    std::vector<std::pair<std::string, std::string>> extra = {
        {"CON", "device"},           {"AUX.DB", "device"},
        {"COM1.TXT", "device"},      {"PAD.BIN", Unpackable(4u << 20)},
        {"SOUND/NUL.WAV", "device"}, {"JUNK/A.TXT", "junk"},
        {"ULO/EXTRA.DB", "junk"},    {"SOUND/BIG.WAV", Unpackable(1u << 20)},
        {"TOP.WAV", "junk"},         {"REPORTS/EVIL.EXE", "MZ"}};
    for (int i = 0; i < 5000; ++i)
        extra.emplace_back("EXTRA" + std::to_string(i) + (i % 2 ? ".DB" : ".TXT"), "junk");
    AddArchiveMembers(archive, extra);
    // A recording as the audio kit writes one comes in with the project.
    const std::vector<std::uint8_t> tone = ToneWave();
    AddArchiveMembers(archive, {{"SOUND/TONE.WAV", std::string(tone.begin(), tone.end())}});

    ProgramInstallation receiver;
    Program p(receiver);
    std::string named =
        "CON: the name of a device\r\nAUX.DB: the name of a device\r\nCOM1.TXT: the name of a device\r\n"
        "PAD.BIN: no file of a project\r\nSOUND/NUL.WAV: the name of a device\r\n"
        "JUNK/A.TXT: in no folder of a project\r\nULO/EXTRA.DB: no table of a project\r\n"
        "SOUND/BIG.WAV: no recording the program reads\r\nTOP.WAV: no recording the program reads\r\n"
        "REPORTS/EVIL.EXE: no report of the program\r\n";
    for (int i = 0; i < 10; ++i)
        named += "EXTRA" + std::to_string(i) +
                 (i % 2 ? ".DB: no table of a project\r\n" : ".TXT: no file of a project\r\n");
    named += "and 4990 more\r\n";
    const fsys::path stored = ImportedLeavingOut(p, receiver, archive, named);
    ASSERT_TRUE(p.Logic().ProjectOpen());
    for (const fsys::path& dir : {stored, receiver.inst.Work()}) {
        SCOPED_TRACE(dir.string());
        for (const auto& [name, bytes] : extra) EXPECT_FALSE(fsys::exists(dir / name)) << name;
        EXPECT_FALSE(fsys::exists(dir / "JUNK"));
        EXPECT_FALSE(fsys::exists(dir / "REPORTS"));
        EXPECT_TRUE(fsys::exists(fs::ResolveNoCase(dir, "OBJECT.DB")));
        EXPECT_EQ(fsys::file_size(dir / "SOUND" / "TONE.WAV"), tone.size());
    }
}

// Built files and traces in an archive come in only as the program writes them: a module folder's tables and
// databases by their names, a card reader's and a keypad display's file telling their own size, a CPU image
// at least its header long and a link's trace of text. The rest stays in the archive, named once.
TEST_F(OutsideArchivesRoadTest, BuiltFilesAndTracesComeInOnlyAsTheProgramWritesThem) {
    test::TempDir outside;
    const fsys::path archive = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(archive.empty());
    const std::string keypad = std::string("\x12\x34\x00\x00\x00\x0A", 6) + std::string(4, '\0');
    const std::vector<std::pair<std::string, std::string>> taken = {
        {"L01051/MC_RECVR.TRN", Unpackable(352)},
        {"L01051/IN2STATD.RCV", std::string(251, '\x07')},
        {"S0116/k0200.BIN", keypad},
        {"XCP.TRC", "TX 02 41 03\nRX 06\n"}};
    const std::vector<std::pair<std::string, std::string>> left = {
        {"L01051/EVIL.EXE", "MZ"},
        {"L0105/A.TRN", "junk"},
        {"S0116/NOTES.TXT", "junk"},
        {"S0116/c0300.BIN", Unpackable(178)},
        {"S0116/k0300.BIN", keypad + "more"},
        {"CAB3.BIN", "junk"},
        {"XCP.LOG", std::string("MZ\x90\x00\x03", 5)}};
    std::vector<std::pair<std::string, std::string>> all = taken;
    all.insert(all.end(), left.begin(), left.end());
    AddArchiveMembers(archive, all);

    ProgramInstallation receiver;
    Program p(receiver);
    const fsys::path stored = ImportedLeavingOut(
        p, receiver, archive,
        "L01051/EVIL.EXE: no table of a module\r\nL0105/A.TRN: in no folder of a project\r\n"
        "S0116/NOTES.TXT: no database of a module\r\nS0116/c0300.BIN: no file the program builds\r\n"
        "S0116/k0300.BIN: no file the program builds\r\nCAB3.BIN: no file the program builds\r\n"
        "XCP.LOG: no trace of the program's link\r\n");
    ASSERT_TRUE(p.Logic().ProjectOpen());
    for (const fsys::path& dir : {stored, receiver.inst.Work()}) {
        SCOPED_TRACE(dir.string());
        for (const auto& [name, bytes] : taken) EXPECT_EQ(fsys::file_size(dir / name), bytes.size()) << name;
        for (const auto& [name, bytes] : left) EXPECT_FALSE(fsys::exists(dir / name)) << name;
        EXPECT_FALSE(fsys::exists(dir / "L0105"));
    }
}

// An export whose values another program made what no window stores: dates and times there are none of
// (30 February, a thirteenth month, 25:61) in the project list's row it carries and in the task list, bytes
// that are no characters and a NUL in an object's label, and -1 in the auto-increment number of a Corvel
// output group, by which devices without a group are known, or 0, which the engine never gives either. Each
// is refused at Project > Import naming the table, the field and its row, with nothing of it stored. A leap
// day is a day, and a NUL in a memo is what a multi-line box keeps of a paste: both are taken.
TEST_F(OutsideArchivesRoadTest, ValuesNoWindowStoresAreRefusedNamingTheirTableFieldAndRow) {
    test::TempDir outside;
    const fsys::path sent = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(sent.empty());
    const auto set = [](const char* table, const std::string& field, const std::string& value) {
        return "UPDATE \"" + std::string(table) + "\" SET \"" + field + "\" = " + value;
    };
    const std::string oneObject = " WHERE rowid = (SELECT min(rowid) FROM \"OBJECT\")";
    struct Case {
        const char* what;
        const char* member;
        std::string sql;
        std::string refused;  // the start of the cause; empty: taken
        std::string
            value;  // what the cause says the field holds, after its row; taken: a query that counts it
    };
    const std::vector<Case> cases = {
        {"30 February", "PROJECT.DB", set("PROJECT", "Conversion Date", "'2026-02-30'"),
         "PROJECT.DB: field \"Conversion Date\" of row 1 holds \"2026-02-30\", which is not a date", ""},
        {"25:61", "PROJECT.DB", set("PROJECT", "Conversion Time", "'25:61:00'"),
         "PROJECT.DB: field \"Conversion Time\" of row 1 holds \"25:61:00\", which is not a time", ""},
        {"a thirteenth month", "ACTVERS.DB", set("ACTVERS", "Date Of Download", "'2026-13-01'"),
         "ACTVERS.DB: field \"Date Of Download\" of row ", " holds \"2026-13-01\", which is not a date"},
        {"bytes that are no characters", "OBJECT.DB",
         set("OBJECT", "Label Text", "CAST(x'444F4F52FF' AS TEXT)") + oneObject,
         "OBJECT.DB: field \"Label Text\" of row ", " holds bytes that are no characters"},
        {"a NUL in a label", "OBJECT.DB", set("OBJECT", "Label Text", "CAST(x'444F00' AS TEXT)") + oneObject,
         "OBJECT.DB: field \"Label Text\" of row ", " holds a NUL character, which no line of text holds"},
        {"an auto-increment number of -1", "CorvelGroups.DB",
         "INSERT INTO \"CorvelGroups\" (\"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\", "
         "\"UniqueIndex\") VALUES (1, 5, 1, 1, -1)",
         "CorvelGroups.DB: field \"UniqueIndex\" of row 1 holds -1; AUTOINC takes 1 to 2147483647", ""},
        {"an auto-increment number of 0", "CorvelGroups.DB",
         "INSERT INTO \"CorvelGroups\" (\"Cabinet Number\", \"Slot Position\", \"Loop\", \"Group_Index_no\", "
         "\"UniqueIndex\") VALUES (1, 5, 1, 1, 0)",
         "CorvelGroups.DB: field \"UniqueIndex\" of row 1 holds 0; AUTOINC takes 1 to 2147483647", ""},
        {"a NUL in a memo", "AND.DB",
         "INSERT INTO \"AND\" (\"Description\") VALUES (CAST(x'6C696E6500656E64' AS TEXT))", "",
         "SELECT COUNT(*) FROM \"AND.DB\" WHERE \"Description\" = CAST(x'6C696E6500656E64' AS TEXT)"},
        {"a leap day", "ACTVERS.DB", set("ACTVERS", "Date Of Download", "'2028-02-29'"), "",
         "SELECT COUNT(*) FROM \"ACTVERS.DB\" WHERE \"Date Of Download\" = '2028-02-29'"},
    };
    // The refusals meet one installation, which stores none of them; each value taken, one of its own.
    std::optional<ProgramInstallation> receiver;
    std::optional<Program> program;
    alsoShown.push_back("Import refused ");  // each refusal is shown with its cause
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!receiver || c.refused.empty()) {
            program.reset();
            receiver.emplace();
            program.emplace(*receiver);
        }
        Program& p = *program;
        test::TempDir scratch;
        const fsys::path archive = ChangedCopy(sent, scratch, c.member, c.sql);
        ExpectImportOf(prompt, archive);
        AnswerPasswordDialog(prompt, kRoadProjectPassword);
        if (c.refused.empty()) {
            prompt.ExpectMessage("Project SENT 01.00.00 has been imported successfully.");
        } else {
            prompt
                .ExpectMessageContaining("\"" + archive.string() +
                                         "\" is not a valid TAV project import file.\r\r" + c.refused)
                .Kind(ui::MsgKind::Error);
        }
        p.Pick("miImport");
        prompt.VerifyDone();
        if (c.refused.empty()) {
            ASSERT_TRUE(p.Logic().ProjectOpen());
            EXPECT_GT(Count(c.value), 0);
            continue;
        }
        EXPECT_NE(prompt.Messages().back().find(c.value), std::string::npos) << prompt.Messages().back();
        EXPECT_FALSE(fsys::exists(receiver->inst.Root() / "PROJECT" / "SENT"))
            << "something of the archive was stored";
        EXPECT_EQ(Count("SELECT COUNT(*) FROM \":TAV_GLOBAL:PROJECT.DB\" WHERE \"Project Name\" = 'SENT'"),
                  0);
    }
}

// An archive of a project of the release before this one (03.82.00), whose tables another program kept
// without their keys: a row of the objects or of the rail modules given twice, a Corvel output group
// without its loop. No step of its conversion rebuilds those tables. Imported through Project > Import and
// opened, its conversion sets the rows the installation's layouts cannot take aside, table by table, and
// names them: the project opens without them, and opens again once saved.
TEST_F(OutsideArchivesRoadTest, AnOlderProjectsRowsItsLayoutsCannotTakeAreSetAsideAndItOpens) {
    struct Case {
        const char* member;
        std::string table, sql;
        std::string named;  // the line the message and the status give, up to the file it names
        std::string kept;   // the file the rows are kept in
    };
    const std::vector<Case> cases = {
        {"OBJECT.DB", "OBJECT", "INSERT INTO \"OBJECT\" SELECT * FROM \"OBJECT\" WHERE rowid = 1",
         "OBJECT.DB: 1 row that repeats the key of another row", "OBJECT KEYVIOL.DB"},
        {"DOV.DB", "DOV", "INSERT INTO \"DOV\" SELECT * FROM \"DOV\" LIMIT 2",
         "DOV.DB: 2 rows that repeat the key of another row", "DOV KEYVIOL.DB"},
        {"CorvelGroups.DB", "CorvelGroups",
         "INSERT INTO \"CorvelGroups\" (\"Cabinet Number\", \"Slot Position\", \"Group_Index_no\", "
         "\"Group_name\", \"UniqueIndex\") VALUES (1, 5, 1, 'NO LOOP', 1)",
         "CorvelGroups.DB: 1 row that leaves a required field empty", "CorvelGroups PROBLEM.DB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        test::TempDir outside;
        const fsys::path archive = ExportedNewProject("OLDER", outside.Path());
        ASSERT_FALSE(archive.empty());
        std::int64_t rows = 0;
        ChangeArchiveMember(archive, "PV_PROJ.DB", outside.Path(), [](const fsys::path& file) {
            ExecOutside(file, "UPDATE \"PV_PROJ\" SET \"DB Version Number\" = '03.82.00'");
        });
        ChangeArchiveMember(archive, c.member, outside.Path(), [&](const fsys::path& file) {
            KeepWithoutKey(file, c.table, c.sql);
            db::Query count(file.parent_path().string(), "SELECT COUNT(*) FROM " + db::QuoteIdent(c.member));
            count.Open();
            rows = count.Fields(0).AsInteger();
            count.Close();
            db::Session::Default().ReleaseIdleFiles(file.parent_path());
        });

        ProgramInstallation receiver;
        Program p(receiver);
        const fsys::path kept = receiver.inst.Root() / "TEMP" / "Set aside" / "OLDER_01_00_00" / c.kept;
        ExpectImportOf(prompt, archive);
        AnswerPasswordDialog(prompt, kRoadProjectPassword);
        prompt.ExpectMessage("Project OLDER 01.00.00 has been imported successfully.");
        std::string status;
        ExpectProjectConversion(prompt, status);
        prompt
            .ExpectMessage(
                "Project OLDER version 01.00.00 was converted without these rows of its tables, which "
                "its new layouts cannot take; they were set aside:\r\n\r\n" +
                c.named + ", kept in " + kept.string() + "\r\n")
            .Kind(ui::MsgKind::Warning);
        p.Pick("miImport");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen()) << status;
        const std::int64_t setAside = c.named.find(": 2 rows") != std::string::npos ? 2 : 1;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM " + db::QuoteIdent(c.member)), rows - setAside);
        db::Query aside(kept.parent_path().string(), "SELECT COUNT(*) FROM " + db::QuoteIdent(c.kept));
        aside.Open();
        EXPECT_EQ(aside.Fields(0).AsInteger(), setAside);
        aside.Close();
        db::Session::Default().ReleaseIdleFiles(kept.parent_path());

        // Saved, the version opens as the current one: no conversion, nothing set aside any more.
        SaveDescribed(prompt, p, "converted");
        p.Pick("CloseMenuItem");
        prompt.VerifyDone();
        ExpectOpenDialog(prompt, "OLDER");
        p.Pick("Open1");
        prompt.VerifyDone();
        ASSERT_TRUE(p.Logic().ProjectOpen());
        EXPECT_EQ(Count("SELECT COUNT(*) FROM " + db::QuoteIdent(c.member)), rows - setAside);
    }
}

// An archive whose object label and cabinet label another program gave characters a Western project's
// code page cannot show (a Han character, an emoji): such texts a window of a project of another market
// could have stored, so the version is taken as it came. The pre-compile names each text among its
// warnings, and the verify names each in its log, both in the user's words; the texts are kept.
TEST_F(OutsideArchivesRoadTest, TextsTheCodePageCannotShowAreTakenAndNamedByThePreCompileAndTheVerify) {
    test::TempDir outside;
    const fsys::path archive = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(archive.empty());
    const std::string door = "DOOR \xE4\xB8\xAD\xF0\x9F\x94\xA5", annex = "ANNEX \xE4\xB8\xAD";
    ChangeArchiveMember(archive, "OBJECT.DB", outside.Path(), [&](const fsys::path& file) {
        ExecOutside(file,
                    "UPDATE \"OBJECT\" SET \"Label Text\" = '" + door +
                        "' WHERE rowid = (SELECT min(rowid) FROM \"OBJECT\" WHERE \"Cabinet Number\" = 1 AND "
                        "\"Tav Index\" > 0)");
    });
    ChangeArchiveMember(archive, "CABINET.DB", outside.Path(), [&](const fsys::path& file) {
        ExecOutside(file, "UPDATE \"CABINET\" SET \"Cabinet Label\" = '" + annex + "'");
    });
    ProgramInstallation receiver;
    Program p(receiver);
    ImportOpened(p, archive);

    CompileWithoutRules(prompt, p);
    const std::string cp = " cannot be shown in the project's code page (CP1252).";
    std::vector<std::string> named;
    db::Query logged("TAV_WORK",
                     "SELECT \"Description\" FROM \"COEVENT.DB\" WHERE \"Message Number\" = 116 ORDER BY 1");
    logged.OpenForEach([&] { named.push_back(logged.Fields(0).AsString()); });
    logged.Close();
    ASSERT_EQ(named.size(), 2u) << ::testing::PrintToString(named);
    EXPECT_EQ(named[0], annex + ", Label of Cabinet 1: \"\xE4\xB8\xAD\"" + cp);
    EXPECT_EQ(named[1].rfind(door + ", Cabinet 1, Slot ", 0), 0u) << named[1];
    EXPECT_TRUE(named[1].ends_with(": \"\xE4\xB8\xAD\" and \"\xF0\x9F\x94\xA5\"" + cp)) << named[1];

    // Opened with "Verify project and repair" ticked: the verify names both and keeps them.
    prompt.ExpectMessageContaining("Do you wish to save the project SENT", ui::ModalResult::No);
    p.Pick("CloseMenuItem");
    prompt.VerifyDone();
    const std::string log = OpenVerifying(prompt, p, kRoadProjectPassword, true);
    ASSERT_TRUE(p.Logic().ProjectOpen());
    const std::string unbuilt = "; no panel database can be built with it until it is changed.";
    EXPECT_NE(log.find(" * ERROR * The label \"" + annex +
                       "\" of Cabinet 1: \"\xE4\xB8\xAD\" cannot be shown in "
                       "the project's code page (CP1252)" +
                       unbuilt),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" * ERROR * The label \"" + door + "\" of the object at Cabinet 1, Slot "),
              std::string::npos)
        << log;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = '" + door + "'"), 1);
}

// An archive imported and opened at once, as the import window's box asks: the version is opened as
// Project > Open opens one, with the project's settings (its market and languages) read, so its databases
// build. The open after an import left them unread, and the build stopped at "No primary language".
TEST_F(OutsideArchivesRoadTest, AVersionOpenedAtItsImportBuildsItsDatabases) {
    test::TempDir outside;
    const fsys::path archive = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(archive.empty());
    ProgramInstallation receiver;
    Program p(receiver);
    ImportOpened(p, archive);
    CompileWithoutRules(prompt, p, false);
    std::string status;
    ExpectConversionWindow(prompt, status);
    p.Pick("muCreateAllDatabases");
    prompt.VerifyDone();
    EXPECT_EQ(status, "Conversion Complete");
    EXPECT_TRUE(fsys::exists(fs::ResolveNoCase(receiver.inst.Work(), "CAB1.BIN")));
}

// An archive whose texts bound for the panel a Western project's code page cannot show, each in a table of
// its own (a cabinet's label, a message's location text, a user label line): Build > All Databases stops at
// the text, naming what holds it in the words of the pre-compile's warning and how to go on, and leaves no
// image behind. The pre-compile warns of the labels and messages first; the user labels of the project
// parameters it does not look at. An object's label, which no panel database holds, is built.
TEST_F(OutsideArchivesRoadTest, ABuildStopsAtATextTheCodePageCannotShowNamingWhatHoldsIt) {
    test::TempDir outside;
    const fsys::path sent = ExportedNewProject("SENT", outside.Path());
    ASSERT_FALSE(sent.empty());
    const std::string han = "\xE4\xB8\xAD", fire = "\xF0\x9F\x94\xA5";
    const std::string cp = " cannot be shown in the project's code page (CP1252). Change the ";
    const std::string orChoose =
        ", or choose in Configure > Project a Market Place or Primary Language whose code page shows ";
    const std::string firstObject =
        " WHERE rowid = (SELECT min(rowid) FROM \"OBJECT\" WHERE \"Cabinet Number\" = 1 AND \"Tav Index\" > "
        "0)";
    struct Case {
        const char* member;
        std::string sql;
        bool warned;        // the pre-compile names it among its warnings
        std::string named;  // the start of the message, up to where its holder is named; empty: built
        std::string rest;   // the rest of the message
    };
    const std::vector<Case> cases = {
        {"CABINET.DB", "UPDATE \"CABINET\" SET \"Cabinet Label\" = 'ANNEX " + han + "'", true,
         "The label \"ANNEX " + han + "\" of Cabinet 1",
         ": \"" + han + "\"" + cp + "label" + orChoose + "it."},
        {"OBJECT.DB",
         "UPDATE \"OBJECT\" SET \"Message\" = x'" + MessageHex({"", "ALARM " + han, "", ""}) +
             "' WHERE \"Label Text\" = 'FIRST_ALARM_00_00'",
         true,
         "The Location Text \"ALARM " + han +
             "\" of the message of the object \"FIRST_ALARM_00_00\" at Cabinet ",
         ": \"" + han + "\"" + cp + "Location Text" + orChoose + "it."},
        // An object's label goes to no panel database: the build takes it.
        {"OBJECT.DB", "UPDATE \"OBJECT\" SET \"Label Text\" = 'DOOR " + han + fire + "'" + firstObject, true,
         "", ""},
        {"PV_PROJ.DB",
         "UPDATE \"PV_PROJ\" SET \"User Label1\" = 'LOBBY " + han + "', \"New User Label1\" = NULL", false,
         "The User Label Line 1 \"LOBBY " + han + "\" of the project parameters",
         ": \"" + han + "\"" + cp + "User Label Line 1" + orChoose + "it."},
    };
    alsoShown.push_back("Database conversion stopped: ");  // the log keeps what the box said
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        test::TempDir scratch;
        const fsys::path archive = ChangedCopy(sent, scratch, c.member, c.sql);
        ProgramInstallation receiver;
        Program p(receiver);
        ImportOpened(p, archive);
        CompileWithoutRules(prompt, p, c.warned);
        std::string status;
        ExpectConversionWindow(prompt, status);
        if (c.named.empty()) {
            p.Pick("muCreateAllDatabases");
            prompt.VerifyDone();
            EXPECT_EQ(status, "Conversion Complete");
            continue;
        }
        prompt.ExpectMessageContaining(c.named).Kind(ui::MsgKind::Error);
        p.Pick("muCreateAllDatabases");
        prompt.VerifyDone();
        const std::string shown = prompt.Messages().back();
        EXPECT_EQ(shown.rfind(c.named, 0), 0u) << shown;
        EXPECT_TRUE(shown.find(c.rest + "\r\n\r\nDB Conversion will be stopped") != std::string::npos)
            << shown;
        EXPECT_NE(status, "Conversion Complete");
        EXPECT_FALSE(fsys::exists(fs::ResolveNoCase(receiver.inst.Work(), "CAB1.BIN")));
    }
}
}  // namespace
}  // namespace qor::apps

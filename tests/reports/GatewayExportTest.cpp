// The gateway export files: their bytes, the message formatting and the all-or-nothing write.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "ReportsFixture.h"
#include "core/PanelBuildOutput.h"
#include "core/RuleCompileOutput.h"
#include "platform/db/BoundStatements.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "reports/GatewayExport.h"
#include "support/TempDir.h"
#include "workspace/ProjectStatus.h"

namespace qor::reports::test {
namespace {

// Builds the gateway export texts from database rows and compares them with literal lines, then
// runs the export into temporary directories to see what a success or a failure leaves there. The
// fixture fills the settings and the rows shared by the tests; a test adds its own objects before
// it calls BuildGatewayFiles or ExportGatewayFiles, because rows added later would not be in the
// result. The remaining tests call the status check and the message formatter directly. Files are
// read in binary mode, so that line ends and code page bytes are compared as they stand on disk.
std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends each line with CR LF, the last one too, so an expected text built here also checks that the
// export closes its final line.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

class GatewayExportTest : public ReportsFixture {
  protected:
    // The settings reappear in the heading lines of the object file: name DEMO, then version and
    // revision joined as V1-7, then market 1*USA and language 1033. The two cabinets made here
    // matter to objects stored under cabinet 255, some of which are written once for each cabinet.
    GatewayExportTest() {
        settings_.projectName = "DEMO";
        settings_.projectVersion = "V1";
        settings_.revision = 7;
        settings_.programVersion = "03.02.01";
        settings_.marketId = 1;
        settings_.marketName = "USA";
        settings_.languageId = 1033;
        // An activation event is a zero-based position in this list: event 2 of And1 comes out as
        // 12 in the command file.
        settings_.queueCcuIndex = {10, 11, 12, 13};
        settings_.addAbbreviation = true;
        // The table is emptied first, so the last field of an object line depends on the command
        // rows added here and in the test. The one CALIBRATE row for index 2 is what gives Heat,
        // an object of type 2, its 8, while Smoke of type 1 keeps 0.
        db::ExecBound("TAV_GLOBAL", "DELETE FROM \"OCOMMAND.DB\"", {});
        Add("TAV_GLOBAL", "OCOMMAND.DB", {{"Tav Command", "CALIBRATE"}, {"Tav Index", 2}});
        AddCabinet(1, "Main");
        AddCabinet(2, "Annex");
    }
    // The parameters are not in the order of the stored list: the location goes second and the
    // abbreviation third, while the text passed last goes first. Callers that need only a location
    // can so leave out the rest.
    static db::Bytes Message(const std::string& location, const std::string& abbreviation = "",
                             const std::string& first = "") {
        return MessageBlob(helper::MsgStringList{first, location, abbreviation, ""});
    }
    GatewayExportSettings settings_;
};

TEST_F(GatewayExportTest, ObjectFileLinesByteForByte) {
    // The cabinet number does not reach the address of this line, which is 00000601. The label
    // becomes Network_NETWORK without its digits, and the eight digits ahead of Building are
    // dropped from the message.
    AddObject(1, 0, 601, "L", 0, 13, "NETWORK123456", {{"Message", Message("12345678Building")}});
    AddObject(2, 0, 601, "L", 0, 13, "NETWORK654321");  // the network object of another cabinet: skipped
    // The address is made of cabinet, DOV address and device, not of the slot: cabinet 1, slot 3,
    // DOV 2, device 0 gives 01020000.
    AddObject(1, 3, 0, "L", 2, 68, "Loop");
    // This is the one object with a routing index and, below, a SENSOR.DB row with a base. Its
    // line is also the one with a 1 in the first field and in the last but one; the others have 0
    // in both.
    AddObject(1, 3, 1, "L", 2, 1, "Smoke", {{"Routing Index", 1}, {"Message", Message("Lobby", "LBY")}});
    // The location already begins with the abbreviation in lower case, so LBY is not put in front
    // a second time.
    AddObject(1, 3, 2, "L", 2, 1, "Smoke2", {{"Message", Message("lby hall", "LBY")}});
    Add("TAV_WORK", "SENSOR.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Device Address", 1},
         {"Function Flag", "L"},
         {"Base", 3}});
    AddObject(1, 4, 0, "L", 3, 169, "VLoop");
    AddObject(1, 4, 7, "L", 3, 2, "Heat");
    // The type number is not copied in this case: the object has type 46 and its line says 56.
    AddObject(1, 5, 3, "L", 4, 46, "Horn");
    AddObject(1, 5, 4, "L", 4, 43, "Led");  // LED objects are never exported
    // Objects of cabinet 255 come in two sorts. Number 5 gives one line with cabinet 00. Numbers
    // 16 and 261 give one line for each of the two cabinets, with the cabinet number in the
    // address, the label and the end of the message: Main 00Aud becomes Main 01Aud and Main 02Aud,
    // and Zone becomes Zone_01 and Zone_02. An empty message still receives the number, as the
    // space and 01 in the Zone line show.
    AddObject(255, 0, 5, "L", 0, 20, "Global");
    AddObject(255, 0, 16, "L", 0, 20, "Main 00Aud", {{"Message", Message("All Call")}});
    AddObject(255, 0, 261, "L", 0, 20, "Zone");

    const GatewayFiles files = BuildGatewayFiles(settings_);
    EXPECT_EQ(
        files.oxp,
        Lines({"* Tav - Gateway Object Export File (Q-Tav Ver. 03.02.01) *", "DEMO", "V1-7", "1*USA", "1033",
               "Gateway Port(s) detected", "** Start Data **", "0*00000601*13*Network_NETWORK*Building*0*0",
               "0*01020000*68*Loop**0*0", "1*01020001*1*Smoke*LBYLobby*1*0",
               "0*01020002*1*Smoke2*lby hall*0*0", "0*01030000*169*VLoop**0*0", "0*01030007*2*Heat**0*8",
               "0*01040003*56*Horn**0*0", "0*00000005*20*Global**0*0",
               "0*01000016*20*Main 01Aud*All Call 01*0*0", "0*02000016*20*Main 02Aud*All Call 02*0*0",
               "0*01000261*20*Zone_01* 01*0*0", "0*02000261*20*Zone_02* 02*0*0"}));
}

// The detector tests are offered under a loop controller only when the recommended version of the
// cabinet's controller code is 3 or more; the version is the cabinet's, looked up among the controller's
// own library rows.
TEST_F(GatewayExportTest, DetectorTestsFollowTheCabinetsRecommendedControllerVersion) {
    Add("TAV_GLOBAL", "OCOMMAND.DB", {{"Tav Command", "ALARMTEST"}, {"Tav Index", 1}});
    Add("TAV_GLOBAL", "OCOMMAND.DB", {{"Tav Command", "TROUBLETEST"}, {"Tav Index", 1}});
    // Adds one library row. The association names the controller the version belongs to, so the
    // same version text under another association must not count.
    const auto version = [](const char* association, const char* text, int recommended) {
        Add("TAV_GLOBAL", "MVERSION.DB",
            {{"Association", association},
             {"Version", text},
             {"Data Type", 0},
             {"Recommended", recommended}});
    };
    // Clears the rows of both controllers, so the three versions added next are the only ones a
    // lookup can find for them.
    db::ExecBound("TAV_GLOBAL", "DELETE FROM \"MVERSION.DB\" WHERE \"Association\" IN (?1, ?2)",
                  {"Q-BEMR", "Q-VUNX"});
    version("Q-BEMR", "02.00.00", 3);
    version("Q-BEMR", "01.00.00", 2);
    version("Q-VUNX", "04.00.00", 7);  // another controller's row of a version no loop cabinet has
    // The last field of the line is what differs: 5 when both detector test commands are offered,
    // 0 when neither is. The CALIBRATE row of the fixture does not add to it, because it is for
    // index 2 and these detectors have type 1.
    const struct {
        int cabinet;
        const char* codeVersion;
        const char* line;
    } cases[] = {
        {1, "02.00.00", "0*01020001*1*Smoke**0*5"},  // recommended 3: both detector tests
        {2, "01.00.00", "0*02020001*1*Smoke**0*0"},  // recommended 2: none
        {3, "04.00.00", "0*03020001*1*Smoke**0*0"},  // only the other controller knows the version
        {4, "", "0*04020001*1*Smoke**0*0"},          // no version chosen
    };
    for (const auto& c : cases) {
        // Cabinets 1 and 2 exist from the fixture, so only 3 and 4 are added here; the version is
        // then written by an update, which needs the row to be there.
        if (c.cabinet > 2) AddCabinet(c.cabinet, "C" + std::to_string(c.cabinet));
        db::ExecBound("TAV_WORK",
                      "UPDATE \"CABINET.DB\" SET \"QUI1 Code Version\" = ?1 WHERE \"Cabinet Number\" = ?2",
                      {c.codeVersion, c.cabinet});
        AddObject(c.cabinet, 3, 0, "L", 2, 68, "Loop");
        AddObject(c.cabinet, 3, 1, "L", 2, 1, "Smoke");
    }
    // The export is built once with all four cabinets present, so a version looked up for one
    // cabinet and reused for the next would show. The line end in the search text fixes where the
    // last field stops.
    const std::string oxp = BuildGatewayFiles(settings_).oxp;
    for (const auto& c : cases)
        EXPECT_NE(oxp.find(std::string(c.line) + "\r\n"), std::string::npos) << c.line;
}

TEST_F(GatewayExportTest, PartitionCommandAndInstructionFilesByteForByte) {
    AddObject(1, 3, 1, "L", 2, 1, "Smoke");
    Add("TAV_WORK", "LOGICDEV.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Device Address", 1},
         {"Function Flag", "L"},
         {"DOV Address", 2},
         {"Group Address", 5},
         {"Group DOV", 23},
         {"Queue Type", db::Bytes{2}}});
    // The same device is also a member of group 6, but under Group DOV 21. The partition file
    // lists the membership with 23, the code that the partition object Part2 carries, and leaves
    // this one out.
    Add("TAV_WORK", "LOGICDEV.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 3},
         {"Device Address", 1},
         {"Function Flag", "L"},
         {"DOV Address", 2},
         {"Group Address", 6},
         {"Group DOV", 21}});
    // Groups are stored under cabinet 0 and slot 0, with the group number as device address. They
    // are added as types 70, 78 and 77, yet the command file lists them in order of type.
    AddObject(0, 0, 1, "G", 27, 70, "And1");
    Add("TAV_WORK", "AND.DB", {{"Group Address", 1}, {"Activation Event", 2}});
    AddObject(0, 0, 2, "G", 23, 78, "Part2");
    // The settings follow the group number in the command line in the order entry delay, exit
    // delay, most bypassed: 78*Part2*2*30*45*3.
    Add("TAV_WORK", "PARTITION.DB",
        {{"Group Address", 2}, {"Entry Delay Timer", 30}, {"Exit Delay Timer", 45}, {"Max Bypassed", 3}});
    // The text stands first in the message list, not in the location. It goes to the instruction
    // file with a closing <BR>, while the command file gets the label and number alone.
    AddObject(0, 0, 3, "G", 26, 77, "Text1", {{"Message", Message("", "", "Exit now")}});
    AddObject(1, 7, 0, "L", 9, 80, "Amp");
    AddModule(1, 7, "AMP", "Amp", {{"Param 2", 4}});
    AddObject(1, 8, 0, "L", 9, 81, "Net");
    // Channel 2 has a type and a label and gives the EVAC line. Channel 3 has a label but no type,
    // so its text must not appear.
    Add("TAV_WORK", "ASM.DB",
        {{"Cabinet Number", 1},
         {"Slot Position", 6},
         {"Channel2 Type", 1},
         {"Channel2 Label", "EVAC"},
         {"Channel3 Label", "unused"}});

    const GatewayFiles files = BuildGatewayFiles(settings_);
    EXPECT_EQ(files.pxp, Lines({"* Tav - Gateway Partition Member Export File (Q-Tav Ver. 03.02.01) *",
                                "DEMO", "V1-7", "01020001*1*5*2"}));
    EXPECT_EQ(files.cxp, Lines({"* Tav - Gateway Command Export File (Q-Tav Ver. 03.02.01) *", "DEMO", "V1-7",
                                "70*And1*1*12", "77*Text1*3", "78*Part2*2*30*45*3", "80*Amp*1*9*4",
                                "81*Net*1*9", "161*EVAC*1*2"}));
    EXPECT_EQ(files.ixp, Lines({"* Tav - Gateway Instruction Text Export File (Q-Tav Ver. 03.02.01) *",
                                "DEMO", "V1-7", "77*Text1*3*Exit now<BR>"}));
}

TEST_F(GatewayExportTest, StatusLinesTellWhetherTheProjectMayBeExported) {
    // Makes cabinet 1 the gateway of the project, which the status lines below depend on.
    db::ExecBound("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Port 1 Type\" = 4 WHERE \"Cabinet Number\" = 1",
                  {});
    // Leaves cabinet 1 alone in the project, the one for which an image file is made next.
    db::ExecBound("TAV_WORK", "DELETE FROM \"CABINET.DB\" WHERE \"Cabinet Number\" = 2", {});
    const auto bin = installation_->Work() / "CAB1.BIN";
    fs::WriteTextFileAtomic(bin, "image");
    // The image is dated an hour ahead, so it is later than the database changes made just above,
    // however coarse the file times are.
    std::filesystem::last_write_time(bin,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    // One status object serves all the states below, so each call has to look at the work
    // directory again and not rely on what was there when the object was made.
    const workspace::TProjectStatus status(installation_->Work());
    bool enabled = false;
    // Converted, with a gateway, but without a rules text: exportable with a warning.
    EXPECT_EQ(GatewayStatusLines(status, enabled),
              (std::vector<std::string>{"WARNING: Project has no Rules",
                                        "Project can be exported but, its status is in question."}));
    EXPECT_TRUE(enabled);
    // A compile that stopped half way left its mark: the rules must be compiled again before an export.
    core::MarkRuleCompileStarted(installation_->Work());
    EXPECT_EQ(GatewayStatusLines(status, enabled),
              (std::vector<std::string>{"ERROR: Needs Rules Compile", "WARNING: Project has no Rules",
                                        "PROJECT CANNOT BE EXPORTED!"}));
    EXPECT_FALSE(enabled);
    // Without this the rules compile error would stay and the next list of lines would have one
    // more entry.
    core::MarkRuleCompileFinished(installation_->Work());
    // A build that stopped half way left its mark: a build must run to its end before an export, and the
    // export itself refuses as well.
    core::MarkBuildUnfinished(installation_->Work(), {core::kCpuImagesPart});
    EXPECT_EQ(
        GatewayStatusLines(status, enabled),
        (std::vector<std::string>{
            "ERROR: The last DB Conversion failed or was cancelled: a DB Conversion must run to its end "
            "first",
            "WARNING: Project has no Rules", "PROJECT CANNOT BE EXPORTED!"}));
    EXPECT_FALSE(enabled);
    qor::test::TempDir target;
    std::string error;
    // The refusal comes from the export itself, not from the enabled flag, so a caller that skips
    // the status lines is stopped too, before anything reaches the target directory.
    EXPECT_FALSE(ExportGatewayFiles(settings_, target.Path(), error));
    EXPECT_EQ(error, core::kBuildUnfinishedMessage);
    EXPECT_TRUE(std::filesystem::is_empty(target.Path()));
    // An empty list of parts takes the mark away. The next error therefore comes from the removed
    // image file and reads as a needed conversion, not as one that was stopped.
    core::MarkBuildUnfinished(installation_->Work(), {});
    std::filesystem::remove(bin);
    EXPECT_EQ(GatewayStatusLines(status, enabled),
              (std::vector<std::string>{"ERROR: Needs DB Conversion", "WARNING: Project has no Rules",
                                        "PROJECT CANNOT BE EXPORTED!"}));
    EXPECT_FALSE(enabled);
}

// Each case starts from default settings and sets four switches, so nothing from the fixture takes
// part. An abbreviation is added unless the text already starts with it in either case. A leading
// # with five digits is cut off, so #12345Rest gives Rest. Collapsing drops leading spaces but
// keeps a single one at the end.
TEST_F(GatewayExportTest, MessageFormatting) {
    struct Case {
        std::string joined, abbreviation;
        // With firstLine set, the line break is removed and the lines are joined, so One and Two
        // give OneTwo. Without it the text ends at the first break and gives One.
        bool add, space, removeSpaces, firstLine;
        std::string expected;
    };
    for (const Case& c : {Case{"Lobby", "LBY", true, false, true, true, "LBYLobby"},
                          Case{"lby hall", "LBY", true, false, true, true, "lby hall"},
                          Case{"Lobby", "LBY", true, true, true, true, "LBY Lobby"},
                          Case{"Lobby", "LBY", false, false, true, true, "Lobby"},
                          Case{"#12345Rest", "", false, false, true, true, "Rest"},
                          Case{"  A  B ", "", false, false, true, true, "A B "},
                          Case{"  A  B", "", false, false, false, true, "  A  B"},
                          Case{"One\r\nTwo", "", false, false, true, true, "OneTwo"},
                          Case{"One\r\nTwo", "", false, false, true, false, "One"}}) {
        GatewayExportSettings s;
        s.addAbbreviation = c.add;
        s.spaceAfterAbbreviation = c.space;
        s.removeExtraSpaces = c.removeSpaces;
        s.firstLine = c.firstLine;
        EXPECT_EQ(GatewayMessageText(c.joined, c.abbreviation, s), c.expected) << c.joined;
    }
}

TEST_F(GatewayExportTest, AFailureOnTheThirdFileLeavesThePreviousFour) {
    qor::test::TempDir dir;
    for (const char* ext : kGatewayExtensions)
        fs::WriteTextFileAtomic(dir.Path() / (std::string("DEMO") + ext), "old");
    std::string error;
    // Throws for the .CXP file and passes the other chunks on, so the failure comes in the middle
    // of the set and not before any work is done. The extension is taken from the final target
    // path.
    const GatewayChunkWriter failing = [](fs::AtomicFile& f, std::string_view chunk) {
        if (f.Target().extension() == ".CXP") throw fs::FsError("No space left on device", f.Target(), 28);
        f.Write(chunk);
    };
    // The thrown FsError does not reach the caller: the export returns false and puts a disk write
    // error into the message.
    EXPECT_FALSE(ExportGatewayFiles(settings_, dir.Path(), error, db::Session::Default(), failing));
    EXPECT_NE(error.find("Disk write error"), std::string::npos);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        names.insert(e.path().filename().string());
        EXPECT_EQ(Read(e.path()), "old");
    }
    // The exact set of names shows both that no old file is missing and that no temporary file was
    // left beside them. A set is used because directory iteration has no fixed order.
    EXPECT_EQ(names, (std::set<std::string>{"DEMO.CXP", "DEMO.IXP", "DEMO.OXP", "DEMO.PXP"}));

    // The same export with the default writer replaces the old contents, so the failed attempt
    // left nothing that blocks a later one.
    ASSERT_TRUE(ExportGatewayFiles(settings_, dir.Path(), error)) << error;
    EXPECT_EQ(Read(dir.Path() / "DEMO.IXP").substr(0, 6), "* Tav ");
}

TEST_F(GatewayExportTest, AProjectNamedToLeaveTheDirectoryStaysInside) {
    qor::test::TempDir dir;
    // The export goes one level down, so a file that left its directory through ../ would land in
    // the parent, where the test can see it.
    std::filesystem::create_directory(dir.Path() / "out");
    settings_.projectName = "../x";
    std::string error;
    ASSERT_TRUE(ExportGatewayFiles(settings_, dir.Path() / "out", error)) << error;
    std::set<std::string> inside, outside;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "out"))
        inside.insert(e.path().filename());
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) outside.insert(e.path().filename());
    // Both dots and the slash each become an underscore, so ../x turns into ___x.
    EXPECT_EQ(inside, (std::set<std::string>{"___x.CXP", "___x.IXP", "___x.OXP", "___x.PXP"}));
    EXPECT_EQ(outside, (std::set<std::string>{"out"}));
    EXPECT_EQ(GatewayFileStem("a\\b/c"), "a_b_c");
}

TEST_F(GatewayExportTest, ACharacterTheCodePageLacksIsAClearErrorAndWritesNothing) {
    AddObject(1, 3, 1, "L", 2, 1, "Лифт");
    qor::test::TempDir dir;
    std::string error;
    EXPECT_FALSE(ExportGatewayFiles(settings_, dir.Path(), error));
    // Finding the text at position 0 means the message begins with it. It names the object by its
    // slot, 3, and not by its DOV address, 2.
    EXPECT_EQ(
        error.rfind("Nothing was exported: The label \"Лифт\" of the object at Cabinet 1, Slot 3, Device 1: ",
                    0),
        0u)
        << error;
    EXPECT_NE(error.find(" cannot be shown in the project's code page (CP1252). Change the label, or choose"),
              std::string::npos)
        << error;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // The same label fits CP1251, where its four letters become the four bytes searched for below
    // instead of eight bytes of UTF-8.
    settings_.codePage = "CP1251";
    EXPECT_TRUE(ExportGatewayFiles(settings_, dir.Path(), error)) << error;
    EXPECT_NE(Read(dir.Path() / "DEMO.OXP").find("\xCB\xE8\xF4\xF2"), std::string::npos);
}

// Text of ASCII only leaves unchanged in the Windows code pages, and goes through the conversion in any
// other, whose ASCII characters may be other bytes.
TEST_F(GatewayExportTest, AsciiTextIsConvertedOnlyWhereTheCodePageChangesIt) {
    AddObject(1, 3, 1, "L", 2, 1, "Smoke");
    settings_.codePage = "CP1252";
    const std::string plain = BuildGatewayFiles(settings_).oxp;
    for (const char* codePage : {"CP1250", "CP1258"}) {
        settings_.codePage = codePage;
        EXPECT_EQ(BuildGatewayFiles(settings_).oxp, plain) << codePage;
    }
    settings_.codePage = "UTF-16LE";
    // Two bytes for each ASCII character give exactly twice the size, which leaves no room for a
    // byte order mark.
    EXPECT_EQ(BuildGatewayFiles(settings_).oxp.size(), plain.size() * 2);
}

}  // namespace
}  // namespace qor::reports::test

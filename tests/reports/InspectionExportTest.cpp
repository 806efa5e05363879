// The building-inspection export file, byte for byte, and what a failed export leaves behind.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ReportsFixture.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/fs/FsError.h"
#include "platform/helper/CodePage.h"
#include "reports/InspectionExport.h"

namespace qor::reports::test {
namespace {

// Builds the inspection export from a small set of cabinets, controllers and devices and compares
// its bytes, its memo lines and the file left on disk. The fixture places objects and device rows
// separately, and a device line draws on both: type and location come from the object, model and
// serial number from the device table. ExportInspectionFile writes the file and reports through
// the memo, while BuildInspectionFile returns the text without a file. Tests that export more than
// once clear the memo in between, since its last line is taken as the outcome.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InspectionExportTest : public ReportsFixture {
  protected:
    // Sets up devices that must be exported and some that must not. Addresses 0 and 600 on the
    // Q-QUIL controller and the device on the Q-TOLK controller have an object but no device row,
    // and none of them appears in the expected file.
    InspectionExportTest() {
        AddCabinet(1, "Lobby");
        AddModule(1, 4, "Q-QUIL", "Loop A", {{"DOV Address", 2}});
        AddModule(1, 6, "Q-TOLK", "Analog", {{"DOV Address", 3}});
        // The location comes out as Hall smoke 2nd floor: leading spaces go, runs shrink to one
        // space, the inner line break becomes a space and the last one leaves nothing behind.
        Located(1, 4, 599, 2, 10, "  Hall   smoke\r\n2nd  floor\r\n");
        Located(1, 4, 600, 2, 10, "Too far");
        Located(1, 4, 0, 2, 10, "Controller");
        Located(1, 4, 125, 2, 30, "Door");
        Located(1, 6, 5, 3, 10, "Analog device");
        Device("SENSOR.DB", 1, 4, 599, "CRVA-PS", "0100000016");
        // Address 125 has a row in both device tables. Its object has type 30, and the export
        // takes the MODULE.DB row, so this serial number must not show up and the line says
        // <NOSERIAL>.
        Device("SENSOR.DB", 1, 4, 125, "CRVA-PS", "0100000023");
        Device("MODULE.DB", 1, 4, 125, "CRVA-MM", "");
        settings_.projectName = "P1";
        settings_.projectVersion = "1.0";
        settings_.revision = 3;
        settings_.exportedAt = "12/14/2026 10:00:00 AM";
        file_ = installation_->Root() / "P1_1.0_3.BRC";
    }
    static void Located(int cab, int slot, int address, int dov, int tav, const std::string& location) {
        AddObject(cab, slot, address, "L", dov, tav, "", {{"Message", MessageBlob({"", location, "", ""})}});
    }
    static void Device(const std::string& table, int cab, int slot, int address, const std::string& model,
                       const std::string& serial) {
        Row row{{"Cabinet Number", cab}, {"Slot Position", slot}, {"Device Address", address},
                {"Loop Number", 1},      {"Function Flag", "L"},  {"Model", model}};
        // Without a serial number the column is left out of the row, so the database holds no
        // value given by the test.
        if (!serial.empty()) row.push_back({"Serial Number", serial});
        Add("TAV_WORK", table, row);
    }

    InspectionExportSettings settings_;
    std::filesystem::path file_;
    std::vector<std::string> memo_;
};

TEST_F(InspectionExportTest, TheFileHoldsTheCorvelDevicesByteForByte) {
    // The fields of a line are serial number, cabinet, DOV address, device, type, model,
    // description and location. Device 125 comes before 599 although it was added later.
    ASSERT_TRUE(ExportInspectionFile(settings_, file_, memo_));
    EXPECT_EQ(ReadFile(file_),
              "1\r\nP1\r\n1.0\r\n3\r\n12/14/2026 10:00:00 AM\r\n<START DATA>\r\n"
              "<NOSERIAL>*01*02*0125*30*CRVA-MM*Monitor module*Door\r\n"
              "0100000016*01*02*0599*10*CRVA-PS*Photoelectric detector*Hall smoke 2nd floor\r\n");
    // A missing serial number is a note in the memo and does not stop the export; the closing line
    // still follows it.
    EXPECT_EQ(memo_, (std::vector<std::string>{"Exporting to : " + file_.string(),
                                               "  Device 01 02 0125 has not been assigned a Serial Number",
                                               "Export complete: 12/14/2026 10:00:00 AM"}));
}

TEST_F(InspectionExportTest, AProjectWithoutCorvelControllersGivesTheHeaderOnly) {
    // This list of models does not take in the project's Q-QUIL controller, so no device is
    // visited. That is why the memo has no note about the missing serial number of device 125
    // either.
    settings_.controllers = core::moduletype::CorvelModels(core::moduletype::kBemrEdition);
    std::vector<std::string> memo;
    EXPECT_EQ(BuildInspectionFile(settings_, memo),
              "1\r\nP1\r\n1.0\r\n3\r\n12/14/2026 10:00:00 AM\r\n<START DATA>\r\n");
    EXPECT_TRUE(memo.empty());
}

TEST_F(InspectionExportTest, AFailedExportLeavesThePreviousFile) {
    // Gives the target known contents, so that any partial or early replacement by the exports
    // below can be seen.
    fs::WriteTextFileAtomic(file_, "previous");
    // The disk fills half-way through the devices.
    const InspectionChunkWriter full = [](fs::AtomicFile& f, std::string_view chunk) {
        // Half of the chunk is really written before the error, so the unfinished output has
        // contents that must not end up in the target.
        f.Write(chunk.substr(0, chunk.size() / 2));
        throw fs::FsError("No space left on device", f.Target(), 28);
    };
    EXPECT_FALSE(ExportInspectionFile(settings_, file_, memo_, db::Session::Default(), full));
    EXPECT_EQ(ReadFile(file_), "previous");
    // Stops the test here if the memo is empty, because back() on an empty vector is undefined.
    ASSERT_FALSE(memo_.empty());
    EXPECT_NE(memo_.back().find("Disk write error"), std::string::npos);
    for (const auto& line : memo_) EXPECT_EQ(line.find("Export complete"), std::string::npos) << line;

    // A text the code page cannot hold: a clear error, and nothing written.
    settings_.projectName = "Ω-Tower";
    memo_.clear();
    EXPECT_FALSE(ExportInspectionFile(settings_, file_, memo_));
    EXPECT_EQ(ReadFile(file_), "previous");
    EXPECT_NE(memo_.back().find("Nothing was exported"), std::string::npos);

    // A location text the code page cannot hold is named with its object, and nothing is written.
    settings_.projectName = "P1";
    // A location of its own object and a matching sensor row are both needed for the device to
    // reach the file. The three bytes are one character in UTF-8 that CP1252 does not have.
    Located(1, 4, 7, 2, 10, "North \xE4\xB8\xAD");
    Device("SENSOR.DB", 1, 4, 7, "CRVA-PS", "0100000031");
    memo_.clear();
    EXPECT_FALSE(ExportInspectionFile(settings_, file_, memo_));
    EXPECT_EQ(ReadFile(file_), "previous");
    ASSERT_FALSE(memo_.empty());
    // The message quotes the whole text and then the one character that does not fit, and gives
    // the slot rather than the DOV address, so the user can find the object.
    EXPECT_NE(memo_.back().find(
                  "The Location Text \"North \xE4\xB8\xAD\" of the message of the object at Cabinet 1, "
                  "Slot 4, Device 7: \"\xE4\xB8\xAD\" cannot be shown in the project's code page "
                  "(CP1252). Change the Location Text,"),
              std::string::npos)
        << memo_.back();
}

// The file leaves in the project's code page: a character it holds becomes its byte, and a code page that
// does not keep ASCII as it is changes plain text too.
TEST_F(InspectionExportTest, TheTextLeavesInTheProjectsCodePage) {
    const std::string header = "1\r\nP1\r\n1.0\r\n3\r\n12/14/2026 10:00:00 AM\r\n<START DATA>\r\n";
    // Leaves the header as the whole file, so the expected bytes depend on the project name and
    // the code page alone.
    settings_.controllers = core::moduletype::CorvelModels(core::moduletype::kBemrEdition);
    struct Case {
        const char* codePage;
        const char* projectName;
        std::string expected;
    };
    // In CP1252 the two UTF-8 bytes C3 A9 become the single byte E9. IBM037 is an EBCDIC code
    // page, where even letters and digits have other bytes than in ASCII.
    for (const Case& c :
         {Case{"CP1252", "Caf\xC3\xA9",
               "1\r\nCaf\xE9\r\n1.0\r\n3\r\n12/14/2026 10:00:00 AM\r\n<START DATA>\r\n"},
          Case{"CP1252", "P1", header}, Case{"IBM037", "P1", helper::EncodeToCodePage(header, "IBM037")}}) {
        SCOPED_TRACE(c.codePage);
        settings_.codePage = c.codePage;
        settings_.projectName = c.projectName;
        std::vector<std::string> memo;
        EXPECT_EQ(BuildInspectionFile(settings_, memo), c.expected);
    }
    // Guards the last case: if the conversion gave back its input, that case would pass without
    // showing any change.
    EXPECT_NE(helper::EncodeToCodePage(header, "IBM037"), header);
}

// Collapsing drops leading spaces and shortens runs, yet keeps one space at the end. In file names
// a slash, a backslash, a NUL and the two dots of .. become underscores, while the single dot in
// 1.0 stays. So .. with a/b and revision 1 gives ___a_b_1.BRC, the third underscore being the
// separator.
TEST(InspectionExportTexts, CollapsedLocationsOfferedNamesAndTheReadyCheck) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         std::vector<Case>{{"", ""}, {" ", ""}, {"  a  b ", "a b "}, {"a b", "a b"}, {"a    b", "a b"}})
        EXPECT_EQ(CollapseSpaces(c.in), c.out) << c.in;
    EXPECT_EQ(OfferedInspectionFileName("P1", "1.0", 3), "P1_1.0_3.BRC");
    EXPECT_EQ(OfferedInspectionFileName("..", "a/b", 1), "___a_b_1.BRC");
    // The length 5 is given because the literal has a NUL inside, and a string made from the bare
    // pointer would end before it.
    EXPECT_EQ(OfferedInspectionFileName(std::string("A\\B\0C", 5), "V", 2), "A_B_C_V_2.BRC");
    // The flag starts with the opposite of the first expected value, and the second call must turn
    // it back, so both results are shown to be written by the function.
    bool ready = true;
    EXPECT_EQ(InspectionReadyLines(true, ready).front(), "Rules Compile should be run prior to exporting.");
    EXPECT_FALSE(ready);
    EXPECT_EQ(InspectionReadyLines(false, ready).front(), "The Project is ready to export.");
    EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace qor::reports::test

// The saved reports as the report management reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "compare/report/ReportFiles.h"
#include "platform/fs/AtomicWrite.h"
#include "support/TempDir.h"

namespace qor::compare::report {
namespace {

// Each row is parsed twice: its name for the fields and, on its own, for the level. The two do not
// depend on each other: "1_0_2_3V1_0_1_7_C.HTML" has no project name and gives no fields, yet its
// final C still gives level 2.
TEST(ReportFilesTest, ANameIsReadFromTheRightWhereItsFieldsAreFixed) {
    const struct {
        const char* name;
        ReportEntryFields expected;
        // C before the extension gives 2, L gives 1, and D, an unlisted letter or a missing
        // extension gives 0.
        std::uint8_t level;
    } cases[] = {
        {"North_1_0_2_3V1_0_1_7_C.HTML",
         {"North", {"1", "0", "2"}, "3", {"1", "0", "1"}, "7", "Cabinet", ""},
         2},
        {"P_2_10_0_1V2_9_4_12_L.HTML", {"P", {"2", "10", "0"}, "1", {"2", "9", "4"}, "12", "DOV", ""}, 1},
        {"My.Site_1_0_0_1V0_9_0_2_D.HTML",
         {"My.Site", {"1", "0", "0"}, "1", {"0", "9", "0"}, "2", "Device", ""},
         0},
        // The program turns a project name's blanks into "_"; a revision that was not known is empty.
        {"MY_NEW_SITE_01_01_00_0V01_00_00_0_D.HTML",
         {"MY_NEW_SITE", {"01", "01", "00"}, "0", {"01", "00", "00"}, "0", "Device", ""},
         0},
        {"VAULT_1_0_0_V0_9_0__C.HTML", {"VAULT", {"1", "0", "0"}, "", {"0", "9", "0"}, "", "Cabinet", ""}, 2},
        {"x;y_1_0_0_1V0_9_0_2_X.HTML", {"x;y", {"1", "0", "0"}, "1", {"0", "9", "0"}, "2", "", ""}, 0},
        // Names off the pattern carry nothing.
        {"notes.HTML", {}, 0},
        {"a_b.HTML", {}, 0},
        {"1_0_2_3V1_0_1_7_C.HTML", {}, 2},
        {"North_1_0_2_3V1_0_1_7_Cab.HTML", {}, 0},
        {"North_1_0_2_3X1_0_1_7_C.HTML", {}, 2},
        {"North_1__2_3V1_0_1_7_C.HTML", {}, 2},
        {"North_1_0_2_3V1_0_1_7_C", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportEntryFields f = ParseReportEntry({c.name, "12/03/2024"});
        EXPECT_EQ(f.projectName, c.expected.projectName);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.openVersion[i], c.expected.openVersion[i]);
            EXPECT_EQ(f.compareVersion[i], c.expected.compareVersion[i]);
        }
        EXPECT_EQ(f.masterRevision, c.expected.masterRevision);
        EXPECT_EQ(f.compareRevision, c.expected.compareRevision);
        EXPECT_EQ(f.detailLevel, c.expected.detailLevel);
        // The date comes from the entry and not from the name, so it stays even when the name
        // gives no fields.
        EXPECT_EQ(f.dateGenerated, "12/03/2024");
        EXPECT_EQ(GetReportLevel(c.name), c.level);
        // Three empty version parts must give an empty column and not the bare separators "__".
        if (c.expected.projectName.empty()) {
            EXPECT_EQ(f.CompareVersionColumn(), "");
        }
    }
    const ReportEntryFields north = ParseReportName(cases[0].name);
    EXPECT_EQ(north.CompareVersionColumn(), "1_0_1");
    EXPECT_EQ(north.OpenVersionText(), "1.0.2");
    EXPECT_EQ(north.CompareVersionText(), "1.0.1");
    EXPECT_EQ(ParseReportName("notes.HTML").OpenVersionText(), "");
    EXPECT_EQ(GetReportLevel("NoExtension_C"), 0);
}

// The names are created out of order; readme.txt must be left out, while the lower-case .html must
// be kept.
TEST(ReportFilesTest, TheListHoldsTheReportFilesInNameOrderWithoutRegardToCase) {
    qor::test::TempDir dir;
    for (const char* name : {"b_1_0_0_1V1_0_0_0_D.HTML", "A_1_0_0_1V1_0_0_0_C.html",
                             "a_1_0_0_1V1_0_0_0_L.HTML", "readme.txt", "C.HTML", "a;b.HTML"})
        fs::WriteTextFileAtomic(dir / name, "x");
    // A folder is not a report, even when its name ends in .HTML.
    std::filesystem::create_directory(dir / "sub.HTML");
    // The date text comes from the caller's function, here "on " and the first letter, which makes
    // the expected dates independent of the clock.
    const auto entries = ListReportEntries(dir.Path(), [](const std::filesystem::path& p) {
        return "on " + p.filename().string().substr(0, 1);
    });
    // Without regard to case ";" sorts before "_", which puts "a;b" first, and "A_..._C" precedes
    // "a_..._L" because C comes before L.
    EXPECT_EQ(entries, (std::vector<ReportEntry>{{"a;b.HTML", "on a"},
                                                 {"A_1_0_0_1V1_0_0_0_C.html", "on A"},
                                                 {"a_1_0_0_1V1_0_0_0_L.HTML", "on a"},
                                                 {"b_1_0_0_1V1_0_0_0_D.HTML", "on b"},
                                                 {"C.HTML", "on C"}}));
    // A missing folder counts as an empty list and does not throw.
    EXPECT_TRUE(ListReportEntries(dir / "missing", [](const auto&) { return std::string(); }).empty());
}

// Line ends vanish without a blank in their place, including the empty line at the end; a missing
// file throws instead of reading as empty text.
TEST(ReportFilesTest, AReportIsReadWithItsLinesJoined) {
    qor::test::TempDir dir;
    fs::WriteTextFileAtomic(dir / "r.HTML", "<HTML>\r\n<BODY>\r\n</HTML>\r\n\r\n");
    EXPECT_EQ(ReadReportText(dir / "r.HTML"), "<HTML><BODY></HTML>");
    EXPECT_THROW(ReadReportText(dir / "gone.HTML"), std::runtime_error);
}

}  // namespace
}  // namespace qor::compare::report

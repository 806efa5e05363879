// The saved reports as the report management reads them.
#include <gtest/gtest.h>

#include <filesystem>

#include "compare/report/ReportFiles.h"
#include "platform/fs/AtomicWrite.h"
#include "support/TempDir.h"

namespace qor::compare::report {
namespace {

TEST(ReportFilesTest, AnEntryIsReadBackFieldByField) {
    const struct {
        const char* entry;
        ReportEntryFields expected;
        std::uint8_t level;
    } cases[] = {
        {"North_1_0_2_3V1_0_1_7_C.HTML;12/03/2024",
         {"North", {"1", "0", "2"}, "3", {"1", "0", "1"}, "7", "Cabinet", "12/03/2024"},
         2},
        {"P_2_10_0_1V2_9_4_12_L.HTML;1/2/25",
         {"P", {"2", "10", "0"}, "1", {"2", "9", "4"}, "12", "DOV", "1/2/25"},
         1},
        {"My.Site_1_0_0_1V0_9_0_2_D.HTML;x",
         {"My.Site", {"1", "0", "0"}, "1", {"0", "9", "0"}, "2", "Device", "x"},
         0},
        // A name off the pattern keeps the fields it has and leaves the others empty.
        {"notes.HTML;01/01/2024", {"", {"", "", ""}, "", {"", "", ""}, "", "", "01/01/2024"}, 0},
        {"a_b.HTML;d", {"a", {"", "", ""}, "", {"", "", ""}, "", "", "d"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        const ReportEntryFields f = ParseReportEntry(c.entry);
        EXPECT_EQ(f.projectName, c.expected.projectName);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(f.openVersion[i], c.expected.openVersion[i]);
            EXPECT_EQ(f.compareVersion[i], c.expected.compareVersion[i]);
        }
        EXPECT_EQ(f.masterRevision, c.expected.masterRevision);
        EXPECT_EQ(f.compareRevision, c.expected.compareRevision);
        EXPECT_EQ(f.detailLevel, c.expected.detailLevel);
        EXPECT_EQ(f.dateGenerated, c.expected.dateGenerated);
        EXPECT_EQ(GetReportLevel(GetFileName(c.entry)), c.level);
    }
    const ReportEntryFields north = ParseReportEntry(cases[0].entry);
    EXPECT_EQ(north.CompareVersionColumn(), "1_0_1");
    EXPECT_EQ(north.OpenVersionText(), "1.0.2");
    EXPECT_EQ(north.CompareVersionText(), "1.0.1");
    EXPECT_EQ(ParseReportEntry(cases[3].entry).OpenVersionText(), "");
    EXPECT_EQ(GetFileName("a.HTML;1/1"), "a.HTML");
    EXPECT_EQ(GetReportLevel("NoExtension_C"), 0);
}

TEST(ReportFilesTest, TheListHoldsTheReportFilesInNameOrderWithoutRegardToCase) {
    qor::test::TempDir dir;
    for (const char* name : {"b_1_0_0_1V1_0_0_0_D.HTML", "A_1_0_0_1V1_0_0_0_C.html",
                             "a_1_0_0_1V1_0_0_0_L.HTML", "readme.txt", "C.HTML"})
        fs::WriteTextFileAtomic(dir / name, "x");
    std::filesystem::create_directory(dir / "sub.HTML");
    const auto entries = ListReportEntries(dir.Path(), [](const std::filesystem::path& p) {
        return "on " + p.filename().string().substr(0, 1);
    });
    EXPECT_EQ(entries,
              (std::vector<std::string>{"A_1_0_0_1V1_0_0_0_C.html;on A", "a_1_0_0_1V1_0_0_0_L.HTML;on a",
                                        "b_1_0_0_1V1_0_0_0_D.HTML;on b", "C.HTML;on C"}));
    EXPECT_TRUE(ListReportEntries(dir / "missing", [](const auto&) { return std::string(); }).empty());
}

TEST(ReportFilesTest, AReportIsReadWithItsLinesJoined) {
    qor::test::TempDir dir;
    fs::WriteTextFileAtomic(dir / "r.HTML", "<HTML>\r\n<BODY>\r\n</HTML>\r\n\r\n");
    EXPECT_EQ(ReadReportText(dir / "r.HTML"), "<HTML><BODY></HTML>");
    EXPECT_THROW(ReadReportText(dir / "gone.HTML"), std::runtime_error);
}

}  // namespace
}  // namespace qor::compare::report

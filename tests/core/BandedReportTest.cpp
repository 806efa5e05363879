// The banded report's pagination.
#include <gtest/gtest.h>

#include "core/BandedReport.h"

namespace qor::core {

namespace {

// Builds groups that each hold a group line, a headings line and the given details, so the report
// has groups * (2 + detailsPerGroup) lines; 1 and 28 give 30.
BandedReport Lines(int groups, int detailsPerGroup) {
    BandedReport r;
    r.title = "T";
    r.columns = {{"A", 0, 1}};
    for (int g = 0; g < groups; ++g) {
        r.AddGroup("G" + std::to_string(g));
        r.AddHeadings();
        for (int d = 0; d < detailsPerGroup; ++d) r.AddDetail({std::to_string(d)});
    }
    return r;
}

TEST(BandedReportTest, PagesFillDownToTheFooter) {
    // 7.5 inches usable at half-inch margins; 7.2 with the footer; the first page loses the title band.
    struct Case {
        int groups, details;
        bool footer;
        std::size_t pages;
    };
    // The cases with 28 and 29 details sit on the limit with the footer: one detail more needs a
    // second page.
    const Case cases[] = {{0, 0, false, 1}, {1, 10, false, 1}, {1, 28, true, 1},
                          {1, 29, true, 2}, {1, 36, false, 2}, {2, 40, true, 3}};
    for (const Case& c : cases) {
        BandedReport r = Lines(c.groups, c.details);
        r.headingsInTitle = false;
        r.pageNumbers = c.footer;
        const auto pages = PaginateReport(r);
        EXPECT_EQ(pages.size(), c.pages) << c.groups << "x" << c.details;
        std::size_t placed = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].number, static_cast<int>(p + 1));
            EXPECT_EQ(pages[p].titleBand, p == 0);
            placed += pages[p].lines.size();
        }
        // A line dropped or repeated at a page break would change this sum.
        EXPECT_EQ(placed, r.lines.size());
    }
}

TEST(BandedReportTest, AGroupLineNeverEndsAPage) {
    // 31 details leave room for the next group line but not for it with its headings and a detail.
    BandedReport r;
    r.title = "T";
    r.headingsInTitle = false;
    r.columns = {{"A", 0, 1}};
    for (int d = 0; d < 31; ++d) r.AddDetail({"d"});
    r.AddGroup("next");
    r.AddHeadings();
    r.AddDetail({"after"});
    const auto pages = PaginateReport(r);
    ASSERT_EQ(pages.size(), 2u);
    // A placed line holds an index into the report's lines, which leads back to its kind.
    EXPECT_EQ(r.lines[pages[1].lines.front().line].kind, ReportLineKind::Group);
    EXPECT_EQ(pages[1].lines.front().top, 0);
}

TEST(BandedReportTest, EmptyReportsPrintTheirTitleUnlessToldNot) {
    BandedReport r;
    // A group line without details still counts as an empty report.
    r.AddGroup("only a group");
    EXPECT_EQ(PaginateReport(r).size(), 1u);
    r.printWhenEmpty = false;
    EXPECT_TRUE(PaginateReport(r).empty());
    r.marginInches = 4;
    // Printing when empty is on again, so the call has a page to lay out when it meets the
    // margins, and it throws instead of returning an empty list.
    r.printWhenEmpty = true;
    EXPECT_THROW(PaginateReport(r), std::invalid_argument);
}

}  // namespace

}  // namespace qor::core

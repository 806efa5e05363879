// The report document: pagination and the text, CSV and HTML exports.
#include <gtest/gtest.h>

#include "reports/ReportDocument.h"

namespace qor::reports {
namespace {

ReportDocument Sample() {
    ReportDocument d;
    d.title = "Sample";
    d.headerLabel = "Project: P Version: 1";
    d.columns = {{"Name", 50}, {"Value", 50}};
    d.AddRow({"plain", "1"});
    d.AddRow({"with, comma", "say \"hi\""});
    d.AddRow({"<b>", "a & b"});
    return d;
}

TEST(ReportDocumentTest, PaginationKeepsACaptionWithTheBandAfterIt) {
    ReportDocument d;
    d.AddRow({"1"});
    d.AddRow({"2"});
    d.Add(BandKind::GroupHeader, {{"caption"}});
    d.AddRow({"3"});
    const auto pages = Paginate(
        d, [](const Band&) { return 1; }, 3);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], PageRange(0, 2));
    EXPECT_EQ(pages[1], PageRange(2, 4));
    // A band higher than a page still gets a page, and an empty document one empty page.
    EXPECT_EQ(Paginate(
                  d, [](const Band&) { return 10; }, 3)
                  .size(),
              4u);
    EXPECT_EQ(Paginate(
                  ReportDocument{}, [](const Band&) { return 1; }, 3)
                  .size(),
              1u);
}

TEST(ReportDocumentTest, TheBandsASideBoxSpansShareAPage) {
    // Two lines, then a box over three caption lines, the last kept with the row after it.
    const auto document = [](int boxBands) {
        ReportDocument d;
        d.AddRow({"1"});
        d.AddRow({"2"});
        Band& first = d.Add(BandKind::GroupHeader, {{"a"}});
        first.sideBox = "ACCOUNT";
        first.sideBoxBands = boxBands;
        d.Add(BandKind::Text, {{"b"}});
        d.Add(BandKind::Text, {{"c"}}).keepWithNext = true;
        d.AddRow({"3"});
        return d;
    };
    const auto one = [](const Band&) { return 1; };
    struct Case {
        const char* name;
        int boxBands, capacity;
        std::vector<PageRange> pages;
    };
    const Case cases[] = {
        {"the box does not fit after the two lines: it starts the next page", 3, 4, {{0, 2}, {2, 6}}},
        {"the keep of its last band does not split the box", 3, 5, {{0, 2}, {2, 6}}},
        {"a box higher than a page breaks where the page is full", 3, 2, {{0, 2}, {2, 4}, {4, 6}}},
        {"a box of one band is kept only with what keeps it", 1, 4, {{0, 4}, {4, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Paginate(document(c.boxBands), one, c.capacity), c.pages);
    }
}

TEST(ReportDocumentTest, ExportsCarryEveryRowAndQuoteWhatTheirFormatNeeds) {
    const ReportDocument d = Sample();
    EXPECT_EQ(ExportCsv(d), "Name,Value\r\nplain,1\r\n\"with, comma\",\"say \"\"hi\"\"\"\r\n<b>,a & b\r\n");
    const std::string html = ExportHtml(d);
    EXPECT_NE(html.find("<th>Name</th><th>Value</th>"), std::string::npos);
    EXPECT_NE(html.find("<td>&lt;b&gt;</td><td>a &amp; b</td>"), std::string::npos);
    const std::string text = ExportText(d, 2);
    EXPECT_NE(text.find("Project: P Version: 1"), std::string::npos);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    EXPECT_NE(text.find("\fSample"), std::string::npos);
    EXPECT_NE(text.find("Page 2"), std::string::npos);
    EXPECT_NE(text.find("plain"), std::string::npos);
}

TEST(ReportDocumentTest, AReportThatPrintsNothingWhenEmptyHasNothingToPrint) {
    ReportDocument d;
    d.Add(BandKind::Heading, {{"only a heading"}});
    EXPECT_FALSE(d.Prints());
    d.printIfEmpty = true;
    EXPECT_TRUE(d.Prints());
    EXPECT_EQ(PageFooterText(3), "Page 3");
}

}  // namespace
}  // namespace qor::reports

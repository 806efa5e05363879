// The report document: pagination and the text, CSV and HTML exports.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/helper/Utf8.h"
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

TEST(ReportDocumentTest, ACaptionStaysWithWhatTheBandAfterItKeeps) {
    // Two rows, then a device caption kept with its response, kept in turn with its first output line.
    ReportDocument d;
    d.AddRow({"1"});
    d.AddRow({"2"});
    d.Add(BandKind::GroupHeader, {{"device"}});
    d.Add(BandKind::Text, {{"response"}}).keepWithNext = true;
    d.AddRow({"output"});
    EXPECT_EQ(Paginate(
                  d, [](const Band&) { return 1; }, 4),
              (std::vector<PageRange>{{0, 2}, {2, 5}}));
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

TEST(ReportDocumentTest, ThePaginatorRepeatsTheRunningHeadingAndCutsATallBandBetweenItsLines) {
    // A running heading of two bands, seven rows, a band of seven lines, one more row; then a second
    // running heading with its rows.
    ReportDocument d;
    d.Add(BandKind::GroupHeader, {{"Loop 1"}}).repeatOnPages = true;
    d.Add(BandKind::Heading, {{"Address"}}).repeatOnPages = true;
    for (int r = 0; r < 7; ++r) d.AddRow({"row"});
    d.AddRow({"tall"});  // band 9
    d.AddRow({"after"});
    Band& second = d.Add(BandKind::GroupHeader, {{"Loop 2"}});  // band 11
    second.repeatOnPages = true;
    second.newPage = true;
    d.Add(BandKind::Heading, {{"Address"}}).repeatOnPages = true;
    for (int r = 0; r < 4; ++r) d.AddRow({"row"});
    const auto measure = [](std::size_t band) { return BandMeasure{band == 9 ? 7 : 1, 1}; };
    ReportPaginator paginator(d, measure, 5, 5);
    std::vector<ReportPage> pages;
    while (const auto page = paginator.Next()) pages.push_back(*page);
    const std::vector<ReportPage> expected = {
        {0, 5, 0, 0, 0, 0},      // the heading and three rows
        {5, 8, 0, 0, 0, 2},      // the heading again and three more rows
        {8, 10, 0, 2, 0, 2},     // the heading, the last row and the first two lines of the tall band
        {9, 10, 2, 5, 0, 2},     // the heading and three more of its lines
        {9, 11, 5, 0, 0, 2},     // its last two lines and the row after it
        {11, 16, 0, 0, 0, 0},    // the second heading on a new page, not the first one again
        {16, 17, 0, 0, 11, 13},  // the second heading repeated
    };
    EXPECT_EQ(pages, expected);
    EXPECT_TRUE(paginator.Done());
    EXPECT_FALSE(paginator.Next().has_value());
}

TEST(ReportDocumentTest, TheTextExportWidensAndWrapsButNeverCutsOrSplitsACharacter) {
    ReportDocument d;
    d.title = "Sample";
    // Five hundredths of 96 characters leave four for the date column.
    d.columns = {{"Date", 5}, {"Text", 20}, {"Note", 75}};
    const std::string text = "Réception générale 東京 ÉTAGE un deux trois quatre cinq six sept huit neuf";
    d.AddRow({"2026-12-15", text, "last"});
    d.AddRow({"2026-12-16", "short", "last"});
    const std::string out = ExportText(d);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find("\r\n", at);
        lines.push_back(out.substr(at, end - at));
        at = end + 2;
    }
    const auto row = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("2026-12-15", 0) == 0; });
    ASSERT_NE(row, lines.end()) << out;
    // The date column widened to the whole date; the heading and the rows share it.
    const auto heading = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("Date", 0) == 0; });
    ASSERT_NE(heading, lines.end());
    EXPECT_EQ(heading->find("Text"), row->find("Réception"));
    // The long text wrapped within its column onto the lines after: every word is there whole, each
    // line well-formed.
    std::string wrapped;
    for (auto l = row; l != lines.end() && (l == row || l->rfind("2026", 0) != 0); ++l) {
        EXPECT_TRUE(helper::IsValidUtf8(*l)) << *l;
        std::string piece = l->substr(std::min(l->size(), row->find("Réception")));
        if (const auto last = piece.find("last"); last != std::string::npos) piece = piece.substr(0, last);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        wrapped += (wrapped.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(wrapped, text);
    EXPECT_NE(out.find("2026-12-16"), std::string::npos);
}

TEST(ReportDocumentTest, TheCsvExportWritesEveryLineOfAMasterDetailReport) {
    ReportDocument d;
    d.Add(BandKind::GroupHeader, {{"Logical Address:", 15}, {"00010001", 12}, {"Label:", 7}, {"Hall", 66}});
    d.Add(BandKind::Text, {{"Response:", 15}, {"ALARM", 85}});
    d.Add(BandKind::Detail, {{"", 5}, {"Bell(01040005)", 95}});
    d.Add(BandKind::Separator, {});
    d.Add(BandKind::Heading, {{"Next, device"}});
    EXPECT_EQ(ExportCsv(d),
              "Logical Address:,00010001,Label:,Hall\r\nResponse:,ALARM\r\n,Bell(01040005)\r\n\"Next, "
              "device\"\r\n");
}

TEST(ReportDocumentTest, TheHtmlExportKeepsTheBlanksOfAFixedPitchText) {
    ReportDocument d;
    d.Add(BandKind::GroupHeader, {{"Label"}, {"Q1 Q2 Q3 Q4 NA", 0, true, false, false, false, true}});
    d.Add(BandKind::Detail, {{"SMOKE"}, {"X        X   ", 0, false, false, false, false, true}});
    const std::string html = ExportHtml(d);
    EXPECT_NE(html.find("<td style=\"font-family:monospace;white-space:pre\">X        X   </td>"),
              std::string::npos)
        << html;
}

}  // namespace
}  // namespace qor::reports

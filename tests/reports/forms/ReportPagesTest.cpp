// The report on paper: where the layout puts the bands, what a rendered page shows, and the preview that
// lays out only what it shows.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollArea>
#include <QStringList>
#include <QTextItem>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "reports/LogicReport.h"
#include "reports/ReportsFixture.h"
#include "reports/forms/ReportPages.h"
#include "reports/forms/ReportPreview.h"
#include "support/QtApp.h"

namespace qor::reports::test {
namespace {

constexpr int kDpi = 200;

// Layout units to pixels of a page rendered at kDpi.
int Pixels(int units) { return units * kDpi / TReportPages::kUnitsPerInch; }

bool Inked(const QImage& page, int x, int y) { return qGray(page.pixel(x, y)) < 128; }

// The runs of inked columns between two rows and two columns, a gap narrower than `gap` pixels joining
// two runs: the words of a line.
std::vector<std::pair<int, int>> InkRuns(const QImage& page, int top, int bottom, int left, int right,
                                         int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y) ink = Inked(page, x, y);
        if (!ink) continue;
        if (!runs.empty() && x - runs.back().second <= gap)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    return runs;
}

class ReportPagesTest : public ReportsFixture {
  protected:
    ReportPagesTest() { qor::test::QtApp(); }
};

TEST_F(ReportPagesTest, TheQueueMarksStandUnderTheirHeadingsOnThePage) {
    AddCabinet(1, "Lobby");
    AddObject(1, 4, 12, "L", 5, 1, "SMOKE 1");
    AddObject(1, 4, 13, "L", 5, 1, "SMOKE 2");
    AddObject(0, 0, 5, "G", objects::kAndCode, objects::kAndTav, "BOTH SMOKES");
    const auto member = [](int device, std::uint8_t queues) {
        Add("TAV_WORK", "LOGICDEV.DB",
            {{"Cabinet Number", 1},
             {"Slot Position", 4},
             {"Device Address", device},
             {"Function Flag", "L"},
             {"DOV Address", 5},
             {"Group Address", 5},
             {"Group DOV", objects::kAndCode},
             {"Queue Type", db::Bytes{queues}}});
    };
    member(12, 0x09);  // Q1 and Q4
    member(13, 0x12);  // Q3 and NA
    GroupKindSelection kinds{};
    kinds[objects::kAndCode - kFirstGroupKind] = true;
    const ReportDocument d = LogicGroupMembershipReport(context_, kinds, {"Q1", "Q2", "Q3", "Q4"});

    TReportPages pages(d);
    const auto placed = pages.PlacedBands(1);
    const auto bandOf = [&](BandKind kind, const std::string& first) {
        for (const auto& p : placed)
            if (d.bands[p.band].kind == kind && d.bands[p.band].cells[0].text == first) return p;
        ADD_FAILURE() << first;
        return placed.front();
    };
    const auto heading = bandOf(BandKind::GroupHeader, "Label");
    const QImage page = RenderReportPage(d, 1, kDpi);
    ASSERT_FALSE(page.isNull());
    // The marks' column: the last cell, after the label, cabinet, slot and address columns.
    const int paper = page.width();
    const int left = Pixels(TReportPages::kUnitsPerInch / 4) +
                     (paper - 2 * Pixels(TReportPages::kUnitsPerInch / 4)) * 60 / 100;
    const int right = paper - Pixels(TReportPages::kUnitsPerInch / 4);
    const int gap = kDpi / 40;  // narrower than a blank of an 8-point fixed-pitch font
    const auto words =
        InkRuns(page, Pixels(heading.top), Pixels(heading.top + heading.height), left, right, gap);
    ASSERT_EQ(words.size(), 5u) << "Q1 Q2 Q3 Q4 NA";
    const auto marksOf = [&](const std::string& label) {
        const auto row = bandOf(BandKind::Detail, label);
        return InkRuns(page, Pixels(row.top), Pixels(row.top + row.height), left, right, gap);
    };
    const auto under = [&](const std::pair<int, int>& mark, std::size_t word) {
        const int middle = (mark.first + mark.second) / 2;
        return middle >= words[word].first && middle <= words[word].second;
    };
    const auto first = marksOf("SMOKE 1");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(under(first[0], 0)) << "Q1";
    EXPECT_TRUE(under(first[1], 3)) << "Q4";
    const auto second = marksOf("SMOKE 2");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_TRUE(under(second[0], 2)) << "Q3";
    EXPECT_TRUE(under(second[1], 4)) << "NA";
}

// Rows of one to three lines, long texts that wrap, a band of a hundred lines and a band of a fixed
// height higher than a page.
ReportDocument CrowdedReport(Orientation orientation) {
    ReportDocument d;
    d.title = "Crowded";
    d.orientation = orientation;
    d.columns = {{"Address", 30}, {"Text", 70}};
    for (int r = 0; r < 300; ++r) {
        std::string text = "row " + std::to_string(r);
        if (r % 3 == 1) text += "\nsecond line";
        if (r % 7 == 2) text += "\nsecond line\nthird line";
        if (r % 11 == 5) text += std::string(40, ' ') + std::string(300, 'w') + " end";
        d.AddRow({"ADDRESS " + std::to_string(r), text});
        if (r == 150) {
            std::string tall;
            for (int k = 0; k < 100; ++k) tall += "line " + std::to_string(k) + "\n";
            d.AddRow({"TALL", tall});
        }
        if (r == 200) d.Add(BandKind::Text, {{"FIXED", 30}, {"", 70}}).height = 2400;
    }
    return d;
}

TEST_F(ReportPagesTest, NoRowIsDrawnBelowTheTopOfThePageFooter) {
    for (Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
        SCOPED_TRACE(orientation == Orientation::Portrait ? "portrait" : "landscape");
        const ReportDocument d = CrowdedReport(orientation);
        TReportPages pages(d);
        const int count = pages.PageCount();
        ASSERT_GT(count, 5);
        std::size_t bands = 0;
        for (int n = 1; n <= count; ++n) {
            for (const auto& p : pages.PlacedBands(n)) {
                EXPECT_LE(p.top + p.height, pages.BodyBottom()) << "page " << n << " band " << p.band;
                ++bands;
            }
        }
        EXPECT_GE(bands, d.bands.size());
        // On paper: below the body, on the left where the rows are, nothing is inked down to the sheet's end
        // (the page number stands in the middle).
        for (int n : {1, 2, count / 2, count}) {
            const QImage page = RenderReportPage(d, n, kDpi);
            ASSERT_FALSE(page.isNull());
            const int from = Pixels(pages.BodyBottom()) + 1;
            for (int y = from; y < page.height(); ++y)
                for (int x = 0; x < page.width() / 3; ++x)
                    ASSERT_FALSE(Inked(page, x, y)) << "page " << n << " at " << x << "," << y;
        }
        EXPECT_TRUE(RenderReportPage(d, count + 1, 50).isNull());
    }
}

TEST_F(ReportPagesTest, ABandHigherThanAPageGoesOnOnTheNextPagesLineByLine) {
    const ReportDocument d = CrowdedReport(Orientation::Portrait);
    TReportPages pages(d);
    const int count = pages.PageCount();
    // The hundred lines of the tall band: all of its height, on pages one after the other.
    std::vector<std::pair<int, int>> parts;  // page, height
    for (int n = 1; n <= count; ++n)
        for (const auto& p : pages.PlacedBands(n))
            if (d.bands[p.band].cells[0].text == "TALL") parts.emplace_back(n, p.height);
    ASSERT_GE(parts.size(), 2u);
    int total = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        total += parts[k].second;
        if (k > 0) {
            EXPECT_EQ(parts[k].first, parts[k - 1].first + 1);
        }
    }
    // 100 lines, each as high as the body font's line, and the band's gap under them.
    EXPECT_GT(total, 100 * TReportPages::kUnitsPerInch * 8 / 72);
}

// A report of many pages, each a page of short rows.
ReportDocument LongReport() {
    ReportDocument d;
    d.title = "Long";
    d.columns = {{"N", 20}, {"Text", 80}};
    for (int r = 0; r < 20000; ++r) d.AddRow({std::to_string(r), "a detail row"});
    return d;
}

TEST_F(ReportPagesTest, ThePreviewShowsTheFirstPageBeforeTheOthersAreLaidOut) {
    TReportPreview preview(LongReport());
    EXPECT_FALSE(preview.PageImage().isNull());
    EXPECT_EQ(preview.CurrentPage(), 1);
    EXPECT_FALSE(preview.LayoutComplete());
    EXPECT_LT(preview.PagesKnown(), 5);
    EXPECT_NE(preview.Status()->text().indexOf("so far"), -1);
    preview.ShowPage(7);
    EXPECT_EQ(preview.CurrentPage(), 7);
    EXPECT_GE(preview.PagesKnown(), 7);
    // The last page: every page laid out.
    preview.findChild<QAction*>("actLast")->trigger();
    EXPECT_TRUE(preview.LayoutComplete());
    EXPECT_EQ(preview.CurrentPage(), preview.PagesKnown());
    EXPECT_EQ(preview.Status()->text().indexOf("so far"), -1);
    preview.findChild<QAction*>("actFirst")->trigger();
    EXPECT_EQ(preview.CurrentPage(), 1);
}

TEST_F(ReportPagesTest, TheOtherPagesAreLaidOutOnceTheFirstIsOnTheScreen) {
    TReportPreview preview(LongReport());
    const int known = preview.PagesKnown();
    // The pages laid out when the page in view is first painted.
    struct FirstPaint final : QObject {
        const TReportPreview& preview;
        int known = -1;
        explicit FirstPaint(const TReportPreview& p) : preview(p) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && known < 0) known = preview.PagesKnown();
            return false;
        }
    } firstPaint(preview);
    auto* area = preview.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    area->widget()->installEventFilter(&firstPaint);
    preview.show();
    const QDeadlineTimer deadline(60000);
    while (!preview.LayoutComplete() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // No turn of laying out kept the first page from the screen, and the rest followed while the window
    // waited.
    EXPECT_EQ(firstPaint.known, known);
    EXPECT_TRUE(preview.LayoutComplete());
    EXPECT_EQ(preview.Status()->text().indexOf("so far"), -1);
}

TEST_F(ReportPagesTest, TheLoopFamilyCaptionAndHeadingsHeadEveryPage) {
    ReportDocument d;
    d.orientation = Orientation::Landscape;
    Band& caption = d.Add(BandKind::GroupHeader, {{"Devices on (Loop 1)", 0, true}});
    caption.repeatOnPages = true;
    d.Add(BandKind::Heading, {{"Device\nAddress", 20, true}, {"Label\nDevice Type", 80, true}})
        .repeatOnPages = true;
    for (int r = 0; r < 120; ++r) d.AddRow({"0104" + std::to_string(1000 + r), "LABEL\nPHOTO"});
    TReportPages pages(d);
    const int count = pages.PageCount();
    ASSERT_GT(count, 2);
    for (int n = 1; n <= count; ++n) {
        const auto placed = pages.PlacedBands(n);
        ASSERT_GE(placed.size(), 3u);
        EXPECT_EQ(placed[0].band, 0u) << "page " << n;
        EXPECT_EQ(placed[1].band, 1u) << "page " << n;
    }
}

// A sheet that keeps every text drawn on it with the box it covers, in the painter's page coordinates.
class TextSheet final : public QPaintDevice {
  public:
    struct Drawn {
        QString text;
        QRectF box;  // from the left of its advance to its end, ascent to descent
        double baseline;
    };
    TextSheet(int width, int height) : engine_(*this), width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<Drawn> drawn;

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return width_;
            case PdmHeight:
                return height_;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmNumColors:
                return 1 << 24;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default:
                return 0;
        }
    }

  private:
    class Recorder final : public QPaintEngine {
      public:
        explicit Recorder(TextSheet& sheet) : QPaintEngine(AllFeatures), sheet_(sheet) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawRects(const QRectF*, int) override {}
        void drawLines(const QLineF*, int) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override {
            const QRectF box(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
            sheet_.drawn.push_back({item.text(), transform_.mapRect(box), transform_.map(at).y()});
        }
        Type type() const override { return User; }

      private:
        TextSheet& sheet_;
        QTransform transform_;
    };
    mutable Recorder engine_;
    int width_, height_;
};

// The object report's columns, each row's texts too wide for a column, the preview drawing the first page
// in layout units: each text drawn stays inside its column, before the gap to the next, and a text broken
// over lines is broken between its words, inside a word only where that word alone is wider than the column.
TEST_F(ReportPagesTest, EveryCellsTextStaysInItsColumnAndBreaksBetweenWords) {
    ReportDocument d;
    d.title = "Objects by Logical Address";
    d.orientation = Orientation::Landscape;
    d.languageFontName = "Arial";
    d.languageFontSize = 9;
    d.columns = {{"Logical\nAddress", 9}, {"Label", 25},   {"Device Type", 16},
                 {"Slot\nPosition", 7},   {"Message", 35}, {"Coder", 8}};
    const std::string longLabel =
        "NORTH STAIRWELL SMOKE DETECTOR ABOVE THE THIRD FLOOR LANDING BESIDE THE EAST WING FIRE DOOR";
    const std::string wideWord = "0100000101000001010000010100000101000001";
    const std::string message =
        "01000001Display Troub le Evacuate the building by the nearest stair and do not use the lifts at "
        "all, wait for the fire brigade at the assembly point across the road";
    const std::vector<std::vector<std::string>> rows = {
        {"01000001", "", "Display", "0", "01000001Display Troub le", ""},
        {"01040012", longLabel, "Photoelectric Smoke Detector Sensor", "4", message, "1-10!"},
        {wideWord, "SMOKE_2", "Photo", "4", "Lobby " + wideWord + " end", "12-35!"},
    };
    for (const auto& row : rows) {
        std::vector<Cell> cells;
        for (std::size_t c = 0; c < row.size(); ++c) cells.push_back(Cell{row[c], d.columns[c].width});
        cells[4].languageFont = true;
        d.Add(BandKind::Detail, std::move(cells));
    }

    TReportPages pages(d);
    ASSERT_TRUE(pages.Reach(1));
    const QSizeF inches = pages.PaperInches();
    const int unitsWide = static_cast<int>(inches.width() * TReportPages::kUnitsPerInch);
    const int unitsHigh = static_cast<int>(inches.height() * TReportPages::kUnitsPerInch);
    TextSheet sheet(unitsWide, unitsHigh);
    {
        QPainter painter(&sheet);
        pages.Paint(painter, 1, QRectF(0, 0, unitsWide, unitsHigh));
    }
    // Each column from its left to the start of the gap before the next, in layout units.
    const double margin = TReportPages::kUnitsPerInch / 4.0, width = unitsWide - 2 * margin;
    const double gap = TReportPages::kUnitsPerInch / 25.0;
    std::vector<std::pair<double, double>> spans;
    double x = margin;
    for (const Cell& c : d.columns) {
        spans.emplace_back(x, x + width * c.width / 100.0 - gap);
        x += width * c.width / 100.0;
    }
    const auto placed = pages.PlacedBands(1);
    ASSERT_EQ(placed.size(), rows.size());
    // What each cell of each row drew, line by line, top to bottom.
    std::vector<std::vector<std::vector<QString>>> drawn(rows.size(),
                                                         std::vector<std::vector<QString>>(spans.size()));
    for (const auto& item : sheet.drawn) {
        std::size_t band = rows.size();
        for (std::size_t b = 0; b < placed.size(); ++b)
            if (item.baseline > placed[b].top && item.baseline < placed[b].top + placed[b].height) band = b;
        if (band == rows.size()) continue;
        std::size_t column = spans.size();
        for (std::size_t c = 0; c < spans.size(); ++c)
            if (item.box.left() >= spans[c].first - 1 && item.box.left() < spans[c].second) column = c;
        ASSERT_LT(column, spans.size()) << item.text.toStdString() << " starts in a gap";
        EXPECT_LE(item.box.right(), spans[column].second + 1)
            << item.text.toStdString() << " passes the right edge of column " << column;
        drawn[band][column].push_back(item.text);
    }
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < spans.size(); ++c) {
            SCOPED_TRACE(rows[r][c]);
            const QStringList words = QString::fromStdString(rows[r][c]).split(' ', Qt::SkipEmptyParts);
            // The lines put together give back the text.
            QStringList got;
            for (const QString& line : drawn[r][c]) got += line.split(' ', Qt::SkipEmptyParts);
            QString joined;
            for (const QString& line : drawn[r][c]) joined += line;
            joined.remove(' ');
            EXPECT_EQ(joined, QString::fromStdString(rows[r][c]).remove(' '));
            // Every piece on a line is a whole word, but the pieces of a word too wide for the column.
            for (const QString& piece : got)
                EXPECT_TRUE(words.contains(piece) || QString::fromStdString(wideWord).contains(piece))
                    << piece.toStdString() << " is a broken word";
        }
    // The long label and message take more than one line, the address and the wide word's column too.
    EXPECT_GT(drawn[1][1].size(), 1u);
    EXPECT_GT(drawn[1][4].size(), 1u);
    EXPECT_GT(drawn[2][0].size(), 1u);
    EXPECT_EQ(drawn[0][0], std::vector<QString>{"01000001"});
}

// A heading too wide for its cell wraps between its words; it prints cut only where a word of it is wider
// than its cell, in the column header and in a heading band alike. A row's text is not a heading.
TEST_F(ReportPagesTest, AHeadingPrintsCutOnlyWhereAWordOfItIsWiderThanItsCell) {
    ReportDocument d;
    d.orientation = Orientation::Landscape;
    d.columns = {{"Device Type", 6}, {"CARDHOLDERS", 3}, {"Logical\nAddress", 20}, {"Label", 0}};
    d.Add(BandKind::Heading, {{"Port Options", 45, true}, {"TRANSLATION", 3, true}});
    d.Add(BandKind::Detail, {{"Lobby", 45}, {"UNBROKENWORDOFAROW", 3}});
    EXPECT_EQ(TReportPages(d).CutHeadings(), (std::vector<std::string>{"CARDHOLDERS", "TRANSLATION"}));
    d.columns[1].width = 30;
    d.bands[0].cells[1].width = 30;
    EXPECT_EQ(TReportPages(d).CutHeadings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qor::reports::test

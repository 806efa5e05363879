// The report document laid out on Letter pages: one layout, made in units of 1/1200 inch and measured with
// fonts sized in those units, so that the preview, the printer and the PDF show the same bands on the same
// pages whatever their resolution. Pages are laid out as they are asked for, so the first page of a large
// report shows without measuring the rest.
#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reports/ReportDocument.h"

class QPainter;

namespace qor::reports {

// The width of a text in the report's body font, in layout units (what the correlation report's output
// lines are split by).
int ReportTextWidth(std::string_view text);
// The room for text in a cell of `share` hundredths of the printable width of a page.
int ReportCellWidth(Orientation orientation, int share);

class TReportPages {
  public:
    static constexpr int kUnitsPerInch = 1200;

    // The document must outlive the pages.
    explicit TReportPages(const ReportDocument& document);
    ~TReportPages();
    TReportPages(const TReportPages&) = delete;
    TReportPages& operator=(const TReportPages&) = delete;

    // The paper in inches (Letter, in the report's orientation).
    QSizeF PaperInches() const;
    // Lays out pages until page `number` (from 1) is known; false when the report has fewer pages.
    bool Reach(int number);
    // Lays out one more page; false when every page was laid out already.
    bool LayOutOne();
    int PagesKnown() const { return static_cast<int>(pages_.size()); }
    bool Complete() const;
    // Lays out every page and answers their number.
    int PageCount();

    // Paints page `number` (laid out already, see Reach) with `painter`, the whole sheet of paper filling
    // `sheet` in the painter's coordinates.
    void Paint(QPainter& painter, int number, const QRectF& sheet);

    // Where page `number`'s bands stand, in layout units from the paper's top: a band's top and the part
    // of its height drawn on this page (the running heading's bands first).
    struct Placed {
        std::size_t band = 0;
        int top = 0;
        int height = 0;
    };
    std::vector<Placed> PlacedBands(int number);
    // The top of the page footer, which no band passes.
    int BodyBottom() const;

    // The headings that cannot print whole, of the columns and of the heading bands: each wraps between
    // its words, and one with a word wider than its cell would be broken inside the word.
    std::vector<std::string> CutHeadings() const;

  private:
    struct Geometry;
    int BandHeight(std::size_t band);
    int BandStep(const Band& band) const;
    int BodyTop(int number) const;
    void PaintBand(QPainter& p, std::size_t band, double top, int offset, int visible, int spanHeight);

    const ReportDocument& document_;
    std::unique_ptr<Geometry> g_;
    std::vector<int> heights_;   // -1: not measured yet
    std::vector<char> oneLine_;  // every text of the band fits on one line of its cell
    std::unique_ptr<ReportPaginator> paginator_;
    std::vector<ReportPage> pages_;
};

}  // namespace qor::reports

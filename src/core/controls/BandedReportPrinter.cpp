// Drawing, previewing and saving banded reports.
#include "core/controls/BandedReportPrinter.h"

#include <QAction>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <algorithm>

#include "core/controls/PrintJob.h"
#include "core/forms/QtText.h"
#include "core/forms/WindowHabits.h"

namespace qor::core {

namespace {

// Inches to device pixels from the paper's corner.
struct Scale {
    // The margin is in inches and is added to positions but not to sizes. At 600 dpi with a margin
    // of 0.5, X(1.0) is 900 while W(1.0) is 600. Fractions of a pixel are cut off.
    double dpiX, dpiY, margin;
    int X(double inches) const { return static_cast<int>((inches + margin) * dpiX); }
    int Y(double inches) const { return static_cast<int>((inches + margin) * dpiY); }
    int W(double inches) const { return static_cast<int>(inches * dpiX); }
    int H(double inches) const { return static_cast<int>(inches * dpiY); }
};

void DrawCells(QPainter& p, const Scale& s, const BandedReport& report, const std::vector<std::string>& cells,
               double top, double height) {
    // Stops at the shorter of the two lists, so a line with fewer cells than columns leaves the
    // rest blank and surplus cells are ignored.
    for (std::size_t c = 0; c < report.columns.size() && c < cells.size(); ++c) {
        const ReportColumn& col = report.columns[c];
        const QRect box(s.X(col.left), s.Y(top), s.W(col.width), s.H(height));
        const int align =
            Qt::AlignVCenter | (col.align == ReportAlign::Right ? Qt::AlignRight : Qt::AlignLeft);
        // The text is shortened using the painter's current font, so callers set the font before
        // calling; otherwise the ellipsis would be worked out for the wrong width.
        p.drawText(box, align, p.fontMetrics().elidedText(Q(cells[c]), Qt::ElideRight, box.width()));
    }
}

// The font of the report's lines; headings and group lines in bold.
QFont ReportFont(bool bold) {
    QFont font("Arial");
    // The size is in points, so the text keeps its physical size at any device resolution,
    // matching boxes given in inches.
    font.setPointSizeF(9);
    font.setBold(bold);
    return font;
}

std::vector<std::string> Headings(const BandedReport& report) {
    std::vector<std::string> h;
    for (const ReportColumn& c : report.columns) h.push_back(c.heading);
    return h;
}

}  // namespace

// Returns the headings that would be shortened when drawn, by measuring them in the same bold font
// that the heading lines use. A heading exactly as wide as its column counts as fitting.
std::vector<std::string> CutHeadings(const BandedReport& report, int dpi) {
    // The single-pixel image is never drawn on; it merely gives the font metrics a device with the
    // wanted resolution.
    QImage page(1, 1, QImage::Format_RGB32);
    // Qt takes the resolution in dots per metre, and the added 0.5 rounds to the nearest: 96 dpi
    // gives 3779.53, hence 3780 instead of 3779.
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    const QFontMetricsF fm(ReportFont(true), &page);
    std::vector<std::string> cut;
    for (const ReportColumn& c : report.columns)
        if (fm.horizontalAdvance(Q(c.heading)) > c.width * dpi) cut.push_back(c.heading);
    return cut;
}

void SetUpReportPrinter(QPrinter& printer) {
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Landscape, QMarginsF()));
    // Full-page mode puts the origin at the paper's corner, which Scale counts on when it adds the
    // report's own margin. It follows the layout call because a newly made layout carries the
    // standard mode.
    printer.setFullPage(true);
}

// Returns the number of pages drawn. A report that yields no pages returns 0 before a painter is
// opened on the printer.
int PaintBandedReport(QPrinter& printer, const BandedReport& report) {
    const ReportBandHeights heights;
    // The same band heights serve the pagination and the drawing below; with different ones the
    // lines would overlap or leave gaps.
    const std::vector<ReportPage> pages = PaginateReport(report, heights);
    if (pages.empty()) return 0;
    PrintJobPainter job(printer);
    QPainter& p = job.Painter();
    const Scale s{static_cast<double>(printer.logicalDpiX()), static_cast<double>(printer.logicalDpiY()),
                  report.marginInches};
    const double width = kLetterLandscapeWidth - 2 * report.marginInches;
    const QFont body = ReportFont(false);
    const QFont bold = ReportFont(true);
    QFont title = bold;
    title.setPointSizeF(report.titlePoints);
    const std::vector<std::string> headings = Headings(report);
    // Measured from the top margin, like the other positions. Letter landscape is 8.5 inches high,
    // so with margins of 0.5 the footer ends at 7.5, which Y turns into 8.0 from the paper's edge.
    const double footerTop = kLetterLandscapeHeight - 2 * report.marginInches - heights.footer;

    for (const ReportPage& page : pages) {
        // The job already starts on a blank page, so a page break comes before the later pages and
        // none follows the last.
        if (page.number > 1) printer.newPage();
        if (page.titleBand) {
            p.setFont(title);
            p.drawText(QRect(s.X(0), s.Y(0), s.W(width), s.H(0.45)), Qt::AlignCenter, Q(report.title));
            p.setFont(body);
            p.drawText(QRect(s.X(0), s.Y(0.5), s.W(width / 2), s.H(0.3)), Qt::AlignLeft | Qt::AlignVCenter,
                       Q("Date:  " + report.dateText));
            p.drawText(QRect(s.X(width / 2), s.Y(0.5), s.W(width / 2), s.H(0.3)),
                       Qt::AlignRight | Qt::AlignVCenter, Q("Time:  " + report.timeText));
            // Draws the headings directly beneath the title band; elsewhere they arrive as lines
            // of their own kind, placed by the pagination.
            if (report.headingsInTitle) {
                p.setFont(bold);
                DrawCells(p, s, report, headings, heights.title, heights.headings);
            }
        }
        for (const ReportPlacedLine& placed : page.lines) {
            // The placed line holds an index into the report's lines, so the pages are valid just
            // for the report they were made from, with its lines unchanged.
            const ReportLine& line = report.lines[placed.line];
            const double top = placed.top;
            double height = heights.detail;
            if (line.kind == ReportLineKind::Group) height = heights.group;
            if (line.kind == ReportLineKind::Headings) height = heights.headings;
            // The shading goes down before the text, which it would otherwise cover.
            if (line.shaded)
                p.fillRect(QRect(s.X(0), s.Y(top), s.W(width), s.H(height)), QColor(0xC0, 0xC0, 0xC0));
            switch (line.kind) {
                case ReportLineKind::Group:
                    p.setFont(bold);
                    // Each level indents by a quarter inch and narrows the box by as much, so the
                    // right edge stays at the margin: level 2 starts at 0.5. The first cell alone
                    // is printed, and a group line without cells stays blank.
                    p.drawText(
                        QRect(s.X(0.25 * line.level), s.Y(top), s.W(width - 0.25 * line.level), s.H(height)),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        line.cells.empty() ? QString() : Q(line.cells.front()));
                    break;
                case ReportLineKind::Headings:
                    p.setFont(bold);
                    // The texts come from the columns, not from the line's own cells.
                    DrawCells(p, s, report, headings, top, height);
                    break;
                case ReportLineKind::Detail:
                    p.setFont(body);
                    DrawCells(p, s, report, line.cells, top, height);
                    break;
            }
        }
        if (report.pageNumbers) {
            p.setFont(body);
            p.drawText(QRect(s.X(0), s.Y(footerTop), s.W(width), s.H(heights.footer)),
                       Qt::AlignRight | Qt::AlignVCenter, Q("PAGE:  " + std::to_string(page.number)));
        }
    }
    return static_cast<int>(pages.size());
}

void PrintBandedReportToPdf(const std::filesystem::path& file, const BandedReport& report) {
    PrintToPdfFile(file, [&](QPrinter& printer) {
        // The page setup has to be applied before painting, because the drawing assumes landscape
        // Letter measured from the paper's corner.
        SetUpReportPrinter(printer);
        PaintBandedReport(printer, report);
    });
}

TReportPreview::TReportPreview(const BandedReport& report, QPrinter& printer, QWidget* parent)
    : QPrintPreviewDialog(&printer, parent), report_(report) {
    setObjectName("TReportPreview");
    setWindowTitle(Q(report.title));
    // The preview asks for its pages after the constructor has returned, so the handler paints
    // from the member and not from the parameter.
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) { PaintBandedReport(*p, report_); });
    // The button joins the tool bar that Qt's preview dialog builds for itself; if none is found,
    // the preview works without it.
    if (auto* bar = findChild<QToolBar*>()) {
        QAction* save = bar->addAction("Save as PDF...");
        save->setObjectName("SaveAsPdf");
        connect(save, &QAction::triggered, this, [this] { SaveAsPdf(); });
    }
    // The page opens as wide as the window, its text at a readable size, in a window as large as the
    // screen leaves room for: a landscape page fitted whole into a small window is unreadable.
    // Through the preview's own "Fit width" button, which stays pressed as the preview's tool bar shows.
    if (auto* fitWidth = findChild<QAction*>("fitWidthAction"))
        fitWidth->trigger();
    else if (auto* pages = findChild<QPrintPreviewWidget*>())
        pages->fitToWidth();
    const QSize room = ScreenRoom(*this);
    // A screen area of 1920 by 1040 gives a window of 1200 by 980; one 1100 wide gives a width of
    // 1060.
    resize(std::min(room.width() - 40, 1200), room.height() - 60);
}

// Returns false when no file name was chosen, in which case nothing is written. Otherwise the
// report is painted afresh into the file, independent of the preview's printer and zoom.
bool TReportPreview::SaveAsPdf() {
    ui::FileDialog dialog;
    dialog.caption = "Save as PDF";
    dialog.fileName = "report.pdf";
    dialog.filter = "PDF files (*.pdf)|*.pdf";
    dialog.defaultExt = "pdf";
    dialog.overwritePrompt = true;
    const auto file = ui::Prompt().SaveFileName(dialog);
    if (!file) return false;
    PrintBandedReportToPdf(*file, report_);
    return true;
}

void PreviewBandedReport(const BandedReport& report, QWidget* parent) {
    // Declared before the preview, which keeps a pointer to it, so that the printer is destroyed
    // last.
    QPrinter printer(QPrinter::HighResolution);
    SetUpReportPrinter(printer);
    TReportPreview preview(report, printer, parent);
    ui::Prompt().RunModal(preview);
}

}  // namespace qor::core

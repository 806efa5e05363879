// Painting, preview, printing and saving of report documents.
#include "reports/forms/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <stdexcept>

#include "core/controls/PrintJob.h"
#include "core/forms/QtText.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"
#include "reports/Barcode.h"

namespace qor::reports {

namespace {

using core::Q;

struct PageGeometry {
    QRectF page;  // the printable area in device pixels
    QFont title, header, small, body, bold, language;
    double lineGap = 0;
};

PageGeometry Geometry(const ReportDocument& d, QPaintDevice& device, const QRectF& page) {
    PageGeometry g;
    g.page = page;
    g.title = QFont("Sans Serif", 14, QFont::Bold);
    g.header = QFont("Sans Serif", 9);
    g.small = QFont("Sans Serif", 7);
    g.body = QFont("Sans Serif", 8);
    g.bold = g.body;
    g.bold.setBold(true);
    g.language = g.body;
    if (!d.languageFontName.empty())
        g.language = QFont(Q(d.languageFontName), d.languageFontSize > 0 ? d.languageFontSize : 8);
    g.lineGap = QFontMetricsF(g.body, &device).height() * 0.25;
    return g;
}

// The cell rectangles of a line of cells across the width.
std::vector<QRectF> CellRects(const std::vector<Cell>& cells, double left, double width, double top,
                              double height) {
    int fixed = 0, open = 0;
    for (const auto& c : cells) (c.width > 0 ? fixed += c.width : ++open);
    const double rest = std::max(0, 100 - fixed);
    std::vector<QRectF> rects;
    double x = left;
    for (const auto& c : cells) {
        const double share = c.width > 0 ? c.width : (open ? rest / open : 0);
        const double w = width * share / 100.0;
        rects.emplace_back(x, top, std::max(1.0, w - 4), height);
        x += w;
    }
    return rects;
}

const QFont& FontOf(const Cell& cell, const PageGeometry& g, bool strong) {
    if (cell.languageFont) return g.language;
    return strong || cell.bold ? g.bold : g.body;
}

double CellsHeight(const std::vector<Cell>& cells, const PageGeometry& g, QPaintDevice* device, bool strong,
                   double indent = 0) {
    double h = QFontMetricsF(g.body, device).height();
    const auto rects = CellRects(cells, 0, g.page.width() - indent, 0, 1e6);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QFontMetricsF m(FontOf(cells[i], g, strong), device);
        h = std::max(h, m.boundingRect(rects[i], Qt::TextWordWrap, Q(cells[i].text)).height());
    }
    return h;
}

// The digits as an Interleaved 2 of 5 symbol filling the cell's height, with quiet zones of ten narrow
// modules; digits that cannot be encoded print as text.
bool DrawBarcode(QPainter& p, const QRectF& rect, const std::string& digits) {
    std::vector<int> widths;
    try {
        widths = Interleaved25Widths(digits);
    } catch (const std::invalid_argument&) {
        return false;
    }
    int modules = 20;
    for (int w : widths) modules += w;
    const double module = rect.width() * 0.95 / modules;
    double x = rect.left() + module * 10;
    const QRectF bars(x, rect.top() + rect.height() * 0.1, 0, rect.height() * 0.8);
    bool bar = true;
    for (int w : widths) {
        if (bar) p.fillRect(QRectF(x, bars.top(), module * w, bars.height()), Qt::black);
        x += module * w;
        bar = !bar;
    }
    return true;
}

void DrawCells(QPainter& p, const std::vector<Cell>& cells, const PageGeometry& g, double top, double height,
               bool strong, double indent = 0) {
    const auto rects = CellRects(cells, g.page.left() + indent, g.page.width() - indent, top, height);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].box) {
            p.drawRect(rects[i].adjusted(g.lineGap, g.lineGap / 2, -g.lineGap, -g.lineGap / 2));
            continue;
        }
        if (cells[i].barcode && DrawBarcode(p, rects[i], cells[i].text)) continue;
        p.setFont(FontOf(cells[i], g, strong));
        p.drawText(rects[i], Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, Q(cells[i].text));
    }
}

// The silver box of a side caption, its characters one under the other, each in an equal share of the
// box's height.
void DrawSideBox(QPainter& p, const QRectF& box, const std::string& text, const PageGeometry& g,
                 QPaintDevice* device) {
    p.fillRect(box, QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(box);
    if (text.empty()) return;
    const double share = box.height() / static_cast<double>(text.size());
    QFont font = g.bold;
    const double body = QFontMetricsF(g.bold, device).height();
    if (share < body) font.setPixelSize(std::max(1, static_cast<int>(share * 0.9)));
    p.setFont(font);
    for (std::size_t k = 0; k < text.size(); ++k)
        p.drawText(QRectF(box.left(), box.top() + share * static_cast<double>(k), box.width(), share),
                   Qt::AlignCenter, Q(text.substr(k, 1)));
}

// Paints the pages onto `device` with `p`, the printable area `page` in device pixels; `newPage` turns to
// the next sheet.
void PaintPages(const ReportDocument& d, QPainter& p, QPaintDevice& paintDevice, const QRectF& page,
                const std::function<void()>& newPage) {
    const PageGeometry g = Geometry(d, paintDevice, page);
    QPaintDevice* device = &paintDevice;
    // A height the report fixes is in its units: 1/100 inch, as the band editor measured.
    const double resolution = paintDevice.logicalDpiY();
    const double unit = resolution / 100.0;

    const double titleHeight = QFontMetricsF(g.title, device).height();
    const double headerLine = QFontMetricsF(g.header, device).height();
    double headerHeight = titleHeight + headerLine + g.lineGap * 2;
    const double columnsHeight =
        d.columns.empty() ? 0 : CellsHeight(d.columns, g, device, true) + g.lineGap * 2;
    const double footerHeight = headerLine + g.lineGap * 2;
    const double capacity = g.page.height() - headerHeight - columnsHeight - footerHeight;

    // The bands a side box spans give it a strip at their left.
    const double strip = QFontMetricsF(g.bold, device).height() * 1.6;
    std::vector<double> indents(d.bands.size(), 0);
    for (std::size_t i = 0; i < d.bands.size(); ++i) {
        const Band& b = d.bands[i];
        if (b.sideBox.empty()) continue;
        const std::size_t last =
            std::min(d.bands.size(), i + static_cast<std::size_t>(std::max(1, b.sideBoxBands)));
        for (std::size_t j = i; j < last; ++j) indents[j] = strip + g.lineGap;
    }
    std::vector<double> heights;
    heights.reserve(d.bands.size());
    for (std::size_t i = 0; i < d.bands.size(); ++i) {
        const Band& b = d.bands[i];
        double h =
            b.kind == BandKind::Separator
                ? g.lineGap * 2
                : CellsHeight(b.cells, g, device,
                              b.kind == BandKind::Heading || b.kind == BandKind::GroupHeader, indents[i]);
        if (b.height > 0) h = std::max(h, b.height * unit * 0.5);
        // A barcode or a label box wants room for a scanner and a sticker.
        if (std::any_of(b.cells.begin(), b.cells.end(), [](const Cell& c) { return c.barcode || c.box; }))
            h = std::max(h, resolution * 0.45);
        heights.push_back(h + g.lineGap);
    }
    // Heights in whole pixels keep the pagination exact.
    const auto pages = Paginate(
        d,
        [&](const Band& b) {
            return static_cast<int>(heights[static_cast<std::size_t>(&b - d.bands.data())]);
        },
        std::max(1, static_cast<int>(capacity)));

    int number = 0;
    for (const auto& [first, end] : pages) {
        if (number > 0) newPage();
        ++number;
        const double left = g.page.left(), width = g.page.width();
        double y = g.page.top();
        p.setFont(g.title);
        p.drawText(QRectF(left, y, width, titleHeight), Qt::AlignHCenter | Qt::AlignTop, Q(d.title));
        p.setFont(g.header);
        p.drawText(QRectF(left, y, width, headerLine), Qt::AlignRight | Qt::AlignTop, Q(d.printedAt));
        y += titleHeight + g.lineGap;
        p.drawText(QRectF(left, y, width * 0.7, headerLine), Qt::AlignLeft | Qt::AlignTop,
                   Q(PageHeaderLabel(d, first)));
        p.setFont(g.small);
        p.drawText(QRectF(left + width * 0.7, y, width * 0.3, headerLine), Qt::AlignRight | Qt::AlignTop,
                   Q(d.versionLabel));
        y = g.page.top() + headerHeight;
        if (!d.columns.empty()) {
            DrawCells(p, d.columns, g, y, columnsHeight, true);
            y += columnsHeight;
            p.drawLine(QPointF(left, y - g.lineGap), QPointF(left + width, y - g.lineGap));
        }
        for (std::size_t i = first; i < end; ++i) {
            const Band& b = d.bands[i];
            if (b.shaded) p.fillRect(QRectF(left, y, width, heights[i]), QColor(0xE8, 0xE8, 0xE8));
            if (!b.sideBox.empty()) {
                // The box covers the bands it spans on this page.
                const std::size_t last =
                    std::min(end, i + static_cast<std::size_t>(std::max(1, b.sideBoxBands)));
                double spanHeight = 0;
                for (std::size_t j = i; j < last; ++j) spanHeight += heights[j];
                DrawSideBox(p, QRectF(left, y + g.lineGap / 2, strip, spanHeight - g.lineGap), b.sideBox, g,
                            device);
            }
            if (b.kind == BandKind::Separator) {
                p.drawLine(QPointF(left, y + g.lineGap), QPointF(left + width, y + g.lineGap));
            } else {
                DrawCells(p, b.cells, g, y, heights[i],
                          b.kind == BandKind::Heading || b.kind == BandKind::GroupHeader, indents[i]);
                if (b.kind == BandKind::GroupHeader)
                    p.drawLine(QPointF(left + indents[i], y + heights[i] - g.lineGap / 2),
                               QPointF(left + width, y + heights[i] - g.lineGap / 2));
            }
            y += heights[i];
        }
        p.setFont(g.header);
        p.drawText(QRectF(left, g.page.bottom() - headerLine, width, headerLine), Qt::AlignHCenter,
                   Q(PageFooterText(number)));
    }
}

}  // namespace

void PaintReport(const ReportDocument& d, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(d.orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                       : QPageLayout::Portrait);
    printer.setDocName(Q(d.title));
    core::PrintJobPainter job(printer);
    QRectF page = printer.pageRect(QPrinter::DevicePixel);
    page.moveTo(0, 0);
    PaintPages(d, job.Painter(), printer, page, [&printer] { printer.newPage(); });
}

QImage RenderReportPage(const ReportDocument& d, int pageNumber, int dpi) {
    const bool landscape = d.orientation == Orientation::Landscape;
    const QSizeF inches = landscape ? QSizeF(11, 8.5) : QSizeF(8.5, 11);
    QImage image(static_cast<int>(inches.width() * dpi), static_cast<int>(inches.height() * dpi),
                 QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    // The printable area of a quarter-inch margin all round.
    const double margin = dpi * 0.25;
    const QRectF page(margin, margin, image.width() - 2 * margin, image.height() - 2 * margin);
    // Every page is painted; the wanted one is kept.
    QImage sheet = image;
    int current = 1;
    {
        QPainter painter(&sheet);
        const auto turn = [&] {
            painter.end();
            if (current == pageNumber) image = sheet.copy();
            ++current;
            sheet.fill(Qt::white);
            painter.begin(&sheet);
        };
        PaintPages(d, painter, sheet, page, turn);
    }
    if (current == pageNumber) image = sheet;
    return current >= pageNumber ? image : QImage();
}

void SaveReport(const ReportDocument& d, const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (helper::EndsWithNoCase(name, ".txt"))
        WriteExport(d, ExportFormat::Text, file);
    else if (helper::EndsWithNoCase(name, ".csv"))
        WriteExport(d, ExportFormat::Csv, file);
    else if (helper::EndsWithNoCase(name, ".htm") || helper::EndsWithNoCase(name, ".html"))
        WriteExport(d, ExportFormat::Html, file);
    else
        core::PrintToPdfFile(file, [&d](QPrinter& printer) { PaintReport(d, printer); });
}

void PrintReport(const ReportDocument& d) {
    std::string name = d.title;
    std::replace(name.begin(), name.end(), ' ', '_');
    core::PrintOnDefaultPrinter(name + ".pdf", [&d](QPrinter& printer) { PaintReport(d, printer); });
}

TReportPreview::TReportPreview(ReportDocument document, QWidget* parent)
    : QPrintPreviewDialog(parent), document_(std::move(document)) {
    setObjectName("TQRPreview");
    setWindowTitle(Q(document_.title));
    // Only the system menu and the maximise box: a minimised preview would hide behind its criteria.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    printer()->setPageSize(QPageSize(QPageSize::Letter));
    printer()->setPageOrientation(document_.orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                                  : QPageLayout::Portrait);
    connect(this, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) { PaintReport(document_, *p); });
    print_ = new QAction(style()->standardIcon(QStyle::SP_DialogApplyButton), "Print", this);
    print_->setObjectName("actPrint");
    save_ = new QAction(style()->standardIcon(QStyle::SP_DialogSaveButton), "Save...", this);
    save_->setObjectName("actSave");
    connect(print_, &QAction::triggered, this, [this] {
        try {
            PrintReport(document_);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    connect(save_, &QAction::triggered, this, [this] { SaveAs(); });
    if (auto* bar = findChild<QToolBar*>()) {
        // The preview's own print and page setup would bypass the program's printer choice.
        for (QAction* a : bar->actions()) {
            const QString text = a->text().remove('&');
            if (text == "Print" || text == "Page setup" || text == "Page Setup") a->setVisible(false);
        }
        bar->addSeparator();
        bar->addAction(print_);
        bar->addAction(save_);
    }
}

void TReportPreview::SaveAs() {
    ui::FileDialog dialog;
    dialog.caption = "Save Report";
    dialog.filter =
        "PDF files (*.pdf)|*.pdf|Text files (*.txt)|*.txt|CSV files (*.csv)|*.csv|HTML files (*.htm)|*.htm";
    dialog.defaultExt = "pdf";
    dialog.overwritePrompt = true;
    const auto file = ui::Prompt().SaveFileName(dialog);
    if (!file) return;
    try {
        SaveReport(document_, *file);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg("The report could not be saved: " + std::string(e.what()), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
}

void PreviewReport(ReportDocument document) {
    if (!document.Prints()) {
        log::Info("Report \"" + document.title + "\" has nothing to print.");
        return;
    }
    ui::IMdiHost* host = ui::MdiHost();
    TReportPreview preview(std::move(document), host ? host->Window() : nullptr);
    ui::Prompt().RunModal(preview);
}

}  // namespace qor::reports

// Printing of the outline control: the sheets laid out by LayOutOutlinePrint drawn on a printer.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <filesystem>
#include <stdexcept>

#include "core/OutlinePrintLayout.h"
#include "core/controls/OutlineBitmaps.h"
#include "core/controls/PrintJob.h"
#include "core/controls/QorOutline.h"

namespace qor::core {

namespace {

// Shows the wait cursor for as long as the object lives, also when printing throws. Qt stacks
// override cursors, so each set needs exactly one restore; a copy would restore twice.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The picture as printed: olive made white.
QImage WhitenedPicture(const QImage& source) {
    QImage img = source.convertToFormat(QImage::Format_RGB32);
    // The alpha byte is masked off here and in the comparison, so only the colour decides.
    const QRgb olive = kOutlineTransparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == olive) img.setPixel(x, y, qRgb(255, 255, 255));
    return img;
}

}  // namespace

// Prints the whole tree as one job. The page, the resolution and the text widths are given to
// LayOutOutlinePrint in the printer's own units, so the positions it returns are drawn without
// scaling.
void TQorOutline::QorPrint(QPrinter& printer) {
    WaitCursor wait;
    const bool large = size_ == OutlineSize::osLarge;
    QFont font("Arial", large ? 10 : 8, QFont::Bold);
    PrintJobPainter job(printer);
    QPainter& painter = job.Painter();

    painter.setFont(font);
    // Measured for the printer, not the screen, so that the widths used by the layout match the
    // text as printed.
    const QFontMetrics fm(font, &printer);
    OutlinePrintMetrics m;
    m.pageWidth = printer.width();
    m.pageHeight = printer.height();
    m.dpiX = printer.logicalDpiX();
    m.dpiY = printer.logicalDpiY();
    m.size = size_;
    m.textWidth = [&fm](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); };
    m.pictureAspect = [this](int index) {
        const QImage& img = pictures_[static_cast<std::size_t>(index)];
        // Height over width, 1.0 for a 32 x 32 picture; a missing picture also counts as square,
        // which avoids a division by zero.
        return img.isNull() || img.width() == 0 ? 1.0 : static_cast<double>(img.height()) / img.width();
    };
    const OutlinePrintLayout layout = LayOutOutlinePrint(tree_, m);

    bool first = true;
    for (const PrintedSheet& sheet : layout.sheets) {
        // The job opens with its first page ready, so a new one is started only before the second
        // and later sheets, and no blank page is left at the end.
        if (!first && !printer.newPage()) throw std::runtime_error("The printer could not start a new page");
        first = false;
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const PrintedPicture& pic : sheet.pictures) {
            const GridRect& b = pic.box;
            const QImage& source = pictures_[static_cast<std::size_t>(pic.index)];
            if (!source.isNull())
                painter.drawImage(QRect(b.left, b.top, b.Width(), b.Height()), WhitenedPicture(source));
        }
        for (const PrintedLine& line : sheet.lines) {
            QPen pen(Qt::black, line.penWidth);
            // Qt's default square cap would carry each line half a pen width past its end points.
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            QPolygon poly;
            for (const GridPoint& pt : line.points) poly << QPoint(pt.x, pt.y);
            painter.drawPolyline(poly);
        }
        // The pen of the last line is still set, so the text gets its own. The layout gives the
        // top of each text while drawText takes the baseline, hence the ascent: a top of 100 with
        // an ascent of 30 is drawn at 130.
        painter.setPen(Qt::black);
        for (const PrintedText& t : sheet.texts)
            painter.drawText(QPoint(t.x, t.y + fm.ascent()), QString::fromStdString(t.text));
        painter.drawText(QPoint(sheet.label.x, sheet.label.y + fm.ascent()),
                         QString::fromStdString(sheet.label.text));
    }
}

void TQorOutline::QorPrintToPdf(const std::filesystem::path& file) {
    PrintToPdfFile(file, [this](QPrinter& printer) { QorPrint(printer); });
}

void TQorOutline::QorPrint() {
    // The name is only a proposal, used when there is no default printer and a PDF file is asked
    // for.
    PrintOnDefaultPrinter("wiring.pdf", [this](QPrinter& printer) { QorPrint(printer); });
}

void TQorOutline::QorPrintPreview() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The preview asks for its pages through this signal, possibly more than once, and each
    // request lays out and draws the whole job again on the dialog's printer.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { QorPrint(*p); });
    preview.exec();
}

}  // namespace qor::core

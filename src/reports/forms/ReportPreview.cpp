// The preview window, printing and saving of report documents.
#include "reports/forms/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/controls/PrintJob.h"
#include "core/forms/QtText.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"
#include "reports/forms/ReportPages.h"

namespace qor::reports {

namespace {

using core::Q;

// How long one turn of laying out while the preview waits may keep the window from the user.
constexpr int kLayoutTurnMs = 20;

}  // namespace

void PaintReport(const ReportDocument& d, QPrinter& printer) {
    printer.setFullPage(true);
    printer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter),
                    d.orientation == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                    QMarginsF()));
    printer.setDocName(Q(d.title));
    TReportPages pages(d);
    core::PrintJobPainter job(printer);
    QRectF sheet = printer.paperRect(QPrinter::DevicePixel);
    sheet.moveTo(0, 0);
    // Page by page: a page is laid out, painted and handed to the printer before the next is measured.
    for (int number = 1; pages.Reach(number); ++number) {
        if (number > 1) printer.newPage();
        pages.Paint(job.Painter(), number, sheet);
    }
}

QImage RenderReportPage(const ReportDocument& d, int pageNumber, int dpi) {
    TReportPages pages(d);
    if (!pages.Reach(pageNumber)) return QImage();
    const QSizeF inches = pages.PaperInches();
    QImage image(static_cast<int>(inches.width() * dpi), static_cast<int>(inches.height() * dpi),
                 QImage::Format_RGB32);
    const int dotsPerMeter = static_cast<int>(dpi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    pages.Paint(painter, pageNumber, QRectF(0, 0, image.width(), image.height()));
    return image;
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
    : QDialog(parent), document_(std::move(document)), pages_(std::make_unique<TReportPages>(document_)) {
    setObjectName("TQRPreview");
    setWindowTitle(Q(document_.title));
    // Only the system menu and the maximise box: a minimised preview would hide behind its criteria.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QToolBar(this);
    layout->addWidget(bar);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    // Always there, so drawing the page to the viewport's width never changes the width it is drawn for.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new QLabel(scroll_);
    view_->setAlignment(Qt::AlignCenter);
    scroll_->setWidget(view_);
    layout->addWidget(scroll_);

    const auto action = [&](QStyle::StandardPixmap icon, const char* text, const char* name,
                            const QKeySequence& key, auto slot) {
        auto* a = new QAction(style()->standardIcon(icon), text, this);
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        bar->addAction(a);
        return a;
    };
    action(QStyle::SP_MediaSkipBackward, "First Page", "actFirst", QKeySequence(Qt::CTRL | Qt::Key_Home),
           [this] { ShowPage(1); });
    action(QStyle::SP_MediaSeekBackward, "Previous Page", "actPrior", QKeySequence(Qt::Key_PageUp),
           [this] { ShowPage(page_ - 1); });
    action(QStyle::SP_MediaSeekForward, "Next Page", "actNext", QKeySequence(Qt::Key_PageDown),
           [this] { ShowPage(page_ + 1); });
    action(QStyle::SP_MediaSkipForward, "Last Page", "actLast", QKeySequence(Qt::CTRL | Qt::Key_End), [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const int last = pages_->PageCount();
        QApplication::restoreOverrideCursor();
        ShowPage(last);
    });
    bar->addSeparator();
    action(QStyle::SP_ArrowUp, "Zoom In", "actZoomIn", QKeySequence::ZoomIn, [this] { Zoom(1.25); });
    action(QStyle::SP_ArrowDown, "Zoom Out", "actZoomOut", QKeySequence::ZoomOut, [this] { Zoom(0.8); });
    action(QStyle::SP_TitleBarMaxButton, "Page Width", "actPageWidth", QKeySequence(), [this] {
        zoom_ = 0;
        Render();
    });
    bar->addSeparator();
    print_ = action(QStyle::SP_DialogApplyButton, "Print", "actPrint", QKeySequence::Print, [this] {
        try {
            PrintReport(document_);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
    });
    save_ =
        action(QStyle::SP_DialogSaveButton, "Save...", "actSave", QKeySequence::Save, [this] { SaveAs(); });
    action(QStyle::SP_DialogCloseButton, "Close", "actClose", QKeySequence(), [this] { reject(); });
    bar->addSeparator();
    status_ = new QLabel(bar);
    status_->setObjectName("lblPages");
    bar->addWidget(status_);

    // As tall as the smallest screen leaves room for, frame and desktop panel included.
    resize(900, 680);
    // The page is drawn for the room the laid-out window gives it, and again whenever that room changes:
    // the window's own resize comes before its scroll area has passed the new size on to the viewport.
    layout->activate();
    scroll_->viewport()->installEventFilter(this);
    // The first page now; the others while the window waits for the user, from the moment the first page
    // is on the screen: a turn of laying out before it would only keep the user waiting for it.
    pages_->Reach(1);
    Render();
    ShowStatus();
    layout_ = new QTimer(this);
    layout_->setInterval(0);
    connect(layout_, &QTimer::timeout, this, [this] { LayOutWhileIdle(); });
    view_->installEventFilter(this);
}

TReportPreview::~TReportPreview() = default;

int TReportPreview::PagesKnown() const { return pages_->PagesKnown(); }

bool TReportPreview::LayoutComplete() const { return pages_->Complete(); }

void TReportPreview::ShowPage(int number) {
    number = std::max(1, number);
    if (!pages_->Reach(number)) number = std::max(1, pages_->PagesKnown());
    if (number == page_ && !image_.isNull()) return;
    page_ = number;
    Render();
    ShowStatus();
    scroll_->verticalScrollBar()->setValue(0);
}

void TReportPreview::LayOutWhileIdle() {
    QElapsedTimer turn;
    turn.start();
    while (turn.elapsed() < kLayoutTurnMs && pages_->LayOutOne()) {
    }
    if (pages_->Complete()) layout_->stop();
    ShowStatus();
}

void TReportPreview::ShowStatus() {
    const QString count = QLocale().toString(pages_->PagesKnown());
    status_->setText(pages_->Complete() ? QString("  Page %1 of %2").arg(page_).arg(count)
                                        : QString("  Page %1 of %2 so far").arg(page_).arg(count));
}

void TReportPreview::Zoom(double factor) {
    const QSizeF inches = pages_->PaperInches();
    const double current = image_.isNull() ? 1.0 : image_.width() / (inches.width() * logicalDpiX());
    zoom_ = std::clamp(current * factor, 0.25, 4.0);
    Render();
}

void TReportPreview::Render() {
    const QSizeF inches = pages_->PaperInches();
    double zoom = zoom_;
    if (zoom <= 0) {
        renderedRoom_ = PageRoom();
        zoom = std::max(300, renderedRoom_ - 24) / (inches.width() * logicalDpiX());
    }
    const double dpi = logicalDpiX() * zoom;
    QImage image(std::max(1, static_cast<int>(inches.width() * dpi)),
                 std::max(1, static_cast<int>(inches.height() * dpi)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        pages_->Paint(painter, page_, QRectF(0, 0, image.width(), image.height()));
    }
    image_ = std::move(image);
    view_->setPixmap(QPixmap::fromImage(image_));
}

int TReportPreview::PageRoom() const {
    // Before the scroll area has taken its size the viewport's own width is stale; what the laid-out
    // scroll area leaves inside its frame and the vertical scroll bar is what the viewport will get.
    if (scroll_->testAttribute(Qt::WA_PendingResizeEvent) ||
        !scroll_->viewport()->testAttribute(Qt::WA_Resized))
        return scroll_->contentsRect().width() - scroll_->verticalScrollBar()->sizeHint().width();
    return scroll_->viewport()->width();
}

bool TReportPreview::eventFilter(QObject* watched, QEvent* event) {
    // The page is painted while this event is handled; the first turn comes after it.
    if (watched == view_ && event->type() == QEvent::Paint) {
        view_->removeEventFilter(this);
        if (!pages_->Complete()) layout_->start();
    }
    // The page keeps to the viewport's width until the user zooms.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && zoom_ <= 0 &&
        PageRoom() != renderedRoom_)
        Render();
    return QDialog::eventFilter(watched, event);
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

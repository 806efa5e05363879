/*
 * Captures a control as an image and prints it on one page. Each print route, be it the default
 * printer, a PDF file or the preview, ends in PrintPanel with a printer, which takes a fresh
 * capture through GetControlBitmap and sizes it with PrintedBitmapSize from the shared settings.
 */
#include "core/controls/PrintControl.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <stdexcept>

#include "core/controls/PrintJob.h"

namespace qor::core {

namespace {

int ScreenDpi() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? static_cast<int>(s->logicalDotsPerInchX()) : 96;
}

}  // namespace

// Starts from the primary screen's resolution, then walks up the owners to the nearest window and
// takes that one's instead. An owner chain without a window keeps the first value.
TPrintControl::TPrintControl(QObject* owner) : QObject(owner), settings_(ScreenDpi()) {
    for (QObject* o = owner; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) {
            settings_.SetScreenPixelsPerInch(w->logicalDpiX());
            break;
        }
    }
}

QImage TPrintControl::GetControlBitmap(QWidget* control) const {
    if (!control) throw std::invalid_argument("No control to capture");
    QWidget* source = control;
    QSize size = control->size();
    if (auto* area = qobject_cast<QScrollArea*>(control); area && area->widget()) {
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
        // The inner widget is captured at its full size, so the parts outside the visible area are
        // included.
        source = area->widget();
        size = source->size();
    }
    QImage image(size, QImage::Format_RGB32);
    // An empty control gives a null image, on which nothing could be painted.
    if (image.isNull()) throw std::runtime_error("The capture of the control could not be made");
    const QWidget* form = control->window();
    // The render below draws without the window background flag, so the form's colour has to be
    // there first.
    image.fill(form->palette().color(form->backgroundRole()));
    QPainter painter(&image);
    source->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void TPrintControl::PrintPanel(QWidget* control, QPrinter& printer) const {
    // Captured before the job begins, so a failed capture starts no print job.
    const QImage image = GetControlBitmap(control);
    PrintJobPainter job(printer);
    QPainter& painter = job.Painter();
    const PrintSize s =
        PrintedBitmapSize(settings_.Scale, image.width(), image.height(), printer.width(), printer.height(),
                          printer.logicalDpiX(), printer.logicalDpiY(), settings_.PixelsPerInch());
    painter.drawImage(QRect(0, 0, s.width, s.height), image);
}

void TPrintControl::PrintPanelPreview(QWidget* control) const {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, control ? control->window() : nullptr);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this, control](QPrinter* p) { PrintPanel(control, *p); });
    preview.exec();
}

void TPrintControl::PrintPanelToPdf(QWidget* control, const std::filesystem::path& file) const {
    PrintToPdfFile(file, [this, control](QPrinter& printer) { PrintPanel(control, printer); });
}

void TPrintControl::PrintPanel(QWidget* control) const {
    PrintOnDefaultPrinter("panel.pdf", [this, control](QPrinter& printer) { PrintPanel(control, printer); });
}

}  // namespace qor::core

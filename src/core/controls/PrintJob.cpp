/*
 * Chooses where a print goes and runs the caller's drawing function on the printer it sets up.
 * PrintOnDefaultPrinter turns to PrintToPdfFile when no printer is found and the user names a
 * file.
 */
#include "core/controls/PrintJob.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <stdexcept>
#include <system_error>

#include "platform/ui/Prompt.h"

namespace qor::core {

PrintJobPainter::PrintJobPainter(QPrinter& printer) : painter_(std::make_unique<QPainter>()) {
    if (!painter_->begin(&printer)) throw std::runtime_error("The printer could not start the print job");
}

PrintJobPainter::~PrintJobPainter() {
    if (painter_->isActive()) painter_->end();
}

void PrintToPdfFile(const std::filesystem::path& file, const PrintFunction& print) {
    std::filesystem::path temp = file;
    // "plan.pdf" is written as "plan.pdf.part" in the same folder, so the final rename has no
    // other drive to cross.
    temp += ".part";
    try {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(temp.string()));
        print(printer);
    } catch (...) {
        std::error_code ec;
        // The error code form does not throw, so the print's own exception is the one passed on.
        std::filesystem::remove(temp, ec);
        throw;
    }
    // The printer has closed the file when it went out of scope above.
    std::filesystem::rename(temp, file);
}

namespace {
DefaultPrinterSource& PrinterSource() {
    static DefaultPrinterSource source;
    return source;
}
}  // namespace

DefaultPrinterSource SetDefaultPrinterSource(DefaultPrinterSource source) {
    DefaultPrinterSource previous = std::move(PrinterSource());
    PrinterSource() = std::move(source);
    return previous;
}

void PrintOnDefaultPrinter(const std::string& proposedName, const PrintFunction& print) {
    // An empty source tests false, which selects the system's default printer. A null info means
    // there is none.
    const QPrinterInfo info = PrinterSource() ? PrinterSource()() : QPrinterInfo::defaultPrinter();
    if (!info.isNull()) {
        QPrinter printer(info, QPrinter::HighResolution);
        print(printer);
        return;
    }
    ui::FileDialog dialog;
    dialog.caption = "Print to PDF";
    dialog.fileName = proposedName;
    dialog.filter = "PDF files (*.pdf)|*.pdf";
    dialog.defaultExt = "pdf";
    dialog.overwritePrompt = true;
    if (const auto file = ui::Prompt().SaveFileName(dialog)) PrintToPdfFile(*file, print);
}

}  // namespace qor::core

// The report document on paper: painted with QPainter on a printer (a PDF file where no printer is set
// up), previewed in a print preview without a minimise box, and saved as PDF, text, CSV or HTML.
#pragma once

#include <QPrintPreviewDialog>
#include <filesystem>
#include <string>

#include "platform/ui/Prompt.h"
#include "reports/ReportDocument.h"

class QAction;
class QImage;
class QPrinter;

namespace qor::reports {

// Paints every page of the document; the printer gets Letter paper and the report's orientation.
void PaintReport(const ReportDocument& document, QPrinter& printer);
// Page `pageNumber` (from 1) of the document on an image of Letter paper at `dpi`, as it prints; a null
// image when the document has fewer pages.
QImage RenderReportPage(const ReportDocument& document, int pageNumber, int dpi);
// Writes the document in the format its extension names (.pdf, .txt, .csv, .htm or .html; any other is
// written as PDF). An earlier file of that name stays as it was when the writing fails.
void SaveReport(const ReportDocument& document, const std::filesystem::path& file);
// Prints on the default printer, or asks for a PDF file when there is none.
void PrintReport(const ReportDocument& document);

class TReportPreview : public QPrintPreviewDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TReportPreview(ReportDocument document, QWidget* parent = nullptr);
    std::string FormName() const override { return "TQRPreview"; }
    const ReportDocument& Document() const { return document_; }
    QAction* PrintAction() const { return print_; }
    QAction* SaveAction() const { return save_; }
    // The save of the toolbar: asks for the file and writes it.
    void SaveAs();

  private:
    ReportDocument document_;
    QAction* print_ = nullptr;
    QAction* save_ = nullptr;
};

// Shows the preview modally through the prompt service; returns when it closes. A report that prints
// nothing when empty shows no preview.
void PreviewReport(ReportDocument document);

}  // namespace qor::reports

// Draws a banded report (core/BandedReport.h) with a painter on Letter landscape printer pages, shows it
// in the print preview, and saves it as a PDF file where no printer is set up.
#pragma once

#include <QPrintPreviewDialog>
#include <filesystem>
#include <string>
#include <vector>

#include "core/BandedReport.h"
#include "platform/ui/Prompt.h"

class QPrinter;

namespace qor::core {

// Letter, landscape, the whole paper addressable (the report keeps its own margins).
void SetUpReportPrinter(QPrinter& printer);
// Prints every page of the report on the printer's job; answers the number of pages printed.
int PaintBandedReport(QPrinter& printer, const BandedReport& report);
// The column headings the report's columns cannot print whole (they would print cut short) at the
// report's heading font on a printer of `dpi` dots per inch.
std::vector<std::string> CutHeadings(const BandedReport& report, int dpi);
// Into a PDF file, written aside and put in place whole.
void PrintBandedReportToPdf(const std::filesystem::path& file, const BandedReport& report);

// The preview window: pages, zoom and print from the standard preview, and "Save as PDF..." for a
// machine without a printer.
class TReportPreview : public QPrintPreviewDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TReportPreview(const BandedReport& report, QPrinter& printer, QWidget* parent = nullptr);
    std::string FormName() const override { return "TReportPreview"; }
    const BandedReport& Report() const { return report_; }
    // Asks for a file name through the prompt service and saves the report there; false when cancelled.
    bool SaveAsPdf();

  private:
    const BandedReport& report_;
};

// Shows the report's preview modally through the prompt service.
void PreviewBandedReport(const BandedReport& report, QWidget* parent = nullptr);

}  // namespace qor::core

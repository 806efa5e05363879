// The report document on paper: painted with QPainter on a printer (a PDF file where no printer is set
// up), previewed a page at a time in a window without a minimise box, and saved as PDF, text, CSV or
// HTML. Preview, print and PDF page through one layout (ReportPages.h).
#pragma once

#include <QDialog>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ui/Prompt.h"
#include "reports/ReportDocument.h"

class QAction;
class QLabel;
class QPrinter;
class QScrollArea;
class QTimer;

namespace qor::reports {

class TReportPages;

// Paints every page of the document, one after the other; the printer gets Letter paper and the report's
// orientation.
void PaintReport(const ReportDocument& document, QPrinter& printer);
// Page `pageNumber` (from 1) of the document on an image of Letter paper at `dpi`, as it prints; a null
// image when the document has fewer pages.
QImage RenderReportPage(const ReportDocument& document, int pageNumber, int dpi);
// Writes the document in the format its extension names (.pdf, .txt, .csv, .htm or .html; any other is
// written as PDF). An earlier file of that name stays as it was when the writing fails.
void SaveReport(const ReportDocument& document, const std::filesystem::path& file);
// Prints on the default printer, or asks for a PDF file when there is none.
void PrintReport(const ReportDocument& document);

// The preview: one page at a time, laid out when it is first shown; the pages after it are laid out
// while the window waits for the user, so the first page of a large report shows at once and the page
// count follows. Only the page in view is held as an image.
class TReportPreview : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TReportPreview(ReportDocument document, QWidget* parent = nullptr);
    ~TReportPreview() override;
    std::string FormName() const override { return "TQRPreview"; }
    const ReportDocument& Document() const { return document_; }
    QAction* PrintAction() const { return print_; }
    QAction* SaveAction() const { return save_; }
    // The save of the toolbar: asks for the file and writes it.
    void SaveAs();

    // The page in view (from 1); a page beyond the last shows the last.
    int CurrentPage() const { return page_; }
    void ShowPage(int number);
    // The pages laid out so far, and whether that is all of them.
    int PagesKnown() const;
    bool LayoutComplete() const;
    // The page in view as painted on the screen.
    const QImage& PageImage() const { return image_; }
    QLabel* Status() const { return status_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Render();
    // The width the page is drawn for when it fits the window.
    int PageRoom() const;
    void ShowStatus();
    void LayOutWhileIdle();
    void Zoom(double factor);

    ReportDocument document_;
    std::unique_ptr<TReportPages> pages_;
    QScrollArea* scroll_ = nullptr;
    QLabel* view_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* layout_ = nullptr;
    QAction* print_ = nullptr;
    QAction* save_ = nullptr;
    QImage image_;
    int page_ = 1;
    double zoom_ = 0;        // 0: the page's width fits the window
    int renderedRoom_ = -1;  // the room the page in view was drawn for
};

// Shows the preview modally through the prompt service; returns when it closes. A report that prints
// nothing when empty shows no preview.
void PreviewReport(ReportDocument document);

}  // namespace qor::reports

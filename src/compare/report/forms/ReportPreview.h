// The comparison report's print preview and printing. The document is laid out on landscape printer
// pages with a header on every page (title and level, project, the two versions, date and time, "Page n
// of N"); the preview window pages, zooms, pans and prints it; a small status window shows the progress
// of the layout and of printing and lets the user stop either at the next page.
//
// The page header is placed in units of 1/96 inch from the printable area's corner, whatever the
// printer's resolution, so it keeps its proportions on paper and in the preview alike.
#pragma once

#include <QDialog>
#include <QPicture>
#include <QString>
#include <QTextDocument>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Prompt.h"

class QComboBox;
class QLabel;
class QPageLayout;
class QPainter;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace qor::compare::report {

// The level texts of the preview's title; empty for a level outside 0 to 2.
std::string LevelText(std::uint8_t level);
std::string ReportTitle(std::uint8_t level);

// What the page header prints besides the page number.
struct THTMLPrint {
    int TotalPages = 0;
    std::string Title;
    std::string ProjectName;
    std::string MasterVersion;
    std::string CompareVersion;
    // The date and time printed; the moment of printing unless set.
    QString DateTimeText;

    // Draws the header of `page` (from 1) with the painter in 1/96-inch units; `pageWidth` in those units.
    void PrintHeader(QPainter& painter, int page, double pageWidth) const;
};

// `html` with the style blocks ahead of its body as one block of the same rules in the same order: each
// block is a sheet of its own, against which every element and each of its ancestors is matched, which
// cost a third of a large report's layout; one sheet gives every element the same style.
QString WithOneStyleSheet(const QString& html);
// `html` without the line breaks and indents between its tags that lay out as nothing: each run was a
// node of its own while the document was read, a seventh of the memory a large report took.
QString WithoutBlanksBetweenTags(const QString& html);

// The report laid out on pages of one page layout.
class ReportLayout {
  public:
    ReportLayout(const QString& html, const QPageLayout& pageLayout);
    ~ReportLayout();
    int PageCount() const;
    // Lays the pages out a step at a time, telling `pageDone` of each page as the layout passes it;
    // false when `pageDone` answered false (the rest is laid out when next asked for).
    bool LayOut(const std::function<bool(int page)>& pageDone) const;
    // The paper and the printable area in 1/96-inch units (the area's offset from the paper's corner).
    QSizeF PaperSize() const { return paper_; }
    QRectF PrintableRect() const { return printable_; }
    // Paints page `page` (from 1) with its header; the painter in 1/96-inch units at the printable corner.
    void PaintPage(QPainter& painter, int page, const THTMLPrint& header) const;
    // The units' height of the header above the text of a page.
    static constexpr double kHeaderHeight = 62;
    const QTextDocument& Document() const { return *document_; }
    // Whether `pageLayout` gives the pages this layout was made for.
    bool HasPages(const QPageLayout& pageLayout) const;

  private:
    std::unique_ptr<QTextDocument> document_;
    QSizeF paper_;
    QRectF printable_;
};

// The status window of a layout or print.
class TPrnStatusForm : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    explicit TPrnStatusForm(QWidget* parent = nullptr);
    std::string FormName() const override { return "TPrnStatusForm"; }

    // Lays the pages out, the status line counting them and a Cancel taken between steps, and makes the
    // first page ready into `first`; `aborted` when the user cancelled. The other pages are drawn when
    // shown: drawing the thousands of pages of a large report ahead cost seconds and hundreds of
    // megabytes.
    void DoPreview(const ReportLayout& layout, const THTMLPrint& header, QPicture& first, bool& aborted);
    // Prints pages `fromPage` to `toPage` on `printer`; `aborted` when the user cancelled.
    void DoPrint(const ReportLayout& layout, const THTMLPrint& header, QPrinter& printer, int fromPage,
                 int toPage, bool& aborted);

    // Runs the job once (the window's queued start calls it); the window then closes with OK, or with
    // Cancel when the user cancelled.
    void Start();
    ui::ModalResult Outcome() const { return outcome_; }
    bool CancelRequested() const { return cancel_; }

    QLabel* lblStatus;
    QPushButton* btnCancel;

  private:
    // Shows the page being done and lets a Cancel click in; false once the user cancelled.
    bool PageHandler(int page);
    bool Run(std::function<void()> job);

    std::function<void()> job_;
    bool started_ = false;
    bool cancel_ = false;
    ui::ModalResult outcome_ = ui::ModalResult::None;
};

// The page-number dialog of the preview.
class TGoPageForm : public QDialog, public ui::IModalForm {
  public:
    TGoPageForm(int pageCount, int current, QWidget* parent = nullptr);
    std::string FormName() const override { return "TGoPageForm"; }
    QSpinBox* PageNum;
    QPushButton* btnOK;
};

class PagePanel;

class TPreviewForm : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // Lays the pages out under the status window; `aborted` when the user cancelled that.
    TPreviewForm(QWidget* owner, bool& aborted, const QString& html, std::unique_ptr<ReportLayout> layout,
                 const THTMLPrint& header);
    ~TPreviewForm() override;
    std::string FormName() const override { return "TPreviewForm"; }

    enum ZoomIndex {
        kFitToPage = 0,
        kFitToWidth,
        kCustom,
        k25,
        k50,
        k75,
        k100,
        k125,
        k150,
        k200,
        k300,
        k400
    };

    int PageCount() const { return pageCount_; }
    int CurrentPage() const { return currentPage_; }  // from 0
    void SetCurrentPage(int page);
    double Zoom() const { return zoom_; }
    void SetZoomIndex(int index);
    // The zoom tool's clicks at a point of the page panel.
    void ZoomIn(QPoint at);
    void ZoomOut(QPoint at);
    // The picture of page `page` (from 0), drawn when first asked for and kept while it is the one shown.
    const QPicture& PagePicture(int page);
    const THTMLPrint& Header() const { return header_; }
    // The grid's line spacing on the page in 1/96-inch units; 0 while the grid is off.
    double GridStep() const;

    // The page range dialog of printing; replaced by tests. Answers false when cancelled; sets the range
    // (1-based) otherwise.
    using PrintDialogFn = std::function<bool(QPrinter& printer, int pageCount, int& fromPage, int& toPage)>;
    static PrintDialogFn& PrintDialog();
    void Print();

    QToolButton *btnFirst, *btnPrev, *btnNext, *btnLast, *btnGoPage;
    QToolButton *btnFitPage, *btnFitWidth, *btnZoomTool, *btnHandTool, *btnGrid, *btnPrint, *btnClose;
    QComboBox* cbZoom;
    QComboBox* cbUnits;
    QScrollArea* ScrollBox;
    QWidget* Container;
    PagePanel* Page;
    QLabel* lblPage;
    QLabel* lblZoom;

    QLabel* lblHint;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void UpdateButtons();
    void UpdateStatus();
    void LayoutPage();
    void ZoomAround(double factor, QPoint at);
    void GoToPage();

    friend class PagePanel;
    QString html_;
    THTMLPrint header_;
    std::unique_ptr<ReportLayout> layout_;
    int pageCount_ = 0;
    QPicture picture_;
    int pictured_ = -1;
    int currentPage_ = 0;
    double zoom_ = 1.0;
};

// The values the page header of a preview prints.
struct ReportHeaderValues {
    std::string projectName;
    std::string masterVersion;
    std::string compareVersion;
};

// Previews a report: the layout under the status window, then the preview window (not shown when the
// layout was cancelled).
void PreviewReport(QWidget* form, const std::string& htmlText, std::uint8_t level,
                   const ReportHeaderValues& values);

}  // namespace qor::compare::report

extern "C" {
// The library's entry for the status window: previews `htmlText` at `level` with the header of the
// comparison being made (its project and versions).
void PreviewHTML(QWidget* form, const char* htmlText, std::uint8_t level);
}

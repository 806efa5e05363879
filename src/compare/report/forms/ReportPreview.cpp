// The comparison report's preview, printing and status windows.
#include "compare/report/forms/ReportPreview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "compare/engine/MekValues.h"
#include "compare/report/forms/ReportDocument.h"
#include "core/controls/PrintJob.h"
#include "core/forms/WindowHabits.h"
#include "platform/log/Log.h"

namespace qor::compare::report {

namespace {

// Page sizes, the header, recorded page pictures and the grid all share this unit. Real device
// resolution enters only at the edges: DoPrint scales the painter by printer dots, PagePanel and
// LayoutPage scale to screen pixels.
constexpr double kUnitsPerInch = 96.0;
constexpr double kUnitsPerPoint = kUnitsPerInch / 72.0;

// QPageLayout measures in points of 1/72 inch, so each value grows by 96/72: landscape Letter, 792
// by 612 points, becomes 1056 by 816 units.
QRectF ToUnits(const QRectF& points) {
    return {points.x() * kUnitsPerPoint, points.y() * kUnitsPerPoint, points.width() * kUnitsPerPoint,
            points.height() * kUnitsPerPoint};
}

// The layout device of every report document: fonts are measured at 96 dots per inch, the units the
// pages are painted in, so text keeps its place on any printer.
QImage& LayoutDevice() {
    // The document layout keeps only a pointer to this image, so it is a static that outlives
    // every ReportLayout; a local image would leave the pointer dangling.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        // QImage takes whole dots per metre: 96 / 0.0254 is 3779.5, rounded to 3780, which reads
        // back as 96 dots per inch.
        const int dotsPerMeter = static_cast<int>(std::lround(kUnitsPerInch / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

QFont HeaderFont(double points, bool bold) {
    QFont font("Arial");
    // The size is given in pixels, not points, so the resolution of the painted device does not
    // change it; the painter's scale alone does. 12 points give 16 pixels, and 10 points give
    // 13.33, rounded to 13.
    font.setPixelSize(static_cast<int>(std::lround(points * kUnitsPerPoint)));
    font.setBold(bold);
    return font;
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Printing stopped in the page-range dialog.
struct PrintCancelled {};

}  // namespace

std::string LevelText(std::uint8_t level) {
    switch (level) {
        case 0:
            return "Device Level";
        case 1:
            return "DOV Level";
        case 2:
            return "Cabinet Level";
        default:
            return {};
    }
}

std::string ReportTitle(std::uint8_t level) {
    return "Q-Tav Project Comparison Report (COMPLETE - " + LevelText(level) + ")";
}

// ---- THTMLPrint

void THTMLPrint::PrintHeader(QPainter& painter, int page, double pageWidth) const {
    // Font and pen changes stay inside this save and restore, so the body text that PaintPage
    // draws next starts from the caller's painter state.
    painter.save();
    painter.setPen(Qt::black);
    const auto text = [&](double x, double y, const QString& s, Qt::Alignment align = Qt::AlignLeft) {
        const double width = 2000;
        // For right-aligned text x is the right edge, so the box reaches left from it: with a page
        // 1000 units wide the page number gets x = 950 and a box from -1050 to 950. For other text
        // x is the left edge.
        const QRectF box = align & Qt::AlignRight ? QRectF(x - width, y, width, 40) : QRectF(x, y, width, 40);
        painter.drawText(box, static_cast<int>(align | Qt::AlignTop), s);
    };
    painter.setFont(HeaderFont(12, true));
    text(50, 0, FromUtf8(Title));
    painter.setFont(HeaderFont(10, false));
    text(50, 18, "Project Name: " + FromUtf8(ProjectName));
    text(400, 18, "Master Version     : " + FromUtf8(MasterVersion));
    text(400, 36, "Compare Version : " + FromUtf8(CompareVersion));
    const QLocale locale;
    // Without a set DateTimeText the clock is read each time a page is painted. Setting the text
    // gives every page the same one.
    const QString when = DateTimeText.isEmpty()
                             ? locale.toString(QDate::currentDate(), QLocale::ShortFormat) + "  " +
                                   locale.toString(QTime::currentTime(), QLocale::ShortFormat)
                             : DateTimeText;
    text(50, 36, when);
    text(pageWidth - 50, 36, QString("Page %1 of %2").arg(page).arg(TotalPages), Qt::AlignRight);
    QPen line(Qt::black);
    line.setWidthF(2);
    painter.setPen(line);
    // The line is 2 units thick and centred on 55, so it covers 54 to 56 and stays within the 62
    // units of kHeaderHeight that the layout keeps free above the text.
    painter.drawLine(QPointF(50, 55), QPointF(pageWidth - 50, 55));
    painter.restore();
}

// ---- ReportLayout

QString WithoutBlanksBetweenTags(const QString& html) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; };
    QString out;
    out.reserve(html.size());
    const QStringView text(html);
    qsizetype from = 0;
    // Each '>' is looked at with the run of blanks after it. The run is dropped only when a '<'
    // follows: "<p>\r\n  <b>" becomes "<p><b>", while "<b> text" keeps its space.
    for (qsizetype at = text.indexOf(u'>'); at >= 0; at = text.indexOf(u'>', at + 1)) {
        qsizetype end = at + 1;
        while (end < text.size() && blank(text[end])) ++end;
        // There is nothing to drop when no blank follows, when the blanks run to the end of the
        // text, or when they lead to visible text, where they count as a space.
        if (end == at + 1 || end >= text.size() || text[end] != u'<') continue;
        // Before the end of a cell, a row or a table the run is kept: it moves where the pages break.
        if (text.mid(end, 3).compare(u"</T", Qt::CaseInsensitive) == 0) continue;
        out += text.mid(from, at + 1 - from);
        from = end;
        // The loop searches on from at + 1, so this makes it resume exactly at the '<' that ended
        // the run.
        at = end - 1;
    }
    // The tail after the last dropped run is copied here; when nothing was dropped, that is the
    // whole input.
    out += text.mid(from);
    return out;
}

QString WithOneStyleSheet(const QString& html) {
    static const QString open = "<style", close = "</style>";
    qsizetype body = html.indexOf("<body", 0, Qt::CaseInsensitive);
    // Without a body tag the whole text counts as lying ahead of the body, so every style block is
    // gathered.
    if (body < 0) body = html.size();
    QString rules;
    QString rest;
    qsizetype first = -1, from = 0;
    for (qsizetype at; (at = html.indexOf(open, from, Qt::CaseInsensitive)) >= 0 && at < body;) {
        const qsizetype start = html.indexOf('>', at);
        const qsizetype end = start < 0 ? -1 : html.indexOf(close, start, Qt::CaseInsensitive);
        if (end < 0) return html;  // not markup this report writes: left as it is
        // Nothing has been cut ahead of the first block, so its position in html is also its
        // position in rest, and the merged block can be put back there.
        if (first < 0) first = at;
        rest += QStringView(html).mid(from, at - from);
        // Only the text between the tags is taken, in document order, because a later rule wins
        // over an earlier one of equal weight.
        rules += QStringView(html).mid(start + 1, end - start - 1);
        from = end + close.size();
    }
    if (first < 0) return html;
    QString out;
    out.reserve(html.size());
    // For "<head>A<style>p{}</style>B<style>b{}</style>C<body>" first is 7 and rest holds
    // "<head>AB"; the result is "<head>A<style>p{}b{}</style>BC<body>". Whatever follows the last
    // merged block, the body included, is copied unchanged from html.
    out += QStringView(rest).left(first);
    out += "<style>" + rules + close;
    out += QStringView(rest).mid(first);
    out += QStringView(html).mid(from);
    return out;
}

ReportLayout::ReportLayout(const QString& html, const QPageLayout& pageLayout)
    : document_(std::make_unique<QTextDocument>()) {
    // Only the paper's size is kept, but the printable area keeps its offset too: PagePanel needs
    // it to place the page picture on the paper.
    paper_ = ToUnits(pageLayout.fullRect(QPageLayout::Point)).size();
    printable_ = ToUnits(pageLayout.paintRect(QPageLayout::Point));
    // The printable area already leaves the paper's margins out. A document margin of its own
    // would move the text in from the corner where PaintPage puts it.
    document_->setDocumentMargin(0);
    // The report's own markup is made into the document from its table shapes; other markup (a saved
    // file of another make) is read as it is. Either is made before the document has a layout: a layout
    // follows every change, which cost seconds on a large report, and the pages are laid out later.
    if (!BuildReportDocument(*document_, html))
        document_->setHtml(WithoutBlanksBetweenTags(WithOneStyleSheet(html)));
    document_->documentLayout()->setPaintDevice(&LayoutDevice());
    // The page height leaves out the header, so text breaks where the body ends: a printable
    // height of 816 leaves 754 for text. PaintPage works out the same body height, and the two
    // must stay equal or pages would show shifted slices of the document.
    document_->setPageSize(QSizeF(printable_.width(), printable_.height() - kHeaderHeight));
}

ReportLayout::~ReportLayout() = default;

bool ReportLayout::HasPages(const QPageLayout& pageLayout) const {
    // Only paper size and printable area count, both passed through the same conversion as in the
    // constructor. Printers of different resolution can therefore share one layout.
    return ToUnits(pageLayout.fullRect(QPageLayout::Point)).size() == paper_ &&
           ToUnits(pageLayout.paintRect(QPageLayout::Point)) == printable_;
}

// The number is known only once the whole document is laid out, so asking for it finishes any
// layout still open. That is why LayOut asks only after its stepping loop.
int ReportLayout::PageCount() const { return document_->pageCount(); }

bool ReportLayout::LayOut(const std::function<bool(int page)>& pageDone) const {
    // The layout goes as far as the paragraph asked for: a step lays out a few pages of a large report,
    // and the status window takes its events between steps.
    constexpr int kStep = 4096;
    const QAbstractTextDocumentLayout& layout = *document_->documentLayout();
    const double body = document_->pageSize().height();
    const int length = document_->characterCount();
    int done = 0;
    for (int at = kStep; at < length; at += kStep) {
        // Asking for a block's rectangle makes the document lay itself out as far as that block,
        // and this call is what moves the work forward one step.
        const QRectF laid = layout.blockBoundingRect(document_->findBlock(at));
        // The pages above the paragraph are done; its own may still grow.
        const int reached = static_cast<int>(laid.top() / body);
        // Pages are told in order from 1, each once. With a body of 754 and a paragraph starting
        // at 1600, reached is 2, so pages 1 and 2 are told if they were not before.
        while (done < reached)
            if (!pageDone(++done)) return false;
    }
    // This finishes the layout and tells the remaining pages. A document of up to 4096 characters
    // skips the loop above and is handled here alone.
    for (const int pages = PageCount(); done < pages;)
        if (!pageDone(++done)) return false;
    return true;
}

void ReportLayout::PaintPage(QPainter& painter, int page, const THTMLPrint& header) const {
    const double width = printable_.width();
    const double body = printable_.height() - kHeaderHeight;
    painter.save();
    header.PrintHeader(painter, page, width);
    painter.translate(0, kHeaderHeight);
    // The clip is set after the move below the header and before the move to the page's slice, so
    // it stays on the body area and cuts off lines of neighbouring pages.
    painter.setClipRect(QRectF(0, 0, width, body));
    // The document is one tall strip of pages, pulled up until the wanted slice lies under the
    // header: page 3 with a body of 754 moves it up by 1508.
    painter.translate(0, -(page - 1) * body);
    QAbstractTextDocumentLayout::PaintContext context;
    // This clip is in document coordinates and lets the layout pass over blocks outside the page.
    // The painter's clip alone would hide them but still have them drawn.
    context.clip = QRectF(0, (page - 1) * body, width, body);
    // Text without a colour of its own takes the palette's, which under a dark desktop theme could
    // be light on white paper.
    context.palette.setColor(QPalette::Text, Qt::black);
    document_->documentLayout()->draw(&painter, context);
    painter.restore();
}

// ---- TPrnStatusForm

TPrnStatusForm::TPrnStatusForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Please wait as the Report is printed...");
    auto* layout = new QVBoxLayout(this);
    lblStatus = new QLabel(this);
    btnCancel = new QPushButton("Cancel", this);
    layout->addWidget(lblStatus);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    // The click only sets a flag. The job is running inside this window's event handling, so it
    // has to end by itself when PageHandler next answers false.
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancel_ = true; });
}

bool TPrnStatusForm::PageHandler(int page) {
    // The flag is read before events are processed, so a click taken during this call stops the
    // job at the next one. A click on the last page lets the job finish, and Run still reports it
    // as cancelled.
    if (cancel_) return false;
    lblStatus->setText(page == 0 ? QString("Formating") : QString("Page Number %1").arg(page));
    lblStatus->repaint();
    // The user's Cancel arrives here; the job stops when it asks for the next page.
    QCoreApplication::processEvents();
    return true;
}

void TPrnStatusForm::Start() {
    if (started_ || !job_) return;
    // Set before the job runs, because the job processes events and a second Start could arrive in
    // the middle of it.
    started_ = true;
    job_();
    job_ = nullptr;
    outcome_ = cancel_ ? ui::ModalResult::Cancel : ui::ModalResult::OK;
    done(static_cast<int>(outcome_));
}

bool TPrnStatusForm::Run(std::function<void()> job) {
    // The flags are reset on every run, so one window can serve several jobs in turn.
    job_ = std::move(job);
    started_ = false;
    cancel_ = false;
    outcome_ = ui::ModalResult::None;
    // The job starts once the window is up, so that it shows its progress and takes the Cancel click.
    QMetaObject::invokeMethod(
        this, [this] { Start(); }, Qt::QueuedConnection);
    const ui::ModalResult result = ui::Prompt().RunModal(*this);
    started_ = true;  // a start still queued finds nothing to do
    // The jobs capture their caller's arguments by reference, so none may be kept after Run
    // returns.
    job_ = nullptr;
    // A window closed with anything but OK counts as aborted, and so does a Cancel that came too
    // late to stop the job.
    return result == ui::ModalResult::OK && !cancel_;
}

void TPrnStatusForm::DoPreview(const ReportLayout& layout, const THTMLPrint& header, QPicture& first,
                               bool& aborted) {
    aborted = !Run([&] {
        // The picture is emptied first, so a cancelled layout or one without pages leaves nothing
        // of an earlier page in it.
        first = QPicture();
        if (!PageHandler(0) || !layout.LayOut([this](int page) { return PageHandler(page); }) ||
            layout.PageCount() < 1)
            return;
        QPainter painter(&first);
        layout.PaintPage(painter, 1, header);
        // Ending the painter completes the recording; the picture can be played back only after
        // that.
        painter.end();
    });
}

void TPrnStatusForm::DoPrint(const ReportLayout& layout, const THTMLPrint& header, QPrinter& printer,
                             int fromPage, int toPage, bool& aborted) {
    aborted = !Run([&] {
        core::PrintJobPainter job(printer);
        QPainter& painter = job.Painter();
        // Device dots per unit: a printer at 600 dots per inch gives 6.25, so a 16-unit font
        // prints 100 dots high.
        const double scale = printer.resolution() / kUnitsPerInch;
        for (int page = fromPage; page <= toPage; ++page) {
            if (!PageHandler(page)) return;
            // The printer is already on its first sheet when painting begins, so a new page is
            // asked for only between pages; asking before the first would put out a blank sheet.
            if (page > fromPage && !printer.newPage())
                throw std::runtime_error("The printer could not start a new page");
            // The scale is set and undone for each page. Left in place it would multiply, 6.25 on
            // the first page and about 39 on the second.
            painter.save();
            painter.scale(scale, scale);
            layout.PaintPage(painter, page, header);
            painter.restore();
        }
    });
}

// ---- TGoPageForm

TGoPageForm::TGoPageForm(int pageCount, int current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Go to Page Number");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new QLabel("Page Number:", this));
    PageNum = new QSpinBox(this);
    // The range comes before the value, since a spin box clamps to its range, 0 to 99 by default:
    // page 150 set first would turn into 99. The lower bound of 1 keeps the range valid for a
    // report without pages.
    PageNum->setRange(1, std::max(1, pageCount));
    PageNum->setValue(current);
    layout->addWidget(PageNum);
    btnOK = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    layout->addWidget(btnOK);
    layout->addWidget(cancel);
    connect(btnOK, &QPushButton::clicked, this, [this] { done(static_cast<int>(ui::ModalResult::OK)); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(static_cast<int>(ui::ModalResult::Cancel)); });
}

// ---- The page panel

class PagePanel : public QWidget {
  public:
    // The panel holds no page state. It reads the current page, layout, grid and tool buttons from
    // the form, so the form calls update() on it whenever one of them changes.
    explicit PagePanel(TPreviewForm* form, QWidget* parent) : QWidget(parent), form_(form) {
        setAutoFillBackground(false);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // The page count stays 0 until the form's constructor has finished the layout, so until
        // then only white paper is painted.
        if (form_->pageCount_ < 1 || !form_->layout_) return;
        const QSizeF paper = form_->layout_->PaperSize();
        // The scale follows from the size LayoutPage gave the panel, so zoom needs no handling
        // here. The axes are scaled apart because a screen's horizontal and vertical resolution
        // may differ.
        p.scale(width() / paper.width(), height() / paper.height());
        p.save();
        // Page pictures are recorded from the printable corner, so they are moved in by the
        // margins. The restore below undoes that, and the grid counts from the corner of the
        // paper.
        p.translate(form_->layout_->PrintableRect().topLeft());
        p.drawPicture(0, 0, form_->PagePicture(form_->currentPage_));
        p.restore();
        if (const double step = form_->GridStep(); step > 0) {
            QPen pen(QColor(192, 192, 192));
            // A cosmetic pen stays one pixel wide at any zoom.
            pen.setCosmetic(true);
            p.setPen(pen);
            for (double x = step; x < paper.width(); x += step)
                p.drawLine(QPointF(x, 0), QPointF(x, paper.height()));
            for (double y = step; y < paper.height(); y += step)
                p.drawLine(QPointF(0, y), QPointF(paper.width(), y));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (form_->btnZoomTool->isChecked()) {
            if (e->button() == Qt::LeftButton) form_->ZoomIn(e->position().toPoint());
            if (e->button() == Qt::RightButton) form_->ZoomOut(e->position().toPoint());
            return;
        }
        panning_ = e->button() == Qt::LeftButton;
        // Screen coordinates are used because the panel itself moves while it is dragged;
        // positions relative to the panel would shift with it and make the page jitter.
        start_ = e->globalPosition().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!panning_) return;
        const QPoint now = e->globalPosition().toPoint();
        const QPoint delta = now - start_;
        start_ = now;
        auto* h = form_->ScrollBox->horizontalScrollBar();
        auto* v = form_->ScrollBox->verticalScrollBar();
        // Dragging 30 pixels to the right lowers the scroll value by 30, so the page follows the
        // hand.
        h->setValue(h->value() - delta.x());
        v->setValue(v->value() - delta.y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { panning_ = false; }

  private:
    TPreviewForm* form_;
    bool panning_ = false;
    QPoint start_;
};

// ---- TPreviewForm

TPreviewForm::PrintDialogFn& TPreviewForm::PrintDialog() {
    // One function object serves every preview window, and since a reference is returned,
    // assigning to it replaces the dialog for all of them.
    static PrintDialogFn dialog = [](QPrinter& printer, int pageCount, int& fromPage, int& toPage) {
        QPrintDialog dlg(&printer);
        dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dlg.setMinMax(1, pageCount);
        dlg.setFromTo(1, pageCount);
        if (dlg.exec() != QDialog::Accepted) return false;
        // QPrinter answers 0 for a range that was not set; that case and the choice of all pages
        // both take the full range below.
        if (dlg.printRange() == QAbstractPrintDialog::PageRange && printer.fromPage() > 0) {
            fromPage = printer.fromPage();
            toPage = std::min(pageCount, printer.toPage());
        } else {
            fromPage = 1;
            toPage = pageCount;
        }
        return true;
    };
    return dialog;
}

TPreviewForm::TPreviewForm(QWidget* owner, bool& aborted, const QString& html,
                           std::unique_ptr<ReportLayout> layout, const THTMLPrint& header)
    : QDialog(owner), html_(html), header_(header), layout_(std::move(layout)) {
    setWindowTitle("Preview Form");
    setWindowState(Qt::WindowMaximized);
    auto* main = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    const auto tool = [&](const QString& text, const QString& hint, bool checkable = false) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setStatusTip(hint);
        b->setToolTip(hint);
        b->setCheckable(checkable);
        tools->addWidget(b);
        return b;
    };
    btnPrint = tool("Print", "Print the report");
    btnFirst = tool("First", "First page");
    btnPrev = tool("Prev", "Previous page");
    btnNext = tool("Next", "Next page");
    btnLast = tool("Last", "Last page");
    btnGoPage = tool("Go to Page", "Go to page number");
    cbZoom = new QComboBox(this);
    // The entries must stand in the order of ZoomIndex, because the chosen row is passed to
    // SetZoomIndex as it is.
    cbZoom->addItems({"Fit To Page", "Fit To Width", "Custom", "25%", "50%", "75%", "100%", "125%", "150%",
                      "200%", "300%", "400%"});
    cbZoom->setStatusTip("Zoom");
    tools->addWidget(cbZoom);
    btnFitPage = tool("Fit Page", "Fit to page", true);
    btnFitWidth = tool("Fit Width", "Fit to width", true);
    btnZoomTool = tool("Zoom", "Zoom tool: left click zooms in, right click zooms out", true);
    btnHandTool = tool("Hand", "Hand tool: drag to move the page", true);
    // Auto-exclusive buttons with the same parent act as a group, so checking the zoom tool
    // unchecks the hand tool and the other way round. Fit, grid and the rest stay out of it.
    btnZoomTool->setAutoExclusive(true);
    btnHandTool->setAutoExclusive(true);
    btnGrid = tool("Grid", "Show a grid", true);
    cbUnits = new QComboBox(this);
    cbUnits->addItems({"Inches", "Centimeters"});
    cbUnits->setStatusTip("Grid units");
    tools->addWidget(cbUnits);
    tools->addStretch();
    btnClose = tool("Close", "Close the preview");
    main->addLayout(tools);
    // Where the screen is too narrow for the whole row (a small screen at a desktop's larger fonts), the
    // zoom and the page tools go with Close to a row of their own, so that Close stays within the screen.
    core::SplitRowForScreen(*this, *tools, tools->indexOf(cbZoom));

    ScrollBox = new QScrollArea(this);
    // LayoutPage sizes the container itself; a resizable scroll area would override that size.
    ScrollBox->setWidgetResizable(false);
    Container = new QWidget;
    Container->setAutoFillBackground(true);
    QPalette grey = Container->palette();
    grey.setColor(QPalette::Window, Qt::gray);
    Container->setPalette(grey);
    Page = new PagePanel(this, Container);
    ScrollBox->setWidget(Container);
    main->addWidget(ScrollBox, 1);

    auto* status = new QHBoxLayout;
    lblPage = new QLabel(this);
    lblZoom = new QLabel(this);
    lblHint = new QLabel(this);
    status->addWidget(lblPage);
    status->addWidget(lblZoom);
    status->addWidget(lblHint, 1);
    main->addLayout(status);

    connect(btnFirst, &QToolButton::clicked, this, [this] { SetCurrentPage(0); });
    connect(btnPrev, &QToolButton::clicked, this, [this] { SetCurrentPage(currentPage_ - 1); });
    connect(btnNext, &QToolButton::clicked, this, [this] { SetCurrentPage(currentPage_ + 1); });
    connect(btnLast, &QToolButton::clicked, this, [this] { SetCurrentPage(PageCount() - 1); });
    connect(btnGoPage, &QToolButton::clicked, this, [this] { GoToPage(); });
    // The activated signal comes only from the user's choice, not from setCurrentIndex.
    // SetZoomIndex and ZoomAround can therefore set the row without being called back.
    connect(cbZoom, &QComboBox::activated, this, [this](int index) { SetZoomIndex(index); });
    connect(btnFitPage, &QToolButton::clicked, this, [this] { SetZoomIndex(kFitToPage); });
    connect(btnFitWidth, &QToolButton::clicked, this, [this] { SetZoomIndex(kFitToWidth); });
    connect(btnGrid, &QToolButton::toggled, this, [this] { Page->update(); });
    connect(cbUnits, &QComboBox::currentIndexChanged, this, [this] {
        if (btnGrid->isChecked()) Page->update();
    });
    connect(btnPrint, &QToolButton::clicked, this, [this] { Print(); });
    connect(btnClose, &QToolButton::clicked, this, [this] { done(static_cast<int>(ui::ModalResult::OK)); });

    TPrnStatusForm status2(this);
    status2.DoPreview(*layout_, header_, picture_, aborted);
    // After a Cancel the page count stays 0 and no zoom is set up; PreviewReport then does not
    // show the window.
    if (aborted) return;
    pageCount_ = layout_->PageCount();
    // DoPreview has already drawn the first page into picture_, so PagePicture is told it holds
    // page 0 and does not draw it again.
    pictured_ = pageCount_ > 0 ? 0 : -1;
    currentPage_ = 0;
    btnHandTool->setChecked(true);
    UpdateButtons();
    SetZoomIndex(kFitToPage);
}

TPreviewForm::~TPreviewForm() = default;

const QPicture& TPreviewForm::PagePicture(int page) {
    // One picture is kept, so repaints while panning or zooming replay it, and only a change of
    // page draws anew. The returned reference shows another page after the next such change. Pages
    // count from 0 here and from 1 in PaintPage.
    if (page != pictured_) {
        picture_ = QPicture();
        QPainter painter(&picture_);
        layout_->PaintPage(painter, page + 1, header_);
        painter.end();
        pictured_ = page;
    }
    return picture_;
}

bool TPreviewForm::event(QEvent* e) {
    // The buttons' hints go to the status line.
    if (e->type() == QEvent::StatusTip) {
        lblHint->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QDialog::event(e);
}

void TPreviewForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The two fit modes depend on the window's size and are worked out again. Any other zoom keeps
    // its factor and only has the page placed anew.
    if (cbZoom->currentIndex() == kFitToPage || cbZoom->currentIndex() == kFitToWidth)
        SetZoomIndex(cbZoom->currentIndex());
    else
        LayoutPage();
}

double TPreviewForm::GridStep() const {
    if (!btnGrid->isChecked()) return 0;
    // A centimetre is 96 / 2.54, about 37.8 units.
    return cbUnits->currentIndex() == 1 ? kUnitsPerInch / 2.54 : kUnitsPerInch;
}

void TPreviewForm::SetCurrentPage(int page) {
    // A page out of range is ignored, so the buttons can pass currentPage_ - 1 or PageCount() - 1
    // without checks, even for a report without pages, where the latter is -1.
    if (page < 0 || page >= PageCount()) return;
    currentPage_ = page;
    UpdateButtons();
    Page->update();
}

void TPreviewForm::UpdateButtons() {
    const bool next = currentPage_ + 1 < PageCount();
    const bool prev = currentPage_ > 0;
    btnNext->setEnabled(next);
    btnLast->setEnabled(next);
    btnPrev->setEnabled(prev);
    btnFirst->setEnabled(prev);
    btnGoPage->setEnabled(PageCount() > 1);
    UpdateStatus();
}

void TPreviewForm::UpdateStatus() {
    lblPage->setText(QString("Page %1 of %2").arg(currentPage_ + 1).arg(PageCount()));
    lblZoom->setText(QLocale().toString(zoom_ * 100, 'f', 0) + "%");
}

void TPreviewForm::SetZoomIndex(int index) {
    // The factors stand in the order of k25 to k400: k150 is 8 and k25 is 3, so entry 5 gives 1.5.
    // A new fixed zoom needs a place here, in the enum and in the combo box.
    static constexpr double kFactors[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
    const QSize client = ScrollBox->viewport()->size();
    const double dpiX = Page->logicalDpiX();
    const double dpiY = Page->logicalDpiY();
    const QSizeF paper = layout_ ? layout_->PaperSize() : QSizeF(1, 1);
    // The 20 pixels are the 10-pixel border on each side that LayoutPage leaves. A view 836 pixels
    // high at 96 dots per inch fits paper of 816 units at (836 - 20) / 96 / 8.5 = 1.0. The custom
    // row matches no branch and keeps the zoom as it is.
    if (index == kFitToPage)
        zoom_ = (client.height() - 20) / dpiY / (paper.height() / kUnitsPerInch);
    else if (index == kFitToWidth)
        zoom_ = (client.width() - 20) / dpiX / (paper.width() / kUnitsPerInch);
    else if (index >= k25 && index <= k400)
        zoom_ = kFactors[index - k25];
    // A view of 20 pixels or less would give a fit of zero or below, and the page would have no
    // size.
    zoom_ = std::max(zoom_, 0.01);
    cbZoom->setCurrentIndex(index);
    btnFitPage->setChecked(index == kFitToPage);
    btnFitWidth->setChecked(index == kFitToWidth);
    LayoutPage();
    UpdateStatus();
}

void TPreviewForm::LayoutPage() {
    if (!layout_) return;
    const QSizeF paper = layout_->PaperSize();
    // Zoom 1 shows the paper at its real size by the screen's logical resolution: 1056 units at
    // zoom 0.5 and 96 dots per inch make 528 pixels.
    const int w = static_cast<int>(Page->logicalDpiX() * zoom_ * paper.width() / kUnitsPerInch);
    const int h = static_cast<int>(Page->logicalDpiY() * zoom_ * paper.height() / kUnitsPerInch);
    Page->resize(w, h);
    const QSize client = ScrollBox->viewport()->size();
    // The container holds the page and its border, or fills the view when that is larger, so a
    // small page can be centred: 600 pixels in a view of 1000 give a container of 999 and a left
    // edge at 199.
    const int cw = std::max(w + 20, client.width() - 1);
    const int ch = std::max(h + 20, client.height() - 1);
    Container->resize(cw, ch);
    Page->move(w + 20 <= client.width() ? (cw - w) / 2 : 10, h + 20 <= client.height() ? (ch - h) / 2 : 10);
    ScrollBox->setHorizontalScrollBarPolicy(w + 20 <= client.width() ? Qt::ScrollBarAlwaysOff
                                                                     : Qt::ScrollBarAsNeeded);
    ScrollBox->setVerticalScrollBarPolicy(h + 20 <= client.height() ? Qt::ScrollBarAlwaysOff
                                                                    : Qt::ScrollBarAsNeeded);
    Page->update();
}

void TPreviewForm::ZoomAround(double factor, QPoint at) {
    zoom_ *= factor;
    // The custom row also tells resizeEvent to keep this zoom; with a fit row left selected, the
    // next resize would undo it.
    cbZoom->setCurrentIndex(kCustom);
    btnFitPage->setChecked(false);
    btnFitWidth->setChecked(false);
    LayoutPage();
    // The clicked point comes to the middle of the view.
    const QPoint onPage(static_cast<int>(at.x() * factor), static_cast<int>(at.y() * factor));
    // The page's position and the scroll ranges are those of the new size, so LayoutPage has to
    // come first. A click at 200 with factor 1.5 lands at 300, plus a page offset of 10 makes 310,
    // and a view 500 wide scrolls to 60. The scroll bars clamp values beyond their ends.
    const QPoint inContainer = Page->pos() + onPage;
    const QSize client = ScrollBox->viewport()->size();
    ScrollBox->horizontalScrollBar()->setValue(inContainer.x() - client.width() / 2);
    ScrollBox->verticalScrollBar()->setValue(inContainer.y() - client.height() / 2);
    UpdateStatus();
}

void TPreviewForm::ZoomIn(QPoint at) {
    // The limit is tested before the step, so a zoom of 19 still goes to 28.5 and only the next
    // click is refused.
    if (zoom_ >= 20) return;
    ZoomAround(1.5, at);
}

void TPreviewForm::ZoomOut(QPoint at) {
    if (zoom_ <= 0.1) return;
    ZoomAround(1 / 1.5, at);
}

void TPreviewForm::GoToPage() {
    // The dialog counts pages from 1 and the form from 0, hence the shift on the way in and out.
    TGoPageForm dialog(PageCount(), currentPage_ + 1, this);
    if (ui::Prompt().RunModal(dialog) == ui::ModalResult::OK) SetCurrentPage(dialog.PageNum->value() - 1);
}

void TPreviewForm::Print() {
    try {
        core::PrintOnDefaultPrinter("Comparison Report.pdf", [this](QPrinter& printer) {
            // The orientation is set before the page layouts are compared, since the preview was
            // laid out for landscape; a portrait page would not match and would force a new
            // layout.
            printer.setPageOrientation(QPageLayout::Landscape);
            // The preview's layout where this printer's pages are the preview's; laid out anew on its paper
            // otherwise. A large report takes seconds and hundreds of megabytes to lay out.
            std::unique_ptr<ReportLayout> own;
            if (!layout_->HasPages(printer.pageLayout()))
                own = std::make_unique<ReportLayout>(html_, printer.pageLayout());
            const ReportLayout& layout = own ? *own : *layout_;
            int fromPage = 1;
            int toPage = layout.PageCount();
            // The exception leaves the printing callback without a page being printed and is
            // caught below without a message, apart from real errors.
            if (!PrintDialog()(printer, layout.PageCount(), fromPage, toPage)) throw PrintCancelled{};
            // The range is clamped again because the dialog function can be replaced and may
            // answer with any numbers.
            fromPage = std::max(1, fromPage);
            toPage = std::min(layout.PageCount(), toPage);
            // A copy is used because a layout made for this printer may have another page count,
            // while the preview's own header must keep its total.
            THTMLPrint header = header_;
            header.TotalPages = layout.PageCount();
            TPrnStatusForm status(this);
            bool aborted = false;
            status.DoPrint(layout, header, printer, fromPage, toPage, aborted);
        });
    } catch (const PrintCancelled&) {
    } catch (const std::exception& e) {
        log::Error(std::string("The comparison report could not be printed: ") + e.what());
        ui::Prompt().MessageDlg(std::string("The report could not be printed.\r\n") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

// ---- Entries

void PreviewReport(QWidget* form, const std::string& htmlText, std::uint8_t level,
                   const ReportHeaderValues& values) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString html = FromUtf8(htmlText);
    // This printer only supplies the page layout, its paper and margins; nothing is printed on it.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    auto layout = std::make_unique<ReportLayout>(html, printer.pageLayout());
    THTMLPrint header;
    header.Title = ReportTitle(level);
    header.ProjectName = values.projectName;
    header.MasterVersion = values.masterVersion;
    header.CompareVersion = values.compareVersion;
    // The total is needed before the form's constructor draws page 1 with "Page 1 of N", and the
    // layout is moved into the form there, so it has to be read here.
    header.TotalPages = layout->PageCount();
    QApplication::restoreOverrideCursor();
    bool aborted = false;
    // The constructor itself runs the status window and sets aborted, so the flag can be tested on
    // the next line.
    TPreviewForm preview(form, aborted, html, std::move(layout), header);
    if (!aborted) ui::Prompt().RunModal(preview);
}

}  // namespace qor::compare::report

extern "C" void PreviewHTML(QWidget* form, const char* htmlText, std::uint8_t level) {
    using namespace qor::compare;
    const MekValues& v = Values();
    // The callers of this C entry cannot be expected to handle a C++ exception, so standard
    // exceptions end here as a log entry and a message.
    try {
        // A null text is taken as an empty report, since a std::string must not be made from a
        // null pointer.
        report::PreviewReport(form, htmlText ? htmlText : "", level,
                              {v.ProjectName, v.MasterVersion, v.CompareVersion});
    } catch (const std::exception& e) {
        qor::log::Error(std::string("The comparison report could not be previewed: ") + e.what());
        qor::ui::Prompt().MessageDlg(std::string("The report could not be previewed.\r\n") + e.what(),
                                     qor::ui::MsgKind::Error, qor::ui::MsgButton::OK);
    }
}

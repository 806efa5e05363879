// The report's preview, printing and management windows, offscreen, with the user scripted.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "compare/report/HtmlReport.h"
#include "compare/report/ReportFixture.h"
#include "compare/report/TagBuilder.h"
#include "compare/report/forms/ManageReportsForm.h"
#include "compare/report/forms/ReportDocument.h"
#include "compare/report/forms/ReportPreview.h"
#include "core/controls/ColorStringGrid.h"
#include "core/controls/PrintJob.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::compare::report {
namespace {

namespace sfs = std::filesystem;
using ui::IModalForm;
using ui::ModalResult;

// Numbering from 1001 keeps the entries at four digits, so no entry's text is the beginning of
// another's: 160 lines run from "Entry 1001" to "Entry 1160". The markup holds no table, which
// sends it to the markup reader and not to the table builder.
std::string LongReport(int lines) {
    std::string html = "<HTML>\r\n<BODY>\r\n";
    for (int i = 1; i <= lines; ++i) html += "<P>Entry " + std::to_string(1000 + i) + "</P>\r\n";
    return html + "</BODY>\r\n</HTML>\r\n";
}

// The status window runs its job as it would once shown, and ends as the job ended.
ModalResult RunStatus(IModalForm& form) {
    // No event loop runs in the test, so the events that start the job are processed here before
    // the outcome is read. A window of another type makes the cast throw.
    QCoreApplication::processEvents();
    return dynamic_cast<TPrnStatusForm&>(form).Outcome();
}

// The "-" sends the text to standard output. The wait also fails when the program cannot be
// started, hence the hint in the message.
std::string PdfText(const sfs::path& pdf) {
    QProcess pdftotext;
    pdftotext.start("pdftotext", {QString::fromStdString(pdf.string()), "-"});
    EXPECT_TRUE(pdftotext.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    return pdftotext.readAllStandardOutput().toStdString();
}

// pdftotext ends every page with a form feed, so "a\fb\f" gives two pages. Text after the last
// form feed is dropped, which keeps the size equal to the number of pages.
std::vector<std::string> Pages(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\f', from)) != std::string::npos; from = at + 1)
        pages.push_back(text.substr(from, at - from));
    return pages;
}

// Replaces two process-wide settings, the source of the default printer and the print dialog, for
// the length of one test and puts both back afterwards.
class ReportFormsTest : public ::testing::Test {
  protected:
    ReportFormsTest() {
        qor::test::QtApp();
        // An empty QPrinterInfo stands for a machine without a printer. Printing then asks for a
        // file to save to, whatever printers the machine running the test has.
        previousPrinter_ = core::SetDefaultPrinterSource([] { return QPrinterInfo(); });
        // Kept as a copy, since tests assign their own dialog over the shared one.
        previousDialog_ = TPreviewForm::PrintDialog();
    }
    ~ReportFormsTest() override {
        core::SetDefaultPrinterSource(std::move(previousPrinter_));
        TPreviewForm::PrintDialog() = previousDialog_;
    }
    // Previews `html` and lets `act` play the user on the preview window.
    void Preview(const std::string& html, const std::function<void(TPreviewForm&)>& act) {
        // The order matters: the layout runs under a status window first, and only a finished
        // layout opens the preview.
        prompt.ExpectModal("TPrnStatusForm", RunStatus);
        prompt.ExpectModal("TPreviewForm", [&](IModalForm& f) {
            act(dynamic_cast<TPreviewForm&>(f));
            return ModalResult::OK;
        });
        // Returns after both scripted windows have ended, so what act stores by reference is ready
        // for the caller. Level 0 is the one the page header names "Device Level".
        PreviewReport(nullptr, html, 0, {"North", "1.0.2", "1.0.1"});
        prompt.VerifyDone();
    }

    // Must be declared before scoped, which refers to it and has to be destroyed first.
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    qor::test::TempDir temp;

  private:
    core::DefaultPrinterSource previousPrinter_;
    TPreviewForm::PrintDialogFn previousDialog_;
};

// Both prints are made from inside the preview window; the PDFs are read back after it has closed.
TEST_F(ReportFormsTest, ThePreviewPrintsEveryPageOrARangeIntoAPdfWithItsHeader) {
    int pageCount = 0;
    Preview(LongReport(160), [&](TPreviewForm& preview) {
        pageCount = preview.PageCount();
        // Inside the lambda a failed ASSERT leaves only the lambda. More than two pages are needed
        // for page 2 to be neither the first nor the last.
        ASSERT_GT(pageCount, 2);
        // A range first, then every page: the second print does not keep the first one's range.
        TPreviewForm::PrintDialog() = [](QPrinter&, int count, int& from, int& to) {
            // The dialog receives the full range, counted from 1, and narrows it through its
            // references.
            EXPECT_EQ(from, 1);
            EXPECT_EQ(to, count);
            from = to = 2;
            return true;
        };
        // The click runs the whole print before it returns, so the file name and the status window
        // must be scripted ahead of it.
        prompt.AnswerSaveFile(temp / "range.pdf");
        prompt.ExpectModal("TPrnStatusForm", RunStatus);
        preview.btnPrint->click();
        // Leaves the range as it was passed in; had the first print's range been kept, this file
        // would hold page 2 alone.
        TPreviewForm::PrintDialog() = [](QPrinter&, int, int&, int&) { return true; };
        prompt.AnswerSaveFile(temp / "all.pdf");
        prompt.ExpectModal("TPrnStatusForm", RunStatus);
        preview.btnPrint->click();
    });
    const auto all = Pages(PdfText(temp / "all.pdf"));
    // An ASSERT, because the loop below indexes by pageCount.
    ASSERT_EQ(static_cast<int>(all.size()), pageCount);
    for (int i = 0; i < pageCount; ++i) {
        SCOPED_TRACE(i);
        const std::string& page = all[static_cast<std::size_t>(i)];
        EXPECT_NE(page.find("Q-Tav Project Comparison Report (COMPLETE - Device Level)"), std::string::npos)
            << page;
        EXPECT_NE(page.find("Project Name: North"), std::string::npos);
        EXPECT_NE(page.find("1.0.2"), std::string::npos);
        EXPECT_NE(page.find("Compare Version : 1.0.1"), std::string::npos);
        EXPECT_NE(page.find("Page " + std::to_string(i + 1) + " of " + std::to_string(pageCount)),
                  std::string::npos);
    }
    // The first and last entries show that no page was lost at either end.
    EXPECT_NE(all.front().find("Entry 1001"), std::string::npos);
    EXPECT_NE(all.back().find("Entry 1160"), std::string::npos);
    const auto range = Pages(PdfText(temp / "range.pdf"));
    ASSERT_EQ(range.size(), 1u);
    // A page printed alone keeps its number within the whole report and is not counted as page 1
    // of 1.
    EXPECT_NE(range[0].find("Page 2 of " + std::to_string(pageCount)), std::string::npos);
}

TEST_F(ReportFormsTest, CancellingTheLayoutShowsNoPreview) {
    prompt.ExpectModal("TPrnStatusForm", [](IModalForm& f) {
        auto& status = dynamic_cast<TPrnStatusForm&>(f);
        // The click comes before RunStatus processes any events, so the job finds itself
        // cancelled. No TPreviewForm is scripted, as none may open.
        status.btnCancel->click();
        return RunStatus(f);
    });
    PreviewReport(nullptr, LongReport(50), 1, {"North", "1", "2"});
    prompt.VerifyDone();
}

// CurrentPage counts from 0, while the label and the go-to window count from 1.
TEST_F(ReportFormsTest, NavigationFollowsThePages) {
    Preview("<HTML><BODY>one page</BODY></HTML>", [](TPreviewForm& p) {
        EXPECT_EQ(p.PageCount(), 1);
        // With a single page there is nowhere to go, so the go-to button is disabled as well.
        for (QToolButton* b : {p.btnNext, p.btnPrev, p.btnFirst, p.btnLast, p.btnGoPage})
            EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(p.lblPage->text().toStdString(), "Page 1 of 1");
    });
    Preview(LongReport(160), [&](TPreviewForm& p) {
        EXPECT_TRUE(p.btnNext->isEnabled());
        EXPECT_FALSE(p.btnPrev->isEnabled());
        const int count = p.PageCount();
        ASSERT_GT(count, 2);
        // Scripted before the click below, which opens the window and returns only after it has
        // closed.
        prompt.ExpectModal("TGoPageForm", [&](IModalForm& f) {
            auto& go = dynamic_cast<TGoPageForm&>(f);
            EXPECT_EQ(go.PageNum->maximum(), count);
            go.PageNum->setValue(count);
            return ModalResult::OK;
        });
        p.btnGoPage->click();
        // Page number count, as entered by the user, is index count - 1.
        EXPECT_EQ(p.CurrentPage(), count - 1);
        EXPECT_FALSE(p.btnNext->isEnabled());
        EXPECT_FALSE(p.btnLast->isEnabled());
        EXPECT_TRUE(p.btnPrev->isEnabled());
        p.btnFirst->click();
        EXPECT_EQ(p.CurrentPage(), 0);
        p.btnNext->click();
        EXPECT_EQ(p.lblPage->text().toStdString(), "Page 2 of " + std::to_string(count));
    });
}

// A zoom step multiplies or divides by 1.5, and a step starting beyond the limit does nothing.
TEST_F(ReportFormsTest, TheZoomToolStopsAtItsLimitsAndTheGridTakesItsUnits) {
    Preview(LongReport(10), [](TPreviewForm& p) {
        EXPECT_EQ(p.cbZoom->currentIndex(), TPreviewForm::kFitToPage);
        EXPECT_TRUE(p.btnFitPage->isChecked());
        p.SetZoomIndex(TPreviewForm::k400);
        EXPECT_DOUBLE_EQ(p.Zoom(), 4.0);
        EXPECT_EQ(p.lblZoom->text().toStdString(), "400%");
        // From 4 the steps give 6, 9, 13.5 and 20.25; the fifth changes nothing.
        for (int i = 0; i < 5; ++i) p.ZoomIn(QPoint(10, 10));
        EXPECT_DOUBLE_EQ(p.Zoom(), 20.25);  // 13.5 still grows, 20.25 no more
        // A zoom reached by stepping matches no entry of the list, so the list shows the custom
        // one.
        EXPECT_EQ(p.cbZoom->currentIndex(), TPreviewForm::kCustom);
        EXPECT_FALSE(p.btnFitPage->isChecked());
        p.SetZoomIndex(TPreviewForm::k25);
        // From 0.25 the steps give about 0.167, 0.111 and 0.074; the last two change nothing.
        for (int i = 0; i < 5; ++i) p.ZoomOut(QPoint(0, 0));
        // Compared with a tolerance because dividing by 1.5 is not exact in binary, while the
        // products above are.
        EXPECT_NEAR(p.Zoom(), 0.25 / 1.5 / 1.5 / 1.5, 1e-9);
        EXPECT_EQ(p.GridStep(), 0);
        p.btnGrid->click();
        // The step is 96 units to the inch; the second unit divides that by 2.54, about 37.8 to
        // the centimetre.
        EXPECT_DOUBLE_EQ(p.GridStep(), 96.0);
        p.cbUnits->setCurrentIndex(1);
        EXPECT_DOUBLE_EQ(p.GridStep(), 96.0 / 2.54);
    });
}

// A report of the generator's own markup: its style blocks, a heading and a table whose rows take every
// cell class (header, odd, even, last), long enough for several pages.
std::string StyledReport(int rows) {
    std::string html = "<HTML>\r\n";
    // The styles go ahead of the body, where WithOneStyleSheet gathers them.
    THTMLOBJ::GenStyle(html);
    html += "<BODY>\r\n<BR>";
    TTagBuilder::Heading(html, "Compare Project Information", kMainTable, kBlackRowTag, "WHITE");
    // Each table class is used once with the same rows, so a style missing from one of them
    // changes the pages.
    for (std::string_view table : {kMainTable, kPropTable, kProp1Table}) {
        html += table;
        html += kRowTag;
        TTagBuilder::GenHeader(html, 30, "Property");
        TTagBuilder::GenHeader(html, 70, "Currently Open");
        html += kRowEnd;
        for (int i = 1; i <= rows; ++i) {
            // Rows are counted from 1, and the tag depends on both numbers: row i is odd or even,
            // and i equal to rows takes the class of a last row.
            const std::string_view tag =
                TTagBuilder::GetTDTag(static_cast<std::size_t>(rows), static_cast<std::size_t>(i));
            html += kRowTag;
            TTagBuilder::TextCell(html, tag, "Row " + std::to_string(i));
            // The angle brackets are meant as text; unescaped, they would be read as a tag.
            TTagBuilder::TextCell(html, tag, "Value <" + std::to_string(i) + ">");
            html += kRowEnd;
        }
        html += kTableEnd;
        TTagBuilder::GenSpacer(html, 5);
    }
    // Texts the markup reader folds, drops or reads as markup, beside plain ones and one that wraps.
    html += kPropTable;
    // The literal with \xa0 is split before "break" because a hex escape takes in every hex digit
    // after it, and "b" is one.
    const std::string_view texts[] = {"plain words",
                                      "two  blanks",
                                      " leading",
                                      "trailing ",
                                      "tab\there",
                                      "line\r\nbreak",
                                      "",
                                      "R&D <1> \"q\"",
                                      "&copy; as typed",
                                      "Zon\xc3\xa9 1",
                                      "wide\xe3\x80\x80space",
                                      "no\xc2\xa0"
                                      "break",
                                      "zero\xe2\x80\x8bwidth",
                                      "face \xf0\x9f\x98\x80",
                                      " \t\r\n ",
                                      "bell\x07",
                                      "a label long enough to wrap in its narrow column of the table"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const std::string_view tag = TTagBuilder::GetTDTag(std::size(texts), i + 1);
        html += kRowTag;
        TTagBuilder::TextCell(html, tag, texts[i]);
        // GenData takes finished markup where TextCell takes plain text, so both ways of filling a
        // cell stand side by side in every row.
        TTagBuilder::GenData(html, 2, tag, i % 2 ? "<B>bold</B>" : "&nbsp;&nbsp;x", "BLACK", 0);
        html += kRowEnd;
    }
    html += kTableEnd;
    return html + "</BODY>\r\n</HTML>\r\n";
}

// Every page of `document` as it draws.
std::vector<QImage> PagesOf(const QTextDocument& document) {
    std::vector<QImage> pages;
    const QSizeF body = document.pageSize();
    for (int page = 0; page < document.pageCount(); ++page) {
        QImage image(body.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The document is one tall strip. Moving it up by page times the height brings the wanted
        // page to the top of the image: with a height of 700, page index 2 moves it by 1400.
        painter.translate(0, -page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        // The clip is given in the document's own coordinates, so it moves down as the painter
        // moves up.
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        // Text without a colour of its own takes this one, which keeps the result independent of
        // the desktop's palette.
        context.palette.setColor(QPalette::Text, Qt::black);
        document.documentLayout()->draw(&painter, context);
        pages.push_back(image);
    }
    return pages;
}

// The pages of `html` read as it is written into a plain document on the pages of `layout`.
std::vector<QImage> PlainPages(const QString& html, const ReportLayout& layout) {
    QTextDocument document;
    // Fonts are measured against the paint device. With another one the lines would break
    // elsewhere and the pages could not match.
    document.documentLayout()->setPaintDevice(layout.Document().documentLayout()->paintDevice());
    // QTextDocument has a margin of its own by default, which would shift the content.
    document.setDocumentMargin(0);
    document.setHtml(html);
    document.setPageSize(layout.Document().pageSize());
    return PagesOf(document);
}

// Compares rendered pages, so any difference in position, border or colour counts.
TEST_F(ReportFormsTest, TheLaidOutReportLooksAsItsMarkupAsWritten) {
    const QString html = QString::fromStdString(StyledReport(40));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    const ReportLayout layout(html, printer.pageLayout());
    // Several pages are needed for breaks inside tables to be compared too.
    ASSERT_GT(layout.PageCount(), 2);
    // The same pages, pixel for pixel, as the markup laid out as it was written.
    const std::vector<QImage> expected = PlainPages(html, layout);
    // The comparison stands inside EXPECT_TRUE, so a failure reports false and does not print the
    // images.
    EXPECT_TRUE(PagesOf(layout.Document()) == expected);
    // Laid out a step at a time under the status window: every page told in turn, the same pages.
    const ReportLayout stepped(html, printer.pageLayout());
    int told = 0;
    // Returning true lets the layout go on. The callback also checks the order: a page skipped or
    // told twice no longer equals the counter, returns false and stops the layout.
    EXPECT_TRUE(stepped.LayOut([&](int page) { return page == ++told; }));
    EXPECT_EQ(told, layout.PageCount());
    EXPECT_TRUE(PagesOf(stepped.Document()) == expected);
    // The document was made from the report's table shapes, not read as markup.
    QTextDocument made;
    // Without this check the pages could match merely because both documents came from the markup
    // reader.
    EXPECT_TRUE(BuildReportDocument(made, html));
    // The styles show on the pages: without them the pages differ.
    QString plain = html;
    // The match is greedy and runs across lines, so one removal takes everything from the first
    // style block to the end of the last.
    plain.remove(QRegularExpression("<style>.*</style>", QRegularExpression::CaseInsensitiveOption |
                                                             QRegularExpression::DotMatchesEverythingOption));
    // Guards the comparisons above: if styles were ignored on both sides, those would still pass.
    EXPECT_FALSE(PlainPages(plain, layout).front() == expected.front());
}

TEST_F(ReportFormsTest, TheStatusWindowCountsThePagesAsTheyAreLaidOutAndCancelStopsTheLayoutThere) {
    std::vector<std::string> seen;
    prompt.ExpectModal("TPrnStatusForm", [&](IModalForm& f) {
        auto& status = dynamic_cast<TPrnStatusForm&>(f);
        // The user reads the status line whenever the window takes its events, and cancels at page 2.
        QTimer user;
        // An interval of 0 fires whenever events are processed, so the timer sees the status line
        // each time the layout lets events through.
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            const std::string text = status.lblStatus->text().toStdString();
            // Only changes are stored, as the timer may fire several times during one page.
            if (seen.empty() || seen.back() != text) seen.push_back(text);
            // The cancel happens inside the running layout, and must take hold before page 3 is
            // announced.
            if (text == "Page Number 2") status.btnCancel->click();
        });
        user.start();
        return RunStatus(f);
    });
    // 200 rows in each of three tables give far more than two pages, so stopping at page 2 cannot
    // be the natural end.
    PreviewReport(nullptr, StyledReport(200), 0, {"North", "1", "2"});
    prompt.VerifyDone();
    // The list ending at page 2 is the proof that the layout stopped there.
    EXPECT_EQ(seen, (std::vector<std::string>{"Formating", "Page Number 1", "Page Number 2"}));
}

// The page count is taken from the preview and compared with the PDF, so screen and print must
// break the report alike.
TEST_F(ReportFormsTest, AReportOfTheGeneratorsTablesPrintsIntoAPdfThePagesThePreviewShows) {
    int pageCount = 0;
    Preview(StyledReport(60), [&](TPreviewForm& preview) {
        pageCount = preview.PageCount();
        TPreviewForm::PrintDialog() = [](QPrinter&, int, int&, int&) { return true; };
        prompt.AnswerSaveFile(temp / "report.pdf");
        prompt.ExpectModal("TPrnStatusForm", RunStatus);
        preview.btnPrint->click();
    });
    ASSERT_GT(pageCount, 2);
    const auto pages = Pages(PdfText(temp / "report.pdf"));
    ASSERT_EQ(static_cast<int>(pages.size()), pageCount);
    EXPECT_NE(pages.front().find("Compare Project Information"), std::string::npos) << pages.front();
    // This text stands in the last row of the last table, so finding it on the last page shows
    // that the content was printed to its end.
    EXPECT_NE(pages.back().find("a label long enough to wrap"), std::string::npos) << pages.back();
    EXPECT_NE(pages.back().find("Page " + std::to_string(pageCount) + " of " + std::to_string(pageCount)),
              std::string::npos);
}

// Every frame, table cell, paragraph and run of `document` with its formats, in document order; the
// indexes that tie a format to its table are left out, as they number the tables as they were made.
std::vector<std::string> Structure(const QTextDocument& document) {
    std::vector<std::string> out;
    // The format is taken by value, so clearing a property leaves the document unchanged.
    const auto formatted = [](QTextFormat format) {
        format.clearProperty(QTextFormat::ObjectIndex);
        QString text;
        QDebug debug(&text);
        // The properties come as a map ordered by key, so equal formats always give equal text.
        const auto properties = format.properties();
        for (auto it = properties.begin(); it != properties.end(); ++it) debug << it.key() << it.value();
        return text.toStdString();
    };
    const auto block = [&](const QTextBlock& b) {
        // The block's text and formats form one entry and each run another, so a difference in how
        // the text is divided into runs shows even when the text is equal.
        out.push_back("block " + b.text().toStdString() + formatted(b.blockFormat()) +
                      formatted(b.charFormat()));
        for (auto f = b.begin(); !f.atEnd(); ++f)
            out.push_back("run " + f.fragment().text().toStdString() + formatted(f.fragment().charFormat()));
    };
    // A std::function, because the lambda has to call itself for nested frames.
    std::function<void(QTextFrame*)> frame = [&](QTextFrame* f) {
        out.push_back("frame" + formatted(f->frameFormat()));
        // Gives null for a frame that is not a table. Such a frame is walked by its iterator,
        // while a table is walked cell by cell.
        auto* table = qobject_cast<QTextTable*>(f);
        if (!table) {
            for (auto it = f->begin(); !it.atEnd(); ++it)
                it.currentFrame() ? frame(it.currentFrame()) : block(it.currentBlock());
            return;
        }
        // A cell spanning several positions is listed at each of them, in both documents alike.
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                const QTextTableCell cell = table->cellAt(row, column);
                out.push_back("cell" + formatted(cell.format()));
                for (auto it = cell.begin(); !it.atEnd(); ++it) block(it.currentBlock());
            }
    };
    frame(document.rootFrame());
    return out;
}

// The markup as the preview read it before its tables were made from their shapes.
std::vector<std::string> StructureAsRead(const QString& html) {
    QTextDocument read;
    // Style blocks are joined first and blanks removed second, which gives the text that the made
    // document has to equal.
    read.setHtml(WithoutBlanksBetweenTags(WithOneStyleSheet(html)));
    return Structure(read);
}

// Where the document made and the markup as read part first; empty when they are the same.
std::string FirstDifference(const QTextDocument& made, const QString& html) {
    const std::vector<std::string> mine = Structure(made), read = StructureAsRead(html);
    // The form of mismatch with both ends is needed, because the lists may differ in length.
    const auto [m, r] = std::mismatch(mine.begin(), mine.end(), read.begin(), read.end());
    // Both must be at their end; if only one is, the other document holds more.
    if (m == mine.end() && r == read.end()) return {};
    // The number is the index in the list from Structure, not a position in the markup. "nothing"
    // stands for a list that ended early.
    return "at " + std::to_string(m - mine.begin()) + ": made " + (m == mine.end() ? "nothing" : *m) +
           "\nread " + (r == read.end() ? "nothing" : *r);
}

TEST(ReportDocument, TablesMadeFromTheirShapesAreTheTablesTheMarkupReadsAs) {
    const QString html = QString::fromStdString(StyledReport(3));
    QTextDocument made;
    // An ASSERT, since after a refusal the document is empty and a comparison would say nothing
    // more.
    ASSERT_TRUE(BuildReportDocument(made, html));
    EXPECT_EQ(FirstDifference(made, html), "");
}

// Takes the comparison information and the folders from test::ReportTest, and adds the Qt
// application that text documents need for their fonts.
class GeneratedReportTest : public test::ReportTest {
  protected:
    GeneratedReportTest() { qor::test::QtApp(); }
};

// StyledReport imitates the generator's markup; this test uses what the generator really writes
// from the records of WriteComparison.
TEST_F(GeneratedReportTest, EveryLevelOfAGeneratedReportIsMadeIntoTheTablesItsMarkupReadsAs) {
    test::WriteComparison(Database());
    // The levels are 0 for device, 1 for DOV and 2 for cabinet; each one builds the report anew
    // from the same database.
    for (const std::uint8_t level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        const std::string written = THTMLOBJ(Database()).Build(level);
        // The length is passed along, so the whole text is converted without a search for a
        // terminating zero.
        const QString html = QString::fromUtf8(written.data(), static_cast<qsizetype>(written.size()));
        QTextDocument made;
        ASSERT_TRUE(BuildReportDocument(made, html));
        EXPECT_EQ(FirstDifference(made, html), "");
    }
}

// BuildReportDocument must take a report completely or refuse it. Each entry departs from the
// accepted shape in one respect, and a partly built document would lose content.
TEST(ReportDocument, MarkupOfOtherShapesIsLeftToTheMarkupReader) {
    const std::string table = "<TABLE Class=\"MAINTABLE\"><TR><TD>x</TD></TR></TABLE>\r\n";
    const std::string head = "<HTML>\r\n<BODY>\r\n<BR>";
    const std::string end = "</BODY>\r\n</HTML>\r\n";
    for (const std::string& html : {
             LongReport(3),                                                  // no table
             head + table + "<P>between</P>" + table + end,                  // a paragraph between tables
             head + "<TABLE><TR><TD>" + table + "</TD></TR></TABLE>" + end,  // a table in a table
             head + "<TABLE><TR><TD>open" + end,                             // a table never closed
             head + table,                                                   // no end of the body
             head + table + end + "<P>after</P>",                            // text after the body
             "<HTML>\r\n" + table + end,                                     // no body
             // a text holding the character that stands in for texts while a table is made
             head + "<TABLE><TR><TD><P ALIGN=\"left\">\xee\x80\x80</Font></P></TD></TR></TABLE>" + end,
         }) {
        QTextDocument made;
        EXPECT_FALSE(BuildReportDocument(made, QString::fromStdString(html))) << html;
        // A refusal leaves the document empty, even when the odd part comes after a good table, as
        // with the paragraph between tables.
        EXPECT_TRUE(made.isEmpty()) << html;
    }
}

// The later blocks move into the first one, which keeps its own tags, and order matters because
// later rules win in CSS. A block inside the body stays in place, and one that is never closed
// leaves the markup unchanged.
TEST(ReportPreviewMarkup, StyleBlocksAheadOfTheBodyBecomeOneInTheirOrder) {
    const struct {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<HTML><style>A{}</style>\r\n<Style>B{}</STYLE><BODY>x</BODY>",
         "<HTML><style>A{}B{}</style>\r\n<BODY>x</BODY>"},
        {"<HTML><BODY>no style</BODY>", "<HTML><BODY>no style</BODY>"},
        {"<HTML><style>A{}</style><BODY><style>C{}</style></BODY>",
         "<HTML><style>A{}</style><BODY><style>C{}</style></BODY>"},
        {"<HTML><style>A{}<BODY>x</BODY>", "<HTML><style>A{}<BODY>x</BODY>"},
    };
    for (const auto& c : cases) EXPECT_EQ(WithOneStyleSheet(c.html).toStdString(), c.expected) << c.html;
}

// In these cases blanks between two tags go when at least one of the tags is an opening one, and
// stay between two closing tags. Blanks beside text stay, as in "<P> x </P>", and so do blanks at
// the end with no tag after them.
TEST(ReportPreviewMarkup, OnlyTheBlanksBetweenTagsThatLayOutAsNothingGo) {
    const struct {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<TR>\r\n    <TD>\r\n      <P>&nbsp;a  b</P>\r\n    </TD>\r\n  </TR>\r\n</TABLE>\r\n<BR>",
         "<TR><TD><P>&nbsp;a  b</P>\r\n    </TD>\r\n  </TR>\r\n</TABLE><BR>"},
        {"<P> x </P>  <P>  </P>", "<P> x </P><P></P>"},
        {"<P>  ", "<P>  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutBlanksBetweenTags(c.html).toStdString(), c.expected) << c.html;
}

// The saved-report previews asked for by the management window.
struct Viewed {
    int count = 0;
    std::string text;
    // No report has level 9, so the value shows when no preview was asked for.
    std::uint8_t level = 9;
    ReportHeaderValues header;
    // When set, RecordPreview presses the view button again from within the preview.
    TformManageReports* form = nullptr;
};
// Shared because RecordPreview captures nothing and has no other place to leave its findings; the
// fixture resets it for each test.
Viewed viewed;

void RecordPreview(QWidget*, const std::string& text, std::uint8_t level, const ReportHeaderValues& header) {
    // Counted before the nested click, so a preview opened by that click would raise the count to
    // 2.
    ++viewed.count;
    viewed.text = text;
    viewed.level = level;
    viewed.header = header;
    // A second double click while this report opens opens nothing.
    if (viewed.form) viewed.form->btnViewReportClick();
}

// Sets up four reports, one of them off the name pattern, and a form whose preview is recorded and
// not shown.
class ManageReportsTest : public ReportFormsTest {
  protected:
    ManageReportsTest() {
        for (const char* name : {"North_1_0_2_3V1_0_1_7_C.HTML", "North_1_0_2_3V1_0_1_7_D.HTML", "notes.HTML",
                                 "alpha_2_0_0_1V1_9_0_4_L.HTML"})
            fs::WriteTextFileAtomic(temp / name,
                                    std::string("<HTML>\r\n<BODY>") + name + "</BODY>\r\n</HTML>\r\n");
        // The folder and the files must be in place before FormShow, which fills the list.
        form.ReportsFolder = temp.Path();
        form.ProjectName = "North";
        form.ProjectVersion = "1.0.5";
        form.Preview = &RecordPreview;
        // The reset comes first, as it also clears the form pointer.
        viewed = {};
        viewed.form = &form;
        form.FormShow();
    }
    // Cell takes the column first, while the grid's setCurrentCell takes the row first.
    std::string Cell(int col, int row) const { return form.csgridReportList->Cell(col, row); }
    // The user selects the row and presses "View report".
    void View(int row) {
        form.csgridReportList->setCurrentCell(row, 0);
        form.btnViewReport->click();
    }
    // The message is matched as a whole, line breaks included.
    static constexpr const char* kDeleteQuestion =
        "You have chosen to delete the selected comparison \r\nreport. This action cannot be "
        "undone.\r\n\r\nOK "
        "to delete?";
    // Returns only the first four columns. The fifth holds the file's date, which changes with
    // each run and is checked separately.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 4; ++c) cells.push_back(Cell(c, row));
        return cells;
    }
    TformManageReports form;
};

// Row 0 holds the headings, so the reports start at row 1: alpha, North at cabinet level, North at
// device level, notes.
TEST_F(ManageReportsTest, ReportsAreListedByNameWithTheFactsTheirNamesCarry) {
    EXPECT_EQ(form.lblProjectName->text().toStdString(), "North");
    EXPECT_EQ(form.lblProjectVersion->text().toStdString(), "1.0.5");
    EXPECT_EQ(Row(0), (std::vector<std::string>{"Master Revision", "Compare Version", "Compare Revision",
                                                "Detail Level"}));
    EXPECT_EQ(Cell(4, 0), "Date Generated");
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "1_9_0", "4", "DOV"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "1_0_1", "7", "Cabinet"}));
    EXPECT_EQ(Row(3), (std::vector<std::string>{"3", "1_0_1", "7", "Device"}));
    // A name off the pattern has a row with its date only.
    EXPECT_EQ(Row(4), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_FALSE(Cell(4, 4).empty());
    // All files were written by the same constructor and so show the same date.
    EXPECT_EQ(Cell(4, 4), Cell(4, 1));
    EXPECT_EQ(Row(5), (std::vector<std::string>{"", "", "", ""}));
    // Four reports and a heading need 5 rows, but the grid does not shrink below 12.
    EXPECT_EQ(form.csgridReportList->rowCount(), 12);
}

TEST_F(ManageReportsTest, ASavedReportOpensAtItsLevelWithTheVersionsItsNameCarries) {
    View(3);
    // The recorder pressed the button again during the preview; a count of 1 shows that the second
    // press was ignored.
    ASSERT_EQ(viewed.count, 1);
    // The line ends of the file are gone, as ReadReportText joins the lines.
    EXPECT_EQ(viewed.text, "<HTML><BODY>North_1_0_2_3V1_0_1_7_D.HTML</BODY></HTML>");
    EXPECT_EQ(viewed.level, 0);
    EXPECT_EQ(viewed.header.projectName, "North");
    // The header takes the version with dots, where the name has "1_0_2".
    EXPECT_EQ(viewed.header.masterVersion, "1.0.2");
    EXPECT_EQ(viewed.header.compareVersion, "1.0.1");
    form.csgridReportList->setCurrentCell(2, 1);
    // Emitted directly in place of a mouse event; a double click must open the report just as the
    // button does.
    emit form.csgridReportList->cellDoubleClicked(2, 1);
    EXPECT_EQ(viewed.count, 2);
    EXPECT_EQ(viewed.level, 2);
    // An empty row and a report gone since the list was read open nothing, and say nothing.
    View(8);
    sfs::remove(temp / "notes.HTML");
    View(4);
    EXPECT_EQ(viewed.count, 2);
}

// Cancel is tried before OK on the same row, so the first half shows that the question alone
// deletes nothing.
TEST_F(ManageReportsTest, DeletingAsksFirstAndMovesTheRowsBelowUp) {
    const std::string question = kDeleteQuestion;
    form.csgridReportList->setCurrentCell(2, 0);
    prompt.ExpectMessage(question, ModalResult::Cancel)
        .Kind(ui::MsgKind::Warning)
        .Buttons(ui::MsgButton::OKCancel);
    form.btnDeleteReport->click();
    EXPECT_TRUE(sfs::exists(temp / "North_1_0_2_3V1_0_1_7_C.HTML"));
    prompt.ExpectMessage(question, ModalResult::OK);
    form.btnDeleteReport->click();
    prompt.VerifyDone();
    EXPECT_FALSE(sfs::exists(temp / "North_1_0_2_3V1_0_1_7_C.HTML"));
    // The report from row 3 is now in row 2.
    EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "1_0_1", "7", "Device"}));
    // The row freed at the end must be emptied, its date included, or the last report would appear
    // twice.
    EXPECT_EQ(Row(4), (std::vector<std::string>{"", "", "", ""}));
    EXPECT_EQ(Cell(4, 4), "");
    EXPECT_EQ(form.csgridReportList->rowCount(), 12);
    // Deleting on an empty row deletes nothing.
    form.csgridReportList->setCurrentCell(9, 0);
    // The question comes even on an empty row; answering OK must then leave the three remaining
    // entries alone.
    prompt.ExpectMessage(question, ModalResult::OK);
    form.btnDeleteReport->click();
    EXPECT_EQ(form.Entries().size(), 3u);
}

// The order is now alpha, My_Site, "North;1", the two North reports and notes. The file "North"
// has no .HTML ending and is not listed.
TEST_F(ManageReportsTest, NamesHoldingUnderscoresOrASemicolonAreReadViewedAndDeletedAsTheirOwn) {
    // A project name with its blanks made "_", and a name with ";" from elsewhere, beside a file named as
    // that name's part before the ";".
    for (const char* name :
         {"My_Site_01_00_00_2V00_09_00_1_L.HTML", "North;1_1_0_2_3V1_0_1_7_C.HTML", "North"})
        fs::WriteTextFileAtomic(temp / name, std::string("<HTML><BODY>") + name + "</BODY></HTML>");
    form.LoadData();
    EXPECT_EQ(Row(2), (std::vector<std::string>{"2", "00_09_00", "1", "DOV"}));
    EXPECT_EQ(Row(3), (std::vector<std::string>{"3", "1_0_1", "7", "Cabinet"}));
    // Rows 3 and 4 show the same cells, so only the stored file name tells the two reports apart.
    EXPECT_EQ(Row(4), (std::vector<std::string>{"3", "1_0_1", "7", "Cabinet"}));
    // Entries count from 0 and have no heading, so row 3 is entry 2.
    EXPECT_EQ(form.Entries()[2].fileName, "North;1_1_0_2_3V1_0_1_7_C.HTML");
    View(3);
    ASSERT_EQ(viewed.count, 1);
    EXPECT_EQ(viewed.text, "<HTML><BODY>North;1_1_0_2_3V1_0_1_7_C.HTML</BODY></HTML>");
    EXPECT_EQ(viewed.level, 2);
    EXPECT_EQ(viewed.header.masterVersion, "1.0.2");
    prompt.ExpectMessage(kDeleteQuestion, ModalResult::OK);
    form.btnDeleteReport->click();
    prompt.VerifyDone();
    EXPECT_FALSE(sfs::exists(temp / "North;1_1_0_2_3V1_0_1_7_C.HTML"));
    // A name cut at the ";" would have deleted this file instead.
    EXPECT_TRUE(sfs::exists(temp / "North"));
    EXPECT_TRUE(sfs::exists(temp / "North_1_0_2_3V1_0_1_7_C.HTML"));
    // The other North report has moved up into row 3, with the same cells as the deleted one.
    EXPECT_EQ(Row(3), (std::vector<std::string>{"3", "1_0_1", "7", "Cabinet"}));
    EXPECT_EQ(form.Entries().size(), 5u);
}

TEST_F(ManageReportsTest, MoreReportsThanRowsGrowTheGrid) {
    for (int i = 0; i < 30; ++i)
        fs::WriteTextFileAtomic(temp / ("P_1_0_" + std::to_string(i) + "_1V1_0_0_1_D.HTML"), "x");
    form.LoadData();
    // 30 new reports, the 4 from the fixture and the heading make 35 rows.
    EXPECT_EQ(form.csgridReportList->rowCount(), 35);
    // The last row is filled too; the "P_" names sort after "notes", so it holds one of the new
    // device-level reports.
    EXPECT_EQ(Cell(3, 34), "Device");
}

}  // namespace
}  // namespace qor::compare::report

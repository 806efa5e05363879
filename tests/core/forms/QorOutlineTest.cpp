/*
 * Exercises the outline control from three sides: rows drawn into images and probed by pixel, keys
 * and clicks sent as a user would, and printing read back as text from the PDF. Nodes are
 * addressed by an index that starts at 1 and follows tree order, with 0 as the parent of top-level
 * nodes, while visible rows count from 0. A collapsed node's children keep their indexes but take
 * no row, so many checks expand a node first. The printing tests need the external pdftotext.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "core/controls/OutlineBitmaps.h"
#include "core/controls/PrintJob.h"
#include "core/controls/QorOutline.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

class QorOutlineTest : public ::testing::Test {
  protected:
    // The outline is a member, so it is already built when this body runs; the body only fixes the
    // geometry that the pixel positions in the tests are worked out from.
    QorOutlineTest() {
        qor::test::QtApp();
        outline.resize(300, 200);
        outline.SetItemHeightLarge(38);
        outline.SetItemHeightSmall(16);
    }

    // Counts over the whole transcript, so the result is the total since the test began, not since
    // the last call.
    int Beeps() const {
        int n = 0;
        for (const auto& r : prompt.Transcript()) n += r.call == ui::PromptCall::Beep;
        return n;
    }

    // Draws one visible row, counted from 0, without showing the widget. The gray fill makes a
    // pixel that DrawRow leaves untouched differ from the control's own background.
    QImage Row(int row, int width = 300) {
        QImage img(width, outline.RowHeight(), QImage::Format_RGB32);
        img.fill(Qt::gray);
        QPainter p(&img);
        outline.DrawRow(p, QRect(0, 0, width, outline.RowHeight()), row, false);
        return img;
    }

    // The final "-" sends the text to standard output, where it is read. EXPECT is used because a
    // gtest ASSERT cannot stand in a function that returns a value.
    static std::string PdfText(const std::filesystem::path& pdf) {
        QProcess p;
        p.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
        EXPECT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
        return p.readAllStandardOutput().toStdString();
    }

    // The application exists before the widgets below are made.
    bool app_ = (qor::test::QtApp(), true);
    // Members are destroyed in reverse order: the outline goes while the scripted prompt is still
    // in place, then the scope, then the prompt it refers to.
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
    TQorOutline outline;
};

TEST_F(QorOutlineTest, RowsShowTheStatePictureAndTheTreeLines) {
    outline.AddChild(0, "Loop 1", 10);  // error module
    outline.AddChild(1, "Sensor 1", 1);
    // A 32 pixel picture in a 38 pixel row leaves a margin of (38 - 32) / 2 = 3. Each level
    // indents by 38, which puts the pictures at x = 41 on the first level and x = 79 on the
    // second.
    EXPECT_EQ(outline.RowHeight(), 38);
    EXPECT_EQ(outline.PictSize(), 32);
    const QColor window = outline.palette().color(QPalette::Base);
    // Collapsed with children: the plus picture, in the box at (38 + 3, 3).
    QImage collapsed = Row(0);
    EXPECT_EQ(collapsed.pixelColor(41 + 16, 3 + 16), QColor(Qt::black));  // the plus sign
    EXPECT_EQ(collapsed.pixelColor(41 + 6, 3 + 6), QColor(Qt::red));
    EXPECT_EQ(collapsed.pixelColor(41, 3), window);              // olive takes the control's colour
    // The lines run through the middle of a 38 pixel cell, at 19: y = 19 is the horizontal link
    // and x = 19 the vertical trunk.
    EXPECT_EQ(collapsed.pixelColor(30, 19), QColor(Qt::black));  // the link into the picture
    EXPECT_EQ(collapsed.pixelColor(19, 10), QColor(Qt::black));  // the trunk from above
    outline.Items(1).Expand();
    QImage open = Row(0);
    EXPECT_EQ(open.pixelColor(41 + 16, 3 + 16), QColor(Qt::red));  // no plus any more
    // The sensor one level deeper: its picture at (2 * 38 + 3, 3), a round head, green for good.
    QImage sensor = Row(1);
    EXPECT_EQ(sensor.pixelColor(79 + 16, 3 + 16), QColor(0, 128, 0));
    EXPECT_EQ(sensor.pixelColor(79, 3), window);
}

TEST_F(QorOutlineTest, SmallSizeUsesTheSmallPictures) {
    outline.AddChild(0, "Loop", 4);
    outline.SetItemDisplaySize(OutlineSize::osSmall);
    EXPECT_EQ(outline.RowHeight(), 16);
    EXPECT_EQ(outline.PictSize(), 13);
    QImage row = Row(0);
    // Integer division makes this 1, so the probe below falls at x = 16 + 1 + 5 = 22 and y = 2 + 5
    // = 7, the centre of the 11 x 11 picture.
    const int margin = (16 - 13) / 2;
    // Small pictures are 11 x 11, centred vertically as they are 2 pixels shorter than the box.
    EXPECT_EQ(row.pixelColor(16 + margin + 5, (16 - 11) / 2 + 5), QColor(255, 255, 0));
    EXPECT_EQ(OutlinePicture(28).size(), QSize(11, 11));
    EXPECT_EQ(OutlinePicture(4).size(), QSize(32, 32));
}

TEST_F(QorOutlineTest, TheColumnIsAsWideAsTheWidestVisibleRow) {
    outline.AddChild(0, "A");
    const std::int32_t deep = outline.AddChild(1, "a much longer text one level down");
    // The longer child is still hidden under its collapsed parent and must not widen the column.
    EXPECT_EQ(outline.ColumnWidth(), outline.GetNodeDisplayWidth(outline.Items(1)));
    outline.Items(1).Expand();
    EXPECT_EQ(outline.ColumnWidth(), outline.GetNodeDisplayWidth(outline.Items(deep)));
    EXPECT_GT(outline.GetNodeDisplayWidth(outline.Items(deep)), 2 * 38 + 38);
    // With the horizontal bar off, the column is expected to match the viewport, whose final size
    // is known only after the control is shown and its events are processed.
    outline.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outline.resize(250, 200);
    outline.show();
    QApplication::processEvents();
    EXPECT_EQ(outline.ColumnWidth(), outline.viewport()->width());
}

TEST_F(QorOutlineTest, KeysExpandAndBeepAsTheyShould) {
    outline.AddChild(0, "A");
    outline.AddChild(1, "B");
    // Added beside node 1, not under it, so C is a top-level node with index 3.
    outline.Add(1, "C");
    QSignalSpy expanded(&outline, &TQorOutline::expanded);
    QTest::keyClick(&outline, Qt::Key_Home);
    // On a collapsed node Right only beeps; it moves to the first child once Return has expanded
    // the node.
    QTest::keyClick(&outline, Qt::Key_Right);
    EXPECT_EQ(Beeps(), 1);
    QTest::keyClick(&outline, Qt::Key_Return);
    EXPECT_TRUE(outline.Items(1).Expanded());
    EXPECT_EQ(expanded.count(), 1);
    QTest::keyClick(&outline, Qt::Key_Right);
    EXPECT_EQ(outline.SelectedItem(), 2);
    QTest::keyClick(&outline, Qt::Key_Down);
    EXPECT_EQ(outline.SelectedItem(), 3);
    // From C, Ctrl+Up passes over the deeper B and lands on A.
    QTest::keyClick(&outline, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(outline.SelectedItem(), 1);
    QTest::keyClick(&outline, '-');
    EXPECT_FALSE(outline.Items(1).Expanded());
}

TEST_F(QorOutlineTest, ClicksSelectTheRowAndDoubleClicksToggle) {
    outline.AddChild(0, "A");
    outline.AddChild(1, "B");
    outline.Add(1, "C");
    QSignalSpy clicked(&outline, &TQorOutline::outlineClicked);
    // y = 48 lies in visible row 1 (48 / 38). As A is collapsed, that row belongs to C, item 3,
    // and not to B.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(60, 38 + 10));
    EXPECT_EQ(outline.SelectedItem(), 3);
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(60, 10));
    QTest::mouseDClick(outline.viewport(), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_TRUE(outline.Items(1).Expanded());
    EXPECT_EQ(outline.GetVisibleNode(1)->Text(), "B");
}

TEST_F(QorOutlineTest, ATooDeepAddIsShownAsAnError) {
    std::int32_t last = outline.AddChild(0, "L");
    outline.Tree().BeginUpdate();
    // The first node is on level 1, so the loop ends with a node on level 256, the deepest
    // accepted. The next add would make level 257: it returns 0 and shows the message.
    for (int i = 2; i <= 256; ++i) last = outline.AddChild(last, "L");
    outline.Tree().EndUpdate();
    prompt.ExpectMessage("Maximum outline depth exceeded").Kind(ui::MsgKind::Error);
    EXPECT_EQ(outline.AddChild(last, "deeper"), 0);
    prompt.VerifyDone();
}

TEST_F(QorOutlineTest, PrintsTheWiringDiagramOverSeveralSheets) {
    // A chain deeper than a sheet is wide, then a loop with 40 sensors: more rows than one sheet holds.
    std::int32_t last = outline.AddChild(0, "BRANCH1", 2, 1);
    for (int level = 2; level <= 14; ++level)
        last = outline.AddChild(last, "BRANCH" + std::to_string(level), 2, 1);
    // A sibling of the first branch, so it comes after the whole chain: 14 branch rows, the loop
    // on row 15 and its sensors on rows 16 to 55.
    const std::int32_t loop = outline.Add(1, "LOOPCARD", 0, 1);
    for (int i = 1; i <= 40; ++i) outline.AddChild(loop, "SENSOR" + std::to_string(i), 1, 1);
    outline.Tree().FullExpand();
    qor::test::TempDir dir;
    const auto pdf = dir / "wiring.pdf";
    outline.QorPrintToPdf(pdf);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    // No .part file may remain beside the finished PDF.
    EXPECT_FALSE(std::filesystem::exists(dir / "wiring.pdf.part"));
    const std::string text = PdfText(pdf);
    for (const char* expected :
         {"LOOPCARD", "SENSOR1", "SENSOR40", "BRANCH1", "BRANCH14", "1,1", "1,2", "2,1"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " missing from:\n" << text;
    // The deep branch ends on the first rows: the second sheet down of the second page across gets nothing
    // and is not printed.
    EXPECT_EQ(text.find("2,2"), std::string::npos) << text;
    EXPECT_EQ(outline.ItemCount(), 55);  // printing leaves the tree alone
}

TEST_F(QorOutlineTest, WithoutAPrinterTheUserNamesAPdfFile) {
    // A default-constructed QPrinterInfo stands for no printer. The previous source is kept and
    // put back straight after printing, so that later tests do not inherit this one.
    DefaultPrinterSource previous = SetDefaultPrinterSource([] { return QPrinterInfo(); });
    outline.AddChild(0, "ONLYNODE");
    qor::test::TempDir dir;
    // The answer has to be queued before QorPrint asks for a file name; VerifyDone then confirms
    // that it was used.
    prompt.AnswerSaveFile(dir / "out.pdf");
    outline.QorPrint();
    SetDefaultPrinterSource(std::move(previous));
    prompt.VerifyDone();
    EXPECT_NE(PdfText(dir / "out.pdf").find("ONLYNODE"), std::string::npos);
}

}  // namespace
}  // namespace qor::core

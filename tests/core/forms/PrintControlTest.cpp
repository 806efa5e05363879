/*
 * Checks that a control is captured to an image, and printed to a PDF, with the right extent,
 * content and proportions. The tests lay out plain coloured blocks, hand the control to
 * TPrintControl and probe single pixels, so a wrong offset or scale shows as a wrong colour. Two
 * tests read the returned QImage directly. The third goes through a PDF file and needs the
 * external pdftoppm to turn the page back into pixels.
 */
#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>

#include "core/controls/PrintControl.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"
#include "support/TempDir.h"

namespace qor::core {
namespace {

// The parent owns the frame. Without autoFillBackground a child frame would not paint its Window
// colour, and the pixel probes would find the parent's.
QFrame* Block(QWidget* parent, const QRect& r, QColor c) {
    auto* f = new QFrame(parent);
    f->setGeometry(r);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, c);
    f->setPalette(pal);
    return f;
}

class PrintControlTest : public ::testing::Test {
  protected:
    PrintControlTest() { qor::test::QtApp(); }
    // Declared before scope, which refers to it and so has to be destroyed first.
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(PrintControlTest, CapturesTheVisibleChildrenOnly) {
    QWidget form;
    form.resize(400, 300);
    QWidget* panel = Block(&form, QRect(10, 10, 300, 150), Qt::white);
    Block(panel, QRect(0, 0, 150, 150), Qt::red);
    // The form is never shown, so isVisible() is false for both blocks; only this explicit hide()
    // sets blue apart from red.
    Block(panel, QRect(150, 0, 150, 150), Qt::blue)->hide();
    TPrintControl control(&form);
    const QImage image = control.GetControlBitmap(panel);
    EXPECT_EQ(image.size(), QSize(300, 150));
    EXPECT_EQ(image.pixelColor(75, 75), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(225, 75), QColor(Qt::blue));
}

TEST_F(PrintControlTest, AScrolledFormPrintsItsWholeAreaFromTheTopLeft) {
    QScrollArea area;
    area.resize(200, 150);
    auto* content = new QWidget;
    content->resize(1000, 800);
    Block(content, QRect(900, 700, 100, 100), Qt::green);
    area.setWidget(content);
    area.verticalScrollBar()->setValue(300);
    TPrintControl control(&area);
    const QImage image = control.GetControlBitmap(&area);
    EXPECT_EQ(image.size(), QSize(1000, 800));
    EXPECT_EQ(image.pixelColor(950, 750), QColor(Qt::green));
    // The capture leaves the area scrolled to the top; it does not go back to 300.
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
}

TEST_F(PrintControlTest, PrintToFitFillsThePageWidthOfAWidePanel) {
    QWidget form;
    QWidget* panel = Block(&form, QRect(0, 0, 600, 200), Qt::red);
    TPrintControl control(&form);
    control.SetScale(PrintScale::poPrintToFit);
    qor::test::TempDir dir;
    control.PrintPanelToPdf(panel, dir / "panel.pdf");
    QProcess p;
    // -singlefile writes exactly page.png, with no page number added to the name.
    p.start("pdftoppm",
            {"-r", "20", "-png", "-singlefile", QString::fromStdString((dir / "panel.pdf").string()),
             QString::fromStdString((dir / "page").string())});
    ASSERT_TRUE(p.waitForFinished(30000)) << "pdftoppm (poppler-utils) is needed";
    const QImage page(QString::fromStdString((dir / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    // Count the red columns and rows of the page.
    int redCols = 0, redRows = 0;
    auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    for (int x = 0; x < page.width(); ++x) {
        bool any = false;
        // The scan stops at the first red pixel, so a column counts once however much red it
        // holds.
        for (int y = 0; y < page.height() && !any; ++y) any = isRed(page.pixelColor(x, y));
        redCols += any;
    }
    for (int y = 0; y < page.height(); ++y) {
        bool any = false;
        for (int x = 0; x < page.width() && !any; ++x) any = isRed(page.pixelColor(x, y));
        redRows += any;
    }
    EXPECT_GT(redCols, page.width() * 8 / 10);  // the printable width, margins aside
    // The panel is 600 x 200, so red rows to red columns should be 200 / 600 = 1/3; the tolerance
    // absorbs rounding to whole pixels at 20 dpi.
    EXPECT_NEAR(static_cast<double>(redRows) / redCols, 1.0 / 3.0, 0.05);  // proportions kept
}

}  // namespace
}  // namespace qor::core

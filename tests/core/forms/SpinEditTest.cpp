#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QTest>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/controls/SpinEdit.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class SpinEditTest : public ::testing::Test {
  protected:
    SpinEditTest() { qor::test::QtApp(); }

    int Beeps() const {
        int n = 0;
        for (const auto& r : prompt.Transcript()) n += r.call == ui::PromptCall::Beep;
        return n;
    }
    static void Leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w, &out);
    }

    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(SpinEditTest, ButtonsSitAtTheRightEndAndStepTheValue) {
    TQorSpinEdit e;
    e.resize(100, 30);
    e.show();  // the layout follows the shown size
    e.SetMaxValue(999);
    e.SetLeadingZeros(3);
    e.SetValue(7);
    EXPECT_EQ(e.text(), "007");
    const QRect b = e.Button()->geometry();
    EXPECT_EQ(b.right(), e.width() - 3);
    EXPECT_GE(b.width(), 15);
    EXPECT_FALSE(e.grab().toImage().isNull());
    QTest::mouseClick(e.Button()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(e.text(), "008");
    QTest::mouseClick(e.Button()->DownButton(), Qt::LeftButton);
    QTest::mouseClick(e.Button()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(e.Value(), 6);
    QTest::keyClick(&e, Qt::Key_Up);
    EXPECT_EQ(e.Value(), 7);
}

// In a form's layout, which gives the edit its own height, the buttons still sit at the right end and the
// value's digits are drawn clear of them: a 5 reads 5.
TEST_F(SpinEditTest, InALayoutTheDigitsAreDrawnClearOfTheButtons) {
    QWidget form;
    auto* layout = new QFormLayout(&form);
    auto* e = new TQorSpinEdit;
    e->SetMaxValue(99);
    layout->addRow("User Time Out:", e);
    form.show();
    QApplication::processEvents();
    e->SetValue(5);
    ASSERT_EQ(e->text(), "5");
    EXPECT_GE(e->height(), e->minimumHeight());
    const QRect button = e->Button()->geometry();
    EXPECT_EQ(button.right(), e->width() - 3);
    EXPECT_EQ(button.height(), e->height() - 2);
    const QMargins margins = e->textMargins();
    const QRect text(e->contentsRect().left() + margins.left(), 0,
                     e->fontMetrics().horizontalAdvance(e->text()) + 4, e->height());
    EXPECT_FALSE(button.intersects(text)) << "the buttons cover the digits";
    // Rendered: the digit's ink lies left of the buttons, not under them.
    const QImage image = e->grab().toImage();
    int ink = 0;
    for (int x = 0; x < button.left(); ++x)
        for (int y = 2; y < image.height() - 2; ++y) ink += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(ink, 0) << "no digit is drawn beside the buttons";
}

// The glyph rows of a rendered button, top to bottom: the number of dark pixels of each row that holds
// some but is no frame line (a frame line runs the button's whole width).
std::vector<int> GlyphRowWidths(QWidget& button) {
    const QImage image = button.grab().toImage();
    std::vector<int> widths;
    for (int y = 0; y < image.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 40;
        if (dark > 0 && dark <= 9) widths.push_back(dark);
    }
    return widths;
}

// The up arrow narrows to its tip at the top, the down arrow at the bottom, as drawn on screen.
TEST_F(SpinEditTest, TheArrowsPointTheWayTheyStep) {
    TQorSpinEdit e;
    e.resize(100, 30);
    e.show();
    for (auto [button, up] :
         {std::pair{e.Button()->UpButton(), true}, std::pair{e.Button()->DownButton(), false}}) {
        const std::vector<int> rows = GlyphRowWidths(*button);
        ASSERT_EQ(rows.size(), 5u) << (up ? "up" : "down");
        EXPECT_EQ(up ? rows.front() : rows.back(), 1) << (up ? "up" : "down");
        EXPECT_EQ(up ? rows.back() : rows.front(), 9) << (up ? "up" : "down");
        EXPECT_TRUE(up ? std::is_sorted(rows.begin(), rows.end())
                       : std::is_sorted(rows.rbegin(), rows.rend()));
    }
}

TEST_F(SpinEditTest, AHeldButtonRepeatsFasterAndFaster) {
    TQorSpinEdit e;
    e.SetMaxValue(100);
    e.SetValue(10);
    TMyTimerSpeedButton* up = e.Button()->UpButton();
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_TRUE(up->RepeatTimer().isActive());
    EXPECT_EQ(up->RepeatTimer().interval(), 170);
    EXPECT_EQ(e.Value(), 10);  // the press itself does not step
    up->RepeatTick();
    EXPECT_EQ(e.Value(), 11);
    EXPECT_EQ(up->RepeatTimer().interval(), 100);
    up->RepeatTick();
    EXPECT_EQ(up->RepeatTimer().interval(), 97);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_FALSE(up->RepeatTimer().isActive());
    EXPECT_EQ(e.Value(), 13);  // two repeats and the click of the release
}

// A refused character is told beside the field (a notice, not a bare beep); a read-only edit beeps at its
// buttons and arrows.
TEST_F(SpinEditTest, ReadOnlyBeepsAndARefusedCharacterIsTold) {
    TQorSpinEdit e;
    e.SetMaxValue(0xFFFF);
    e.SetShowHex(true);
    e.SetValue(0x1F);
    e.setCursorPosition(2);
    QTest::keyClicks(&e, "G");
    EXPECT_EQ(e.text(), "1f");
    EXPECT_EQ(prompt.Notices(), std::vector<std::string>{e.Logic().RefusedCharactersMessage("G")});
    QTest::keyClicks(&e, "a");
    EXPECT_EQ(e.text(), "1fa");
    e.setReadOnly(true);
    QTest::keyClick(&e, Qt::Key_Up);
    QTest::mouseClick(e.Button()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(e.Value(), 0x1FA);
}

TEST_F(SpinEditTest, LinkedEditsCarryAndLeavingLimitsTheTypedValue) {
    TQorSpinEdit minutes, seconds;
    for (TQorSpinEdit* e : {&minutes, &seconds}) e->SetMaxValue(59);
    seconds.SetLinkSpinUpper(&minutes);
    minutes.SetValue(5);
    seconds.SetValue(0);
    QTest::mouseClick(seconds.Button()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(minutes.text(), "4");
    EXPECT_EQ(seconds.text(), "59");
    minutes.setText("10");  // a form's own text reaches the carry
    seconds.setText("75");
    Leave(&seconds);
    EXPECT_EQ(minutes.text(), "11");
    EXPECT_EQ(seconds.text(), "0");
    minutes.SetLinkSpinUpper(&seconds);  // a ring is refused
    EXPECT_EQ(minutes.LinkSpinUpper(), nullptr);
}

// A typed value past the field's limit, put to the limit as the field is left, is told (the number it now
// holds named): never changed without a word. A value carried into a linked field is not.
TEST_F(SpinEditTest, LeavingAValuePastTheLimitSaysWhatTheFieldNowHolds) {
    TQorSpinEdit quantity;
    quantity.SetMinValue(1);
    quantity.SetMaxValue(38);
    quantity.setText("40");
    Leave(&quantity);
    EXPECT_EQ(quantity.text(), "38");
    EXPECT_EQ(prompt.Notices(),
              std::vector<std::string>{
                  "40 is more than this field takes: it holds at most 38, which it now shows."});
    quantity.setText("12");
    Leave(&quantity);
    EXPECT_EQ(quantity.text(), "12");
    EXPECT_EQ(prompt.Notices().size(), 1u);
}

TEST_F(SpinEditTest, DefaultTextShowsForNone) {
    TQorSpinEdit e;
    e.SetMinValue(1);
    e.SetMaxValue(8);
    e.SetUseDefaultText(true);
    e.SetDefaultText("None");
    e.SetValue(1);
    QTest::keyClick(&e, Qt::Key_Down);
    EXPECT_EQ(e.text(), "None");
    EXPECT_EQ(e.Value(), 0);
}

TEST_F(SpinEditTest, PasteAndCutOnlyWhileTheEditorIsEnabled) {
    TQorSpinEdit e;
    e.SetMaxValue(99);
    e.SetValue(12);
    e.selectAll();
    auto enabled = [&](QKeySequence::StandardKey key) {
        std::unique_ptr<QMenu> menu(e.CreateContextMenu());
        for (QAction* a : menu->actions())
            if (IsStandardAction(*a, key)) return a->isEnabled();
        ADD_FAILURE() << key << " not in the menu";
        return false;
    };
    EXPECT_TRUE(enabled(QKeySequence::Cut));
    e.SetEditorEnabled(false);
    EXPECT_FALSE(enabled(QKeySequence::Cut));
    EXPECT_FALSE(enabled(QKeySequence::Paste));
    EXPECT_TRUE(enabled(QKeySequence::Copy));
    QTest::keyClick(&e, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(e.text(), "12");
}

}  // namespace
}  // namespace qor::core

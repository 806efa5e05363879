// The time-of-day field: what it shows for a time, typing with its reverts, arrows and the up-down button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include "core/controls/QorHHMM.h"
#include "core/controls/SpinEdit.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::core {
namespace {

class QorHHMMTest : public ::testing::Test {
  protected:
    QorHHMMTest() { field.show(); }
    static void Enter(QLineEdit* f) {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(f, &in);
    }
    // Types into a field whose whole text is selected, as after entering it.
    static void TypeOver(QLineEdit* f, const char* text) {
        f->selectAll();
        QTest::keyClicks(f, text);
    }
    // The notices told since the last call.
    std::vector<std::string> Told() {
        const std::vector<std::string> all = prompt.Notices();
        std::vector<std::string> told(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return told;
    }
    QApplication& app_ = qor::test::QtApp();  // before the field
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    TQorHHMM field;

  private:
    std::size_t seen_ = 0;
};

TEST_F(QorHHMMTest, ShowsAndReadsBackTheTimeInMinutes) {
    EXPECT_EQ(field.HourField()->text(), "12");
    EXPECT_EQ(field.MinuteField()->text(), "00");
    EXPECT_EQ(field.size(), QSize(80, 25));
    const struct {
        int minutes;
        const char* hour;
        const char* minute;
    } cases[] = {{60, " 1", "00"}, {1439, "23", "59"}, {0, " 0", "00"}, {754, "12", "34"}};
    for (const auto& c : cases) {
        field.SetTimeInMinutes(c.minutes);
        EXPECT_EQ(field.HourField()->text(), c.hour) << c.minutes;
        EXPECT_EQ(field.MinuteField()->text(), c.minute) << c.minutes;
        EXPECT_EQ(field.GetTimeInMinutes(), c.minutes);
    }
    field.SetTimeInMinutes(5000);
    EXPECT_EQ(field.GetTimeInMinutes(), 1439);
}

TEST_F(QorHHMMTest, TypingRevertsAWholeEntryOutOfRangeOrWithAnythingButDigits) {
    field.SetMinute(30);
    Enter(field.MinuteField());
    TypeOver(field.MinuteField(), "75");
    EXPECT_EQ(field.MinuteField()->text(), "30");
    EXPECT_EQ(field.Minute(), 30);
    // What was typed is named beside the field; a value the window sets is put right unsaid.
    EXPECT_EQ(Told(), std::vector<std::string>{RefusedNumberMessage("75", 0, 59)});

    // An entry text that is itself out of range gives the range's minimum.
    field.MinuteField()->setText("99");  // a change that reverts to the entry text's value
    EXPECT_EQ(field.MinuteField()->text(), "30");
    EXPECT_EQ(Told(), std::vector<std::string>{});
    {
        const QSignalBlocker quiet(field.HourField());
        field.HourField()->setText("77");
    }
    Enter(field.HourField());
    TypeOver(field.HourField(), "99");
    EXPECT_EQ(field.HourField()->text(), "0");
    EXPECT_EQ(Told(), std::vector<std::string>{RefusedNumberMessage("99", 0, 23)});

    // A time is checked whole: a key that is not a digit, typed or pasted, or a digit too many, refuses the
    // entry, and the field goes back to what it held when entered. No key is dropped on the way, which would
    // leave another valid time ("15" of "1a5", "12" of "123").
    field.SetHour(9);
    Enter(field.HourField());
    TypeOver(field.HourField(), "1a");
    EXPECT_EQ(field.HourField()->text(), " 9");
    EXPECT_EQ(Told(), std::vector<std::string>{RefusedNumberMessage("1a", 0, 23)});
    TypeOver(field.HourField(), "7");
    EXPECT_EQ(field.HourField()->text(), "7");
    EXPECT_EQ(field.UpDownPosition(), 7);
    Enter(field.HourField());
    field.HourField()->selectAll();
    QApplication::clipboard()->setText("1h");
    field.HourField()->paste();
    EXPECT_EQ(field.HourField()->text(), "7");
    EXPECT_EQ(Told(), std::vector<std::string>{RefusedNumberMessage("1h", 0, 23)});
    TypeOver(field.HourField(), "123");
    EXPECT_EQ(field.HourField()->text(), "7");
    EXPECT_EQ(Told(), std::vector<std::string>{RefusedNumberMessage("123", 0, 23)});
    EXPECT_EQ(field.Hour(), 7);
    field.HourField()->selectAll();
    QTest::keyClick(field.HourField(), Qt::Key_Backspace);
    EXPECT_EQ(field.HourField()->text(), "");
    EXPECT_EQ(field.Hour(), 0);
    TypeOver(field.HourField(), "15");
    field.HourField()->setCursorPosition(0);
    QTest::keyClick(field.HourField(), Qt::Key_Delete);
    EXPECT_EQ(field.HourField()->text(), "5");
}

TEST_F(QorHHMMTest, ArrowsWrapWithinTheActiveFieldsRange) {
    field.SetTimeInMinutes(59);
    Enter(field.MinuteField());
    QTest::keyClick(field.MinuteField(), Qt::Key_Up);
    EXPECT_EQ(field.MinuteField()->text(), "00");
    EXPECT_EQ(field.UpDownPosition(), 0);
    Enter(field.HourField());
    QTest::keyClick(field.HourField(), Qt::Key_Down);
    EXPECT_EQ(field.HourField()->text(), "23");
    QTest::keyClick(field.HourField(), Qt::Key_Down);
    EXPECT_EQ(field.HourField()->text(), "22");
    EXPECT_EQ(field.UpDownMax(), 23);
}

TEST_F(QorHHMMTest, TheUpDownButtonStepsTheFieldLastEntered) {
    field.SetTimeInMinutes(23 * 60 + 58);
    Enter(field.MinuteField());
    EXPECT_EQ(field.UpDownMax(), 59);
    QTest::mouseClick(field.UpDown()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(field.MinuteField()->text(), "59");
    QTest::mouseClick(field.UpDown()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(field.MinuteField()->text(), "00");
    EXPECT_EQ(field.MinuteField()->selectedText(), "00");
    EXPECT_EQ(field.HourField()->text(), "23");  // no carry into the hours

    Enter(field.HourField());
    EXPECT_EQ(field.UpDownMax(), 23);
    QTest::mouseClick(field.UpDown()->UpButton(), Qt::LeftButton);
    EXPECT_EQ(field.HourField()->text(), " 0");
    QTest::mouseClick(field.UpDown()->DownButton(), Qt::LeftButton);
    EXPECT_EQ(field.HourField()->text(), "23");
    EXPECT_EQ(field.GetTimeInMinutes(), 23 * 60);
}

}  // namespace
}  // namespace qor::core

// The time-of-day field: what it shows for a time, a time typed checked whole, arrows and the up-down button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include "core/TypedText.h"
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

// A time is checked whole: every key typed stands in the fields as typed, and a time that is none (a key
// that is not a digit, hours past 23, minutes past 59, a digit too many) is told once the keyboard leaves
// the time and refused by its window's OK; no key is dropped and no field put back on the way, which would
// leave another valid time ("15" of "1a5", 16:00 of "12:6O"). The colon typed after the hours moves on to
// the minutes.
TEST_F(QorHHMMTest, ATimeIsCheckedWholeAndRefusedWithItsMessage) {
    struct Case {
        const char* typed;    // from the hours on, over their text
        const char* refused;  // the time the message names; null when it is one
        int minutes;          // the time in minutes it reads as, when it is one
    };
    for (const Case& c : {Case{"12:6O", "12:6O", 0}, Case{"12:60", "12:60", 0}, Case{"24:00", "24:00", 0},
                          Case{"1a:5", "1a:5", 0}, Case{"123:00", "123:00", 0},
                          Case{"7:05", nullptr, 7 * 60 + 5}, Case{"23:59", nullptr, 23 * 60 + 59}}) {
        SCOPED_TRACE(c.typed);
        field.SetTimeInMinutes(9 * 60);
        field.HourField()->setFocus();
        Enter(field.HourField());
        field.HourField()->selectAll();
        Told();
        // Each key where the keyboard is: the colon takes it on to the minutes.
        for (const char* k = c.typed; *k; ++k) {
            QWidget* keyboard = field.window()->focusWidget();
            QTest::keyClick(keyboard ? keyboard : field.HourField(), *k);
        }
        EXPECT_EQ(Told(), std::vector<std::string>{}) << "told before the time was typed whole";
        if (!c.refused) {
            EXPECT_EQ(field.Refusal(), "");
            EXPECT_TRUE(field.CheckWhole());
            EXPECT_EQ(field.GetTimeInMinutes(), c.minutes);
            continue;
        }
        EXPECT_EQ(field.Refusal(), TimeOfDayRefusedMessage(c.refused));
        EXPECT_FALSE(field.CheckWhole());
        QApplication::processEvents();
        EXPECT_EQ(Told(), std::vector<std::string>{TimeOfDayRefusedMessage(c.refused)});
    }
    // A paste stands as it comes too.
    field.SetTimeInMinutes(9 * 60);
    Enter(field.HourField());
    field.HourField()->selectAll();
    QApplication::clipboard()->setText("1h");
    field.HourField()->paste();
    EXPECT_EQ(field.HourField()->text(), "1h");
    EXPECT_EQ(field.Refusal(), TimeOfDayRefusedMessage("1h:00"));
    // Emptied, a field reads as 0, as before.
    field.HourField()->selectAll();
    QTest::keyClick(field.HourField(), Qt::Key_Backspace);
    EXPECT_EQ(field.HourField()->text(), "");
    EXPECT_EQ(field.Hour(), 0);
    EXPECT_EQ(field.Refusal(), "");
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

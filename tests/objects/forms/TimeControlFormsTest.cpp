// The time-control list and editor offscreen, the user played through the prompt service.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>

#include "core/controls/SpinEdit.h"
#include "objects/ObjectsFixture.h"
#include "objects/forms/TimeControlForms.h"
#include "platform/db/Query.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::objects {
namespace {

// Runs the real list and editor windows against the fixture's database. Each test queues what it
// expects on prompt_, clicks the button that raises it, and then calls VerifyDone to check that
// the queue was used up. The answers a scripted user gives come back through ResultOf, and the
// outcome is read from the widgets, from TimeControlStore or by counting rows.
class TimeControlFormsTest : public test::ObjectsFixture {
  protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is constructed, so this comes
        // ahead of the windows the tests create.
        qor::test::QtApp();
        setenv("TAV_CONFIG_DIR", config_.Path().c_str(), 1);
    }
    void TearDown() override { unsetenv("TAV_CONFIG_DIR"); }

    // The table name is joined into the SQL because a name cannot be a bound parameter; callers
    // pass plain literals.
    static std::int64_t Rows(const char* table) {
        db::Query q("TAV_WORK", std::string("SELECT count(*) FROM ") + table);
        q.Open();
        return q.Fields(0).AsInteger();
    }
    // A time control is two rows tied by n: the schedule in TIMECONT and the label in OBJECT under
    // flag G. Hour, Month and Day of Week are bit masks, so 1 << 7 is hour 7 and months = 1 is
    // January. The duration is in seconds: 31 * 86400 + 3600 + 61 = 2682061, which the editor
    // shows as 31 days, 1 hour, 1 minute and 1 second.
    static void AddTimeControl(int n, const std::string& label, int months = 1) {
        Add("TIMECONT.DB", {{"Group Address", n},
                            {"Minute", 5},
                            {"Hour", 1 << 7},
                            {"Day", 1},
                            {"Month", months},
                            {"Day of Week", 1 | 1 << 7},
                            {"Duration", 31 * 86400 + 3600 + 61}});
        Add("OBJECT.DB", {{"Cabinet Number", 0},
                          {"Slot Position", 0},
                          {"Device Address", n},
                          {"Function Flag", "G"},
                          {"DOV Address", 30},
                          {"Tav Index", 76},
                          {"Label Text", label}});
    }
    // Whatever is not Accepted counts as Cancel, including an editor that was left without a
    // successful OK.
    static ui::ModalResult ResultOf(TfmTimeCtrl& editor) {
        return editor.result() == QDialog::Accepted ? ui::ModalResult::OK : ui::ModalResult::Cancel;
    }

    qor::test::TempDir config_;
    ui::ScriptedPrompt prompt_;
    // Holds a reference to prompt_, so it must be declared after it: members are destroyed in
    // reverse order, and the prompt has to outlive its scope.
    ui::ScopedPrompt scoped_{prompt_};
};

TEST_F(TimeControlFormsTest, ANewTimeControlIsCheckedAndSaved) {
    TdlgPickTimeCtrl list;
    EXPECT_EQ(core::CurrentHelpContext, kTimeControlListHelpContext);
    EXPECT_FALSE(list.btnEdit->isEnabled());
    EXPECT_FALSE(list.btnDelete->isEnabled());

    // The lambda runs inside btnNew->click() below, while the editor is open, so the modal and
    // both messages must be queued before that click.
    prompt_.ExpectModal("TfmTimeCtrl", [&](ui::IModalForm& form) {
        auto& editor = dynamic_cast<TfmTimeCtrl&>(form);
        EXPECT_EQ(core::CurrentHelpContext, kTimeControlEditorHelpContext);
        // Sent as key presses so that the field's own substitutions act: the space becomes an
        // underscore, the angle brackets become parentheses and the apostrophe becomes a full
        // stop.
        QTest::keyClicks(editor.edLabel, "Day shift<1>'");
        EXPECT_EQ(editor.edLabel->text(), "Day_shift(1).");
        // Hours 8 and 20 lie 12 hours apart in both directions round the clock, which gives the
        // limit of 0 days and 12 hours in the message below.
        editor.cbHours[8]->setChecked(true);
        editor.cbHours[20]->setChecked(true);
        editor.btnDatesAll->click();
        editor.btnWeekdaysAll->click();
        editor.btnOK->click();  // no month
        editor.btnMonthsAll->click();
        editor.seHours->SetValue(12);
        // One second over the limit, so the refusal is tested right at its edge; exactly 12 hours
        // passes further down.
        editor.seSeconds->SetValue(1);
        editor.btnOK->click();  // longer than 12 hours
        // Two refused saves must leave the dialog open with its initial result.
        EXPECT_EQ(editor.result(), QDialog::Rejected);
        editor.seSeconds->SetValue(0);
        editor.seMinute->SetValue(15);
        editor.btnOK->click();
        return ResultOf(editor);
    });
    prompt_.ExpectMessage("Month selection is required.");
    prompt_.ExpectMessage(
        "The Duration of the Time Control must be less than or equal to 0 days(s) and 12 hour(s) or the Time "
        "Control will repeat before it is finished!");
    list.btnNew->click();
    prompt_.VerifyDone();

    ASSERT_EQ(list.lbTimeControls->count(), 1);
    EXPECT_EQ(list.lbTimeControls->currentItem()->text(), "Day_shift(1).");
    EXPECT_TRUE(list.btnEdit->isEnabled());
    const auto saved = TimeControlStore().Load(1);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->duration, 12 * 3600);
    EXPECT_EQ(saved->minute, 15);
    // Bit n stands for hour n, and in the months below twelve set bits make 0xFFF.
    EXPECT_EQ(saved->hours, (1u << 8) | (1u << 20));
    EXPECT_EQ(saved->months, 0xFFFu);
    EXPECT_EQ(TimeControlStore().NumberOf("Day_shift(1)."), 1);
}

// A save stopped by validation must not have written half of the pair of rows, so both tables are
// counted after the cancel.
TEST_F(TimeControlFormsTest, CancelAfterARefusedSaveLeavesNothing) {
    TdlgPickTimeCtrl list;
    prompt_.ExpectModal("TfmTimeCtrl", [&](ui::IModalForm& form) {
        auto& editor = dynamic_cast<TfmTimeCtrl&>(form);
        editor.edLabel->setText("NIGHT");
        editor.btnOK->click();
        editor.btnCancel->click();
        return ResultOf(editor);
    });
    prompt_.ExpectMessage("Month selection is required.");
    list.btnNew->click();
    prompt_.VerifyDone();
    EXPECT_EQ(Rows("TIMECONT"), 0);
    EXPECT_EQ(Rows("OBJECT"), 0);
    EXPECT_EQ(list.lbTimeControls->count(), 0);
}

TEST_F(TimeControlFormsTest, AnExistingTimeControlLoadsAndTheMonthsBoundTheDays) {
    AddTimeControl(1, "DAY", 1);
    AddTimeControl(2, "NIGHT", 1);
    // Opened directly on number 2 rather than through the list, so no modal has to be scripted.
    TfmTimeCtrl editor(2, "NIGHT");
    EXPECT_EQ(editor.edLabel->text(), "NIGHT");
    EXPECT_EQ(editor.seDays->Value(), 31);
    EXPECT_EQ(editor.seHours->Value(), 1);
    EXPECT_EQ(editor.seMinutes->Value(), 1);
    EXPECT_EQ(editor.seSeconds->Value(), 1);
    EXPECT_EQ(editor.seMinute->Value(), 5);
    EXPECT_TRUE(editor.cbHours[7]->isChecked());
    EXPECT_TRUE(editor.cbWeekdays[0]->isChecked());
    EXPECT_TRUE(editor.rbIfHoliday->isChecked());

    // January and February are now both chosen and the shortest month sets the limit, with
    // February counted as 29 days. The value 31 is pulled down with it.
    editor.cbMonths[1]->setChecked(true);  // February
    EXPECT_EQ(editor.seDays->Value(), 29);
    EXPECT_EQ(editor.seDays->MaxValue(), 29);
    // Raising the limit again does not bring back the earlier value: the maximum returns to 31
    // while the days stay at 29.
    editor.cbMonths[1]->setChecked(false);
    EXPECT_EQ(editor.seDays->Value(), 29);
    EXPECT_EQ(editor.seDays->MaxValue(), 31);
    editor.cbMonths[3]->setChecked(true);  // April
    EXPECT_EQ(editor.seDays->MaxValue(), 30);

    // DAY belongs to number 1, so saving number 2 under it is refused. Going back to its own label
    // NIGHT is accepted, so a control does not clash with itself.
    editor.edLabel->setText("DAY");
    // Leaves 1:01:01, well within the day or more between starts when hour 7 is the single hour
    // chosen.
    editor.seDays->SetValue(0);
    prompt_.ExpectMessage("Time Control Label Text already used.");
    editor.btnOK->click();
    prompt_.VerifyDone();
    editor.edLabel->setText("NIGHT");
    editor.btnOK->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    // January is bit 0 and April bit 3, giving 9; February's bit 1 was cleared again above.
    EXPECT_EQ(TimeControlStore().Load(2)->months, 1u | 1u << 3);
}

TEST_F(TimeControlFormsTest, DeleteAsksAndClosesUpTheNumbers) {
    for (int n = 1; n <= 4; ++n) AddTimeControl(n, "TC" + std::to_string(n));
    TdlgPickTimeCtrl list;
    ASSERT_EQ(list.lbTimeControls->count(), 4);
    // Rows count from 0, so row 1 is TC2.
    list.lbTimeControls->setCurrentRow(1);
    prompt_.ExpectMessage("Delete Time Control:  TC2", ui::ModalResult::No);
    list.btnDelete->click();
    EXPECT_EQ(list.lbTimeControls->count(), 4);
    prompt_.ExpectMessage("Delete Time Control:  TC2", ui::ModalResult::Yes);
    list.btnDelete->click();
    prompt_.VerifyDone();
    EXPECT_EQ(list.lbTimeControls->count(), 3);
    // With number 2 gone, TC3 moves from 3 to 2 and TC4 from 4 to 3, leaving no gap in the
    // numbers.
    EXPECT_EQ(TimeControlStore().NumberOf("TC3"), 2);
    EXPECT_EQ(TimeControlStore().NumberOf("TC4"), 3);
    EXPECT_EQ(Rows("TIMECONT"), 3);
}

TEST_F(TimeControlFormsTest, InsertStopsAtTheMaximum) {
    db::Query fill("TAV_WORK", "INSERT INTO TIMECONT (\"Group Address\") VALUES (?1)");
    // Takes numbers 1 to 255; row starts at 0, hence the + 1.
    fill.ExecSQLForEach(255,
                        [](std::size_t row, std::vector<db::Value>& v) { v[0] = static_cast<int>(row) + 1; });
    TdlgPickTimeCtrl list;
    // Just a message is queued and no editor, because the refusal comes before a window opens.
    prompt_.ExpectMessage("Maximum number of time controls reached.");
    list.btnNew->click();
    prompt_.VerifyDone();
}

}  // namespace
}  // namespace qor::objects

// The card-reader and keypad pages, the partition routing dialog and the buzzer tone editor, offscreen,
// with the user played through the prompt service and the tones through a recording sink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "cabinet/AccessControlFixture.h"
#include "cabinet/forms/DefineTonesForm.h"
#include "cabinet/forms/PartitionRoutingForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/ProjectCodePage.h"
#include "core/ToneSink.h"
#include "core/TypedText.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/OpeningFaults.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

// Fixture for the tests below: it seeds two partitions, builds the settings window on request and
// routes the program's prompts to a script. A test states each expected message or dialog before
// the call that raises it, since that call does not return until the prompt is answered.
class AccessControlPagesFormTest : public AccessControlFixture {
  protected:
    AccessControlPagesFormTest() {
        qor::test::QtApp();
        // These two "G" rows are the partitions the tests pick by number, 4 and 9. With the "None"
        // entry they make the three items the reader's partition box is expected to hold.
        for (const auto& [number, label] :
             std::vector<std::pair<int, std::string>>{{4, "Lobby"}, {9, "Vault"}})
            AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                                  {"Slot Position", db::Value(0)},
                                  {"Device Address", db::Value(number)},
                                  {"Function Flag", db::Value("G")},
                                  {"DOV Address", db::Value(23)},
                                  {"Label Text", db::Value(label)}});
    }
    // Runs after the test body, when windows held by local variables are already gone, so a
    // scripted answer that nobody asked for shows up here.
    ~AccessControlPagesFormTest() override { prompt.VerifyDone(); }

    // The caller owns the window. Device types have to be set through the fixture's Module()
    // before this call, as the tests do, so that the window finds them when it opens.
    std::unique_ptr<TfmVrinConfig> Open() {
        return std::make_unique<TfmVrinConfig>(kCab, kSlot, kDovAddress, false, nullptr);
    }
    // Plays a user's pick. Qt emits activated only for user interaction, not for setCurrentIndex,
    // so it is emitted by hand. The entry is found by its item data, not its text; a number that
    // is not offered gives -1, and the ASSERT then leaves this helper but not the calling test.
    static void Choose(QComboBox* box, int number) {
        const int index = box->findData(number);
        ASSERT_GE(index, 0) << box->objectName().toStdString() << " " << number;
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Declared before scope, which is built from it and must be destroyed first.
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope{prompt};
};

TEST_F(AccessControlPagesFormTest, ReaderPagesFollowTheInputsAndTheAccessRules) {
    Module().ChangeDeviceType(3, kKelVyro);
    auto f = Open();
    f->SelectDevice(3);
    CardReaderPages& p = *f->readerPages;
    EXPECT_FALSE(p.wwDBSpinEditEgress->isEnabled());
    EXPECT_EQ(p.CBCardReaderPartition->count(), 3);

    // The array counts from 0 and the stored inputs from 1, so inputs[1] is input 2.
    auto& in2 = p.inputs[1];
    // The circuit alone already fills in an application. The egress time opens up with the next
    // choice, when that application becomes delayed egress, and starts at 15 with a lower limit of
    // 1.
    Choose(in2.circuit, 204);
    EXPECT_EQ(in2.application->currentText().toStdString(), "Security Device");
    Choose(in2.application, kDelayedEgressApplication);
    EXPECT_TRUE(p.wwDBSpinEditEgress->isEnabled());
    EXPECT_EQ(p.wwDBSpinEditEgress->value(), 15);
    EXPECT_EQ(p.wwDBSpinEditEgress->minimum(), 1);

    Choose(in2.partition, 9);
    EXPECT_EQ(in2.restoreCount->value(), 3);
    EXPECT_TRUE(in2.delays->isEnabled());

    auto& in1 = p.inputs[0];
    // The window is never shown here, so isVisible() would be false for each of its widgets.
    // isHidden() tells whether the page itself has hidden the box.
    Choose(in1.circuit, kRequestToExitCircuit);
    EXPECT_EQ(in1.personality->count(), 1);
    EXPECT_FALSE(in1.sendToPanel->isHidden());
    EXPECT_EQ(in1.sendToPanel->text().toStdString(), "Send \"Request to Exit Button\" event to Panel");

    Choose(p.CBCardReaderPartition, 4);
    EXPECT_EQ(f->Module().Device(3)->partition, 4);
    // The partition is set to 4 first so that the reset can be seen: the click must take the
    // stored value back to 0, not merely disable the box.
    p.cbMusterStation->click();
    EXPECT_EQ(f->Module().Device(3)->partition, 0);
    EXPECT_EQ(p.CBCardReaderPartition->currentText().toStdString(), "None");
    EXPECT_FALSE(p.CBCardReaderPartition->isEnabled());
    EXPECT_FALSE(p.cb2ManRule->isEnabled());

    // Entry 0 is the "NONE" choice. Accepting the window must not turn that caption into a row of
    // OBJECT.DB.
    Choose(p.cbCmdLists[0], 0);
    EXPECT_EQ(p.cbCmdLists[0]->currentText().toStdString(), "NONE");
    f->accept();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"OBJECT.DB\" WHERE \"Label Text\" = 'NONE'"), 0);
}

TEST_F(AccessControlPagesFormTest, KeypadPagesWriteThePartitionAndTimesAndOpenThePartitionRouting) {
    Module().ChangeDeviceType(5, kKelPlavex);
    auto f = Open();
    f->SelectDevice(5);
    KeypadPages& k = *f->keypadPages;
    EXPECT_FALSE(k.AnnunciationMode());
    EXPECT_FALSE(k.cbPanel->isHidden());
    EXPECT_TRUE(k.cbAnnunciationGroup->isHidden());
    // The routing button waits for a partition: it is disabled here and enabled once partition 9
    // is chosen below.
    EXPECT_FALSE(k.btnPartitionRouting1->isEnabled());

    Choose(k.CBKeypadPartition, 9);
    EXPECT_EQ(f->Module().Device(5)->partition, 9);
    EXPECT_FALSE(k.dbcbAutoDisarmOnLogOn->isEnabled()) << "no partition options without annunciation";
    EXPECT_TRUE(k.btnPartitionRouting1->isEnabled());

    // 18 h 12 min, then the seconds stop at 15.
    auto& timeout = k.times[0];
    // The three fields share one total: 18 * 3600 + 12 * 60 = 65520 seconds, which leaves 15 up to
    // 65535, the largest 16-bit value. Hours and minutes go in first because they decide how far
    // the seconds may go; the 16 is then cut to 15.
    timeout[0]->setValue(18);
    timeout[1]->setValue(12);
    timeout[2]->setValue(16);
    EXPECT_EQ(timeout[2]->value(), 15);
    EXPECT_EQ(k.Settings().Detail(5)->userTimeout, 65535);

    // Scripted before the click, because the dialog runs to its end inside click().
    prompt.ExpectModal("TfmPartitionRouting", ui::ModalResult::OK);
    k.btnPartitionRouting1->click();
}

// Keys typed into the keypad's idle labels (21 places) and a reader input's label (40 places) in a Western
// project: é is kept as one byte of the code page, 中 and keys past the limit are refused with the reason,
// and the stored label is what the field shows.
TEST_F(AccessControlPagesFormTest, TypedLabelsKeepWhatTheCodePageHoldsAndRefuseTheRest) {
    Module().ChangeDeviceType(3, kKelVyro);
    Module().ChangeDeviceType(5, kKelPlavex);
    auto f = Open();
    // Sends one key press per character straight to the field, so a refusal concerns that one
    // character and the keys before it stay.
    const auto type = [](QLineEdit* edit, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &key);
            QApplication::processEvents();  // a refused key\'s message follows the key
        }
    };
    const std::string e = "\xC3\xA9", zhong = "\xE4\xB8\xAD";
    struct Field {
        int device;
        QLineEdit* edit;
        std::size_t limit;
        std::function<std::string()> stored;
    };
    f->SelectDevice(5);
    KeypadPages& k = *f->keypadPages;
    f->SelectDevice(3);
    CardReaderPages& p = *f->readerPages;
    // The stored text is read through functions because it has to be fetched after the typing. The
    // reader label is stored on editingFinished, which keys sent this way do not cause, so its
    // function emits the signal first.
    const std::vector<Field> fields = {{5, k.labels[1], 21, [&] { return k.Settings().Detail(5)->label2; }},
                                       {3, p.inputs[0].label, 40, [&] {
                                            emit p.inputs[0].label->editingFinished();
                                            return p.Settings().Input(3, 1)->label;
                                        }}};
    for (const Field& field : fields) {
        SCOPED_TRACE(field.limit);
        f->SelectDevice(field.device);
        field.edit->clear();
        type(field.edit, QString::fromStdString("Caf" + e));
        prompt.ExpectNotice(core::UnholdableCharacterMessage(zhong, core::ProjectCodePageName()))
            .Kind(ui::MsgKind::Warning);
        type(field.edit, QString::fromStdString(zhong));
        // "Café" takes 4 of the places, so 17 more fill the 21 and 36 fill the 40. In UTF-8 the
        // full text is one byte longer than the limit, so a count of UTF-8 bytes would refuse the
        // last x.
        const std::string full = "Caf" + e + std::string(field.limit - 4, 'x');
        type(field.edit, QString(static_cast<int>(field.limit) - 4, 'x'));
        prompt.ExpectNotice(core::TooLongTextMessage(field.limit)).Kind(ui::MsgKind::Warning);
        type(field.edit, "y");
        // Checked inside the loop so that a missing notice is reported under the field it belongs
        // to.
        prompt.VerifyDone();
        EXPECT_EQ(field.edit->text().toStdString(), full);
        EXPECT_EQ(field.stored(), full);
    }
}

// The card-reader and keypad pages, the partition routing dialog and the buzzer tone editor as they open:
// each fits the smallest screen, the keyboard is in its first field and no caption shows a literal "&".
TEST_F(AccessControlPagesFormTest, TheWindowsOpenFittingFocusedAndWithoutLiteralAmpersands) {
    Module().ChangeDeviceType(3, kKelVyro);
    Module().ChangeDeviceType(5, kKelPlavex);
    Add("TAV_GLOBAL", "Plavex_TONE_INFO.DB",
        {{"Tone ID", db::Value(3)}, {"Tone Name", db::Value("Entry delay")}, {"Tone Type", db::Value(1)}});
    std::vector<std::string> faults;
    // Faults are gathered from all the windows and compared once at the end, so one run names
    // every fault found.
    const auto look = [&](QWidget& window, const std::string& name) {
        for (std::string& fault : qor::test::OpenedWindowFaults(window, name)) faults.push_back(fault);
    };
    // A new window for each device, so that each page is examined in a window that has just
    // opened.
    for (const auto& [device, name] : {std::pair{3, "card-reader pages"}, std::pair{5, "keypad pages"}}) {
        auto f = Open();
        f->SelectDevice(device);
        look(*f, name);
    }
    TfmPartitionRouting routing;
    look(routing, "TfmPartitionRouting");
    TfmDefineTones tones(nullptr, 1);
    look(tones, "TfmDefineTones");
    EXPECT_EQ(faults, std::vector<std::string>{});
}

TEST_F(AccessControlPagesFormTest, ThePartitionRoutingDialogAddsRefusesAndDeletes) {
    TfmPartitionRouting d;
    EXPECT_FALSE(d.gdPartitions->isEnabled());
    // Input and message are scripted in the order NewRouting() asks for them. The refused label
    // creates no routing.
    prompt.AnswerInput("");
    prompt.ExpectMessage("Please specify a Partition Routing Label.");
    d.NewRouting();
    prompt.AnswerInput("Upper floors");
    d.NewRouting();
    EXPECT_EQ(d.lblRouteLabel->text().toStdString(), "Upper_floors");
    EXPECT_TRUE(d.gdPartitions->isEnabled());
    // Rows count from 0, so row 1 is the second partition, 9. A new routing starts with it
    // checked; unchecking it leaves {4}, which is what the stored matrix must hold after accept().
    EXPECT_EQ(d.gdPartitions->item(1, 2)->checkState(), Qt::Checked);
    d.gdPartitions->item(1, 2)->setCheckState(Qt::Unchecked);
    // Labels are compared without regard to case, so this one collides with "Upper_floors".
    prompt.AnswerInput("upper_FLOORS");
    prompt.ExpectMessageContaining("already exists");
    d.NewRouting();
    d.accept();
    PartitionRoutings routings;
    EXPECT_EQ(routings.Find(0)->matrix, MatrixOfPartitions({4}));

    TfmPartitionRouting again;
    // Deletes the routing the new dialog has selected on opening. The list is empty although this
    // dialog is never accepted, so a deletion is stored at once.
    again.DeleteRouting();
    EXPECT_TRUE(PartitionRoutings().List().empty());
    EXPECT_FALSE(again.btnDelete->isEnabled());
}

TEST_F(AccessControlPagesFormTest, TheToneEditorPlaysUntilStopAndAsksBeforeLosingChanges) {
    Add("TAV_GLOBAL", "Plavex_TONE_INFO.DB",
        {{"Tone ID", db::Value(3)},
         {"Tone Name", db::Value("Entry delay")},
         {"Tone Type", db::Value(1)},
         {"Used", db::Value(true)}});
    core::RecordingToneSink sink;
    // Installed before the editor is created and removed after it is destroyed, so the editor
    // plays into the recording sink throughout.
    core::ScopedToneSink installed(sink);
    TfmDefineTones f(nullptr, 1);
    ASSERT_EQ(f.SelectedId(), 3);
    EXPECT_EQ(f.grdTones->item(0, 1)->text().toStdString(), kNoSteps);
    f.Play();
    EXPECT_TRUE(sink.events.empty()) << "a definition without steps plays nothing";

    f.AddTone();
    // Column 1 is the frequency; editing it brings up the spin field. isVisibleTo() is used
    // because the window itself is not shown.
    f.EditCell(0, 1);
    ASSERT_TRUE(f.seFrequency->isVisibleTo(&f));
    f.seFrequency->setValue(1000);
    f.AddTone();
    // The 1000 reaches the grid without a separate confirmation, and a new step starts as
    // frequency 0 with duration 10.
    EXPECT_EQ(f.Grid(), (ToneGrid{{"1000", "10"}, {"0", "10"}}));
    EXPECT_TRUE(f.btnSave->isEnabled());

    // The definition repeats: Stop, pressed while the third tone sounds, ends the play.
    int sounded = 0;
    // Called for each tone while Play() is still running, so Stop has to work from inside the
    // play. With two steps, the third tone is the first step again and proves the repeat; without
    // the Stop the play would not end.
    sink.onTone = [&] {
        EXPECT_TRUE(f.Playing());
        EXPECT_FALSE(f.btnPlay->isEnabled());
        if (++sounded == 3) f.btnStop->click();
    };
    f.Play();
    // A grid duration of 10 reaches the sink as 100.
    EXPECT_EQ(sink.Tones(), (std::vector<std::pair<int, int>>{{1000, 100}, {0, 100}, {1000, 100}}));
    EXPECT_EQ(sink.events.back().kind, core::RecordingToneSink::Event::Stop);
    EXPECT_FALSE(f.Playing());
    EXPECT_TRUE(f.btnPlay->isEnabled());

    // Two steps are left here. The first deletion takes row 0; the second would take the last step
    // and gets the warning instead, so saving with Yes still writes the step with timer 0.
    f.grdTones->setCurrentCell(0, 1);
    f.DeleteTone();
    prompt.ExpectMessage(kLastStepWarning);
    f.DeleteTone();
    prompt.ExpectMessage(kToneChangedQuestion, ui::ModalResult::Yes);
    f.accept();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_PLX_TONES.DB\" WHERE \"tone\" = 3 AND \"timer\" = 0"), 1);
}

// The tone editor as a user at a machine without a sound device meets it: every heading whole, the spin
// field of a cell gone with Tab, a silent Play told once and followed row by row in the grid, and the window
// no wider for the Stop button that Play shows.
TEST_F(AccessControlPagesFormTest, TheToneEditorKeepsItsWidthClosesItsSpinOnTabAndSaysASilentPlayOnce) {
    Add("TAV_GLOBAL", "Plavex_TONE_INFO.DB",
        {{"Tone ID", db::Value(3)},
         {"Tone Name", db::Value("Entry delay")},
         {"Tone Type", db::Value(1)},
         {"Used", db::Value(true)}});
    // Reports that it makes no sound but still records, so onTone goes on stepping through the
    // play.
    struct SilentSink : core::RecordingToneSink {
        bool Sounds() const override { return false; }
    } sink;
    core::ScopedToneSink installed(sink);
    TfmDefineTones f(nullptr, 1);
    f.show();
    // The keyboard part below needs an active window, or the spin field may not get the focus that
    // Tab is meant to take away.
    QApplication::setActiveWindow(&f);
    QApplication::processEvents();
    const QHeaderView* header = f.grdTones->horizontalHeader();
    for (int c = 0; c < f.grdTones->columnCount(); ++c)
        EXPECT_GE(f.grdTones->columnWidth(c), header->sectionSizeHint(c))
            << f.grdTones->horizontalHeaderItem(c)->text().toStdString();

    f.AddTone();
    f.AddTone();
    f.EditCell(1, 1);
    ASSERT_TRUE(f.seFrequency->isVisible());
    QTest::keyClicks(f.seFrequency, "700");
    QTest::keyClick(f.seFrequency, Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_FALSE(f.seFrequency->isVisible()) << "the spin field stayed open after Tab";
    EXPECT_EQ(f.grdTones->item(1, 1)->text().toStdString(), "700");

    // Measured before Play shows the Stop button, to be compared after both plays.
    const int width = f.width();
    std::vector<int> marked;
    // The current row is read while each tone is due, so 0, 1, 0 shows the marker following the
    // steps and returning to the top.
    sink.onTone = [&] {
        marked.push_back(f.grdTones->currentRow());
        if (marked.size() == 3) f.btnStop->click();
    };
    prompt.ExpectMessage(kNoSoundDeviceMessage).Kind(ui::MsgKind::Information);
    f.Play();
    prompt.VerifyDone();
    EXPECT_EQ(marked, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(f.width(), width) << "Play widened the window";
    // Told once: the second play goes by without a word.
    marked.clear();
    f.Play();
    prompt.VerifyDone();
    EXPECT_EQ(marked.size(), 3u);
    EXPECT_EQ(f.width(), width);
    // The steps added above are unsaved, so even closing by reject() asks first; No lets them go.
    prompt.ExpectMessage(kToneChangedQuestion, ui::ModalResult::No);
    f.reject();
}

}  // namespace
}  // namespace qor::cabinet::test

// The card-reader and keypad pages, the partition routing dialog and the buzzer tone editor, offscreen,
// with the user played through the prompt service and the tones through a recording sink.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include "cabinet/AccessControlFixture.h"
#include "cabinet/forms/DefineTonesForm.h"
#include "cabinet/forms/PartitionRoutingForm.h"
#include "cabinet/forms/VrinConfigForm.h"
#include "core/ToneSink.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::cabinet::test {
namespace {

class AccessControlPagesFormTest : public AccessControlFixture {
  protected:
    AccessControlPagesFormTest() {
        qor::test::QtApp();
        for (const auto& [number, label] :
             std::vector<std::pair<int, std::string>>{{4, "Lobby"}, {9, "Vault"}})
            AddWork("OBJECT.DB", {{"Cabinet Number", db::Value(0)},
                                  {"Slot Position", db::Value(0)},
                                  {"Device Address", db::Value(number)},
                                  {"Function Flag", db::Value("G")},
                                  {"DOV Address", db::Value(23)},
                                  {"Label Text", db::Value(label)}});
    }
    ~AccessControlPagesFormTest() override { prompt.VerifyDone(); }

    std::unique_ptr<TfmVrinConfig> Open() {
        return std::make_unique<TfmVrinConfig>(kCab, kSlot, kDovAddress, false, nullptr);
    }
    static void Choose(QComboBox* box, int number) {
        const int index = box->findData(number);
        ASSERT_GE(index, 0) << box->objectName().toStdString() << " " << number;
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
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

    auto& in2 = p.inputs[1];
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
    Choose(in1.circuit, kRequestToExitCircuit);
    EXPECT_EQ(in1.personality->count(), 1);
    EXPECT_FALSE(in1.sendToPanel->isHidden());
    EXPECT_EQ(in1.sendToPanel->text().toStdString(), "Send \"Request to Exit Button\" event to Panel");

    Choose(p.CBCardReaderPartition, 4);
    EXPECT_EQ(f->Module().Device(3)->partition, 4);
    p.cbMusterStation->click();
    EXPECT_EQ(f->Module().Device(3)->partition, 0);
    EXPECT_EQ(p.CBCardReaderPartition->currentText().toStdString(), "None");
    EXPECT_FALSE(p.CBCardReaderPartition->isEnabled());
    EXPECT_FALSE(p.cb2ManRule->isEnabled());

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
    EXPECT_FALSE(k.btnPartitionRouting1->isEnabled());

    Choose(k.CBKeypadPartition, 9);
    EXPECT_EQ(f->Module().Device(5)->partition, 9);
    EXPECT_FALSE(k.dbcbAutoDisarmOnLogOn->isEnabled()) << "no partition options without annunciation";
    EXPECT_TRUE(k.btnPartitionRouting1->isEnabled());

    // 18 h 12 min, then the seconds stop at 15.
    auto& timeout = k.times[0];
    timeout[0]->setValue(18);
    timeout[1]->setValue(12);
    timeout[2]->setValue(16);
    EXPECT_EQ(timeout[2]->value(), 15);
    EXPECT_EQ(k.Settings().Detail(5)->userTimeout, 65535);

    prompt.ExpectModal("TfmPartitionRouting", ui::ModalResult::OK);
    k.btnPartitionRouting1->click();
}

TEST_F(AccessControlPagesFormTest, ThePartitionRoutingDialogAddsRefusesAndDeletes) {
    TfmPartitionRouting d;
    EXPECT_FALSE(d.gdPartitions->isEnabled());
    prompt.AnswerInput("");
    prompt.ExpectMessage("Please specify a Partition Routing Label.");
    d.NewRouting();
    prompt.AnswerInput("Upper floors");
    d.NewRouting();
    EXPECT_EQ(d.lblRouteLabel->text().toStdString(), "Upper_floors");
    EXPECT_TRUE(d.gdPartitions->isEnabled());
    EXPECT_EQ(d.gdPartitions->item(1, 2)->checkState(), Qt::Checked);
    d.gdPartitions->item(1, 2)->setCheckState(Qt::Unchecked);
    prompt.AnswerInput("upper_FLOORS");
    prompt.ExpectMessageContaining("already exists");
    d.NewRouting();
    d.accept();
    PartitionRoutings routings;
    EXPECT_EQ(routings.Find(0)->matrix, MatrixOfPartitions({4}));

    TfmPartitionRouting again;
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
    core::ScopedToneSink installed(sink);
    TfmDefineTones f(nullptr, 1);
    ASSERT_EQ(f.SelectedId(), 3);
    EXPECT_EQ(f.grdTones->item(0, 1)->text().toStdString(), kNoSteps);
    f.Play();
    EXPECT_TRUE(sink.events.empty()) << "a definition without steps plays nothing";

    f.AddTone();
    f.EditCell(0, 1);
    ASSERT_TRUE(f.seFrequency->isVisibleTo(&f));
    f.seFrequency->setValue(1000);
    f.AddTone();
    EXPECT_EQ(f.Grid(), (ToneGrid{{"1000", "10"}, {"0", "10"}}));
    EXPECT_TRUE(f.btnSave->isEnabled());

    // The definition repeats: Stop, pressed while the third tone sounds, ends the play.
    int sounded = 0;
    sink.onTone = [&] {
        EXPECT_TRUE(f.Playing());
        EXPECT_FALSE(f.btnPlay->isEnabled());
        if (++sounded == 3) f.btnStop->click();
    };
    f.Play();
    EXPECT_EQ(sink.Tones(), (std::vector<std::pair<int, int>>{{1000, 100}, {0, 100}, {1000, 100}}));
    EXPECT_EQ(sink.events.back().kind, core::RecordingToneSink::Event::Stop);
    EXPECT_FALSE(f.Playing());
    EXPECT_TRUE(f.btnPlay->isEnabled());

    f.grdTones->setCurrentCell(0, 1);
    f.DeleteTone();
    prompt.ExpectMessage(kLastStepWarning);
    f.DeleteTone();
    prompt.ExpectMessage(kToneChangedQuestion, ui::ModalResult::Yes);
    f.accept();
    EXPECT_EQ(Count("SELECT COUNT(*) FROM \"KEL_PLX_TONES.DB\" WHERE \"tone\" = 3 AND \"timer\" = 0"), 1);
}

}  // namespace
}  // namespace qor::cabinet::test

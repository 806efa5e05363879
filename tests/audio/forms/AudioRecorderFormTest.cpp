// The recorder window and the label dialog, headless: prompts scripted, a fake player and recorder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <optional>

#include "audio/AudioFixture.h"
#include "audio/forms/AudioForms.h"
#include "audio/forms/AudioLabelForm.h"
#include "audio/forms/AudioRecorderForm.h"
#include "audio/forms/FormsRegistration.h"
#include "core/Subsystems.h"
#include "platform/db/Session.h"
#include "platform/db/TableDefs.h"
#include "platform/db/TableOwners.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/QtApp.h"

namespace qor::audio {
namespace {

namespace fsys = std::filesystem;
using test::AudioInstallation;
using test::ReadAll;
using test::WavBytes;
using test::WriteBytes;

// Plays and records nothing; the test moves time on with Level and ends a recording with Stop.
class FakeWaveDevice : public IWaveDevice {
  public:
    bool Play(const fsys::path& file) override {
        playing = true;
        played = file;
        // The flag tells the listener what started: false for playing, true for recording. The
        // same holds for OnDeactivate.
        if (OnActivate) OnActivate(false);
        return true;
    }
    bool Record(const fsys::path& file) override {
        recording = true;
        recordFile = file;
        // Nothing is written yet. The file appears in Stop, once the length reached is known.
        positionMs = 0;
        if (OnActivate) OnActivate(true);
        return true;
    }
    void Stop() override {
        if (playing) {
            // Cleared before the callback, so a listener that asks for the state, or calls Stop
            // again, finds the device idle.
            playing = false;
            if (OnDeactivate) OnDeactivate(false);
        }
        if (recording) {
            recording = false;
            // 22.05 bytes a millisecond at 11025 Hz, mono, 16 bits: 39000 ms give 859950 bytes.
            const std::vector<std::uint8_t> pcm(static_cast<std::size_t>(positionMs * 2205 / 100), 0x10);
            // Must come before OnDeactivate, since the window takes the size of the new recording
            // from the file.
            WriteBytes(recordFile, RecordedWaveBytes(pcm));
            if (OnDeactivate) OnDeactivate(true);
        }
    }
    void SetPaused(bool p) override { paused = p; }
    bool Paused() const override { return paused; }
    bool Playing() const override { return playing; }
    bool Recording() const override { return recording; }
    void Level(std::uint64_t ms) {
        // Set before the callback: the window may stop the recording from inside OnLevel, and Stop
        // takes the length from this value.
        positionMs = ms;
        if (OnLevel) OnLevel(50, ms);
    }

    bool playing = false, recording = false, paused = false;
    fsys::path played, recordFile;
    std::uint64_t positionMs = 0;
};

// Gives each test an installation, an ini file that points at it and a scripted prompt that takes
// the place of real dialogs. A test adds its modules and scripts the messages that appear at the
// start before it calls Open, because Start already reads the tables and may report errors.
class RecorderTest : public ::testing::Test {
  protected:
    RecorderTest() {
        // The Qt application has to exist before a widget is made.
        qor::test::QtApp();
        const std::string text = "[Tav Directories]\nAppDirectory=" + inst.root.string() + "\n";
        WriteBytes(tavIni, std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // Puts the audio kit into BIN. It has to run before Open; without it the window starts with
    // the message that AWHIL32.DLL cannot be loaded.
    void InstallKit() { fsys::copy_file(QOR_AWHIL_LIBRARY, inst.root / "BIN" / kAudioKitFile); }

    std::unique_ptr<TfmAudioRecorder> Open() {
        auto form = std::make_unique<TfmAudioRecorder>(TfmAudioRecorder::Options{
            .tavIni = tavIni, .suffix = "03.83.00", .libraryFile = {}, .makeDevice = [this] {
                auto d = std::make_unique<FakeWaveDevice>();
                // The window owns the device, so this pointer is good for as long as the form
                // lives.
                device = d.get();
                return d;
            }});
        form->Start();
        return form;
    }
    QTreeWidget& List(TfmAudioRecorder& f) { return *f.lvItems; }
    // Joins number and label of each row as the list shows them, so a test can compare order,
    // numbering and text in one go.
    std::vector<std::string> Captions(TfmAudioRecorder& f) {
        std::vector<std::string> out;
        for (int i = 0; i < f.lvItems->topLevelItemCount(); ++i)
            out.push_back(f.lvItems->topLevelItem(i)->text(0).toStdString() + " " +
                          f.lvItems->topLevelItem(i)->text(1).toStdString());
        return out;
    }
    // The label dialog answered with `typed` (after the proposal was checked).
    void AnswerLabel(std::string proposal, std::string typed) {
        // Both texts are captured by value, as the lambda runs when the dialog opens, after this
        // function has returned.
        prompt.ExpectModal("TfmAudioLabel", [proposal, typed](ui::IModalForm& form) {
            auto& dlg = dynamic_cast<TfmAudioLabel&>(form);
            EXPECT_EQ(dlg.Label(), proposal);
            dlg.edLabel->clear();
            // Typed key by key, not set as text, so the label passes through the dialog's
            // replacement of characters.
            QTest::keyClicks(dlg.edLabel, QString::fromStdString(typed));
            // A refused label ends the dialog as cancelled, so a mistake in a test shows as a
            // missing change and does not leave the dialog waiting.
            return dlg.OkClicked() ? ui::ModalResult::OK : ui::ModalResult::Cancel;
        });
    }

    AudioInstallation inst;
    // Initialised from inst, which therefore has to be declared first; scoped depends on prompt in
    // the same way.
    fsys::path tavIni = inst.dir.Path() / "TAV.INI";
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
    FakeWaveDevice* device = nullptr;
};

TEST_F(RecorderTest, TheLabelDialogCleansWhatIsTypedAndRefusesBlankAndUsedLabels) {
    inst.AddModule(1, 5, "Heb", 0, 4);
    TfmAudioLabel dlg;
    // The dialog looks up used labels in these tables, which is how Msg_1_5_2 is recognised as
    // taken further down.
    dlg.SetDatabases(inst.folders.global, inst.folders.work);
    dlg.Setup("Audio Label", "Enter Label for Message", "", 0);
    dlg.Prepare();
    QTest::keyClicks(dlg.edLabel, "Fire alarm #1*");
    // The space becomes an underscore, and # and * each become @.
    EXPECT_EQ(dlg.Label(), "Fire_alarm_@1@");
    dlg.edLabel->clear();
    prompt.ExpectMessage("The Label cannot be blank!\r\rPlease try again.").Kind(ui::MsgKind::Warning);
    EXPECT_FALSE(dlg.OkClicked());
    QTest::keyClicks(dlg.edLabel, "Msg_1_5_2");
    prompt.ExpectMessage("The Label you entered is already in use!\r\rPlease try again.");
    EXPECT_FALSE(dlg.OkClicked());
    EXPECT_EQ(dlg.Label(), "Msg_1_5_2");  // the text stays for another try
    // Typed behind the refused label. The apostrophe turns into a full stop, and the longer label
    // is no longer in use.
    QTest::keyClicks(dlg.edLabel, "'x");
    EXPECT_EQ(dlg.Label(), "Msg_1_5_2.x");
    EXPECT_TRUE(dlg.OkClicked());
    EXPECT_EQ(dlg.result(), static_cast<int>(ui::ModalResult::OK));
    prompt.VerifyDone();
}

// The label holds what the project's code page holds, counted in its bytes (40 for a message, 18 for a
// clip): é is kept as one byte, 中 is refused by name, one byte past the limit is refused with it named.
TEST_F(RecorderTest, TheLabelDialogHoldsTypedTextInTheCodePageWithinItsLength) {
    const QString e = QString::fromUtf8("\xC3\xA9");
    // Sends each character as the text of a key press without a key code, so é and 中 reach the
    // field as typed input.
    auto type = [](QLineEdit* edit, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &key);
            QApplication::processEvents();  // a refused key\'s message follows the key
        }
    };
    // The caption decides which limit applies: 40 bytes for a message, 18 for a clip.
    for (const auto& [caption, limit] : {std::pair{"Audio Label", 40}, std::pair{"Sound Clip Label", 18}}) {
        SCOPED_TRACE(caption);
        TfmAudioLabel dlg;
        dlg.SetDatabases(inst.folders.global, inst.folders.work);
        dlg.Setup(caption, "Enter Label", "", 0);
        dlg.Prepare();
        // Fills the label exactly: é and 39 times a are 40 bytes in the code page but 41 in UTF-8,
        // so a count of UTF-8 bytes would refuse the last a.
        type(dlg.edLabel, e + QString(limit - 1, 'a'));
        // The label is already full here, yet the complaint must be about the character and not
        // about the length.
        prompt.ExpectNoticeContaining("The character \"\xE4\xB8\xAD\" cannot be shown")
            .Kind(ui::MsgKind::Warning);
        type(dlg.edLabel, QString::fromUtf8("\xE4\xB8\xAD"));
        prompt.ExpectNoticeContaining("at most " + std::to_string(limit) + " characters")
            .Kind(ui::MsgKind::Warning);
        type(dlg.edLabel, "b");
        prompt.VerifyDone();
        // The label is handed out in UTF-8, where é takes two bytes again.
        EXPECT_EQ(dlg.Label(), "\xC3\xA9" + std::string(static_cast<std::size_t>(limit - 1), 'a'));
    }
}

TEST_F(RecorderTest, StartsWithoutTheKitListsTheModulesAndGuardsTheFixedMessages) {
    inst.AddModule(1, 5, "Heb A", 10, 4);
    inst.AddModule(2, 3, "Heb B", 0, 5);
    // Expected before Open, as the message comes while the window starts.
    prompt.ExpectMessage("Unable to Load AWHIL32.DLL").Kind(ui::MsgKind::Information);
    auto form = Open();
    EXPECT_EQ(form->cbItems->count(), 2);
    EXPECT_EQ(Captions(*form),
              (std::vector<std::string>{"001 Msg_1_5_1", "002 Msg_1_5_2", "003 Msg_1_5_3", "004 Msg_1_5_4"}));
    EXPECT_EQ(form->CurrentRow(), 0);
    // The selected message is one of the first four, which can be neither renamed nor deleted;
    // adding a message stays possible.
    EXPECT_FALSE(form->actEditMessage->isEnabled());
    EXPECT_FALSE(form->actDeleteMessage->isEnabled());
    EXPECT_TRUE(form->actNewMessage->isEnabled());
    EXPECT_EQ(form->lblVersion->text(), "Sonvic VUnknown");
    // The list's context menu uses the same actions, so it has to be disabled together with the
    // main menu.
    ASSERT_EQ(form->lvItems->actions().size(), 3);
    EXPECT_EQ(form->lvItems->actions()[2]->text(), "Delete Message");
    EXPECT_FALSE(form->lvItems->actions()[2]->isEnabled());
    form->SelectCombo(1);
    // The second module has five messages. Rows 0 to 3 are the fixed ones and row 4, message 5, is
    // the first that may be changed.
    for (int row = 0; row < 5; ++row) {
        form->SelectItem(row);
        EXPECT_EQ(form->actDeleteMessage->isEnabled(), row == 4) << row;
        EXPECT_EQ(form->actEditMessage->isEnabled(), row == 4) << row;
    }
    // A message with no recording has no header to copy: a click on the version line says nothing.
    form->SelectItem(0);
    ASSERT_FALSE(form->CurrentFile().empty());
    ASSERT_FALSE(fsys::exists(form->CurrentFile()));
    // Known text on the clipboard, so a click that copied anything, even an empty text, would be
    // noticed.
    QGuiApplication::clipboard()->setText("kept");
    QTest::mouseClick(form->lblVersion, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    prompt.VerifyDone();
}

TEST_F(RecorderTest, TheWindowClosesEvenWhenWhatClosingChecksFails) {
    inst.AddModule(1, 5, "Heb A", 0, 4);
    prompt.ExpectMessage("Unable to Load AWHIL32.DLL");
    // The window opens on intact tables, so the failure comes from the check at closing and not
    // from the start.
    auto form = Open();
    // The messages table of an earlier layout, without the sizes the memory check adds up.
    db::CreateTable(inst.folders.work,
                    db::MakeTable("SOUNDMSG.DB",
                                  {db::Short("Cabinet Number"), db::Short("Slot Position"),
                                   db::Short("MSG Number"), db::Alpha("FileName", 40)},
                                  {"Cabinet Number", "Slot Position", "MSG Number"}),
                    true);
    // The error names the field it could not find. It is shown, and the window still closes with
    // OK.
    prompt.ExpectMessageContaining("Size WAV").Kind(ui::MsgKind::Error);
    form->CloseClicked();  // the close button, Escape and the frame's close all come here
    EXPECT_EQ(form->result(), static_cast<int>(ui::ModalResult::OK));
    prompt.VerifyDone();
}

TEST_F(RecorderTest, MessagesAreCreatedRenamedAndDeletedThroughTheLabelDialog) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    auto form = Open();
    // The proposal is the next free number, and the space typed here comes back as an underscore
    // in the list.
    AnswerLabel("Message_5", "Evacuate now");
    form->NewMessage();
    EXPECT_EQ(Captions(*form).back(), "005 Evacuate_now");
    EXPECT_EQ(form->CurrentRow(), 4);
    // The new message is selected at once and its file path is ready, though nothing is recorded
    // yet.
    EXPECT_EQ(form->CurrentFile(), inst.folders.workSound / "01_05005.WAV");
    // Editing proposes the present label instead of a numbered one.
    AnswerLabel("Evacuate_now", "Leave");
    form->EditMessage();
    EXPECT_EQ(Captions(*form).back(), "005 Leave");
    AnswerLabel("Message_6", "Sixth");
    form->NewMessage();
    // No preference: no question.
    form->SelectItem(4);
    // Row 4 is message 5. Message 6 moves up to its place and keeps its recording, so number 5 now
    // goes with 01_05006.
    form->DeleteMessage();
    EXPECT_EQ(Captions(*form).back(), "005 Sixth");
    EXPECT_EQ(form->Store().Sound(m, 5)->fileName, "01_05006");
    // With the preference set the user is asked; No keeps the message.
    inst.SetPreference("AUDIODELETEWARNING", "True");
    prompt.ExpectMessage("Do you want to Delete the current message?", ui::ModalResult::No)
        .Kind(ui::MsgKind::Confirmation)
        .Buttons(ui::MsgButton::YesNo);
    form->DeleteMessage();
    EXPECT_EQ(Captions(*form).size(), 5u);
    // A cancelled dialog changes nothing.
    prompt.ExpectModal("TfmAudioLabel", ui::ModalResult::Cancel);
    form->NewMessage();
    EXPECT_EQ(Captions(*form).size(), 5u);
    prompt.VerifyDone();
}

TEST_F(RecorderTest, RecordingStopsByItselfAfterThirtyNineSeconds) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    auto form = Open();
    // Rows count from 0 and messages from 1, so this is message 2 and file 01_05002.
    form->SelectItem(1);
    form->RecordClicked();
    ASSERT_TRUE(device->recording);
    EXPECT_EQ(device->recordFile, inst.folders.workSound / "01_05002.WAV");
    // While a recording runs, the list is locked and the tab cannot be changed, so the file being
    // written stays the selected one.
    EXPECT_FALSE(form->lvItems->isEnabled());
    EXPECT_EQ(form->lblState->text(), "Recording...");
    EXPECT_FALSE(form->ChangeTab(TfmAudioRecorder::kClipsTab));
    device->Level(12300);
    EXPECT_EQ(form->lblLength->text(), "12:3");
    // One millisecond below the limit the recording goes on; at 39000 the window stops the device
    // by itself, from inside the OnLevel callback.
    device->Level(38999);
    EXPECT_TRUE(device->recording);
    device->Level(39000);
    EXPECT_FALSE(device->recording);
    EXPECT_TRUE(form->lvItems->isEnabled());
    EXPECT_EQ(form->lblLength->text(), "39:0");
    const auto sound = form->Store().Sound(m, 2);
    // 859950 bytes, the sound the fake wrote for 39 seconds, without the header.
    EXPECT_EQ(sound->sizeWav, 39000 * 2205 / 100);
    // Both flags are off after a recording, whatever they were before it.
    EXPECT_FALSE(sound->resampled);
    EXPECT_FALSE(sound->convertWav);
    EXPECT_TRUE(form->btnPlay->isEnabled());
    form->PlayClicked();
    EXPECT_EQ(device->played, inst.folders.workSound / "01_05002.WAV");
    form->PauseClicked();
    EXPECT_EQ(form->btnPause->text(), "Continue");
    form->StopClicked();
    EXPECT_FALSE(device->playing);
    prompt.VerifyDone();
}

TEST_F(RecorderTest, ImportResamplesAndTakesTheScriptExportWritesBoth) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    auto form = Open();
    form->SelectItem(2);
    // An 8000 Hz file with its script beside it.
    const fsys::path source = inst.dir.Path() / "in" / "hello.wav";
    // 16000 bytes at 8000 Hz and 16 bits are one second. Converting to 11025 Hz changes the size
    // but not the length, so the label reads 01:0.
    WriteBytes(source, WavBytes(16000, 8000));
    WriteBytes(inst.dir.Path() / "in" / "hello.txt", {'H', 'i', '\r', '\n', 't', 'h', 'e', 'r', 'e'});
    prompt.AnswerOpenFile(source).Caption("Select WAV file to Import");
    form->ImportMessage();
    const TWaveHeader h = ReadWaveHeader(inst.folders.workSound / "01_05003.WAV");
    EXPECT_EQ(h.sampleRate, 11025u);
    EXPECT_EQ(form->lblLength->text(), "01:0");
    // The CR LF of the file arrives as a plain line break, in the script box and in the store
    // alike.
    EXPECT_EQ(form->mmScript->toPlainText().toStdString(), "Hi\nthere");
    EXPECT_EQ(form->Store().MessageScript(m, 3), "Hi\nthere");
    const auto sound = form->Store().Sound(m, 3);
    EXPECT_TRUE(sound->resampled);
    EXPECT_FALSE(sound->convertWav);
    // The size in the row is that of the resampled sound, not of the imported file.
    EXPECT_EQ(sound->sizeWav, static_cast<std::int64_t>(h.subchunk2Size));

    const fsys::path target = inst.dir.Path() / "out" / "copy.wav";
    fsys::create_directories(target.parent_path());
    prompt.AnswerSaveFile(target).Caption("Select file to which the Message will be Exported");
    form->ExportMessage();
    EXPECT_EQ(ReadAll(target), ReadAll(inst.folders.workSound / "01_05003.WAV"));
    // The script goes beside the WAV under the same name with .TXT, and every line ends in CR LF,
    // also the last, which had no break in the box.
    EXPECT_EQ(ReadAll(inst.dir.Path() / "out" / "copy.TXT"),
              (std::vector<std::uint8_t>{'H', 'i', '\r', '\n', 't', 'h', 'e', 'r', 'e', '\r', '\n'}));

    const fsys::path tooLong = inst.dir.Path() / "in" / "long.wav";
    // Exactly 40 seconds, the shortest length that is refused. The message is checked before
    // anything is replaced, so the earlier import is still in place.
    WriteBytes(tooLong, WavBytes(40 * 22050));
    prompt.AnswerOpenFile(tooLong);
    prompt.ExpectMessage("File Length Exceeds 39 seconds.  Import aborted!").Kind(ui::MsgKind::Warning);
    form->ImportMessage();
    EXPECT_EQ(ReadWaveHeader(inst.folders.workSound / "01_05003.WAV").sampleRate, 11025u);

    // The folder does not exist, so the copy must fail, and the error names the full target path.
    const fsys::path blocked = inst.dir.Path() / "no-such-dir" / "x.wav";
    prompt.AnswerSaveFile(blocked);
    prompt.ExpectMessage("The Tav is not able to export current audio to file: " + blocked.string() + ".")
        .Kind(ui::MsgKind::Error);
    form->ExportMessage();
    prompt.VerifyDone();
}

TEST_F(RecorderTest, AClipAddedBehindAMessageJoinsSoundAndScript) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    // A second store on the same folders, used to prepare the files and later to read what the
    // window wrote.
    SoundStore store(inst.folders);
    store.NewLibrary("Tones");
    store.NewClip("Tones", "Bell");
    WriteBytes(store.ClipPath("Tones", "Bell"), WavBytes(4410, 11025, 1, 16, {}, {}, 3));  // 0.2 s
    store.SaveClipScript("Tones", "Bell", "ding");
    WriteBytes(*store.MessagePath(m, 1), WavBytes(1000, 11025, 1, 16, {}, {}, 1));
    // Marked as resampled, so selecting the message does not start a conversion. convertWav is set
    // as well, to show that adding the clip clears it.
    store.SetMessageFlags(m, 1, true, true);
    store.SaveMessageScript(m, 1, "Attention");
    auto form = Open();
    // Switches to the clips tab to choose the clip that goes behind the current message. Until it
    // is added or cancelled, the mode stays set and the way back to the messages tab is closed.
    form->PerformPostClip();
    EXPECT_EQ(form->CurrentTab(), TfmAudioRecorder::kClipsTab);
    EXPECT_EQ(form->Mode(), TfmAudioRecorder::kClipBehind);
    EXPECT_FALSE(form->btnAdd->isHidden());
    EXPECT_TRUE(form->btnAdd->isEnabled());
    EXPECT_FALSE(form->ChangeTab(TfmAudioRecorder::kMessagesTab));
    form->AddClip();
    EXPECT_EQ(form->CurrentTab(), TfmAudioRecorder::kMessagesTab);
    EXPECT_EQ(form->Mode(), TfmAudioRecorder::kNoClip);
    // After the join the window is back on the message it started from.
    EXPECT_EQ(form->CurrentRow(), 0);
    const TWaveHeader h = ReadWaveHeader(*store.MessagePath(m, 1));
    // 1000 bytes of message and 4410 of clip.
    EXPECT_EQ(h.subchunk2Size, 5410u);
    // The scripts are joined in the same order as the sounds, with a line break between them.
    EXPECT_EQ(store.MessageScript(m, 1), "Attention\r\nding");
    EXPECT_FALSE(store.Sound(m, 1)->convertWav);
    EXPECT_EQ(store.Sound(m, 1)->sizeWav, 5410);
    // In front, then cancelled: nothing changes.
    form->PerformPreClip();
    // Leaving the choice without adding must touch neither the file nor the script.
    form->CancelClip();
    EXPECT_EQ(ReadWaveHeader(*store.MessagePath(m, 1)).subchunk2Size, 5410u);
    EXPECT_EQ(store.MessageScript(m, 1), "Attention\r\nding");
    prompt.VerifyDone();
}

TEST_F(RecorderTest, LibrariesAndClipsAreKeptFromTheClipsTab) {
    InstallKit();
    inst.AddModule(1, 5, "Heb", 0, 4);
    auto form = Open();
    ASSERT_TRUE(form->ChangeTab(TfmAudioRecorder::kClipsTab));
    EXPECT_EQ(form->lblCombo->text(), "Clip Library:");
    EXPECT_TRUE(form->mnuMessages->menuAction()->isVisible() == false);
    // The slash is replaced by an underscore while typing, so the label can serve as a folder
    // name.
    AnswerLabel("Lib_", "Alarms/Bells");
    form->NewLibrary();
    EXPECT_EQ(form->Store().Libraries(), std::vector<std::string>{"Alarms_Bells"});
    EXPECT_TRUE(fsys::is_directory(inst.folders.globalSound / "Alarms_Bells"));
    AnswerLabel("Clip_1", "Bell");
    form->NewClip();
    EXPECT_EQ(Captions(*form), std::vector<std::string>{"001 Bell"});
    // Recording becomes possible once a clip is selected; without one there is no file to record
    // to.
    EXPECT_TRUE(form->btnRecord->isEnabled());
    form->RecordClicked();
    // Two seconds stand on the device when it is stopped, and the fake writes a file of that
    // length.
    device->Level(2000);
    form->StopClicked();
    EXPECT_TRUE(fsys::exists(inst.folders.globalSound / "Alarms_Bells" / "Bell.WAV"));
    EXPECT_EQ(form->lblLength->text(), "02:0");
    AnswerLabel("Bell", "Gong");
    form->EditClip();
    EXPECT_TRUE(fsys::exists(inst.folders.globalSound / "Alarms_Bells" / "Gong.WAV"));
    // The window follows the renamed file; with the old path, playing would look for a file that
    // has moved.
    EXPECT_EQ(form->CurrentFile(), inst.folders.globalSound / "Alarms_Bells" / "Gong.WAV");
    // Written in capitals here and as "True" in the messages test, and both switch the question
    // on.
    inst.SetPreference("AUDIODELETEWARNING", "TRUE");
    prompt.ExpectMessage("Do you want to Delete (Gong) from library - Alarms_Bells?", ui::ModalResult::Yes);
    form->DeleteClip();
    EXPECT_TRUE(Captions(*form).empty());
    // With the last clip gone nothing is selected, so recording and the script box are disabled.
    EXPECT_FALSE(form->btnRecord->isEnabled());
    EXPECT_FALSE(form->mmScript->isEnabled());
    prompt.ExpectMessage("Do you want to Delete Library? - Alarms_Bells", ui::ModalResult::Yes);
    // The emptied library loses its row and its folder.
    form->DeleteLibrary();
    EXPECT_TRUE(form->Store().Libraries().empty());
    EXPECT_FALSE(fsys::exists(inst.folders.globalSound / "Alarms_Bells"));
    prompt.VerifyDone();
}

TEST_F(RecorderTest, MemoryUsageAndTheCloseWarning) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    SoundStore store(inst.folders);
    // Four messages of 39 s are 156 s. At 4.8 kB a second that is 748.8, shown as 749, more than
    // the 700 kB of the module. The test stores no sizes in the rows itself.
    for (int n = 1; n <= 4; ++n) WriteBytes(*store.MessagePath(m, n), WavBytes(11025 * 2 * 39));
    auto form = Open();
    prompt.ExpectModal("TfmAudioLabel", [](ui::IModalForm& f) {
        auto& dlg = dynamic_cast<TfmAudioLabel&>(f);
        EXPECT_EQ(dlg.windowTitle(), "Heb - Flash Memory");
        // The label dialog is reused to show the figures, so it appears without its OK button and
        // with another title.
        EXPECT_TRUE(dlg.btnOK->isHidden());
        EXPECT_EQ(dlg.memoryValues[0]->text(), "700");
        EXPECT_EQ(dlg.memoryValues[1]->text(), "749");  // 2:36 of sound
        EXPECT_EQ(dlg.memoryValues[4]->text(), "2:36");
        return ui::ModalResult::Cancel;
    });
    form->MemoryUsage();
    // Title and button must be put back, or the next label could not be confirmed.
    EXPECT_EQ(form->LabelDialog().windowTitle(), "Audio Label");
    EXPECT_FALSE(form->LabelDialog().btnOK->isHidden());
    // The excess is reported but does not keep the window open: it still closes with OK.
    prompt.ExpectMessage("Recorded memory exceeds available memory\n\rPlease reduce recorded message size.")
        .Kind(ui::MsgKind::Error);
    form->CloseClicked();
    EXPECT_EQ(form->result(), static_cast<int>(ui::ModalResult::OK));
    prompt.VerifyDone();
}

TEST_F(RecorderTest, TheTwoHundredFiftyFifthMessageDisablesNewMessage) {
    InstallKit();
    // One message short of the last number, so the one added next is 255.
    inst.AddModule(1, 5, "Heb", 0, 254);
    auto form = Open();
    EXPECT_TRUE(form->actNewMessage->isEnabled());
    AnswerLabel("Message_255", "Last");
    form->NewMessage();
    EXPECT_EQ(Captions(*form).back(), "255 Last");
    // The action and its toolbar button are switched off together, right after the message is made
    // and without a reload.
    EXPECT_FALSE(form->actNewMessage->isEnabled());
    EXPECT_FALSE(form->tbNew->isEnabled());
    prompt.VerifyDone();
}

TEST_F(RecorderTest, UnresampledFilesAreResampledOnFirstSelectionAndRestoredWhenTheKitFails) {
    InstallKit();
    const AudioModule m = inst.AddModule(1, 5, "Heb", 0, 4);
    SoundStore store(inst.folders);
    store.NewLibrary("Old");
    // Inserted with the flag off by hand, because a clip made by NewClip counts as resampled
    // already.
    inst.Exec(inst.folders.global,
              "INSERT INTO \"SOUNDCLP.DB\" (\"Library Name\", \"Clip Name\", \"Resampled\") VALUES ('Old', "
              "'c', ?1)",
              {false});
    WriteBytes(store.ClipPath("Old", "c"), WavBytes(16000, 8000));
    // Message 2 holds a format the kit does not read: it stays as it was and is tried again later.
    auto foreign = WavBytes(2000);
    // Byte 20 is the low byte of the format tag, so the file is still a readable WAV but in a
    // format the kit refuses.
    foreign[20] = 0x99;
    WriteBytes(*store.MessagePath(m, 2), foreign);
    auto form = Open();
    // Scripted after Open: the start selects message 1, and message 2 is not converted until it is
    // selected.
    prompt
        .ExpectMessageContaining("Error Resampling Audio File: " + store.MessagePath(m, 2)->string() +
                                 "\r\nRC = ")
        .Kind(ui::MsgKind::Error);
    form->SelectItem(1);
    EXPECT_EQ(ReadAll(*store.MessagePath(m, 2)), foreign);
    // The flag stays off after a failure, so the next selection tries again, and the file has its
    // original bytes.
    EXPECT_FALSE(store.Sound(m, 2)->resampled);
    EXPECT_FALSE(fsys::exists(inst.folders.workSound / "tpSample.WAV"));
    ASSERT_TRUE(form->ChangeTab(TfmAudioRecorder::kClipsTab));
    // Changing the tab selects the first library and its first clip, and that selection converts
    // the 8000 Hz file.
    EXPECT_EQ(ReadWaveHeader(store.ClipPath("Old", "c")).sampleRate, 11025u);
    EXPECT_TRUE(store.Clips("Old")[0].resampled);
    EXPECT_EQ(form->lblLength->text(), "01:0");
    // Clicking the version label puts the current file's header on the clipboard.
    QTest::mouseClick(form->lblVersion, Qt::LeftButton);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(" Sample Rate    : 11025"));
    prompt.VerifyDone();
}

TEST_F(RecorderTest, ADamagedFirstMessageIsReportedAndTheWindowStaysUsable) {
    InstallKit();
    inst.AddModule(1, 5, "Heb", 0, 5);
    inst.Exec(inst.folders.work, "UPDATE \"SOUNDMSG.DB\" SET \"FileName\" = '../x' WHERE \"MSG Number\" = 1",
              {});
    // The start selects message 1, whose name leads out of the folder. The error is shown inside
    // Open, so it has to be expected before it.
    prompt.ExpectMessageContaining("is not a plain file name").Kind(ui::MsgKind::Error);
    auto form = Open();
    form->SelectItem(4);
    EXPECT_EQ(form->CurrentFile(), inst.folders.workSound / "01_05005.WAV");
    // Deleting message 5 still works although the row of message 1 holds an unusable name.
    form->DeleteMessage();
    EXPECT_EQ(Captions(*form).size(), 4u);
    EXPECT_EQ(form->CurrentRow(), -1);  // fewer than five remain: nothing is selected
    EXPECT_FALSE(form->actDeleteMessage->isEnabled());
    prompt.VerifyDone();
}

TEST_F(RecorderTest, AMissingInstallationKeyIsShownAsTheLibrarysError) {
    // An empty ini file makes the root the text "ERROR", which as a relative path means a folder
    // below the current directory.
    WriteBytes(tavIni, {});
    // Not even a kit in the current directory's ERROR/BIN is loaded then.
    struct InDirectory {
        // Initialised before the constructor body changes the directory, so it holds the one to
        // return to.
        fsys::path previous = fsys::current_path();
        explicit InDirectory(const fsys::path& dir) { fsys::current_path(dir); }
        ~InDirectory() { fsys::current_path(previous); }
    };
    // Held in an optional so the old directory can be restored in the middle of the test, before
    // the second part starts.
    std::optional<InDirectory> inDir(std::in_place, inst.dir.Path());
    fsys::create_directories(inst.dir.Path() / "ERROR" / "BIN");
    // A working kit lies exactly where the relative path would find it, so the load error below
    // proves that it was not used.
    fsys::copy_file(QOR_AWHIL_LIBRARY, inst.dir.Path() / "ERROR" / "BIN" / kAudioKitFile);
    prompt.ExpectMessage("Unable to Load AWHIL32.DLL");
    prompt.ExpectMessageContaining("occured in Sonvic.DLL").Kind(ui::MsgKind::Warning);
    prompt.ExpectMessage("Unable to load relative/root/BIN/libsonvic.so");
    RunSoundForm(nullptr, "03.83.00", tavIni, {});
    inDir.reset();
    // A relative root is refused as well: the message names the path and the call returns false.
    EXPECT_FALSE(OpenSonvic("relative/root", nullptr, "03.83.00"));
    prompt.VerifyDone();
}

TEST_F(RecorderTest, TheAudioMenuEntryOpensTheLibraryFromBinOnly) {
    InstallKit();
    inst.AddModule(1, 5, "Heb", 0, 4);
    core::SubsystemRegistry registry;
    RegisterAudioForms(registry);
    const auto* command = registry.MenuCommand("Audio1");
    ASSERT_NE(command, nullptr);
    // The menu command takes the installation's root from this alias.
    db::Session::Default().SetAlias("TAV", inst.root);
    const fsys::path file = inst.root / "BIN" / "libsonvic.so";
    prompt.ExpectMessage("Unable to load " + file.string()).Kind(ui::MsgKind::Information);
    (*command)();
    // A library without the entry is refused with a message, not a crash.
    fsys::copy_file(QOR_AWHIL_LIBRARY, file);
    prompt.ExpectMessageContaining("has no entry ShowSoundForm");
    (*command)();
    // The real library opens its window; a timer closes whatever modal window it shows.
    fsys::remove(file);
    fsys::copy_file(QOR_SONVIC_LIBRARY, file);
    const fsys::path config = inst.dir.Path();
    // Points the library at the folder with this fixture's TAV.INI.
    setenv("TAV_CONFIG_DIR", config.c_str(), 1);
    int closed = 0;
    std::string title;
    QTimer closer;
    // The call to OpenSonvic blocks in the window's event loop, where the timer still fires; it
    // closes whatever modal window is up every 20 ms.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            title = w->windowTitle().toStdString();
            ++closed;
            w->close();
        }
    });
    closer.start(20);
    EXPECT_TRUE(OpenSonvic(inst.root, nullptr, "03.83.00"));
    closer.stop();
    // The variable and the alias belong to the whole process, so they are removed before other
    // tests run.
    unsetenv("TAV_CONFIG_DIR");
    db::Session::Default().RemoveAlias("TAV");
    // Exactly one window was shown. An error box from the library would have been closed by the
    // timer too and counted here.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(title, "Audio Message Recorder");
    prompt.VerifyDone();
}

// The library has a copy of the table engine of its own: a write that copy refuses, caught inside the
// library, reaches this program's record all the same, as a refusal in the program does, so it fails the
// test that caused it. Planted: the library holds the clip table for another folder, and its start adds the
// field an older clip table lacks.
TEST_F(RecorderTest, ARefusalInsideTheLibraryReachesTheTestThatCausedIt) {
    InstallKit();
    inst.AddModule(1, 5, "Heb", 0, 4);
    db::TableDef old = SoundClipTableDef();
    // Without its last field the clip table needs the change that Prepare makes, and that change
    // is the write to be refused.
    old.fields.pop_back();
    db::CreateTable(inst.folders.global, old, true);
    const fsys::path file = inst.root / "BIN" / "libsonvic.so";
    fsys::copy_file(QOR_SONVIC_LIBRARY, file);
    // Opened before the program opens it, so that its load reaches this instance.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // dlsym returns an untyped pointer, so the cast must match the signature the library exports;
    // a mismatch would go unnoticed by the compiler.
    auto* hold = reinterpret_cast<void (*)(const char*)>(dlsym(library, "TableOwnersHold"));
    ASSERT_NE(hold, nullptr);
    // Puts the clip table under another folder's name, so a write to it from the audio code counts
    // as a refusal.
    hold("SOUNDCLP.DB core\n");
    const fsys::path config = inst.dir.Path();
    setenv("TAV_CONFIG_DIR", config.c_str(), 1);
    std::vector<std::string> shown;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Titles are collected, not compared: the test asks that something was shown, whether
            // the recorder or an error box.
            shown.push_back(w->windowTitle().toStdString());
            w->close();
        }
    });
    closer.start(20);
    EXPECT_TRUE(OpenSonvic(inst.root, nullptr, "03.83.00"));
    closer.stop();
    unsetenv("TAV_CONFIG_DIR");
    // Lifted before dlclose, after which the pointer may lead into code that is no longer loaded.
    hold(nullptr);
    dlclose(library);
    EXPECT_FALSE(shown.empty());
    // Collected from this program's own record, although the refusal happened in the library's
    // copy of the table engine.
    const std::vector<std::string> refusals = db::TakeRecordedRefusals();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("SOUNDCLP.DB"), std::string::npos) << refusals[0];
    // The text names the source file that tried to write, which ties the refusal to the store and
    // not to the test's own CreateTable.
    EXPECT_NE(refusals[0].find("audio/SoundStore.cpp"), std::string::npos) << refusals[0];
    prompt.VerifyDone();
}

}  // namespace
}  // namespace qor::audio

// TfmAudioRecorder, "Audio Message Recorder": the one modal window of the Sonvic library. Messages of
// the audio source units and clips of the clip libraries are created, renamed, deleted, cleared,
// recorded, played, imported, exported and joined here; the window works on the project's tables
// through its own database session and on the WAV files of the sound folders.
#pragma once

#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/LoadedLibrary.h"
#include "audio/SoundStore.h"
#include "audio/WaveDevice.h"
#include "platform/db/Session.h"
#include "platform/ui/Prompt.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QToolBar;
class QTreeWidget;

namespace qor::audio {

class TfmAudioLabel;

class TfmAudioRecorder : public QDialog, public ui::IModalForm {
  public:
    struct Options {
        std::filesystem::path tavIni;       // TAV.INI of the configuration directory
        std::string suffix;                 // the caller's version key (at most 10 characters kept)
        std::filesystem::path libraryFile;  // the library's own file, for its version; empty: unknown
        std::function<std::unique_ptr<IWaveDevice>()> makeDevice{};  // empty: Qt Multimedia
    };

    enum Tab { kMessagesTab = 0, kClipsTab = 1 };
    enum ClipAddMode { kNoClip = 0, kClipInFront = 1, kClipBehind = 2 };

    explicit TfmAudioRecorder(Options options, QWidget* parent = nullptr);
    ~TfmAudioRecorder() override;
    std::string FormName() const override { return "TfmAudioRecorder"; }

    // What showing the window does: the installation root, the audio kit, the tables, the messages tab
    // with its first item. Table errors reach the caller.
    void Start();

    // Actions (menus, tool bar, keys).
    void NewMessage();
    void EditMessage();
    void DeleteMessage();
    void ClearMessage();
    void MemoryUsage();
    void ImportMessage();
    void ExportMessage();
    void PerformPreClip();
    void PerformPostClip();
    void AddClip();
    void CancelClip();
    void NewLibrary();
    void EditLibrary();
    void DeleteLibrary();
    void NewClip();
    void EditClip();
    void DeleteClip();
    void ClearClip();
    void PlayClicked();
    void RecordClicked();
    void PauseClicked();
    void StopClicked();
    // False when the change is refused (clip-add mode, recording).
    bool ChangeTab(int tab);
    void SelectCombo(int index);
    void SelectItem(int row);
    // Leaving the script memo.
    void SaveScript();
    // The header description of the current file to the clipboard.
    void CopyHeaderInfo();
    // The close request: warns when the recorded memory exceeds the module's memory; always closes.
    void CloseClicked();

    // State, as the widgets show it.
    int CurrentTab() const { return tab_; }
    int CurrentRow() const;
    int Mode() const { return clipAddMode_; }
    const std::filesystem::path& CurrentFile() const { return currentFile_; }
    const SoundFolders& Folders() const { return folders_; }
    SoundStore& Store() { return *store_; }
    TfmAudioLabel& LabelDialog() { return *labelDialog_; }
    IWaveDevice& Device() { return *device_; }

    QTabBar* tabs;
    QLabel* lblCombo;
    QComboBox* cbItems;
    QLabel* lblList;
    QTreeWidget* lvItems;
    QLabel* lblScriptFor;
    QPlainTextEdit* mmScript;
    QLabel* lblPosition;
    QLabel* lblLengthCaption;
    QLabel* lblLength;
    QLabel* lblState;
    QLabel* lblHint;
    QLabel* lblVersion;
    QProgressBar* pbLevel;
    QPushButton* btnPlay;
    QPushButton* btnRecord;
    QPushButton* btnPause;
    QPushButton* btnStop;
    QPushButton* btnAdd;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    QToolBar* toolBar;
    QMenu* mnuMessages;
    QMenu* mnuLibraries;
    QMenu* mnuClips;
    QAction *actNewMessage, *actEditMessage, *actDeleteMessage, *actClearMessage, *actMemoryUsage,
        *actImportMessage, *actExportMessage, *actPreClip, *actPostClip;
    QAction *actNewLibrary, *actEditLibrary, *actDeleteLibrary, *actNewClip, *actEditClip, *actDeleteClip,
        *actClearClip;
    QAction *tbNew, *tbEdit, *tbDelete, *tbClear;
    QAction *popNew, *popEdit, *popDelete;  // the list's popup

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

  private:
    void BuildWidgets();
    void BindActions();
    void Guard(const std::function<void()>& action);
    void ShowMessagesTab();
    void ShowClipsTab();
    // Selects the remembered row; when there is none, the first row or, if told so, none.
    void FillList(bool selectFirstInstead = true);
    void UpdateTabControls();
    void UpdateClipControls();
    void LoadWaveFile(const std::filesystem::path& path);
    void ShowEmptyLength();
    // Resamples through the kit; false when the kit is missing or failed (the message was shown).
    bool Resample(const std::filesystem::path& path, const std::filesystem::path& scratchFolder);
    std::optional<std::string> AskLabel(const std::string& caption, const std::string& prompt,
                                        const std::string& text, int mode, const std::string& library = {});
    bool Confirm(const std::string& question, ui::MsgKind kind = ui::MsgKind::Confirmation);
    bool DeleteWarning();
    const AudioModule* Module() const;
    const AudioMessage* Message() const;
    const AudioClip* Clip() const;
    std::string Library() const;
    void StartClipAdd(int mode);
    void EndClipAdd();
    void ReselectMessage(int row);
    void SetRecordingControls(bool recording);
    void OnDeviceLevel(int level, std::uint64_t ms);
    void OnDeviceActive(bool recording);
    void OnDeviceInactive(bool recording);
    // Resamples the module's messages not yet resampled, then sums their sizes.
    RecordedMemory RecordedMemoryOf(const AudioModule& module);
    void ApplyKeptScript();

    Options options_;
    SoundFolders folders_;
    db::Session session_;
    std::unique_ptr<SoundStore> store_;
    std::unique_ptr<IWaveDevice> device_;
    std::unique_ptr<TfmAudioLabel> labelDialog_;
    AudioKit kit_;
    int tab_ = kMessagesTab;
    int comboIndex_[2] = {-1, -1};
    int listRow_[2] = {-1, -1};
    std::vector<AudioModule> modules_;
    std::vector<AudioMessage> messages_;
    std::vector<std::string> libraries_;
    std::vector<AudioClip> clips_;
    std::filesystem::path currentFile_;
    std::filesystem::path savedMessagePath_;
    int savedMessageRow_ = -1;
    int clipAddMode_ = kNoClip;
    std::vector<std::string> keptLines_;
    int keptMode_ = kNoClip;
    bool recordingMessage_ = false;
    int recordingNumber_ = 0;
    bool memoOnClips_ = false;
    bool filling_ = false;
};

}  // namespace qor::audio

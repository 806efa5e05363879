// TfmAudioLabel: the modal dialog that asks for the label of a new or renamed message, clip or clip
// library, and that shows, with its memory panel, the memory usage of an audio unit. Callers configure
// it, call Prepare and show it through the prompt service; OkClicked runs the checks a press of OK runs.
#pragma once

#include <QDialog>
#include <array>
#include <filesystem>
#include <string>

#include "audio/AudioLabel.h"
#include "audio/SoundStore.h"
#include "platform/ui/Prompt.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qor::audio {

class TfmAudioLabel : public QDialog, public ui::IModalForm {
  public:
    explicit TfmAudioLabel(QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmAudioLabel"; }

    void SetDatabases(const std::filesystem::path& globalFolder, const std::filesystem::path& workFolder);
    // Caption (which selects the kind), the prompt, the text shown, 0 for a new object or 1 for a
    // rename, and the clip library a clip belongs to.
    void Setup(const std::string& caption, const std::string& prompt, const std::string& text, int mode,
               const std::string& library = {});
    // What showing does: the length limit, the old label of a rename, the text selected and focused.
    void Prepare();
    // OK pressed: the label is checked, a refused one is warned about and the dialog stays open with
    // the text. True when the dialog closed with OK.
    bool OkClicked();
    std::string Label() const;

    // The memory usage view: memory panel shown, OK hidden, the figures filled in.
    void ShowMemoryView(const std::string& caption, const MemoryView& view);
    // Back to the label dialog.
    void RestoreLabelView();

    QGroupBox* gbLabel;
    QLineEdit* edLabel;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QGroupBox* gbMemory;
    // Total, recorded and available memory in kilobytes, then the same three times.
    std::array<QLabel*, 6> memoryValues{};

  private:
    void Clean(const QString& text);
    void HoldLabel(int maxLength);
    LabelCheck check_;
    int heldLength_ = 0;
    std::string caption_;
    bool memoryView_ = false;
};

}  // namespace qor::audio

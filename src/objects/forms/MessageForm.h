// The object message editor: location message with its fit on every LCD model of the project, the
// abbreviation, the coder command and the extended message of one object.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objects/MessageEditor.h"
#include "platform/db/Session.h"
#include "platform/helper/MessageList.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

class TfmObjectCfg;

// An object by its full key in OBJECT.DB.
struct ObjectKey {
    int cabinet = 0;
    int slot = 0;
    int address = 0;
    std::string functionFlag;
    // None: an object that has no DOV address yet (a module's pseudo point before the first compile).
    std::optional<int> dovAddress = 0;
};

class TfmMessage : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // Reads the object's row; `column` is the grid column it was opened from ("Display Abbreviation" and
    // "Display Coder" take the first focus to their field). `owner` is the object window (for the
    // default texts and its Instruction Text page), or nullptr; `heldLines` the list through which an
    // extended message is handed over to an instruction text group (the object window's), or nullptr.
    // Raises when the object is missing.
    TfmMessage(const ObjectKey& key, std::string column, TfmObjectCfg* owner,
               std::vector<std::string>* heldLines, core::TMarketplace& market, std::int32_t loid,
               bool market6or7, QWidget* parent = nullptr, std::string_view database = "TAV_WORK",
               db::Session& session = db::Session::Default());
    ~TfmMessage() override;
    std::string FormName() const override { return "TfmMessage"; }

    TMessageFit& Fit() { return *fit_; }
    LcdPage ActivePage() const;
    bool Folded() const { return folded_; }
    bool FullForm() const { return fullForm_; }
    // A click on the caption of the location text or of the abbreviation.
    void CaptionClick(THiddenSequence::Caption caption);
    void SpacerClick();
    void SaveClick();
    void InstructionTextClick();
    void DefaultTextsClick();
    // The "Text Edited" value loaded with the row.
    int LoadedTextEdited() const { return textEdited_; }

    QLabel* lblHeadline;
    QLabel* lblLocation;
    QLineEdit* edLocationText;
    QTabWidget* pcDisplays;
    std::array<QWidget*, 3> tsPages;  // tsLCDTwoLine, tsLCDXLSingleLine, tsLCDXLTwoLine
    std::array<QProgressBar*, 3> gauges;
    std::array<QLabel*, 3> lblPercents;
    std::array<QLineEdit*, 3> edLine1;
    std::array<QLineEdit*, 3> edLine2;  // nullptr on the single-line page
    QLabel* lblAbbreviation;
    QLineEdit* edAbbreviation;
    QProgressBar* gaugeAbbreviation;
    QLabel* lblAbbreviationPercent;
    QCheckBox* cbCoder;
    std::array<QSpinBox*, 4> seCoder;
    QPushButton* btnClearCoder;
    QWidget* pnlExtended;
    QPlainTextEdit* memoExtended;
    QLabel* lblSize;
    QPushButton* btnSpacer;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QPushButton* btnInstructionText;
    QPushButton* btnDefaults;
    QLabel* lblStatus;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void LoadTexts();
    void SetCoder(const CoderCommand& coder);
    CoderCommand Coder() const;
    void CoderValueChanged(int index);
    void LocationChanged();
    void ShowFits();
    void AbbreviationChanged();
    void ExtendedChanged();
    void FoldExtended();
    void PageChanged();
    std::vector<std::string>* HeldLines() const;
    bool HasDefaultPseudoTextFor() const;

    ObjectKey key_;
    std::string column_;
    TfmObjectCfg* owner_;
    std::vector<std::string>* heldLines_;
    core::TMarketplace& market_;
    std::string database_;
    db::Session& session_;
    std::unique_ptr<TMessageFit> fit_;
    std::optional<SpacerWidths> widths_;
    THiddenSequence sequence_;
    int tavIndex_ = 0;
    int ccuIndex_ = 0;
    int textEdited_ = 0;
    bool labelEdit_ = false;
    std::string label_;
    std::string loadedLocation_;
    QString acceptedExtended_;  // the extended message as last accepted, for a refused change
    bool hasDefaults_ = false;
    bool handedOver_ = false;
    bool heldTakenIn_ = false;
    bool defaultsRestored_ = false;
    bool folded_ = false;
    bool fullForm_ = false;
    bool settingCoder_ = false;
    bool locationFocused_ = false;
};

// Opens the editor modally on the object, with the open project's market (its LCD marks refreshed from
// the work directory) and layout. `owner` as for TfmMessage.
void EditObjectMessage(const ObjectKey& key, const std::string& column, TfmObjectCfg* owner, QWidget* parent);

}  // namespace qor::objects

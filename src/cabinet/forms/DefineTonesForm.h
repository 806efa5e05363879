// "Plavex Buzzer Tone Definitions": the buzzer definitions in a list, the steps of the selected one in a
// grid edited with spin fields, test play and stop through the program's tone sink, the shipped default,
// undo and save. The rules are those of BuzzerTones; questions go through the prompt service.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <string>

#include "cabinet/modules/BuzzerTones.h"
#include "platform/ui/Prompt.h"

namespace qor::cabinet {

void OpenDefineTones(QWidget* parent);

class TfmDefineTones : public QDialog, public ui::IModalForm {
  public:
    // Without a project (tests) the market is 1 and the library directory the session's.
    explicit TfmDefineTones(QWidget* parent = nullptr, std::optional<int> marketId = std::nullopt);
    ~TfmDefineTones() override;
    std::string FormName() const override { return "TfmDefineTones"; }

    void SelectDefinition(int listRow);
    void EditCell(int row, int column);
    void AddTone();
    void DeleteTone();
    void DefaultTone();
    void UndoChanges();
    void Save();
    void Play();
    void Stop();
    ToneGrid Grid() const;
    std::optional<int> SelectedId() const { return selected_; }
    bool Playing() const { return playing_; }

    QListWidget* lbDefinitions = nullptr;
    QTableWidget* grdTones = nullptr;
    QSpinBox* seFrequency = nullptr;
    QSpinBox* seDuration = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnDefault = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnClose = nullptr;

  protected:
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowGrid(const ToneGrid& grid);
    void Changed();
    void AskToSave();
    void HideSpins();

    std::unique_ptr<BuzzerTones> tones_;
    std::optional<int> selected_;
    bool filling_ = false;
    bool playing_ = false;
    bool stopRequested_ = false;
    bool closed_ = false;
    bool silenceTold_ = false;
    QSpinBox* spinCellOwner_ = nullptr;
    int spinRow_ = -1;
    int spinColumn_ = -1;
};

}  // namespace qor::cabinet

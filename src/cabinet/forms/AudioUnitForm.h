// "Q-HEB Configuration": the audio source unit's channels, options and messages on three pages. The rules
// are AudioUnitModule's; questions and messages go through the prompt service.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/modules/AudioUnitModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace qor::cabinet {

void OpenAudioUnit(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmASMCfg : public QDialog, public ui::IModalForm {
  public:
    static constexpr int kHelpChannels = 45;
    static constexpr int kHelpOptions = 46;
    static constexpr int kHelpMessages = 47;

    TfmASMCfg(int cabinet, int slot, QWidget* parent = nullptr, AudioUnitSettings settings = {});
    ~TfmASMCfg() override;
    std::string FormName() const override { return "TfmASMCfg"; }

    // The channel-type menu of a channel row (from 1), as a click on its "Type" cell opens it.
    QMenu* ChannelTypeMenu(int channel);
    void PopupChoice(int channel, const std::string& type);
    void PreAnnounceDroppedDown();
    void PreAnnounceChanged(int index);
    void AddMessage();
    void DeleteMessage();
    void SelectMessage(int number);
    // OK: checks and writes; a refusal is shown and the window stays.
    bool OkClicked();
    void done(int result) override;
    AudioUnitModule& Module() { return *module_; }

    QTabWidget* tnbASMCfg = nullptr;
    QTableWidget* strgdASM = nullptr;
    QComboBox* cbMemory = nullptr;
    QSpinBox* seDeactivation = nullptr;
    QSpinBox* seCancel = nullptr;
    QSpinBox* seTrouble = nullptr;
    QComboBox* cbPreAnnounce = nullptr;
    QComboBox* cbAuxPower = nullptr;  // hidden
    QCheckBox* ckbRemoteMic = nullptr;
    QTableWidget* strgdMessages = nullptr;
    QLabel* lblQuantity = nullptr;
    QPushButton* btnAddMsg = nullptr;
    QPushButton* btnDeleteMsg = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  private:
    void FillChannels();
    void FillMessages();
    void UpdateButtons();
    void ChannelEdited(QTableWidgetItem* item);
    void MessageEdited(QTableWidgetItem* item);
    void TakeOptions();
    void Show(const AudioNotice& notice);

    std::unique_ptr<AudioUnitModule> module_;
    QMenu* menu_ = nullptr;
    int rememberedPreAnnounce_ = 0;
    bool filling_ = false;
    bool saved_ = false;
    bool mustSave_ = false;  // loaded with more messages than allowed: closing runs OK's work
};

}  // namespace qor::cabinet

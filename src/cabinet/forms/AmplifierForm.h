// "Amplifier Configuration": the amplifier's source unit, its backup role and its 24 V DC output. The
// rules are AmplifierModule's; questions and messages go through the prompt service.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/modules/AmplifierModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace qor::cabinet {

void OpenAmplifier(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmAmpCfg : public QDialog, public ui::IModalForm {
  public:
    TfmAmpCfg(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmAmpCfg() override;
    std::string FormName() const override { return "TfmAmpCfg"; }

    void OkClicked();
    void done(int result) override;

    QComboBox* cbAmpDevType = nullptr;
    QLabel* lblAmpDevType = nullptr;
    QComboBox* cbASMCab = nullptr;
    QCheckBox* ckBackup = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  private:
    std::unique_ptr<AmplifierModule> module_;
    bool closing_ = false;
};

}  // namespace qor::cabinet

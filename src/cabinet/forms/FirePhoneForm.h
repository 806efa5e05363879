// "Q-GROD Configuration": the fire-fighter telephone unit's timers, communication class and call-in
// route, with the Network Routing dialog at hand. The rules are FirePhoneModule's.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/modules/FirePhoneModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace qor::cabinet {

void OpenFirePhoneModule(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmFPhoneCfg : public QDialog, public ui::IModalForm {
  public:
    TfmFPhoneCfg(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmFPhoneCfg() override;
    std::string FormName() const override { return "TfmFPhoneCfg"; }

    void OkClicked();
    // Runs the Network Routing dialog, then reloads the route list keeping the choice where it can.
    void NetworkRoutingClicked();
    void LoadCallInRoutes();
    FirePhoneModule& Module() { return *module_; }

    QSpinBox* seOffHook = nullptr;
    QSpinBox* seScroll = nullptr;
    QSpinBox* seInactivity = nullptr;
    QSpinBox* seHangUp = nullptr;  // hidden
    QComboBox* cbCommClass = nullptr;
    QComboBox* cbCallInRoute = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnCreateRouting = nullptr;

  private:
    std::unique_ptr<FirePhoneModule> module_;
};

}  // namespace qor::cabinet

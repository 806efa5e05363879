// The zone card's window: a grid of the eight zones (type, class, soft short) and the verification
// timing. The rules are ZoneCardModule's; questions and messages go through the prompt service.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/modules/ZoneCardModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QComboBox;
class QMenu;
class QPushButton;
class QTableWidget;

namespace qor::cabinet {

void OpenZoneCard(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmTZC_Config : public QDialog, public ui::IModalForm {
  public:
    static constexpr int kTypeColumn = 1;
    static constexpr int kClassColumn = 2;
    static constexpr int kSoftShortColumn = 3;

    TfmTZC_Config(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmTZC_Config() override;
    std::string FormName() const override { return "TfmTZC_Config"; }

    // The menu a click on a zone's (from 1) type or class cell opens.
    QMenu* TypeMenu(int zone);
    QMenu* ClassMenu(int zone);
    // A menu item chosen for a zone: a type name, or "Class A" / "Class B".
    void ZoneTypeChosen(int zone, const std::string& name);
    void ClassChosen(int zone, const std::string& name);
    void SoftShortClicked(int zone);
    void OkClicked();
    ZoneCardModule& Module() { return *module_; }

    QTableWidget* strgdTZC = nullptr;
    QComboBox* cbTiming = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

  private:
    void Fill();

    std::unique_ptr<ZoneCardModule> module_;
    QMenu* menu_ = nullptr;
};

}  // namespace qor::cabinet

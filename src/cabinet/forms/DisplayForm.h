// The display module's window: one grid with each row's switch label, switch type and LED label. The
// rules are DisplayModule's; the window asks and tells through the prompt service.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "cabinet/modules/DisplayModule.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QMenu;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace qor::cabinet {

void OpenDisplayModule(const core::SubsystemRegistry::ModuleOpening& opening);

class TfmDisplay : public QDialog, public ui::IModalForm {
  public:
    static constexpr int kLabelColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kLedColumn = 3;

    TfmDisplay(int cabinet, int slot, QWidget* parent = nullptr);
    ~TfmDisplay() override;
    std::string FormName() const override { return "TfmDisplay"; }

    // The switch-type menu of a grid row (from 1); nullptr for rows without a switch.
    QMenu* SwitchTypeMenu(int row);
    // What choosing a menu item does.
    void PopupChoice(int row, const std::string& name);
    // OK: writes and closes; an error is shown and the window stays.
    void OkClicked();

    QTableWidget* gdDisplay = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

  private:
    void Fill();
    void CellEdited(QTableWidgetItem* item);

    std::unique_ptr<DisplayModule> module_;
    std::vector<int> types_;
    QMenu* menu_ = nullptr;
    bool filling_ = false;
};

}  // namespace qor::cabinet

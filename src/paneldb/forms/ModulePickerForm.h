// The module pickers' form: a tool panel with "clear all" and "tick all", the grid of the family's
// modules (a click on a row's first cell ticks or unticks it), Convert and Cancel. Its class name is the
// family's (TfrmMultipleParlonSelect, TfrmMultipleKELSelect, TfmSelectMultipleLoopControllers).
#pragma once

#include <QDialog>
#include <string>

#include "paneldb/run/ModulePickers.h"
#include "platform/ui/Prompt.h"

class QPushButton;
class QToolButton;

namespace qor::core {
class TQorColorStringGrid;
}

namespace qor::paneldb {

class TfmModulePicker : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // The picker is loaded already; the form shows its rows.
    TfmModulePicker(TModulePicker& picker, QWidget* parent = nullptr);
    std::string FormName() const override;

    void btnClear1Click();
    void btnCheck1Click();
    void btbnConvertClick();
    // A click on the grid's cell (column, row), rows counted from the title row.
    void GridClick(int column, int row);

    TModulePicker& Picker() { return picker_; }
    core::TQorColorStringGrid* Grid() const { return egridLoopList_; }
    QPushButton* ConvertButton() const { return btbnConvert_; }
    QPushButton* CancelButton() const { return btbnCancel_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowRows();

    TModulePicker& picker_;
    core::TQorColorStringGrid* egridLoopList_ = nullptr;
    QToolButton* btnClear1_ = nullptr;
    QToolButton* btnCheck1_ = nullptr;
    QPushButton* btbnConvert_ = nullptr;
    QPushButton* btbnCancel_ = nullptr;
};

// What the dialer and access-controller databases commands say when the project has none of the modules
// to pick from, instead of doing nothing visible.
inline constexpr const char* kNoDialersToConvert = "Parlon modules are not available";
inline constexpr const char* kNoAccessControllersToConvert = "Q-KEL modules are not available";

// Shows the family's picker (the dialer and access-controller pickers only when there are modules to
// offer, else a message saying there are none) and answers the modules ticked on OK; none on Cancel or
// when nothing was ticked.
std::vector<TModulePick> PickModules(PickerFamily family, QWidget* parent = nullptr);

}  // namespace qor::paneldb

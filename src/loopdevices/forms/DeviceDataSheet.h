// "Actual vs. Expected Data": the small stay-on-top window beside the wiring diagram that shows what the
// loop reported for the selected device and what the project expects for it, the differences coloured
// in the row titles and the codes explained in hints. It lives exactly as long as its diagram.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "loopdevices/CommonDeviceFuncs.h"
#include "loopdevices/DeviceDataSheet.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;

namespace qor::core {
class TQorColorStringGrid;
}

namespace qor::loopdevices {

class TruDataSheet : public QWidget {
    Q_OBJECT
  public:
    explicit TruDataSheet(QWidget* parent = nullptr);
    ~TruDataSheet() override;

    // The lookups of the loop the diagram loaded (descriptions, groups, the personality row).
    void SetLoop(int cabinet, int slot, int loop);
    // The used-address maps of the diagram's cabinet and slot.
    void LoadUsedAddresses(int cabinet, int slot);
    const CorvelAddressMaps& Maps() const { return maps_; }
    CorvelAddressMaps& MutableMaps() { return maps_; }
    TCommonDeviceFuncs& Funcs() { return funcs_; }

    void ShowSensorData(const TADevice* actual, const TEDevice* expected, bool matched);
    void ShowModuleData(const TADevice* actual, const TEDevice* expected, bool matched);
    void FitGrid();
    // Rolls the window up to its toolbar, or down again.
    void RollButtonClick();
    bool RolledUp() const { return rolledUp_; }

    const DataSheetContent& Content() const { return content_; }
    const DataSheetLookups& Lookups() const { return lookups_; }
    // The hint the grid shows over a cell.
    std::string CellHint(int row, int col) const;

    QLabel* lblDevLabel;
    QLineEdit* dbeELabel;
    QLabel* lblDevType;
    QLineEdit* dbeEDev;
    QLabel* lblLastAction;
    QPushButton* btbnAcceptAct;
    QPushButton* btbnComExpect;
    core::TQorColorStringGrid* QorColorStringGrid1;
    QToolBar* TB_Act_Exp;
    QToolButton* TB_1_Rollup;
    QToolButton* TB_4_UnMatched;
    QToolButton* TB_6_DeviceAddr;
    QToolButton* CloseButton;

  signals:
    // "Close" pressed: the diagram releases its data-sheet button.
    void closedByUser();
    // The three mapping commands of the sheet; the diagram carries them out.
    void acceptClicked();
    void commitClicked();
    void addressesClicked();
    void unmatchedClicked();

  private:
    void ShowContent(const TEDevice* expected, bool matched);
    void SetToolVisible(QToolButton* button, bool visible);

    DataSheetContent content_;
    DataSheetLookups lookups_;
    TCommonDeviceFuncs funcs_;
    CorvelAddressMaps maps_;
    int rolledDownHeight_ = 0;
    bool rolledUp_ = false;
};

}  // namespace qor::loopdevices

// The correction screen: in device mode the door allocations the checks flagged, whose quantities and
// primary company the user corrects before OK copies them back; in dialer mode the translation spaces of
// the dialers over their limit.
#pragma once

#include <functional>
#include <vector>

#include "resources/OverAllocationEdit.h"
#include "resources/forms/UloDialog.h"

class QPushButton;
class QTableWidget;

namespace qor::resources {

class TfrmUloOverAllocations : public TUloDialog {
    Q_OBJECT
  public:
    // Device mode, over ULO_OVER.DB.
    TfrmUloOverAllocations(TdmULOTables& tables, ICompanyTreeMarks& tree, QWidget* parent = nullptr);
    // Dialer mode over the translation check's rows; OK writes the values typed back into them.
    void SetDialerMode(std::vector<TdmULOTables::TranslationScratchRow>& rows);
    bool DialerMode() const { return dialer_ != nullptr; }

    TUloOverAllocationsLogic& Logic() { return logic_; }
    // Told when the window closes (the main window enables its Summary commands again).
    std::function<void()> OnClosed;

    QTableWidget* QordbG_Devices;
    QTableWidget* DB_Parlon;
    QPushButton* BtBtnOK;
    QPushButton* BB_Close;
    QPushButton* BtBtn_Print;

    // The mouse released over a cell of the device grid.
    void QordbG_DevicesMouseUp(int row, int col);
    void Refresh();

  public slots:
    void BtBtnOKClick();
    void BB_CloseClick();
    void BtBtn_PrintClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

  private:
    void CellEdited(int row, int col);
    TdmULOTables& tables_;
    ICompanyTreeMarks& tree_;
    TUloOverAllocationsLogic logic_;
    std::vector<TdmULOTables::TranslationScratchRow>* dialer_ = nullptr;
    bool filling_ = false;
};

}  // namespace qor::resources

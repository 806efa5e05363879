// The mass assignment window: the grid of every company's quantities per kind of device, edited through a
// spin editor over the current cell, shown as quantities or percentages, printed, and applied to every
// door row; after Apply the checks may open the correction screen.
#pragma once

#include "core/controls/ColorStringGrid.h"
#include "resources/MassAssignment.h"
#include "resources/forms/UloDialog.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace qor::resources {

class TfrmAssignments : public TUloDialog {
    Q_OBJECT
  public:
    TfrmAssignments(TdmULOTables& tables, ICompanyTreeMarks& tree, QWidget* parent = nullptr);

    TAssignmentsLogic& Logic() { return logic_; }
    // The cell being edited (column, row).
    std::pair<int, int> EditCell() const { return {editCol_, editRow_}; }

    core::TQorColorStringGrid* StrGrdAssignments;
    QSpinBox* SpinEd;
    QCheckBox* CB_Percentage;
    QPushButton* BtBtn_Print;
    QPushButton* BB_OK;
    QPushButton* BB_Cancel;
    QProgressBar* PB_Applied;
    QLabel* L_PBpos;

    void FormShow();
    void StrGrdAssignmentsSelectCell(int col, int row);

  public slots:
    void BB_OKClick();
    void BB_CancelClick();
    void BtBtn_PrintClick();
    void CB_PercentageClick();
    void SpinEdChange(int value);
    // Enter or Tab in the editor.
    void SpinEdKeyPress();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FillGrid();
    void PlaceEditor();
    TdmULOTables& tables_;
    ICompanyTreeMarks& tree_;
    TAssignmentsLogic logic_;
    int editCol_ = 2, editRow_ = 1;
    bool filling_ = false;
};

}  // namespace qor::resources

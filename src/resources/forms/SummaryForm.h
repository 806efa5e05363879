// The allocation summary window: every door allocation and translation space in a read-only grid,
// filtered by four lists, sorted by a title click, greyed where a value means nothing, and previewed as
// the report grouped by company.
#pragma once

#include <functional>

#include "resources/AllocationSummary.h"
#include "resources/forms/UloDialog.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace qor::resources {

class TfrmSummary : public TUloDialog {
    Q_OBJECT
  public:
    explicit TfrmSummary(TdmULOTables& tables, QWidget* parent = nullptr);

    TSummaryLogic& Logic() { return logic_; }
    // Told when the window closes (the main window enables its Summary commands again).
    std::function<void()> OnClosed;

    QTableWidget* wwDBG_Summary;
    QComboBox* CB_Companies;
    QComboBox* CB_Buildings;
    QComboBox* CB_Partitions;
    QComboBox* CB_DeviceTypes;
    QPushButton* BtBtn_Print;
    QPushButton* BB_Close;

  public slots:
    void CB_CompaniesChange();
    void wwDBG_SummaryTitleButtonClick(int column);
    void BtBtn_PrintClick();

  protected:
    void done(int result) override;

  private:
    void Show();
    TSummaryLogic logic_;
    bool filling_ = false;
};

}  // namespace qor::resources

// The selection dialog: a list of records the user picks several of (buildings, partitions, card
// readers, keypads, companies to export) or a list of problem devices before an export. The caller
// configures it, shows it and reads the selected rows' keys. Listing the buildings a company lacks, it
// also creates, edits and deletes buildings.
#pragma once

#include <functional>

#include "resources/AllocationReports.h"
#include "resources/SelectionLists.h"
#include "resources/forms/UloDialog.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace qor::resources {

class TfrmSelectObjects : public TUloDialog {
    Q_OBJECT
  public:
    explicit TfrmSelectObjects(TdmULOTables& tables, QWidget* parent = nullptr);

    // Captions and buttons of one of the seven lists.
    void Configure(SelectionKind kind);
    void SetFormCaption(const std::string& text);
    std::string GetFormCaption() const;
    void SetListTitle(const std::string& text);
    // The rows listed; read when the dialog is shown.
    void SetListSource(ListSource source);
    // The run's report instances that Print Preview shows, bound and titled by the caller.
    void SetReports(const TfrmUloReports* allocations, const TfrmNotAssigned* notAssigned);
    // The company of the tree node the building list is for.
    std::int64_t Company = 0;
    // Told after a building was edited (the main window reloads its tree).
    std::function<void()> OnTreeReload;

    int SelectedCount() const;
    // The key of the index-th selected row (0-based, in list order).
    sql::Row SelectedBookmark(int index) const;
    const std::vector<ListRow>& Rows() const { return rows_; }

    QLabel* pnlTopTitle;
    QTableWidget* dbGridSelectObject;
    QPushButton* bmpBtnOk;
    QPushButton* bmpBtnCancel;
    QPushButton* bmpBtnSelectAll;
    QPushButton* bmpBtnUnSelectAll;
    QPushButton* BtBtn_Print;
    QPushButton* BtBtn_New;
    QPushButton* BtBtn_Edit;
    QPushButton* BtBtn_Delete;

  public slots:
    void bmpBtnSelectAllClick();
    void bmpBtnUnSelectAllClick();
    void BtBtn_PrintClick();
    void BtBtn_NewClick();
    void BtBtn_EditClick();
    void BtBtn_DeleteClick();

  protected:
    // The list is read whenever the dialog is shown: by the program's modal run, never by its callers.
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
    std::vector<int> SelectedRows() const;
    void Requery();
    TdmULOTables& tables_;
    ListSource source_;
    std::vector<ListRow> rows_;
    const TfrmUloReports* allocations_ = nullptr;
    const TfrmNotAssigned* notAssigned_ = nullptr;
};

}  // namespace qor::resources

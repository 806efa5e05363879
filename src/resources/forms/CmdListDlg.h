// The command-list dialog of one company: the project's command lists not assigned to it on the left, the
// assigned ones on the right, moved across with the buttons or by dragging; OK writes the right list.
#pragma once

#include <QListWidget>

#include "resources/CommandLists.h"
#include "resources/forms/UloDialog.h"

class QPushButton;

namespace qor::resources {

// A list box that takes items dropped from the other list of the dialog.
class TCmdListBox : public QListWidget {
    Q_OBJECT
  public:
    using QListWidget::QListWidget;
  signals:
    void droppedFrom(QObject* source);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TfrmCmdListDlg : public TUloDialog {
    Q_OBJECT
  public:
    TfrmCmdListDlg(TdmULOTables& tables, std::int64_t company, QWidget* parent = nullptr);

    TCmdListBox* SrcList;
    TCmdListBox* DstList;
    QPushButton* IncludeBtn;
    QPushButton* IncAllBtn;
    QPushButton* ExcludeBtn;
    QPushButton* ExAllBtn;
    QPushButton* BtBtnOk;
    QPushButton* BtBtnCancel;

    void FormShow();
    void MoveSelected(QListWidget* list, QListWidget* target);
    void SetItem(QListWidget* list, int position);
    int GetFirstSelection(QListWidget* list) const;
    void SetButtons();
    // The command lists a list shows, in its order.
    static std::vector<CmdListItem> Items(const QListWidget* list);

  public slots:
    void BtBtnOkClick();
    void IncludeBtnClick();
    void ExcludeBtnClick();
    void IncAllBtnClick();
    void ExcAllBtnClick();
    void SrcListDragDrop();
    void DstListDragDrop();

  private:
    void Add(QListWidget* list, const CmdListItem& item);
    void Failed(const std::exception& e);
    TCmdListLogic logic_;
};

}  // namespace qor::resources

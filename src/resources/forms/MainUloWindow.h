// The allocation window "Ulodesk": the company tree on the left, the door grid (or, for a dialer
// building, the translation editor) on the right, the menus, tool bar and tree pop-up over them.
#pragma once

#include <QStandardItemModel>
#include <map>
#include <memory>
#include <vector>

#include "resources/UloDesk.h"
#include "resources/UloExport.h"
#include "resources/forms/UloDialog.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTableView;
class QModelIndex;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace qor::resources {

class TfrmMainUloWindow : public TUloDialog {
    Q_OBJECT
  public:
    TfrmMainUloWindow(TdmULOTables& tables, QWidget* parent = nullptr);
    ~TfrmMainUloWindow() override;

    // The timer's tick: the tree, disabled while the window loads, is enabled and takes the focus.
    void Ulo_TimerTimer();
    // Selects the node and runs what a selection does.
    void SelectNode(int id);
    int SelectedNode() const;
    // The action (menu item, tool button or pop-up item) of that object name.
    QAction* Action(const std::string& name) const;
    TUloCompanyTree& Tree() { return tree_; }
    QTreeWidgetItem* Item(int id) const;
    const std::vector<DoorRow>& GridRows() const { return rows_; }
    // The door grid's cell edited as the user does it (the column's field name).
    void EditCell(int row, const std::string& field, const QVariant& value);
    void ClickGridTitle(const std::string& field);

    // Commands.
    void AssignBuildings();
    void AssignPartitions();
    void AssignCardReaders();
    void AssignKeypads();
    void RemoveSelected();
    void SetPrimaryCompany();
    void KeypadPrivileges();
    void ExportOne();
    void ExportAll();
    void MassAssign();
    void Summary();
    void CreateBuildings();
    void CompanyContact();
    void EditDescription();
    void ContentHelp();
    // The route dialog, modeless, for the current company.
    void OpenRoutes(const std::string& captionPrefix);

    QTreeWidget* fcTV_Company;
    QTableView* QordbGrid1;
    QStandardItemModel* gridModel;
    QLabel* lblContentsOf;
    QLabel* StatusBar1;
    QLabel* Lbl_Translations;
    QSpinBox* SE_Translations;
    QPushButton* BtBtnOk;
    QPushButton* BtBtnCancel;
    QMenu* popUpMenuTreeVw;
    QTimer* Ulo_Timer;

  protected:
    // The first show loads the tree and starts the timer that enables it.
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    static constexpr int kTreeWidth = 273;
    void Build();
    void FormShow();
    // The company tree as wide as its longest node's name, as far as half the window (and never less room
    // than kTreeWidth where its names want it): a long company name shows whole where the window has the
    // room, and the grid beside it is given the rest.
    void FitTreeToNodes();
    // The grid and its "Contents Of:" title shown for the node while it has rows.
    void ShowGridOf(int id);
    // Expands the item with its descendants (every node for nullptr) and keeps the selection.
    void ExpandBelow(QTreeWidgetItem* item);
    // After an assign command: the node stays selected, its grid and commands brought up to date.
    void AfterAssignment(int id, bool expand);
    QAction* MakeAction(const std::string& name, const QString& text, QMenu* menu = nullptr);
    void ApplyStates(int id);
    void LoadGrid();
    void RefreshTranslation();
    // Leaving the translation edit: a typed number with a leading zero is refused and the edit shows 0.
    bool LeaveTranslation();
    // The status line, also as the door rules read it.
    void SetStatusLine(const std::string& text);
    void ShowOverall(const DoorRow& row);
    std::int64_t CurrentCompany() const;
    void TranslationOk();
    void TranslationCancel();
    void AddTreeItem(int id);
    // The door grid's cursor rules (GridColumnEntered and the others).
    bool GridOwns(QObject* watched) const;
    void MoveGridCursor(int row, const std::string& field);
    // Commits and closes an editor open in the door grid.
    void CommitGridEditor();
    // The grid and the tree's commands after an export, as selecting the node again shows them.
    void ShowExportedAllocations();
    void GridColumnChanged(const QModelIndex& current);
    // The list window and correction screen the exports show.
    ExportHooks ExportWindows();

    TdmULOTables& tables_;
    TUloCompanyTree tree_;
    TreeMarks marks_;
    TUloDoorGrid grid_;
    TUloAssignments assign_;
    TUloTranslationEditor translations_;
    std::map<int, QTreeWidgetItem*> items_;
    std::map<std::string, QAction*> actions_;
    std::vector<DoorRow> rows_;
    bool loadingGrid_ = false;
    bool loaded_ = false;
    bool expanding_ = false;
    std::string typedTranslation_;
    QSplitter* splitter_ = nullptr;
    bool hintsOn_ = true;
    QDialog* routes_ = nullptr;
};

// The library's whole run: the start, the first-run question, the modal window and its close.
void RunUloDesk(UloContext& ctx);

}  // namespace qor::resources

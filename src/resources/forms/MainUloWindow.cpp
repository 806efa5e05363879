// The allocation window.
#include "resources/forms/MainUloWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/controls/HelpViewer.h"
#include "core/forms/WindowHabits.h"
#include "platform/log/Log.h"
#include "resources/AllocationTables.h"
#include "resources/ContactEdit.h"
#include "resources/Odbc.h"
#include "resources/UloExport.h"
#include "resources/forms/AboutBoxForm.h"
#include "resources/forms/AssignmentsForm.h"
#include "resources/forms/CmdListDlg.h"
#include "resources/forms/CompanyContactForm.h"
#include "resources/forms/CreateBuildingsForm.h"
#include "resources/forms/FormsInternal.h"
#include "resources/forms/LoadStatusForm.h"
#include "resources/forms/OverAllocationsForm.h"
#include "resources/forms/ParlonAllocForm.h"
#include "resources/forms/QordbGrid.h"
#include "resources/forms/SelectObjectsForm.h"
#include "resources/forms/StatusMsgForm.h"
#include "resources/forms/SummaryForm.h"

namespace qor::resources {

namespace {

// Runs the allocation window: a tree of companies and what is assigned to them, a grid of the door
// rows under the chosen node, and the commands on both. tree_ holds the nodes, and its callbacks
// keep the tree widget and items_ in step. Nearly everything passes through SelectNode, which
// reads rows_ by LoadGrid, sets the commands by ApplyStates and shows the grid or the translation
// editor. Grid edits go to grid_, after which the rows are read again. RunUloDesk opens the
// tables, settles the single-company mode and runs the window before closing them.
struct Column {
    const char* field;
    const char* title;
};
// The order is fixed by code that uses column numbers: LoadGrid fills its values in this order,
// SelectNode hides columns 0 to 2, cells are editable from 5 on, 7 is the cardholder quantity and
// 8 to 10 are the other quantities. A new column means checking each of those places.
constexpr Column kColumns[] = {{"COMPANY_LABEL_STR", "COMPANY"},     {"BUILDING_LABEL_STR", "BUILDING"},
                               {"PARTITION_LABEL_STR", "PARTITION"}, {"DEV_LABEL_STR", "DEVICE"},
                               {"DEV_TYPE_DESC_STR", "DEVICE TYPE"}, {"PRIMARY_COMPANY", "PRIMARY"},
                               {"MANUAL_UPDATE", "USER SET"},        {"CARDHOLDER_QTY", "CARDHOLDERS"},
                               {"SCHEDULE_QTY", "SCHEDULES"},        {"HOLIDAY_QTY", "HOLIDAYS"},
                               {"ACCESS_LEVEL", "ACCESS LEVEL"}};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

constexpr int kQuantityTypingMaximum = 99999;

// An unknown field gives -1, which also fails the ">= 8" test in EditCell, so no quantity is
// written for it.
int ColumnOf(const std::string& field) {
    for (int i = 0; i < kColumnCount; ++i)
        if (field == kColumns[i].field) return i;
    return -1;
}

// The door grid's quantity editors: spin boxes up to the design maxima; the device limits are checked
// when the editor is left, with their messages.
class TDoorGridDelegate : public TQordbGridCheckBoxDelegate {
  public:
    using TQordbGridCheckBoxDelegate::TQordbGridCheckBoxDelegate;
    // The hint of the editor of a cell (row, column).
    std::function<std::string(int, int)> hint;
    // A quantity as the editor is left (row, column, value): told also when the value did not change,
    // since 0 typed over 0 still clears the row's user set.
    std::function<void(int, int, qlonglong)> commit;
    // A quantity is not written to the model here. It goes through commit to EditCell, which
    // stores it and fills the grid again from the tables. interpretText makes the spin box read
    // text that is still being typed before value() is taken. Other editors keep the base
    // behaviour.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* spin = qobject_cast<QSpinBox*>(editor);
        if (!spin || !commit) return TQordbGridCheckBoxDelegate::setModelData(editor, model, index);
        spin->interpretText();
        commit(index.row(), index.column(), spin->value());
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() < 7) return TQordbGridCheckBoxDelegate::createEditor(parent, option, index);
        auto* spin = new QSpinBox(parent);
        // A schedule, holiday or access-level editor takes any number typed, so that a number over the
        // maximum is refused with its message as the editor is left instead of losing digits as they come.
        spin->setRange(0, index.column() == 7 ? kVyroXmCardholders : kQuantityTypingMaximum);
        if (hint) spin->setToolTip(QString::fromStdString(hint(index.row(), index.column())));
        spin->setSingleStep(1);
        return spin;
    }
};

// The node colours: a primary company red, an auto-disarming keypad blue.
void Colour(QTreeWidgetItem& item, const std::string& text) {
    // The length is compared first: for a text shorter than the suffix the subtraction would wrap
    // around and substr would throw.
    auto endsWith = [&](std::string_view suffix) {
        return text.size() >= suffix.size() &&
               std::string_view(text).substr(text.size() - suffix.size()) == suffix;
    };
    // The last branch resets the brush, because a node renamed to a text without the suffix must
    // lose its colour too.
    if (endsWith(kPrimaryCompanySuffix))
        item.setForeground(0, Qt::red);
    else if (endsWith(kAutoDisarmSuffix))
        item.setForeground(0, Qt::blue);
    else
        item.setForeground(0, QBrush());
}

// Only Yes counts as agreement; any other result, such as No, gives false.
bool Ask(const std::string& text) {
    return ui::Prompt().MessageDlg(text, ui::MsgKind::Confirmation, ui::MsgButton::Yes | ui::MsgButton::No) ==
           ui::ModalResult::Yes;
}

void ShowError(const std::string& prefix, const std::exception& e) {
    ui::Prompt().MessageDlg(prefix + "\n\r" + e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
}

// The selection dialog's chosen rows.
std::optional<std::vector<sql::Row>> Choose(TdmULOTables& tables, QWidget* owner, SelectionKind kind,
                                            ListSource source, std::int64_t company) {
    // There are three outcomes: nullopt when the dialog was not confirmed, an empty vector when it
    // was confirmed with nothing selected, and the chosen rows. The rows are copied out because
    // the dialog ends with this function.
    TfrmSelectObjects dlg(tables, owner);
    dlg.Configure(kind);
    dlg.Company = company;
    dlg.SetListSource(std::move(source));
    if (ui::Prompt().RunModal(dlg) != ui::ModalResult::OK) return std::nullopt;
    std::vector<sql::Row> rows;
    for (int i = 0; i < dlg.SelectedCount(); ++i) rows.push_back(dlg.SelectedBookmark(i));
    return rows;
}

}  // namespace

TfrmMainUloWindow::TfrmMainUloWindow(TdmULOTables& tables, QWidget* parent)
    : TUloDialog(parent),
      tables_(tables),
      marks_(tree_),
      grid_(tables, marks_),
      assign_(tables, tree_),
      translations_(tables) {
    // Build must come before the callbacks, since they work on fcTV_Company. The callbacks in turn
    // must be in place before FormShow loads the tree, or its nodes would get no items.
    Build();
    tree_.OnAdded = [this](int id) { AddTreeItem(id); };
    tree_.OnRemoved = [this](int id) {
        auto it = items_.find(id);
        if (it == items_.end()) return;
        // Deleting a QTreeWidgetItem deletes its child items as well. The entries of a node's
        // descendants must therefore have left items_ before the node itself is removed, or they
        // would point to deleted items.
        delete it->second;
        items_.erase(it);
    };
    tree_.OnRenamed = [this](int id) {
        if (QTreeWidgetItem* item = Item(id)) {
            item->setText(0, Q(tree_.Node(id).text));
            Colour(*item, tree_.Node(id).text);
            // The grid's heading names the chosen node by its new name at once.
            if (fcTV_Company->currentItem() == item && !lblContentsOf->text().isEmpty())
                lblContentsOf->setText("Contents Of: " + Q(tree_.Node(id).text));
        }
    };
}

// The callbacks capture this window, so they are cleared before its members are destroyed and
// cannot reach widgets that are going away.
TfrmMainUloWindow::~TfrmMainUloWindow() {
    tree_.OnAdded = nullptr;
    tree_.OnRemoved = nullptr;
    tree_.OnRenamed = nullptr;
}

// The name is both the object name and the key in actions_, and ApplyStates finds the action by
// it. It must be unique, as a second action of the same name would replace the first in the map.
// Toolbar actions are made without a menu.
QAction* TfrmMainUloWindow::MakeAction(const std::string& name, const QString& text, QMenu* menu) {
    auto* a = new QAction(text, this);
    a->setObjectName(Q(name));
    actions_[name] = a;
    if (menu) menu->addAction(a);
    return a;
}

// Gives null for an unknown name. Code that goes through the lists of controlled names tests for
// it; code that names one of Build's own actions does not need to.
QAction* TfrmMainUloWindow::Action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QTreeWidgetItem* TfrmMainUloWindow::Item(int id) const {
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
}

void TfrmMainUloWindow::Build() {
    setObjectName("TfrmMainUloWindow");
    setWindowTitle("Ulodesk");
    resize(960, 659);
    auto* layout = new QVBoxLayout(this);
    auto* menuBar = new QMenuBar(this);
    layout->setMenuBar(menuBar);

    // This local name hides QObject::connect inside Build, which is why connections to lambdas and
    // other objects are written with the full name.
    auto connect = [this](QAction* a, void (TfrmMainUloWindow::*slot)()) {
        QObject::connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar->addMenu("&File");
    QObject::connect(MakeAction("DataSource1", "ULO Operator - Address and &Contact...", file),
                     &QAction::triggered, this, [this] {
                         // The dialog's result is not looked at: under the operator's caption OK
                         // posts the row itself, so nothing is left to do here.
                         TContactRecord record(tables_, ContactKind::Operator);
                         TfrmCompanyContact dlg(record, "ULO Operator - Address and Contact Information",
                                                this);
                         ui::Prompt().RunModal(dlg);
                     });
    file->addSeparator();
    QObject::connect(MakeAction("mnMenuFormExit", "E&xit", file), &QAction::triggered, this,
                     [this] { Finish(ui::ModalResult::OK); });

    QMenu* alloc = menuBar->addMenu("&Allocations");
    connect(MakeAction("Assign1", "&Mass Assign...", alloc), &TfrmMainUloWindow::MassAssign);
    connect(MakeAction("Partition2", "Assign &Partition...", alloc), &TfrmMainUloWindow::AssignPartitions);
    connect(MakeAction("Vyro3", "Assign &Card Reader Controller...", alloc),
            &TfrmMainUloWindow::AssignCardReaders);
    connect(MakeAction("Plavex2", "Assign &Keypad Display...", alloc), &TfrmMainUloWindow::AssignKeypads);
    alloc->addSeparator();
    connect(MakeAction("MI_RemovePartition", "Remove Partition", alloc), &TfrmMainUloWindow::RemoveSelected);
    connect(MakeAction("MI_RemoveVyro", "Remove Card Reader Controller", alloc),
            &TfrmMainUloWindow::RemoveSelected);
    connect(MakeAction("MI_RemoveKeypad", "Remove Keypad Display", alloc),
            &TfrmMainUloWindow::RemoveSelected);
    alloc->addSeparator();
    connect(MakeAction("MI_PlavexPrivileges", "Keypad Display Privileges...", alloc),
            &TfrmMainUloWindow::KeypadPrivileges);
    connect(MakeAction("mnMenuSummary", "&Summary...", alloc), &TfrmMainUloWindow::Summary);

    QMenu* companies = menuBar->addMenu("&Companies");
    connect(MakeAction("AddressandContact1", "Address and &Contact...", companies),
            &TfrmMainUloWindow::CompanyContact);
    QObject::connect(MakeAction("CommandList1", "Command &List...", companies), &QAction::triggered, this,
                     [this] {
                         // CurrentCompany falls back to the first company when no node is
                         // selected, so the dialog gets a company even then.
                         TfrmCmdListDlg dlg(tables_, CurrentCompany(), this);
                         dlg.setWindowTitle("Command List Selections");
                         ui::Prompt().RunModal(dlg);
                     });
    connect(MakeAction("mnMenuXfereExportToNel", "&Export Selected Company...", companies),
            &TfrmMainUloWindow::ExportOne);
    connect(MakeAction("ExportAllToNel1", "Export &All Companies...", companies),
            &TfrmMainUloWindow::ExportAll);
    QObject::connect(
        MakeAction("ListCompaniesnotexported1", "List Companies updated but &NOT Exported...", companies),
        &QAction::triggered, this, [this] {
            TfrmSelectObjects dlg(tables_, this);
            dlg.Configure(SelectionKind::CompaniesToExport);
            dlg.SetListSource(CompaniesRequiringExport());
            ui::Prompt().RunModal(dlg);
        });

    QMenu* buildings = menuBar->addMenu("&Buildings");
    connect(MakeAction("mnMenuCreateBldg", "&Create...", buildings), &TfrmMainUloWindow::CreateBuildings);
    connect(MakeAction("Edit1", "&Edit...", buildings), &TfrmMainUloWindow::CompanyContact);
    connect(MakeAction("AssignBldg1", "&Assign...", buildings), &TfrmMainUloWindow::AssignBuildings);
    connect(MakeAction("MI_BldgDelete", "&Remove", buildings), &TfrmMainUloWindow::RemoveSelected);
    connect(MakeAction("AddressContact1", "Address and &Contact...", buildings),
            &TfrmMainUloWindow::CompanyContact);

    QAction* standalone = MakeAction("Vyro1", "Vyro... (Standalone Only)", buildings);
    standalone->setEnabled(false);
    standalone->setVisible(false);
    QObject::connect(standalone, &QAction::triggered, this, [this] { OpenRoutes("Vyros for:  "); });
    QMenu* settings = menuBar->addMenu("Settings");
    settings->menuAction()->setVisible(false);
    QObject::connect(MakeAction("Parlon1", "&Routes...", settings), &QAction::triggered, this, [this] {
        // Routes belong to a company, so only a node of level 0 is accepted. The id is tested
        // first because tree_.Node must not be asked for -1.
        const int id = SelectedNode();
        if (id < 0 || tree_.Node(id).Level() != 0) {
            ui::Prompt().MessageDlg("You must first select the Company on the treeview.",
                                    ui::MsgKind::Information, ui::MsgButton::OK);
            return;
        }
        OpenRoutes("Route Allocation for:  ");
    });

    QMenu* help = menuBar->addMenu("Help");
    connect(MakeAction("Content1", "Content", help), &TfrmMainUloWindow::ContentHelp);
    QObject::connect(MakeAction("RestoreDisplay1", "Restore Display", help), &QAction::triggered, this,
                     [this] {
                         setWindowState(Qt::WindowNoState);
                         resize(960, 662);
                         // The splitter has its new width before the tree is given its own.
                         this->layout()->activate();
                         FitTreeToNodes();
                     });
    QAction* hints = MakeAction("Hints1", "&Hints", help);
    hints->setCheckable(true);
    hints->setChecked(true);
    // The flag is read by event() and eventFilter(), which swallow the tool tip events while it is
    // off.
    QObject::connect(hints, &QAction::toggled, this, [this](bool on) { hintsOn_ = on; });
    QObject::connect(MakeAction("mnMenuHelpAbout", "&About ULO", help), &QAction::triggered, this, [this] {
        TfrmAboutBox about(tables_, this);
        ui::Prompt().RunModal(about);
    });

    auto* toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolBar);
    // A toolbar button is an action of its own, not the menu's action shown again. A command that
    // is in both places must be switched under both names, as Summary does with TlB_Summary and
    // mnMenuSummary.
    auto tool = [&](const std::string& name, const QString& text, const QString& hint,
                    void (TfrmMainUloWindow::*slot)()) {
        QAction* a = MakeAction(name, text);
        a->setToolTip(hint);
        toolBar->addAction(a);
        connect(a, slot);
    };
    tool("TB_Assign", "Mass Assign", "Assign resource allocations per company for all devices.",
         &TfrmMainUloWindow::MassAssign);
    tool("TlB_Summary", "Summary", "Overall summary of allocations.", &TfrmMainUloWindow::Summary);
    tool("TlB_ExportOne", "Export One", "Export selected company.", &TfrmMainUloWindow::ExportOne);
    tool("TB_ExportAll", "Export All", "Export all companies.", &TfrmMainUloWindow::ExportAll);
    tool("TB_CreateBuilding", "Create ", "Create buildings.", &TfrmMainUloWindow::CreateBuildings);
    tool("EditBldg", "Edit", "Edit building name and information.", &TfrmMainUloWindow::CompanyContact);
    // Each assign button says what it assigns: side by side, four alike would not tell.
    tool("TB_AddBuilding", "Assign Building", "Assign building.", &TfrmMainUloWindow::AssignBuildings);
    tool("TB_DeleteItem", "Remove", "Remove Selected Item.", &TfrmMainUloWindow::RemoveSelected);
    tool("TB_Partition", "Assign Partition", "Assign Partition.", &TfrmMainUloWindow::AssignPartitions);
    tool("TB_Vyro", "Assign Reader", "Assign Card Reader Controller.", &TfrmMainUloWindow::AssignCardReaders);
    tool("TB_Plavex", "Assign Keypad", "Assign Keypad Display.", &TfrmMainUloWindow::AssignKeypads);

    popUpMenuTreeVw = new QMenu(this);
    QMenu* assign = popUpMenuTreeVw->addMenu("&Assign");
    // The submenu's own action is registered by name as well, so that the whole submenu can be
    // shown or hidden like a single command. The two separators are entered for the same reason.
    actions_["popUpAssign"] = assign->menuAction();
    connect(MakeAction("popUpItemAddPartition", "&Partition...", assign),
            &TfrmMainUloWindow::AssignPartitions);
    connect(MakeAction("popUpItemAddCardReader", "&Card Reader Controller...", assign),
            &TfrmMainUloWindow::AssignCardReaders);
    connect(MakeAction("popUpItemAddKeyPad", "&Keypad Display...", assign),
            &TfrmMainUloWindow::AssignKeypads);
    connect(MakeAction("popUpItemAddressContact", "Address and  Contact...", popUpMenuTreeVw),
            &TfrmMainUloWindow::CompanyContact);
    connect(MakeAction("Description1", "Description...", popUpMenuTreeVw),
            &TfrmMainUloWindow::EditDescription);
    connect(MakeAction("popUpItemCreateBldg", "Create Buildings...", popUpMenuTreeVw),
            &TfrmMainUloWindow::CreateBuildings);
    connect(MakeAction("popUpItemAddBldg", "Assign Building...", popUpMenuTreeVw),
            &TfrmMainUloWindow::AssignBuildings);
    // The pop-up entry only triggers the menu's action, so there is one handler for both.
    // CommandList1 has to exist already, or Action() would give null here.
    QObject::connect(MakeAction("popUpCommandList", "Command List...", popUpMenuTreeVw), &QAction::triggered,
                     Action("CommandList1"), &QAction::trigger);
    connect(MakeAction("popUpItemExport", "E&xport To NelB...", popUpMenuTreeVw),
            &TfrmMainUloWindow::ExportOne);
    actions_["popUpSep1"] = popUpMenuTreeVw->addSeparator();
    QObject::connect(MakeAction("popUpItemExpand", "&Expand", popUpMenuTreeVw), &QAction::triggered, this,
                     [this] {
                         if (QTreeWidgetItem* item = fcTV_Company->currentItem()) ExpandBelow(item);
                     });
    QObject::connect(MakeAction("popUpItemCollapse", "&Collapse", popUpMenuTreeVw), &QAction::triggered, this,
                     [this] {
                         if (QTreeWidgetItem* item = fcTV_Company->currentItem()) item->setExpanded(false);
                     });
    actions_["popUpSep2"] = popUpMenuTreeVw->addSeparator();
    connect(MakeAction("popUpItemDelete", "&Remove", popUpMenuTreeVw), &TfrmMainUloWindow::RemoveSelected);
    connect(MakeAction("popUpItemSetPrimaryCompany", "Primary Company", popUpMenuTreeVw),
            &TfrmMainUloWindow::SetPrimaryCompany);
    connect(MakeAction("popUpItemKeyPadPrivileges1", "Keypad Display Privileges...", popUpMenuTreeVw),
            &TfrmMainUloWindow::KeypadPrivileges);

    splitter_ = new QSplitter(this);
    layout->addWidget(splitter_, 1);
    fcTV_Company = new QTreeWidget(splitter_);
    fcTV_Company->setObjectName("fcTV_Company");
    fcTV_Company->setHeaderLabel("Company Tree");
    // Several nodes can be selected at once. AssignBuildings gives the chosen buildings to each
    // selected company, while the other commands work on the current node alone.
    fcTV_Company->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fcTV_Company->setContextMenuPolicy(Qt::CustomContextMenu);
    fcTV_Company->setIndentation(19);
    // No click reaches the tree before it is loaded: the timer's first tick after the load enables it.
    fcTV_Company->setEnabled(false);
    Ulo_Timer = new QTimer(this);
    Ulo_Timer->setObjectName("Ulo_Timer");
    Ulo_Timer->setInterval(1000);
    QObject::connect(Ulo_Timer, &QTimer::timeout, this, &TfrmMainUloWindow::Ulo_TimerTimer);
    // The window sees its children's events first: the tree's Delete key, and hints while they are off.
    QCoreApplication::instance()->installEventFilter(this);
    QObject::connect(fcTV_Company, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        popUpMenuTreeVw->popup(fcTV_Company->viewport()->mapToGlobal(at));
    });
    // The current item becomes null when the tree loses its last one, and then there is no node to
    // show.
    QObject::connect(fcTV_Company, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        SelectNode(item->data(0, Qt::UserRole).toInt());
    });

    // Expanding or collapsing a node selects it, and the pop-up offers the other one.
    for (auto signal : {&QTreeWidget::itemExpanded, &QTreeWidget::itemCollapsed})
        QObject::connect(fcTV_Company, signal, this, [this](QTreeWidgetItem* item) {
            // ExpandBelow raises this signal for each node it opens, and the flag keeps those from
            // being selected. If the node is already the current one, only the commands need a
            // refresh, because Expand and Collapse depend on its state.
            if (expanding_) return;
            const int id = item->data(0, Qt::UserRole).toInt();
            if (fcTV_Company->currentItem() != item)
                SelectNode(id);
            else
                ApplyStates(id);
        });
    auto* right = new QWidget(splitter_);
    auto* rightLayout = new QVBoxLayout(right);
    lblContentsOf = new QLabel(right);
    lblContentsOf->setObjectName("lblContentsOf");
    rightLayout->addWidget(lblContentsOf);
    QordbGrid1 = new QTableView(right);
    QordbGrid1->setObjectName("QordbGrid1");
    gridModel = new QStandardItemModel(0, kColumnCount, this);
    for (int c = 0; c < kColumnCount; ++c) gridModel->setHeaderData(c, Qt::Horizontal, kColumns[c].title);
    QordbGrid1->setModel(gridModel);
    // Each column as wide as its heading and the texts it holds, no wider (the window keeps them so).
    QordbGrid1->horizontalHeader()->setDefaultSectionSize(
        QordbGrid1->horizontalHeader()->minimumSectionSize());
    // The texts' columns (labels, and a device without one named by its place) give up width where the
    // window has too little for every column, rather than the grid scrolling sideways.
    std::vector<int> texts;
    // PRIMARY_COMPANY is column 5, so the columns that share the room are 0 to 4, the text
    // columns.
    for (int c = 0; c < ColumnOf("PRIMARY_COMPANY"); ++c) texts.push_back(c);
    core::ShareRoomAmong(*QordbGrid1, texts);
    auto* delegate = new TDoorGridDelegate(*QordbGrid1);
    delegate->hint = [this](int row, int column) {
        // The row is checked against rows_ before it is used as an index, so a cell without a door
        // row simply gets no hint.
        return row < static_cast<int>(rows_.size())
                   ? EditorHint(rows_[static_cast<std::size_t>(row)], kColumns[column].field)
                   : std::string();
    };
    delegate->commit = [this](int row, int column, qlonglong value) {
        EditCell(row, kColumns[column].field, value);
    };
    QordbGrid1->setItemDelegate(delegate);
    // This has to follow setModel, because the view gets a new selection model there and a
    // connection to an earlier one would be lost.
    QObject::connect(QordbGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& current) { GridColumnChanged(current); });
    QordbGrid1->setToolTip("Red  = Vyro's Primary Company.\rBlue = PLAVEX's Auto-Disarm on Log-On");
    // Brings in edits that reach the model directly, such as a check box being toggled; quantities
    // come through the delegate's commit instead. The flag tells them apart from LoadGrid filling
    // the cells.
    QObject::connect(gridModel, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (loadingGrid_) return;
        EditCell(item->row(), kColumns[item->column()].field, item->data(Qt::EditRole));
    });
    QObject::connect(QordbGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
                     [this](int section) { ClickGridTitle(kColumns[section].field); });
    rightLayout->addWidget(QordbGrid1, 1);
    Lbl_Translations = new QLabel(
        "Enter Maximum Number of Monitoring Station User ID's alowed to be assigned to Company", right);
    SE_Translations = new QSpinBox(right);
    SE_Translations->setObjectName("SE_Translations");
    SE_Translations->setRange(0, kTranslationLimit);
    BtBtnOk = new QPushButton("OK", right);
    BtBtnOk->setObjectName("BtBtnOk");
    BtBtnCancel = new QPushButton("Cancel", right);
    BtBtnCancel->setObjectName("BtBtnCancel");
    for (QWidget* w :
         std::initializer_list<QWidget*>{Lbl_Translations, SE_Translations, BtBtnOk, BtBtnCancel}) {
        rightLayout->addWidget(w);
        w->setVisible(false);
    }
    // What the user typed, before the spin box reads it as a number: "0123" is refused, not taken as 123.
    if (auto* edit = SE_Translations->findChild<QLineEdit*>())
        QObject::connect(edit, &QLineEdit::textEdited, this,
                         [this](const QString& text) { typedTranslation_ = text.toStdString(); });
    QObject::connect(SE_Translations, &QSpinBox::editingFinished, this, [this] { LeaveTranslation(); });
    // A new value enables both buttons. RefreshTranslation blocks this signal, so showing a stored
    // value does not look like a change.
    QObject::connect(SE_Translations, &QSpinBox::valueChanged, this, [this] {
        BtBtnOk->setEnabled(true);
        BtBtnCancel->setEnabled(true);
    });
    QObject::connect(BtBtnOk, &QPushButton::clicked, this, &TfrmMainUloWindow::TranslationOk);
    QObject::connect(BtBtnCancel, &QPushButton::clicked, this, &TfrmMainUloWindow::TranslationCancel);
    splitter_->setSizes({kTreeWidth, 960 - kTreeWidth});
    StatusBar1 = new QLabel("Allocations", this);
    StatusBar1->setObjectName("StatusBar1");
    QFont bold = StatusBar1->font();
    bold.setBold(true);
    StatusBar1->setFont(bold);
    layout->addWidget(StatusBar1);
    if (tables_.Context().singleCompany) {
        Action("TB_ExportAll")->setEnabled(false);
        Action("ExportAllToNel1")->setEnabled(false);
    }
    // The controlled commands start disabled and are enabled by ApplyStates once a node is chosen.
    // Names without an action are skipped.
    for (const std::string& name : ControlledEnabling())
        if (QAction* a = Action(name)) a->setEnabled(false);
    RestorePlacement();
}

// The parent must have been added before its child: if Item finds no parent, the node is placed at
// the top level. The node id is stored in the item's user data, and that is how a click finds its
// way back to tree_.
void TfrmMainUloWindow::AddTreeItem(int id) {
    const UloNode& n = tree_.Node(id);
    QTreeWidgetItem* parent = n.parent >= 0 ? Item(n.parent) : nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(fcTV_Company);
    item->setText(0, Q(n.text));
    Colour(*item, n.text);
    item->setData(0, Qt::UserRole, id);
    items_[id] = item;
}

// Loads the tree once only. loaded_ is set before FormShow, because the load window can let events
// through and another show event must not start a second load.
void TfrmMainUloWindow::showEvent(QShowEvent* event) {
    TUloDialog::showEvent(event);
    if (loaded_) return;
    LoadWhenShown(*event, "the company tree cannot be loaded", [this] {
        loaded_ = true;
        FormShow();
    });
}

// Updates are off while the tree fills, so it is not repainted for each node. Selecting the first
// root comes after the load and shows its rows. The tree is fitted last, as the names must exist
// to be measured, and then the timer is started to enable the tree.
void TfrmMainUloWindow::FormShow() {
    TfmULOLoadStatus load(this);
    fcTV_Company->setUpdatesEnabled(false);
    tree_.Load(tables_, load);
    fcTV_Company->setUpdatesEnabled(true);
    QordbGrid1->setVisible(false);
    if (!tree_.Roots().empty()) SelectNode(tree_.Roots().front());
    FitTreeToNodes();
    Ulo_Timer->start();
}

// Gives the tree the width of its longest name, up to a limit, and the grid the rest.
void TfrmMainUloWindow::FitTreeToNodes() {
    int widest = fcTV_Company->header()->sectionSizeHint(0);
    const int indent = fcTV_Company->indentation();
    // Every node, shown or folded: a node unfolded later needs no more room than the tree gives it.
    std::function<void(QTreeWidgetItem*, int)> measure = [&](QTreeWidgetItem* item, int depth) {
        // For a node at depth 2 with an indentation of 19 and a name 120 pixels wide, this asks
        // for 3 * 19 + 120 + 8 = 185 pixels.
        const QFontMetrics fm(item->font(0));
        // Its depth's indentation and the branch mark before its name, and the item's margins.
        widest = std::max(widest, (depth + 1) * indent + fm.horizontalAdvance(item->text(0)) + 8);
        for (int i = 0; i < item->childCount(); ++i) measure(item->child(i), depth + 1);
    };
    for (int i = 0; i < fcTV_Company->topLevelItemCount(); ++i) measure(fcTV_Company->topLevelItem(i), 0);
    const int room = splitter_->width() - splitter_->handleWidth();
    // The limit is kTreeWidth or half the room, whichever is larger: 475 pixels in a room of 950,
    // if kTreeWidth is less. Short names make the tree narrower than that, and longer ones are cut
    // off at it. The frame and a scroll bar are added to the names' width.
    const int tree =
        std::min(std::max(kTreeWidth, room / 2), widest + 2 * fcTV_Company->frameWidth() +
                                                     fcTV_Company->verticalScrollBar()->sizeHint().width());
    splitter_->setSizes({tree, std::max(0, room - tree)});
}

void TfrmMainUloWindow::Ulo_TimerTimer() {
    fcTV_Company->setEnabled(true);
    Ulo_Timer->stop();
    fcTV_Company->setFocus();
}

// This is the current item's node, not the set of selected items; -1 means there is none, and the
// callers test for it.
int TfrmMainUloWindow::SelectedNode() const {
    QTreeWidgetItem* item = fcTV_Company->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

std::int64_t TfrmMainUloWindow::CurrentCompany() const {
    const int id = SelectedNode();
    return id < 0 ? FirstCompany(tables_) : tree_.Node(id).data.CompanyIndex;
}

// Works in two passes. If the node is not current yet, making it current raises
// currentItemChanged, which calls this again with the same id, and that second call does the work.
// Calling it for the node already current therefore goes straight to the work and serves as a full
// refresh.
void TfrmMainUloWindow::SelectNode(int id) {
    if (QTreeWidgetItem* item = Item(id); item && fcTV_Company->currentItem() != item) {
        fcTV_Company->setCurrentItem(item);  // comes back here through the signal
        return;
    }
    StatusBar1->clear();
    lblContentsOf->clear();
    for (QWidget* w :
         std::initializer_list<QWidget*>{Lbl_Translations, SE_Translations, BtBtnOk, BtBtnCancel})
        w->setVisible(false);
    const UloNode& n = tree_.Node(id);
    try {
        // Such a node shows the translation editor in place of the grid. LoadGrid reads no rows
        // for it, so ShowGridOf keeps the grid hidden.
        if (n.kind == UloNodeKind::DialerBuilding) {
            for (QWidget* w :
                 std::initializer_list<QWidget*>{Lbl_Translations, SE_Translations, BtBtnOk, BtBtnCancel})
                w->setVisible(true);
            translations_.Load(n.data.CompanyIndex, n.data.BuildingIndex);
            RefreshTranslation();
        }
        // LoadGrid reads the node from the tree's current item and not from id, which is why the
        // item has to be current by now.
        LoadGrid();
        ApplyStates(id);
    } catch (const std::exception& e) {
        ui::Prompt().ShowMessage(e.what());
    }
    // The columns are set on each selection, because the grid is shared by all nodes. The building
    // column is hidden at level 1 and the partition column at level 2, where the node itself
    // already says it.
    QordbGrid1->setColumnHidden(0, true);
    QordbGrid1->setColumnHidden(1, n.Level() == 1);
    QordbGrid1->setColumnHidden(2, n.Level() == 2);
    ShowGridOf(id);
}

// isVisibleTo(this) tells whether the editor would show along with the window, so the answer is
// right even while the window itself is still hidden.
void TfrmMainUloWindow::ShowGridOf(int id) {
    // The grid stands for the node while it has rows and the translation editor does not take its place.
    const bool showGrid = !rows_.empty() && !SE_Translations->isVisibleTo(this);
    QordbGrid1->setVisible(showGrid);
    lblContentsOf->setText(showGrid ? "Contents Of: " + Q(tree_.Node(id).text) : QString());
}

// A null item stands for the whole tree. After the flag is cleared, the commands and the grid are
// refreshed once for the selected node, in place of the handling that was held back for each
// opened node.
void TfrmMainUloWindow::ExpandBelow(QTreeWidgetItem* item) {
    // Expanded by a command, the nodes are not chosen one after the other: the selection stays.
    expanding_ = true;
    if (item)
        fcTV_Company->expandRecursively(fcTV_Company->indexFromItem(item));
    else
        fcTV_Company->expandAll();
    expanding_ = false;
    if (const int id = SelectedNode(); id >= 0) {
        ApplyStates(id);
        ShowGridOf(id);
    }
}

// Shows the stored value again and forgets what was typed. The signals are blocked because
// setValue would otherwise enable the buttons, which are to stay disabled until the user changes
// something.
void TfrmMainUloWindow::RefreshTranslation() {
    const QSignalBlocker block(SE_Translations);
    typedTranslation_.clear();
    SE_Translations->setValue(static_cast<int>(translations_.Stored()));
    StatusBar1->setText(Q(translations_.StatusLine()));
    BtBtnOk->setEnabled(false);
    BtBtnCancel->setEnabled(false);
}

// Returns false when the typed text was refused and replaced by 0. std::exchange empties
// typedTranslation_, so one text is judged only once. Nothing typed, a hidden editor and a text
// that CheckLeadingZero returns unchanged all pass.
bool TfrmMainUloWindow::LeaveTranslation() {
    const std::string typed = std::exchange(typedTranslation_, std::string());
    if (typed.empty() || !SE_Translations->isVisibleTo(this) ||
        TUloTranslationEditor::CheckLeadingZero(typed) == typed)
        return true;
    const QSignalBlocker block(SE_Translations);
    SE_Translations->setValue(0);
    return false;
}

// A refused leading zero ends here with 0 in the editor and nothing stored. If the number itself
// is refused, RefreshTranslation puts the stored value back.
void TfrmMainUloWindow::TranslationOk() {
    if (!LeaveTranslation()) return;
    if (translations_.Ok(SE_Translations->cleanText().toStdString())) {
        SetStatusLine(translations_.StatusLine());
        BtBtnOk->setEnabled(false);
        BtBtnCancel->setEnabled(false);
    } else {
        RefreshTranslation();
    }
}

// The translation is loaded again for the selected node, so the editor goes back to what the
// tables hold and not to an earlier typed value.
void TfrmMainUloWindow::TranslationCancel() {
    const int id = SelectedNode();
    if (id >= 0) translations_.Load(tree_.Node(id).data.CompanyIndex, tree_.Node(id).data.BuildingIndex);
    RefreshTranslation();
}

// Keeps rows_ and the model in parallel: row r of the grid shows rows_[r], and the edit and key
// handlers rely on it. With no node selected, or one that uses the translation editor, both end up
// empty.
void TfrmMainUloWindow::LoadGrid() {
    const int id = SelectedNode();
    rows_.clear();
    if (id >= 0 && tree_.Node(id).kind != UloNodeKind::DialerBuilding)
        rows_ = ReadDoorRows(tables_, FilterFor(tree_.Node(id).data, tree_.Node(id).Level()));
    // While this is set, the itemChanged handler and GridColumnChanged do nothing. Without it,
    // filling the cells could be taken for the user's edits and written back, and a cursor shifted
    // by a new row count could be redirected.
    loadingGrid_ = true;
    // The cells are replaced where they stand: an editor open on one, being committed, keeps its cell.
    gridModel->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const DoorRow& d = rows_[static_cast<std::size_t>(r)];
        // The values stand in the order of kColumns, since one index c is used for both.
        const QVariant values[] = {Q(d.companyLabel),
                                   Q(d.buildingLabel),
                                   Q(d.partitionLabel),
                                   Q(d.deviceLabel),
                                   Q(d.deviceType),
                                   d.primaryCompany,
                                   d.manualUpdate,
                                   QVariant::fromValue<qlonglong>(d.cardholders),
                                   QVariant::fromValue<qlonglong>(d.schedules),
                                   QVariant::fromValue<qlonglong>(d.holidays),
                                   QVariant::fromValue<qlonglong>(d.accessLevel)};
        for (int c = 0; c < kColumnCount; ++c) {
            auto* item = new QStandardItem;
            // A keypad has no primary company, schedules, holidays or access level, so columns 5
            // and 8 to 10 are blank and grey and its user set (6) and cardholders (7) remain. A
            // muster row loses 7 to 10. An unused cell gets an empty value, not 0, and cannot be
            // edited.
            const bool unused = (d.IsKeypad() && (c == 5 || c >= 8)) || (d.muster && c >= 7);
            item->setData(unused ? QVariant() : values[c], Qt::EditRole);
            item->setEditable(c >= 5 && !unused);
            if (unused) item->setBackground(Qt::lightGray);
            // The device label shows the marks explained in the grid's tool tip: red for a reader
            // with the primary company, blue for a keypad with its primaryPartition flag set.
            if (c == 3 && !d.IsKeypad() && d.primaryCompany) item->setForeground(Qt::red);
            if (c == 3 && d.IsKeypad() && d.primaryPartition) item->setForeground(Qt::blue);
            gridModel->setItem(r, c, item);
        }
    }
    loadingGrid_ = false;
}

// Stores one edited cell and reads the grid again, whether or not the edit succeeded, so the cells
// always show what the tables hold and a refused number disappears.
void TfrmMainUloWindow::EditCell(int row, const std::string& field, const QVariant& value) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // This is a copy, so the row stays valid for the whole edit even if something reads rows_
    // again meanwhile.
    const DoorRow d = rows_[static_cast<std::size_t>(row)];
    // Cleared so that a text left by an earlier edit is not shown for this one at the end.
    grid_.statusLine.clear();
    // The two check box columns are toggled from the row's own state, so the incoming value is not
    // used for them. The last test takes columns 8 to 10, the schedules, holidays and access
    // level. A label column matches nothing and changes nothing.
    try {
        if (field == "CARDHOLDER_QTY") {
            grid_.LeaveCardholders(d, value.toLongLong());
        } else if (field == "PRIMARY_COMPANY") {
            grid_.TogglePrimary(d, true);
        } else if (field == "MANUAL_UPDATE") {
            grid_.ToggleUserSet(d);
        } else if (ColumnOf(field) >= 8) {
            grid_.LeaveQuantity(d, field, value.toLongLong());
        }
    } catch (const std::exception& e) {
        ui::Prompt().ShowMessage(e.what());
    }
    // The rows read again; the cursor stays on the cell that was edited.
    const QModelIndex at = QordbGrid1->currentIndex();
    LoadGrid();
    // The reading may have left fewer rows, so the old row is checked first. The flag keeps
    // GridColumnChanged from moving the cursor on or replacing the status line; the edit's own
    // text is set after this.
    if (at.isValid() && at.row() < gridModel->rowCount()) {
        loadingGrid_ = true;
        QordbGrid1->setCurrentIndex(gridModel->index(at.row(), at.column()));
        loadingGrid_ = false;
    }
    if (!grid_.statusLine.empty()) SetStatusLine(grid_.statusLine);
}

// Only the USER SET heading does anything. The status window is created inside the callback, so it
// appears only if ToggleAllUserSets calls it, and it is closed before the grid is read again.
void TfrmMainUloWindow::ClickGridTitle(const std::string& field) {
    if (field != "MANUAL_UPDATE") return;
    std::unique_ptr<TfrmStatusMsg> status;
    grid_.ToggleAllUserSets(rows_, [this, &status] {
        // The status window says the rows are being written while they are.
        status = std::make_unique<TfrmStatusMsg>(this);
        status->ShowUpdating();
    });
    status.reset();
    LoadGrid();
}

// The text is also kept in the shared context. Places that write to StatusBar1 directly change the
// label alone.
void TfrmMainUloWindow::SetStatusLine(const std::string& text) {
    StatusBar1->setText(Q(text));
    tables_.Context().statusLineText = text;
}

// The full error goes to the log, while the user sees only a short message.
void TfrmMainUloWindow::ShowOverall(const DoorRow& row) {
    try {
        SetStatusLine(OverallFor(tables_, row).statusLine);
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: overall allocation: ") + e.what());
        ui::Prompt().ShowMessage("Problem with Overall Allocation count");
    }
}

// A node without an item counts as folded. An action is changed only if its name is in the
// controlled lists: being in the list but not in the node's states hides or disables it, and being
// in neither leaves it alone.
void TfrmMainUloWindow::ApplyStates(int id) {
    const QTreeWidgetItem* item = Item(id);
    const CommandStates states = StatesFor(tree_, id, tables_, item && item->isExpanded());
    for (const std::string& name : ControlledVisibility())
        if (QAction* a = Action(name)) a->setVisible(states.visible.count(name) > 0);
    for (const std::string& name : ControlledEnabling())
        if (QAction* a = Action(name)) a->setEnabled(states.enabled.count(name) > 0);
}

// A held key repeats its release events too, and skipping those opens the help only once.
void TfrmMainUloWindow::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && !event->isAutoRepeat()) {
        ContentHelp();
        return;
    }
    TUloDialog::keyReleaseEvent(event);
}

// There is at most one of these windows: an earlier one is deleted before the new one opens. It is
// shown modeless and so has to outlive this call, which is why it is created with new. If the
// company is not found, the caption is the prefix alone.
void TfrmMainUloWindow::OpenRoutes(const std::string& captionPrefix) {
    const std::int64_t company = CurrentCompany();
    std::string label;
    for (const sql::Row& r :
         sql::Read(tables_.GetSession(), kUloFolder,
                   "SELECT COMPANY_LABEL_STR FROM \"ULO_COMPANY.DB\" WHERE COMPANY_INDEX_NO = ?", {company}))
        label = sql::Text(r[0]);
    delete routes_;
    routes_ = new TfrmParlonAlloc(tables_, company, captionPrefix + label, this);
    routes_->show();
}

bool TfrmMainUloWindow::event(QEvent* event) {
    // With "&Hints" unchecked no hint is shown.
    if (event->type() == QEvent::ToolTip && !hintsOn_) return true;
    return TUloDialog::event(event);
}

// The branches run in this order: hints, the tree's Delete key, Enter in the translation editor,
// then the grid's keys. Returning true swallows the event, so the widget itself never sees that
// key.
bool TfrmMainUloWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip && !hintsOn_) return true;
    if (watched == fcTV_Company && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // Delete is swallowed in the tree even when the node may not be removed by it.
        const int id = SelectedNode();
        if (id >= 0 && DeleteKeyRemoves(tree_, id)) RemoveSelected();
        return true;
    }
    // The keys go to the line edit inside the spin box, not to the spin box, hence the ancestor
    // test. isWidgetType comes first because the filter also receives objects that are not
    // widgets.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        (watched == SE_Translations || SE_Translations->isAncestorOf(static_cast<QWidget*>(watched)))) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter is the translation editor's OK, and nothing else's.
            TranslationOk();
            return true;
        }
    }
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && GridOwns(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool press = event->type() == QEvent::KeyPress;
        const bool tab = key == Qt::Key_Tab || key == Qt::Key_Return || key == Qt::Key_Enter;
        // Tab and Enter act on the press and are swallowed once the cursor has moved. For other
        // keys the press goes through untouched and the release is looked at: an arrow key moves
        // the cursor as usual, and its release may send it on to another column.
        if ((press && tab) || !press) {
            const QModelIndex at = QordbGrid1->currentIndex();
            if (at.isValid() && at.row() < static_cast<int>(rows_.size())) {
                const DoorRow& d = rows_[static_cast<std::size_t>(at.row())];
                const std::string to = press ? GridColumnAfterTab(d, kColumns[at.column()].field)
                                             : GridColumnAfterKeyRelease(d, kColumns[at.column()].field);
                if (!to.empty()) {
                    // Moving the cursor may commit an editor, which replaces rows_. The reference
                    // d must not be used after this call; the target name was copied before it.
                    MoveGridCursor(at.row(), to);
                    if (press) return true;
                }
            }
        }
    }
    return TUloDialog::eventFilter(watched, event);
}

// An open editor and the grid's viewport are descendants of the grid, so the parents are followed
// upwards until the grid is found or there are none left.
bool TfrmMainUloWindow::GridOwns(QObject* watched) const {
    for (QObject* o = watched; o; o = o->parent())
        if (o == QordbGrid1) return true;
    return false;
}

void TfrmMainUloWindow::MoveGridCursor(int row, const std::string& field) {
    int column = ColumnOf(field);
    // A cell the row does not use cannot take the cursor: a keypad's goes on to its user set.
    if (column >= 0 && !(gridModel->item(row, column) && gridModel->item(row, column)->isEditable()) &&
        field == "ACCESS_LEVEL")
        column = ColumnOf("MANUAL_UPDATE");
    if (column < 0) return;
    // Committing comes before the move, because EditCell reads the rows again and puts the cursor
    // back on the old cell. The index of the new cell is made afterwards, from the model as it
    // then stands.
    CommitGridEditor();
    QordbGrid1->setCurrentIndex(gridModel->index(row, column));
}

void TfrmMainUloWindow::CommitGridEditor() {
    // An open editor keeps what was typed: it is committed and closed as the grid's own Tab does.
    const QModelIndex at = QordbGrid1->currentIndex();
    QWidget* editor = at.isValid() ? QordbGrid1->indexWidget(at) : nullptr;
    if (!editor) return;
    // commitData and closeEditor are protected slots of the view, so they are called by name. The
    // first leads through the delegate's setModelData to EditCell; the second then removes the
    // editor without moving to another cell.
    QMetaObject::invokeMethod(QordbGrid1, "commitData", Q_ARG(QWidget*, editor));
    QMetaObject::invokeMethod(QordbGrid1, "closeEditor", Q_ARG(QWidget*, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

// Some columns send the cursor on. The move raises this signal again for the new cell, and the
// chain ends when GridColumnEntered gives an empty name; only then is the overall allocation read.
void TfrmMainUloWindow::GridColumnChanged(const QModelIndex& current) {
    if (loadingGrid_ || !current.isValid() || current.row() >= static_cast<int>(rows_.size())) return;
    const DoorRow& row = rows_[static_cast<std::size_t>(current.row())];
    const std::string to = GridColumnEntered(row, kColumns[current.column()].field);
    if (!to.empty()) {
        QordbGrid1->setCurrentIndex(gridModel->index(current.row(), ColumnOf(to)));  // comes back here
        return;
    }
    // Every move of the cursor shows the device's allocation over all companies.
    ShowOverall(row);
}

// --- commands ---

void TfrmMainUloWindow::AssignBuildings() {
    const int id = SelectedNode();
    if (id < 0) return;
    try {
        const std::int64_t company = tree_.Node(id).data.CompanyIndex;
        const auto chosen =
            Choose(tables_, this, SelectionKind::Buildings, AvailableBuildings(company), company);
        if (!chosen || chosen->empty()) return;
        // With three companies selected, the chosen buildings go to all three. If no company node
        // is selected, for example only a building, they go to the company that node belongs to.
        // The list offered is that of the current node's company in either case.
        std::vector<std::int64_t> companies;
        for (QTreeWidgetItem* item : fcTV_Company->selectedItems()) {
            const UloNode& n = tree_.Node(item->data(0, Qt::UserRole).toInt());
            if (n.Level() == 0) companies.push_back(n.data.CompanyIndex);
        }
        if (companies.empty()) companies.push_back(company);
        assign_.AssignBuildings(companies, *chosen);
    } catch (const std::exception& e) {
        ShowError("Error In Select Buildings!", e);
    }
    // This is also reached after an error, so the grid and the commands show whatever was stored
    // before it.
    AfterAssignment(id, false);
}

void TfrmMainUloWindow::AssignPartitions() {
    const int id = SelectedNode();
    if (id < 0) return;
    // The node's data is copied, because the assignment adds nodes to the tree while these values
    // are still in use.
    const TUloNodeData d = tree_.Node(id).data;
    bool assigned = false;
    try {
        const auto chosen = Choose(tables_, this, SelectionKind::Partitions,
                                   AvailablePartitions(d.CompanyIndex), d.CompanyIndex);
        if (chosen) {
            assign_.AssignPartitions({d.CompanyIndex, d.BuildingIndex, tables_.Context().singleCompany},
                                     *chosen);
            // Set only after the assignment has returned, so neither a cancelled choice nor an
            // error unfolds the node.
            assigned = true;
        }
    } catch (const std::exception& e) {
        ShowError("Error In Select Partitions!", e);
    }
    AfterAssignment(id, assigned);
}

void TfrmMainUloWindow::AssignCardReaders() {
    const int id = SelectedNode();
    if (id < 0) return;
    const TUloNodeData d = tree_.Node(id).data;
    try {
        const auto chosen =
            Choose(tables_, this, SelectionKind::Vyros, AvailableVyros(d.CompanyIndex), d.CompanyIndex);
        if (chosen)
            assign_.AssignVyros({d.CompanyIndex, d.BuildingIndex, tables_.Context().singleCompany}, *chosen);
    } catch (const std::exception& e) {
        ShowError("Error In Select Card Readers!", e);
    }
    AfterAssignment(id, false);
}

void TfrmMainUloWindow::AssignKeypads() {
    const int id = SelectedNode();
    if (id < 0) return;
    const TUloNodeData d = tree_.Node(id).data;
    try {
        const auto chosen =
            Choose(tables_, this, SelectionKind::Keypads, AvailableKeypads(d.CompanyIndex), d.CompanyIndex);
        if (chosen) {
            const auto withoutUsers = assign_.AssignKeypads(
                {d.CompanyIndex, d.BuildingIndex, tables_.Context().singleCompany}, *chosen);
            // AssignKeypads returns the keypads that still need their privileges set. Each gets a
            // dialog of its own, one after the other, starting from privileges of 0.
            for (const DoorKey& k : withoutUsers) {
                TfrmStatusMsg dlg(this);
                dlg.setWindowTitle("Set Keypad Privileges for: " + Q(tree_.Node(id).text));
                dlg.SetUpPrivileges(tables_, k.company, k.dovSeqNo, k.devIndex, tree_.Node(id).text, 0);
                ui::Prompt().RunModal(dlg);
            }
        }
    } catch (const std::exception& e) {
        ShowError("Error In Select Key Pad Display!", e);
    }
    AfterAssignment(id, false);
}

// If another item has become current, SelectNode goes back to this one and does the whole refresh,
// so that path ends there. Otherwise the rows are read again here, and the commands and the grid
// follow from ExpandBelow or the two calls below.
void TfrmMainUloWindow::AfterAssignment(int id, bool expand) {
    // The node the command ran on stays selected, so the next command of that node is offered at once.
    if (QTreeWidgetItem* item = Item(id); item && fcTV_Company->currentItem() != item) {
        SelectNode(id);
        return;
    }
    LoadGrid();
    if (expand) {
        ExpandBelow(Item(id));
    } else {
        ApplyStates(id);
        ShowGridOf(id);
    }
}

void TfrmMainUloWindow::RemoveSelected() {
    const int id = SelectedNode();
    if (id < 0) return;
    // The parent is read first, because the node no longer exists after a removal. A root has a
    // negative parent, so nothing is selected in its place here; nor is it when Remove returns
    // false.
    const int parent = tree_.Node(id).parent;
    try {
        if (assign_.Remove(id) && parent >= 0) SelectNode(parent);
    } catch (const std::exception& e) {
        ui::Prompt().ShowMessage(e.what());
    }
}

void TfrmMainUloWindow::SetPrimaryCompany() {
    const int id = SelectedNode();
    // The first row stands for the node, so without rows there is nothing to set. The second
    // argument is false here, while an edit of the grid cell passes true.
    if (id < 0 || rows_.empty()) return;
    grid_.TogglePrimary(rows_.front(), false);
    StatusBar1->clear();
    LoadGrid();
}

void TfrmMainUloWindow::KeypadPrivileges() {
    const int id = SelectedNode();
    if (id < 0 || rows_.empty()) return;
    const DoorRow& d = rows_.front();
    // All three privileges are offered at first, and the keypad's routings then take some away. If
    // alarm silence and reset are both 1, the shared bit for the two is cleared; if just one is 1,
    // it stays. A panel silence routing of 1 clears its bit alone. With all of them at 1, only
    // Disable is left.
    int shown = kPrivilegeDisable | kPrivilegeResetAlarmSilence | kPrivilegePanelSilence;
    try {
        const auto plx =
            sql::Read(tables_.GetSession(), kUloFolder,
                      "SELECT PLX_ALARM_SILENCE_ROUTING, PLX_RESET_ROUTING, PLX_PANEL_SILENCE_ROUTING "
                      "FROM \"ULO_KEL_PLX_DTL.DB\" WHERE DOV_SEQ_NO = ? AND DEV_INDEX_NO = ?",
                      {d.key.dovSeqNo, d.key.devIndex});
        if (!plx.empty()) {
            // A null routing counts as not set.
            auto one = [](const db::Value& v) { return !v.IsNull() && v.AsInteger() == 1; };
            if (one(plx[0][0]) && one(plx[0][1])) shown &= ~kPrivilegeResetAlarmSilence;
            if (one(plx[0][2])) shown &= ~kPrivilegePanelSilence;
        }
    } catch (const std::exception& e) {
        // A failed read is only logged; the dialog still opens, with the choices not yet taken
        // away.
        log::Warning(std::string("allocation: keypad routings: ") + e.what());
    }
    TfrmStatusMsg dlg(this);
    dlg.setWindowTitle("Set Keypad Privileges for: " + Q(tree_.Node(id).text));
    dlg.SetUpPrivileges(tables_, d.key.company, d.key.dovSeqNo, d.key.devIndex, tree_.Node(id).text,
                        d.privileges, shown);
    ui::Prompt().RunModal(dlg);
    // d refers into rows_, so the rows may be read again only after its last use above.
    LoadGrid();
}

// The first hook shows a list with its reports, the second the over-allocations under a given
// caption. Both capture this window and run their dialogs modally, so the referenced source and
// reports need to last only for the call.
ExportHooks TfrmMainUloWindow::ExportWindows() {
    return {[this](SelectionKind kind, const ListSource& source, const ListReports& reports) {
                TfrmSelectObjects dlg(tables_, this);
                dlg.Configure(kind);
                dlg.SetListSource(source);
                dlg.SetReports(&reports.allocations, &reports.notAssigned);
                ui::Prompt().RunModal(dlg);
            },
            [this](const std::string& caption) {
                TfrmUloOverAllocations dlg(tables_, marks_, this);
                dlg.setWindowTitle(Q(caption));
                ui::Prompt().RunModal(dlg);
            }};
}

void TfrmMainUloWindow::ExportOne() {
    // What the grid's editor holds is stored before the export reads the allocations.
    CommitGridEditor();
    // The status window is declared before the exporter, which is given a reference to it. They
    // are destroyed in reverse order, so the exporter goes first.
    TfrmStatusMsg status(this);
    status.show();  // modeless: the export's steps and its bar while the work runs
    StatusBar1->setText("Exporting");
    TUloExport exporter(tables_, status, ExportWindows());
    exporter.ExportOne(CurrentCompany());
    StatusBar1->clear();
    ShowExportedAllocations();
}

void TfrmMainUloWindow::ExportAll() {
    // What the grid's editor holds is stored before the export reads the allocations.
    CommitGridEditor();
    TfrmStatusMsg status(this);
    status.show();  // modeless: the export's steps and its bar while the work runs
    StatusBar1->setText("Exporting");
    TUloExport exporter(tables_, status, ExportWindows());
    exporter.ExportAll();
    StatusBar1->clear();
    ShowExportedAllocations();
}

void TfrmMainUloWindow::ShowExportedAllocations() {
    // The export's checks and corrections change rows (a reader's primary company): the node is shown
    // again as selecting it shows it, without an editor left over a cell with what it held before.
    CommitGridEditor();
    if (const int id = SelectedNode(); id >= 0)
        SelectNode(id);
    else
        LoadGrid();
}

void TfrmMainUloWindow::MassAssign() {
    UloContext& ctx = tables_.Context();
    // The status line is switched off in the shared context while the assignment dialog is open.
    // The inner block destroys the dialog before it is switched on again.
    ctx.statusLineEnabled = false;
    {
        TfrmAssignments dlg(tables_, marks_, this);
        dlg.setWindowTitle("Mass Assign by Client(s) Allocations by Device Type");
        ui::Prompt().RunModal(dlg);
    }
    ctx.statusLineEnabled = true;
    StatusBar1->clear();
    ctx.statusLineText.clear();
    LoadGrid();
    // The dialers' translation rows the assignment gave out are seen under their buildings.
    const int id = SelectedNode();
    // ExpandBelow refreshes the commands and the grid by itself; the other branch leaves the tree
    // as it is and only has to show the grid.
    if (id >= 0 && tree_.Node(id).data.BuildingIndex > 96000)
        ExpandBelow(nullptr);
    else if (id >= 0)
        ShowGridOf(id);
}

void TfrmMainUloWindow::Summary() {
    // The menu entry and the toolbar button are separate actions, so both are disabled while the
    // summary is open and enabled again once its block has destroyed the dialog.
    Action("TlB_Summary")->setEnabled(false);
    Action("mnMenuSummary")->setEnabled(false);
    {
        TfrmSummary dlg(tables_, this);
        ui::Prompt().RunModal(dlg);
    }
    Action("TlB_Summary")->setEnabled(true);
    Action("mnMenuSummary")->setEnabled(true);
    if (const int id = SelectedNode(); id >= 0) {
        LoadGrid();
        ShowGridOf(id);
    }
}

void TfrmMainUloWindow::CreateBuildings() {
    try {
        // The limit is checked before the dialog opens, so nobody types a name in vain. After OK,
        // AssignBuildings offers the available buildings for the current node. It handles its own
        // errors, so the catch here is for the check and the dialog.
        if (BuildingLimitReached(tables_)) {
            ui::Prompt().MessageDlg(kMaxBuildingsMessage, ui::MsgKind::Information, ui::MsgButton::OK);
            return;
        }
        TfrmCreateBuildings dlg(tables_, true, 0, this);
        dlg.setWindowTitle("Create Buildings");
        if (ui::Prompt().RunModal(dlg) == ui::ModalResult::OK) AssignBuildings();
    } catch (const std::exception& e) {
        ShowError("Error In Building Creation.", e);
    }
}

// Serves companies and buildings alike, and the building Edit commands come here too. Other kinds
// of nodes are ignored.
void TfrmMainUloWindow::CompanyContact() {
    const int id = SelectedNode();
    if (id < 0) return;
    // The node is copied, because its old indices are still needed after SetText has changed the
    // tree.
    const UloNode n = tree_.Node(id);
    if (n.kind != UloNodeKind::Company && n.kind != UloNodeKind::Building) return;
    const bool company = n.kind == UloNodeKind::Company;
    TContactRecord record(tables_, company ? ContactKind::Company : ContactKind::Building,
                          company ? n.data.CompanyIndex : n.data.BuildingIndex);
    TfrmCompanyContact dlg(record, company ? kCompanyContactCaption : kBuildingContactCaption, this);
    if (ui::Prompt().RunModal(dlg) != ui::ModalResult::OK) return;
    // With these two captions the dialog leaves the change pending, so it is posted here. The tree
    // is renamed only after the post has succeeded.
    try {
        record.Post();
    } catch (const std::exception& e) {
        // The tree keeps the stored name: nothing was written.
        ui::Prompt().MessageDlg(
            std::string("The address and contact information was not saved.\r\n") + e.what(),
            ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    const std::string label = record.Get(ContactEdit::Name);
    // A company has a single node. A building has one under each company that holds it, so those
    // are looked up in the table, and any that the tree does not have are skipped. SetText reaches
    // the tree widget through OnRenamed.
    if (company) {
        tree_.SetText(id, label);
    } else {
        // Every company holding the building shows its new name.
        for (const sql::Row& c : sql::Read(tables_.GetSession(), kUloFolder,
                                           "SELECT COMPANY_INDEX_NO FROM \"ULO_COMPANY_BUILDING.DB\" WHERE "
                                           "BUILDING_INDEX_NO = ?",
                                           {n.data.BuildingIndex}))
            if (const auto node = tree_.BuildingNode(sql::Int(c[0]), n.data.BuildingIndex))
                tree_.SetText(*node, label);
    }
    fcTV_Company->setToolTip(Q(record.Get(ContactEdit::Desc)));
    LoadGrid();
}

void TfrmMainUloWindow::EditDescription() {
    const int id = SelectedNode();
    if (id < 0) return;
    const UloNode n = tree_.Node(id);
    try {
        if (n.kind == UloNodeKind::Partition) {
            TfrmCreateBuildings dlg(tables_,
                                    {"ULO_PARTITION.DB",
                                     "PARTITION_INDEX_NO",
                                     n.data.PartitionIndex,
                                     "PARTITION_LABEL_STR",
                                     "PARTITION_DESC_STR",
                                     "Partition Label",
                                     true,
                                     {},
                                     0},
                                    this);
            dlg.setWindowTitle("Modify Partition Description");
            if (ui::Prompt().RunModal(dlg) != ui::ModalResult::OK) return;
            // The dialog has written the description to ULO_PARTITION.DB. The building-partition
            // rows carry it as well, so each row with this partition is brought in line. The
            // dialog object still exists after closing, so its edit can be read.
            sql::Exec(
                tables_.GetSession(), kUloFolder,
                "UPDATE \"ULO_BUILDING_PARTITION.DB\" SET PARTITION_DESC_STR = ? WHERE PARTITION_INDEX_NO = "
                "?",
                {db::Value(dlg.DBE_BuildingDesc->text().toStdString()), db::Value(n.data.PartitionIndex)});
            return;
        }
        // Readers and keypads share the code below and differ only in their captions; any other
        // kind of node ends here.
        const bool keypad = n.kind == UloNodeKind::Keypad || n.kind == UloNodeKind::DoorKeypad;
        if (!keypad && n.kind != UloNodeKind::Vyro && n.kind != UloNodeKind::DoorVyro) return;
        // A partition-level node stands for the device of its first door row.
        std::int64_t dov = n.data.DovSeqNo, dev = n.data.DevIndex;
        if (n.Level() == 2) {
            const auto rows = ReadDoorRows(tables_, FilterFor(n.data, 2));
            if (rows.empty()) return;
            dov = rows.front().key.dovSeqNo;
            dev = rows.front().key.devIndex;
        }
        // A device is found by two key fields, DOV_SEQ_NO and DEV_INDEX_NO. Its label is shown
        // read-only, so OK writes only the description.
        TfrmCreateBuildings dlg(tables_,
                                {"ULO_KEL_DEVICE.DB", "DOV_SEQ_NO", dov, "DEV_LABEL_STR", "DEV_DESC_STR",
                                 keypad ? "Keypad Display Label" : "Vyro Label", true, "DEV_INDEX_NO", dev},
                                this);
        dlg.setWindowTitle(keypad ? "Modify Keypad Display Description" : "Modify Vyro Description");
        ui::Prompt().RunModal(dlg);
    } catch (const std::exception& e) {
        ShowError("Error In Modifing Descriptions.", e);
    }
}

void TfrmMainUloWindow::ContentHelp() { core::ShowHelpPage(tables_.Context().appDir, kUloHelpTopic); }

// --- the library's run ---

void RunUloDesk(UloContext& ctx) {
    TfmULOLoadStatus load;
    // Asked before the data source is registered and the tables are opened, so that those steps
    // cannot change the answer.
    const bool firstRun = FirstRunDue(ctx);
    try {
        // A failure here concerns the export's data source, so it is logged and the start goes on.
        ctx.odbcDriver = OdbcDriverSetting();
        RegisterUloDataSource(ctx);
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: the export data source: ") + e.what());
    }
    TdmULOTables tables(ctx, load);
    // An error while opening or importing is shown, but the run continues to the questions and the
    // window.
    try {
        tables.dmULOTablesCreate();
        tables.OpenAllTables();
        if (tables.ImportNeeded) tables.ImportFromProject();
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    // The load window is hidden before a question can appear in front of it.
    load.Show(false);
    bool single = false;
    try {
        const auto companies = sql::Int(
            sql::Read(tables.GetSession(), kUloFolder, "SELECT count(*) FROM \"ULO_COMPANY.DB\"")[0][0]);
        // The question is asked only on a first run with no company or just one. A first run with
        // three companies, like any later run, takes the stored mode. Either way the result is
        // stored again below.
        if (firstRun && companies <= 1) {
            single = Ask("Is this a Single Company ONLY project");
            if (single) {
                // Cancel is hidden and the question shown only for this use of the dialog.
                // Everything is assigned automatically when it ends with OK, the box is still
                // checked and a building was really added.
                TfrmCreateBuildings dlg(tables, true);
                dlg.CB_Question->setVisible(true);
                dlg.BtnCancel->setVisible(false);
                dlg.DBE_BuildingLabel->setText("Enter New Building Name");
                dlg.DBE_BuildingDesc->setText("Enter New Building Description");
                // A name refused (blank or taken) adds no building, and nothing is assigned to one.
                if (ui::Prompt().RunModal(dlg) == ui::ModalResult::OK && dlg.CB_Question->isChecked() &&
                    dlg.Outcome() == BuildingOutcome::Added)
                    AutoAssign(tables, FirstCompany(tables), dlg.DBE_BuildingLabel->text().toStdString(),
                               dlg.DBE_BuildingDesc->text().toStdString(), load);
            }
        } else {
            single = StoredSingleCompanyMode(tables);
        }
        StoreSingleCompanyMode(tables, single);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    {
        // The window holds references to tables, so its block ends, and destroys it, before the
        // tables are closed.
        TfrmMainUloWindow window(tables);
        ui::Prompt().RunModal(window);
    }
    try {
        // A failure is only logged, so that CloseAllTables is still reached.
        HandBackContentVersion(tables);
    } catch (const std::exception& e) {
        log::Warning(std::string("allocation: the content version was not handed back: ") + e.what());
    }
    tables.CloseAllTables();
}

}  // namespace qor::resources

// The command-list dialog.
#include "resources/forms/CmdListDlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace qor::resources {

// Lets the user split command lists between two sorted lists and stores the right-hand one on OK.
// The constructor builds both panes, has the logic object prepare itself and then calls FormShow,
// which fills the lists from it. Buttons and drops end in the same moves: an item is taken out of
// one list before it is added to the other, so it is in just one of them at a time. SetItem then
// puts the selection back and refreshes the buttons. Nothing is written before BtBtnOkClick hands
// the right list's items to the logic.
void TCmdListBox::dragEnterEvent(QDragEnterEvent* event) {
    if (qobject_cast<QListWidget*>(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TCmdListBox::dragMoveEvent(QDragMoveEvent* event) {
    if (qobject_cast<QListWidget*>(event->source()))
        event->acceptProposedAction();
    else
        event->ignore();
}

// The signal goes out after the event is accepted, and the dialog's slots then do the move through
// the same code as the buttons.
void TCmdListBox::dropEvent(QDropEvent* event) {
    // The dialog moves the items itself; the drag's own move would copy them a second time.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    emit droppedFrom(event->source());
}

TfrmCmdListDlg::TfrmCmdListDlg(TdmULOTables& tables, std::int64_t company, QWidget* parent)
    : TUloDialog(parent), logic_(tables, company) {
    setObjectName("TfrmCmdListDlg");
    setWindowTitle("Command List Selections");
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(this);
    // Each pane is parented to the splitter, which lines its children up in the order they are
    // created. The calls must therefore stay in the order left list, button column, right list.
    // Sorting is on, so an added item lands in its alphabetical place and not at the end.
    auto makeList = [&](const char* name, const char* title) {
        auto* box = new QWidget(splitter);
        auto* v = new QVBoxLayout(box);
        v->addWidget(new QLabel(title, box));
        auto* list = new TCmdListBox(box);
        list->setObjectName(name);
        list->setSortingEnabled(true);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setDragEnabled(true);
        list->setAcceptDrops(true);
        list->setDragDropMode(QAbstractItemView::DragDrop);
        list->setDefaultDropAction(Qt::MoveAction);
        v->addWidget(list);
        return list;
    };
    SrcList = makeList("SrcList", "Unassigned Command List");
    auto* middle = new QWidget(splitter);
    auto* buttons = new QVBoxLayout(middle);
    IncludeBtn = new QPushButton(">", middle);
    IncAllBtn = new QPushButton(">>", middle);
    ExcludeBtn = new QPushButton("<", middle);
    ExAllBtn = new QPushButton("<<", middle);
    buttons->addStretch();
    for (QPushButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn}) buttons->addWidget(b);
    buttons->addStretch();
    DstList = makeList("DstList", "Command List Assigned");
    layout->addWidget(splitter, 1);
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    BtBtnOk = new QPushButton("&OK", this);
    BtBtnOk->setObjectName("BtBtnOk");
    BtBtnCancel = new QPushButton("&Cancel", this);
    BtBtnCancel->setObjectName("BtBtnCancel");
    bar->addWidget(BtBtnOk);
    bar->addWidget(BtBtnCancel);
    layout->addLayout(bar);
    connect(IncludeBtn, &QPushButton::clicked, this, &TfrmCmdListDlg::IncludeBtnClick);
    connect(IncAllBtn, &QPushButton::clicked, this, &TfrmCmdListDlg::IncAllBtnClick);
    connect(ExcludeBtn, &QPushButton::clicked, this, &TfrmCmdListDlg::ExcludeBtnClick);
    connect(ExAllBtn, &QPushButton::clicked, this, &TfrmCmdListDlg::ExcAllBtnClick);
    connect(BtBtnOk, &QPushButton::clicked, this, &TfrmCmdListDlg::BtBtnOkClick);
    connect(BtBtnCancel, &QPushButton::clicked, this, [this] { Finish(ui::ModalResult::Cancel); });
    connect(SrcList, &TCmdListBox::droppedFrom, this, [this](QObject*) { SrcListDragDrop(); });
    connect(DstList, &TCmdListBox::droppedFrom, this, [this](QObject*) { DstListDragDrop(); });
    RestorePlacement();
    // FormCreate has to run before FormShow asks the same logic object for the lists. If it
    // throws, the error is shown and the dialog still opens.
    try {
        logic_.FormCreate();
    } catch (const std::exception& e) {
        Failed(e);
    }
    FormShow();
}

void TfrmCmdListDlg::Failed(const std::exception& e) {
    ui::Prompt().MessageDlg(std::string(kCmdListErrorPrefix) + e.what(), ui::MsgKind::Error,
                            ui::MsgButton::OK);
}

// The index travels in the item's user data, because a row number means nothing once the list
// sorts itself or the item changes sides. Items() reads it back from there.
void TfrmCmdListDlg::Add(QListWidget* list, const CmdListItem& item) {
    auto* it = new QListWidgetItem(QString::fromStdString(item.label));
    it->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(item.index));
    list->addItem(it);
}

std::vector<CmdListItem> TfrmCmdListDlg::Items(const QListWidget* list) {
    std::vector<CmdListItem> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(
            {list->item(i)->text().toStdString(), list->item(i)->data(Qt::UserRole).toLongLong()});
    return items;
}

// Both lists are cleared first, so a second call does not double the items. The logic fills two
// local vectors before anything is added: if it throws, both lists stay empty, and SetButtons then
// disables all four move buttons.
void TfrmCmdListDlg::FormShow() {
    SrcList->clear();
    DstList->clear();
    try {
        std::vector<CmdListItem> left, right;
        logic_.FormShow(left, right);
        for (const auto& i : left) Add(SrcList, i);
        for (const auto& i : right) Add(DstList, i);
    } catch (const std::exception& e) {
        Failed(e);
    }
    SetButtons();
}

// The buttons follow the number of items, not the selection. With items present but none selected,
// a click moves nothing and SetItem then selects row 0.
void TfrmCmdListDlg::SetButtons() {
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
}

int TfrmCmdListDlg::GetFirstSelection(QListWidget* list) const {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) return i;
    return -1;
}

// Runs from the bottom up because takeItem shifts the later rows: with rows 1 and 2 selected,
// taking row 2 first leaves row 1 in place. takeItem also gives up ownership of the item, and
// addItem passes it to the target.
void TfrmCmdListDlg::MoveSelected(QListWidget* list, QListWidget* target) {
    for (int i = list->count() - 1; i >= 0; --i) {
        if (!list->item(i)->isSelected()) continue;
        QListWidgetItem* item = list->takeItem(i);
        item->setSelected(false);
        target->addItem(item);
    }
}

// Selects the row that moved up into the gap. If the first moved row was 3 and three rows remain,
// min(3, 2) selects the last one; -1, meaning nothing was selected, becomes row 0. An empty list
// gets the focus but no selection.
void TfrmCmdListDlg::SetItem(QListWidget* list, int position) {
    list->setFocus();
    list->clearSelection();
    if (list->count() > 0) {
        const int at = position < 0 ? 0 : std::min(position, list->count() - 1);
        list->item(at)->setSelected(true);
        list->setCurrentRow(at, QItemSelectionModel::Select);
    }
    SetButtons();
}

void TfrmCmdListDlg::IncludeBtnClick() {
    const int first = GetFirstSelection(SrcList);
    MoveSelected(SrcList, DstList);
    SetItem(SrcList, first);
}

void TfrmCmdListDlg::ExcludeBtnClick() {
    const int first = GetFirstSelection(DstList);
    MoveSelected(DstList, SrcList);
    SetItem(DstList, first);
}

// The source is empty afterwards, so the selection goes to the receiving list, unlike the single
// moves, which stay on the source.
void TfrmCmdListDlg::IncAllBtnClick() {
    while (SrcList->count() > 0) DstList->addItem(SrcList->takeItem(0));
    SetItem(DstList, 0);
}

void TfrmCmdListDlg::ExcAllBtnClick() {
    while (DstList->count() > 0) SrcList->addItem(DstList->takeItem(0));
    SetItem(SrcList, 0);
}

// A drop on the left list means its items come from the right one, so it runs the Exclude move.
void TfrmCmdListDlg::SrcListDragDrop() {
    if (DstList->count() > 0) ExcludeBtnClick();
    SetButtons();
}

void TfrmCmdListDlg::DstListDragDrop() {
    if (SrcList->count() > 0) IncludeBtnClick();
    SetButtons();
}

// If storing fails, the dialog stays open with both lists as they were, so the user can try again
// or cancel.
void TfrmCmdListDlg::BtBtnOkClick() {
    try {
        logic_.Ok(Items(DstList));
    } catch (const std::exception& e) {
        Failed(e);
        return;
    }
    Finish(ui::ModalResult::OK);
}

}  // namespace qor::resources

// The command-list and logical-output manager and properties dialog.
#include "objects/forms/SimpleGroupForms.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"

namespace qor::objects {

namespace {

using detail::Q;
using detail::S;

// Puts two dialogs over a TSimpleGroupStore: a manager that lists one kind's items and a
// properties dialog that edits one of them. The manager owns the store and lends it by reference
// to each properties dialog, which writes through it and reports back with Saved() and
// HeldAddress(). After each dialog or deletion the manager reads the list again through Refresh,
// so items_ and the grid rows stay in the same order and a row number can index items_. Address 0
// stands for "no item" throughout, since real addresses start at 1. Store exceptions become
// message boxes here instead of reaching Qt's event loop.
void ShowError(const std::string& text) {
    ui::Prompt().MessageDlg(text, ui::MsgKind::Error, ui::MsgButton::OK);
}

}  // namespace

// Only fills the controls; nothing reaches the store until SaveClick. The dialog keeps a reference
// to the store, so the store must outlive it, and held_ starts as the address the item is opened
// under.
TfmSimpleGroupProperties::TfmSimpleGroupProperties(TSimpleGroupStore& store, int address,
                                                   bool addAnotherShown, const std::string& description,
                                                   const std::string& label, QWidget* parent)
    : QDialog(parent), store_(store), held_(address) {
    const std::string name(store.Kind().name);
    setObjectName("TfmSimpleGroupProperties");
    setWindowTitle(Q(name + " Properties"));
    auto* grid = new QGridLayout(this);
    seAddress = new QSpinBox(this);
    // The range must come before the value: a QSpinBox starts with 0 to 99 and would cut a higher
    // address down to 99.
    seAddress->setRange(1, store.Kind().maxAddress);
    seAddress->setValue(address);
    edLabel = new QLineEdit(Q(label), this);
    core::HoldInCodePage(*edLabel, kSimpleGroupLabelLength);
    edDescription = new QLineEdit(Q(description), this);
    core::HoldInCodePage(*edDescription, static_cast<std::size_t>(store.Kind().descriptionLength));
    grid->addWidget(new QLabel("Device Address", this), 0, 0);
    grid->addWidget(seAddress, 0, 1);
    auto* labelCaption = new QLabel(Q(name + " &Label"), this);
    // The "&" in a QLabel works as a shortcut only through a buddy, here moving the focus to the
    // label edit.
    labelCaption->setBuddy(edLabel);
    grid->addWidget(labelCaption, 1, 0);
    grid->addWidget(edLabel, 1, 1);
    grid->addWidget(new QLabel("Description", this), 2, 0);
    grid->addWidget(edDescription, 2, 1);
    btnOK = new QPushButton("&OK", this);
    btnAddAnother = new QPushButton("&Add Another", this);
    btnEditMessage = new QPushButton("Edit Message", this);
    btnCancel = new QPushButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnOK, btnAddAnother, btnEditMessage, btnCancel}) buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 2);
    btnOK->setDefault(true);
    btnAddAnother->setVisible(addAnotherShown);
    // There is no next address after the highest one. The valueChanged connection is made further
    // down, so the starting state has to be set by hand here.
    btnAddAnother->setEnabled(address != store.Kind().maxAddress);

    // Typed characters the rule language uses become safe ones; "#" stays for the address.
    connect(edLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires for the user's typing but not for setText, so the correction below does
        // not call this lambda again.
        std::string s = S(text);
        bool changed = false;
        for (char& c : s)
            if (const char k = SimpleGroupLabelKey(c); k != c) {
                c = k;
                changed = true;
            }
        if (!changed) return;
        // setText moves the cursor to the end, so its position is kept and put back; otherwise
        // correcting a character in the middle of the label would throw the user to the end.
        const int cursor = edLabel->cursorPosition();
        edLabel->setText(Q(s));
        edLabel->setCursorPosition(cursor);
    });
    connect(seAddress, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { btnAddAnother->setEnabled(value != store_.Kind().maxAddress); });
    // OK closes the dialog only when the save succeeded; after a refusal or an error it stays open
    // with the entries intact.
    connect(btnOK, &QPushButton::clicked, this, [this] {
        if (SaveClick(false)) accept();
    });
    connect(btnAddAnother, &QPushButton::clicked, this, [this] { SaveClick(true); });
    connect(btnEditMessage, &QPushButton::clicked, this, [this] { EditMessageClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Passes both the held address and the one in the spin box to the store, so a changed address can
// be told from an unchanged one. held_ is assigned nowhere else in the dialog, so the store's
// update of it is what moves the dialog on to the next item after "&Add Another".
bool TfmSimpleGroupProperties::SaveClick(bool addAnother) {
    const int address = seAddress->value();
    SimpleGroupSave result;
    try {
        result = store_.Save(held_, address, addAnother, S(edDescription->text()), S(edLabel->text()));
    } catch (const std::exception& e) {
        // The parentheses make the right-hand part a std::string first; without them two plain
        // character pointers would be added, which does not compile.
        ShowError(e.what() + (" Database Error while updating " + std::string(store_.Kind().name) +
                              " in Object Table "));
        return false;
    }
    // NoFreeAddress counts as saved too: the item was written, and only the search for a following
    // address came up empty. The manager relies on this flag to decide which row to select.
    if (result == SimpleGroupSave::Saved || result == SimpleGroupSave::NoFreeAddress) saved_ = true;
    if (result == SimpleGroupSave::Saved) {
        setWindowTitle(Q(std::string(store_.Kind().name) + " Properties"));
        // Shows the address the store left in held_. When that differs from the spin box,
        // valueChanged also updates the Add Another button.
        seAddress->setValue(held_);
        return true;
    }
    ui::Prompt().ShowMessage(SimpleGroupSaveMessage(store_.Kind(), result, address));
    if (result == SimpleGroupSave::NoFreeAddress) {
        // With no address left to go on to, the dialog ends itself. The rejected result does no
        // harm to the selection, because OpenProperties asks Saved() and not the modal result.
        reject();
        return false;
    }
    // The other refusals leave the dialog open with the focus on the label for another try.
    edLabel->setFocus();
    return false;
}

// Saves first, so that the message is edited for an item that is stored and under the address now
// in held_. The dialog stays open afterwards, because only the OK handler calls accept().
void TfmSimpleGroupProperties::EditMessageClick() {
    if (!SaveClick(false)) return;
    try {
        EditObjectMessage({0, 0, held_, "G", store_.Kind().dovAddress}, {}, nullptr, this);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what());
        // Sets the result code only; unlike reject(), setResult does not close the dialog.
        setResult(0);
    }
}

// Builds the store for the given kind, then the grid and buttons, and loads the list last, because
// Refresh uses the grid and both the Edit and Delete buttons.
TfmGenericGroupManager::TfmGenericGroupManager(const SimpleGroupKind& kind, QWidget* parent,
                                               std::string_view database, db::Session& session)
    : QDialog(parent), store_(kind, database, session) {
    setObjectName("TfmGenericGroupManager");
    setWindowTitle(Q(std::string(kind.name) + " Manager"));
    auto* v = new QVBoxLayout(this);
    grdItems = new QTableWidget(0, 3, this);
    grdItems->setHorizontalHeaderLabels({"Device Address", "Label Text", "Description"});
    grdItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdItems->setSelectionMode(QAbstractItemView::SingleSelection);
    grdItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdItems->verticalHeader()->hide();
    const int charWidth = grdItems->fontMetrics().averageCharWidth();
    // Widths are counted in average characters so that they follow the font: at 7 pixels a
    // character the 36-character label column is 252 pixels wide.
    for (auto [column, chars] : {std::pair{0, 22}, {1, 36}, {2, 43}})
        grdItems->setColumnWidth(column, chars * charWidth);
    // Only the arrow and the clicks come from the header. The sorting itself is done by the store,
    // because Qt's own sorting would move grid rows without moving items_, and CurrentAddress
    // would then return the wrong item.
    grdItems->horizontalHeader()->setSortIndicatorShown(true);
    grdItems->horizontalHeader()->setSectionsClickable(true);
    v->addWidget(grdItems);
    btnNew = new QPushButton("&New", this);
    btnEdit = new QPushButton("&Edit", this);
    btnDelete = new QPushButton("&Delete", this);
    btnClose = new QPushButton("&Close", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnNew, btnEdit, btnDelete, btnClose}) buttons->addWidget(b);
    v->addLayout(buttons);
    connect(btnNew, &QPushButton::clicked, this, [this] { NewClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditClick(); });
    connect(grdItems, &QTableWidget::cellDoubleClicked, this, [this] { EditClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(grdItems->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    // Takes just the first of the signal's arguments, the new current row, which is -1 when no
    // cell is current.
    connect(grdItems, &QTableWidget::currentCellChanged, this, [this](int row) {
        btnEdit->setEnabled(row >= 0);
        btnDelete->setEnabled(row >= 0);
    });
    core::ApplyGridTitleColors(*this);
    // 0 matches no address, so the first row is selected if there is one.
    Refresh(0);
}

// Uses the grid row as an index into items_, which holds only while both have the order Refresh
// gave them. A row outside items_ gives 0, as does no current row.
int TfmGenericGroupManager::CurrentAddress() const {
    const int row = grdItems->currentRow();
    if (row < 0 || row >= static_cast<int>(items_.size())) return 0;
    return items_[static_cast<std::size_t>(row)].address;
}

// Reads the items again in the chosen order and rebuilds all rows, then selects the row with
// locateAddress. If that address is not in the list the first row is selected, and an empty list
// has no current cell.
void TfmGenericGroupManager::Refresh(int locateAddress) {
    items_ = store_.Items(sortColumn_, ascending_);
    // Going through zero rows drops the old cells and the current cell before the new ones are
    // filled in.
    grdItems->setRowCount(0);
    grdItems->setRowCount(static_cast<int>(items_.size()));
    int located = items_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const SimpleGroupItem& item = items_[i];
        const int row = static_cast<int>(i);
        grdItems->setItem(row, 0, new QTableWidgetItem(QString::number(item.address)));
        grdItems->setItem(row, 1, new QTableWidgetItem(Q(item.label)));
        grdItems->setItem(row, 2, new QTableWidgetItem(Q(item.description)));
        if (item.address == locateAddress) located = row;
    }
    // The enum values double as column numbers, as in SortBy's cast; a new column needs both to
    // agree.
    grdItems->horizontalHeader()->setSortIndicator(static_cast<int>(sortColumn_),
                                                   ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    grdItems->setCurrentCell(located, located < 0 ? -1 : 0);
    // Set directly as well, because an empty list that was already without a current cell sends no
    // currentCellChanged.
    btnEdit->setEnabled(located >= 0);
    btnDelete->setEnabled(located >= 0);
}

// A click on the column already sorted by turns the direction round; another column starts
// ascending. From the initial Address ascending, a click on column 0 gives Address descending, and
// one on column 1 then gives the label column ascending.
void TfmGenericGroupManager::SortBy(int column) {
    if (column < 0 || column > 2) return;
    const auto chosen = static_cast<SimpleGroupColumn>(column);
    ascending_ = chosen == sortColumn_ ? !ascending_ : true;
    sortColumn_ = chosen;
    // The address is read before Refresh replaces items_, so the same item stays selected at its
    // new place.
    Refresh(CurrentAddress());
}

// description and label may refer to strings inside items_: the dialog copies them into its edits
// when it is built, and Refresh replaces items_ only after the run.
void TfmGenericGroupManager::OpenProperties(int address, bool isNew, const std::string& description,
                                            const std::string& label) {
    TfmSimpleGroupProperties dialog(store_, address, isNew, description, label, this);
    ui::Prompt().RunModal(dialog);
    // After a save the item may have a new address, so the dialog's own is looked up; otherwise
    // the one it was opened with. A cancelled new item is not in the list, and the first row is
    // selected.
    Refresh(dialog.Saved() ? dialog.HeldAddress() : address);
}

// Picks the address from the loaded items_, not from a new read of the store. Nothing is reserved:
// the address is only a proposal until the dialog saves.
void TfmGenericGroupManager::NewClick() {
    std::vector<int> addresses;
    addresses.reserve(items_.size());
    for (const SimpleGroupItem& item : items_) addresses.push_back(item.address);
    const auto free = LowestFreeAddress(addresses, store_.Kind().maxAddress);
    if (!free) {
        // Every address is taken: nothing is written.
        ui::Prompt().ShowMessage(SimpleGroupSaveMessage(store_.Kind(), SimpleGroupSave::NoFreeAddress, 0));
        return;
    }
    OpenProperties(*free, true, "", "");
}

void TfmGenericGroupManager::EditClick() {
    const int address = CurrentAddress();
    if (address == 0) return;
    // A nonzero address has already proved that the current row lies within items_.
    const SimpleGroupItem& item = items_[static_cast<std::size_t>(grdItems->currentRow())];
    OpenProperties(address, false, item.description, item.label);
}

void TfmGenericGroupManager::DeleteClick() {
    const int address = CurrentAddress();
    if (address == 0) return;
    // Kept now, because Refresh selects a row of its own.
    const int row = grdItems->currentRow();
    try {
        store_.Delete(address);
    } catch (const std::exception& e) {
        ShowError(e.what() + (" Database Error while updating " + std::string(store_.Kind().name) +
                              " in Object Table "));
    }
    // The row that takes the deleted one's place.
    Refresh(0);
    // Of five rows, deleting row 1 selects row 1 again, now the next item; deleting the last, row
    // 4, gives min(4, 3) = 3. After a failed deletion the same row stays selected.
    if (!items_.empty()) grdItems->setCurrentCell(std::min(row, static_cast<int>(items_.size()) - 1), 0);
}

// Both entries share one handler and differ only in the kind, whose address is kept in the
// handler. The kind objects must therefore live as long as the menu commands do.
void RegisterSimpleGroupForms(core::SubsystemRegistry& registry) {
    for (auto [entry, kind] : {std::pair{kCommandListMenuEntry, &CommandListKind()},
                               std::pair{kLogicalOutputsMenuEntry, &LogicalOutputKind()}}) {
        registry.AddMenuCommand(entry, [kind = kind] {
            ui::IMdiHost* host = ui::MdiHost();
            // Building the manager already reads the store, so a database error can come before
            // any window is shown.
            try {
                TfmGenericGroupManager manager(*kind, host ? host->Window() : nullptr);
                ui::Prompt().RunModal(manager);
            } catch (const std::exception& e) {
                ShowError(e.what());
            }
            // Runs once the manager has closed, and also after an error. Without a loaded project
            // there are no flags to set.
            if (core::ProjectDataExists()) {
                core::ProjectData().Modified = true;
                core::ProjectData().PrecompileRequired = true;
            }
        });
    }
}

}  // namespace qor::objects

/*
 * Two modal dialogs edit a loop's groups through TCorvelGroups: one writes a single group's name,
 * output type and stand-alone flag, the other shows two groups side by side and moves devices
 * between them. Each operation builds a short-lived TCorvelGroups from the stored cabinet, slot
 * and loop, so SetGroup or SetLoop must run before the dialog is shown. After a change the
 * assignment dialog reads its lists again instead of patching the widgets. New and Edit run the
 * first dialog nested, then refill both group combos whatever its result was.
 */
#include "loopdevices/forms/CorvelGroupForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "loopdevices/DeviceObjects.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "platform/db/Query.h"

namespace qor::loopdevices {

namespace {

// Each combo item carries two numbers that are not interchangeable: the index finds a group for
// editing or deleting, the unique index names it when devices are listed or moved.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kUniqueRole = Qt::UserRole + 1;

using detail::Button;

}  // namespace

// --- "New Corvel Group" ---

TfmCorvelGroup::TfmCorvelGroup(QWidget* parent)
    : QDialog(parent),
      placementFile(core::FormsIniPath()),
      edGroupName(new QLineEdit(this)),
      cbOutputType(new QComboBox(this)),
      lblGroupNumber(new QLabel(this)),
      chkStandAlone(new QCheckBox("Stand Alone", this)),
      btnOK(Button(this, "btnOK", tr("OK"))),
      btnCancel(Button(this, "btnCancel", tr("Cancel"))) {
    setObjectName("TfmCorvelGroup");
    setWindowTitle("New Corvel Group");
    edGroupName->setObjectName("edGroupName");
    core::HoldInCodePage(*edGroupName, 40);
    cbOutputType->setObjectName("cbOutputType");
    lblGroupNumber->setObjectName("lblGroupNumber");
    chkStandAlone->setObjectName("chkStandAlone");
    btnOK->setDefault(true);
    // An insert starts with an empty name, which changes no text and so sends no signal; the
    // button has to start disabled by hand.
    btnOK->setEnabled(false);

    auto* form = new QFormLayout;
    form->addRow("Group Name:", edGroupName);
    form->addRow("Output Device Type:", cbOutputType);
    form->addRow("Group Number:", lblGroupNumber);
    form->addRow(QString(), chkStandAlone);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // The name takes the safe characters as it is typed; OK waits for a name.
    connect(edGroupName, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is not sent by setText, so writing the filtered text back does not call this
        // handler again. It also means that a name loaded by SetGroup is shown unfiltered.
        const QString safe = QString::fromStdString(CorvelGroupNameFilter(text.toStdString()));
        if (safe != text) {
            // setText moves the caret to the end, which would disturb typing in the middle of a
            // name. A saved position beyond the end of the filtered text is ignored by Qt, and the
            // caret then stays at the end.
            const int caret = edGroupName->cursorPosition();
            edGroupName->setText(safe);
            edGroupName->setCursorPosition(caret);
        }
    });
    // textChanged, unlike textEdited, also follows setText, so OK becomes available when SetGroup
    // loads an existing name.
    connect(edGroupName, &QLineEdit::textChanged, this,
            [this](const QString& text) { btnOK->setEnabled(!text.isEmpty()); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Accept(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

    // The types must be in the combo before SetGroup looks one up by its number, hence the load in
    // the constructor. The number travels as item data and Accept reads it back from there.
    db::Query types(kGlobalDatabase,
                    "SELECT \"Output_index_no\", \"Output_name\" FROM \"BaseOutputType.DB\" ORDER BY "
                    "\"Output_index_no\"");
    types.Open();
    for (types.First(); !types.Eof(); types.Next())
        cbOutputType->addItem(QString::fromStdString(types.Fields(1).AsString()),
                              static_cast<int>(types.Fields(0).AsInteger()));
}

// Any mode other than "Edit" counts as an insert. The caller of an insert must check LimitReached
// before showing the dialog, because with no free index the group keeps a negative number.
void TfmCorvelGroup::SetGroup(const std::string& mode, int cabinet, int slot, int loop, int groupIndex) {
    insert_ = mode != "Edit";
    cabinet_ = cabinet;
    slot_ = slot;
    loop_ = loop;
    TCorvelGroups groups(cabinet, slot, loop);
    group_ = CorvelGroup{};
    if (insert_) {
        // The free index is for display: CreateGroup is not given it, and Accept replaces the
        // whole record with the one CreateGroup returns.
        group_.index = groups.FreeGroupIndex();
        limitReached_ = group_.index < 0;
    } else if (auto g = groups.Find(groupIndex)) {
        group_ = *g;
    } else {
        // A group that is not found is shown as an empty record under the requested index.
        group_.index = groupIndex;
    }
    // The name as loaded is kept because EditGroup takes both the new name and the one the user
    // started from.
    shownName_ = group_.name;
    edGroupName->setText(QString::fromStdString(group_.name));
    // findData gives -1 for an output type that is not in the table; the first entry is selected
    // then, and OK would write that one.
    const int type = cbOutputType->findData(group_.outputType);
    cbOutputType->setCurrentIndex(type >= 0 ? type : 0);
    chkStandAlone->setChecked(group_.standalone);
    lblGroupNumber->setText(QString::number(group_.index));
}

void TfmCorvelGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    core::RestoreFormPlacement(*this, placementFile);
    edGroupName->setFocus();
}

void TfmCorvelGroup::done(int result) {
    // Accepting, cancelling, Escape and the window's close button all end in done, so the
    // placement is saved here whichever way the dialog closes.
    core::SaveFormPlacement(*this, placementFile);
    QDialog::done(result);
}

// Writes the group and closes with OK. An ECorvelGroupError is shown and closes the dialog as
// Cancel, so the user does not return to the typed values; group_ then still holds what it held
// before.
void TfmCorvelGroup::Accept() {
    TCorvelGroups groups(cabinet_, slot_, loop_);
    const std::string name = edGroupName->text().toStdString();
    const int outputType = cbOutputType->currentData().toInt();
    const bool standalone = chkStandAlone->isChecked();
    try {
        if (insert_)
            group_ = groups.CreateGroup(name, outputType, standalone);
        else {
            groups.EditGroup(group_.index, name, shownName_, outputType, standalone);
            // Reading the group back lets the getters report what was stored; if it cannot be
            // found, the earlier record stays.
            group_ = groups.Find(group_.index).value_or(group_);
        }
    } catch (const ECorvelGroupError& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        done(static_cast<int>(ui::ModalResult::Cancel));
        return;
    }
    done(static_cast<int>(ui::ModalResult::OK));
}

// --- "Corvel Group Assignment" ---

TfmAssignGroup::TfmAssignGroup(QWidget* parent)
    : QDialog(parent),
      placementFile(core::FormsIniPath()),
      cbAssignGroup(new QComboBox(this)),
      lbAssign(new QListWidget(this)),
      cbDevicePool(new QComboBox(this)),
      lbPool(new QListWidget(this)),
      btnToPool(Button(this, "btnToPool", ">")),
      btnToAssign(Button(this, "btnToAssign", "<")),
      btnAllToPool(Button(this, "btnAllToPool", ">>")),
      btnAllToAssign(Button(this, "btnAllToAssign", "<<")),
      btnNew(Button(this, "btnNew", "New")),
      btnEdit(Button(this, "btnEdit", "Edit")),
      btnDelete(Button(this, "btnDelete", "Delete")),
      btnClose(Button(this, "btnClose", tr("Close"))) {
    setObjectName("TfmAssignGroup");
    cbAssignGroup->setObjectName("cbAssignGroup");
    cbDevicePool->setObjectName("cbDevicePool");
    lbAssign->setObjectName("lbAssign");
    lbPool->setObjectName("lbPool");
    // Sorting by text means a row number does not identify a device, so each item carries its
    // address as data.
    for (auto* list : {lbAssign, lbPool}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSortingEnabled(true);
    }

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Assignment Group", this), 0, 0);
    grid->addWidget(new QLabel("Device Pool", this), 0, 2);
    grid->addWidget(cbAssignGroup, 1, 0);
    grid->addWidget(cbDevicePool, 1, 2);
    grid->addWidget(lbAssign, 2, 0);
    auto* moves = new QVBoxLayout;
    for (auto* b : {btnToPool, btnToAssign, btnAllToPool, btnAllToAssign}) moves->addWidget(b);
    moves->addStretch();
    grid->addLayout(moves, 2, 1);
    grid->addWidget(lbPool, 2, 2);
    auto* buttons = new QHBoxLayout;
    for (auto* b : {btnNew, btnEdit, btnDelete}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // These handlers serve a choice made by the user or by SetLoop. FillGroupCombo blocks the
    // signal, so code that refills a combo must call Refresh itself.
    connect(cbAssignGroup, &QComboBox::currentIndexChanged, this, [this] {
        FillGroupDevices(cbAssignGroup, lbAssign);
        UpdateButtons();
    });
    connect(cbDevicePool, &QComboBox::currentIndexChanged, this, [this] {
        FillGroupDevices(cbDevicePool, lbPool);
        UpdateButtons();
    });
    connect(btnToPool, &QPushButton::clicked, this, [this] { MoveSelected(lbAssign, cbDevicePool); });
    connect(btnToAssign, &QPushButton::clicked, this, [this] { MoveSelected(lbPool, cbAssignGroup); });
    // Moves the whole group regardless of the selection, source first and target second.
    // UpdateButtons disables the button while both combos show the same group.
    connect(btnAllToPool, &QPushButton::clicked, this, [this] {
        TCorvelGroups(cabinet_, slot_, loop_).MoveAll(UniqueOf(cbAssignGroup), UniqueOf(cbDevicePool));
        Refresh();
    });
    connect(btnAllToAssign, &QPushButton::clicked, this, [this] {
        TCorvelGroups(cabinet_, slot_, loop_).MoveAll(UniqueOf(cbDevicePool), UniqueOf(cbAssignGroup));
        Refresh();
    });
    connect(btnNew, &QPushButton::clicked, this, [this] { NewGroup(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { EditGroup(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteGroup(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
}

// Starts the pool on the first group and the assignment side on the second. With a single group
// both sides show it, and the move buttons are disabled.
void TfmAssignGroup::SetLoop(int cabinet, int slot, int loop, int deviceAddress) {
    cabinet_ = cabinet;
    slot_ = slot;
    loop_ = loop;
    deviceAddress_ = deviceAddress;
    setWindowTitle("Corvel Group Assignment - Loop " + QString::number(loop));
    FillGroupCombo(cbAssignGroup);
    FillGroupCombo(cbDevicePool);
    cbDevicePool->setCurrentIndex(0);
    cbAssignGroup->setCurrentIndex(cbAssignGroup->count() >= 2 ? 1 : 0);
    // Needed even after the index changes above: setting a combo to the row it already has sends
    // no signal, which would leave its list unfilled.
    Refresh();
}

void TfmAssignGroup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    core::RestoreFormPlacement(*this, placementFile);
}

void TfmAssignGroup::done(int result) {
    core::SaveFormPlacement(*this, placementFile);
    QDialog::done(result);
}

// Refills the combo but keeps the row position, not the group, so the row may name another group
// afterwards. For example, with row 2 selected and two groups left, 2 is out of range and row 0 is
// taken; with no groups the result is -1.
void TfmAssignGroup::FillGroupCombo(QComboBox* combo) {
    const int keep = combo->currentIndex();
    QSignalBlocker block(combo);
    combo->clear();
    for (const auto& g : TCorvelGroups(cabinet_, slot_, loop_).Groups()) {
        combo->addItem(QString::fromStdString(g.name));
        combo->setItemData(combo->count() - 1, g.index, kIndexRole);
        combo->setItemData(combo->count() - 1, g.uniqueIndex, kUniqueRole);
    }
    combo->setCurrentIndex(keep >= 0 && keep < combo->count() ? keep : (combo->count() ? 0 : -1));
}

// The list is cleared before the check, so a combo without a selection leaves it empty. Creating
// an item with the list as parent already inserts it.
void TfmAssignGroup::FillGroupDevices(QComboBox* combo, QListWidget* list) {
    list->clear();
    if (combo->currentIndex() < 0) return;
    for (const auto& [address, text] : TCorvelGroups(cabinet_, slot_, loop_).GroupDevices(UniqueOf(combo))) {
        auto* item = new QListWidgetItem(QString::fromStdString(text), list);
        item->setData(Qt::UserRole, address);
    }
}

void TfmAssignGroup::Refresh() {
    FillGroupDevices(cbAssignGroup, lbAssign);
    FillGroupDevices(cbDevicePool, lbPool);
    UpdateButtons();
}

// Default groups can be neither edited nor deleted. Comparing row numbers is enough to tell the
// two groups apart, because both combos are filled from the same group list in the same order.
void TfmAssignGroup::UpdateButtons() {
    const bool editable = cbAssignGroup->currentIndex() >= 0 && !IsDefaultCorvelGroup(IndexOf(cbAssignGroup));
    btnEdit->setEnabled(editable);
    btnDelete->setEnabled(editable);
    const bool differ = cbAssignGroup->currentIndex() >= 0 && cbDevicePool->currentIndex() >= 0 &&
                        cbAssignGroup->currentIndex() != cbDevicePool->currentIndex();
    for (auto* b : {btnToPool, btnToAssign, btnAllToPool, btnAllToAssign}) b->setEnabled(differ);
}

// Without a current item the data is invalid and both functions return 0, which looks like a real
// number; check currentIndex first where that can happen.
int TfmAssignGroup::UniqueOf(QComboBox* combo) const { return combo->currentData(kUniqueRole).toInt(); }
int TfmAssignGroup::IndexOf(QComboBox* combo) const { return combo->currentData(kIndexRole).toInt(); }

void TfmAssignGroup::MoveSelected(QListWidget* from, QComboBox* to) {
    std::vector<int> addresses;
    // The addresses are copied out before Refresh clears the list and deletes its items.
    for (auto* item : from->selectedItems()) addresses.push_back(item->data(Qt::UserRole).toInt());
    TCorvelGroups(cabinet_, slot_, loop_).Assign(addresses, UniqueOf(to));
    Refresh();
}

void TfmAssignGroup::NewGroup() {
    TfmCorvelGroup dialog(this);
    dialog.placementFile = placementFile;
    dialog.SetGroup("Insert", cabinet_, slot_, loop_, 0);
    // The limit is checked after SetGroup, which looks for the free index, and before the dialog
    // appears.
    if (dialog.LimitReached()) {
        ui::Prompt().MessageDlg(kGroupLimitMessage, ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    ui::Prompt().RunModal(dialog);
    // The combos stay on their earlier rows and do not jump to the new group.
    FillGroupCombo(cbAssignGroup);
    FillGroupCombo(cbDevicePool);
    Refresh();
}

void TfmAssignGroup::EditGroup() {
    TfmCorvelGroup dialog(this);
    dialog.placementFile = placementFile;
    // The group edited is the one on the assignment side, never the one in the pool combo.
    dialog.SetGroup("Edit", cabinet_, slot_, loop_, IndexOf(cbAssignGroup));
    ui::Prompt().RunModal(dialog);
    FillGroupCombo(cbAssignGroup);
    FillGroupCombo(cbDevicePool);
    Refresh();
}

void TfmAssignGroup::DeleteGroup() {
    // Index and name are taken before the question, so the group deleted is the one named in it.
    // Any answer but Yes leaves everything unchanged.
    const int index = IndexOf(cbAssignGroup);
    const std::string name = cbAssignGroup->currentText().toStdString();
    if (ui::Prompt().MessageDlg("Delete " + name + " Group!", ui::MsgKind::Warning, ui::MsgButton::YesNo) !=
        ui::ModalResult::Yes)
        return;
    TCorvelGroups(cabinet_, slot_, loop_).DeleteGroup(index);
    FillGroupCombo(cbAssignGroup);
    FillGroupCombo(cbDevicePool);
    Refresh();
}

}  // namespace qor::loopdevices

// The display module's window.
#include "cabinet/forms/DisplayForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/ModuleDialogs.h"
#include "core/DamagedTableText.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"

namespace qor::cabinet {

namespace {
using detail::kLabelLength;
using detail::Q;
}  // namespace

// Shows a module's switch labels, switch types and LED labels in one grid and writes them back
// together on OK. The constructor loads the module, copies its switch types into types_ and has
// Fill build the cells; from then on the labels live in the cells and the types in types_. Label
// edits pass through CellEdited, type choices through SwitchTypeMenu and PopupChoice, and the
// module's Save is called from OkClicked alone. filling_ marks the window's own cell writes, so
// that the itemChanged handler ignores them.
void OpenDisplayModule(const core::SubsystemRegistry::ModuleOpening& o) {
    RunModuleDialog<TfmDisplay>(o.cabinet, o.slot);
}

TfmDisplay::TfmDisplay(int cabinet, int slot, QWidget* parent)
    : QDialog(parent), module_(std::make_unique<DisplayModule>(cabinet, slot)) {
    const auto& m = module_->Loaded();
    setWindowTitle(Q(RailModuleCaption(m.module.type, m.module.label)));
    gdDisplay = new QTableWidget(this);
    gdDisplay->setColumnCount(4);
    gdDisplay->setHorizontalHeaderLabels({"", "Switch Label", "Switch Type", "LED Label"});
    gdDisplay->verticalHeader()->hide();
    // Typing stops at the label's length and keeps to the project's code page, with the message once the
    // key is handled; what was typed before the refused key stays in the cell.
    // The labels, the user's own, leave the columns as wide as the window opened them.
    for (int column : {kLabelColumn, kLedColumn}) {
        core::HoldCellsInCodePage(*gdDisplay, column, kLabelLength);
        core::KeepUsersTexts(*gdDisplay, column);
    }
    btnOK = new QPushButton("OK", this);
    btnCancel = new QPushButton("Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gdDisplay);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(gdDisplay, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column != kTypeColumn) return;
        if (QMenu* menu = SwitchTypeMenu(row + 1))
            menu->popup(gdDisplay->viewport()->mapToGlobal(
                gdDisplay->visualItemRect(gdDisplay->item(row, column)).topRight()));
    });
    connect(gdDisplay, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { CellEdited(item); });
    // Fill reads types_, so the copy has to come first. The type menu changes only this copy, so
    // Cancel has nothing to undo.
    types_ = m.switchTypes;
    Fill();
    // Every column wide enough for what it can hold: a label of its full length and the longest switch
    // type, and the window as wide as its columns.
    const QFontMetrics fm = gdDisplay->fontMetrics();
    // Sized from the row numbers already in the cells, so this must come after Fill.
    gdDisplay->resizeColumnToContents(0);
    for (int column : {kLabelColumn, kLedColumn})
        gdDisplay->setColumnWidth(column, fm.horizontalAdvance(QString(20, 'W')) + 12);
    int typeWidth = fm.horizontalAdvance(gdDisplay->horizontalHeaderItem(kTypeColumn)->text());
    for (const char* name : {"Toggle", "Interlock", "Momentary"})
        typeWidth = std::max(typeWidth, fm.horizontalAdvance(QString(name)));
    gdDisplay->setColumnWidth(kTypeColumn, typeWidth + 24);
    core::WidenToColumns(*gdDisplay);
}

TfmDisplay::~TfmDisplay() = default;

// Makes as many rows as the longer of the two lists: with 8 switches and 4 LEDs there are 8 rows,
// and the last 4 have an empty, read-only LED cell. types_ must hold an entry for each switch, as
// it is indexed directly; a label missing from the module's lists shows as empty.
void TfmDisplay::Fill() {
    filling_ = true;
    const auto& m = module_->Loaded();
    const int rows = std::max(m.layout.switches, m.layout.leds);
    gdDisplay->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        auto cell = [&](int column, const std::string& text, bool editable) {
            auto* item = new QTableWidgetItem(Q(text));
            // This second copy of the text is what CellEdited puts back when an edit is refused.
            item->setData(Qt::UserRole, Q(text));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editable) flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            gdDisplay->setItem(r, column, item);
        };
        const auto i = static_cast<std::size_t>(r);
        cell(0, std::to_string(r + 1), false);
        const bool hasSwitch = r < m.layout.switches, hasLed = r < m.layout.leds;
        cell(kLabelColumn, hasSwitch && i < m.switchLabels.size() ? m.switchLabels[i] : "", hasSwitch);
        cell(kTypeColumn, hasSwitch ? SwitchTypeName(types_[i]) : "", false);
        cell(kLedColumn, hasLed && i < m.ledLabels.size() ? m.ledLabels[i] : "", hasLed);
    }
    filling_ = false;
}

// Settles a finished label edit. An accepted text, perhaps altered by the label filter, replaces
// the copy in the cell's data, and the cell is then rewritten from that copy, so the same setText
// serves accepted and refused edits.
void TfmDisplay::CellEdited(QTableWidgetItem* item) {
    if (filling_ || (item->column() != kLabelColumn && item->column() != kLedColumn)) return;
    // setData and setText raise itemChanged themselves; without the flag this handler would be
    // entered again from its own writes.
    filling_ = true;
    // A refused text leaves the label as it was; the cell keeps what it last held in its data.
    const auto label = AcceptRailLabel(item->text(), kLabelLength, *this);
    if (label) item->setData(Qt::UserRole, Q(*label));
    item->setText(item->data(Qt::UserRole).toString());
    filling_ = false;
}

// Rows count from 1 here, so a click on grid row 2 asks for row 3. The window owns the menu, and
// the next call for a valid row deletes it, so a returned pointer must not be kept.
QMenu* TfmDisplay::SwitchTypeMenu(int row) {
    if (row < 1 || row > module_->Loaded().layout.switches) return nullptr;
    delete menu_;
    menu_ = new QMenu(this);
    for (const char* name : {"Toggle", "Interlock", "Momentary"})
        menu_->addAction(name, this, [this, row, n = std::string(name)] { PopupChoice(row, n); });
    return menu_;
}

// Changes types_ and the cells, not the module. ChooseSwitchType gets the whole list and the
// grouped-in-threes flag, so one choice may alter other rows too, and each type cell is rewritten
// afterwards.
void TfmDisplay::PopupChoice(int row, const std::string& name) {
    if (row < 1 || row > static_cast<int>(types_.size())) return;
    ChooseSwitchType(types_, row - 1, SwitchTypeCode(name), module_->Loaded().layout.groupedInThrees);
    filling_ = true;
    for (std::size_t i = 0; i < types_.size(); ++i)
        gdDisplay->item(static_cast<int>(i), kTypeColumn)->setText(Q(SwitchTypeName(types_[i])));
    filling_ = false;
}

// Gathers the labels in row order, each list cut at its own layout count: with 8 switches and 4
// LEDs, rows 0 to 3 give both labels and rows 4 to 7 only a switch label.
void TfmDisplay::OkClicked() {
    std::vector<std::string> switches, leds;
    const auto& layout = module_->Loaded().layout;
    for (int r = 0; r < gdDisplay->rowCount(); ++r) {
        if (r < layout.switches) switches.push_back(gdDisplay->item(r, kLabelColumn)->text().toStdString());
        if (r < layout.leds) leds.push_back(gdDisplay->item(r, kLedColumn)->text().toStdString());
    }
    try {
        module_->Save(types_, switches, leds);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(core::ErrorText(e, "Configure > Cabinet > display module OK"),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    accept();
}

}  // namespace qor::cabinet

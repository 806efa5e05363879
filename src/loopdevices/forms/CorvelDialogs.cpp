/*
 * Runs two modal dialogs that work on the devices of one loop. Both follow one pattern: a logic
 * object holds the rows, the grid shows a copy of them, and a user's action goes to the logic
 * object first and is then drawn back into the grid. In the bulk-add dialog a click opens a list,
 * the choice or the typed quantity is stored in the row, and the address count decides whether OK
 * is enabled; OK asks the logic object to create the devices. In the interlock dialog the list on
 * the left picks an interlock, and a click on a mark flips the feedback device in that row.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/forms/FormPlacement.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/forms/CorvelEditorForm.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"

namespace qor::loopdevices {

namespace {

using detail::Q;

using detail::Button;

}  // namespace

// --- "Add Detectors to Loop" / "Add Modules To Loop" ---

TAddDevicesForm::TAddDevicesForm(TCorvelEditor& editor, int loop, int kind, bool personalityColumn,
                                 bool market12or13, QWidget* parent)
    : QDialog(parent),
      grid(new core::TQorColorStringGrid(this)),
      seQuantity(new core::TQorSpinEdit(this)),
      lblTitle(new QLabel(this)),
      pnlRemaining(new QLabel(this)),
      btnOK(Button(this, "btnOK", "OK")),
      btnCancel(Button(this, "btnCancel", "Cancel")),
      btnClearRow(Button(this, "btnClearRow", "Clear Row")),
      editor_(editor),
      detectors_(kind == kDetectorKind) {
    setObjectName(detectors_ ? "TAddSensors" : "TAddModules");
    setWindowTitle(detectors_ ? "Add Detectors to Loop" : "Add Modules To Loop");
    // Just one of the two logic objects exists, so every later access has to branch on detectors_
    // first; the other pointer is null.
    if (detectors_)
        sensors_ = std::make_unique<TAddSensors>(editor, loop, personalityColumn);
    else
        modules_ = std::make_unique<TAddModules>(editor, loop, market12or13);
    // The range and start value are set before textChanged is connected below, so they do not
    // reach QuantityChanged.
    seQuantity->SetMinValue(1);
    seQuantity->SetMaxValue(38);
    seQuantity->SetValue(1);
    lblTitle->setText(QString("Loop %1 %2").arg(loop).arg(detectors_ ? "Detectors" : "Modules"));
    lblTitle->setStyleSheet(loop == 1 ? "color: red; font-weight: bold" : "color: maroon; font-weight: bold");

    // Heading and least width in pixels of each column. The order is fixed: ShowRow, CellClick and
    // QuantityColumn address these columns by number.
    std::vector<std::pair<std::string, int>> cols;
    if (detectors_) {
        cols = {{"", 30}, {"Detector Type", 219}, {"Model", 64}, {"Base", 129}};
        // Takes column 4 and moves the quantity to column 5; QuantityColumn has to agree with
        // this.
        if (personalityColumn) cols.push_back({"Personality Code", 264});
        cols.push_back({"   Quantity", 52});
    } else {
        // The last column has no heading; ShowRow puts "x2" there for a dual module.
        cols = {{"", 30},
                {"Device Type", 219},
                {"Model", 90},
                {"Personality Code", 200},
                {"         Quantity", 70},
                {"", 30}};
    }
    grid->setColumnCount(static_cast<int>(cols.size()));
    // Row 0 carries the headings, so grid row r shows row r - 1 of the logic object. Each call
    // between the two converts the number.
    grid->setRowCount(kBulkRows + 1);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);
    // Each heading whole, in whatever font the desktop gives the grid.
    const QFontMetrics headings = grid->fontMetrics();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        grid->SetCell(static_cast<int>(c), 0, cols[c].first);
        // The wider of the listed width and the measured heading wins: a quantity heading of 60
        // pixels gives 72 instead of the listed 52.
        grid->setColumnWidth(static_cast<int>(c),
                             std::max(cols[c].second, headings.horizontalAdvance(Q(cols[c].first)) + 12));
    }
    for (int r = 1; r <= kBulkRows; ++r) grid->SetCell(0, r, std::to_string(r));
    // The dialog opens wide enough for the quantity and the dual-module column.
    core::WidenToColumns(*grid);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    connect(grid, &core::TQorColorStringGrid::cellClick, this,
            [this](int row, int col) { CellClick(row, col); });
    // Takes up what the user typed in the quantity cell. ShowRow blocks the grid's signals while
    // it writes, so its own values do not come back here as typing. The signal gives row then
    // column, while Cell takes column then row.
    connect(grid, &QTableWidget::cellChanged, this, [this](int row, int col) {
        if (col == QuantityColumn() && row >= 1 && !signalsBlocked()) TypeQuantity(row, grid->Cell(col, row));
    });
    // The quantity asked for belongs to the type just chosen as much as to the next one.
    connect(seQuantity, &QLineEdit::textChanged, this, [this] { QuantityChanged(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { Create(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btnClearRow, &QPushButton::clicked, this, [this] {
        const int row = grid->currentRow();
        // With no current cell the row is -1, and row 0 is the headings; neither has a row to
        // clear.
        if (row < 1) return;
        detectors_ ? sensors_->ClearRow(row - 1) : modules_->ClearRow(row - 1);
        ShowRow(row);
        Recount(true);
    });

    // The labels made without a parent become children of the dialog when their row layouts are
    // added to the main layout, which belongs to it, so the dialog deletes them.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(Q("Cabinet: " + editor.CabinetLabel())));
    top->addWidget(new QLabel(QString("Cabinet Number: %1").arg(editor.Cabinet())));
    top->addWidget(new QLabel(QString("Slot: %1").arg(editor.Slot())));
    top->addWidget(new QLabel(Q(editor.DovType() + ": " + editor.DovLabel())));
    auto* mid = new QHBoxLayout;
    mid->addWidget(lblTitle);
    mid->addStretch();
    mid->addWidget(new QLabel(detectors_ ? "Remaining Device Addresses:" : "Remaining Devices Addresses:"));
    mid->addWidget(pnlRemaining);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("Quantity"));
    bottom->addWidget(seQuantity);
    bottom->addStretch();
    for (QPushButton* b : {btnOK, btnCancel, btnClearRow}) bottom->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(mid);
    layout->addWidget(grid, 1);
    layout->addLayout(bottom);
    // Shows the free addresses and sets the OK button before anything is chosen, without notices.
    Recount(false);
}

// Detector columns are number, type, model, base, an optional personality, then quantity, which
// gives 5 or 4. Module columns always have the personality, so their quantity stays at 4.
int TAddDevicesForm::QuantityColumn() const {
    if (!detectors_) return 4;
    return sensors_->PersonalityColumn() ? 5 : 4;
}

// Copies one row of the logic object into the grid; row is the grid's number and must be 1 or
// more. Signals are blocked because a written quantity would otherwise be handled as a typed one.
void TAddDevicesForm::ShowRow(int row) {
    const bool was = grid->blockSignals(true);
    if (detectors_) {
        const BulkDetectorRow& r = sensors_->Row(row - 1);
        grid->SetCell(1, row, r.detectorType);
        grid->SetCell(2, row, r.model);
        grid->SetCell(3, row, r.base);
        if (sensors_->PersonalityColumn()) grid->SetCell(4, row, r.personality);
        grid->SetCell(QuantityColumn(), row, r.quantity);
    } else {
        const BulkModuleRow& r = modules_->Row(row - 1);
        grid->SetCell(1, row, r.deviceType);
        grid->SetCell(2, row, r.model);
        grid->SetCell(3, row, r.personality);
        grid->SetCell(4, row, r.quantity);
        grid->SetCell(5, row, r.dual ? "x2" : "");
    }
    // Puts back the earlier state rather than plain false, so a caller that had already blocked
    // the signals keeps them blocked.
    grid->blockSignals(was);
}

// Recounts all rows, shows what is left and disables OK while the count is over. With report false
// it updates the display silently, as for the first display and after a choice from a list.
void TAddDevicesForm::Recount(bool report) {
    const BulkCount c = detectors_ ? sensors_->Count() : modules_->Count();
    pnlRemaining->setText(QString::number(c.remaining));
    btnOK->setEnabled(!c.Over());
    if (!report) return;
    // Counted as the quantity is typed: told beside the field, which keeps the keyboard, since a box would
    // take the digits typed after it (the notice sounds the beep).
    if (!c.invalidRows.empty()) ui::Prompt().Notice(kInvalidQuantityMessage, ui::MsgKind::Error);
    // The message gets the excess over 125: 130 used addresses are reported as 5.
    if (c.Over()) ui::Prompt().Notice(QuantityExceedsMessage(c.used - 125), ui::MsgKind::Error);
}

void TAddDevicesForm::TypeQuantity(int row, const std::string& text) {
    detectors_ ? sensors_->SetQuantity(row - 1, text) : modules_->SetQuantity(row - 1, text);
    Recount(true);
}

// The quantity field also acts on the row last chosen from a list, provided that row already names
// a device: a model for detectors, a device type for modules. A detector row with just a base
// chosen is left alone.
void TAddDevicesForm::QuantityChanged() {
    if (chosenRow_ < 1) return;
    const bool typed = detectors_ ? !sensors_->Row(chosenRow_ - 1).model.empty()
                                  : !modules_->Row(chosenRow_ - 1).deviceType.empty();
    if (!typed) return;
    TypeQuantity(chosenRow_, std::to_string(seQuantity->Value()));
    // Unlike an edit in the cell itself, this quantity came from outside the grid, so the row has
    // to be redrawn to show it.
    ShowRow(chosenRow_);
}

// Stores a choice together with the quantity now in the field. The row is remembered so that a
// later change of that field still reaches it through QuantityChanged.
void TAddDevicesForm::Choose(int row, int col, const std::string& caption) {
    chosenRow_ = row;
    const int quantity = seQuantity->Value();
    detectors_ ? sensors_->Choose(row - 1, col, caption, quantity)
               : modules_->Choose(row - 1, col, caption, quantity);
    ShowRow(row);
    // A quantity placed by a choice counts at once.
    Recount(false);
}

// Collects the texts the clicked cell may take; an empty collection means no list opens. Later
// columns depend on earlier ones: a module needs its type before a model and its model before a
// personality. A detector's base may be chosen before its model, but once the model is there
// BaseChoosable has to agree.
void TAddDevicesForm::CellClick(int row, int col) {
    if (row < 1) return;
    std::vector<std::string> captions;
    if (detectors_) {
        const BulkDetectorRow& r = sensors_->Row(row - 1);
        if (col == 1 || col == 2)
            for (const auto& [model, description] : sensors_->Models())
                captions.push_back(col == 1 ? description : model);
        else if (col == 3 && !r.model.empty() && TAddSensors::BaseChoosable(r.model))
            captions = sensors_->Bases();
        else if (col == 3 && r.model.empty())
            captions = sensors_->Bases();
        else if (col == 4 && sensors_->PersonalityColumn() && !r.model.empty())
            captions = sensors_->Personalities(r.model);
    } else {
        const BulkModuleRow& r = modules_->Row(row - 1);
        // For module types this flat collection just tells whether there is anything to offer; the
        // menu below is built again with a submenu per class.
        if (col == 1)
            for (const auto& [cls, types] : modules_->DeviceTypes())
                captions.insert(captions.end(), types.begin(), types.end());
        else if (col == 2 && !r.deviceType.empty())
            captions = modules_->Models(r.deviceType);
        else if (col == 3 && !r.model.empty())
            captions = modules_->Personalities(r.deviceType, r.model);
    }
    // A quantity has no list: one click opens the cell for typing.
    if (col == QuantityColumn()) {
        grid->editItem(grid->item(row, col));
        return;
    }
    if (captions.empty()) return;
    // popup returns at once, so the menu has to outlive this method; it is deleted when the next
    // one is needed.
    delete choiceMenu;
    choiceMenu = new QMenu(this);
    choiceMenu->setObjectName("choiceMenu");
    if (!detectors_ && col == 1) {
        // Device types under their class.
        for (const auto& [cls, types] : modules_->DeviceTypes()) {
            // The captions are captured by value, since the loop variables are gone by the time an
            // entry is chosen.
            QMenu* sub = choiceMenu->addMenu(Q(cls));
            for (const auto& t : types)
                connect(sub->addAction(Q(t)), &QAction::triggered, this,
                        [this, row, col, t] { Choose(row, col, t); });
        }
    } else {
        for (const auto& c : captions)
            connect(choiceMenu->addAction(Q(c)), &QAction::triggered, this,
                    [this, row, col, c] { Choose(row, col, c); });
    }
    choiceMenu->popup(QCursor::pos());
}

// Closes the dialog when the logic object reports success. Otherwise it stays open and moves to
// the half-filled row, if there is one: index 0 is grid row 1, and a negative index means none.
void TAddDevicesForm::Create() {
    const bool ok = detectors_ ? sensors_->Create() : modules_->Create();
    if (ok) {
        done(QDialog::Accepted);
        return;
    }
    const int half = detectors_ ? sensors_->HalfFilledRow() : modules_->HalfFilledRow();
    if (half >= 0) grid->setCurrentCell(half + 1, 1);
}

// --- "Assign Interlockfeedback Devices to Interlock Devices" ---

TfmAssignInterlocks::TfmAssignInterlocks(int cabinet, int slot, int loop, QWidget* parent)
    : QDialog(parent),
      lbInterlocks(new QListWidget(this)),
      lblSelected(new QLabel(this)),
      grid(new core::TQorColorStringGrid(this)),
      btnCheckAll(new QToolButton(this)),
      btnUncheckAll(new QToolButton(this)),
      btnClose(Button(this, "btnClose", "&Close")),
      logic_(cabinet, slot, loop) {
    setObjectName("TfmAssignInterlocks");
    setWindowTitle("Assign Interlockfeedback Devices to Interlock Devices");
    setMinimumSize(555, 262);
    btnCheckAll->setText("Check all");
    btnUncheckAll->setText("Uncheck all");
    grid->setColumnCount(4);
    grid->SetFixedRows(1);
    grid->SetFixedCols(1);
    grid->SetCheckBoxColumns("1");
    // The grid draws column 1 as boxes but may not flip them itself. ToggleRow changes the
    // assignment and Fill redraws the mark from it.
    grid->OnIsCheckable = [](int, int, bool& checkable) { checkable = false; };
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->OnGetCellColor = [this](int row, int col, core::CellState state, QColor&, QFont&,
                                  QColor& fontColor) {
        const auto& f = logic_.Feedbacks();
        // row - 1 indexes the feedback list, so headings and rows past its end must leave before
        // the access. The remaining cells of column 3 turn green when OtherInterlock() holds,
        // black when not.
        if (state.fixed || col != 3 || row < 1 || row > static_cast<int>(f.size())) return;
        fontColor =
            f[static_cast<std::size_t>(row - 1)].OtherInterlock() ? QColor(Qt::darkGreen) : QColor(Qt::black);
    };
    connect(grid, &core::TQorColorStringGrid::cellClick, this, [this](int row, int col) {
        if (col == 1) ToggleRow(row);
    });
    connect(lbInterlocks, &QListWidget::currentRowChanged, this,
            [this](int index) { SelectInterlock(index); });
    connect(btnCheckAll, &QToolButton::clicked, this, [this] {
        logic_.SetAll(true);
        Fill();
    });
    connect(btnUncheckAll, &QToolButton::clicked, this, [this] {
        logic_.SetAll(false);
        Fill();
    });
    // Marks are handed to logic_ as they are clicked, so closing has nothing left to pass on.
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Interlock Devices"));
    left->addWidget(lbInterlocks);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Selected InterLock Feedback Devices"));
    right->addWidget(lblSelected);
    right->addWidget(grid);
    auto* marks = new QHBoxLayout;
    marks->addWidget(btnCheckAll);
    marks->addWidget(btnUncheckAll);
    marks->addStretch();
    marks->addWidget(btnClose);
    right->addLayout(marks);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    // Items are added in the order of Interlocks(), which lets SelectInterlock use the list's row
    // as an index.
    for (const auto& i : logic_.Interlocks()) lbInterlocks->addItem(Q(TInterlockAssignment::ItemText(i)));
    // Filled once before any selection, so the headings are there even when the list of interlocks
    // is empty. Selecting row 0 then fills the grid again through SelectInterlock.
    Fill();
    if (lbInterlocks->count() > 0) lbInterlocks->setCurrentRow(0);
    core::ApplyGridTitleColors(*this);
}

void TfmAssignInterlocks::Fill() {
    const auto& f = logic_.Feedbacks();
    grid->setRowCount(static_cast<int>(f.size()) + 1);
    grid->SetCell(1, 0, "Assign");
    grid->SetCell(2, 0, "Address");
    grid->SetCell(3, 0, "InterLock Feedback");
    for (std::size_t i = 0; i < f.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        grid->SetCell(1, row, f[i].assigned ? "X" : "");
        grid->SetCell(2, row, std::to_string(f[i].address));
        grid->SetCell(3, row, f[i].label);
    }
    // Without rows or a selected interlock there is nothing to assign to, so the grid is disabled;
    // ToggleRow checks this state too.
    grid->setEnabled(logic_.HasRows() && logic_.Selected() != 0);
}

void TfmAssignInterlocks::SelectInterlock(int index) {
    const auto& list = logic_.Interlocks();
    // The list reports -1 when it has no current row.
    if (index < 0 || index >= static_cast<int>(list.size())) return;
    logic_.Select(list[static_cast<std::size_t>(index)].address);
    lblSelected->setText(Q(list[static_cast<std::size_t>(index)].label));
    Fill();
}

// Flips one assignment by the device's address, then redraws every row from logic_, so the marks
// show what it holds after the change.
void TfmAssignInterlocks::ToggleRow(int row) {
    const auto& f = logic_.Feedbacks();
    if (row < 1 || row > static_cast<int>(f.size()) || !grid->isEnabled()) return;
    const FeedbackLine& line = f[static_cast<std::size_t>(row - 1)];
    logic_.SetAssigned(line.address, !line.assigned);
    Fill();
}

}  // namespace qor::loopdevices

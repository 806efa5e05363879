// The mass assignment window.
#include "resources/forms/AssignmentsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/controls/BandedReportPrinter.h"
#include "core/forms/GridKeyGuard.h"
#include "resources/AllocationReports.h"
#include "resources/forms/OverAllocationsForm.h"

namespace qor::resources {

namespace {
// Shows the mass assignment grid with one spin box laid over the cell being edited, and applies
// the result to the companies marked in the tree. The logic object holds the values and the grid
// only displays them: each change in the spin box is written to both, and bulk changes redraw the
// grid from the logic. Columns 0 and 1 are fixed, so editing starts at column 2. Limits are
// checked when Enter or Tab leaves a cell, not while typing. Apply runs the logic with hooks that
// drive the progress bar and open the correction dialogs.
constexpr int kFirstQuantity = 2;
const QColor kSilver(0xC0, 0xC0, 0xC0);
}  // namespace

TfrmAssignments::TfrmAssignments(TdmULOTables& tables, ICompanyTreeMarks& tree, QWidget* parent)
    : TUloDialog(parent), tables_(tables), tree_(tree), logic_(tables) {
    setObjectName("TfrmAssignments");
    setWindowTitle("Mass Assign by Client(s) Allocations by Device Type");
    resize(1000, 520);
    auto* layout = new QVBoxLayout(this);
    StrGrdAssignments = new core::TQorColorStringGrid(this);
    StrGrdAssignments->setObjectName("StrGrdAssignments");
    StrGrdAssignments->setColumnCount(kAssignColumns);
    StrGrdAssignments->SetFixedCols(2);
    StrGrdAssignments->SetFixedRows(1);
    StrGrdAssignments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StrGrdAssignments->horizontalHeader()->setVisible(false);
    StrGrdAssignments->verticalHeader()->setVisible(false);
    layout->addWidget(StrGrdAssignments, 1);
    // A child of the viewport, not of the grid, so the rectangle from visualRect can be used
    // directly as its position.
    SpinEd = new QSpinBox(StrGrdAssignments->viewport());
    SpinEd->setObjectName("SpinEd");
    // Wide enough to type past a cell's maximum, which Enter then reports and corrects.
    SpinEd->setRange(0, 999999);
    SpinEd->setSingleStep(1);
    SpinEd->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    SpinEd->setVisible(false);
    auto* bottom = new QHBoxLayout;
    CB_Percentage = new QCheckBox("Calculate Settings As Percentages", this);
    CB_Percentage->setObjectName("CB_Percentage");
    CB_Percentage->setToolTip("Click to allocate by percentages.");
    PB_Applied = new QProgressBar(this);
    PB_Applied->setObjectName("PB_Applied");
    PB_Applied->setTextVisible(false);
    PB_Applied->setVisible(false);
    L_PBpos = new QLabel(this);
    L_PBpos->setObjectName("L_PBpos");
    BtBtn_Print = new QPushButton("&Print Preview", this);
    BtBtn_Print->setObjectName("BtBtn_Print");
    BtBtn_Print->setToolTip("Click to printout your defined allocation settings.");
    BB_OK = new QPushButton("&Apply", this);
    BB_OK->setObjectName("BB_OK");
    BB_OK->setToolTip("Click to apply you defined allocation settings.");
    BB_Cancel = new QPushButton("&Cancel", this);
    BB_Cancel->setObjectName("BB_Cancel");
    BB_Cancel->setToolTip("Click to return to main screen.");
    bottom->addWidget(CB_Percentage);
    bottom->addWidget(PB_Applied, 1);
    bottom->addWidget(L_PBpos, 1);
    bottom->addWidget(BtBtn_Print);
    bottom->addWidget(BB_OK);
    bottom->addWidget(BB_Cancel);
    layout->addLayout(bottom);

    // An unused cell gets the same silver for background and text, which hides its content. The
    // header row and the columns up to the first quantity are never silvered.
    StrGrdAssignments->OnGetCellColor = [this](int row, int col, core::CellState, QColor& brush, QFont&,
                                               QColor& fontColor) {
        fontColor = palette().color(QPalette::WindowText);
        if (row >= 1 && col > kFirstQuantity && !logic_.CellUsed(col, row)) brush = fontColor = kSilver;
    };
    connect(StrGrdAssignments, &QTableWidget::currentCellChanged, this,
            [this](int row, int col, int, int) { StrGrdAssignmentsSelectCell(col, row); });
    connect(SpinEd, qOverload<int>(&QSpinBox::valueChanged), this, &TfrmAssignments::SpinEdChange);
    connect(CB_Percentage, &QCheckBox::clicked, this, &TfrmAssignments::CB_PercentageClick);
    connect(BtBtn_Print, &QPushButton::clicked, this, &TfrmAssignments::BtBtn_PrintClick);
    connect(BB_OK, &QPushButton::clicked, this, &TfrmAssignments::BB_OKClick);
    connect(BB_Cancel, &QPushButton::clicked, this, &TfrmAssignments::BB_CancelClick);
    SpinEd->installEventFilter(this);
    StrGrdAssignments->installEventFilter(this);
    // What is typed on the grid is the window's own: a refusal of all but digits.
    core::TypedByTheWindow(*StrGrdAssignments, {});
    RestorePlacement();
    // Runs last, since it fills the grid and places the editor, which need the widgets and
    // connections made above.
    FormShow();
}

void TfrmAssignments::FillGrid() {
    filling_ = true;
    StrGrdAssignments->setRowCount(logic_.RowCount());
    const auto& widths = TAssignmentsLogic::ColumnWidths();
    for (int c = 0; c < kAssignColumns; ++c) {
        StrGrdAssignments->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
        for (int r = 0; r < logic_.RowCount(); ++r) StrGrdAssignments->SetCell(c, r, logic_.Cell(c, r));
    }
    filling_ = false;
}

void TfrmAssignments::FormShow() {
    logic_.FormShow();
    FillGrid();
    if (logic_.RowCount() > 1) {
        StrGrdAssignments->setCurrentCell(1, kFirstQuantity);
        // Called directly because currentCellChanged is not emitted when this cell is already the
        // current one, and the editor must be placed either way.
        StrGrdAssignmentsSelectCell(kFirstQuantity, 1);
        SpinEd->setFocus();
        SpinEd->selectAll();
    }
}

void TfrmAssignments::PlaceEditor() {
    if (editRow_ < 1 || !logic_.CellUsed(editCol_, editRow_)) {
        SpinEd->setVisible(false);
        return;
    }
    const QRect cell = StrGrdAssignments->visualRect(StrGrdAssignments->model()->index(editRow_, editCol_));
    SpinEd->setGeometry(cell.x(), cell.y(), cell.width() + 4, cell.height() + 4);
    // Loading the cell's value fires valueChanged; the flag makes SpinEdChange ignore it, so
    // merely selecting a cell never rewrites its text. strtol reads leading digits only: "40%"
    // gives 40 and an empty text 0.
    filling_ = true;
    SpinEd->setValue(static_cast<int>(std::strtol(logic_.Cell(editCol_, editRow_).c_str(), nullptr, 10)));
    filling_ = false;
    SpinEd->setVisible(true);
}

void TfrmAssignments::StrGrdAssignmentsSelectCell(int col, int row) {
    // The header row and fixed columns are ignored, so the editor stays on the last quantity cell
    // chosen.
    if (row < 1 || col < kFirstQuantity) return;
    editCol_ = col;
    editRow_ = row;
    PlaceEditor();
}

void TfrmAssignments::SpinEdChange(int value) {
    if (filling_ || editRow_ < 1) return;
    const std::string text = std::to_string(value);
    // Stored on every change, before any limit check; an excessive number stays in the logic until
    // SpinEdKeyPress corrects it.
    logic_.SetCell(editCol_, editRow_, text);
    StrGrdAssignments->SetCell(editCol_, editRow_, text);
}

void TfrmAssignments::SpinEdKeyPress() {
    std::int64_t value = SpinEd->value();
    const std::string message = logic_.LimitMessage(editCol_, editRow_, value);
    if (!message.empty()) {
        // Told beside the editor, which keeps the keyboard and the value put back in its limits.
        ui::Prompt().Notice(message, ui::MsgKind::Warning);
        // Setting the corrected value fires SpinEdChange, which carries it into the logic and the
        // grid. The editor stays on this cell.
        SpinEd->setValue(static_cast<int>(value));
        SpinEd->selectAll();
        return;
    }
    // NextCell answers column first, while setCurrentCell takes the row first.
    const auto [col, row] = logic_.NextCell(editCol_, editRow_);
    StrGrdAssignments->setCurrentCell(row, col);
    StrGrdAssignmentsSelectCell(col, row);
    SpinEd->setFocus();
    SpinEd->selectAll();
}

bool TfrmAssignments::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return TUloDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Taken here before Qt can use Tab to move the focus out of the editor.
    if (watched == SpinEd && (enter || key->key() == Qt::Key_Tab)) {
        SpinEdKeyPress();
        return true;
    }
    if (watched == StrGrdAssignments) {
        if (key->key() == Qt::Key_Tab) {
            // Tab moves as in the editor, never to the next control.
            SpinEdKeyPress();
            return true;
        }
        const QString text = key->text();
        // With the grid focused, "a" is refused with a notice and "5" only beeps, while arrow keys
        // carry no text and pass through to move the selection.
        const bool digit = text.size() == 1 && text[0].isDigit();
        if (!text.isEmpty() && !digit && !enter && key->key() != Qt::Key_Backspace) {
            // The key is refused beside the grid: a box would take the digits typed after it.
            ui::Prompt().Notice("Number only Please.", ui::MsgKind::Warning);
            return true;
        }
        // A number is typed into the cell's editor; on the grid itself a digit edits nothing (nor searches
        // the rows for another cell).
        if (digit && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            ui::Prompt().Beep();
            return true;
        }
    }
    return TUloDialog::eventFilter(watched, event);
}

void TfrmAssignments::CB_PercentageClick() {
    // The logic switches its mode first, then the whole grid is redrawn from it and editing
    // restarts at the first quantity.
    logic_.SetPercentage(CB_Percentage->isChecked());
    FillGrid();
    StrGrdAssignments->setCurrentCell(1, kFirstQuantity);
    StrGrdAssignmentsSelectCell(kFirstQuantity, 1);
}

void TfrmAssignments::BtBtn_PrintClick() {
    BtBtn_Print->setEnabled(false);
    try {
        // Saved before the report is built, because its rows are gathered from the table module
        // and not from this grid.
        logic_.SaveAssignments();
        const core::BandedReport report = TfrmAssignRpt().Build(TfrmAssignRpt::AssignedRows(tables_));
        core::PreviewBandedReport(report, this);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    BtBtn_Print->setEnabled(true);
}

void TfrmAssignments::BB_OKClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BB_OK->setEnabled(false);
    BtBtn_Print->setEnabled(false);
    PB_Applied->setVisible(true);
    PB_Applied->setValue(0);
    AssignmentApplyHooks hooks;
    // A maximum of 0 would turn the bar into Qt's endless busy display, so an apply with no steps
    // uses 1.
    hooks.setMax = [this](int max) { PB_Applied->setMaximum(std::max(max, 1)); };
    hooks.setProgress = [this](int position, const std::string& text) {
        // QProgressBar ignores a value beyond its maximum, so position 12 of 10 is shown as 10.
        PB_Applied->setValue(std::min(position, PB_Applied->maximum()));
        L_PBpos->setText(QString::fromStdString(text));
        // Lets the bar repaint while Apply holds the thread. It also delivers waiting input, which
        // is why Apply and Print are disabled beforehand.
        QApplication::processEvents();
    };
    // The outcome of this dialog is not passed back to Apply, unlike the translation correction
    // below, which answers true only for OK.
    hooks.correctDevices = [this] {
        TfrmUloOverAllocations correction(tables_, tree_, this);
        correction.resize(1106, correction.height());
        ui::Prompt().RunModal(correction);
    };
    hooks.correctTranslations = [this](std::vector<TdmULOTables::TranslationScratchRow>& rows) {
        TfrmUloOverAllocations correction(tables_, tree_, this);
        correction.SetDialerMode(rows);
        return ui::Prompt().RunModal(correction) == ui::ModalResult::OK;
    };
    WhileWorking([&]() -> std::optional<ui::ModalResult> {
        bool applied = false;
        // Errors are caught here so that the restoring steps below run after success and failure
        // alike.
        try {
            logic_.Apply(tree_, hooks);
            applied = true;
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
        PB_Applied->setVisible(false);
        // setChecked does not emit clicked, so the box follows the logic's mode without running
        // CB_PercentageClick.
        CB_Percentage->setChecked(logic_.Percentage());
        FillGrid();
        BB_OK->setEnabled(true);
        BtBtn_Print->setEnabled(true);
        // Override cursors are stacked in Qt, so this must match the one set at the start of the
        // click.
        QApplication::restoreOverrideCursor();
        if (applied) return ui::ModalResult::OK;
        // A failed apply gives no result, whereas a completed one answers OK.
        return std::nullopt;
    });
}

void TfrmAssignments::BB_CancelClick() { Finish(ui::ModalResult::Cancel); }

}  // namespace qor::resources

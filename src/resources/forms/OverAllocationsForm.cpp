// The correction screen.
#include "resources/forms/OverAllocationsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/controls/BandedReportPrinter.h"
#include "core/forms/TypedTextGuard.h"

namespace qor::resources {

namespace {

// The most digits a quantity has (the largest cardholders' maximum, 36000).
constexpr std::size_t kQuantityDigits = 5;

// Gives the fill for a look. Flagged, silver and grey have fixed colours, while a plain cell takes
// the colour passed in, so it follows the palette Refresh reads.
QColor Background(CellLook look, const QColor& plain) {
    switch (look) {
        case CellLook::Flagged:
            return Qt::yellow;
        case CellLook::Silver:
            return QColor(0xC0, 0xC0, 0xC0);
        case CellLook::Grey:
            return QColor(0x80, 0x80, 0x80);
        case CellLook::Plain:
            break;
    }
    return plain;
}

// Silver and grey cells get text in the very colour of their fill: a silver cell is C0C0C0 on
// C0C0C0, so its value stays in the item but can't be read. Flagged text is forced to black
// because the yellow behind it does not change with the palette, whose own text colour may be
// light.
QColor Foreground(CellLook look, const QColor& plain) {
    if (look == CellLook::Silver || look == CellLook::Grey) return Background(look, plain);
    return look == CellLook::Flagged ? QColor(Qt::black) : plain;
}

}  // namespace

// Builds both tables and starts in device mode, with DB_Parlon hidden until SetDialerMode is
// called. The signals are connected before the first Refresh, so filling the tables already
// reaches CellEdited and relies on filling_ to be ignored.
TfrmUloOverAllocations::TfrmUloOverAllocations(TdmULOTables& tables, ICompanyTreeMarks& tree, QWidget* parent)
    : TUloDialog(parent), tables_(tables), tree_(tree), logic_(tables) {
    setObjectName("TfrmUloOverAllocations");
    setWindowTitle("Mass Assign Correction Screen - Correct highlighted areas.");
    resize(1106, 420);
    auto* layout = new QVBoxLayout(this);
    QordbG_Devices = new QTableWidget(this);
    QordbG_Devices->setObjectName("QordbG_Devices");
    QordbG_Devices->setColumnCount(kOverColumns);
    for (int c = 0; c < kOverColumns; ++c) {
        const OverColumnInfo& info = OverColumnOf(static_cast<OverColumn>(c));
        QordbG_Devices->setHorizontalHeaderItem(c, new QTableWidgetItem(info.title));
        // The column table's width is scaled by nine pixels a unit, so a width of 10 gives 90
        // pixels.
        QordbG_Devices->setColumnWidth(c, info.width * 9);
    }
    DB_Parlon = new QTableWidget(this);
    DB_Parlon->setObjectName("DB_Parlon");
    DB_Parlon->setColumnCount(3);
    DB_Parlon->setHorizontalHeaderLabels({"COMPANY", "PARLON", "TRANSLATION SPACE"});
    DB_Parlon->setVisible(false);
    layout->addWidget(QordbG_Devices, 1);
    layout->addWidget(DB_Parlon, 1);
    auto* buttons = new QHBoxLayout;
    BtBtn_Print = new QPushButton("&Print Preview", this);
    BtBtn_Print->setObjectName("BtBtn_Print");
    BtBtnOK = new QPushButton("&OK", this);
    BtBtnOK->setObjectName("BtBtnOK");
    BB_Close = new QPushButton("&Close", this);
    BB_Close->setObjectName("BB_Close");
    buttons->addWidget(BtBtn_Print);
    buttons->addStretch();
    buttons->addWidget(BtBtnOK);
    buttons->addWidget(BB_Close);
    layout->addLayout(buttons);
    connect(BtBtnOK, &QPushButton::clicked, this, &TfrmUloOverAllocations::BtBtnOKClick);
    connect(BB_Close, &QPushButton::clicked, this, &TfrmUloOverAllocations::BB_CloseClick);
    connect(BtBtn_Print, &QPushButton::clicked, this, &TfrmUloOverAllocations::BtBtn_PrintClick);
    connect(QordbG_Devices, &QTableWidget::cellClicked, this, &TfrmUloOverAllocations::QordbG_DevicesMouseUp);
    // A quantity is typed in digits: another key or pasted character is told beside the cell, which keeps it
    // and the digits typed around it.
    for (const OverColumn column :
         {OverColumn::Cardholders, OverColumn::Schedules, OverColumn::Holidays, OverColumn::Access})
        core::HoldCellsInCodePage(*QordbG_Devices, static_cast<int>(column), kQuantityDigits,
                                  core::DigitsRule([this, column](const std::string& refused) {
                                      // The limit is looked up when a key is refused, not when the
                                      // rule is set up, because it depends on the row being edited
                                      // as well as on the column.
                                      return core::RefusedNumberMessage(
                                          refused, 0,
                                          logic_.QuantityMax(QordbG_Devices->currentRow(), column));
                                  }));
    core::HoldCellsInCodePage(*DB_Parlon, 2, kQuantityDigits,
                              core::DigitsRule([](const std::string& refused) {
                                  return core::RefusedNumberMessage(refused, 0, kTranslationLimit);
                              }));
    connect(QordbG_Devices, &QTableWidget::cellChanged, this, &TfrmUloOverAllocations::CellEdited);
    connect(DB_Parlon, &QTableWidget::cellChanged, this, &TfrmUloOverAllocations::CellEdited);
    QordbG_Devices->installEventFilter(this);
    // Comes after the default resize above, which would otherwise override a restored size.
    RestorePlacement();
    logic_.LoadDevices();
    Refresh();
}

// Switches the dialog to the translation table; nothing here switches it back. The address of the
// caller's vector is kept and edits are written through to its rows, so the vector must outlive
// the dialog and must not be resized meanwhile.
void TfrmUloOverAllocations::SetDialerMode(std::vector<TdmULOTables::TranslationScratchRow>& rows) {
    dialer_ = &rows;
    logic_.LoadDialers(rows);
    QordbG_Devices->setVisible(false);
    DB_Parlon->setVisible(true);
    resize(646, height());
    Refresh();
}

// Rebuilds every cell of the table in use from logic_, so the screen shows what the logic holds
// and not what was typed. A non-null dialer_ is what selects the translation table.
void TfrmUloOverAllocations::Refresh() {
    // Placing an item makes the table emit cellChanged. Without this flag each placed item would
    // come back through CellEdited as a user's edit, which calls Refresh again.
    filling_ = true;
    const QColor plainBack = palette().color(QPalette::Base), plainText = palette().color(QPalette::Text);
    if (dialer_) {
        DB_Parlon->setRowCount(static_cast<int>(logic_.Dialers.size()));
        for (int r = 0; r < DB_Parlon->rowCount(); ++r) {
            const auto& d = logic_.Dialers[static_cast<std::size_t>(r)];
            const QString texts[] = {QString::fromStdString(d.company), QString::fromStdString(d.dialer),
                                     QString::number(d.scratch->translationSpace)};
            for (int c = 0; c < 3; ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                // Only the translation space, column 2, can be typed in; company and dialer just
                // identify the row.
                if (c < 2) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                const CellLook look = logic_.DialerLook(r, c);
                item->setBackground(Background(look, plainBack));
                item->setForeground(Foreground(look, plainText));
                DB_Parlon->setItem(r, c, item);
            }
        }
    } else {
        QordbG_Devices->setRowCount(static_cast<int>(logic_.Rows.size()));
        for (int r = 0; r < QordbG_Devices->rowCount(); ++r)
            for (int c = 0; c < kOverColumns; ++c) {
                const auto column = static_cast<OverColumn>(c);
                auto* item = new QTableWidgetItem(QString::fromStdString(logic_.Text(r, column)));
                // The primary company is chosen by a click, never typed.
                if (!logic_.Editable(r, column) || column == OverColumn::Primary)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                const CellLook look = logic_.Look(r, column);
                item->setBackground(Background(look, plainBack));
                item->setForeground(Foreground(look, plainText));
                QordbG_Devices->setItem(r, c, item);
            }
    }
    filling_ = false;
}

// Takes a finished edit into the logic, then refreshes. The refresh also runs when the text was
// not accepted, which puts the held value back in the cell.
void TfrmUloOverAllocations::CellEdited(int row, int col) {
    if (filling_) return;
    if (dialer_) {
        if (col != 2) return;
        bool ok = false;
        const long long v = DB_Parlon->item(row, col)->text().toLongLong(&ok);
        // Empty text fails the conversion and leaves the number as it was, as does a negative one.
        // An accepted number goes straight into the caller's row, before OK is pressed.
        if (ok && v >= 0) logic_.Dialers[static_cast<std::size_t>(row)].scratch->translationSpace = v;
    } else {
        bool ok = false;
        const QString typed = QordbG_Devices->item(row, col)->text();
        const long long v = typed.toLongLong(&ok);
        const auto column = static_cast<OverColumn>(col);
        // A number past the editor's range leaves the quantity as it was, and says why, rather than storing
        // a number the user did not type.
        const std::int64_t max = logic_.QuantityMax(row, column);
        // The digit rule limits the length, not the value: with a maximum of 36000, 40000 has five
        // digits and gets this far, where it is refused with a warning, while 36000 itself is
        // stored.
        if (ok && v > max && logic_.Editable(row, column))
            core::ShowWhenHandled(core::RefusedNumberMessage(typed.toStdString(), 0, max),
                                  ui::MsgKind::Warning);
        else if (ok)
            logic_.SetQuantity(row, column, v);
    }
    Refresh();
}

// Runs on a cell click and acts only in the primary column of the device table. The table is
// redrawn only when ClickPrimary reports true.
void TfrmUloOverAllocations::QordbG_DevicesMouseUp(int row, int col) {
    if (dialer_ || logic_.Rows.empty() || static_cast<OverColumn>(col) != OverColumn::Primary) return;
    if (logic_.ClickPrimary(row)) Refresh();
}

// Takes over Tab and Enter in the device table, so the cursor follows the order NextCell gives
// instead of the table's own. Other keys, and these two while no cell is current, go on to the
// base class.
bool TfrmUloOverAllocations::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QordbG_Devices && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool tab = key == Qt::Key_Tab;
        if ((tab || key == Qt::Key_Return || key == Qt::Key_Enter) && QordbG_Devices->currentRow() >= 0) {
            const auto [row, column] = logic_.NextCell(
                QordbG_Devices->currentRow(), static_cast<OverColumn>(QordbG_Devices->currentColumn()), tab);
            // A row past the end leaves the cursor where it is: with three rows, a returned row 3
            // is not used. The key is still consumed, so Enter on the last cell does not go on to
            // press one of the dialog's buttons.
            if (row < QordbG_Devices->rowCount())
                QordbG_Devices->setCurrentCell(row, static_cast<int>(column));
            return true;
        }
    }
    return TUloDialog::eventFilter(watched, event);
}

void TfrmUloOverAllocations::BtBtnOKClick() {
    try {
        if (dialer_) {
            // The values typed are already in the check's rows, which it writes on OK.
        } else {
            // May throw. The message is then shown and the dialog stays open with its values, so
            // the user can correct them and press OK again.
            logic_.OkDevices(tree_);
        }
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    Finish(ui::ModalResult::OK);
}

void TfrmUloOverAllocations::BB_CloseClick() { Finish(ui::ModalResult::Cancel); }

void TfrmUloOverAllocations::BtBtn_PrintClick() {
    core::PreviewBandedReport(logic_.Report(dialer_ != nullptr), this);
}

// QDialog's accept and reject both end here, so the width is reset whichever way the dialog
// closes: a dialer screen 646 wide goes back to 1106 and keeps its height. This must precede the
// base call, after which the size would be changed too late. OnClosed is optional and runs before
// the base class ends the dialog.
void TfrmUloOverAllocations::done(int result) {
    // The placement kept is the device mode's, whichever mode closes.
    resize(1106, height());
    if (OnClosed) OnClosed();
    TUloDialog::done(result);
}

}  // namespace qor::resources

/*
 * Shows two modal pickers whose choices come from logic objects, while the widgets only display
 * them and report a position back. In the first, the cabinet drop-down drives the controller
 * drop-down, and OK turns both positions into a cabinet and slot number. In the second, Setup must
 * run before the dialog is shown: it loads the key table, colours the cells and places the cursor.
 * OK then asks the logic for the key under the cursor. A refused choice beeps and leaves the
 * dialog open.
 */
#include "loopdevices/forms/LoopPickerForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "loopdevices/forms/LoopDevicesFormsInternal.h"

namespace qor::loopdevices {

namespace {
using detail::Q;
}  // namespace

// CabinetNumber and SlotPosition start as the caller's own card and are written only by OK, so
// after Cancel they still name that card.
TfmPickLoop::TfmPickLoop(int protocol, int subKind, int cabinet, int slot, QWidget* parent)
    : QDialog(parent),
      CabinetNumber(cabinet),
      SlotPosition(slot),
      cbCabinet(new QComboBox(this)),
      cbController(new QComboBox(this)),
      btnOK(new QPushButton("OK", this)),
      btnCancel(new QPushButton("Cancel", this)),
      logic_(protocol, subKind, cabinet, slot) {
    setObjectName("TfmPickLoop");
    setWindowTitle(Q(logic_.Caption()));
    auto* form = new QFormLayout;
    form->addRow("Cabinet", cbCabinet);
    form->addRow("Loop Controller", cbController);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Entries are added in the order of logic_.Cabinets(), so a drop-down position doubles as an
    // index into that list.
    for (const auto& c : logic_.Cabinets()) cbCabinet->addItem(Q(c.label));
    cbCabinet->setCurrentIndex(logic_.InitialCabinet());
    // The first fill is called by hand because the signal is connected only afterwards. Connected
    // earlier, it would also fire while the cabinets are being added.
    FillControllers();
    connect(cbCabinet, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { FillControllers(); });
    connect(btnOK, &QPushButton::clicked, this, [this] {
        const int cab = cbCabinet->currentIndex();
        const int ctl = cbController->currentIndex();
        // A drop-down without a selection reports -1, which must not reach the list lookups below.
        if (cab < 0 || ctl < 0) {
            ui::Prompt().Beep();
            return;
        }
        // The entries carry their numbers: nothing is looked up again by its label.
        CabinetNumber = logic_.Cabinets()[static_cast<std::size_t>(cab)].cabinet;
        SlotPosition = controllers_[static_cast<std::size_t>(ctl)].slot;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The drop-down and controllers_ are emptied and refilled together, so position n in one is entry
// n in the other. OK relies on this. Without a selected cabinet both stay empty.
void TfmPickLoop::FillControllers() {
    cbController->clear();
    controllers_.clear();
    const int cab = cbCabinet->currentIndex();
    if (cab < 0) return;
    controllers_ = logic_.Controllers(logic_.Cabinets()[static_cast<std::size_t>(cab)].cabinet);
    for (const auto& c : controllers_) cbController->addItem(Q(c.text));
    cbController->setCurrentIndex(controllers_.empty() ? -1 : 0);
}

TfmAvailDevAddrs::TfmAvailDevAddrs(QWidget* parent)
    : QDialog(parent),
      grid(new QTableWidget(TAvailDevAddrs::kRows, TAvailDevAddrs::kColumns, this)),
      btnOK(new QPushButton("OK", this)),
      btnCancel(new QPushButton("Cancel", this)) {
    setObjectName("TfmAvailDevAddrs");
    setWindowTitle("Select a Device Address");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    btnOK->setDefault(true);
    // Escape is routed through the Cancel button so that its handler sets Address to 0. QDialog's
    // own Escape handling would only reject and leave the old address standing.
    btnCancel->setShortcut(Qt::Key_Escape);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { Ok(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        logic_.Address = 0;
        reject();
    });
}

// May be called again for another device: setItem deletes the item it replaces. The logic is set
// up first because KeyAt, InUse and InitialCell are asked right after it.
void TfmAvailDevAddrs::Setup(int address, int loop, int kind, const std::array<std::uint8_t, 509>& inUse) {
    logic_.Setup(address, loop, kind, inUse);
    for (int r = 0; r < TAvailDevAddrs::kRows; ++r)
        for (int c = 0; c < TAvailDevAddrs::kColumns; ++c) {
            // Key 0 marks a cell without a key. It is shown blank, not as "0".
            const int key = logic_.KeyAt(r, c);
            auto* item = new QTableWidgetItem(key ? QString::number(key) : QString());
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Keys in use and the empty cells are grey; free keys black.
            item->setForeground(key == 0 || logic_.InUse(key) ? QColor(Qt::gray) : QColor(Qt::black));
            grid->setItem(r, c, item);
        }
    const auto [row, col] = logic_.InitialCell();
    grid->setCurrentCell(row, col);
}

void TfmAvailDevAddrs::Ok() {
    // Choose answers 0 for a cell that can't be taken, so Address is set here only for an accepted
    // key.
    const int key = logic_.Choose(grid->currentRow(), grid->currentColumn());
    if (key == 0) {
        ui::Prompt().Beep();
        return;
    }
    logic_.Address = key;
    accept();
}

}  // namespace qor::loopdevices

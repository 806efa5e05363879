// The zone card's window.
#include "cabinet/forms/ZoneCardForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/ModuleDialogs.h"

namespace qor::cabinet {

namespace {
using detail::Q;
}  // namespace

// Shows one zone card in a modal dialog and hands each edit to ZoneCardModule, which holds the
// zones and the timing. A click on a cell opens a menu or flips the soft short mark; the choice
// goes to the module, and Fill then redraws the grid from it, so the grid is a picture of the
// module's state and not a second copy to read values from. The timing list reports its changes
// directly. OK asks the module to save, and the dialog is accepted only when the module says it
// did.
void OpenZoneCard(const core::SubsystemRegistry::ModuleOpening& o) {
    RunModuleDialog<TfmTZC_Config>(o.cabinet, o.slot);
}

TfmTZC_Config::TfmTZC_Config(int cabinet, int slot, QWidget* parent)
    : QDialog(parent), module_(std::make_unique<ZoneCardModule>(cabinet, slot)) {
    setWindowTitle(Q(module_->Caption()));
    strgdTZC = new QTableWidget(kHardZones, 4, this);
    strgdTZC->setHorizontalHeaderLabels({"", "Hard Zone Type", "Class", "Soft Short"});
    strgdTZC->verticalHeader()->hide();
    strgdTZC->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cbTiming = new QComboBox(this);
    for (const char* t : kTimingChoices) cbTiming->addItem(t);
    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    auto* timing = new QHBoxLayout;
    timing->addWidget(new QLabel("Verification retard/reset/restart timing", this));
    timing->addWidget(cbTiming);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(strgdTZC);
    layout->addLayout(timing);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbTiming, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A combo box without a selection reports index -1, which is no timing and must not reach
        // the module.
        if (i >= 0) module_->SetTiming(i);
    });
    connect(strgdTZC, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Grid rows count from 0 and zones from 1, so a click in row 0 is about zone 1. The number
        // column matches none of the cases and does nothing.
        const int zone = row + 1;
        QMenu* menu = column == kTypeColumn    ? TypeMenu(zone)
                      : column == kClassColumn ? ClassMenu(zone)
                                               : nullptr;
        if (column == kSoftShortColumn) SoftShortClicked(zone);
        // popup returns at once, so the menu must outlive this handler; menu_ keeps it until the
        // next one is built.
        if (menu)
            menu->popup(strgdTZC->viewport()->mapToGlobal(
                strgdTZC->visualItemRect(strgdTZC->item(row, column)).topRight()));
    });
    // A stored timing outside 0 to 2 is shown as entry 1. The handler is already connected, so a
    // move to that entry also gives the value to the module.
    cbTiming->setCurrentIndex(module_->Timing() >= 0 && module_->Timing() < 3 ? module_->Timing() : 1);
    Fill();
    strgdTZC->resizeColumnsToContents();
}

TfmTZC_Config::~TfmTZC_Config() = default;

// Makes new items for the whole grid; setItem deletes the item it replaces, so no item pointer may
// be kept across a call.
void TfmTZC_Config::Fill() {
    for (int z = 0; z < kHardZones; ++z) {
        const HardZone& h = module_->Zones()[static_cast<std::size_t>(z)];
        const QString texts[] = {QString::number(z + 1), Q(h.type), Q(h.zoneClass), h.softShort ? "X" : ""};
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (c == kSoftShortColumn) {
                item->setFlags(item->flags() |
                               (SoftShortAllowed(h.type) ? Qt::ItemIsUserCheckable : Qt::NoItemFlags));
                item->setCheckState(h.softShort ? Qt::Checked : Qt::Unchecked);
            }
            strgdTZC->setItem(z, c, item);
        }
    }
    // The timing list is in use only while a zone verifies its smoke detectors.
    cbTiming->setEnabled(module_->VerificationInUse());
    // Moving off -1 fires the handler above, so the module learns of timing 1 as well.
    if (cbTiming->isEnabled() && cbTiming->currentIndex() < 0) cbTiming->setCurrentIndex(1);
}

// The returned menu belongs to the window and lives until the next call of TypeMenu or ClassMenu
// deletes it. A zone outside the grid gives null, and the menu already open stays.
QMenu* TfmTZC_Config::TypeMenu(int zone) {
    if (zone < 1 || zone > kHardZones) return nullptr;
    delete menu_;
    menu_ = new QMenu(this);
    for (const auto& cls : module_->TypeMenu(IsInputZone(zone))) {
        // The none type is a plain item of the top menu, as it has no types to list below it.
        if (IsNoneType(cls.deviceClass)) {
            menu_->addAction(Q(cls.deviceClass), this,
                             [this, zone, n = cls.deviceClass] { ZoneTypeChosen(zone, n); });
            continue;
        }
        QMenu* sub = menu_->addMenu(Q(cls.deviceClass));
        for (const auto& t : cls.types)
            sub->addAction(Q(t), this, [this, zone, t] { ZoneTypeChosen(zone, t); });
    }
    return menu_;
}

QMenu* TfmTZC_Config::ClassMenu(int zone) {
    if (zone < 1 || zone > kHardZones) return nullptr;
    delete menu_;
    menu_ = new QMenu(this);
    QAction* a = menu_->addAction(kClassA, this, [this, zone] { ClassChosen(zone, kClassA); });
    // The Class A item is made either way and only hidden, so Class B stays the second action.
    a->setVisible(module_->OffersClassA());
    menu_->addAction(kClassB, this, [this, zone] { ClassChosen(zone, kClassB); });
    return menu_;
}

void TfmTZC_Config::ZoneTypeChosen(int zone, const std::string& name) {
    // Without a question the type is set at once. With one, any answer but OK leaves the module
    // and the grid as they were.
    if (auto question = module_->TypeChoiceQuestion(zone, name)) {
        if (ui::Prompt().MessageDlg(*question, ui::MsgKind::Warning, ui::MsgButton::OKCancel) !=
            ui::ModalResult::OK)
            return;
    }
    module_->ChooseType(zone, name);
    Fill();
}

void TfmTZC_Config::ClassChosen(int zone, const std::string& name) {
    module_->ChooseClass(zone, name);
    Fill();
}

void TfmTZC_Config::SoftShortClicked(int zone) {
    if (zone < 1 || zone > kHardZones) return;
    // Turns over the module's stored flag, whatever the click did to the item's own check mark.
    module_->SetSoftShort(zone, !module_->Zones()[static_cast<std::size_t>(zone - 1)].softShort);
    Fill();
}

void TfmTZC_Config::OkClicked() {
    std::vector<ZoneSaveMessage> messages;
    bool saved = false;
    try {
        saved = module_->Save(messages);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        // After an exception the window stays open with its edits, and the messages gathered so
        // far are not shown.
        return;
    }
    // Messages can come with a successful save too, so they are shown before the window closes.
    for (const auto& m : messages)
        ui::Prompt().MessageDlg(m.text, m.refusal ? ui::MsgKind::Information : ui::MsgKind::Warning,
                                ui::MsgButton::OK);
    if (saved) accept();
}

}  // namespace qor::cabinet

// The fire-fighter telephone unit's window.
#include "cabinet/forms/FirePhoneForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/ModuleDialogs.h"
#include "cabinet/forms/NetworkRoutingForm.h"

namespace qor::cabinet {

namespace {
using detail::Q;

// Edits the telephone unit's timers, communication class and call-in route, and saves them
// together on OK. The constructor builds the controls and fills them from the loaded settings;
// OkClicked reads them all back into a fresh FirePhoneSettings and hands it to the module. The
// route is held as a position in the module's route list, so the combo box must keep that list's
// order, and LoadCallInRoutes refills it after the Network Routing dialog has run.
QSpinBox* Spin(QWidget* parent, int min, int max) {
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    return s;
}
}  // namespace

void OpenFirePhoneModule(const core::SubsystemRegistry::ModuleOpening& o) {
    RunModuleDialog<TfmFPhoneCfg>(o.cabinet, o.slot);
}

TfmFPhoneCfg::TfmFPhoneCfg(int cabinet, int slot, QWidget* parent)
    : QDialog(parent), module_(std::make_unique<FirePhoneModule>(cabinet, slot)) {
    std::string caption = "Q-GROD Configuration";
    if (!module_->Module().type.empty()) caption += " - " + module_->Module().label;
    setWindowTitle(Q(caption));

    auto* timers = new QGroupBox("Q-GROD Timers", this);
    auto* form = new QFormLayout(timers);
    seOffHook = Spin(timers, 1, 99);
    seScroll = Spin(timers, 1, 99);
    seInactivity = Spin(timers, 1, 99);
    // This timer has no row in the form but still carries its loaded value through to OkClicked.
    // Its range starts at 0, so a loaded 0 is kept, where the visible timers would raise it to 1.
    seHangUp = Spin(timers, 0, 99);
    // As a child of the group box outside its layout, it would otherwise be drawn over the box's
    // top left corner.
    seHangUp->hide();
    form->addRow("Off Hook Timer", seOffHook);
    form->addRow("Scroll Timer", seScroll);
    form->addRow("Inactivity Timer", seInactivity);
    cbCommClass = new QComboBox(this);
    cbCommClass->addItems({"Class A", "Class B"});
    cbCallInRoute = new QComboBox(this);
    btnOK = new QPushButton("OK", this);
    btnCancel = new QPushButton("Cancel", this);
    btnCreateRouting = new QPushButton("Network &Routing", this);

    auto* fields = new QFormLayout;
    fields->addRow("Comm Class", cbCommClass);
    fields->addRow("Telephone Call In Route", cbCallInRoute);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCreateRouting);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timers);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnCreateRouting, &QPushButton::clicked, this, [this] { NetworkRoutingClicked(); });

    const FirePhoneSettings& s = module_->Loaded();
    seOffHook->setValue(s.offHook);
    seScroll->setValue(s.scroll);
    seInactivity->setValue(s.inactivity);
    seHangUp->setValue(s.hangUp);
    // A class other than 1 shows as Class A, and OK then saves it as 0.
    cbCommClass->setCurrentIndex(s.commClass == 1 ? 1 : 0);
    for (const auto& label : module_->CallInRoutes()) cbCallInRoute->addItem(Q(label));
    // A stored route beyond the list's end shows no choice rather than another routing.
    cbCallInRoute->setCurrentIndex(s.callInRoute < cbCallInRoute->count() ? s.callInRoute : -1);
}

TfmFPhoneCfg::~TfmFPhoneCfg() = default;

// The old text, index and count are taken first because clear() wipes them, and PickRouteIndex
// weighs them against the new labels. A pick past the end shows no choice: with 2 routes, a pick
// of 2 becomes -1.
void TfmFPhoneCfg::LoadCallInRoutes() {
    const std::string oldText = cbCallInRoute->currentText().toStdString();
    const int oldIndex = cbCallInRoute->currentIndex(), oldCount = cbCallInRoute->count();
    const auto labels = module_->CallInRoutes();
    cbCallInRoute->clear();
    for (const auto& label : labels) cbCallInRoute->addItem(Q(label));
    const int pick = PickRouteIndex(oldText, oldIndex, oldCount, labels);
    cbCallInRoute->setCurrentIndex(pick < cbCallInRoute->count() ? pick : -1);
}

// The reload is unconditional, since the routing dialog reports no result and saves its edits
// whichever way it is closed.
void TfmFPhoneCfg::NetworkRoutingClicked() {
    OpenNetworkRoutingDialog();
    LoadCallInRoutes();
}

void TfmFPhoneCfg::OkClicked() {
    FirePhoneSettings s;
    s.offHook = seOffHook->value();
    s.scroll = seScroll->value();
    s.inactivity = seInactivity->value();
    s.hangUp = seHangUp->value();
    s.commClass = cbCommClass->currentIndex() == 1 ? 1 : 0;
    s.callInRoute = cbCallInRoute->currentIndex();
    try {
        module_->Save(s);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    accept();
}

}  // namespace qor::cabinet

// The amplifier's window.
#include "cabinet/forms/AmplifierForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/ModuleDialogs.h"

namespace qor::cabinet {

namespace {
using detail::Q;
}  // namespace

// Lets the user set an amplifier's source cabinet, backup role and output, with AmplifierModule
// holding the data and deciding the rules. The constructor fills the controls from the module,
// OkClicked gathers them into one AmplifierChanges for Apply, and done can still assign a source
// on the way out. Sources are passed back to the module by list position, so cbASMCab must keep
// the order of Sources().
void OpenAmplifier(const core::SubsystemRegistry::ModuleOpening& o) {
    RunModuleDialog<TfmAmpCfg>(o.cabinet, o.slot);
}

TfmAmpCfg::TfmAmpCfg(int cabinet, int slot, QWidget* parent)
    : QDialog(parent), module_(std::make_unique<AmplifierModule>(cabinet, slot)) {
    setWindowTitle(Q(RailModuleCaption(module_->Module().type, module_->Module().label)));
    cbAmpDevType = new QComboBox(this);
    lblAmpDevType = new QLabel("24 VDC Output", this);
    cbASMCab = new QComboBox(this);
    ckBackup = new QCheckBox("Backup Amplifier", this);
    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);
    auto* fields = new QFormLayout;
    fields->addRow(lblAmpDevType, cbAmpDevType);
    fields->addRow("Assigned to Q-HEB in cabinet", cbASMCab);
    fields->addRow(ckBackup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // The list is filled even when hidden; OkClicked asks HasOutput again and then neither
    // requires nor stores an output type.
    if (!module_->HasOutput()) {
        cbAmpDevType->hide();
        lblAmpDevType->hide();
    }
    for (const auto& t : module_->OutputTypes()) cbAmpDevType->addItem(Q(t));
    // A current type that is not in the list gives -1, which leaves the box without a choice, and
    // OK only beeps until one is made.
    cbAmpDevType->setCurrentIndex(cbAmpDevType->findText(Q(module_->CurrentOutputType())));
    // The list's entries are the units' cabinets; the label only shows which one.
    for (const auto& s : module_->Sources()) cbASMCab->addItem(Q(s.label), s.cabinet);
    cbASMCab->setCurrentIndex(module_->InitialSource());
    ckBackup->setChecked(module_->IsBackup());
}

TfmAmpCfg::~TfmAmpCfg() = default;

void TfmAmpCfg::OkClicked() {
    AmplifierChanges changes;
    // Planning comes before the checks because a No moves the list to revertTo. The checks and
    // changes.source below read the position again, so OK goes on with the reverted source instead
    // of stopping.
    const SourceAssignment plan = module_->PlanSourceAssignment(cbASMCab->currentIndex());
    if (plan.kind == SourceAssignment::Kind::All) changes.assignAll = true;
    if (plan.kind == SourceAssignment::Kind::Ask) {
        if (ui::Prompt().MessageDlg(plan.question, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
            ui::ModalResult::Yes)
            changes.assignAll = true;
        else
            cbASMCab->setCurrentIndex(plan.revertTo);
    }
    if ((module_->HasOutput() && cbAmpDevType->currentIndex() < 0) || cbASMCab->currentIndex() < 0) {
        ui::Prompt().Beep();
        return;
    }
    // An empty text means the backup setting is accepted; otherwise the window stays open with
    // nothing written.
    const std::string refusal = module_->CheckBackup(ckBackup->isChecked());
    if (!refusal.empty()) {
        ui::Prompt().MessageDlg(refusal, ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    changes.source = cbASMCab->currentIndex();
    changes.backup = ckBackup->isChecked();
    if (module_->HasOutput()) changes.output = cbAmpDevType->currentText().toStdString();
    std::vector<std::string> notices;
    try {
        notices = module_->Apply(changes);
    } catch (const std::exception& e) {
        // A failed Apply leaves the window open with the user's choices, so OK can be tried again.
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    for (const auto& n : notices) ui::Prompt().MessageDlg(n, ui::MsgKind::Information, ui::MsgButton::OK);
    accept();
}

void TfmAmpCfg::done(int result) {
    // After OK and after Cancel alike, an amplifier still without a source unit is offered the chosen one.
    if (!closing_) {
        // Set before the question appears, so a second call to done while it is open closes
        // without asking again. An error in assigning is shown but does not keep the window open.
        closing_ = true;
        try {
            if (auto question = module_->UnassignedQuestion(cbASMCab->currentIndex()))
                if (ui::Prompt().MessageDlg(*question, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
                    ui::ModalResult::Yes)
                    module_->AssignSource(cbASMCab->currentIndex());
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
    }
    QDialog::done(result);
}

}  // namespace qor::cabinet

// The reports' criteria dialogs.
#include "reports/forms/CriteriaForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DamagedTableText.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/QtText.h"
#include "core/forms/TypedTextGuard.h"
#include "reports/CompilerReports.h"
#include "reports/ObjectReports.h"
#include "reports/forms/ReportPreview.h"

namespace qor::reports {

namespace {

using core::Q;

// Builds the modal criteria dialogs and turns the choices made in them into report previews. The
// base constructor lays out an empty body above OK and Cancel; derived constructors put their
// widgets into that body and fill them from the project context, connecting change handlers only
// after the first fill. OK calls the virtual RunReport, which copies the current choices into
// strings and passes a builder to PreviewBuilt, where exceptions become a message. The logic group
// dialog stands apart from that base: its OK stores the ticked kinds and closes, leaving the
// report to its caller.
void Fill(QComboBox* box, const std::vector<std::string>& items) { FillCombo(box, items); }

// The builders passed here capture locals by reference. That holds because PreviewBuilt calls the
// builder before it returns; keeping one for later would leave it with dangling references.
template <typename Build>
void Preview(Build build) {
    PreviewBuilt(build);
}

}  // namespace

// An empty list leaves the box without a current entry, so currentText() is empty and that is what
// the dialogs then pass on. Clearing and refilling emits currentIndexChanged, so a box with a
// connected handler would run it in the middle of a refill; the boxes refilled in this file have
// none.
void FillCombo(QComboBox* box, const std::vector<std::string>& items) {
    box->clear();
    for (const auto& item : items) box->addItem(Q(item));
    if (box->count() > 0) box->setCurrentIndex(0);
}

// Building and showing both sit inside the try, so an exception from either ends in the same
// message. The function then returns normally, and nothing escapes into Qt's event loop from the
// OK click.
void PreviewBuilt(const std::function<ReportDocument()>& build) {
    try {
        PreviewReport(build());
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(core::FailureText("The report could not be built", e), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
}

TCriteriaForm::TCriteriaForm(std::string formName, const QString& caption, ReportContext context,
                             QWidget* parent)
    : QDialog(parent), formName_(std::move(formName)), context_(std::move(context)) {
    // Reads the member because the parameter of the same purpose has been moved from. Derived
    // constructors likewise have to use Context(), not their own context argument, once this base
    // is built.
    setObjectName(Q(formName_));
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton("OK", this);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // The virtual call happens at click time, when the derived form is fully built. Nothing here
    // calls accept(), which is what keeps the dialog open after a run.
    connect(ok_, &QPushButton::clicked, this, [this] { RunReport(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// --- compiler messages and history ---

TfmCompilerMessagesCriteria::TfmCompilerMessagesCriteria(ReportContext context, bool historyMode,
                                                         QWidget* parent)
    : TCriteriaForm("TfmCompilerMessagesCriteria",
                    historyMode ? "Project History Report Criteria" : "Compiler Messages Report Criteria",
                    std::move(context), parent) {
    auto* group = new QGroupBox(this);
    auto* grid = new QVBoxLayout(group);
    lbType_ = new QLabel(group);
    cbMsgTypes_ = new QComboBox(group);
    cbMsgTypes_->setObjectName("cbMsgTypes");
    lbPriority_ = new QLabel("Priority", group);
    cbPriorities_ = new QComboBox(group);
    cbPriorities_->setObjectName("cbPriorities");
    grid->addWidget(lbType_);
    grid->addWidget(cbMsgTypes_);
    grid->addWidget(lbPriority_);
    grid->addWidget(cbPriorities_);
    Body()->addWidget(group);
    // Has to come after the labels and boxes are created, because it changes them, and before the
    // fills, because they read historyMode_.
    SetHistoryMode(historyMode);
    Fill(cbMsgTypes_, MessageTypes(Context(), historyMode_));
    FillPriorities();
    // Connected after the first fill, so that filling the types neither moves the cursor nor fills
    // the priorities a second time.
    connect(cbMsgTypes_, &QComboBox::currentIndexChanged, this, [this] {
        core::MoveCursorToControl(cbMsgTypes_);
        FillPriorities();
    });
}

// Only the caption and the visibility change here. The entries of both boxes stay as they were, so
// a switch after construction does not by itself bring in the other mode's lists.
void TfmCompilerMessagesCriteria::SetHistoryMode(bool value) {
    historyMode_ = value;
    lbType_->setText(value ? "Event Type" : "Message Type");
    lbPriority_->setVisible(!value);
    cbPriorities_->setVisible(!value);
}

// The priorities depend on the chosen type, so the type box must be filled first. A refill selects
// the first priority again and drops the user's earlier choice; in history mode the hidden box is
// filled as well.
void TfmCompilerMessagesCriteria::FillPriorities() {
    Fill(cbPriorities_, MessagePriorities(Context(), historyMode_, cbMsgTypes_->currentText().toStdString()));
}

// In history mode the priority still goes to the report, taken from the hidden box, where it is
// the first entry of the last fill.
void TfmCompilerMessagesCriteria::RunReport() {
    const std::string type = cbMsgTypes_->currentText().toStdString();
    const std::string priority = cbPriorities_->currentText().toStdString();
    Preview([&] {
        return historyMode_ ? ProjectHistoryReport(Context(), type, priority)
                            : CompilerMessagesReport(Context(), type, priority);
    });
}

// --- object in rules ---

TfmCritLabel::TfmCritLabel(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmCritLabel", "Object Used In Rule Report", std::move(context), parent) {
    auto* group = new QGroupBox(this);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(new QLabel("Object Label used in which rule(s)", group));
    ebLabel_ = new QLineEdit(group);
    ebLabel_->setObjectName("ebLabel");
    core::HoldInCodePage(*ebLabel_, 40);
    layout->addWidget(ebLabel_);
    Body()->addWidget(group);
}

void TfmCritLabel::RunReport() {
    const std::string label = ebLabel_->text().toStdString();
    // A refusal holds the text to show. The user gets it as information, no report is built, and
    // the dialog stays open for another label.
    if (const auto refusal = LabelCriteriaRefusal(Context(), label)) {
        ui::Prompt().MessageDlg(*refusal, ui::MsgKind::Information, ui::MsgButton::OK);
        return;
    }
    Preview([&] { return LabelInRulesReport(Context(), label); });
}

// --- inputs and outputs by rule ---

TfmCritRuleReport::TfmCritRuleReport(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmCritRuleReport", "Rules Report Criteria", std::move(context), parent) {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Select Rule", this));
    top->addStretch();
    sort_ = new QPushButton("Sort", this);
    top->addWidget(sort_);
    Body()->addLayout(top);
    lbRuleLabel_ = new QListWidget(this);
    lbRuleLabel_->setObjectName("lbRuleLabel");
    // The namespace is spelled out because this class has a member RuleLabels() that would
    // otherwise hide the free function.
    for (const auto& label : reports::RuleLabels(Context())) lbRuleLabel_->addItem(Q(label));
    if (lbRuleLabel_->count() > 0) lbRuleLabel_->setCurrentRow(0);
    Body()->addWidget(lbRuleLabel_);
    // The list starts in the order RuleLabels gives. The first click turns sorting on and hides
    // the button, so the user cannot toggle it back in this dialog.
    connect(sort_, &QPushButton::clicked, this, [this] {
        lbRuleLabel_->setSortingEnabled(!lbRuleLabel_->isSortingEnabled());
        lbRuleLabel_->sortItems();
        sort_->hide();
    });
}

void TfmCritRuleReport::RunReport() {
    const auto* item = lbRuleLabel_->currentItem();
    // With no rules there is no current row, and OK does nothing.
    if (!item) return;
    const std::string label = item->text().toStdString();
    Preview([&] { return RulesReport(Context(), label); });
}

// --- objects by logical address ---

TfmObjectReportCriteria::TfmObjectReportCriteria(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmObjectReportCriteria", "Object Report Criteria", std::move(context), parent) {
    auto* group = new QGroupBox(this);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(new QLabel("Cabinet", group));
    cbCabinets_ = new QComboBox(group);
    cbCabinets_->setObjectName("cbCabinets");
    layout->addWidget(cbCabinets_);
    layout->addWidget(new QLabel("DOV", group));
    cbDOVTypes_ = new QComboBox(group);
    cbDOVTypes_->setObjectName("cbDOVTypes");
    layout->addWidget(cbDOVTypes_);
    Body()->addWidget(group);
    Fill(cbCabinets_, ObjectCabinetChoices(Context()));
    // Needs the cabinet box filled, since it looks up the number from the selected label.
    FillModules();
    connect(cbCabinets_, &QComboBox::currentIndexChanged, this, [this] {
        core::MoveCursorToControl(cbCabinets_);
        FillModules();
    });
}

// Keeps cabinet_ in step with the cabinet box. RunReport uses the stored number instead of looking
// it up again, so every change of cabinet has to pass through here.
void TfmObjectReportCriteria::FillModules() {
    cabinet_ = CabinetNumberOfLabel(Context(), cbCabinets_->currentText().toStdString());
    Fill(cbDOVTypes_, ModuleChoices(Context(), cabinet_));
}

void TfmObjectReportCriteria::RunReport() {
    const std::string module = cbDOVTypes_->currentText().toStdString();
    Preview([&] { return ObjectReport(Context(), cabinet_, module); });
}

// --- modules of the cabinets ---

TfmDOVCriteria::TfmDOVCriteria(ReportContext context, QWidget* parent)
    : TCriteriaForm("TfmDOVCriteria", "DOV Report Criteria", std::move(context), parent) {
    Body()->addWidget(new QLabel("Select Cabinet", this));
    cbCabinets_ = new QComboBox(this);
    cbCabinets_->setObjectName("cbCabinets");
    Body()->addWidget(cbCabinets_);
    Fill(cbCabinets_, DovCabinetChoices(Context()));
}

void TfmDOVCriteria::RunReport() {
    // This report takes the cabinet's label as shown, where the object report takes its number.
    const std::string cabinet = cbCabinets_->currentText().toStdString();
    Preview([&] { return DovReport(Context(), cabinet); });
}

// --- logic group kinds ---

TfmCritLogic::TfmCritLogic(const GroupKindSelection& available, QWidget* parent) : QDialog(parent) {
    setObjectName("TfmCritLogic");
    setWindowTitle("Logic Membership Report Criteria");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Select Group Types to Include in Report:", this);
    auto* boxes = new QVBoxLayout(group);
    // The code minus kFirstGroupKind is the index in available, boxes_ and selection_ alike: the
    // first kind lands at 0 and the eleventh at 10. A kind that is not available is shown unticked
    // and disabled, so the user cannot choose it.
    for (int code = kFirstGroupKind; code < kFirstGroupKind + 11; ++code) {
        auto* box = new QCheckBox(Q(GroupKindCaption(code)), group);
        const bool present = available[static_cast<std::size_t>(code - kFirstGroupKind)];
        box->setChecked(present);
        box->setEnabled(present);
        boxes->addWidget(box);
        boxes_[static_cast<std::size_t>(code - kFirstGroupKind)] = box;
    }
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    clear_ = new QPushButton("Clear All", this);
    checkAll_ = new QPushButton("Check All", this);
    ok_ = new QPushButton("OK", this);
    ok_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    for (auto* b : {clear_, checkAll_, ok_, cancel}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(clear_, &QPushButton::clicked, this, [this] {
        for (auto* b : boxes_) b->setChecked(false);
    });
    connect(checkAll_, &QPushButton::clicked, this, [this] {
        // Disabled kinds are skipped, otherwise an unavailable kind would reach the selection.
        // isHidden() tells only of an explicit hide, so the test also works before the dialog is
        // shown.
        for (auto* b : boxes_)
            if (b->isEnabled() && !b->isHidden()) b->setChecked(true);
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        // The only place that writes selection_. After Cancel it is still all false, which the
        // caller cannot tell from OK with nothing ticked.
        for (std::size_t i = 0; i < boxes_.size(); ++i) selection_[i] = boxes_[i]->isChecked();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace qor::reports

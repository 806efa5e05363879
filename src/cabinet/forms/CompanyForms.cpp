// The company windows.
#include "cabinet/forms/CompanyForms.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "cabinet/Dialer.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/GridPage.h"
#include "core/forms/TypedTextGuard.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace {

using detail::Q;
using detail::S;
using detail::ShowError;

// Doubles as the filter entry's text and as the value FillAccounts compares the chosen entry with.
// The two uses have to stay equal, or the entry would match no account.
constexpr const char* kAllParlons = "<All Parlons>";

// The properties dialog's title names the company; a company not named yet (a new one, or a label
// cleared) leaves it plain rather than a dash before nothing.
QString CompanyPropertiesTitle(const QString& label) {
    // The trimming serves this test alone: a label of blanks counts as unnamed, while " Acme" goes
    // into the title with its leading blank.
    if (label.trimmed().isEmpty()) return QStringLiteral("Company Properties");
    return "Company Properties - " + label;
}

}  // namespace

// Builds the list page and fills it through Reload before the window shows, so the edit and delete
// buttons start in the right state. The data object is held by reference and has to outlive the
// dialog. OK passes through TryOk, while Cancel goes straight to reject and synchronises nothing.
TdlgMainCompany::TdlgMainCompany(TCompanyData& data, QWidget* parent) : QDialog(parent), data_(data) {
    setWindowTitle("Manage Companies");
    auto* layout = new QVBoxLayout(this);
    auto* page = new QHBoxLayout;
    grid_ = MakeGrid({"Index", "Company Label", "Description"});
    page->addWidget(grid_);
    const ListButtons side = MakeListButtons();
    edit_ = side.edit;
    delete_ = side.remove;
    page->addLayout(side.layout);
    layout->addLayout(page);
    ConnectListButtons(this, side, grid_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // When the synchronisation fails, TryOk has already shown the reason, and the window stays
        // open.
        if (TryOk()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    Reload();
}

// Reads the companies afresh and refills the whole grid; Insert, EditSelected and DeleteSelected
// end here. The number comes first in each row because those methods read it back from column 0 as
// the key. With no companies the edit and delete buttons go off.
void TdlgMainCompany::Reload() {
    const auto companies = data_.Companies();
    std::vector<GridRow> rows;
    for (const auto& c : companies) rows.push_back({c.number, c.label, c.description});
    FillGrid(grid_, rows);
    edit_->setEnabled(!companies.empty());
    delete_->setEnabled(!companies.empty());
}

// Runs the properties dialog on a copy of the company and takes a still pending new company back
// unless the dialog ended with OK. The close box and Escape lead to reject without passing the
// dialog's own TryCancel, so the cancelling has to be repeated here.
void TdlgMainCompany::Run(Company company, bool adding) {
    TdlgCompanyProperties dialog(data_, company, adding, this);
    if (ui::Prompt().RunModal(dialog) != ui::ModalResult::OK && data_.AddPending())
        data_.DbCancelCompanyChanges(company.number);
}

void TdlgMainCompany::Insert() {
    try {
        // The new company is created before its dialog opens, which is why giving up has to cancel
        // it and not merely forget it.
        Run(data_.DbAddCompany(), true);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    // Reached after a failure as well, so the grid shows what the data holds and not what was
    // attempted.
    Reload();
}

void TdlgMainCompany::EditSelected() {
    const int row = grid_->currentRow();
    // With no current row currentRow is -1, and there would be no item to read the number from.
    if (row < 0) return;
    try {
        // The row supplies only the number. The company itself is looked up again, and if it is
        // not found no dialog opens.
        if (auto c = data_.FindCompany(grid_->item(row, 0)->text().toInt())) Run(*c, false);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what() + " In Show Company Properties.");
    }
    Reload();
}

void TdlgMainCompany::DeleteSelected() {
    const int row = grid_->currentRow();
    if (row < 0) return;
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete this Company?",
                                ui::MsgKind::Confirmation,
                                ui::MsgButton::Yes | ui::MsgButton::No) != ui::ModalResult::Yes)
        return;
    try {
        data_.DbRemoveCompany(grid_->item(row, 0)->text().toInt());
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what());
    }
    Reload();
}

// Turns an exception from the synchronisation into a message and false, so that it neither closes
// the window nor escapes from the button's slot.
bool TdlgMainCompany::TryOk() {
    try {
        data_.DbSyncCompanyObjects();
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

// Loads the choices first, because the dial-in list, the filter and the account list are all built
// from them. The controls are filled before their signals are connected, so no handler runs on a
// half-built dialog.
TdlgCompanyProperties::TdlgCompanyProperties(TCompanyData& data, Company company, bool adding,
                                             QWidget* parent)
    : QDialog(parent), data_(data), company_(std::move(company)) {
    // Reads company_ and not the parameter, which has been moved from by now. A company being
    // added passes no number.
    choices_ = data.LoadChoices(adding ? std::nullopt : std::optional<int>(company_.number));
    setWindowTitle(CompanyPropertiesTitle(Q(company_.label)));
    auto* outer = new QVBoxLayout(this);
    sheets_ = new QTabWidget;
    auto* information = new QWidget;
    auto* layout = new QVBoxLayout(information);
    sheets_->addTab(information, "Company &Information");
    outer->addWidget(sheets_);
    auto* form = new QFormLayout;
    label_ = new QLineEdit(Q(company_.label));
    core::HoldInCodePage(
        *label_, 40,
        core::KeyFilterRule(&TCompanyData::LabelKeyPress, &TParlonData::RefusedLabelKeysMessage));
    desc_ = new QLineEdit(Q(company_.description));
    core::HoldInCodePage(*desc_, 42);
    connect(label_, &QLineEdit::textEdited, this,
            [this](const QString& text) { setWindowTitle(CompanyPropertiesTitle(text)); });
    dialin_ = new QComboBox;
    // The invalid QVariant marks the entry as no module; TryOk tests it with isValid and then
    // saves an empty dial-in.
    dialin_->addItem("None", QVariant());
    // A copy is sorted, so the loaded choices keep their own order.
    auto dialins = choices_.dialinModules;
    std::sort(dialins.begin(), dialins.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
    for (const auto& m : dialins) dialin_->addItem(Q(m.label), QVariant::fromValue<qlonglong>(m.dovSeqNo));
    // A stored dial-in module stays chosen even when it no longer offers a number.
    if (choices_.dialin) {
        // Looks among the offered modules first and then among all of them. A module found only in
        // the second place is appended behind the sorted entries.
        int i = dialin_->findData(QVariant::fromValue<qlonglong>(*choices_.dialin));
        if (i < 0)
            for (const auto& m : choices_.modules)
                if (m.dovSeqNo == *choices_.dialin) {
                    dialin_->addItem(Q(m.label), QVariant::fromValue<qlonglong>(m.dovSeqNo));
                    i = dialin_->count() - 1;
                }
        // If neither list has the module, i is still -1 and max(0, -1) selects "None" at index 0.
        dialin_->setCurrentIndex(std::max(0, i));
    }
    filter_ = new QComboBox;
    std::vector<std::string> labels;
    for (const auto& m : choices_.modules) labels.push_back(m.label);
    std::sort(labels.begin(), labels.end());
    filter_->addItem(kAllParlons);
    for (const auto& l : labels) filter_->addItem(Q(l));
    form->addRow("Company &Label:", label_);
    form->addRow("&Description:", desc_);
    form->addRow("Dial In Parlon:", dialin_);
    form->addRow("Filter:", filter_);
    layout->addLayout(form);
    auto* modes = new QHBoxLayout;
    make_ = new QRadioButton("Make Assignments");
    view_ = new QRadioButton("View Assignments");
    make_->setChecked(true);
    modes->addWidget(make_);
    modes->addWidget(view_);
    modes->addStretch();
    layout->addLayout(modes);
    selectCaption_ = new QLabel(
        "Select all (PARLON) - Accounts that require Card # to User Id translations for this company");
    layout->addWidget(selectCaption_);
    viewCaption_ = new QLabel("The following is a list of (PARLON) - Accounts assigned to this company");
    layout->addWidget(viewCaption_);
    accounts_ = new QListWidget;
    layout->addWidget(accounts_);
    assigned_ = new QListWidget;
    layout->addWidget(assigned_);
    auto* checks = new QHBoxLayout;
    checkAll_ = new QPushButton("Check all");
    checkAll_->setToolTip("Check all (PARLON) - Accounts displayed below");
    uncheckAll_ = new QPushButton("Uncheck all");
    uncheckAll_->setToolTip("Uncheck all (PARLON) - Accounts displayed below");
    checks->addWidget(checkAll_);
    checks->addWidget(uncheckAll_);
    layout->addLayout(checks);
    connect(checkAll_, &QPushButton::clicked, this, [this] { CheckAll(true); });
    connect(uncheckAll_, &QPushButton::clicked, this, [this] { CheckAll(false); });
    // The two radio buttons exclude each other, so listening to one of them covers both
    // directions.
    connect(view_, &QRadioButton::toggled, this, [this](bool) { ApplyViewMode(); });
    // The order matters: FillAccounts clears the list, so ticks made under the previous filter
    // would be lost if StoreTicks had not put them into choices_ first. ApplyViewMode comes last
    // because it lists the ticks of the refilled rows.
    connect(filter_, &QComboBox::currentIndexChanged, this, [this](int) {
        StoreTicks();
        FillAccounts();
        ApplyViewMode();
    });
    FillAccounts();
    ApplyViewMode();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (TryOk()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (TryCancel()) reject();
    });
    outer->addWidget(buttons);
}

// The label lies on the first page, so that page has to be in front before the label can take the
// keyboard.
void TdlgCompanyProperties::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    sheets_->setCurrentIndex(0);
    label_->setFocus();
}

// Swaps the check list and the read-only view of it. The view is rebuilt from the ticks on each
// call while viewing and is not read back when saving: StoreTicks uses accounts_, whether it is
// visible or hidden.
void TdlgCompanyProperties::ApplyViewMode() {
    const bool viewing = view_->isChecked();
    if (viewing) {
        // The ticks made so far are what is listed: the list follows the filter like the check list.
        std::vector<std::string> ticked;
        for (int r = 0; r < accounts_->count(); ++r)
            if (accounts_->item(r)->checkState() == Qt::Checked)
                ticked.push_back(S(accounts_->item(r)->text()));
        std::sort(ticked.begin(), ticked.end());
        assigned_->clear();
        for (const auto& text : ticked) assigned_->addItem(Q(text));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{selectCaption_, accounts_, checkAll_, uncheckAll_})
        w->setVisible(!viewing);
    viewCaption_->setVisible(viewing);
    assigned_->setVisible(viewing);
}

// Rebuilds the check list for the chosen module from choices_.accounts, ticks included. Ticks
// changed on screen have to be stored beforehand, since clearing the list destroys them.
void TdlgCompanyProperties::FillAccounts() {
    accounts_->clear();
    const std::string module = S(filter_->currentText());
    std::vector<int> shown;
    // An account's text starts with its module in brackets. For module "P1" the text must begin
    // with "(P1) - ", so "(P12) - Main" is left out. With position 0, rfind tries nothing but the
    // start of the text.
    for (int i = 0; i < static_cast<int>(choices_.accounts.size()); ++i)
        if (module == kAllParlons || choices_.accounts[i].text.rfind("(" + module + ") - ", 0) == 0)
            shown.push_back(i);
    // Positions are sorted instead of the accounts, so each one still points at its own entry in
    // choices_.accounts.
    std::sort(shown.begin(), shown.end(),
              [&](int a, int b) { return choices_.accounts[a].text < choices_.accounts[b].text; });
    for (int i : shown) {
        auto* item = new QListWidgetItem(Q(choices_.accounts[i].text), accounts_);
        // The position in choices_.accounts leads StoreTicks from a row back to its account, as
        // the row number differs once the list is filtered or sorted.
        item->setData(Qt::UserRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(choices_.accounts[i].assigned ? Qt::Checked : Qt::Unchecked);
    }
}

// Copies the ticks of the listed rows into choices_. Accounts hidden by the filter have no row and
// keep the value they had when last stored or loaded.
void TdlgCompanyProperties::StoreTicks() {
    for (int r = 0; r < accounts_->count(); ++r) {
        auto* item = accounts_->item(r);
        choices_.accounts[item->data(Qt::UserRole).toInt()].assigned = item->checkState() == Qt::Checked;
    }
}

// Changes only the rows the filter shows. With one module chosen, the accounts of the others keep
// their ticks, and choices_ learns of the change at the next StoreTicks.
void TdlgCompanyProperties::CheckAll(bool on) {
    for (int r = 0; r < accounts_->count(); ++r)
        accounts_->item(r)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Saves an edited copy together with the dial-in module and the ticks in a single call. After a
// failure company_ is unchanged and the dialog stays open, so the user can correct the entry and
// press OK again.
bool TdlgCompanyProperties::TryOk() {
    try {
        StoreTicks();
        Company c = company_;
        c.label = S(label_->text());
        c.description = S(desc_->text());
        std::optional<std::int64_t> dialin;
        if (dialin_->currentData().isValid()) dialin = dialin_->currentData().toLongLong();
        data_.SaveCompany(c, dialin, choices_.accounts);
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

// Returns true even after a failure: the error is shown, but it does not hold the user in the
// dialog.
bool TdlgCompanyProperties::TryCancel() {
    try {
        data_.DbCancelCompanyChanges(company_.number);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return true;
}

// The data object lives here for as long as the dialog runs, since both company dialogs keep
// references to it. The labels are updated before the list dialog is built, because its
// constructor already reads the companies.
void LaunchCompanyDialog() {
    try {
        TCompanyData data;
        data.DbUpdateCompanyLabels();
        // Without an MDI host the active window becomes the parent. That may be null, which gives
        // a dialog without a parent.
        QWidget* parent = ui::MdiHost() ? ui::MdiHost()->Window() : QApplication::activeWindow();
        TdlgMainCompany dialog(data, parent);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ShowError(std::string("Error In LaunchCompanyDialog: ") + e.what());
    }
}

}  // namespace qor::cabinet

// The dialer configuration dialog, its pages and the receiver and account property dialogs.
#include "cabinet/forms/DialerForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cabinet/DialerRules.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/GridPage.h"
#include "core/TypedText.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace {

using detail::Q;
using detail::S;

using detail::ShowError;

// A value typed outside the range is pulled back to the nearest end of it.
QSpinBox* ClampedSpin(int lo, int hi, QSpinBox* s = new QSpinBox) {
    // The default argument is evaluated at each call, so each caller gets a spin box of its own.
    // With a range of 20 to 255, a typed 7 becomes 20.
    s->setRange(lo, hi);
    s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return s;
}

// The force-dial delay steps by tens from 10 upwards and by ones below, down from 10 by one.
class ForceDialSpin : public QSpinBox {
  public:
    // Goes one step at a time, because the size of a step depends on the value reached: two steps
    // up from 9 give 10 and then 20. The value is set once at the end, where setValue also keeps
    // it within the range.
    void stepBy(int steps) override {
        int v = value();
        for (; steps > 0; --steps) v += ForceDialStep(v, true);
        for (; steps < 0; ++steps) v -= ForceDialStep(v, false);
        setValue(v);
    }
};

// The dialer's key filters as the typed-text guard takes them: each typed or pasted character goes
// through the filter, and those it refuses are named beside the field.
core::CharacterRule LabelKeys() {
    return core::KeyFilterRule(&TParlonData::LabelKeyPress, &TParlonData::RefusedLabelKeysMessage);
}
// A phone number and a message are values: an entry with a key refused is refused whole.
core::CharacterRule PhoneKeys() {
    core::CharacterRule rule =
        core::KeyFilterRule(&TParlonData::PhoneKeyPress, &TParlonData::RefusedPhoneKeysMessage);
    rule.wholeValue = true;
    return rule;
}
// Of the protocol chosen when the key comes, which `hex` says.
core::CharacterRule MessageKeys(std::function<bool()> hex) {
    // Both lambdas keep their own copy of hex, since the rule goes on being used after this call.
    // hex is asked at each key, so a change of protocol needs no new rule.
    core::CharacterRule rule = core::KeyFilterRule(
        [hex](char& k) { TParlonData::MessageKeyPress(k, hex()); },
        [hex](const std::string& refused) { return TParlonData::RefusedMessageKeysMessage(refused, hex()); });
    rule.wholeValue = true;
    return rule;
}

// The in-cell editor of a message text: at most the protocol's message length, through the message key
// filter of the protocol; what a paste or a key brings beyond either is told, never cut unsaid.
class MessageDelegate : public QStyledItemDelegate {
  public:
    // Takes pointers and not values, so that a limit or character set changed later holds for the
    // next editor opened. What they point to has to live as long as editors can be created or
    // used.
    MessageDelegate(const int* limit, const bool* hex, QObject* parent)
        : QStyledItemDelegate(parent), limit_(limit), hex_(hex) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        const bool* hex = hex_;
        // The length is fixed when the editor opens, while the hex setting is read again at each
        // key.
        core::HoldInCodePage(*edit, static_cast<std::size_t>(*limit_), MessageKeys([hex] { return *hex; }));
        return edit;
    }

  private:
    const int* limit_;
    const bool* hex_;
};

// A message text is a field of 48 characters; a protocol may allow fewer.
constexpr int kMessageFieldLength = 48;
constexpr const char* kNoDialinNumberWarning =
    "Without a Dial In Phone Number the Parlon will be unavailable for assignment.";

// An account number before a receiver gives its protocol's length.
constexpr std::size_t kAccountNumberLength = 8;

}  // namespace

// --- main dialog ---

TdlgMainParlon::TdlgMainParlon(TParlonData& data, QWidget* parent) : QDialog(parent), data_(data) {
    setWindowTitle(Q("Configure " + data.ModuleType()));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    options_ = new TfrmOptionsConfig(data, this);
    // Taller than a small screen with large fonts gives it room for, the page scrolls.
    tabs_->addTab(core::Scrolled(options_), "&General");
    // Only module values above 2561 get the receiver and account pages; 2561 itself has the
    // general page alone.
    if (data.ModuleValue() > 2561) {
        receivers_ = new TfrmReceiverConfig(data, this);
        accounts_ = new TfrmAccountConfig(data, this);
        tabs_->addTab(receivers_, "&Receivers");
        tabs_->addTab(accounts_, "&Accounts");
        // Receivers added or deleted on their own page decide whether accounts can be inserted at
        // all, so the account page is read again at each change of tab.
        connect(tabs_, &QTabWidget::currentChanged, this, [this](int) {
            if (accounts_) accounts_->Reload();
        });
    }
    tabs_->setCurrentIndex(0);
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("&OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("&Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (TryOk()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (TryCancel()) reject();
    });
    layout->addWidget(buttons);
}

// The first check that objects shows its text and keeps the dialog open; the second is then not
// run. Both ask the data object and not the controls, so TryOk has to apply the page beforehand.
bool TdlgMainParlon::ChecksPass() {
    if (auto text = data_.CheckNfpaCompliance()) {
        ui::Prompt().ShowMessage(*text);
        return false;
    }
    if (auto text = data_.CheckAccountSettings()) {
        ui::Prompt().ShowMessage(*text);
        return false;
    }
    return true;
}

bool TdlgMainParlon::TryOk() {
    try {
        // Applied before the checks, so that they judge the settings on the page and not the
        // earlier ones.
        options_->Apply();
        return ChecksPass();
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

// The checks run on Cancel too, since receivers and accounts are changed through their own dialogs
// and not by this page's controls. A check that objects holds the dialog open just as it does on
// OK.
bool TdlgMainParlon::TryCancel() {
    try {
        options_->Reload();  // the unapplied changes are dropped
        return ChecksPass();
    } catch (const std::exception& e) {
        // An exception does not lock the user in: answering Yes closes the dialog all the same.
        return ui::Prompt().MessageDlg(
                   std::string(e.what()) + "." + "\n\n\r" + "Exit Parlon Configuration Anyway?",
                   ui::MsgKind::Error, ui::MsgButton::Yes | ui::MsgButton::No) == ui::ModalResult::Yes;
    }
}

// --- general page ---

TfrmOptionsConfig::TfrmOptionsConfig(TParlonData& data, QWidget* parent) : QWidget(parent), data_(data) {
    auto* layout = new QVBoxLayout(this);
    auto* pstn = new QGroupBox("Public Service Telephone Network");
    auto* pl = new QFormLayout(pstn);
    // The choice lists come from the library; a stored code the library does not list is kept and shown
    // as its number rather than changed behind the user's back.
    auto fill = [](QComboBox* combo, const std::vector<ParlonChoice>& choices) {
        for (const ParlonChoice& c : choices) combo->addItem(Q(c.text), c.code);
    };
    compliance_ = new QComboBox;
    fill(compliance_, data.ComplianceChoices());
    pl->addRow("DACT Settings:", compliance_);
    // Never shown: the box carries the stored setting through the page unchanged.
    answerOverride_ = new QCheckBox("O&verride Answering Machine");
    answerOverride_->setVisible(false);
    pl->addRow(answerOverride_);
    line1_ = new QCheckBox("Line &1 Installed");
    sup1_ = new QCheckBox("Enable &Supervision");
    force1_ = new QCheckBox("Enable Force &Dial");
    line2_ = new QCheckBox("Line &2 Installed");
    sup2_ = new QCheckBox("Enable S&upervision");
    force2_ = new QCheckBox("E&nable Force Dial");
    auto row = [](QCheckBox* a, QCheckBox* b, QCheckBox* c) {
        auto* w = new QWidget;
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(a);
        h->addWidget(b);
        h->addWidget(c);
        return w;
    };
    pl->addRow(row(line1_, sup1_, force1_));
    pl->addRow(row(line2_, sup2_, force2_));
    ignoreMonitor_ = new QCheckBox("Ignore &Monitor events when determining system status");
    pl->addRow(ignoreMonitor_);
    layout->addWidget(pstn);
    auto* lineProps = new QGroupBox("Line Properties");
    auto* lp = new QFormLayout(lineProps);
    dialing_ = new QComboBox;
    fill(dialing_, data.DialingTypes());
    ringCycle_ = new QComboBox;
    fill(ringCycle_, data.RingCycleTypes());
    lp->addRow("Default D&ialing Method To Use:", dialing_);
    lp->addRow("Ring Cycle &Type To Detect:", ringCycle_);
    layout->addWidget(lineProps);
    auto* timers = new QGroupBox("Counters and Timers");
    auto* tl = new QFormLayout(timers);
    ringCount_ = ClampedSpin(0, 255);
    dialtoneWait_ = ClampedSpin(20, 255);
    disconnectWait_ = ClampedSpin(5, 255);
    cutMonWait_ = ClampedSpin(1, 3);
    // The spin box with its own step rule replaces the default one. The minimum of 0 is
    // provisional, since ToControls sets the one the line rules ask for.
    delay_ = ClampedSpin(0, 60, new ForceDialSpin);
    // The module counts these waits in seconds, the line cut monitor's in minutes.
    for (QSpinBox* seconds : {dialtoneWait_, disconnectWait_, delay_}) seconds->setSuffix(" s");
    cutMonWait_->setSuffix(" min");
    tl->addRow("Auto-Answer Ring Cyc&le Count:", ringCount_);
    tl->addRow("&Wait Time To Detect Dial Tone:", dialtoneWait_);
    tl->addRow("Wait Time &For Calling Party Disconnect:", disconnectWait_);
    tl->addRow("Wait Time For Line Cut Monitor S&ensing:", cutMonWait_);
    tl->addRow("Wait Time &Before Force Dialing:", delay_);
    layout->addWidget(timers);
    auto* dial = new QGroupBox("Dial In Phone Number");
    auto* dl = new QFormLayout(dial);
    dialin_ = new QLineEdit;
    area_ = new QLineEdit;
    country_ = new QLineEdit;
    dl->addRow("Number:", dialin_);
    dl->addRow("Area Code:", area_);
    dl->addRow("Country Code:", country_);
    core::HoldInCodePage(*dialin_, 40, PhoneKeys());
    core::HoldInCodePage(*area_, 10, PhoneKeys());
    core::HoldInCodePage(*country_, 10, PhoneKeys());
    layout->addWidget(dial);
    // Runs before the signals below are connected, so filling the page does not set off the change
    // handler.
    Reload();
    // One change makes a full round: the controls go into options_, the line rules adjust
    // options_, and the result goes back to the controls. ToControls sets updating_ meanwhile,
    // without which its own setChecked calls would start the round again.
    auto changed = [this] {
        if (updating_) return;
        FromControls();
        ApplyLineRules(options_);
        ToControls();
    };
    connect(compliance_, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* c : {line1_, sup1_, force1_, line2_, sup2_, force2_, ignoreMonitor_})
        connect(c, &QCheckBox::toggled, this, changed);
    // Typing can enter values that stepping would pass over, so they are rounded here. Setting the
    // rounded value raises the signal once more, and the chain ends as soon as rounding changes
    // nothing.
    connect(delay_, &QSpinBox::valueChanged, this, [this](int value) {
        if (updating_) return;
        const int rounded = RoundForceDialDelay(value);
        if (rounded != value) delay_->setValue(rounded);
    });
    // Told beside the field without a box, which would take the keys the user types on into the next one.
    connect(dialin_, &QLineEdit::editingFinished, this, [this] {
        // It speaks of the empty number, not of the field the keyboard went on to.
        if (dialin_->text().isEmpty())
            core::ShowWhenHandled(kNoDialinNumberWarning, ui::MsgKind::Warning, dialin_);
    });
}

// Replaces options_ with the stored options and shows them, which drops whatever was edited and
// not applied. TdlgMainParlon::TryCancel uses it for that.
void TfrmOptionsConfig::Reload() {
    options_ = data_.ReadOptions();
    ApplyLineRules(options_);
    ToControls();
}

namespace {
// Selects the entry with the given code. A code missing from the list is appended, and as the
// entry stays, a later call finds it and adds no second one.
void SelectCode(QComboBox* combo, int code) {
    int i = combo->findData(code);
    if (i < 0) {
        combo->addItem(QString::number(code), code);
        i = combo->count() - 1;
    }
    combo->setCurrentIndex(i);
}
// The index is -1 when nothing is selected, as in an empty list. The fallback then keeps the code
// that options_ already has.
int ChosenCode(const QComboBox* combo, int fallback) {
    return combo->currentIndex() < 0 ? fallback : combo->currentData().toInt();
}
}  // namespace

// Writes field by field into the existing options_, so a value without a control is left alone. No
// rules are applied here; both callers run ApplyLineRules straight afterwards.
void TfrmOptionsConfig::FromControls() {
    options_.nfpaComplianceCd = ChosenCode(compliance_, options_.nfpaComplianceCd);
    options_.dialingType = ChosenCode(dialing_, options_.dialingType);
    options_.ringCycleType = ChosenCode(ringCycle_, options_.ringCycleType);
    options_.pstn1Present = line1_->isChecked();
    options_.pstn1CutMon = sup1_->isChecked();
    options_.pstn1ForceDial = force1_->isChecked();
    options_.pstn2Present = line2_->isChecked();
    options_.pstn2CutMon = sup2_->isChecked();
    options_.pstn2ForceDial = force2_->isChecked();
    options_.ignoreMonitorEvents = ignoreMonitor_->isChecked();
    options_.answMcOverride = answerOverride_->isChecked();
    options_.answRingCount = ringCount_->value();
    options_.dialtoneWaitSecs = dialtoneWait_->value();
    options_.disconnectWaitSecs = disconnectWait_->value();
    options_.cutMonWaitSecs = cutMonWait_->value();
    options_.forceDialDelay = delay_->value();
    options_.dialinPhoneNo = S(dialin_->text());
    options_.dialinAreaCode = S(area_->text());
    options_.dialinCountryCode = S(country_->text());
}

// Shows options_ in the controls and switches the boxes on or off as the line rules say. updating_
// covers the whole run, so none of the assignments counts as a change by the user.
void TfrmOptionsConfig::ToControls() {
    updating_ = true;
    // Needed here for its result: the returned states say which boxes may be used and how low the
    // delay may go.
    const LineStates s = ApplyLineRules(options_);
    SelectCode(compliance_, options_.nfpaComplianceCd);
    SelectCode(dialing_, options_.dialingType);
    SelectCode(ringCycle_, options_.ringCycleType);
    line1_->setChecked(options_.pstn1Present);
    sup1_->setChecked(options_.pstn1CutMon);
    force1_->setChecked(options_.pstn1ForceDial);
    line2_->setChecked(options_.pstn2Present);
    sup2_->setChecked(options_.pstn2CutMon);
    force2_->setChecked(options_.pstn2ForceDial);
    line2_->setEnabled(s.line2Enabled);
    sup1_->setEnabled(s.supervision1Enabled);
    force1_->setEnabled(s.forceDial1Enabled);
    sup2_->setEnabled(s.supervision2Enabled);
    force2_->setEnabled(s.forceDial2Enabled);
    ignoreMonitor_->setChecked(options_.ignoreMonitorEvents);
    answerOverride_->setChecked(options_.answMcOverride);
    ringCount_->setValue(options_.answRingCount);
    dialtoneWait_->setValue(options_.dialtoneWaitSecs);
    disconnectWait_->setValue(options_.disconnectWaitSecs);
    cutMonWait_->setValue(options_.cutMonWaitSecs);
    // The minimum has to come before the value. If an old minimum of 10 were still in force,
    // setting a delay of 0 would leave 10 in the field.
    delay_->setMinimum(s.forceDialMinimum);
    delay_->setValue(options_.forceDialDelay);
    dialin_->setText(Q(options_.dialinPhoneNo));
    area_->setText(Q(options_.dialinAreaCode));
    country_->setText(Q(options_.dialinCountryCode));
    updating_ = false;
}

// Collects the controls and runs the rules again before storing, because the text fields, most of
// the counters and two of the lists have no change handler of their own. Exceptions pass on to
// TdlgMainParlon::TryOk, which shows them.
void TfrmOptionsConfig::Apply() {
    FromControls();
    ApplyLineRules(options_);
    data_.DbApplyOptionChanges(options_);
}

// --- receivers page ---

TfrmReceiverConfig::TfrmReceiverConfig(TParlonData& data, QWidget* parent) : QWidget(parent), data_(data) {
    auto* layout = new QHBoxLayout(this);
    grid_ = MakeGrid({"Index", "Receiver Label", "Description"});
    layout->addWidget(grid_);
    const ListButtons side = MakeListButtons();
    edit_ = side.edit;
    delete_ = side.remove;
    layout->addLayout(side.layout);
    ConnectListButtons(this, side, grid_);
    Reload();
}

// Reads the receivers afresh after each insert, edit or delete. With an empty list the edit and
// delete buttons go off.
void TfrmReceiverConfig::Reload() {
    const auto receivers = data_.Receivers();
    std::vector<GridRow> rows;
    for (const auto& x : receivers) rows.push_back({x.number, x.label, x.description});
    FillGrid(grid_, rows);
    edit_->setEnabled(!receivers.empty());
    delete_->setEnabled(!receivers.empty());
}

void TfrmReceiverConfig::Insert() {
    // Stays 0 when DbAddReceiver throws, which tells the second block that there is nothing to
    // take back.
    int number = 0;
    try {
        ParlonReceiver r = data_.DbAddReceiver();
        number = r.number;
        TdlgRecvrProperties dialog(data_, r, this);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what());
    }
    // However the dialog ended (its close box, a failure), a receiver that was never applied goes again.
    try {
        // Has a try of its own because it must also run after a failure above and can fail itself.
        // AddPending keeps a receiver that was applied from being cancelled.
        if (number != 0 && data_.AddPending()) data_.DbCancelReceiverChanges(number);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what());
    }
    Reload();
}

void TfrmReceiverConfig::EditSelected() {
    try {
        // The receiver is fetched again by its number, so the dialog works on the current data and
        // not on the texts in the grid. If none is found, nothing opens.
        auto r = data_.Receiver(SelectedNumber(grid_));
        if (!r) return;
        TdlgRecvrProperties dialog(data_, *r, this);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what() + " In Show Receiver Properties.");
    }
    Reload();
}

void TfrmReceiverConfig::DeleteSelected() {
    const int number = SelectedNumber(grid_);
    // Number 0 stands for no receiver chosen, so the question is not asked.
    if (number == 0) return;
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete this Receiver?",
                                ui::MsgKind::Confirmation,
                                ui::MsgButton::Yes | ui::MsgButton::No) != ui::ModalResult::Yes)
        return;
    try {
        data_.DbRemoveReceiver(number, true);
    } catch (const std::exception& e) {
        ShowError(std::string("Error: ") + e.what());
    }
    Reload();
}

// --- accounts page ---

TfrmAccountConfig::TfrmAccountConfig(TParlonData& data, QWidget* parent) : QWidget(parent), data_(data) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    grid_ = MakeGrid({"Index", "Account Label", "Description"});
    noReceivers_ = new QLabel("There Are No Receivers Defined.");
    noReceivers_->setAlignment(Qt::AlignCenter);
    left->addWidget(grid_);
    left->addWidget(noReceivers_);
    layout->addLayout(left);
    const ListButtons side = MakeListButtons();
    insert_ = side.insert;
    edit_ = side.edit;
    delete_ = side.remove;
    layout->addLayout(side.layout);
    ConnectListButtons(this, side, grid_);
    Reload();
}

// Accounts depend on receivers. Without a receiver the label takes the grid's place and all three
// buttons go off; with receivers but no accounts only inserting is possible.
void TfrmAccountConfig::Reload() {
    const bool receivers = data_.DbReceiversAvailable();
    const auto accounts = data_.Accounts();
    std::vector<GridRow> rows;
    for (const auto& x : accounts) rows.push_back({x.number, x.label, x.description});
    FillGrid(grid_, rows);
    grid_->setVisible(receivers);
    noReceivers_->setVisible(!receivers);
    insert_->setEnabled(receivers);
    edit_->setEnabled(receivers && !accounts.empty());
    delete_->setEnabled(receivers && !accounts.empty());
}

void TfrmAccountConfig::Insert() {
    // Set once the account has been added; at 0 the cleaning up below has nothing to do.
    int number = 0;
    try {
        ParlonAccount a = data_.DbAddAccount();
        number = a.number;
        TdlgAccounttProperties dialog(data_, a, this);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    try {
        // Covers a dialog closed by its close box or broken off by an exception, since neither
        // goes through the dialog's own TryCancel.
        if (number != 0 && data_.AddPending()) data_.DbCancelAccountChanges(number);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    Reload();
}

void TfrmAccountConfig::EditSelected() {
    try {
        auto a = data_.Account(SelectedNumber(grid_));
        // No account under the selected number means no dialog, and the grid stays as it is.
        if (!a) return;
        TdlgAccounttProperties dialog(data_, *a, this);
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ShowError(std::string(e.what()) + " In Show Account Properties.");
    }
    Reload();
}

// Deletes only after a Yes. A failure is shown, and the grid is read again in either case.
void TfrmAccountConfig::DeleteSelected() {
    const int number = SelectedNumber(grid_);
    if (number == 0) return;
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete this Account?",
                                ui::MsgKind::Confirmation,
                                ui::MsgButton::Yes | ui::MsgButton::No) != ui::ModalResult::Yes)
        return;
    try {
        data_.DbRemoveAccount(number);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    Reload();
}

// --- receiver dialog ---

TdlgRecvrProperties::TdlgRecvrProperties(TParlonData& data, ParlonReceiver receiver, QWidget* parent)
    : QDialog(parent), data_(data), receiver_(std::move(receiver)) {
    auto receivers = data.Receivers();
    // First means first in the order Receivers returns; an empty list has no first.
    const bool first = !receivers.empty() && receivers.front().number == receiver_.number;
    // The position, the compliance code and the stored dial count together settle the caption and
    // the dial range, and also limits_nfpa_, which MessagesBlock hands to the message check.
    const ReceiverLimits limits =
        ReceiverLimitsFor(first, data.ReadOptions().nfpaComplianceCd, receiver_.maxDialCount);
    limits_nfpa_ = limits.nfpa;
    setWindowTitle(Q(limits.caption));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Receiver");
    auto* fl = new QFormLayout(group);
    label_ = new QLineEdit(Q(receiver_.label));
    core::HoldInCodePage(*label_, 40, LabelKeys());
    desc_ = new QLineEdit(Q(receiver_.description));
    core::HoldInCodePage(*desc_, 42);
    phone1_ = new QLineEdit(Q(receiver_.phone1));
    phone2_ = new QLineEdit(Q(receiver_.phone2));
    for (QLineEdit* phone : {phone1_, phone2_}) core::HoldInCodePage(*phone, 40, PhoneKeys());
    protocol_ = new QComboBox;
    for (const ReceiverProtocol& p : data.OfferedProtocols()) protocol_->addItem(Q(p.description), p.type);
    // A stored protocol the module no longer offers is shown as it is rather than quietly replaced by the
    // first offered one when the user presses OK.
    if (protocol_->findData(receiver_.protocol) < 0 && receiver_.protocol != 0) {
        auto stored = data.Protocol(receiver_.protocol);
        protocol_->addItem(stored ? Q(stored->description) : QString::number(receiver_.protocol),
                           receiver_.protocol);
    }
    // A stored protocol of 0 that is not in the list was not added above, so findData gives -1 and
    // the first entry is chosen.
    protocol_->setCurrentIndex(std::max(0, protocol_->findData(receiver_.protocol)));
    fl->addRow("Receiver &Label:", label_);
    fl->addRow("&Description:", desc_);
    fl->addRow("Phone Number &1:", phone1_);
    fl->addRow("Phone Number &2:", phone2_);
    fl->addRow("&Receiver Protocol:", protocol_);
    layout->addWidget(group);
    auto* counters = new QGroupBox("Counters and Timers");
    auto* cl = new QFormLayout(counters);
    // The range is set before the value, so a stored count outside the limits appears as the
    // nearest end and is saved that way on OK.
    maxDial_ = ClampedSpin(limits.minDial, limits.maxDial);
    maxDial_->setValue(receiver_.maxDialCount);
    sameNum_ = ClampedSpin(5, 120);
    sameNum_->setValue(receiver_.sameNumRetrySecs);
    sameNum_->setSuffix(" s");
    cl->addRow("Ma&x Dial Attempts:", maxDial_);
    cl->addRow("Wait Time On-&Hook Between Attempts To Same Number:", sameNum_);
    layout->addWidget(counters);
    layout->addWidget(new QLabel("Receiver Default &Messages"));
    messages_ = new QTableWidget(0, 2);
    messages_->setHorizontalHeaderLabels({"TYPE", "MESSAGE TEXT"});
    messages_->verticalHeader()->hide();
    // The delegate gets the addresses of two members that ProtocolChosen rewrites, so it serves
    // each protocol without being replaced. The table does not take ownership of a delegate, which
    // is why the table is also passed as its parent.
    messages_->setItemDelegateForColumn(1, new MessageDelegate(&messageLimit_, &hexMessages_, messages_));
    layout->addWidget(messages_);
    defaults_ = new QPushButton("Set Messages to Default Values");
    layout->addWidget(defaults_);
    // A second number without a first is not kept.
    if (phone1_->text().isEmpty()) phone2_->clear();
    // The messages are edited here and stored with the receiver on OK: a protocol changed and then
    // cancelled leaves the stored receiver as it was.
    ShowMessages(data.Messages(receiver_.number));
    // Sets length and hex rule for the protocol shown at the start; the handler connected next
    // runs only on later changes.
    ProtocolChosen();
    // Another protocol brings its own message types, so the table is filled anew and texts typed
    // for the previous one are dropped. Exceptions are caught here because they must not leave a
    // Qt slot.
    connect(protocol_, &QComboBox::currentIndexChanged, this, [this](int) {
        try {
            ShowMessages(data_.MessageTypes(protocol_->currentData().toInt()));
            ProtocolChosen();
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    });
    connect(defaults_, &QPushButton::clicked, this, [this] {
        try {
            // Hands over the rows on screen and shows what comes back for the protocol now chosen.
            // The stored receiver does not change before OK.
            ShowMessages(data_.WithLibraryTexts(protocol_->currentData().toInt(), MessagesFromControls()));
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (TryOk()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (TryCancel()) reject();
    });
    layout->addWidget(buttons);
}

// Fills one row for each message. The type code is kept in the first cell's user data, where
// MessagesFromControls finds it again, and that cell is made read-only so that only the text can
// be edited.
void TdlgRecvrProperties::ShowMessages(const std::vector<ParlonMessage>& messages) {
    messages_->setRowCount(static_cast<int>(messages.size()));
    for (int i = 0; i < static_cast<int>(messages.size()); ++i) {
        auto* type = new QTableWidgetItem(Q(messages[i].typeText));
        type->setFlags(type->flags() & ~Qt::ItemIsEditable);
        type->setData(Qt::UserRole, messages[i].type);
        messages_->setItem(i, 0, type);
        messages_->setItem(i, 1, new QTableWidgetItem(Q(messages[i].text)));
    }
}

// Works out how long a message may be and whether it takes hex characters only, for the protocol
// in the list. The in-cell editors read both members, so this has to run after each change of
// protocol.
void TdlgRecvrProperties::ProtocolChosen() {
    auto protocol = data_.Protocol(protocol_->currentData().toInt());
    const int max = protocol ? protocol->maxMessageLen : 0;
    // A limit of 16 gives 16. A missing protocol, a limit of 0 or one of 60 gives 48, the length
    // of the field.
    messageLimit_ = max > 0 && max <= kMessageFieldLength ? max : kMessageFieldLength;
    hexMessages_ = protocol && protocol->hexCharsReqd;
}

// The reverse of ShowMessages: one message for each row, in the order of the table. A row without
// an item in the text column gives an empty text.
std::vector<ParlonMessage> TdlgRecvrProperties::MessagesFromControls() const {
    std::vector<ParlonMessage> out;
    for (int i = 0; i < messages_->rowCount(); ++i)
        out.push_back({messages_->item(i, 0)->data(Qt::UserRole).toInt(), S(messages_->item(i, 0)->text()),
                       messages_->item(i, 1) ? S(messages_->item(i, 1)->text()) : std::string()});
    return out;
}

// Starts from the receiver as it was opened, so the number and anything else without a control is
// carried along.
ParlonReceiver TdlgRecvrProperties::FromControls() const {
    ParlonReceiver r = receiver_;
    r.label = S(label_->text());
    r.description = S(desc_->text());
    r.phone1 = S(phone1_->text());
    r.phone2 = S(phone2_->text());
    r.protocol = protocol_->currentData().toInt();
    r.maxDialCount = maxDial_->value();
    r.sameNumRetrySecs = sameNum_->value();
    return r;
}

// Tells whether the messages keep the dialog from closing. A warning is shown and lets the user go
// on; a blocking text is shown as well, moves the keyboard to the table and gives true. Both can
// appear one after the other.
bool TdlgRecvrProperties::MessagesBlock() {
    std::optional<std::string> warning;
    auto blocking = CheckReceiverMessages(protocol_->currentData().toInt(), limits_nfpa_,
                                          MessagesFromControls(), warning);
    if (warning) ShowError(*warning);
    if (blocking) {
        ShowError(*blocking);
        messages_->setFocus();
        return true;
    }
    return false;
}

// The messages are checked before anything is written, and the receiver and its messages then go
// to the data in one call. After a failure the dialog stays open with the entries as typed.
bool TdlgRecvrProperties::TryOk() {
    if (MessagesBlock()) return false;
    try {
        data_.DbApplyReceiverChanges(FromControls(), MessagesFromControls());
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

// Blocking messages hold the dialog on Cancel as well, whereas a failed cancel is shown and lets
// it close. The close box reaches reject without this method; for a new receiver
// TfrmReceiverConfig::Insert then does the cancelling.
bool TdlgRecvrProperties::TryCancel() {
    if (MessagesBlock()) return false;
    try {
        data_.DbCancelReceiverChanges(receiver_.number);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return true;
}

// --- account dialog ---

TdlgAccounttProperties::TdlgAccounttProperties(TParlonData& data, ParlonAccount account, QWidget* parent)
    : QDialog(parent), data_(data), account_(std::move(account)) {
    auto receivers = data.Receivers();
    // True for an account on the first receiver while the compliance code is 1. It is worked out
    // once, from the receiver stored with the account, and goes into the timer rules each time
    // they run.
    nfpa_ = !receivers.empty() && receivers.front().number == account_.receiver &&
            data.ReadOptions().nfpaComplianceCd == 1;
    setWindowTitle(nfpa_ ? "Account Properties - NFPA Compliant" : "Account Properties");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Account Name");
    auto* fl = new QFormLayout(group);
    label_ = new QLineEdit(Q(account_.label));
    core::HoldInCodePage(*label_, 40, LabelKeys());
    desc_ = new QLineEdit(Q(account_.description));
    core::HoldInCodePage(*desc_, 42);
    // The number is a paging password on paging receivers: masked unless the user asks to see it.
    number_ = new QLineEdit(Q(account_.cmsAcctNum));
    reveal_ = new QCheckBox("Sho&w");
    auto* numberRow = new QWidget;
    auto* nl = new QHBoxLayout(numberRow);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->addWidget(number_);
    nl->addWidget(reveal_);
    numberCaption_ = new QLabel("CMS Account &Number:");
    // The field of this form row is a container holding the number and the check box, so the
    // caption's shortcut has to be tied to the number field by hand.
    numberCaption_->setBuddy(number_);
    receiver_ = new QComboBox;
    for (const ParlonReceiver& r : receivers) receiver_->addItem(Q(r.label), r.number);
    // An account whose receiver is not in the list gives -1, which max turns into the first entry.
    receiver_->setCurrentIndex(std::max(0, receiver_->findData(account_.receiver)));
    protocolName_ = new QLabel;
    fl->addRow("Account &Label:", label_);
    fl->addRow("&Description:", desc_);
    fl->addRow(numberCaption_, numberRow);
    fl->addRow("&Receiver  Label:", receiver_);
    fl->addRow("Receiver Protocol", protocolName_);
    layout->addWidget(group);
    auto* timerGroup = new QGroupBox("Dial Test Timers");
    auto* tl = new QFormLayout(timerGroup);
    timers_ = new QCheckBox("&Enable Dial Test Timers");
    timeOfDay_ = new QCheckBox("Dial Test &Time Of Day:");
    days_ = ClampedSpin(0, 45);
    hrs_ = ClampedSpin(0, 23);
    mins_ = ClampedSpin(0, 59);
    // The time of day is typed whole and checked whole, as the keyboard leaves it and at OK: a time
    // picker drops a key it cannot take ("12:6O" becoming 12:06) and stores a time nobody typed.
    at_ = new QLineEdit;
    core::HoldWhole(*at_, 8);
    tl->addRow(timers_);
    auto* interval = new QWidget;
    auto* il = new QHBoxLayout(interval);
    il->setContentsMargins(0, 0, 0, 0);
    il->addWidget(new QLabel("Days"));
    il->addWidget(days_);
    il->addWidget(new QLabel("Hours"));
    il->addWidget(hrs_);
    il->addWidget(new QLabel("Minutes"));
    il->addWidget(mins_);
    tl->addRow("Dial Test &Interval:", interval);
    tl->addRow(timeOfDay_, at_);
    layout->addWidget(timerGroup);
    // The stored values go in before the timer signals are connected. Otherwise the first
    // setChecked would run ApplyTimers while the remaining controls were still unfilled.
    timers_->setChecked(account_.dialtestTimerEnabled);
    timeOfDay_->setChecked(account_.useDialtestTime);
    days_->setValue(account_.dialtestWaitDays);
    hrs_->setValue(account_.dialtestWaitHrs);
    mins_->setValue(account_.dialtestWaitMins);
    at_->setText(Q(DialTestTimeText(account_.dialtestAtTime)));
    // Sets the caption, masking, length and state of the number field for the receiver shown;
    // ApplyTimers then brings the stored timer values under the rules.
    ReceiverChosen();
    ApplyTimers();
    connect(reveal_, &QCheckBox::toggled, this,
            [this](bool on) { number_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    connect(receiver_, &QComboBox::currentIndexChanged, this, [this](int) { ReceiverChosen(); });
    for (QCheckBox* c : {timers_, timeOfDay_})
        connect(c, &QCheckBox::toggled, this, [this] { ApplyTimers(); });
    // Waits for the end of the edit and not for each value, so the rules do not correct a number
    // while it is half typed.
    for (QSpinBox* s : {days_, hrs_, mins_})
        connect(s, &QSpinBox::editingFinished, this, [this] { ApplyTimers(); });
    connect(at_, &QLineEdit::editingFinished, this, [this] {
        // A disabled time field is passed over, so a time that is not in use raises no message.
        if (at_->isEnabled() && !ParseDialTestTime(S(at_->text())))
            core::ShowWhenHandled(core::TimeOfDayRefusedMessage(S(at_->text())), ui::MsgKind::Warning, at_);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (TryOk()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] {
        if (TryCancel()) reject();
    });
    layout->addWidget(buttons);
}

// Fits the number field to the chosen receiver's protocol: caption, permitted length, key filter
// and masking. If the receiver or its protocol is not found, the description is empty and the
// field stays usable with the default length of 8.
void TdlgAccounttProperties::ReceiverChosen() {
    auto r = data_.Receiver(receiver_->currentData().toInt());
    auto p = r ? data_.Protocol(r->protocol) : std::nullopt;
    const std::string desc = p ? p->description : std::string();
    protocolName_->setText(Q(desc));
    // Goes by the protocol's description and not by its type, so the comparison depends on the
    // exact text.
    number_->setEnabled(desc != "QOR MODEM");
    // Account numbers take the message characters of the receiver's protocol, up to its length; a number
    // longer than a newly chosen protocol takes stays as it is, to be refused with the reason on OK.
    core::HoldInCodePage(*number_,
                         static_cast<std::size_t>(p ? std::max(1, p->maxAccountLen) : kAccountNumberLength),
                         MessageKeys([this] { return HexAccountNumber(); }));
    const bool paging = p && p->type == kTapProtocol;
    numberCaption_->setText(paging ? "&Paging Account Password:" : "CMS Account &Number:");
    reveal_->setVisible(paging);
    // Hides the number again at each change of receiver, so a password revealed for one receiver
    // is not left readable for the next.
    reveal_->setChecked(false);
    // Has to follow the line above: clearing a ticked box raises its toggled handler, which turns
    // masking on. Without this line an ordinary account number would stay masked after a change
    // away from a paging receiver.
    number_->setEchoMode(paging ? QLineEdit::Password : QLineEdit::Normal);
}

// Looks the protocol up at each call, so the key filter follows the receiver chosen at that
// moment. An unknown receiver or protocol counts as not hex.
bool TdlgAccounttProperties::HexAccountNumber() const {
    auto r = data_.Receiver(receiver_->currentData().toInt());
    auto p = r ? data_.Protocol(r->protocol) : std::nullopt;
    return p && p->hexCharsReqd;
}

// Starts from the account as it was opened, so its number and other values without a control are
// kept.
ParlonAccount TdlgAccounttProperties::FromControls() const {
    ParlonAccount a = account_;
    a.label = S(label_->text());
    a.description = S(desc_->text());
    a.cmsAcctNum = S(number_->text());
    a.receiver = receiver_->currentData().toInt();
    a.dialtestTimerEnabled = timers_->isChecked();
    a.useDialtestTime = timeOfDay_->isChecked();
    a.dialtestWaitDays = days_->value();
    a.dialtestWaitHrs = hrs_->value();
    a.dialtestWaitMins = mins_->value();
    // A time typed that is none keeps the stored one here; OK refuses it.
    if (const auto t = ParseDialTestTime(S(at_->text()))) a.dialtestAtTime = *t;
    return a;
}

// Reads the controls into an account, lets the timer rules adjust it and writes values, ranges and
// enabled states back. It changes controls only; the data is written in TryOk.
void TdlgAccounttProperties::ApplyTimers() {
    // The setChecked calls below raise the signals that lead back here, and this test ends such a
    // nested call at once.
    if (updating_) return;
    updating_ = true;
    ParlonAccount a = FromControls();
    const TimerStates s = ApplyTimerRules(a, nfpa_);
    timers_->setChecked(a.dialtestTimerEnabled);
    timers_->setEnabled(!s.timerBoxLocked);
    timeOfDay_->setChecked(a.useDialtestTime);
    timeOfDay_->setEnabled(s.timeOfDayEnabled);
    // The range goes first, because setValue is held to the one in force: setting 20 days while
    // the range still ended at 1 would leave 1.
    days_->setRange(s.daysMin, s.daysMax);
    days_->setValue(a.dialtestWaitDays);
    days_->setEnabled(s.daysEnabled);
    hrs_->setValue(a.dialtestWaitHrs);
    hrs_->setEnabled(s.hoursEnabled);
    // As with the days, the new minimum has to be in place before the value is set.
    mins_->setMinimum(s.minutesMin);
    mins_->setValue(a.dialtestWaitMins);
    mins_->setEnabled(s.minutesEnabled);
    at_->setEnabled(s.timePickerEnabled);
    updating_ = false;
}

bool TdlgAccounttProperties::TryOk() {
    // Checked before anything else, because FromControls quietly keeps the stored time when the
    // text is not a time; the typed entry would otherwise be dropped without a word.
    if (at_->isEnabled() && !ParseDialTestTime(S(at_->text()))) {
        at_->setFocus(Qt::OtherFocusReason);
        at_->selectAll();
        core::ShowWhenHandled(core::TimeOfDayRefusedMessage(S(at_->text())), ui::MsgKind::Warning, at_);
        return false;
    }
    try {
        // Runs the rules once more for a spin field whose edit has not been reported as finished.
        // FromControls then reads the corrected controls.
        ApplyTimers();
        data_.DbApplyAccountChanges(FromControls());
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

// A failure to cancel is shown but still gives true, so the dialog closes.
bool TdlgAccounttProperties::TryCancel() {
    try {
        data_.DbCancelAccountChanges(account_.number);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return true;
}

// --- entry for the cabinet window ---

bool ConfigureDialer(int cabinet, int slot, const std::string& moduleType, int moduleValue, bool show) {
    // Declared outside the try and before the dialog, whose pages hold references to it; it has to
    // outlive them.
    TParlonData data;
    try {
        // The module has to be named before DbFetchParlon can load it.
        data.SetCurrentModule(cabinet, slot, moduleValue, moduleType);
        data.DbFetchParlon(true);
        // The labels are updated only for a module that is not new, and before the dialog is
        // built, since its pages read the data in their constructors.
        if (!data.NewModule()) data.DbUpdateLabelsFromObject();
        // Without show the call only loads and updates, and true means that this went through.
        // With show, true means that the dialog ended with OK; an exception gives false in both
        // cases.
        if (!show) return true;
        QWidget* parent = ui::MdiHost() ? ui::MdiHost()->Window() : nullptr;
        TdlgMainParlon dialog(data, parent);
        return ui::Prompt().RunModal(dialog) == ui::ModalResult::OK;
    } catch (const std::exception& e) {
        ShowError(std::string("Error In LaunchParlonDialog: ") + e.what());
        return false;
    }
}

}  // namespace qor::cabinet

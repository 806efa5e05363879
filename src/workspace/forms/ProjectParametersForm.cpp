// The project parameters window.
#include "workspace/forms/ProjectParametersForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <future>

#include "core/HelpContext.h"
#include "core/ObjectKinds.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/ToneSink.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "platform/db/Query.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"
#include "workspace/forms/FormsInternal.h"
#include "workspace/forms/MainForm.h"
#include "workspace/forms/MarketDescriptionForm.h"

namespace qor::workspace {

namespace {

// Edits one project's parameters on a set of tabbed pages, moving them between widgets and a
// values record. ShowProjectParameters puts the window in the main window's host and queues
// LoadParameters, which fills the pages; OK gathers them with Values, saves through the model,
// reloads the project data in memory and closes, while Cancel reloads and closes without saving.
// The chosen market, held with its defaults, decides the key functions, languages, limits and
// visible controls, so both must be set before the lists are refilled. Handlers that write back
// into the boxes they listen to share a re-entry flag.
constexpr int kProjectParametersHelpContext = 20;
// A plain Qt spin box for values that stand alone, with no neighbouring box to carry into.
QSpinBox* Spin(QWidget* parent, int min, int max, int step = 1) {
    auto* box = new QSpinBox(parent);
    box->setRange(min, max);
    box->setSingleStep(step);
    return box;
}

// The program's own spin edit; stepping past its limits steps `upper`.
core::TQorSpinEdit* LinkedSpin(QWidget* parent, int min, int max, int step = 1,
                               core::TQorSpinEdit* upper = nullptr) {
    // A box passed as the upper one must already exist, so callers build hours before minutes and
    // minutes before seconds. A null upper box marks the top of a chain.
    auto* box = new core::TQorSpinEdit(parent);
    box->SetMinValue(min);
    box->SetMaxValue(max);
    box->SetIncrement(step);
    // The range is set first, so the box starts on a value that lies within it.
    box->SetValue(min);
    box->SetLinkSpinUpper(upper);
    return box;
}

// A value the window puts in: held within the limits without stepping the linked box, which only the
// user's stepping does.
void Put(core::TQorSpinEdit* box, int value) { box->SetValue(box->Logic().LimitedWithoutCarry(value)); }

// Selects the entry whose data is `value`; none when there is no such entry.
void SelectData(QComboBox* box, int value) { box->setCurrentIndex(box->findData(value)); }

}  // namespace

// The order matters: BuildPages creates the combo boxes that the time zones and markets are then
// put into. The project's own values are not read here; LoadParameters brings them later.
TfmProjectParameters::TfmProjectParameters(Options options, QWidget* parent, db::Session& session)
    : QWidget(parent), options_(std::move(options)), session_(session), model_(session) {
    setObjectName("fmProjectParameters");
    setWindowTitle(tr("Project Parameters"));
    setMinimumSize(602, 424);
    // Closing destroys the window, so the destructor is the one place that reports the closing,
    // whether it came from OK, Cancel or the frame.
    setAttribute(Qt::WA_DeleteOnClose);
    core::CurrentHelpContext = kProjectParametersHelpContext;
    BuildPages();
    zones_ = core::ListTimeZones(options_.zoneInfoRoot);
    // The entries are added in the order of zones_, and both LoadParameters and Values use the
    // box's index to look into that list. Sorting or filtering one without the other would store
    // the wrong zone.
    for (const auto& z : zones_) cbTimeZones->addItem(Q(z.displayName), z.biasMinutes);
    FillMarketList();
    {
        // Remembers whether the project had a cabinet when the window opened. The destructor uses
        // this answer, not a fresh count, to decide whether the cabinet window follows.
        db::Query q("TAV_WORK", "SELECT COUNT(*) FROM \"CABINET.DB\"", session_);
        q.Open();
        cabinetsExisted_ = q.Fields(0).AsInteger() > 0;
    }
    // The upper limit of the AC power delay comes from the model, the lower one from the market.
    // It is read before ShowMarketDependentControls first needs it for the hours box.
    acMaxMinutes_ = model_.AcPowerMaxMinutes();
}

// Runs after OK and Cancel alike. The help context is reset first, then the opener is told, and
// the cabinet window follows for a project that had no cabinets.
TfmProjectParameters::~TfmProjectParameters() {
    core::CurrentHelpContext = core::kNoHelpContext;
    if (options_.closed) options_.closed();
    // Queued without tying it to this object, so the cabinet window opens from the event loop when
    // the destruction is over, not in the middle of it.
    if (!cabinetsExisted_ && options_.openCabinets) QTimer::singleShot(0, options_.openCabinets);
}

// Builds every page and then connects most of the signals, so that setting up the widgets does not
// run handlers that expect a finished window. The order of the pages counts as well:
// pageParametersChange derives the help context from the page index.
void TfmProjectParameters::BuildPages() {
    pageParameters = new QTabWidget(this);
    pageParameters->setObjectName("pageParameters");

    auto* project = new QWidget;
    auto* projectForm = new QFormLayout(project);
    meUserLabel1 = new QLineEdit(project);
    meUserLabel2 = new QLineEdit(project);
    // The panel shows the labels in the project's code page: typing goes through it.
    core::HoldToField(*meUserLabel1, "TAV_WORK", kProjectParameterTable, "User Label1", kUserLabelLength);
    core::HoldToField(*meUserLabel2, "TAV_WORK", kProjectParameterTable, "User Label2", kUserLabelLength);
    memoDescription = new QPlainTextEdit(project);
    memoDescription->setObjectName("memoDescription");
    core::HoldToField(*memoDescription, "TAV_WORK", kProjectParameterTable, "Description",
                      "The Project Description");
    // Tab moves on, as in every other field of the window: a tab character has no place in the description.
    memoDescription->setTabChangesFocus(true);
    projectForm->addRow(tr("User Label Line 1:"), meUserLabel1);
    projectForm->addRow(tr("User Label Line 2:"), meUserLabel2);
    projectForm->addRow(new QLabel(tr("Percentage of used pixel width:"), project));
    // Index 0 belongs to the first label line and 1 to the second, the same numbers ShowLabelFit
    // takes.
    for (int line = 0; line < 2; ++line) {
        gaugeLabelFit[line] = new QProgressBar(project);
        gaugeLabelFit[line]->setRange(0, 100);
        gaugeLabelFit[line]->setValue(0);
        gaugeLabelFit[line]->setTextVisible(false);
        lblLabelFit[line] = new QLabel("0%", project);
        auto* row = new QHBoxLayout;
        row->addWidget(gaugeLabelFit[line], 1);
        row->addWidget(lblLabelFit[line]);
        projectForm->addRow(tr("Line %1").arg(line + 1), row);
    }
    // textChanged also fires for setText, so the gauges are measured when LoadParameters fills the
    // labels as well as while the user types.
    connect(meUserLabel1, &QLineEdit::textChanged, this, [this] { ShowLabelFit(0); });
    connect(meUserLabel2, &QLineEdit::textChanged, this, [this] { ShowLabelFit(1); });
    projectForm->addRow(tr("Project Description"), memoDescription);
    pageParameters->addTab(project, tr("Project"));

    auto* ops = new QWidget;
    auto* opsForm = new QFormLayout(ops);
    cbMarketPlace = new QComboBox(ops);
    cbMarketPlace->setObjectName("cbMarketPlace");
    cbMarketPlace->setMaxVisibleItems(9);
    btnMarketPlaceDescription = new QPushButton(tr("Market Place Description"), ops);
    auto* marketRow = new QHBoxLayout;
    marketRow->addWidget(cbMarketPlace, 1);
    marketRow->addWidget(btnMarketPlaceDescription);
    opsForm->addRow(tr("Market Place"), marketRow);
    sbReCreatePseudoPoints = new QPushButton(tr("Recreate Pseudo Points"), ops);
    opsForm->addRow(sbReCreatePseudoPoints);
    cbLang1 = new QComboBox(ops);
    ckbBilingual = new QCheckBox(tr("Secondary Language"), ops);
    cbLang2 = new QComboBox(ops);
    opsForm->addRow(tr("Primary Language"), cbLang1);
    opsForm->addRow(ckbBilingual, cbLang2);
    cbDateFormat = new QComboBox(ops);
    cbDateFormat->addItems({"MMDDYYYY", "DDMMYYYY", "YYYYMMDD"});
    opsForm->addRow(tr("Date Format"), cbDateFormat);
    cbWaterFlowSilence = new QCheckBox(tr("Water Flow Silence"), ops);
    cbZoneResoundInhibit = new QCheckBox(tr("Zone Resound Inhibit"), ops);
    cbStandaloneMode = new QCheckBox(tr("Standalone Mode"), ops);
    cbRestoreEventOnDisable = new QCheckBox(tr("Restore Event on Disable"), ops);
    cbStandaloneAlarm = new QCheckBox(tr("Standalone Alarm During dB Download"), ops);
    cbReevaluateSet = new QCheckBox(tr("Re-evaluate SET Priorities on Restore"), ops);
    cbAllowDisables = new QCheckBox(tr("Allow Disables"), ops);
    cbEnforceMarket = new QCheckBox(tr("Enforce Marketplace Restrictions"), ops);
    cbEnforceMarket->setChecked(true);
    for (QCheckBox* c : {cbWaterFlowSilence, cbZoneResoundInhibit, cbStandaloneMode, cbRestoreEventOnDisable,
                         cbStandaloneAlarm, cbReevaluateSet, cbAllowDisables, cbEnforceMarket})
        opsForm->addRow(c);
    cbAlarmSilence = new QComboBox(ops);
    cbDrill = new QComboBox(ops);
    // The positions are what is stored: 0 for audible only, 1 for both. Reordering the texts would
    // change the meaning of saved projects.
    for (QComboBox* c : {cbAlarmSilence, cbDrill})
        c->addItems({tr("Audible Only"), tr("Visible && Audible")});
    opsForm->addRow(tr("Alarm Silence"), cbAlarmSilence);
    opsForm->addRow(tr("Drill"), cbDrill);
    pageParameters->addTab(ops, tr("Operations"));

    auto* timing = new QWidget;
    auto* timingForm = new QFormLayout(timing);
    seAutoSignalSilence = Spin(timing, kDrillCutOffMinutes.min, kDrillCutOffMinutes.max);
    seSilenceInhibit = Spin(timing, kSWInhibitMinutes.min, kSWInhibitMinutes.max);
    sePageInhibit = Spin(timing, kPageInhibitSeconds.min, kPageInhibitSeconds.max, kPageInhibitSeconds.step);
    seUserTimeoutMin = LinkedSpin(timing, 0, 99);
    // Linked to the minutes, so stepping the seconds up past 59 steps the minutes box.
    seUserTimeoutSec = LinkedSpin(timing, 0, 59, 1, seUserTimeoutMin);
    cbEnableACPD = new QCheckBox(tr("AC Power Delay"), timing);
    seACPwrDelayHours = LinkedSpin(timing, 0, 12);
    // Minutes move in steps of 5 up to 55; the next step up goes to the hours box.
    seACPwrDelayMin = LinkedSpin(timing, 0, 55, 5, seACPwrDelayHours);
    seTwoStageTime =
        Spin(timing, kTwoStageTimeSeconds.min, kTwoStageTimeSeconds.max, kTwoStageTimeSeconds.step);
    // Three boxes in one chain, with hours at index 0, minutes at 1 and seconds at 2. Each lower
    // box is linked to the one built just before it, so a step can carry from seconds through to
    // hours.
    seTroubleResound[0] = LinkedSpin(timing, 0, 99);
    seTroubleResound[1] = LinkedSpin(timing, 0, 59, 1, seTroubleResound[0]);
    seTroubleResound[2] = LinkedSpin(timing, 0, 59, 1, seTroubleResound[1]);
    seTestTimeout = Spin(timing, kTestTimeoutMinutes.min, kTestTimeoutMinutes.max);
    seASCancelDelay =
        Spin(timing, kASCancelDelaySeconds.min, kASCancelDelaySeconds.max, kASCancelDelaySeconds.step);
    teVunTestTime = new core::TQorHHMM(timing);
    seScrollRate = Spin(timing, kScrollRateSeconds.min, kScrollRateSeconds.max);
    seDepletedBattery = Spin(timing, kDepletedBatteryMinutes.min, kDepletedBatteryMinutes.max);
    seFeedbackResponse =
        LinkedSpin(timing, kFeedbackResponseSeconds.min, kFeedbackResponseSeconds.max, 1, seUserTimeoutMin);
    // Puts two or three widgets side by side as the field of one form row. The layout gets no
    // parent here; it is taken over by the form layout it is added to.
    auto pair = [](QWidget* a, QWidget* b, QWidget* c = nullptr) {
        auto* row = new QHBoxLayout;
        row->addWidget(a);
        row->addWidget(b);
        if (c) row->addWidget(c);
        return row;
    };
    timingForm->addRow(tr("Auto Signal Silence"), seAutoSignalSilence);
    timingForm->addRow(tr("Silence Inhibit"), seSilenceInhibit);
    timingForm->addRow(tr("Page Inhibit"), sePageInhibit);
    timingForm->addRow(tr("User Time Out"), pair(seUserTimeoutMin, seUserTimeoutSec));
    timingForm->addRow(cbEnableACPD, pair(seACPwrDelayHours, seACPwrDelayMin));
    timingForm->addRow(tr("Two Stage Time"), seTwoStageTime);
    timingForm->addRow(tr("Trouble Resound"),
                       pair(seTroubleResound[0], seTroubleResound[1], seTroubleResound[2]));
    timingForm->addRow(tr("Test Timeout Period"), seTestTimeout);
    timingForm->addRow(tr("Alarm Silence Cancel Delay"), seASCancelDelay);
    timingForm->addRow(tr("Orvane Analog Test Time of Day (HH:MM)"), teVunTestTime);
    timingForm->addRow(tr("Scroll Rate"), seScrollRate);
    timingForm->addRow(tr("Battery Depleted Signal Duration"), seDepletedBattery);
    timingForm->addRow(tr("Feedback Response"), seFeedbackResponse);
    pageParameters->addTab(timing, tr("Timing"));

    auto* network = new QWidget;
    auto* networkForm = new QFormLayout(network);
    cbBaudRate = new QComboBox(network);
    // The library's texts are shown; the code is what is stored.
    for (const auto& [code, text] : model_.PanelBaudChoices()) cbBaudRate->addItem(Q(text), code);
    cbDataRiser = new QComboBox(network);
    cbAudioRiser = new QComboBox(network);
    // Class A must stay at index 0: LoadParameters and Values translate between that position and
    // a true flag.
    for (QComboBox* c : {cbDataRiser, cbAudioRiser}) c->addItems({tr("Class A"), tr("Class B")});
    networkForm->addRow(tr("Baud Rate"), cbBaudRate);
    networkForm->addRow(tr("Data Riser"), cbDataRiser);
    networkForm->addRow(tr("Audio Riser"), cbAudioRiser);
    pageParameters->addTab(network, tr("Network"));

    auto* keys = new QWidget;
    auto* keysGrid = new QGridLayout(keys);
    for (int k = 0; k < 4; ++k) {
        cbKeyFunctions[k] = new QComboBox(keys);
        // activated is emitted for the user's choice and not for setCurrentIndex. Code that
        // changes a key function itself, as the Defaults and Clear buttons do, therefore has to
        // update values_ on its own.
        connect(cbKeyFunctions[k], qOverload<int>(&QComboBox::activated), this,
                [this, k] { cbKeyFunctionsChange(k); });
        seKeyAccess[k] = Spin(keys, kKeyAccessLevel.min, kKeyAccessLevel.max);
        keysGrid->addWidget(new QLabel(tr("Key &%1").arg(k + 1), keys), k, 0);
        keysGrid->addWidget(cbKeyFunctions[k], k, 1);
        keysGrid->addWidget(seKeyAccess[k], k, 2);
    }
    cbCCAccessOverride = new QCheckBox(tr("Control Center Comm Fault Access Level Override"), keys);
    btbnClear = new QPushButton(tr("Clear"), keys);
    btbnDefaults = new QPushButton(tr("Defaults"), keys);
    // The four keys fill rows 0 to 3, so the override goes to row 4 across all three columns.
    keysGrid->addWidget(cbCCAccessOverride, 4, 0, 1, 3);
    keysGrid->addWidget(btbnClear, 5, 1);
    keysGrid->addWidget(btbnDefaults, 5, 2);
    // No market is loaded yet, so the lists are those for market id 0; LoadParameters fills them
    // again once the market is known.
    FillKeyFunctionLists();
    pageParameters->addTab(keys, tr("Key Functions"));

    auto* reminder = new QWidget;
    auto* reminderForm = new QFormLayout(reminder);
    eseBuzzerReminderOn = Spin(reminder, kBuzzerReminderTenths.min, kBuzzerReminderTenths.max);
    eseBuzzerReminderOff = Spin(reminder, kBuzzerReminderTenths.min, kBuzzerReminderTenths.max);
    lblReminderOn = new QLabel(reminder);
    lblReminderOff = new QLabel(reminder);
    reminderForm->addRow(tr("On"), pair(eseBuzzerReminderOn, lblReminderOn));
    reminderForm->addRow(tr("Off"), pair(eseBuzzerReminderOff, lblReminderOff));
    cbPlayContinuously = new QCheckBox(tr("Play Tone Continuously During Test"), reminder);
    cbPlayContinuously->setChecked(true);
    btbnBuzzerReminderTest = new QPushButton(tr("Test"), reminder);
    btbnStopTest = new QPushButton(tr("Stop Test"), reminder);
    btbnStopTest->hide();
    reminderForm->addRow(cbPlayContinuously);
    reminderForm->addRow(pair(btbnBuzzerReminderTest, btbnStopTest));
    connect(btbnBuzzerReminderTest, &QPushButton::clicked, this, [this] { btbnBuzzerReminderTestClick(); });
    connect(btbnStopTest, &QPushButton::clicked, this, [this] { btbnStopTestClick(); });
    pageParameters->addTab(reminder, tr("Trouble Reminder"));

    auto* sync = new QWidget;
    auto* syncForm = new QFormLayout(sync);
    cbTimeSources = new QComboBox(sync);
    // The position is the stored time source, and cbTimeSourcesChange relies on the gateway being
    // at index 1 and the user interface at 0.
    cbTimeSources->addItems({tr("Q-LCD User Interface"), tr("Gateway"), tr("Input Circuit")});
    cbGatewayPortUsed = new QComboBox(sync);
    cbPostCommTimeCheck = new QCheckBox(tr("Check time after each network communications"), sync);
    // The hours stop at 2, and the handler connected further down clears minutes and seconds
    // there, so that the longest difference is 2:00:00.
    seIgnore[0] = LinkedSpin(sync, 0, 2);
    seIgnore[1] = LinkedSpin(sync, 0, 59, 1, seIgnore[0]);
    seIgnore[2] = LinkedSpin(sync, 0, 59, 1, seIgnore[1]);
    cbTimeZones = new QComboBox(sync);
    syncForm->addRow(tr("System Time Source"), cbTimeSources);
    syncForm->addRow(tr("Gateway Port used as Time Source"), cbGatewayPortUsed);
    syncForm->addRow(cbPostCommTimeCheck);
    syncForm->addRow(tr("Ignore time differences less than:"), pair(seIgnore[0], seIgnore[1], seIgnore[2]));
    syncForm->addRow(tr("Time Zone"), cbTimeZones);
    // The port matters only with the gateway as time source, so the row stays hidden until that
    // source is loaded or chosen.
    core::ShowWithLabel(*cbGatewayPortUsed, false);
    pageParameters->addTab(sync, tr("Time Synchronization"));

    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageParameters);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    // Reacts to the user's choice alone. FillMarketList also moves this box, and a reset to the
    // market's defaults at that moment would overwrite what the user had entered.
    connect(cbMarketPlace, qOverload<int>(&QComboBox::activated), this, [this] { cbMarketPlaceCloseUp(); });
    connect(btnMarketPlaceDescription, &QPushButton::clicked, this,
            [this] { btnMarketPlaceDescriptionClick(); });
    // clicked, unlike toggled, is not emitted by setChecked, so LoadParameters and
    // FillSecondaryLanguages can set the box without running this handler.
    connect(ckbBilingual, &QCheckBox::clicked, this, [this] { ckbBilingualClick(); });
    connect(cbLang1, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!filling_) cbLang1Change();
    });
    connect(cbLang2, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        if (!filling_) cbLang2Change();
    });
    // Connected after the pages have been added, because adding the first tab already emits
    // currentChanged.
    connect(pageParameters, &QTabWidget::currentChanged, this, [this] { pageParametersChange(); });
    connect(btbnDefaults, &QPushButton::clicked, this, [this] { btbnDefaultsClick(); });
    connect(btbnClear, &QPushButton::clicked, this, [this] { btbnClearClick(); });
    // toggled answers setChecked as well as the mouse, so the two boxes also appear when loading
    // turns the delay on.
    connect(cbEnableACPD, &QCheckBox::toggled, this, [this](bool on) {
        seACPwrDelayHours->setVisible(on);
        seACPwrDelayMin->setVisible(on);
    });
    // textChanged comes from typing, stepping and Put alike. The rules write into the same boxes,
    // which is why they need inRule_ to keep from calling themselves.
    for (core::TQorSpinEdit* s : {seACPwrDelayHours, seACPwrDelayMin})
        connect(s, &QLineEdit::textChanged, this, [this] { ApplyAcPowerRule(); });
    // One rule serves all three boxes, though it changes the seconds of the user time out and
    // nothing else.
    for (core::TQorSpinEdit* s : {seUserTimeoutMin, seUserTimeoutSec, seFeedbackResponse})
        connect(s, &QLineEdit::textChanged, this, [this] { ApplyUserTimeoutRule(); });
    // At the top hour the smaller parts go to zero: 1:45:30 stepped to two hours becomes 2:00:00.
    connect(seIgnore[0], &QLineEdit::textChanged, this, [this] {
        if (seIgnore[0]->Value() == seIgnore[0]->MaxValue()) {
            Put(seIgnore[1], 0);
            Put(seIgnore[2], 0);
        }
    });
    // Both texts are renewed whichever box has changed. With on and off both at zero there is
    // neither a tone nor a pause to play, so the test button is disabled.
    auto showTenths = [this] {
        lblReminderOn->setText(Q(TenthsText(eseBuzzerReminderOn->value())));
        lblReminderOff->setText(Q(TenthsText(eseBuzzerReminderOff->value())));
        btbnBuzzerReminderTest->setEnabled(eseBuzzerReminderOn->value() != 0 ||
                                           eseBuzzerReminderOff->value() != 0);
    };
    connect(eseBuzzerReminderOn, &QSpinBox::valueChanged, this, showTenths);
    connect(eseBuzzerReminderOff, &QSpinBox::valueChanged, this, showTenths);
    connect(cbTimeSources, qOverload<int>(&QComboBox::activated), this, [this] { cbTimeSourcesChange(); });
    // The index is used on gatewayPorts_, which LoadParameters reads in the same order as the
    // entries; the check covers an empty box with index -1. The address goes straight to values_,
    // from where Values carries it to the save.
    connect(cbGatewayPortUsed, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(gatewayPorts_.size()))
            values_.timePortAddress = gatewayPorts_[i].address;
    });
    connect(sbReCreatePseudoPoints, &QPushButton::clicked, this, [this] { sbReCreatePseudoPointsClick(); });
}

// Gives 0 when no market is loaded, so the comparisons with particular market ids simply fail and
// callers need no null check.
int TfmProjectParameters::MarketId() const { return market_ ? market_->id : 0; }

// Brings visibility and limits in line with market_. It has to run again whenever the market or a
// key function has been changed by code, and before AC power values are put in, since Put holds
// them to the limits set here.
void TfmProjectParameters::ShowMarketDependentControls() {
    const int id = MarketId();
    cbAllowDisables->setVisible(id == 11);
    // A control the market has no use for goes with its label.
    core::ShowWithLabel(*teVunTestTime, id == 5 || id == 10 || id == 11);
    core::ShowWithLabel(*seScrollRate, id == 6 || id == 7 || id == 12 || id == 13);
    core::ShowWithLabel(*seFeedbackResponse, id == 12 || id == 13);
    cbCCAccessOverride->setVisible(id != 10);
    acMinMinutes_ = market_ ? market_->acPowerMinMinutes : 0;
    // The division drops the remainder: a minimum of 90 minutes gives a lowest hour of 1. The
    // exact minutes go to LimitAcPowerDelay in ApplyAcPowerRule, because the hours box alone
    // cannot express them.
    seACPwrDelayHours->SetMinValue(acMinMinutes_ / 60);
    seACPwrDelayHours->SetMaxValue(acMaxMinutes_ / 60);
    btnMarketPlaceDescription->setEnabled(cbMarketPlace->currentIndex() >= 0);
    // Raising the minimum of a spin box also lifts a value that lies below it, so an access level
    // too low for the key's function is corrected here.
    for (int k = 0; k < 4; ++k)
        seKeyAccess[k]->setMinimum(
            KeyAccessMinimum(cbKeyFunctions[k]->currentText().toStdString(), market_ ? market_->name : ""));
}

// Rebuilds the list and keeps the shown market by its text, since positions can shift when a
// market is left out.
void TfmProjectParameters::FillMarketList() {
    // A definition older than the code that knows device bit 6 does not offer its market.
    constexpr int kDeviceBit6CodeVersion = 33539;
    // Without loaded defaults there is no version to compare, so nothing is left out.
    const bool older = marketDefaults_ && marketDefaults_->codeVersion < kDeviceBit6CodeVersion;
    const QString current = cbMarketPlace->currentText();
    // Clearing and refilling move the current index; the signals are held back so that no listener
    // sees those passing states.
    const QSignalBlocker block(cbMarketPlace);
    cbMarketPlace->clear();
    for (const auto& name : model_.MarketNames()) {
        // The market's row is looked up only for an older definition, which spares one lookup per
        // name in the usual case.
        if (older)
            if (auto row = model_.Market(name); row && row->deviceBit == 6) continue;
        cbMarketPlace->addItem(Q(name));
    }
    // findText gives -1 for a name that is no longer offered, and the box then shows no market.
    cbMarketPlace->setCurrentIndex(cbMarketPlace->findText(current));
}

// Refills the four lists for the present market, so market_ must be set beforehand. Each key keeps
// its function if the new list still has it.
void TfmProjectParameters::FillKeyFunctionLists() {
    for (int k = 0; k < 4; ++k) {
        const QSignalBlocker block(cbKeyFunctions[k]);
        const QString current = cbKeyFunctions[k]->currentText();
        cbKeyFunctions[k]->clear();
        // The array counts keys from 0, KeyFunctionEntries from 1.
        for (const auto& entry : KeyFunctionEntries(k + 1, MarketId())) cbKeyFunctions[k]->addItem(Q(entry));
        // A function missing from the new list gives -1, which max turns into 0, the first entry,
        // so a filled box never stands empty.
        cbKeyFunctions[k]->setCurrentIndex(std::max(0, cbKeyFunctions[k]->findText(current)));
    }
}

// Runs on the user's choice for one key: it records the function's number and raises or lowers the
// least access level that function allows in this market. A level already above the new minimum
// stays as it is.
void TfmProjectParameters::cbKeyFunctionsChange(int key) {
    values_.keyFunctions[key] = KeyFunctionNumber(cbKeyFunctions[key]->currentText().toStdString());
    seKeyAccess[key]->setMinimum(
        KeyAccessMinimum(cbKeyFunctions[key]->currentText().toStdString(), market_ ? market_->name : ""));
}

void TfmProjectParameters::pageParametersChange() {
    constexpr int kHelpPages = 6;  // the last page keeps the help of the one before
    // Pages 0 to 5 take the contexts 20 to 25, so Timing, at index 2, sets 22. For index 6 the
    // context is left alone.
    if (const int page = pageParameters->currentIndex(); page >= 0 && page < kHelpPages)
        core::CurrentHelpContext = kProjectParametersHelpContext + page;
    // The market list and the dependent controls are brought up to date on each change of page,
    // which keeps the current choice where it is still offered.
    FillMarketList();
    ShowMarketDependentControls();
}

// Relies on the box having been filled from the given list in the same order. Null means nothing
// is selected. The result points into the list, so it must not be used after that list has been
// replaced.
const LanguageChoice* TfmProjectParameters::ChosenLanguage(const QComboBox* box,
                                                           const std::vector<LanguageChoice>& list) const {
    const int i = box->currentIndex();
    return i >= 0 && i < static_cast<int>(list.size()) ? &list[i] : nullptr;
}

// Offers the languages the market allows. The choice already in the box wins over the stored one,
// so an unsaved change survives a change of market; on the first load the box is empty and the
// stored language is used.
void TfmProjectParameters::FillPrimaryLanguages() {
    const int current = cbLang1->currentIndex() >= 0 ? cbLang1->currentData().toInt() : values_.primaryLGID;
    // With no market the mask 1 is passed in place of the market's own.
    primaryLanguages_ = PrimaryLanguageChoices(market_ ? market_->KeyMask() : 1, session_);
    {
        const QSignalBlocker block(cbLang1);
        cbLang1->clear();
        for (const auto& l : primaryLanguages_) cbLang1->addItem(Q(l.name), l.languageId);
        int i = cbLang1->findData(current);
        // A language the market does not offer is replaced by US English. If that is missing too,
        // the index stays -1 and cbLang1Change works with no primary language.
        if (i < 0) i = cbLang1->findData(kEnglishUsaLGID);
        cbLang1->setCurrentIndex(i);
    }
    // The blocker has gone out of scope, but the changes made under it were not announced, so the
    // follow-up is called once by hand.
    cbLang1Change();
}

// Carries a new primary language through the window: first the project data, then the writing
// direction and gauges of the label lines, last the list of secondary languages, which depends on
// the primary one.
void TfmProjectParameters::cbLang1Change() {
    const LanguageChoice* primary = ChosenLanguage(cbLang1, primaryLanguages_);
    ApplyProjectLanguage(primary, true, ckbBilingual->isChecked());
    // The direction is set both ways, so going back from a bidirectional language restores left to
    // right.
    const auto direction = primary && primary->biDi ? Qt::RightToLeft : Qt::LeftToRight;
    meUserLabel1->setLayoutDirection(direction);
    meUserLabel2->setLayoutDirection(direction);
    ShowLabelFit(0);
    ShowLabelFit(1);
    FillSecondaryLanguages();
}

// Lists the languages that can be paired with the primary one and keeps the present choice if it
// is among them. With no primary language the list is empty, which is handled like a language
// without partners.
void TfmProjectParameters::FillSecondaryLanguages() {
    const LanguageChoice* primary = ChosenLanguage(cbLang1, primaryLanguages_);
    const int current = cbLang2->currentIndex() >= 0 ? cbLang2->currentData().toInt() : values_.secondaryLGID;
    secondaryLanguages_ =
        primary ? SecondaryLanguageChoices(primaryLanguages_, *primary) : std::vector<LanguageChoice>{};
    {
        const QSignalBlocker block(cbLang2);
        cbLang2->clear();
        for (const auto& l : secondaryLanguages_) cbLang2->addItem(Q(l.name), l.languageId);
        // A former choice that is no longer a partner gives -1 and falls back to the first entry.
        if (!secondaryLanguages_.empty()) cbLang2->setCurrentIndex(std::max(0, cbLang2->findData(current)));
    }
    if (secondaryLanguages_.empty()) {
        // No partner: the project becomes monolingual.
        ckbBilingual->setChecked(false);
        ckbBilingual->hide();
        cbLang2->hide();
        // setChecked does not emit clicked, so ckbBilingualClick has not run; the secondary
        // language is cleared here directly.
        ApplyProjectLanguage(nullptr, false, false);
        return;
    }
    ckbBilingual->show();
    cbLang2->setVisible(ckbBilingual->isChecked());
    // The list was filled with its signals blocked, so the selected language is applied
    // explicitly.
    cbLang2Change();
}

// Passes the bilingual state along with the language, so one call serves both a new choice and a
// click on the check box. The second argument, false, marks it as the secondary language.
void TfmProjectParameters::cbLang2Change() {
    ApplyProjectLanguage(ChosenLanguage(cbLang2, secondaryLanguages_), false, ckbBilingual->isChecked());
}

// Switching bilingual off only hides the list. The selection remains in it and is there again when
// the box is checked once more.
void TfmProjectParameters::ckbBilingualClick() {
    cbLang2->setVisible(ckbBilingual->isChecked());
    cbLang2Change();
}

// Holds hours and minutes as a pair between the market's minimum and the general maximum. Put
// changes the text and so raises textChanged again; inRule_ makes that second call return at once.
void TfmProjectParameters::ApplyAcPowerRule() {
    if (inRule_) return;
    inRule_ = true;
    // Both parts are read before either is written, so the limit is worked out from one consistent
    // entry.
    const auto limited = LimitAcPowerDelay({seACPwrDelayHours->Value(), seACPwrDelayMin->Value()},
                                           acMinMinutes_, acMaxMinutes_, seACPwrDelayHours->MaxValue());
    Put(seACPwrDelayHours, limited.hours);
    Put(seACPwrDelayMin, limited.minutes);
    inRule_ = false;
}

// The least number of seconds depends on the minutes and the market, so it is worked out again at
// each change. With a minimum of 5, for example, an entry of 3 becomes 5 and an entry of 20 stays.
void TfmProjectParameters::ApplyUserTimeoutRule() {
    if (inRule_) return;
    inRule_ = true;
    const int minimum = UserTimeoutMinimumSeconds(seUserTimeoutMin->Value(), MarketId());
    seUserTimeoutSec->SetMinValue(minimum);
    if (seUserTimeoutSec->Value() < minimum) Put(seUserTimeoutSec, minimum);
    inRule_ = false;
}

// Fills the window from the stored project. The sequence is deliberate: the values and market
// first, then the lists that depend on them, then the selections in those lists, and the limits
// before the values that are held to them.
void TfmProjectParameters::LoadParameters() {
    values_ = model_.Load();
    // A reference, not a copy: a handler that wrote to values_ during loading would alter what is
    // still to be shown. The handlers that do write to it hang on activated or clicked, which the
    // setters used here do not emit.
    const auto& v = values_;
    market_ = model_.Market(v.marketName);
    // Empty when the project's market is unknown or has no definition; the Defaults button then
    // falls back to the keys of a new project.
    marketDefaults_ = market_ ? model_.MarketDefaults(*market_) : std::nullopt;
    meUserLabel1->setText(Q(v.userLabel1));
    meUserLabel2->setText(Q(v.userLabel2));
    memoDescription->setPlainText(Q(v.description));
    FillMarketList();
    // Selected after the refill, because FillMarketList restores the text that was shown before,
    // not the one just loaded.
    cbMarketPlace->setCurrentIndex(cbMarketPlace->findText(Q(v.marketName)));
    FillKeyFunctionLists();
    // Set before the languages are filled: cbLang1Change and FillSecondaryLanguages both read this
    // box, and the latter may clear it again when the primary language has no partner.
    ckbBilingual->setChecked(v.bilingual);
    FillPrimaryLanguages();
    cbDateFormat->setCurrentIndex(v.dateFormat);
    cbWaterFlowSilence->setChecked(v.waterflowSilence);
    cbZoneResoundInhibit->setChecked(v.zoneResoundInhibit);
    cbStandaloneMode->setChecked(v.standaloneMode);
    cbRestoreEventOnDisable->setChecked(v.restoreEventOnDisable);
    cbStandaloneAlarm->setChecked(v.standaloneAlarmOnDownload);
    cbReevaluateSet->setChecked(v.reevaluateSetPriorities);
    cbAllowDisables->setChecked(v.allowDisables);
    cbAlarmSilence->setCurrentIndex(v.alarmSilenceChoice);
    cbDrill->setCurrentIndex(v.drillChoice);
    seAutoSignalSilence->setValue(v.autoSignalSilenceMinutes);
    seSilenceInhibit->setValue(v.silenceInhibitMinutes);
    sePageInhibit->setValue(v.pageInhibitSeconds);
    // Suspends the rule while the pair is half loaded; otherwise the new minutes would be judged
    // together with the old seconds.
    inRule_ = true;
    Put(seUserTimeoutMin, v.userTimeout.minutes);
    Put(seUserTimeoutSec, v.userTimeout.seconds);
    inRule_ = false;
    // Has to come before the AC power delay is put in, as it sets the limits of the hours box that
    // Put obeys.
    ShowMarketDependentControls();
    cbEnableACPD->setChecked(v.acPowerDelayEnabled);
    inRule_ = true;
    Put(seACPwrDelayHours, v.acPowerDelay.hours);
    Put(seACPwrDelayMin, v.acPowerDelay.minutes);
    inRule_ = false;
    seTwoStageTime->setValue(v.twoStageTime);
    Put(seTroubleResound[0], v.troubleResound.hours);
    Put(seTroubleResound[1], v.troubleResound.minutes);
    Put(seTroubleResound[2], v.troubleResound.seconds);
    seTestTimeout->setValue(v.testTimeoutMinutes);
    seASCancelDelay->setValue(v.asCancelDelay);
    teVunTestTime->SetTimeInMinutes(v.vunTestTime);
    seScrollRate->setValue(v.scrollRate);
    seDepletedBattery->setValue(v.depletedBattery);
    Put(seFeedbackResponse, v.feedbackResponse);
    // A stored rate that the library does not list is added as an entry of its own. Otherwise
    // nothing would be selected, and Values would read 0 from the empty selection and lose the
    // stored rate.
    if (cbBaudRate->findData(v.panelBaud) < 0)
        cbBaudRate->addItem(Q(model_.BaudDescription(v.panelBaud)), v.panelBaud);
    SelectData(cbBaudRate, v.panelBaud);
    cbDataRiser->setCurrentIndex(v.dataRiserClassA ? 0 : 1);
    cbAudioRiser->setCurrentIndex(v.audioRiserClassA ? 0 : 1);
    for (int k = 0; k < 4; ++k) {
        const int f = v.keyFunctions[k];
        // The number is checked against the table of names before it is used as an index. An
        // unknown number, or a function this market lacks, ends as -1 and then as the first entry.
        const int entry = f >= 0 && f < static_cast<int>(kKeyFunctionNames.size())
                              ? cbKeyFunctions[k]->findText(Q(kKeyFunctionNames[f]))
                              : -1;
        cbKeyFunctions[k]->setCurrentIndex(std::max(0, entry));
        seKeyAccess[k]->setValue(v.keyAccessLevels[k]);
    }
    cbCCAccessOverride->setChecked(v.ccAccessLevelOverride);
    eseBuzzerReminderOn->setValue(v.reminder.on);
    eseBuzzerReminderOff->setValue(v.reminder.off);
    // valueChanged stays silent when the loaded value equals the one already in the box, so the
    // texts are set here as well.
    lblReminderOn->setText(Q(TenthsText(v.reminder.on)));
    lblReminderOff->setText(Q(TenthsText(v.reminder.off)));
    cbTimeSources->setCurrentIndex(v.timeSourcePosition);
    cbPostCommTimeCheck->setChecked(v.postCommTimeCheck);
    // With source 0 the check cannot be changed by the user, the same rule cbTimeSourcesChange
    // applies.
    cbPostCommTimeCheck->setEnabled(v.timeSourcePosition != 0);
    Put(seIgnore[0], v.ignoreTime.hours);
    Put(seIgnore[1], v.ignoreTime.minutes);
    Put(seIgnore[2], v.ignoreTime.seconds);
    // The project stores the zone's name without the first 12 characters of the display text, so a
    // text of 30 characters is compared by its last 18. Shorter texts are passed over, and with no
    // match the selection does not move.
    for (int i = 0; i < static_cast<int>(zones_.size()); ++i)
        if (zones_[i].displayName.size() > 12 && zones_[i].displayName.substr(12) == v.timeZoneName)
            cbTimeZones->setCurrentIndex(i);
    gatewayPorts_ = GatewayPorts(session_);
    // Emptied first, so that loading a second time does not list the ports twice.
    cbGatewayPortUsed->clear();
    for (const auto& port : gatewayPorts_) cbGatewayPortUsed->addItem(Q(port.entry), port.address);
    if (v.timePortAddress > 100) SelectData(cbGatewayPortUsed, v.timePortAddress);
    // An address of 100 or less does not count as a gateway port, and the row stays hidden.
    core::ShowWithLabel(*cbGatewayPortUsed, v.timePortAddress > 100);
    // The values arrive after the window has shown: the keyboard goes to the first field they left usable.
    core::FocusFirstField(*this);
}

// Measures how much of the panel's display width one label line takes and shows it as a bar and a
// text. Without loaded project data there is no market to measure with, and the gauge keeps its
// last state.
void TfmProjectParameters::ShowLabelFit(int line) {
    if (!core::ProjectDataExists()) return;
    constexpr int kLcdTavIndex = core::objectkind::kDisplay, kLcdCcuIndex = 127;
    try {
        core::TProjectData& data = core::ProjectData();
        core::TFitDisplay fit;
        const QLineEdit* edit = line == 0 ? meUserLabel1 : meUserLabel2;
        data.Marketplace().ShowLocationFit(edit->text().toStdString(), fit, data.LOID, kLcdTavIndex,
                                           kLcdCcuIndex, false);
        gaugeLabelFit[line]->setRange(fit.Min, fit.Max);
        // QProgressBar ignores a value outside its range, so an overlong label would leave the bar
        // at its former position. Clamped, a position of 130 in a range of 0 to 100 shows as a
        // full bar.
        gaugeLabelFit[line]->setValue(std::clamp(fit.Position, fit.Min, fit.Max));
        QPalette palette = gaugeLabelFit[line]->palette();
        palette.setColor(QPalette::Highlight,
                         fit.Color == core::TFitColor::Red ? Qt::red : QColor(50, 205, 50));
        gaugeLabelFit[line]->setPalette(palette);
        lblLabelFit[line]->setText(Q(fit.Label));
    } catch (const std::exception& e) {
        // The gauge is a hint; a market without its display data leaves it as it was.
        log::Warning(std::string("Label fit not shown: ") + e.what());
    }
}

// Follows the user's choice of time source through the check box, the port and the port row.
// Loading sets the box without coming here, since setCurrentIndex does not emit activated.
void TfmProjectParameters::cbTimeSourcesChange() {
    constexpr int kGatewaySource = 1;
    int source = cbTimeSources->currentIndex();
    if (source == kGatewaySource && gatewayPorts_.empty()) {
        ui::Prompt().MessageDlg(std::string(kNoGatewayPortMessage), ui::MsgKind::Information,
                                ui::MsgButton::OK);
        // The method goes on with source 0 instead of returning, so the port address and the check
        // box are brought in line with the fallback too.
        source = 0;
        cbTimeSources->setCurrentIndex(0);
    }
    // For source 0 the check is on and locked; for the others it starts off and the user may turn
    // it on.
    cbPostCommTimeCheck->setChecked(source == 0);
    cbPostCommTimeCheck->setEnabled(source != 0);
    if (source == kGatewaySource) {
        // Selecting by code does not emit activated, so the address of the first port is recorded
        // here by hand. The list cannot be empty at this point, because that case was turned into
        // source 0 above.
        cbGatewayPortUsed->setCurrentIndex(0);
        values_.timePortAddress = gatewayPorts_.front().address;
        if (core::ProjectDataExists()) core::ProjectData().TimePortAddress = values_.timePortAddress;
    } else {
        values_.timePortAddress = 0;
    }
    core::ShowWithLabel(*cbGatewayPortUsed, source == kGatewaySource);
}

// Works at once, not at OK, and uses the primary language now shown even if it has not been saved.
// Without a selection it takes the loaded one.
void TfmProjectParameters::sbReCreatePseudoPointsClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    model_.RecreatePseudoPoints(cbLang1->currentIndex() >= 0 ? cbLang1->currentData().toInt()
                                                             : values_.primaryLGID);
    QApplication::restoreOverrideCursor();
}

// Gathers the window's state without changing it. It starts from a copy of values_, so whatever
// has no widget read here, such as the port address, passes through to the save.
ProjectParameterValues TfmProjectParameters::Values() const {
    ProjectParameterValues v = values_;
    v.userLabel1 = meUserLabel1->text().toStdString();
    v.userLabel2 = meUserLabel2->text().toStdString();
    v.description = memoDescription->toPlainText().toStdString();
    v.marketName = cbMarketPlace->currentText().toStdString();
    // The two languages differ when nothing is selected: the primary one keeps its loaded value,
    // the secondary one becomes 0.
    v.primaryLGID = cbLang1->currentIndex() >= 0 ? cbLang1->currentData().toInt() : v.primaryLGID;
    v.bilingual = ckbBilingual->isChecked();
    v.secondaryLGID = cbLang2->currentIndex() >= 0 ? cbLang2->currentData().toInt() : 0;
    v.dateFormat = cbDateFormat->currentIndex();
    v.waterflowSilence = cbWaterFlowSilence->isChecked();
    v.zoneResoundInhibit = cbZoneResoundInhibit->isChecked();
    v.standaloneMode = cbStandaloneMode->isChecked();
    v.restoreEventOnDisable = cbRestoreEventOnDisable->isChecked();
    v.standaloneAlarmOnDownload = cbStandaloneAlarm->isChecked();
    v.reevaluateSetPriorities = cbReevaluateSet->isChecked();
    v.allowDisables = cbAllowDisables->isChecked();
    v.enforceMarketRestrictions = cbEnforceMarket->isChecked();
    v.alarmSilenceChoice = cbAlarmSilence->currentIndex();
    v.drillChoice = cbDrill->currentIndex();
    v.autoSignalSilenceMinutes = seAutoSignalSilence->value();
    v.silenceInhibitMinutes = seSilenceInhibit->value();
    v.pageInhibitSeconds = sePageInhibit->value();
    v.userTimeout = {seUserTimeoutMin->Value(), seUserTimeoutSec->Value()};
    v.acPowerDelayEnabled = cbEnableACPD->isChecked();
    v.acPowerDelay = {seACPwrDelayHours->Value(), seACPwrDelayMin->Value()};
    v.twoStageTime = seTwoStageTime->value();
    v.troubleResound = {seTroubleResound[0]->Value(), seTroubleResound[1]->Value(),
                        seTroubleResound[2]->Value()};
    v.testTimeoutMinutes = seTestTimeout->value();
    v.asCancelDelay = seASCancelDelay->value();
    v.vunTestTime = teVunTestTime->GetTimeInMinutes();
    v.scrollRate = seScrollRate->value();
    v.depletedBattery = seDepletedBattery->value();
    v.feedbackResponse = seFeedbackResponse->Value();
    v.panelBaud = cbBaudRate->currentData().toInt();
    v.dataRiserClassA = cbDataRiser->currentIndex() == 0;
    v.audioRiserClassA = cbAudioRiser->currentIndex() == 0;
    for (int k = 0; k < 4; ++k) {
        // Taken from the shown text, because the position of a function in the list varies with
        // key and market.
        v.keyFunctions[k] = KeyFunctionNumber(cbKeyFunctions[k]->currentText().toStdString());
        v.keyAccessLevels[k] = seKeyAccess[k]->value();
    }
    v.ccAccessLevelOverride = cbCCAccessOverride->isChecked();
    v.reminder = {eseBuzzerReminderOn->value(), eseBuzzerReminderOff->value()};
    v.timeSourcePosition = cbTimeSources->currentIndex();
    v.postCommTimeCheck = cbPostCommTimeCheck->isChecked();
    v.ignoreTime = {seIgnore[0]->Value(), seIgnore[1]->Value(), seIgnore[2]->Value()};
    // Without a selected zone the loaded name and bias stay together unchanged.
    if (const int zone = cbTimeZones->currentIndex(); zone >= 0 && zone < static_cast<int>(zones_.size())) {
        // The counterpart of the comparison in LoadParameters. The length is tested first because
        // substr throws when it starts beyond the end of the text.
        v.timeZoneName = zones_[zone].displayName.size() > 12 ? zones_[zone].displayName.substr(12) : "";
        v.timeZoneBias = zones_[zone].biasMinutes;
    }
    return v;
}

// Switches to another market and resets the parameters that depend on it. Choosing the same market
// again does nothing, so the user's entries are not lost by merely opening and closing the list.
void TfmProjectParameters::cbMarketPlaceCloseUp() {
    auto chosen = model_.Market(cbMarketPlace->currentText().toStdString());
    if (!chosen || (market_ && chosen->name == market_->name)) return;
    auto defaults = model_.MarketDefaults(*chosen);
    if (!defaults) {
        // No definition for the market: the previous one stays.
        cbMarketPlace->setCurrentIndex(market_ ? cbMarketPlace->findText(Q(market_->name)) : -1);
        return;
    }
    // Both members change before anything below runs, since the list fillers, the Defaults handler
    // and the rules set off by Put all read them.
    market_ = chosen;
    marketDefaults_ = defaults;
    if (core::ProjectDataExists()) {
        // Held in memory until OK; Cancel reloads the project's own.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        core::ProjectData().SetMarketplace(chosen->id);
        QApplication::restoreOverrideCursor();
        core::ProjectData().SetDeviceBit(chosen->deviceBit);
        core::ProjectData().MarketOption = defaults->marketOption;
    }
    // The lists must hold the new market's functions before the defaults are looked up in them by
    // name; otherwise functions new to this market would fall back to the first entry.
    FillKeyFunctionLists();
    btbnDefaultsClick();
    cbDateFormat->setCurrentIndex(defaults->dateFormat);
    cbZoneResoundInhibit->setChecked(defaults->zoneResoundInhibit != 0);
    // The definition keeps the reminder tone in another form than the two boxes show, so it is
    // converted first.
    const auto tone = ReminderToForm(defaults->buzzerReminderDef);
    eseBuzzerReminderOn->setValue(tone.on);
    eseBuzzerReminderOff->setValue(tone.off);
    seTwoStageTime->setValue(defaults->twoStageTime);
    seASCancelDelay->setValue(defaults->asCancelDelay);
    seTestTimeout->setValue(defaults->testTimeoutMinutes);
    Put(seFeedbackResponse, kDefaultFeedbackResponse);
    seScrollRate->setValue(2);
    seDepletedBattery->setValue(1);
    const int id = chosen->id;
    // One market is recognised by name, the others by id. The result is 0:25 for European, 0:05
    // for ids 12 and 13, 0:30 for 6 and 7, and 5:00 for the rest.
    if (helper::EqualsNoCase(chosen->name, "European")) {
        Put(seUserTimeoutMin, 0);
        Put(seUserTimeoutSec, 25);
    } else if (id == 12 || id == 13 || id == 6 || id == 7) {
        Put(seUserTimeoutMin, 0);
        Put(seUserTimeoutSec, id == 12 || id == 13 ? 5 : 30);
        // Replaces the 1 set for all markets just above, so this line has to come after it.
        seDepletedBattery->setValue(60);
    } else {
        Put(seUserTimeoutMin, 5);
        Put(seUserTimeoutSec, 0);
    }
    if (id == 11) cbAllowDisables->setChecked(false);
    ShowMarketDependentControls();
    if (chosen->acPowerMinMinutes > 0) {
        cbEnableACPD->setEnabled(true);
        // ShowMarketDependentControls has just stored the new minimum, and the delay left from the
        // former market is now brought within it.
        ApplyAcPowerRule();
    }
    // The offered languages depend on the market's key mask; the current choice is kept where the
    // new market has it.
    FillPrimaryLanguages();
}

// Shows the text for the market selected in the box. The dialog lives on the stack and is gone
// when the modal run returns.
void TfmProjectParameters::btnMarketPlaceDescriptionClick() {
    TfmMarketPlaceDescription form(this, session_);
    form.SetMarketName(cbMarketPlace->currentText().toStdString());
    ui::Prompt().RunModal(form);
}

// Sets functions and access levels of the four keys in both the boxes and values_.
// cbMarketPlaceCloseUp calls it too, after it has changed the market.
void TfmProjectParameters::btbnDefaultsClick() {
    // The market definition's keys; without one, those of a new project.
    const MarketParameterDefaults fallback;
    // The fallback is a named local because the reference must have something to point to until
    // the method ends.
    const MarketParameterDefaults& defaults = marketDefaults_ ? *marketDefaults_ : fallback;
    for (int k = 0; k < 4; ++k) {
        const int function = defaults.keyFunctions[k];
        const int entry = function >= 0 && function < static_cast<int>(kKeyFunctionNames.size())
                              ? cbKeyFunctions[k]->findText(Q(kKeyFunctionNames[function]))
                              : -1;
        cbKeyFunctions[k]->setCurrentIndex(std::max(0, entry));
        // The minimum left by the former function could push the default level up, so it is
        // lowered to 0 before the value is set. ShowMarketDependentControls at the end restores
        // the proper minimum.
        seKeyAccess[k]->setMinimum(0);
        seKeyAccess[k]->setValue(defaults.keyAccessLevels[k]);
    }
    // Changing the boxes by code does not run cbKeyFunctionsChange, so the record is updated
    // directly.
    std::copy(defaults.keyFunctions.begin(), defaults.keyFunctions.end(), values_.keyFunctions.begin());
    std::copy(defaults.keyAccessLevels.begin(), defaults.keyAccessLevels.end(),
              values_.keyAccessLevels.begin());
    ShowMarketDependentControls();
}

// Puts every key on its first entry with level 0. The minimum is lowered first, or the spin box
// would refuse the 0.
void TfmProjectParameters::btbnClearClick() {
    for (int k = 0; k < 4; ++k) {
        cbKeyFunctions[k]->setCurrentIndex(0);
        seKeyAccess[k]->setMinimum(0);
        seKeyAccess[k]->setValue(0);
    }
    values_.keyFunctions = {};
    values_.keyAccessLevels = {};
}

// Returns when the tone has ended, while the window's events are still handled. The duration comes
// first here, but the callback takes the frequency first. Without a callback it returns at once.
void TfmProjectParameters::PlayTone(int durationMs, int frequency) {
    if (!options_.playTone) return;
    // The tone sounds on its own thread; the window stays responsive, so Stop Test is seen.
    auto tone = std::async(std::launch::async, options_.playTone, frequency, durationMs);
    // Waits in slices of 10 milliseconds and handles events in between. Anything may run there,
    // including a click on Stop Test or an attempt to close the window.
    while (tone.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Hands on an exception thrown on the tone's thread.
    tone.get();
}

// Plays the reminder as the boxes describe it, once or until stopped. The values are tenths of a
// second: 5 on and 20 off give a tone of 500 milliseconds and a pause of 2000.
void TfmProjectParameters::btbnBuzzerReminderTestClick() {
    constexpr int kToneFrequency = 2000;
    // Events are handled during the loop, so these buttons could otherwise be clicked in the
    // middle of it: OK or Cancel would close the window, and Test would start a second loop inside
    // the first.
    for (QWidget* w : std::initializer_list<QWidget*>{btnOk, btnCancel, btbnBuzzerReminderTest})
        w->setEnabled(false);
    btbnStopTest->show();
    testStopped_ = false;
    testing_ = true;
    do {
        // Read in each round, so a change made while the test runs is heard from the next round
        // on.
        const int on = eseBuzzerReminderOn->value();
        const int off = eseBuzzerReminderOff->value();
        if (on != 0) PlayTone(on * 100, kToneFrequency);
        // The pause is played as a tone of frequency 0. It is left out when no further round
        // follows, so a single test ends with its tone.
        if (cbPlayContinuously->isChecked() && !testStopped_ && off != 0) PlayTone(off * 100, 0);
        // Keeps the window responsive even in a round where both times are zero and PlayTone is
        // not called.
        QApplication::processEvents();
    } while (cbPlayContinuously->isChecked() && !testStopped_);
    testing_ = false;
    for (QWidget* w : std::initializer_list<QWidget*>{btnOk, btnCancel, btbnBuzzerReminderTest})
        w->setEnabled(true);
    btbnStopTest->hide();
    // Makes up for a close that closeEvent put off while the loop was running. It comes last, so
    // nothing of the window is used after it has been closed.
    if (closeAfterTest_) {
        closeAfterTest_ = false;
        CloseWindow();
    }
}

void TfmProjectParameters::closeEvent(QCloseEvent* event) {
    // The test's loop runs in this window's own code: the window goes once the loop has ended, or the
    // loop would go on in a window already deleted.
    if (testing_) {
        closeAfterTest_ = true;
        btbnStopTestClick();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// A plain QWidget does not close on Escape as a dialog does, so the key is tied to Cancel here.
// While a test runs Cancel is disabled, and the key goes to the base class instead.
void TfmProjectParameters::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && btnCancel->isEnabled()) {
        btnCancelClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The flag is set before the tone is cut off, because the loop reads it as soon as PlayTone
// returns. Stopping the tone alone would let a continuous test go on with the next one.
void TfmProjectParameters::btbnStopTestClick() {
    testStopped_ = true;
    if (options_.stopTone) options_.stopTone();
}

// Reads the project data anew from its folders. After Cancel this drops what the window had
// changed in memory, such as the market; after OK it brings in what was just saved. Nothing is
// loaded unless both aliases have a path.
void TfmProjectParameters::Reload() {
    if (!core::ProjectDataExists()) return;
    auto root = session_.AliasPath("TAV");
    auto work = session_.AliasPath("TAV_WORK");
    if (root && work) core::ProjectData().LoadFromProject(*root, *work, true);
}

// Checks, saves, reloads and closes, in that order. Each check that fails returns early, and the
// window stays open with the entries as they are.
void TfmProjectParameters::btnOkClick() {
    if (!core::FieldTextsFit(*this)) return;
    // A test time that is none is not stored as another: the user mends it on its page.
    if (!teVunTestTime->isHidden() && !teVunTestTime->Refusal().empty()) {
        // Finds the page that holds the field and brings it forward, so the user sees what is
        // refused. The test above uses isHidden, since a field on a page not in front is not
        // visible although its market uses it.
        for (int page = 0; page < pageParameters->count(); ++page)
            if (pageParameters->widget(page)->isAncestorOf(teVunTestTime))
                pageParameters->setCurrentIndex(page);
        teVunTestTime->CheckWhole();
        return;
    }
    auto v = Values();
    // A save that does not succeed leaves the window open, and the project data in memory is not
    // reloaded.
    if (!model_.Save(v)) return;
    cbStandaloneMode->setChecked(v.standaloneMode);
    Reload();
    CloseWindow();
}

// Nothing is saved, but the reload is still needed, since changing the market or time source has
// already altered the project data in memory.
void TfmProjectParameters::btnCancelClick() {
    Reload();
    CloseWindow();
}

// The shared way out for OK, Cancel and a close put off by the tone test.
void TfmProjectParameters::CloseWindow() {
    // Inside the main window the frame goes with it.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        close();
}

// Opens the window, or turns to the one already open, so that two copies cannot edit the same
// project side by side. Without a host nothing happens.
void ShowProjectParameters() {
    ui::IMdiHost* host = ui::MdiHost();
    if (!host) return;
    if (host->ShowExistingChild(TfmProjectParameters::staticMetaObject)) return;
    TfmProjectParameters::Options options;
    // The cabinet window is another subsystem's: it is run through the main window's registry.
    options.openCabinets = [] {
        // The host is asked for when the callback runs, not kept from now: the window calls it
        // while closing, and by then the host may be gone.
        if (auto* host = ui::MdiHost())
            if (auto* window = dynamic_cast<TMainForm*>(host->Window()))
                window->Logic().RunMenuCommand("Cabinet1");
    };
    // Called from the destructor, so the main window takes up the project's settings after OK and
    // Cancel alike.
    options.closed = [] {
        if (auto* host = ui::MdiHost())
            if (auto* window = dynamic_cast<TMainForm*>(host->Window()))
                window->Logic().ReloadProjectSettings();
    };
    options.playTone = [](int frequency, int durationMs) { core::ToneSink().Tone(frequency, durationMs); };
    options.stopTone = [] { core::ToneSink().Stop(); };
    // No owner is kept here; the form deletes itself on closing through WA_DeleteOnClose. The
    // options are moved in because they are not needed afterwards.
    auto* form = new TfmProjectParameters(std::move(options));
    host->AddChild(form);
    // Loaded once the window has been shown, as the event loop takes it up.
    QTimer::singleShot(0, form, [form] { form->LoadParameters(); });
}

}  // namespace qor::workspace

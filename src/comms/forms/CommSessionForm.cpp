// The session window and the clock forms over their logic.
#include "comms/forms/CommSessionForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "comms/forms/CommsDialogForms.h"
#include "comms/forms/NetworkForms.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/QtText.h"
#include "platform/ui/MdiHost.h"

namespace qor::comms {

namespace {

// Builds the session window and the two clock forms as thin views over logic objects that hold the
// state. Clicks go to the logic, and its onChanged callback makes the form's Refresh() copy the
// shown texts back into the widgets. The session window also acts as the logic's ISessionDialogs,
// so a question raised during a session opens a modal dialog here and its answer returns as a
// plain value. A 5 ms timer turns the session's event loop, and turning_ keeps that timer from
// entering the loop again from inside a turn. The loop and environment below are read once, in the
// window's constructor, so they must be set before it.
rpc::EventLoop* sessionLoop = nullptr;
std::optional<SessionEnvironment> sessionEnvironment;
// Not owned. The constructor sets it, and the destructor clears it only while it still points at
// the window being destroyed, so an older window going away does not wipe out a newer one.
TfmCFStat* currentSession = nullptr;

using core::Q;

QLabel* Label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

// The names go straight into the style sheet that Refresh() sets on the status line; a colour
// without its own case is shown black.
const char* ColourName(StatusColour c) {
    switch (c) {
        case StatusColour::Maroon:
            return "maroon";
        case StatusColour::Navy:
            return "navy";
        case StatusColour::Blue:
            return "blue";
        case StatusColour::Green:
            return "green";
        default:
            return "black";
    }
}

// Fills every cell with an item at once. QTableWidget::item() gives null for a cell never set, and
// the constructor and Refresh() call setText() on the items without checking.
QTableWidget* Grid(QWidget* parent, const char* name, int rows, int columns) {
    auto* g = new QTableWidget(rows, columns, parent);
    g->setObjectName(name);
    g->horizontalHeader()->setVisible(false);
    g->verticalHeader()->setVisible(false);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem;
            // Titles teal, data cells on the button face colour.
            item->setBackground(r == 0 || c == 0 ? QColor(0, 128, 128) : parent->palette().button().color());
            item->setForeground(r == 0 || c == 0 ? Qt::white : Qt::black);
            g->setItem(r, c, item);
        }
    return g;
}

}  // namespace

// The loop is borrowed, so it must outlive every window built on it; null makes the next window
// create its own.
void SetSessionEventLoop(rpc::EventLoop* loop) { sessionLoop = loop; }
// An empty optional brings back a default-made SessionEnvironment for the next window.
void SetSessionEnvironment(std::optional<SessionEnvironment> environment) {
    sessionEnvironment = std::move(environment);
}

TfmCFStat* TfmCFStat::Current() { return currentSession; }

TfmCFStat::TfmCFStat(QWidget* parent) : QDialog(parent) {
    currentSession = this;
    setObjectName("TfmCFStat");
    setWindowTitle("DOV Communications");
    setMinimumSize(800, 531);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // ownLoop_ is declared before logic_ in the class, so it is destroyed after it; the logic
    // holds on to this loop and must go first.
    if (!sessionLoop) ownLoop_ = std::make_unique<rpc::EventLoop>();
    loop_ = sessionLoop ? sessionLoop : ownLoop_.get();
    // The base is private, so the conversion works only inside the class; the logic gets the
    // interface and nothing else of the window.
    ISessionDialogs& dialogs = *this;
    // A copy, so the callbacks put in below, which capture this window, never reach the shared
    // environment that later windows start from.
    SessionEnvironment environment = sessionEnvironment.value_or(SessionEnvironment{});
    // The network road's callbacks reach this window through Qt's queue; its choices are a window too.
    environment.mainThread = [] { return std::make_unique<QtMainThread>(); };
    // The long builds of the network road let Qt's events run (Cancel among them), a few times a second
    // at most; they run inside a turn of the session's loop, which the pump must not turn again.
    environment.network.processMessages = [this] {
        // The timer is invalid before its first start, so the first call goes through. After that
        // a call 19 ms after the last round returns at once and one at 20 ms runs, which keeps a
        // tight build loop from spending its time on events.
        if (pumped_.isValid() && pumped_.elapsed() < 20) return;
        pumped_.start();
        // The old value is put back rather than false, because this can be called from inside a
        // pump turn. Clearing the flag there would let the next timeout enter the loop while that
        // turn is still on the stack.
        const bool inside = turning_;
        turning_ = true;
        QApplication::processEvents(QEventLoop::AllEvents);
        turning_ = inside;
    };
    // Waits in a nested Qt loop instead of sleeping, so the window keeps painting and answering
    // while the finished gauge stands. The pump's timeouts fire in here too, and turning_ makes
    // them do nothing.
    environment.network.holdFinishedGauge = [this](int milliseconds) {
        const bool inside = turning_;
        turning_ = true;
        QEventLoop wait;
        QTimer::singleShot(milliseconds, &wait, &QEventLoop::quit);
        wait.exec();
        turning_ = inside;
    };
    // Only a gap is filled: a handler already in the environment is kept, unlike the callbacks
    // above, which are always replaced.
    if (!environment.network.recoveryChoices)
        environment.network.recoveryChoices = [this](network::RecoveryChoicesRequest& request) {
            TfmRecoveryChoices dialog(request, this);
            ui::Prompt().RunModal(dialog);
        };
    // The environment must be complete by now, since the callbacks are handed over with it.
    logic_ = std::make_unique<TfmCFStatLogic>(*loop_, dialogs, environment);
    // Set while the widget pointers are still null. Nothing from here to the Refresh() at the end
    // of the constructor may make the logic notify, as Refresh() writes through those pointers
    // unchecked.
    logic_->onChanged = [this] { Refresh(); };

    auto* root = new QVBoxLayout(this);
    CFStatus = Label(this, "CFStatus");
    QFont bold = CFStatus->font();
    bold.setBold(true);
    CFStatus->setFont(bold);
    root->addWidget(CFStatus);
    lbCFDesc = Label(this, "lbCFDesc");
    root->addWidget(lbCFDesc);
    auto* info = new QGridLayout;
    // Runs in step with names below: entry i gives the caption and the member to fill, names[i]
    // the object name. A new field needs an entry in both at the same place, and the loop's bound
    // of 12 raised.
    const std::pair<const char*, QLabel**> fields[] = {{"Port:", &lbPort},
                                                       {"Baud:", &lbBaud},
                                                       {"Cabinet:", &lbCabinet},
                                                       {"DOV:", &lbZOZ},
                                                       {"Device:", &lbDevice},
                                                       {"File:", &lbFileName},
                                                       {"Total Bytes:", &lbTransmitSize},
                                                       {"Bytes Left:", &lbBytesLeft},
                                                       {"Module Bytes:", &lbModTransmitSize},
                                                       {"Module Bytes Left:", &lbModBytesLeft},
                                                       {"Start Time:", &lbStartTime},
                                                       {"Elapsed Time:", &lbElapsedTime}};
    const char* names[] = {"lbPort",         "lbBaud",      "lbCabinet",
                           "lbZOZ",          "lbDevice",    "lbFileName",
                           "lbTransmitSize", "lbBytesLeft", "lbModTransmitSize",
                           "lbModBytesLeft", "lbStartTime", "lbElapsedTime"};
    for (int i = 0; i < 12; ++i) {
        // Two fields to a row, each a caption and a value. For i = 5, "File:", the row is 5 / 2 =
        // 2, the caption goes in column 2 and the value in column 3.
        info->addWidget(new QLabel(fields[i].first, this), i / 2, (i % 2) * 2);
        *fields[i].second = Label(this, names[i]);
        info->addWidget(*fields[i].second, i / 2, (i % 2) * 2 + 1);
    }
    root->addLayout(info);
    gProgress = new QProgressBar(this);
    gProgress->setObjectName("gProgress");
    gTotProgress = new QProgressBar(this);
    gTotProgress->setObjectName("gTotProgress");
    root->addWidget(gProgress);
    root->addWidget(gTotProgress);
    auto* grids = new QHBoxLayout;
    ecgridErrors = Grid(this, "ecgridErrors", 2, 3);
    ecgridErrors->setEnabled(false);
    const char* errorTitles[] = {"Data Errors", "Timing Errors", "Module Errors"};
    for (int c = 0; c < 3; ++c) ecgridErrors->item(0, c)->setText(errorTitles[c]);
    // The size must match the 10 by 4 loop in Refresh(), which takes the text of every cell,
    // titles included, from the logic's view.
    ecgridLRMs = Grid(this, "ecgridLRMs", 10, 4);
    const int widths[] = {140, 74, 86, 72};
    for (int c = 0; c < 4; ++c) ecgridLRMs->setColumnWidth(c, widths[c]);
    grids->addWidget(ecgridErrors);
    grids->addWidget(ecgridLRMs);
    root->addLayout(grids);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    memo_->setReadOnly(true);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Needs logic_ to exist already; the path in the caption is read once and does not follow a
    // later change.
    saveHistory_ = new QAction(Q("Save to " + logic_->HistoryFile().string()), this);
    saveHistory_->setObjectName("SavetoCCommHisttxt1");
    connect(saveHistory_, &QAction::triggered, this, [this] { logic_->SaveHistory(); });
    connect(memo_, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& p) {
        QMenu menu(this);
        menu.addAction(saveHistory_);
        // For a scroll area such as this memo Qt gives the position in viewport coordinates, so it
        // is mapped from the viewport and not from the memo.
        menu.exec(memo_->viewport()->mapToGlobal(p));
    });
    root->addWidget(memo_, 1);
    auto* buttons = new QHBoxLayout;
    btbnStart = new QPushButton("Start", this);
    btbnStart->setObjectName("btbnStart");
    btbnCancel = new QPushButton("Cancel", this);
    btbnCancel->setObjectName("btbnCancel");
    btbnClose = new QPushButton("Close", this);
    btbnClose->setObjectName("btbnClose");
    for (auto* b : {btbnStart, btbnCancel, btbnClose}) {
        // Push buttons in a QDialog are auto-default, so without this the Enter key could press
        // one of them, Cancel for instance.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    connect(btbnStart, &QPushButton::clicked, this, [this] { logic_->btbnStartClick(); });
    connect(btbnCancel, &QPushButton::clicked, this, [this] { logic_->btbnCancelClick(); });
    // Goes through close() so that closeEvent() can ask the logic before the window disappears.
    connect(btbnClose, &QPushButton::clicked, this, [this] { close(); });
    // The session's loop turns whenever Qt's does.
    pump_.setInterval(5);
    // The zero wait keeps the interface from blocking on the loop. A dialog that the logic opens
    // during RunOnce() runs Qt's events inside this turn, so the timeouts arriving then find
    // turning_ set and leave; dialogs that need the loop meanwhile bring a LoopPump of their own.
    connect(&pump_, &QTimer::timeout, this, [this] {
        if (turning_) return;
        turning_ = true;
        loop_->RunOnce(rpc::Millis(0));
        turning_ = false;
    });
    pump_.start();
    selfStart_.setSingleShot(true);
    selfStart_.setInterval(250);
    // Presses the button instead of calling the logic, so a disabled Start stays without effect;
    // QPushButton::click() does nothing on a disabled button.
    connect(&selfStart_, &QTimer::timeout, this, [this] { btbnStart->click(); });
    core::RestoreFormPlacement(*this);
    // First fill of the widgets, possible only now that all of them exist.
    Refresh();
}

// The callback is cut last in the body, before the members are destroyed, so that the logic cannot
// call Refresh() on a half-destroyed window while it is torn down.
TfmCFStat::~TfmCFStat() {
    if (currentSession == this) currentSession = nullptr;
    core::SaveFormPlacement(*this);
    logic_->onChanged = nullptr;
}

// The window lives on the stack and ends with this call, whatever the outcome. Preparation comes
// before the modal run, so showEvent() asks AutoStart() of a logic that is already prepared.
// Without an MDI host the window simply has no parent.
void RunLoopUpload(const core::SubsystemRegistry::LoopUploadRequest& request) {
    ui::IMdiHost* host = ui::MdiHost();
    TfmCFStat session(host ? host->Window() : nullptr);
    if (session.PrepareCommunications(request.port, kOpUpload, request.network, false, request.baud, -1))
        ui::Prompt().RunModal(session);
}

// Runs synchronously under the wait cursor. The result is the logic's own; on false the caller
// should not show the window, as RunLoopUpload() does.
bool TfmCFStat::PrepareCommunications(const std::string& portText, int operation, bool network, bool tracing,
                                      int baud, int mappingOption) {
    setCursor(Qt::WaitCursor);
    const bool ok = logic_->PrepareCommunications(portText, operation, network, tracing, baud, mappingOption);
    unsetCursor();
    return ok;
}

// Every show asks again, not just the first. Start is pressed 250 ms later, once the window has
// had time to appear, and another show within that time restarts the wait.
void TfmCFStat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (logic_->AutoStart()) selfStart_.start();
}

// A refusal must ignore the event, or Qt would close the window anyway. When the logic agrees,
// QDialog::closeEvent() calls reject() on a visible dialog, so FormCloseQuery() is asked a second
// time on this road and has to bear that.
void TfmCFStat::closeEvent(QCloseEvent* event) {
    if (!logic_->FormCloseQuery()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// The Esc key comes here directly without a close event, so the logic must be asked here as well.
void TfmCFStat::reject() {
    if (logic_->FormCloseQuery()) QDialog::reject();
}

// Copies the whole view each time, without tracking what changed, so the logic has only to update
// its view and call onChanged. It touches widgets and must run on Qt's main thread.
void TfmCFStat::Refresh() {
    const SessionView& v = logic_->View();
    CFStatus->setText(Q(v.status));
    CFStatus->setStyleSheet(QString("color: %1").arg(ColourName(v.statusColour)));
    lbCFDesc->setText(Q(v.description));
    lbPort->setText(Q(v.port));
    lbBaud->setText(Q(v.baud));
    lbCabinet->setText(Q(v.cabinet));
    lbZOZ->setText(Q(v.dov));
    lbDevice->setText(Q(v.device));
    lbFileName->setText(Q(v.fileName));
    lbTransmitSize->setText(Q(v.transmitSize));
    lbBytesLeft->setText(Q(v.bytesLeft));
    lbModTransmitSize->setText(Q(v.modTransmitSize));
    lbModBytesLeft->setText(Q(v.modBytesLeft));
    lbStartTime->setText(Q(v.startTime));
    lbElapsedTime->setText(Q(v.elapsedTime));
    gProgress->setValue(v.moduleGauge);
    gTotProgress->setValue(v.totalGauge);
    for (int c = 0; c < 3; ++c)
        ecgridErrors->item(1, c)->setText(QString::number(v.errors[static_cast<std::size_t>(c)]));
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 4; ++c)
            ecgridLRMs->item(r, c)->setText(
                Q(v.families[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
    btbnStart->setEnabled(v.startEnabled);
    btbnCancel->setEnabled(v.cancelEnabled);
    btbnClose->setEnabled(v.closeEnabled);
    // The memo is rebuilt only when the generation moves. With 3 shown and 3 reported the text and
    // the user's scroll position stay; with 4 reported everything is set anew. This matters
    // because Refresh() also runs for changes that leave the history alone.
    if (logic_->HistoryGeneration() != historyShown_) {
        historyShown_ = logic_->HistoryGeneration();
        QString text;
        for (const auto& line : logic_->History()) text += Q(line) + '\n';
        // Drops the newline after the last line: "A" and "B" are joined as "A\nB\n" and shown as
        // "A\nB", with no blank line at the end.
        if (!text.isEmpty()) text.chop(1);
        memo_->setPlainText(text);
        // Setting the text puts the cursor at the start; moving it to the end scrolls the newest
        // line into view.
        memo_->moveCursor(QTextCursor::End);
    }
}

// Blocks the logic until the user answers. The answer is taken from the dialog's ResultCode(), set
// in its done(), and not from the modal result, so Esc also gives an option.
int TfmCFStat::RecoveryChoice(const std::string& line1, const std::string& line2) {
    TdlgCFXCP dialog(*loop_, logic_->Link(), line1, line2, this);
    ui::Prompt().RunModal(dialog);
    return dialog.ResultCode();
}

// The dialog works on its own copy of the logic, so a choice never shows in the caller's const
// object and comes back only as the result code.
int TfmCFStat::MismatchChoice(const TdlgWhoRULogic& logic) {
    TdlgWhoRU dialog(logic, this);
    ui::Prompt().RunModal(dialog);
    return dialog.ResultCode();
}

int TfmCFStat::HebChoice(int startMessage) {
    TdlgCFHeb dialog(*loop_, logic_->Link(), startMessage, this);
    ui::Prompt().RunModal(dialog);
    return dialog.Choice();
}

void TfmCFStat::MessagePair(const std::string& line1, const std::string& line2) {
    TdlgCFStd dialog(*loop_, logic_->Link(), line1, line2, this);
    ui::Prompt().RunModal(dialog);
}

// True only after Synchronize, the one button that accepts; Close and Esc both give false.
bool TfmCFStat::TimeDateSync(TfmTimeDateSyncLogic& form) {
    TfmTimeDateSync dialog(form, this);
    return ui::Prompt().RunModal(dialog) == ui::ModalResult::OK;
}

// --- the zone chooser ---

TfmSelectTimeZone::TfmSelectTimeZone(TfmSelectTimeZoneLogic& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setObjectName("TfmSelectTimeZone");
    setWindowTitle("Select Q-CPU Time Zone");
    auto* root = new QVBoxLayout(this);
    cbTimeZones = new QComboBox(this);
    cbTimeZones->setObjectName("cbTimeZones");
    root->addWidget(cbTimeZones);
    auto* group = new QGroupBox("Time Zone Display", this);
    group->setObjectName("rgTimeZoneDisplay");
    auto* gl = new QVBoxLayout(group);
    fromGmt_ = new QRadioButton("From GMT", group);
    fromPc_ = new QRadioButton("From PC Time", group);
    gl->addWidget(fromGmt_);
    gl->addWidget(fromPc_);
    (logic_.Mode() == 0 ? fromGmt_ : fromPc_)->setChecked(true);
    root->addWidget(group);
    auto* ignore = new QHBoxLayout;
    ignore->addWidget(new QLabel("Ignore time differences less than:", this));
    ignore->addWidget(new QSpinBox(this));
    ignore->addWidget(new QLabel("seconds", this));
    root->addLayout(ignore);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Listening to one button is enough, as the two exclude each other: choosing "From PC Time"
    // unchecks the other, on arrives false and the mode becomes 1. Connected after the initial
    // check, so opening the form does not set the mode.
    connect(fromGmt_, &QRadioButton::toggled, this, [this](bool on) {
        logic_.SetMode(on ? 0 : 1);
        Fill();
    });
    connect(cbTimeZones, &QComboBox::currentIndexChanged, this, [this](int i) { logic_.Select(i); });
    Fill();
}

// Signals are blocked because clear() and the first addItem() change the current index, to -1 and
// then 0. Each would reach Select() and overwrite the choice before ItemIndex() is read back.
void TfmSelectTimeZone::Fill() {
    const QSignalBlocker block(cbTimeZones);
    cbTimeZones->clear();
    for (const auto& item : logic_.Items()) cbTimeZones->addItem(Q(item));
    cbTimeZones->setCurrentIndex(logic_.ItemIndex());
}

// --- the clock form ---

TfmTimeDateSync::TfmTimeDateSync(TfmTimeDateSyncLogic& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setObjectName("TfmTimeDateSync");
    setWindowTitle("System Time/Date Synchronization");
    auto* root = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    pcTime_ = new QLabel(this);
    cpuTime_ = new QLabel(this);
    synchTime_ = new QLabel(this);
    bias_ = new QLabel(this);
    outOfSynch_ = new QLabel(this);
    pcZone_ = new QLabel(this);
    pcZone_->setObjectName("lblPCTimeZone");
    cpuZone_ = new QLabel(this);
    cpuZone_->setObjectName("lblCPUTimeZone");
    form->addRow("PC Time/Date:", pcTime_);
    form->addRow("", pcZone_);
    form->addRow("Q-CPU Time/Date:", cpuTime_);
    form->addRow("", cpuZone_);
    form->addRow("Synch Time/Date:", synchTime_);
    form->addRow("PC to Q-CPU Time Zone Bias:", bias_);
    form->addRow("Q-CPU is Out of Synch By:", outOfSynch_);
    root->addLayout(form);
    auto* tools = new QHBoxLayout;
    sbtAdjustDateTime = new QToolButton(this);
    sbtAdjustDateTime->setObjectName("sbtAdjustDateTime");
    sbtAdjustDateTime->setToolTip("Change PC Time and Date");
    sbtAdjustDateTime->setText("PC");
    sbtChangeCPUTimeZone = new QToolButton(this);
    sbtChangeCPUTimeZone->setObjectName("sbtChangeCPUTimeZone");
    sbtChangeCPUTimeZone->setToolTip("Change Q-CPU Time Zone");
    sbtChangeCPUTimeZone->setText("Zone");
    tools->addWidget(sbtAdjustDateTime);
    tools->addWidget(sbtChangeCPUTimeZone);
    root->addLayout(tools);
    auto* buttons = new QHBoxLayout;
    btbnSynchTimeDate = new QPushButton("Synchronize", this);
    btbnSynchTimeDate->setObjectName("btbnSynchTimeDate");
    auto* close = new QPushButton("Close", this);
    buttons->addWidget(btbnSynchTimeDate);
    buttons->addWidget(close);
    root->addLayout(buttons);
    // The logic acts first, then the form closes as accepted, which TimeDateSync() reports as
    // true.
    connect(btbnSynchTimeDate, &QPushButton::clicked, this, [this] {
        logic_.Synchronize();
        accept();
    });
    connect(close, &QPushButton::clicked, this, [this] {
        logic_.Close();
        reject();
    });
    connect(sbtAdjustDateTime, &QToolButton::clicked, this, [this] { logic_.AdjustDateTime(); });
    connect(sbtChangeCPUTimeZone, &QToolButton::clicked, this, [this] {
        // A separate object for the chooser to work on. On Cancel it is dropped and the clock
        // logic never hears of the choice.
        TfmSelectTimeZoneLogic zones = logic_.MakeZoneForm();
        TfmSelectTimeZone dialog(zones, this);
        if (ui::Prompt().RunModal(dialog) == ui::ModalResult::OK) logic_.ZoneChosen(zones);
    });
    // The logic is only referenced and can outlive the form, so the form's destructor clears this
    // callback.
    logic_.onChanged = [this] { Refresh(); };
    Refresh();
}

// Also disables the whole form while AppletRunning is set. Only another Refresh() enables it
// again, so the logic must notify once more after the flag drops.
void TfmTimeDateSync::Refresh() {
    pcTime_->setText(Q(logic_.PcTimeText));
    cpuTime_->setText(Q(logic_.CpuTimeText));
    synchTime_->setText(Q(logic_.SynchTimeText));
    bias_->setText(Q(logic_.BiasLabel));
    outOfSynch_->setText(Q(logic_.OutOfSynchLabel));
    pcZone_->setText(Q(logic_.PcZoneLabel));
    cpuZone_->setText(Q(logic_.CpuZoneLabel));
    // The form waits while the date/time program runs.
    setEnabled(!logic_.AppletRunning);
}

}  // namespace qor::comms

// The loop-controller status window and the controller chooser.
#include "comms/forms/LoopStatusForm.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unordered_map>

#include "comms/forms/CommsDialogForms.h"
#include "comms/session/XcpLink.h"
#include "core/CommunicationsPort.h"
#include "core/DeviceSerialNumbers.h"
#include "core/Preferences.h"
#include "core/ProgramException.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/PortChoice.h"
#include "core/forms/QtText.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

namespace qor::comms {

namespace {

// The loop is borrowed, not owned. While it is null, each status window makes a loop of its own in
// its constructor.
rpc::EventLoop* diagLoop = nullptr;
// When this is empty, the status window reads the port map itself with LoadPortMap while it is
// being built.
std::optional<serial::PortMap> diagPorts;

using core::Q;

// Gives a widget its object name and returns the same pointer, so that creating, naming and
// storing fit in one expression. Ownership is untouched: the widget still belongs to the parent it
// was created with.
template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QListWidget* List(QWidget* parent, const char* name) { return Named(new QListWidget(parent), name); }

// Reads the status texts from STATSMSG.DB through the TAV_GLOBAL alias. An exception is swallowed
// here, so the constructor goes on with whatever rows were read before the failure, possibly none.
std::vector<diag::StatusMessage> LoadStatusMessages() {
    std::vector<diag::StatusMessage> rows;
    try {
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Type\", \"Byte\", \"Bit\", \"Display Position\", \"Display Msg\", \"Loop\", \"Msg\" "
            "FROM \"STATSMSG.DB\"");
        // The fields are taken by position, 0 to 6, in the order of the SELECT list above, and
        // they fill StatusMessage in the order of its members. A column moved in one of the three
        // places must be moved in the other two.
        q.OpenForEach([&] {
            rows.push_back({static_cast<std::int32_t>(q.Fields(0).AsInteger()),
                            static_cast<std::int32_t>(q.Fields(1).AsInteger()),
                            static_cast<std::int32_t>(q.Fields(2).AsInteger()),
                            static_cast<std::int32_t>(q.Fields(3).AsInteger()), q.Fields(4).AsString(),
                            static_cast<std::int32_t>(q.Fields(5).AsInteger()), q.Fields(6).AsString()});
        });
    } catch (const std::exception&) {
        // Without the status texts the lights and logs stay empty; the link still works.
    }
    return rows;
}

}  // namespace

// Takes effect for status windows built afterwards, because the constructor looks at both values
// once. An open window goes on using the pointer it took, so the loop must outlive every window
// built with it.
void SetDiagnosticsEnvironment(rpc::EventLoop* loop, std::optional<serial::PortMap> ports) {
    diagLoop = loop;
    diagPorts = std::move(ports);
}

// Builds what all controller kinds share: the link controls, the buttons, the first two pages and
// the manager's callbacks. The trouble page is created here but only becomes a tab in
// SetControllerKind, which adds the pages of the kind and has to run before the window is shown,
// since showEvent loads the data for that kind.
TfmLPC_Stat::TfmLPC_Stat(QWidget* parent) : QDialog(parent), store_(db::Session::Default()) {
    setObjectName("TfmLPC_Stat");
    setMinimumSize(640, 480);
    // A private loop is made only when none was handed in. The choice has to be settled before the
    // manager is built, because the manager receives the loop by reference.
    if (!diagLoop) ownLoop_ = std::make_unique<rpc::EventLoop>();
    loop_ = diagLoop ? diagLoop : ownLoop_.get();
    manager_ =
        std::make_unique<diag::TXcpManager>(*loop_, store_, diagPorts ? *diagPorts : serial::LoadPortMap());
    messages_ = diag::StatusMessages(LoadStatusMessages());
    // The manager asks this question and waits for the returned code. The logic object arrives as
    // const and the dialog works on its own copy, so the answer is read from the dialog after
    // RunModal and travels back only through the return value.
    manager_->MismatchChoice = [this](const TdlgWhoRULogic& logic) {
        TdlgWhoRU dialog(logic, this);
        ui::Prompt().RunModal(dialog);
        return dialog.ResultCode();
    };

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    cbCabinets = Named(new QComboBox(this), "cbCabinets");
    cbLPCCards = Named(new QComboBox(this), "cbLPCCards");
    cbCommPort = Named(new QComboBox(this), "cbCommPort");
    core::FillPortChoice(*cbCommPort, "");
    cbBaudRate = Named(new QComboBox(this), "cbBaudRate");
    // These are the rates the window can show. The box is not editable, so the setCurrentText call
    // in LoadLinkSettings selects an entry only when the stored rate is one of them.
    for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600}) cbBaudRate->addItem(QString::number(b));
    cbNetworked = Named(new QCheckBox("Networked", this), "cbNetworked");
    seRequestFreq = Named(new QSpinBox(this), "seRequestFreq");
    // The values are seconds, because Tick runs once a second and compares its count with this
    // box. The lower limit of 3 is raised to 10 while "Networked" is ticked.
    seRequestFreq->setRange(3, 3600);
    seRequestFreq->setValue(5);
    for (QWidget* w : std::initializer_list<QWidget*>{new QLabel("Cabinet", this), cbCabinets,
                                                      new QLabel("Loop Controller", this), cbLPCCards,
                                                      cbCommPort, cbBaudRate, cbNetworked, seRequestFreq})
        top->addWidget(w);
    root->addLayout(top);
    // The upload and its display choices belong to the pages of uploaded tables only.
    pnlDiagControls = Named(new QWidget(this), "pnlDiagControls");
    auto* diagControls = new QHBoxLayout(pnlDiagControls);
    diagControls->setContentsMargins(0, 0, 0, 0);
    btnUpload = Named(new QPushButton("New Data from Loop Controller", pnlDiagControls), "btnUpload");
    rbAsAddress =
        Named(new QRadioButton("Display Devices as Device Address", pnlDiagControls), "rbAsDeviceAddress");
    rbAsSerialNumber =
        Named(new QRadioButton("Display Devices as Serial Numbers", pnlDiagControls), "rbAsSerialNumber");
    // Checked before the toggled signal is connected below, so building the window does not start
    // a redraw. For kinds other than 7 the button is hidden but stays checked, which is why
    // ShowUploadedData tests the kind as well.
    rbAsSerialNumber->setChecked(true);
    btnReDisplay = Named(new QPushButton(pnlDiagControls), "btnReDisplay");
    for (QWidget* w : std::initializer_list<QWidget*>{btnUpload, rbAsAddress, rbAsSerialNumber, btnReDisplay})
        diagControls->addWidget(w);
    diagControls->addStretch(1);
    // Hidden at first because the window opens on "Current Status". PageChanged decides from then
    // on.
    pnlDiagControls->hide();
    root->addWidget(pnlDiagControls);
    auto* buttons = new QHBoxLayout;
    btnGetTables = Named(new QPushButton("Connect", this), "btnGetTables");
    btnGetTables->setDefault(true);
    btnClose = Named(new QPushButton("Close", this), "btnClose");
    pnlComStatus = Named(new QLabel(this), "pnlComStatus");
    ledRX = Named(new QLabel("RX", this), "ledRX");
    ledTX = Named(new QLabel("TX", this), "ledTX");
    Gauge1 = Named(new QProgressBar(this), "Gauge1");
    Gauge1->hide();
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnGetTables, pnlComStatus, ledRX, ledTX, Gauge1, btnClose})
        buttons->addWidget(w);
    root->addLayout(buttons);

    pages_ = Named(new QTabWidget(this), "pcStatusDiagnostics");
    root->addWidget(pages_, 1);
    // Current Status
    gridDLC_Status = Named(new QTableWidget(20, 3, this), "gridDLC_Status");
    gridDLC_Status->setHorizontalHeaderLabels({"Loop 1", "Loop 2", "General"});
    gridDLC_Status->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each status text shows on one line, its column as wide as the longest (DrawStatus).
    gridDLC_Status->setWordWrap(false);
    pages_->addTab(gridDLC_Status, "Current Status");
    // Status Log
    auto* log = new QWidget(this);
    auto* logLayout = new QHBoxLayout(log);
    StatusMemo1 = Named(new QPlainTextEdit(log), "StatusMemo1");
    StatusMemo2 = Named(new QPlainTextEdit(log), "StatusMemo2");
    for (auto* m : {StatusMemo1, StatusMemo2}) {
        m->setReadOnly(true);
        logLayout->addWidget(m);
    }
    pages_->addTab(log, "Status Log");
    // Trouble Tables (every kind): the grid over the trouble table, and under it a footer row with the
    // number of devices that have each fault, kept aligned with the grid's columns.
    troublePage_ = new QWidget(this);
    auto* trouble = new QVBoxLayout(troublePage_);
    trouble->setSpacing(0);
    dbgridTroubleTable = Named(new QTableWidget(troublePage_), "dbgridTroubleTable");
    dbgridTroubleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgridTroubleTable->verticalHeader()->hide();
    dbgridTroubleFooter = Named(new QTableWidget(1, 0, troublePage_), "dbgridTroubleFooter");
    dbgridTroubleFooter->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgridTroubleFooter->horizontalHeader()->hide();
    dbgridTroubleFooter->verticalHeader()->hide();
    // The policy hides the bar but the bar still exists and holds the scroll position. The
    // connection further down moves it along with the grid's own bar, so the counts stay under
    // their columns.
    dbgridTroubleFooter->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dbgridTroubleFooter->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dbgridTroubleFooter->setFocusPolicy(Qt::NoFocus);
    dbgridTroubleFooter->setFixedHeight(dbgridTroubleFooter->verticalHeader()->defaultSectionSize() + 4);
    trouble->addWidget(dbgridTroubleTable, 1);
    trouble->addWidget(dbgridTroubleFooter);
    // A column the user drags wider takes its footer cell with it. ShowTroubleRows copies the
    // widths as well, since this signal comes only when a width changes.
    connect(dbgridTroubleTable->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { dbgridTroubleFooter->setColumnWidth(section, size); });
    connect(dbgridTroubleTable->horizontalScrollBar(), &QScrollBar::valueChanged,
            dbgridTroubleFooter->horizontalScrollBar(), &QScrollBar::setValue);
    // A title click sorts by that column: again reverses, a fault column starts with the devices that have
    // it. The sort is the trouble table's query, so it orders what the table holds.
    connect(dbgridTroubleTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // The columns depend on the kind and the level of the last data shown, so they are asked
        // for at each click instead of being kept. A section outside that list is ignored.
        const auto columns = diag::TroubleColumns(kind_, level_);
        if (section < 0 || section >= static_cast<int>(columns.size())) return;
        const auto [column, ascending] =
            diag::NextSort(columns[static_cast<std::size_t>(section)], sortColumn_, sortAscending_);
        sortColumn_ = column;
        sortAscending_ = ascending;
        FillTroubleGrid();
    });

    connect(btnGetTables, &QPushButton::clicked, this, [this] { ConnectClicked(); });
    connect(btnUpload, &QPushButton::clicked, this, [this] { UploadClicked(); });
    // The data is drawn first and the button hidden afterwards. Once it is hidden, a change
    // between addresses and serial numbers redraws at once, as the handler below tests for it.
    connect(btnReDisplay, &QPushButton::clicked, this, [this] {
        ShowUploadedData();
        btnReDisplay->hide();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    // Another way of naming the devices redraws the pages unless older data waits to be shown.
    connect(rbAsSerialNumber, &QRadioButton::toggled, this, [this] {
        // isHidden asks about the button's own state. isVisible would also be false whenever the
        // panel around it is hidden, and older data would then be drawn without having been asked
        // for.
        if (btnReDisplay->isHidden()) ShowUploadedData();
    });
    // Connected after the first two tabs exist: adding the first tab to an empty tab widget makes
    // it current and emits currentChanged, which would call PageChanged during construction.
    connect(pages_, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
    // The controller list is filled with its signals blocked, so the change of controller is
    // announced here, once, after the list is complete.
    connect(cbCabinets, &QComboBox::currentIndexChanged, this, [this] {
        LoadControllerList();
        ControllerChanged();
    });
    connect(cbLPCCards, &QComboBox::currentIndexChanged, this, [this] { ControllerChanged(); });
    // A port the user picks is written to the project at once. Passing true for chosen makes a
    // failed write show a message as well as a log entry.
    core::OnPortChosen(*cbCommPort, this, [this](const std::string& port) {
        StoreLinkSetting("Communications Port", db::Value(core::ProjectPortText(port)), true);
    });
    // activated is emitted for a choice made by the user and not for setCurrentText, so loading
    // the project's rate does not write it straight back.
    connect(cbBaudRate, &QComboBox::activated, this, [this] {
        StoreLinkSetting("Communications Baud",
                         db::Value(static_cast<std::int64_t>(cbBaudRate->currentText().toInt())), true);
    });
    // Raising the minimum also lifts a smaller value: with 5 in the box, ticking makes it 10.
    // Unticking lowers only the minimum, so the 10 stays until the user changes it.
    connect(cbNetworked, &QCheckBox::toggled, this,
            [this](bool on) { seRequestFreq->setMinimum(on ? 10 : 3); });

    auto& m = *manager_;
    m.StatusText = [this](const std::string& t) { pnlComStatus->setText(Q(t)); };
    m.Gauge = [this](int p) { Gauge1->setValue(p); };
    // The buttons come back but the cabinet, controller, port and baud controls stay locked. They
    // are released in OnDisconnected, or in Guard after an error, so the settings cannot change
    // under an open connection.
    m.OnConnected = [this] {
        SetButtonsEnabled(true);
        btnGetTables->setText("Disconnect");
        Gauge1->hide();
    };
    // For kind 7 a status answer is followed by a request for the mapping progress, and polling is
    // switched on only when that second answer arrives. The other kinds have no such step and
    // start polling here.
    m.OnStatusData = [this](std::span<const std::uint8_t> d) {
        OnStatusData(d);
        if (kind_ == 7)
            manager_->RequestMappingProgress();
        else
            polling_ = true;
    };
    m.OnMappingProgressData = [this](std::span<const std::uint8_t> d) {
        ShowMappingProgress(d);
        polling_ = true;
    };
    // The received files are shown before the buttons are enabled again, and polling is left off.
    // The project is marked as modified only when one is open.
    m.OnUploadDone = [this] {
        ShowUploadedData();
        SetButtonsEnabled(true);
        polling_ = false;
        Gauge1->hide();
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    };
    // Stores the mapping and class switches as they stand when the download ends;
    // DownloadSettingsClicked stored them once before it started. Without a selected controller
    // there is no cabinet and slot to store them under, so the step is skipped. Polling resumes
    // only if the connection is still open.
    m.OnDownloadDone = [this] {
        SetButtonsEnabled(true);
        Gauge1->hide();
        if (const auto* c = Selected())
            diag::StoreLoopSettings(c->entry.cabinet, c->entry.slot, rbMap1On->isChecked(),
                                    rbMap2On->isChecked(), rbClass1A->isChecked(), rbClass2A->isChecked(),
                                    db::Session::Default());
        if (manager_->Connected()) polling_ = true;
    };
    // The common end of every connection: it puts the window back to idle, unlocks the link
    // controls and refreshes the upload date, since an upload may just have written new files.
    m.OnDisconnected = [this] {
        if (settingsPending_) {
            // Cleared before the rebuild, because RebuildTables can show a message and the timers
            // keep running while it is open. A second disconnect or a close in that time then
            // finds nothing pending and does not rebuild again.
            settingsPending_ = false;
            RebuildTables();
        }
        SetButtonsEnabled(true);
        Gauge1->setValue(0);
        Gauge1->hide();
        btnGetTables->setText("Connect");
        polling_ = false;
        SetControlsEnabled(true);
        ShowUploadDate();
    };

    // Every 5 milliseconds the link's loop gets a turn from the Qt loop. This goes on while modal
    // dialogs are open, since they run the Qt loop too.
    pump_.setInterval(5);
    connect(&pump_, &QTimer::timeout, this, [this] { Pump(); });
    pump_.start();
    // One tick is one second, which gives pollCount_ its unit. Another interval would change the
    // meaning of the request frequency box.
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { Tick(); });
    statusTimer_.start();
    core::RestoreFormPlacement(*this);
}

// The port and the baud rate were stored when they were chosen; the network choice is stored here,
// once. StoreLinkSetting catches standard exceptions itself, which matters in a destructor, where
// an escaping one would end the program.
TfmLPC_Stat::~TfmLPC_Stat() {
    core::SaveFormPlacement(*this);
    // Only a project whose settings were read and that has the field gets the window's choice back.
    if (networkField_) StoreLinkSetting("Network Download", db::Value(cbNetworked->isChecked()));
}

// The zero time keeps the call from waiting for link events, so the user interface stays
// responsive. Handlers run by this call run on the Qt thread and may therefore set widgets
// directly.
void TfmLPC_Stat::Pump() { loop_->RunOnce(rpc::Millis(0)); }

// Adds the pages of one controller kind: 7, 9 or 12. It is meant to run once per window, because
// each call appends tabs and overwrites the pointers to the widgets of the call before. Pages a
// kind lacks leave their widgets uncreated, which is why other methods test those pointers first.
void TfmLPC_Stat::SetControllerKind(int kind) {
    kind_ = kind;
    // DrawStatus reads three columns of this many positions, so kind 12 has 30 status positions
    // and the others 60.
    rows_ = kind == 12 ? 10 : 20;
    setWindowTitle(kind == 7   ? "Corvel Series Status / Diagnostics"
                   : kind == 9 ? "Velsor Status / Diagnostics"
                               : "Orvane Analog Sensor Status / Diagnostics");
    gridDLC_Status->setRowCount(rows_);
    if (kind == 7) {
        // Mapping Progress: a stacked bar chart per loop, with its label and its pattern choice.
        auto* mapping = new QWidget(this);
        auto* charts = new QHBoxLayout(mapping);
        for (int loop = 1; loop <= 2; ++loop) {
            auto* box = Named(new QGroupBox(QString("Loop %1").arg(loop), mapping),
                              loop == 1 ? "pnlMapLoop1" : "pnlMapLoop2");
            auto* l = new QVBoxLayout(box);
            auto* label =
                Named(new QLabel("Mapping: Complete", box), loop == 1 ? "lblMapStatus1" : "lblMapStatus2");
            auto* pattern =
                Named(new QCheckBox("Pattern", box), loop == 1 ? "cbLoop1Pattern" : "cbLoop2Pattern");
            auto* view = Named(new QChartView(box), loop == 1 ? "chtLoop1" : "chtLoop2");
            view->setMinimumHeight(200);
            // Each stage's counts beside the bars, actual then expected, as the engineer reads them off.
            auto* counts = new QGridLayout;
            counts->addWidget(new QLabel("Actual", box), 0, 1);
            counts->addWidget(new QLabel("Expected", box), 0, 2);
            for (int stage = 0; stage < 5; ++stage) {
                counts->addWidget(new QLabel(QString("(%1)").arg(stage + 1), box), stage + 1, 0);
                for (int side = 0; side < 2; ++side) {
                    // Numbers the twenty counters as loop, side, stage: ten for each loop, five
                    // for each side. Loop 2, expected, fourth stage gives 10 + 5 + 3 = 18.
                    // ShowMappingCounters takes the number apart again, so both places must keep
                    // the same layout.
                    const int n = (loop - 1) * 10 + side * 5 + stage;
                    // The temporary string behind c_str() lives until the end of this full
                    // expression, and setObjectName copies the text into a QString within it. The
                    // pointer must not be kept any longer.
                    auto* counter =
                        Named(new QLabel("0", box), QString("num%1").arg(n).toStdString().c_str());
                    counts->addWidget(counter, stage + 1, side + 1);
                    mappingCounters_[static_cast<std::size_t>(n)] = counter;
                }
            }
            l->addWidget(label);
            l->addWidget(view, 1);
            l->addLayout(counts);
            l->addWidget(pattern);
            // A toggle only changes the brushes of the bars already drawn; the chart is not built
            // again.
            connect(pattern, &QCheckBox::toggled, this, [this] { ApplyPatterns(); });
            charts->addWidget(box);
            chartViews_[static_cast<std::size_t>(loop - 1)] = view;
            (loop == 1 ? lblMapStatus1 : lblMapStatus2) = label;
            (loop == 1 ? cbLoop1Pattern : cbLoop2Pattern) = pattern;
        }
        pages_->addTab(mapping, "Mapping Progress");

        // Each loop's functions and settings in a box of its own, side by side as on Mapping Progress: the
        // two sets read alike and must say which loop they are for.
        auto* settings = new QWidget(this);
        auto* s = new QVBoxLayout(settings);
        auto* loopBoxes = new QHBoxLayout;
        // The widget pointers are passed by reference, so that one body can create the controls
        // and store them in the members of either loop.
        const auto loopBox = [&](int loop, QCheckBox*& purge, QRadioButton*& mapOn, QRadioButton*& mapOff,
                                 QRadioButton*& classA, QRadioButton*& classB) {
            auto* box = Named(new QGroupBox(QString("Loop %1").arg(loop), settings),
                              loop == 1 ? "pnlSettingsLoop1" : "pnlSettingsLoop2");
            auto* l = new QVBoxLayout(box);
            purge =
                Named(new QCheckBox("Reinitialize Loop", box), loop == 1 ? "cbLoop1Purge" : "cbLoop2Purge");
            l->addWidget(purge);
            // Each pair of radio buttons gets a group box of its own as parent. Qt makes radio
            // buttons with the same parent exclude each other, so in one shared box choosing a
            // class would uncheck the mapping choice.
            const auto group = [box, l](const char* title, const char* a, const char* b, QRadioButton*& ra,
                                        QRadioButton*& rb) {
                auto* g = new QGroupBox(title, box);
                auto* row = new QHBoxLayout(g);
                ra = new QRadioButton(a, g);
                rb = new QRadioButton(b, g);
                // Gives each pair a defined state until ControllerChanged sets the values stored
                // for the selected controller.
                ra->setChecked(true);
                row->addWidget(ra);
                row->addWidget(rb);
                l->addWidget(g);
            };
            group("Mapping", "Enable", "Disable", mapOn, mapOff);
            group("Class", "Class A", "Class B", classA, classB);
            l->addStretch(1);
            loopBoxes->addWidget(box);
        };
        loopBox(1, cbLoop1Purge, rbMap1On, rbMap1Off, rbClass1A, rbClass1B);
        loopBox(2, cbLoop2Purge, rbMap2On, rbMap2Off, rbClass2A, rbClass2B);
        s->addLayout(loopBoxes, 1);
        btnDownloadSettings =
            Named(new QPushButton("Perform Functions/Set Settings", settings), "btnDownloadSettings");
        s->addWidget(btnDownloadSettings);
        connect(btnDownloadSettings, &QPushButton::clicked, this, [this] { DownloadSettingsClicked(); });
        pages_->addTab(settings, "Functions / Settings");

        // Mapping Errors: per loop the errors and, for the selected one, its troubleshooting tips.
        auto* errors = new QWidget(this);
        auto* e = new QHBoxLayout(errors);
        for (int loop = 1; loop <= 2; ++loop) {
            auto* box = Named(new QGroupBox(QString("Loop %1").arg(loop), errors),
                              loop == 1 ? "pnlLoop1MapErrors" : "pnlLoop2MapErrors");
            auto* l = new QVBoxLayout(box);
            auto* list = List(box, loop == 1 ? "lbLoop1MapErrors" : "lbLoop2MapErrors");
            auto* tips = Named(new QPlainTextEdit(box), loop == 1 ? "moLoop1MapErrors" : "moLoop2MapErrors");
            tips->setReadOnly(true);
            l->addWidget(list, 1);
            l->addWidget(tips, 1);
            e->addWidget(box);
            (loop == 1 ? lbLoop1MapErrors : lbLoop2MapErrors) = list;
            (loop == 1 ? moLoop1MapErrors : moLoop2MapErrors) = tips;
            // The tips are found by row, so mapErrorTips_ must run parallel to the list: for loop
            // 2, row 0 the text is mapErrorTips_[1][0]. The box is emptied first, so no selection
            // (row -1) or a row without tips leaves it blank.
            connect(list, &QListWidget::currentRowChanged, this, [this, loop, tips](int row) {
                tips->clear();
                const std::size_t l = static_cast<std::size_t>(loop - 1);
                if (row < 0 || l >= mapErrorTips_.size() ||
                    static_cast<std::size_t>(row) >= mapErrorTips_[l].size())
                    return;
                tips->setPlainText(Q(mapErrorTips_[l][static_cast<std::size_t>(row)]));
            });
        }
        pages_->addTab(errors, "Mapping Errors");

        // Device Chains: four lists per loop and one search box over all of them.
        auto* chains = new QWidget(this);
        auto* c = new QVBoxLayout(chains);
        auto* find = new QHBoxLayout;
        ebFind = Named(new QLineEdit(chains), "ebFind");
        core::HoldsNoField(*ebFind);  // a search
        find->addWidget(new QLabel("Find", chains));
        find->addWidget(ebFind, 1);
        c->addLayout(find);
        static const char* const kNames[8] = {"lbCurChain",  "lbChainRList",  "lbDevR",  "lbReadyComm",
                                              "lbCurChain1", "lbChainRList1", "lbDevR1", "lbReadyComm1"};
        static const char* const kTitles[4] = {"Current Chain", "Chain Response", "Device Response",
                                               "Communicating"};
        auto* loops = new QHBoxLayout;
        for (int loop = 0; loop < 2; ++loop) {
            auto* box = Named(new QGroupBox(QString("Loop %1").arg(loop + 1), chains),
                              loop == 0 ? "pnlChainsLoop1" : "pnlChainsLoop2");
            auto* lists = new QHBoxLayout(box);
            for (int k = 0; k < 4; ++k) {
                // Four lists for loop 1 come first, then four for loop 2. The device responses of
                // loop 2 are 1 * 4 + 2 = 6, which is "lbDevR1" in kNames. ShowUploadedData and
                // FindInChains rely on this order.
                const std::size_t i = static_cast<std::size_t>(loop * 4 + k);
                auto* column = new QVBoxLayout;
                // Eight lists share the window's width: on a narrow screen a title takes two lines.
                auto* title = new QLabel(kTitles[k], box);
                title->setWordWrap(true);
                column->addWidget(title);
                chains_[i].list = List(box, kNames[i]);
                chains_[i].total = new QLabel("Total:  0", box);
                chains_[i].position = new QLabel("Position: 0", box);
                column->addWidget(chains_[i].list, 1);
                column->addWidget(chains_[i].total);
                column->addWidget(chains_[i].position);
                lists->addLayout(column);
                connect(chains_[i].list, &QListWidget::currentRowChanged, this,
                        [this, i] { ShowChainPosition(i); });
                // Double-clicking a device puts its text into the search box, and the textChanged
                // signal then looks it up in the other lists too. One click therefore shows where
                // the device stands in each chain.
                connect(chains_[i].list, &QListWidget::itemDoubleClicked, this,
                        [this](QListWidgetItem* item) { ebFind->setText(item->text()); });
            }
            loops->addWidget(box);
            // Kept so that ControllerChanged can hide the whole second box for a controller with a
            // single loop.
            if (loop == 1) pnlChainsLoop2 = box;
        }
        c->addLayout(loops, 1);
        connect(ebFind, &QLineEdit::textChanged, this, [this] { FindInChains(); });
        pages_->addTab(chains, "Device Chains");

        olTroubleBits = Named(new QTreeWidget(this), "olTroubleBits");
        olTroubleBits->setHeaderHidden(true);
        pages_->addTab(olTroubleBits, "Device Troubles");
    } else {
        // The other families name their devices by address only.
        rbAsAddress->hide();
        rbAsSerialNumber->hide();
    }
    // Added after the pages of kind 7, so its index differs between kinds. PageChanged therefore
    // recognises pages by their titles and not by index.
    pages_->addTab(troublePage_, "Trouble Tables");
    if (kind != 7) {
        lbTOLKComm = List(this, "lbTOLKComm");
        pages_->addTab(lbTOLKComm, "Ready Comm");
    }
    if (kind != 9) {
        gdMsgCounters = Named(new QTableWidget(0, 4, this), "gdMsgCounters");
        gdMsgCounters->setHorizontalHeaderLabels({"Command", "Count", "Error", "%"});
        pages_->addTab(gdMsgCounters, "Message Counters");
    }
    if (kind == 12) {
        ecgridLoopInfo = Named(new QTableWidget(0, 2, this), "ecgridLoopInfo");
        pages_->addTab(ecgridLoopInfo, "Loop Info");
    }
}

// Decides by the tab's title whether the upload controls are shown and which help topic applies. A
// renamed tab must be renamed here too, or it counts as a page of uploaded tables and keeps the
// help topic of the page before.
void TfmLPC_Stat::PageChanged() {
    const std::string page = pages_->tabText(pages_->currentIndex()).toStdString();
    const bool live = page == "Current Status" || page == "Status Log" ||
                      (kind_ == 7 && (page == "Mapping Progress" || page == "Functions / Settings"));
    pnlDiagControls->setVisible(!live);
    static const std::map<std::string, int> kHelp{{"Current Status", 107},   {"Status Log", 108},
                                                  {"Mapping Progress", 109}, {"Functions / Settings", 110},
                                                  {"Mapping Errors", 111},   {"Device Chains", 112},
                                                  {"Device Troubles", 113},  {"Trouble Tables", 114},
                                                  {"Ready Comm", 184},       {"Message Counters", 115}};
    // "Loop Info" has no topic of its own and keeps the one before.
    if (const auto it = kHelp.find(page); it != kHelp.end()) core::CurrentHelpContext = it->second;
    if (page == "Trouble Tables") dbgridTroubleFooter->viewport()->update();
}

// Shows the selected row counted from 1, so row 4 reads "Position: 5" and no selection reads 0. A
// list can have a current item that is not selected, hence the test for both.
void TfmLPC_Stat::ShowChainPosition(std::size_t i) {
    const QListWidget* list = chains_[i].list;
    const int row = list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
    chains_[i].position->setText(QString("Position: %1").arg(row + 1));
}

// Marks, in each list, the first entry that starts with the text in the search box. A controller
// with one loop has only its first four lists searched.
void TfmLPC_Stat::FindInChains() {
    const std::string text = ebFind->text().toStdString();
    const auto* c = Selected();
    const std::size_t lists = c && c->dualLoop ? 8 : 4;
    for (std::size_t i = 0; i < lists; ++i) {
        QListWidget* list = chains_[i].list;
        std::vector<std::string> items;
        items.reserve(static_cast<std::size_t>(list->count()));
        for (int r = 0; r < list->count(); ++r) items.push_back(list->item(r)->text().toStdString());
        const int found = diag::FirstStartingWith(items, text);
        // While the current row moves, the list's own signal would update the position label with
        // a half-finished selection. The labels are all brought up to date in the loop at the end
        // instead.
        const QSignalBlocker block(list);
        if (found < 0)
            list->setCurrentRow(-1);
        else
            list->setCurrentRow(found);
        // After a miss, neither a current row nor a selection remains, so an earlier hit is not
        // left marked.
        if (found < 0) list->clearSelection();
    }
    // Runs over all eight lists, even when four were searched, so every label agrees with its
    // list.
    for (std::size_t i = 0; i < 8; ++i) ShowChainPosition(i);
}

// Takes the port, baud rate and network choice from the project's row, found by name and version.
// Without an open project, or without that row, it returns early and the controls keep what the
// constructor gave them.
void TfmLPC_Stat::LoadLinkSettings() {
    try {
        if (!core::ProjectDataExists()) return;
        db::Query q("TAV_WORK",
                    "SELECT * FROM \"PV_PROJ.DB\" WHERE \"Project Name\" = ? AND \"Version Number\" = ?");
        q.SetParam(1, db::Value(core::ProjectData().ProjectName));
        q.SetParam(2, db::Value(core::ProjectData().VersionNumber));
        q.Open();
        if (q.Eof()) return;
        const core::TPreference preferences;
        std::string port = q.FieldByName("Communications Port").AsString();
        std::int64_t baud = q.FieldByName("Communications Baud").AsInteger();
        // A project without a port or a baud rate gets one now: the port from PortInUse, the rate
        // from the user's preferences. Both are written back, so the next window on this project
        // finds them in its row.
        if (port.empty()) {
            port = core::PortInUse(port);
            StoreLinkSetting("Communications Port", db::Value(core::ProjectPortText(port)));
        }
        if (baud == 0) {
            baud = preferences.GetIntPreference("UserDefaultBaudRate");
            StoreLinkSetting("Communications Baud", db::Value(baud));
        }
        core::ShowPort(*cbCommPort, port);
        cbBaudRate->setCurrentText(QString::number(baud));
        // Not every project table has this column, so it is looked up with a call that can answer
        // null. networkField_ records that it was found, and the destructor writes the choice back
        // only then.
        if (auto* network = q.FindField("Network Download")) {
            cbNetworked->setChecked(network->AsBoolean());
            networkField_ = true;
        }
    } catch (const std::exception&) {
        // A project without its settings row keeps the window's defaults.
    }
}

// Writes one column of the project's row. The column name goes into the SQL text because a name
// cannot be bound as a parameter, so callers must pass a fixed, valid column name; the values are
// bound. Returns true when no project is open, as there is nothing to store, and false when the
// write failed.
bool TfmLPC_Stat::StoreLinkSetting(const char* field, db::Value value, bool chosen) {
    try {
        if (!core::ProjectDataExists()) return true;
        db::Query q("TAV_WORK", std::string("UPDATE \"PV_PROJ.DB\" SET \"") + field +
                                    "\" = ? WHERE \"Project Name\" = ? AND \"Version Number\" = ?");
        // Parameters count from 1, unlike the Fields positions in LoadStatusMessages, which count
        // from 0.
        q.SetParam(1, std::move(value));
        q.SetParam(2, db::Value(core::ProjectData().ProjectName));
        q.SetParam(3, db::Value(core::ProjectData().VersionNumber));
        q.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        // The cause is logged in either case. The message box is for values the user has just
        // chosen, who would otherwise believe them saved.
        const std::string cause =
            std::string("The \"") + field + "\" of the project could not be saved: " + e.what();
        log::Warning(cause);
        if (chosen)
            ui::Prompt().MessageDlg(cause + "\r\nThe window uses the value chosen until it is closed.",
                                    ui::MsgKind::Warning, ui::MsgButton::OK);
        return false;
    }
}

// The order matters: the status texts are loaded for the kind before the cabinets, because
// LoadCabinetList ends in ControllerChanged, which draws the status grid from them. The link
// settings come first so that the controls are filled before the window is used.
void TfmLPC_Stat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    core::ApplyGridTitleColors(*this);
    LoadLinkSettings();
    status_.Load(messages_, kind_);
    status_.Reset();
    LoadCabinetList();
    DrawStatus();
}

// A window closed before the link reports its disconnect still has to put the tables back after a
// settings download. The flag is shared with OnDisconnected, so whichever comes first does the
// rebuild.
void TfmLPC_Stat::closeEvent(QCloseEvent* event) {
    if (settingsPending_) {
        settingsPending_ = false;
        RebuildTables();
    }
    QDialog::closeEvent(event);
}

// Reads the controllers of this kind and fills both boxes from them. If reading fails, the user is
// told and the window continues with empty boxes, in which case Selected returns null.
void TfmLPC_Stat::LoadCabinetList() {
    try {
        controllers_ = diag::LoadLoopControllers(kind_, db::Session::Default());
    } catch (const std::exception& e) {
        controllers_.clear();
        ui::Prompt().MessageDlg(std::string("The loop controllers cannot be read: ") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
    // Clearing, adding and selecting would each report a change and reload the second box. With
    // the signals blocked, the two calls at the end do that work once.
    const QSignalBlocker block(cbCabinets);
    cbCabinets->clear();
    cabinetNumbers_.clear();
    for (const auto& c : controllers_) {
        // Several controllers can share a cabinet, but it is listed once, in the order first met:
        // controllers in cabinets 1, 1 and 2 give the entries 1 and 2.
        if (std::find(cabinetNumbers_.begin(), cabinetNumbers_.end(), c.entry.cabinet) !=
            cabinetNumbers_.end())
            continue;
        cabinetNumbers_.push_back(c.entry.cabinet);
        // The cabinet number is stored with the entry, and LoadControllerList filters by that
        // number, so two cabinets with the same label stay apart.
        cbCabinets->addItem(Q(c.entry.cabinetLabel), c.entry.cabinet);
    }
    if (cbCabinets->count() > 0) cbCabinets->setCurrentIndex(0);
    LoadControllerList();
    ControllerChanged();
}

// Lists the controllers of the chosen cabinet. Each entry carries its index in controllers_, so
// that vector must not change without this box being filled again. The signals are blocked, so the
// caller has to call ControllerChanged itself.
void TfmLPC_Stat::LoadControllerList() {
    const QSignalBlocker block(cbLPCCards);
    cbLPCCards->clear();
    const int cabinet = cbCabinets->currentData().toInt();
    for (std::size_t i = 0; i < controllers_.size(); ++i)
        if (controllers_[i].entry.cabinet == cabinet)
            cbLPCCards->addItem(Q(controllers_[i].entry.label),
                                static_cast<int>(i));  // the row, not the label
    if (cbLPCCards->count() > 0) cbLPCCards->setCurrentIndex(0);
}

// Returns the chosen controller, or null when the box is empty or its index is out of range. The
// pointer goes into controllers_ and is valid only until LoadCabinetList replaces that list.
const diag::LoopControllerRow* TfmLPC_Stat::Selected() const {
    const QVariant v = cbLPCCards->currentData();
    if (!v.isValid()) return nullptr;
    const int i = v.toInt();
    return i >= 0 && i < static_cast<int>(controllers_.size()) ? &controllers_[static_cast<std::size_t>(i)]
                                                               : nullptr;
}

// Brings the window in line with another controller: back to the first page, the second loop shown
// or hidden, the switches set from the stored settings, and the data of the controller before
// removed from the displays.
void TfmLPC_Stat::ControllerChanged() {
    pages_->setCurrentIndex(0);
    const auto* c = Selected();
    const bool dual = c && c->dualLoop;
    StatusMemo2->setVisible(dual);
    if (kind_ == 7 && c) {
        // For a single-loop controller the box with this tick is hidden. A tick left from the
        // controller before would otherwise go out unseen with the next settings download.
        cbLoop2Purge->setChecked(false);
        // Each parent is the group box that SetControllerKind made for loop 2, so hiding it takes
        // the title and all its controls along.
        for (QWidget* w : std::initializer_list<QWidget*>{cbLoop2Purge->parentWidget(), pnlChainsLoop2,
                                                          lbLoop2MapErrors->parentWidget(),
                                                          chartViews_[1]->parentWidget()})
            w->setVisible(dual);
        (c->loop1Mapping ? rbMap1On : rbMap1Off)->setChecked(true);
        (c->loop2Mapping ? rbMap2On : rbMap2Off)->setChecked(true);
        (c->loop1Class == "A" ? rbClass1A : rbClass1B)->setChecked(true);
        (c->loop2Class == "A" ? rbClass2A : rbClass2B)->setChecked(true);
    }
    ShowUploadDate();
    ResetDiagnosticDisplays();
    DrawStatus();
}

// The modification time of the received EECRDINF file serves as the upload date. ReceiveFile gives
// an empty path when it has none to offer, and the error_code form of exists keeps an unreadable
// folder from throwing; in both cases the button is hidden.
void TfmLPC_Stat::ShowUploadDate() {
    const auto info = ReceiveFile("EECRDINF");
    std::error_code ec;
    if (!info.empty() && std::filesystem::exists(info, ec)) {
        btnReDisplay->setText("Show Data Uploaded On: " +
                              QFileInfo(QString::fromStdString(info.string())).lastModified().toString());
        btnReDisplay->show();
    } else {
        btnReDisplay->hide();
    }
}

// Copies the controls into the manager and must run before a connection is opened. It throws when
// no port is chosen, so callers run it inside Guard, which unlocks the window again.
void TfmLPC_Stat::PassLinkSettings() {
    const auto* c = Selected();
    auto& m = *manager_;
    // Said in the user's words before the link is asked to open without a port (its text emptied).
    if (core::ChosenPort(*cbCommPort).empty())
        throw core::EGeneralTavError("No serial port is chosen: choose the port the loop controller is on.",
                                     "TfmLPC_Stat", 0, core::EGeneralTavError::kShowOnly);
    m.PortText = core::ChosenPort(*cbCommPort);
    m.Baud = cbBaudRate->currentText().toInt();
    m.ConnectCode = ConnectCodeSetting();
    // The link takes these as single bytes, so only values from 0 to 255 arrive unchanged. Without
    // a selected controller they are sent as 0.
    m.Cabinet = static_cast<std::uint8_t>(c ? c->entry.cabinet : 0);
    m.ModuleAddress = static_cast<std::uint8_t>(c ? c->entry.address : 0);
    m.Slot = static_cast<std::uint8_t>(c ? c->entry.slot : 0);
    m.ControllerKind = static_cast<std::uint8_t>(kind_);
    m.ModuleTypeText = c ? c->entry.dovType : "";
    m.Networked = cbNetworked->isChecked();
    m.DualLoop = c && c->dualLoop;
}

void TfmLPC_Stat::SetControlsEnabled(bool enabled) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbCabinets, cbLPCCards, cbCommPort, cbBaudRate, cbNetworked})
        w->setEnabled(enabled);
}

// The settings button exists for kind 7 only, hence the test.
void TfmLPC_Stat::SetButtonsEnabled(bool enabled) {
    if (btnDownloadSettings) btnDownloadSettings->setEnabled(enabled);
    btnGetTables->setEnabled(enabled);
    btnUpload->setEnabled(enabled);
}

// Runs an action of the link and, if it throws, returns the window to idle: buttons and controls
// enabled, gauge hidden, polling stopped. This happens before the message, because the message
// waits for the user while the timers keep running.
void TfmLPC_Stat::Guard(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        SetButtonsEnabled(true);
        SetControlsEnabled(true);
        Gauge1->hide();
        polling_ = false;
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

// The one button connects and disconnects. The buttons are disabled during the change and come
// back through OnConnected, OnDisconnected or the error path in Guard.
void TfmLPC_Stat::ConnectClicked() {
    const auto ini = ini::IniFile(paths::ConfigFile("TAV.INI"));
    // With this switch set in TAV.INI no link is opened; the status comes from a received file
    // instead. The switch is read at each click, so it can be changed while the window is open.
    if (ini.ReadBool("TestPlan", "Test", false)) {
        testPlan_ = true;
        ShowStatusFromFile();
        return;
    }
    SetButtonsEnabled(false);
    // A connection made with this button stays open after the first answer, so that polling can
    // follow.
    manager_->FinalPass = false;
    Guard([this] {
        if (manager_->Connected()) {
            // Polling stops before the disconnect, or the next tick could send a status request
            // into a link that is closing.
            polling_ = false;
            manager_->Disconnect();
            return;
        }
        PassLinkSettings();
        SetControlsEnabled(false);
        manager_->RequestStatus();
    });
}

// Gets the link ready for an upload or a settings download. Over an open connection the settings
// are not passed again, because the controls have been locked since it was opened and still hold
// the same values.
void TfmLPC_Stat::PrepareOperation() {
    // Over an open connection the operation leaves it open; otherwise it connects and closes again.
    if (manager_->Connected()) {
        manager_->FinalPass = false;
        return;
    }
    PassLinkSettings();
    SetControlsEnabled(false);
    manager_->FinalPass = true;
}

// Polling is switched off before the upload starts, so that no status request falls between its
// messages.
void TfmLPC_Stat::UploadClicked() {
    Gauge1->show();
    SetButtonsEnabled(false);
    Guard([this] {
        PrepareOperation();
        polling_ = false;
        manager_->StartDiagnosticUpload();
        // Reached only when the start did not throw, so after a failed start the button for the
        // older data is still there.
        btnReDisplay->hide();
    });
}

// Stores the switches in the project, builds the controller's tables with the requested functions
// in them, then connects and sends them. The build must come before the start, since the tables
// are what the operation works from.
void TfmLPC_Stat::DownloadSettingsClicked() {
    const auto* c = Selected();
    if (!c) return;
    polling_ = false;
    SetButtonsEnabled(false);
    Gauge1->show();
    Guard([&] {
        diag::StoreLoopSettings(c->entry.cabinet, c->entry.slot, rbMap1On->isChecked(), rbMap2On->isChecked(),
                                rbClass1A->isChecked(), rbClass2A->isChecked(), db::Session::Default());
        diag::LoopSettingsBuild b;
        b.cabinet = c->entry.cabinet;
        b.slot = c->entry.slot;
        b.moduleType = c->entry.dovType;
        b.loop1Mapping = rbMap1On->isChecked();
        b.loop2Mapping = rbMap2On->isChecked();
        b.settings = true;
        b.reinitLoop1 = cbLoop1Purge->isChecked();
        b.reinitLoop2 = cbLoop2Purge->isChecked();
        b.dualLoop = c->dualLoop;
        diag::BuildLoopControllerTables(b);
        PrepareOperation();
        // The tables now contain one-time functions such as reinitialising a loop. This flag makes
        // OnDisconnected or closeEvent build them again without those, so they are not repeated by
        // a later download.
        settingsPending_ = true;
        manager_->Loop1Purge = cbLoop1Purge->isChecked();
        manager_->Loop2Purge = cbLoop2Purge->isChecked();
        // The manager counts the other way round from the table build above: an enabled mapping is
        // passed as 0 and a disabled one as 1, while b.loop1Mapping is true for enabled.
        manager_->Loop1Mapping = rbMap1On->isChecked() ? 0 : 1;
        manager_->Loop2Mapping = rbMap2On->isChecked() ? 0 : 1;
        manager_->DualLoop = c->dualLoop;
        manager_->StartSettingsDownload();
    });
}

// Builds the tables again from the current mapping switches, leaving the settings and reinitialise
// flags at their defaults. Only kind 7 has such tables. rebuilds_ counts the attempts, including
// one that then fails.
void TfmLPC_Stat::RebuildTables() {
    const auto* c = Selected();
    if (!c || kind_ != 7) return;
    ++rebuilds_;
    try {
        diag::LoopSettingsBuild b;
        b.cabinet = c->entry.cabinet;
        b.slot = c->entry.slot;
        b.moduleType = c->entry.dovType;
        b.loop1Mapping = rbMap1On->isChecked();
        b.loop2Mapping = rbMap2On->isChecked();
        diag::BuildLoopControllerTables(b);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("The loop controller's tables cannot be rebuilt: ") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

// The count keeps running while polling is off and returns to 0 only when a request is sent. With
// a frequency of 5, polling that starts after a minute of waiting sends its first request at the
// next tick and then one every five seconds. A request that throws ends the polling through Guard.
void TfmLPC_Stat::Tick() {
    ++pollCount_;
    if (pollCount_ >= seRequestFreq->value() && polling_) {
        pollCount_ = 0;
        Guard([this] { manager_->RequestStatus(); });
    }
}

// Decodes one status answer, writes its lines to the log of the loop they concern, and redraws the
// grid. A line marked for both loops appears in both logs.
void TfmLPC_Stat::OnStatusData(std::span<const std::uint8_t> data) {
    const auto lines = status_.Decode(data);
    const QString time = QTime::currentTime().toString("hh:mm:ss");
    for (const auto& l : lines) {
        for (auto [memo, on] : {std::pair{StatusMemo1, l.loop1}, std::pair{StatusMemo2, l.loop2}}) {
            if (!on) continue;
            // The log is emptied as a whole and not trimmed: at 101 lines, the next one clears it
            // and starts a new log. This bounds the memory of a window left polling for days.
            if (memo->blockCount() > 100) memo->clear();
            memo->appendPlainText(time + Q(l.text));
        }
    }
    // These labels exist only on the mapping page of kind 7.
    if (lblMapStatus1) {
        lblMapStatus1->setText(Q(status_.MapLabel(1)));
        lblMapStatus2->setText(Q(status_.MapLabel(2)));
    }
    DrawStatus();
}

// Rebuilds all cells from the decoded state. The positions run down one column and then the next,
// so 25 falls on column 1, row 5 with 20 rows, but on column 2, row 5 with 10.
void TfmLPC_Stat::DrawStatus() {
    const auto* c = Selected();
    const bool dual = c && c->dualLoop;
    for (int p = 0; p < 3 * rows_; ++p) {
        const int column = p / rows_, row = p % rows_;
        std::string text = status_.Texts()[static_cast<std::size_t>(p)];
        // A controller with one loop shows nothing in the "Loop 2" column, whatever text is
        // defined for the position.
        if (column == 1 && !dual) text.clear();
        auto* item = new QTableWidgetItem(Q(text));
        // A colour as decoration is drawn as a small square, the light: bright red when the
        // position is on, dark red when it is off. Positions without a text get no light.
        if (!text.empty())
            item->setData(Qt::DecorationRole, status_.PositionStates()[static_cast<std::size_t>(p)]
                                                  ? QColor(Qt::red)
                                                  : QColor(Qt::darkRed));
        item->setData(Qt::UserRole, status_.PositionStates()[static_cast<std::size_t>(p)]);
        // The table takes ownership of the item and deletes the one that was in the cell, so
        // nothing has to be cleared first.
        gridDLC_Status->setItem(row, column, item);
    }
    gridDLC_Status->resizeColumnsToContents();
}

// Replaces both charts with new ones built from the data. The counters are updated from the same
// decoded values, and ApplyPatterns colours the new bars at the end, as they start with the
// chart's default brushes.
void TfmLPC_Stat::ShowMappingProgress(std::span<const std::uint8_t> data) {
    const auto* c = Selected();
    mapping_ = diag::MappingProgress(data, c && c->dualLoop);
    ShowMappingCounters();
    // The bar sets belong to the old charts, which are deleted below. Clearing the pointers first
    // keeps ApplyPatterns and MappingBars from reaching a deleted set, also for a loop that gets
    // no bars this time.
    barSets_.fill(nullptr);
    for (std::size_t loop = 0; loop < chartViews_.size(); ++loop) {
        // The cast is valid because SetControllerKind stores nothing but QChartView objects here.
        // For the other kinds the entry is null.
        auto* view = static_cast<QChartView*>(chartViews_[loop]);
        if (!view) continue;
        auto* chart = new QChart;
        chart->legend()->hide();
        if (loop < mapping_.size()) {
            // Ownership passes upwards: the series takes the bar sets, the chart takes the series,
            // and the view takes the chart.
            auto* series = new QStackedBarSeries(chart);
            auto* actual = new QBarSet("Actual");
            // This set is stacked on top of the actual count, so it gets the remainder and not the
            // full expected number. The counters beside the chart show the full number.
            auto* rest = new QBarSet("Expected");
            QStringList stages;
            for (const auto& stage : mapping_[loop]) {
                *actual << stage.actual;
                *rest << stage.expectedRest;
                stages << Q(stage.label);
            }
            series->append(actual);
            series->append(rest);
            chart->addSeries(series);
            auto* axis = new QBarCategoryAxis(chart);
            axis->append(stages);
            // The axis must belong to the chart before the series can be attached to it.
            chart->addAxis(axis, Qt::AlignBottom);
            series->attachAxis(axis);
            barSets_[loop * 2] = actual;
            barSets_[loop * 2 + 1] = rest;
        }
        // setChart hands the former chart back to the caller, who must delete it. The first time,
        // this is the empty chart the view was created with.
        QChart* old = view->chart();
        view->setChart(chart);
        delete old;
    }
    ApplyPatterns();
}

// Takes each counter number apart again: 18 is loop index 1, stage index 18 % 5 = 3, and expected
// because 18 % 10 = 8 is at least 5. A loop without data shows 0, so calling this with mapping_
// empty resets the counters. A loop that has data must have five stages.
void TfmLPC_Stat::ShowMappingCounters() {
    for (std::size_t n = 0; n < mappingCounters_.size(); ++n) {
        if (!mappingCounters_[n]) continue;
        const std::size_t loop = n / 10, stage = n % 5;
        const bool expected = n % 10 >= 5;
        int count = 0;
        if (loop < mapping_.size())
            count = expected ? mapping_[loop][stage].expected : mapping_[loop][stage].actual;
        mappingCounters_[n]->setText(QString::number(count));
    }
}

// Gives the brush of one set of bars: loop is 1 or 2, which is 0 for the actual and 1 for the
// remaining bars, so (2, 1) reads entry 3. Nothing is returned while that loop has no bars; other
// arguments are not checked.
std::optional<QBrush> TfmLPC_Stat::MappingBars(int loop, int which) const {
    const QBarSet* set = barSets_[static_cast<std::size_t>((loop - 1) * 2 + which)];
    if (!set) return std::nullopt;
    return set->brush();
}

// The actual bars are blue for loop 1 and red for loop 2, the remainder green. With the pattern
// on, vertical and horizontal lines tell the two apart without relying on colour. Before any data
// has arrived the pointers are null and nothing happens.
void TfmLPC_Stat::ApplyPatterns() {
    for (std::size_t loop = 0; loop < 2; ++loop) {
        const QCheckBox* box = loop == 0 ? cbLoop1Pattern : cbLoop2Pattern;
        const bool hatched = box && box->isChecked();
        if (auto* actual = barSets_[loop * 2])
            actual->setBrush(QBrush(loop == 0 ? QColor(0, 0, 255) : QColor(255, 0, 0),
                                    hatched ? Qt::VerPattern : Qt::SolidPattern));
        if (auto* rest = barSets_[loop * 2 + 1])
            rest->setBrush(QBrush(QColor(0, 255, 0), hatched ? Qt::HorPattern : Qt::SolidPattern));
    }
}

void TfmLPC_Stat::ShowStatusFromFile() {
    auto bytes = diag::ReadReceiveBytes(ReceiveFile("SYSSTAT"), 5);
    // Brings whatever was read to nine bytes, filling up with zeros, so that the decoder gets a
    // block of fixed length even from a short file.
    bytes.resize(9, 0);
    OnStatusData(bytes);
}

// Finds a received file of the selected controller. No controller, no name or a failed lookup all
// give an empty path, which callers treat as data that was not uploaded.
std::filesystem::path TfmLPC_Stat::ReceiveFile(const std::string& name) const {
    const auto* c = Selected();
    if (!c || name.empty()) return {};
    try {
        return core::GetLoopCardReceiveFile(c->entry.cabinet, c->entry.slot, name);
    } catch (const std::exception&) {
        return {};
    }
}

// The name depends on level_, so ShowUploadedData settles the level before it asks for tables.
std::string TfmLPC_Stat::BabTableName(int index) const { return pageTables_.Name(kind_, level_, index); }

// Empties the displays of the last data and returns the sort to its start. A caller that will fill
// the trouble table itself passes false, which saves writing the table twice.
void TfmLPC_Stat::ResetDiagnosticDisplays(bool emptyTroubleTable) {
    // The start column is the serial number for kind 7 and the device address for the others.
    // NextSort is asked as if nothing had been sorted yet, and only its column is used.
    sortColumn_ = diag::NextSort(kind_ == 7 ? "@Serial Number" : "@Device Address", "", true).first;
    sortAscending_ = true;
    // Emptied before the trouble rows are shown, because ShowTroubleRows draws the footer counts
    // from this map.
    footers_.clear();
    if (emptyTroubleTable) {
        try {
            ShowTroubleRows(troubles_.Replace({}, kind_, level_, sortColumn_, sortAscending_));
        } catch (const std::exception& e) {
            log::Warning(std::string("The trouble table cannot be emptied: ") + e.what());
            // When the table itself cannot be emptied, the grid is still cleared, so it does not
            // show the devices of another controller.
            ShowTroubleRows({});
        }
    }
    // Which of these lists exist depends on the kind, hence the null tests here and below.
    for (QListWidget* l : {lbLoop1MapErrors, lbLoop2MapErrors, lbTOLKComm})
        if (l) l->clear();
    for (QPlainTextEdit* m : {moLoop1MapErrors, moLoop2MapErrors})
        if (m) m->clear();
    mapErrorTips_.clear();
    for (auto& c : chains_) {
        if (!c.list) continue;
        c.list->clear();
        c.total->setText("Total:  0");
        c.position->setText("Position: 0");
    }
    if (olTroubleBits) olTroubleBits->clear();
    if (gdMsgCounters) gdMsgCounters->setRowCount(0);
    if (ecgridLoopInfo) ecgridLoopInfo->setRowCount(0);
    StatusMemo1->clear();
    StatusMemo2->clear();
    status_.Reset();
    mapping_.clear();
    ShowMappingCounters();
}

// Reads the stored rows again in the current sort order. The footers are left alone, since sorting
// does not change how many devices have a fault. If reading fails, the grid is shown empty and the
// cause is logged.
void TfmLPC_Stat::FillTroubleGrid() {
    std::vector<std::vector<std::string>> rows;
    try {
        rows = troubles_.Read(kind_, level_, sortColumn_, sortAscending_);
    } catch (const std::exception& e) {
        log::Warning(std::string("The trouble table cannot be read: ") + e.what());
    }
    ShowTroubleRows(rows);
}

// Draws the grid and its footer for the current kind and level. Every row must have at least as
// many cells as TroubleColumns returns names, because the cells are addressed by column without a
// check.
void TfmLPC_Stat::ShowTroubleRows(const std::vector<std::vector<std::string>>& rows) {
    const auto columns = diag::TroubleColumns(kind_, level_);
    QStringList headers;
    for (const auto& name : columns) headers << Q(name);
    // Holds back repainting until all the cells are set.
    dbgridTroubleTable->setUpdatesEnabled(false);
    // clear also removes the titles, so they are set again once the column count is known.
    dbgridTroubleTable->clear();
    dbgridTroubleTable->setColumnCount(static_cast<int>(columns.size()));
    dbgridTroubleTable->setHorizontalHeaderLabels(headers);
    dbgridTroubleTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < static_cast<int>(columns.size()); ++c)
            dbgridTroubleTable->setItem(
                r, c,
                new QTableWidgetItem(Q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])));
    // The title of the sorted column carries its direction.
    dbgridTroubleTable->horizontalHeader()->setSortIndicatorShown(true);
    const auto sorted = std::find(columns.begin(), columns.end(), sortColumn_);
    // This moves only the arrow in the title. The widget's own sorting is not switched on, and the
    // rows stay in the order in which the query delivered them. A sort column missing at this
    // level gives -1, which shows no arrow.
    dbgridTroubleTable->horizontalHeader()->setSortIndicator(
        sorted == columns.end() ? -1 : static_cast<int>(sorted - columns.begin()),
        sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    dbgridTroubleTable->setUpdatesEnabled(true);

    // The footers take the grid's title colours.
    const QPalette palette = dbgridTroubleTable->horizontalHeader()->palette();
    dbgridTroubleFooter->clear();
    dbgridTroubleFooter->setColumnCount(static_cast<int>(columns.size()));
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        const auto it = footers_.find(columns[static_cast<std::size_t>(c)]);
        // A count appears only under a fault column that has an entry; the other footer cells stay
        // blank but still take the title colours.
        auto* item = new QTableWidgetItem(diag::IsFaultColumn(columns[static_cast<std::size_t>(c)]) &&
                                                  it != footers_.end()
                                              ? QString::number(it->second)
                                              : QString());
        item->setBackground(palette.color(QPalette::Button));
        item->setForeground(palette.color(QPalette::ButtonText));
        dbgridTroubleFooter->setItem(0, c, item);
        dbgridTroubleFooter->setColumnWidth(c, dbgridTroubleTable->columnWidth(c));
    }
}

// Reads the received files of the selected controller and fills all the pages of uploaded data.
// The level comes first because table names and trouble columns depend on it; then the old
// displays are cleared, the device names loaded, and one view built and spread over the pages.
void TfmLPC_Stat::ShowUploadedData() {
    const auto* c = Selected();
    if (!c) return;
    if (kind_ == 7) {
        // The Corvel line's tables follow the level its card information reports.
        const auto info = diag::ReadReceiveBytes(ReceiveFile("EECRDINF"), 31);
        // The byte at index 30 counts from 1 and level_ from 0, so a 3 there gives level 2. A zero
        // byte or a file of fewer than 31 bytes gives level 0.
        level_ = info.size() > 30 && info[30] > 0 ? info[30] - 1 : 0;
    } else {
        level_ = manager_->Level();
    }
    // The trouble table is emptied or filled once below, not twice.
    ResetDiagnosticDisplays(false);
    // The two references below point into this object, and the later assignment fills it in place,
    // so they and the lambdas that capture them see the loaded names. The object must therefore
    // stay in scope until LoadUploadedView returns.
    diag::DeviceNames names;
    const auto& labels = names.labels;
    const auto& serialAddresses = names.serials;
    const bool bySerial = kind_ == 7 && rbAsSerialNumber->isChecked();
    try {
        names = diag::LoadDeviceNames(c->entry.cabinet, c->entry.slot, bySerial, db::Session::Default());
    } catch (const std::exception& e) {
        // Without the project's objects every device shows "[No Match]".
        log::Warning(std::string("The device labels cannot be read: ") + e.what());
    }
    diag::UploadSource src;
    src.kind = kind_;
    src.level = level_;
    src.dualLoop = c->dualLoop;
    src.bySerial = bySerial;
    src.serialAddress = [&serialAddresses](int loop, const std::string& serial, bool module) {
        return serialAddresses.Find(loop, serial, module);
    };
    src.file = [this](const std::string& name) { return ReceiveFile(name); };
    src.babName = [this](int index) { return BabTableName(index); };
    // An address without a label gives no value, which lets the view tell a missing device from
    // one whose label is blank.
    src.label = [&labels](int address) -> std::optional<std::string> {
        const auto it = labels.find(address);
        if (it == labels.end()) return std::nullopt;
        return it->second;
    };
    src.messages = &messages_;
    const diag::UploadedView v = diag::LoadUploadedView(src);
    identity_ = v.identity;
    // Set before the lists are filled: selecting the first row below runs the handler that looks
    // the tips up in this member.
    mapErrorTips_ = v.mapErrorTips;
    for (std::size_t l = 0; l < v.mapErrors.size() && lbLoop1MapErrors; ++l) {
        QListWidget* list = l == 0 ? lbLoop1MapErrors : lbLoop2MapErrors;
        for (const auto& line : v.mapErrors[l]) list->addItem(Q(line));
        // The first error of each loop comes with its tips.
        if (list->count() > 0) list->setCurrentRow(0);
    }
    // The order matches the list columns built in SetControllerKind: current chain, chain
    // response, device response, communicating. The index k is used for both, so a change in one
    // place must be made in the other.
    const std::vector<diag::DeviceList>* lists[4] = {&v.chains, &v.chainResponse, &v.deviceResponse,
                                                     &v.communicating};
    for (std::size_t k = 0; k < 4 && chains_[0].list; ++k)
        for (std::size_t l = 0; l < lists[k]->size() && l < 2; ++l) {
            const auto& box = chains_[l * 4 + k];
            for (const auto& item : (*lists[k])[l].items) box.list->addItem(Q(item));
            box.total->setText(QString("Total:  %1").arg((*lists[k])[l].total));
        }
    if (olTroubleBits)
        for (const auto& o : v.troubles) {
            // An item constructed with a parent adds itself to it, and the tree deletes it later.
            // Each device is a top entry with its troubles beneath.
            auto* top = new QTreeWidgetItem(olTroubleBits, {Q(o.device)});
            for (const auto& b : o.bits) new QTreeWidgetItem(top, {Q(b)});
        }
    if (lbTOLKComm)
        for (const auto& item : v.readyComm.items) lbTOLKComm->addItem(Q(item));
    if (ecgridLoopInfo)
        for (const auto& [label, value] : v.loopInfo) {
            const int r = ecgridLoopInfo->rowCount();
            ecgridLoopInfo->insertRow(r);
            ecgridLoopInfo->setItem(r, 0, new QTableWidgetItem(Q(label)));
            ecgridLoopInfo->setItem(r, 1, new QTableWidgetItem(Q(value)));
        }
    if (gdMsgCounters)
        for (const auto& row : v.counters) {
            const int r = gdMsgCounters->rowCount();
            gdMsgCounters->insertRow(r);
            gdMsgCounters->setItem(r, 0, new QTableWidgetItem(Q(row.command)));
            gdMsgCounters->setItem(r, 1, new QTableWidgetItem(QString::number(row.count)));
            gdMsgCounters->setItem(r, 2, new QTableWidgetItem(QString::number(row.errors)));
            gdMsgCounters->setItem(r, 3, new QTableWidgetItem(Q(row.percent)));
        }
    // The trouble grid shows the trouble table of TAV_TEMP, the rows of this refresh (none without an
    // upload).
    footers_ = diag::FaultFooters(v.rows);
    try {
        ShowTroubleRows(troubles_.Replace(v.rows, kind_, level_, sortColumn_, sortAscending_));
    } catch (const std::exception& e) {
        ShowTroubleRows({});
        ui::Prompt().MessageDlg(std::string("The trouble table cannot be written: ") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
}

// --- the chooser ---

TfmSelectLC::TfmSelectLC(QWidget* parent) : QDialog(parent) {
    // The boxes are empty until SetControllerKind has loaded the controllers, so it must be called
    // before the dialog is shown.
    setObjectName("TfmSelectLC");
    auto* root = new QVBoxLayout(this);
    cbCabinet = Named(new QComboBox(this), "cbCabinet");
    cbBemr = Named(new QComboBox(this), "cbBemr");
    root->addWidget(new QLabel("Cabinet", this));
    root->addWidget(cbCabinet);
    root->addWidget(new QLabel("Loop Controller", this));
    root->addWidget(cbBemr);
    auto* buttons = new QHBoxLayout;
    btbnOK = Named(new QPushButton("OK", this), "btbnOK");
    btbnCancel = Named(new QPushButton("Cancel", this), "btbnCancel");
    buttons->addWidget(btbnOK);
    buttons->addWidget(btbnCancel);
    root->addLayout(buttons);
    connect(cbCabinet, &QComboBox::currentIndexChanged, this, [this] { FillControllers(); });
    connect(btbnOK, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(btbnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Loads the controllers of one kind into both boxes. If reading fails the list stays empty, and
// with no controllers to choose from the boxes and the OK button are disabled; Cancel still works.
void TfmSelectLC::SetControllerKind(int kind) {
    std::vector<diag::ControllerEntry> entries;
    try {
        entries = diag::LoadControllers(kind, db::Session::Default());
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("The loop controllers cannot be read: ") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
    logic_.SetControllerKind(kind, std::move(entries));
    setWindowTitle(Q(logic_.Caption()));
    // The blocker lasts until the end of the method, so neither filling nor selecting calls
    // FillControllers. It is called once, explicitly, as the last step.
    const QSignalBlocker block(cbCabinet);
    cbCabinet->clear();
    for (const auto& c : logic_.Cabinets()) cbCabinet->addItem(Q(c));
    const bool any = logic_.Enabled();
    for (QWidget* w : std::initializer_list<QWidget*>{cbCabinet, cbBemr, btbnOK}) w->setEnabled(any);
    if (any) cbCabinet->setCurrentIndex(0);
    FillControllers();
}

// The rows follow the order of ControllersOf for the chosen cabinet. OkClicked asks for the same
// list and picks by row, so the entries must not be sorted or filtered here alone.
void TfmSelectLC::FillControllers() {
    cbBemr->clear();
    for (const auto* c : logic_.ControllersOf(cbCabinet->currentIndex()))
        cbBemr->addItem(Q(c->label), QVariant::fromValue(c->cabinet * 1000 + c->slot));
    if (cbBemr->count() > 0) cbBemr->setCurrentIndex(0);
}

void TfmSelectLC::OkClicked() {
    const auto controllers = logic_.ControllersOf(cbCabinet->currentIndex());
    const int i = cbBemr->currentIndex();
    // An empty box has index -1, so OK does nothing when the cabinet has no controller.
    if (i < 0 || i >= static_cast<int>(controllers.size())) return;
    // The chosen (cabinet, slot), whatever other controller shares its label.
    diag::OpenControllerEditor(logic_.Kind(), *controllers[static_cast<std::size_t>(i)]);
    // The preference, read at each OK, decides whether the chooser stays open for another
    // controller. Closing through reject makes no difference, as OpenSelectLoopController ignores
    // the result.
    if (!core::TPreference().GetBoolPreference("SelectLoopStayResident")) reject();
}

// The kind is set before the window is shown, because showEvent loads the data for it. The window
// lives on the stack, so its destructor stores the placement and network choice as this function
// returns.
void OpenLoopStatus(int kind) {
    TfmLPC_Stat form;
    form.SetControllerKind(kind);
    ui::Prompt().RunModal(form);
}

// Opens the chooser for one kind and returns when it is closed; the editors are opened from its OK
// button.
void OpenSelectLoopController(int kind) {
    TfmSelectLC form;
    form.SetControllerKind(kind);
    ui::Prompt().RunModal(form);
}

}  // namespace qor::comms

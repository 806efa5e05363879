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
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unordered_map>

#include "comms/session/XcpLink.h"
#include "core/DeviceSerialNumbers.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "platform/db/Query.h"
#include "platform/db/Session.h"
#include "platform/ini/IniFile.h"
#include "platform/paths/Paths.h"

namespace qor::comms {

namespace {

rpc::EventLoop* diagLoop = nullptr;
std::optional<serial::PortMap> diagPorts;

QString Q(const std::string& s) { return QString::fromStdString(s); }

template <typename W>
W* Named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

QListWidget* List(QWidget* parent, const char* name) { return Named(new QListWidget(parent), name); }

std::vector<diag::StatusMessage> LoadStatusMessages() {
    std::vector<diag::StatusMessage> rows;
    try {
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Type\", \"Byte\", \"Bit\", \"Display Position\", \"Display Msg\", \"Loop\", \"Msg\" "
            "FROM \"STATSMSG.DB\"");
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

void SetDiagnosticsEnvironment(rpc::EventLoop* loop, std::optional<serial::PortMap> ports) {
    diagLoop = loop;
    diagPorts = std::move(ports);
}

TfmLPC_Stat::TfmLPC_Stat(QWidget* parent) : QDialog(parent), store_(db::Session::Default()) {
    setObjectName("TfmLPC_Stat");
    setMinimumSize(640, 480);
    if (!diagLoop) ownLoop_ = std::make_unique<rpc::EventLoop>();
    loop_ = diagLoop ? diagLoop : ownLoop_.get();
    manager_ =
        std::make_unique<diag::TXcpManager>(*loop_, store_, diagPorts ? *diagPorts : serial::LoadPortMap());
    messages_ = diag::StatusMessages(LoadStatusMessages());

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    cbCabinets = Named(new QComboBox(this), "cbCabinets");
    cbLPCCards = Named(new QComboBox(this), "cbLPCCards");
    cbCommPort = Named(new QComboBox(this), "cbCommPort");
    for (int i = 1; i <= 8; ++i) cbCommPort->addItem(QString("Com%1").arg(i));
    cbBaudRate = Named(new QComboBox(this), "cbBaudRate");
    for (int b : {1200, 2400, 4800, 9600, 19200, 38400, 57600}) cbBaudRate->addItem(QString::number(b));
    cbNetworked = Named(new QCheckBox("Networked", this), "cbNetworked");
    seRequestFreq = Named(new QSpinBox(this), "seRequestFreq");
    seRequestFreq->setRange(3, 3600);
    seRequestFreq->setValue(5);
    for (QWidget* w : std::initializer_list<QWidget*>{new QLabel("Cabinet", this), cbCabinets,
                                                      new QLabel("Loop Controller", this), cbLPCCards,
                                                      cbCommPort, cbBaudRate, cbNetworked, seRequestFreq})
        top->addWidget(w);
    root->addLayout(top);
    auto* buttons = new QHBoxLayout;
    btnGetTables = Named(new QPushButton("Connect", this), "btnGetTables");
    btnUpload = Named(new QPushButton("New Data from Loop Controller", this), "btnUpload");
    btnReDisplay = Named(new QPushButton(this), "btnReDisplay");
    btnClose = Named(new QPushButton("Close", this), "btnClose");
    pnlComStatus = Named(new QLabel(this), "pnlComStatus");
    ledRX = Named(new QLabel("RX", this), "ledRX");
    ledTX = Named(new QLabel("TX", this), "ledTX");
    Gauge1 = Named(new QProgressBar(this), "Gauge1");
    Gauge1->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{btnGetTables, btnUpload, btnReDisplay, pnlComStatus,
                                                      ledRX, ledTX, Gauge1, btnClose})
        buttons->addWidget(w);
    root->addLayout(buttons);

    pages_ = Named(new QTabWidget(this), "pcStatusDiagnostics");
    root->addWidget(pages_, 1);
    // Current Status
    gridDLC_Status = Named(new QTableWidget(20, 3, this), "gridDLC_Status");
    gridDLC_Status->setHorizontalHeaderLabels({"Loop 1", "Loop 2", "General"});
    gridDLC_Status->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    // Trouble Tables (every kind)
    dbgridTroubleTable = Named(new QTableWidget(this), "dbgridTroubleTable");
    dbgridTroubleTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A title click sorts by that column: again reverses, a fault column starts with the devices that have
    // it.
    connect(dbgridTroubleTable->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        const auto columns = diag::TroubleColumns(kind_, manager_->Level());
        if (section < 0 || section >= static_cast<int>(columns.size())) return;
        const auto [column, ascending] =
            diag::NextSort(columns[static_cast<std::size_t>(section)], sortColumn_, sortAscending_);
        sortColumn_ = column;
        sortAscending_ = ascending;
        dbgridTroubleTable->sortItems(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });

    connect(btnGetTables, &QPushButton::clicked, this, [this] { ConnectClicked(); });
    connect(btnUpload, &QPushButton::clicked, this, [this] { UploadClicked(); });
    connect(btnReDisplay, &QPushButton::clicked, this, [this] {
        ShowUploadedData();
        btnReDisplay->hide();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
    connect(cbCabinets, &QComboBox::currentIndexChanged, this, [this] {
        LoadControllerList();
        ControllerChanged();
    });
    connect(cbLPCCards, &QComboBox::currentIndexChanged, this, [this] { ControllerChanged(); });
    connect(cbCommPort, &QComboBox::activated, this, [this] {
        StoreLinkSetting("Communications Port", db::Value(cbCommPort->currentText().left(10).toStdString()));
    });
    connect(cbBaudRate, &QComboBox::activated, this, [this] {
        StoreLinkSetting("Communications Baud",
                         db::Value(static_cast<std::int64_t>(cbBaudRate->currentText().toInt())));
    });
    connect(cbNetworked, &QCheckBox::toggled, this,
            [this](bool on) { seRequestFreq->setMinimum(on ? 10 : 3); });

    auto& m = *manager_;
    m.StatusText = [this](const std::string& t) { pnlComStatus->setText(Q(t)); };
    m.Gauge = [this](int p) { Gauge1->setValue(p); };
    m.OnConnected = [this] {
        SetButtonsEnabled(true);
        btnGetTables->setText("Disconnect");
        Gauge1->hide();
    };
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
    m.OnUploadDone = [this] {
        ShowUploadedData();
        SetButtonsEnabled(true);
        polling_ = false;
        Gauge1->hide();
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    };
    m.OnDownloadDone = [this] {
        SetButtonsEnabled(true);
        Gauge1->hide();
        if (const auto* c = Selected())
            diag::StoreLoopSettings(c->entry.cabinet, c->entry.slot, rbMap1On->isChecked(),
                                    rbMap2On->isChecked(), rbClass1A->isChecked(), rbClass2A->isChecked(),
                                    db::Session::Default());
        if (manager_->Connected()) polling_ = true;
    };
    m.OnDisconnected = [this] {
        if (settingsPending_) {
            settingsPending_ = false;
            RebuildTables();
        }
        SetButtonsEnabled(true);
        Gauge1->setValue(0);
        Gauge1->hide();
        btnGetTables->setText("Connect");
        polling_ = false;
        SetControlsEnabled(true);
    };

    pump_.setInterval(5);
    connect(&pump_, &QTimer::timeout, this, [this] { Pump(); });
    pump_.start();
    statusTimer_.setInterval(1000);
    connect(&statusTimer_, &QTimer::timeout, this, [this] { Tick(); });
    statusTimer_.start();
}

TfmLPC_Stat::~TfmLPC_Stat() = default;

void TfmLPC_Stat::Pump() { loop_->RunOnce(rpc::Millis(0)); }

void TfmLPC_Stat::SetControllerKind(int kind) {
    kind_ = kind;
    rows_ = kind == 12 ? 10 : 20;
    setWindowTitle(kind == 7   ? "Corvel Series Status / Diagnostics"
                   : kind == 9 ? "Velsor Status / Diagnostics"
                               : "Orvane Analog Sensor Status / Diagnostics");
    gridDLC_Status->setRowCount(rows_);
    if (kind == 7) {
        auto* chart = new QWidget(this);
        auto* layout = new QVBoxLayout(chart);
        lblMapStatus1 = Named(new QLabel("Mapping: Complete", chart), "lblMapStatus1");
        lblMapStatus2 = Named(new QLabel("Mapping: Complete", chart), "lblMapStatus2");
        auto* view = new QChartView(chart);
        view->setObjectName("chtMapping");
        chartView_ = view;
        layout->addWidget(lblMapStatus1);
        layout->addWidget(lblMapStatus2);
        layout->addWidget(view, 1);
        pages_->addTab(chart, "Mapping Progress");

        auto* settings = new QWidget(this);
        auto* s = new QVBoxLayout(settings);
        cbLoop1Purge = Named(new QCheckBox("Reinitialize Loop", settings), "cbLoop1Purge");
        cbLoop2Purge = Named(new QCheckBox("Reinitialize Loop", settings), "cbLoop2Purge");
        auto group = [&](const char* title, const char* a, const char* b, QRadioButton*& ra,
                         QRadioButton*& rb) {
            auto* g = new QGroupBox(title, settings);
            auto* l = new QHBoxLayout(g);
            ra = new QRadioButton(a, g);
            rb = new QRadioButton(b, g);
            ra->setChecked(true);
            l->addWidget(ra);
            l->addWidget(rb);
            return g;
        };
        s->addWidget(cbLoop1Purge);
        s->addWidget(group("Mapping", "Enable", "Disable", rbMap1On, rbMap1Off));
        s->addWidget(group("Class", "Class A", "Class B", rbClass1A, rbClass1B));
        s->addWidget(cbLoop2Purge);
        s->addWidget(group("Mapping", "Enable", "Disable", rbMap2On, rbMap2Off));
        s->addWidget(group("Class", "Class A", "Class B", rbClass2A, rbClass2B));
        btnDownloadSettings =
            Named(new QPushButton("Perform Functions/Set Settings", settings), "btnDownloadSettings");
        s->addWidget(btnDownloadSettings);
        connect(btnDownloadSettings, &QPushButton::clicked, this, [this] { DownloadSettingsClicked(); });
        pages_->addTab(settings, "Functions / Settings");

        auto* errors = new QWidget(this);
        auto* e = new QHBoxLayout(errors);
        lbLoop1MapErrors = List(errors, "lbLoop1MapErrors");
        lbLoop2MapErrors = List(errors, "lbLoop2MapErrors");
        e->addWidget(lbLoop1MapErrors);
        e->addWidget(lbLoop2MapErrors);
        pages_->addTab(errors, "Mapping Errors");

        auto* chains = new QWidget(this);
        auto* c = new QHBoxLayout(chains);
        lbCurChain = List(chains, "lbCurChain");
        lbReadyComm = List(chains, "lbReadyComm");
        lbCurChain1 = List(chains, "lbCurChain1");
        lbReadyComm1 = List(chains, "lbReadyComm1");
        for (auto* l : {lbCurChain, lbReadyComm, lbCurChain1, lbReadyComm1}) c->addWidget(l);
        pages_->addTab(chains, "Device Chains");

        olTroubleBits = Named(new QTreeWidget(this), "olTroubleBits");
        olTroubleBits->setHeaderHidden(true);
        pages_->addTab(olTroubleBits, "Device Troubles");
    }
    pages_->addTab(dbgridTroubleTable, "Trouble Tables");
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
        if (port.empty()) {
            port = preferences.GetPreference("UserDefaultComPort");
            StoreLinkSetting("Communications Port", db::Value(port));
        }
        if (baud == 0) {
            baud = preferences.GetIntPreference("UserDefaultBaudRate");
            StoreLinkSetting("Communications Baud", db::Value(baud));
        }
        cbCommPort->setCurrentText(Q(port));
        cbBaudRate->setCurrentText(QString::number(baud));
        if (auto* network = q.FindField("Network Download")) cbNetworked->setChecked(network->AsBoolean());
    } catch (const std::exception&) {
        // A project without its settings row keeps the window's defaults.
    }
}

void TfmLPC_Stat::StoreLinkSetting(const char* field, db::Value value) {
    try {
        if (!core::ProjectDataExists()) return;
        db::Query q("TAV_WORK", std::string("UPDATE \"PV_PROJ.DB\" SET \"") + field +
                                    "\" = ? WHERE \"Project Name\" = ? AND \"Version Number\" = ?");
        q.SetParam(1, std::move(value));
        q.SetParam(2, db::Value(core::ProjectData().ProjectName));
        q.SetParam(3, db::Value(core::ProjectData().VersionNumber));
        q.ExecSQL();
    } catch (const std::exception&) {
    }
}

void TfmLPC_Stat::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    LoadLinkSettings();
    status_.Load(messages_, kind_);
    status_.Reset();
    LoadCabinetList();
    DrawStatus();
}

void TfmLPC_Stat::closeEvent(QCloseEvent* event) {
    if (settingsPending_) {
        settingsPending_ = false;
        RebuildTables();
    }
    QDialog::closeEvent(event);
}

void TfmLPC_Stat::LoadCabinetList() {
    try {
        controllers_ = diag::LoadLoopControllers(kind_, db::Session::Default());
    } catch (const std::exception& e) {
        controllers_.clear();
        ui::Prompt().MessageDlg(std::string("The loop controllers cannot be read: ") + e.what(),
                                ui::MsgKind::Error, ui::MsgButton::OK);
    }
    const QSignalBlocker block(cbCabinets);
    cbCabinets->clear();
    cabinetNumbers_.clear();
    for (const auto& c : controllers_) {
        if (std::find(cabinetNumbers_.begin(), cabinetNumbers_.end(), c.entry.cabinet) !=
            cabinetNumbers_.end())
            continue;
        cabinetNumbers_.push_back(c.entry.cabinet);
        cbCabinets->addItem(Q(c.entry.cabinetLabel), c.entry.cabinet);
    }
    if (cbCabinets->count() > 0) cbCabinets->setCurrentIndex(0);
    LoadControllerList();
    ControllerChanged();
}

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

const diag::LoopControllerRow* TfmLPC_Stat::Selected() const {
    const QVariant v = cbLPCCards->currentData();
    if (!v.isValid()) return nullptr;
    const int i = v.toInt();
    return i >= 0 && i < static_cast<int>(controllers_.size()) ? &controllers_[static_cast<std::size_t>(i)]
                                                               : nullptr;
}

void TfmLPC_Stat::ControllerChanged() {
    pages_->setCurrentIndex(0);
    const auto* c = Selected();
    const bool dual = c && c->dualLoop;
    StatusMemo2->setVisible(dual);
    if (kind_ == 7 && c) {
        cbLoop2Purge->setChecked(false);
        for (QWidget* w : std::initializer_list<QWidget*>{cbLoop2Purge, rbMap2On->parentWidget(),
                                                          rbClass2A->parentWidget(), lbCurChain1,
                                                          lbReadyComm1, lbLoop2MapErrors})
            w->setVisible(dual);
        (c->loop1Mapping ? rbMap1On : rbMap1Off)->setChecked(true);
        (c->loop2Mapping ? rbMap2On : rbMap2Off)->setChecked(true);
        (c->loop1Class == "A" ? rbClass1A : rbClass1B)->setChecked(true);
        (c->loop2Class == "A" ? rbClass2A : rbClass2B)->setChecked(true);
    }
    ResetDiagnosticDisplays();
    const auto info = ReceiveFile("EECRDINF");
    std::error_code ec;
    if (!info.empty() && std::filesystem::exists(info, ec)) {
        btnReDisplay->setText("Show Data Uploaded On: " +
                              QFileInfo(QString::fromStdString(info.string())).lastModified().toString());
        btnReDisplay->show();
    } else {
        btnReDisplay->hide();
    }
    DrawStatus();
}

void TfmLPC_Stat::PassLinkSettings() {
    const auto* c = Selected();
    auto& m = *manager_;
    m.PortText = cbCommPort->currentText().left(10).toStdString();
    m.Baud = cbBaudRate->currentText().toInt();
    m.ConnectCode = ConnectCodeSetting();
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

void TfmLPC_Stat::SetButtonsEnabled(bool enabled) {
    if (btnDownloadSettings) btnDownloadSettings->setEnabled(enabled);
    btnGetTables->setEnabled(enabled);
    btnUpload->setEnabled(enabled);
}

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

void TfmLPC_Stat::ConnectClicked() {
    const auto ini = ini::IniFile(paths::ConfigFile("TAV.INI"));
    if (ini.ReadBool("TestPlan", "Test", false)) {
        testPlan_ = true;
        ShowStatusFromFile();
        return;
    }
    SetButtonsEnabled(false);
    manager_->FinalPass = false;
    Guard([this] {
        if (manager_->Connected()) {
            polling_ = false;
            manager_->Disconnect();
            return;
        }
        PassLinkSettings();
        SetControlsEnabled(false);
        manager_->RequestStatus();
    });
}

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

void TfmLPC_Stat::UploadClicked() {
    Gauge1->show();
    SetButtonsEnabled(false);
    Guard([this] {
        PrepareOperation();
        polling_ = false;
        manager_->StartDiagnosticUpload();
        btnReDisplay->hide();
    });
}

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
        settingsPending_ = true;
        manager_->Loop1Purge = cbLoop1Purge->isChecked();
        manager_->Loop2Purge = cbLoop2Purge->isChecked();
        manager_->Loop1Mapping = rbMap1On->isChecked() ? 0 : 1;
        manager_->Loop2Mapping = rbMap2On->isChecked() ? 0 : 1;
        manager_->DualLoop = c->dualLoop;
        manager_->StartSettingsDownload();
    });
}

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

void TfmLPC_Stat::Tick() {
    ++pollCount_;
    if (pollCount_ >= seRequestFreq->value() && polling_) {
        pollCount_ = 0;
        Guard([this] { manager_->RequestStatus(); });
    }
}

void TfmLPC_Stat::OnStatusData(std::span<const std::uint8_t> data) {
    const auto lines = status_.Decode(data);
    const QString time = QTime::currentTime().toString("hh:mm:ss");
    for (const auto& l : lines) {
        for (auto [memo, on] : {std::pair{StatusMemo1, l.loop1}, std::pair{StatusMemo2, l.loop2}}) {
            if (!on) continue;
            if (memo->blockCount() > 100) memo->clear();
            memo->appendPlainText(time + Q(l.text));
        }
    }
    if (lblMapStatus1) {
        lblMapStatus1->setText(Q(status_.MapLabel(1)));
        lblMapStatus2->setText(Q(status_.MapLabel(2)));
    }
    DrawStatus();
}

void TfmLPC_Stat::DrawStatus() {
    const auto* c = Selected();
    const bool dual = c && c->dualLoop;
    for (int p = 0; p < 3 * rows_; ++p) {
        const int column = p / rows_, row = p % rows_;
        std::string text = status_.Texts()[static_cast<std::size_t>(p)];
        if (column == 1 && !dual) text.clear();
        auto* item = new QTableWidgetItem(Q(text));
        if (!text.empty())
            item->setData(Qt::DecorationRole, status_.PositionStates()[static_cast<std::size_t>(p)]
                                                  ? QColor(Qt::red)
                                                  : QColor(Qt::darkRed));
        item->setData(Qt::UserRole, status_.PositionStates()[static_cast<std::size_t>(p)]);
        gridDLC_Status->setItem(row, column, item);
    }
}

void TfmLPC_Stat::ShowMappingProgress(std::span<const std::uint8_t> data) {
    const auto* c = Selected();
    mapping_ = diag::MappingProgress(data, c && c->dualLoop);
    auto* view = static_cast<QChartView*>(chartView_);
    if (!view) return;
    auto* chart = new QChart;
    for (std::size_t loop = 0; loop < mapping_.size(); ++loop) {
        auto* series = new QStackedBarSeries(chart);
        auto* actual = new QBarSet(QString("Actual %1").arg(loop + 1));
        auto* rest = new QBarSet(QString("Expected %1").arg(loop + 1));
        actual->setColor(loop == 0 ? QColor(0, 0, 255) : QColor(255, 0, 0));
        rest->setColor(QColor(0, 255, 0));
        for (const auto& s : mapping_[loop]) {
            *actual << s.actual;
            *rest << s.expectedRest;
        }
        series->append(actual);
        series->append(rest);
        chart->addSeries(series);
    }
    view->setChart(chart);
}

void TfmLPC_Stat::ShowStatusFromFile() {
    auto bytes = diag::ReadReceiveBytes(ReceiveFile("SYSSTAT"), 5);
    bytes.resize(9, 0);
    OnStatusData(bytes);
}

std::filesystem::path TfmLPC_Stat::ReceiveFile(const std::string& name) const {
    const auto* c = Selected();
    if (!c || name.empty()) return {};
    try {
        return core::GetLoopCardReceiveFile(c->entry.cabinet, c->entry.slot, name);
    } catch (const std::exception&) {
        return {};
    }
}

std::string TfmLPC_Stat::BabTableName(int index) const {
    std::string type;
    if (kind_ == 12)
        type = "VUN";
    else if (manager_->Level() == 0)
        type = "LPC10";
    else if (manager_->Level() >= 1 && manager_->Level() <= 5)
        type = "LPC20";
    if (type.empty()) return "";
    try {
        db::Query q(
            "TAV_GLOBAL",
            "SELECT \"Table Name\" FROM \"BAB.DB\" WHERE \"Database Type\" = ? AND \"Bab Table Index\" = ?");
        q.SetParam(1, db::Value(type));
        q.SetParam(2, db::Value(static_cast<std::int64_t>(index)));
        q.Open();
        if (!q.Eof()) return q.Fields(0).AsString();
    } catch (const std::exception&) {
    }
    return "";
}

void TfmLPC_Stat::ResetDiagnosticDisplays() {
    dbgridTroubleTable->clear();
    dbgridTroubleTable->setRowCount(0);
    for (QListWidget* l :
         {lbLoop1MapErrors, lbLoop2MapErrors, lbCurChain, lbCurChain1, lbReadyComm, lbReadyComm1, lbTOLKComm})
        if (l) l->clear();
    if (olTroubleBits) olTroubleBits->clear();
    if (gdMsgCounters) gdMsgCounters->setRowCount(0);
    if (ecgridLoopInfo) ecgridLoopInfo->setRowCount(0);
    StatusMemo1->clear();
    StatusMemo2->clear();
    status_.Reset();
    mapping_.clear();
}

void TfmLPC_Stat::ShowUploadedData() {
    const auto* c = Selected();
    if (!c) return;
    ResetDiagnosticDisplays();
    std::unordered_map<int, std::string> labels;
    try {
        labels = diag::LoadObjectLabels(c->entry.cabinet, c->entry.slot, db::Session::Default());
    } catch (const std::exception&) {
        // Without the project's objects every device shows "[No Match]".
    }
    diag::UploadSource src;
    src.kind = kind_;
    src.level = manager_->Level();
    src.dualLoop = c->dualLoop;
    src.file = [this](const std::string& name) { return ReceiveFile(name); };
    src.babName = [this](int index) { return BabTableName(index); };
    src.label = [&labels](int address) -> std::optional<std::string> {
        const auto it = labels.find(address);
        if (it == labels.end()) return std::nullopt;
        return it->second;
    };
    src.messages = &messages_;
    const diag::UploadedView v = diag::LoadUploadedView(src);
    if (!v.present) return;
    identity_ = v.identity;
    for (std::size_t l = 0; l < v.mapErrors.size(); ++l)
        for (const auto& line : v.mapErrors[l])
            (l == 0 ? lbLoop1MapErrors : lbLoop2MapErrors)->addItem(Q(line));
    for (std::size_t l = 0; l < v.chains.size(); ++l)
        for (const auto& item : v.chains[l].items) (l == 0 ? lbCurChain : lbCurChain1)->addItem(Q(item));
    for (std::size_t l = 0; l < v.communicating.size(); ++l)
        for (const auto& item : v.communicating[l].items)
            (l == 0 ? lbReadyComm : lbReadyComm1)->addItem(Q(item));
    if (olTroubleBits)
        for (const auto& o : v.troubles) {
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
    const auto columns = diag::TroubleColumns(kind_, src.level);
    dbgridTroubleTable->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const auto& name : columns) headers << Q(name);
    dbgridTroubleTable->setHorizontalHeaderLabels(headers);
    dbgridTroubleTable->setUpdatesEnabled(false);
    dbgridTroubleTable->setRowCount(static_cast<int>(v.rows.size()));
    for (int r = 0; r < static_cast<int>(v.rows.size()); ++r) {
        const auto& row = v.rows[static_cast<std::size_t>(r)];
        for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
            const std::string& name = columns[static_cast<std::size_t>(col)];
            QString text;
            if (name == "Serial Number")
                text = Q(row.serial);
            else if (name == "Device Address")
                text = QString::number(row.address);
            else if (name == "Loop")
                text = QString::number(row.loop);
            else if (name == "Label")
                text = Q(row.label);
            else if (row.faults.count(name))
                text = row.faults.at(name) ? "X" : "";
            else if (name == "Percent Dirty" && row.percentDirty)
                text = QString::number(*row.percentDirty);
            else if ((name == "Calibration Date" || name == "Calibration Time") &&
                     row.calibration.value_or(0) != 0) {
                const QDateTime at = QDateTime::fromSecsSinceEpoch(*row.calibration, Qt::UTC);
                text = name == "Calibration Date" ? at.date().toString(Qt::ISODate) : at.time().toString();
            }
            dbgridTroubleTable->setItem(r, col, new QTableWidgetItem(text));
        }
    }
    // The footers: how many devices have each fault.
    const auto footers = diag::FaultFooters(v.rows);
    QStringList footerTexts;
    for (const auto& name : columns) {
        const auto it = footers.find(name);
        footerTexts << (it == footers.end() ? QString() : QString::number(it->second));
    }
    dbgridTroubleTable->setVerticalHeaderLabels({});
    dbgridTroubleTable->setProperty("footers", footerTexts);
    dbgridTroubleTable->setUpdatesEnabled(true);
}

// --- the chooser ---

TfmSelectLC::TfmSelectLC(QWidget* parent) : QDialog(parent) {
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
    const QSignalBlocker block(cbCabinet);
    cbCabinet->clear();
    for (const auto& c : logic_.Cabinets()) cbCabinet->addItem(Q(c));
    const bool any = logic_.Enabled();
    for (QWidget* w : std::initializer_list<QWidget*>{cbCabinet, cbBemr, btbnOK}) w->setEnabled(any);
    if (any) cbCabinet->setCurrentIndex(0);
    FillControllers();
}

void TfmSelectLC::FillControllers() {
    cbBemr->clear();
    for (const auto* c : logic_.ControllersOf(cbCabinet->currentIndex()))
        cbBemr->addItem(Q(c->label), QVariant::fromValue(c->cabinet * 1000 + c->slot));
    if (cbBemr->count() > 0) cbBemr->setCurrentIndex(0);
}

void TfmSelectLC::OkClicked() {
    const auto controllers = logic_.ControllersOf(cbCabinet->currentIndex());
    const int i = cbBemr->currentIndex();
    if (i < 0 || i >= static_cast<int>(controllers.size())) return;
    // The chosen (cabinet, slot), whatever other controller shares its label.
    diag::OpenControllerEditor(logic_.Kind(), *controllers[static_cast<std::size_t>(i)]);
    if (!core::TPreference().GetBoolPreference("SelectLoopStayResident")) reject();
}

void OpenLoopStatus(int kind) {
    TfmLPC_Stat form;
    form.SetControllerKind(kind);
    ui::Prompt().RunModal(form);
}

void OpenSelectLoopController(int kind) {
    TfmSelectLC form;
    form.SetControllerKind(kind);
    ui::Prompt().RunModal(form);
}

}  // namespace qor::comms

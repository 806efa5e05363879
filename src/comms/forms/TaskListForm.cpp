// The task list window's widgets and their wiring to the task list.
#include "comms/forms/TaskListForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <string>
#include <string_view>

#include "comms/forms/CommSessionForm.h"
#include "core/DamagedTableText.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/PortChoice.h"
#include "core/forms/QtText.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"

namespace qor::comms {

namespace {

using core::Q;

// A change the task table refused (a full disk, a file another program holds) is told in the user's words,
// and the log says what the user asked for, `asked` in the window; the list goes on showing what the table
// holds, as the change is made in memory only once the table took it.
bool Changed(std::string_view asked, const std::function<void()>& change) {
    // A throw from the change ends here as a message and a false result, so callers refresh the
    // grid only on true. With `asked` as "All Upload" the message text begins from "Tools >
    // Communications > All Upload failed".
    try {
        change();
        return true;
    } catch (const std::exception& e) {
        const std::string failed = "Tools > Communications > " + std::string(asked) + " failed";
        // Engine and file errors are shown to the user but not logged at this point; other
        // exceptions are logged with their own text as well.
        if (!core::IsEngineOrFileError(e)) log::Error(failed + ": " + e.what());
        ui::Prompt().MessageDlg(core::ErrorText(e, failed), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
}

// The position in this table is the type's index everywhere in the window: in kTypeNames,
// typeBoxes_, typeCounters_, the filter's types and the counters' types. A new type must take the
// same place in all of them. The constructor sets the captions at kBoxLoop and kBoxLoopNewer from
// the loop names.
constexpr const char* kTypeCaptions[kTypeBoxes] = {"Q-TOLK",        "Q-TOLK1",  "Q-HEB", "Q-CPU",
                                                   "Q-VUNS/Q-VUND", "",         "",      "Q-PARLON(P)",
                                                   "Q-KEL",         "VYRO(XM)", "PLAVEX"};
constexpr const char* kTypeNames[kTypeBoxes] = {"cbQTOLK", "cbQTOLK1", "cbQHEB",   "cbQCPU",
                                                "cbQVUN",  "cbQQUIL",  "cbQQUIL1", "cbQPARLON",
                                                "cbQKEL",  "cbVYRO",   "cbPLAVEX"};
// The titles stand in the order of the kCol values, since BuildWidgets uses the column number as
// the index; moving a column means moving its title too.
constexpr const char* kColumnTitles[TfmXCPUI::kColCount] = {"X",
                                                            "Cabinet Number",
                                                            "Cabinet Label",
                                                            "Slot Position",
                                                            "DOV Type",
                                                            "DOV Label",
                                                            "Label Text",
                                                            "Data Type Label",
                                                            "Action",
                                                            "Download Status",
                                                            "Tav Version",
                                                            "Version",
                                                            "Date Of Download",
                                                            "Download Pgm Serial No.",
                                                            "Data Create Serial No.",
                                                            "Database Status Descr",
                                                            "Database Size"};

}  // namespace

// Builds and wires the widgets, opens the logic, copies its settings into the widgets, and last
// fills the grid from its view. After that each user action goes to logic_ first, and the grid is
// redrawn from what logic_ then holds, so the widgets keep no task data of their own. An exception
// on the way leaves the constructor and is told by OpenTaskList.
TfmXCPUI::TfmXCPUI(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmXCPUI");
    setWindowTitle("Communication Functions");
    BuildWidgets();
    core::RestoreFormPlacement(*this);
    logic_.Open();
    // The user's choice to compile rules changed since their last compile runs Rules > Compile, which
    // offers the build when it ends.
    logic_.compileRules = [] {
        // The command is looked up at the time of the call, and if no subsystem offers it nothing
        // runs.
        if (const auto* compile = core::SubsystemRegistry::Program().MenuCommand("Compile1")) (*compile)();
    };
    // The trace boxes are for the installation that asks for them in TAV.INI; there is no other way in.
    const bool trace = TfmXCPUILogic::TraceOptionsVisible();
    cbTracing->setVisible(trace);
    cbNoImAlive->setVisible(trace);
    cbTracing->setChecked(false);
    cbNoImAlive->setChecked(false);

    // The widgets are already wired, so loading the saved values would look like the user's
    // choices. While filling_ is set, the port, baud and network handlers do not write them back,
    // and the cabinet handler does not refilter.
    filling_ = true;
    const auto& names = logic_.LoopNames();
    typeBoxes_[kBoxLoop]->setText(Q(names.OlderCaption()));
    typeBoxes_[kBoxLoopNewer]->setText(Q(names.NewerCaption()));
    const auto& s = logic_.Settings();
    core::FillPortChoice(*cbPorts, s.port);
    // A baud rate with no entry in the list gives a negative index, and the combo stays as it was.
    if (int b = TfmXCPUILogic::IndexOfBaud(s.baud); b >= 0) cbBauds->setCurrentIndex(b);
    // The setting may be unset; then the Network button stays checked, as BuildWidgets left it.
    if (s.network) {
        rbNetwork->setChecked(*s.network);
        rbSingleStep->setChecked(!*s.network);
    }
    for (const auto& item : logic_.CabinetItems()) cbCabinets->addItem(Q(item));
    cbCabinets->setCurrentIndex(0);
    // This must be cleared before FillGrid, whose closing RowChanged does nothing while filling_
    // is set.
    filling_ = false;
    RefreshTimeSynch();
    FillGrid();
    UpdateCounters();
    core::ApplyGridTitleColors(*this);
}

TfmXCPUI::~TfmXCPUI() = default;

// Creates the widgets first and connects nearly all of them at the end, so the initial ticks and
// texts set on the way start no filtering and save no setting.
void TfmXCPUI::BuildWidgets() {
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    root->addLayout(top);
    auto* port = new QLabel("Communication Port:", this);
    port->setObjectName("lblComPortBackdoor");
    top->addWidget(port);
    cbPorts = new QComboBox(this);
    cbPorts->setObjectName("cbPorts");
    top->addWidget(cbPorts);
    cbBauds = new QComboBox(this);
    cbBauds->setObjectName("cbBauds");
    // The handlers pass the entry's position to BaudOfIndex and the constructor takes it from
    // IndexOfBaud, so order and number of entries must agree with those two.
    cbBauds->addItems({"1200 baud", "2400 baud", "4800 baud", "9600 baud", "19.2 Kbaud", "38.4 Kbaud"});
    top->addWidget(cbBauds);
    rbNetwork = new QRadioButton("Network", this);
    rbNetwork->setObjectName("rbNetwork");
    rbNetwork->setChecked(true);
    rbSingleStep = new QRadioButton("Single Step", this);
    rbSingleStep->setObjectName("rbSingleStep");
    top->addWidget(rbNetwork);
    top->addWidget(rbSingleStep);
    cbTracing = new QCheckBox("ET", this);
    cbTracing->setObjectName("cbTracing");
    cbTracing->setToolTip("Enable tracing");
    cbNoImAlive = new QCheckBox("NIA", this);
    cbNoImAlive->setObjectName("cbNoImAlive");
    cbNoImAlive->setToolTip("No I'm Alive");
    top->addWidget(cbTracing);
    top->addWidget(cbNoImAlive);
    cbCabinets = new QComboBox(this);
    cbCabinets->setObjectName("cbCabinets");
    top->addWidget(cbCabinets);
    top->addStretch();

    auto* filters = new QHBoxLayout;
    root->addLayout(filters);
    auto* files = new QGroupBox("File Display Filter", this);
    files->setObjectName("GroupBox1");
    auto* fl = new QGridLayout(files);
    const char* dtCaptions[3] = {"Application Code", "Bootloader Code", "Database"};
    const char* dtNames[3] = {"cbApplicationCode", "cbBootloaderCode", "cbDatabase"};
    // Position 0 is application code, 1 bootloader code and 2 the database; ApplyGridFilter and
    // UpdateCounters rely on this order.
    for (int i = 0; i < 3; ++i) {
        dataTypeBoxes_[static_cast<std::size_t>(i)] = new QCheckBox(dtCaptions[i], files);
        dataTypeBoxes_[static_cast<std::size_t>(i)]->setObjectName(dtNames[i]);
        dataTypeBoxes_[static_cast<std::size_t>(i)]->setChecked(true);
        dataTypeCounters_[static_cast<std::size_t>(i)] = new QLabel("0", files);
        fl->addWidget(dataTypeBoxes_[static_cast<std::size_t>(i)], i, 0);
        fl->addWidget(dataTypeCounters_[static_cast<std::size_t>(i)], i, 1);
    }
    auto* types = new QGroupBox("DOV Type Display Filter", this);
    types->setObjectName("gbDOVTypes");
    auto* tl = new QGridLayout(types);
    for (int i = 0; i < kTypeBoxes; ++i) {
        auto* box = new QCheckBox(kTypeCaptions[i], types);
        box->setObjectName(kTypeNames[i]);
        box->setChecked(true);
        typeBoxes_[static_cast<std::size_t>(i)] = box;
        typeCounters_[static_cast<std::size_t>(i)] = new QLabel("0", types);
        // Six types stand under each other, each with its counter to the right. Box 7, for
        // example, goes to row 1, column 2, and its counter to column 3.
        tl->addWidget(box, i % 6, (i / 6) * 2);
        tl->addWidget(typeCounters_[static_cast<std::size_t>(i)], i % 6, (i / 6) * 2 + 1);
    }
    // Makes an "All" or "None" button for one group. The boxes are copied into the click handler,
    // so this may be called only after the loops above have created them.
    auto checkAll = [this](QGroupBox* group, const char* name, const char* text, bool state, auto boxes) {
        auto* b = new QToolButton(group);
        b->setObjectName(name);
        b->setText(text);
        connect(b, &QToolButton::clicked, this, [this, boxes, state] {
            // Each setChecked that changes a box fires its toggled handler. The flag silences
            // those, and the single ApplyGridFilter afterwards refills the grid once instead of
            // once per box.
            changingBoxes_ = true;
            for (QCheckBox* box : boxes) box->setChecked(state);
            changingBoxes_ = false;
            ApplyGridFilter();
        });
        return b;
    };
    fl->addWidget(checkAll(files, "imgDTCheckAll", "All", true, dataTypeBoxes_), 3, 0);
    fl->addWidget(checkAll(files, "imgDTUncheckAll", "None", false, dataTypeBoxes_), 3, 1);
    tl->addWidget(checkAll(types, "imgLTCheckAll", "All", true, typeBoxes_), 6, 0);
    tl->addWidget(checkAll(types, "imgLTUncheckAll", "None", false, typeBoxes_), 6, 1);
    filters->addWidget(files);
    filters->addWidget(types);
    // The event filter gives the boxes their right-click meaning, which eventFilter and CheckOnly
    // carry out.
    for (QCheckBox* box : dataTypeBoxes_) box->installEventFilter(this);
    for (QCheckBox* box : typeBoxes_) box->installEventFilter(this);

    auto* bulk = new QVBoxLayout;
    filters->addLayout(bulk);
    sbReport = new QToolButton(this);
    sbReport->setObjectName("sbReport");
    sbReport->setText("Status");
    sbReport->setToolTip("Toggle Status View");
    sbReport->setCheckable(true);
    bulk->addWidget(sbReport);
    // One row here makes both a button and an item of the grid's context menu, and the two run the
    // same handler, so a new bulk action needs just one more row.
    struct Bulk {
        BulkAction action;
        const char* button;
        const char* menuName;
        const char* menuText;
    } bulks[] = {
        {BulkAction::AllNone, "sbAllNone", "AllNone", "All &None"},
        {BulkAction::AllDownload, "sbAllDownload", "AllDownload", "All &Download"},
        {BulkAction::AllVersionRequest, "sbAllVersionRequest", "AllVersionRequest", "All &Version Request"},
        {BulkAction::AllUpload, "sbAllUpload", "AllUpload", "All &Upload"},
        {BulkAction::AllDiffDownload, "sbAllDiffDownload", "AllDiffDownload",
         "Download All &Mismatched Versions"},
        {BulkAction::RemoveAllDevicesFromQKEL, "sbAllRemoveFromKEL", "RemoveAllDevicesFromQKEL",
         "Remove All Devices From Q-&KEL"},
    };
    popup_ = new QMenu(this);
    for (const auto& b : bulks) {
        // The action and the text are captured by value because the table and the loop variable
        // are gone when the user clicks. The text loses its shortcut mark: "All &Upload" is
        // reported as "All Upload".
        auto run = [this, action = b.action, asked = QString(b.menuText).remove('&').toStdString()] {
            if (Changed(asked, [&] { logic_.ApplyBulkAction(action); })) RefreshChangedRows();
        };
        auto* button = new QPushButton(QString(b.menuText).remove('&'), this);
        button->setObjectName(b.button);
        connect(button, &QPushButton::clicked, this, run);
        bulk->addWidget(button);
        // The enum value is the index, so each BulkAction used in the table must lie within bulk_.
        bulk_[static_cast<std::size_t>(b.action)] = button;
        QAction* item = popup_->addAction(b.menuText);
        item->setObjectName(b.menuName);
        connect(item, &QAction::triggered, this, run);
    }

    dbGridDownload = new QTableWidget(this);
    dbGridDownload->setObjectName("dbGridDownload");
    dbGridDownload->setColumnCount(kColCount);
    for (int c = 0; c < kColCount; ++c)
        dbGridDownload->setHorizontalHeaderItem(c, new QTableWidgetItem(kColumnTitles[c]));
    // The cells are for display only. Actions change through the combo below, the "X" column or
    // the bulk commands, and single selection gives the combo one row to speak for.
    dbGridDownload->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGridDownload->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGridDownload->setSelectionMode(QAbstractItemView::SingleSelection);
    dbGridDownload->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(dbGridDownload, 1);

    auto* bottom = new QHBoxLayout;
    root->addLayout(bottom);
    bottom->addWidget(new QLabel("Action:", this));
    cbNewCommAction = new QComboBox(this);
    cbNewCommAction->setObjectName("cbNewCommAction");
    bottom->addWidget(cbNewCommAction);
    cbDisableTimeSynch = new QCheckBox("Perform Time Synchronization after communications", this);
    cbDisableTimeSynch->setObjectName("cbDisableTimeSynch");
    bottom->addWidget(cbDisableTimeSynch);
    bottom->addStretch();
    btbnDownload = new QPushButton("&Download / Upload", this);
    btbnDownload->setObjectName("btbnDownload");
    btbnCloseCF = new QPushButton("Close", this);
    btbnCloseCF->setObjectName("btbnCloseCF");
    bottom->addWidget(btbnDownload);
    bottom->addWidget(btbnCloseCF);

    core::OnPortChosen(*cbPorts, this, [this](const std::string& port) {
        if (!filling_) logic_.SetPort(port);
    });
    connect(cbBauds, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!filling_) logic_.SetBaud(TfmXCPUILogic::BaudOfIndex(i));
    });
    // The two radio buttons exclude each other, so choosing Single Step toggles this one off, and
    // one handler covers both.
    connect(rbNetwork, &QRadioButton::toggled, this, [this](bool on) {
        if (!filling_) logic_.SetNetwork(on);
    });
    connect(cbNoImAlive, &QCheckBox::toggled, this, [](bool on) {
        Changed("No I'm Alive", [on] { core::TPreference().SetBoolPreference("ImAliveOff", on); });
    });
    connect(cbDisableTimeSynch, &QCheckBox::toggled, this, [](bool on) { TfmXCPUILogic::SetTimeSynch(on); });
    connect(cbCabinets, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!filling_) ApplyGridFilter();
    });
    for (QCheckBox* box : dataTypeBoxes_)
        connect(box, &QCheckBox::toggled, this, [this](bool) { ApplyGridFilter(); });
    for (QCheckBox* box : typeBoxes_)
        connect(box, &QCheckBox::toggled, this, [this](bool) { ApplyGridFilter(); });
    connect(sbReport, &QToolButton::toggled, this, [this](bool) { ApplyGridFilter(); });
    connect(dbGridDownload, &QTableWidget::cellClicked, this, &TfmXCPUI::GridClicked);
    // This also fires while rows are added or removed during a fill; RowChanged then returns at
    // once and is called by hand when the fill ends.
    connect(dbGridDownload, &QTableWidget::currentCellChanged, this,
            [this](int, int, int, int) { RowChanged(); });
    // The position comes in the viewport's coordinates, not the table's, so it is the viewport
    // that must map it; otherwise the menu would be off by the headers.
    connect(dbGridDownload, &QTableWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(dbGridDownload->viewport()->mapToGlobal(p)); });
    // activated comes only from the user's choice, not from code, so RowChanged can rebuild this
    // combo without setting an action.
    connect(cbNewCommAction, &QComboBox::activated, this, [this](int index) {
        const int row = dbGridDownload->currentRow();
        if (row < 0 || filling_) return;
        // When the table refuses the change, the combo already shows the new choice; RowChanged
        // rebuilds it from the action the row still has.
        if (!Changed("Action", [&] {
                logic_.SetAction(static_cast<std::size_t>(row), cbNewCommAction->itemData(index).toInt());
            }))
            return RowChanged();
        RefreshChangedRows();
        // The refresh may refill the whole grid, so the current cell is set again to keep the user
        // on the row just changed.
        dbGridDownload->setCurrentCell(row, kColAction);
    });
    connect(btbnDownload, &QPushButton::clicked, this, &TfmXCPUI::DownloadClick);
    connect(btbnCloseCF, &QPushButton::clicked, this, &QDialog::close);
}

bool TfmXCPUI::eventFilter(QObject* watched, QEvent* event) {
    // A right-button release on a box is consumed here and leaves that box as the only one ticked
    // in its group. Other events go on to the normal handling, so a left click toggles as usual.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        if (auto* box = qobject_cast<QCheckBox*>(watched)) {
            CheckOnly(box);
            return true;
        }
    return QDialog::eventFilter(watched, event);
}

// The group is found by looking the box up among the data type boxes; the other group keeps its
// ticks. A right click on "Database" therefore shows database rows alone, still limited to the
// ticked DOV types.
void TfmXCPUI::CheckOnly(QCheckBox* box) {
    const bool dataType =
        std::find(dataTypeBoxes_.begin(), dataTypeBoxes_.end(), box) != dataTypeBoxes_.end();
    changingBoxes_ = true;
    if (dataType)
        for (QCheckBox* b : dataTypeBoxes_) b->setChecked(b == box);
    else
        for (QCheckBox* b : typeBoxes_) b->setChecked(b == box);
    changingBoxes_ = false;
    ApplyGridFilter();
}

void TfmXCPUI::ApplyGridFilter() {
    // Calls made in the middle of a group change or a fill are dropped; CheckOnly and the "All"
    // and "None" buttons call again once their boxes are settled.
    if (changingBoxes_ || filling_) return;
    // The filter is built anew from the widgets each time, so nothing lingers from the last one.
    // The cabinet is passed by its shown text, not by its position.
    TaskFilter f;
    f.applicationCode = dataTypeBoxes_[0]->isChecked();
    f.bootloaderCode = dataTypeBoxes_[1]->isChecked();
    f.database = dataTypeBoxes_[2]->isChecked();
    for (int i = 0; i < kTypeBoxes; ++i)
        f.types[static_cast<std::size_t>(i)] = typeBoxes_[static_cast<std::size_t>(i)]->isChecked();
    f.cabinetText = cbCabinets->currentText().toStdString();
    f.statusView = sbReport->isChecked();
    // The filter must reach the logic before the fill, as FillGrid reads the view.
    logic_.SetFilter(f);
    FillGrid();
}

// Grid row r always shows entry r of logic_.View(), and the click and action handlers use the grid
// row as the view index, so the grid must be filled again whenever the view's rows change. For the
// same reason the table must not be sorted by itself.
void TfmXCPUI::FillGrid() {
    filling_ = true;
    dbGridDownload->setRowCount(static_cast<int>(logic_.View().size()));
    for (int r = 0; r < dbGridDownload->rowCount(); ++r) FillRow(r);
    filling_ = false;
    RowChanged();
}

// The counters count the rows by their kind, which no action changes: they stay as they are.
void TfmXCPUI::RefreshChangedRows() {
    const ViewChange& change = logic_.LastChange();
    // When the change is not confined to known rows, the view itself may have changed, and the
    // whole grid is filled again. Otherwise the listed view indexes are also the grid rows to
    // touch.
    if (change.whole) return FillGrid();
    filling_ = true;
    for (const std::size_t r : change.rows) ShowRowAction(static_cast<int>(r));
    filling_ = false;
    RowChanged();
}

namespace {

// How a cell of a row shows: its text, font and colours.
struct CellLook {
    QString text;
    QFont font;
    QBrush background, foreground;
};

// The background every cell of a row takes from the row's status (the "X" cell keeps its own).
QBrush RowBackground(const TaskRow& row) {
    // Statuses 3 and 4 colour the row; for the others the empty brush means the table's own
    // background, and FillRow and ShowRowAction compare against it.
    if (row.status == 3) return QBrush(Qt::red);
    if (row.status == 4) return QBrush(Qt::yellow);
    return QBrush();
}

// The one place that decides how a cell looks. FillRow and ShowRowAction both use it, so a row
// updated in part looks the same as one filled from the start.
CellLook LookOf(const TaskRow& row, int c, const QFont& base) {
    CellLook look{QString(), base, RowBackground(row), QBrush()};
    switch (c) {
        case TfmXCPUI::kColX:
            look.background = QColor(0, 128, 128);
            break;
        case TfmXCPUI::kColCabinet:
            look.text = QString::number(row.cabinet);
            look.font.setBold(true);
            break;
        case TfmXCPUI::kColCabinetLabel:
            look.text = Q(row.cabinetLabel);
            break;
        case TfmXCPUI::kColSlot:
            look.text = QString::number(row.slot);
            break;
        case TfmXCPUI::kColDovType:
            look.text = Q(row.shownType);
            break;
        case TfmXCPUI::kColDovLabel:
            look.text = Q(row.dovLabel);
            break;
        case TfmXCPUI::kColLabelText:
            look.text = Q(row.labelText);
            break;
        case TfmXCPUI::kColDataType:
            look.text = Q(row.dataTypeLabel);
            break;
        case TfmXCPUI::kColAction:
            look.text = Q(row.actionDescription);
            // The style follows the exact text of the description: "Download" is bold and
            // underlined, "Version Request" bold and italic, "Upload" only bold, "None" plain. A
            // change in that wording has to be made here too.
            if (row.actionDescription != "None") {
                look.font.setBold(true);
                look.font.setItalic(row.actionDescription == "Version Request");
                look.font.setUnderline(row.actionDescription == "Download");
            }
            break;
        case TfmXCPUI::kColStatus:
            look.text = Q(row.statusDescription);
            break;
        case TfmXCPUI::kColTavVersion:
            look.text = Q(row.tavVersion);
            if (TfmXCPUILogic::DiffersForColour(row)) {
                look.font.setBold(true);
                look.foreground = QColor(0, 0, 128);
            }
            break;
        case TfmXCPUI::kColVersion:
            look.text = Q(row.version);
            break;
        case TfmXCPUI::kColDate:
            look.text = Q(row.dateOfDownload);
            break;
        case TfmXCPUI::kColPgmSerial:
            look.text = Q(row.programSerial);
            break;
        case TfmXCPUI::kColCreateSerial:
            look.text = Q(row.createSerial);
            break;
        case TfmXCPUI::kColDbStatus:
            look.text = Q(row.databaseStatusDescr);
            break;
        // The last column, the database size, lands here, and so would a new column without a case
        // of its own.
        default:
            look.text = QString::number(row.databaseSize);
            break;
    }
    return look;
}

}  // namespace

// Makes new items for the entire row; setItem hands each to the table, which deletes the one it
// replaces. The row must exist both in the view and in the grid.
void TfmXCPUI::FillRow(int r) {
    const TaskRow& row = logic_.View()[static_cast<std::size_t>(r)];
    const QFont base;
    for (int c = 0; c < kColCount; ++c) {
        CellLook look = LookOf(row, c, base);
        auto* item = new QTableWidgetItem(look.text);
        // Empty brushes are not set, so such cells keep the table's standard colours.
        if (look.background != QBrush()) item->setBackground(look.background);
        if (look.foreground != QBrush()) item->setForeground(look.foreground);
        item->setFont(look.font);
        dbGridDownload->setItem(r, c, item);
    }
}

void TfmXCPUI::ShowRowAction(int r) {
    const TaskRow& row = logic_.View()[static_cast<std::size_t>(r)];
    // The cabinet cell stands for the row's present colour, since the "X" cell has its own. If it
    // is missing or its colour no longer fits the status, as when a row goes to status 3 and must
    // turn red, the entire row is filled again; otherwise two cells are enough.
    QTableWidgetItem* probe = dbGridDownload->item(r, kColCabinet);
    // A change of actions touches the action and status cells, and the row's colour with its status; a
    // thousand rows marked at once are shown anew in those cells alone.
    if (!probe || probe->background() != RowBackground(row)) return FillRow(r);
    const QFont base;
    for (const int c : {static_cast<int>(kColAction), static_cast<int>(kColStatus)}) {
        QTableWidgetItem* item = dbGridDownload->item(r, c);
        const CellLook look = LookOf(row, c, base);
        if (item->text() != look.text) item->setText(look.text);
        if (item->font() != look.font) item->setFont(look.font);
    }
}

void TfmXCPUI::UpdateCounters() {
    const TaskCounters c = logic_.Counters();
    dataTypeCounters_[0]->setText(QString::number(c.application));
    dataTypeCounters_[1]->setText(QString::number(c.bootloader));
    dataTypeCounters_[2]->setText(QString::number(c.database));
    for (int i = 0; i < kTypeBoxes; ++i)
        typeCounters_[static_cast<std::size_t>(i)]->setText(
            QString::number(c.types[static_cast<std::size_t>(i)]));
}

// Rebuilds the action combo for the current row. Without a row in the view, as in an empty grid
// where the current row is -1, it is left empty and disabled.
void TfmXCPUI::RowChanged() {
    if (filling_) return;
    const int row = dbGridDownload->currentRow();
    cbNewCommAction->clear();
    cbNewCommAction->setEnabled(row >= 0 && row < static_cast<int>(logic_.View().size()));
    if (!cbNewCommAction->isEnabled()) return;
    // Indexed by the action's number, so the offered actions must lie within 0 to 4.
    static const char* kNames[] = {"None", "Download", "Version Request", "Upload", "Remove From Q-KEL"};
    const TaskRow& current = logic_.View()[static_cast<std::size_t>(row)];
    filling_ = true;
    for (int a : logic_.OfferedActions(current)) {
        // The number travels as the item's data because position and action differ: if 0 and 2 are
        // offered, "Version Request" is the second entry but carries 2, which the activated
        // handler reads back.
        cbNewCommAction->addItem(kNames[a], a);
        // The entry just added is the last one. If the current action is not among those offered,
        // the combo stays on its first entry.
        if (a == current.action) cbNewCommAction->setCurrentIndex(cbNewCommAction->count() - 1);
    }
    filling_ = false;
}

void TfmXCPUI::GridClicked(int row, int column) {
    // Only a click in the "X" column moves the task on to another action; a click elsewhere just
    // selects the row.
    if (column != kColX || row < 0 || row >= static_cast<int>(logic_.View().size())) return;
    if (!Changed("the task's action", [&] { logic_.ClickCycle(static_cast<std::size_t>(row)); })) return;
    RefreshChangedRows();
    dbGridDownload->setCurrentCell(row, column);
}

void TfmXCPUI::DownloadClick() {
    // An empty request means there is nothing to run, and no session window is made. A session
    // whose preparation returns false is not shown either.
    if (auto request = logic_.PrepareDownload(rbSingleStep->isChecked(), cbTracing->isChecked())) {
        TfmCFStat session(this);
        if (session.PrepareCommunications(request->port, request->operation, request->network,
                                          request->tracing, request->baud, request->mappingOption))
            ui::Prompt().RunModal(session);
    }
    // The session form has been destroyed at the end of its block. The reload follows in every
    // case, so the grid, the counters and the time box are drawn from freshly read tasks even when
    // no session ran.
    logic_.Reload();
    FillGrid();
    UpdateCounters();
    RefreshTimeSynch();
}

// Called at the start and again after each download click, as a session may change whether the box
// is shown and ticked.
void TfmXCPUI::RefreshTimeSynch() {
    cbDisableTimeSynch->setVisible(TfmXCPUILogic::TimeSynchVisible());
    const bool was = filling_;
    filling_ = true;
    cbDisableTimeSynch->setChecked(TfmXCPUILogic::TimeSynchChecked());
    filling_ = was;
}

void TfmXCPUI::closeEvent(QCloseEvent* event) {
    // The constructor restores this placement when the window is next opened.
    core::SaveFormPlacement(*this);
    QDialog::closeEvent(event);
}

void OpenTaskList() {
    ui::IMdiHost* host = ui::MdiHost();
    // An open task list is brought up by its class instead of making a second one.
    if (host && host->ShowExistingChild(TfmXCPUI::staticMetaObject)) return;
    std::unique_ptr<TfmXCPUI> form;
    // The constructor opens the tasks, so a failure there arrives as an exception; it is told to
    // the user and no window appears.
    try {
        form = std::make_unique<TfmXCPUI>(host ? host->Window() : nullptr);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(core::ErrorText(e, "Tools > Communications"), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return;
    }
    if (host) {
        // With a host the window deletes itself on closing, so the unique_ptr must give it up.
        // Without one it stays the owner for the modal run, and the attribute must not be set
        // there, or the form would be deleted twice.
        form->setAttribute(Qt::WA_DeleteOnClose);
        host->AddChild(form.release());
        return;
    }
    ui::Prompt().RunModal(*form);
}

}  // namespace qor::comms

/*
 * Builds and runs the cabinet window and the small output module dialog. OpenCabinetWindow creates
 * the window, attaches the point manager and calls InitCabinetConfig before showing it. The
 * selection lives in cabinet_, page_, layer_ and port_. A choice made in a grid or list is handed
 * to CabinetModules, and the controls are then filled again from the stored data, which also
 * undoes a refused choice on screen. filling_ marks such refills so that their signals are
 * ignored. ChangePage leaves the old page before entering the new one, and closing must pass
 * CanCloseCabinetForm.
 */
#include "cabinet/forms/CabinetForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <array>
#include <exception>

#include "cabinet/CabinetChecks.h"
#include "cabinet/forms/CabinetFormsInternal.h"
#include "cabinet/forms/DialerForms.h"
#include "cabinet/forms/FormHelp.h"
#include "cabinet/forms/NetworkRoutingForm.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/ProjectQueries.h"
#include "core/PseudoPoints.h"
#include "core/SharedTableFields.h"
#include "core/Subsystems.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "core/market/LcdModels.h"
#include "core/market/Marketplace.h"
#include "platform/db/Query.h"
#include "platform/helper/CodePage.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

using detail::Q;

using detail::Info;

// A preference of the user; a preferences table that cannot be read counts as a missing preference.
bool BoolPreference(const std::string& name) {
    try {
        return core::TPreference().GetBoolPreference(name);
    } catch (const std::exception&) {
        return false;
    }
}

// The cabinet type of a new project's cabinet 1: the user's "DefaultCabinet", else the library's first.
std::string FirstCabinetType() {
    // A preference that is empty or cannot be read falls through to the library type with the
    // lowest "View Order". An empty library gives an empty string.
    try {
        const std::string preferred = core::TPreference().GetPreference("DefaultCabinet");
        if (!preferred.empty()) return preferred;
    } catch (const std::exception&) {
    }
    db::Query q("TAV_GLOBAL", "SELECT \"Cabinet Type\" FROM \"CABTYPE.DB\" ORDER BY \"View Order\"");
    q.Open();
    if (q.IsEmpty()) return "";
    q.First();
    return q.Fields(0).AsString();
}

}  // namespace

// --- the output module window ---

TfmUlo::TfmUlo(int cabinet, int slot, QWidget* parent) : QDialog(parent), cabinet_(cabinet), slot_(slot) {
    setObjectName("TfmUlo");
    setWindowTitle("Q-OPS Configuration");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Q-OPS Type", this);
    auto* g = new QVBoxLayout(group);
    // Radio buttons under one parent exclude each other, so exactly one is checked once the
    // constructor has set its choice. StoreChoice relies on that to write a single type.
    for (int i = 0; i < 3; ++i) {
        rbType[i] = new QRadioButton(kOpsTypeCaptions[i], group);
        rbType[i]->setObjectName(QString("rbType%1").arg(i + 1));
        g->addWidget(rbType[i]);
    }
    layout->addWidget(group);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    layout->addWidget(btnClose);
    connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
    const int type = OpsModuleType(cabinet_, slot_);
    // Types run from 1 to 3 and the buttons from 0 to 2: type 3 checks rbType[2]. A type outside
    // the range checks the first button, and closing the dialog then stores 1.
    rbType[(type >= 1 && type <= 3) ? type - 1 : 0]->setChecked(true);
}

void TfmUlo::StoreChoice() {
    for (int i = 0; i < 3; ++i)
        if (rbType[i]->isChecked()) SetOpsModuleType(cabinet_, slot_, i + 1);
}

// The choice is stored whatever the result, so leaving with Escape keeps it just as Close does.
void TfmUlo::done(int result) {
    StoreChoice();
    QDialog::done(result);
}

// --- the cabinet window ---

TfmMainCabCfg::TfmMainCabCfg(CabinetSettings settings, QWidget* parent)
    : QWidget(parent), modules_(std::make_unique<CabinetModules>(std::move(settings))) {
    // The three helpers work on *modules_, which the initializer list has already created.
    list_ = std::make_unique<CabinetList>(*modules_);
    ports_ = std::make_unique<CabinetPorts>(*modules_);
    options_ = std::make_unique<CabinetOptions>(*modules_);
    setObjectName("fmMainCabCfg");
    setWindowTitle("Cabinet Configuration");
    // The window frees itself once its closing is accepted, so it has to be created with new and
    // no pointer to it may be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    nbCabinetConfig = new QTabWidget(this);
    layout->addWidget(nbCabinetConfig);

    auto* cabPage = new QWidget;
    auto* cl = new QVBoxLayout(cabPage);
    dbgdCabinet = new QTableWidget(0, 7, cabPage);
    dbgdCabinet->setObjectName("dbgdCabinet");
    dbgdCabinet->setHorizontalHeaderLabels({"No.", "Cabinet Label", "Cabinet Type", "Rail 1 Type",
                                            "Rail 2 Type", "Rail 3 Type", "Cabinet Options"});
    dbgdCabinet->setSelectionBehavior(QAbstractItemView::SelectRows);
    cl->addWidget(dbgdCabinet);
    auto* rails = new QHBoxLayout;
    rails->addWidget(new QLabel("Cabinet Type", cabPage));
    cbCabTypes_N = new QComboBox(cabPage);
    cbCabTypes_N->setObjectName("cbCabTypes_N");
    rails->addWidget(cbCabTypes_N);
    connect(cbCabTypes_N, &QComboBox::activated, this, [this](int index) {
        if (!filling_) ChooseCabinetType(cbCabTypes_N->itemText(index).toStdString());
    });
    for (int r = 0; r < 3; ++r) {
        rails->addWidget(new QLabel(QString("Rail %1").arg(r + 1), cabPage));
        cbRail[r] = new QComboBox(cabPage);
        cbRail[r]->setObjectName(QString("cbRail_%1").arg(r + 1));
        rails->addWidget(cbRail[r]);
        connect(cbRail[r], &QComboBox::activated, this, [this, r](int index) {
            if (!filling_) ChooseRailType(r + 1, cbRail[r]->itemText(index).toStdString());
        });
    }
    rails->addStretch();
    cl->addLayout(rails);
    auto* cabButtons = new QHBoxLayout;
    btnAdd = new QPushButton("&Add", cabPage);
    btnAdd->setObjectName("btnAdd");
    btnDelete = new QPushButton("&Delete", cabPage);
    btnDelete->setObjectName("btnDelete");
    cabButtons->addWidget(btnAdd);
    cabButtons->addWidget(btnDelete);
    cabButtons->addStretch();
    cl->addLayout(cabButtons);
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddCabinet(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteCabinet(); });
    // The tab order is part of the logic: ChangePage, LeavePage and EnterPage compare the tab
    // index with the page constants, so a page added or moved here needs its constant changed too.
    nbCabinetConfig->addTab(cabPage, "Ca&binet");
    BuildNetworkPage();

    auto* modPage = new QWidget;
    auto* ml = new QVBoxLayout(modPage);
    DOVTabSet = new QTabBar(modPage);
    DOVTabSet->addTab("  Hardware Layer  ");
    DOVTabSet->addTab("  Operator Layer  ");
    ml->addWidget(DOVTabSet);
    gdHardware = new QTableWidget(0, 4, modPage);
    gdHardware->setObjectName("gdHardware");
    gdHardware->setHorizontalHeaderLabels({"Rail ", "Slot No.", "DOV Type", "DOV Label"});
    gdHardware->setSelectionBehavior(QAbstractItemView::SelectRows);
    ml->addWidget(gdHardware);
    auto* row = new QHBoxLayout;
    cbDOVType = new QComboBox(modPage);
    cbDOVType->setObjectName("cbDOVType");
    row->addWidget(cbDOVType);
    btnDOVConfigParams = new QPushButton("&DOV Config", modPage);
    btnDOVConfigParams->setObjectName("btnDOVConfigParams");
    btnDOVConfigParams->setEnabled(false);
    row->addWidget(btnDOVConfigParams);
    cbQKEL = new QCheckBox("Q-KEL", modPage);
    cbQKEL->setObjectName("cbQKEL");
    row->addWidget(cbQKEL);
    row->addStretch();
    ml->addLayout(row);
    nbCabinetConfig->addTab(modPage, "&Modules");
    BuildPortsPage();
    BuildOptionsPage();
    BuildMicroCodePage();

    gbSelectedCabinet = new QGroupBox("Selected Cabinet", this);
    lblSelectedCabinet = new QLabel(gbSelectedCabinet);
    lblSelectedCabinet->setObjectName("lblSelectedCabinet");
    (new QHBoxLayout(gbSelectedCabinet))->addWidget(lblSelectedCabinet);
    // Put at position 0, so the selected cabinet stands above the tabs although its box is made
    // after them.
    layout->insertWidget(0, gbSelectedCabinet);

    btnCabCfgClose = new QPushButton("Close", this);
    btnCabCfgClose->setObjectName("btnCabCfgClose");
    layout->addWidget(btnCabCfgClose);
    // Comes after the Close button because it inserts its own button in front of that one.
    BuildAnnunciationControls();

    // Connected only after the tabs are added, since adding the first tab already raises
    // currentChanged.
    connect(nbCabinetConfig, &QTabWidget::currentChanged, this, &TfmMainCabCfg::OnTabChanged);
    // The filter sees the grid's keys before the grid does; eventFilter decides which of them are
    // swallowed.
    dbgdCabinet->installEventFilter(this);
    // The row is -1 when no cell is current. The cabinet's number is read from column 0 and not
    // worked out from the row.
    connect(dbgdCabinet, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (!filling_ && r >= 0) SelectCabinet(dbgdCabinet->item(r, 0)->text().toInt());
    });
    // The labels are held as they are typed, as every typed label is: a refused key is told beside the cell,
    // whose editor keeps the keyboard.
    core::HoldCellsInCodePage(*dbgdCabinet, 1, kCabinetLabelLength);
    core::HoldCellsInCodePage(*gdHardware, 3, kModuleLabelLength);
    // Nor do the labels typed or stored widen their columns: the window keeps its size and its columns.
    core::KeepUsersTexts(*dbgdCabinet, 1);
    core::KeepUsersTexts(*gdHardware, 3);
    // Column 1 is the label. The grid is filled again whether the text was accepted or not, so a
    // refused text gives way to the stored label. The refill sets filling_, which keeps it from
    // coming back here.
    connect(dbgdCabinet, &QTableWidget::cellChanged, this, [this](int r, int col) {
        if (filling_ || col != 1) return;
        const int c = dbgdCabinet->item(r, 0)->text().toInt();
        if (const auto label = core::AcceptTypedText(dbgdCabinet->item(r, 1)->text(), kCabinetLabelLength))
            StoreLabel(*label, [&] { modules_->SetCabinetLabel(c, *label); });
        FillCabinetGrid();
        // The heading names the selected cabinet's label as it now stands.
        if (c == cabinet_) ShowSelectedCabinet();
    });
    connect(DOVTabSet, &QTabBar::currentChanged, this, [this](int i) {
        if (!filling_) ShowLayer(i);
    });
    connect(gdHardware, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) {
        if (!filling_) SelectSlotRow(r);
    });
    // Works like the cabinet labels above, with the slot number read from column 1. The layer
    // chooses the flag: 0 stores under "L", the other under "A", the same flags FillSlotGrid reads
    // with.
    connect(gdHardware, &QTableWidget::cellChanged, this, [this](int r, int col) {
        if (filling_ || col != 3) return;
        auto slot = gdHardware->item(r, 1)->text().toInt();
        if (const auto label = core::AcceptTypedText(gdHardware->item(r, 3)->text(), kModuleLabelLength))
            StoreLabel(*label,
                       [&] { modules_->SetModuleLabel(cabinet_, slot, layer_ == 0 ? "L" : "A", *label); });
        FillSlotGrid();
    });
    connect(cbDOVType, &QComboBox::activated, this, [this](int index) {
        if (!filling_) ChooseModuleType(cbDOVType->itemData(index).toString().toStdString());
    });
    connect(btnDOVConfigParams, &QPushButton::clicked, this,
            [this] { ConfigureDovModule(DispatchMode::OnRequest); });
    // Held in the window's settings rather than in a table; ConfigureDovModule also passes the
    // box's state to the module windows it opens.
    connect(cbQKEL, &QCheckBox::toggled, this, [this](bool on) { modules_->Settings().kelLimitOff = on; });
    connect(btnCabCfgClose, &QPushButton::clicked, this, [this] { close(); });
    HoldLibraryChoices();
}

void TfmMainCabCfg::HoldLibraryChoices() {
    // The lists below the grids are as wide as the longest type the library offers in them, whatever the
    // cabinet and slot chosen: the window and its controls keep still as the user goes from one to another.
    const auto column = [](const char* sql) {
        QStringList texts;
        // A list that cannot be read costs only the fixed width of its column, so the failure is
        // logged and the window still opens.
        try {
            db::Query q("TAV_GLOBAL", sql);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) texts << Q(q.Fields(0).AsString());
        } catch (const std::exception& e) {
            log::Warning(std::string("The cabinet window's lists: ") + e.what());
        }
        return texts;
    };
    const QStringList cabinets = column("SELECT \"Cabinet Type\" FROM \"CABTYPE.DB\"");
    core::HoldComboTexts(*cbCabTypes_N, cabinets);
    // kNone is added by hand because the rail lists also show it for an empty rail 2 or 3.
    const QStringList rails = column("SELECT \"Rail Type\" FROM \"RAILTYPE.DB\"") << Q(kNone);
    for (QComboBox* rail : cbRail) core::HoldComboTexts(*rail, rails);
    QStringList modules, types;
    for (const char* flag : {"L", "A"})
        for (const auto& [type, description] : modules_->DovTypeDescriptions(flag)) {
            // The text has to be put together exactly as FillTypeCombo does it, "type -
            // description" or the bare type, or the width held here would not fit the entries
            // shown later.
            modules << (description.empty() || description == type ? Q(type) : Q(type + " - " + description));
            types << Q(type);
        }
    core::HoldComboTexts(*cbDOVType, modules);
    // The grids' columns of the same types, from when the window opens.
    core::HoldColumnTexts(*dbgdCabinet, 2, cabinets);
    for (int rail : {3, 4, 5}) core::HoldColumnTexts(*dbgdCabinet, rail, rails);
    core::HoldColumnTexts(*gdHardware, 2, types);
}

// Runs the caller's write and tells the user about its outcome. Only a code page error is caught
// here; other failures go on to the caller.
void TfmMainCabCfg::StoreLabel(const std::string& label, const std::function<void()>& store) {
    try {
        store();
        // The panel's labels hold no blanks, quotes or brackets: the user sees what was stored instead.
        // Told once the grid has closed the cell's editor: a box from inside its closing would free it.
        if (const std::string stored = FilterLabel(label); stored != label)
            core::ShowWhenHandled(LabelStoredAsMessage(stored), ui::MsgKind::Information);
    } catch (const helper::CodePageError&) {
        // The panel shows labels in the project's code page; a character it lacks would be lost there.
        core::ShowWhenHandled(
            "The label holds a character that the project's language cannot show on the "
            "panel. The label was not changed.",
            ui::MsgKind::Warning);
    }
}

// Returning true swallows the key, so the grid does not act on it as well.
bool TfmMainCabCfg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dbgdCabinet && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The grid never inserts a row by itself; Down on the last row adds a cabinet.
        if (key->key() == Qt::Key_Insert) return true;
        // On an empty grid the current row is -1 and so is 0 - 1, so Down adds the first cabinet
        // there too.
        if (key->key() == Qt::Key_Down && dbgdCabinet->currentRow() == dbgdCabinet->rowCount() - 1) {
            CabinetDownKey();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmMainCabCfg::CabinetDownKey() {
    // The row count also serves as the number of the last cabinet, which holds while cabinets are
    // numbered from 1 without gaps.
    const int last = dbgdCabinet->rowCount();
    if (last >= kMaxCabinets) {
        Info(kMaxCabinetsText);
        return;
    }
    // A last row with nothing in it is not followed by another.
    bool empty = last > 0;
    // One filled field among the type, the label and the three rails is enough to let another
    // cabinet follow. An empty grid skips the test and goes on to AddCabinet.
    for (std::string_view f :
         {std::string_view(cabinetfield::kCabinetType), std::string_view(cabinetfield::kCabinetLabel),
          std::string_view(cabinetfield::kRail1Type), std::string_view(cabinetfield::kRail2Type),
          std::string_view(cabinetfield::kRail3Type)})
        if (last > 0 && !modules_->CabinetField(last, f).empty()) empty = false;
    if (empty) return;
    AddCabinet();
}

TfmMainCabCfg::~TfmMainCabCfg() {
    // The logic objects let go of the manager before it closes its tables.
    modules_->Settings().pseudo = nullptr;
    core::CurrentHelpContext = core::kNoHelpContext;
}

// The window owns the manager while the settings hold only a plain pointer to it, so the two must
// change together. It should be attached before InitCabinetConfig, which may already create a
// cabinet.
void TfmMainCabCfg::AttachPseudoManager(std::unique_ptr<core::TPseudoManager> manager) {
    pseudo_ = std::move(manager);
    modules_->Settings().pseudo = pseudo_.get();
}

void TfmMainCabCfg::InitCabinetConfig() {
    // Comes first, so that the list of numbers read below includes a cabinet created here.
    modules_->EnsureFirstCabinet(FirstCabinetType());
    ShowNotices(modules_->TakeNotices());
    const auto cabinets = modules_->CabinetNumbers();
    // 0 stands for "no cabinet selected" throughout this window.
    cabinet_ = cabinets.empty() ? 0 : cabinets.front();
    FillCabinetGrid();
    SelectCabinet(cabinet_);
    ShowQueueCaptions();
    ShowPageHelp();
}

void TfmMainCabCfg::ShowNotices(const std::vector<std::string>& notices) {
    for (const auto& n : notices) Info(n);
}

// Reads the table again and replaces the items. The guard matters here: both the cells and the
// restored selection raise signals that would otherwise store labels or change the selected
// cabinet.
void TfmMainCabCfg::FillCabinetGrid() {
    filling_ = true;
    // Every cabinet in one read: the grid is refilled after each change.
    db::Query q("TAV_WORK", "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel +
                                ", " + cabinetfield::kCabinetType + ", " + cabinetfield::kRail1Type + ", " +
                                cabinetfield::kRail2Type + ", " + cabinetfield::kRail3Type + ", " +
                                cabinetfield::kCabinetOptions + " FROM \"CABINET.DB\" ORDER BY " +
                                cabinetfield::kCabinetNumber);
    q.Open();
    // Must match the fields selected above in count and order, and the grid's headings as well, as
    // columns are copied by position.
    constexpr int kColumns = 7;
    std::vector<std::array<std::string, kColumns>> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        std::array<std::string, kColumns> r;
        for (int col = 0; col < kColumns; ++col) r[static_cast<std::size_t>(col)] = q.Fields(col).AsString();
        rows.push_back(std::move(r));
    }
    dbgdCabinet->setRowCount(static_cast<int>(rows.size()));
    int current = -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& fields = rows[static_cast<std::size_t>(i)];
        // The row to select is found by cabinet number, so the selection follows its cabinet even
        // when rows were added or removed above it.
        if (std::atoi(fields[0].c_str()) == cabinet_) current = i;
        for (int col = 0; col < kColumns; ++col) {
            auto* item = new QTableWidgetItem(Q(fields[static_cast<std::size_t>(col)]));
            // Only the label is typed in the grid; the types are changed through the lists below
            // it, where questions can be asked.
            if (col != 1) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            dbgdCabinet->setItem(i, col, item);
        }
    }
    if (current >= 0) dbgdCabinet->setCurrentCell(current, 1);
    filling_ = false;
}

void TfmMainCabCfg::FillRailCombos() {
    filling_ = true;
    cbCabTypes_N->clear();
    {
        db::Query q("TAV_GLOBAL", "SELECT \"Cabinet Type\" FROM \"CABTYPE.DB\" ORDER BY \"View Order\"");
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) cbCabTypes_N->addItem(Q(q.Fields(0).AsString()));
        if (cabinet_ != 0)
            cbCabTypes_N->setCurrentIndex(
                cbCabTypes_N->findText(Q(modules_->CabinetField(cabinet_, cabinetfield::kCabinetType))));
    }
    for (int r = 0; r < 3; ++r) {
        cbRail[r]->clear();
        // Without a cabinet the rail lists stay empty.
        if (cabinet_ == 0) continue;
        for (const auto& t : modules_->RailChoices(cabinet_, r + 1)) cbRail[r]->addItem(Q(t));
        std::string current = modules_->CabinetField(cabinet_, "Rail" + std::to_string(r + 1) + " Type");
        // Rails 2 and 3 may be unused, so an empty field shows as kNone. An empty rail 1 shows no
        // choice instead, since its type is still to be selected.
        if (current.empty() && r > 0) current = kNone;
        int i = cbRail[r]->findText(Q(current));
        // A stored type that is not among the choices is added to the end of the list, so the box
        // shows what the cabinet holds and not a wrong or blank entry.
        if (i < 0 && !current.empty()) {
            cbRail[r]->addItem(Q(current));
            i = cbRail[r]->count() - 1;
        }
        cbRail[r]->setCurrentIndex(i);
    }
    filling_ = false;
}

// Changes the selection and what depends on it, but not the grid. Missing options are filled in
// before the controls are refreshed, and 0 skips the reads that need a cabinet.
void TfmMainCabCfg::SelectCabinet(int cabinet) {
    cabinet_ = cabinet;
    if (cabinet_ != 0) {
        options_->FillNullOptions(cabinet_);
        cbRailBaud1->setEnabled(modules_->CabinetField(cabinet_, cabinetfield::kDovLevelVerify) == "True");
    }
    ShowSelectedCabinet();
    FillRailCombos();
}

// The label is put in last, so a percent sign typed in it is not taken for a placeholder.
void TfmMainCabCfg::ShowSelectedCabinet() {
    lblSelectedCabinet->setText(
        cabinet_ == 0 ? QString()
                      : QString("Number: %1   Label: %2")
                            .arg(cabinet_)
                            .arg(Q(modules_->CabinetField(cabinet_, cabinetfield::kCabinetLabel))));
}

void TfmMainCabCfg::ShowQueueCaptions() {
    const auto captions = options_->QueueCaptions();
    if (!captions) return;  // the market is not known: the captions stay as they are
    for (int q = 0; q < 4; ++q) {
        const auto& name = (*captions)[static_cast<std::size_t>(q)];
        // An empty name keeps the caption the check boxes already have.
        if (name.empty()) continue;
        cbDisplay[q]->setText(Q(name));
        cbPortFilter[q]->setText(Q(name));
    }
}

// RailChangeQuestion compares the old and new types and decides what has to be asked first;
// SetRailType does the change. Cancel or a declined question changes nothing, and the refill at
// the end puts the list back to the stored type.
void TfmMainCabCfg::ChooseRailType(int rail, const std::string& railType) {
    const std::string field = "Rail" + std::to_string(rail) + " Type";
    std::string previous = modules_->CabinetField(cabinet_, field);
    // An empty field and kNone mean the same to the comparison, so a rail never set is treated as
    // one set to none.
    if (previous.empty()) previous = kNone;
    const bool ann = modules_->CabinetField(cabinet_, cabinetfield::kCabinetType) == mt::kAnnunciatorSeries;
    try {
        switch (RailChangeQuestion(previous, railType, ann)) {
            case RailQuestion::None:
                break;
            case RailQuestion::Rebuild:
                modules_->SetRailType(cabinet_, rail, railType, false);
                break;
            // Yes and No both change the type and differ only in the last argument passed to
            // SetRailType. Cancel leaves the rail as it is.
            case RailQuestion::KeepOrDelete: {
                auto a = ui::Prompt().MessageDlg(KeepOrDeleteText(rail), ui::MsgKind::Confirmation,
                                                 ui::MsgButton::YesNoCancel);
                if (a == ui::ModalResult::Yes)
                    modules_->SetRailType(cabinet_, rail, railType, true);
                else if (a == ui::ModalResult::No)
                    modules_->SetRailType(cabinet_, rail, railType, false);
                break;
            }
            case RailQuestion::DeleteOnly:
                if (ui::Prompt().MessageDlg(RailDeletionText(rail), ui::MsgKind::Confirmation,
                                            ui::MsgButton::Yes | ui::MsgButton::Cancel) ==
                    ui::ModalResult::Yes)
                    modules_->SetRailType(cabinet_, rail, railType, false);
                break;
            case RailQuestion::ClearRail:
                if (ui::Prompt().MessageDlg(RailDeletionText(rail), ui::MsgKind::Confirmation,
                                            ui::MsgButton::YesNo) == ui::ModalResult::Yes)
                    modules_->SetRailType(cabinet_, rail, railType, false);
                break;
        }
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    // Runs after an error as well, so notices gathered before the failure are shown now and not
    // left over for the next change.
    ShowNotices(modules_->TakeNotices());
    FillCabinetGrid();
    FillRailCombos();
}

void TfmMainCabCfg::ChooseCabinetType(const std::string& cabinetType) {
    // Picking the type the cabinet already has does nothing, so no question appears and no modules
    // are touched.
    if (cabinet_ == 0 || modules_->CabinetField(cabinet_, cabinetfield::kCabinetType) == cabinetType) return;
    try {
        // The user is asked only when CabinetTypeChangeAsks says so; otherwise the change goes
        // ahead at once.
        if (!modules_->CabinetTypeChangeAsks(cabinet_, cabinetType) ||
            ui::Prompt().MessageDlg(kCabinetTypeQuestion, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) ==
                ui::ModalResult::Yes)
            modules_->ChangeCabinetType(cabinet_, cabinetType);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    ShowNotices(modules_->TakeNotices());
    FillCabinetGrid();
    FillRailCombos();
}

// The tab has already moved when this runs, so a refusal has to move it back to page_. The guard
// keeps that step from starting another page change.
void TfmMainCabCfg::OnTabChanged(int index) {
    if (filling_) return;
    if (!ChangePage(index)) {
        filling_ = true;
        nbCabinetConfig->setCurrentIndex(page_);
        filling_ = false;
    }
}

// Returns true only when the page asked for is shown. It can be called from a tab click or from
// code, and an error in leaving or entering a page is shown here and counts as a refusal.
bool TfmMainCabCfg::ChangePage(int page) {
    if (page == page_) return true;
    try {
        if (page == kModulesPage || page == kOptionsPage) {
            bool anyRail = false;
            // One rail with a type is enough. The test comes before LeavePage, so nothing on the
            // old page is saved when the new page cannot be opened.
            for (int r = 1; r <= 3; ++r)
                if (!modules_->CabinetField(cabinet_, "Rail" + std::to_string(r) + " Type").empty())
                    anyRail = true;
            if (!anyRail) {
                Info("There are no selected rail types for this cabinet.\r\n  Please select a rail type.");
                return false;
            }
        }
        // Must run before page_ changes, while the old page's controls and state still belong
        // together.
        if (!LeavePage(page_)) return false;
        page_ = page;
        // After a tab click the index already matches; this moves the tab when the change was
        // asked for by code.
        if (nbCabinetConfig->currentIndex() != page) {
            filling_ = true;
            nbCabinetConfig->setCurrentIndex(page);
            filling_ = false;
        }
        EnterPage(page);
        ShowPageHelp();
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    return true;
}

// The topic depends on more than the page: the modules page has one for each layer and the ports
// page one for each port. Code that changes layer_ or port_ has to call ShowPageHelp afterwards,
// as ShowLayer does.
int TfmMainCabCfg::PageHelpContext() const {
    switch (page_) {
        case kNetworkPage:
            return 41;
        case kModulesPage:
            return layer_ == 1 ? 60 : 44;
        case kPortsPage:
            return port_ == 2 ? 63 : 62;
        case kOptionsPage:
            return 64;
        case kMicroCodePage:
            return 171;
        default:
            return 40;
    }
}

void TfmMainCabCfg::ShowPageHelp() { core::CurrentHelpContext = PageHelpContext(); }

// Saves or checks the page being left; false keeps the user on it. The cabinet and modules pages
// can refuse, while the others save what they have to and let go.
bool TfmMainCabCfg::LeavePage(int page) {
    switch (page) {
        case kCabinetPage:
            if (cabinet_ == 0) {
                Info("No cabinet is selected.");
                return false;
            }
            if (modules_->CabinetField(cabinet_, cabinetfield::kCabinetLabel).empty()) {
                Info("You must enter a cabinet label.");
                cabinet_ = 0;
                return false;
            }
            return true;
        case kNetworkPage:
            SaveNetworkPage();
            return true;
        case kModulesPage:
            return LeaveModulesPage();
        case kPortsPage:
            LeavePortsPage();
            return true;
        case kOptionsPage:
            SaveOptionsPage();
            return true;
        default:
            return true;
    }
}

void TfmMainCabCfg::EnterPage(int page) {
    btnAdd->setVisible(page == kCabinetPage);
    // Hidden for every page first. LoadAnnunciationControls brings it back on the ports and
    // options pages when the feature is supported.
    btbnMsgAnnunciationGroups->setVisible(false);
    btnDelete->setVisible(page == kCabinetPage);
    switch (page) {
        case kNetworkPage:
            LoadNetworkPage();
            break;
        case kModulesPage:
            // The page opens on the hardware layer each time. The guard keeps the tab bar from
            // calling ShowLayer, since the grid is filled just below anyway.
            layer_ = 0;
            filling_ = true;
            DOVTabSet->setCurrentIndex(0);
            filling_ = false;
            FillSlotGrid();
            break;
        case kPortsPage:
            // Port 1 is shown first each time, with port_ and the tab set together so that saves
            // go to the port on screen.
            port_ = 1;
            filling_ = true;
            TabSet1->setCurrentIndex(0);
            filling_ = false;
            LoadPortPage(1);
            break;
        case kOptionsPage:
            LoadOptionsPage();
            break;
        case kMicroCodePage:
            LoadMicroCodePage();
            break;
        default:
            // Coming back to the cabinet page reads the grid and lists again, as other pages may
            // have changed the cabinet's fields.
            FillCabinetGrid();
            FillRailCombos();
            break;
    }
}

bool TfmMainCabCfg::LeaveModulesPage() {
    const std::string problem = CabinetChecks(*modules_).ValidateDovLabels(cabinet_);
    if (problem.empty()) return true;
    Info(problem);
    // The keyboard goes where the label is to be typed, when the row is on the layer shown.
    for (int r = 0; r < gdHardware->rowCount(); ++r) {
        const QTableWidgetItem* type = gdHardware->item(r, 2);
        QTableWidgetItem* label = gdHardware->item(r, 3);
        // Looks for the first row that has a module but no label. When the problem lies on the
        // other layer no row matches, and the message alone tells the user.
        if (!type || !label || type->text() == Q(kNone) || !label->text().isEmpty()) continue;
        gdHardware->setCurrentCell(r, 3);
        gdHardware->setFocus(Qt::OtherFocusReason);
        gdHardware->editItem(label);
        break;
    }
    return false;
}

// layer_ must change first, because both the grid's contents and the help topic depend on it.
void TfmMainCabCfg::ShowLayer(int layer) {
    layer_ = layer;
    FillSlotGrid();
    ShowPageHelp();
}

void TfmMainCabCfg::FillSlotGrid() {
    filling_ = true;
    const auto rows = modules_->Slots(cabinet_, layer_ == 0 ? "L" : "A");
    // The row is remembered before the row count changes and then limited to the new rows: row 7
    // in a grid that now has 4 rows becomes row 3. With no current row it starts at 0.
    const int keep = std::max(0, gdHardware->currentRow());
    gdHardware->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& r = rows[i];
        const std::string fields[] = {std::to_string(r.rail), std::to_string(r.slot), r.type, r.label};
        for (int col = 0; col < 4; ++col) {
            auto* item = new QTableWidgetItem(Q(fields[col]));
            // A label belongs to a module: an empty slot has none to edit.
            if (col != 3 || r.Empty()) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            gdHardware->setItem(i, col, item);
        }
    }
    if (!rows.empty()) gdHardware->setCurrentCell(std::min(keep, static_cast<int>(rows.size()) - 1), 2);
    filling_ = false;
    // The guard silenced the row change above, so the type list and the configuration button have
    // to be refreshed by hand.
    FillTypeCombo();
    UpdateDovConfigButton();
}

// Takes only the slot number from the grid and reads the rest from the stored data, so the result
// is current even when the cells are not. Without a current row it is empty, and callers must test
// for that.
std::optional<SlotRow> TfmMainCabCfg::CurrentSlot() const {
    const int r = gdHardware->currentRow();
    if (r < 0 || r >= gdHardware->rowCount()) return std::nullopt;
    return modules_->Slot(cabinet_, gdHardware->item(r, 1)->text().toInt(), layer_ == 0 ? "L" : "A");
}

// Moving the current cell raises currentCellChanged, which is what calls this method; the guard
// breaks the loop.
void TfmMainCabCfg::SelectSlotRow(int row) {
    filling_ = true;
    gdHardware->setCurrentCell(row, 2);
    filling_ = false;
    FillTypeCombo();
    UpdateDovConfigButton();
}

void TfmMainCabCfg::FillTypeCombo() {
    filling_ = true;
    cbDOVType->clear();
    if (auto s = CurrentSlot()) {
        // The list shows each type with the library's description; the type code is what is stored.
        const auto descriptions = modules_->DovTypeDescriptions(s->flag);
        // Gives the bare type when the library has no description or one equal to the type, so no
        // entry reads like "X - X".
        auto shown = [&descriptions](const std::string& type) {
            const auto d = descriptions.find(type);
            return d == descriptions.end() || d->second.empty() || d->second == type
                       ? Q(type)
                       : Q(type + " - " + d->second);
        };
        for (const auto& t : modules_->LegalTypes(cabinet_, s->slot, s->flag))
            cbDOVType->addItem(shown(t), Q(t));
        // Searched by the type code kept as the entry's data, not by the text shown, which may
        // carry a description.
        int i = cbDOVType->findData(Q(s->type));
        // A stored type that is not legal for this slot is still added and chosen; otherwise the
        // list would show no type for a slot that has one.
        if (i < 0) {
            cbDOVType->addItem(shown(s->type), Q(s->type));
            i = cbDOVType->count() - 1;
        }
        cbDOVType->setCurrentIndex(i);
    }
    filling_ = false;
}

void TfmMainCabCfg::UpdateDovConfigButton() {
    auto s = CurrentSlot();
    // The slot is tested first, so an empty grid disables the button without looking at a type.
    btnDOVConfigParams->setEnabled(s && CabinetModules::HasConfigButton(s->type));
}

// Changes the module in the current slot. The list already shows the new type, so a declined
// question or an error refills the grid, which puts the stored type back.
void TfmMainCabCfg::ChooseModuleType(const std::string& type) {
    auto s = CurrentSlot();
    if (!s) return;
    const std::string dialer = modules_->DialerQuestion(cabinet_, s->slot, type);
    if (!dialer.empty() && ui::Prompt().MessageDlg(dialer, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) !=
                               ui::ModalResult::Yes) {
        FillSlotGrid();
        return;
    }
    try {
        auto change = modules_->ChangeModule(cabinet_, s->slot, s->flag, type);
        if (!change.refusal.empty()) Info(change.refusal);
        ShowNotices(change.notices);
        ShowNotices(modules_->TakeNotices());
        // The refill keeps the current row, so ConfigureDovModule finds the changed slot and its
        // new type. It must therefore come before that call.
        FillSlotGrid();
        if (change.configure) ConfigureDovModule(DispatchMode::Automatic);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        FillSlotGrid();
    }
}

// Works on the current slot and takes one of three ways: the dialer's own routine, the output
// module dialog in this file, or a window registered by another subsystem. If none is registered,
// the user is told so.
void TfmMainCabCfg::ConfigureDovModule(DispatchMode mode) {
    auto s = CurrentSlot();
    if (!s) return;
    const DispatchEntry entry = DispatchFor(s->type, modules_->Settings().names);
    if (entry.window == ModuleWindow::Dialer) {
        // A placed dialer needs its records whether or not its dialog is wanted; the preference decides
        // only whether the dialog shows.
        const bool show = mode == DispatchMode::OnRequest || BoolPreference(entry.preference);
        ConfigureDialer(cabinet_, s->slot, s->type, static_cast<int>(s->ccu), show);
        FillSlotGrid();
        return;
    }
    // The preference is read only for the automatic opening that follows a type change; a press of
    // the button passes false and leaves the decision to the mode.
    const bool preference =
        mode == DispatchMode::Automatic && !entry.preference.empty() && BoolPreference(entry.preference);
    if (!OpensIn(entry, mode, preference)) return;
    // The dialog's own topic while it is shown; the page's comes back with it.
    FormHelp help(entry.helpContext != 0 ? entry.helpContext : PageHelpContext());
    if (entry.window == ModuleWindow::OutputModule) {
        // The main window is the parent when there is one, so the dialog is modal over the whole
        // program window and not over this child alone.
        TfmUlo dialog(cabinet_, s->slot, ui::MdiHost() ? ui::MdiHost()->Window() : this);
        ui::Prompt().RunModal(dialog);
        FillSlotGrid();
        return;
    }
    // The other kinds' windows belong to their own subsystems, which register them by kind.
    if (const auto* open =
            core::SubsystemRegistry::Program().ModuleSettingsWindow(ModuleWindowName(entry.window))) {
        (*open)({cabinet_, s->slot, cbQKEL->isChecked()});
        FillSlotGrid();
        return;
    }
    Info(NoSettingsWindowText(s->type));
}

// The checks run in order and the first one that fails stops the closing, so the network card
// flags and the first alarm point are written only after all checks passed and the current page
// was saved.
bool TfmMainCabCfg::CanCloseCabinetForm() {
    // A failing check must not let the window go with its work unchecked: it is reported and the
    // window stays.
    try {
        CabinetChecks checks(*modules_);
        const std::string amps = checks.UnassignedAmplifierQuestion();
        if (!amps.empty()) {
            if (ui::Prompt().MessageDlg(amps, ui::MsgKind::Confirmation, ui::MsgButton::YesNo) !=
                ui::ModalResult::Yes) {
                FillSlotGrid();
                return false;
            }
            // Takes effect at once, so the amplifiers stay deleted even when a later check keeps
            // the window open.
            modules_->DeleteUnassignedAmplifiers();
        }
        const std::string display = checks.DisplayLayerMessage();
        if (!display.empty()) {
            ui::Prompt().MessageDlg(display, ui::MsgKind::Error, ui::MsgButton::OK);
            return false;
        }
        if (auto ac = checks.MissingAcMonitor()) {
            ui::Prompt().MessageDlg(ac->message, ui::MsgKind::Custom, ui::MsgButton::OK);
            // Goes through the normal page change, so the page now shown is left by its own rules
            // and may refuse.
            ChangePage(kCabinetPage);
            return false;
        }
        // The cabinet page has only checks and nothing to save on leaving, so it is skipped here.
        if (page_ != kCabinetPage && !LeavePage(page_)) return false;
        checks.ApplyNetworkCardFlags();
        if (checks.HasProjectPseudoPoints()) core::SetFirstAlarmPseudo("TAV_WORK");
        return true;
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
}

void TfmMainCabCfg::closeEvent(QCloseEvent* event) {
    // The market's display models in use follow the modules the window leaves.
    if (core::ProjectDataExists())
        if (auto* lcds = core::ProjectData().Marketplace().LCDs()) lcds->MarkUsedLCDs("TAV_WORK");
    // Accepting the event also deletes the window, because of the attribute set in the
    // constructor; ignoring it leaves the window open with its state unchanged.
    if (CanCloseCabinetForm())
        event->accept();
    else
        event->ignore();
}

void OpenCabinetWindow() {
    ui::IMdiHost* host = ui::MdiHost();
    // There is one cabinet window at a time. Returning here also keeps the shortcut handling at
    // the end from running twice, which would save the already emptied key.
    if (host && host->ShowExistingChild(TfmMainCabCfg::staticMetaObject)) return;
    CabinetSettings settings;
    try {
        settings.labelStyle = core::TPreference().GetIntPreference("DOVLabels");
    } catch (const std::exception&) {
        // An unreadable preference must not keep the window from opening, so the style is set to
        // -1 instead.
        settings.labelStyle = -1;
    }
    // The window gets copies of the market data taken now; without a project the defaults of
    // CabinetSettings stand.
    if (core::ProjectDataExists()) {
        settings.marketId = core::ProjectData().Marketplace().MarketplaceID;
        settings.marketKeyMask = core::ProjectData().MarketKeyMask();
        settings.editionNumber = core::ProjectData().EditionNumber;
        settings.marketOption = core::ProjectData().MarketOption;
    }
    auto* form = new TfmMainCabCfg(std::move(settings));
    if (core::ProjectDataExists()) {
        const core::TProjectData& data = core::ProjectData();
        try {
            // IDs of 0 or below are replaced: a LOID of 0 becomes 1 and an LGID of 0 becomes 1033,
            // while positive ones pass unchanged.
            form->AttachPseudoManager(std::make_unique<core::TPseudoManager>(
                "TAV_GLOBAL", "TAV_WORK", data.LOID > 0 ? data.LOID : 1,
                data.PrimaryLanguage.LGID > 0 ? data.PrimaryLanguage.LGID : 1033,
                data.PrimaryLanguage.PrependAddress));
        } catch (const std::exception& e) {
            // The window works without: the points are rebuilt by the project's pseudo-point repair.
            log::Warning(std::string("Cabinet window: no pseudo-point manager: ") + e.what());
        }
    }
    try {
        // Runs after the manager is attached and before the window is shown, so a failure is
        // reported without a half-filled window appearing.
        form->InitCabinetConfig();
    } catch (const std::exception& e) {
        // Deleted directly, since a window that was never shown or closed does not free itself.
        delete form;
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    if (host)
        host->AddChild(form);
    else
        form->show();
    // While the cabinets are being edited, the Communications command has no key of its own; the window
    // gives it back when it goes.
    if (QWidget* window = host ? host->Window() : nullptr)
        if (QPointer<QAction> comms = window->findChild<QAction*>(kCommunicationsAction)) {
            // The key is remembered before it is cleared. The handler holds it by copy, and the
            // QPointer tells whether the action still exists when the window is destroyed.
            const QKeySequence key = comms->shortcut();
            comms->setShortcut(QKeySequence());
            QObject::connect(form, &QObject::destroyed, comms, [comms, key] {
                if (comms) comms->setShortcut(key);
            });
        }
}

}  // namespace qor::cabinet

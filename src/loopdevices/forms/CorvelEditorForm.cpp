/*
 * Shows and edits one loop controller, named by cabinet and slot, on a parameter page and on a
 * detector grid and a module grid per loop. The constructor builds the controls and the first show
 * opens editor_ and loads the values. A grid holds just texts: addresses_ maps its rows to device
 * addresses, and a click or a choice loads that device's record, changes it through the rules or
 * directly, and draws the grid again from the database. While filling_ is set, change signals come
 * from the code's own writes and must not be stored. page_ is the page shown, and most button
 * handlers take their loop and device kind from it.
 */
#include "loopdevices/forms/CorvelEditorForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/LoopCardRoutines.h"
#include "core/ModuleTypes.h"
#include "core/PanelConversions.h"
#include "core/ProjectData.h"
#include "core/TypedText.h"
#include "core/VersionCompatibility.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "loopdevices/CorvelSql.h"
#include "loopdevices/LoopDeviceFields.h"
#include "loopdevices/forms/CorvelGroupForms.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"
#include "platform/ui/MdiHost.h"

namespace qor::loopdevices {

namespace mt = core::moduletype;

using namespace corvelsql;

namespace {

// The position is the page number used throughout: 0 for the parameters, then detectors and
// modules of loop 1, then those of loop 2. LoopOfPage, DetectorPage and the tab removal in
// showEvent depend on this order.
const char* const kPageNames[] = {"Corvel Series Parameters", "Loop 1 Detectors", "Loop 1 Modules",
                                  "Loop 2 Detectors", "Loop 2 Modules"};
// The stored code is the position plus 1, so "Normal Sensitivity" at index 2 is written as 3.
const char* const kSensitivityTexts[] = {"Most Sensitive", "More Sensitive", "Normal Sensitivity",
                                         "Less Sensitive", "Least Sensitive"};

// Gives 0 for the parameter page, which belongs to no loop.
int LoopOfPage(int page) { return page == 0 ? 0 : page <= 2 ? 1 : 2; }
bool DetectorPage(int page) { return page == 1 || page == 3; }
using detail::Q;
std::string Check(bool on) { return on ? "X" : ""; }

bool Market12or13() { return core::ProjectDataExists() && core::ProjectData().IsMarket12or13(); }
// Without a project the mask is -1, all bits set, so the market test refuses just the entries
// whose own key is 0.
std::int64_t MarketMask() { return core::ProjectDataExists() ? core::ProjectData().MarketKeyMask() : -1; }

// The serial cell takes what is typed as it comes, up to more than a scan could hold: its check judges the
// number whole (a letter among the digits, a number too long) and refuses it with its message, instead of
// a key dropped on the way leaving another number that the check would complete and store. Every other
// cell's keys go through the grid key filter. A refused key is told beside the cell, which keeps it.
class CellDelegate : public QStyledItemDelegate {
  public:
    // The grid becomes the delegate's parent and deletes it. maxLength applies to labels; with
    // digitsOnly the editor is held to kScanLength instead.
    CellDelegate(bool digitsOnly, int maxLength, QAbstractItemView* grid)
        : QStyledItemDelegate(grid), digitsOnly_(digitsOnly), maxLength_(maxLength), grid_(grid) {}
    // Painted as the grid paints its other cells: the title row in the title colours, not grey on grey.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // itemDelegate() is the grid's general delegate, not the one set for this column, so this
        // call does not come back here.
        grid_->itemDelegate()->paint(painter, option, index);
    }
    // The editor opened last; a refused entry is typed back into it.
    QLineEdit* LastEditor() const { return lastEditor_; }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        // Remembered for RetypeSerial, which needs the editor the view has just opened. The view
        // deletes its editors itself; the QPointer then turns null instead of dangling. The member
        // is mutable because Qt declares createEditor const.
        lastEditor_ = edit;
        // A label is counted in the code page's bytes, as the panel stores it.
        if (digitsOnly_)
            core::HoldWhole(*edit, kScanLength);
        else
            core::HoldInCodePage(*edit, static_cast<std::size_t>(maxLength_),
                                 core::KeyFilterRule([](char& k) { k = CorvelGridKey(k); }, {}));
        return edit;
    }

  private:
    // Longer than any serial number or address label a scanner gives.
    static constexpr std::size_t kScanLength = 32;
    bool digitsOnly_;
    int maxLength_;
    QAbstractItemView* grid_;
    mutable QPointer<QLineEdit> lastEditor_;
};

// Only a label and a serial number are typed into a cell; every other cell is chosen from its list, ticked
// or only shown (the titles too): a key typed there edits nothing.
void KeepToTypedColumns(core::TQorColorStringGrid& grid, int row, const std::vector<GridColumn>& cols) {
    // Has to run after the cells are written, since a cell without an item is passed over. In row
    // 0 even the label and serial columns are locked, as they hold titles there.
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (row > 0 && (cols[c].field == "Label Text" || cols[c].field == "Serial Number")) continue;
        if (QTableWidgetItem* item = grid.item(row, static_cast<int>(c)))
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    }
}

// Each entry is a field name, a title, a width in characters and, for a tick box, true. The field
// name is what filling, clicking and the choice lists compare, so a name changed here has to
// change there as well; the title is only shown.
std::vector<GridColumn> DetectorColumns(bool personality) {
    std::vector<GridColumn> c = {{"Device Address", "Address", 8},
                                 {"Serial Number", "Serial Number", 13},
                                 {"Label Text", "Label Text", 40},
                                 {"DeviceType", "DeviceType", 25},
                                 {"Model", "Model", 14},
                                 {"Base Description", "Base Type", 16},
                                 {"Sensitivity Description", "Sensitivity", 19},
                                 {"Alt Sensitivity Description", "Alt Sensitivity", 19},
                                 {"Alm Vfy Description", "Alarm Verify", 15},
                                 {"Alt Alm Vfy Description", "Alt Alarm Verify", 15},
                                 {"Pre Alarm Description", "Pre Alarm", 20},
                                 {"Alt Pre Alarm Description", "Alt Pre Alarm", 20},
                                 {"Supervisory_duct_detector", "Supervisory Duct Detector", 5, true},
                                 {"Group_Name", "Group Name", 40},
                                 {"Follow_local_alarm", "Follow Local Alarm", 5, true},
                                 {"Follow_alarm_verification", "Follow Alarm Verification", 5, true},
                                 {"Follow_local_prealarm", "Follow Local Pre-alarm", 5, true},
                                 {"Device_alarm_overrides", "Device Alarm Overrides", 5, true},
                                 {"SA_alarm_verification", "SA Alarm Verification", 5, true},
                                 {"SA_local_alarm", "SA Local Alarm", 5, true},
                                 {"SA_local_prealarm", "SA Local Prealarm", 5, true}};
    // Added last, so the numbers of the other columns are the same with and without it.
    if (personality) c.push_back({"Personality Description", "Personality Code", 54});
    return c;
}

// A column of the library's texts (a type, model, base or setting) is widened to show the texts of rows
// `from` to `to` whole: its width in characters is too narrow for some in a proportional font ("Normal
// Sensitivity (Alt)"). The columns of what the user types keep their widths.
void WidenCorvelColumns(core::TQorColorStringGrid& grid, const std::vector<GridColumn>& cols, int from,
                        int to) {
    // Columns grow and do not shrink here. A 19-character column at 7 pixels per character starts
    // at 19 * 7 + 6 = 139; a text of 150 pixels widens it to 156. With `to` below `from`, as for
    // an empty grid, nothing is measured.
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const std::string& field = cols[c].field;
        if (cols[c].check || field == "Label Text" || field == "Serial Number" || field == "Group_Name")
            continue;
        const int column = static_cast<int>(c);
        int widest = grid.columnWidth(column);
        // The grid draws a text 2 pixels inside its cell.
        for (int row = from; row <= to; ++row)
            widest =
                std::max(widest, QFontMetrics(grid.CellFont(row, column))
                                         .horizontalAdvance(QString::fromStdString(grid.Cell(column, row))) +
                                     6);
        if (widest > grid.columnWidth(column)) grid.setColumnWidth(column, widest);
    }
}

// Built like DetectorColumns, but the names are not shared throughout: the type is "Device Type"
// here and "DeviceType" for detectors. Code that compares fields must use the spelling of its own
// kind of page.
std::vector<GridColumn> ModuleColumns() {
    return {{"Device Address", "Address", 8},
            {"Serial Number", "Serial Number", 13},
            {"Label Text", "Label Text", 40},
            {"Device Type", "Device Type", 31},
            {"Model", "Model", 14},
            {"Personality Description", "Personality Code", 51},
            {"Alarm Verification", "Alarm Vfy", 12, true},
            {"Alt Alarm Verification", "Alt Alarm Vfy", 12, true},
            {"Standalone Alarm", "Standalone Alarm", 16, true},
            {"Timer", "Timer", 10},
            {"DelayDescription", "Delay", 15},
            {"Max Delta Count", "Max Delta Count", 10}};
}

using detail::Button;

}  // namespace

void OpenCorvelEditor(int cabinet, int slot) {
    // One editor per controller, modal over the window that asked for it: a second copy would show the
    // rows as they were when it opened and write them back over newer ones.
    static std::map<std::pair<int, int>, QPointer<TfmLPCCfg>> open;
    // An entry whose form has been destroyed holds a null pointer and counts as not open.
    if (const auto it = open.find({cabinet, slot}); it != open.end() && it->second) {
        it->second->raise();
        it->second->activateWindow();
        return;
    }
    ui::IMdiHost* host = ui::MdiHost();
    std::unique_ptr<TfmLPCCfg> form;
    try {
        // The constructor may throw. The map is not touched until it has succeeded, so a failure
        // shows its message and leaves no entry behind.
        form = std::make_unique<TfmLPCCfg>(cabinet, slot, host ? host->Window() : nullptr);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    // Entered before the modal run, so that a second request made while the window is up finds it
    // and raises it. The entry is removed afterwards, and the form itself is deleted on return.
    open[{cabinet, slot}] = form.get();
    ui::Prompt().RunModal(*form);
    open.erase({cabinet, slot});
}

TfmLPCCfg::TfmLPCCfg(int cabinet, int slot, QWidget* parent)
    : QDialog(parent),
      placementFile(core::FormsIniPath()),
      lblCabinet(new QLabel(this)),
      lblCabinetNumber(new QLabel(this)),
      lblSlot(new QLabel(this)),
      lblController(new QLabel(this)),
      pnlCounter(new QLabel(this)),
      pcPages(new QTabWidget(this)),
      btnClose(Button(this, "btnClose", "&Close")),
      btnAdd(Button(this, "btnAdd", "Add Detectors")),
      btnDelete(Button(this, "btnDelete", "Delete Detector")),
      btnDeleteAll(Button(this, "btnDeleteAll", "Convert")),
      btnAssignGroups(Button(this, "btnAssignGroups", "Assign Groups")),
      btnAssignInterlocks(Button(this, "btnAssignInterlocks", "Assign Interlockfeedbacks")) {
    setObjectName("TfmLPCCfg");
    setWindowTitle("Corvel Series Configuration");
    // The editor comes first because both rule objects are built on it.
    editor_ = std::make_unique<TCorvelEditor>(cabinet, slot);
    market12or13_ = Market12or13();
    detectorRules_ = std::make_unique<TCorvelDetectorRules>(*editor_);
    moduleRules_ = std::make_unique<TCorvelModuleRules>(*editor_, market12or13_);
    try {
        maxVfy_ = TVfyInfo().MaxVfyTime;
    } catch (const std::exception&) {
        // With a limit of 0 the verification boxes cannot go above 0 seconds and the lists offer
        // no code above 0.
        maxVfy_ = 0;
    }
    const std::string& type = editor_->DovType();
    try {
        // The personality column appears when the cabinet's version rank is at least 3 and the
        // card is one of these three types; a failed version check counts as no. The answer is
        // fixed for the life of the window and is also handed to the bulk-add dialog.
        personalityKept_ = core::GetCabinetVersionRank(cabinet, "QUI1", mt::kCorvelFamily) >= 3 &&
                           (type == mt::kQuil1 || type == mt::kBemr1 || type == mt::kFrel1);
    } catch (const std::exception&) {
        personalityKept_ = false;
    }
    detectorColumns_ = DetectorColumns(personalityKept_);
    moduleColumns_ = ModuleColumns();
    // Each query returns a code and its text, which become one named table in lookups_. SENS and
    // SENS2 read the same codes with two wordings, the second for the alternate sensitivity.
    for (const auto& [table, sql] :
         {std::pair{"BASE", "SELECT \"Base\", \"Base Description\" FROM \"BASE.DB\""},
          std::pair{"SENS", "SELECT \"Sensitivity\", \"Sensitivity Description\" FROM \"SENSITIV.DB\""},
          std::pair{"SENS2", "SELECT \"Sensitivity\", \"Sensitivity Description 2\" FROM \"SENSITIV.DB\""},
          std::pair{"VFY", "SELECT \"Vfy Time\", \"Description\" FROM \"ALMVFY.DB\""},
          std::pair{"PRE", "SELECT \"Pre Alarm\", \"Description\" FROM \"PREALARM.DB\""},
          std::pair{"DELAY", "SELECT \"Delay\", \"Description\" FROM \"Delays.DB\""},
          std::pair{"PERS",
                    "SELECT CAST(\"Personality Code\" AS INTEGER), \"Description\" FROM \"Personal.DB\""},
          std::pair{
              "TYPE",
              "SELECT \"Tav Index\", \"Device Type\" FROM \"DEV_TYPE.DB\" ORDER BY \"CCU Index\" DESC"}}) {
        try {
            // A later row replaces an earlier one with the same code. Types are read in falling
            // "CCU Index", so where two share a "Tav Index", with 9 and 4 say, the text of the one
            // with 4 stays.
            for (const auto& r : Global(sql)) lookups_[table][Int(r[0])] = Text(r[1]);
        } catch (const std::exception&) {
            // A value list the library lacks shows its codes.
        }
    }

    auto* header = new QGridLayout;
    header->addWidget(lblCabinet, 0, 0);
    header->addWidget(lblCabinetNumber, 0, 1);
    header->addWidget(lblSlot, 0, 2);
    header->addWidget(lblController, 1, 0, 1, 2);
    header->addWidget(pnlCounter, 1, 2);

    auto* params = new QWidget;
    BuildParameters(params);
    // Taller than a small screen with large fonts gives it room for, the page scrolls.
    pcPages->addTab(core::Scrolled(params), kPageNames[0]);
    // All four device pages are built here, even for a card with one loop; showEvent removes the
    // tabs of loop 2 once the editor is open.
    for (int p = 1; p <= 4; ++p) {
        auto* page = new QWidget;
        auto* v = new QVBoxLayout(page);
        auto* title = new QLabel(kPageNames[p], page);
        title->setStyleSheet(p <= 2 ? "color: red; font-weight: bold" : "color: maroon; font-weight: bold");
        v->addWidget(title);
        v->addWidget(new QLabel(DetectorPage(p) ? "Use the grid to edit the attributes of existing detectors"
                                                : "Use the grid to edit the attributes of existing modules",
                                page));
        auto* grid = new core::TQorColorStringGrid(page);
        grid->setObjectName(QString("grid%1").arg(p));
        const auto& cols = DetectorPage(p) ? detectorColumns_ : moduleColumns_;
        grid->setColumnCount(static_cast<int>(cols.size()));
        grid->setRowCount(1);
        grid->SetFixedRows(1);
        grid->SetFixedCols(1);
        std::string checks;
        const int charWidth = grid->fontMetrics().averageCharWidth();
        for (std::size_t c = 0; c < cols.size(); ++c) {
            grid->SetCell(static_cast<int>(c), 0, cols[c].title);
            // Characters are turned into pixels with the grid's average character width: 40
            // characters at 7 pixels give 286.
            grid->setColumnWidth(static_cast<int>(c), cols[c].width * charWidth + 6);
            // Collects the numbers of the tick columns as text. For modules, whose columns 6, 7
            // and 8 are ticks, this gives "6,7,8,".
            if (cols[c].check) checks += std::to_string(c) + ",";
            if (cols[c].field == "Serial Number")
                grid->setItemDelegateForColumn(static_cast<int>(c), new CellDelegate(true, 10, grid));
            if (cols[c].field == "Label Text") {
                grid->setItemDelegateForColumn(static_cast<int>(c), new CellDelegate(false, 40, grid));
                // The user's labels keep the column as wide as it is made here, typed or stored.
                core::KeepUsersTexts(*grid, static_cast<int>(c));
            }
        }
        // Locks the title row; the device rows are locked as they are filled.
        KeepToTypedColumns(*grid, 0, cols);
        grid->SetCheckBoxColumns(checks);
        // The rules decide what a click on a box does.
        grid->OnIsCheckable = [](int, int, bool& checkable) { checkable = false; };
        grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
        connect(grid, &core::TQorColorStringGrid::cellClick, this,
                [this, p](int row, int col) { GridClick(p, row, col); });
        // Passes on the user's own edits. FillGrid and RefreshRow raise filling_ while they write,
        // otherwise each cell they fill would be treated as typed.
        connect(grid, &QTableWidget::cellChanged, this, [this, p, grid](int row, int col) {
            if (!filling_) CellEdited(p, row, col, grid->Cell(col, row));
        });
        // A key released on the personality cell gives it the list's text again (see DetectorChoices).
        if (DetectorPage(p)) grid->installEventFilter(this);
        grids_[p - 1] = grid;
        v->addWidget(grid);
        pcPages->addTab(page, kPageNames[p]);
    }
    // Connected after the tabs are added, because adding the first tab already changes the current
    // index and ShowPage needs an opened editor for the device pages.
    connect(pcPages, &QTabWidget::currentChanged, this, [this](int index) { ShowPage(index); });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnClose, btnAdd, btnDelete, btnDeleteAll, btnAssignGroups, btnAssignInterlocks})
        buttons->addWidget(b);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddDevices(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteOne(); });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] { DeleteAllOrConvert(); });
    connect(btnAssignGroups, &QPushButton::clicked, this, [this] { AssignGroups(); });
    connect(btnAssignInterlocks, &QPushButton::clicked, this, [this] { AssignInterlocks(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(pcPages, 1);
    layout->addLayout(buttons);
    // Restored last, when the layout is complete; done() saves the placement to the same file.
    core::RestoreFormPlacement(*this, placementFile);
}

TfmLPCCfg::~TfmLPCCfg() = default;

// Builds the first page without values; showEvent and LoadModelTab fill it. The handlers connected
// here write straight to editor_, so the page has no separate step for saving.
void TfmLPCCfg::BuildParameters(QWidget* page) {
    auto* v = new QVBoxLayout(page);
    tsModels = new QTabBar(page);
    tsModels->setObjectName("tsModels");
    // The tabs follow CorvelModelTabs(), so the index of a tab also finds its model name in that
    // list.
    for (const auto& tab : CorvelModelTabs()) tsModels->addTab(Q(tab));
    v->addWidget(tsModels);
    gbModelDefaults = new QGroupBox(page);
    auto* form = new QGridLayout(gbModelDefaults);
    cbSensitivity = new QComboBox(gbModelDefaults);
    cbAltSensitivity = new QComboBox(gbModelDefaults);
    for (QComboBox* cb : {cbSensitivity, cbAltSensitivity})
        for (const char* t : kSensitivityTexts) cb->addItem(t);
    seAlarmVfy = new core::TQorSpinEdit(gbModelDefaults);
    seAltAlarmVfy = new core::TQorSpinEdit(gbModelDefaults);
    for (core::TQorSpinEdit* se : {seAlarmVfy, seAltAlarmVfy}) {
        // The boxes show seconds while the stored value counts steps of 4 seconds: 12 seconds is
        // stored as 3. With typing switched off and an increment of 4, the division by 4 below
        // loses nothing.
        se->SetEditorEnabled(false);
        se->SetIncrement(4);
        se->SetMinValue(0);
    }
    form->addWidget(new QLabel("Sensitivity"), 0, 0);
    form->addWidget(cbSensitivity, 0, 1);
    form->addWidget(new QLabel("Alternate Sensitivity"), 1, 0);
    form->addWidget(cbAltSensitivity, 1, 1);
    form->addWidget(new QLabel("Alarm Verification (Secs)"), 2, 0);
    form->addWidget(seAlarmVfy, 2, 1);
    form->addWidget(new QLabel(" Alternate Alarm Verification (Secs)"), 3, 0);
    form->addWidget(seAltAlarmVfy, 3, 1);
    v->addWidget(gbModelDefaults);
    connect(tsModels, &QTabBar::currentChanged, this, [this](int) { LoadModelTab(); });
    // activated fires for a user's choice and not for setCurrentIndex. The spin boxes below use
    // textChanged, which their own SetValue can raise too, so they rely on the filling_ test in
    // WriteModelValue.
    connect(cbSensitivity, &QComboBox::activated, this,
            [this](int i) { WriteModelValue(ModelDefaultField::Sensitivity, i + 1); });
    connect(cbAltSensitivity, &QComboBox::activated, this,
            [this](int i) { WriteModelValue(ModelDefaultField::AltSensitivity, i + 1); });
    connect(seAlarmVfy, &QLineEdit::textChanged, this,
            [this] { WriteModelValue(ModelDefaultField::AlarmVerification, seAlarmVfy->Value() / 4); });
    connect(seAltAlarmVfy, &QLineEdit::textChanged, this,
            [this] { WriteModelValue(ModelDefaultField::AltAlarmVerification, seAltAlarmVfy->Value() / 4); });

    auto* loops = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        gbLoop[i] = new QGroupBox(i == 0 ? "Loop 1" : "Loop 2", page);
        auto* l = new QVBoxLayout(gbLoop[i]);
        rbClassA[i] = new QRadioButton("Class A", gbLoop[i]);
        rbClassB[i] = new QRadioButton("Class B", gbLoop[i]);
        chkMapping[i] = new QCheckBox("Enable Mapping", gbLoop[i]);
        for (QWidget* w : {static_cast<QWidget*>(rbClassA[i]), static_cast<QWidget*>(rbClassB[i]),
                           static_cast<QWidget*>(chkMapping[i])})
            l->addWidget(w);
        // Loops are numbered from 1 in the editor, and the handlers capture this copy because i
        // changes.
        const int loop = i + 1;
        // Switching classes makes both buttons report a change. Reacting just to the one that
        // turns on gives a single write with the new class.
        connect(rbClassA[i], &QRadioButton::toggled, this, [this, loop](bool on) {
            if (on && !filling_) editor_->SetLoopClass(loop, 'A');
        });
        connect(rbClassB[i], &QRadioButton::toggled, this, [this, loop](bool on) {
            if (on && !filling_) editor_->SetLoopClass(loop, 'B');
        });
        connect(chkMapping[i], &QCheckBox::toggled, this, [this, loop](bool on) {
            if (!filling_) editor_->SetLoopMapping(loop, on);
        });
        loops->addWidget(gbLoop[i]);
    }
    v->addLayout(loops);

    auto* baseBox = new QGroupBox("Base Defaults", page);
    auto* baseLayout = new QHBoxLayout(baseBox);
    for (const char* kind : {"relay", "sounder"}) {
        auto* box = new QGroupBox(std::string(kind) == "relay" ? "Relay" : "Sounder", baseBox);
        auto* l = new QVBoxLayout(box);
        for (const auto& [suffix, caption] :
             {std::pair{"_local_alarm", "Follow Local Alarm"},
              std::pair{"_local_verify", "Follow Alarm Verification"},
              std::pair{"_local_prealarm", "Follow Local Pre-Alarm"},
              std::pair{"_device_override", "Device in Alarm Overides Silence"}}) {
            auto* cb = new QCheckBox(caption, box);
            // The key is kind plus suffix, such as "relay_local_alarm". showEvent and
            // WriteBaseDefaults look the boxes up by the same strings; an unknown key would add a
            // null pointer to the map and be used at once.
            const std::string field = std::string(kind) + suffix;
            cb->setObjectName(Q(field));
            baseDefaultBoxes[field] = cb;
            // A change to one box writes all eight values together.
            connect(cb, &QCheckBox::toggled, this, [this] {
                if (!filling_) WriteBaseDefaults();
            });
            l->addWidget(cb);
        }
        baseLayout->addWidget(box);
    }
    v->addWidget(baseBox);
    auto* cap = new QHBoxLayout;
    lblCapacitance = new QLabel("CC2A Capacitance Discharge", page);
    cbCapacitance = new QComboBox(page);
    cap->addWidget(lblCapacitance);
    cap->addWidget(cbCapacitance);
    // The position in the list is itself the stored value, which is how showEvent selects it
    // again.
    connect(cbCapacitance, &QComboBox::activated, this, [this](int i) { editor_->SetCapacitance(i); });
    v->addLayout(cap);
    v->addStretch();
}

// The first show loads the data; later shows, for example after the window was hidden, leave at
// the opened_ test so nothing is loaded twice.
void TfmLPCCfg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (opened_) return;
    opened_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Comes before any value is read from the editor below.
    editor_->Open();
    // Raised while the controls are set, since the loop and base boxes would otherwise write the
    // loaded values back.
    filling_ = true;
    lblCabinet->setText(Q("Cabinet: " + editor_->CabinetLabel()));
    lblCabinetNumber->setText(QString("Cabinet Number: %1").arg(editor_->Cabinet()));
    lblSlot->setText(QString("Slot: %1").arg(editor_->Slot()));
    lblController->setText(Q(editor_->DovType() + ": " + editor_->DovLabel()));
    // The limit is stored in steps of 4 seconds like the values: a limit of 5 allows 20 seconds.
    // It is in place before LoadModelTab sets the boxes.
    for (core::TQorSpinEdit* se : {seAlarmVfy, seAltAlarmVfy}) se->SetMaxValue(4 * maxVfy_);
    for (int i = 0; i < 2; ++i) {
        // Any class other than 'A' is shown as Class B.
        const bool a = editor_->LoopClass(i + 1) == 'A';
        rbClassA[i]->setChecked(a);
        rbClassB[i]->setChecked(!a);
        chkMapping[i]->setChecked(editor_->LoopMapping(i + 1));
    }
    const BaseDefaults d = editor_->ReadBaseDefaults();
    const std::pair<const char*, bool> values[] = {{"relay_local_alarm", d.relayLocalAlarm},
                                                   {"relay_local_verify", d.relayLocalVerify},
                                                   {"relay_local_prealarm", d.relayLocalPrealarm},
                                                   {"relay_device_override", d.relayDeviceOverride},
                                                   {"sounder_local_alarm", d.sounderLocalAlarm},
                                                   {"sounder_local_verify", d.sounderLocalVerify},
                                                   {"sounder_local_prealarm", d.sounderLocalPrealarm},
                                                   {"sounder_device_override", d.sounderDeviceOverride}};
    for (const auto& [field, on] : values) baseDefaultBoxes[field]->setChecked(on);
    // Offered just when the CC2A model fits this loop card and market. A failed check leaves it
    // false, which hides the label and the list.
    bool cc2a = false;
    try {
        cc2a = core::IsModelCompatibleWith(
            "CRVA-CC2A", core::GetLoopCardHSCompat(editor_->Cabinet(), editor_->Slot()), MarketMask());
    } catch (const std::exception&) {
    }
    if (cc2a) {
        try {
            for (const auto& r :
                 Global("SELECT \"Description\" FROM \"TOLKPROPERTIES.DB\" WHERE \"PROPID\" = 14 AND "
                        "\"PROPTYPE\" = 5"))
                cbCapacitance->addItem(Q(Text(r[0])));
        } catch (const std::exception&) {
        }
        cbCapacitance->setCurrentIndex(editor_->Capacitance());
    }
    lblCapacitance->setVisible(cc2a);
    cbCapacitance->setVisible(cc2a);
    if (!editor_->DualLoop()) {
        gbLoop[1]->hide();
        // The higher tab goes first: removing tab 3 would move tab 4 into its place. Afterwards
        // Grid() answers null for both pages.
        pcPages->removeTab(4);
        pcPages->removeTab(3);
    }
    filling_ = false;
    // Called after filling_ is lowered; it raises the flag again for its own writes.
    LoadModelTab();
    core::ApplyGridTitleColors(*this);
    QApplication::restoreOverrideCursor();
    // The current tab has not changed, so no signal would call this. It sets the buttons for the
    // page the window opens on.
    ShowPage(pcPages->currentIndex());
}

// Shows the defaults of the model whose tab is selected. An index of -1, no tab selected, is
// treated as the first.
void TfmLPCCfg::LoadModelTab() {
    const std::string tab =
        CorvelModelTabs().at(static_cast<std::size_t>(std::max(0, tsModels->currentIndex())));
    gbModelDefaults->setTitle(Q("Default Values for " + tab + " detector"));
    const ModelDefaultValues v = editor_->ModelDefaults(tab);
    const bool was = filling_;
    filling_ = true;
    // The reverse of the handlers in BuildParameters: code 3 selects index 2, and a code of 0
    // gives -1, which leaves the box without a selection.
    cbSensitivity->setCurrentIndex(v.sensitivity - 1);
    cbAltSensitivity->setCurrentIndex(v.altSensitivity - 1);
    seAlarmVfy->SetValue(4 * v.alarmVerification);
    seAltAlarmVfy->SetValue(4 * v.altAlarmVerification);
    // Restores the earlier state instead of clearing it, so a call from inside another fill would
    // not end that one early.
    filling_ = was;
}

// Stores one default for the model of the selected tab. Values set by LoadModelTab arrive here
// through textChanged and are dropped by the filling_ test.
void TfmLPCCfg::WriteModelValue(ModelDefaultField field, int value) {
    if (filling_) return;
    editor_->SetModelDefault(
        CorvelModelTabs().at(static_cast<std::size_t>(std::max(0, tsModels->currentIndex()))), field, value);
}

// Reads all eight boxes anew, so the written record matches the screen whichever box was clicked.
void TfmLPCCfg::WriteBaseDefaults() {
    BaseDefaults d;
    d.relayLocalAlarm = baseDefaultBoxes["relay_local_alarm"]->isChecked();
    d.relayLocalVerify = baseDefaultBoxes["relay_local_verify"]->isChecked();
    d.relayLocalPrealarm = baseDefaultBoxes["relay_local_prealarm"]->isChecked();
    d.relayDeviceOverride = baseDefaultBoxes["relay_device_override"]->isChecked();
    d.sounderLocalAlarm = baseDefaultBoxes["sounder_local_alarm"]->isChecked();
    d.sounderLocalVerify = baseDefaultBoxes["sounder_local_verify"]->isChecked();
    d.sounderLocalPrealarm = baseDefaultBoxes["sounder_local_prealarm"]->isChecked();
    d.sounderDeviceOverride = baseDefaultBoxes["sounder_device_override"]->isChecked();
    editor_->WriteBaseDefaults(d);
}

// Null for the parameter page, and for the pages of loop 2 on a card with one loop. Callers use
// this to tell whether there is a grid to work on.
core::TQorColorStringGrid* TfmLPCCfg::Grid(int page) const {
    if (page < 1 || page > 4) return nullptr;
    if (page > 2 && !editor_->DualLoop()) return nullptr;
    return grids_[page - 1];
}

// -1 when the page lacks the field, as with the personality column on cards that do not keep it.
int TfmLPCCfg::Column(int page, const std::string& field) const {
    const auto& cols = DetectorPage(page) ? detectorColumns_ : moduleColumns_;
    for (std::size_t c = 0; c < cols.size(); ++c)
        if (cols[c].field == field) return static_cast<int>(c);
    return -1;
}

// Turns a grid row into a device address; -1 for the title row, for no current row and for rows
// past the end. The page must be 1 to 4, because at() throws for page 0.
int TfmLPCCfg::AddressAt(int page, int row) const {
    const auto& list = addresses_.at(static_cast<std::size_t>(page - 1));
    return row >= 1 && row <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(row - 1)] : -1;
}

// The reverse of AddressAt. Addresses stay with their device while a refill can move rows, so
// delayed actions look the row up again here.
int TfmLPCCfg::RowOf(int page, int address) const {
    const auto& list = addresses_.at(static_cast<std::size_t>(page - 1));
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == address) return static_cast<int>(i) + 1;
    return -1;
}

// Falls back to the code as digits, both for a table that could not be read and for a code it does
// not contain.
std::string TfmLPCCfg::Lookup(const std::string& table, int code) const {
    const auto t = lookups_.find(table);
    if (t != lookups_.end())
        if (const auto v = t->second.find(code); v != t->second.end()) return v->second;
    return std::to_string(code);
}

void TfmLPCCfg::FillDetectorRow(core::TQorColorStringGrid* grid, int row, const DetectorRow& d) {
    std::string group;
    // A negative group number means no group; the cell then stays empty and no query is made.
    if (d.groupNumber >= 0)
        group = FirstText(Work("SELECT \"Group_name\" FROM \"CorvelGroups.DB\" WHERE \"UniqueIndex\" = ?1",
                               {d.groupNumber}));
    // Flag returns a pointer that can be written through, so it is asked of a copy while d stays
    // const.
    DetectorRow copy = d;
    for (std::size_t c = 0; c < detectorColumns_.size(); ++c) {
        // The text is picked by field name. Names not listed are asked of Flag: a tick field gives
        // "X" or an empty text, and a null pointer leaves the cell empty. Personality 3 takes the
        // duct text in place of the library's.
        const std::string& f = detectorColumns_[c].field;
        std::string text;
        if (f == "Device Address")
            text = std::to_string(d.address);
        else if (f == "Serial Number")
            text = d.serial;
        else if (f == "Label Text")
            text = editor_->Label(d.address);
        else if (f == "DeviceType")
            text = Lookup("TYPE", d.tavIndex);
        else if (f == "Model")
            text = d.model;
        else if (f == "Base Description")
            text = Lookup("BASE", d.base);
        else if (f == "Sensitivity Description")
            text = Lookup("SENS", d.sensitivity);
        else if (f == "Alt Sensitivity Description")
            text = Lookup("SENS2", d.altSensitivity);
        else if (f == "Alm Vfy Description")
            text = Lookup("VFY", d.alarmVerification);
        else if (f == "Alt Alm Vfy Description")
            text = Lookup("VFY", d.altAlarmVerification);
        else if (f == "Pre Alarm Description")
            text = Lookup("PRE", d.preAlarm);
        else if (f == "Alt Pre Alarm Description")
            text = Lookup("PRE", d.altPreAlarm);
        else if (f == "Group_Name")
            text = group;
        else if (f == "Personality Description")
            text = d.personality == 3 ? kDuctPersonalityText : Lookup("PERS", d.personality);
        else if (bool* flag = copy.Flag(f))
            text = Check(*flag);
        grid->SetCell(static_cast<int>(c), row, text);
    }
    KeepToTypedColumns(*grid, row, detectorColumns_);
}

// Works like FillDetectorRow, with one difference for the delay: a module without a delay value
// shows an empty cell, not a 0.
void TfmLPCCfg::FillModuleRow(core::TQorColorStringGrid* grid, int row, const ModuleRow& m) {
    for (std::size_t c = 0; c < moduleColumns_.size(); ++c) {
        const std::string& f = moduleColumns_[c].field;
        std::string text;
        if (f == "Device Address")
            text = std::to_string(m.address);
        else if (f == "Serial Number")
            text = m.serial;
        else if (f == "Label Text")
            text = editor_->Label(m.address);
        else if (f == "Device Type")
            text = Lookup("TYPE", m.tavIndex);
        else if (f == "Model")
            text = m.model;
        else if (f == "Personality Description")
            text = Lookup("PERS", m.personality);
        else if (f == "Alarm Verification")
            text = Check(m.alarmVerification);
        else if (f == "Alt Alarm Verification")
            text = Check(m.altAlarmVerification);
        else if (f == "Standalone Alarm")
            text = Check(m.standaloneAlarm);
        else if (f == "Timer")
            text = TimerText(m);
        else if (f == "DelayDescription")
            text = m.delays ? Lookup("DELAY", *m.delays) : "";
        else if (f == "Max Delta Count")
            text = MaxDeltaCountText(m);
        grid->SetCell(static_cast<int>(c), row, text);
    }
    KeepToTypedColumns(*grid, row, moduleColumns_);
}

// Watches the detector grids for released keys. By then the grid has handled the key press, so the
// current cell is the one it led to. The event is passed on, so the grid still receives it.
bool TfmLPCCfg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease)
        for (int p = 1; p <= 4; ++p)
            if (watched == grids_[p - 1] && DetectorPage(p)) ShowDuctPersonalityText(p);
    return QDialog::eventFilter(watched, event);
}

// Puts the stored list text back after DetectorChoices has shown the close-up text. It acts when
// the current cell is a device's personality cell; other keys and columns cause no reload.
void TfmLPCCfg::ShowDuctPersonalityText(int page) {
    core::TQorColorStringGrid* grid = Grid(page);
    const int col = Column(page, "Personality Description");
    if (!grid || col < 0 || grid->currentColumn() != col || grid->currentRow() < 1) return;
    RefreshRow(page, grid->currentRow());
}

// Rebuilds a page from the database. The address list is read first, in address order, and row i +
// 1 then shows entry i, so the list and the grid must be changed together.
void TfmLPCCfg::FillGrid(int page) {
    core::TQorColorStringGrid* grid = Grid(page);
    if (!grid) return;
    const bool detectors = DetectorPage(page);
    const int loop = LoopOfPage(page);
    auto& list = addresses_[static_cast<std::size_t>(page - 1)];
    list.clear();
    for (const auto& r :
         Work(std::string("SELECT " + loopfield::kDeviceAddress + " FROM \"") +
                  (detectors ? "SENSOR.DB" : "MODULE.DB") + "\" WHERE " + loopfield::kCabinetNumber +
                  " = ?1 AND " + loopfield::kSlotPosition + " = ?2 AND " + loopfield::kLoopNumber +
                  " = ?3 "
                  "AND " +
                  loopfield::kFunctionFlag + " = 'L' ORDER BY " + loopfield::kDeviceAddress,
              {editor_->Cabinet(), editor_->Slot(), loop}))
        list.push_back(Int(r[0]));
    filling_ = true;
    // One row more than there are devices, for the titles; an empty loop keeps just that row.
    grid->setRowCount(static_cast<int>(list.size()) + 1);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int row = static_cast<int>(i) + 1;
        if (detectors)
            FillDetectorRow(grid, row, DetectorRow::Load(editor_->Cabinet(), editor_->Slot(), list[i]));
        else
            FillModuleRow(grid, row, ModuleRow::Load(editor_->Cabinet(), editor_->Slot(), list[i]));
    }
    WidenCorvelColumns(*grid, detectors ? detectorColumns_ : moduleColumns_, 1, grid->rowCount() - 1);
    // Clears the flag outright instead of restoring it, and RefreshRow does the same. Neither may
    // be called in the middle of another fill, as the rest of that fill would count as user edits.
    filling_ = false;
    // An empty grid is disabled, as it has no device to click.
    grid->setEnabled(!list.empty());
}

// Reloads a single device, which is enough when a change touches one row and neither adds, removes
// nor moves devices.
void TfmLPCCfg::RefreshRow(int page, int row) {
    const int address = AddressAt(page, row);
    core::TQorColorStringGrid* grid = Grid(page);
    if (address < 0 || !grid) return;
    filling_ = true;
    if (DetectorPage(page))
        FillDetectorRow(grid, row, DetectorRow::Load(editor_->Cabinet(), editor_->Slot(), address));
    else
        FillModuleRow(grid, row, ModuleRow::Load(editor_->Cabinet(), editor_->Slot(), address));
    WidenCorvelColumns(*grid, DetectorPage(page) ? detectorColumns_ : moduleColumns_, row, row);
    filling_ = false;
}

void TfmLPCCfg::UpdateCounter() {
    // The parameter page has no loop to count, and its counter is hidden.
    if (page_ == 0) return;
    pnlCounter->setText(QString("Device Addresses Used: %1")
                            .arg(editor_->UsedAddresses(LoopOfPage(page_),
                                                        DetectorPage(page_) ? kDetectorKind : kModuleKind)));
}

// Makes a page current and brings its buttons, grid and counter up to date. The handlers for
// adding, deleting and assigning also call it with the same page to redraw after their change.
void TfmLPCCfg::ShowPage(int page) {
    if (page < 0) return;
    // Set before the tab is switched, because the switch calls this method again through
    // currentChanged. That inner call finds the index already equal and does not switch again.
    page_ = page;
    if (pcPages->currentIndex() != page) pcPages->setCurrentIndex(page);
    const bool params = page == 0, detectors = DetectorPage(page);
    btnAdd->setVisible(!params);
    btnDelete->setVisible(!params);
    btnAdd->setText(detectors ? "Add Detectors" : "Add Modules");
    btnDelete->setText(detectors ? "Delete Detector" : "Delete Module");
    // One button with two uses: DeleteAllOrConvert also decides by page_, so caption and action
    // stay together.
    btnDeleteAll->setText(params ? "Convert" : detectors ? "Delete All Detectors" : "Delete All Modules");
    pnlCounter->setVisible(!params);
    btnAssignGroups->setVisible(detectors);
    btnAssignInterlocks->setVisible(!params && !detectors && market12or13_);
    if (params) return;
    // Tells the editor which loop's groups to work with before its devices are shown and edited;
    // GridClick does the same before it asks for the group ids.
    editor_->SetGroupLoop(LoopOfPage(page));
    // Assigning groups needs at least one device counted by BaseDeviceCount on this loop.
    btnAssignGroups->setEnabled(editor_->BaseDeviceCount(LoopOfPage(page)) > 0);
    FillGrid(page);
    UpdateCounter();
}

void TfmLPCCfg::PopUp(const std::vector<std::pair<std::string, std::function<void()>>>& items) {
    // The menu stays alive after this method returns, because popup does not wait. The previous
    // one is deleted first, so one menu exists at a time.
    delete choiceMenu;
    choiceMenu = new QMenu(this);
    choiceMenu->setObjectName("choiceMenu");
    // The list opens on the cell's own choice, so that Enter keeps it and the arrows move from it.
    QString current;
    if (core::TQorColorStringGrid* grid = Grid(page_))
        if (const QTableWidgetItem* item = grid->currentItem()) current = item->text();
    QAction* own = nullptr;
    for (const auto& [text, act] : items) {
        QAction* a = choiceMenu->addAction(Q(text));
        connect(a, &QAction::triggered, this, [act] { act(); });
        // The first entry whose text equals the cell's is taken; an empty cell matches nothing and
        // the list opens without a selected entry.
        if (!own && !current.isEmpty() && a->text() == current) own = a;
    }
    if (own) choiceMenu->setActiveAction(own);
    // Qt places the menu so that the given entry lies at the mouse pointer; with a null entry the
    // menu itself opens there.
    choiceMenu->popup(QCursor::pos(), own);
}

// Decides what a click does: flip a tick, open a list, or nothing for a title or read-only cell.
// The device is loaded anew, so the decision rests on stored values and not on the texts in the
// grid.
void TfmLPCCfg::GridClick(int page, int row, int col) {
    const int address = AddressAt(page, row);
    if (address < 0) return;
    // The cell clicked is the one its list speaks of.
    if (core::TQorColorStringGrid* grid = Grid(page);
        grid && (grid->currentRow() != row || grid->currentColumn() != col))
        grid->setCurrentCell(row, col);
    const auto& cols = DetectorPage(page) ? detectorColumns_ : moduleColumns_;
    if (col < 0 || col >= static_cast<int>(cols.size())) return;
    const std::string& field = cols[static_cast<std::size_t>(col)].field;
    if (DetectorPage(page)) {
        DetectorRow d = DetectorRow::Load(editor_->Cabinet(), editor_->Slot(), address);
        editor_->SetGroupLoop(LoopOfPage(page));
        const CellAccess a =
            CheckDetectorCell(d, field, editor_->NoneGroupId(), editor_->IndividualGroupId());
        // A tick changed by CheckDetectorCell is so far only in d, and is stored here. The duct
        // detector tick goes through its rule, which receives the new value; the others are saved
        // as they are.
        if (a.toggled) {
            if (field == "Supervisory_duct_detector")
                detectorRules_->ChangeDuctDetector(d, d.ductDetector);
            else
                d.Save();
            RefreshRow(page, row);
        } else if (!a.readOnly) {
            DetectorChoices(page, address, field);
        }
    } else {
        ModuleRow m = ModuleRow::Load(editor_->Cabinet(), editor_->Slot(), address);
        const ModuleCellAccess a = moduleRules_->CheckCell(m, field, true);
        if (a.beep) ui::Prompt().Beep();
        // Unlike the detector branch, nothing is saved here: a module's toggle is left to
        // CheckCell, and the row is just read again.
        if (a.toggled)
            RefreshRow(page, row);
        else if (!a.readOnly)
            ModuleChoices(page, address, field);
    }
}

// Builds the list for one detector cell as pairs of caption and action. The record d loaded here
// decides what is offered; the action loads its own when an entry is chosen.
void TfmLPCCfg::DetectorChoices(int page, int address, const std::string& field) {
    const int cab = editor_->Cabinet(), slot = editor_->Slot();
    std::vector<std::pair<std::string, std::function<void()>>> items;
    DetectorRow d = DetectorRow::Load(cab, slot, address);
    // Refills the page and not just one row, then updates the counter and the group button, since
    // a new model or base can change what BaseDeviceCount returns.
    auto refresh = [this, page] {
        FillGrid(page);
        UpdateCounter();
        btnAssignGroups->setEnabled(editor_->BaseDeviceCount(LoopOfPage(page)) > 0);
    };
    // Wraps a change so that it loads the device, applies the change and refreshes. Everything is
    // captured by value, because the action runs after this method has returned. Loading at that
    // moment keeps the menu from writing back a record read before it opened.
    auto apply = [this, cab, slot, address, refresh](std::function<void(DetectorRow&)> change) {
        return [this, cab, slot, address, refresh, change] {
            DetectorRow row = DetectorRow::Load(cab, slot, address);
            change(row);
            refresh();
        };
    };
    if (field == "Model") {
        for (const auto& r :
             Global("SELECT \"Model\", \"Market Key\", \"Velsor\" FROM \"SENSTYPE.DB\" ORDER BY \"Model\"")) {
            const std::string v = Text(r[2]), model = Text(r[0]);
            // A model needs at least one market bit in common with the project: key 6 with mask 4
            // gives 4 and is offered, key 2 with mask 4 gives 0 and is skipped.
            if (v == "X" || v == "TRUE" || (Int(r[1]) & MarketMask()) == 0) continue;
            // The last argument tells the rule whether the model really differs from the stored
            // one, compared with the record loaded on choosing.
            items.push_back({model, apply([this, model](DetectorRow& row) {
                                 detectorRules_->ChangeModel(row, model, model != row.model);
                             })});
        }
    } else if (field == "Base Description") {
        // The isolator's base is fixed with its model.
        if (d.model == "CRVA-IM") return;
        // An empty result means no restriction, so every base in the library is offered. The
        // sensitivities below follow the same convention.
        const auto allowed = DetectorBaseChoices(d.model);
        for (const auto& [code, text] : lookups_["BASE"])
            if (allowed.empty() || std::find(allowed.begin(), allowed.end(), code) != allowed.end())
                items.push_back({text, apply([this, c = code](DetectorRow& row) {
                                     detectorRules_->ChangeBase(row, c);
                                 })});
    } else if (field == "Sensitivity Description" || field == "Alt Sensitivity Description") {
        const auto allowed = DetectorSensitivityChoices(d.model);
        // One branch serves both sensitivities: alt selects the wording offered and the member
        // that is written.
        const bool alt = field != "Sensitivity Description";
        for (const auto& [code, text] : lookups_[alt ? "SENS2" : "SENS"])
            if (allowed.empty() || std::find(allowed.begin(), allowed.end(), code) != allowed.end())
                items.push_back({text, apply([alt, c = code](DetectorRow& row) {
                                     (alt ? row.altSensitivity : row.sensitivity) = c;
                                     // Saved directly, as a sensitivity passes through no rule;
                                     // bases and verification times go through detectorRules_.
                                     row.Save();
                                 })});
    } else if (field == "Alm Vfy Description" || field == "Alt Alm Vfy Description" ||
               field == "Pre Alarm Description" || field == "Alt Pre Alarm Description") {
        const bool vfy = field.find("Vfy") != std::string::npos;
        // The grid's field names the description, while the rule wants the name of the value
        // behind it.
        const std::string target = field == "Alm Vfy Description"       ? "Alarm Verification"
                                   : field == "Alt Alm Vfy Description" ? "Alt Alarm Verification"
                                   : field == "Pre Alarm Description"   ? "Pre Alarm"
                                                                        : "Alt Pre Alarm";
        for (const auto& [code, text] : lookups_[vfy ? "VFY" : "PRE"]) {
            // Codes are compared with the limit in the same 4-second steps as the defaults: with a
            // limit of 5, code 6 is not offered.
            if (vfy && code > maxVfy_) continue;
            if (!vfy && !DetectorPreAlarmOffered(d.model, code)) continue;
            items.push_back({text, apply([this, target, c = code](DetectorRow& row) {
                                 detectorRules_->ChangeVerificationOrPreAlarm(row, target, c);
                             })});
        }
    } else if (field == "Group_Name") {
        // Lists just the groups of the device's own loop. The entry keeps the group's unique
        // index, so the choice does not depend on its name.
        for (const auto& r : Work("SELECT \"UniqueIndex\", \"Group_name\" FROM \"CorvelGroups.DB\" WHERE "
                                  "\"Cabinet Number\" = ?1 "
                                  "AND \"Slot Position\" = ?2 AND \"Loop\" = ?3 ORDER BY \"Group_Index_no\"",
                                  {cab, slot, d.loop}))
            items.push_back({Text(r[1]), apply([this, u = Int(r[0])](DetectorRow& row) {
                                 detectorRules_->ChangeGroup(row, u);
                             })});
    } else if (field == "Personality Description") {
        for (int code : DetectorPersonalityChoices(d.model)) {
            // Stores the code and refills the page before anything else, since apply ends with a
            // refresh.
            auto store = apply([code](DetectorRow& row) {
                row.personality = code;
                row.Save();
            });
            items.push_back({code == 3 ? kDuctPersonalityText : Lookup("PERS", code),
                             [this, page, address, code, store, field] {
                                 store();
                                 if (code != 3) return;
                                 // Looked up after the refill, by address, because the rows have
                                 // just been rebuilt. The close-up text has to be written after
                                 // that refill, which would replace it; it is a display text and
                                 // is not stored, hence filling_ around it.
                                 const int row = RowOf(page, address), col = Column(page, field);
                                 if (row < 1 || col < 0) return;
                                 filling_ = true;
                                 Grid(page)->SetCell(col, row, kDuctPersonalityCloseUpText);
                                 filling_ = false;
                             }});
        }
    }
    // With nothing to choose, no empty menu is shown.
    if (!items.empty()) PopUp(items);
}

// The counterpart of DetectorChoices for modules. Type, model and personality are changed through
// moduleRules_; timer, delay and delta count are single values saved directly.
void TfmLPCCfg::ModuleChoices(int page, int address, const std::string& field) {
    const int cab = editor_->Cabinet(), slot = editor_->Slot();
    ModuleRow m = ModuleRow::Load(cab, slot, address);
    std::vector<std::pair<std::string, std::function<void()>>> items;
    // Loads the module when the entry is chosen, changes it and refills the page; it has no group
    // button to update, as that is shown on detector pages.
    auto apply = [this, cab, slot, address, page](std::function<void(ModuleRow&)> change) {
        return [this, cab, slot, address, page, change] {
            ModuleRow row = ModuleRow::Load(cab, slot, address);
            change(row);
            FillGrid(page);
            UpdateCounter();
        };
    };
    if (field == "Device Type") {
        for (int tav : moduleRules_->DeviceTypeChoices(m)) {
            // The list works with type codes, but the caption and the rule both use the name.
            const std::string name = moduleRules_->DeviceTypeName(tav);
            items.push_back(
                {name, apply([this, name](ModuleRow& row) { moduleRules_->ChangeDeviceType(row, name); })});
        }
    } else if (field == "Model") {
        for (const auto& model : moduleRules_->ModelChoices(m))
            items.push_back(
                {model, apply([this, model](ModuleRow& row) { moduleRules_->ChangeModel(row, model); })});
    } else if (field == "Personality Description") {
        // The code is put before the description, as in "(5) text", so entries with equal
        // descriptions can be told apart.
        for (int code : moduleRules_->PersonalityChoices(m))
            items.push_back(
                {"(" + std::to_string(code) + ") " + Lookup("PERS", code),
                 apply([this, code](ModuleRow& row) { moduleRules_->ChangePersonality(row, code); })});
    } else if (field == "Timer") {
        // Asked here for the allowed range. Both ends are offered: 5 to 20 in steps of 5 gives 5,
        // 10, 15 and 20. The step must be above 0 for the loop to end.
        const ModuleCellAccess a = moduleRules_->CheckCell(m, field, false);
        for (int t = a.timerMin; t <= a.timerMax; t += a.timerStep)
            items.push_back({std::to_string(t), apply([t](ModuleRow& row) {
                                 row.timer = t;
                                 row.Save();
                             })});
    } else if (field == "DelayDescription") {
        for (const auto& [code, text] : lookups_["DELAY"])
            items.push_back({text, apply([c = code](ModuleRow& row) {
                                 row.delays = c;
                                 row.Save();
                             })});
    } else if (field == "Max Delta Count") {
        for (int n = 0; n <= 9; ++n)
            items.push_back({std::to_string(n), apply([n](ModuleRow& row) {
                                 row.maxDeltaCount = n;
                                 row.Save();
                             })});
    }
    if (!items.empty()) PopUp(items);
}

// Takes up what was typed into a label or serial cell. Row and column are turned into address and
// field first, because storing a serial number can be followed by a refill that moves rows.
void TfmLPCCfg::CellEdited(int page, int row, int col, const std::string& text) {
    const int address = AddressAt(page, row);
    if (address < 0) return;
    const auto& cols = DetectorPage(page) ? detectorColumns_ : moduleColumns_;
    const std::string& field = cols.at(static_cast<std::size_t>(col)).field;
    if (field == "Label Text") {
        // A refused text stores nothing. The row is redrawn in both cases, so the cell ends up
        // with the label that is stored, not the one typed.
        if (const auto label = core::AcceptTypedText(Q(CorvelGridText(text)), core::kMaxLabelLength))
            editor_->SetLabel(address, *label);
        RefreshRow(page, row);
        return;
    }
    if (field != "Serial Number") return;
    const SerialResult r =
        editor_->EnterSerial(DetectorPage(page) ? "SENSOR.DB" : "MODULE.DB", address, text);
    // Runs for every outcome: after a refusal it puts the stored number back in the cell.
    FillGrid(page);
    // The number led to another address, so the cursor moves to that device's row in the same
    // column. RowOf gives -1 when the device is not on this page, and the cursor then stays.
    if (r.outcome == SerialOutcome::Located && r.locatedAddress > 0) {
        const int target = RowOf(page, r.locatedAddress);
        if (target > 0) Grid(page)->setCurrentCell(target, col);
    }
    if (r.outcome == SerialOutcome::Rejected) {
        // The grid shows what is stored; the refused number waits in the cell's editor to be mended
        // rather than typed again. The editor that took it closes once this returns.
        QMetaObject::invokeMethod(
            this, [this, page, address, col, typed = Q(text)] { RetypeSerial(page, address, col, typed); },
            Qt::QueuedConnection);
    }
}

// Runs later from the event queue, so the state may have changed: the row is found again by
// address, and nothing happens if the device is gone or another page is shown.
void TfmLPCCfg::RetypeSerial(int page, int address, int col, const QString& typed) {
    core::TQorColorStringGrid* grid = Grid(page);
    const int row = RowOf(page, address);
    if (!grid || row < 1 || page != page_) return;
    grid->setCurrentCell(row, col);
    grid->setFocus(Qt::OtherFocusReason);
    QTableWidgetItem* item = grid->item(row, col);
    if (!item) return;
    // Opens a new editor through CellDelegate::createEditor, which records it as LastEditor. The
    // typed text has to be set after this call, since the view first fills the editor with the
    // stored number.
    grid->editItem(item);
    if (auto* delegate = dynamic_cast<CellDelegate*>(grid->itemDelegateForColumn(col)))
        if (QLineEdit* edit = delegate->LastEditor()) {
            edit->setText(typed);
            edit->setFocus(Qt::OtherFocusReason);
        }
}

void TfmLPCCfg::AddDevices() {
    const int loop = LoopOfPage(page_);
    const bool detectors = DetectorPage(page_);
    TAddDevicesForm dialog(*editor_, loop, detectors ? kDetectorKind : kModuleKind, personalityKept_,
                           market12or13_, this);
    ui::Prompt().RunModal(dialog);
    // The page is redrawn whether or not the dialog was accepted, so its result is not looked at.
    ShowPage(page_);
}

// Works on the grid's current row. The Grid test comes first because AddressAt throws for page 0;
// without a current device row the address is -1 and nothing is deleted.
void TfmLPCCfg::DeleteOne() {
    core::TQorColorStringGrid* grid = Grid(page_);
    if (!grid) return;
    const int address = AddressAt(page_, grid->currentRow());
    if (address < 0) return;
    if (DetectorPage(page_))
        editor_->DeleteDetector(address);
    else
        editor_->DeleteModule(address);
    // Redraws the whole page, because the rows below move up and the counter and the group button
    // may change.
    ShowPage(page_);
}

// On the parameter page the button converts the card; on a device page it deletes all devices of
// that kind on the loop.
void TfmLPCCfg::DeleteAllOrConvert() {
    if (page_ == 0) {
        editor_->Convert();
        return;
    }
    const int loop = LoopOfPage(page_);
    const bool done =
        DetectorPage(page_) ? editor_->DeleteAllDetectors(loop) : editor_->DeleteAllModules(loop);
    // When the editor reports false the page is left as it is, selection included.
    if (done) ShowPage(page_);
}

// Needs a detector page, where its button is shown, because the grid is used without a null test.
// The current device is handed over as a starting point, or -1 if there is none.
void TfmLPCCfg::AssignGroups() {
    TfmAssignGroup dialog(this);
    dialog.SetLoop(editor_->Cabinet(), editor_->Slot(), LoopOfPage(page_),
                   AddressAt(page_, Grid(page_)->currentRow()));
    ui::Prompt().RunModal(dialog);
    // The dialog may have changed the groups, so the editor's ids are read again before ShowPage
    // and later clicks use them.
    editor_->LoadLoopGroupIds();
    ShowPage(page_);
}

void TfmLPCCfg::AssignInterlocks() {
    // The wait cursor covers the dialog's construction, which reads and lists the interlocks. It
    // is taken off before the dialog runs, or the user would work under it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TfmAssignInterlocks dialog(editor_->Cabinet(), editor_->Slot(), LoopOfPage(page_), this);
    QApplication::restoreOverrideCursor();
    ui::Prompt().RunModal(dialog);
    ShowPage(page_);
}

// Closing by the button, Escape or the window frame ends here, as QDialog routes them through
// done, so the placement is saved for each.
void TfmLPCCfg::done(int result) {
    core::SaveFormPlacement(*this, placementFile);
    QDialog::done(result);
}

}  // namespace qor::loopdevices

// The group pages of the object window.
#include "objects/forms/GroupPagesForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/HelpContext.h"
#include "core/ModuleTypes.h"
#include "core/ObjectRows.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/controls/MessageDlg.h"
#include "core/forms/FieldBoxes.h"
#include "core/forms/TypedTextGuard.h"
#include "core/market/MarketDefinition.h"
#include "objects/GroupPages.h"
#include "objects/ObjectGrid.h"
#include "objects/ObjectTables.h"
#include "objects/forms/GroupDesignersForm.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/ObjectCfgForm.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/log/Log.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using detail::Q;

// Builds a tab page for each kind of group in the object window and keeps it in step with the
// group tables. The kind's code decides which settings, member columns and buttons a page has.
// Edits are written as they are made, and Refresh reads the kind's row and the members back into
// the controls. While filling_ is set, guarded handlers ignore changes made by code; setUp_ holds
// back the group list until Setup has run. AddGroupPages adds the pages and runs Setup whenever
// one comes to the front, provided the group being left has a label.
std::string Ref(std::string_view table) { return "\"" + std::string(table) + "\""; }

// The market definition of the pages, read when a page first needs it, and again for another project or
// another market: one read for an earlier project would look devices up in that project's tables.
core::TMarketPlaceDefinition& PagesMarket() {
    static std::unique_ptr<core::TMarketPlaceDefinition> market;
    static std::string readFor;
    // The key joins both database paths and, with a project loaded, its marketplace number. The
    // line breaks keep the parts apart, and a change in any part causes a new read.
    std::string project = core::GetAliasPath("TAV_WORK") + "\n" + core::GetAliasPath("TAV_GLOBAL");
    if (core::ProjectDataExists())
        project += "\n" + std::to_string(core::ProjectData().Marketplace().MarketplaceID);
    if (!market || project != readFor) {
        // Stored before the load, so a failed load is not tried again at each call. The default
        // definition then stays in use until the key changes.
        readFor = std::move(project);
        // This destroys the earlier definition, so a reference from a previous call must not be
        // kept across a change of project or market.
        market = core::TMarketPlaceDefinition::CreateDefault();
        try {
            market->LoadForProject();
        } catch (const std::exception& e) {
            log::Warning(std::string("Group pages: no market definition: ") + e.what());
        }
    }
    return *market;
}

// Qt stacks override cursors, so each one set must be popped once. The destructor does that on
// early returns and exceptions too.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The member grid's columns after "Label Text".
std::vector<const char*> MemberColumns(int code) {
    // The position of a title is part of its meaning. FillMembers and ClickMemberCell turn the
    // column number into a queue bit or a partition class, so a title cannot be moved here alone.
    switch (code) {
        case kAndCode:
            return {"Label Text", "Q1", "Q2", "Q3", "Q4", "NA"};
        case kTextCode:
        case kMatrixCode:
            return {"Label Text", "Q1", "Q2", "Q3", "Q4"};
        case kPartitionCode:
            return {"Label Text", "Standard", "Warning", "Error"};
        default:
            return {"Label Text"};
    }
}

// Indexed by grid column: column 3 gives kQueue3 and column 5, "NA", gives kQueueNotActive. The 0
// belongs to the label column and matches no queue.
constexpr std::uint8_t kColumnBits[] = {0, kQueue1, kQueue2, kQueue3, kQueue4, kQueueNotActive};

// The digit after the "E" is read back by code: the stored event is that digit less one. New
// entries must keep the digit as their second character.
const char* const kEventItems[] = {"E1 - Alarm", "E2 - Trouble", "E3 - Supervisory", "E4 - Monitor"};

}  // namespace

// The order is that of the captions in AddGroupPages, which pairs the two by index.
const std::vector<int>& GroupPageKinds() {
    static const std::vector<int> kinds = {kAndCode,    kCheckInCode,   kGuardPatrolCode, kTextCode,
                                           kMatrixCode, kPartitionCode, kServiceCode,     kZoneCode};
    return kinds;
}

// The numbers 69 and 72 are left out here because they belong to the two designers; the View
// methods set them while a designer is open. The zone page takes the default.
int GroupPageHelpContext(int kindCode) {
    switch (kindCode) {
        case kAndCode:
            return 66;
        case kCheckInCode:
            return 67;
        case kGuardPatrolCode:
            return 68;
        case kTextCode:
            return 70;
        case kMatrixCode:
            return 71;
        case kPartitionCode:
            return 73;
        case kServiceCode:
            return 74;
        default:
            return 75;
    }
}

// market may be null, in which case the page asks PagesMarket each time it needs a definition.
// owner is kept as a reference and must outlive the page.
TGroupPage::TGroupPage(const GroupKind& kind, TfmObjectCfg& owner, core::TMarketPlaceDefinition* market,
                       QWidget* parent)
    : QWidget(parent), kind_(kind), owner_(owner), market_(market) {
    BuildControls();
}

TGroupPage::~TGroupPage() = default;

void TGroupPage::BuildControls() {
    auto* outer = new QHBoxLayout(this);
    lbGroups = new QListWidget(this);
    outer->addWidget(lbGroups, 1);
    auto* right = new QVBoxLayout;
    outer->addLayout(right, 3);
    lblGroupLabel = new QLabel(this);
    edGroupLabel = new QLineEdit(this);
    core::HoldToField(*edGroupLabel, "TAV_WORK", "OBJECT.DB", ofield::kLabelText);
    right->addWidget(lblGroupLabel);
    right->addWidget(edGroupLabel);
    right->addWidget(new QLabel("Description:", this));
    mmDescription = new QPlainTextEdit(this);
    mmDescription->setMaximumHeight(60);
    // Each change is stored as it is made: the box takes none past what the field holds.
    core::HoldToField(*mmDescription, "TAV_WORK", kind_.kindTable, "Description", "The group's description");
    right->addWidget(mmDescription);
    auto* settings = new QGroupBox(this);
    BuildSettings(settings);
    right->addWidget(settings);
    const auto columns = MemberColumns(kind_.code);
    grdMembers = new QTableWidget(0, static_cast<int>(columns.size()), this);
    QStringList titles;
    for (const char* c : columns) titles << c;
    grdMembers->setHorizontalHeaderLabels(titles);
    grdMembers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMembers->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdMembers->setSelectionMode(QAbstractItemView::SingleSelection);
    grdMembers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    right->addWidget(grdMembers, 1);

    const bool partition = kind_.code == kPartitionCode;
    auto* buttons = new QGridLayout;
    btnNewGroup = new QPushButton(partition ? "New Partition" : "New Group", this);
    btnDeleteGroup = new QPushButton(partition ? "Delete Partition" : "Delete Group", this);
    btnAddDevices = new QPushButton("Add Devices", this);
    btnRemoveDevice = new QPushButton("Remove Device", this);
    btnClearDevices = new QPushButton("Clear Devices", this);
    btnPickDevices = new QPushButton(partition ? "Pick Standard" : "Pick Devices", this);
    btnEditMessage = new QPushButton("Edit Message", this);
    chkAdditive = new QCheckBox("Additive", this);
    int at = 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnNewGroup, btnDeleteGroup, btnAddDevices, btnRemoveDevice,
                                         btnClearDevices, btnEditMessage, btnPickDevices, chkAdditive}) {
        // Four widgets to a row: the sixth, Edit Message, has index 5 and lands in row 1, column
        // 1.
        buttons->addWidget(w, at / 4, at % 4);
        ++at;
    }
    right->addLayout(buttons);

    connect(lbGroups, &QListWidget::currentRowChanged, this, [this](int row) {
        // Before Setup has finished, a row change comes from filling the list and not from the
        // user.
        if (!filling_ && setUp_) ChooseGroup(row);
    });
    // textEdited fires for typing but not for setText, so writing the converted text back does not
    // start the handler again. setText moves the cursor to the end, so its position is put back.
    connect(edGroupLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
        const std::string converted = TypedLabelText(text.toStdString());
        if (Q(converted) != text) {
            const int cursor = edGroupLabel->cursorPosition();
            edGroupLabel->setText(Q(converted));
            edGroupLabel->setCursorPosition(cursor);
        }
    });
    // The label is stored when editing ends, by Enter or loss of focus, while the description is
    // stored at each change.
    connect(edGroupLabel, &QLineEdit::editingFinished, this, [this] { SetLabel(edGroupLabel->text()); });
    connect(mmDescription, &QPlainTextEdit::textChanged, this, [this] {
        if (!filling_) SetDescription(mmDescription->toPlainText());
    });
    connect(grdMembers, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!filling_) ChooseMember(row);
    });
    connect(grdMembers, &QTableWidget::cellClicked, this,
            [this](int row, int column) { ClickMemberCell(row, column); });
    connect(btnNewGroup, &QPushButton::clicked, this, [this] { NewGroupClick(); });
    connect(btnDeleteGroup, &QPushButton::clicked, this, [this] { DeleteGroupClick(); });
    connect(btnAddDevices, &QPushButton::clicked, this, [this] { AddDevicesClick(); });
    connect(btnRemoveDevice, &QPushButton::clicked, this, [this] { RemoveDeviceClick(); });
    connect(btnClearDevices, &QPushButton::clicked, this, [this] { ClearDevicesClick(); });
    connect(btnPickDevices, &QPushButton::clicked, this, [this] { PickDevicesClick(); });
    connect(btnEditMessage, &QPushButton::clicked, this, [this] {
        if (group_ == 0) return;
        try {
            EditObjectMessage({0, 0, group_, "G", kind_.code}, {}, &owner_, this);
        } catch (const std::exception& e) {
            ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        }
        // Reached after a failed edit as well, since the exception has been handled above.
        Refresh();
    });

    if (kind_.code == kAndCode || kind_.code == kTextCode || kind_.code == kMatrixCode) {
        grdMembers->setContextMenuPolicy(Qt::ActionsContextMenu);
        // Actions appear in the context menu in the order they are added. Queue 0 goes with
        // Defaults, 1 to 4 are the queues, and 5 is the active low mark.
        auto add = [this](const QString& text, TGroupMembers::QueueOp op, int queue, bool enabled = true) {
            auto* action = new QAction(text, grdMembers);
            action->setEnabled(enabled);
            connect(action, &QAction::triggered, this, [this, op, queue] { QueueMenu(op, queue); });
            grdMembers->addAction(action);
        };
        add("Set &Defaults", TGroupMembers::QueueOp::Defaults, 0);
        for (int q = 1; q <= 4; ++q) add(QString("Q%1 Check All").arg(q), TGroupMembers::QueueOp::Check, q);
        // Present on all three kinds of page but enabled only for And groups, the one kind with an
        // "NA" column.
        add("Active Low Check All", TGroupMembers::QueueOp::Check, 5, kind_.code == kAndCode);
        for (int q = 1; q <= 4; ++q)
            add(QString("Q%1 Uncheck All").arg(q), TGroupMembers::QueueOp::Uncheck, q);
        add("Active Low Uncheck All", TGroupMembers::QueueOp::Uncheck, 5, kind_.code == kAndCode);
    }
}

void TGroupPage::BuildSettings(QWidget* box) {
    auto* grid = new QGridLayout(box);
    int row = 0;
    // A null field means that the caller connects its own handler, because the number shown is not
    // what gets stored. The field pointer is captured by the handler and used later, so it must be
    // a string literal or live as long.
    auto spin = [&](const char* caption, int low, int high, const char* field) {
        auto* s = new QSpinBox(box);
        // Set before the handler is connected: a range of 3 to 10 moves a new box from 0 to 3, and
        // that change must not reach the handler.
        s->setRange(low, high);
        grid->addWidget(new QLabel(caption, box), row, 0);
        grid->addWidget(s, row++, 1);
        if (field)
            connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, field](int v) {
                if (!filling_) SetKindValue(field, v);
            });
        return s;
    };
    auto events = [&] {
        cbActivationEvent = new QComboBox(box);
        for (const char* e : kEventItems) cbActivationEvent->addItem(e);
        grid->addWidget(new QLabel("Activation  Event:", box), row, 0);
        grid->addWidget(cbActivationEvent, row++, 1);
        connect(cbActivationEvent, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
            if (filling_) return;
            const QString item = cbActivationEvent->currentText();
            // "E3 - Supervisory" has the digit 3 and is stored as 2. Refresh makes the reverse
            // step when it selects the item.
            if (item.size() > 1) SetKindValue("Activation Event", item.at(1).toLatin1() - '1');
        });
    };
    switch (kind_.code) {
        case kAndCode:
            seActivationNumber = spin("Activation  Number:", 1, 255, "Activation Number");
            events();
            break;
        case kCheckInCode:
            seDuration = spin("Duration (Minutes):", 1, 500, nullptr);
            connect(seDuration, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
                // Shown in minutes and stored times 60: an entry of 15 is written as 900.
                if (!filling_) SetKindValue("Duration", v * 60);
            });
            break;
        case kGuardPatrolCode:
            lblRoutes = new QLabel("0", box);
            grid->addWidget(new QLabel("Number of Routes:", box), row, 0);
            grid->addWidget(lblRoutes, row++, 1);
            // Starts with route 1 only; Refresh widens the range to the number of routes. A change
            // of route stores nothing and only shows other members.
            seRoute = spin("Route:", 1, 1, nullptr);
            connect(seRoute, qOverload<int>(&QSpinBox::valueChanged), this, [this] {
                if (!filling_) Refresh();
            });
            btnNewRoute = new QPushButton("New Route", box);
            btnViewGuardPatrol = new QPushButton("View Guard Patrol", box);
            grid->addWidget(btnNewRoute, row, 0);
            grid->addWidget(btnViewGuardPatrol, row++, 1);
            connect(btnNewRoute, &QPushButton::clicked, this, [this] { NewRouteClick(); });
            connect(btnViewGuardPatrol, &QPushButton::clicked, this, [this] { ViewGuardPatrolClick(); });
            lblStation = new QLabel("Unassigned", box);
            lblMinTime = new QLabel("Unassigned", box);
            lblMaxTime = new QLabel("Unassigned", box);
            for (auto [caption, label] :
                 {std::pair{"Station:", lblStation}, std::pair{"Min Time:", lblMinTime},
                  std::pair{"Max Time:", lblMaxTime}}) {
                grid->addWidget(new QLabel(caption, box), row, 0);
                grid->addWidget(label, row++, 1);
            }
            break;
        case kMatrixCode:
            seActivationNumber = spin("Activation Number:", 3, 10, "Activation Number");
            seRadius = spin("Radius:", 1, 10, "Radius");
            events();
            lblX = new QLabel("Unassigned", box);
            lblY = new QLabel("Unassigned", box);
            grid->addWidget(new QLabel("X:", box), row, 0);
            grid->addWidget(lblX, row++, 1);
            grid->addWidget(new QLabel("Y:", box), row, 0);
            grid->addWidget(lblY, row++, 1);
            btnViewMatrix = new QPushButton("View Matrix", box);
            grid->addWidget(btnViewMatrix, row++, 1);
            connect(btnViewMatrix, &QPushButton::clicked, this, [this] { ViewMatrixClick(); });
            break;
        case kPartitionCode: {
            seMaxBypassed = spin("Max Bypassed:", 0, 99, "Max Bypassed");
            seEntryDelay = spin("Entry Delay Timer", 0, 60, "Entry Delay Timer");
            seExitMinutes = spin("Exit Delay Timer", 0, 3, nullptr);
            seExitSeconds = new QSpinBox(box);
            // One step beyond the real seconds at both ends, so that the arrows can reach -1 and
            // 60 and start a carry.
            seExitSeconds->setRange(-1, 60);
            // spin() has already moved on to the next row, so row - 1 puts the seconds beside the
            // minutes.
            grid->addWidget(seExitSeconds, row - 1, 2);
            auto exitChanged = [this] {
                if (filling_) return;
                // Seconds carry into the minutes.
                int minutes = seExitMinutes->value(), seconds = seExitSeconds->value();
                // From 1:59 one step up gives 60 and becomes 2:00; from 1:00 one step down gives
                // -1 and becomes 0:59. At the ends there is nothing to carry into: 3:60 is cut to
                // 3:59, and 0:-1 to 0:00.
                if (seconds >= 60 && minutes < 3) minutes += 1, seconds = 0;
                if (seconds < 0 && minutes > 0) minutes -= 1, seconds = 59;
                seconds = std::clamp(seconds, 0, 59);
                // Writing the carried values back would call this handler again for each box.
                // Under the flag the time is stored just once, below: 2:30 as 150.
                filling_ = true;
                seExitMinutes->setValue(minutes);
                seExitSeconds->setValue(seconds);
                filling_ = false;
                SetKindValue("Exit Delay Timer", minutes * 60 + seconds);
            };
            connect(seExitMinutes, qOverload<int>(&QSpinBox::valueChanged), this, exitChanged);
            connect(seExitSeconds, qOverload<int>(&QSpinBox::valueChanged), this, exitChanged);
            break;
        }
        case kZoneCode:
            chkTroubleEnabled = new QCheckBox("Enable Trouble Zone", box);
            grid->addWidget(chkTroubleEnabled, row++, 0, 1, 2);
            connect(chkTroubleEnabled, &QCheckBox::toggled, this, [this](bool on) {
                if (!filling_) SetKindValue("Trouble Enabled", on ? 1 : 0);
            });
            break;
        // Instruction text and service groups have no settings, so their box stays empty.
        default:
            break;
    }
}

void TGroupPage::Setup() {
    // Setup runs each time the page comes to the front, so the flag is taken back while the list
    // is filled again.
    setUp_ = false;
    core::CurrentHelpContext = GroupPageHelpContext(kind_.code);
    // The queue columns' hints name the market's queues.
    if (kind_.code == kAndCode || kind_.code == kTextCode || kind_.code == kMatrixCode) {
        core::TMarketPlaceDefinition& market = market_ ? *market_ : PagesMarket();
        for (int c = 1; c < grdMembers->columnCount(); ++c)
            if (QTableWidgetItem* header = grdMembers->horizontalHeaderItem(c))
                header->setToolTip(c <= 4 ? Q("<CT>" + market.Queue(c).Name) : QString("<CT>Not Active"));
    }
    // The groups come first because FillGroups picks group_, which Refresh then reads.
    FillGroups();
    setUp_ = true;
    Refresh();
}

void TGroupPage::FillGroups() {
    filling_ = true;
    addresses_.clear();
    lbGroups->clear();
    db::Query q("TAV_WORK", "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                                " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = 0 AND " +
                                ofield::kSlotPosition + " = 0 AND " + ofield::kFunctionFlag + " = 'G' AND " +
                                ofield::kDovAddress + " = ?1 ORDER BY " + ofield::kDeviceAddress);
    q.SetParam(1, kind_.code);
    q.OpenForEach([&] {
        // addresses_ runs parallel to the list rows; ChooseGroup depends on that to turn a row
        // into an address.
        addresses_.push_back(static_cast<int>(q.Fields(0).AsInteger()));
        lbGroups->addItem(Q(q.Fields(1).AsString()));
    });
    // The group chosen last is found again by its address, not by its row, which may have shifted.
    // If it is gone the first group is taken, and with no groups at all group_ becomes 0.
    int index = 0;
    for (std::size_t i = 0; i < addresses_.size(); ++i)
        if (addresses_[i] == remembered_) index = static_cast<int>(i);
    group_ = addresses_.empty() ? 0 : addresses_[static_cast<std::size_t>(index)];
    if (!addresses_.empty()) lbGroups->setCurrentRow(index);
    filling_ = false;
}

void TGroupPage::ChooseGroup(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(addresses_.size())) return;
    group_ = remembered_ = addresses_[static_cast<std::size_t>(listIndex)];
    // True when the call comes from code; the list is then moved without its signal leading back
    // here.
    if (lbGroups->currentRow() != listIndex) {
        filling_ = true;
        lbGroups->setCurrentRow(listIndex);
        filling_ = false;
    }
    Refresh();
}

void TGroupPage::Refresh() {
    filling_ = true;
    const bool exists = group_ != 0;
    db::Query row("TAV_WORK", "SELECT * FROM " + Ref(kind_.kindTable) + " WHERE \"Group Address\" = ?1");
    row.SetParam(1, group_);
    row.Open();
    // False when no group is chosen and also when the kind's table has no row for it. In both
    // cases the page shows fallback values and most controls are disabled below.
    const bool hasRow = exists && !row.IsEmpty();
    auto value = [&](const char* field) {
        // A missing row or field reads as 0, so callers that need another fallback test hasRow
        // themselves.
        db::Field* f = hasRow ? row.FindField(field) : nullptr;
        return f ? static_cast<int>(f->AsInteger()) : 0;
    };
    auto eventItem = [&](int event) {
        // Looks for the item whose digit is the stored event plus one: 2 selects "E3 -
        // Supervisory". A value that matches no item selects the first.
        int index = 0;
        for (int i = 0; i < cbActivationEvent->count(); ++i)
            if (cbActivationEvent->itemText(i).at(1).toLatin1() == '1' + event) index = i;
        cbActivationEvent->setCurrentIndex(index);
    };
    std::string label;
    // The label comes from the list, not from the database, which is why SetLabel has to update
    // the list item as well.
    if (exists) label = lbGroups->currentItem() ? lbGroups->currentItem()->text().toStdString() : "";
    edGroupLabel->setText(Q(label));
    mmDescription->setPlainText(hasRow ? Q(row.FieldByName("Description").AsString()) : QString());
    switch (kind_.code) {
        case kAndCode:
            seActivationNumber->setValue(hasRow ? value("Activation Number") : 1);
            if (hasRow)
                eventItem(value("Activation Event"));
            else
                cbActivationEvent->setCurrentIndex(1);
            break;
        case kCheckInCode:
            // Whole minutes only: 900 shows 15 and 90 shows 1.
            seDuration->setValue(hasRow ? value("Duration") / 60 : 1);
            break;
        case kMatrixCode:
            seActivationNumber->setValue(hasRow ? value("Activation Number") : 3);
            seRadius->setValue(hasRow ? value("Radius") : 1);
            if (hasRow)
                eventItem(value("Activation Event"));
            else
                cbActivationEvent->setCurrentIndex(1);
            break;
        case kPartitionCode:
            seMaxBypassed->setValue(hasRow ? value("Max Bypassed") : 1);
            seEntryDelay->setValue(value("Entry Delay Timer"));
            // The stored seconds are split over the two boxes: 150 gives 2 and 30.
            seExitMinutes->setValue(value("Exit Delay Timer") / 60);
            seExitSeconds->setValue(value("Exit Delay Timer") % 60);
            break;
        case kZoneCode:
            chkTroubleEnabled->setChecked(hasRow && row.FieldByName("Trouble Enabled").AsBoolean());
            break;
        case kGuardPatrolCode: {
            const int routes = value("Number of Routes");
            lblRoutes->setText(QString::number(routes));
            // Done before FillMembers, which loads the members of one route. The range never goes
            // below 1 to 1, even with no routes stored.
            seRoute->setRange(1, std::max(1, routes));
            break;
        }
        default:
            break;
    }
    // Still under filling_, so rebuilding the rows does not call ChooseMember for each change of
    // cell.
    FillMembers();
    if (kind_.code == kGuardPatrolCode) {
        btnNewRoute->setEnabled(!members_.empty());
        btnViewGuardPatrol->setEnabled(!members_.empty());
    }
    if (kind_.code == kMatrixCode) btnViewMatrix->setEnabled(hasRow && !members_.empty());
    lblGroupLabel->setText(Q(GroupLabelCaption(kind_.code, group_)));
    btnNewGroup->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{btnDeleteGroup, btnRemoveDevice, btnAddDevices,
                                                      btnClearDevices, btnPickDevices, btnEditMessage,
                                                      chkAdditive, edGroupLabel, mmDescription})
        w->setEnabled(hasRow);
    // Each kind creates only some of these controls, and the pointers of the others are null.
    for (QWidget* w : std::initializer_list<QWidget*>{seActivationNumber, cbActivationEvent, seDuration,
                                                      seRadius, seMaxBypassed, seEntryDelay, seExitMinutes,
                                                      seExitSeconds, chkTroubleEnabled})
        if (w) w->setEnabled(hasRow);
    filling_ = false;
    // The table's signal was held back by filling_, so the details of the current member are
    // brought up to date by hand.
    ChooseMember(grdMembers->currentRow());
}

void TGroupPage::FillMembers() {
    members_ = group_ != 0 ? Members()->Members(Route()) : std::vector<MemberRow>{};
    // Read before the row count changes, since shrinking the table can move the current row. The
    // position is kept as far as possible: with row 4 current and only four members left, row 3 is
    // chosen.
    const int current = std::max(0, grdMembers->currentRow());
    grdMembers->setRowCount(static_cast<int>(members_.size()));
    const int columns = grdMembers->columnCount();
    for (int r = 0; r < static_cast<int>(members_.size()); ++r) {
        const MemberRow& m = members_[static_cast<std::size_t>(r)];
        grdMembers->setItem(r, 0, new QTableWidgetItem(Q(m.label)));
        for (int c = 1; c < columns; ++c) {
            auto* item = new QTableWidgetItem;
            // A member without a queue value gets cells with no check mark at all, neither set nor
            // unset.
            if (m.queueType) {
                bool on;
                // A partition member has exactly one class, so the value is compared whole. The
                // queues are bits of a mask, so one member can have several marked, such as Q1 and
                // Q3.
                if (kind_.code == kPartitionCode)
                    on = *m.queueType == (c == 1 ? kClassStandard : c == 2 ? kClassWarning : kClassError);
                else
                    on = (*m.queueType & kColumnBits[c]) != 0;
                item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            }
            // A mark shows what is stored: the click goes through the member's rules (a queue the device
            // may not use is refused), never through the check box's own toggle.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            grdMembers->setItem(r, c, item);
        }
    }
    if (!members_.empty())
        grdMembers->setCurrentCell(std::min(current, static_cast<int>(members_.size()) - 1), 0);
}

void TGroupPage::ChooseMember(int row) {
    // m is null when no row is chosen, as when the table reports -1 for an empty grid. The labels
    // below then fall back.
    const MemberRow* m = row >= 0 && row < static_cast<int>(members_.size())
                             ? &members_[static_cast<std::size_t>(row)]
                             : nullptr;
    if (kind_.code == kGuardPatrolCode) {
        lblStation->setText(m && m->stationNumber ? QString::number(m->stationNumber)
                                                  : QString("Unassigned"));
        lblMinTime->setText(Q(GuardTimeText(m ? m->minTime : 0)));
        lblMaxTime->setText(Q(GuardTimeText(m ? m->maxTime : 0)));
    }
    if (kind_.code == kMatrixCode) {
        // x decides for both labels: a member with x 0 counts as not placed, whatever its y.
        lblX->setText(m && m->x ? QString::number(m->x) : QString("Unassigned"));
        lblY->setText(m && m->x ? QString::number(m->y) : QString("Unassigned"));
    }
}

std::optional<MemberKey> TGroupPage::CurrentMember() const {
    const int row = grdMembers->currentRow();
    if (row < 0 || row >= static_cast<int>(members_.size())) return std::nullopt;
    return members_[static_cast<std::size_t>(row)].key;
}

std::unique_ptr<TGroupMembers> TGroupPage::Members() {
    // Made anew for each call, with the group and label of that moment. Such an object should not
    // be kept once another group is chosen.
    return std::make_unique<TGroupMembers>(kind_, group_, edGroupLabel->text().toStdString(),
                                           market_ ? *market_ : PagesMarket());
}

void TGroupPage::SetKindValue(const char* field, int value) {
    if (group_ == 0) return;
    // A column name cannot be a bound parameter, so field goes into the statement as text and must
    // be one of the fixed names in the code. The value itself is bound.
    db::Query q("TAV_WORK", "UPDATE " + Ref(kind_.kindTable) + " SET \"" + std::string(field) +
                                "\" = ?2 WHERE \"Group Address\" = ?1");
    // The values follow the parameter numbers, not their place in the text: ?1 is the group and ?2
    // the new value.
    db::BindValues(q, {group_, value});
    q.ExecSQL();
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

void TGroupPage::SetLabel(const QString& text) {
    if (group_ == 0 || filling_) return;
    const std::string typed = text.toStdString();
    const core::ObjectSelection object{
        .cabinet = 0, .slot = 0, .address = group_, .functionFlag = "G", .dovAddress = kind_.code};
    {
        // Leaving the box ends editing even when nothing was typed. Comparing with the stored
        // label first keeps that from writing and from marking the project as modified. The braces
        // end this query before the update starts.
        auto current = db::OpenBound(
            "TAV_WORK",
            "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber +
                " = 0 AND " + ofield::kSlotPosition + " = 0 AND " + ofield::kDeviceAddress + " = ?1 AND " +
                ofield::kFunctionFlag + " = 'G' AND " + ofield::kDovAddress + " = ?2",
            {group_, kind_.code});
        if (current->Eof() || current->Fields(0).AsString() == typed) return;
    }
    // What is stored is the result of GuardedObjectLabel and not always the typed text, so the
    // list and the box are set from it afterwards.
    const std::string stored = GuardedObjectLabel(typed);
    core::ChangeObjects("TAV_WORK", object, {.label = stored, .labelEdit = true});
    filling_ = true;
    if (auto* item = lbGroups->currentItem()) item->setText(Q(stored));
    edGroupLabel->setText(Q(stored));
    filling_ = false;
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
}

void TGroupPage::SetDescription(const QString& text) {
    if (group_ == 0) return;
    db::Query q("TAV_WORK",
                "UPDATE " + Ref(kind_.kindTable) + " SET \"Description\" = ?2 WHERE \"Group Address\" = ?1");
    db::BindValues(q, {group_, text.toStdString()});
    q.ExecSQL();
}

bool TGroupPage::CheckGroupValidity() {
    if (group_ == 0) return true;
    // Stores text still sitting in the edit box, so that the check below sees what the user typed
    // last.
    SetLabel(edGroupLabel->text());
    db::Query q("TAV_WORK", "SELECT " + ofield::kLabelText + " FROM \"OBJECT.DB\" WHERE " +
                                ofield::kCabinetNumber + " = 0 AND " + ofield::kSlotPosition + " = 0 AND " +
                                ofield::kDeviceAddress + " = ?1 AND " + ofield::kFunctionFlag +
                                " = 'G' AND " + ofield::kDovAddress + " = ?2");
    db::BindValues(q, {group_, kind_.code});
    q.Open();
    // A missing record counts as blank. The comparison refuses "" and " ", while a label such as
    // "Lobby" sorts after a space and passes.
    const std::string label = q.IsEmpty() ? std::string(" ") : q.Fields(0).AsString();
    if (label > " ") return true;
    ui::Prompt().Beep();
    ui::Prompt().MessageDlg("The Group Label cannot be left blank", ui::MsgKind::Error, ui::MsgButton::OK);
    return false;
}

void TGroupPage::NewGroupClick() {
    // The new group will take over the page, so the present one must have its label first.
    if (!CheckGroupValidity()) return;
    const std::optional<int> address = DetermineNewGroupAddress(kind_);
    if (!address) {
        ui::Prompt().MessageDlg(MaximumGroupsMessage(kind_.maxAddress), ui::MsgKind::Warning,
                                ui::MsgButton::OK);
        return;
    }
    bool trouble = false;
    if (kind_.code == kZoneCode) {
        // Trouble zones need a CPU code that knows them in some cabinet.
        bool supported = false;
        db::Query q("TAV_WORK", "SELECT MAX(" + cabinetfield::kCabinetNumber + ") FROM \"CABINET.DB\"");
        q.Open();
        const int highest = q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
        // The search stops at the first cabinet whose CPU version is above the limit; one is
        // enough to allow trouble zones for the project.
        for (int c = 1; c <= highest && !supported; ++c)
            supported = core::GetMVersionNumber(c, "TAV_WORK", "CCU", "Recommended",
                                                core::moduletype::kCpuFamily) > 32257;
        chkTroubleEnabled->setVisible(supported);
        // Takes both the CPU support found above and the project's own setting; without a loaded
        // project no trouble zone is asked for.
        trouble = supported && core::ProjectDataExists() && core::ProjectData().AutoTroubleZones;
    }
    int tav = kind_.tavIndex, ccu = 0;
    db::Query catalogue("TAV_GLOBAL", "SELECT \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1");
    catalogue.SetParam(1, tav);
    catalogue.Open();
    // With no catalogue entry for the type, ccu stays 0 and the group is still created.
    if (!catalogue.IsEmpty()) ccu = static_cast<int>(catalogue.Fields(0).AsInteger());
    CreateGroup(kind_, *address, tav, ccu, trouble);
    if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    // Set before FillGroups, which then selects the new group instead of the one shown before.
    remembered_ = *address;
    FillGroups();
    // Only the guard patrol page has this box; on the others the pointer is null.
    if (seRoute) seRoute->setValue(1);
    Refresh();
    // Groups are also records in OBJECT.DB, so the object window's grid and model have to read
    // them again.
    owner_.Grid().Refresh();
    owner_.Model().Reload();
}

void TGroupPage::DeleteGroupClick() {
    if (group_ == 0) return;
    if (ui::Prompt().MessageDlg("Are you sure that you want to delete this " + std::string(kind_.name) + "?",
                                ui::MsgKind::Confirmation, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    {
        // The block limits the busy cursor to the deletion itself.
        BusyCursor busy;
        DeleteGroup(kind_, group_);
    }
    // Once the address is gone, FillGroups does not find it and takes the first group. If the
    // group is still there, it is selected again.
    remembered_ = group_;
    FillGroups();
    Refresh();
    owner_.Grid().Refresh();
    owner_.Model().Reload();
}

void TGroupPage::AddDevicesClick() {
    if (group_ == 0) return;
    BusyCursor busy;
    auto members = Members();
    const bool valid = members->ValidatePicks();
    // Comes before the test of valid, so the page is read again even when the picks are refused.
    Refresh();
    if (!valid) return;
    int routes = 1;
    // Refresh has just written the stored number of routes into this label. A group with none
    // counts as having one.
    if (kind_.code == kGuardPatrolCode) routes = std::max(1, lblRoutes->text().toInt());
    members->AddPickedObjects(routes);
    Refresh();
}

void TGroupPage::RemoveDeviceClick() {
    const auto key = CurrentMember();
    if (!key) return;
    // The page is read again only when the call reports a removal; ClearDevicesClick works the
    // same way.
    if (Members()->RemoveMember(*key, Route())) Refresh();
}

void TGroupPage::ClearDevicesClick() {
    if (group_ == 0 || members_.empty()) return;
    if (Members()->ClearMembers(Route())) Refresh();
}

void TGroupPage::PickDevicesClick() {
    if (group_ == 0) return;
    Members()->PickMembers(chkAdditive->isChecked());
    // The outcome of picking shows in the object window, so its grid and filters are brought up to
    // date while this page is not read again.
    owner_.Grid().Refresh();
    owner_.ResetFilters();
}

void TGroupPage::NewRouteClick() {
    if (group_ == 0) return;
    if (!AddGuardRoute(group_, Route())) {
        ui::Prompt().Beep();
        return;
    }
    // Kept across Refresh, which sets the limits of the box from the stored number of routes. The
    // value goes back in only after that, as the old limits could cut it.
    const int route = Route();
    Refresh();
    seRoute->setValue(route);
}

void TGroupPage::ViewGuardPatrolClick() {
    if (group_ == 0) return;
    core::CurrentHelpContext = 69;
    TfmGuardPatrol dialog(group_, Route(), this);
    ui::Prompt().RunModal(dialog);
    // The designer had its own help number, so the page's is put back. The designer writes its
    // changes at once, so the page is read again however it was closed.
    core::CurrentHelpContext = GroupPageHelpContext(kind_.code);
    Refresh();
}

void TGroupPage::ViewMatrixClick() {
    if (group_ == 0) return;
    core::CurrentHelpContext = 72;
    TfmMatrixGrid dialog(group_, this);
    ui::Prompt().RunModal(dialog);
    core::CurrentHelpContext = GroupPageHelpContext(kind_.code);
    // Cells may have been assigned in the designer, and X, Y and the member list must show that.
    Refresh();
}

void TGroupPage::ClickMemberCell(int row, int column) {
    if (row < 0 || row >= static_cast<int>(members_.size()) || column < 1) return;
    // A copy, not a reference: Refresh replaces members_, and the key must not depend on it.
    const MemberKey key = members_[static_cast<std::size_t>(row)].key;
    if (kind_.code == kPartitionCode) {
        if (column == 1) return;  // Standard is not chosen by a click
        if (Members()->SetPartitionClass(key, column == 2 ? kClassWarning : kClassError)) Refresh();
        return;
    }
    if (kind_.code != kAndCode && kind_.code != kTextCode && kind_.code != kMatrixCode) return;
    // The result is empty when the queue is refused, and otherwise the member's new mask. An empty
    // result and a mask of 0 are thus different cases.
    const auto value = Members()->ToggleQueue(key, kColumnBits[column]);
    if (!value) {
        // A queue the device may not use: nothing is stored, and the cell shows so.
        ui::Prompt().Beep();
        Refresh();
        return;
    }
    Refresh();
    // The click took away the last queue. The change is already stored, and the note appears just
    // beside the mouse pointer.
    if (*value == 0) {
        QPoint at = QCursor::pos() + QPoint(5, 5);
        core::QorMessageDlgPos(kNoQueueNote, ui::MsgKind::Information, ui::MsgButton::None, 3, "", at);
    }
}

void TGroupPage::QueueMenu(TGroupMembers::QueueOp op, int queue) {
    if (group_ == 0) return;
    // Works on the whole group, not on the selected row, with the queue numbers given to the menu
    // entries in BuildControls.
    Members()->ApplyToAll(op, queue);
    Refresh();
}

// ---------------------------------------------------------------------------------------------------

namespace {

// Keeps the page control on a group page whose label is blank, and the window open.
class GroupPagesGuard : public QObject {
  public:
    GroupPagesGuard(QTabWidget* pages, QObject* parent) : QObject(parent), pages_(pages) {}
    // Null when the tab is not a group page, such as the object page at index 0; both callers then
    // skip the label check.
    TGroupPage* Current() const { return qobject_cast<TGroupPage*>(pages_->widget(previous_)); }
    // The tab whose label still has to be checked. It moves on only after that check has passed,
    // so during a tab change it names the page being left.
    int previous_ = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close)
            if (TGroupPage* page = Current(); page && !page->CheckGroupValidity()) {
                // ignore() tells Qt that the window refuses to close, and returning true keeps the
                // event from the window's own handler.
                event->ignore();
                return true;
            }
        return QObject::eventFilter(watched, event);
    }

  private:
    QTabWidget* pages_;
};

}  // namespace

void AddGroupPages(TfmObjectCfg& owner, QTabWidget* pages) {
    // Paired by index with GroupPageKinds, so a new kind needs an entry at the same place in both.
    static const char* const captions[] = {"And",    "Check In",   "Guard Patrol", "Instruction Text",
                                           "Matrix", "Partitions", "Service",      "Zone"};
    // Owned by the object window, so it lasts as long as the window whose close events it watches.
    auto* guard = new GroupPagesGuard(pages, &owner);
    owner.installEventFilter(guard);
    for (std::size_t i = 0; i < GroupPageKinds().size(); ++i) {
        // The lookup result is used without a test, so each code in GroupPageKinds must be known
        // to FindGroupKind. The null market makes the page use PagesMarket.
        auto* page = new TGroupPage(*FindGroupKind(GroupPageKinds()[i]), owner, nullptr, pages);
        pages->addTab(page, captions[i]);
    }
    QObject::connect(pages, &QTabWidget::currentChanged, guard, [pages, guard](int index) {
        if (index == guard->previous_) return;
        if (TGroupPage* left = guard->Current(); left && !left->CheckGroupValidity()) {
            // The tab has already changed when this signal arrives, so refusing means switching
            // back. The blocker keeps that switch from raising the signal again.
            const QSignalBlocker block(pages);
            pages->setCurrentIndex(guard->previous_);
            return;
        }
        // Moved on only now that the page left behind has passed its check.
        guard->previous_ = index;
        // The object page has no Setup of this kind, so its help number is set here; a group page
        // sets its own in Setup.
        if (index == 0) core::CurrentHelpContext = kObjectPageHelpContext;
        if (auto* page = qobject_cast<TGroupPage*>(pages->widget(index))) page->Setup();
    });
}

}  // namespace qor::objects

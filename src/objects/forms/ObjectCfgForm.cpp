// The object configuration window, its grid model and cell editors, and the find dialog.
#include "objects/forms/ObjectCfgForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/FeatureRequirements.h"
#include "core/HelpContext.h"
#include "core/ModuleTypes.h"
#include "core/MsgAnnunciationRoutes.h"
#include "core/ObjectRows.h"
#include "core/PrefabDeviceTypes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/TypedTextGuard.h"
#include "core/forms/WindowHabits.h"
#include "objects/forms/GroupPagesForm.h"
#include "objects/forms/MessageForm.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "objects/forms/PrefabLabelsForm.h"
#include "platform/log/Log.h"
#include "platform/ui/MdiHost.h"
#include "platform/ui/Prompt.h"

namespace qor::objects {

namespace objectfield = core::objectfield;

namespace {

using detail::Q;

// The model's column numbers are the enum's own values, and other code casts the other way to
// address a column. The cast checks no range, so the section has to be one the model reports.
ObjectColumn Column(int section) { return static_cast<ObjectColumn>(section); }

// Route cells choose from their routes; label cells convert what is typed at once.
class ObjectCellDelegate : public QStyledItemDelegate {
  public:
    // The parent has to be the table view: eventFilter casts parent() to a view to forward keys to
    // it. The grid and the model are held by reference and must outlive the delegate.
    ObjectCellDelegate(TObjectGrid& grid, TObjectGridModel& model, QObject* parent)
        : QStyledItemDelegate(parent), grid_(grid), model_(model) {}

    // A column with a nonzero route tag gets a list of that tag's routes with the route id as item
    // data, the label column gets a converting line edit, and other columns get Qt's default
    // editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        const int tag = RouteTagOf(Column(index.column()));
        if (tag != 0) {
            auto* box = new QComboBox(parent);
            for (const auto& r : grid_.Routes(tag)) box->addItem(Q(r.label), r.id);
            // Only a route the user takes from the list is offered to the picked objects: a cell the
            // user merely passes through, by key or by click, keeps its route and asks nothing.
            const QPersistentModelIndex at(index);
            // Capturing this local reference binds the lambda to the model itself and not to a
            // variable of this call, so it still holds when the signal fires after createEditor
            // has returned.
            TObjectGridModel& model = model_;
            QObject::connect(box, &QComboBox::activated, box, [&model, box, at, tag](int chosen) {
                // A model reset, such as Reload makes, invalidates the persistent index. A choice
                // that arrives after that is dropped, so it cannot land on whatever row now has
                // the old number.
                if (!at.isValid() || chosen < 0) return;
                const int routeId = box->itemData(chosen).toInt();
                // The cell's own route is stored first; the signal then lets the window ask about
                // the picked objects. Whatever the user answers there, this row already has its
                // new route.
                model.setData(at, routeId, Qt::EditRole);
                emit model.RouteChosen(at.row(), tag, routeId);
            });
            return box;
        }
        if (Column(index.column()) == ObjectColumn::LabelText) {
            auto* edit = new QLineEdit(parent);
            core::HoldInCodePage(*edit, 40);
            // textEdited fires for the user's typing and not for setText, so writing the converted
            // text back does not call this handler again.
            QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
                const std::string converted = TypedLabelText(text.toStdString());
                if (Q(converted) != text) {
                    // setText moves the cursor to the end. Putting it back keeps typing in the
                    // middle of a label at the place where the user was.
                    const int at = edit->cursorPosition();
                    edit->setText(Q(converted));
                    edit->setCursorPosition(at);
                }
            });
            return edit;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // Tag 0 means that a column holds no route, so the tags start at 1 and the array at 0: tag 1
    // reads routes[0], tag 2 reads routes[1]. A combo box exists only for a nonzero tag, so the
    // index does not go below zero.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            const int id = grid_.Row(static_cast<std::size_t>(index.row()))
                               .routes[RouteTagOf(Column(index.column())) - 1];
            // A route the list no longer holds shows as nothing chosen rather than as another route.
            box->setCurrentIndex(box->findData(id));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // An index of -1 means that the stored route is not in the list. Writing nothing then
            // keeps that route id in the row when the user merely leaves the cell.
            if (box->currentIndex() >= 0) model->setData(index, box->currentData(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

  protected:
    // Home, End, the page keys and the arrows up and down move through the grid, as they do from any
    // other cell, instead of stepping through a route cell's list; Alt+Down still opens the list.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // For the label's line edit the cast gives null, and its keys go straight to Qt's own
        // handling at the end.
        auto* box = qobject_cast<QComboBox*>(watched);
        if (box && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            // Alt+Down has the Alt modifier, so arrow is false, the key falls through to the base
            // class and the box opens its list. Plain Down is taken as a move in the grid.
            const bool arrow =
                (k == Qt::Key_Up || k == Qt::Key_Down) && !(key->modifiers() & Qt::AltModifier);
            if (arrow || k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_PageUp ||
                k == Qt::Key_PageDown) {
                auto* view = qobject_cast<QAbstractItemView*>(parent());
                // The value is committed and the editor closed before the view gets the key, so
                // the view handles it as from a cell that is not being edited. The modifiers go
                // along: Ctrl+Home sent from a route cell passes the window's filter on the grid
                // and ends at the first object.
                QKeyEvent forwarded(QEvent::KeyPress, k, key->modifiers());
                emit commitData(box);
                emit closeEditor(box, QAbstractItemDelegate::NoHint);
                if (view) QCoreApplication::sendEvent(view, &forwarded);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

  private:
    TObjectGrid& grid_;
    TObjectGridModel& model_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The grid model

TObjectGridModel::TObjectGridModel(TObjectGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid) {}

// Qt asks for the children of a cell with a valid parent. A flat table has none, so both counts
// answer 0 there and give the real size only for the root.
int TObjectGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(grid_.RowCount());
}

int TObjectGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kObjectColumnCount;
}

// The view calls this while painting, and an exception must not pass through Qt's event code. A
// failing row is logged and its cell shown empty.
QVariant TObjectGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const ObjectColumn column = Column(index.column());
    try {
        if (column == ObjectColumn::Pick) {
            if (role == Qt::CheckStateRole) return grid_.Row(row).picked ? Qt::Checked : Qt::Unchecked;
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole) return Q(grid_.CellText(row, column));
        if (role == Qt::ForegroundRole && changed_.isValid()) {
            // textEdited is a set of bits: 1 marks the label and 2 the message. A value of 3
            // colours both cells, 2 only the message, and 0 leaves the row in the normal colour.
            const int edited = grid_.Row(row).textEdited;
            if ((column == ObjectColumn::LabelText && (edited & 1)) ||
                (column == ObjectColumn::Message && (edited & 2)))
                return changed_;
        }
    } catch (const std::exception& e) {
        log::Warning(std::string("Object grid: ") + e.what());
    }
    return {};
}

QVariant TObjectGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString(ObjectColumnTitle(Column(section)));
}

// The result decides which cells the view opens an editor for. The label and route cells are left
// to the grid's own answer for that row, so two rows can differ in the same column.
Qt::ItemFlags TObjectGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!index.isValid()) return f;
    const ObjectColumn column = Column(index.column());
    // The pick box toggles on a mouse press anywhere in its cell (the window's handler), not on its box.
    if (column == ObjectColumn::Pick) return f;
    // The message cell is edited in the message editor, not in the grid.
    if (column != ObjectColumn::Message &&
        grid_.IsCellEditable(static_cast<std::size_t>(index.row()), column))
        f |= Qt::ItemIsEditable;
    return f;
}

// Three pairs of column and role are accepted: the pick with its check state, and the label or a
// route with the edit role. Anything else returns false and changes nothing. An error from the
// grid also returns false and leaves out dataChanged.
bool TObjectGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const auto row = static_cast<std::size_t>(index.row());
    const ObjectColumn column = Column(index.column());
    try {
        if (column == ObjectColumn::Pick && role == Qt::CheckStateRole) {
            grid_.SetPick(row, value.toInt() == Qt::Checked);
        } else if (column == ObjectColumn::LabelText && role == Qt::EditRole) {
            grid_.SetLabel(row, value.toString().toStdString());
        } else if (const int tag = RouteTagOf(column); tag != 0 && role == Qt::EditRole) {
            // A route chosen from the list comes here twice: once from the box's activated signal
            // and again from setModelData when the editor closes. If the first call stored 7, the
            // second finds 7 in the row and returns true with no second write and no repaint.
            if (grid_.Row(row).routes[tag - 1] != value.toInt()) {
                grid_.SetRoute(row, tag, value.toInt());
                emit dataChanged(index, index);
            }
            return true;
        } else {
            return false;
        }
    } catch (const std::exception& e) {
        // The grid is closing the cell's editor: a box now would let it free the editor under its feet.
        core::ShowWhenHandled(e.what(), ui::MsgKind::Error);
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

// The reset makes the view ask for everything again. It also drops the current cell, open editors
// and persistent indexes, which is why callers note the row number beforehand and call
// SetCurrentRow afterwards.
void TObjectGridModel::Reload() {
    beginResetModel();
    endResetModel();
}

// ---------------------------------------------------------------------------------------------------
// The window

TfmObjectCfg::TfmObjectCfg(QWidget* parent) : QWidget(parent) {
    setObjectName("fmObjectCfg");
    setWindowTitle("Object Configuration");
    // Closing the window deletes it, so a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    core::CurrentHelpContext = kObjectPageHelpContext;
    const bool market12or13 = core::ProjectDataExists() && core::ProjectData().IsMarket12or13();
    // The grid has to be open before BuildControls, which reads the library texts from it to hold
    // the column widths.
    grid_.Open(market12or13);
    try {
        core::TPreference prefs;
        treeMode_ = prefs.GetBoolPreference("DOVTreeView");
        const int color = prefs.GetIntPreference("ChangedPseudoColor");
        // A stored colour value is 0x00BBGGRR; 0 and a missing one are black.
        const int c = color < 0 ? 0 : color;
        // The lowest byte is red: 0x0000FF gives QColor(255, 0, 0), and 0xFF0000 gives QColor(0,
        // 0, 255).
        changedColor_ = QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
    } catch (const std::exception& e) {
        log::Warning(std::string("Object window preferences: ") + e.what());
    }
    try {
        // The mode is settled once, before BuildControls uses it to choose the visible routing
        // columns and the command behind the routing button. With no real cabinet the version is
        // not asked for at all.
        annunciation_ = CabinetCount() > 0 && core::IsMsgAnnunciationVersion(core::moduletype::kCpu);
    } catch (const std::exception& e) {
        log::Warning(std::string("Object window: annunciation mode: ") + e.what());
    }
    // The substitution texts follow the device-type catalogue; a failure keeps the old texts.
    try {
        core::RefreshPrefabDeviceTypes(
            db::Session::Default().ResolveTablePath("TAV_GLOBAL", "DEV_TYPE.DB").parent_path());
    } catch (const std::exception& e) {
        log::Warning(std::string("Object window: substitution texts: ") + e.what());
    }
    filter_.treeMode = treeMode_;
    BuildControls();
    AddGroupPages(*this, pcObjectConfiguration);
    // While this flag is set the tree's currentItemChanged handler does nothing, so filling the
    // tree cannot start a filter run on a half-built window. The single ApplyFilter below then
    // loads the grid once.
    filling_ = true;
    if (treeMode_) {
        FillTree();
    } else {
        FillCabinets();
        FillModules(-1);
    }
    filling_ = false;
    ApplyFilter();
    core::RestoreFormPlacement(*this);
}

// An exception leaving a destructor would end the program, so a placement that cannot be saved is
// only logged.
TfmObjectCfg::~TfmObjectCfg() {
    core::CurrentHelpContext = core::kNoHelpContext;
    try {
        core::SaveFormPlacement(*this);
    } catch (const std::exception& e) {
        log::Warning(std::string("Object window placement not saved: ") + e.what());
    }
}

// The entry with cabinet -1 stands for all cabinets and is not counted. Choices of -1, 1 and 2
// give a count of 2.
int TfmObjectCfg::CabinetCount() {
    int count = 0;
    for (const auto& c : CabinetChoices()) count += c.cabinet != -1;
    return count;
}

// The tree mode, the annunciation mode, the changed colour and the open grid are read here and
// must be settled first. Signals are connected at the end, so the starting values set on the way
// do not run the handlers.
void TfmObjectCfg::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    pcObjectConfiguration = new QTabWidget(this);
    outer->addWidget(pcObjectConfiguration);
    auto* page = new QWidget;
    pcObjectConfiguration->addTab(page, "Object Configuration");
    auto* v = new QVBoxLayout(page);

    auto* filters = new QGridLayout;
    lblCabinet = new QLabel(treeMode_ ? "Cabinet && DOV" : "Cabinet", page);
    filters->addWidget(lblCabinet, 0, 0);
    // The two boxes and the tree are all created in either mode and merely shown or hidden, so
    // methods can use the pointers without checking the mode. The tree covers the cells of both
    // boxes.
    cbCabinet = new QComboBox(page);
    cbDOV = new QComboBox(page);
    tcbCabinetDOV = new QTreeWidget(page);
    tcbCabinetDOV->setHeaderHidden(true);
    tcbCabinetDOV->setContextMenuPolicy(Qt::ActionsContextMenu);
    for (const auto& [text, expand] : std::vector<std::pair<const char*, int>>{{"Expand &One Level", 1},
                                                                               {"Expand &Branch", 2},
                                                                               {"E&xpand All", 3},
                                                                               {"Collapse B&ranch", 4},
                                                                               {"&Collapse All", 5}}) {
        auto* action = new QAction(text, tcbCabinetDOV);
        // The number is copied into the lambda by an init-capture. The loop variable is gone by
        // the time the action fires, and C++17 does not let a structured binding be captured
        // simply by name.
        connect(action, &QAction::triggered, this, [this, expand = expand] {
            QTreeWidgetItem* item = tcbCabinetDOV->currentItem();
            switch (expand) {
                case 1:
                    if (item) item->setExpanded(true);
                    break;
                case 2:
                    // This opens the item and everything below it, whereas the first action opens
                    // just the item itself.
                    if (item) tcbCabinetDOV->expandRecursively(tcbCabinetDOV->currentIndex());
                    break;
                case 3:
                    tcbCabinetDOV->expandAll();
                    break;
                case 4:
                    if (item) item->setExpanded(false);
                    break;
                default:
                    tcbCabinetDOV->collapseAll();
            }
        });
        tcbCabinetDOV->addAction(action);
    }
    filters->addWidget(cbCabinet, 0, 1);
    filters->addWidget(tcbCabinetDOV, 0, 1, 2, 1);
    filters->addWidget(new QLabel("DOV", page), 1, 0);
    filters->addWidget(cbDOV, 1, 1);
    cbCabinet->setVisible(!treeMode_);
    cbDOV->setVisible(!treeMode_);
    tcbCabinetDOV->setVisible(treeMode_);
    filters->addWidget(new QLabel("Device Type", page), 0, 2);
    cbDeviceType = new QComboBox(page);
    filters->addWidget(cbDeviceType, 0, 3);
    chkLockDeviceType = new QCheckBox("Lock Device Type", page);
    filters->addWidget(chkLockDeviceType, 0, 4);
    filters->addWidget(new QLabel("Address Range", page), 1, 2);
    edAddressRange = new QLineEdit("All Devices", page);
    edAddressRange->setReadOnly(true);
    filters->addWidget(edAddressRange, 1, 3);
    btnSelectRange = new QPushButton("Select Range", page);
    filters->addWidget(btnSelectRange, 1, 5);
    chkLockAddressRange = new QCheckBox("Lock Address Range", page);
    filters->addWidget(chkLockAddressRange, 1, 4);
    v->addLayout(filters);

    pnlRange = new QWidget(page);
    auto* range = new QHBoxLayout(pnlRange);
    chkViewAllDevices = new QCheckBox("View All Devices", pnlRange);
    // The toggled handler is not connected yet, so ticking the box does not disable the limits;
    // the loop below does that explicitly.
    chkViewAllDevices->setChecked(true);
    seLower = new QSpinBox(pnlRange);
    seUpper = new QSpinBox(pnlRange);
    for (QSpinBox* s : {seLower, seUpper}) {
        s->setRange(0, 9999);
        s->setEnabled(false);
    }
    seUpper->setValue(9999);
    btnRangeOk = new QPushButton("OK", pnlRange);
    range->addWidget(chkViewAllDevices);
    range->addWidget(seLower);
    range->addWidget(seUpper);
    range->addWidget(btnRangeOk);
    pnlRange->hide();
    v->addWidget(pnlRange);

    grdObjects = new QTableView(page);
    model_ = new TObjectGridModel(grid_, this);
    model_->SetChangedColor(changedColor_);
    grdObjects->setModel(model_);
    grdObjects->setItemDelegate(new ObjectCellDelegate(grid_, *model_, grdObjects));
    grdObjects->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdObjects->setSelectionMode(QAbstractItemView::SingleSelection);
    // With CurrentChanged a cell opens for editing as soon as the user moves to it. SetCurrentRow
    // takes this trigger away for the moves that the window makes itself.
    grdObjects->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Fixed row heights: the view never asks for the rows it does not show.
    grdObjects->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdObjects->verticalHeader()->setDefaultSectionSize(grdObjects->fontMetrics().height() + 6);
    grdObjects->installEventFilter(this);
    if (core::ProjectDataExists()) {
        const auto& font = core::ProjectData().PrimaryLanguage.Font;
        grdObjects->setFont(QFont(Q(font.Name), font.Size));
    }
    // The library's texts show whole whatever the rows in sight: the window opens wide enough for them.
    for (const ObjectColumn column :
         {ObjectColumn::DeviceType, ObjectColumn::Module, ObjectColumn::Sensor, ObjectColumn::Base}) {
        QStringList texts;
        for (const std::string& text : grid_.LibraryTexts(column)) texts << Q(text);
        core::HoldColumnTexts(*grdObjects, static_cast<int>(column), texts);
    }
    // One pair of routing columns is shown and the other hidden, depending on the mode. Hiding and
    // not removing them keeps each column number equal to its ObjectColumn value.
    grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::MaRoutingLabel), !annunciation_);
    grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::AltMaRoutingLabel), !annunciation_);
    grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::RoutingLabel), annunciation_);
    grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::AltRoutingLabel), annunciation_);
    v->addWidget(grdObjects, 1);

    auto* buttons = new QHBoxLayout;
    cbSearchFields = new QComboBox(page);
    cbSearchFields->addItems(
        {"All Fields", "Device Address", "Device Type", "Label Text", "Modules/Sensors"});
    btnSearch = new QPushButton("Search", page);
    btnPickAll = new QPushButton("&Pick All", page);
    btnUnPickAll = new QPushButton("&Un-Pick All", page);
    btnPrefabLabels = new QPushButton("Prefab &Labels", page);
    btnEditMessage = new QPushButton("&Edit Message", page);
    btnRouting = new QPushButton(annunciation_ ? "Msg &Annunciation Routing" : "Network &Routing", page);
    btnMsgLabel = new QPushButton("Msg = La&bel", page);
    btnClose = new QPushButton("&Close", page);
    // The button is usable only if a command is registered under this name. OpenRouting looks up
    // the same two names, so a change has to be made in both places.
    btnRouting->setEnabled(core::SubsystemRegistry::Program().MenuCommand(
                               annunciation_ ? "miMsgAnnunciationRouting" : "NetworkRouting") != nullptr);
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbSearchFields, btnSearch, btnPickAll, btnUnPickAll, btnPrefabLabels,
                                         btnEditMessage, btnRouting, btnMsgLabel, btnClose})
        buttons->addWidget(w);
    v->addLayout(buttons);
    // On a narrow screen the commands on the grid's texts and Close take a row below the search and the
    // picks.
    core::SplitRowForScreen(*this, *buttons, buttons->indexOf(btnPrefabLabels));

    // activated fires for the user's choice and not for setCurrentIndex, so the Choose methods can
    // set the list's position themselves without being called again.
    connect(cbCabinet, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseCabinet(i); });
    connect(cbDOV, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseModule(i); });
    connect(cbDeviceType, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { ChooseDeviceType(i); });
    connect(tcbCabinetDOV, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item carries its position in treeNodes_, which is what ChooseTreeNode expects.
        // Clearing the tree can report a null current item, and that is ignored.
        if (!filling_ && item) ChooseTreeNode(item->data(0, Qt::UserRole).toInt());
    });
    connect(btnSelectRange, &QPushButton::clicked, this, [this] {
        pnlRange->show();
        chkViewAllDevices->setFocus();
    });
    connect(chkViewAllDevices, &QCheckBox::toggled, this, [this](bool all) {
        seLower->setEnabled(!all);
        seUpper->setEnabled(!all);
    });
    connect(seLower, qOverload<int>(&QSpinBox::valueChanged), this, [this](int lower) {
        // The lower limit becomes the least value the upper one accepts. Raising the lower to 100
        // while the upper stands at 50 brings the upper to 100 as well.
        seUpper->setMinimum(lower);
        if (seUpper->value() < lower) seUpper->setValue(lower);
    });
    // The range panel keeps the focus until its button is pressed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // The focus is taken back only when it moves to another widget of this window; a switch to
        // another window or program is let through. The call is queued so that it runs after Qt
        // has finished the focus change now under way.
        if (pnlRange->isVisible() && old && pnlRange->isAncestorOf(old) && now && isAncestorOf(now) &&
            !pnlRange->isAncestorOf(now))
            QMetaObject::invokeMethod(old, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    });
    connect(btnRangeOk, &QPushButton::clicked, this, [this] {
        ApplyRange(chkViewAllDevices->isChecked(), seLower->value(), seUpper->value());
        pnlRange->hide();
    });
    connect(grdObjects, &QTableView::pressed, this, [this](const QModelIndex& index) {
        // The pick changes on the press, so it does not wait for the button's release.
        if (index.isValid() && Column(index.column()) == ObjectColumn::Pick) TogglePick(index.row());
    });
    for (QWidget* w : std::initializer_list<QWidget*>{cbCabinet, cbDOV, tcbCabinetDOV, edAddressRange})
        w->installEventFilter(this);
    connect(btnPickAll, &QPushButton::clicked, this, [this] { PickAll(true); });
    connect(btnUnPickAll, &QPushButton::clicked, this, [this] { PickAll(false); });
    connect(btnMsgLabel, &QPushButton::clicked, this, [this] { MsgEqualsLabel(); });
    connect(btnRouting, &QPushButton::clicked, this, [this] { OpenRouting(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { OpenFind(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { CloseClick(); });
    connect(btnEditMessage, &QPushButton::clicked, this, [this] { EditMessage(); });
    connect(btnPrefabLabels, &QPushButton::clicked, this, [this] { PrefabLabels(); });
    connect(grdObjects, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        switch (Column(index.column())) {
            case ObjectColumn::Message:
                EditMessage("Display Message");
                break;
            case ObjectColumn::Abbreviation:
                EditMessage("Display Abbreviation");
                break;
            case ObjectColumn::Coder:
                EditMessage("Display Coder");
                break;
            default:
                break;
        }
    });
    // The queued connection lets the combo box's signal handler finish before ChooseRoute opens a
    // question. The row travels as a plain number, which is why ChooseRoute checks it again on
    // arrival.
    connect(
        model_, &TObjectGridModel::RouteChosen, this,
        [this](int row, int tag, int id) { ChooseRoute(row, tag, id); }, Qt::QueuedConnection);
}

int TfmObjectCfg::CurrentRow() const {
    return grdObjects->currentIndex().isValid() ? grdObjects->currentIndex().row() : -1;
}

// The current column is kept when there is one. After a Reload there is none, so the row is
// entered at its label cell. A row outside the model gives an invalid index and so no current
// cell.
void TfmObjectCfg::SetCurrentRow(int row) {
    const int column = grdObjects->currentIndex().isValid() ? grdObjects->currentIndex().column()
                                                            : static_cast<int>(ObjectColumn::LabelText);
    // A move the window makes after a command does not open the cell for typing, where a stray key would
    // replace the label; the user's own moves still do.
    const QAbstractItemView::EditTriggers triggers = grdObjects->editTriggers();
    grdObjects->setEditTriggers(triggers & ~QAbstractItemView::CurrentChanged);
    grdObjects->setCurrentIndex(model_->index(row, column));
    grdObjects->setEditTriggers(triggers);
}

// Override cursors are stacked, so each set needs exactly one restore on either path. The cursor
// is restored before the error box opens, so the user does not answer it under a wait cursor. The
// exception ends here, and the caller's next statements run whether or not the work succeeded.
void TfmObjectCfg::WithBusyCursor(const std::function<void()>& work) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        work();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    QApplication::restoreOverrideCursor();
}

// A position in the box is the same position in cabinets_; ChooseCabinet relies on that. The
// filter is put back to -1, all cabinets, to match the first entry being selected.
void TfmObjectCfg::FillCabinets() {
    cabinets_ = CabinetChoices();
    cbCabinet->clear();
    for (const auto& c : cabinets_) cbCabinet->addItem(Q(c.label));
    cbCabinet->setCurrentIndex(0);
    filter_.cabinet = -1;
}

// New modules make the old slot and function flag meaningless, so both are cleared. The device
// type and address range also start again unless their lock box is ticked. The grid is not
// reloaded here; callers end with ApplyFilter.
void TfmObjectCfg::FillModules(int cabinet) {
    modules_ = ModuleChoices(cabinet);
    cbDOV->clear();
    for (const auto& m : modules_) cbDOV->addItem(Q(m.label));
    cbDOV->setCurrentIndex(0);
    filter_.slot = -1;
    filter_.functionFlag.clear();
    if (!chkLockDeviceType->isChecked()) FillDeviceTypes();
    if (!chkLockAddressRange->isChecked()) ResetRange();
}

void TfmObjectCfg::FillDeviceTypes() {
    // The call also fills deviceTypeKeys_, which PrefabLabels later hands to its dialog, so that
    // dialog works from the list last loaded here.
    deviceTypes_ = DeviceTypeChoices(&deviceTypeKeys_);
    cbDeviceType->clear();
    for (const auto& t : deviceTypes_) cbDeviceType->addItem(Q(t.name));
    cbDeviceType->setCurrentIndex(0);
    // The filter has to follow the list back to its first entry; otherwise the grid would go on
    // showing a type that the box no longer names.
    filter_.tavIndex = filter_.ccuIndex = -1;
}

void TfmObjectCfg::FillTree() {
    treeNodes_ = BuildCabinetTree();
    tcbCabinetDOV->clear();
    std::vector<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < treeNodes_.size(); ++i) {
        const TreeNode& n = treeNodes_[i];
        // A child finds its parent by position in items, so BuildCabinetTree has to list a parent
        // before its children. A node with parent 1 goes under items[1]; a negative parent makes a
        // top-level item.
        auto* item = n.parent < 0 ? new QTreeWidgetItem(tcbCabinetDOV)
                                  : new QTreeWidgetItem(items[static_cast<std::size_t>(n.parent)]);
        item->setText(0, Q(n.text));
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        items.push_back(item);
    }
    if (!items.empty()) items[0]->setExpanded(true);
    // No node limits the grid until ChooseTreeNode sets one, even though the tree may already show
    // a current item.
    filter_.hasNode = false;
    if (!chkLockDeviceType->isChecked()) FillDeviceTypes();
    if (!chkLockAddressRange->isChecked()) ResetRange();
}

// This changes the controls and the filter data only. The rows follow when the caller runs
// ApplyFilter.
void TfmObjectCfg::ResetRange() {
    chkViewAllDevices->setChecked(true);
    edAddressRange->setText("All Devices");
    filter_.allAddresses = true;
}

// Only the rows now shown lose their picks, so this has to run before the filter changes.
// Afterwards, rows that dropped out of sight would keep picks that this call no longer reaches.
void TfmObjectCfg::ClearShownPicks() { grid_.SetPicksShown(false); }

void TfmObjectCfg::ApplyFilter() {
    WithBusyCursor([&] {
        grdObjects->setEnabled(false);
        // The grid takes the new filter before the model is reset, because the reset makes the
        // view ask for the row count at once. An empty result has no row 0, hence the check before
        // a current row is set.
        grid_.SetFilter(BuildObjectFilter(filter_));
        model_->Reload();
        grdObjects->setEnabled(true);
        if (grid_.RowCount() > 0) SetCurrentRow(0);
    });
}

// Picks are cleared under the old filter, then the filter and the dependent lists are changed, and
// the rows are loaded once at the end. The other Choose methods keep the same order. A position
// outside the list is ignored.
void TfmObjectCfg::ChooseCabinet(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(cabinets_.size())) return;
    WithBusyCursor([&] { ClearShownPicks(); });
    cbCabinet->setCurrentIndex(listIndex);
    filter_.cabinet = cabinets_[static_cast<std::size_t>(listIndex)].cabinet;
    // With one cabinet chosen its label would be the same in every row, so the column is shown
    // only for all cabinets.
    grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::CabinetLabel), filter_.cabinet != -1);
    FillModules(filter_.cabinet);
    ApplyFilter();
}

void TfmObjectCfg::ChooseModule(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(modules_.size())) return;
    WithBusyCursor([&] { ClearShownPicks(); });
    cbDOV->setCurrentIndex(listIndex);
    const ModuleChoice& m = modules_[static_cast<std::size_t>(listIndex)];
    // A module entry brings its own cabinet with it, so a slot number that occurs in several
    // cabinets still selects one module. Slot -1 is the entry for all modules.
    if (m.slot != -1) {
        filter_.slot = m.slot;
        filter_.cabinet = m.cabinet;
        filter_.functionFlag = m.functionFlag;
    } else {
        filter_.slot = -1;
        filter_.functionFlag.clear();
        // Suppose the cabinet list stands at all and a module of cabinet 3 was chosen: the filter
        // then holds cabinet 3, and going back to all modules has to release it. If the user had
        // chosen cabinet 3 in the list, the position is above 0 and the limit stays.
        if (cbCabinet->currentIndex() <= 0) filter_.cabinet = -1;
    }
    if (!chkLockDeviceType->isChecked()) FillDeviceTypes();
    ApplyFilter();
}

void TfmObjectCfg::ChooseDeviceType(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(deviceTypes_.size())) return;
    WithBusyCursor([&] { ClearShownPicks(); });
    cbDeviceType->setCurrentIndex(listIndex);
    // A type is identified by both indexes together, so they are taken from the same entry.
    // FillDeviceTypes sets both to -1 when the list returns to its first entry.
    filter_.tavIndex = deviceTypes_[static_cast<std::size_t>(listIndex)].tavIndex;
    filter_.ccuIndex = deviceTypes_[static_cast<std::size_t>(listIndex)].ccuIndex;
    if (!chkLockAddressRange->isChecked()) ResetRange();
    ApplyFilter();
}

void TfmObjectCfg::ChooseTreeNode(int nodeIndex) {
    if (nodeIndex < 0 || nodeIndex >= static_cast<int>(treeNodes_.size())) return;
    WithBusyCursor([&] { ClearShownPicks(); });
    const TreeNode& n = treeNodes_[static_cast<std::size_t>(nodeIndex)];
    // The node's kind and code are copied into the filter, so the filter does not depend on
    // treeNodes_ staying as it is.
    filter_.hasNode = true;
    filter_.nodeKind = n.kind;
    filter_.nodeCode = n.code;
    if (!chkLockDeviceType->isChecked()) FillDeviceTypes();
    ApplyFilter();
}

void TfmObjectCfg::ApplyRange(bool allAddresses, int lower, int upper) {
    chkViewAllDevices->setChecked(allAddresses);
    if (allAddresses) {
        edAddressRange->setText("All Devices");
    } else {
        WithBusyCursor([&] { ClearShownPicks(); });
        // A reversed range shrinks to its lower end: 200 and 100 become 200 to 200. The picks are
        // dropped when a range is set but kept when all addresses are viewed.
        if (upper < lower) upper = lower;
        // The lower value goes in first because its handler raises the upper box's minimum; the
        // upper value is then set against the right limit.
        seLower->setValue(lower);
        seUpper->setValue(upper);
        edAddressRange->setText(QString("%1 - %2").arg(lower).arg(upper));
    }
    filter_.allAddresses = allAddresses;
    filter_.lowerAddress = lower;
    filter_.upperAddress = upper;
    ApplyFilter();
}

void TfmObjectCfg::ResetFilters() {
    // Without the flag, setCurrentItem would run ChooseTreeNode, which sets hasNode again and
    // reloads the grid in the middle of the reset.
    filling_ = true;
    if (treeMode_) {
        filter_.hasNode = false;
        if (tcbCabinetDOV->topLevelItemCount() > 0)
            tcbCabinetDOV->setCurrentItem(tcbCabinetDOV->topLevelItem(0));
    } else {
        cbCabinet->setCurrentIndex(0);
        filter_.cabinet = -1;
        grdObjects->setColumnHidden(static_cast<int>(ObjectColumn::CabinetLabel), false);
        FillModules(-1);
    }
    // FillModules leaves a locked device type or range alone. These two calls are made without
    // looking at the locks, so a reset clears both in any case.
    FillDeviceTypes();
    ResetRange();
    filling_ = false;
    ApplyFilter();
}

void TfmObjectCfg::PickAll(bool picked) {
    // The row is noted before Reload, since the model reset loses the current cell.
    const int row = CurrentRow();
    WithBusyCursor([&] {
        grid_.SetPicksShown(picked);
        model_->Reload();
    });
    if (row >= 0) SetCurrentRow(row);
}

void TfmObjectCfg::ToggleCurrentPick() { TogglePick(CurrentRow()); }

void TfmObjectCfg::TogglePick(int row) {
    // The check also covers the -1 that CurrentRow gives when no cell is current. The change goes
    // through the model's setData, whose dataChanged signal repaints the cell.
    if (row < 0 || row >= model_->rowCount()) return;
    model_->setData(model_->index(row, static_cast<int>(ObjectColumn::Pick)),
                    grid_.Row(static_cast<std::size_t>(row)).picked ? Qt::Unchecked : Qt::Checked,
                    Qt::CheckStateRole);
}

void TfmObjectCfg::MsgEqualsLabel() {
    const int row = CurrentRow();
    if (row < 0) return;
    WithBusyCursor([&] {
        grid_.MessageEqualsLabel(static_cast<std::size_t>(row));
        model_->Reload();
    });
    SetCurrentRow(row);
}

void TfmObjectCfg::ChooseRoute(int row, int tag, int routeId) {
    if (row < 0 || static_cast<std::size_t>(row) >= grid_.RowCount()) return;
    // The chosen cell keeps its value whatever the answer; the question is about the picked objects.
    if (grid_.Row(static_cast<std::size_t>(row)).routes[tag - 1] != routeId)
        grid_.SetRoute(static_cast<std::size_t>(row), tag, routeId);
    // With no object picked among the rows shown there is nothing more to assign, and the user is
    // not asked.
    if (grid_.PickedCountShown() == 0) return;
    if (ui::Prompt().MessageDlg("Do you want to assign this Routing to all Checked Objects?",
                                ui::MsgKind::Confirmation, ui::MsgButton::YesNo) != ui::ModalResult::Yes)
        return;
    WithBusyCursor([&] {
        grid_.AssignRouteToPicked(tag, routeId);
        model_->Reload();
    });
    SetCurrentRow(row);
}

void TfmObjectCfg::OpenRouting() {
    const auto* command = core::SubsystemRegistry::Program().MenuCommand(
        annunciation_ ? "miMsgAnnunciationRouting" : "NetworkRouting");
    if (!command) return;
    (*command)();
    // The routing window may have set a help context of its own, so this page's is put back. The
    // grid is then reopened because routes it shows may have been changed there.
    core::CurrentHelpContext = kObjectPageHelpContext;
    const int row = CurrentRow();
    WithBusyCursor([&] {
        grid_.Reopen();
        model_->Reload();
    });
    // Reopening can leave fewer rows than before, so the old row is restored only if it still
    // exists.
    if (row >= 0 && static_cast<std::size_t>(row) < grid_.RowCount()) SetCurrentRow(row);
}

// Each call makes a new find box, owned by this window and deleted when it is closed, so the
// returned pointer is valid only while the box is open. The search list decides the fields; its
// first entry and no selection both mean all five.
TfmFind* TfmObjectCfg::OpenFind() {
    std::vector<std::string> fields;
    switch (cbSearchFields->currentIndex()) {
        case 1:
            fields = {objectfield::kDeviceAddress};
            break;
        case 2:
            fields = {"Device Type"};
            break;
        case 3:
            fields = {objectfield::kLabelText};
            break;
        case 4:
            fields = {"Module", "Sensor"};
            break;
        default:
            fields = {objectfield::kLabelText, objectfield::kDeviceAddress, "Device Type", "Module",
                      "Sensor"};
    }
    auto* find = new TfmFind(*this, fields);
    find->show();
    // A tool window is not made active by showing it: the keyboard would stay in the grid.
    find->raise();
    find->activateWindow();
    find->cbFindWhat->setFocus(Qt::ActiveWindowFocusReason);
    return find;
}

// A failing check is logged and does not keep the window open. The check belongs to the Close
// button: closeEvent does not repeat it when the window is closed in another way.
void TfmObjectCfg::CloseClick() {
    try {
        core::CheckFeatureCompatibility(kObjectFeatureChecks, false);
    } catch (const std::exception& e) {
        log::Warning(std::string("Feature check on closing the object window: ") + e.what());
    }
    close();
}

// The caller's texts are replaced only when default texts can be computed for the current object;
// otherwise fields comes back unchanged. Of its members only the label, location and abbreviation
// are written.
void TfmObjectCfg::RestorePseudoPointTexts(TextFields& fields) {
    const int row = CurrentRow();
    if (row < 0) return;
    const ObjectRow& r = grid_.Row(static_cast<std::size_t>(row));
    PseudoTextSettings settings;
    if (core::ProjectDataExists()) {
        core::TProjectData& data = core::ProjectData();
        // The project is marked as modified before it is known whether default texts exist for the
        // object.
        data.Modified = true;
        settings.textSetId = data.LOID;
        settings.languageId = data.PrimaryLanguage.LGID;
        settings.prependAddress = data.PrimaryLanguage.PrependAddress;
        settings.isMarket12or13 = data.IsMarket12or13();
    }
    int dovAddress = -1;
    const std::string type = PseudoModuleType(r.cabinet, r.slot, r.address, r.functionFlag, dovAddress);
    if (const auto texts =
            ComputePseudoDefaultTexts(r.cabinet, r.slot, r.address, type, dovAddress, settings)) {
        fields.label = texts->label;
        fields.location = texts->location;
        fields.abbreviation = texts->abbreviation;
    }
    model_->Reload();
    SetCurrentRow(row);
}

void TfmObjectCfg::closeEvent(QCloseEvent* event) {
    // Picks are working data of this window: none outlives it.
    try {
        grid_.ClearAllPicks();
    } catch (const std::exception& e) {
        log::Warning(std::string("Pick marks not cleared: ") + e.what());
    }
    // Closing the find boxes, instead of leaving them to be destroyed with their parent, runs
    // their closeEvent, which saves the search history.
    for (auto* find : findChildren<TfmFind*>()) find->close();
    event->accept();
}

void TfmObjectCfg::EditMessage(const std::string& column) {
    const int row = CurrentRow();
    if (row < 0) return;
    const ObjectRow& r = grid_.Row(static_cast<std::size_t>(row));
    // The key names the object by its own values and not by its row, so it still means the same
    // object if the grid reloads while the editor is open.
    const ObjectKey key{r.cabinet, r.slot, r.address, r.functionFlag, r.dovAddress};
    grdObjects->setEnabled(false);
    try {
        EditObjectMessage(key, column, this, this);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
    }
    grdObjects->setEnabled(true);
    // This runs after an error as well, so the grid shows whatever was stored before the editor
    // failed.
    grid_.Refresh();
    model_->Reload();
    SetCurrentRow(row);
}

void TfmObjectCfg::PrefabLabels() {
    const int row = CurrentRow();
    core::TMarketplace* market = nullptr;
    std::int32_t loid = 0;
    if (core::ProjectDataExists()) {
        market = &core::ProjectData().Marketplace();
        loid = core::ProjectData().LOID;
    }
    // The result is copied out of an inner block so that the dialog is gone before the grid work
    // begins.
    PrefabResult result;
    {
        TfmPreFabLabelEdit dialog(deviceTypeKeys_, market, loid, this);
        ui::Prompt().RunModal(dialog);
        result = dialog.Result();
    }
    core::CurrentHelpContext = kObjectPageHelpContext;
    if (result.action == PrefabAction::Cancel) return;
    WithBusyCursor([&] {
        // Picked objects take precedence. With three rows picked, those three get the texts and
        // the current row does not, unless it is one of them; with none picked, the current row
        // alone gets them.
        std::vector<std::int64_t> rows = grid_.PickedRowIdsShown();
        if (rows.empty() && row >= 0) rows.push_back(grid_.Row(static_cast<std::size_t>(row)).rowid);
        ApplyPrefab(result, rows);
        grid_.Refresh();
        model_->Reload();
    });
    if (row >= 0) SetCurrentRow(row);
}

// The page is found by its kind and not by its position, so the order of the tabs does not matter.
// If no page has this code, the current tab stays.
void TfmObjectCfg::ShowInstructionTextPage() {
    for (int i = 0; i < pcObjectConfiguration->count(); ++i)
        if (auto* page = qobject_cast<TGroupPage*>(pcObjectConfiguration->widget(i));
            page && page->Kind().code == kTextCode) {
            pcObjectConfiguration->setCurrentIndex(i);
            return;
        }
}

// A true result keeps the event from the watched widget, so the branches that return true replace
// its own handling, while the others only add to it.
bool TfmObjectCfg::eventFilter(QObject* watched, QEvent* event) {
    // F2 on the message cell opens the message editor.
    if (watched == grdObjects && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2 && grdObjects->currentIndex().isValid() &&
        Column(grdObjects->currentIndex().column()) == ObjectColumn::Message) {
        EditMessage("Display Message");
        return true;
    }
    // Ctrl+Home and Ctrl+End go to the first and the last object in the column the user is in, as in any
    // list of records; Home and End alone move along the row.
    if (watched == grdObjects && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
            (key->modifiers() & Qt::ControlModifier) && model_->rowCount() > 0) {
            const QModelIndex at = grdObjects->currentIndex();
            const int column = at.isValid() ? at.column() : static_cast<int>(ObjectColumn::LabelText);
            // This is the user's own move, so it sets the index directly and not through
            // SetCurrentRow; the cell reached opens for typing if it can be edited.
            grdObjects->setCurrentIndex(
                model_->index(key->key() == Qt::Key_Home ? 0 : model_->rowCount() - 1, column));
            return true;
        }
    }
    // While a cell is edited its editor has the keys, so a space reaching the grid is a pick.
    if (watched == grdObjects && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Returning true also keeps the view from taking the space as a typed character and
        // opening the cell's editor with it.
        ToggleCurrentPick();
        return true;
    }
    // Nothing is returned here, so the read-only field still gets the press after the range panel
    // has been opened.
    if (watched == edAddressRange && event->type() == QEvent::MouseButtonPress) btnSelectRange->click();
    // Typed characters search the cabinet list as they would be stored in a label.
    if (watched == cbCabinet && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QByteArray typed = key->text().toLatin1();
        // Arrow and function keys carry no text and give size 0, so they pass on unchanged.
        if (typed.size() == 1) {
            const std::string label = TypedLabelText(typed.toStdString());
            if (label.size() == 1 && label[0] != typed[0]) {
                // The converted key comes back through this same filter. When conversion no longer
                // changes the character, the inner test fails and the key reaches the list; the
                // original key is swallowed.
                QKeyEvent converted(QEvent::KeyPress, label[0], key->modifiers(), QString(QChar(label[0])));
                QApplication::sendEvent(cbCabinet, &converted);
                return true;
            }
        }
    }
    // Choosing in a filter list by keys brings the mouse along, so the list's tip and wheel follow.
    if ((watched == cbCabinet || watched == cbDOV || watched == tcbCabinetDOV) &&
        event->type() == QEvent::KeyPress) {
        auto* w = static_cast<QWidget*>(watched);
        // The pointer goes near the right edge at half height: for a box 200 wide and 24 high, to
        // (190, 12). The key itself is not swallowed and still changes the list.
        QCursor::setPos(w->mapToGlobal(QPoint(w->width() - 10, w->height() / 2)));
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------------
// Find

TfmFind::TfmFind(TfmObjectCfg& owner, const std::vector<std::string>& fieldNames,
                 std::filesystem::path historyFile)
    : QDialog(&owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      owner_(owner),
      search_(owner.Grid()),
      historyFile_(std::move(historyFile)) {
    setObjectName("fmFind");
    setWindowTitle("Find");
    setAttribute(Qt::WA_DeleteOnClose);
    // The box is modeless, so the grid can be used between two searches, and it deletes itself on
    // closing.
    setModal(false);
    search_.SetupFind(fieldNames);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Fi&nd What:", this), 0, 0);
    cbFindWhat = new QComboBox(this);
    cbFindWhat->setEditable(true);
    // Without this Qt would add typed text to the list itself on Enter. The entries come from
    // history_ alone, and FindNextClick rebuilds the list from it.
    cbFindWhat->setInsertPolicy(QComboBox::NoInsert);
    grid->addWidget(cbFindWhat, 0, 1, 1, 2);
    chkMatchCase = new QCheckBox("Match &Case", this);
    grid->addWidget(chkMatchCase, 1, 0);
    grid->addWidget(new QLabel("Search From", this), 1, 1);
    rgSearchFrom = new QComboBox(this);
    rgSearchFrom->addItems({"Top", "Cursor"});
    grid->addWidget(rgSearchFrom, 1, 2);
    btnFindNext = new QPushButton("Find Next", this);
    btnFindNext->setDefault(true);
    btnClose = new QPushButton("Close", this);
    grid->addWidget(btnFindNext, 0, 3);
    grid->addWidget(btnClose, 1, 3);
    connect(btnFindNext, &QPushButton::clicked, this, [this] { FindNextClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { CloseClick(); });

    search_.Shown();
    history_.Load(historyFile_);
    for (const auto& item : history_.Items()) cbFindWhat->addItem(Q(item));
    rgSearchFrom->setCurrentIndex(0);
    if (!history_.Items().empty()) {
        cbFindWhat->setCurrentIndex(0);
        // With the last text selected, typing replaces it and Enter searches for it again.
        cbFindWhat->lineEdit()->selectAll();
    }
    cbFindWhat->setFocus();
}

TfmFind::~TfmFind() = default;

// The Close button is left enabled because it is the way to stop a running search: CloseClick
// looks at searching_ to decide whether to cancel or to close.
void TfmFind::SetBusy(bool busy) {
    searching_ = busy;
    btnClose->setText(busy ? "Cancel Search" : "Close");
    for (QWidget* w : std::initializer_list<QWidget*>{cbFindWhat, chkMatchCase, rgSearchFrom, btnFindNext})
        w->setEnabled(!busy);
}

void TfmFind::FindNextClick() {
    // The search processes events while it runs, so a second request could arrive before the first
    // has returned; this flag turns it away.
    if (searching_) return;
    const std::string text = cbFindWhat->currentText().toStdString();
    history_.Add(text);
    // Clearing the list also empties the edit field, so the text was copied beforehand and is put
    // back once the history has been refilled.
    cbFindWhat->clear();
    for (const auto& item : history_.Items()) cbFindWhat->addItem(Q(item));
    cbFindWhat->setCurrentText(Q(text));
    SearchFrom from = rgSearchFrom->currentIndex() == 0 ? SearchFrom::Top : SearchFrom::Cursor;
    // With no current row CurrentRow gives -1, which would become a huge number as std::size_t;
    // the search then starts from row 0.
    const int current = std::max(0, owner_.CurrentRow());
    // A cancel left over from the last search would stop this one at its first progress call.
    cancel_ = false;
    // The field and Find Next are disabled while the search runs, and the keyboard goes on to Close; it
    // comes back after, or the next Enter would close the box instead of finding the next.
    const QPointer<QWidget> typing = focusWidget();
    const auto restoreFocus = [&typing] {
        if (typing && typing->isEnabled()) typing->setFocus();
    };
    SetBusy(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FindOutcome outcome;
    try {
        // The variable from is read again after the search to set the Search From box, so the box
        // shows the value that the search left in it.
        outcome = search_.FindNext(text, chkMatchCase->isChecked(), from, static_cast<std::size_t>(current),
                                   [this] {
                                       // Handling events here is what lets the click on Cancel
                                       // Search arrive, since the search runs in the window's own
                                       // thread. Returning true asks the search to stop.
                                       QApplication::processEvents();
                                       return cancel_;
                                   });
    } catch (const std::exception& e) {
        // The cursor, the buttons and the focus are put back before the message opens, just as on
        // the normal path, so the box is usable once the message is answered.
        QApplication::restoreOverrideCursor();
        SetBusy(false);
        restoreFocus();
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return;
    }
    QApplication::restoreOverrideCursor();
    SetBusy(false);
    restoreFocus();
    rgSearchFrom->setCurrentIndex(from == SearchFrom::Top ? 0 : 1);
    // An empty search text moves nothing. A failed search still moves the grid to the row it
    // reports and then warns. A found or cancelled search moves there without a message.
    switch (outcome.kind) {
        case FindOutcome::NoText:
            ui::Prompt().MessageDlg(kNoSearchText, ui::MsgKind::Error, ui::MsgButton::OK);
            break;
        case FindOutcome::NotFound:
            owner_.SetCurrentRow(static_cast<int>(outcome.row));
            ui::Prompt().MessageDlg(kSearchNotFound, ui::MsgKind::Warning, ui::MsgButton::OK);
            break;
        case FindOutcome::Found:
        case FindOutcome::Cancelled:
            owner_.SetCurrentRow(static_cast<int>(outcome.row));
            break;
    }
}

void TfmFind::CloseClick() {
    if (searching_) {
        cancel_ = true;
        return;
    }
    close();
}

void TfmFind::closeEvent(QCloseEvent* event) {
    // Closing now would put the box up for deletion while FindNextClick is still using it. The
    // request therefore only cancels the search, and the user closes again once it has stopped.
    if (searching_) {
        cancel_ = true;
        event->ignore();
        return;
    }
    try {
        // The history goes to disk only here, so searches made in this box are not in the file
        // until it closes. A failed save is logged and the box still closes.
        history_.Save(historyFile_);
    } catch (const std::exception& e) {
        log::Warning(std::string("Search history not saved: ") + e.what());
    }
    event->accept();
}

}  // namespace qor::objects

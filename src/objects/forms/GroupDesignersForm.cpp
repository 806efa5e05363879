// The guard patrol and matrix designers.
#include "objects/forms/GroupDesignersForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/ObjectRows.h"
#include "objects/GroupPages.h"
#include "objects/forms/ObjectsFormsInternal.h"
#include "platform/db/Query.h"

namespace qor::objects {

namespace ofield = core::objectfield;

namespace {

using detail::Q;

// Runs two modal designers, one for the stations and times of a guard patrol route and one for the
// cells of a matrix. Each dialog holds a design object that reads and writes the members, while
// its table only shows what LoadGrid last read. Focusing a cell lays an editor over it, and what
// the user picks there goes to the design first and then back into the table. The filling_ flag is
// raised while code changes the controls, so that the guarded signal handlers do not take those
// changes for the user's.
QString TimeCell(int seconds) {
    return QString("%1:%2").arg(seconds / 60, 2, 10, QChar('0')).arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Guard patrol

TfmGuardPatrol::TfmGuardPatrol(int groupAddress, int route, QWidget* parent)
    : QDialog(parent), design_(std::make_unique<TGuardPatrolDesign>(groupAddress)) {
    setWindowTitle("Guard Patrol Group Designer");
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    cbGroup = new QComboBox(this);
    seRoute = new QSpinBox(this);
    top->addWidget(new QLabel("Group:", this));
    top->addWidget(cbGroup, 1);
    top->addWidget(new QLabel("Route ID:", this));
    top->addWidget(seRoute);
    outer->addLayout(top);
    grdStations = new QTableWidget(kStationCount, 4, this);
    grdStations->setHorizontalHeaderLabels({"Station", "Station Label", "Minimum Time", "Maximum Time"});
    grdStations->verticalHeader()->hide();
    grdStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < kStationCount; ++r)
        grdStations->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
    outer->addWidget(grdStations, 1);
    // The editors are children of the viewport, so the rectangles from visualRect can be used as
    // their geometry directly. One list and one time panel serve all rows.
    cbLabel = new QComboBox(grdStations->viewport());
    cbLabel->hide();
    pnlTime = new QWidget(grdStations->viewport());
    auto* time = new QHBoxLayout(pnlTime);
    time->setContentsMargins(0, 0, 0, 0);
    seMinutes = new QSpinBox(pnlTime);
    seMinutes->setRange(0, 99);
    seSeconds = new QSpinBox(pnlTime);
    // The box takes seconds up to 99; SetTime limits the pair through ClampTime.
    seSeconds->setRange(0, 99);
    time->addWidget(seMinutes);
    time->addWidget(seSeconds);
    pnlTime->hide();
    auto* buttons = new QHBoxLayout;
    btnDeleteRoute = new QPushButton("Delete Route", this);
    btnClose = new QPushButton("Close", this);
    buttons->addStretch();
    buttons->addWidget(btnDeleteRoute);
    buttons->addWidget(btnClose);
    outer->addLayout(buttons);

    db::Query q("TAV_WORK", "SELECT " + ofield::kDeviceAddress + ", " + ofield::kLabelText +
                                " FROM \"OBJECT.DB\" WHERE " + ofield::kCabinetNumber + " = 0 AND " +
                                ofield::kSlotPosition + " = 0 AND " + ofield::kFunctionFlag + " = 'G' AND " +
                                ofield::kDovAddress + " = ?1 ORDER BY " + ofield::kLabelText);
    q.SetParam(1, kGuardPatrolCode);
    // groups_ and the combo box grow together, so a list index in ChooseGroup is also an index
    // into groups_.
    q.OpenForEach([&] {
        groups_.push_back(static_cast<int>(q.Fields(0).AsInteger()));
        cbGroup->addItem(Q(q.Fields(1).AsString()));
    });
    filling_ = true;
    for (std::size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i] == groupAddress) cbGroup->setCurrentIndex(static_cast<int>(i));
    // A group without routes still gets the range 1 to 1. The range comes before the value, since
    // a spin box clamps a value to the limits it has at that moment.
    seRoute->setRange(1, std::max(1, design_->NumberOfRoutes()));
    seRoute->setValue(route);
    filling_ = false;
    LoadGrid();

    connect(cbGroup, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!filling_) ChooseGroup(i);
    });
    connect(seRoute, qOverload<int>(&QSpinBox::valueChanged), this, [this](int r) {
        if (!filling_) ChooseRoute(r);
    });
    connect(grdStations, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (!filling_) FocusCell(row, column);
    });
    // The editors are placed for the scroll position at the time of focusing, so scrolling hides
    // them until a cell is focused again.
    connect(grdStations->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        cbLabel->hide();
        pnlTime->hide();
    });
    connect(cbLabel, qOverload<int>(&QComboBox::activated), this, [this](int entry) { ChooseLabel(entry); });
    // Either box sends both values, because the design stores minutes and seconds as one time.
    auto timeChanged = [this] {
        if (!filling_) SetTime(seMinutes->value(), seSeconds->value());
    };
    connect(seMinutes, qOverload<int>(&QSpinBox::valueChanged), this, timeChanged);
    connect(seSeconds, qOverload<int>(&QSpinBox::valueChanged), this, timeChanged);
    connect(btnDeleteRoute, &QPushButton::clicked, this, [this] { DeleteRouteClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TfmGuardPatrol::~TfmGuardPatrol() = default;

void TfmGuardPatrol::LoadGrid() {
    filling_ = true;
    // Each station row gets fresh empty items in columns 1 to 3. This clears old text, and lets
    // ShowTimeEditor and SetTime use item() without a null check.
    for (int r = 0; r < kStationCount; ++r)
        for (int c = 1; c <= 3; ++c) grdStations->setItem(r, c, new QTableWidgetItem);
    for (const MemberRow& m : design_->RouteMembers(seRoute->value())) {
        if (m.stationNumber < 1 || m.stationNumber > kStationCount) continue;
        // Station numbers start at 1 and rows at 0: station 5 with a minimum of 90 seconds shows
        // "01:30" in row 4. Members with station 0 are not on the route yet and were skipped
        // above.
        const int r = m.stationNumber - 1;
        grdStations->item(r, 1)->setText(Q(m.label));
        grdStations->item(r, 2)->setText(TimeCell(m.minTime));
        grdStations->item(r, 3)->setText(TimeCell(m.maxTime));
    }
    filling_ = false;
    // An editor left open still shows the values from before the reload, so it is filled again for
    // the focused cell.
    if (cbLabel->isVisible()) FillLabelList();
    if (pnlTime->isVisible()) ShowTimeEditor();
}

void TfmGuardPatrol::ChooseGroup(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(groups_.size())) return;
    design_ = std::make_unique<TGuardPatrolDesign>(groups_[static_cast<std::size_t>(listIndex)]);
    filling_ = true;
    // Lowering the maximum can pull the route down with it, for example from 4 to 2. The flag
    // keeps that change from loading the grid a second time.
    seRoute->setMaximum(std::max(1, design_->NumberOfRoutes()));
    filling_ = false;
    LoadGrid();
}

void TfmGuardPatrol::ChooseRoute(int route) {
    filling_ = true;
    seRoute->setValue(route);
    filling_ = false;
    LoadGrid();
}

void TfmGuardPatrol::FocusCell(int row, int column) {
    if (row < 0 || row >= kStationCount) return;
    // Stored before an editor opens, because FillLabelList and ShowTimeEditor read the focused
    // cell from these fields.
    row_ = row;
    column_ = column;
    // True when the call comes from code and not from the table. The table is then moved under
    // filling_, so its signal does not lead back here.
    if (grdStations->currentRow() != row || grdStations->currentColumn() != column) {
        filling_ = true;
        grdStations->setCurrentCell(row, column);
        filling_ = false;
    }
    if (column == 1) {
        pnlTime->hide();
        cbLabel->setGeometry(grdStations->visualRect(grdStations->model()->index(row, column)));
        cbLabel->show();
        FillLabelList();
    } else if (column >= 2) {
        cbLabel->hide();
        ShowTimeEditor();
    } else {
        cbLabel->hide();
        pnlTime->hide();
    }
}

void TfmGuardPatrol::FillLabelList() {
    filling_ = true;
    const int station = row_ + 1;
    choices_.clear();
    int selected = 0;
    for (MemberRow& m : design_->RouteMembers(seRoute->value())) {
        // The list offers unassigned members and the one at this station. The index is taken
        // before the push and raised by one for "<None>": with two members already in choices_,
        // the station's own member becomes entry 3.
        if (m.stationNumber == station) selected = static_cast<int>(choices_.size()) + 1;
        if (m.stationNumber == 0 || m.stationNumber == station) choices_.push_back(std::move(m));
    }
    cbLabel->clear();
    cbLabel->addItem(kNoneEntry);
    for (const MemberRow& m : choices_) cbLabel->addItem(Q(m.label));
    cbLabel->setCurrentIndex(selected);
    filling_ = false;
}

void TfmGuardPatrol::ChooseLabel(int entry) {
    // Equal to the size is still valid, since entry 0 is "<None>" and member n sits at choices_[n
    // - 1].
    if (entry < 0 || entry > static_cast<int>(choices_.size())) return;
    const int station = row_ + 1;
    const std::optional<MemberKey> chosen =
        entry == 0 ? std::nullopt
                   : std::optional<MemberKey>(choices_[static_cast<std::size_t>(entry - 1)].key);
    design_->Assign(seRoute->value(), station, chosen);
    LoadGrid();
    // LoadGrid refills the list only while it is visible; this call brings choices_ up to date in
    // the hidden case too.
    FillLabelList();
}

void TfmGuardPatrol::ShowTimeEditor() {
    // An empty label means that nobody is assigned to the station, so there is no time to edit.
    if (grdStations->item(row_, 1)->text().isEmpty()) {
        pnlTime->hide();
        return;
    }
    const QString cell = grdStations->item(row_, column_)->text();
    filling_ = true;
    // Reads the fixed "MM:SS" layout of TimeCell: "01:30" gives 1 from position 0 and 30 from
    // position 3.
    seMinutes->setValue(cell.mid(0, 2).toInt());
    seSeconds->setValue(cell.mid(3, 2).toInt());
    filling_ = false;
    pnlTime->setGeometry(grdStations->visualRect(grdStations->model()->index(row_, column_)));
    pnlTime->show();
}

void TfmGuardPatrol::SetTime(int minutes, int seconds) {
    if (column_ < 2 || grdStations->item(row_, 1)->text().isEmpty()) return;
    // ClampTime reports whether it had to change the pair. The limited values go back into the
    // boxes under filling_, so they do not start another SetTime.
    if (TGuardPatrolDesign::ClampTime(minutes, seconds)) {
        ui::Prompt().Beep();
        filling_ = true;
        seMinutes->setValue(minutes);
        seSeconds->setValue(seconds);
        filling_ = false;
    }
    // Column 3 holds the maximum and column 2 the minimum. Only the edited cell is rewritten: 2
    // minutes and 5 seconds make 125, shown as "02:05".
    design_->SetTime(seRoute->value(), row_ + 1, column_ == 3, minutes, seconds);
    grdStations->item(row_, column_)->setText(TimeCell(minutes * 60 + seconds));
}

void TfmGuardPatrol::DeleteRouteClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    design_->DeleteRoute(seRoute->value());
    QApplication::restoreOverrideCursor();
    const int routes = std::max(1, design_->NumberOfRoutes());
    filling_ = true;
    // If two routes are left while the box stands at 3, it drops to 2, and LoadGrid then shows
    // that route.
    seRoute->setMaximum(routes);
    if (seRoute->value() > routes) seRoute->setValue(routes);
    filling_ = false;
    LoadGrid();
}

void TfmGuardPatrol::closeEvent(QCloseEvent* event) {
    // Closing from the window frame goes through done() as well, so the closing checks run on this
    // path too.
    done(QDialog::Rejected);
    event->accept();
}

void TfmGuardPatrol::done(int result) {
    // The checks only warn: the dialog closes whatever they find.
    if (!checked_) {
        // Set before the checks run, so that another done() during or after them does not start
        // them again.
        checked_ = true;
        design_->RunClosingChecks();
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------------
// Matrix

TfmMatrixGrid::TfmMatrixGrid(int groupAddress, QWidget* parent) : QDialog(parent), design_(groupAddress) {
    setWindowTitle("Matrix Group Designer");
    auto* outer = new QVBoxLayout(this);
    grdMatrix = new QTableWidget(kMatrixSize, kMatrixSize, this);
    QStringList xs, ys;
    for (int i = 1; i <= kMatrixSize; ++i) {
        xs << QString("x %1").arg(i);
        ys << QString("y %1").arg(i);
    }
    grdMatrix->setHorizontalHeaderLabels(xs);
    grdMatrix->setVerticalHeaderLabels(ys);
    grdMatrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(grdMatrix, 1);
    cbLabel = new QComboBox(grdMatrix->viewport());
    cbLabel->hide();
    btnOK = new QPushButton("OK", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    outer->addLayout(buttons);
    LoadGrid();
    connect(grdMatrix, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // The table counts from 0 and the matrix from 1, with columns as x and rows as y: row 2,
        // column 4 is cell (5, 3).
        if (!filling_) FocusCell(column + 1, row + 1);
    });
    for (QScrollBar* bar : {grdMatrix->verticalScrollBar(), grdMatrix->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, cbLabel, &QWidget::hide);
    connect(cbLabel, qOverload<int>(&QComboBox::activated), this, [this](int entry) { ChooseLabel(entry); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfmMatrixGrid::~TfmMatrixGrid() = default;

void TfmMatrixGrid::LoadGrid() {
    filling_ = true;
    // Only occupied cells get an item, out of 255 x 255 = 65025. FocusCell relies on this and
    // takes a missing item for an empty cell.
    grdMatrix->clearContents();
    for (const MemberRow& m : design_.Members())
        if (m.x >= 1 && m.x <= kMatrixSize && m.y >= 1 && m.y <= kMatrixSize)
            grdMatrix->setItem(m.y - 1, m.x - 1, new QTableWidgetItem(Q(m.label)));
    filling_ = false;
}

void TfmMatrixGrid::FocusCell(int x, int y) {
    if (x < 1 || x > kMatrixSize || y < 1 || y > kMatrixSize) return;
    x_ = x;
    y_ = y;
    // Keeps setCurrentCell from calling this method again through the table's signal.
    filling_ = true;
    grdMatrix->setCurrentCell(y - 1, x - 1);
    choices_.clear();
    cbLabel->clear();
    cbLabel->addItem(kNoneEntry);
    // Unlike the guard patrol list, choices_ has an empty entry for "<None>", so list index and
    // vector index are the same.
    choices_.push_back(std::nullopt);
    for (const MemberRow& m : design_.Members())
        if (m.x == x && m.y == y) {
            cbLabel->addItem(Q(m.label));
            choices_.push_back(m.key);
        }
    for (const MemberRow& m : design_.Unplaced()) {
        cbLabel->addItem(Q(m.label));
        choices_.push_back(m.key);
    }
    // The cell's own member is added before the unplaced ones, so it is entry 1 when the cell is
    // occupied. In an empty cell entry 1 would be an unplaced member, hence the test for an item.
    cbLabel->setCurrentIndex(choices_.size() > 1 && choices_[1] && grdMatrix->item(y - 1, x - 1) ? 1 : 0);
    cbLabel->setGeometry(grdMatrix->visualRect(grdMatrix->model()->index(y - 1, x - 1)));
    cbLabel->show();
    filling_ = false;
}

void TfmMatrixGrid::ChooseLabel(int entry) {
    if (entry < 0 || entry >= static_cast<int>(choices_.size())) return;
    design_.Assign(x_, y_, choices_[static_cast<std::size_t>(entry)]);
    // The grid is loaded before the cell is focused again, because FocusCell reads from the table
    // whether the cell is occupied.
    LoadGrid();
    FocusCell(x_, y_);
}

}  // namespace qor::objects

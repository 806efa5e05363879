// The actual-versus-expected data sheet window.
#include "loopdevices/forms/DeviceDataSheet.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/HelpContext.h"
#include "core/controls/ColorStringGrid.h"
#include "core/forms/FormPlacement.h"
#include "loopdevices/forms/LoopDevicesFormsInternal.h"

namespace qor::loopdevices {

namespace {

using detail::Q;

// addWidget wraps the button in an action owned by the toolbar. Showing or hiding the button later
// must go through that action, as SetToolVisible does.
QToolButton* ToolButton(QToolBar* bar, const char* caption, const char* hint) {
    auto* b = new QToolButton(bar);
    b->setText(caption);
    b->setToolTip(hint);
    bar->addWidget(b);
    return b;
}

}  // namespace

// Builds the sheet and wires it up. The window handles rolling and hiding itself; accept, commit,
// addresses and unmatched are passed on as signals for the owner to carry out.
TruDataSheet::TruDataSheet(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("ruDataSheet");
    setWindowTitle("Actual vs. Expected Data");
    TB_Act_Exp = new QToolBar(this);
    TB_1_Rollup = ToolButton(TB_Act_Exp, " Zoom          ", "Roll-up / Roll-Down");
    TB_4_UnMatched = ToolButton(TB_Act_Exp, " Unmatched", "UnMatched");
    TB_6_DeviceAddr = ToolButton(TB_Act_Exp, " Addresses", "Address Selection...");
    CloseButton = ToolButton(TB_Act_Exp, " Close", "Close");
    // The unmatched list and the address change come with the side dialogs and the accept operations.
    TB_6_DeviceAddr->setEnabled(false);

    lblDevLabel = new QLabel("Device Label", this);
    dbeELabel = new QLineEdit(this);
    lblDevType = new QLabel("Device Type", this);
    dbeEDev = new QLineEdit(this);
    for (QLineEdit* e : {dbeELabel, dbeEDev}) e->setReadOnly(true);
    lblLastAction = new QLabel(this);
    btbnAcceptAct = new QPushButton("Create &New Expected", this);
    btbnComExpect = new QPushButton("&Commit Expected", this);
    // Both commands stay off until ShowContent has a device's content to decide by.
    btbnAcceptAct->setEnabled(false);
    btbnComExpect->setEnabled(false);

    QorColorStringGrid1 = new core::TQorColorStringGrid(this);
    QorColorStringGrid1->setColumnCount(3);
    // Twelve rows give the empty window its first size; ShowContent sets the count to the number
    // of titles.
    QorColorStringGrid1->setRowCount(12);
    QorColorStringGrid1->SetFixedRows(1);
    QorColorStringGrid1->SetFixedCols(1);
    QorColorStringGrid1->setMouseTracking(true);
    // The codes' explanations are long: their hints stay up for half a minute.
    QorColorStringGrid1->setToolTipDuration(30000);
    QorColorStringGrid1->viewport()->setToolTipDuration(30000);
    // The grid calls this while painting, and it reads content_ at that moment, so new content
    // needs a repaint. A selected cell returns early with the plain background, which means a
    // selected title loses its difference colour.
    QorColorStringGrid1->OnGetCellColor = [this](int row, int col, core::CellState state, QColor& brush,
                                                 QFont&, QColor& fontColor) {
        if (state.selected) {
            brush = palette().color(QPalette::Base);
            return;
        }
        if (col == 0 || row == 0) brush = palette().color(QPalette::Button);
        // Colours apply to the titles in column 0 below the heading row. The size check covers
        // rows without a colour entry: with 12 entries, row 11 can be coloured and row 12 cannot.
        if (col != 0 || row == 0 || row >= static_cast<int>(content_.colours.size())) return;
        switch (content_.colours[static_cast<std::size_t>(row)]) {
            case TitleColour::Red:
                fontColor = QColor(Qt::red);
                break;
            case TitleColour::Yellow:
                fontColor = QColor(Qt::yellow);
                break;
            case TitleColour::Blue:
                fontColor = QColor(Qt::blue);
                break;
        }
    };

    auto* edits = new QHBoxLayout;
    edits->addWidget(lblDevLabel);
    edits->addWidget(dbeELabel);
    edits->addWidget(lblDevType);
    edits->addWidget(dbeEDev);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel("Last Action:", this));
    buttons->addWidget(lblLastAction, 1);
    buttons->addWidget(btbnAcceptAct);
    buttons->addWidget(btbnComExpect);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(TB_Act_Exp);
    v->addLayout(edits);
    v->addWidget(QorColorStringGrid1);
    v->addLayout(buttons);

    connect(TB_1_Rollup, &QToolButton::clicked, this, [this] { RollButtonClick(); });
    connect(btbnAcceptAct, &QPushButton::clicked, this, [this] { emit acceptClicked(); });
    connect(btbnComExpect, &QPushButton::clicked, this, [this] { emit commitClicked(); });
    connect(TB_6_DeviceAddr, &QToolButton::clicked, this, [this] { emit addressesClicked(); });
    connect(TB_4_UnMatched, &QToolButton::clicked, this, [this] { emit unmatchedClicked(); });
    // Hiding keeps the window and its content alive, so it can be shown again without being
    // rebuilt.
    connect(CloseButton, &QToolButton::clicked, this, [this] {
        emit closedByUser();
        hide();
    });
    // The placement is restored before the grid is fitted, so adjustSize has the last word on the
    // size. The resulting height is the one to return to after a roll-up.
    core::RestoreFormPlacement(*this);
    core::CurrentHelpContext = 187;
    FitGrid();
    adjustSize();
    rolledDownHeight_ = height();
}

// Saved on destruction because the Close button merely hides the window.
TruDataSheet::~TruDataSheet() { core::SaveFormPlacement(*this); }

// Call before showing a device: the sheet builders and the hints read these lookups. Cells already
// on show keep their texts until the next Show call.
void TruDataSheet::SetLoop(int cabinet, int slot, int loop) {
    lookups_ = DataSheetLookups::Load(cabinet, slot, loop);
}

void TruDataSheet::LoadUsedAddresses(int cabinet, int slot) { funcs_.BuildAddressMaps(maps_, cabinet, slot); }

// Fixes the grid to its default section sizes plus one pixel per section. With columns of 100 and
// rows of 30, 3 columns and 12 rows give 303 by 372. It must run again whenever the row count
// changes.
void TruDataSheet::FitGrid() {
    auto* g = QorColorStringGrid1;
    const int rowH = g->verticalHeader()->defaultSectionSize(),
              colW = g->horizontalHeader()->defaultSectionSize();
    g->setFixedSize((colW + 1) * g->columnCount(), (rowH + 1) * g->rowCount());
}

// Sensors and modules differ just in the builder. content_ is replaced before ShowContent runs,
// because the cells, hints and colours are all taken from it.
void TruDataSheet::ShowSensorData(const TADevice* actual, const TEDevice* expected, bool matched) {
    content_ = BuildSensorSheet(actual, expected, lookups_);
    ShowContent(expected, matched);
}

void TruDataSheet::ShowModuleData(const TADevice* actual, const TEDevice* expected, bool matched) {
    content_ = BuildModuleSheet(actual, expected, lookups_);
    ShowContent(expected, matched);
}

// The titles set the row count, and the actual and expected texts are read at the same positions,
// so both must be at least as long as the titles.
void TruDataSheet::ShowContent(const TEDevice* expected, bool) {
    auto* g = QorColorStringGrid1;
    const int rows = static_cast<int>(content_.titles.size());
    g->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        // SetCell takes the column first, while item and CellHint take the row first.
        g->SetCell(0, r, content_.titles[i]);
        g->SetCell(1, r, content_.actual[i]);
        g->SetCell(2, r, content_.expected[i]);
        for (int c = 0; c < 3; ++c)
            if (QTableWidgetItem* item = g->item(r, c)) {
                std::string hint = CellHint(r, c);
                // A leading "<CT>" marker is cut from the tooltip, so "<CT>Text" shows as "Text".
                // CellHint itself returns the hint with the marker.
                if (hint.rfind("<CT>", 0) == 0) hint.erase(0, 4);
                item->setToolTip(Q(hint));
            }
    }
    // A null expected device clears both edits, so nothing stays from the device shown before.
    dbeELabel->setText(expected ? Q(expected->labelText) : QString());
    dbeEDev->setText(expected ? Q(expected->deviceType) : QString());
    lblLastAction->setText(Q(content_.lastAction));
    btbnAcceptAct->setText(Q(content_.acceptCaption));
    btbnAcceptAct->setEnabled(content_.page != SheetPage::None);
    btbnComExpect->setEnabled(content_.commitEnabled);
    TB_6_DeviceAddr->setEnabled(content_.addressesEnabled);
    FitGrid();
    // Title colours live in content_ and not in the items, so a change of colour alone would not
    // trigger a repaint.
    g->viewport()->update();
}

std::string TruDataSheet::CellHint(int row, int col) const {
    return DataSheetCellHint(content_, row, col, lookups_);
}

// Hiding the button directly would not hold, since the toolbar controls visibility through the
// action wrapping it.
void TruDataSheet::SetToolVisible(QToolButton* button, bool visible) {
    for (QAction* a : TB_Act_Exp->actions())
        if (TB_Act_Exp->widgetForAction(a) == button) a->setVisible(visible);
}

void TruDataSheet::RollButtonClick() {
    if (!rolledUp_) {
        // The height is recorded before anything is hidden; it is what the window returns to when
        // rolled down.
        rolledDownHeight_ = height();
        SetToolVisible(TB_4_UnMatched, false);
        SetToolVisible(TB_6_DeviceAddr, false);
        // Direct children alone are touched, so the toolbar's own buttons keep their state. The
        // fixed-size grid must be hidden, or the layout would still ask for its height.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != TB_Act_Exp) w->setVisible(false);
        setFixedHeight(TB_Act_Exp->sizeHint().height());
        rolledUp_ = true;
    } else {
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setVisible(true);
        SetToolVisible(TB_4_UnMatched, true);
        SetToolVisible(TB_6_DeviceAddr, true);
        // setFixedHeight set both the minimum and the maximum. Both limits must be lifted before
        // resize, or the window would stay at toolbar height.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        resize(width(), rolledDownHeight_);
        rolledUp_ = false;
    }
}

}  // namespace qor::loopdevices

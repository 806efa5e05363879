/*
 * Builds a fixed-size dialog with title, version and OK button, and lays a tab widget of credit
 * grids over it once four corner labels have been clicked in the sequence the tumbler object
 * accepts. The constructor makes the widgets; the texts are stored beforehand and reach the labels
 * on each show, which also measures the layout, restarts the click sequence and fills the grids
 * with their normal entries. Double-clicks in the special-thanks grid then either reveal the third
 * tab or swap the three grids between their two wordings. That state is not kept in a field but
 * read back from the tab and from the first grid's text.
 */
#include "core/controls/AboutBox.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <utility>

#include "core/controls/ColorStringGrid.h"

namespace qor::core {

void ClickLabel::mousePressEvent(QMouseEvent* event) {
    // The base class handles the press first; the signal then goes out on the press itself,
    // whichever button it was, without waiting for the release.
    QLabel::mousePressEvent(event);
    emit labelClicked();
}

namespace {

// Builds one read-only looking grid without headings or lines; the number of widths also sets the
// number of columns, which Fill later uses to spread its entries.
TQorColorStringGrid* CreditGrid(QWidget* parent, int rows, std::initializer_list<int> widths, int rowHeight,
                                QColor textColor) {
    auto* g = new TQorColorStringGrid(parent);
    g->setFrameShape(QFrame::NoFrame);
    g->SetFixedRows(0);
    g->SetFixedCols(0);
    g->SetGridLines(false);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->GridColor = parent->palette().color(QPalette::Button);
    g->setFont(QFont("Arial", 9, QFont::Bold));
    g->setRowCount(rows);
    g->setColumnCount(static_cast<int>(widths.size()));
    int c = 0;
    for (int w : widths) g->setColumnWidth(c++, w);
    g->SetDefaultRowHeight(rowHeight);
    for (int r = 0; r < rows; ++r) g->setRowHeight(r, rowHeight);
    // Credit cells: the button-face brush; black for the alternative forms, else the grid's own colour.
    g->OnGetCellColor = [g, textColor](int row, int col, CellState, QColor& brush, QFont&, QColor& font) {
        brush = g->palette().color(QPalette::Button);
        // Cell takes the column before the row, the reverse of this callback's own parameters. The
        // colour follows the text shown at the moment, so a refilled grid needs no other colour
        // update than a repaint.
        font = CreditCellIsBlack(g->Cell(col, row)) ? QColor(Qt::black) : textColor;
    };
    return g;
}

ClickLabel* ExitLabel(QWidget* page) {
    auto* l = new ClickLabel("EXIT", page);
    l->setStyleSheet("QLabel { color: white; background: black; font: bold italic; padding: 1px 4px; }");
    // The label sits in the 24 pixels that the constructor leaves free above each grid.
    l->move(4, 4);
    return l;
}

}  // namespace

TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmAbout");
    setWindowTitle("About");
    setFixedSize(421, 246);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

    Panel1 = new QFrame(this);
    Panel1->setGeometry(20, 12, 377, 85);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblAppName = new QLabel(Panel1);
    lblAppName->setObjectName("lblAppName");
    lblAppName->move(31, 10);
    lblAppName->setFont(QFont("Arial", 12, QFont::Bold));
    lblVersion = new QLabel(Panel1);
    lblVersion->setObjectName("lblVersion");
    lblVersion->move(31, 33);
    lblVersion->setFont(QFont("Arial", 10));
    lblStatic = new QLabel("Configuration tool for the Qor3 panel family", Panel1);
    lblStatic->move(31, 52);
    lblStatic->setFont(QFont("Arial", 10));

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(159, 209, 88, 29);
    OKButton->setFont(QFont("Tahoma", 9, QFont::Bold));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    const QPoint corners[4] = {{0, 0}, {396, 100}, {0, 100}, {396, 0}};
    ClickLabel** tumblers[4] = {&Tumbler1, &Tumbler2, &Tumbler3, &Tumbler4};
    // The index fixes the area number reported, i + 1: the second corner, bottom right, reports 2.
    // PlaceTexts lists its corners in the same order, and the two must stay in step. The handler
    // captures i by value because it runs long after the loop has ended.
    for (int i = 0; i < 4; ++i) {
        auto* t = new ClickLabel(this);
        t->setGeometry(corners[i].x(), corners[i].y(), 21, 16);
        connect(t, &ClickLabel::labelClicked, this, [this, i] { TumblerClick(i + 1); });
        *tumblers[i] = t;
    }

    pcEasterEgg = new QTabWidget(this);
    pcEasterEgg->setGeometry(4, 240, 420, 245);
    pcEasterEgg->hide();
    tsProgrammedBy = new QWidget;
    tsSpecialThanks = new QWidget;
    tsWishList = new QWidget;
    pcEasterEgg->addTab(tsProgrammedBy, "Programmed By");
    pcEasterEgg->addTab(tsSpecialThanks, "Special Thanks");
    pcEasterEgg->addTab(tsWishList, kWishListCaption);
    // The third tab stays hidden until the cell holding its caption is double-clicked in the
    // special-thanks grid.
    pcEasterEgg->setTabVisible(2, false);
    for (QWidget* page : {tsProgrammedBy, tsSpecialThanks, tsWishList})
        connect(ExitLabel(page), &ClickLabel::labelClicked, this, &TfmAbout::ExitClick);

    // Rows times columns limits the entries each grid can show: 21, 150 and 60. Fill drops
    // whatever goes beyond that.
    gridProgrammedBy = CreditGrid(tsProgrammedBy, 7, {133, 133, 133}, 24, Qt::red);
    gridSpecialThanks = CreditGrid(tsSpecialThanks, 50, {130, 130, 130}, 15, Qt::blue);
    gridBeefs = CreditGrid(tsWishList, 20, {125, 157, 121}, 15, Qt::darkGreen);
    for (TQorColorStringGrid* g : {gridProgrammedBy, gridSpecialThanks, gridBeefs})
        g->setGeometry(0, 24, 412, 190);
    connect(gridSpecialThanks, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
        // The handler reads the grid's current cell, so the clicked cell is made current first.
        gridSpecialThanks->setCurrentCell(row, col);
        SpecialThanksDoubleClick(true);
    });
}

// Stores the texts without touching the labels; they appear at the next show, so this has to run
// before the dialog is opened.
void TfmAbout::Setup(const std::string& appTitle, const std::string& versionText) {
    appTitle_ = appTitle;
    version_ = versionText;
}

void TfmAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    tumblers_.Reset();
    lblVersion->setText(QString::fromStdString("Version " + ShortenAboutVersion(version_)));
    lblVersion->adjustSize();
    lblAppName->setText(QString::fromStdString(appTitle_));
    lblAppName->adjustSize();
    // Comes after the label texts are set, since the layout is measured from them.
    PlaceTexts();
    SpecialThanksDoubleClick(false);
}

void TfmAbout::PlaceTexts() {
    // Each text stands under the one above it by its own height, and the panel, the button and the
    // window grow with them: at a desktop's larger fonts the texts neither overlap nor leave the panel.
    // At the common font size this is the box as drawn.
    constexpr int kLeft = 31;
    int y = 10;
    int widest = 0;
    for (auto [label, gap] : {std::pair{lblAppName, 4}, std::pair{lblVersion, 3}, std::pair{lblStatic, 0}}) {
        label->adjustSize();
        // A label moves down when the one above needs the room and otherwise keeps its place. With
        // a first label 19 pixels high, y becomes 10 + 19 + 4 = 33, the second label's own
        // position; at 30 pixels it becomes 44 and the second label moves there. Repeated calls
        // start from the current positions and never move a label up.
        label->move(kLeft, std::max(label->y(), y));
        y = label->y() + label->height() + gap;
        widest = std::max(widest, label->width());
    }
    // The panel widens once a text is wider than 315 pixels, and heightens once the last text ends
    // below 75. The extra height, grown, then shifts the button and the two lower corners by the
    // same amount.
    Panel1->resize(std::max(377, 2 * kLeft + widest), std::max(85, y + 10));
    const int grown = Panel1->height() - 85;
    const QSize button = OKButton->sizeHint().expandedTo(QSize(88, 29));
    // The panel's left offset is repeated on its right: a panel 400 wide gives 440, while the
    // smallest one gives 417 and the window stays at 421.
    const int width = std::max(421, Panel1->width() + 2 * Panel1->x());
    OKButton->setGeometry((width - button.width()) / 2, 209 + grown, button.width(), button.height());
    const QPoint corners[4] = {{0, 0}, {width - 25, 100 + grown}, {0, 100 + grown}, {width - 25, 0}};
    ClickLabel* tumblers[4] = {Tumbler1, Tumbler2, Tumbler3, Tumbler4};
    for (int i = 0; i < 4; ++i) tumblers[i]->move(corners[i]);
    // The bottom of a QRect is its top plus height minus one, so a button of 29 pixels at 209
    // gives 237 + 8 = 245, and the minimum of 246 applies.
    setFixedSize(width, std::max(246, OKButton->geometry().bottom() + 8));
}

void TfmAbout::TumblerClick(int area) {
    if (tumblers_.Click(area)) {
        // The size is taken at this moment because PlaceTexts may have enlarged the window since
        // the tabs were created. The tabs then cover the corners and the OK button until an EXIT
        // label is clicked.
        pcEasterEgg->setGeometry(rect());
        pcEasterEgg->show();
        pcEasterEgg->raise();
    }
}

void TfmAbout::ExitClick() { pcEasterEgg->hide(); }

void TfmAbout::Fill(bool alternative) {
    const std::pair<TQorColorStringGrid*, const std::vector<CreditEntry>*> lists[] = {
        {gridProgrammedBy, &ProgrammedByCredits()},
        {gridSpecialThanks, &SpecialThanksCredits()},
        {gridBeefs, &WishListCredits()},
    };
    for (const auto& [grid, entries] : lists) {
        const auto cells = CreditCells(*entries, alternative);
        const int cols = grid->columnCount();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Entries run along the rows: with three columns, entry 7 lands in row 2, column 1.
            const int row = static_cast<int>(i) / cols, col = static_cast<int>(i) % cols;
            if (row >= grid->rowCount()) break;
            // An entry without a value leaves the cell's present text as it is.
            if (cells[i]) grid->SetCell(col, row, *cells[i]);
        }
        grid->viewport()->update();
    }
}

void TfmAbout::SpecialThanksDoubleClick(bool byUser) {
    // The fill at show time returns before the current cell is looked at, so a cell left current
    // from an earlier show has no effect.
    if (!byUser) {
        Fill(false);
        return;
    }
    const std::string current =
        gridSpecialThanks->Cell(gridSpecialThanks->currentColumn(), gridSpecialThanks->currentRow());
    if (current == kWishListCaption) {
        pcEasterEgg->setTabVisible(2, true);
        return;
    }
    const auto& first = ProgrammedByCredits().front();
    // Which wording is on show is told from the first cell, which holds the alternative in single
    // quotes when swapped. This relies on CreditCells placing the first entry there in just that
    // form, and on the credit list not being empty.
    const bool showingAlternative = gridProgrammedBy->Cell(0, 0) == "'" + first.alternative + "'";
    if (IsDesignatedCredit(current)) Fill(!showingAlternative);
}

}  // namespace qor::core

namespace qor::core {

void ShowAboutBox(const std::string& appTitle, const std::string& versionText, QWidget* parent) {
    TfmAbout form(parent);
    // Must precede RunModal, as the show event reads the stored texts.
    form.Setup(appTitle, versionText);
    ui::Prompt().RunModal(form);
}

}  // namespace qor::core

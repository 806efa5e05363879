// The allocation summary window.
#include "resources/forms/SummaryForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/controls/BandedReportPrinter.h"
#include "resources/forms/FormsInternal.h"

namespace qor::resources {

// Builds a window that keeps no data of its own: the filters, rows, sort state and report all come
// from logic_, and the widgets only mirror it. The constructor prepares logic_, fills the four
// lists, connects the signals and draws the first grid. After that a filter change or a title
// click passes the user's choice to logic_ and then calls Show, which redraws the whole grid from
// it. filling_ keeps changes the code makes to the lists from being taken for the user's.
TfrmSummary::TfrmSummary(TdmULOTables& tables, QWidget* parent) : TUloDialog(parent), logic_(tables) {
    setObjectName("TfrmSummary");
    setWindowTitle("Summary");
    resize(1000, 560);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QGridLayout;
    // Spans rows 0 and 1 of column 0, beside the captions in row 0 and the lists in row 1.
    filters->addWidget(new QLabel("FILTERS:", this), 0, 0, 2, 1);
    auto combo = [&](const char* name, const char* label, int column) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        filters->addWidget(new QLabel(label, this), 0, column);
        filters->addWidget(c, 1, column);
        return c;
    };
    CB_Companies = combo("CB_Companies", "Companies", 1);
    CB_Buildings = combo("CB_Buildings", "Buildings", 2);
    CB_Partitions = combo("CB_Partitions", "Partitions", 3);
    CB_DeviceTypes = combo("CB_DeviceTypes", "Device Types", 4);
    layout->addLayout(filters);
    wwDBG_Summary = new QTableWidget(this);
    wwDBG_Summary->setObjectName("wwDBG_Summary");
    wwDBG_Summary->setColumnCount(kSummaryColumns);
    wwDBG_Summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    wwDBG_Summary->verticalHeader()->setVisible(false);
    wwDBG_Summary->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < kSummaryColumns; ++c) {
        const SummaryColumnInfo& info = SummaryColumnOf(static_cast<SummaryColumn>(c));
        wwDBG_Summary->setHorizontalHeaderItem(c, new QTableWidgetItem(info.title));
        wwDBG_Summary->setColumnWidth(c, info.width * 8);
    }
    layout->addWidget(wwDBG_Summary, 1);
    auto* buttons = new QHBoxLayout;
    BtBtn_Print = new QPushButton("&Print Preview", this);
    BtBtn_Print->setObjectName("BtBtn_Print");
    BB_Close = new QPushButton("&Close", this);
    BB_Close->setObjectName("BB_Close");
    buttons->addWidget(BtBtn_Print);
    buttons->addStretch();
    buttons->addWidget(BB_Close);
    layout->addLayout(buttons);

    // Must run before the lists and rows of logic_ are read below.
    logic_.FormCreate();
    filling_ = true;
    auto fill = [](QComboBox* c, const std::vector<std::string>& items) {
        for (const auto& i : items) c->addItem(Q(i));
    };
    fill(CB_Companies, logic_.Companies);
    fill(CB_Buildings, logic_.Buildings);
    fill(CB_Partitions, logic_.Partitions);
    fill(CB_DeviceTypes, logic_.DeviceTypes);
    filling_ = false;
    // Connected only after the fill: the first item added to an empty combo box becomes current
    // and emits currentTextChanged.
    for (QComboBox* c : {CB_Companies, CB_Buildings, CB_Partitions, CB_DeviceTypes})
        connect(c, &QComboBox::currentTextChanged, this, &TfrmSummary::CB_CompaniesChange);
    connect(wwDBG_Summary->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TfrmSummary::wwDBG_SummaryTitleButtonClick);
    connect(BtBtn_Print, &QPushButton::clicked, this, &TfrmSummary::BtBtn_PrintClick);
    connect(BB_Close, &QPushButton::clicked, this, [this] { Finish(ui::ModalResult::Cancel); });
    Show();
    // Comes after the default resize above, which would otherwise replace a restored size.
    RestorePlacement();
}

void TfrmSummary::Show() {
    const QColor silver(0xC0, 0xC0, 0xC0);
    wwDBG_Summary->setRowCount(static_cast<int>(logic_.Rows.size()));
    for (int r = 0; r < wwDBG_Summary->rowCount(); ++r)
        for (int c = 0; c < kSummaryColumns; ++c) {
            const auto column = static_cast<SummaryColumn>(c);
            auto* item = new QTableWidgetItem(Q(logic_.Text(r, column)));
            // Relies on the order of SummaryColumn: Cardholders and the columns after it are
            // right-aligned.
            if (c >= static_cast<int>(SummaryColumn::Cardholders))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (logic_.Greyed(r, column)) {
                item->setBackground(silver);
                // Text and background share one colour, so a greyed value cannot be read although
                // the cell still holds it.
                item->setForeground(silver);
            }
            // The table takes ownership of the item and deletes the one it replaces, so redrawing
            // does not pile up items.
            wwDBG_Summary->setItem(r, c, item);
        }
    // The title pictures: the sorted column shows its direction.
    QHeaderView* header = wwDBG_Summary->horizontalHeader();
    header->setSortIndicatorShown(logic_.SortState != 0);
    if (logic_.SortState != 0) {
        // SortState 1 to 4 means columns 0 to 3 ascending, 5 to 8 the same columns descending. For
        // 6, (6 - 1) % 4 gives column 1, and 6 > 4 makes it descending. The indicator is only
        // drawn; the rows already come in order from logic_.
        const int column = (logic_.SortState - 1) % 4;
        header->setSortIndicator(column, logic_.SortState > 4 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
}

// Serves all four lists: whichever changed, the four current texts are copied to logic_ together,
// so it filters on what the window shows.
void TfrmSummary::CB_CompaniesChange() {
    if (filling_) return;
    logic_.Company = CB_Companies->currentText().toStdString();
    logic_.Building = CB_Buildings->currentText().toStdString();
    logic_.Partition = CB_Partitions->currentText().toStdString();
    logic_.DeviceType = CB_DeviceTypes->currentText().toStdString();
    if (!logic_.FilterChanged()) {
        // Each setCurrentIndex that changes a list emits currentTextChanged. Without the flag this
        // slot would run again in the middle of the reset, with some lists reset and others not.
        filling_ = true;
        for (QComboBox* c : {CB_Companies, CB_Buildings, CB_Partitions, CB_DeviceTypes})
            c->setCurrentIndex(0);
        filling_ = false;
    }
    Show();
}

void TfrmSummary::wwDBG_SummaryTitleButtonClick(int column) {
    // Override cursors stack, so this call needs its matching restore below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    logic_.TitleClick(static_cast<SummaryColumn>(column));
    Show();
    QApplication::restoreOverrideCursor();
}

void TfrmSummary::BtBtn_PrintClick() { core::PreviewBandedReport(logic_.Report(), this); }

// The Close button and Escape both arrive here, so OnClosed is told whichever way the user leaves.
// The base then saves the placement and ends the dialog.
void TfrmSummary::done(int result) {
    if (OnClosed) OnClosed();
    TUloDialog::done(result);
}

}  // namespace qor::resources

// The selection dialog.
#include "resources/forms/SelectObjectsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "core/controls/BandedReportPrinter.h"
#include "resources/BuildingEditor.h"
#include "resources/forms/CreateBuildingsForm.h"

namespace qor::resources {

// Lists records by label in a one-column grid and hands the caller the keys of the rows picked.
// The caller sets the look with Configure and the query with SetListSource; the rows are read only
// when the dialog is shown, through showEvent and FormShow. Grid row r and rows_[r] are the same
// record, and selection, editing and deleting all depend on that. The building buttons work on
// copies of the chosen rows and use Requery, which builds the list anew from Company. Print
// Preview picks its report by the window caption.
TfrmSelectObjects::TfrmSelectObjects(TdmULOTables& tables, QWidget* parent)
    : TUloDialog(parent), tables_(tables) {
    setObjectName("TfrmSelectObjects");
    auto* layout = new QVBoxLayout(this);
    pnlTopTitle = new QLabel("List Of Whatever", this);
    pnlTopTitle->setObjectName("pnlTopTitle");
    pnlTopTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(pnlTopTitle);
    dbGridSelectObject = new QTableWidget(this);
    dbGridSelectObject->setObjectName("dbGridSelectObject");
    dbGridSelectObject->setColumnCount(1);
    dbGridSelectObject->setHorizontalHeaderLabels({"Name"});
    dbGridSelectObject->setColumnWidth(0, 40 * 9);
    dbGridSelectObject->horizontalHeader()->setStretchLastSection(true);
    // A list to pick from has no row numbers (an empty one would keep a row header of no width).
    dbGridSelectObject->verticalHeader()->hide();
    dbGridSelectObject->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGridSelectObject->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dbGridSelectObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(dbGridSelectObject, 1);
    auto* buttons = new QHBoxLayout;
    auto make = [&](const char* name, const char* text, const char* hint) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(hint);
        buttons->addWidget(b);
        return b;
    };
    bmpBtnSelectAll = make("bmpBtnSelectAll", "Select All", "Click to select all.");
    bmpBtnUnSelectAll = make("bmpBtnUnSelectAll", "Unselect All", "Click to deselect all.");
    BtBtn_New = make("BtBtn_New", "&New", "");
    BtBtn_Edit = make("BtBtn_Edit", "&Edit", "");
    BtBtn_Delete = make("BtBtn_Delete", "&Delete", "");
    BtBtn_Print = make("BtBtn_Print", "&Print Preview", "Printout listed items.");
    buttons->addStretch();
    bmpBtnOk = make("bmpBtnOk", "&OK", "Return to main display.");
    bmpBtnCancel = make("bmpBtnCancel", "&Close", "Return to main display.");
    layout->addLayout(buttons);
    // The building buttons stay hidden until Configure gets a list whose configuration asks for
    // them.
    for (QPushButton* b : {BtBtn_New, BtBtn_Edit, BtBtn_Delete}) b->setVisible(false);
    connect(bmpBtnSelectAll, &QPushButton::clicked, this, &TfrmSelectObjects::bmpBtnSelectAllClick);
    connect(bmpBtnUnSelectAll, &QPushButton::clicked, this, &TfrmSelectObjects::bmpBtnUnSelectAllClick);
    connect(BtBtn_Print, &QPushButton::clicked, this, &TfrmSelectObjects::BtBtn_PrintClick);
    connect(BtBtn_New, &QPushButton::clicked, this, &TfrmSelectObjects::BtBtn_NewClick);
    connect(BtBtn_Edit, &QPushButton::clicked, this, &TfrmSelectObjects::BtBtn_EditClick);
    connect(BtBtn_Delete, &QPushButton::clicked, this, &TfrmSelectObjects::BtBtn_DeleteClick);
    connect(bmpBtnOk, &QPushButton::clicked, this, [this] { Finish(ui::ModalResult::OK); });
    connect(bmpBtnCancel, &QPushButton::clicked, this, [this] { Finish(ui::ModalResult::Cancel); });
    RestorePlacement();
}

// Call this before the dialog is shown: FormShow chooses the default button by whether OK is
// visible. No rows are read here.
void TfrmSelectObjects::Configure(SelectionKind kind) {
    const SelectionConfig& c = ConfigFor(kind);
    SetFormCaption(c.caption);
    SetListTitle(c.title);
    // The column says what the list holds, not the field the rows were read from.
    dbGridSelectObject->setHorizontalHeaderLabels({c.column});
    bmpBtnOk->setVisible(c.ok);
    BtBtn_Print->setVisible(c.print);
    bmpBtnSelectAll->setVisible(c.selectAll);
    bmpBtnUnSelectAll->setVisible(c.unselectAll);
    for (QPushButton* b : {BtBtn_New, BtBtn_Edit, BtBtn_Delete}) b->setVisible(c.buildingButtons);
}

// The caption is more than decoration: BtBtn_PrintClick compares it with kNotAssignedCaption to
// choose the report.
void TfrmSelectObjects::SetFormCaption(const std::string& text) {
    if (GetFormCaption() != text) setWindowTitle(QString::fromStdString(text));
}

std::string TfrmSelectObjects::GetFormCaption() const { return windowTitle().toStdString(); }

void TfrmSelectObjects::SetListTitle(const std::string& text) {
    if (pnlTopTitle->text().toStdString() != text) pnlTopTitle->setText(QString::fromStdString(text));
}

// Only stores the query. A list already on screen keeps its rows until FormShow runs again.
void TfrmSelectObjects::SetListSource(ListSource source) { source_ = std::move(source); }

// The dialog keeps bare pointers and does not own the reports, so they must outlive its use of
// Print Preview. Null is allowed: a new report object is then built for the preview.
void TfrmSelectObjects::SetReports(const TfrmUloReports* allocations, const TfrmNotAssigned* notAssigned) {
    allocations_ = allocations;
    notAssigned_ = notAssigned;
}

void TfrmSelectObjects::showEvent(QShowEvent* event) {
    // The base class handles the event first, then the list is loaded.
    TUloDialog::showEvent(event);
    LoadWhenShown(*event, "the list cannot be read", [this] { FormShow(); });
}

void TfrmSelectObjects::FormShow() {
    QFont f = dbGridSelectObject->font();
    f.setPointSize(10);
    dbGridSelectObject->setFont(f);
    // A source without SQL gives an empty list instead of running a query. The grid must not be
    // sorted on its own afterwards, or its row numbers would no longer fit rows_.
    rows_ = source_.sql.empty() ? std::vector<ListRow>{} : ReadList(tables_, source_);
    // The old selection refers to rows of the previous list, so it is dropped before the new ones
    // come in.
    dbGridSelectObject->clearSelection();
    dbGridSelectObject->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < dbGridSelectObject->rowCount(); ++r)
        dbGridSelectObject->setItem(
            r, 0, new QTableWidgetItem(QString::fromStdString(rows_[static_cast<std::size_t>(r)].label)));
    // The keyboard picks from the list; Enter presses the window's OK (or Close, when it has none).
    (bmpBtnOk->isVisibleTo(this) ? bmpBtnOk : bmpBtnCancel)->setDefault(true);
    dbGridSelectObject->setFocus();
}

// The set puts the row numbers in list order, whatever order the user clicked them in: picking row
// 5 and then row 2 gives 2, 5.
std::vector<int> TfrmSelectObjects::SelectedRows() const {
    std::set<int> rows;
    for (const QModelIndex& i : dbGridSelectObject->selectionModel()->selectedRows()) rows.insert(i.row());
    return {rows.begin(), rows.end()};
}

int TfrmSelectObjects::SelectedCount() const { return static_cast<int>(SelectedRows().size()); }

// With rows 2 and 5 selected, index 1 returns the key of row 5. A negative index or one past the
// selection makes at() throw std::out_of_range, so callers should stay below SelectedCount.
sql::Row TfrmSelectObjects::SelectedBookmark(int index) const {
    const auto rows = SelectedRows();
    const int row = rows.at(static_cast<std::size_t>(index));
    // NoUpdate moves the current cell without touching the selection. An ordinary move would
    // reduce the selection to this one row, and a caller looping over the indexes would fail on
    // the next one.
    dbGridSelectObject->setCurrentCell(row, 0, QItemSelectionModel::NoUpdate);
    return rows_.at(static_cast<std::size_t>(row)).key;
}

void TfrmSelectObjects::bmpBtnSelectAllClick() { dbGridSelectObject->selectAll(); }

void TfrmSelectObjects::bmpBtnUnSelectAllClick() { dbGridSelectObject->clearSelection(); }

void TfrmSelectObjects::BtBtn_PrintClick() {
    // One caption leads to the not-assigned report; any other leads to the allocation report,
    // which also needs the tables.
    if (GetFormCaption() == kNotAssignedCaption) {
        core::PreviewBandedReport(notAssigned_ ? notAssigned_->Build() : TfrmNotAssigned().Build(), this);
    } else {
        core::PreviewBandedReport(
            allocations_ ? allocations_->Build(tables_) : TfrmUloReports().Build(tables_), this);
    }
}

// The stored source is replaced, not repeated, so Company must be set before New, Edit or Delete
// is used.
void TfrmSelectObjects::Requery() {
    source_ = AvailableBuildings(Company);
    FormShow();
}

void TfrmSelectObjects::BtBtn_NewClick() {
    // The limit is tested before the dialog opens, so the user does not fill in a building that
    // cannot be added.
    if (BuildingLimitReached(tables_)) {
        ui::Prompt().ShowMessage(kMaxBuildingsMessage);
        return;
    }
    try {
        TfrmCreateBuildings dialog(tables_, true, 0, this);
        dialog.setWindowTitle("Create a Building");
        ui::Prompt().RunModal(dialog);
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(std::string("Error In Building Creation.\n\r") + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
    // Runs after a cancelled or failed creation too, so the list shows what the table holds.
    Requery();
}

void TfrmSelectObjects::BtBtn_EditClick() {
    const auto selected = SelectedRows();
    // The rows are copied before the first dialog because Requery replaces rows_ and clears the
    // selection. Row numbers kept across it could point at other buildings.
    std::vector<ListRow> chosen;
    for (int r : selected) chosen.push_back(rows_.at(static_cast<std::size_t>(r)));
    try {
        for (const ListRow& row : chosen) {
            try {
                TfrmCreateBuildings dialog(tables_, false, row.key.at(0).AsInteger(), this);
                dialog.setWindowTitle("Create a Building");
                // The tree is reloaded only after OK, and only if the caller has set the callback.
                if (ui::Prompt().RunModal(dialog) == ui::ModalResult::OK && OnTreeReload) OnTreeReload();
            } catch (const ui::UnexpectedPrompt&) {
                // Handlers are tried in order, so this one stands first: an UnexpectedPrompt goes
                // on to the caller and is not shown as a building error.
                throw;
            } catch (const std::exception& e) {
                // A failure is reported for this building alone; the loop goes on with the next
                // one.
                ui::Prompt().MessageDlg(std::string("Error In Building Creation.\n\r") + e.what(),
                                        ui::MsgKind::Error, ui::MsgButton::OK);
            }
            Requery();
        }
    } catch (const ui::UnexpectedPrompt&) {
        throw;
    } catch (const std::exception& e) {
        // Reached by a failure outside the inner try, such as Requery throwing. The buildings
        // still waiting are then not edited.
        ui::Prompt().MessageDlg(std::string("Error Edit Building Record: ") + e.what(), ui::MsgKind::Error,
                                ui::MsgButton::OK);
    }
}

void TfrmSelectObjects::BtBtn_DeleteClick() {
    const auto selected = SelectedRows();
    // Copied for the same reason as in BtBtn_EditClick: each deletion reads the list again.
    std::vector<ListRow> chosen;
    for (int r : selected) chosen.push_back(rows_.at(static_cast<std::size_t>(r)));
    for (const ListRow& row : chosen) {
        try {
            // Each building has its own question, and declining skips just that one.
            if (ui::Prompt().MessageDlg("Do You Really Want To Delete Building: " + row.label,
                                        ui::MsgKind::Confirmation,
                                        ui::MsgButton::OKCancel) != ui::ModalResult::OK)
                continue;
            const std::int64_t index = row.key.at(0).AsInteger();
            // The companies are looked up before the delete, so a building still in use stays in
            // the table and the message is built from those companies.
            const auto companies = CompaniesUsingBuilding(tables_, index);
            if (companies.empty()) {
                sql::Exec(tables_.GetSession(), kUloFolder,
                          "DELETE FROM \"ULO_BUILDING.DB\" WHERE BUILDING_INDEX_NO = ?", {index});
                // Only a deletion changes the list, so a refused or declined building causes no
                // new read.
                Requery();
            } else {
                ui::Prompt().MessageDlg(BuildingInUseMessage(row.label, companies), ui::MsgKind::Error,
                                        ui::MsgButton::OK);
            }
        } catch (const ui::UnexpectedPrompt&) {
            throw;
        } catch (const std::exception& e) {
            // The loop continues after this message with the next chosen building.
            ui::Prompt().MessageDlg(std::string("Error Deleting Building Record: ") + e.what(),
                                    ui::MsgKind::Error, ui::MsgButton::OK);
        }
    }
}

}  // namespace qor::resources

// The route allocation dialog.
#include "resources/forms/ParlonAllocForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qor::resources {

// Shows the records of a TRouteAllocation in a read-only grid and works that object through ten
// navigator buttons. A click on one of them calls the matching method and then Show, which copies
// the records and the current position into the grid again. The records themselves live in the
// allocation object, and the grid is only a picture of them. OK posts and Cancel cancels the
// pending change when the caption begins with R, and both then close the dialog through Finish.
TfrmParlonAlloc::TfrmParlonAlloc(TdmULOTables& tables, std::int64_t company, const std::string& caption,
                                 QWidget* parent)
    : TUloDialog(parent), routes_(std::make_unique<TRouteAllocation>(tables, company)) {
    setObjectName("TfrmParlonAlloc");
    setWindowTitle(QString::fromStdString(caption));
    resize(700, 410);
    auto* layout = new QHBoxLayout(this);
    DBGrid = new QTableWidget(0, 3, this);
    DBGrid->setHorizontalHeaderLabels({"ROUTE", "LABEL", "DESCRIPTION"});
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(DBGrid, 1);
    auto* side = new QVBoxLayout;
    layout->addLayout(side);
    struct Button {
        const char* text;
        const char* hint;
        void (TRouteAllocation::*act)();
    };
    // The order here becomes the index in DBNavigator: DBNavigator[0] is First, DBNavigator[6]
    // Insert and DBNavigator[9] Cancel. Moving a row changes what a given index presses.
    const Button buttons[] = {{"|<", "Move to first record", &TRouteAllocation::First},
                              {"<<", "Move backward 10 records", &TRouteAllocation::PriorPage},
                              {"<", "Move to prior record", &TRouteAllocation::Prior},
                              {">", "Move to next record", &TRouteAllocation::Next},
                              {">>", "Move forward 10 records", &TRouteAllocation::NextPage},
                              {">|", "Move to last record", &TRouteAllocation::Last},
                              {"+", "Insert new record", &TRouteAllocation::Insert},
                              {"-", "Delete current record", &TRouteAllocation::Delete},
                              {"Post", "Post changes of current record", &TRouteAllocation::Post},
                              {"Cancel", "Cancel changes made to current record", &TRouteAllocation::Cancel}};
    for (const Button& b : buttons) {
        auto* button = new QPushButton(b.text, this);
        button->setToolTip(b.hint);
        // A button held down sends clicked again after half a second and then every tenth of a
        // second, so holding > walks through the records.
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(500);
        button->setAutoRepeatInterval(100);
        // The method pointer is copied into the lambda because the array is local to the
        // constructor: a reference to b would dangle by the time of the first click.
        connect(button, &QPushButton::clicked, this, [this, act = b.act] {
            ((*routes_).*act)();
            Show();
        });
        side->addWidget(button);
        DBNavigator.push_back(button);
    }
    BtBtnOK = new QPushButton("&OK", this);
    BtBtnOK->setToolTip("Click to save any changes.");
    BtBtnCancel = new QPushButton("&Cancel", this);
    BtBtnCancel->setToolTip("Click to return to main screen without saving changes.");
    side->addStretch();
    side->addWidget(BtBtnOK);
    side->addWidget(BtBtnCancel);
    connect(BtBtnOK, &QPushButton::clicked, this, &TfrmParlonAlloc::BtBtnOKClick);
    connect(BtBtnCancel, &QPushButton::clicked, this, &TfrmParlonAlloc::BtBtnCancelClick);
    // This is the private grid fill, not QWidget::show: it needs DBGrid to exist and does not open
    // the window.
    Show();
    // Placement comes after resize, so a restored size replaces the 700 by 410 default.
    RestorePlacement();
}

void TfrmParlonAlloc::Show() {
    const auto& records = routes_->Records();
    DBGrid->setRowCount(static_cast<int>(records.size()));
    for (int r = 0; r < static_cast<int>(records.size()); ++r) {
        const RouteRecord& route = records[static_cast<std::size_t>(r)];
        DBGrid->setItem(r, 0, new QTableWidgetItem(QString::number(route.routeId)));
        DBGrid->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(route.label)));
        DBGrid->setItem(r, 2, new QTableWidgetItem(QString::fromStdString(route.description)));
    }
    // A negative position means there is no current record, and the selection is then left alone.
    if (routes_->Current() >= 0) DBGrid->selectRow(routes_->Current());
}

void TfrmParlonAlloc::BtBtnOKClick() {
    // A controller row has nothing pending: only the routes are written.
    if (windowTitle().startsWith('R')) routes_->Post();
    // Finish comes last: if Post throws, the dialog is not closed as OK.
    Finish(ui::ModalResult::OK);
}

void TfrmParlonAlloc::BtBtnCancelClick() {
    // The test is case-sensitive: "Route Allocation for:" cancels the pending change, while "Vyros
    // for:" goes straight to Finish.
    if (windowTitle().startsWith('R')) routes_->Cancel();
    Finish(ui::ModalResult::Cancel);
}

}  // namespace qor::resources

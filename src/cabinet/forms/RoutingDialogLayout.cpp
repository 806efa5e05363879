// The layout the two routing dialogs share.
#include "cabinet/forms/RoutingDialogLayout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/ProjectCodePage.h"
#include "platform/helper/CodePage.h"

namespace qor::cabinet {

// Builds the widgets and their layouts, fills the grid and hands back pointers to what the caller
// needs. The widgets are children of the dialog, which deletes them, so the returned struct owns
// nothing. No signals are connected here; that is left to the caller, who can rely on grid row i
// standing for rows[i].
RoutingDialogWidgets BuildRoutingDialog(QDialog* dialog, const char* gridName, const char* itemCaption,
                                        const std::vector<std::pair<int, std::string>>& rows) {
    RoutingDialogWidgets w;
    auto* layout = new QHBoxLayout(dialog);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel("Available Routings", dialog));
    w.labels = new QListWidget(dialog);
    w.labels->setObjectName("lbRoutingLabels");
    left->addWidget(w.labels);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel("Selected Routing Label", dialog));
    w.routeLabel = new QLabel(dialog);
    w.routeLabel->setObjectName("lblRouteLabel");
    right->addWidget(w.routeLabel);
    w.grid = new QTableWidget(0, 3, dialog);
    w.grid->setObjectName(gridName);
    w.grid->setHorizontalHeaderLabels({"No.", itemCaption, "Enabled"});
    w.grid->verticalHeader()->hide();
    right->addWidget(w.grid);
    auto* buttons = new QHBoxLayout;
    w.newButton = new QPushButton("&New", dialog);
    w.rename = new QPushButton("&Rename", dialog);
    w.remove = new QPushButton("&Delete", dialog);
    w.checkAll = new QPushButton("Check all", dialog);
    w.uncheckAll = new QPushButton("Uncheck all", dialog);
    w.close = new QPushButton("&Close", dialog);
    // Enter in a grid or the list must not create a routing.
    for (auto* b : {w.newButton, w.rename, w.remove, w.checkAll, w.uncheckAll, w.close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    right->addLayout(buttons);
    // The stretch of 1 gives extra width to the grid's side rather than to the list.
    layout->addLayout(right, 1);

    // The labels are panel text in the project's code page.
    const std::string codePage = core::ProjectCodePageName();
    // The rows must exist before the items are set, since QTableWidget does not take an item for a
    // row outside its range.
    w.grid->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& [number, label] = rows[static_cast<std::size_t>(i)];
        auto* no = new QTableWidgetItem(QString::number(number));
        // Setting the flags replaces Qt's defaults, which would let the user edit and select the
        // cell.
        no->setFlags(Qt::ItemIsEnabled);
        auto* text =
            new QTableWidgetItem(QString::fromStdString(helper::DecodeKeepingBytes(label, codePage)));
        text->setFlags(Qt::ItemIsEnabled);
        auto* enabled = new QTableWidgetItem;
        enabled->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        // Qt draws a box only once a check state has been set; the checkable flag alone shows
        // none.
        enabled->setCheckState(Qt::Unchecked);
        // The table takes ownership of the items. The row comes from the position, not the number:
        // a first entry {5, "Hall"} lands in row 0 and shows "5", "Hall" and an empty box.
        w.grid->setItem(i, 0, no);
        w.grid->setItem(i, 1, text);
        w.grid->setItem(i, 2, enabled);
    }
    return w;
}

}  // namespace qor::cabinet

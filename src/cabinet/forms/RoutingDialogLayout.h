// The layout the two routing dialogs share: the routing labels on the left, the selected routing's label
// and its grid of numbered rows with an "Enabled" box on the right, the six buttons beneath.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <string>
#include <utility>
#include <vector>

namespace qor::cabinet {

struct RoutingDialogWidgets {
    QListWidget* labels = nullptr;  // "lbRoutingLabels"
    QLabel* routeLabel = nullptr;   // "lblRouteLabel"
    QTableWidget* grid = nullptr;
    QPushButton* newButton = nullptr;
    QPushButton* rename = nullptr;
    QPushButton* remove = nullptr;
    QPushButton* checkAll = nullptr;
    QPushButton* uncheckAll = nullptr;
    QPushButton* close = nullptr;
};

// Lays the dialog out; the grid is named `gridName`, its middle column is headed `itemCaption`, and it
// holds one read-only row (number, label) per entry with an unchecked "Enabled" box.
RoutingDialogWidgets BuildRoutingDialog(QDialog* dialog, const char* gridName, const char* itemCaption,
                                        const std::vector<std::pair<int, std::string>>& rows);

}  // namespace qor::cabinet

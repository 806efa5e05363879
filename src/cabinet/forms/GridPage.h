// What the dialer and company list pages share: a read-only, whole-row grid of numbered rows with
// label and description, and its Insert/Edit/Delete buttons.
#pragma once

#include <QHeaderView>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>
#include <string>
#include <vector>

namespace qor::cabinet {

struct GridRow {
    int number = 0;
    std::string label, description;
};

inline QTableWidget* MakeGrid(const QStringList& headers) {
    auto* g = new QTableWidget(0, static_cast<int>(headers.size()));
    g->setHorizontalHeaderLabels(headers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    return g;
}

// Shows `rows`, the first selected when nothing was.
inline void FillGrid(QTableWidget* grid, const std::vector<GridRow>& rows) {
    grid->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        grid->setItem(i, 0, new QTableWidgetItem(QString::number(rows[i].number)));
        grid->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(rows[i].label)));
        grid->setItem(i, 2, new QTableWidgetItem(QString::fromStdString(rows[i].description)));
    }
    if (!rows.empty() && grid->currentRow() < 0) grid->selectRow(0);
}

// The number of the selected row, 0 when none.
inline int SelectedNumber(QTableWidget* grid) {
    const int row = grid->currentRow();
    if (row < 0 || !grid->item(row, 0)) return 0;
    return grid->item(row, 0)->text().toInt();
}

struct ListButtons {
    QVBoxLayout* layout;
    QPushButton *insert, *edit, *remove;
};

inline ListButtons MakeListButtons() {
    ListButtons b{new QVBoxLayout, new QPushButton("&Insert"), new QPushButton("&Edit"),
                  new QPushButton("&Delete")};
    b.layout->addWidget(b.insert);
    b.layout->addWidget(b.edit);
    b.layout->addWidget(b.remove);
    b.layout->addStretch();
    return b;
}

// Connects a list page's buttons and its grid's double click to the page's Insert, EditSelected and
// DeleteSelected.
template <class Page>
void ConnectListButtons(Page* page, const ListButtons& buttons, QTableWidget* grid) {
    QObject::connect(buttons.insert, &QPushButton::clicked, page, [page] { page->Insert(); });
    QObject::connect(buttons.edit, &QPushButton::clicked, page, [page] { page->EditSelected(); });
    QObject::connect(buttons.remove, &QPushButton::clicked, page, [page] { page->DeleteSelected(); });
    QObject::connect(grid, &QTableWidget::cellDoubleClicked, page,
                     [page](int, int) { page->EditSelected(); });
}

}  // namespace qor::cabinet

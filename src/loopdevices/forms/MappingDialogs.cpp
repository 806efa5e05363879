// The mapping's side windows.
#include "loopdevices/forms/MappingDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qor::loopdevices {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

TfmDevType::TfmDevType(QWidget* parent)
    : QDialog(parent),
      cbAutoAssign(new QCheckBox("AutoAssign Device Types", this)),
      grid(new QTableWidget(this)),
      btnOK(new QPushButton("OK", this)),
      btnCancel(new QPushButton("Cancel", this)) {
    setObjectName("fmDevType");
    setWindowTitle("Select A Device Type");
    grid->setColumnCount(3);
    grid->setHorizontalHeaderLabels({"Device Type", "Personality Code", "Personality Description"});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbAutoAssign);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(grid, 1);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmDevType::Setup(const DevTypeRequest& r) {
    cbAutoAssign->setChecked(false);
    grid->setRowCount(static_cast<int>(r.rows.size()));
    for (int i = 0; i < static_cast<int>(r.rows.size()); ++i) {
        const DevTypeRow& row = r.rows[static_cast<std::size_t>(i)];
        grid->setItem(i, 0, new QTableWidgetItem(Q(row.deviceType)));
        grid->setItem(i, 1, new QTableWidgetItem(QString::number(row.personality)));
        grid->setItem(i, 2, new QTableWidgetItem(Q(row.personalityDescription)));
    }
    if (r.preselected >= 0) grid->selectRow(r.preselected);
}

int TfmDevType::Chosen() const {
    if (grid->rowCount() == 0) return -1;
    const int row = grid->currentRow();
    return row < 0 ? 0 : row;
}

}  // namespace qor::loopdevices

// The module pickers' form.
#include "paneldb/forms/ModulePickerForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/controls/ColorStringGrid.h"
#include "core/forms/FormPlacement.h"
#include "core/forms/WindowHabits.h"

namespace qor::paneldb {

TfmModulePicker::TfmModulePicker(TModulePicker& picker, QWidget* parent) : QDialog(parent), picker_(picker) {
    setWindowTitle(QString::fromStdString(picker_.Caption()));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    btnClear1_ = new QToolButton(this);
    btnClear1_->setText("Clear All");
    btnClear1_->setToolTip("Clear all check marks");
    btnCheck1_ = new QToolButton(this);
    btnCheck1_->setText("Check All");
    btnCheck1_->setToolTip("Check all modules");
    tools->addWidget(btnClear1_);
    tools->addWidget(btnCheck1_);
    tools->addStretch();
    layout->addLayout(tools);

    egridLoopList_ = new core::TQorColorStringGrid(this);
    egridLoopList_->SetFixedCols(0);
    egridLoopList_->SetFixedRows(1);
    egridLoopList_->setColumnCount(kPickerColumns);
    layout->addWidget(egridLoopList_);

    auto* buttons = new QHBoxLayout;
    btbnConvert_ = new QPushButton("Convert", this);
    btbnConvert_->setDefault(true);
    btbnCancel_ = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(btbnConvert_);
    buttons->addWidget(btbnCancel_);
    layout->addLayout(buttons);

    connect(btnClear1_, &QToolButton::clicked, this, [this] { btnClear1Click(); });
    connect(btnCheck1_, &QToolButton::clicked, this, [this] { btnCheck1Click(); });
    connect(btbnConvert_, &QPushButton::clicked, this, [this] { btbnConvertClick(); });
    connect(btbnCancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(egridLoopList_, &core::TQorColorStringGrid::cellClick, this,
            [this](int row, int col) { GridClick(col, row); });
    ShowRows();
    resize(560, 320);
}

std::string TfmModulePicker::FormName() const {
    switch (picker_.Family()) {
        case PickerFamily::Dialers:
            return "TfrmMultipleParlonSelect";
        case PickerFamily::AccessControllers:
            return "TfrmMultipleKELSelect";
        case PickerFamily::LoopControllers:
            break;
    }
    return "TfmSelectMultipleLoopControllers";
}

void TfmModulePicker::ShowRows() {
    const auto& rows = picker_.Rows();
    egridLoopList_->setRowCount(static_cast<int>(rows.size()) + 1);
    for (int c = 0; c < kPickerColumns; ++c) egridLoopList_->SetCell(c, 0, kPickerTitles[c]);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < kPickerColumns; ++c)
            egridLoopList_->SetCell(c, static_cast<int>(r) + 1, rows[r].cells[static_cast<std::size_t>(c)]);
    // The mark and the module types, the program's texts, as wide as their longest: the types differ by
    // their last letters. The cabinets' and modules' labels are the user's, as long as they were made:
    // their columns keep the width of their heading or of a label of twenty characters with its number,
    // so that the window opens at one size whatever the project's labels (a longer one shows whole where
    // the mouse rests on it).
    for (int c : {0, 3}) egridLoopList_->resizeColumnToContents(c);
    for (int c : {1, 2}) {
        core::KeepUsersTexts(*egridLoopList_, c);
        egridLoopList_->setColumnWidth(
            c, std::max(core::CellWidthFor(*egridLoopList_, kPickerTitles[c]),
                        core::CellWidthFor(*egridLoopList_, QString(20, 'N') + " (99)")));
    }
}

void TfmModulePicker::btnClear1Click() {
    picker_.ClearAll();
    ShowRows();
}

void TfmModulePicker::btnCheck1Click() {
    picker_.CheckAll();
    ShowRows();
}

void TfmModulePicker::GridClick(int column, int row) {
    if (column != 0 || row < 1) return;
    picker_.Toggle(static_cast<std::size_t>(row - 1));
    ShowRows();
}

void TfmModulePicker::btbnConvertClick() {
    picker_.Accept();
    accept();
}

void TfmModulePicker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    core::ApplyGridTitleColors(*this);
}

std::vector<TModulePick> PickModules(PickerFamily family, QWidget* parent) {
    TModulePicker picker(family);
    picker.Load();
    // The dialer and access-controller pickers are shown only when they have modules to offer.
    if (family != PickerFamily::LoopControllers && !picker.HasRows()) {
        ui::Prompt().MessageDlg(
            family == PickerFamily::Dialers ? kNoDialersToConvert : kNoAccessControllersToConvert,
            ui::MsgKind::Information, ui::MsgButton::OK);
        return {};
    }
    TfmModulePicker form(picker, parent);
    if (ui::Prompt().RunModal(form) != ui::ModalResult::OK) return {};
    return picker.Selected();
}

}  // namespace qor::paneldb

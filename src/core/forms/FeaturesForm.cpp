// The feature requirements dialog.
#include "core/forms/FeaturesForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "core/forms/QtText.h"
#include "platform/ui/MdiHost.h"

namespace qor::core {

// Shows the model's recommendations above a grid of its entries, and hands the user's choices back
// when OK is pressed. Row r of the grid stands for index r of the entries, the ticks and the
// versions alike, so the rows must keep the model's order. The model is held by reference: it must
// outlive the dialog, and it keeps its old values until OK.
TfmFeatures::TfmFeatures(TFeaturesModel& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      memoRecommendations(new QPlainTextEdit(this)),
      clrgridConfirmUpdates(new QTableWidget(this)),
      btbnOK(new QPushButton(tr("OK"), this)),
      model_(model) {
    setObjectName("fmFeatures");
    setWindowTitle(tr("Features not compatible with selected Q-CPU MicroCode"));
    memoRecommendations->setObjectName("memoRecommendations");
    memoRecommendations->setReadOnly(true);
    memoRecommendations->setPlainText(Q(model.Recommendations()).replace("\r\n", "\n"));
    clrgridConfirmUpdates->setObjectName("clrgridConfirmUpdates");
    clrgridConfirmUpdates->setColumnCount(3);
    clrgridConfirmUpdates->setHorizontalHeaderLabels({tr("Update"), tr("Action Description"), tr("Version")});
    clrgridConfirmUpdates->verticalHeader()->hide();
    clrgridConfirmUpdates->setColumnWidth(0, 59);
    clrgridConfirmUpdates->setColumnWidth(1, 398);
    clrgridConfirmUpdates->setColumnWidth(2, 121);
    const auto& entries = model.Entries();
    clrgridConfirmUpdates->setRowCount(static_cast<int>(entries.size()));
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        auto* tick = new QTableWidgetItem;
        // Without the editable flag the cell's tick can be switched but no text typed into it.
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        tick->setCheckState(r < static_cast<int>(model.ticked.size()) && model.ticked[r] ? Qt::Checked
                                                                                         : Qt::Unchecked);
        clrgridConfirmUpdates->setItem(r, 0, tick);
        auto* caption = new QTableWidgetItem(Q(TFeaturesModel::RowCaption(entries[r])));
        caption->setFlags(Qt::ItemIsEnabled);
        clrgridConfirmUpdates->setItem(r, 1, caption);
        auto* versions = new QComboBox(clrgridConfirmUpdates);
        for (const auto& v : model.VersionChoices(entries[r])) versions->addItem(Q(v));
        // A box that is not editable can select only a text in its list. Were the model's present
        // version not added, the box would stay on its first choice and OK would write that one
        // back.
        if (versions->findText(Q(model.versions[r])) < 0) versions->addItem(Q(model.versions[r]));
        versions->setCurrentText(Q(model.versions[r]));
        // The version cell holds a widget and no item, which is why OK reads it through
        // cellWidget; the table takes ownership of the box.
        clrgridConfirmUpdates->setCellWidget(r, 2, versions);
    }
    QFont bold = btbnOK->font();
    bold.setBold(true);
    btbnOK->setFont(bold);
    btbnOK->setObjectName("btbnOK");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btbnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memoRecommendations);
    layout->addWidget(clrgridConfirmUpdates);
    layout->addLayout(buttons);
    resize(620, 400);
    connect(btbnOK, &QPushButton::clicked, this, [this] { btbnOKClick(); });
    clrgridConfirmUpdates->setFocus();
}

// Copies each row's tick and version into the model at the row's own index, whether the row is
// ticked or not.
void TfmFeatures::btbnOKClick() {
    for (int r = 0; r < clrgridConfirmUpdates->rowCount(); ++r) {
        model_.ticked[r] = clrgridConfirmUpdates->item(r, 0)->checkState() == Qt::Checked;
        if (auto* box = qobject_cast<QComboBox*>(clrgridConfirmUpdates->cellWidget(r, 2)))
            model_.versions[r] = box->currentText().toStdString();
    }
    // The model decides on what the loop has just stored, so this call must come last; its answer
    // closes the dialog as the result code.
    done(static_cast<int>(model_.OkClick()));
}

}  // namespace qor::core

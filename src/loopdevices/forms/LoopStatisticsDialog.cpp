// The loop statistics dialog.
#include "loopdevices/forms/LoopStatisticsDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/controls/PrintControl.h"

namespace qor::loopdevices {

// Builds empty lists and labels. SetStatistics supplies their content.
TdlgLoopStatistics::TdlgLoopStatistics(QWidget* parent)
    : QDialog(parent), print_(std::make_unique<core::TPrintControl>(this)) {
    setWindowTitle("Loop Statistics");
    pnlClient = new QWidget(this);
    auto* grid = new QGridLayout(pnlClient);
    lblCabinet = new QLabel(pnlClient);
    lblBemr = new QLabel(pnlClient);
    lblLoop = new QLabel(pnlClient);
    auto* head = new QHBoxLayout;
    for (QLabel* l : {lblCabinet, lblBemr, lblLoop}) head->addWidget(l);
    grid->addLayout(head, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Actual Data", pnlClient), 1, 0);
    grid->addWidget(new QLabel("Expected Data", pnlClient), 1, 1);
    // Courier New is fixed-pitch, so characters at the same position in successive lines stand
    // under each other. The size is in pixels and doesn't follow the screen's font scaling.
    QFont font("Courier New");
    font.setBold(true);
    font.setPixelSize(11);
    lbActual = new QListWidget(pnlClient);
    lbExpected = new QListWidget(pnlClient);
    for (QListWidget* lb : {lbActual, lbExpected}) {
        lb->setFont(font);
        lb->setMinimumSize(330, 360);
    }
    grid->addWidget(lbActual, 2, 0);
    grid->addWidget(lbExpected, 2, 1);
    // The buttons are children of the dialog, not of pnlClient, which keeps them out of the
    // printed panel.
    btnPrint = new QPushButton("&Print", this);
    btnOK = new QPushButton("OK", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnOK);
    auto* v = new QVBoxLayout(this);
    v->addWidget(pnlClient);
    v->addLayout(buttons);
    print_->SetScale(core::PrintScale::poProportional);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnPrint, &QPushButton::clicked, this, [this] { Print(); });
}

// Defined here because the header only forward-declares TPrintControl, and unique_ptr needs the
// complete type to delete it.
TdlgLoopStatistics::~TdlgLoopStatistics() = default;

// The pointer is kept for Statistics(), so the object must outlive its use there. Null empties
// both lists and returns before anything is read.
void TdlgLoopStatistics::SetStatistics(const TLoopStatistics* statistics) {
    statistics_ = statistics;
    lbActual->clear();
    lbExpected->clear();
    if (!statistics) return;
    lblCabinet->setText(QString::fromStdString("Cabinet: " + statistics->CabinetLabel));
    lblBemr->setText(QString::fromStdString("BEMR: " + statistics->DovLabel));
    lblLoop->setText(QString("Loop: %1").arg(statistics->Loop));
    // The balanced devices are looked up by the cabinet, slot and loop of the statistics
    // themselves, so the two inputs describe the same loop.
    const auto lines = MakeStatisticsLines(
        *statistics, GetBalancedDevices(statistics->Cabinet, statistics->Slot, statistics->Loop));
    for (const auto& l : lines.actual) lbActual->addItem(QString::fromStdString(l));
    for (const auto& l : lines.expected) lbExpected->addItem(QString::fromStdString(l));
}

void TdlgLoopStatistics::Print() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each set needs one restore. The destructor does it on every way
    // out, including an exception from PrintPanel.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    print_->PrintPanel(pnlClient);
}

// Takes the same panel as Print, but to a given file and without the wait cursor.
void TdlgLoopStatistics::PrintToPdf(const std::filesystem::path& file) {
    print_->PrintPanelToPdf(pnlClient, file);
}

}  // namespace qor::loopdevices

// The upload conversion status window.
#include "loopdevices/forms/UploadConversionForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ProjectData.h"

namespace qor::loopdevices {

// Nothing is converted here: the constructor lays out the gauge and Cancel and arms the timer,
// whose timeout runs ConvertUpload.
TfmLPCConversion::TfmLPCConversion(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      gauge(new QProgressBar(this)),
      btnCancel(new QPushButton("Cancel", this)),
      timer(new QTimer(this)) {
    setObjectName("fmLPCConversion");
    setWindowTitle("BEMR Conversion Status");
    gauge->setStyleSheet("QProgressBar::chunk { background-color: navy; }");
    gauge->setTextVisible(false);
    // Ten steps is a provisional range; the plan callback in ConvertUpload replaces it with the
    // plan's own gaugeMax.
    gauge->setMaximum(10);
    // A single shot of 1 ms lets showEvent return before the conversion starts from the event
    // loop.
    timer->setInterval(1);
    timer->setSingleShot(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* v = new QVBoxLayout(this);
    v->addWidget(gauge);
    v->addLayout(buttons);
    connect(timer, &QTimer::timeout, this, [this] { ConvertUpload(); });
    // The click does not close the window: it raises a flag that StepDone hands to the converter,
    // and ConvertUpload closes the window once the run returns.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        cancel_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    });
}

void TfmLPCConversion::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    timer->start();
}

// The run occupies the GUI thread, so a click on Cancel is delivered by processEvents here;
// cancel_ is read after it, so the same step already reports the click.
bool TfmLPCConversion::StepDone() {
    ++steps_;
    // QProgressBar ignores a value above its maximum, hence the clamp: with a maximum of 10, step
    // 12 shows 10 while steps_ stays 12.
    gauge->setValue(std::min(steps_, gauge->maximum()));
    QCoreApplication::processEvents();
    return cancel_;
}

void TfmLPCConversion::ConvertUpload() {
    timer->stop();
    setWindowTitle("Corvel Loop Upload Conversion Status");
    // Edition 0 stands in when no project data exist.
    const int edition = core::ProjectDataExists() ? core::ProjectData().EditionNumber : 0;
    result_ = RunUploadConversion(
        CabinetNumber, SlotPosition, edition, [this] { return StepDone(); },
        [this](const UploadConversionPlan& plan) { gauge->setMaximum(plan.gaugeMax); });
    if (cancel_) QApplication::restoreOverrideCursor();
    switch (result_.outcome) {
        // An upload with nothing to convert closes as a success, like a finished run.
        case ConversionOutcome::Nothing:
        case ConversionOutcome::Done:
            done(QDialog::Accepted);
            break;
        case ConversionOutcome::Cancelled:
            done(QDialog::Rejected);
            break;
        case ConversionOutcome::NotAvailable:
            ui::Prompt().ShowMessage(result_.error);
            done(QDialog::Rejected);
            break;
        case ConversionOutcome::Failed:
            ui::Prompt().MessageDlg(
                "The loop upload conversion failed; the previous loop data are kept.\r\n\r\n" + result_.error,
                ui::MsgKind::Error, ui::MsgButton::OK);
            // Abort keeps a failure distinct from a cancelled run for whoever reads the modal
            // result.
            done(static_cast<int>(ui::ModalResult::Abort));
            break;
    }
}

bool RunLPCConversion(int cabinet, int slot, QWidget* parent, bool cancellable) {
    TfmLPCConversion form(parent);
    form.btnCancel->setEnabled(cancellable);
    form.Mode = 2;
    form.CabinetNumber = cabinet;
    form.SlotPosition = slot;
    // Cancelled, unavailable and failed runs all come back as false; the detailed result goes with
    // the local form.
    return ui::Prompt().RunModal(form) == ui::ModalResult::OK;
}

}  // namespace qor::loopdevices

// The progress window of the compare version's copy.
#include "compare/run/forms/StandardProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Prompt.h"

namespace qor::compare {

TfmStandardProgress::TfmStandardProgress(QWidget* parent) : QDialog(parent) {
    setObjectName("TfmStandardProgress");
    setWindowTitle("Please wait...");
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    gStatus = new QProgressBar(this);
    gStatus->setObjectName("gStatus");
    gStatus->setStyleSheet("QProgressBar::chunk { background-color: navy; }");
    lblUpdateProgress = new QLabel("Preparing to open project...", this);
    lblUpdateProgress->setObjectName("lblUpdateProgress");
    lblUpdateProgress->setStyleSheet("color: blue; font-weight: bold;");
    // The label stays hidden until the first StepProgress gives it a text.
    lblUpdateProgress->hide();
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    layout->addWidget(gStatus);
    layout->addWidget(lblUpdateProgress);
    layout->addWidget(btnCancel, 0, Qt::AlignHCenter);
    resize(420, 120);
    connect(btnCancel, &QPushButton::clicked, this, &TfmStandardProgress::btnCancelClick);
}

void TfmStandardProgress::SetCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

// A count of 0 gives Qt's busy indicator instead of a percentage. Cancelled keeps its last answer
// here; only CheckCancel changes it.
void TfmStandardProgress::SetMaximum(int count) {
    gStatus->setRange(0, count);
    gStatus->setValue(0);
    cancelRequested_ = false;
}

int TfmStandardProgress::Position() const { return gStatus->value(); }
int TfmStandardProgress::Maximum() const { return gStatus->maximum(); }

bool TfmStandardProgress::StepProgress(const std::string& text) {
    if (lblUpdateProgress->isHidden()) lblUpdateProgress->show();
    lblUpdateProgress->setText(QString::fromStdString(text));
    // repaint draws at once, without waiting for the event loop, so the text shows even while the
    // caller is busy. It delivers no clicks.
    lblUpdateProgress->repaint();
    // After SetMaximum(3) the steps show 1, 2 and 3, and a fourth stays at 3.
    gStatus->setValue(std::min(gStatus->value() + 1, gStatus->maximum()));
    repaint();
    return CheckCancel();
}

bool TfmStandardProgress::CheckCancel() {
    bool answer = false;
    // Without a press no question is asked and the answer is false, which also replaces an earlier
    // true in cancelled_.
    if (cancelRequested_)
        answer = ui::Prompt().MessageDlg("Do you want to cancel the operation?", ui::MsgKind::Confirmation,
                                         ui::MsgButton::YesNo) == ui::ModalResult::Yes;
    cancelled_ = answer;
    // Cleared after the question has closed, so a press that arrives while it is open is dropped
    // too and does not ask again at the next step.
    cancelRequested_ = false;
    return answer;
}

}  // namespace qor::compare

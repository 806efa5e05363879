// The network road's windows.
#include "comms/forms/NetworkForms.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace qor::comms {

// The target belongs to the thread that constructs it, and posted calls run there, so this object
// must be made on the GUI thread.
QtMainThread::QtMainThread() : target_(std::make_unique<QObject>()) {}

QtMainThread::~QtMainThread() = default;

void QtMainThread::Post(std::function<void()> call) {
    // The call is queued even when the caller is already on that thread, so Post returns before it
    // runs. Calls still waiting when target_ is destroyed are dropped.
    QMetaObject::invokeMethod(target_.get(), std::move(call), Qt::QueuedConnection);
}

TfmRecoveryChoices::TfmRecoveryChoices(network::RecoveryChoicesRequest& request, QWidget* parent)
    : QDialog(parent), request_(request), left_(request.autoCloseSeconds) {
    setObjectName("TfmRecoveryChoices");
    setWindowTitle("NLP Error Recovery Choices");
    auto* root = new QVBoxLayout(this);
    lblWhy = new QLabel(QString::fromStdString(request.why), this);
    lblWhy->setObjectName("lblWhy");
    root->addWidget(lblWhy);
    auto* box = new QGroupBox(this);
    box->setObjectName("rgChoices");
    auto* boxLayout = new QVBoxLayout(box);
    const char* texts[] = {"Retry last data transmission.", "Continue with next module data transmission.",
                           "Abort communications."};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        choices_[i] = new QRadioButton(texts[i], box);
        group->addButton(choices_[i], i);
        boxLayout->addWidget(choices_[i]);
    }
    // A choice outside 0 to 2 falls back to button 1, so -1 or 3 preselects "Continue with next
    // module data transmission."
    const int preset = request.choice >= 0 && request.choice < 3 ? request.choice : 1;
    choices_[preset]->setChecked(true);
    root->addWidget(box);
    ok_ = new QPushButton("OK", this);
    ok_->setDefault(true);
    root->addWidget(ok_);
    // accept is virtual, so the button reaches the override below, which stores the choice before
    // closing.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    if (left_ > 0) {
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
        timer_.start();
    }
}

void TfmRecoveryChoices::Tick() {
    if (left_ <= 0) return;
    // With autoCloseSeconds at 3 the ticks leave 2, 1 and 0, and the third one accepts.
    if (--left_ == 0) {
        timer_.stop();
        accept();  // the choice shown applies
    }
}

void TfmRecoveryChoices::accept() {
    // The request is written only here, so a rejected dialog leaves the caller's choice untouched.
    for (int i = 0; i < 3; ++i)
        if (choices_[i]->isChecked()) request_.choice = i;
    QDialog::accept();
}

}  // namespace qor::comms

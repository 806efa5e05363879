// The network road's windows: the main-thread hand-off over Qt's event queue, and "NLP Error Recovery
// Choices".
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "comms/network/NetworkFront.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QRadioButton;
class QPushButton;

namespace qor::comms {

// Runs the route threads' calls on the GUI thread through queued calls to an object living there. The
// object goes with the hand-off, after the front object has joined every route thread.
class QtMainThread final : public network::IMainThread {
  public:
    QtMainThread();
    ~QtMainThread() override;
    void Post(std::function<void()> call) override;

  private:
    std::unique_ptr<QObject> target_;
};

class TfmRecoveryChoices : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmRecoveryChoices(network::RecoveryChoicesRequest& request, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmRecoveryChoices"; }
    QLabel* Why() const { return lblWhy; }
    QRadioButton* Choice(int index) const { return choices_[index]; }
    QPushButton* OkButton() const { return ok_; }
    // The seconds left before the dialog closes itself (0: it stays open).
    int SecondsLeft() const { return left_; }
    void Tick();

  protected:
    void accept() override;

  private:
    network::RecoveryChoicesRequest& request_;
    QLabel* lblWhy = nullptr;
    QRadioButton* choices_[3] = {};
    QPushButton* ok_ = nullptr;
    QTimer timer_;
    int left_ = 0;
};

}  // namespace qor::comms

// The communications' small dialogs: the two-line message, the audio unit's start-message question, the
// recovery choice of the serial session, the module mismatch and the conversion gauge. While one is shown
// a Qt timer turns the link's event loop, so the alive frames and the automatic continue keep their time.
#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>

#include "comms/session/CommsDialogs.h"
#include "platform/ui/Prompt.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace qor::comms {

// Turns an event loop from the Qt loop while the owning dialog lives.
class LoopPump : public QObject {
  public:
    LoopPump(rpc::EventLoop* loop, QObject* parent);

  private:
    QTimer timer_;
};

class TdlgCFStd : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TdlgCFStd(rpc::EventLoop& loop, TfmCFXCP* link, const std::string& line1, const std::string& line2,
              QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgCFStd"; }
    TdlgCFStdLogic& Logic() { return logic_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

  private:
    TdlgCFStdLogic logic_;
};

class TdlgCFHeb : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TdlgCFHeb(rpc::EventLoop& loop, TfmCFXCP* link, int startMessage, QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgCFHeb"; }
    QRadioButton* Option(int i) const { return options_[i]; }
    // The answer after the dialog closed: 0 the beginning of the database, 1 the returned message.
    int Choice() const { return choice_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

  private:
    TdlgCFHebLogic logic_;
    QRadioButton* options_[2] = {};
    int choice_ = 0;
};

class TdlgCFXCP : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    // The preferences "AutoContinueNextModule" and "ImAliveOff" are read here.
    TdlgCFXCP(rpc::EventLoop& loop, TfmCFXCP* link, const std::string& line1, const std::string& line2,
              QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgCFXCP"; }
    QRadioButton* Option(int i) const { return options_[i]; }
    int ResultCode() const { return resultCode_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

  private:
    std::unique_ptr<TdlgCFXCPLogic> logic_;
    QRadioButton* options_[4] = {};
    int resultCode_ = 0;
};

class TdlgWhoRU : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TdlgWhoRU(TdlgWhoRULogic logic, QWidget* parent = nullptr);
    std::string FormName() const override { return "TdlgWhoRU"; }
    QRadioButton* Option(int i) const { return options_[i]; }
    int ResultCode() const { return logic_.result; }

  private:
    TdlgWhoRULogic logic_;
    QRadioButton* options_[4] = {};
};

class TfmConvHebStatus : public QDialog {
    Q_OBJECT
  public:
    explicit TfmConvHebStatus(QWidget* parent = nullptr);
    void SetPercent(int percent);
    QProgressBar* Gauge() const { return gaPercent; }

  private:
    QProgressBar* gaPercent = nullptr;
};

}  // namespace qor::comms

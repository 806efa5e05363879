// "DOV Communications": the window of a communications session. It shows what the session logic keeps
// (status line, module and totals, gauges, error counts, the module families, the history), passes the
// buttons on, turns the session's event loop from Qt's and asks the user with the communications' own
// dialogs. The clock forms: "System Time/Date Synchronization" and "Select Q-CPU Time Zone".
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "comms/clock/TimeDateSync.h"
#include "comms/session/CommSession.h"
#include "core/HelpContext.h"
#include "core/Subsystems.h"
#include "platform/ui/Prompt.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;

namespace qor::comms {

// The event loop sessions run on; none: each session has its own on the steady clock. Tests hand in one
// on a manual clock, shared with the module stand-in.
void SetSessionEventLoop(rpc::EventLoop* loop);
// The session's surroundings for the windows opened from now on (tests; the program keeps the defaults).
void SetSessionEnvironment(std::optional<SessionEnvironment> environment);

class TfmCFStat : public QDialog, public ui::IModalForm, private ISessionDialogs {
    Q_OBJECT
  public:
    explicit TfmCFStat(QWidget* parent = nullptr);
    ~TfmCFStat() override;
    std::string FormName() const override { return "TfmCFStat"; }

    bool PrepareCommunications(const std::string& portText, int operation, bool network, bool tracing,
                               int baud, int mappingOption);
    // The one session window while it lives; nullptr when none is open.
    static TfmCFStat* Current();
    TfmCFStatLogic& Logic() { return *logic_; }

    QPushButton* StartButton() const { return btbnStart; }
    QPushButton* CancelButton() const { return btbnCancel; }
    QPushButton* CloseButton() const { return btbnClose; }
    QLabel* Status() const { return CFStatus; }
    QTableWidget* Families() const { return ecgridLRMs; }
    QTableWidget* ErrorGrid() const { return ecgridErrors; }
    QPlainTextEdit* Memo() const { return memo_; }
    QAction* SaveHistoryAction() const { return saveHistory_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    int RecoveryChoice(const std::string& line1, const std::string& line2) override;
    int MismatchChoice(const TdlgWhoRULogic& dialog) override;
    int HebChoice(int startMessage) override;
    void MessagePair(const std::string& line1, const std::string& line2) override;
    bool TimeDateSync(TfmTimeDateSyncLogic& form) override;
    void Refresh();

    core::ScopedHelpContext help_{178};
    std::unique_ptr<rpc::EventLoop> ownLoop_;
    rpc::EventLoop* loop_ = nullptr;
    std::unique_ptr<TfmCFStatLogic> logic_;
    QTimer pump_;
    // Set while a turn of the session's loop runs: events handled inside it never turn the loop again.
    bool turning_ = false;
    QElapsedTimer pumped_;
    QTimer selfStart_;
    std::uint64_t historyShown_ = 0;
    QLabel* CFStatus = nullptr;
    QLabel* lbCFDesc = nullptr;
    QLabel *lbPort = nullptr, *lbBaud = nullptr, *lbCabinet = nullptr, *lbZOZ = nullptr, *lbDevice = nullptr,
           *lbFileName = nullptr;
    QLabel *lbTransmitSize = nullptr, *lbBytesLeft = nullptr, *lbModTransmitSize = nullptr,
           *lbModBytesLeft = nullptr;
    QLabel *lbStartTime = nullptr, *lbElapsedTime = nullptr;
    QProgressBar *gProgress = nullptr, *gTotProgress = nullptr;
    QTableWidget *ecgridErrors = nullptr, *ecgridLRMs = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QAction* saveHistory_ = nullptr;
    QPushButton *btbnStart = nullptr, *btbnCancel = nullptr, *btbnClose = nullptr;
};

// The mapping chooser's loop upload: a session window for the card's loop-data task (operation 5), shown
// modally when the port opened; it uploads the loop and converts it into the project.
void RunLoopUpload(const core::SubsystemRegistry::LoopUploadRequest& request);

class TfmSelectTimeZone : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmSelectTimeZone(TfmSelectTimeZoneLogic& logic, QWidget* parent = nullptr);
    std::string FormName() const override { return "TfmSelectTimeZone"; }
    TfmSelectTimeZoneLogic& Logic() { return logic_; }
    QComboBox* Zones() const { return cbTimeZones; }
    QRadioButton* Display(int mode) const { return mode ? fromPc_ : fromGmt_; }

  private:
    void Fill();
    TfmSelectTimeZoneLogic& logic_;
    QComboBox* cbTimeZones = nullptr;
    QRadioButton *fromGmt_ = nullptr, *fromPc_ = nullptr;
};

class TfmTimeDateSync : public QDialog, public ui::IModalForm {
    Q_OBJECT
  public:
    TfmTimeDateSync(TfmTimeDateSyncLogic& logic, QWidget* parent = nullptr);
    ~TfmTimeDateSync() override { logic_.onChanged = nullptr; }
    std::string FormName() const override { return "TfmTimeDateSync"; }
    TfmTimeDateSyncLogic& Logic() { return logic_; }
    QToolButton* AdjustButton() const { return sbtAdjustDateTime; }
    QToolButton* ZoneButton() const { return sbtChangeCPUTimeZone; }
    QPushButton* SynchronizeButton() const { return btbnSynchTimeDate; }
    QLabel* OutOfSynch() const { return outOfSynch_; }
    QLabel* Bias() const { return bias_; }
    QLabel* CpuZone() const { return cpuZone_; }

  private:
    void Refresh();
    TfmTimeDateSyncLogic& logic_;
    QLabel *pcTime_ = nullptr, *cpuTime_ = nullptr, *synchTime_ = nullptr, *bias_ = nullptr,
           *outOfSynch_ = nullptr, *pcZone_ = nullptr, *cpuZone_ = nullptr;
    QToolButton *sbtAdjustDateTime = nullptr, *sbtChangeCPUTimeZone = nullptr;
    QPushButton* btbnSynchTimeDate = nullptr;
};

}  // namespace qor::comms

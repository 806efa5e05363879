// The communications session ("DOV Communications"): it carries out the pending tasks of the task list
// over the direct serial link, one work item after the other, writes each task's result back into the
// task list, keeps the session's history, progress and error counts, and ends with the CPU clock check.
//
// The session is a state machine driven by events of one event loop: a reply or a time-out of the link,
// a tick of a countdown or of the watchdog, the end of the autobaud, a button. Nothing in it waits: every
// step ends by sending a request, starting a timer or handing over to the user, and the next step runs
// when the loop calls back. The program turns the loop from Qt's; tests turn it on a manual clock. What
// the window shows is kept here as plain values (SessionView) for the window to copy.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comms/network/NetworkFront.h"
#include "comms/session/CommsDialogs.h"
#include "comms/session/WorkList.h"
#include "comms/session/XcpLink.h"
#include "platform/db/Session.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/PortNames.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

class TfmTimeDateSyncLogic;
namespace network {
class TNetworkRoad;
class TNLPDataPackets;
}  // namespace network

// The states of the serial road (the link's request number).
enum SessionState : int {
    S_Connect = 1,
    S_VersReq = 2,
    S_DwnReq = 3,
    S_DwnHdr = 4,
    S_DwnBody = 5,
    S_DwnCfm = 6,
    S_DLCStat = 7,
    S_Upload = 8,
    S_VersReq2 = 9,
    S_Disconnect = 10,
    S_Delay = 11,
    S_NextModule = 12,
    S_WHORU = 14,
    S_Delay2 = 15,
    S_TimeRequest = 16,
    S_TimeSetting = 17,
    S_FINISHED = 18,
};

// Error kinds of the serial road (the link's are 1, 2, 4 and 6).
inline constexpr int kNackInfo = 3;
inline constexpr int kNackStatus = 5;

// Results written into the task list.
inline constexpr int kResultSuccess = 0;
inline constexpr int kResultFailed = 3;
inline constexpr int kResultCancelled = 4;

inline constexpr std::size_t kHistoryLines = 1100;
inline constexpr rpc::Millis kWatchdogInterval{15000};
inline constexpr int kWatchdogCounts = 5;  // 75 s without a reply
inline constexpr int kMaxResends = 5;
inline constexpr int kDelayLimit = 2000;  // seconds; a longer delay is taken as 25
// After a download to the CPU of a cabinet whose devices the network road serves: the finish command
// restarts the CPU, and the network road, which reaches the devices through it, waits this long.
inline constexpr int kRebootWaitSeconds = 30;

enum class StatusColour { Maroon, Navy, Blue, Green, Black };

// What the window shows.
struct SessionView {
    std::string status;
    StatusColour statusColour = StatusColour::Maroon;
    std::string description;  // "-  Code Download"
    std::string port, baud, cabinet, dov, device, fileName;
    std::string transmitSize, bytesLeft, modTransmitSize, modBytesLeft;
    std::string startTime = "00:00:00", elapsedTime = "00:00:00";
    int moduleGauge = 0, totalGauge = 0;
    std::array<int, 3> errors{};  // "Data Errors", "Timing Errors", "Module Errors"
    // The module families: row 0 the titles; columns "DOV Type", "Selected", "Downloaded", "Errors".
    std::array<std::array<std::string, 4>, 10> families;
    bool startEnabled = false, cancelEnabled = false, closeEnabled = true;
    enum class Focus { None, Start, Cancel, Close } focus = Focus::None;
};

// The dialogs the session asks the user with. The program shows its windows; PromptSessionDialogs passes
// plain requests through the prompt service, so a test plays the user.
class ISessionDialogs {
  public:
    virtual ~ISessionDialogs() = default;
    // "Communications Message" with the recovery options: 0 retry, 1 restart the module, 2 continue with
    // the next module, 3 abort.
    virtual int RecoveryChoice(const std::string& line1, const std::string& line2) = 0;
    // "Selected and Actual DOV Mismatch": 0 reconnect, 1 force, 2 continue, 3 abort.
    virtual int MismatchChoice(const TdlgWhoRULogic& dialog) = 0;
    // The audio unit returned another start message: 0 the beginning of the database, 1 that message.
    virtual int HebChoice(int startMessage) = 0;
    // "Communications Message" with two lines and OK.
    virtual void MessagePair(const std::string& line1, const std::string& line2) = 0;
    // "System Time/Date Synchronization": true when the user sent the time (Synchronize).
    virtual bool TimeDateSync(TfmTimeDateSyncLogic& form) = 0;
};

// The requests PromptSessionDialogs passes to the prompt service, named as the windows are.
struct RecoveryRequest final : ui::IModalForm {
    std::string line1, line2;
    int choice = 0;
    std::string FormName() const override { return "TdlgCFXCP"; }
};
struct MismatchRequest final : ui::IModalForm {
    TdlgWhoRULogic dialog;
    std::string FormName() const override { return "TdlgWhoRU"; }
};
struct HebRequest final : ui::IModalForm {
    int startMessage = 0;
    int choice = 0;
    std::string FormName() const override { return "TdlgCFHeb"; }
};
struct MessagePairRequest final : ui::IModalForm {
    std::string line1, line2;
    std::string FormName() const override { return "TdlgCFStd"; }
};

class PromptSessionDialogs : public ISessionDialogs {
  public:
    int RecoveryChoice(const std::string& line1, const std::string& line2) override;
    int MismatchChoice(const TdlgWhoRULogic& dialog) override;
    int HebChoice(int startMessage) override;
    void MessagePair(const std::string& line1, const std::string& line2) override;
    // The time/date form itself goes to the prompt service (it is an IModalForm).
    bool TimeDateSync(TfmTimeDateSyncLogic& form) override;
};

// What the session takes from its surroundings; every member has the program's default.
struct SessionEnvironment {
    std::optional<serial::PortMap> ports;  // the settings' port map when none
    // The PC's local time as seconds since 1970-01-01 00:00 of local time.
    std::function<std::int64_t()> localNow;
    // The PC's time-zone bias in minutes (UTC = local + bias).
    std::function<int()> pcBias;
    // Where "Save to ..." writes CommHist.txt (the documents directory when empty).
    std::filesystem::path historyDirectory;
    // The voice messages' folders (the installation's when none).
    std::optional<VoiceFolders> voiceFolders;
    // The network road: how its route threads reach Daxserver, and the main-thread hand-off (the
    // session's own event loop when none; the window hands in Qt's).
    network::NetworkEnvironment network;
    std::function<std::unique_ptr<network::IMainThread>()> mainThread;
};

class TfmCFStatLogic : public XcpSessionSink {
  public:
    TfmCFStatLogic(rpc::EventLoop& loop, ISessionDialogs& dialogs, SessionEnvironment environment = {},
                   db::Session& session = db::Session::Default());
    ~TfmCFStatLogic() override;
    TfmCFStatLogic(const TfmCFStatLogic&) = delete;
    TfmCFStatLogic& operator=(const TfmCFStatLogic&) = delete;

    // Opens the port and builds the work list; false when the port cannot be opened (the window is then
    // not shown). Operation 0 from the task list, 5 from the loop controller's upload.
    bool PrepareCommunications(const std::string& portText, int operation, bool network, bool tracing,
                               int baud, int mappingOption);
    // The buttons. Start refuses a session that was not prepared.
    void btbnStartClick();
    void btbnCancelClick();
    // True when the window may close (Close enabled); the link and the files are closed then.
    bool FormCloseQuery();
    // "Save to ...": the history written aside and swapped into the documents directory; its path, or
    // none after an error was shown.
    std::optional<std::filesystem::path> SaveHistory();
    std::filesystem::path HistoryFile() const;
    // The preference "AutoStartEnabled": the window starts the session 250 ms after it is shown.
    bool AutoStart() const { return autoStart_; }

    const SessionView& View() const { return view_; }
    // The network road changes what the window shows through these.
    SessionView& MutableView() { return view_; }
    void NotifyChanged() { Changed(); }
    void ShowStatus(const std::string& text, StatusColour colour) { SetStatus(text, colour); }
    network::TNetworkRoad* NetworkRoad() { return networkRoad_.get(); }
    const network::TNLPDataPackets* NetworkPackets() const { return nlpPackets_.get(); }
    const SessionEnvironment& Environment() const { return env_; }
    db::Session& DbSession() { return session_; }
    bool Tracing() const { return TraceFlag; }
    // Runs the clock check when it is wanted (after both roads).
    void AfterNetworkRoad();
    const std::deque<std::string>& History() const { return history_; }
    // Grows with every change of the history (the window copies it only then).
    std::uint64_t HistoryGeneration() const { return historyGeneration_; }
    // Called after every change of what the window shows.
    std::function<void()> onChanged;

    TfmCFXCP* Link() { return link_.get(); }
    rpc::EventLoop& Loop() { return loop_; }
    const std::vector<TWorkItem>& WorkList() const { return workList_; }
    int CurrentIndex() const { return CurrentIndex_; }
    bool Prepared() const { return prepared_; }
    bool Busy() const { return busy_; }
    // The serial part and the clock check are over.
    bool Finished() const {
        return SerialDone && TimeSyncPhase == 0 && !timeSyncRunning_ && !countdownActive_;
    }
    // The tasks this session stored as failed.
    int FailedTasks() const { return failedTasks_; }
    // The headline of a finished session: it says so when a task failed or was left out.
    std::string CompletedStatus() const;

    // --- the results and the window's lines ---
    void StoreTaskResults(int cabinet, int slot, int status, const std::string& dataType,
                          const std::string& dovType, int deviceAddress);
    void EnableButtons(bool idle);
    // The watchdog rests while the user is asked what to do after a network task's failure.
    void StopWatchdog() { watchdog_.Stop(); }
    void ResetProgress();
    void AddHistoryLine(const std::string& text, bool replaceLast = false);
    void ShowFileInHistory(const std::string& fileName);
    void Trace(const std::string& text);

    // --- the link's calls ---
    void HandleReply(std::span<const std::uint8_t> payload) override;
    void HandleNack(int kind, const std::string& text) override;
    void AbortCommunication() override;
    // A step of the session failed with an error: the item is given up as failed, the user is told why,
    // and the session goes on with the next module.
    void HandlerFailed(const std::string& what) override;

    // --- the clock form's calls ---
    // Time-zone bias of the PC (minutes) and the CPU time (local seconds since 1970) shared with the form.
    double PcBias = 0;
    std::int64_t CpuTime = 0;
    // Sends the request of `requestIndex` (16 asks the CPU's time again, 17 sends CpuTime).
    void SendRequestOf(int requestIndex);
    std::int64_t LocalNow() const { return env_.localNow(); }
    int CurrentPcBias() const { return env_.pcBias(); }

    // Session fields the tests and the window read.
    bool NetworkMode = false;
    bool NeedAutobaud = false;
    bool RestartAllowed = false;
    int DelaySeconds = 0;
    int DelayReturnIndex = 0;
    bool DelayRunning = false;
    bool DelayCancellable = false;
    int TimeSyncPhase = 0;
    std::uint16_t MaxParcel = 0;
    std::uint32_t ParcelLength = 0;
    std::uint32_t ParcelNumber = 0;
    std::size_t TableIndex = 0;
    std::uint32_t TableSize = 0;
    std::uint32_t TableBytesDone = 0;
    std::uint32_t ModuleBytesDone = 0;
    std::int64_t TotalBytes = 0;
    std::int64_t BytesSent = 0;
    int VersionItems = 0;
    int VersionItemsDone = 0;
    int StartMessage = 0;
    int HebStartMessage = 0;
    bool StatusReady = false;
    bool CpuRebooting = false;
    bool SerialDone = false;
    bool NetworkDone = true;
    bool WaitAfterCpuDownload = false;
    int ModuleErrors = 0;

  private:
    struct Transfer;

    // Session and window
    void Changed();
    void SetStatus(const std::string& text, StatusColour colour);
    void ShowItem(const TWorkItem& item, bool sameModule);
    void ShowElapsed();
    void ShowTotals();
    void FillFamilies();
    // A task that will not be carried out: counted, and named in the history.
    void NoteLeftOut(const std::string& task);
    std::string LeftOutText() const;
    int FamilyRow(const std::string& dovType) const;
    void WatchdogTick();
    // Serial road
    void StartNextModule();
    void EndOfSerialPart();
    void AfterSerialPart();
    // The PC's local date and time as the history shows them ("03/01/2026 12:00:00").
    std::string HistoryClock() const;
    // The network road (network/SessionNetwork.cpp).
    void PrepareNetworkRoad();
    void StartNetworkRoad();
    void RunAutobaud(std::function<void(bool)> done);
    void ConnectModule();
    void FinishReply();
    void AdvanceState();
    void SendRequest(bool resend);
    void DelayStep(int state);
    void CountDown(const std::string& text, int seconds, bool show, std::function<void(bool)> done);
    void CountDownTick();
    void EndCountDown();
    void StartTables();
    bool NextTable();
    void OpenEntry();
    void CloseTransferFiles();
    void BuildDownloadRequest();
    void StoreVersion(char dataType);
    void StoreItemResult(int status);
    bool SameModuleFollows() const;
    bool AudioMessagesOpen() const;
    TWorkItem& Item() { return workList_[static_cast<std::size_t>(CurrentIndex_)]; }
    // Recovery
    void ShowErrorDialog(int kind, int code, const std::string& text);
    void AskMismatch(const std::string& message, bool showDetails);
    void ApplyMismatchChoice(int choice);
    void AdoptActualAddress();
    void RestartModule();
    void RestartUploadTable();
    // "Continue with next module": the item is stored as failed (after a goodbye where one is due) and
    // the next one starts.
    void ContinueWithNextModule(int kind, int code);
    // Runs a step that an event of the loop starts (a timer, the end of the autobaud); an exception is
    // handled as HandlerFailed.
    void Guarded(const std::function<void()>& step);
    void Resend();
    // Clock
    void RunTimeSync();
    void StartTimeSync();
    void TimeSyncConnect();
    void EndTimeSyncLoop();
    void TimeSyncReply(std::span<const std::uint8_t> payload);
    void CheckTimeSyncLoop();
    void FinishTimeSync();

    rpc::EventLoop& loop_;
    ISessionDialogs& dialogs_;
    SessionEnvironment env_;
    db::Session& session_;
    std::unique_ptr<TfmCFXCP> link_;
    SessionView view_;
    std::deque<std::string> history_;
    std::uint64_t historyGeneration_ = 0;

    int Operation = 0;
    int MappingOption = -1;
    std::string PortText;
    int Baud = 9600;
    bool TraceFlag = false;
    // The link's traces (XCP.TRC and XCP.LOG, XCP1.* for the clock check): the caller's trace option or
    // the user's "Trace On".
    bool LinkTracing = false;
    bool prepared_ = false;
    bool busy_ = false;
    bool autoStart_ = false;
    std::vector<TWorkItem> workList_;
    std::unique_ptr<WorkListBuilder> builder_;
    int CurrentIndex_ = -1;
    rpc::Millis startTick_{0};
    std::int64_t startWall_ = 0;
    std::unique_ptr<Transfer> transfer_;
    Bytes downloadRequest_;
    bool serialEndSeen_ = false;
    bool recoveryOpen_ = false;
    bool questionOpen_ = false;
    bool whoRuReplied_ = false;  // the last who-are-you ended in a reply (not a time-out or NACK)
    bool uploadMismatch_ = false;
    std::vector<std::string> uploadErrors_;  // the current upload's tables that came short, one line each
    int failedTasks_ = 0;
    // Tasks left out before the session started (their files missing, ...); the history names each.
    int leftOutTasks_ = 0;
    bool uploadDone_ = false;
    std::size_t lastFrame_ =
        0;  // the prepared parcel frame, for a resend  // the last upload parcel ended its table
    std::array<int, 3>& Errors() { return view_.errors; }
    // Watchdog
    rpc::Timer watchdog_;
    int watchdogCount_ = 0;
    // Countdown
    rpc::Timer countdownTimer_;
    bool countdownActive_ = false;
    int countdownSecond_ = 0;
    int countdownLength_ = 0;
    std::string countdownText_;
    bool countdownShow_ = false;
    std::function<void(bool)> countdownDone_;
    // Clock
    bool timeSyncRunning_ = false;
    bool timeSyncCheckPosted_ = false;
    rpc::EventLoop::TimerId finishTimer_ = 0;
    std::unique_ptr<network::TNLPDataPackets> nlpPackets_;
    // Cabinets whose CPU has a download in this session and devices the network road serves; the labels
    // of those whose CPU took its download.
    std::vector<int> networkCpuCabinets_;
    std::vector<std::string> rebootingCabinets_;
    std::unique_ptr<network::TNetworkRoad> networkRoad_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qor::comms

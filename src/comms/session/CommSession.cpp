// The communications session: preparation, the buttons, the watchdog, the window's lines and gauges,
// the history and the results written into the task list.
#include "comms/session/CommSession.h"

#include <algorithm>
#include <ctime>

#include "comms/LinkTrace.h"
#include "comms/network/NetworkRoad.h"
#include "comms/session/SessionTransfer.h"
#include "core/CodeVersions.h"
#include "core/CommonRoutines.h"
#include "core/DamagedTableText.h"
#include "core/ModuleTypes.h"
#include "core/Preferences.h"
#include "core/ProjectData.h"
#include "core/SharedTableFields.h"
#include "core/TimeZones.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Table.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

namespace qor::comms {

namespace actversfield = core::actversfield;

namespace {

// Runs one communications session on the event loop: preparation opens the port, builds the serial
// work list and, if asked, the network road, and Start, Cancel, the watchdog and the close query
// steer it from there. What the window shows is gathered in view_, and Changed() tells the
// listener after an update. prepared_, SerialDone, NetworkDone and CurrentIndex_ decide whether
// Start is offered, so they must be right before EnableButtons(true) runs. Task results go into
// ACTVERS.DB and into counters from which the closing status is worded. Times of day are handled
// as seconds with the local offset already added.
std::int64_t SystemLocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return static_cast<std::int64_t>(t) + local.tm_gmtoff;
}

// A local zone that is not in the zone table counts as a bias of 0 minutes.
int SystemPcBias() {
    if (auto zone = core::FindTimeZone(core::LocalTimeZoneId())) return zone->biasMinutes;
    return 0;
}

// The argument already contains the local offset, hence gmtime_r: localtime_r would add the offset
// a second time. For example, 46805 seconds gives "13:00:05".
std::string ClockText(std::int64_t localSeconds) {
    const std::time_t t = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return b;
}

// Text that ends in CR LF yields an empty last line: "a\r\n" becomes "a" and "". ShowFileInHistory
// relies on that empty line. Text without a line break, even empty text, gives exactly one line.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find("\r\n", from);
        lines.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 2;
    }
    return lines;
}

}  // namespace

// --- dialogs through the prompt service ---

int PromptSessionDialogs::RecoveryChoice(const std::string& line1, const std::string& line2) {
    RecoveryRequest r;
    r.line1 = line1;
    r.line2 = line2;
    ui::Prompt().RunModal(r);
    return r.choice;
}

int PromptSessionDialogs::MismatchChoice(const TdlgWhoRULogic& dialog) {
    MismatchRequest r;
    r.dialog = dialog;
    // The request holds a copy of the caller's dialog, so a result left in it from earlier is
    // cleared before the window is shown.
    r.dialog.result = 0;
    ui::Prompt().RunModal(r);
    return r.dialog.result;
}

int PromptSessionDialogs::HebChoice(int startMessage) {
    HebRequest r;
    r.startMessage = startMessage;
    ui::Prompt().RunModal(r);
    return r.choice;
}

void PromptSessionDialogs::MessagePair(const std::string& line1, const std::string& line2) {
    MessagePairRequest r;
    r.line1 = line1;
    r.line2 = line2;
    ui::Prompt().RunModal(r);
}

// --- creation ---

TfmCFStatLogic::TfmCFStatLogic(rpc::EventLoop& loop, ISessionDialogs& dialogs, SessionEnvironment environment,
                               db::Session& session)
    : loop_(loop),
      dialogs_(dialogs),
      env_(std::move(environment)),
      session_(session),
      watchdog_(loop, kWatchdogInterval, [this] { WatchdogTick(); }),
      countdownTimer_(loop, rpc::Millis(1000), [this] { Guarded([this] { CountDownTick(); }); }) {
    // The environment may bring its own clock and bias; the system's are used only where it left
    // them unset.
    if (!env_.localNow) env_.localNow = SystemLocalNow;
    if (!env_.pcBias) env_.pcBias = SystemPcBias;
    view_.families[0] = {"DOV Type", "Selected", "Downloaded", "Errors"};
    const SingleLoopNames names = CurrentSingleLoopNames();
    // The order must match the numbers FamilyRow returns: entry 0 here lands in row 1, the last in
    // row 9. Row 0 holds the headings.
    const std::string rows[] = {" Q-CPU",     " " + names.names[0] + "(1)/" + names.names[1] + "(1)",
                                " Q-TOLK(1)", " Q-HEB",
                                " Q-PARLON",  " Q-VUNS/Q-VUND",
                                " Q-KEL",     " VYRO",
                                " PLAVEX"};
    for (std::size_t i = 0; i < std::size(rows); ++i) view_.families[i + 1][0] = rows[i];
}

// Callbacks posted to the loop keep their own share of alive_ and test it first, so one that is
// still queued when the session goes does not touch it.
TfmCFStatLogic::~TfmCFStatLogic() {
    networkRoad_.reset();  // joins the route threads before what their callbacks touch goes
    *alive_ = false;
    if (finishTimer_) loop_.CancelTimer(finishTimer_);
    CloseTransferFiles();
}

void TfmCFStatLogic::Changed() {
    if (onChanged) onChanged();
}

void TfmCFStatLogic::SetStatus(const std::string& text, StatusColour colour) {
    view_.status = text;
    view_.statusColour = colour;
    Changed();
}

// --- preparation ---

bool TfmCFStatLogic::PrepareCommunications(const std::string& portText, int operation, bool network,
                                           bool tracing, int baud, int mappingOption) {
    link_ = std::make_unique<TfmCFXCP>(loop_, *this, env_.ports ? *env_.ports : serial::LoadPortMap());
    link_->SetTraceDirectory(session_.ResolveDirectory("TAV_WORK"));
    int blinks = 0;
    // The lambda owns its copy of blinks and is mutable, so the count goes on from call to call
    // after this method has returned.
    link_->AutobaudIdle = [this, blinks]() mutable {
        // Every second try adds the dots, so the line is seen to be alive.
        SetStatus(++blinks % 2 ? "Performing Autobaud..." : "Performing Autobaud", StatusColour::Blue);
    };
    view_.port = portText;
    view_.baud = std::to_string(baud);
    NetworkMode = network;
    TraceFlag = tracing;
    // The user's "Trace On" traces the link whichever window opened the session (the task list's own box
    // traces the network road too).
    LinkTracing = tracing || !LinkTraceDirectory(session_).empty();
    Operation = operation;
    MappingOption = mappingOption;
    PortText = portText;
    Baud = baud;
    SetStatus("Select Close to leave form.", StatusColour::Maroon);
    // Without a port there is no session: the link is dropped, and btbnStartClick does nothing
    // while link_ is null.
    if (!link_->OpenPort(portText, baud, false, LinkTracing)) {
        link_.reset();
        return false;
    }
    WaitAfterCpuDownload = false;
    try {
        const std::filesystem::path root = session_.ResolveDirectory("TAV");
        WorkListOptions options{!network, mappingOption, root, session_.ResolveDirectory("TAV_WORK"),
                                env_.voiceFolders};
        builder_ = std::make_unique<WorkListBuilder>(options, session_);
        workList_ = builder_->BuildWorkList();
        for (const std::string& task : builder_->LeftOut()) NoteLeftOut(task);
        // The total must start from zero and take the serial items first, because
        // PrepareNetworkRoad adds its own bytes to it.
        TotalBytes = 0;
        VersionItems = 0;
        for (const auto& item : workList_) {
            TotalBytes += item.ModuleSize;
            if (item.Operation == kOpCodeVersion || item.Operation == kOpDatabaseVersion ||
                item.Operation == kOpRemoval)
                ++VersionItems;
        }
        SerialDone = workList_.empty();
        // Stays true for a session without a network part. PrepareNetworkRoad overwrites it with
        // whether its packet list is empty, so this assignment has to come before that call.
        NetworkDone = true;
        if (network) PrepareNetworkRoad();
        // Formatted only now, so that the figure includes the network packages as well as the
        // serial items.
        view_.transmitSize = view_.bytesLeft = core::FormatThousands(TotalBytes);
        if (!workList_.empty()) {
            ShowItem(workList_.front(), false);
        } else {
            view_.modTransmitSize = view_.modBytesLeft = "(0)";
        }
        // Neither road has anything to do. prepared_ is not set here, so Start stays off.
        if (workList_.empty() && NetworkDone) {
            // Tasks were marked when some were left out: "no module selected" would not be true.
            SetStatus(leftOutTasks_ == 0 ? std::string("No module selected, select Close to exit.")
                                         : "No task can be carried out: " + LeftOutText() +
                                               " (see the history). Select Close to exit.",
                      StatusColour::Maroon);
        } else {
            FillFamilies();
            prepared_ = true;
            EnableButtons(true);
            SetStatus("Select Start to initiate communications.", StatusColour::Navy);
            autoStart_ = core::TPreference(session_).GetBoolPreference("AutoStartEnabled");
        }
    } catch (const std::exception& e) {
        // A session half prepared is never offered: the reason is shown, the port let go, and no window
        // opens (it could only be closed again).
        log::Warning(std::string("The communications session cannot be prepared: ") + e.what());
        // Everything built so far is dropped, so neither a button nor a later call can find half
        // of a session.
        workList_.clear();
        prepared_ = false;
        networkRoad_.reset();
        nlpPackets_.reset();
        link_.reset();
        ui::Prompt().MessageDlg(std::string("The communications cannot be prepared.\r\n") +
                                    core::ErrorText(e, "Tools > Communications: preparing the session"),
                                ui::MsgKind::Error, ui::MsgButton::OK);
        SetStatus("Select Close to leave form.", StatusColour::Maroon);
        // The buttons are set directly because no run is ending here; only Close is left to the
        // user.
        view_.startEnabled = false;
        view_.closeEnabled = true;
        Changed();
        return false;
    }
    Changed();
    return true;
}

void TfmCFStatLogic::FillFamilies() {
    // Slot 0 collects the items whose type belongs to no family. The loop below starts at row 1,
    // so that count is never shown and the headings are not overwritten.
    std::array<int, 10> selected{};
    for (const auto& item : workList_) ++selected[static_cast<std::size_t>(FamilyRow(item.DovType))];
    for (std::size_t row = 1; row < view_.families.size(); ++row) {
        view_.families[row][1] = std::to_string(selected[row]);
        view_.families[row][2] = "0";
        view_.families[row][3] = "0";
    }
    // The card readers and keypads count their two kinds (the network road fills them).
    for (std::size_t row : {8, 9}) {
        view_.families[row][1] = "0 (0)";
        view_.families[row][2] = "0 (0)";
    }
}

// Gives the row of view_.families for a module type, or 0 when no family matches. The tests run in
// order and the first match wins. FillFamilies and StoreTaskResults both index with the result, so
// a new family needs its row here, in the constructor's names and in the range of rows
// StoreTaskResults counts.
int TfmCFStatLogic::FamilyRow(const std::string& dovType) const {
    const SingleLoopNames names = CurrentSingleLoopNames();
    namespace mt = core::moduletype;
    if (mt::IsCpu(dovType)) return 1;
    if (names.IsOlder(dovType) || names.IsNewer(dovType)) return 2;
    if (mt::IsTolk(dovType)) return 3;
    if (dovType == mt::kAudioSource) return 4;
    if (mt::HasDialerName(dovType)) return 5;
    if (mt::IsVun(dovType)) return 6;
    if (dovType == mt::kAccessController) return 7;
    if (mt::IsCardReader(dovType)) return 8;
    if (mt::IsKeypadDisplay(dovType)) return 9;
    return 0;
}

// With sameModule the cabinet, slot and device texts stay as they are, and only the description
// and the sizes follow the item.
void TfmCFStatLogic::ShowItem(const TWorkItem& item, bool sameModule) {
    view_.description = "-  " + item.Description;
    if (!sameModule) {
        view_.cabinet = item.CabinetLabel;
        view_.dov = item.DovLabel;
        view_.device = std::to_string(item.Address);
    }
    view_.modTransmitSize = "(" + core::FormatThousands(item.ModuleSize) + ")";
    // The bytes done are capped at the module's size, so the remainder cannot drop below zero:
    // with a size of 1000 and 1040 bytes done it shows (0).
    view_.modBytesLeft =
        "(" + core::FormatThousands(item.ModuleSize - std::min(item.ModuleSize, ModuleBytesDone)) + ")";
    Changed();
}

// Before the first module CurrentIndex_ is negative, and then only the totals are refreshed. Both
// gauges are whole percentages capped at 100, and a size of zero gives 0 instead of a division by
// zero.
void TfmCFStatLogic::ShowTotals() {
    view_.bytesLeft = core::FormatThousands(std::max<std::int64_t>(0, TotalBytes - BytesSent));
    if (CurrentIndex_ >= 0 && CurrentIndex_ < static_cast<int>(workList_.size())) {
        const TWorkItem& item = workList_[static_cast<std::size_t>(CurrentIndex_)];
        view_.modBytesLeft =
            "(" + core::FormatThousands(item.ModuleSize - std::min(item.ModuleSize, ModuleBytesDone)) + ")";
        // The product is formed in 64 bits: 30,000,000 bytes times 100 would already overflow a
        // 32-bit int.
        view_.moduleGauge = item.ModuleSize ? static_cast<int>(std::min<std::int64_t>(
                                                  100, std::int64_t{ModuleBytesDone} * 100 / item.ModuleSize))
                                            : 0;
    }
    view_.totalGauge =
        TotalBytes ? static_cast<int>(std::min<std::int64_t>(100, BytesSent * 100 / TotalBytes)) : 0;
    Changed();
}

void TfmCFStatLogic::ShowElapsed() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(loop_.Now() - startTick_).count();
    view_.elapsedTime = core::FormatMinutesSeconds(static_cast<int>(seconds));
    Changed();
}

// --- buttons ---

void TfmCFStatLogic::EnableButtons(bool idle) {
    // busy_ is the opposite of idle, and the watchdog runs just while the session is busy.
    busy_ = !idle;
    if (idle) {
        watchdog_.Stop();
        view_.closeEnabled = true;
        // Start is offered while serial items remain after the current one, or when no serial item
        // was begun and the network road still has work. With three items, index 1 allows another
        // start (2 < 3) and index 2 does not (3 < 3).
        view_.startEnabled = prepared_ && (CurrentIndex_ + 1 < static_cast<int>(workList_.size()) ||
                                           (CurrentIndex_ < 0 && !NetworkDone));
        view_.cancelEnabled = false;
    } else {
        // The count restarts with the watchdog, so ticks left over from an earlier busy phase do
        // not shorten this one.
        watchdogCount_ = 0;
        watchdog_.Start();
        view_.closeEnabled = false;
        view_.startEnabled = false;
        view_.cancelEnabled = true;
    }
    // Chosen after the flags are set, since the focus goes to the first enabled button in the
    // order Start, Close, Cancel.
    view_.focus = view_.startEnabled    ? SessionView::Focus::Start
                  : view_.closeEnabled  ? SessionView::Focus::Close
                  : view_.cancelEnabled ? SessionView::Focus::Cancel
                                        : SessionView::Focus::None;
    Changed();
}

void TfmCFStatLogic::btbnStartClick() {
    if (!prepared_ || !link_ || !view_.startEnabled) return;  // nothing was prepared to start
    DelaySeconds = 0;
    CpuRebooting = false;
    NeedAutobaud = true;
    // A Cancel that only stopped an earlier autobaud must not abort this run's first request.
    link_->CancelRequested = false;
    // The port may have been closed since preparation, as StartNetworkRoad does, so it is opened
    // again with the stored settings. If that fails, the method returns before the start time or
    // any button changes.
    if (!link_->IsOpen() && !link_->OpenPort(PortText, Baud, false, LinkTracing)) return;
    // Two clocks are read: the loop's is the base ShowElapsed subtracts from, the wall clock
    // supplies the start time on display.
    startTick_ = loop_.Now();
    startWall_ = env_.localNow();
    view_.startTime = ClockText(startWall_);
    Changed();
    StartNextModule();
}

void TfmCFStatLogic::btbnCancelClick() {
    // The flag is cleared at once, so a second click during the shutdown ends here.
    if (!view_.cancelEnabled) return;
    view_.cancelEnabled = false;
    Changed();
    // A running time synchronisation skips this block and is stopped by the steps further down.
    // Otherwise an autobaud is cancelled through its own call, while a transfer also has its
    // progress figures reset.
    if (TimeSyncPhase == 0 && link_) {
        if (link_->AutobaudRunning) {
            link_->CancelAutobaud();
        } else {
            ResetProgress();
            link_->CancelRequested = true;
        }
        if (!SerialDone || NetworkDone) NetworkDone = true;  // the network road will not start
    }
    if (networkRoad_ && networkRoad_->Started() && !NetworkDone) {
        // The road is sending: every package is marked cancelled, and nothing more is taken from the list.
        networkRoad_->Cancel();
        SetStatus("Processing Cancel ... Please wait while communications are shut down",
                  StatusColour::Black);
        if (nlpPackets_) nlpPackets_->Clear();
    } else if (networkRoad_) {
        // Also reached when Cancel comes during the serial part: NetworkDone was just set to true
        // above, so the test for a sending road fails and the waiting road is simply told to
        // cancel.
        networkRoad_->Cancel();
    }
    DelayCancellable = true;
    // Set on every path, including time synchronisation and autobaud. AfterNetworkRoad reads it
    // too and then leaves out the time synchronisation.
    if (link_) link_->CancelRequested = true;
    // A waiting countdown gets a tick of its own, so it notices the cancel without waiting for its
    // timer. It is posted, so both flags are tested again when it runs: the countdown or the whole
    // session may be over by then.
    if (countdownActive_)
        loop_.Post([this, alive = alive_] {
            if (*alive && countdownActive_) CountDownTick();
        });
    if (timeSyncRunning_) CheckTimeSyncLoop();
}

// Returns false, and touches nothing, while Close is disabled. Otherwise the route threads are
// joined first, before the transfer files and the port are closed.
bool TfmCFStatLogic::FormCloseQuery() {
    if (!view_.closeEnabled) return false;
    if (networkRoad_) networkRoad_->Close();
    watchdog_.Stop();
    CloseTransferFiles();
    countdownTimer_.Stop();
    countdownActive_ = false;
    if (link_) link_->ClosePort();
    return true;
}

// --- watchdog ---

void TfmCFStatLogic::WatchdogTick() {
    if (DelaySeconds >= 1 || questionOpen_) return;  // a delay or the user's answer is awaited
    // Time synchronisation does not count towards the limit, but the elapsed time goes on being
    // shown.
    if (TimeSyncPhase == 0) ++watchdogCount_;
    ShowElapsed();
    if (watchdogCount_ < kWatchdogCounts) return;
    // Whichever road works is asked whether it moved since the last look: a reply on the serial link, a
    // report of a route on the network road. Only a road that did not is taken for dead.
    if (!SerialDone && link_ && link_->ReplySeen) {
        // Taking the sign of life also clears it, so the link must answer again before the next
        // full count of ticks is over.
        watchdogCount_ = 0;
        link_->ReplySeen = false;
        return;
    }
    if (SerialDone && networkRoad_ && networkRoad_->Started() && !networkRoad_->Done() &&
        networkRoad_->Front().TakeBusy()) {
        watchdogCount_ = 0;
        return;
    }
    // Only the display gives up here: Close is released, but neither road is stopped. That happens
    // in FormCloseQuery when the user closes the window.
    watchdog_.Stop();
    view_.closeEnabled = true;
    view_.cancelEnabled = false;
    view_.focus = SessionView::Focus::Close;
    SetStatus("It appears that communications is no longer working...", StatusColour::Maroon);
}

// --- progress and history ---

void TfmCFStatLogic::ResetProgress() {
    // Puts the counters and the display back to their starting values. The work list,
    // CurrentIndex_ and TotalBytes are kept, so the position in the session is not lost.
    view_.bytesLeft = workList_.empty() ? "(0)" : core::FormatThousands(TotalBytes);
    if (CurrentIndex_ >= 0 && CurrentIndex_ < static_cast<int>(workList_.size()))
        view_.modBytesLeft = "(" + core::FormatThousands(Item().ModuleSize) + ")";
    view_.startTime = view_.elapsedTime = "00:00:00";
    if (link_) link_->DataErrors = link_->TimingErrors = 0;
    ModuleErrors = 0;
    view_.errors = {};
    ModuleBytesDone = 0;
    BytesSent = 0;
    view_.moduleGauge = view_.totalGauge = 0;
    Changed();
}

// The text may hold several lines, but replaceLast removes just one, the newest. The oldest lines
// are dropped once the limit is passed.
void TfmCFStatLogic::AddHistoryLine(const std::string& text, bool replaceLast) {
    std::vector<std::string> lines = SplitCrLf(text);
    if (replaceLast && !history_.empty()) history_.pop_back();
    for (auto& line : lines) history_.push_back(std::move(line));
    while (history_.size() > kHistoryLines) history_.pop_front();
    // A full history keeps the same length when lines are added, so the number of lines cannot
    // show a change; this counter does.
    ++historyGeneration_;
    Changed();
}

void TfmCFStatLogic::ShowFileInHistory(const std::string& fileName) {
    view_.fileName = fileName;
    std::string line = "==> " + fileName + " (" + view_.cabinet + "," + view_.dov + "," + view_.device + ")";
    // True when the history ends with a file line and the empty line after it, which is how the
    // previous call leaves it.
    const bool follows =
        history_.size() >= 2 && history_.back().empty() && history_[history_.size() - 2].rfind("==>", 0) == 0;
    // The empty line is replaced, so files sent one after another stand directly below each other:
    // "==> A", "" becomes "==> A", "==> B", "". After any other text a blank line is put in front
    // first.
    if (follows) {
        AddHistoryLine(line + "\r\n", true);
    } else {
        AddHistoryLine("\r\n" + line + "\r\n");
    }
}

void TfmCFStatLogic::Trace(const std::string& text) {
    if (link_) link_->TraceNote(text);
}

std::filesystem::path TfmCFStatLogic::HistoryFile() const {
    const std::filesystem::path dir =
        env_.historyDirectory.empty() ? paths::DocumentsDirectory() : env_.historyDirectory;
    return dir / "CommHist.txt";
}

// Returns the path written, or nothing after the user has been told why it failed. Mode 0600 lets
// only the file's owner read and write it.
std::optional<std::filesystem::path> TfmCFStatLogic::SaveHistory() {
    std::string text;
    for (const auto& line : history_) text += line + "\r\n";
    const std::filesystem::path file = HistoryFile();
    try {
        fs::WriteTextFileAtomic(file, text, 0600);
        return file;
    } catch (const std::exception& e) {
        ui::Prompt().MessageDlg(core::FailureText("The history cannot be saved", e), ui::MsgKind::Error,
                                ui::MsgButton::OK);
        return std::nullopt;
    }
}

// --- results ---

void TfmCFStatLogic::NoteLeftOut(const std::string& task) {
    // Besides the history line, the count keeps CompletedStatus from reporting a plain success.
    ++leftOutTasks_;
    AddHistoryLine("Left out: " + task);
}

// Worded without a capital or a full stop, because it is set into the middle of other sentences.
std::string TfmCFStatLogic::LeftOutText() const {
    return std::to_string(leftOutTasks_) +
           (leftOutTasks_ == 1 ? " task was left out" : " tasks were left out");
}

std::string TfmCFStatLogic::CompletedStatus() const {
    if (failedTasks_ == 0 && leftOutTasks_ == 0)
        return "Communication completed. Select Close to leave form.";
    std::string what;
    // With 2 failed and 1 left out the text becomes "2 tasks FAILED and 1 task was left out". The
    // "and" appears only when both parts exist.
    if (failedTasks_ > 0)
        what = std::to_string(failedTasks_) + (failedTasks_ == 1 ? " task FAILED" : " tasks FAILED");
    if (leftOutTasks_ > 0) what += (what.empty() ? "" : " and ") + LeftOutText();
    return "Communication completed, but " + what + " (see the history). Select Close to leave form.";
}

// Records how one task ended: in the history, in its ACTVERS.DB rows and in the family table. A
// database error is logged and not passed on, so the session can go on; the failure count and
// history line are already in place by then.
void TfmCFStatLogic::StoreTaskResults(int cabinet, int slot, int status, const std::string& dataType,
                                      const std::string& dovType, int deviceAddress) {
    // Transfers made during time synchronisation are not tasks of the list and leave no result.
    if (TimeSyncPhase != 0) return;
    if (status == kResultFailed) {
        ++failedTasks_;
        AddHistoryLine("\r\nERROR with last communication!");
    }
    if (status == kResultCancelled) AddHistoryLine("\r\nLast communication CANCELLED!");
    std::vector<int> types;
    if (dataType == "9") {
        // "9" stands for two stored rows, data types 0 and 1, while "10" is stored under type 1.
        // Other values are used as the number itself, and text that is not a number becomes 0.
        types = {0, 1};
    } else if (dataType == "10") {
        types = {1};
    } else {
        types = {std::atoi(dataType.c_str())};
    }
    const bool device = core::moduletype::IsAccessDevice(dovType);
    try {
        for (int type : types) {
            const core::TaskRowSelection row{.cabinet = cabinet,
                                             .slot = slot,
                                             .dovType = dovType,
                                             .functionFlag = "L",
                                             .dataType = type,
                                             .deviceAddress = deviceAddress};
            auto stored = db::OpenBound(
                "TAV_WORK",
                "SELECT " + actversfield::kStatus + " FROM \"ACTVERS.DB\" WHERE " +
                    actversfield::kCabinetNumber +
                    " = ?1 "
                    "AND " +
                    actversfield::kSlotPosition + " = ?2 AND " + actversfield::kDovType + " = ?3 AND " +
                    actversfield::kFunctionFlag +
                    " = "
                    "'L' AND " +
                    actversfield::kDataType + " = ?4 AND " + actversfield::kDeviceAddress + " = ?5",
                {cabinet, slot, dovType, type, deviceAddress}, session_);
            // Without a matching row there is nothing to update, and this data type is not counted
            // in the family table either.
            if (stored->Eof()) continue;
            // A device that already failed in this session keeps that result over its other data type.
            const bool keep = dataType == "9" && device && stored->Fields(0).AsInteger() == kResultFailed;
            // The query is released before the same rows are changed.
            stored.reset();
            // Success also sets the row's action to 0; after a failure or a cancel no action is
            // passed and only the status is given.
            if (!keep)
                core::ChangeTaskRows(
                    "TAV_WORK", row,
                    {.action = status == kResultSuccess ? std::optional<int>(0) : std::nullopt,
                     .status = db::Value(status)},
                    session_);
            // Column 2 is "Downloaded" and column 3 "Errors". Any status other than success, a
            // cancel included, goes to the errors.
            const std::size_t column = status == kResultSuccess ? 2 : 3;
            auto bump = [&](std::size_t row) {
                auto& cell = view_.families[row][column];
                cell = std::to_string(std::atoi(cell.c_str()) + 1);
            };
            // Access devices are counted here only when they fail. Rows 8 and 9 are outside the
            // range of the next line because their "Downloaded" cells hold two numbers, as in "0
            // (0)", which bump would overwrite with one.
            if (status == kResultFailed && device) bump(static_cast<std::size_t>(FamilyRow(dovType)));
            if (const int row = FamilyRow(dovType); row >= 1 && row <= 7) bump(static_cast<std::size_t>(row));
        }
        if (core::ProjectDataExists()) core::ProjectData().Modified = true;
    } catch (const std::exception& e) {
        log::Warning(std::string("A task's result cannot be stored: ") + e.what());
    }
    Changed();
}

}  // namespace qor::comms

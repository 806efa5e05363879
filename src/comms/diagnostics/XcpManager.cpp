// The diagnostic conversations with one loop controller.
#include "comms/diagnostics/XcpManager.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "comms/ByteReads.h"
#include "comms/session/CommSession.h"
#include "comms/session/ModuleKinds.h"
#include "core/ProjectQueries.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/serial/PortNames.h"
#include "platform/ui/Prompt.h"

namespace qor::comms::diag {

namespace {

// A wait of up to 120 seconds passes unchanged and anything longer becomes 25: 120 stays 120, 121
// gives 25. Zero stays zero, which the callers read as no wait at all.
std::uint16_t Clamp(std::uint16_t delay) { return delay < 121 ? delay : 25; }

// Each half of the byte is one decimal digit, so 0x25 gives 2 * 10 + 5 = 25.
int BcdByte(std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// These fragments start with AND, so they can only follow a database type condition. The
// parentheses keep the OR from escaping that condition, since AND binds tighter.
constexpr const char* kPurge = " AND ([Download Purge] = 'True' OR [Purge Zero] = 'True')";
// A settings download takes the tables the download road sends for the same mapping choice.
constexpr const char* kEnable = " AND [Download Mapping Enabled] = 'True'";
constexpr const char* kDisable = " AND [Download Mapping Disabled] = 'True'";
// A row with mask 3 belongs to both loops and so matches this filter and the one for loop 2.
constexpr const char* kLoop1 = " AND ([Loop Mask] = 1 OR [Loop Mask] = 3)";
constexpr const char* kLoop2 = " AND ([Loop Mask] = 2 OR [Loop Mask] = 3)";

}  // namespace

// Gives the condition that picks the tables to upload for a controller kind, or an empty string
// when the kind or its level yields no database type. UploadDiagnostics does not query with an
// empty filter and ends in its "no diagnostic table" message.
std::string DiagnosticUploadFilter(int kind, std::int32_t level) {
    std::string type;
    switch (kind) {
        case 7:
            core::GetLoopCardDatabaseTypeSQL(level, type);
            break;
        case 9:
            // The parentheses matter because the upload condition is appended with AND; without
            // them it would bind to the second type only.
            type = level >= 103 ? "([Database Type] = 'TOLK' OR [Database Type] = 'TOLK30')"
                                : "[Database Type] = 'TOLK'";
            break;
        case 10:
            type = "[Database Type] = 'PARLON'";
            break;
        case 11:
            type = "[Database Type] = 'KEL'";
            break;
        case 12:
            type = "[Database Type] = 'VUN'";
            break;
        default:
            break;
    }
    // Without a type condition nothing is appended, as the upload condition alone would select
    // tables of other controller kinds.
    return type.empty() ? type : type + " AND [Upload Diagnostic] = 'True'";
}

// Sorts the six-digit version number HandleVersion builds into a database level. Up to 15999 is
// level 0 and 16000 to 25999 is level 1; above that the two loop kinds take the cabinet's rank for
// their code name, and other kinds get 2. The rank is looked up only in that last range.
std::int32_t ReportedVersionLevel(
    int version, int kind, const std::function<std::int64_t(const std::string& codeName)>& cabinetRank) {
    if (version <= 15999) return 0;
    if (version <= 25999) return 1;
    if (kind == kKindLoop) return static_cast<std::int32_t>(cabinetRank("LPC"));
    if (kind == kKindLoopNewer) return static_cast<std::int32_t>(cabinetRank("QUI1"));
    return 2;
}

// Builds the conditions in the order the tables are to be sent: purges first, then mapping.
// LoadTableList keeps a table where it is first selected, so this order decides the place of a
// table that matches several filters. An empty result means the level has no known database type.
std::vector<std::string> SettingsDownloadFilters(std::int32_t level, const SettingsChoice& c) {
    std::vector<std::string> filters;
    if (level < 1) {
        const std::string t = "[Database Type] = 'LPC10'";
        if (c.loop1Purge) filters.push_back(t + kPurge);
        // A mapping choice of 0 selects the tables for enabled mapping, any other value those for
        // disabled mapping. Below level 1 only the choices for loop 1 are looked at.
        filters.push_back(t + (c.loop1Mapping == 0 ? kEnable : kDisable));
        return filters;
    }
    std::string t;
    core::GetLoopCardDatabaseTypeSQL(level, t);
    if (t.empty()) return filters;
    // On a single-loop controller a purge of loop 1 counts for loop 2 as well, so the purge filter
    // then carries no loop mask. On a dual-loop one, purging loop 1 alone limits the filter to
    // masks 1 and 3.
    const bool purge2 = c.loop2Purge || (c.loop1Purge && !c.dualLoop);
    if (c.loop1Purge && purge2)
        filters.push_back(t + kPurge);
    else if (c.loop1Purge)
        filters.push_back(t + kPurge + kLoop1);
    else if (purge2)
        filters.push_back(t + kPurge + kLoop2);
    filters.push_back(t + kLoop1 + (c.loop1Mapping == 0 ? kEnable : kDisable));
    // Added for single-loop controllers too. A mask 3 table can match here as well as in the loop
    // 1 filter, and LoadTableList drops the second hit.
    filters.push_back(t + kLoop2 + (c.loop2Mapping == 0 ? kEnable : kDisable));
    return filters;
}

TXcpManager::TXcpManager(rpc::EventLoop& loop, IDiagnosticsStore& store, serial::PortMap ports)
    : loop_(loop), store_(store), xcp_(loop, std::move(ports)) {
    // The replies drive the whole conversation: each handler sends the next request. The handlers
    // capture this, which holds because xcp_ is a member and goes with the manager.
    xcp_.OnPortReady = [this] { HandlePortReady(); };
    xcp_.OnWhoAreYouReply = [this](auto d) { HandleWhoAreYou(d); };
    xcp_.OnConnectReply = [this](auto d) { HandleConnectReply(d); };
    xcp_.OnVersionReply = [this](auto d) { HandleVersion(d); };
    xcp_.OnUploadBlockReply = [this](auto, auto table) { HandleUploadBlock(table); };
    xcp_.OnNack = [this](std::uint8_t code, int kind) { HandleNack(code, kind); };
    xcp_.OnBusy = [this](auto d, int kind) { HandleBusy(d, kind); };
    xcp_.OnTimeout = [this](int kind) { HandleTimeout(kind); };
    xcp_.OnDisconnectReply = [this] { HandleDisconnectReply(); };
    // The countdown starts only when the module has confirmed the delay, not when StartDelay sends
    // it. An older timer is cancelled first, or two countdowns would lower delay_ together.
    xcp_.OnTimeDelayConfirmed = [this] {
        if (delayTimer_) loop_.CancelTimer(delayTimer_);
        delayTimer_ = loop_.AddTimer(rpc::Millis(1000), [this] { Tick(); });
        SetText("  Time Delay Activated " + std::to_string(delay_));
    };
    xcp_.OnDownloadHeaderReply = [this](auto d) {
        // The clamped value is what Tick counts down, while the confirmation returns the value as
        // received. A module asking for 200 gets 200 back and is waited on for 25 seconds.
        delay_ = Clamp(Be16(d, 2));
        parcelSize_ = Be16(d, 4);
        // A body's frame must fit the link, and a body of nothing would never end the table.
        if (parcelSize_ > kMaxParcel) parcelSize_ = kMaxParcel;
        if (parcelSize_ == 0) parcelSize_ = 1;
        bytesDone_ = 0;
        // downloadStep_ names the last reply taken, from 0 for connect to 4 for the parcel
        // confirmation. It is set before any delay starts, because Resume uses it to pick the
        // request that was put off.
        downloadStep_ = 1;
        if (delay_) return StartDelay(Be16(d, 2));
        SendParcelHeader();
    };
    xcp_.OnParcelHeaderReply = [this](auto d) {
        delay_ = Clamp(Be16(d, 2));
        downloadStep_ = 2;
        // The file is read only once the module has accepted the table's header, and before a
        // possible delay, so that Resume can go straight to SendBody.
        ReadTableForDownload();
        if (tables_.empty()) return;  // the table could not be read; a disconnect is under way
        if (delay_) return StartDelay(Be16(d, 2));
        SendBody();
    };
    xcp_.OnBodyReply = [this](auto d) {
        // This delay is taken from offset 4 and not clamped here; Tick cuts a value above 120 to
        // 25 at its first run.
        delay_ = Be16(d, 4);
        downloadStep_ = 3;
        // The length must be taken before the offset moves: with offset and parcel size unchanged
        // since SendBody, it equals the length just sent. Afterwards it would be that of the next
        // body.
        const std::uint16_t n = BodyLength();
        tableOffset_ += n;
        bytesDone_ += n;
        // The product is formed in 64 bits because bytesDone_ * 100 would overflow 32 bits from
        // about 43 million bytes on. The check avoids dividing by zero when all tables are empty.
        if (bytesTotal_ > 0) SetGauge(static_cast<int>(std::uint64_t{bytesDone_} * 100 / bytesTotal_));
        if (delay_) return StartDelay(delay_);
        // The block number rises only when another body follows, so the confirmation carries the
        // number of the last body sent. Step 3 in Resume repeats this choice after a delay and
        // must be kept in step with it.
        if (tableOffset_ < static_cast<std::uint32_t>(tables_[tableIndex_].TableSize)) {
            ++blockNumber_;
            SendBody();
        } else {
            SendParcelConfirmation();
        }
    };
    xcp_.OnParcelConfirmationReply = [this](auto d) {
        downloadStep_ = 4;
        delay_ = Clamp(Be16(d, 2));
        // The position moves on to the next table before a delay can start, so NextTable finds it
        // ready whether called from here or from Resume.
        tableOffset_ = 0;
        blockNumber_ = 0;
        ++tableIndex_;
        if (delay_) return StartDelay(Be16(d, 2));
        NextTable();
    };
}

TXcpManager::~TXcpManager() {
    // The timer's callback holds this and would otherwise run on a destroyed manager.
    if (delayTimer_) loop_.CancelTimer(delayTimer_);
}

// The number of the table holding a controller kind's status, or -1 for a kind without one, which
// RequestStatus turns into an exception.
int TXcpManager::StatusTableOf(int kind) {
    switch (kind) {
        case 7:
            return 27;
        case 9:
            return 15;
        case 12:
            return 2;
        default:
            return -1;
    }
}

void TXcpManager::SetText(const std::string& text) {
    // The text is kept even when nobody listens to StatusText.
    status_ = text;
    if (StatusText) StatusText(text);
}

void TXcpManager::SetGauge(int percent) {
    if (Gauge) Gauge(percent);
}

void TXcpManager::Send(int kind, Bytes payload) {
    // The copy must be made before the payload is moved away. Resume repeats a request from it
    // after a busy reply, and HandleNack takes the last connect request from it.
    records_[static_cast<std::size_t>(kind)] = payload;
    xcp_.SendRequest(kind, std::move(payload));
}

void TXcpManager::SendConnectRequest() {
    // The connect mode is '0' for a settings download and '1' for everything else, so state_ has
    // to be set before this is called.
    Send(kReqConnect, ConnectPayload(state_ == kDownload ? '0' : '1', ConnectCode, Cabinet, ModuleAddress));
}

void TXcpManager::SendVersion() { Send(kReqVersion, VersionRequestPayload()); }

// --- operations ---

void TXcpManager::Connect() {
    // An address is refused only when cabinet and module are both zero; one of them alone may be
    // zero.
    if (Cabinet == 0 && ModuleAddress == 0)
        throw std::runtime_error("TXcpManager.Connect: DOV Address is not initialized");
    if (PortText.empty()) throw std::runtime_error("TXcpManager.Connect: Invalid Port");
    if (Baud == 0) throw std::runtime_error("TXcpManager.Connect: Invalid Baud Rate");
    if (ConnectCode.size() != 4) ConnectCode = "7364";
    // The link takes its settings before OpenLink opens it. From there the port, identification,
    // connect and version replies lead on to HandleVersion, which starts what state_ asks for.
    xcp_.Baud = Baud;
    xcp_.ComNumber = static_cast<std::uint16_t>(serial::ComNumber(PortText));
    xcp_.PortName = PortText;
    xcp_.RxLight = RxLight;
    xcp_.TxLight = TxLight;
    OpenLink();
    SetText("  Establishing Connection");
    busy_ = true;
}

void TXcpManager::OpenLink() {
    const std::filesystem::path traces = store_.TraceDirectory();
    // An empty trace directory switches tracing off. HandleTimeout also comes through here when
    // the user retries the autobaud step.
    xcp_.SetTrace(traces, !traces.empty());
    xcp_.Open();
}

void TXcpManager::RequestStatus() {
    // A request made while another is running is dropped silently, not queued.
    if (busy_) return;
    const int table = StatusTableOf(ControllerKind);
    if (table < 0)
        throw std::runtime_error("A controller of kind " + std::to_string(ControllerKind) +
                                 " has no status table.");
    SetText("  Transferring Status Data");
    state_ = kStatus;
    // Without a connection only state_ is left behind: HandleVersion sees kStatus once connected
    // and calls this method again.
    if (!connected_) return Connect();
    busy_ = true;
    Send(kReqUploadBlock, UploadBlockPayload(static_cast<std::uint16_t>(table), 0));
}

void TXcpManager::RequestMappingProgress() {
    if (busy_) return;
    state_ = kMappingProgress;
    SetText("  Transferring Status Data");
    if (!connected_) return Connect();
    busy_ = true;
    Send(kReqUploadBlock, UploadBlockPayload(29, 0));
}

bool TXcpManager::DeferWhileRequestOutstanding(ManagerState operation) {
    // A status or mapping request still waiting for its reply would have that reply taken as the first
    // block of the operation's first table: the operation starts when the reply is in.
    if (!connected_ || !busy_ || (state_ != kStatus && state_ != kMappingProgress)) return false;
    // Only one operation can wait, so a later one replaces an earlier one. HandleUploadBlock
    // starts it when the awaited reply is in; the caller must return at once on true.
    pending_ = operation;
    return true;
}

void TXcpManager::StartDiagnosticUpload() {
    if (DeferWhileRequestOutstanding(kDiagnosticUpload)) return;
    state_ = kDiagnosticUpload;
    busy_ = true;
    if (connected_) return UploadDiagnostics();
    Connect();
}

void TXcpManager::StartSettingsDownload() {
    if (DeferWhileRequestOutstanding(kDownload)) return;
    SetText("  Transferring Data");
    state_ = kDownload;
    busy_ = true;
    if (!connected_) return Connect();
    // An existing connection is connected anew in download mode. As connected_ is already set,
    // HandleConnectReply then goes to BuildDownload without asking for the version again, using
    // the level_ found earlier.
    Send(kReqConnect, ConnectPayload('0', std::string(kDefaultConnectCode), Cabinet, ModuleAddress));
}

void TXcpManager::Disconnect() {
    // A waiting operation is dropped, or it could start on a link that is being closed.
    pending_ = kIdle;
    busy_ = true;
    state_ = kDisconnecting;
    SetText("  Disconnecting");
    Send(kReqDisconnect, DisconnectPayload());
}

void TXcpManager::FailAndDisconnect(const std::string& message) {
    // The empty list also tells the parcel header handler that reading the table failed. Since
    // this destroys the table names, the message has to be a string of its own and not a reference
    // to a TableName.
    tables_.clear();
    SetGauge(0);
    ui::Prompt().MessageDlg(message, ui::MsgKind::Warning, ui::MsgButton::OK);
    Disconnect();
}

// Drops the link without asking the module. The state is reset and the port closed before
// OnDisconnected runs, so its handler finds the manager idle.
void TXcpManager::CloseIdle() {
    pending_ = kIdle;
    state_ = kIdle;
    connected_ = false;
    busy_ = false;
    xcp_.Close();
    if (OnDisconnected) OnDisconnected();
}

// --- identification, connect, version ---

void TXcpManager::HandlePortReady() {
    nackCount_ = 0;
    Send(kReqWhoAreYou, WhoAreYouPayload());
}

void TXcpManager::HandleWhoAreYou(std::span<const std::uint8_t, 3> d) {
    const std::uint8_t type = d[0], cabinet = d[1], address = d[2];
    const bool controller = type == 7 || type == 9 || type == 10 || type == 11 || type == 12;
    // On a network a type of 0 is enough, and cabinet and address are not compared. On the direct
    // line kind, cabinet and address must all equal the user's selection.
    const bool match = (type == 0 && Networked) || (!Networked && controller && type == ControllerKind &&
                                                    cabinet == Cabinet && address == ModuleAddress);
    if (match) return SendConnectRequest();
    AskMismatch(false, type, cabinet, address);
}

void TXcpManager::AskMismatch(bool nacked, std::uint8_t type, std::uint8_t cabinet, std::uint8_t address) {
    MismatchRequest r;
    TdlgWhoRULogic& dialog = r.dialog;
    // On a network a module of another type cannot be forced; in the other cases the user may go
    // on despite the mismatch.
    if (Networked && type != 0 && !nacked) {
        dialog.message = "Network Download Mode requires connection to a Q-CPU!";
        dialog.forceAllowed = false;
    } else {
        dialog.message = "Selected and actual modules do not match.";
        dialog.forceAllowed = true;
    }
    dialog.continueAllowed = false;
    dialog.showDetails = !nacked;
    dialog.selected = {ModuleTypeText, std::to_string(Cabinet), std::to_string(ModuleAddress)};
    if (nacked) {
        // The module refused to say who it is: nothing is known of it.
        dialog.actual = {"", "", ""};
    } else {
        const auto names = BuildModuleKindNames(CurrentSingleLoopNames());
        dialog.actual = {ModuleKindName(names, KindOfWhoRUType(type)), std::to_string(cabinet),
                         std::to_string(address)};
    }
    // With 0 preset, a dialog that leaves the result untouched falls into the default branch
    // below, which asks the module again who it is.
    dialog.result = 0;
    if (MismatchChoice)
        dialog.result = MismatchChoice(dialog);
    else
        ui::Prompt().RunModal(r);
    switch (r.dialog.result) {
        case 1:
            SendConnectRequest();
            break;
        case 3:
            SetText("  Disconnecting");
            // Leaving kDownload matters here: HandleDisconnectReply would otherwise take the reply
            // for the end of a finished download.
            state_ = kDisconnecting;
            Send(kReqDisconnect, DisconnectPayload());
            break;
        default:
            Send(kReqWhoAreYou, WhoAreYouPayload());
            break;
    }
}

void TXcpManager::HandleConnectReply(std::span<const std::uint8_t, 2> d) {
    downloadStep_ = 0;
    const std::uint16_t received = Be16(d, 0);
    delay_ = Clamp(received);
    // After a delay Resume finds step 0 and asks for the version, even on a download over an
    // existing connection. HandleVersion then calls BuildDownload, so both ways meet there.
    if (delay_ != 0) return StartDelay(received);
    if (state_ == kDownload && connected_) return BuildDownload();
    SendVersion();
}

void TXcpManager::HandleVersion(std::span<const std::uint8_t, 21> d) {
    const std::string dovType = store_.StoreVersion(Cabinet, Slot, d);
    // Bytes 1 to 3 hold two decimal digits each: 0x02, 0x60, 0x15 give 2 * 10000 + 60 * 100 + 15 =
    // 26015.
    const int version = BcdByte(d[1]) * 10000 + BcdByte(d[2]) * 100 + BcdByte(d[3]);
    level_ = ReportedVersionLevel(
        version, store_.KindOfDovType(dovType),
        [this](const std::string& codeName) { return store_.CabinetVersionRank(Cabinet, codeName); });
    SetText("  Connected");
    connected_ = true;
    // This has to be cleared before the switch, because RequestStatus returns without doing
    // anything while busy_ is set.
    busy_ = false;
    switch (state_) {
        case kStatus:
            if (OnConnected) OnConnected();
            RequestStatus();
            break;
        case kDiagnosticUpload:
            UploadDiagnostics();
            break;
        case kDownload:
            SetText("  Transfer In Progress");
            BuildDownload();
            break;
        default:
            break;
    }
}

// --- time delays, busy, NACKs, time-outs ---

void TXcpManager::StartDelay(std::uint16_t received) {
    Send(kReqTimeDelayConfirmation, TimeDelayConfirmationPayload(received));
}

void TXcpManager::Tick() {
    // The timer has fired, so its handle is forgotten before anything could try to cancel it.
    delayTimer_ = 0;
    if (delay_ > 120) delay_ = 25;
    // The check keeps the unsigned value from wrapping round at 0. A delay of 3 shows 2, 1 and 0
    // at one-second steps, and the 0 leads to Resume.
    if (delay_ > 0) --delay_;
    SetText("  Time Delay Activated " + std::to_string(delay_));
    if (delay_ > 0) {
        delayTimer_ = loop_.AddTimer(rpc::Millis(1000), [this] { Tick(); });
        return;
    }
    Resume();
}

// Goes on after a countdown. A request refused as busy comes first, whatever the state; then the
// reconnect after a download; then the step the download had reached. Otherwise the delay came
// from a connect reply and the version is next.
void TXcpManager::Resume() {
    if (resumeAfterBusy_) {
        resumeAfterBusy_ = false;
        // When the delay confirmation itself met a busy module, a confirmation of 0 is sent in
        // place of the recorded one.
        if (busyKind_ == kReqTimeDelayConfirmation)
            return Send(kReqTimeDelayConfirmation, TimeDelayConfirmationPayload(0));
        const auto& record = records_[static_cast<std::size_t>(busyKind_)];
        // Only kinds 2 to 11 with a recorded payload are repeated; for others the wait ends
        // without a request.
        if (busyKind_ > 1 && busyKind_ < 12 && !record.empty()) return Send(busyKind_, record);
        return;
    }
    if (state_ == kResumeStatus) {
        // Both flags must be cleared: busy_ would make RequestStatus return at once, and
        // connected_ would make it skip the new connection. FinalPass makes the next diagnostic
        // upload end in a disconnect.
        busy_ = false;
        connected_ = false;
        FinalPass = true;
        return RequestStatus();
    }
    if (state_ == kDownload) {
        switch (downloadStep_) {
            case 0:
                SetText("  Requesting Version");
                return SendVersion();
            case 1:
                return SendParcelHeader();
            case 2:
                return SendBody();
            case 3:
                if (tableOffset_ < static_cast<std::uint32_t>(tables_[tableIndex_].TableSize)) {
                    ++blockNumber_;
                    return SendBody();
                }
                return SendParcelConfirmation();
            default:
                return NextTable();
        }
    }
    SetText("  Requesting Version");
    SendVersion();
}

void TXcpManager::HandleBusy(std::span<const std::uint8_t, 2> d, int kind) {
    const std::uint16_t received = Be16(d, 0);
    delay_ = Clamp(received);
    busyKind_ = kind;
    SetText("  System is busy. Waiting");
    if (delay_) {
        // Tells Resume to repeat the request in busyKind_ instead of taking the next step. With no
        // delay given, the request is sent again at once.
        resumeAfterBusy_ = true;
        return StartDelay(received);
    }
    xcp_.Resend();
}

void TXcpManager::HandleNack(std::uint8_t code, int kind) {
    busy_ = false;
    if (kind == kReqWhoAreYou && !Networked) {
        // On the direct line the module is the one the user chose: it is taken as identified.
        busy_ = true;
        return SendConnectRequest();
    }
    // The refusals count from the module's last autobaud answer: after the fifth, each one asks.
    if (++nackCount_ < 5) {
        busy_ = true;
        // The first four refusals are answered with a connect request, whichever command was
        // refused. Its reply leads through the version to the operation in state_ again.
        if (records_[kReqConnect].empty()) return SendConnectRequest();
        return Send(kReqConnect, records_[kReqConnect]);
    }
    const std::string text = "The " + RequestKindText(kind) + " command was not acknowledged.\r\n" +
                             "With the following error: " + store_.NackDescription(code);
    const auto answer =
        ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::Abort | ui::MsgButton::Retry);
    busy_ = true;
    if (answer == ui::ModalResult::Abort) {
        SetText("  Disconnecting");
        state_ = kDisconnecting;
        return Send(kReqDisconnect, DisconnectPayload());
    }
    xcp_.Resend();
}

void TXcpManager::HandleTimeout(int kind) {
    const std::string text = "A timeout occured with the " + RequestKindText(kind) + " command.";
    const auto answer =
        ui::Prompt().MessageDlg(text, ui::MsgKind::Warning, ui::MsgButton::Abort | ui::MsgButton::Retry);
    const bool abort = answer == ui::ModalResult::Abort;
    // No link stands at this point, so aborting closes the port without a disconnect request, and
    // retrying opens it afresh.
    if (kind == kReqAutobaud) {
        if (abort) return CloseIdle();
        return OpenLink();
    }
    // A module that does not answer the disconnect request is given up by closing this side alone.
    // Aborting another request still tries a disconnect first.
    if (kind == kReqDisconnect && abort) return CloseIdle();
    if (abort) {
        SetText("  Disconnecting");
        state_ = kDisconnecting;
        return Send(kReqDisconnect, DisconnectPayload());
    }
    xcp_.Resend();
}

void TXcpManager::HandleDisconnectReply() {
    busy_ = false;
    connected_ = false;
    // FinishDownload leaves state_ at kDownload, while the failure and abort paths set
    // kDisconnecting. Reaching this branch therefore means that the tables have been sent.
    if (state_ == kDownload) {
        if (FinalPass) {
            if (OnDownloadDone) OnDownloadDone();
            SetText("  Disconnected");
            return CloseIdle();
        }
        // Unless this is the final pass, the manager waits ten seconds and then, through
        // kResumeStatus, connects again and reads the status.
        delay_ = 10;
        SetText("  Time Delay Activated 10");
        state_ = kResumeStatus;
        if (delayTimer_) loop_.CancelTimer(delayTimer_);
        delayTimer_ = loop_.AddTimer(rpc::Millis(1000), [this] { Tick(); });
        return;
    }
    SetText("  Disconnected");
    CloseIdle();
}

// --- status and upload ---

void TXcpManager::HandleUploadBlock(std::span<const std::uint8_t> table) {
    if (state_ == kStatus || state_ == kMappingProgress) {
        busy_ = false;
        const auto was = state_;
        state_ = kIdle;
        // The reply is copied before a waiting operation sends its first request, and the
        // callbacks below get this copy.
        const std::vector<std::uint8_t> data(table.begin(), table.end());
        // An operation asked for while this reply was awaited goes first; the owner's next status or
        // mapping request then finds the manager busy.
        const auto pending = std::exchange(pending_, kIdle);
        if (pending == kDiagnosticUpload) StartDiagnosticUpload();
        if (pending == kDownload) StartSettingsDownload();
        // The earlier state is asked, since a started operation has already changed state_.
        if (was == kStatus) {
            if (OnStatusData) OnStatusData(data);
        } else if (OnMappingProgressData) {
            OnMappingProgressData(data);
        }
        return;
    }
    // A block that arrives when no upload is under way, or after the list was cleared, is ignored.
    if (state_ != kDiagnosticUpload || tableIndex_ >= tables_.size()) return;
    if (bytesTotal_ > 0) SetGauge(static_cast<int>(std::uint64_t{bytesDone_} * 100 / bytesTotal_));
    const TBABItem& item = tables_[tableIndex_];
    // A table ends with an empty block, not at its catalogue size. A table of two blocks takes
    // requests 0, 1 and 2, the last of them answered with nothing.
    if (!table.empty()) {
        if (tableBuffer_.size() + table.size() > kTableBufferSize)
            return FailAndDisconnect("The loop controller sent more than " +
                                     std::to_string(kTableBufferSize) + " bytes for the table " +
                                     item.TableName + ".");
        tableBuffer_.insert(tableBuffer_.end(), table.begin(), table.end());
        tableOffset_ += static_cast<std::uint32_t>(table.size());
        bytesDone_ += static_cast<std::uint32_t>(table.size());
        ++blockNumber_;
        return Send(kReqUploadBlock,
                    UploadBlockPayload(static_cast<std::uint16_t>(item.TableIndex), blockNumber_));
    }
    try {
        // The file is written only when the table is complete, so an upload broken off in the
        // middle of a table does not store a part of it.
        fs::WriteFileAtomic(store_.ReceiveFile(Cabinet, Slot, item.TableName), tableBuffer_);
    } catch (const std::exception& e) {
        return FailAndDisconnect("The uploaded table " + item.TableName + " cannot be stored: " + e.what());
    }
    tableBuffer_.clear();
    blockNumber_ = 0;
    tableOffset_ = 0;
    if (++tableIndex_ < tables_.size())
        return Send(kReqUploadBlock,
                    UploadBlockPayload(static_cast<std::uint16_t>(tables_[tableIndex_].TableIndex), 0));
    tables_.clear();
    if (OnUploadDone) OnUploadDone();
    SetGauge(0);
    if (FinalPass) {
        // state_ is still kDiagnosticUpload, so the disconnect reply closes the link instead of
        // starting the wait that follows a download.
        SetText("  Disconnecting");
        Send(kReqDisconnect, DisconnectPayload());
    }
}

void TXcpManager::UploadDiagnostics() {
    SetText("  Transferring Diagnostic Data");
    state_ = kDiagnosticUpload;
    busy_ = true;
    const std::string filter = DiagnosticUploadFilter(ControllerKind, level_);
    tables_.clear();
    try {
        if (!filter.empty()) tables_ = store_.SelectTables(filter);
    } catch (const std::exception& e) {
        return FailAndDisconnect(std::string("The list of diagnostic tables cannot be read: ") + e.what());
    }
    if (tables_.empty()) return FailAndDisconnect("The loop controller has no diagnostic table to upload.");
    bytesTotal_ = 0;
    // The sum serves only the gauge, and a negative catalogue size counts as 0.
    for (const auto& t : tables_) bytesTotal_ += static_cast<std::uint32_t>(std::max(0, t.TableSize));
    tableIndex_ = 0;
    tableOffset_ = 0;
    blockNumber_ = 0;
    bytesDone_ = 0;
    tableBuffer_.clear();
    Send(kReqUploadBlock, UploadBlockPayload(static_cast<std::uint16_t>(tables_[0].TableIndex), 0));
}

// --- settings download ---

void TXcpManager::LoadTableList(const std::string& filter) {
    // The filters overlap (a purged table is also a mapping table, a file of both loops matches each
    // loop's filter): the module gets each table once, where it was first selected.
    for (auto& row : store_.SelectTables(filter)) {
        const bool listed = std::any_of(tables_.begin(), tables_.end(),
                                        [&](const TBABItem& t) { return t.TableIndex == row.TableIndex; });
        if (!listed) tables_.push_back(std::move(row));
    }
}

// Overwrites a table file with zeros. A false result means the user has been told and a disconnect
// is under way, so the caller must stop without reporting again.
bool TXcpManager::ZeroFile(const std::string& table, std::size_t bytes, bool mustExist) {
    const auto path = store_.TransmitFile(Cabinet, Slot, table);
    // A table the download sends takes its catalogue size, which the download announces and checks.
    for (const TBABItem& t : tables_)
        if (t.TableName == table && t.TableSize > 0) bytes = static_cast<std::size_t>(t.TableSize);
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    // An optional file that does not exist is left out and counts as success.
    if (!exists && !mustExist) return true;
    if (!exists) {
        FailAndDisconnect("The table file " + path.string() + " is missing.");
        return false;
    }
    // With no size from the catalogue or the caller, the file keeps the length it has.
    if (bytes == 0) bytes = static_cast<std::size_t>(std::filesystem::file_size(path, ec));
    try {
        fs::WriteFileAtomic(path, std::vector<std::uint8_t>(bytes, 0));
    } catch (const std::exception& e) {
        FailAndDisconnect("The table file " + path.string() + " cannot be written: " + e.what());
        return false;
    }
    return true;
}

bool TXcpManager::BuildDownloadList() {
    tables_.clear();
    tableIndex_ = 0;
    tableOffset_ = bytesDone_ = bytesTotal_ = blockNumber_ = 0;
    const auto filters =
        SettingsDownloadFilters(level_, {Loop1Purge, Loop2Purge, DualLoop, Loop1Mapping, Loop2Mapping});
    if (filters.empty()) {
        FailAndDisconnect("The loop controller's database level " + std::to_string(level_) +
                          " is not known.");
        return false;
    }
    // The list must be complete before ZeroFile runs, because ZeroFile looks up the catalogue size
    // in tables_.
    for (const auto& f : filters) LoadTableList(f);
    // Without mapping the module must forget the map and the end-of-line data it holds.
    if (level_ < 1) {
        if (Loop1Mapping != 0 && (!ZeroFile("CNFGMAP", 0, true) || !ZeroFile("EOLDA", 0, true))) return false;
        return true;
    }
    if (Loop1Mapping != 0 && (!ZeroFile("CNFGMAP", 1024, false) || !ZeroFile("EOLDA", 750, false)))
        return false;
    // The files of loop 2 must exist only on a dual-loop controller; on a single-loop one a
    // missing file is passed over.
    if (Loop2Mapping != 0 && (!ZeroFile("CNFGMAP2", 1024, DualLoop) || !ZeroFile("EOLDA2", 750, DualLoop)))
        return false;
    return true;
}

void TXcpManager::BuildDownload() {
    try {
        if (!BuildDownloadList()) return;
    } catch (const std::exception& e) {
        return FailAndDisconnect(std::string("The list of settings tables cannot be read: ") + e.what());
    }
    if (tables_.empty())
        return FailAndDisconnect("There is no settings table to send to the loop controller.");
    for (const auto& t : tables_) {
        // The sign is tested before the cast, which would turn a negative size into a huge one.
        if (t.TableSize < 0 || static_cast<std::size_t>(t.TableSize) > kTableBufferSize)
            return FailAndDisconnect("The table " + t.TableName + " is larger than " +
                                     std::to_string(kTableBufferSize) + " bytes and cannot be sent.");
        bytesTotal_ += static_cast<std::uint32_t>(t.TableSize);
    }
    // The header announces every table: one the module cannot be sent whole must stop the download
    // before it starts, not after the tables ahead of it (a purge among them) have gone.
    for (const auto& t : tables_) {
        const auto path = store_.TransmitFile(Cabinet, Slot, t.TableName);
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec || size != static_cast<std::uintmax_t>(t.TableSize))
            return FailAndDisconnect("The table file " + path.string() + " is missing or not " +
                                     std::to_string(t.TableSize) +
                                     " bytes long: build the loop controller's tables again.");
    }
    DownloadHeader h;
    try {
        h = store_.DownloadHeaderFields(Cabinet, Slot);
    } catch (const std::exception& e) {
        return FailAndDisconnect(std::string("The download header cannot be built: ") + e.what());
    }
    // These three fields are set after the store has filled in the rest, so the header announces
    // the list just built and checked.
    h.totalSize = bytesTotal_;
    h.tableCount = static_cast<std::uint16_t>(tables_.size());
    h.code = std::string(kDefaultConnectCode);
    Send(kReqDownloadHeader, DownloadHeaderPayload(h));
}

void TXcpManager::SendParcelHeader() {
    const TBABItem& t = tables_[tableIndex_];
    Send(kReqParcelHeader, ParcelHeaderPayload(static_cast<std::uint16_t>(t.TableIndex),
                                               static_cast<std::uint32_t>(t.TableSize)));
}

void TXcpManager::ReadTableForDownload() {
    const TBABItem& t = tables_[tableIndex_];
    const auto path = store_.TransmitFile(Cabinet, Slot, t.TableName);
    // The buffer has exactly the announced size, on which BodyLength and the checksum rely.
    tableBuffer_.assign(static_cast<std::size_t>(t.TableSize), 0);
    std::ifstream in(path, std::ios::binary);
    if (t.TableSize > 0) in.read(reinterpret_cast<char*>(tableBuffer_.data()), t.TableSize);
    // The size was checked in BuildDownload, but the file may have changed since. An empty table
    // skips the read and passes with a count of 0 if the file opens.
    if (!in || in.gcount() != t.TableSize)
        return FailAndDisconnect("The table file " + path.string() + " is missing or shorter than " +
                                 std::to_string(t.TableSize) + " bytes.");
    tableOffset_ = 0;
    blockNumber_ = 0;
}

std::uint16_t TXcpManager::BodyLength() const {
    // The offset grows only by lengths this method returned, so it does not pass the table size
    // and the subtraction cannot wrap. A table of 250 bytes with a parcel size of 100 goes out as
    // 100, 100 and 50.
    const auto left = static_cast<std::uint32_t>(tables_[tableIndex_].TableSize) - tableOffset_;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(left, parcelSize_));
}

void TXcpManager::SendBody() {
    const std::uint16_t n = BodyLength();
    Send(kReqBody, BodyPayload(blockNumber_, std::span(tableBuffer_).subspan(tableOffset_, n)));
}

void TXcpManager::SendParcelConfirmation() {
    // The checksum covers the whole table, not the last body, and keeps the low 16 bits: 300 bytes
    // of 0xFF add up to 76500 and are sent as 10964.
    std::uint32_t sum = 0;
    for (std::uint8_t b : tableBuffer_) sum += b;
    Send(kReqParcelConfirmation, ParcelConfirmationPayload(blockNumber_, static_cast<std::uint16_t>(sum)));
}

void TXcpManager::NextTable() {
    // tableIndex_ was already advanced by the confirmation reply, so an index equal to the list
    // size means the last table is done.
    if (tableIndex_ < tables_.size()) return SendParcelHeader();
    FinishDownload();
}

void TXcpManager::FinishDownload() {
    SetGauge(0);
    tables_.clear();
    // The success of the download is not reported here but in HandleDisconnectReply, which needs
    // state_ to be kDownload still.
    Send(kReqDisconnect, DisconnectPayload());
}

}  // namespace qor::comms::diag

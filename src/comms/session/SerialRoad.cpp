// The serial road of a session: each work item walked through its states, request by request, with the
// time delays a module asks for and the end of the serial part.
#include <algorithm>
#include <ctime>

#include "comms/ByteReads.h"
#include "comms/session/CommSession.h"
#include "comms/session/SessionTransfer.h"
#include "core/DeviceSerialNumbers.h"
#include "core/ModuleTypes.h"
#include "core/ProjectData.h"
#include "core/Subsystems.h"
#include "platform/log/Log.h"

namespace qor::comms {

namespace {

// Where a state's reply carries the delay the module asks for; 0 when it carries none.
std::size_t DelayOffset(int state) {
    // The offsets follow the fields that come first in the reply. A body reply has a four-byte
    // value at 1, so its delay is at 5; a download reply has the start message at 1, the delay at
    // 3 and the largest parcel at 5. HandleReply reads the same layout, so both must change
    // together.
    switch (state) {
        case S_Connect:
            return 1;
        case S_DwnReq:
        case S_DwnHdr:
        case S_DwnCfm:
            return 3;
        case S_DwnBody:
            return 5;
        default:
            return 0;
    }
}

db::Date DateOf(std::int64_t localSeconds) {
    const std::time_t t = static_cast<std::time_t>(localSeconds);
    std::tm tm{};
    // The seconds are already local time, so gmtime_r splits them without applying the time zone a
    // second time. It counts years from 1900 and months from 0, hence the two additions below.
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

// --- items ---

bool TfmCFStatLogic::SameModuleFollows() const {
    // An index of -1, before the first item, has no module to compare with and gives false.
    const auto next = static_cast<std::size_t>(CurrentIndex_ + 1);
    if (CurrentIndex_ < 0 || next >= workList_.size()) return false;
    const TWorkItem& a = workList_[static_cast<std::size_t>(CurrentIndex_)];
    return workList_[next].Cabinet == a.Cabinet && workList_[next].Slot == a.Slot;
}

// Moves to the next item and decides how to reach its module. An item for the module already
// connected goes straight to the connect request. Another one first needs the user's confirmation
// in direct mode, then autobaud and the who-are-you question. In network mode the autobaud runs
// only while NeedAutobaud is set. Past the last item the serial part ends.
void TfmCFStatLogic::StartNextModule() {
    TimeSyncPhase = 0;
    ++CurrentIndex_;
    // Each item gets its own automatic restart, which HandleNack uses up.
    RestartAllowed = true;
    if (CurrentIndex_ >= static_cast<int>(workList_.size())) {
        // The index is held at the list size, so a further call arrives here again and the range
        // tests elsewhere see that no item is current.
        CurrentIndex_ = static_cast<int>(workList_.size());
        EndOfSerialPart();
        return;
    }
    const TWorkItem& item = Item();
    const TWorkItem* previous =
        CurrentIndex_ > 0 ? &workList_[static_cast<std::size_t>(CurrentIndex_ - 1)] : nullptr;
    const bool same = previous && previous->Cabinet == item.Cabinet && previous->Slot == item.Slot;
    ModuleBytesDone = 0;
    uploadMismatch_ = false;
    uploadErrors_.clear();
    StatusReady = false;
    StartMessage = 0;
    // The index was raised above, so stepping back lets the next start take this same item.
    auto undo = [this] { --CurrentIndex_; };
    // May run later, from the autobaud callback. It therefore captures no reference to the locals
    // of this call and fetches the item again.
    auto proceed = [this, same] {
        const TWorkItem& it = Item();
        ShowItem(it, same);
        switch (it.Operation) {
            case kOpCodeVersion:
            case kOpDatabaseVersion:
                SetStatus("Version Request In Progress", StatusColour::Navy);
                break;
            case kOpCodeDownload:
            case kOpDatabaseDownload:
                SetStatus("Download In Progress", StatusColour::Navy);
                break;
            case kOpUpload:
                SetStatus("Upload In Progress", StatusColour::Navy);
                break;
            default:
                SetStatus("Preparing Device for Q-KEL Removal", StatusColour::Navy);
                break;
        }
        // Who-are-you is asked once for each newly connected module in direct mode, and in network
        // mode once after each autobaud, because clearing the flag here stops it for the following
        // items.
        if ((NetworkMode && NeedAutobaud) || (!NetworkMode && !same)) {
            NeedAutobaud = false;
            DelaySeconds = 0;
            link_->ActualTypeCode = 9;
            link_->RequestIndex = S_WHORU;
            // Until a reply comes nothing is known of the module, and ApplyMismatchChoice must not
            // adopt an address left from the one before.
            whoRuReplied_ = false;
            EnableButtons(false);
            SendRequest(false);
        } else {
            ConnectModule();
        }
    };
    if (NetworkMode) {
        if (!NeedAutobaud) return proceed();
        RunAutobaud([this, undo, proceed](bool ok) {
            if (!ok) return undo();
            proceed();
        });
        return;
    }
    // The cable is already on this module, so neither the prompt nor the autobaud is repeated.
    if (same) return proceed();
    const std::string ask = "Please connect to the following module:\r\n\r\n  Cabinet:\t" +
                            item.CabinetLabel + " (" + std::to_string(item.Cabinet) + ")\r\n  Slot:\t\t" +
                            std::to_string(item.Slot) + "\r\n  DOV Type:\t" + item.DovType +
                            "\r\n  DOV Label:\t" + item.DovLabel;
    // Marks the time in which the session waits for the user and not for the module.
    questionOpen_ = true;
    const ui::ModalResult answer =
        ui::Prompt().MessageDlg(ask, ui::MsgKind::Information, ui::MsgButton::OK | ui::MsgButton::Cancel);
    questionOpen_ = false;
    if (answer != ui::ModalResult::OK) {
        undo();
        EnableButtons(true);
        SetStatus("Select Start to initiate communications.", StatusColour::Navy);
        return;
    }
    RunAutobaud([this, undo, proceed](bool ok) {
        if (!ok) return undo();
        proceed();
    });
}

// Runs the autobaud and reports the outcome through done. On failure it also puts the buttons and
// the status back, so the caller has only its own index to undo.
void TfmCFStatLogic::RunAutobaud(std::function<void(bool)> done) {
    EnableButtons(false);
    SetStatus("Performing Autobaud", StatusColour::Blue);
    // The callback holds its own copy of alive_, which it tests before it touches a member, since
    // the session may be gone by the time the autobaud ends.
    link_->Autobaud([this, done = std::move(done), alive = alive_](bool ok) {
        if (!*alive) return;
        ShowElapsed();
        // The work continues inside a callback, so it is guarded: an exception there gives up the
        // item.
        if (ok) return Guarded([&done] { done(true); });
        // Read before it is cleared, because the status text below tells a cancel from a port that
        // didn't open.
        const bool cancelled = link_->AutobaudCancel;
        link_->AutobaudCancel = false;
        link_->AutobaudRunning = false;
        busy_ = false;
        watchdog_.Stop();
        view_.closeEnabled = true;
        view_.startEnabled = prepared_;
        view_.cancelEnabled = false;
        view_.focus = SessionView::Focus::Close;
        SetStatus(cancelled ? "Select Start to initiate communications."
                            : "Unable to initialize communications port.",
                  StatusColour::Navy);
        // The callers step CurrentIndex_ back here, so the test on the next line must follow it.
        // When the first of one item fails, the index goes from 0 to -1 and Start is offered;
        // tested earlier, it would not be.
        done(false);
        // Start goes on where the work stopped, when any is left.
        view_.startEnabled = prepared_ && CurrentIndex_ + 1 < static_cast<int>(workList_.size());
        Changed();
    });
}

// Uses the actual address and cabinet, which AdoptActualAddress may have changed, and not the
// selected ones. It also serves as the way past who-are-you for a further item of the same module
// and for a forced connect.
void TfmCFStatLogic::ConnectModule() {
    EnableButtons(false);
    const TWorkItem& item = Item();
    link_->BuildConnectRequests(item.ConnectFlag, item.ActualAddress, item.ActualCabinet);
    // DataType is a digit character, so '1' becomes 1.
    link_->BuildVersionRequest(item.DataType - '0');
    link_->RequestIndex = S_Connect;
    // Failures of the who-are-you question must not reduce the resends of the connect.
    link_->RetryCount = 0;
    SendRequest(false);
}

// Called again whenever DownloadKind changes, since the request is built from the item as it is at
// that moment.
void TfmCFStatLogic::BuildDownloadRequest() {
    downloadRequest_ = DownloadRequestFor(Item(), DateOf(env_.localNow()), link_->ConnectCode(), session_);
}

// Serves the version reply before a transfer, with DataType, and the one after it, with
// ConfirmDataType. A reply that can't be parsed or stored is told to the user and the item goes
// on.
void TfmCFStatLogic::StoreVersion(char dataType) {
    const TWorkItem& item = Item();
    const auto reply = ParseVersionReply(link_->ReplyPayload());
    if (!reply || !StoreVersionReply(item.Cabinet, item.Slot, item.DovType, item.FunctionFlag, dataType - '0',
                                     *reply, session_)) {
        questionOpen_ = true;
        dialogs_.MessagePair("Unable to update version request information.", "");
        questionOpen_ = false;
    }
}

void TfmCFStatLogic::StoreItemResult(int status) {
    // Without a current item there is nothing to store, so the abort and the end of a countdown
    // may call this after the last item too.
    if (CurrentIndex_ < 0 || CurrentIndex_ >= static_cast<int>(workList_.size())) return;
    const TWorkItem& item = Item();
    StoreTaskResults(item.Cabinet, item.Slot, status, std::string(1, item.ConfirmDataType), item.DovType, 0);
}

bool TfmCFStatLogic::AudioMessagesOpen() const { return transfer_ && transfer_->voice; }

// --- tables, files and messages of an item ---

void TfmCFStatLogic::OpenEntry() {
    // Starts the table at TableIndex from its beginning. ParcelLength has to be 0 here, because
    // the first upload request adds it to the totals.
    TWorkItem& item = Item();
    const TransferEntry& entry = item.Entries[TableIndex];
    TableSize = entry.size;
    TableBytesDone = 0;
    ParcelNumber = 0;
    ParcelLength = 0;
    item.FileName = entry.name;
    // A new Transfer replaces the old one, so a table opened for the second time keeps nothing of
    // the first attempt.
    transfer_ = std::make_unique<Transfer>();
    if (item.Operation == kOpUpload) {
        transfer_->upload = std::make_unique<UploadTable>(
            core::GetLoopCardReceiveFile(item.Cabinet, item.Slot, entry.name, session_), entry.tableIndex);
    } else {
        // A negative message number marks an entry that is not a voice message. AudioMessagesOpen
        // reads this flag, and HandleReply then lengthens the module's delays.
        transfer_->voice = entry.messageNumber >= 0;
        transfer_->source = std::make_unique<EntrySource>(entry, session_, item.Cabinet, item.Slot);
        // The parcels are built on the source, so the source must be created first.
        transfer_->parcels = std::make_unique<ParcelTransfer>(*transfer_->source, entry.size);
    }
    ShowFileInHistory(entry.name);
}

void TfmCFStatLogic::StartTables() {
    CloseTransferFiles();
    TableIndex = 0;
    // An item without entries opens nothing, and transfer_ stays null.
    if (!Item().Entries.empty()) OpenEntry();
}

// Closes the current table even when no other follows, so false also means that nothing is open
// any more. TableIndex then still points at the last table.
bool TfmCFStatLogic::NextTable() {
    CloseTransferFiles();
    if (TableIndex + 1 >= Item().Entries.size()) return false;
    ++TableIndex;
    OpenEntry();
    return true;
}

void TfmCFStatLogic::CloseTransferFiles() {
    transfer_.reset();  // an upload not ended by its sum leaves no file behind
    view_.fileName.clear();
}

// --- requests ---

void TfmCFStatLogic::SendRequest(bool resend) {
    // Sends what the current RequestIndex stands for. It leaves the index alone, except for
    // S_NextModule, where StartNextModule takes over; moving on is the task of AdvanceState once
    // the reply is in. A resend differs from a first sending in the body, upload and version
    // states, where bytes or items are counted.
    TfmCFXCP& link = *link_;
    const int state = link.RequestIndex;
    switch (state) {
        case S_WHORU:
            link.SendText(WhoAreYouRequest());
            break;
        case S_Connect:
            link.SendText(link.ConnectRequest);
            break;
        case S_VersReq:
        case S_VersReq2:
            link.SendText(link.VersionRequest);
            break;
        case S_DwnReq:
            link.SendText(downloadRequest_);
            break;
        case S_DwnHdr: {
            const TransferEntry& e = Item().Entries[TableIndex];
            link.SendText(HeaderRequest(e.tableIndex, e.size));
            break;
        }
        case S_DwnBody:
            // The last frame is still prepared in the link, so it goes out unchanged. Building
            // again would move on to the next parcel and lose the one that failed.
            if (resend && lastFrame_ > 0) {
                link.SendPrepared(lastFrame_);
                break;
            }
            lastFrame_ = transfer_->parcels->BuildParcelFrame(link, MaxParcel);
            ParcelLength = transfer_->parcels->LastParcelLength();
            link.SendPrepared(lastFrame_);
            // A download's bytes count when the parcel is first sent. The resend path above leaves
            // before this, so a repeated parcel adds nothing.
            TableBytesDone += ParcelLength;
            ModuleBytesDone += ParcelLength;
            BytesSent += ParcelLength;
            ShowTotals();
            break;
        case S_DwnCfm:
            link.SendText(transfer_->parcels->Confirmation());
            break;
        case S_DLCStat:
            link.SendText(LoopStatusRequest());
            break;
        case S_Upload:
            // The first request of a table adds nothing below, because OpenEntry has set
            // ParcelLength to 0. A later one adds the parcel that the reply before it announced.
            link.SendText(transfer_->upload->NextRequest());
            if (!resend) {
                // The data of the parcel received last counts now, as a download's counts when it is sent.
                TableBytesDone += ParcelLength;
                ModuleBytesDone += ParcelLength;
                BytesSent += ParcelLength;
                ParcelLength = 0;
                ShowTotals();
            }
            break;
        case S_Disconnect:
            link.SendText(DisconnectRequest());
            break;
        case S_Delay:
        case S_Delay2:
            link.SendText(DelayAcknowledgement(static_cast<std::uint16_t>(DelaySeconds)));
            break;
        case S_NextModule:
            StartNextModule();
            // StartNextModule sends its own first request, so the common end must not run for the
            // old item.
            return;
        case S_TimeRequest:
            link.SendText(TimeRequest());
            break;
        case S_TimeSetting:
            // Phase 3 means that the time has been sent; a second call, a resend included, sends
            // nothing.
            if (TimeSyncPhase == 3) return;
            TimeSyncPhase = 3;
            SetStatus("Sending Time and Date to the Q-CPU...", view_.statusColour);
            link.SendText(TimeSetting(static_cast<std::uint32_t>(CpuTime)));
            break;
        case S_FINISHED:
            // SendFrame with false, unlike the requests above, doesn't wait for an answer.
            link.SendFrame(FinishRequest(), false);
            break;
        default:
            return;
    }
    ShowElapsed();
    // Counts version items when their request is first sent: the third of 8 sets the total gauge
    // to 37. The min is needed because a restarted module sends the request again and may push the
    // count past the number of items.
    if (!resend && state == S_VersReq && CurrentIndex_ >= 0 &&
        CurrentIndex_ < static_cast<int>(workList_.size())) {
        const int op = Item().Operation;
        if ((op == kOpCodeVersion || op == kOpDatabaseVersion || op == kOpRemoval) && VersionItems > 0) {
            ++VersionItemsDone;
            view_.moduleGauge = 100;
            view_.totalGauge = std::min(100, VersionItemsDone * 100 / VersionItems);
            Changed();
        }
    }
}

// Sets a state from outside the normal sequence and sends its request as a first one. Nothing
// happens before the link exists.
void TfmCFStatLogic::SendRequestOf(int requestIndex) {
    if (!link_) return;
    link_->RequestIndex = static_cast<std::int16_t>(requestIndex);
    SendRequest(false);
}

// --- replies ---

void TfmCFStatLogic::HandleReply(std::span<const std::uint8_t> p) {
    if (DelaySeconds > 60 && DelayRunning) return;  // a long delay is counted down first
    if (timeSyncRunning_) CheckTimeSyncLoop();
    TfmCFXCP& link = *link_;
    const int state = link.RequestIndex;
    // The clock check has its own sequence and no work item, so it must branch off before Item()
    // is used below.
    if (state == S_TimeRequest || state == S_TimeSetting) {
        TimeSyncReply(p);
        return;
    }
    switch (state) {
        case S_DwnReq:
            // Fixes the largest parcel for all body frames of this download. The start message
            // beside it matters to AdvanceState for audio units.
            MaxParcel = Be16(p, 5);
            HebStartMessage = Be16(p, 1);
            break;
        case S_DwnBody:
            if (!transfer_->parcels->Accept(Be32(p, 1))) {
                link.WaitAgain();  // another parcel's reply: the awaited one may still come
                return;
            }
            break;
        case S_DLCStat: {
            // No text means that the loop controller is ready. The malformed reply is set apart
            // from the other texts because the two kinds give different descriptions in the
            // recovery dialog.
            const auto text = LoopStatusText(p, Item().Loop);
            if (text && *text == "Invalid message length or block id.") return HandleNack(kNackInfo, *text);
            if (text) return HandleNack(kNackStatus, *text);
            StatusReady = true;
            break;
        }
        case S_Upload: {
            ParcelLength = Be16(p, 1);
            switch (transfer_->upload->TakeUploadParcel(p)) {
                case UploadTable::Result::BadLength:
                    // The length was taken from the reply before it was checked. For a refused
                    // parcel it goes back to 0, so that no later request counts those bytes.
                    ParcelLength = 0;
                    return HandleNack(kNackInfo, "Invalid message length or block id.");
                case UploadTable::Result::BadSum:
                    ParcelLength = 0;
                    return HandleNack(kNackInfo, "Invalid parcel checksum.");
                case UploadTable::Result::Done:
                    uploadDone_ = true;
                    break;
                case UploadTable::Result::More:
                    uploadDone_ = false;
                    break;
            }
            break;
        }
        case S_WHORU: {
            whoRuReplied_ = true;
            const TWorkItem& item = Item();
            // The check uses the address and cabinet of the project, while the requests below are
            // built with the actual ones, which AdoptActualAddress may have changed.
            if (link.CheckWhoRUReply(NetworkMode, item.Kind, item.Address, item.Cabinet) != 0) {
                AskMismatch("Selected and actual modules do not match.", true);
                return;
            }
            link.BuildConnectRequests(item.ConnectFlag, item.ActualAddress, item.ActualCabinet);
            link.BuildVersionRequest(item.DataType - '0');
            break;
        }
        default:
            break;
    }
    // A delay already pending is not overwritten. While voice messages are open 5 seconds are
    // added before the limit is tested, so 10 becomes 15. A value above kDelayLimit is replaced by
    // 25.
    if (const std::size_t at = DelayOffset(state); at > 0 && DelaySeconds == 0) {
        DelaySeconds = Be16(p, at);
        if (DelaySeconds > 0 && AudioMessagesOpen()) DelaySeconds += 5;
        if (DelaySeconds > kDelayLimit) DelaySeconds = 25;
    }
    // The module has accepted the delay, so the waiting starts now. The request index stays on the
    // delay state until the countdown ends.
    if (state == S_Delay || state == S_Delay2) {
        CountDown("Time Delay ", DelaySeconds, true, [this](bool cancelled) {
            // A cancelled or stalled session goes no further than the delay.
            if (cancelled || view_.closeEnabled) return;
            // Returns to the state whose reply asked for the delay. DelaySeconds is 0 again by
            // now, so FinishReply starts no second delay and moves on from there.
            link_->RequestIndex = static_cast<std::int16_t>(DelayReturnIndex);
            FinishReply();
        });
        return;
    }
    FinishReply();
}

// Every accepted reply passes here. With a delay of 10 pending after S_DwnReq, DelayStep changes
// the state to S_Delay, AdvanceState has no case for it and just sends the acknowledgement; after
// the countdown this runs again in S_DwnReq and goes on to S_DwnHdr.
void TfmCFStatLogic::FinishReply() {
    // The retry count belongs to one request, so an answer clears it.
    link_->RetryCount = 0;
    DelayStep(S_Delay);
    if (link_->LastReplyCode == 's') {
        SendRequest(true);  // the module asked to wait: the same request goes again
    } else {
        AdvanceState();
    }
}

void TfmCFStatLogic::DelayStep(int state) {
    const int current = link_->RequestIndex;
    // Inside a delay state nothing changes; otherwise DelayReturnIndex would point at the delay
    // itself and the way back would be lost.
    if (DelaySeconds > 0 && current != state && current != S_Delay && current != S_Delay2) {
        DelayReturnIndex = current;
        link_->RequestIndex = static_cast<std::int16_t>(state);
    }
}

// Chooses the next request from the current state and sends it at the end. A break without go
// repeats the state, which is how further parcels are sent. Cases that return have either started
// the next step themselves or mean to stop, so they must not reach that last SendRequest.
void TfmCFStatLogic::AdvanceState() {
    TfmCFXCP& link = *link_;
    const int state = link.RequestIndex;
    auto go = [&link](int next) { link.RequestIndex = static_cast<std::int16_t>(next); };
    switch (state) {
        case S_Connect: {
            link.Connected = true;
            // The clock check connects without a work item, so this has to come before Item().
            if (TimeSyncPhase == 1) {
                go(S_TimeRequest);
                break;
            }
            const int op = Item().Operation;
            if (op == kOpCodeDownload || op == kOpDatabaseDownload) BuildDownloadRequest();
            // A code download goes to its request at once. Each other operation asks for the
            // stored version first, and a database download then uses the request already built
            // above.
            go(op == kOpCodeDownload ? S_DwnReq : S_VersReq);
            Trace(op == kOpCodeDownload ? "> S_Connect -> S_DwnReq" : "> S_Connect -> S_VersReq");
            break;
        }
        case S_VersReq: {
            StoreVersion(Item().DataType);
            const int op = Item().Operation;
            // After the version a database download starts, an upload asks for the loop status,
            // and version and removal items are finished.
            go(op == kOpDatabaseDownload ? S_DwnReq : op == kOpUpload ? S_DLCStat : S_Disconnect);
            break;
        }
        case S_DwnReq: {
            TWorkItem& item = Item();
            if (item.DovType.starts_with(core::moduletype::kCpu) &&
                link.CpuCabinet == static_cast<std::uint32_t>(item.Cabinet))
                CpuRebooting = true;
            if (core::moduletype::IsCpu(item.DovType) &&
                std::find(networkCpuCabinets_.begin(), networkCpuCabinets_.end(), item.Cabinet) !=
                    networkCpuCabinets_.end()) {
                // This CPU restarts after the serial part: its cabinet's devices are waited for.
                WaitAfterCpuDownload = true;
                if (std::find(rebootingCabinets_.begin(), rebootingCabinets_.end(), item.CabinetLabel) ==
                    rebootingCabinets_.end())
                    rebootingCabinets_.push_back(item.CabinetLabel);
            }
            // Tables start once the audio unit names the message this side expects. If
            // StartMessage is 0 and the unit answers 12, the user is asked. Continuing sets
            // StartMessage to 12 and repeats the request, and when the unit answers 12 again the
            // tables begin. Choosing the whole database leaves StartMessage at its value and
            // repeats the request with kind '1'.
            if (item.Kind != kKindAudio || HebStartMessage == StartMessage) {
                StartTables();
                go(S_DwnHdr);
                break;
            }
            questionOpen_ = true;
            const int answer = dialogs_.HebChoice(HebStartMessage);
            questionOpen_ = false;
            if (answer == 0) {
                item.DownloadKind = '1';
                BuildDownloadRequest();
                break;  // the request goes again, for the whole database
            }
            StartMessage = HebStartMessage;
            // Taken before AddVoiceMessages changes the size: an item shrinking from 5000 to 3000
            // lowers a total of 20000 to 18000.
            const std::int64_t before = item.ModuleSize;
            const bool any = builder_->AddVoiceMessages(item, StartMessage);
            // The total holds each item once: the messages left replace the item's old size.
            TotalBytes += static_cast<std::int64_t>(item.ModuleSize) - before;
            ShowItem(item, true);
            ShowTotals();
            // Without messages, or with a failed conversion, there is nothing to send and the
            // module is released.
            if (!any || builder_->WaveConversionFailed()) {
                go(S_Disconnect);
                break;
            }
            item.DownloadKind = '2';
            BuildDownloadRequest();
            break;
        }
        case S_DwnHdr:
            go(S_DwnBody);
            // Makes the first body request of each table build a parcel, even if it is sent as a
            // resend. A leftover length would repeat the last frame, which by then belongs to
            // something else.
            lastFrame_ = 0;
            break;
        case S_DwnBody:
            // The state stays at S_DwnBody, and the SendRequest at the end builds the next parcel.
            if (!transfer_->parcels->Finished()) {
                ++ParcelNumber;
                break;
            }
            go(S_DwnCfm);
            break;
        case S_DwnCfm:
            // Each table has its own header, body and confirmation. After the last one the version
            // is read back, to store what the module now holds.
            if (NextTable()) {
                go(S_DwnHdr);
                break;
            }
            link.BuildVersionRequest(Item().ConfirmDataType - '0');
            go(S_VersReq2);
            break;
        case S_DLCStat:
            StartTables();
            go(S_Upload);
            break;
        case S_Upload: {
            if (!uploadDone_) {
                ++ParcelNumber;
                break;
            }
            uploadDone_ = false;
            // Read before NextTable, which destroys the transfer that holds the count.
            const std::uint32_t received = transfer_->upload->Received();
            const TransferEntry& e = Item().Entries[TableIndex];
            if (received != TableSize) {
                // Said once for the whole module at its end, not one box per table.
                uploadMismatch_ = true;
                uploadErrors_.push_back("Parcel: " + std::to_string(e.tableIndex) + "  Expected " +
                                        std::to_string(TableSize) + " bytes,   Received " +
                                        std::to_string(received) + " bytes.");
                AddHistoryLine(uploadErrors_.back());
            }
            // The state stays at S_Upload, so the end of the method sends the first request of the
            // new table.
            if (NextTable()) break;
            go(S_Disconnect);
            break;
        }
        case S_VersReq2:
            StoreVersion(Item().ConfirmDataType);
            go(S_Disconnect);
            if (SameModuleFollows()) {
                // The next item talks to the same module: it starts with its own connect request.
                AdvanceState();
                return;
            }
            break;
        case S_Disconnect: {
            link.Connected = false;
            // The clock check ends here without storing a result, since it has no item. Unless it
            // was cancelled, the state moves to S_FINISHED before CheckTimeSyncLoop takes over.
            if (TimeSyncPhase != 0) {
                TimeSyncPhase = 0;
                if (link.CancelInProgress) {
                    link.CancelInProgress = false;
                } else {
                    go(S_FINISHED);
                }
                CheckTimeSyncLoop();
                return;
            }
            const TWorkItem& item = Item();
            bool converted = true;
            if (item.Operation == kOpUpload && !link.CancelInProgress) {
                // The conversion runs only on complete tables: the byte count must equal the
                // item's size and no table may have reported a difference. With 4096 bytes
                // expected and 4000 received, the other branch applies.
                if (item.ModuleSize == ModuleBytesDone && !uploadMismatch_) {
                    // Every table came: the loop controller's conversion window turns them into the
                    // project's actual devices, its Cancel greyed. A conversion that does not finish fails
                    // the task; the tables stay in the module folder as .RCV files.
                    questionOpen_ = true;
                    const auto* convert = core::SubsystemRegistry::Program().GetUploadConversion();
                    // Without a registered conversion this is false, which makes the item a failed
                    // one below.
                    converted = convert && (*convert)(item.Cabinet, item.Slot, false);
                    if (!convert)
                        ui::Prompt().MessageDlg(
                            "The tables uploaded from cabinet " + std::to_string(item.Cabinet) + ", slot " +
                                std::to_string(item.Slot) + " are kept as .RCV files in " +
                                core::GetLoopCardReceiveFile(item.Cabinet, item.Slot, "", session_)
                                    .parent_path()
                                    .string() +
                                ": this program has no loop upload conversion.",
                            ui::MsgKind::Error, ui::MsgButton::OK);
                    questionOpen_ = false;
                } else if (StatusReady || !uploadErrors_.empty()) {
                    std::string detail = "Actual data tables cannot be loaded.";
                    for (const std::string& line : uploadErrors_) detail += "\r\n" + line;
                    questionOpen_ = true;
                    dialogs_.MessagePair("Parcel Size Discrepancies.", detail);
                    questionOpen_ = false;
                }
            }
            // A cancel outranks the other outcomes, so an item that was stopped halfway isn't
            // reported as failed.
            StoreItemResult(link.CancelInProgress           ? kResultCancelled
                            : uploadMismatch_ || !converted ? kResultFailed
                                                            : kResultSuccess);
            if (link.CancelInProgress) {
                link.CancelInProgress = false;
                // Nothing is sent after a cancel; the session stands still with its index on this
                // item until the user acts.
                return;
            }
            go(S_NextModule);
            Trace("> S_Disconnect -> S_NextModule");
            break;
        }
        case S_WHORU:
            go(S_Connect);
            // The connect request starts with its full number of resends, whatever the question
            // before it used up.
            link.RetryCount = 0;
            break;
        default:
            break;
    }
    SendRequest(false);
}

// --- countdown ---

void TfmCFStatLogic::CountDown(const std::string& text, int seconds, bool show,
                               std::function<void(bool)> done) {
    // One countdown runs at a time. A second caller isn't queued: its callback runs at once, as if
    // its time had passed without a cancel.
    if (countdownActive_) {
        if (done) done(false);
        return;
    }
    DelayRunning = true;
    // With 0 seconds the DelaySeconds already set is used as the length.
    if (seconds > 0) DelaySeconds = seconds;
    countdownActive_ = true;
    countdownSecond_ = 0;
    countdownLength_ = DelaySeconds;
    countdownText_ = text;
    countdownShow_ = show;
    // The callback is kept until EndCountDown, so whatever it captured must stay valid through the
    // whole wait.
    countdownDone_ = std::move(done);
    if (show)
        SetStatus(text + "  " + std::to_string(countdownLength_) + " seconds remaining.   Please Wait ...",
                  StatusColour::Green);
    countdownTimer_.Start();
}

// Counts one second per call. With a length of 100 the alive frame goes out at 60 and 90, and the
// countdown ends at 100, where nothing remains.
void TfmCFStatLogic::CountDownTick() {
    // A cancel ends the wait early only if the countdown was marked cancellable, but an enabled
    // Close button ends it in either case, because the session has stopped by then.
    if ((DelayCancellable && link_->CancelRequested) || view_.closeEnabled) return EndCountDown();
    ++countdownSecond_;
    const int remaining = countdownLength_ - countdownSecond_;
    if (remaining <= 0) return EndCountDown();
    // A CPU drops a silent connection: a long delay is bridged with alive frames.
    if (countdownSecond_ >= 60 && countdownSecond_ % 30 == 0 && link_->IsCpu &&
        !link_->AliveRequest.empty()) {
        link_->WaitingForReply = false;
        link_->SendText(link_->AliveRequest);
    }
    if (countdownShow_)
        SetStatus(countdownText_ + "  " + std::to_string(remaining) + " seconds remaining.   Please Wait ...",
                  StatusColour::Green);
}

// Ends the wait for each reason alike and tells the callback whether the item was cancelled. State
// is cleared before the callback runs, because it may send requests or start another countdown.
void TfmCFStatLogic::EndCountDown() {
    countdownTimer_.Stop();
    countdownActive_ = false;
    bool cancelled = false;
    if (link_->CancelRequested && TimeSyncPhase == 0) {
        link_->CancelRequested = false;
        AbortCommunication();
        // AbortCommunication stores a result itself only without a connection; otherwise it waits
        // for the disconnect. Storing here records the cancel at once in both cases.
        StoreItemResult(kResultCancelled);
        cancelled = true;
    } else if (link_->CancelRequested && TimeSyncPhase == 1) {
        // During the clock check a cancel gives up no item. The phase moves on and the callback
        // still gets false.
        TimeSyncPhase = 2;
    }
    if (countdownShow_ && !cancelled) SetStatus("", StatusColour::Navy);
    DelaySeconds = 0;
    DelayRunning = false;
    DelayCancellable = false;
    // Moved out before it is called: a callback that starts a new countdown sets countdownDone_
    // again, and clearing it afterwards would lose the new one.
    auto done = std::move(countdownDone_);
    countdownDone_ = nullptr;
    if (done) done(cancelled);
}

// --- the end of the serial part ---

void TfmCFStatLogic::EndOfSerialPart() {
    // serialEndSeen_ makes sure that the finish command goes out at most once, even when the end
    // of the list is reached again. Here the network part is already done, so the module is
    // finished, given 3 seconds, and the port is closed before the final step.
    if (!serialEndSeen_ && NetworkDone) {
        serialEndSeen_ = true;
        link_->RequestIndex = S_FINISHED;
        link_->SendFrame(FinishRequest(), false);
        CountDown("Time Delay Activated:", 3, true, [this](bool) {
            link_->ClosePort();
            AfterSerialPart();
        });
        return;
    }
    if (!serialEndSeen_ && WaitAfterCpuDownload && !link_->CancelRequested) {
        // The finish command restarts the CPU with what it was sent; the network road goes through that
        // CPU to the devices, so it starts only once the CPU is back.
        serialEndSeen_ = true;
        link_->RequestIndex = S_FINISHED;
        link_->SendFrame(FinishRequest(), false);
        std::string cabinets;
        for (const auto& label : rebootingCabinets_) cabinets += (cabinets.empty() ? "" : ", ") + label;
        AddHistoryLine("\r\n*** Restart Q-CPU : " + cabinets + " ***");
        AddHistoryLine("Time Delay Start  - " + HistoryClock() + " - " + std::to_string(kRebootWaitSeconds));
        // The network part is started from the callback and not after this call, since CountDown
        // returns at once while the CPU is still restarting.
        CountDown("Time Delay Activated:", kRebootWaitSeconds, true, [this](bool cancelled) {
            AddHistoryLine("Time Delay Done   - " + HistoryClock() + "\r\n");
            if (cancelled) {
                // Cancelled while the CPU restarts: the network road does not start.
                SerialDone = true;
                link_->ClosePort();
                return;
            }
            AfterSerialPart();
        });
        return;
    }
    // No restart has to be waited for, so the final step follows directly.
    serialEndSeen_ = true;
    AfterSerialPart();
}

std::string TfmCFStatLogic::HistoryClock() const {
    const std::time_t t = static_cast<std::time_t>(env_.localNow());
    std::tm tm{};
    // As in DateOf, the seconds are already local, so no time zone is applied.
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%m/%d/%Y %H:%M:%S", &tm);
    return b;
}

// Runs when the serial part is over. If the network part is still open it starts that and returns;
// otherwise it shows the completed state and may begin the clock check. After a cancel with the
// network part open, neither happens.
void TfmCFStatLogic::AfterSerialPart() {
    SerialDone = true;
    if (!NetworkDone && !link_->CancelRequested) {
        StartNetworkRoad();
        return;
    }
    if (NetworkDone) {
        view_.fileName.clear();
        view_.cabinet.clear();
        view_.dov.clear();
        view_.description.clear();
        EnableButtons(true);
        SetStatus(CompletedStatus(), StatusColour::Maroon);
    }
    // The existence test comes first, so the project data is read only when there is some.
    const bool wanted = core::ProjectDataExists() && core::ProjectData().PostCommTimeCheck &&
                        !core::ProjectData().SkipTimeSynch;
    // The check needs a CPU on the link and both parts finished, and the project must ask for it
    // without skipping the time synchronisation.
    if (link_->IsCpu && NetworkDone && SerialDone && !link_->CancelRequested && wanted) RunTimeSync();
}

}  // namespace qor::comms

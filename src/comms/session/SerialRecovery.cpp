// What goes wrong on the serial road: resends, the one automatic restart of an item, waits, the recovery
// and mismatch questions with their answers, and abort.
#include <algorithm>
#include <cstdio>

#include "comms/session/CommSession.h"
#include "comms/session/SessionTransfer.h"
#include "core/DamagedTableText.h"
#include "platform/log/Log.h"

namespace qor::comms {

namespace {

// Decides what follows when a request on the serial link fails. HandleNack sorts the failure by
// its kind, the refusal code and the current request state, then resends, restarts the module
// once, or asks the user. The answers lead to ContinueWithNextModule, RestartModule,
// ApplyMismatchChoice or AbortCommunication, which change the request index and the work list
// position that the normal road also uses. Exceptions thrown in a step arrive through Guarded and
// HandlerFailed, which give up the current item and go on with the next.
std::string TypeName(int kind, int code) {
    switch (kind) {
        case kNackData:
            return "ErrData";
        case kNackTimeout:
            return "ErrTiming";
        case kNackInfo:
            return "ErrInfo";
        case kNackNegative:
            // The code is the character the module sent, so 0x38 shows as "ErrNack (8)".
            return std::string("ErrNack (") + static_cast<char>(code) + ")";
        case kNackStatus:
            return "ErrStatus";
        default:
            return "ErrWack";
    }
}

std::string Description(int kind) {
    switch (kind) {
        case kNackData:
        case kNackTimeout:
            return "Communication errors.";
        case kNackInfo:
            return "Data Transfer Error.";
        case kNackNegative:
            return "Command was not acknowledged.";
        case kNackStatus:
            return "Corvel Loop Controller is unavailable for upload.";
        default:
            return "";
    }
}

// The loop-controller families a module refusing code is asked about; "" for another kind.
std::string FamilyOfKind(int kind) {
    switch (kind) {
        case kKindLoop:
        case kKindLoopNewer:
            return "Corvel";
        case kKindTolk:
        case kKindTolk1:
            return "Analog Addressable";
        case kKindVun:
            return "Orvane Analog";
        default:
            return "";
    }
}

// Works on the type code a module reported, not on a kind. Codes 7, 9 and 12 belong to loop
// controllers; another code gives "", which HandleNack uses to fall back to kind 0.
std::string FamilyOfTypeCode(int code) {
    switch (code) {
        case 7:
            return "Corvel";
        case 9:
            return "Analog Addressable";
        case 12:
            return "Orvane Analog";
        default:
            return "";
    }
}

}  // namespace

// The true flag makes SendRequest repeat the last body frame instead of building the next parcel,
// and keeps upload bytes from being counted twice.
void TfmCFStatLogic::Resend() { SendRequest(true); }

// The switch handles what is special to a kind and either returns or breaks to the common end. The
// common end resends while the retry count permits, then restarts the module once if it is still
// connected, and otherwise shows the recovery dialog. A new case must return if it has already
// sent something, or the common end may send a second request.
void TfmCFStatLogic::HandleNack(int kind, const std::string& text) {
    if (DelaySeconds > 60 && DelayRunning) return;  // a long delay is counted down first
    if (timeSyncRunning_) CheckTimeSyncLoop();
    TfmCFXCP& link = *link_;
    const int state = link.RequestIndex;
    const bool sync = TimeSyncPhase != 0;
    const auto& reply = link.ReplyPayload();
    // The refusal code is the second byte of the reply. A shorter reply leaves it 0, which matches
    // none of the codes tested below.
    const int code = kind == kNackNegative && reply.size() >= 2 ? reply[1] : 0;
    Trace("ErrorType: " + TypeName(kind, code));
    std::string line2 = text;
    if (kind == kNackNegative) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", code);
        line2 = "Code: 0x" + std::string(hex) + " - " + text;
    }
    // Errors of the clock check are left out of the item's error counts, but the view is still
    // told of a change.
    auto count = [&](std::size_t which) {
        if (!sync) ++Errors()[which];
        Changed();
    };
    // There is no current item before the first start and after the last one, for instance during
    // the clock check, so the pointer may be null.
    const TWorkItem* item =
        CurrentIndex_ >= 0 && CurrentIndex_ < static_cast<int>(workList_.size()) ? &Item() : nullptr;
    const std::string undetermined = "The address and type of module \"" +
                                     (item ? item->DovLabel : std::string()) + "\" cannot be determined.";
    switch (kind) {
        case kNackData:
            count(0);
            ++link.RetryCount;
            if (state == S_WHORU) {
                // The count was raised just above, so failures 1 to 5 resend the question and the
                // sixth opens the dialog.
                if (link.RetryCount < 6) {
                    DelaySeconds = 0;
                    Resend();
                } else {
                    ShowErrorDialog(kind, 0, line2);
                }
                return;
            }
            break;
        case kNackTimeout:
            // Silence to who-are-you isn't retried here; the user is asked at once, since the
            // module may not be the selected one.
            if (state == S_WHORU) return AskMismatch(undetermined, false);
            if (state == S_Disconnect) {
                count(1);
                ++link.RetryCount;
                AdvanceState();  // the disconnect counts as answered
                return;
            }
            // The finish command is sent without waiting for an answer, so a timeout in this state
            // is no error.
            if (state == S_FINISHED) return;
            count(1);
            ++link.RetryCount;
            if (!sync) AddHistoryLine("Timeout and Resend attempt: " + std::to_string(link.RetryCount));
            break;
        case kNackNegative:
            if ((code == '0' || code == '=') && state == S_WHORU) {
                // The module does not say who it is: asked as when it does not answer at all.
                return AskMismatch(undetermined, false);
            }
            if (code == '8') {
                count(0);
                ++link.RetryCount;
                // The count is raised before the test, so kMaxResends resends go out before the
                // dialog appears.
                if (link.RetryCount <= kMaxResends) {
                    Resend();
                    AddHistoryLine("Bad Checksum --> Resending");
                } else {
                    ShowErrorDialog(kind, code, "Bad CheckSum Error");
                }
                return;
            }
            // Code '9' to a download request means a possible mix-up of loop-controller families.
            // The question is asked only for a kind that has a family name and for download kinds
            // '0' and '3'.
            if (code == '9' && state == S_DwnReq && item &&
                (item->DownloadKind == '0' || item->DownloadKind == '3') &&
                !FamilyOfKind(item->Kind).empty()) {
                const std::string ask = "Are you trying to download \"" + FamilyOfKind(item->Kind) +
                                        (item->DownloadKind == '3' ? " Bootloader" : " Application") +
                                        " Code\"\r\nto a \"" + FamilyOfTypeCode(link.ActualTypeCode) +
                                        "\" DOV?";
                questionOpen_ = true;
                const auto answer = ui::Prompt().MessageDlg(ask, ui::MsgKind::Confirmation,
                                                            ui::MsgButton::Yes | ui::MsgButton::No);
                questionOpen_ = false;
                if (answer == ui::ModalResult::Yes) {
                    // Built afresh from the item first, so that the type code written below
                    // replaces the one of the selected kind.
                    BuildDownloadRequest();
                    // The code goes as the kind of module that answered.
                    const int actualKind =
                        FamilyOfTypeCode(link.ActualTypeCode).empty()
                            ? 0
                            : KindOfWhoRUType(static_cast<std::uint8_t>(link.ActualTypeCode));
                    // Byte 32 of the request carries the module type code. A module that reported
                    // 12 gives kind 8 and so code 12 again; one without a family name gives kind 0
                    // and code 0. The size test keeps the write inside a shorter request.
                    if (downloadRequest_.size() > 32) downloadRequest_[32] = ModuleTypeCode(actualKind);
                    // The changed request starts with its full number of resends.
                    link.RetryCount = 0;
                    SendRequest(false);
                    return;
                }
                // After a "no" the same download would be refused again, so the automatic restart
                // is barred and the common end goes on to the dialog.
                RestartAllowed = false;
                break;
            }
            if (code == '0' && (state == S_Delay || state == S_Delay2)) {
                ++link.RetryCount;
                if (link.RetryCount <= kMaxResends) {
                    Resend();
                } else {
                    // In a delay state HandleReply doesn't look into the payload, so one byte is
                    // enough to start the countdown.
                    const std::uint8_t ack[] = {0x60};
                    HandleReply(ack);  // as if the delay had been acknowledged
                }
                return;
            }
            break;
        case kNackWait:
            // A delay already pending is kept. Otherwise the two bytes after the reply code, high
            // byte first, give the seconds, and 5 are added: 0x00 0x1E becomes 35. A sum above
            // kDelayLimit is replaced by 25, not cut to the limit.
            if (DelaySeconds == 0) {
                DelaySeconds = (reply.size() >= 3 ? (reply[1] << 8 | reply[2]) : 0) + 5;
                if (DelaySeconds > kDelayLimit) DelaySeconds = 25;
                DelayCancellable = true;
                // This sets the request index to S_Delay, so the Resend at the common end sends
                // the delay acknowledgement instead of the old request. The old state is kept in
                // DelayReturnIndex.
                DelayStep(S_Delay);
            }
            break;
        default:
            break;
    }
    // The common end.
    if (kind == kNackNegative && code == '2') {
        ++link.RetryCount;
        if (link.RetryCount <= kMaxResends) {
            Resend();
        } else {
            ShowErrorDialog(kind, code, "Invalid Password: Could not connect to DOV.");
        }
        return;
    }
    // A wait reply doesn't raise the count, while data errors and timeouts have raised it above.
    if ((kind == kNackData || kind == kNackTimeout || kind == kNackWait) && link.RetryCount <= kMaxResends) {
        Resend();
        return;
    }
    // One restart per item: the flag is cleared before the restart and set again by
    // StartNextModule. After a timeout there is no restart, because the module has stopped
    // answering.
    if (link.Connected && kind != kNackTimeout && RestartAllowed) {
        RestartAllowed = false;
        if (!sync) {
            AddHistoryLine("Resend last module download. ErrorType: " + TypeName(kind, code));
            RestartModule();
        } else {
            TimeSyncPhase = 4;
            link.RetryCount = 5;
            CheckTimeSyncLoop();
        }
        return;
    }
    ShowErrorDialog(kind, code, line2);
}

// Shows the failure and carries out the answer: 0 sends the last request again, 1 restarts the
// module, 2 goes on with the next item, and another answer marks the item failed and aborts.
void TfmCFStatLogic::ShowErrorDialog(int kind, int code, const std::string& text) {
    // An error that arrives while the dialog is open must not open a second one on top of it.
    if (recoveryOpen_) {
        TimeSyncPhase = 0;
        return;
    }
    if (TimeSyncPhase == 1 && text.size() >= 8 && text.compare(6, 2, "3D") == 0) {
        // The CPU refuses the time command: the check ends quietly.
        TimeSyncPhase = 0;
        CheckTimeSyncLoop();
        return;
    }
    recoveryOpen_ = questionOpen_ = true;
    const int choice = dialogs_.RecoveryChoice(Description(kind), text);
    recoveryOpen_ = questionOpen_ = false;
    // Whatever was counted while the user was deciding is dropped.
    watchdogCount_ = 0;
    // The phase is remembered and cleared before the choice is carried out, because the steps
    // below test it; AbortCommunication, for one, stores an item result only in phase 0. The clock
    // check gets its turn at the end.
    const bool sync = TimeSyncPhase != 0;
    TimeSyncPhase = 0;
    TfmCFXCP& link = *link_;
    switch (choice) {
        case 0:
            // Without this the next failure would find the resends used up and come straight back
            // to the dialog.
            link.RetryCount = 0;
            // A table whose data was refused is asked for again from its start: what was received of it
            // is no part of the new file.
            if (link.RequestIndex == S_Upload && kind == kNackInfo) RestartUploadTable();
            Resend();
            break;
        case 1:
            RestartModule();
            break;
        case 2:
            ContinueWithNextModule(kind, code);
            break;
        default:
            StoreItemResult(kResultFailed);
            ResetProgress();
            AbortCommunication();
            break;
    }
    if (sync) CheckTimeSyncLoop();
}

// Fills the dialog with the selected module beside the one that answered, and passes the answer to
// ApplyMismatchChoice. It needs a current item, since Item() is read without a test.
void TfmCFStatLogic::AskMismatch(const std::string& message, bool showDetails) {
    TfmCFXCP& link = *link_;
    const TWorkItem& item = Item();
    TdlgWhoRULogic dialog;
    dialog.message = message;
    if (NetworkMode && whoRuReplied_ && link.ReplyAddress != 0)
        dialog.message = "Network Download Mode requires connection to a Q-CPU!";
    dialog.showDetails = showDetails;
    dialog.forceAllowed = !NetworkMode;
    dialog.continueAllowed = false;
    // Going on makes sense only if a later item belongs to another module. With items for slots 2,
    // 2 and 3 and the first one current, the third allows it; with 2 and 2 it stays barred.
    for (std::size_t i = static_cast<std::size_t>(CurrentIndex_) + 1; i < workList_.size(); ++i)
        if (workList_[i].Cabinet != item.Cabinet || workList_[i].Slot != item.Slot)
            dialog.continueAllowed = true;
    const auto names = BuildModuleKindNames(CurrentSingleLoopNames());
    dialog.selected = {item.DovType, std::to_string(item.Cabinet), std::to_string(item.Address)};
    // The reported type code becomes a kind and then a name: 12 gives kind 8 and the last display
    // name, and 7 gives the caption of the older loop pair.
    dialog.actual = {ModuleKindName(names, KindOfWhoRUType(static_cast<std::uint8_t>(link.ActualTypeCode))),
                     std::to_string(link.ReplyCabinet), std::to_string(link.ReplyAddress)};
    questionOpen_ = true;
    const int choice = dialogs_.MismatchChoice(dialog);
    questionOpen_ = false;
    watchdogCount_ = 0;
    ApplyMismatchChoice(choice);
}

void TfmCFStatLogic::ApplyMismatchChoice(int choice) {
    switch (choice) {
        case 0:
            // StartNextModule raises the index first, so stepping back makes it take the same item
            // again.
            --CurrentIndex_;
            // In network mode the autobaud and the who-are-you question are skipped unless this
            // flag is set, so a retry has to ask for them.
            if (NetworkMode) NeedAutobaud = true;
            StartNextModule();
            break;
        case 1:
            // Only a module that said who it is is taken at its word; otherwise the selected one is kept.
            if (whoRuReplied_) AdoptActualAddress();
            ConnectModule();
            break;
        case 2:
            link_->RequestIndex = S_NextModule;
            StartNextModule();
            break;
        default:
            EnableButtons(true);
            view_.startEnabled = prepared_;
            SetStatus("Select Start to initiate communications.", StatusColour::Navy);
            break;
    }
}

// Gives the address and cabinet the module reported to the current item and to those directly
// after it for the same cabinet and slot. The loop stops at the first other module, so items of
// one module must stand together in the list. The project's own Cabinet and Slot stay as they are,
// since results are stored under them.
void TfmCFStatLogic::AdoptActualAddress() {
    const TWorkItem& current = Item();
    const int cabinet = current.Cabinet, slot = current.Slot;
    for (std::size_t i = static_cast<std::size_t>(CurrentIndex_); i < workList_.size(); ++i) {
        TWorkItem& item = workList_[i];
        if (item.Cabinet != cabinet || item.Slot != slot) break;
        item.ActualCabinet = link_->ReplyCabinet;
        item.ActualAddress = link_->ReplyAddress;
    }
}

void TfmCFStatLogic::ContinueWithNextModule(int kind, int code) {
    TfmCFXCP& link = *link_;
    ++Errors()[2];
    Changed();
    // A goodbye is sent only where the module can still be expected to listen: not after a
    // timeout, and after a refusal only when the code was ';'.
    if (link.Connected && kind != kNackTimeout && (kind != kNackNegative || code == ';')) {
        // The module is told goodbye; its answer is not awaited, the next module starts at once.
        link.SendFrame(DisconnectRequest(), false);
        link.Connected = false;
    }
    CloseTransferFiles();
    // The result goes to the current item, so it must be stored before StartNextModule moves the
    // index.
    StoreItemResult(kResultFailed);
    link.RequestIndex = S_NextModule;
    StartNextModule();
}

// Last stop for an exception from a step. With a current item it tells the user and gives that
// item up; without one, or during the clock check, it ends the session's work. The whole body is
// guarded, because storing the result or starting the next item can throw as well.
void TfmCFStatLogic::HandlerFailed(const std::string& what) {
    try {
        if (link_) link_->StopWait();
        if (TimeSyncPhase != 0 || CurrentIndex_ < 0 || CurrentIndex_ >= static_cast<int>(workList_.size())) {
            // Past the work list (the clock check, the finish): nothing is left to give up but the session.
            TimeSyncPhase = 0;
            timeSyncRunning_ = false;
            AddHistoryLine("\r\n" + what);
            EnableButtons(true);
            SetStatus("Communication function has been aborted.", StatusColour::Maroon);
            return;
        }
        AddHistoryLine("\r\n" + what);
        questionOpen_ = true;
        ui::Prompt().MessageDlg("The communication with this module failed and is given up:\r\n" + what,
                                ui::MsgKind::Error, ui::MsgButton::OK);
        questionOpen_ = false;
        // kNackInfo is neither a timeout nor a refusal, so a module that is still connected gets
        // its disconnect.
        ContinueWithNextModule(kNackInfo, 0);
    } catch (const std::exception& e) {
        // Giving up failed as well: the session stops where it is and may be closed.
        log::Error(std::string("The communications session stops: ") + e.what());
        questionOpen_ = false;
        EnableButtons(true);
        SetStatus("Communication function has been aborted.", StatusColour::Maroon);
    }
}

// Wraps a step that runs from a callback, so that an exception becomes a failed item and doesn't
// leave through the caller.
void TfmCFStatLogic::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        // A table or a file is told in the user's words, and logged whole with what the user asked for.
        if (!core::IsEngineOrFileError(e))
            log::Error(std::string("A communications step failed: ") + e.what());
        HandlerFailed(core::ErrorText(e, "Tools > Communications: the download or upload"));
    }
}

void TfmCFStatLogic::RestartUploadTable() {
    // The totals are lowered before OpenEntry sets TableBytesDone to 0. With 5000 bytes done for
    // the module and 1200 of them in this table, 3800 remain. The min keeps the counters from
    // falling below zero.
    ModuleBytesDone -= std::min(ModuleBytesDone, TableBytesDone);
    BytesSent -= std::min<std::int64_t>(BytesSent, TableBytesDone);
    OpenEntry();  // a fresh file, from parcel 0
    ShowTotals();
}

void TfmCFStatLogic::RestartModule() {
    CloseTransferFiles();
    // The module's share leaves the session total before it is cleared: 9000 sent with 2500 for
    // this module leaves 6500. In the other order nothing would be taken off and the repeated
    // bytes would count twice.
    BytesSent -= std::min<std::int64_t>(BytesSent, ModuleBytesDone);
    ModuleBytesDone = 0;
    ShowTotals();
    link_->RequestIndex = S_Connect;
    Trace("> S_Connect when restarting module transmission");
    // The connect request built earlier is used again. Its reply leads through AdvanceState, which
    // starts the tables from the first one.
    link_->SendText(link_->ConnectRequest);
}

// With a connection the abort takes two steps: the disconnect is sent here, and its reply or
// timeout reaches AdvanceState, which sees CancelInProgress, stores the cancelled result and stops
// there. The flag must therefore be set before sending.
void TfmCFStatLogic::AbortCommunication() {
    DelaySeconds = 0;
    TfmCFXCP& link = *link_;
    link.CancelInProgress = true;
    if (link.Connected) {
        link.RequestIndex = S_Disconnect;
        Trace("> S_Disconnect for cancel");
        link.SendText(DisconnectRequest());
    } else {
        // Nothing to say goodbye to: the item ends here, and no later disconnect is taken for this one.
        link.CancelInProgress = false;
        if (TimeSyncPhase == 0) StoreItemResult(kResultCancelled);
    }
    EnableButtons(true);
    // Start goes on with the item after the current one, so it is offered only if there is one.
    view_.startEnabled = prepared_ && CurrentIndex_ + 1 < static_cast<int>(workList_.size());
    SetStatus("Communication function has been aborted.", StatusColour::Maroon);
    if (timeSyncRunning_) CheckTimeSyncLoop();
}

}  // namespace qor::comms

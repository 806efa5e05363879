// The CPU clock check at the end of a session: reconnecting to the CPU, reading its time, comparing it
// with the PC's by the zones' absolute biases, and sending a new time when the user asks for it.
#include <cstdlib>

#include "comms/clock/TimeDateSync.h"
#include "comms/session/CommSession.h"
#include "core/ProjectData.h"

namespace qor::comms {

namespace {

// Reads four bytes at `at`, highest byte first: 00 01 51 80 gives 86400. A span too short for all
// four gives 0 instead of reading past its end. Each byte is widened before its shift, because a
// plain byte is promoted to int and a set top bit would not fit after 24 places.
std::uint32_t Get32(std::span<const std::uint8_t> p, std::size_t at) {
    if (p.size() < at + 4) return 0;
    return static_cast<std::uint32_t>(p[at]) << 24 | static_cast<std::uint32_t>(p[at + 1]) << 16 |
           static_cast<std::uint32_t>(p[at + 2]) << 8 | p[at + 3];
}

}  // namespace

// True means the user chose to synchronize. Any other way of leaving the form counts as
// cancelling.
bool PromptSessionDialogs::TimeDateSync(TfmTimeDateSyncLogic& form) {
    return ui::Prompt().RunModal(form) == ui::ModalResult::OK;
}

// The flag goes up before the work starts, since CheckTimeSyncLoop and EndTimeSyncLoop both return
// at once while it is down, and an early failure has to reach FinishTimeSync.
void TfmCFStatLogic::RunTimeSync() {
    timeSyncRunning_ = true;
    StartTimeSync();
}

void TfmCFStatLogic::StartTimeSync() {
    PcBias = env_.pcBias();
    busy_ = true;
    view_.closeEnabled = false;
    view_.cancelEnabled = true;
    view_.startEnabled = false;
    SetStatus("Preparing for Time Synchronization", StatusColour::Navy);
    TimeSyncPhase = 1;
    auto next = [this](bool) {
        // The cancel button doubles as the cancel flag: found disabled after the countdown, it
        // means the check was given up, and FinishTimeSync then closes without sending anything.
        if (!view_.cancelEnabled) return EndTimeSyncLoop();
        // A port that cannot be opened again, or a CPU that no longer answers, ends the check.
        if (!link_->OpenPort(PortText, Baud, true, LinkTracing)) {
            AddHistoryLine("Unable to initialize communications port.");
            return EndTimeSyncLoop();
        }
        RunAutobaud([this](bool ok) {
            if (!ok) {
                AddHistoryLine("Unable to initialize communications port.");
                return EndTimeSyncLoop();
            }
            TimeSyncConnect();
        });
    };
    // Both branches continue in `next`. A rebooting CPU gets the longer, announced countdown
    // first, otherwise the port is tried after a count of one.
    if (CpuRebooting) {
        CountDown("Waiting for Reboot before attempting Time Synchronization", 40, true, next);
    } else {
        CountDown("", 1, false, next);
    }
}

void TfmCFStatLogic::TimeSyncConnect() {
    SetStatus("Checking Q-CPU Time for Synchronization", StatusColour::Navy);
    view_.cancelEnabled = true;
    TfmCFXCP& link = *link_;
    // The count has to start from zero here: CheckTimeSyncLoop gives up once it passes 2, and
    // FinishTimeSync reads a count left above zero in an unfinished phase as a CPU without the
    // time command.
    link.RetryCount = 0;
    link.BuildConnectRequests('0', 0, static_cast<int>(link.CpuCabinet));
    link.RequestIndex = S_Connect;
    SendRequest(false);
}

// Moves the check on by one reply. The answer to a time setting, or a reply in phase 3 or 4, leads
// to the disconnect. Any other reply is taken as the CPU's time and compared with the PC's.
void TfmCFStatLogic::TimeSyncReply(std::span<const std::uint8_t> p) {
    TfmCFXCP& link = *link_;
    if (link.RequestIndex == S_TimeSetting) {
        TimeSyncPhase = 4;
    } else if (TimeSyncPhase == 3 || TimeSyncPhase == 4) {
        TimeSyncPhase = 4;
    } else {
        if (core::ProjectDataExists()) core::ProjectData().TimeDifferenceFound = true;
        const std::int64_t pcReference = env_.localNow() - static_cast<std::int64_t>(std::abs(PcBias) * 60);
        // The time follows one leading byte, so a full reply has at least five bytes. A shorter
        // one yields 0.
        CpuTime = Get32(p, 1);
        const int cpuBias = core::ProjectDataExists() ? core::ProjectData().TimeZoneBias : 0;
        const std::int64_t cpuReference = CpuTime - static_cast<std::int64_t>(std::abs(cpuBias)) * 60;
        const std::int64_t difference = std::llabs(pcReference - cpuReference);
        // The tolerance is inclusive and in seconds: with 30, a difference of 30 is in synch and
        // 31 asks the user. Without project data it is 0, so the two must be equal.
        const int tolerance = core::ProjectDataExists() ? core::ProjectData().IgnoreTimeDifference : 0;
        // The form's constructor clears IsCpu. A time answer that arrives after the form asked
        // again therefore just refreshes CpuTime and does not open a second form.
        if (link.IsCpu) {
            if (difference <= tolerance) {
                SetStatus("Q-CPU Time is in Synch.  Closing communications...", StatusColour::Navy);
                TimeSyncPhase = 4;
            } else {
                SetStatus("Waiting for user Time Synchronization selection...", StatusColour::Navy);
                TfmTimeDateSyncLogic form(*this);
                questionOpen_ = true;
                const bool synchronised = dialogs_.TimeDateSync(form);
                questionOpen_ = false;
                // Stops the form's timer, so CpuTime is no longer counted on and no further alive
                // frames go out between the requests that follow.
                form.Close();
                if (!synchronised) {
                    SetStatus("User cancelled Time Synchronization, please wait...", StatusColour::Navy);
                    TimeSyncPhase = 4;
                } else {
                    // The phase stays as it is: the form has already sent the new time, and the
                    // reply to that request brings phase 4 and the disconnect.
                    SetStatus("Synchronizing Q-CPU Time and Date, please wait...", StatusColour::Navy);
                }
            }
        }
    }
    if (TimeSyncPhase == 4) {
        link.RequestIndex = S_Disconnect;
        SendRequest(false);
    }
    CheckTimeSyncLoop();
}

void TfmCFStatLogic::CheckTimeSyncLoop() {
    // One posted check is enough for several replies handled in the same turn, so a second is not
    // queued while the first waits.
    if (!timeSyncRunning_ || timeSyncCheckPosted_) return;
    // Looked at once the event at hand is handled, as the waiting loop of the check would.
    timeSyncCheckPosted_ = true;
    // The session may be gone when the posted call runs. The copied `alive` outlives it and has to
    // be tested before any member is touched.
    loop_.Post([this, alive = alive_] {
        if (!*alive) return;
        timeSyncCheckPosted_ = false;
        if (!timeSyncRunning_) return;
        if (TimeSyncPhase == 0 || link_->RetryCount > 2 || link_->CancelRequested) EndTimeSyncLoop();
    });
}

void TfmCFStatLogic::EndTimeSyncLoop() {
    if (!timeSyncRunning_) return;
    // Enabling the button again keeps FinishTimeSync out of its first branch, so a cancel outside
    // phase 2 still goes through the later endings.
    if (link_->CancelRequested && TimeSyncPhase != 2) view_.cancelEnabled = true;
    FinishTimeSync();
}

// Ends the check in one of three ways: at once when the cancel button is disabled, with the
// unsupported message when a phase is unfinished and retries were counted, otherwise with a finish
// request sent a second later.
void TfmCFStatLogic::FinishTimeSync() {
    auto close = [this] {
        link_->ClosePort();
        timeSyncRunning_ = false;
        TimeSyncPhase = 0;
        EnableButtons(true);
    };
    if (!view_.cancelEnabled) {
        SetStatus(CompletedStatus(), StatusColour::Maroon);
        return close();
    }
    if (TimeSyncPhase != 0 && link_->RetryCount != 0) {
        SetStatus("Current Q-CPU App Code does not support Time Sync Command.  Select Close to leave form.",
                  StatusColour::Maroon);
        link_->StopWait();
        link_->CancelRequested = true;
        return close();
    }
    SetStatus("Disconnecting Communication Link.", StatusColour::Maroon);
    view_.cancelEnabled = false;
    finishTimer_ = loop_.AddTimer(rpc::Millis(1000), [this, close] {
        finishTimer_ = 0;
        // The finish request has to leave before close(), which shuts the port it is written to.
        link_->SendFrame(FinishRequest(), false);
        SetStatus(CompletedStatus(), StatusColour::Maroon);
        TimeSyncPhase = 0;
        close();
    });
}

}  // namespace qor::comms

// What the communications' small dialogs do, without widgets: the alive frames they send while they wait
// for the user (every 6 seconds, so the module keeps its connection), the recovery dialog's automatic
// "continue with the next module", the mismatch dialog's options and the gauge form's state. Their timers
// run on the link's event loop, on the link's clock.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "platform/rpc/EventLoop.h"

namespace qor::comms {

class TfmCFXCP;

inline constexpr rpc::Millis kAliveInterval{6000};

// Sends the link's alive request with a reply wait on every tick while running (the link withholds it
// while another wait runs and discards its reply).
class AliveSender {
  public:
    AliveSender(rpc::EventLoop& loop, TfmCFXCP* link, bool enabled = true);
    void Start() { timer_.Start(); }
    void Stop() { timer_.Stop(); }
    bool Running() const { return timer_.Enabled(); }

  private:
    rpc::Timer timer_;
};

// "Communications Message": two lines and OK.
class TdlgCFStdLogic {
  public:
    TdlgCFStdLogic(rpc::EventLoop& loop, TfmCFXCP* link, std::string line1, std::string line2);
    void FormShow() { alive_.Start(); }
    void Close() { alive_.Stop(); }
    const std::string& Line1() const { return line1_; }
    const std::string& Line2() const { return line2_; }

  private:
    std::string line1_, line2_;
    AliveSender alive_;
};

// "HEB Communications Message": the audio unit returned another start message; start at the beginning
// (0) or at the returned message (1). Closing without a choice answers 0.
class TdlgCFHebLogic {
  public:
    TdlgCFHebLogic(rpc::EventLoop& loop, TfmCFXCP* link, int startMessage);
    void FormShow();
    void Select(int option) { option_ = option; }
    int Close();
    std::string Message() const { return "Q-HEB returned start message of " + std::to_string(startMessage_); }
    int Option() const { return option_; }

  private:
    int startMessage_;
    int option_ = 0;
    AliveSender alive_;
};

// The recovery dialog of the serial session: retry (0), restart the module (1), continue with the next
// module (2), abort (3). With the preference "AutoContinueNextModule" (1: 1 s, 2: 30 s, 3: 60 s, 4: 90 s)
// it chooses "continue" by itself when the user has not answered in that time.
class TdlgCFXCPLogic {
  public:
    // `autoContinue` and `aliveOff` as the preferences give them; `onAutoOk` closes the window.
    TdlgCFXCPLogic(rpc::EventLoop& loop, TfmCFXCP* link, int autoContinue, bool aliveOff,
                   std::function<void()> onAutoOk = {});
    static int AutoContinueSeconds(int preference);
    void FormShow();
    void Select(int option) { option_ = option; }
    int Ok();
    int Option() const { return option_; }
    bool Closed() const { return closed_; }

  private:
    TfmCFXCP* link_;
    int seconds_ = 0;
    int limit_ = 0;
    bool aliveOff_;
    int option_ = 0;
    bool closed_ = false;
    AliveSender alive_;
    rpc::Timer autoContinue_;
    std::function<void()> onAutoOk_;
};

// "Selected and Actual DOV Mismatch": reconnect (0), force (1), continue (2), abort (3).
struct TdlgWhoRULogic {
    std::string message;
    bool showDetails = false, forceAllowed = false, continueAllowed = false;
    std::array<std::string, 3> selected, actual;  // type, cabinet number, address
    int result = 0;
    bool Enabled(int option) const {
        return option == 0 || option == 3 || (option == 1 && forceAllowed) ||
               (option == 2 && continueAllowed);
    }
    void Choose(int option) {
        if (Enabled(option)) result = option;
    }
};

}  // namespace qor::comms

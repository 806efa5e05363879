// The timers and choices of the communications dialogs.
#include "comms/session/CommsDialogs.h"

#include "comms/session/XcpLink.h"

namespace qor::comms {

AliveSender::AliveSender(rpc::EventLoop& loop, TfmCFXCP* link, bool enabled)
    : timer_(loop, kAliveInterval, [link, enabled] {
          // The request is read at each tick, so one the link sets after the dialog opened is
          // still used; while it is empty the tick sends nothing.
          if (link && enabled && !link->AliveRequest.empty()) link->SendText(link->AliveRequest);
      }) {}

TdlgCFStdLogic::TdlgCFStdLogic(rpc::EventLoop& loop, TfmCFXCP* link, std::string line1, std::string line2)
    : line1_(std::move(line1)), line2_(std::move(line2)), alive_(loop, link) {}

TdlgCFHebLogic::TdlgCFHebLogic(rpc::EventLoop& loop, TfmCFXCP* link, int startMessage)
    : startMessage_(startMessage), alive_(loop, link) {}

void TdlgCFHebLogic::FormShow() {
    option_ = 0;
    alive_.Start();
}

// Without a Select since FormShow this returns 0, the beginning of the database.
int TdlgCFHebLogic::Close() {
    alive_.Stop();
    return option_;
}

int TdlgCFXCPLogic::AutoContinueSeconds(int preference) {
    switch (preference) {
        case 1:
            return 1;
        case 2:
            return 30;
        case 3:
            return 60;
        case 4:
            return 90;
        default:
            return 0;
    }
}

TdlgCFXCPLogic::TdlgCFXCPLogic(rpc::EventLoop& loop, TfmCFXCP* link, int autoContinue, bool aliveOff,
                               std::function<void()> onAutoOk)
    : link_(link),
      limit_(AutoContinueSeconds(autoContinue)),
      aliveOff_(aliveOff),
      alive_(loop, link, !aliveOff),
      autoContinue_(loop, rpc::Millis(1000),
                    [this] {
                        // Preference 2 gives a limit of 30: ticks 1 to 29 return here, the 30th
                        // goes on. A choice selected but not confirmed by then is replaced by 2.
                        if (++seconds_ < limit_) return;
                        option_ = 2;
                        // Ok stops both timers before the callback, which therefore finds Closed()
                        // true and Option() 2.
                        Ok();
                        if (onAutoOk_) onAutoOk_();
                    }),
      onAutoOk_(std::move(onAutoOk)) {}

void TdlgCFXCPLogic::FormShow() {
    if (!aliveOff_ && link_) link_->DumpTrace();
    option_ = 0;
    seconds_ = 0;
    closed_ = false;
    // With a limit of 0 the timer must stay off, since its first tick (1 < 0 is false) would
    // already choose "continue".
    if (limit_ > 0) autoContinue_.Start();
    alive_.Start();
}

int TdlgCFXCPLogic::Ok() {
    autoContinue_.Stop();
    alive_.Stop();
    closed_ = true;
    return option_;
}

}  // namespace qor::comms

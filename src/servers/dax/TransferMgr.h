// One transfer session of Daxserver and the three links under it.
//
// TTransferMgr runs the session: it opens the link through its subclass, sends logon, data, terminate
// and finish frames, matches replies to frames, resends, times out, follows callback and continue delays
// and the dialer module's password re-logon, and reports reply data, progress and status to its owner.
// Every session it starts ends with exactly one completion status. TConnectCPUMgr (through a cabinet
// CPU), TConnectParlonMgr (dial-up to a dialer module) and TConnectVyroMgr (direct card-reader line)
// supply the link. Everything runs on one event loop; there are no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rpc/EventLoop.h"
#include "servers/dax/DaxTypes.h"
#include "servers/dax/VrinServer.h"
#include "servers/nlp/NlpFrame.h"
#include "servers/pim/AsyncSerialPortApi.h"

namespace qor::dax {

// Session states.
enum : std::uint8_t {
    kIdle = 0,
    kOpening = 1,
    kLinkStart = 3,
    kLinkRestart = 4,
    kFirstFrame = 6,
    kTransfer = 8,
    kTerminating = 9,
    kFinishing = 11,
    kCallbackWait = 12,
    kRelogon = 13,
    kAfterRelogon = 14
};

using SerialPortFactory = std::function<std::unique_ptr<pim::IAsyncSerialPort>(const std::string& machine)>;
using VrinServerFactory = std::function<std::unique_ptr<IVrinServerObj>(const std::string& machine)>;

struct TransferCallbacks {
    std::function<std::uint8_t(int statusType, nlp::TNLPTLV& tlv)> replyData;
    std::function<void(std::uint8_t status)> cancelComplete;
    std::function<void(int recordType, int recordNo, int bytes, int transactions)> progress;
    std::function<void(int statusType, int subType)> status;
    std::function<int()> checkCancel;
    std::function<std::optional<std::string>()> generatePassword;
};

class TTransferMgr : public pim::IAsyncSerialPortEvents {
  public:
    TTransferMgr(rpc::EventLoop& loop, nlp::NlpSettings settings);
    ~TTransferMgr() override;

    TransferCallbacks callbacks;
    int maxCardCount = 0;
    bool tracing = false;
    bool terminateWithoutFrame = false;
    bool connectOnly = false;

    // Loads one call. The TLVs are whole (the caller checked them).
    void PrepareTransfer(const rConnectProperties& connect, const rDestProperties& dest,
                         std::vector<nlp::TNLPTLV> tlvs, const rPresProperties& pres,
                         const rSessProperties& sess, std::uint8_t doubleBuffer);
    void Start();

    bool Busy() const { return busy_; }
    bool Finished() const { return finished_; }
    std::uint8_t State() const { return state_; }
    std::uint8_t CancelResult() const { return cancelResult_; }

    // The client's cancel: marks it and runs the link's cancel.
    void UserCancel();

    void SetAliveInterval(rpc::Millis interval) { aliveTimer_.SetInterval(interval); }
    rpc::Timer& TickTimer() { return tickTimer_; }
    rpc::Timer& IdleTimer() { return idleTimer_; }

    // Port events.
    void PimOnData(const std::vector<std::uint8_t>& data) override { OnPortData(data); }
    void PimOnTimeout() override { OnPortTimeout(); }
    void PimOnEvent(int eventClass, int eventType) override { OnPortEvent(eventClass, eventType); }

    const std::vector<std::string>& TraceLines() const { return trace_; }

  protected:
    virtual void Connect() = 0;
    virtual void Disconnect();
    virtual void Advance();
    virtual void SendFrame() = 0;
    virtual void SetFeedbackLabel(const std::string& text) { (void)text; }
    virtual void FinishTransfer() = 0;
    virtual std::size_t FrameOffset() const { return 0; }
    virtual std::size_t ReplyOffset() const { return 0; }
    virtual void WritePrefix(std::size_t frameLength) { (void)frameLength; }
    virtual void HandleLinkEvent(int eventType) { (void)eventType; }
    virtual void ContinueAfterReply();
    virtual void Cancel() {}
    virtual void DelayTimerTimer();

    void OnPortData(const std::vector<std::uint8_t>& data);
    void OnPortTimeout();
    void OnPortEvent(int eventClass, int eventType);

    std::uint8_t BuildFrame(std::uint8_t frameType, bool reset);
    void BuildPasswordFrame();
    void SendNextOrFinish();
    void FinishOrTerminate(bool complete = true);
    void ContinueReport();
    void ContinueAfterSession();
    void StartCallbackDelay();
    void RetryOrFail();
    void GiveUpRetries();
    void HandleTimeout();
    void DispatchReplyTLVs();
    void Complete(int statusType, int subType);
    void ResetState(bool keepCallback = false);
    void FireStatus(int type, int subType);
    void FireProgress();
    void Trace(char kind, const std::string& text = {});
    // Sends through the subclass; a send that fails ends the session instead of escaping the handler.
    void SafeSend();

    rpc::EventLoop& loop_;
    nlp::TtrnNLP trn_;
    nlp::TrcvNLP rcv_;
    std::vector<std::uint8_t> sendBuffer_;
    rConnectProperties connect_;
    rDestProperties dest_;
    std::uint8_t state_ = kIdle;
    bool connected_ = false;
    bool busy_ = false;
    bool finished_ = false;
    bool cancelRequested_ = false;
    bool cancelDone_ = false;
    bool continued_ = false;
    bool cpuAddressing_ = false;
    bool loggedOn_ = false;
    bool relogonTried_ = false;
    bool callbackAwaited_ = false;
    bool delaysReceived_ = false;
    bool timeoutHappened_ = false;
    bool redoConnect_ = false;
    bool resetSequence_ = false;
    std::uint8_t storedTermination_ = ttClose;
    std::uint16_t retryCounter_ = 0;
    std::uint8_t lastSequence_ = 0;
    std::uint8_t receivedSequence_ = 0;
    std::array<std::uint8_t, 6> lastAddress_{};
    bool lastAddressKnown_ = false;
    int keptType_ = csCompleted;
    int keptSubType_ = 0;
    std::uint8_t reportKind_ = 0;
    bool reportRequest_ = false;
    std::size_t lastReplyDataSize_ = 0;
    std::uint8_t cancelResult_ = 0;

    struct TTimeoutInfo {
        std::uint8_t sequence;
        int count;
        bool answered;
    };
    std::vector<TTimeoutInfo> timeouts_;
    int otherReplies_ = 0;

    rpc::Timer tickTimer_;
    rpc::Timer idleTimer_;
    rpc::Timer callbackTimer_;
    rpc::Timer delayTimer_;
    rpc::Timer aliveTimer_;

    std::vector<std::string> trace_;
    std::string stamp_;
};

// Through a cabinet CPU: prefix 'L' + frame length, disconnect command 'M'.
class TConnectCPUMgr : public TTransferMgr {
  public:
    TConnectCPUMgr(rpc::EventLoop& loop, nlp::NlpSettings settings, SerialPortFactory factory);
    ~TConnectCPUMgr() override;

  protected:
    void Connect() override;
    void Disconnect() override;
    void SendFrame() override;
    void SetFeedbackLabel(const std::string& text) override;
    void FinishTransfer() override;
    std::size_t FrameOffset() const override { return 3; }
    std::size_t ReplyOffset() const override { return 3; }
    void WritePrefix(std::size_t frameLength) override;
    void ContinueAfterReply() override;
    void Cancel() override;
    void CancelTimerTimer();

    SerialPortFactory factory_;
    std::unique_ptr<pim::IAsyncSerialPort> port_;
    rpc::Timer cancelTimer_;
};

// Dial-up to a dialer module: no prefix, finish frame, TAPI log events, password re-logon.
class TConnectParlonMgr : public TConnectCPUMgr {
  public:
    using TConnectCPUMgr::TConnectCPUMgr;
    ~TConnectParlonMgr() override;

  protected:
    void Connect() override;
    void Disconnect() override;
    void SendFrame() override;
    void FinishTransfer() override;
    std::size_t FrameOffset() const override { return 0; }
    std::size_t ReplyOffset() const override { return 0; }
    void WritePrefix(std::size_t) override {}
    void HandleLinkEvent(int eventType) override;
    void ContinueAfterReply() override;
    // A cancel is the CPU line's: the same termination frame, or the line dropped outside a transfer.
    void DelayTimerTimer() override;
};

// The direct card-reader line through the card-reader server plug-in.
class TConnectVyroMgr : public TTransferMgr, public IVrinServerObjEvents {
  public:
    TConnectVyroMgr(rpc::EventLoop& loop, nlp::NlpSettings settings, VrinServerFactory factory);
    ~TConnectVyroMgr() override;

    void VrinServerOnData(const std::vector<std::uint8_t>& data) override { OnPortData(data); }
    void VrinServerOnTimeout() override { OnPortTimeout(); }
    void VrinServerOnEvent(int eventClass, int eventType) override { OnPortEvent(eventClass, eventType); }

  protected:
    void Connect() override;
    void Disconnect() override;
    void Advance() override;
    void SendFrame() override;
    void FinishTransfer() override {}
    std::size_t FrameOffset() const override { return 4; }
    std::size_t ReplyOffset() const override { return 2; }
    void WritePrefix(std::size_t frameLength) override;
    void HandleLinkEvent(int eventType) override;
    void ContinueAfterReply() override;
    void Cancel() override;

  private:
    void SendTimeAndSelection();

    VrinServerFactory factory_;
    std::unique_ptr<IVrinServerObj> port_;
    int refusedBlocks_ = 0;
    std::uint8_t savedState_ = kIdle;
};

}  // namespace qor::dax

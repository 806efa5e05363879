// The transfer session's state machine.
#include "servers/dax/TransferMgr.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/helper/TextRoutines.h"
#include "platform/log/Log.h"
#include "servers/nlp/TraceFile.h"

namespace qor::dax {

namespace {

// Carries a transfer from opening the link to one completion status, as a state machine moved on
// by port events, replies and timers. Advance opens the link and builds the first frame;
// OnPortData reads each reply and the Continue methods choose the next data frame, the terminate
// frame or the end. The base class holds the protocol, and the link classes override how to
// connect, send, finish and cancel. sendBuffer_ keeps the last frame built for resending,
// lastSequence_ recognises its answer and retryCounter_ limits its attempts. PrepareTransfer must
// run before Start.
std::string NowTime() { return nlp::TraceTime(std::chrono::system_clock::now()); }

}  // namespace

TTransferMgr::TTransferMgr(rpc::EventLoop& loop, nlp::NlpSettings settings)
    : loop_(loop),
      trn_(settings),
      tickTimer_(loop, rpc::Millis(1000),
                 [this] {
                     // Once a cancel is under way the client is not asked again, so UserCancel is
                     // not repeated every second.
                     if (!cancelRequested_ && callbacks.checkCancel && callbacks.checkCancel() == ccrcCancel)
                         UserCancel();
                 }),
      idleTimer_(loop, rpc::Millis(45000),
                 [this] {
                     // Only raises the flag; the owner destroys the manager later, outside this
                     // timer's own callback.
                     idleTimer_.Stop();
                     finished_ = true;
                 }),
      callbackTimer_(loop, rpc::Millis(30000),
                     [this] {
                         // The module did not call back in time. With the link still down, Advance
                         // opens it from this side.
                         if (!connected_) {
                             callbackTimer_.Stop();
                             callbackAwaited_ = false;
                             Advance();
                         }
                     }),
      delayTimer_(loop, rpc::Millis(0), [this] { DelayTimerTimer(); }),
      aliveTimer_(loop, rpc::Millis(30000),
                  [this] {
                      if (!busy_) {
                          aliveTimer_.Stop();  // a stray event after the end restarted it: nothing to watch
                          return;
                      }
                      if (state_ == kOpening) {
                          Trace('A');
                          if (busy_) {
                              // Nobody answered the opening of the link: without this the session would wait
                              // for ever.
                              aliveTimer_.Stop();
                              // Must come before Complete and while state_ is still kOpening,
                              // because the links close a half-open port only in that state.
                              Disconnect();
                              Complete(csFailure, cfConnectionPort);
                          }
                      } else if (connected_ && busy_) {
                          // A connected but silent link is handled like a timeout reported by the
                          // port: the last frame is sent again or the transfer fails.
                          OnPortTimeout();
                      }
                  }),
      stamp_(nlp::TraceStamp(std::chrono::system_clock::now())) {}

// The trace covers all the transfers of this manager and is written once, when it goes. The
// exception is caught because one leaving a destructor would end the program.
TTransferMgr::~TTransferMgr() {
    if (!trace_.empty()) {
        try {
            nlp::SaveTraceFile("Dax" + stamp_ + ".trc", trace_);
        } catch (const std::exception& e) {
            log::Warning(std::string("The session trace cannot be written: ") + e.what());
        }
    }
}

// Kinds A, O and T ignore the text. T prints the frame in sendBuffer_ without its link prefix, so
// the frame must be built before it is traced.
void TTransferMgr::Trace(char kind, const std::string& text) {
    if (!tracing) return;
    switch (kind) {
        case 'A':
            trace_.push_back("Trace:" + NowTime() + "Timer expired");
            break;
        case 'O':
            trace_.push_back("Trace:" + NowTime() + "TimeOut");
            break;
        case 'S':
            trace_.push_back("Trace:" + NowTime() + text);
            break;
        case 'E':
            trace_.push_back("Event : " + NowTime() + text);
            break;
        case 'R':
            trace_.push_back("Receive Data:" + NowTime());
            trace_.push_back(text);
            break;
        case 'T':
            trace_.push_back("Transmit Data:" + NowTime());
            trace_.push_back(nlp::TraceBytes(sendBuffer_, FrameOffset()));
            break;
        default:
            break;
    }
}

void TTransferMgr::FireStatus(int type, int subType) {
    if (callbacks.status) callbacks.status(type, subType);
}

void TTransferMgr::FireProgress() {
    const auto& app = trn_.application;
    if (callbacks.progress)
        callbacks.progress(crtRecord, static_cast<int>(app.recordsSent), static_cast<int>(app.bytesSent),
                           static_cast<int>(app.tlvsTaken));
}

void TTransferMgr::PrepareTransfer(const rConnectProperties& connect, const rDestProperties& dest,
                                   std::vector<nlp::TNLPTLV> tlvs, const rPresProperties& pres,
                                   const rSessProperties& sess, std::uint8_t doubleBuffer) {
    (void)pres;  // the presentation switch comes from the session record
    // The outcome to report once the terminate frame has been answered. It starts as success and
    // is overwritten by the step that finds a failure.
    keptType_ = csCompleted;
    keptSubType_ = 0;
    // Read before storedTermination_ is overwritten below: it still tells how the previous
    // transfer ended. If that one was to be continued, the old connection record is kept, because
    // its address may have been replaced by the one the module gave in its reply.
    continued_ = storedTermination_ == ttToBeContinued;
    trn_.application.Reset(true);
    if (continued_) {
        connect_.TerminationType = connect.TerminationType;
    } else {
        connect_ = connect;
    }
    storedTermination_ = static_cast<std::uint8_t>(connect.TerminationType);
    dest_ = dest;
    trn_.doubleBuffer = doubleBuffer;
    trn_.session.companyIdx = sess.CompanyIdx;
    trn_.session.payloadType = sess.PayloadType;
    trn_.session.upid = nlp::UpidFromText(sess.UPID);
    trn_.session.accessLevel = sess.AccessLevel;
    trn_.presentationOn = sess.Encrypt != 0;
    trn_.application.password = sess.Password;
    // Values under 300 are raised: 200 becomes 300, while 1000 stays.
    trn_.application.maxMessageLength = static_cast<std::size_t>(std::max(connect.MaxMsgLen, 300));

    const bool masterSet = !dest.MasterEncrypt.empty() && dest.MasterEncrypt != "0000000000000000";
    std::size_t length = 0;
    // The master key, when one is set, is for sending only; replies are read with the working key.
    trn_.key = nlp::KeyFromHex(masterSet ? dest.MasterEncrypt : dest.WorkingEncrypt, length);
    trn_.keyLength = length;
    rcv_.key = nlp::KeyFromHex(dest.WorkingEncrypt, length);
    rcv_.keyLength = trn_.keyLength;

    sendBuffer_.assign(1, 0);
    if (!connectOnly) {
        for (auto& tlv : tlvs) trn_.application.Enqueue(std::move(tlv));
    }
    // Only what belongs to a single transfer is cleared. connected_ and lastAddress_ stay, since
    // they let the next transfer use the open link and perhaps skip the logon.
    retryCounter_ = 0;
    timeouts_.clear();
    otherReplies_ = 0;
    relogonTried_ = false;
    loggedOn_ = false;
    cancelRequested_ = false;
    cancelDone_ = false;
    finished_ = false;
}

void TTransferMgr::Start() {
    busy_ = true;  // a transfer runs from here until its one completion
    tickTimer_.Start();
    // busy_ must already be set here: Connect can fail inside this call, and Complete ignores a
    // completion while nothing is busy.
    Advance();
}

void TTransferMgr::UserCancel() {
    // Set before Cancel runs, so that replies, timeouts and retries arriving from now on leave the
    // state alone.
    cancelRequested_ = true;
    cancelDone_ = false;
    Cancel();
}

// Returns to kIdle, or to kCallbackWait when keepCallback is true and a callback is expected; in
// that case the callback timer keeps running. connected_ is left to the caller.
void TTransferMgr::ResetState(bool keepCallback) {
    state_ = kIdle;
    retryCounter_ = 0;
    delayTimer_.Stop();
    if (keepCallback && callbackAwaited_) {
        state_ = kCallbackWait;  // the line goes down so that the module can call back
        return;
    }
    callbackAwaited_ = false;
    callbackTimer_.Stop();
}

// The one way out of a transfer. The first call clears busy_ and reports; a later one, such as a
// port error after the end, is only traced. Both start the idle timer, after which the manager may
// be dropped.
void TTransferMgr::Complete(int statusType, int subType) {
    tickTimer_.Stop();
    aliveTimer_.Stop();
    idleTimer_.Start();
    if (!busy_) {
        Trace('S', "Completion after the end ignored: " + std::to_string(statusType) + ", " +
                       std::to_string(subType));
        return;
    }
    busy_ = false;
    if (connect_.TerminationType != ttToBeContinued)
        storedTermination_ = static_cast<std::uint8_t>(connect_.TerminationType);
    FireStatus(statusType, subType);
}

// Only the bookkeeping. The link classes close their port first and call this last, because they
// still need connected_ and state_ to decide how to close.
void TTransferMgr::Disconnect() {
    connected_ = false;
    ResetState(true);
}

// Called again at each stage. With the link down it asks for a connection and returns; the port's
// opened event then calls it a second time, and that call sends the first frame. A transfer that
// finds the link open goes straight to the second part.
void TTransferMgr::Advance() {
    if (!connected_) {
        state_ = kOpening;
        // The first logon on a new link starts the sequence numbers afresh.
        resetSequence_ = true;
        Connect();
        return;
    }
    if (connectOnly) {
        connectOnly = false;
        const int termination = connect_.TerminationType;
        if (termination == ttConnectTerminate || termination == ttToBeContinued) {
            Complete(csCompleted, 0);
        } else if (continued_) {
            // An earlier package left its session open, so it is ended with a terminate frame
            // before the transfer completes.
            state_ = kTerminating;
            FinishOrTerminate();
        } else if (termination == ttClose) {
            FinishTransfer();
        } else {
            // ttDisconnect on a connect-only call: the link is open and nothing is to be sent.
            Complete(csCompleted, 0);
        }
        return;
    }
    state_ = kFirstFrame;
    // The logon is skipped only when the previous package was to be continued and panel, card and
    // subaddress all match; a change in one of them needs a new logon.
    const bool sameDestination = lastAddressKnown_ && lastAddress_[0] == dest_.Panel &&
                                 lastAddress_[1] == dest_.Card && lastAddress_[2] == dest_.SubAddr;
    if (continued_ && sameDestination) {
        BuildFrame(nlp::kFrameData, false);
    } else {
        BuildFrame(nlp::kFrameLogon, resetSequence_);
    }
    resetSequence_ = false;
    // BuildFrame may have met a record that does not fit and ended the session itself. The state
    // then differs, and sending here would repeat the terminate frame or follow a completion.
    if (state_ == kFirstFrame) SafeSend();
}

// Turns a send error into a completion, so callers need no handling of their own but must expect
// busy_ to be false afterwards.
void TTransferMgr::SafeSend() {
    try {
        SendFrame();
    } catch (const std::exception& e) {
        // The server refused or could not carry the frame: the session cannot go on.
        Trace('S', std::string("Send failed: ") + e.what());
        log::Warning(std::string("Daxserver: a frame could not be sent: ") + e.what());
        ResetState();
        Complete(csFailure, cfSerialPort);
    }
}

// Sets the address, builds the layers to learn their length, then sizes the buffer and writes
// prefix and frame into it. A new frame starts with no retries used; a resend goes through
// SafeSend without coming here. FrameOffset() must leave room for what WritePrefix fills, three
// bytes on the CPU link and four on the card-reader link.
std::uint8_t TTransferMgr::BuildFrame(std::uint8_t frameType, bool reset) {
    retryCounter_ = 0;
    if (frameType == nlp::kFrameLogon && cpuAddressing_) {
        // On the CPU link the sender's own address is not known yet, so 255 stands in all three
        // places until the first reply supplies it.
        trn_.SetAddress(dest_.Panel, dest_.Card, dest_.SubAddr, 255, 255, 255);
    } else if (frameType == nlp::kFrameTerminate && state_ == kAfterRelogon) {
        // After the password logon the session to end is the one with the dialer module itself, so
        // the frame goes to the connection's address and not to the destination.
        trn_.SetAddress(connect_.Panel, connect_.Card, 0, connect_.Panel, connect_.Card, connect_.SubAddr);
    } else {
        trn_.SetAddress(dest_.Panel, dest_.Card, dest_.SubAddr, connect_.Panel, connect_.Card,
                        connect_.SubAddr);
    }
    const std::size_t tlvLength = trn_.BuildLayers(frameType, rcv_.ReportContext(), state_, reset);
    reportKind_ = trn_.reportKind;
    reportRequest_ = trn_.reportRequest;
    sendBuffer_.assign(FrameOffset() + nlp::kFrameHeaderSize + tlvLength, 0);
    WritePrefix(nlp::kFrameHeaderSize + tlvLength);
    trn_.WriteFrame(sendBuffer_, frameType, state_, FrameOffset(), tlvLength);
    lastSequence_ = trn_.LastSequence();
    if (frameType == nlp::kFrameData && trn_.application.Oversized()) {
        // A record larger than an empty frame can hold would never go: end the session instead.
        Trace('S', "A record does not fit an empty frame.");
        // The failure is kept and the terminate frame is built by a nested call to BuildFrame.
        // That call cannot come back to this branch, because its frame type is not data.
        keptType_ = csFailure;
        keptSubType_ = cfCommErrors;
        trn_.application.MarkExhausted();
        state_ = kTerminating;
        FinishOrTerminate();
    }
    return lastSequence_;
}

// Builds the logon to the dialer module with a password from the client. If the client gives none,
// the password already set is used.
void TTransferMgr::BuildPasswordFrame() {
    retryCounter_ = 0;
    if (callbacks.generatePassword) {
        if (auto password = callbacks.generatePassword()) trn_.application.password = *password;
    }
    trn_.SetAddress(connect_.Panel, connect_.Card, 0, connect_.Panel, connect_.Card, connect_.SubAddr);
    const std::size_t tlvLength = trn_.BuildLayers(nlp::kFrameLogon, rcv_.ReportContext(), state_, true);
    sendBuffer_.assign(FrameOffset() + nlp::kFrameHeaderSize + tlvLength, 0);
    WritePrefix(nlp::kFrameHeaderSize + tlvLength);
    trn_.WriteFrame(sendBuffer_, nlp::kFrameLogon, state_, FrameOffset(), tlvLength);
    lastSequence_ = trn_.LastSequence();
}

void TTransferMgr::OnPortData(const std::vector<std::uint8_t>& data) {
    if (cancelRequested_ || !busy_) return;
    timeoutHappened_ = false;
    redoConnect_ = false;
    // A test by range: data arriving in any state from kOpening to kLinkRestart is dropped,
    // because no protocol frame is awaited while the link is being set up.
    if (state_ >= kOpening && state_ <= kLinkRestart) return;
    aliveTimer_.Restart();
    if (tracing) Trace('R', nlp::TraceBytes(data, ReplyOffset()));
    const nlp::ReadResult read =
        rcv_.ReadFrame(data, ReplyOffset(), reportRequest_, reportKind_, lastSequence_);
    receivedSequence_ = read.sequence;
    delaysReceived_ = rcv_.DelaysReceived();

    // A frame sent again can be answered more than once, and only the first answer may move the
    // session on. Say frame 7 timed out twice: its entry has count 2. The first answer is marked
    // and handled, the second lowers the count to 1 and is dropped, and the third removes the
    // entry and is dropped too.
    auto entry = std::find_if(timeouts_.begin(), timeouts_.end(),
                              [&](const TTimeoutInfo& t) { return t.sequence == read.sequence; });
    if (entry != timeouts_.end() && read.sequenceRead) {
        if (entry->answered) {
            // A late answer to a frame that was sent again: the first answer was handled.
            if (entry->count <= 1)
                timeouts_.erase(entry);
            else
                --entry->count;
            aliveTimer_.Restart();
            return;
        }
        entry->answered = true;
    }

    std::uint8_t frameType = read.frameType;
    if (read.corrupt != nlp::cdNone) {
        FireStatus(csCorruptData, read.corrupt);
        frameType = 0;
    }
    switch (frameType) {
        case nlp::kFramePositive:
        case nlp::kFrameData: {
            loggedOn_ = true;
            if (connect_.TerminationType == ttClose) tickTimer_.Stop();
            // Progress is reported here because state_ still tells which frame was answered; the
            // Continue methods below change it.
            if (state_ == kFirstFrame) {
                FireStatus(csProgress, cpConnected);
                FireProgress();
            } else if (state_ == kTransfer) {
                FireProgress();
            } else if (state_ == kTerminating) {
                FireStatus(csProgress, cpDisconnected);
            } else if (state_ == kFinishing) {
                FireStatus(csProgress, cpClose);
            }
            DispatchReplyTLVs();
            if (cancelRequested_) return;  // the cancel path ends the session
            if (reportKind_ != 0 && (state_ == kFirstFrame || state_ == kTransfer)) {
                ContinueReport();
            } else if (rcv_.Session().Type() == 2) {
                ContinueAfterSession();
            } else {
                ContinueAfterReply();
            }
            break;
        }
        case nlp::kFrameCallback:
            FireStatus(csProgress, cpCallback);
            // Must come before ContinueAfterSession: a disconnect made there keeps the callback
            // wait only if callbackAwaited_ is already set.
            StartCallbackDelay();
            ContinueAfterSession();
            break;
        case nlp::kFrameNegative: {
            int lastType = -1;
            bool hadData = false;
            {
                const auto& app = rcv_.Application().Value();
                // The last two bytes are not parsed as TLVs. The test also keeps the unsigned
                // subtraction from wrapping round on a shorter value.
                if (app.size() > 2) {
                    nlp::ByteStream stream{std::span(app.data(), app.size() - 2), 0};
                    while (!stream.AtEnd()) {
                        nlp::TNLPTLV tlv;
                        if (tlv.ReadFromStream(stream) != nlp::rcSuccess) break;
                        if (tlv.ValueSize() > 0 || tlv.Form() != '0') {
                            hadData = true;
                            lastType = static_cast<int>(tlv.Type());
                        }
                        if (tlv.Form() == '0') break;
                    }
                }
            }
            DispatchReplyTLVs();
            // A refusal that carries no data gives no reason, so the same frame is simply tried
            // again.
            if (!hadData) {
                RetryOrFail();
                break;
            }
            // The type of the last TLV with data decides: the first group uses up the retries at
            // once, 6 and 7 end the session, 9 logs on again without encryption, and the rest
            // resend.
            switch (lastType) {
                case 2:
                case 3:
                case 4:
                case 5:
                case 8:
                    GiveUpRetries();
                    break;
                case 6:
                case 7:
                    ContinueAfterSession();
                    break;
                case 9:
                    Trace('S', "Encryption missmatch.");
                    if (trn_.presentationOn) {
                        // Switched off before the new logon, so that a second refusal of this type
                        // takes the other branch and the two sides cannot go round for ever.
                        trn_.presentationOn = false;
                        trn_.application.Reset(false);
                        BuildFrame(nlp::kFrameLogon, true);
                        SafeSend();
                    } else {
                        ContinueAfterSession();
                    }
                    break;
                case 10:
                case 32:
                case 33:
                    RetryOrFail();
                    break;
                default:
                    RetryOrFail();
                    break;
            }
            break;
        }
        default:
            // An unknown or damaged frame causes a resend only if it has the sequence number of
            // the last frame sent; otherwise it is dropped.
            if (read.sequence == lastSequence_) RetryOrFail();
            break;
    }
}

void TTransferMgr::DispatchReplyTLVs() {
    if (cancelRequested_) return;
    const auto& app = rcv_.Application().Value();
    std::size_t lastSize = 0;
    if (app.size() > 2) {
        nlp::ByteStream stream{std::span(app.data(), app.size() - 2), 0};
        while (stream.Remaining() > 0) {
            nlp::TNLPTLV tlv;
            if (tlv.ReadFromStream(stream) != nlp::rcSuccess) break;
            if (tlv.Form() == '0' && tlv.ValueSize() == 0 && stream.position == 0) break;
            lastSize = tlv.ValueSize();
            if (tlv.ValueSize() > 0 && callbacks.replyData) callbacks.replyData(csRcvData, tlv);
        }
    }
    // ContinueReport takes 0 as the end of the report. For a report this is the size of the last
    // TLV value, so values of 12 and then 0 bytes end it, while 12 and then 20 ask for more.
    lastReplyDataSize_ = reportKind_ != 0 ? lastSize : app.size();
}

void TTransferMgr::ContinueAfterReply() {
    if (state_ == kFirstFrame) {
        lastAddress_ = trn_.address;
        lastAddressKnown_ = true;
        if (cpuAddressing_) {
            // The logon went out with 255 as the sender, and this reply carries the address to use
            // in later frames and in the terminate frame.
            connect_.Panel = rcv_.address[0];
            connect_.Card = rcv_.address[1];
            connect_.SubAddr = rcv_.address[2];
        }
        state_ = kTransfer;
        SendNextOrFinish();
    } else if (state_ == kTransfer) {
        SendNextOrFinish();
    }
    // Entries for old timeouts must not stay: sequence numbers are one byte and come round again,
    // and a fresh answer would then be taken for a late one. After five replies with another frame
    // in progress the oldest entry is removed.
    if (!timeouts_.empty() && timeouts_.front().sequence != lastSequence_) {
        if (++otherReplies_ >= 5) {
            timeouts_.erase(timeouts_.begin());
            otherReplies_ = 0;
        }
    }
}

void TTransferMgr::SendNextOrFinish() {
    if (cancelRequested_) return;
    if (!trn_.application.Exhausted()) {
        BuildFrame(nlp::kFrameData, false);
        // BuildFrame changes the state when a record does not fit; the terminate frame has then
        // been sent already.
        if (state_ == kTransfer || state_ == kFirstFrame) SafeSend();
    } else if (connect_.TerminationType == ttToBeContinued) {
        // Nothing is sent: link and session stay open for the next package.
        Complete(csCompleted, 0);
    } else {
        state_ = kTerminating;
        FinishOrTerminate();
    }
}

// With a terminate frame the completion waits for its answer. A ttConnectTerminate transfer sends
// none and completes at once, except after the password logon, whose session must be ended. Cancel
// passes false because its own timer completes the transfer.
void TTransferMgr::FinishOrTerminate(bool complete) {
    if (connect_.TerminationType != ttConnectTerminate || state_ == kAfterRelogon) {
        BuildFrame(nlp::kFrameTerminate, false);
        SafeSend();
    } else if (complete) {
        Complete(keptType_, keptSubType_);
    }
}

void TTransferMgr::ContinueReport() {
    // Looked at only on the first reply of a report of kind 1. With maxCardCount 500, a count of 0
    // or 501 ends the report and 500 lets it go on; a negative limit counts as 0.
    const bool countEnds = reportKind_ == 1 && reportRequest_ &&
                           (rcv_.ModuleRecordCount() == 0 ||
                            rcv_.ModuleRecordCount() > static_cast<std::uint32_t>(std::max(maxCardCount, 0)));
    if (countEnds || lastReplyDataSize_ == 0) {
        // Nothing that is still queued may follow, so the queue is closed before the terminate
        // frame.
        trn_.application.MarkExhausted();
        state_ = kTerminating;
        FinishOrTerminate();
        return;
    }
    if (reportRequest_) {
        if (cpuAddressing_) {
            connect_.Panel = rcv_.address[0];
            connect_.Card = rcv_.address[1];
            connect_.SubAddr = rcv_.address[2];
        }
        lastAddress_ = trn_.address;
        lastAddressKnown_ = true;
        state_ = kTransfer;
        SendNextOrFinish();
        // Cleared after the send, because BuildFrame sets it from the frame it builds. The next
        // reply then counts as a further part of the report.
        reportRequest_ = false;
        return;
    }
    trn_.application.StepBack();
    SendNextOrFinish();
}

// The module wants the session ended. Without delays, or with a delay above zero, a terminate
// failure is kept and the terminate frame goes out; with a delay of zero the timer's action runs
// at once, which on the dialer link hangs up.
void TTransferMgr::ContinueAfterSession() {
    if (cancelRequested_) return;
    if (!delaysReceived_) {
        keptType_ = csFailure;
        keptSubType_ = cfTerminate;
        state_ = kTerminating;
        FinishOrTerminate();
        return;
    }
    if (rcv_.ContinueDelay() > 0) {
        keptType_ = csFailure;
        keptSubType_ = cfTerminate;
        state_ = kTerminating;
        FinishOrTerminate();
        // The module gives seconds: 20 becomes 20000 milliseconds.
        delayTimer_.SetInterval(rpc::Millis(rcv_.ContinueDelay() * 1000));
        delayTimer_.Start();
        return;
    }
    DelayTimerTimer();
}

// Notes that the coming loss of the line is wanted. If the module has not connected when the timer
// runs out, the timer opens the link from this side.
void TTransferMgr::StartCallbackDelay() {
    callbackAwaited_ = true;
    state_ = kCallbackWait;
    callbackTimer_.SetInterval(rpc::Millis(rcv_.CallbackDelay() * 1000));
    callbackTimer_.Start();
    SetFeedbackLabel("Callback delay time: " + std::to_string(rcv_.CallbackDelay()) + " seconds.");
}

void TTransferMgr::DelayTimerTimer() { delayTimer_.Stop(); }

// BuildFrame sets the counter to 0, so the first and second failures resend and the third gives
// up: three sends in all. Timeouts use the same counter, so one timeout and one refusal leave no
// further resend.
void TTransferMgr::RetryOrFail() {
    if (cancelRequested_) return;
    ++retryCounter_;
    if (retryCounter_ < 3) {
        SafeSend();
        return;
    }
    // A dialer that never accepted the logon may need another password. This is tried once per
    // transfer.
    if (state_ == kFirstFrame && connect_.ConnectionType == ctQor3Parlon && !loggedOn_ && !relogonTried_) {
        relogonTried_ = true;
        state_ = kRelogon;
        BuildPasswordFrame();
        SafeSend();
    } else if (state_ == kTerminating || state_ == kFinishing) {
        // The terminate or finish frame itself failed; building another would only repeat this, so
        // the transfer ends here.
        Complete(csFailure, cfCommErrors);
    } else {
        keptType_ = csFailure;
        keptSubType_ = cfCommErrors;
        state_ = kTerminating;
        FinishOrTerminate();
    }
}

void TTransferMgr::GiveUpRetries() {
    retryCounter_ = 3;
    --retryCounter_;  // RetryOrFail counts it to 3
    RetryOrFail();
}

// Silence is counted like a refusal, but the third time completes without a terminate frame, since
// nobody answers.
void TTransferMgr::HandleTimeout() {
    if (cancelRequested_ || !busy_) return;
    if (state_ == kOpening) {
        Complete(csFailure, cfConnectionPort);
        return;
    }
    ++retryCounter_;
    timeoutHappened_ = true;
    // Makes the next sends tell the port server that this is a repeat after a timeout; any data
    // received clears it.
    redoConnect_ = true;
    if (retryCounter_ >= 3) {
        Complete(csFailure, cfTimeoutErrors);
        return;
    }
    auto entry = std::find_if(timeouts_.begin(), timeouts_.end(),
                              [&](const TTimeoutInfo& t) { return t.sequence == lastSequence_; });
    if (entry == timeouts_.end()) {
        timeouts_.push_back({lastSequence_, 1, false});
        otherReplies_ = 0;
    } else {
        ++entry->count;
    }
    SafeSend();
    // The resend can fail and complete the transfer; a retry status must not follow that
    // completion.
    if (busy_) FireStatus(csProgress, cpTimeoutRetry);
}

void TTransferMgr::OnPortTimeout() {
    if (cancelRequested_ || !busy_) return;
    aliveTimer_.Restart();
    Trace('O');
    HandleTimeout();
}

void TTransferMgr::OnPortEvent(int eventClass, int eventType) {
    aliveTimer_.Restart();
    if (cancelRequested_) return;
    Trace('E', std::to_string(eventClass) + ", " + std::to_string(eventType));
    if (eventClass == 0) {
        switch (eventType) {
            case 0:
                connected_ = true;
                FireStatus(csProgress, cpOpen);
                // The status handler may have cancelled, or the link may have opened after the
                // transfer ended; neither may send a frame.
                if (!cancelRequested_ && busy_) Advance();
                break;
            case 1:
                if (callbackAwaited_) {
                    // The line went down because a callback was agreed, so this is no failure: the
                    // wait for the call starts over from now.
                    callbackAwaited_ = false;
                    callbackTimer_.Start();
                    SetFeedbackLabel("Callback delay time: " + std::to_string(rcv_.CallbackDelay()) +
                                     " seconds.");
                } else {
                    ResetState();
                    Complete(csFailure, cfSerialPort);
                }
                break;
            case 2:
                FireStatus(csProgress, cpClose);
                connected_ = false;
                break;
            case 4:
            case 5:
                ResetState();
                Complete(csFailure, cfSerialPort);
                break;
            default:
                break;
        }
    } else if (eventClass == 1) {
        HandleLinkEvent(eventType);
    }
}

// ---- CPU link ------------------------------------------------------------------------------------

TConnectCPUMgr::TConnectCPUMgr(rpc::EventLoop& loop, nlp::NlpSettings settings, SerialPortFactory factory)
    : TTransferMgr(loop, settings),
      factory_(std::move(factory)),
      cancelTimer_(loop, rpc::Millis(5000), [this] { CancelTimerTimer(); }) {}

// The sink is removed before the port is released, so that no late event reaches a destroyed
// manager.
TConnectCPUMgr::~TConnectCPUMgr() {
    cancelTimer_.Stop();
    if (port_) {
        try {
            port_->Close();
        } catch (const std::exception&) {
        }
        port_->Advise(nullptr);
        port_.reset();
    }
}

// Only asks for the link; success arrives as the port's opened event. The port object is kept
// between transfers and thrown away on an error, so the next attempt asks the factory for a new
// one.
void TConnectCPUMgr::Connect() {
    aliveTimer_.Restart();
    cpuAddressing_ = true;
    try {
        if (!port_) {
            port_ = factory_(connect_.Machine);
            port_->Advise(this);
        }
        port_->Open(connect_.ComNumber, connect_.BaudRate, connect_.PhoneNumber, connect_.Timeout,
                    connect_.TAPIDevice, connect_.Tracing, connect_.ComDevice);
    } catch (const std::exception& e) {
        log::Warning(std::string("Daxserver: the serial-port server cannot be reached: ") + e.what());
        port_.reset();
        ResetState();
        Complete(csException, 0);
    }
}

// An open link is sent its closing command before Close; one still opening is only closed. Errors
// are not passed on, because the base class must still reset the state.
void TConnectCPUMgr::Disconnect() {
    if (port_ && connected_) {
        try {
            if (state_ != kOpening) {
                const std::vector<std::uint8_t> command = {'M'};
                port_->SendCommand(command, 0);
            }
            port_->Close();
        } catch (const std::exception& e) {
            log::Warning(std::string("Daxserver: closing the link failed: ") + e.what());
        }
    } else if (port_ && state_ == kOpening) {
        try {
            port_->Close();
        } catch (const std::exception&) {
        }
    }
    TTransferMgr::Disconnect();
}

void TConnectCPUMgr::SendFrame() {
    aliveTimer_.Restart();
    Trace('T');
    // Nothing goes out while the link is opening. The second argument is 1 for a repeat after a
    // timeout.
    if (state_ != kOpening && port_) port_->SendCommand(sendBuffer_, redoConnect_ ? 1 : 0);
}

void TConnectCPUMgr::SetFeedbackLabel(const std::string& text) {
    if (!port_) return;
    try {
        port_->SetFeedbackLabel(text);
    } catch (const std::exception&) {
    }
}

void TConnectCPUMgr::FinishTransfer() {
    Disconnect();
    if (connect_.TerminationType == ttClose) Complete(keptType_, keptSubType_);
}

// The length is high byte first and leaves out the prefix itself: a frame of 300 bytes gives 0x01,
// 0x2C.
void TConnectCPUMgr::WritePrefix(std::size_t frameLength) {
    sendBuffer_[0] = 'L';
    sendBuffer_[1] = static_cast<std::uint8_t>(frameLength >> 8);
    sendBuffer_[2] = static_cast<std::uint8_t>(frameLength & 0xFF);
}

// The answer to the terminate frame ends the transfer; the link is closed only for ttClose. The
// base method then finds no state to move on from.
void TConnectCPUMgr::ContinueAfterReply() {
    if (state_ == kTerminating) {
        if (connect_.TerminationType == ttClose) Disconnect();
        Complete(keptType_, keptSubType_);
    }
    TTransferMgr::ContinueAfterReply();
}

void TConnectCPUMgr::Cancel() {
    // The tick only asks whether the user cancels; this is the cancel.
    tickTimer_.Stop();
    // The module is told of the end, and the line stays up for five seconds so that the frame can
    // leave. Replies are ignored meanwhile; the timer disconnects and reports the kept cancel
    // status.
    if (state_ == kFirstFrame || state_ == kTransfer) {
        keptType_ = csFailure;
        keptSubType_ = cfCancelled;
        state_ = kTerminating;
        FinishOrTerminate(false);
        cancelTimer_.Start();
        cancelResult_ = 1;
        return;
    }
    Disconnect();
    cancelResult_ = 2;
    // A session cancelled while opening, terminating or waiting still owes its one completion.
    if (busy_) Complete(csFailure, cfCancelled);
    if (callbacks.cancelComplete) callbacks.cancelComplete(2);
}

// Runs once for each cancel. Sending the terminate frame may have failed and completed the
// transfer already, hence the test of busy_.
void TConnectCPUMgr::CancelTimerTimer() {
    cancelDone_ = true;
    cancelTimer_.Stop();
    Disconnect();
    cancelResult_ = 1;
    if (busy_) Complete(keptType_, keptSubType_);
    if (callbacks.cancelComplete) callbacks.cancelComplete(1);
}

// ---- dialer module link --------------------------------------------------------------------------

TConnectParlonMgr::~TConnectParlonMgr() {
    // Released here so that the base destructor finds no port and does not close it.
    if (port_) {
        port_->Advise(nullptr);
        port_.reset();  // the dialer line is released without a Close, as it always was
    }
}

void TConnectParlonMgr::Connect() {
    TConnectCPUMgr::Connect();
    // Set after the base call, which turns it on: a dialer logon carries the connection's own
    // address.
    cpuAddressing_ = false;
}

void TConnectParlonMgr::Disconnect() {
    if (port_ && (connected_ || state_ == kOpening)) {
        try {
            port_->Close();
        } catch (const std::exception& e) {
            log::Warning(std::string("Daxserver: closing the dial-up line failed: ") + e.what());
        }
    }
    TTransferMgr::Disconnect();
}

void TConnectParlonMgr::SendFrame() {
    Trace('T');
    if (state_ != kOpening && port_) port_->SendCommand(sendBuffer_, redoConnect_ ? 1 : 0);
}

// The dialer link ends in two steps: this frame is sent, and its answer, met in kFinishing, closes
// the line and completes.
void TConnectParlonMgr::FinishTransfer() {
    state_ = kFinishing;
    BuildFrame(nlp::kFrameFinish, false);
    SafeSend();
}

void TConnectParlonMgr::HandleLinkEvent(int eventType) {
    FireStatus(csTapiLog, eventType);
    if (eventType == tltapiCallFinish) connected_ = false;
    // While a callback is awaited the call is meant to end, so a cancel event then is no failure.
    if (eventType == tltapiCancel && !callbackAwaited_) {
        ResetState();
        Complete(csFailure, cfCancelled);
    }
    if (eventType == tltapiDialFail) {
        ResetState();
        Complete(csFailure, cfTapiDialFail);
    }
}

void TConnectParlonMgr::ContinueAfterReply() {
    switch (state_) {
        case kTerminating:
            if (connect_.TerminationType == ttClose) {
                FinishTransfer();
            } else {
                Complete(keptType_, keptSubType_);
            }
            break;
        case kFinishing:
            Disconnect();
            tickTimer_.Stop();
            Complete(keptType_, keptSubType_);
            break;
        case kRelogon:
            // The new password was accepted. That session is ended first, and the answer to its
            // terminate frame starts the real logon.
            state_ = kAfterRelogon;
            FinishOrTerminate();
            break;
        case kAfterRelogon:
            Advance();  // the session starts again with the new password
            // Returns instead of breaking: Advance has set a new state, and the base method would
            // take the present reply for the answer to the frame just sent.
            return;
        default:
            break;
    }
    TTransferMgr::ContinueAfterReply();
}

// Hangs up once the delay is over; a callback still awaited survives the disconnect.
void TConnectParlonMgr::DelayTimerTimer() {
    TTransferMgr::DelayTimerTimer();
    Disconnect();
}

// ---- direct card-reader link ---------------------------------------------------------------------

TConnectVyroMgr::TConnectVyroMgr(rpc::EventLoop& loop, nlp::NlpSettings settings, VrinServerFactory factory)
    : TTransferMgr(loop, settings), factory_(std::move(factory)) {}

TConnectVyroMgr::~TConnectVyroMgr() {
    if (port_) {
        if (state_ != kIdle && state_ != kOpening) {
            try {
                port_->ClosePort();
            } catch (const std::exception&) {
            }
        }
        port_->Advise(nullptr);
        port_.reset();
    }
}

void TConnectVyroMgr::Connect() {
    aliveTimer_.Restart();
    cpuAddressing_ = false;
    try {
        if (!port_) {
            port_ = factory_(connect_.Machine);
            port_->Advise(this);
        }
        // The open call takes its port number as the only byte of the buffer.
        sendBuffer_.assign(1, connect_.ComNumber);
        port_->OpenPort(sendBuffer_);
    } catch (const std::exception& e) {
        log::Warning(std::string("Daxserver: the card-reader server cannot be reached: ") + e.what());
        port_.reset();
        ResetState();
        Complete(csException, 0);
    }
}

void TConnectVyroMgr::Disconnect() {
    if (port_) {
        try {
            port_->ClosePort();
        } catch (const std::exception&) {
        }
    }
    TTransferMgr::Disconnect();
}

// The link comes up in three calls: the first opens the port, the second starts the link and
// selects the reader, and the acknowledgement of that makes the third, which sends the logon.
void TConnectVyroMgr::Advance() {
    if (!connected_) {
        state_ = kOpening;
        resetSequence_ = true;
        Connect();
        return;
    }
    // Only the subaddress is compared, and not while the link is being brought up, when a data
    // frame would go out before the reader is selected.
    if (lastAddressKnown_ && dest_.SubAddr == lastAddress_[2] && state_ != kOpening && state_ != kLinkStart &&
        state_ != kLinkRestart) {
        // The link is open to this reader already: carry on with data frames.
        state_ = kTransfer;
        if (connectOnly) {
            connectOnly = false;
            Complete(csCompleted, 0);
            return;
        }
        SendNextOrFinish();
        return;
    }
    if (state_ == kOpening || state_ == kLinkRestart) {
        if (state_ == kOpening) state_ = kLinkStart;
        port_->StartLink();
        SendTimeAndSelection();
        return;
    }
    if (connectOnly) {
        connectOnly = false;
        Complete(csCompleted, 0);
        return;
    }
    state_ = kFirstFrame;
    relogonTried_ = false;
    BuildFrame(nlp::kFrameLogon, resetSequence_);
    resetSequence_ = false;
    SafeSend();
}

void TConnectVyroMgr::SendTimeAndSelection() {
    aliveTimer_.Restart();
    // The panel keeps local time: the seconds from 1970 to the local wall-clock time, not to UTC.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // With an offset of one hour east, 3600 is added, so noon UTC is sent as 13:00. The four bytes
    // go high byte first.
    const auto seconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(now) + local.tm_gmtoff);
    const std::vector<std::uint8_t> time = {'T',
                                            0xFF,
                                            static_cast<std::uint8_t>(seconds >> 24),
                                            static_cast<std::uint8_t>(seconds >> 16),
                                            static_cast<std::uint8_t>(seconds >> 8),
                                            static_cast<std::uint8_t>(seconds)};
    Trace('S', "Time message");
    port_->SendData(time);
    refusedBlocks_ = 0;
    // A serial number that cannot be read is sent as 0; 258 gives the bytes 0, 0, 1, 2.
    const std::uint32_t serial = helper::TryStrToCardinal(dest_.SerialNumber).value_or(0);
    const std::vector<std::uint8_t> selection = {
        dest_.SubAddr, static_cast<std::uint8_t>(serial >> 24), static_cast<std::uint8_t>(serial >> 16),
        static_cast<std::uint8_t>(serial >> 8), static_cast<std::uint8_t>(serial)};
    Trace('S', "Selection message");
    port_->SendAddressed(selection);
}

void TConnectVyroMgr::SendFrame() {
    aliveTimer_.Restart();
    Trace('T');
    if (port_) port_->SendData(sendBuffer_);
}

void TConnectVyroMgr::WritePrefix(std::size_t) {
    sendBuffer_[0] = dest_.SubAddr;
    sendBuffer_[1] = 'C';
    sendBuffer_[2] = 0x03;
    sendBuffer_[3] = 0x00;
}

void TConnectVyroMgr::HandleLinkEvent(int eventType) {
    FireStatus(csDDCMPLog, eventType);
    if (eventType == ddcmpAck || eventType == ddcmpStarted) {
        if (state_ == kLinkRestart) {
            // The restarted link goes back to the interrupted state, and its frame is sent again,
            // which counts as one of the three attempts.
            state_ = savedState_;
            RetryOrFail();
        } else if (state_ == kLinkStart) {
            Advance();
        }
    } else if (eventType == ddcmpNack) {
        // Counted since the last selection, not in a row. The third refusal restarts the link;
        // three more during the restart end the transfer.
        if (++refusedBlocks_ >= 3) {
            if (state_ == kLinkRestart) {
                ResetState();
                Complete(csFailure, cfCommErrors);
            } else {
                savedState_ = state_;
                state_ = kLinkRestart;
                SendTimeAndSelection();
            }
        }
    }
}

void TConnectVyroMgr::ContinueAfterReply() {
    // Noted before the base call, which itself enters kTerminating when the last data frame is
    // answered; that reply must not complete the transfer.
    const bool terminating = state_ == kTerminating;  // the answer to the terminate frame
    TTransferMgr::ContinueAfterReply();
    if (terminating) {
        if (connect_.TerminationType == ttClose) Disconnect();
        state_ = kIdle;
        tickTimer_.Stop();
        Complete(keptType_, keptSubType_);
    }
}

// No cancelComplete follows on this link, so the completion status is the client's only sign that
// the cancel is done.
void TConnectVyroMgr::Cancel() {
    cancelResult_ = 0;
    // The card-reader server has no cancel of its own; the session ends here with its one status.
    if (busy_) {
        Disconnect();
        Complete(csFailure, cfCancelled);
    }
}

}  // namespace qor::dax

// The direct serial link: port, autobaud, frames out, the reply wait and the reply checks.
#include "comms/session/XcpLink.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "comms/TraceMask.h"
#include "comms/session/ModuleKinds.h"
#include "core/DamagedTableText.h"
#include "core/Preferences.h"
#include "platform/db/Errors.h"
#include "platform/db/Query.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/log/Log.h"
#include "platform/serial/SerialLine.h"
#include "platform/ui/Prompt.h"

namespace qor::comms {

namespace {

// Carries out one request and reply at a time over a serial port, driven by an event loop.
// OpenPort comes first; SendFrame or SendPrepared then writes a request, and the wait that follows
// arms the reader and a timer. OnReadable passes incoming bytes to the autobaud probe or to the
// wait. EndWait closes the wait on a full frame or a time-out and, unless an alive frame was sent,
// reports the outcome to the session sink. Trace lines gather in memory, with the connect code
// masked, until ClosePort writes them out.
constexpr std::size_t kTraceLines = 16384;
constexpr std::uint8_t kAck = 0x06;

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}

// Matches the AliveRequest that BuildConnectRequests makes. The size test comes first so that a
// one-byte payload is never read past its end.
bool IsAlive(std::span<const std::uint8_t> payload) {
    return payload.size() >= 2 && payload[0] == 'A' && payload[1] == '2';
}

}  // namespace

// Slower lines wait longer, in steps of 91 ticks: 38400 baud gives 182, 19200 gives 273. A rate
// not listed gets the longest wait, 637.
int ReplyTimeoutTicks(int baud) {
    switch (baud) {
        case 2400:
            return 546;
        case 4800:
            return 455;
        case 9600:
            return 364;
        case 19200:
            return 273;
        case 38400:
            return 182;
        default:
            return 637;
    }
}

// Only a four-character setting is taken. Another length falls back to the default silently, a
// read failure with a warning.
std::string ConnectCodeSetting() {
    try {
        std::string code = core::TPreference().GetPreference("XCPConnectCode");
        if (code.size() == 4) return code;
    } catch (const std::exception& e) {
        log::Warning(std::string("The connect code setting cannot be read: ") + e.what());
    }
    return std::string(kDefaultConnectCode);
}

TfmCFXCP::TfmCFXCP(rpc::EventLoop& loop, XcpSessionSink& sink, serial::PortMap ports)
    : loop_(loop), sink_(sink), ports_(std::move(ports)), connectCode_(ConnectCodeSetting()) {
    rawMask_.SetCode(connectCode_);
}

// Code and mask change together, or the trace would show the new code. Requests already built keep
// the old code until BuildConnectRequests runs again.
void TfmCFXCP::SetConnectCode(std::string code) {
    connectCode_ = std::move(code);
    rawMask_.SetCode(connectCode_);
}

TfmCFXCP::~TfmCFXCP() { ClosePort(); }

bool TfmCFXCP::OpenPort(const std::string& portText, int baud, bool secondTrace, bool tracing) {
    ReplySeen = false;
    // Must precede the resets below: closing writes the old port's trace and error counts.
    if (fd_.Valid()) ClosePort();
    DataErrors = 0;
    TimingErrors = 0;
    tracing_ = tracing;
    secondTrace_ = secondTrace;
    trace_.clear();
    parcelSent_ = false;
    parcelRxBytes_ = 0;
    ReplyTimeout = ReplyTimeoutTicks(baud);
    const auto device = serial::DeviceForName(ports_, portText);
    try {
        fd_ = serial::OpenChosenSerialPort(portText, device, baud);
        TraceLine("open " + portText + " (" + device->string() + ") at " + std::to_string(baud) + " baud");
    } catch (const serial::SerialError& e) {
        log::Warning(e.what());
        ui::Prompt().MessageDlg(e.what(), ui::MsgKind::Error, ui::MsgButton::OK);
        return false;
    }
    // Watching starts only once the port is open, so a failed open leaves nothing registered with
    // the loop.
    loop_.WatchFd(fd_.Get(), POLLIN, [this](short) { OnReadable(); });
    return true;
}

// Ends a running wait without telling the session. The timers go even when no port is open,
// because their callbacks use this object.
void TfmCFXCP::ClosePort() {
    if (waitTimer_) loop_.CancelTimer(std::exchange(waitTimer_, 0));
    if (autobaudTimer_) loop_.CancelTimer(std::exchange(autobaudTimer_, 0));
    WaitingForReply = false;
    if (!fd_.Valid()) return;
    // The loop has to let go of the descriptor while it is still open, hence before the reset
    // below.
    loop_.UnwatchFd(fd_.Get());
    TraceHeldBytes();
    TraceLine("close");
    if (tracing_) DumpTrace();
    fd_.Reset();
}

void TfmCFXCP::TraceLine(const std::string& line) {
    // A full trace loses its oldest quarter in one go, 4096 of 16384 lines, so the vector is not
    // shifted for every new line.
    if (trace_.size() >= kTraceLines) trace_.erase(trace_.begin(), trace_.begin() + kTraceLines / 4);
    trace_.push_back(std::to_string(loop_.Now().count()) + " " + line);
}

void TfmCFXCP::TraceFrame(std::string_view direction, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> shown(payload.begin(), payload.end());
    MaskConnectCode(shown);  // never in a trace, whichever way the frame went
    TraceLine(std::string(direction) + " " + Hex(shown));
}

void TfmCFXCP::TraceReceived(std::span<const std::uint8_t> bytes) {
    // After a parcel the raw bytes are only counted; TraceHeldBytes reports the total.
    if (parcelSent_) {
        parcelRxBytes_ += bytes.size();
        return;
    }
    // The mask may give back fewer bytes than it took, even none; TraceHeldBytes brings out the
    // rest.
    const std::vector<std::uint8_t> shown = rawMask_.Take(bytes);
    if (!shown.empty()) TraceLine("RX " + Hex(shown));
}

// Runs before a frame goes out, at the end of a wait and at close, so that held bytes appear ahead
// of the trace line that follows them.
void TfmCFXCP::TraceHeldBytes() {
    const std::vector<std::uint8_t> rest = rawMask_.Flush();
    if (!rest.empty()) TraceLine("RX " + Hex(rest));
    if (parcelRxBytes_ > 0)
        TraceLine("RX " + std::to_string(std::exchange(parcelRxBytes_, 0)) +
                  " bytes after a parcel (not shown)");
}

void TfmCFXCP::DumpTrace() {
    if (traceDir_.empty()) return;
    std::string text;
    for (const auto& line : trace_) text += line + "\n";
    const std::string stem = secondTrace_ ? "XCP1" : "XCP";
    try {
        // Mode 0600 keeps the trace readable by its owner only. A failed write is logged and
        // closing goes on.
        fs::WriteTextFileAtomic(traceDir_ / (stem + ".TRC"), text, 0600);
        std::string log = "XCP link: " + std::to_string(DataErrors) + " data errors, " +
                          std::to_string(TimingErrors) + " timing errors\n";
        fs::WriteTextFileAtomic(traceDir_ / (stem + ".LOG"), log, 0600);
    } catch (const std::exception& e) {
        log::Warning(std::string("The link's trace cannot be written: ") + e.what());
    }
}

void TfmCFXCP::WriteBytes(std::span<const std::uint8_t> bytes) {
    if (!fd_.Valid()) return;
    serial::WriteAll(fd_.Get(), bytes);
}

void TfmCFXCP::FlushInput() {
    if (!fd_.Valid()) return;
    ::tcflush(fd_.Get(), TCIFLUSH);
    serial::ReadAvailable(fd_.Get());  // a pseudo-terminal keeps what its far end already wrote
}

void TfmCFXCP::SendFrame(std::span<const std::uint8_t> payload, bool startWait) {
    if (IsAlive(payload)) {
        if (WaitingForReply) return;  // an alive frame never cuts into a running wait
        // Makes EndWait drop the answer, so the session never sees it.
        IgnoreNextReply = true;
    }
    TraceHeldBytes();
    parcelSent_ = false;
    const std::vector<std::uint8_t> frame = serial::EncodeLineFrame(payload);
    TraceFrame("TX", payload);
    // All but the last byte goes out first: a 12-byte frame is sent as 11 bytes, then the flush,
    // then 1.
    WriteBytes(std::span(frame).first(frame.size() - 1));
    // Input that came before the frame was complete can never be taken for its reply.
    FlushInput();
    WriteBytes(std::span(frame).last(1));
    if (startWait) StartWait();
}

void TfmCFXCP::SendText(std::string_view payload) {
    SendFrame(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()), true);
}

// Returns the position after the escaped byte even when it did not fit, so the caller can notice
// an overrun. With a 10-byte buffer and a two-byte escape at position 9, one byte is stored and 11
// is returned.
std::size_t TfmCFXCP::PutEscapedAt(std::size_t position, std::uint8_t b) {
    std::vector<std::uint8_t> bytes;
    serial::AppendEscaped(bytes, b);
    for (std::uint8_t v : bytes) {
        if (position < transmit_.size()) transmit_[position] = v;
        ++position;
    }
    return position;
}

// Sends the first `count` bytes of the transmit buffer as they stand, so they must already be
// framed and escaped. A count beyond the buffer is cut to its size.
void TfmCFXCP::SendPrepared(std::size_t count) {
    count = std::min(count, transmit_.size());
    FlushInput();
    TraceHeldBytes();
    parcelSent_ = true;
    TraceLine("TX prepared " + std::to_string(count) + " bytes");
    WriteBytes(std::span(transmit_).first(count));
    StartWait();
}

void TfmCFXCP::PutEscaped(std::uint8_t b) {
    std::vector<std::uint8_t> bytes;
    serial::AppendEscaped(bytes, b);
    WriteBytes(bytes);
}

void TfmCFXCP::StartWait() {
    reader_.Start();
    WaitingForReply = true;
    if (waitTimer_) loop_.CancelTimer(waitTimer_);
    waitTimer_ = loop_.AddTimer(Ticks(ReplyTimeout), [this] {
        // The timer has fired, so its id is cleared before EndWait could cancel it.
        waitTimer_ = 0;
        EndWait(false);
    });
}

// Drops the wait without a report. IgnoreNextReply is cleared too, or the next real reply would be
// swallowed.
void TfmCFXCP::StopWait() {
    if (waitTimer_) loop_.CancelTimer(std::exchange(waitTimer_, 0));
    WaitingForReply = false;
    IgnoreNextReply = false;
}

void TfmCFXCP::OnReadable() {
    bool hungUp = false;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = serial::ReadAvailable(fd_.Get(), &hungUp);
    } catch (const serial::SerialError& e) {
        log::Warning(std::string("XCP link: ") + e.what());
        // A running wait is left to its timer, which reports the time-out.
        return;
    }
    if (!bytes.empty()) TraceReceived(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The flags are read afresh for each byte, since one byte can end the probe or the wait in
        // the middle of a read.
        if (AutobaudRunning) {
            AutobaudAnswer(bytes[i]);
        } else if (WaitingForReply) {
            OnWaitByte(bytes[i]);
        }
        // Anything else is what the next request's flush would drop.
    }
}

void TfmCFXCP::OnWaitByte(std::uint8_t b) {
    if (reader_.Feed(b)) EndWait(true);
}

void TfmCFXCP::EndWait(bool gotCr) {
    if (!WaitingForReply) return;
    // Cleared before the session is called, because its handler may send the next request from
    // inside the call.
    WaitingForReply = false;
    TraceHeldBytes();
    if (waitTimer_) loop_.CancelTimer(std::exchange(waitTimer_, 0));
    // This covers the time-out as well: an unanswered alive frame counts no timing error, and a
    // pending cancel stays for the next wait.
    if (IgnoreNextReply) {
        IgnoreNextReply = false;  // the reply to an alive frame is never reported
        return;
    }
    // A cancel takes effect here, at the end of a wait, and the reply that ended it is not parsed.
    if (TakeCancelRequest()) {
        ToSession([this] { sink_.AbortCommunication(); });
        return;
    }
    if (gotCr) {
        ParseResponse();
        return;
    }
    // Output still queued is dropped so that it cannot run ahead of the next request.
    if (fd_.Valid()) ::tcflush(fd_.Get(), TCOFLUSH);
    ++TimingErrors;
    TraceLine("time-out");
    ToSession([this] { sink_.HandleNack(kNackTimeout, ""); });
}

void TfmCFXCP::ParseResponse() {
    ReplySeen = true;
    ReplyOutcome out = reader_.Judge(RequestIndex);
    reply_ = std::move(out.payload);
    // An empty payload leaves ReplyLength, ReplySum and LastReplyCode at their earlier values.
    if (!reply_.empty()) {
        ReplyLength = static_cast<std::uint16_t>(reply_.size());
        ReplySum = out.sum;
        if (!parcelSent_ || out.good || out.nackKind == kNackNegative || out.nackKind == kNackWait)
            TraceFrame("RX frame", reply_);
        else
            TraceLine("RX frame of " + std::to_string(reply_.size()) +
                      " bytes, no reply to the parcel (not shown)");
        if (reply_[0] != 0x60) LastReplyCode = reply_[0];
    }
    // A good reply, a negative one and a wait are all valid answers; only what is left after them
    // counts as a data error.
    if (out.good) return ToSession([this] { sink_.HandleReply(reply_); });
    if (out.nackKind == kNackNegative) {
        const std::string text = NackDescription(reply_[1]);
        return ToSession([this, &text] { sink_.HandleNack(kNackNegative, text); });
    }
    if (out.nackKind == kNackWait) return ToSession([this] { sink_.HandleNack(kNackWait, ""); });
    ++DataErrors;
    ToSession([this, &out] { sink_.HandleNack(kNackData, out.text); });
}

// Runs the call before returning, which is why callers may capture locals by reference. Exceptions
// stop here instead of reaching the event loop; those that are not engine or file errors are also
// logged as errors.
void TfmCFXCP::ToSession(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        if (!core::IsEngineOrFileError(e))
            log::Error(std::string("The communications session failed on what the module sent: ") + e.what());
        TraceLine(std::string("-- failed: ") + e.what());
        sink_.HandlerFailed(core::ErrorText(e, "Tools > Communications: the download or upload"));
    }
}

void TfmCFXCP::Autobaud(std::function<void(bool)> done) {
    autobaudDone_ = std::move(done);
    AutobaudRunning = true;
    AutobaudCancel = false;
    tries_ = 0;
    echoes_ = 0;
    AutobaudTry();
}

void TfmCFXCP::AutobaudTry() {
    if (fd_.Valid()) ::tcflush(fd_.Get(), TCOFLUSH);
    const std::uint8_t cr = serial::kFrameEnd;
    WriteBytes(std::span(&cr, 1));
    // Marks the try as undecided. Either an answer or the timer settles it, and whichever comes
    // first clears the flag.
    tryOpen_ = true;
    autobaudTimer_ = loop_.AddTimer(Ticks(kAutobaudWaitTicks), [this] {
        autobaudTimer_ = 0;
        if (!tryOpen_) return;
        tryOpen_ = false;
        // Runs before the failure is handled, so a cancel set in it ends the probe at once.
        if (AutobaudIdle) AutobaudIdle();
        AutobaudTryFailed();
    });
}

// Bytes other than these three are ignored and leave the try open. A frame end is the line's echo
// and fails the try; an acknowledge or a frame start is the module's answer.
void TfmCFXCP::AutobaudAnswer(std::uint8_t b) {
    if (!tryOpen_ || (b != kAck && b != serial::kFrameEnd && b != serial::kFrameStart)) return;
    tryOpen_ = false;
    if (autobaudTimer_) loop_.CancelTimer(std::exchange(autobaudTimer_, 0));
    if (b == serial::kFrameEnd) {
        ++echoes_;  // the line returned the PC's own CR
        // Posted, not called, so that the next try does not open while OnReadable is still going
        // through this read; a leftover byte could otherwise settle it.
        loop_.Post([this] { AutobaudTryFailed(); });
        return;
    }
    if (AutobaudCancel) {
        loop_.Post([this] { AutobaudTryFailed(); });
        return;
    }
    AutobaudRunning = false;
    TraceLine("autobaud answered");
    // Moved out first, so that the callback may start another Autobaud.
    auto done = std::move(autobaudDone_);
    loop_.Post([done] {
        if (done) done(true);
    });
}

void TfmCFXCP::AutobaudTryFailed() {
    auto finish = [this](bool ok) {
        auto done = std::move(autobaudDone_);
        if (done) done(ok);
    };
    if (AutobaudCancel) return finish(false);
    // The count rises before the test, so a round makes exactly kAutobaudTries tries.
    if (++tries_ < kAutobaudTries) return AutobaudTry();
    // Loopback is reported only if every try of the round was echoed; one silent try leads to the
    // question below.
    if (echoes_ == kAutobaudTries) {
        ui::Prompt().MessageDlg("Serial Line Communications Loopback.", ui::MsgKind::Information,
                                ui::MsgButton::OK);
        return finish(false);
    }
    if (ui::Prompt().MessageDlg("No response from module.", ui::MsgKind::Confirmation,
                                ui::MsgButton::Abort | ui::MsgButton::Retry) != ui::ModalResult::Retry)
        return finish(false);
    // Both counts restart, since the loopback test compares the echoes of a single round.
    tries_ = 0;
    echoes_ = 0;
    AutobaudTry();
}

// The request is 'A', the flag, the connect code, then cabinet and address as one raw byte each.
// With a four-character code that makes 8 bytes, the cabinet at index 6 and the address at index
// 7.
void TfmCFXCP::BuildConnectRequests(char flag, int address, int cabinet) {
    ConnectRequest = {'A', static_cast<std::uint8_t>(flag)};
    for (char c : connectCode_) ConnectRequest.push_back(static_cast<std::uint8_t>(c));
    ConnectRequest.push_back(static_cast<std::uint8_t>(cabinet));
    ConnectRequest.push_back(static_cast<std::uint8_t>(address));
    AliveRequest = ConnectRequest;
    AliveRequest[1] = '2';
}

// Only the last decimal digit is sent: 3 and 13 both give "C3".
void TfmCFXCP::BuildVersionRequest(int dataType) {
    VersionRequest = {'C', static_cast<std::uint8_t>('0' + dataType % 10)};
}

// Returns 0 when the module that answered is the expected one, otherwise 1. It reads the reply
// ParseResponse stored; one under four bytes is refused before any field changes.
int TfmCFXCP::CheckWhoRUReply(bool network, int kind, int address, int cabinet) {
    if (reply_.size() < 4) return 1;
    ActualTypeCode = reply_[1];
    ReplyCabinet = reply_[2];
    ReplyAddress = reply_[3];
    const int actual = KindOfWhoRUType(reply_[1]);
    IsCpu = actual == 0;
    if (IsCpu) CpuCabinet = static_cast<std::uint32_t>(cabinet);
    // On a network any CPU will do, whatever cabinet and address it reports.
    if (network) return actual == 0 ? 0 : 1;
    // Kind 7 is compared as kind 1: a selected 7 matches a reply of kind 1 if cabinet and address
    // agree too.
    const int selected = kind == 7 ? 1 : kind;
    return selected == actual && cabinet == reply_[2] && address == reply_[3] ? 0 : 1;
}

// Gives a text in every case, so a negative reply still reaches the session when the table or the
// code's row is absent.
std::string TfmCFXCP::NackDescription(int code) const {
    try {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"XCP NACK Description\" FROM \"XCPNACK.DB\" WHERE \"XCP NACK Code\" = ?");
        q.SetParam(1, static_cast<std::int64_t>(code));
        q.Open();
        if (!q.IsEmpty()) return q.Fields(0).AsString();
    } catch (const std::exception& e) {  // no table, or no alias: the code stays unexplained
        log::Warning(std::string("XCPNACK.DB: ") + e.what());
    }
    return "Not Defined.";
}

// Reading the request also clears it, so one cancel aborts only once.
bool TfmCFXCP::TakeCancelRequest() { return std::exchange(CancelRequested, false); }

}  // namespace qor::comms

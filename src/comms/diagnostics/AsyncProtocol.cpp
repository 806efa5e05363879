// The diagnostics link: autobaud, frames out, frames in, the response timer and the trace.
#include "comms/diagnostics/AsyncProtocol.h"

#include <poll.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "comms/TraceMask.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/log/Log.h"
#include "platform/serial/SerialLine.h"

namespace qor::comms::diag {

namespace {

constexpr std::uint8_t kAck = 0x06;
constexpr std::size_t kTraceLines = 16384;
constexpr int kTickMs = 55;

// Timeouts are counted in ticks of 55 ms, so 18 ticks come to 990 ms, just under a second.
rpc::Millis TicksToMillis(std::int64_t ticks) { return rpc::Millis(ticks * kTickMs); }

}  // namespace

TAsyncProtocol::TAsyncProtocol(rpc::EventLoop& loop, serial::PortMap ports)
    : loop_(loop), ports_(std::move(ports)) {
    // A module may send bytes after a reply's sum; they are no part of it.
    deframer_.SetTrailingBytesIgnored(true);
    deframer_.SetFrameHandler([this](std::vector<std::uint8_t> frame) {
        // The frame holds the data and its two sum bytes; the deframer has checked length and sum.
        frame.resize(frame.size() - 2);
        TraceFrame("in ", frame);
        if (!OnData) return;
        // The handler may send the next request, which arms a new timer. Comparing with the number
        // saved here makes sure that just the timer of the answered request is cancelled. A
        // handler that returns false leaves it running.
        const auto timer = responseTimer_;
        if (OnData(frame) && responseTimer_ == timer && timer != 0) {
            loop_.CancelTimer(timer);
            responseTimer_ = 0;
        }
    });
}

TAsyncProtocol::~TAsyncProtocol() { ClosePort(); }

// Starts the autobaud, opening the port first if needed. On a port that is already open, the
// descriptor and the trace are kept and just the waking of the module begins again.
void TAsyncProtocol::OpenPort() {
    autobaudCount_ = 0;
    linkUp_ = false;
    deframer_.Reset();
    if (!fd_.Valid()) {
        const std::string name = PortName.empty() ? "Com" + std::to_string(ComNumber) : PortName;
        const std::optional<std::filesystem::path> device =
            PortName.empty() ? serial::DeviceForPort(ports_, ComNumber) : serial::DeviceForName(ports_, name);
        fd_ = serial::OpenChosenSerialPort(name, device, Baud);
        loop_.WatchFd(fd_.Get(), POLLIN, [this](short) { OnReadable(); });
        trace_.clear();
        trace_.push_back("open " + name + " (" + device->string() + ") at " + std::to_string(Baud) + " baud");
    }
    if (responseTimer_) loop_.CancelTimer(std::exchange(responseTimer_, 0));
    // The first carriage return goes out here and AutobaudExpired sends the repeats. Receive
    // ignores what comes in until the module answers one of them.
    ArmAutobaud();
    const std::uint8_t cr = serial::kFrameEnd;
    Write({&cr, 1});
}

// May be called repeatedly: the timers and the link state are cleared each time, but the closing
// line and the trace file are written just when a port was open.
void TAsyncProtocol::ClosePort() {
    if (autobaudTimer_) loop_.CancelTimer(std::exchange(autobaudTimer_, 0));
    if (responseTimer_) loop_.CancelTimer(std::exchange(responseTimer_, 0));
    linkUp_ = false;
    deframer_.Reset();
    if (!fd_.Valid()) return;
    // The loop has to let go of the descriptor before it is closed, since the system may give the
    // same number to the next file opened.
    loop_.UnwatchFd(fd_.Get());
    fd_.Reset();
    trace_.push_back("close");
    if (tracing_) DumpTrace();
}

void TAsyncProtocol::SendFrame(std::span<const std::uint8_t> payload) {
    // Checked before anything is traced, written or armed, so a refused request leaves the link as
    // it was.
    if (payload.empty() || payload.size() > kMaxDiagPayload)
        throw std::length_error("A request of " + std::to_string(payload.size()) +
                                " bytes does not fit the link's frame.");
    TraceFrame("out", payload);
    Write(serial::EncodeLineFrame(payload));
    ArmResponse();
}

void TAsyncProtocol::ArmAutobaud() {
    if (autobaudTimer_) loop_.CancelTimer(autobaudTimer_);
    // Whole ticks, rounded down: an interval of 500 gives 9 ticks, which is 495 ms. Below 56 the
    // result is 0 ticks and the timer is due at once.
    const std::int64_t ticks = static_cast<std::int64_t>(AutobaudInterval) * 18 / 1000;
    autobaudTimer_ = loop_.AddTimer(TicksToMillis(ticks), [this] { AutobaudExpired(); });
}

void TAsyncProtocol::AutobaudExpired() {
    autobaudTimer_ = 0;
    // The tries count the repeats after the first carriage return. With 3, four are sent in all
    // and OnTimeout follows the fourth unanswered interval. No timer runs after that until
    // OpenPort is called again.
    if (autobaudCount_ < AutobaudTries) {
        ++autobaudCount_;
        ArmAutobaud();
        const std::uint8_t cr = serial::kFrameEnd;
        Write({&cr, 1});
        return;
    }
    autobaudCount_ = 0;
    if (OnTimeout) OnTimeout();
}

// One response timer serves the link, so a new request restarts the wait. A ResponseTimeout of 2
// is 36 ticks, or 1980 ms.
void TAsyncProtocol::ArmResponse() {
    if (responseTimer_) loop_.CancelTimer(responseTimer_);
    responseTimer_ = loop_.AddTimer(TicksToMillis(static_cast<std::int64_t>(ResponseTimeout) * 18),
                                    [this] { ResponseExpired(); });
}

void TAsyncProtocol::ResponseExpired() {
    // Cleared before the handler runs, so that a value other than zero afterwards shows that the
    // handler armed a new timer.
    responseTimer_ = 0;
    if (OnTimeout) OnTimeout();
    // The owner may have resent (which armed the timer again) or closed the port in its handler.
    if (linkUp_ && fd_.Valid() && responseTimer_ == 0) ArmResponse();
}

void TAsyncProtocol::OnReadable() {
    bool hungUp = false;
    const auto bytes = serial::ReadAvailable(fd_.Get(), &hungUp);
    // Bytes that arrive together with the hang-up are still delivered. Once none are left the
    // watch ends, because poll would go on reporting the hang-up without pause.
    if (hungUp && bytes.empty()) {
        loop_.UnwatchFd(fd_.Get());
        return;
    }
    Receive(bytes);
}

void TAsyncProtocol::Receive(std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (!linkUp_) {
            // Only the answer to the autobaud counts until the module is awake; it starts no frame.
            if (b != kAck && b != serial::kFrameStart) continue;
            // The state is complete before OnPortReady runs, so the handler can send its first
            // request from there. Later bytes of the same read already go to the deframer.
            linkUp_ = true;
            if (autobaudTimer_) loop_.CancelTimer(std::exchange(autobaudTimer_, 0));
            trace_.push_back("autobaud answered");
            if (OnPortReady) OnPortReady();
            continue;
        }
        deframer_.Feed(b);
    }
}

void TAsyncProtocol::Write(std::span<const std::uint8_t> bytes) {
    // With no port open the bytes are dropped silently. SendFrame still arms its timer, so the
    // owner learns of it through OnTimeout.
    if (fd_.Valid()) serial::WriteAll(fd_.Get(), bytes);
}

void TAsyncProtocol::TraceFrame(const char* direction, std::span<const std::uint8_t> payload) {
    // A full trace loses its oldest quarter, 4096 lines, in one go, so the costly shift of the
    // remaining lines happens rarely.
    if (trace_.size() >= kTraceLines) trace_.erase(trace_.begin(), trace_.begin() + kTraceLines / 4);
    std::vector<std::uint8_t> shown(payload.begin(), payload.end());
    // Never in a trace, also when a line that echoes brings a request back as a reply.
    MaskConnectCode(shown);
    std::string line = std::to_string(loop_.Now().count()) + " " + direction;
    char hex[4];
    for (std::uint8_t v : shown) {
        std::snprintf(hex, sizeof hex, " %02X", v);
        line += hex;
    }
    trace_.push_back(std::move(line));
}

void TAsyncProtocol::DumpTrace() {
    if (traceDir_.empty()) return;
    std::string text;
    for (const auto& line : trace_) text += line + "\n";
    // ClosePort calls this from the destructor too, where an escaping exception would end the
    // program, so a failed write becomes a warning.
    try {
        fs::WriteTextFileAtomic(traceDir_ / "XCP.TRC", text, 0600);
        const auto& s = deframer_.Stats();
        const std::string log = "diagnostics link: " + std::to_string(s.goodFrames) + " frames, " +
                                std::to_string(s.badLength + s.badChecksum + s.badEscape + s.overflow) +
                                " dropped, " + std::to_string(s.restarted) + " restarted\n";
        fs::WriteTextFileAtomic(traceDir_ / "XCP.LOG", log, 0600);
    } catch (const std::exception& e) {
        log::Warning(std::string("The diagnostics link's trace cannot be written: ") + e.what());
    }
}

}  // namespace qor::comms::diag

// The byte level of the direct serial link to one panel module (XCP): it opens the port, wakes the
// module with the autobaud sequence, writes request frames (the serial line frame), waits for one reply
// after each request, checks it and hands the outcome to the session. It also keeps the protocol state
// the session and the message dialogs share: the request number, the prepared connect, alive and
// version requests, and the buffer of a prepared parcel frame.
//
// Everything runs on one event loop, whose clock times the waits (55 ms ticks, as the module's timings
// are given): a test drives it with a manual clock. Received bytes are taken only during a wait; the
// wait ends at the first CR or at the time-out. A frame is never resynchronised: noise before the frame
// makes the reply a data error, and a start byte inside it is data like any other byte.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "comms/TraceMask.h"
#include "comms/session/XcpReplyReader.h"
#include "platform/fs/UniqueFd.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/PortNames.h"

namespace qor::comms {

inline constexpr int kTickMs = 55;
inline constexpr rpc::Millis Ticks(int ticks) { return rpc::Millis(ticks * kTickMs); }
// Seconds as ticks: seconds * 1675 / 92 (one second is 18 ticks).
inline constexpr int SecondsToTicks(int seconds) { return seconds * 1675 / 92; }
// The reply time-out of a baud rate, in ticks (637 for 1200 and any rate not listed).
int ReplyTimeoutTicks(int baud);

inline constexpr std::size_t kTransmitBufferSize = 4096;
inline constexpr int kAutobaudTries = 130;
inline constexpr int kAutobaudWaitTicks = 9;

// What the session answers to the link.
class XcpSessionSink {
  public:
    virtual ~XcpSessionSink() = default;
    // A good reply; `payload` starts with the reply code.
    virtual void HandleReply(std::span<const std::uint8_t> payload) = 0;
    virtual void HandleNack(int kind, const std::string& text) = 0;
    // Cancel was pressed while a reply was awaited.
    virtual void AbortCommunication() = 0;
    // One of the calls above failed with `what`: the work it was doing cannot go on. The link has logged
    // it; the session gives that work up.
    virtual void HandlerFailed(const std::string& what) { (void)what; }
};

// The four digits a module expects in a connect and a download request: a setting ("XCPConnectCode" of
// the preferences) whose default is the modules' own code. Never written to a trace in the clear.
inline constexpr std::string_view kDefaultConnectCode = "7364";
std::string ConnectCodeSetting();

class TfmCFXCP {
  public:
    TfmCFXCP(rpc::EventLoop& loop, XcpSessionSink& sink, serial::PortMap ports = serial::LoadPortMap());
    ~TfmCFXCP();
    TfmCFXCP(const TfmCFXCP&) = delete;
    TfmCFXCP& operator=(const TfmCFXCP&) = delete;

    // Where the trace files go ("XCP.TRC", "XCP.LOG", or "XCP1.*" for the second opening).
    void SetTraceDirectory(std::filesystem::path dir) { traceDir_ = std::move(dir); }
    // The connect code the requests carry (masked in the trace).
    void SetConnectCode(std::string code);
    const std::string& ConnectCode() const { return connectCode_; }

    // Opens "Com<n>" (through the port map) at `baud`; a port that cannot be opened shows the reason
    // (confirmation box, OK) and gives false.
    bool OpenPort(const std::string& portText, int baud, bool secondTrace, bool tracing);
    void ClosePort();
    bool IsOpen() const { return fd_.Valid(); }

    // Writes one frame of `payload`; with `startWait` the reply wait starts. An alive frame ("A2...") is
    // not sent while a wait runs, and its reply is discarded.
    void SendFrame(std::span<const std::uint8_t> payload, bool startWait);
    void SendText(std::span<const std::uint8_t> payload) { SendFrame(payload, true); }
    void SendText(std::string_view payload);
    // Stores `b`, escaped, at `position` of the transmit buffer; the next free position. Positions past
    // the buffer are not stored.
    std::size_t PutEscapedAt(std::size_t position, std::uint8_t b);
    // Discards pending input, writes the first `count` bytes of the transmit buffer, starts the wait. A
    // parcel carries a file's data, which may hold passwords (a dialer's): until the next request the
    // trace counts the bytes received rather than showing them, since a line that echoes brings the parcel
    // back; only a proper reply to it is shown.
    void SendPrepared(std::size_t count);
    // Waits for another reply frame without sending anything (the reply just read was not the awaited
    // one), with a full time-out.
    void WaitAgain() { StartWait(); }
    // Ends a running reply wait without an outcome.
    void StopWait();
    // A line of the session's own in the trace (state changes and error kinds).
    void TraceNote(const std::string& text) { TraceLine("-- " + text); }
    void PutEscaped(std::uint8_t b);
    std::array<std::uint8_t, kTransmitBufferSize>& TransmitBuffer() { return transmit_; }

    // Wakes the module: up to 130 tries a series, each a CR and a wait of 9 ticks for ACK, STX or CR.
    // `done` gets true when the module answered. Runs on the event loop; returns at once.
    void Autobaud(std::function<void(bool)> done);
    void CancelAutobaud() { AutobaudCancel = true; }

    void BuildConnectRequests(char flag, int address, int cabinet);
    void BuildVersionRequest(int dataType);
    // 0 when the module that answered the who-are-you request is the selected one, else 1.
    int CheckWhoRUReply(bool network, int kind, int address, int cabinet);
    // The description of a negative reply code (XCPNACK.DB of TAV_GLOBAL); "Not Defined." without a row.
    std::string NackDescription(int code) const;
    // Returns CancelRequested and clears it.
    bool TakeCancelRequest();
    void RequestCancel() { CancelRequested = true; }

    // The last reply's payload (code first), without its checksum.
    const std::vector<std::uint8_t>& ReplyPayload() const { return reply_; }

    // The trace of the link since the port opened (bounded), and writing it to the trace files (0600).
    const std::vector<std::string>& Trace() const { return trace_; }
    void DumpTrace();

    // Protocol state the session and the dialogs share.
    std::uint16_t ReplySum = 0;
    std::uint16_t ReplyLength = 0;
    bool AutobaudCancel = false;
    bool CancelInProgress = false;
    bool IgnoreNextReply = false;
    std::int32_t ActualTypeCode = 0;
    bool WaitingForReply = false;
    bool IsCpu = false;
    std::uint32_t CpuCabinet = 0;
    std::uint16_t DataErrors = 0;
    std::uint16_t TimingErrors = 0;
    bool CancelRequested = false;
    std::int16_t RequestIndex = 0;
    std::int16_t RetryCount = 0;
    bool AutobaudRunning = false;
    std::vector<std::uint8_t> ConnectRequest;
    std::vector<std::uint8_t> AliveRequest;
    std::vector<std::uint8_t> VersionRequest;
    int ReplyTimeout = 637;  // ticks
    std::uint8_t LastReplyCode = 0;
    bool Connected = false;
    bool ReplySeen = false;
    std::uint8_t ReplyCabinet = 0;  // of the last who-are-you reply
    std::uint8_t ReplyAddress = 0;
    std::function<void()> AutobaudIdle;

  private:
    void WriteBytes(std::span<const std::uint8_t> bytes);
    void FlushInput();
    void StartWait();
    void OnReadable();
    void OnWaitByte(std::uint8_t b);
    void EndWait(bool gotCr);
    void ParseResponse();
    // Runs a call into the session; an exception it raises is logged and handed back as a failure, never
    // left to the event loop.
    void ToSession(const std::function<void()>& call);
    void AutobaudTry();
    void AutobaudAnswer(std::uint8_t b);
    void AutobaudTryFailed();
    void TraceLine(const std::string& line);
    void TraceFrame(std::string_view direction, std::span<const std::uint8_t> payload);
    void TraceReceived(std::span<const std::uint8_t> bytes);
    void TraceHeldBytes();

    rpc::EventLoop& loop_;
    XcpSessionSink& sink_;
    serial::PortMap ports_;
    fs::UniqueFd fd_;
    std::string connectCode_;
    std::filesystem::path traceDir_;
    bool tracing_ = false;
    bool secondTrace_ = false;
    std::vector<std::string> trace_;
    RawCodeMask rawMask_;
    bool parcelSent_ = false;        // the last request was a prepared parcel
    std::size_t parcelRxBytes_ = 0;  // received since, not yet counted in the trace
    std::array<std::uint8_t, kTransmitBufferSize> transmit_{};
    XcpReplyReader reader_;
    std::vector<std::uint8_t> reply_;
    rpc::EventLoop::TimerId waitTimer_ = 0;
    // Autobaud
    rpc::EventLoop::TimerId autobaudTimer_ = 0;
    std::function<void(bool)> autobaudDone_;
    int tries_ = 0;
    int echoes_ = 0;
    bool tryOpen_ = false;
};

}  // namespace qor::comms

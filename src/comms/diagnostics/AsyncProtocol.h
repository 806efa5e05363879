// The byte level of the loop-controller diagnostics link: one serial port to one module. It wakes the
// module with carriage returns until it answers, writes one request frame at a time, collects reply
// frames and hands the valid ones to its owner, and reports a missing reply every response time-out.
// Bad frames are dropped silently: the owner's repeat after the time-out is the recovery.
//
// Everything runs on one event loop whose clock times the waits (a test drives it with a manual clock).
// Timings are counted in the module's 55 ms ticks, 18 to the second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/LineFrame.h"
#include "platform/serial/PortNames.h"

namespace qor::comms::diag {

// The largest request payload: with every byte escaped its frame still fits the send buffer.
inline constexpr std::size_t kMaxDiagPayload = 4091;

class TAsyncProtocol {
  public:
    // The payload of a valid reply, code first, without its sum. The owner answers whether it took the
    // reply: a reply it cannot use leaves the response timer running, as a bad frame does.
    using DataHandler = std::function<bool(std::span<const std::uint8_t> payload)>;

    explicit TAsyncProtocol(rpc::EventLoop& loop, serial::PortMap ports = serial::LoadPortMap());
    ~TAsyncProtocol();
    TAsyncProtocol(const TAsyncProtocol&) = delete;
    TAsyncProtocol& operator=(const TAsyncProtocol&) = delete;

    std::function<void()> OnPortReady;
    std::function<void()> OnTimeout;
    DataHandler OnData;

    std::uint16_t ComNumber = 0;
    // The port as the user chose it ("Com3" or a device path); when empty, port ComNumber.
    std::string PortName;
    std::int32_t Baud = 38400;
    std::uint32_t AutobaudInterval = 400;  // ms
    std::uint32_t AutobaudTries = 0;
    std::int32_t ResponseTimeout = 5;  // s

    // Where the trace files go when tracing is on ("XCP.TRC" and "XCP.LOG", owner-only).
    void SetTrace(std::filesystem::path dir, bool on) {
        traceDir_ = std::move(dir);
        tracing_ = on;
    }

    // Opens the port and starts the autobaud; a port that cannot be opened throws serial::SerialError
    // with the words for the user (serial::PortOpenFailureText).
    // Opening again while open restarts the autobaud on the same port.
    void OpenPort();
    void ClosePort();
    // Writes one frame and arms the response timer. An empty payload or one over kMaxDiagPayload bytes
    // throws std::length_error and nothing is written.
    void SendFrame(std::span<const std::uint8_t> payload);

    bool IsOpen() const { return fd_.Valid(); }
    bool LinkUp() const { return linkUp_; }
    std::uint16_t AutobaudCount() const { return autobaudCount_; }
    const std::vector<std::string>& Trace() const { return trace_; }

    // Received bytes, as the port delivers them (public for the frame-reader fuzz target).
    void Receive(std::span<const std::uint8_t> bytes);

  private:
    void OnReadable();
    void ArmAutobaud();
    void AutobaudExpired();
    void ArmResponse();
    void ResponseExpired();
    void Write(std::span<const std::uint8_t> bytes);
    void TraceFrame(const char* direction, std::span<const std::uint8_t> payload);
    void DumpTrace();

    rpc::EventLoop& loop_;
    serial::PortMap ports_;
    fs::UniqueFd fd_;
    serial::LineDeframer deframer_;
    bool linkUp_ = false;
    std::uint16_t autobaudCount_ = 0;
    rpc::EventLoop::TimerId autobaudTimer_ = 0;
    rpc::EventLoop::TimerId responseTimer_ = 0;
    std::filesystem::path traceDir_;
    bool tracing_ = false;
    std::vector<std::string> trace_;
};

}  // namespace qor::comms::diag

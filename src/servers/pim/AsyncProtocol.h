// The line driver of one serial-port object: opens a serial port (autobaud handshake) or dials a modem
// with AT commands, frames every outgoing message, finds the incoming frames, times each reply, and hands
// data, time-outs and line events to its owner. Every call to the owner is posted to the event loop, so
// the owner never hears of the line from inside one of its own calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/fs/UniqueFd.h"
#include "platform/rpc/EventLoop.h"
#include "platform/serial/LineFrame.h"
#include "servers/pim/AsyncSerialPortApi.h"

namespace qor::pim {

// The line frame is the serial layer's, shared with the direct module link.
using serial::EncodeLineFrame;
using serial::kMaxLineData;
using serial::LineDeframer;

inline constexpr std::uint8_t kAutobaudCharacter = 0x0D;
inline constexpr std::uint8_t kAutobaudAnswer = 0x06;
inline constexpr rpc::Millis kAutobaudInterval{200};
inline constexpr rpc::Millis kDialTimeout{50000};  // within the session's 60-second watch

struct LineSettings {
    std::filesystem::path device;  // the serial port, or the modem's line
    int baudRate = 9600;
    bool direct = true;  // false: dial `phoneNumber` on the modem first
    std::string phoneNumber;
    int replyTimeSeconds = 10;
    int autobaudTries = 0;
};

class TAsyncProtocol {
  public:
    explicit TAsyncProtocol(rpc::EventLoop& loop);
    ~TAsyncProtocol();
    TAsyncProtocol(const TAsyncProtocol&) = delete;
    TAsyncProtocol& operator=(const TAsyncProtocol&) = delete;

    LineSettings settings;

    std::function<void(std::vector<std::uint8_t>)> onData;
    std::function<void()> onTimeout;
    std::function<void(int eventClass, int eventType)> onEvent;
    std::function<void(const std::string&)> onErrorText;  // texts for the status window

    // Throws serial::SerialError when the device cannot be opened.
    void OpenLine();
    void CloseLine();
    // Throws std::length_error for data a receiver would not accept.
    void SendFrame(std::span<const std::uint8_t> data, int bConnect);
    // Stores the number; blanks in front are dropped and only dialling characters are kept.
    void SetPhoneNumber(const std::string& number);

    bool Opened() const { return opened_; }
    bool LineOpen() const { return fd_.Valid(); }
    const LineDeframer::Counters& Counters() const { return deframer_.Stats(); }

    // Tracing: line bytes with direction, saved as `traceName` every 25 good frames and at close.
    void SetTrace(bool on, std::string traceName);

  private:
    void Post(std::function<void()> call);
    void OnReadable(short revents);
    void OnByte(std::uint8_t b);
    void OnModemLine(const std::string& line);
    void PostTapi(int type);
    void EndCall(std::optional<int> how);
    void CallDropped();
    void StartAutobaud();
    void AutobaudTimer();
    void AnswerReceived();
    void WriteLine(std::span<const std::uint8_t> bytes, char direction);
    void SaveTrace();

    rpc::EventLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    fs::UniqueFd fd_;
    LineDeframer deframer_;
    bool opened_ = false;
    bool autobaudRunning_ = false;
    bool firstSendAfterOpen_ = false;
    int tryCounter_ = 0;
    rpc::Timer autobaudTimer_;
    rpc::Timer replyTimer_;
    rpc::Timer dialTimer_;
    std::optional<std::vector<std::uint8_t>> pendingFrame_;  // waits for a redone handshake
    std::string modemText_;
    bool dialling_ = false;
    bool callUp_ = false;  // a dial-up call started and not yet finished
    int frameCounter_ = 0;
    bool tracing_ = false;
    std::string traceName_;
    std::vector<std::string> trace_;
};

}  // namespace qor::pim

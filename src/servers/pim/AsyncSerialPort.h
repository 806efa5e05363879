// The serial-port server's object: one per client, owning one line driver. Failures are reported as
// events and status texts, as the clients expect; the status window is a text model the program shows
// in its log.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/rpc/EventLoop.h"
#include "platform/serial/PortNames.h"
#include "servers/pim/AsyncProtocol.h"
#include "servers/pim/AsyncSerialPortApi.h"

namespace qor::pim {

// Which device a port number or a modem name means: "PIMSERVER.INI", sections [Ports] (1=/dev/ttyS0)
// and [Modems] (name=/dev/ttyACM0). Port n defaults to /dev/ttyS<n-1>; a modem must be listed.
struct PimSettings {
    serial::PortMap ports;
    std::map<std::string, std::filesystem::path> modems;

    std::filesystem::path DeviceForPort(int comNumber) const;
    // A device a client names by its path: only a device file of this computer's /dev, and never a path
    // that climbs out of it. Throws std::invalid_argument for any other.
    static std::filesystem::path CheckedDevice(const std::string& device);
    static PimSettings Load();
};

// What the status window shows.
class TfmPimmain {
  public:
    void ShowStatus(const std::string& text);
    void ShowError(const std::string& text);
    void ShowFeedback(const std::string& text);
    void ClearError() { errorShowing_ = false; }

    const std::string& Status() const { return status_; }
    const std::string& SubTitle() const { return subTitle_; }
    bool ErrorShowing() const { return errorShowing_; }

  private:
    std::string status_;
    std::string subTitle_ = "Async Serial Port Server is Active";
    bool errorShowing_ = false;
};

class TAsyncSerialPort final : public IAsyncSerialPort {
  public:
    TAsyncSerialPort(rpc::EventLoop& loop, PimSettings settings, TfmPimmain& window);
    ~TAsyncSerialPort() override;

    void Advise(IAsyncSerialPortEvents* sink) override { sink_ = sink; }
    using IAsyncSerialPort::Open;
    std::uint8_t Open(int comNumber, int baudRate, const std::string& phoneNumber, int timeoutPeriod,
                      const std::string& tapiDevice, int trace, const std::string& device) override;
    std::uint8_t Close() override;
    void SendCommand(std::span<const std::uint8_t> data, int bConnect) override;
    void SetFeedbackLabel(const std::string& label) override { window_.ShowFeedback(label); }

    const TAsyncProtocol& Protocol() const { return protocol_; }

  private:
    void FireEvent(int eventClass, int eventType);
    // An event found inside a call goes out after the call has returned, as the line's own events do.
    void PostEvent(int eventClass, int eventType);

    rpc::EventLoop& loop_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    PimSettings settings_;
    TfmPimmain& window_;
    TAsyncProtocol protocol_;
    IAsyncSerialPortEvents* sink_ = nullptr;
    bool initialized_ = false;
    bool portOpen_ = false;
    bool destroying_ = false;
};

}  // namespace qor::pim

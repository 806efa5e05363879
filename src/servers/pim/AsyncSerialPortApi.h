// The serial-port server's object as its clients see it, in process or across the RPC: four calls and
// three events. Records and byte arrays cross as plain values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qor::pim {

// Event classes and the types of class spComPort and spTapi.
enum SerialPortEvents : int {
    spComPort = 0,
    spTapi = 1,
    spNLP = 2,
    spApp = 3,
    spTimeOut = 256,
    spData = 257,
    spAutobaud = 258
};
enum ComPortEvents : int {
    cpOpenSuccess = 0,
    cpOpenFail = 1,
    cpCloseSuccess = 2,
    cpCloseFail = 3,
    cpComIsClosed = 4,
    cpAutoBaudFailure = 5
};
enum TapiLog : int {
    tapiNone = 0,
    tapiCallStart = 1,
    tapiCallFinish = 2,
    tapiDial = 3,
    tapiAnswer = 4,
    tapiConnect = 5,
    tapiCancel = 6,
    tapiDrop = 7,
    tapiBusy = 8,
    tapiDialFail = 9
};

class IAsyncSerialPortEvents {
  public:
    virtual ~IAsyncSerialPortEvents() = default;
    // The received frame's data bytes followed by its two checksum bytes.
    virtual void PimOnData(const std::vector<std::uint8_t>& data) = 0;
    virtual void PimOnTimeout() = 0;
    virtual void PimOnEvent(int eventClass, int eventType) = 0;
};

class IAsyncSerialPort {
  public:
    virtual ~IAsyncSerialPort() = default;
    // Events go to `sink` (nullptr: nobody listens) until it is changed.
    virtual void Advise(IAsyncSerialPortEvents* sink) = 0;
    // `device`: the serial device of a direct port chosen by its path (/dev/ttyUSB0), which then stands
    // for port `comNumber`; empty: the device of port `comNumber`.
    virtual std::uint8_t Open(int comNumber, int baudRate, const std::string& phoneNumber, int timeoutPeriod,
                              const std::string& tapiDevice, int trace, const std::string& device) = 0;
    std::uint8_t Open(int comNumber, int baudRate, const std::string& phoneNumber, int timeoutPeriod,
                      const std::string& tapiDevice, int trace) {
        return Open(comNumber, baudRate, phoneNumber, timeoutPeriod, tapiDevice, trace, std::string());
    }
    virtual std::uint8_t Close() = 0;
    // Throws std::length_error for data the line frame cannot carry (more than 4093 bytes) and
    // std::runtime_error when the call cannot reach the server.
    virtual void SendCommand(std::span<const std::uint8_t> data, int bConnect) = 0;
    virtual void SetFeedbackLabel(const std::string& label) = 0;
};

// "spComPort, cpOpenSuccess" and the other texts of the status window.
std::string PimEventText(int eventClass, int eventType);

}  // namespace qor::pim

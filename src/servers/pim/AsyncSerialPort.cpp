// The serial-port object: open, close, send and the events back.
#include "servers/pim/AsyncSerialPort.h"

#include <chrono>
#include <iterator>
#include <stdexcept>

#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/serial/PortNames.h"
#include "servers/nlp/TraceFile.h"

namespace qor::pim {

// Connects a client's sink to the line driver and shows progress and errors in the status window.
// Open turns the caller's arguments into driver settings and opens the line, SendCommand passes
// data down, and Close hangs up. Results come back through the callbacks set in the constructor,
// which update the window and then call the sink. Failures found in Open and SendCommand's
// closed-port case are posted through the event loop instead, so the sink hears of them only after
// the call has returned.
std::string PimEventText(int eventClass, int eventType) {
    // Both tables are indexed by the event number, so their order must follow the values of the
    // event constants, and the range checks below must grow with them.
    static const char* const kComPort[] = {"cpOpenSuccess", "cpOpenFail",    "cpCloseSuccess",
                                           "cpCloseFail",   "cpComIsClosed", "cpAutoBaudFailure"};
    static const char* const kTapi[] = {"tapiNone",   "tapiCallStart", "tapiCallFinish", "tapiDial",
                                        "tapiAnswer", "tapiConnect",   "tapiCancel",     "tapiDrop",
                                        "tapiBusy",   "tapiDialFail"};
    switch (eventClass) {
        case spComPort:
            return std::string("spComPort, ") +
                   (eventType >= 0 && eventType <= 5 ? kComPort[eventType] : "UNDEFINED type.");
        case spTapi:
            return std::string("spTapi, ") +
                   (eventType >= 0 && eventType <= 9 ? kTapi[eventType] : "UNDEFINED type.");
        case spNLP:
            return "spNLP";
        case spApp:
            return "spApp";
        case spTimeOut:
            return "spTimeOut";
        case spData:
            return "spData";
        case spAutobaud:
            return "spAutobaud";
        default:
            return "UNDEFINED event.";
    }
}

std::filesystem::path PimSettings::DeviceForPort(int comNumber) const {
    return serial::DeviceForPort(ports, comNumber);
}

PimSettings PimSettings::Load() {
    PimSettings settings;
    // An unreadable file only brings a warning. The settings are returned with what was read up to
    // then, so the ports can be filled while the modems are empty.
    try {
        const ini::IniFile ini(paths::ConfigFile(serial::kPortSettingsFile));
        settings.ports = serial::ReadPortMap(ini);
        for (const auto& key : ini.KeyNames("Modems"))
            settings.modems[key] = ini.ReadString("Modems", key, "");
    } catch (const std::exception& e) {
        log::Warning(std::string(serial::kPortSettingsFile) + " cannot be read: " + e.what());
    }
    return settings;
}

void TfmPimmain::ShowStatus(const std::string& text) {
    status_ = text;
    log::Debug("status: " + text);
}

void TfmPimmain::ShowError(const std::string& text) {
    subTitle_ = text;
    errorShowing_ = true;
    log::Warning(text);
}

void TfmPimmain::ShowFeedback(const std::string& text) {
    // An error keeps its place in the subtitle: feedback that follows it is dropped, while
    // ShowError itself replaces older errors.
    if (!errorShowing_) subTitle_ = text;
}

TAsyncSerialPort::TAsyncSerialPort(rpc::EventLoop& loop, PimSettings settings, TfmPimmain& window)
    : loop_(loop), settings_(std::move(settings)), window_(window), protocol_(loop) {
    window_.ShowStatus("Program initializating...");
    // The callbacks return early once destruction has begun, and a missing sink is allowed: the
    // window is updated all the same.
    protocol_.onData = [this](std::vector<std::uint8_t> frame) {
        if (destroying_) return;
        window_.ShowStatus("Receiving data...");
        if (sink_) sink_->PimOnData(frame);
    };
    protocol_.onTimeout = [this] {
        if (destroying_) return;
        window_.ShowStatus("Time out occured.");
        if (sink_) sink_->PimOnTimeout();
    };
    protocol_.onEvent = [this](int eventClass, int eventType) {
        if (destroying_) return;
        FireEvent(eventClass, eventType);
    };
    protocol_.onErrorText = [this](const std::string& text) { window_.ShowError(text); };
}

TAsyncSerialPort::~TAsyncSerialPort() {
    *alive_ = false;
    // Must be set before CloseLine, which ends a running call and so raises line events; the sink
    // should not be called for an object that is going away.
    destroying_ = true;
    window_.ShowError("Async Close.");
    protocol_.CloseLine();
}

void TAsyncSerialPort::FireEvent(int eventClass, int eventType) {
    window_.ShowStatus("Pim event: " + PimEventText(eventClass, eventType));
    if (sink_) sink_->PimOnEvent(eventClass, eventType);
}

void TAsyncSerialPort::PostEvent(int eventClass, int eventType) {
    // The weak pointer lets an event still queued after the destructor end quietly instead of
    // using a destroyed object.
    std::weak_ptr<bool> alive = alive_;
    loop_.Post([this, alive, eventClass, eventType] {
        if (auto a = alive.lock(); a && *a) FireEvent(eventClass, eventType);
    });
}

// Judges the path by its parts alone: "/dev/ttyS0" splits into "/", "dev" and "ttyS0" and passes.
// A relative "ttyS0" is refused, and so is "/dev/../tmp/x", because ".." would lead out of the
// directory although the second part is "dev".
std::filesystem::path PimSettings::CheckedDevice(const std::string& device) {
    const std::filesystem::path path(device);
    bool climbs = false;
    for (const auto& part : path) climbs = climbs || part == "..";
    if (!path.is_absolute() || climbs || path.parent_path().empty() || *std::next(path.begin()) != "dev")
        throw std::invalid_argument("Not a serial device: " + device);
    return path;
}

// The return value is 0 in every case, so a caller learns the outcome from events: cpOpenFail from
// here, or cpOpenSuccess and cpAutoBaudFailure later from the driver.
std::uint8_t TAsyncSerialPort::Open(int comNumber, int baudRate, const std::string& phoneNumber,
                                    int timeoutPeriod, const std::string& tapiDevice, int trace,
                                    const std::string& device) {
    // Device, line type, phone number and trace name are fixed by the first call that gets through
    // this block. Later calls skip it and change only the baud rate and the times. After a failure
    // the flag stays false, so the next call tries again.
    if (!initialized_) {
        window_.ClearError();
        try {
            // An empty TAPI name means a direct line; any other name must be a key of the modem
            // table.
            protocol_.settings.direct = tapiDevice.empty();
            if (trace != 0)
                protocol_.SetTrace(true, "Pim" + nlp::TraceStamp(std::chrono::system_clock::now()) + ".trc");
            window_.ShowStatus("Opening Comm Port...");
            window_.ShowFeedback("Baud Rate: " + std::to_string(baudRate));
            if (protocol_.settings.direct) {
                // A device path given by the caller wins over the port number, which is then not
                // looked up.
                if (device.empty()) {
                    window_.ShowFeedback("Com Port: " + std::to_string(comNumber));
                    protocol_.settings.device = settings_.DeviceForPort(comNumber);
                } else {
                    window_.ShowFeedback("Com Port: " + device);
                    protocol_.settings.device = PimSettings::CheckedDevice(device);
                }
            } else {
                window_.ShowFeedback("TAPI: " + tapiDevice);
                auto it = settings_.modems.find(tapiDevice);
                if (it == settings_.modems.end()) throw std::runtime_error("Invalid TAPI Device");
                protocol_.settings.device = it->second;
                try {
                    protocol_.SetPhoneNumber(phoneNumber);
                } catch (const std::invalid_argument& e) {
                    window_.ShowError(e.what());
                    // Thrown on so that the outer handler also reports the failed initialization
                    // and posts cpOpenFail.
                    throw;
                }
                window_.ShowFeedback("Phone #: " + protocol_.settings.phoneNumber);
            }
        } catch (const std::exception& e) {
            window_.ShowError(std::string("Failed Initialization: \r") + e.what());
            PostEvent(spComPort, cpOpenFail);
            return 0;
        }
        initialized_ = true;
    }
    protocol_.settings.baudRate = baudRate;
    // Replies get at least 10 seconds, and above that one second more than asked: 10 stays 10, 15
    // becomes 16.
    protocol_.settings.replyTimeSeconds = timeoutPeriod > 10 ? timeoutPeriod + 1 : 10;
    // One try for each 200 ms autobaud interval: a period of 10 seconds gives 10 * 1000 / 200 = 50
    // tries. Zero or a negative period gives none, so only the first character is sent.
    protocol_.settings.autobaudTries = timeoutPeriod > 0 ? timeoutPeriod * 1000 / 200 : 0;
    try {
        protocol_.OpenLine();
        // True as soon as the device is open or the dial command is out; the handshake or the
        // modem's answer is still to come.
        portOpen_ = true;
        window_.ShowStatus("Comm Port opened.");
    } catch (const std::exception& e) {
        window_.ShowError(std::string("Failed opening Comm Port: \r") + e.what());
        PostEvent(spComPort, cpOpenFail);
    }
    return 0;
}

std::uint8_t TAsyncSerialPort::Close() {
    window_.ShowStatus("enter Closing COM PORT...");
    // The flag is cleared before the line is closed, so a second Close, or one without an open
    // port, only updates the status.
    if (portOpen_) {
        window_.ShowStatus("Closing COM PORT...");
        portOpen_ = false;
        try {
            protocol_.CloseLine();
        } catch (const std::exception& e) {
            window_.ShowError(std::string("Close Err: ") + e.what());
        }
    }
    return 0;
}

void TAsyncSerialPort::SendCommand(std::span<const std::uint8_t> data, int bConnect) {
    if (!portOpen_) {
        // A closed port is reported as an event, not as an exception, and the data is dropped.
        PostEvent(spComPort, cpComIsClosed);
        return;
    }
    window_.ShowStatus("Sending...");
    // Exceptions of SendFrame, such as the one for data that is too long, pass through to the
    // caller; the status then stays at "Sending...".
    protocol_.SendFrame(data, bConnect);
    window_.ShowStatus("Data sent. Awaiting Reply.");
}

}  // namespace qor::pim

// Port names, the [Ports] map and the list of the machine's serial ports.
#include "platform/serial/PortNames.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <set>
#include <system_error>

#include "platform/helper/AsciiText.h"
#include "platform/ini/IniFile.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/serial/SerialLine.h"

namespace qor::serial {

namespace {

// The number after `prefix` ("ttyS12" -> 12); -1 when the rest is not a plain decimal number.
int NumberAfter(std::string_view name, std::string_view prefix, bool ignoreCase) {
    if (name.size() <= prefix.size()) return -1;
    const auto head = name.substr(0, prefix.size());
    if (ignoreCase ? !helper::EqualsNoCase(head, prefix) : head != prefix) return -1;
    const auto digits = name.substr(prefix.size());
    int n = -1;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Trailing characters ("ttyS1x") or a number too large for int give -1. from_chars does take a
    // minus sign, so "ttyS-3" yields -3; callers must test the sign and not just compare with -1.
    return ec == std::errc{} && end == digits.data() + digits.size() ? n : -1;
}

}  // namespace

PortMap ReadPortMap(const ini::IniFile& ini) {
    PortMap ports;
    for (const auto& key : ini.KeyNames(kPortSection)) {
        int n = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        // The whole key must be a number from 1 up: "1x", "0" and a number beyond int are skipped,
        // and the other keys still count.
        if (ec != std::errc{} || end != key.data() + key.size() || n <= 0) {
            log::Warning(std::string(kPortSettingsFile) + ": port key " + key + " is not a number");
            continue;
        }
        // Keys are compared as numbers, so "1" and "01" mean the same port and the one read later
        // wins.
        ports[n] = ini.ReadString(kPortSection, key, "");
    }
    return ports;
}

PortMap LoadPortMap() {
    try {
        return ReadPortMap(ini::IniFile(paths::ConfigFile(kPortSettingsFile)));
    } catch (const std::exception& e) {
        // Failure costs only the mapping: with an empty map, DeviceForPort still resolves each
        // number by the ttyS rule.
        log::Warning(std::string(kPortSettingsFile) + " cannot be read: " + e.what());
        return {};
    }
}

std::filesystem::path DeviceForPort(const PortMap& ports, int comNumber) {
    // The map goes first, so an entry for port 1 replaces /dev/ttyS0 as its device.
    if (auto it = ports.find(comNumber); it != ports.end()) return it->second;
    // Com3 becomes /dev/ttyS2. A number of 0 or below falls to /dev/ttyS0, so callers that must
    // reject such names check before calling, as DeviceForName does.
    return "/dev/ttyS" + std::to_string(comNumber > 0 ? comNumber - 1 : 0);
}

int ComNumber(std::string_view name) {
    const int n = NumberAfter(name, "Com", true);
    // Folds "not a Com name" (-1) and "Com0" into the single answer 0, which callers read as no
    // port number.
    return n > 0 ? n : 0;
}

std::optional<std::filesystem::path> DeviceForName(const PortMap& ports, std::string_view name) {
    if (int n = ComNumber(name); n > 0) return DeviceForPort(ports, n);
    std::filesystem::path path(name);
    // Only absolute paths pass: "ttyUSB0" without its directory, and "Com0", end up as nullopt.
    if (path.is_absolute()) return path;
    return std::nullopt;
}

std::vector<std::string> ListSerialPorts(const PortMap& ports, const std::filesystem::path& deviceDirectory) {
    // A set, so a port that is both mapped and present as ttyS<n> is listed once, and the numbers
    // come out in ascending order.
    std::set<int> com;
    std::vector<int> usb, acm;
    // Mapped ports are listed without a check that their device exists.
    for (const auto& [n, device] : ports) com.insert(n);
    std::error_code ec;
    // With the error code, a directory that cannot be opened gives an empty range instead of an
    // exception; the mapped ports are still returned.
    for (const auto& entry : std::filesystem::directory_iterator(deviceDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        if (int n = NumberAfter(name, "ttyS", false); n >= 0)
            com.insert(n + 1);
        else if (int u = NumberAfter(name, "ttyUSB", false); u >= 0)
            usb.push_back(u);
        else if (int a = NumberAfter(name, "ttyACM", false); a >= 0)
            acm.push_back(a);
    }
    // Directory order is unspecified. Sorting the numbers instead of the names puts ttyUSB2 before
    // ttyUSB10.
    std::sort(usb.begin(), usb.end());
    std::sort(acm.begin(), acm.end());
    std::vector<std::string> names;
    for (int n : com) names.push_back("Com" + std::to_string(n));
    for (int u : usb) names.push_back((deviceDirectory / ("ttyUSB" + std::to_string(u))).string());
    for (int a : acm) names.push_back((deviceDirectory / ("ttyACM" + std::to_string(a))).string());
    return names;
}

std::vector<std::string> OfferedSerialPorts(const std::filesystem::path& deviceDirectory) {
    std::set<int> numbers;
    // Seeding the set with 1 to 8 lets found ports merge in: a found Com3 adds nothing, a found
    // Com12 comes after Com8.
    for (int n = 1; n <= kAlwaysOfferedComPorts; ++n) numbers.insert(n);
    std::vector<std::string> paths;
    for (std::string& name : ListSerialPorts(LoadPortMap(), deviceDirectory)) {
        // Splits the list again by kind; the paths keep the order ListSerialPorts gave them.
        if (const int n = ComNumber(name); n > 0)
            numbers.insert(n);
        else
            paths.push_back(std::move(name));
    }
    std::vector<std::string> ports;
    ports.reserve(numbers.size() + paths.size());
    for (int n : numbers) ports.push_back("Com" + std::to_string(n));
    ports.insert(ports.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    return ports;
}

std::string PortOpenFailureText(std::string_view name, const std::optional<std::filesystem::path>& device,
                                const std::string& reason) {
    const std::string choose =
        "Choose one of the ports listed, or type the path of the serial device (/dev/ttyUSB0).";
    if (!device) return "\"" + std::string(name) + "\" is not a serial port. " + choose;
    std::string port = "The serial port " + std::string(name);
    // The device is added only when it differs from the name: "Com3 (/dev/ttyS2)", but a typed
    // path appears once.
    if (device->string() != name) port += " (" + device->string() + ")";
    std::error_code ec;
    // The error code form keeps the check from throwing while the message is being built.
    if (!std::filesystem::exists(*device, ec)) return port + " is not on this computer. " + choose;
    return port + " cannot be opened: " + reason;
}

fs::UniqueFd OpenChosenSerialPort(std::string_view name, const std::optional<std::filesystem::path>& device,
                                  int baudRate) {
    try {
        // Thrown inside the try so that a missing device takes the same way to the user's message;
        // PortOpenFailureText does not use the reason in that case.
        if (!device) throw SerialError("no port name");
        return OpenSerialPort(*device, baudRate);
    } catch (const SerialError& e) {
        throw SerialError(PortOpenFailureText(name, device, e.what()));
    }
}

}  // namespace qor::serial

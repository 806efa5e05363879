// Which device a serial port name means, for every user of serial ports: PimServer, the direct module
// link and the lists of ports the windows offer. The names the projects and the preferences store are
// "Com<n>"; port n is /dev/ttyS<n-1> unless the optional settings file "PIMSERVER.INI" maps it to another
// device in its section [Ports] (1=/dev/ttyUSB0). A device path (/dev/ttyUSB0) names itself, so any serial
// device of the machine can be chosen without that file.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/UniqueFd.h"

namespace qor::ini {
class IniFile;
}

namespace qor::serial {

inline constexpr std::string_view kPortSettingsFile = "PIMSERVER.INI";
inline constexpr std::string_view kPortSection = "Ports";

using PortMap = std::map<int, std::filesystem::path>;

// The [Ports] section; a key that is not a number is logged and skipped.
PortMap ReadPortMap(const ini::IniFile& ini);
// The [Ports] section of the configuration directory's settings file; empty (logged) when unreadable.
PortMap LoadPortMap();

std::filesystem::path DeviceForPort(const PortMap& ports, int comNumber);
// The number of "Com<n>" (any letter case, n from 1); 0 for any other name.
int ComNumber(std::string_view name);
// The device of a port name: "Com<n>" through the map, an absolute path as it stands; nullopt otherwise.
std::optional<std::filesystem::path> DeviceForName(const PortMap& ports, std::string_view name);

// The ports present: "Com<n+1>" for each /dev/ttyS<n> of `deviceDirectory` and "Com<n>" for each mapped
// port, by number, then the USB and modem-class ports by path (/dev/ttyUSB0, /dev/ttyACM0), which have no
// number of the old kind.
std::vector<std::string> ListSerialPorts(const PortMap& ports, const std::filesystem::path& deviceDirectory);

// What every port list of the program offers: "Com1" to "Com8" always (a machine whose ports appear only
// when a cable is plugged in, or a project made for another machine, still needs a choice), then the
// ports ListSerialPorts finds with the settings file's map. A device path not listed can still be typed.
inline constexpr int kAlwaysOfferedComPorts = 8;
std::vector<std::string> OfferedSerialPorts(const std::filesystem::path& deviceDirectory = "/dev");

// The message for a port that cannot be opened: `name` as the user chose it, `device` what it means (none
// when the name is no port name), `reason` the system's words. Names the port, says whether the device is
// missing, and tells the user what to choose instead.
std::string PortOpenFailureText(std::string_view name, const std::optional<std::filesystem::path>& device,
                                const std::string& reason);

// Opens `device`, the port the user chose as `name` (none when the name is no port name), raw at
// `baudRate`. A failure throws SerialError with PortOpenFailureText's words for the user.
fs::UniqueFd OpenChosenSerialPort(std::string_view name, const std::optional<std::filesystem::path>& device,
                                  int baudRate);

}  // namespace qor::serial

// Which device a serial port name means, for every user of serial ports: PimServer, the direct module
// link and the preferences' list of ports. The names the projects and the preferences store are "Com<n>";
// the settings file "PIMSERVER.INI" maps numbers to devices in its section [Ports] (1=/dev/ttyUSB0), and
// an unmapped port n is /dev/ttyS<n-1>. A device path (/dev/ttyUSB0) names itself.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The ports to offer: "Com<n+1>" for each /dev/ttyS<n> of `deviceDirectory` and "Com<n>" for each mapped
// port, by number, then the USB ports by path (/dev/ttyUSB0), which have no number of the old kind.
std::vector<std::string> ListSerialPorts(const PortMap& ports, const std::filesystem::path& deviceDirectory);

}  // namespace qor::serial

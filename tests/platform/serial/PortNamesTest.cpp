// Port names: one map from "Com<n>" to a device for PimServer, the direct module link and the
// preferences' port list.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/ini/IniFile.h"
#include "platform/serial/PortNames.h"
#include "support/TempDir.h"

using namespace qor;
using namespace qor::serial;

TEST(PortNames, NamesMapToDevices) {
    qor::test::TempDir dir;
    {
        std::ofstream f(dir / "PIMSERVER.INI");
        f << "[Ports]\n2=/dev/ttyUSB3\nbad=/dev/null\n";
    }
    const PortMap ports = ReadPortMap(ini::IniFile(dir / "PIMSERVER.INI"));
    ASSERT_EQ(ports.size(), 1u);
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> device;
    } cases[] = {
        {"Com1", "/dev/ttyS0"},           {"COM2", "/dev/ttyUSB3"}, {"com10", "/dev/ttyS9"},
        {"/dev/ttyACM0", "/dev/ttyACM0"}, {"Com0", std::nullopt},   {"Com1x", std::nullopt},
        {"ttyS0", std::nullopt},          {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceForName(ports, c.name), c.device) << c.name;
}

TEST(PortNames, ListOffersMappedAndPresentPortsOnce) {
    qor::test::TempDir dev;
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB1", "ttyUSB0", "ttyS", "tty0"})
        std::ofstream(dev / name).put('x');
    const PortMap ports = {{2, "/dev/ttyUSB7"}, {5, "/dev/ttyACM0"}};
    EXPECT_EQ(ListSerialPorts(ports, dev.Path()),
              (std::vector<std::string>{"Com1", "Com2", "Com5", (dev / "ttyUSB0").string(),
                                        (dev / "ttyUSB1").string()}));
}

// Port names: one map from "Com<n>" to a device for PimServer, the direct module link and the
// preferences' port list.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini/IniFile.h"
#include "platform/serial/PortNames.h"
#include "platform/serial/SerialLine.h"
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
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB1", "ttyUSB0", "ttyACM2", "ttyS", "tty0", "ttyACMx"})
        std::ofstream(dev / name).put('x');
    const PortMap ports = {{2, "/dev/ttyUSB7"}, {5, "/dev/ttyACM0"}};
    EXPECT_EQ(ListSerialPorts(ports, dev.Path()),
              (std::vector<std::string>{"Com1", "Com2", "Com5", (dev / "ttyUSB0").string(),
                                        (dev / "ttyUSB1").string(), (dev / "ttyACM2").string()}));
}

// The port the user chose is opened for real; what cannot be opened is named with what to choose instead.
TEST(PortNames, APortThatCannotBeOpenedIsNamedWithWhatToDo) {
    qor::test::TempDir dev;
    std::ofstream(dev / "ttyUSB0").put('x');  // there, but a plain file and no serial line
    const auto missing = dev / "ttyUSB9";
    const std::string choose =
        "Choose one of the ports listed, or type the path of the serial device (/dev/ttyUSB0).";
    auto refusal = [](std::string_view name, const std::optional<std::filesystem::path>& device) {
        try {
            OpenChosenSerialPort(name, device, 9600);
        } catch (const SerialError& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    };
    EXPECT_EQ(refusal("Com3", missing),
              "The serial port Com3 (" + missing.string() + ") is not on this computer. " + choose);
    EXPECT_EQ(refusal(missing.string(), missing),
              "The serial port " + missing.string() + " is not on this computer. " + choose);
    EXPECT_EQ(refusal((dev / "ttyUSB0").string(), dev / "ttyUSB0"),
              "The serial port " + (dev / "ttyUSB0").string() +
                  " cannot be opened: " + (dev / "ttyUSB0").string() + ": not a serial line");
    EXPECT_EQ(refusal("ttyS0", DeviceForName({}, "ttyS0")), "\"ttyS0\" is not a serial port. " + choose);
    // A real serial line, chosen by its path, opens.
    const PtyPair line = OpenPtyPair();
    EXPECT_TRUE(OpenChosenSerialPort(line.slavePath.string(), line.slavePath, 9600).Valid());
}

TEST(PortNames, EveryWindowOffersComOneToEightAndTheMachinesDevices) {
    qor::test::TempDir dev;
    for (const char* name : {"ttyS10", "ttyS0", "ttyS1", "ttyUSB0", "ttyS", "ttySX", "tty0", "ttyACM0"})
        std::ofstream(dev / name).flush();
    const std::vector<std::string> first8 = {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6", "Com7", "Com8"};
    std::vector<std::string> expected = first8;
    expected.insert(expected.end(), {"Com11", (dev / "ttyUSB0").string(), (dev / "ttyACM0").string()});
    EXPECT_EQ(OfferedSerialPorts(dev.Path()), expected);
    // A machine without serial devices (no /dev/ttyS*, nothing plugged in) still offers Com1 to Com8.
    EXPECT_EQ(OfferedSerialPorts(dev / "missing"), first8);
}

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
    for (const char* name : {"ttyS1", "ttyS0", "ttyUSB1", "ttyUSB0", "ttyACM2", "ttyS", "tty0", "ttyACMx"})
        std::ofstream(dev / name).put('x');
    const PortMap ports = {{2, "/dev/ttyUSB7"}, {5, "/dev/ttyACM0"}};
    EXPECT_EQ(ListSerialPorts(ports, dev.Path()),
              (std::vector<std::string>{"Com1", "Com2", "Com5", (dev / "ttyUSB0").string(),
                                        (dev / "ttyUSB1").string(), (dev / "ttyACM2").string()}));
}

TEST(PortNames, APortThatCannotBeOpenedIsNamedWithWhatToDo) {
    qor::test::TempDir dev;
    std::ofstream(dev / "ttyUSB0").put('x');
    const auto missing = dev / "ttyUSB9";
    EXPECT_EQ(PortOpenFailureText("Com3", missing, "no such file"),
              "The serial port Com3 (" + missing.string() +
                  ") is not on this computer. Choose one of the ports listed, or type the path of the serial "
                  "device (/dev/ttyUSB0).");
    EXPECT_EQ(PortOpenFailureText(missing.string(), missing, "no such file"),
              "The serial port " + missing.string() +
                  " is not on this computer. Choose one of the ports listed, or type the path of the serial "
                  "device (/dev/ttyUSB0).");
    EXPECT_EQ(PortOpenFailureText((dev / "ttyUSB0").string(), dev / "ttyUSB0", "not a serial line"),
              "The serial port " + (dev / "ttyUSB0").string() + " cannot be opened: not a serial line");
    EXPECT_EQ(
        PortOpenFailureText("ttyS0", std::nullopt, ""),
        "\"ttyS0\" is not a serial port. Choose one of the ports listed, or type the path of the serial "
        "device (/dev/ttyUSB0).");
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

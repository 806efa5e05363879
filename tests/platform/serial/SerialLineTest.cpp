// Serial lines: a pseudo-terminal pair carries every byte value unchanged both ways, and a device that
// is not a line or a rate termios does not know is refused with a reason.
#include <gtest/gtest.h>
#include <poll.h>

#include <fstream>

#include "platform/serial/SerialLine.h"
#include "support/TempDir.h"

using namespace qor;
using namespace qor::serial;

namespace {

std::vector<std::uint8_t> ReadExactly(int fd, std::size_t count) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) break;
        const auto bytes = ReadAvailable(fd);
        got.insert(got.end(), bytes.begin(), bytes.end());
    }
    return got;
}

}  // namespace

TEST(SerialLine, PtyCarriesEveryByteRaw) {
    auto pair = OpenPtyPair();
    auto near = OpenSerialPort(pair.slavePath, 9600);
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    WriteAll(near.Get(), all);
    EXPECT_EQ(ReadExactly(pair.master.Get(), all.size()), all);
    WriteAll(pair.master.Get(), all);
    EXPECT_EQ(ReadExactly(near.Get(), all.size()), all);
    EXPECT_TRUE(ReadAvailable(near.Get()).empty());  // nothing more: not a hang-up either
}

TEST(SerialLine, RefusesWhatIsNoLine) {
    test::TempDir dir;
    std::ofstream(dir / "plain") << "x";
    EXPECT_THROW(OpenSerialPort(dir / "plain", 9600), SerialError);
    EXPECT_THROW(OpenSerialPort(dir / "missing", 9600), SerialError);
    auto pair = OpenPtyPair();
    EXPECT_THROW(OpenSerialPort(pair.slavePath, 12345), SerialError);
}

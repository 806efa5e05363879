// Serial lines: a pseudo-terminal pair carries every byte value unchanged both ways, a device that is
// not a line or a rate termios does not know is refused with a reason, and a pair knows when nothing is
// left in flight, so that a manual-clock loop over it lets time pass at once, yet never early.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>

#include "platform/rpc/EventLoop.h"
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

TEST(SerialLine, PairIsSettledOnlyWhenEveryByteWrittenWasReadAtTheFarEnd) {
    auto pair = OpenPtyPair();
    auto near = OpenSerialPort(pair.slavePath, 9600);
    const int master = pair.master.Get();
    const int both[] = {master, near.Get()};
    EXPECT_TRUE(LinesSettled(both));

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int withPipe[] = {master, near.Get(), pipeFds[0]};
    EXPECT_FALSE(LinesSettled(withPipe));  // a pipe has no counts
    EXPECT_FALSE(LinesSettled(std::span<const int>()));
    EXPECT_TRUE(LinesSettled(std::span<const int>(both, 1)));
    auto handedOn = OpenPtyPair();  // its near end is another program's: its bytes are not counted
    const int handedOnMaster[] = {handedOn.master.Get()};
    EXPECT_FALSE(LinesSettled(handedOnMaster));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);

    const std::vector<std::uint8_t> bytes(300, 0x5A);
    for (const auto& [from, to] : {std::pair{near.Get(), master}, std::pair{master, near.Get()}}) {
        WriteAll(from, bytes);
        EXPECT_FALSE(LinesSettled(both));  // written, whatever poll() shows yet
        EXPECT_EQ(ReadExactly(to, bytes.size()).size(), bytes.size());
        EXPECT_TRUE(LinesSettled(both));
    }

    // Bytes that went in past the counts make the pair's counts worthless from then on.
    const std::uint8_t stray[4] = {1, 2, 3, 4};
    ASSERT_EQ(::write(master, stray, sizeof stray), 4);
    EXPECT_EQ(ReadExactly(near.Get(), 4).size(), 4u);
    EXPECT_FALSE(LinesSettled(both));
    WriteAll(master, bytes);
    EXPECT_EQ(ReadExactly(near.Get(), bytes.size()).size(), bytes.size());
    EXPECT_FALSE(LinesSettled(both));
}

// A stand-in answers each request after 5 s of protocol time, and the asker gives up after 8 s. The
// clock must jump to each answer at once (waiting out the quiet spell would take 5 s of real time per
// answer), and never on to the time-out while an answer is on its way through the pair.
TEST(SerialLine, ManualClockLoopJumpsAtOnceYetNeverPastAnAnswerInFlight) {
    auto pair = OpenPtyPair();
    auto near = OpenSerialPort(pair.slavePath, 9600);
    const int master = pair.master.Get();
    rpc::ManualClock clock;
    rpc::EventLoop loop(&clock);
    int answers = 0;
    int timeouts = 0;
    rpc::EventLoop::TimerId timeout = 0;
    const std::vector<std::uint8_t> request(40, 0x11);
    const std::vector<std::uint8_t> answer(200, 0x22);
    std::size_t requestBytes = 0;
    std::size_t answerBytes = 0;
    auto ask = [&] {
        WriteAll(near.Get(), request);
        timeout = loop.AddTimer(std::chrono::seconds(8), [&] { ++timeouts; });
    };
    loop.WatchFd(master, POLLIN, [&](short) {
        requestBytes += ReadAvailable(master).size();
        if (requestBytes < request.size()) return;
        requestBytes = 0;
        loop.AddTimer(std::chrono::seconds(5), [&] { WriteAll(master, answer); });
    });
    loop.WatchFd(near.Get(), POLLIN, [&](short) {
        answerBytes += ReadAvailable(near.Get()).size();
        if (answerBytes < answer.size()) return;
        answerBytes = 0;
        loop.CancelTimer(timeout);
        if (++answers < 40) ask();
    });
    ask();
    EXPECT_TRUE(loop.RunUntil([&] { return answers == 40 || timeouts > 0; }, std::chrono::seconds(10),
                              std::chrono::hours(1)));
    EXPECT_EQ(answers, 40);
    EXPECT_EQ(timeouts, 0);
    EXPECT_EQ(clock.Now(), std::chrono::seconds(40 * 5));
}

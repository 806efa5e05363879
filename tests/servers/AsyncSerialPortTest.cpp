// The serial-port object on its own: its events and status texts, the reply and autobaud settings, the
// data handed up, and the AT-command dialer against a modem stand-in on a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "platform/rpc/EventLoop.h"
#include "platform/serial/LineFrame.h"
#include "platform/serial/SerialLine.h"
#include "servers/pim/AsyncSerialPort.h"

using namespace qor;
using namespace qor::pim;

namespace {

// Exercises TAsyncSerialPort from outside, with a pseudo-terminal in place of the cable. Rig opens
// the port on the slave end, while the test itself or a ModemPeer plays the device on the master
// end. Tests that expect events act first, pump the loop in Until, and then check what Sink
// recorded and what the window shows. Time comes from a manual clock, so a time-out can be checked
// to the exact millisecond.
struct Sink : IAsyncSerialPortEvents {
    std::vector<std::vector<std::uint8_t>> data;
    int timeouts = 0;
    // Event class first, then event type, in order of arrival, so a test can compare a whole
    // sequence at once.
    std::vector<std::pair<int, int>> events;
    void PimOnData(const std::vector<std::uint8_t>& d) override { data.push_back(d); }
    void PimOnTimeout() override { ++timeouts; }
    void PimOnEvent(int c, int t) override { events.emplace_back(c, t); }
};

// A modem on the far end of the line: answers a dial command with `answer` (nothing when empty).
struct ModemPeer {
    ModemPeer(rpc::EventLoop& loop, int fd, std::string answer)
        : loop(loop), fd(fd), answer(std::move(answer)) {
        // The watcher holds this object's address, so the peer must not move and must go before
        // its loop. The body needs this-> because the bare names would mean the constructor's
        // parameters, which are not captured.
        loop.WatchFd(fd, POLLIN, [this](short) {
            const auto bytes = serial::ReadAvailable(this->fd);
            received.append(bytes.begin(), bytes.end());
            // The command may come in pieces, so bytes pile up until a carriage return. The flag
            // allows one reply per peer and is set even for an empty answer, which lets a test see
            // that the dial command has arrived.
            if (received.find('\r') != std::string::npos && !answered) {
                answered = true;
                if (!this->answer.empty()) {
                    const std::string reply =
                        received + "\r\n" + this->answer + "\r\n";  // echo, then the result
                    serial::WriteAll(this->fd, std::span(reinterpret_cast<const std::uint8_t*>(reply.data()),
                                                         reply.size()));
                }
            }
        });
    }
    ~ModemPeer() { loop.UnwatchFd(fd); }
    rpc::EventLoop& loop;
    int fd;
    std::string answer;
    std::string received;
    bool answered = false;
};

// Members are destroyed in reverse order, so the port goes first, while the loop, settings, window
// and sink it was given still exist. Keep it last.
struct Rig {
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    TfmPimmain window;
    PimSettings settings;
    Sink sink;
    std::unique_ptr<TAsyncSerialPort> port;
    Rig() {
        // The numbered port and the named modem lead to the same slave end, so direct and dialled
        // sessions are both served from one master.
        settings.ports[1] = pty.slavePath;
        settings.modems["Line Modem"] = pty.slavePath;
        port = std::make_unique<TAsyncSerialPort>(loop, settings, window);
        port->Advise(&sink);
    }
    bool Until(const std::function<bool()>& done) {
        return loop.RunUntil(done, rpc::Millis(20000), rpc::Millis(60));
    }
    void Answer(std::span<const std::uint8_t> bytes) { serial::WriteAll(pty.master.Get(), bytes); }
};

}  // namespace

TEST(AsyncSerialPort, SendBeforeOpenFiresComIsClosed) {
    Rig rig;
    const std::vector<std::uint8_t> data = {1};
    rig.port->SendCommand(data, 0);
    ASSERT_TRUE(rig.Until([&] { return !rig.sink.events.empty(); }));
    EXPECT_EQ(rig.sink.events[0], std::make_pair(int(spComPort), int(cpComIsClosed)));
    EXPECT_EQ(rig.window.Status(), "Pim event: spComPort, cpComIsClosed");
}

TEST(AsyncSerialPort, UnknownModemFailsInitialization) {
    Rig rig;
    rig.port->Open(1, 9600, "555", 10, "No Such Modem", 0);
    ASSERT_TRUE(rig.Until([&] { return !rig.sink.events.empty(); }));
    EXPECT_EQ(rig.sink.events[0], std::make_pair(int(spComPort), int(cpOpenFail)));
    EXPECT_EQ(rig.window.SubTitle(), "Failed Initialization: \rInvalid TAPI Device");
    EXPECT_TRUE(rig.window.ErrorShowing());
}

// There are five tries for each second of the timeout: 30 gives 150, 2 gives 10 and 0 gives none.
// The reply time stays at 10 seconds for the shorter timeouts, while 30 gives 31.
TEST(AsyncSerialPort, ReplyTimeAndAutobaudTriesFollowTheTimeout) {
    const struct {
        int timeout;
        int replySeconds;
        int tries;
    } cases[] = {{30, 31, 150}, {10, 10, 50}, {2, 10, 10}, {0, 10, 0}};
    for (const auto& c : cases) {
        Rig rig;
        rig.port->Open(1, 9600, "", c.timeout, "", 0);
        EXPECT_EQ(rig.port->Protocol().settings.replyTimeSeconds, c.replySeconds);
        EXPECT_EQ(rig.port->Protocol().settings.autobaudTries, c.tries);
    }
}

TEST(AsyncSerialPort, OpensOnTheAutobaudAnswerAndHandsUpDataAndChecksum) {
    Rig rig;
    rig.port->Open(1, 9600, "", 2, "", 0);
    // This text is there before the loop has run. cpOpenSuccess comes only after the far end has
    // answered with the byte below.
    EXPECT_EQ(rig.window.Status(), "Comm Port opened.");
    const std::uint8_t ack = 0x06;
    rig.Answer(std::span(&ack, 1));
    ASSERT_TRUE(rig.Until([&] { return !rig.sink.events.empty(); }));
    EXPECT_EQ(rig.sink.events[0], std::make_pair(int(spComPort), int(cpOpenSuccess)));
    const std::vector<std::uint8_t> command = {0x4C, 0x00};
    rig.port->SendCommand(command, 1);  // the first send after opening does not redo the handshake
    rig.Answer(EncodeLineFrame(std::vector<std::uint8_t>{7, 8, 9}));
    ASSERT_TRUE(rig.Until([&] { return !rig.sink.data.empty(); }));
    // The two checksum bytes are handed up behind the data, high byte first: 7 + 8 + 9 = 24 =
    // 0x0018.
    EXPECT_EQ(rig.sink.data[0], (std::vector<std::uint8_t>{7, 8, 9, 0x00, 0x18}));
    // No answer to the next frame: a time-out after the reply time.
    rig.port->SendCommand(command, 0);
    const auto sent = rig.clock.Now();
    ASSERT_TRUE(rig.Until([&] { return rig.sink.timeouts == 1; }));
    // The timeout of 2 passed to Open still gives a reply time of 10 seconds, hence 10000 ms.
    EXPECT_EQ(rig.clock.Now() - sent, rpc::Millis(10000));
    EXPECT_THROW(rig.port->SendCommand(std::vector<std::uint8_t>(kMaxLineData + 1), 0), std::length_error);
}

TEST(AsyncSerialPort, UnansweredAutobaudReportsTheFailure) {
    Rig rig;
    rig.port->Open(1, 9600, "", 0, "", 0);
    ASSERT_TRUE(rig.Until([&] { return !rig.sink.events.empty(); }));
    EXPECT_EQ(rig.sink.events[0], std::make_pair(int(spComPort), int(cpAutoBaudFailure)));
    EXPECT_EQ(rig.clock.Now(), rpc::Millis(200));  // TimeoutPeriod 0: the first expiry fails
    EXPECT_EQ(rig.window.SubTitle(), "Autobaud Failure.");
}

TEST(AsyncSerialPort, ModemDialerReportsTheCallsOutcome) {
    const struct {
        const char* answer;
        std::vector<std::pair<int, int>> events;
    } cases[] = {
        {"CONNECT 9600",
         {{spTapi, tapiCallStart},
          {spTapi, tapiDial},
          {spTapi, tapiAnswer},
          {spTapi, tapiConnect},
          {spComPort, cpOpenSuccess}}},
        {"BUSY",
         {{spTapi, tapiCallStart},
          {spTapi, tapiDial},
          {spTapi, tapiBusy},
          {spTapi, tapiDialFail},
          {spTapi, tapiCallFinish}}},
        {"NO CARRIER",
         {{spTapi, tapiCallStart}, {spTapi, tapiDial}, {spTapi, tapiDialFail}, {spTapi, tapiCallFinish}}},
        {"",
         {{spTapi, tapiCallStart},
          {spTapi, tapiDial},
          {spTapi, tapiDialFail},
          {spTapi, tapiCallFinish}}},  // no answer: the dial times out
        // The far end hangs up during the session: the drop is told at once.
        {"CONNECT 9600\r\nNO CARRIER",
         {{spTapi, tapiCallStart},
          {spTapi, tapiDial},
          {spTapi, tapiAnswer},
          {spTapi, tapiConnect},
          {spComPort, cpOpenSuccess},
          {spTapi, tapiDrop},
          {spTapi, tapiCallFinish}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Rig rig;
        ModemPeer modem(rig.loop, rig.pty.master.Get(), c.answer);
        rig.port->Open(1, 9600, " 0049 (30) 123-45", 10, "Line Modem", 0);
        // Waits for the expected number of events, then compares the complete list, so a wrong
        // order or an extra event already recorded fails too.
        ASSERT_TRUE(rig.Until([&] { return rig.sink.events.size() >= c.events.size(); }));
        EXPECT_EQ(rig.sink.events, c.events);
        // Spaces, brackets and the hyphen are taken out before dialling: 0049, 30, 123 and 45 join
        // to 00493012345.
        EXPECT_EQ(modem.received.substr(0, modem.received.find('\r')), "ATD00493012345");
        EXPECT_EQ(rig.window.SubTitle(), "Phone #: 00493012345");
    }
}

TEST(AsyncSerialPort, ClosingTheLineCancelsADialAndDropsAnAnsweredCall) {
    const struct {
        const char* answer;
        int ending;
    } cases[] = {{"", tapiCancel}, {"CONNECT 9600", tapiDrop}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Rig rig;
        ModemPeer modem(rig.loop, rig.pty.master.Get(), c.answer);
        rig.port->Open(1, 9600, "123", 10, "Line Modem", 0);
        // Close must come at a known stage. The silent modem leaves the call dialling after two
        // events, tapiCallStart and tapiDial; the connected one has five behind it, up to
        // cpOpenSuccess.
        ASSERT_TRUE(
            rig.Until([&] { return modem.answered && rig.sink.events.size() >= (*c.answer ? 5u : 2u); }));
        // Drops the events of the call set-up, so that the list below holds just what follows
        // Close.
        rig.sink.events.clear();
        rig.port->Close();
        ASSERT_TRUE(rig.Until([&] { return rig.sink.events.size() >= 2; }));
        EXPECT_EQ(rig.sink.events,
                  (std::vector<std::pair<int, int>>{{spTapi, c.ending}, {spTapi, tapiCallFinish}}));
    }
}

TEST(AsyncSerialPort, EventTextsNameClassAndType) {
    // A type number has meaning only within its class: 9 is undefined for class 0 but tapiDialFail
    // for class 1. Class 258 is named without a type.
    EXPECT_EQ(PimEventText(0, 5), "spComPort, cpAutoBaudFailure");
    EXPECT_EQ(PimEventText(0, 9), "spComPort, UNDEFINED type.");
    EXPECT_EQ(PimEventText(1, 9), "spTapi, tapiDialFail");
    EXPECT_EQ(PimEventText(258, 0), "spAutobaud");
    EXPECT_EQ(PimEventText(7, 0), "UNDEFINED event.");
}

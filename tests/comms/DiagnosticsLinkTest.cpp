// The loop-controller diagnostics link and its messages against the module stand-in on a pseudo-terminal,
// on a manual clock: the autobaud, frames in and out byte for byte, the frames that are dropped, the
// response timer, the trace; each request's payload, the replies as events, repeats and time-outs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "comms/Hex.h"
#include "comms/diagnostics/DiagXcp.h"
#include "platform/serial/SerialLine.h"
#include "support/TempDir.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::diag {
namespace {

using comms::test::Frame;
using comms::test::Hex;
using namespace std::chrono_literals;

class DiagLinkTest : public ::testing::Test {
  protected:
    DiagLinkTest() {
        link.ComNumber = 1;
        link.Baud = 9600;
        link.AutobaudTries = 50;
        link.OnPortReady = [this] { ++ready; };
        link.OnTimeout = [this] { timeouts.push_back(clock.Now()); };
        // The payload is copied because the tests look at it after the callback has returned. The
        // return value tells the link whether the owner could use the reply, and accept lets a
        // test refuse one.
        link.OnData = [this](std::span<const std::uint8_t> p) {
            frames.emplace_back(p.begin(), p.end());
            return accept;
        };
    }
    // Moves the clock in 10 ms steps until the condition holds, for at most 20 s. The full
    // autobaud wait of 19635 ms fits just below that limit, so longer intervals or more tries
    // would need a higher one.
    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 20s, 10ms); }
    // A test notes the size of WireIn before sending and passes it here, which leaves out the
    // autobaud bytes and earlier frames.
    Bytes SentSince(std::size_t from) const {
        return Bytes(panel.WireIn().begin() + static_cast<std::ptrdiff_t>(from), panel.WireIn().end());
    }

    // Members are built in this order and destroyed in reverse. The clock must come before the
    // loop, and the loop and the pseudo-terminal before the panel and the link that use them.
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    TAsyncProtocol link{loop, serial::PortMap{{1, pty.slavePath}}};
    int ready = 0;
    bool accept = true;
    std::vector<rpc::Millis> timeouts;
    std::vector<Bytes> frames;
};

TEST_F(DiagLinkTest, AnUnansweredAutobaudSendsFiftyOneCarriageReturnsThenTimesOut) {
    // More silent tries than the link will ever make, so the panel stays silent throughout.
    panel.silentAutobaudTries = 1000;
    link.OpenPort();
    ASSERT_TRUE(Run([&] { return !timeouts.empty(); }));
    EXPECT_EQ(panel.AutobaudCrs(), 51);
    // 400 ms is 7 ticks of 55 ms; fifty repeats, then one more interval before the time-out.
    EXPECT_EQ(timeouts[0], rpc::Millis(51 * 7 * 55));
    EXPECT_EQ(ready, 0);
    // The count is back at zero once the time-out has been raised.
    EXPECT_EQ(link.AutobaudCount(), 0);
}

TEST_F(DiagLinkTest, TheAutobaudAnswerStartsNoFrameButTheNextStartDoes) {
    link.Receive(Hex("02 00 01 6B"));  // the STX wakes the link; the rest is outside any frame
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(frames.empty());
    // A carriage return outside a frame ends nothing and delivers nothing.
    link.Receive(Hex("0D"));
    EXPECT_TRUE(frames.empty());
    link.Receive(Frame("71"));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Hex("71"));
    // The link was already awake, so the frame does not announce the port a second time.
    EXPECT_EQ(ready, 1);
}

TEST_F(DiagLinkTest, ReceivedFramesAreDeliveredUnescapedOrDroppedSilently) {
    // The last byte is the closing 0D, so the one before it is the low byte of the sum. The sum is
    // 0x76, and flipping its lowest bit makes it 0x77.
    Bytes badSum = Frame("6B 07 01 03");
    badSum[badSum.size() - 2] ^= 1;
    Bytes overflow{0x02};
    overflow.insert(overflow.end(), 8192, 0x41);
    const auto good = Frame("6B 07 01 03");
    // This frame announces five bytes and delivers one before the next 02 arrives. The new start
    // must discard the unfinished frame.
    Bytes restarted = Hex("02 00 05 61");
    restarted.insert(restarted.end(), good.begin(), good.end());
    Bytes afterOverflow = overflow;
    afterOverflow.insert(afterOverflow.end(), good.begin(), good.end());
    // A frame is 02, a two-byte length, the payload, a two-byte sum and 0D. A payload byte of 02,
    // 0D or 1B travels as 1B followed by the byte plus 0x80. Length bytes are escaped too, so a
    // length of 2 arrives as 00 1B 82. The zero length and the length of 0x1000 (4096) have
    // matching sums, so it is the length that gets them dropped.
    struct Case {
        const char* name;
        Bytes wire;
        std::vector<Bytes> delivered;
    } cases[] = {
        {"escapes", Hex("02 00 03 1B 82 1B 8D 1B 9B 00 2A 0D"), {Hex("02 0D 1B")}},
        {"length zero", Hex("02 00 00 00 00 0D"), {}},
        {"length over 4095", Hex("02 10 00 41 00 41 0D"), {}},
        {"sum off by one", badSum, {}},
        {"start inside a frame", restarted, {Hex("6B 07 01 03")}},
        {"8192 bytes without an end, then a frame", afterOverflow, {Hex("6B 07 01 03")}},
        // What follows the sum is no part of the reply; a frame short of its sum is no reply.
        {"bytes after the sum", Hex("02 00 1B 82 71 05 00 76 41 42 1B 0D"), {Hex("71 05")}},
        {"one sum byte short", Hex("02 00 1B 82 71 05 00 0D"), {}},
    };
    // The first byte wakes the link and belongs to no frame. Without it the 02 of the first case
    // would be used up for that.
    link.Receive(Hex("06"));
    // The same link takes all the wires in turn, so a dropped frame must leave nothing behind that
    // spoils the next one.
    for (const auto& c : cases) {
        frames.clear();
        link.Receive(c.wire);
        EXPECT_EQ(frames, c.delivered) << c.name;
    }
}

TEST_F(DiagLinkTest, RequestsGoOutAsOneEscapedFrameAndOversizedOnesAreRefused) {
    link.OpenPort();
    ASSERT_TRUE(Run([&] { return ready == 1; }));
    std::size_t seen = panel.WireIn().size();
    link.SendFrame(Hex("41 31 1B 02"));
    ASSERT_TRUE(Run([&] { return panel.WireIn().size() >= seen + 11; }));
    // The length 4 and the sum count the payload before escaping: 0x41 + 0x31 + 0x1B + 0x02 =
    // 0x8F. On the wire 1B becomes 1B 9B and 02 becomes 1B 82.
    EXPECT_EQ(SentSince(seen), Hex("02 00 04 41 31 1B 9B 1B 82 00 8F 0D"));

    seen = panel.WireIn().size();
    // The largest payload is 4091 bytes. One byte more, or none at all, throws.
    EXPECT_THROW(link.SendFrame(Bytes(4092, 0x41)), std::length_error);
    EXPECT_THROW(link.SendFrame(Bytes{}), std::length_error);
    link.SendFrame(Bytes(4091, 0x02));  // every byte escaped: the largest frame there is
    // Start, length, 4091 escaped pairs, sum and end: 1 + 2 + 8182 + 2 + 1 = 8188 bytes.
    ASSERT_TRUE(Run([&] { return panel.WireIn().size() >= seen + 1 + 2 + 2 * 4091 + 2 + 1; }));
    EXPECT_EQ(panel.Requests().back(), Bytes(4091, 0x02));
}

TEST_F(DiagLinkTest, TheResponseTimerRepeatsUntilAValidFrameStopsIt) {
    link.OpenPort();
    ASSERT_TRUE(Run([&] { return ready == 1; }));
    // The one scripted silence covers the request below. Requests after it are answered normally.
    panel.Script({{qor::test::XcpFault::kSilence}});
    const auto sent = clock.Now();
    link.SendFrame(Hex("43 30"));
    ASSERT_TRUE(Run([&] { return timeouts.size() >= 2; })) << timeouts.size();
    // The response timer runs 90 ticks of 55 ms, 4950 ms. It starts again by itself, so the second
    // time-out follows after the same interval without another send.
    EXPECT_EQ(timeouts[0] - sent, rpc::Millis(90 * 55));
    EXPECT_EQ(timeouts[1] - timeouts[0], rpc::Millis(90 * 55));
    // A reply the owner cannot use leaves the timer running; one it takes stops it.
    accept = false;
    link.SendFrame(Hex("4B"));
    ASSERT_TRUE(Run([&] { return frames.size() == 1; }));
    ASSERT_TRUE(Run([&] { return timeouts.size() == 3; }));
    accept = true;
    link.SendFrame(Hex("4B"));
    ASSERT_TRUE(Run([&] { return frames.size() == 2; }));
    const auto at = clock.Now();
    // Either no timer is left, or the loop runs on for 5 s. That is longer than one period of 4950
    // ms, so a response timer still running would add a fourth time-out.
    loop.RunUntil([&] { return clock.Now() >= at + 20s || !loop.HasTimers(); }, 5s, 10ms);
    EXPECT_EQ(timeouts.size(), 3u);
}

TEST_F(DiagLinkTest, TheTraceIsOwnerOnlyAndNeverShowsTheConnectCode) {
    qor::test::TempDir dir;
    // A plain line, then one that echoes and so brings the request back as a reply: the code is masked
    // in both directions.
    for (const char* shown : {"out 41 31 2A 2A 2A 2A 03 0C", "in  41 31 2A 2A 2A 2A 03 0C"}) {
        if (std::string(shown).starts_with("in")) panel.Script({{qor::test::XcpFault::kEcho}});
        // The ready count grows with both passes, so the wait is for one more than before this
        // opening.
        const int opened = ready;
        link.SetTrace(dir.Path(), true);
        link.OpenPort();
        ASSERT_TRUE(Run([&] { return ready == opened + 1; }));
        const std::size_t before = frames.size();
        // The code 9876 is 39 38 37 36 in the payload. The trace must show four 2A in its place
        // while the bytes around it stay readable.
        link.SendFrame(ConnectPayload('1', "9876", 3, 12));
        ASSERT_TRUE(Run([&] { return frames.size() == before + 1; }));
        // The port is closed before the trace files are examined.
        link.ClosePort();
        for (const char* name : {"XCP.TRC", "XCP.LOG"}) {
            struct stat st {};
            ASSERT_EQ(::stat((dir.Path() / name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        }
        const std::string text = comms::test::TextOfFile(dir.Path() / "XCP.TRC");
        EXPECT_NE(text.find(shown), std::string::npos) << text;
        EXPECT_EQ(text.find("39 38 37 36"), std::string::npos) << text;
    }

    qor::test::TempDir quiet;
    // With the trace switched off, opening and closing the port must not even create the file.
    link.SetTrace(quiet.Path(), false);
    link.OpenPort();
    link.ClosePort();
    EXPECT_FALSE(std::filesystem::exists(quiet.Path() / "XCP.TRC"));
}

// --- messages ---

TEST(DiagXcpPayloads, EveryRequestIsByteExact) {
    // Fields not set here keep their defaults, and the expected bytes include them: the four zeros
    // after the total size and the bytes after the table count 00 03. A changed default shows up
    // as a failure of this case.
    DownloadHeader h;
    h.version = 0x00031005;
    h.date = 0x00061524;
    h.programNumber = 1234;
    h.projectSerial = 0x01020304;
    h.totalSize = 1000;
    h.tableCount = 3;
    // The length 0x0123 (291) has two different bytes, so a swapped byte order would show. Seven
    // bytes go before the data: the command, the two-byte length and the four-byte number 5.
    Bytes body(0x0123, 0xEE);
    Bytes bodyExpected = Hex("46 01 23 00 00 00 05");
    bodyExpected.insert(bodyExpected.end(), body.begin(), body.end());
    // Numbers go out high byte first at a fixed width: table 27 as 00 1B, the size 1000 as 00 00
    // 03 E8, the delay 200 as 00 C8. The digits of the connect code go out as characters, so 7 is
    // 37.
    struct Case {
        const char* name;
        Bytes payload;
        Bytes expected;
    } cases[] = {
        {"connect", ConnectPayload('1', "7364", 3, 12), Hex("41 31 37 33 36 34 03 0C")},
        {"connect for a download", ConnectPayload('0', "7364", 1, 2), Hex("41 30 37 33 36 34 01 02")},
        {"disconnect", DisconnectPayload(), Hex("42")},
        {"version", VersionRequestPayload(), Hex("43 30")},
        {"download header", DownloadHeaderPayload(h),
         Hex("44 00 03 10 05 00 06 15 24 00 00 04 D2 01 02 03 04 00 00 03 E8 00 00 00 00 00 03 37 33 36 34 "
             "31 07 30")},
        {"parcel header", ParcelHeaderPayload(0x0102, 1000), Hex("45 01 02 00 00 03 E8")},
        {"body", BodyPayload(5, body), bodyExpected},
        {"parcel confirmation", ParcelConfirmationPayload(3, 0xBEEF), Hex("47 00 00 00 03 BE EF")},
        {"upload block", UploadBlockPayload(27, 2), Hex("49 00 1B 00 00 00 02")},
        {"who are you", WhoAreYouPayload(), Hex("4B")},
        {"time delay confirmation", TimeDelayConfirmationPayload(200), Hex("40 00 C8")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.payload, c.expected) << c.name;
    EXPECT_EQ(bodyExpected.size(), 7u + 291u);
    // 65536 is the first size that no longer fits the two-byte length.
    EXPECT_THROW(BodyPayload(0, Bytes(65536)), std::length_error);
    EXPECT_EQ(RequestKindText(7), "Version Request");
    EXPECT_EQ(RequestKindText(12), "UNDEFINED");
}

// The message layer over the same kind of pseudo-terminal setup. Callbacks become short texts in
// log, so a test can compare which events came, in what order and with which request kind.
class DiagXcpTest : public ::testing::Test {
  protected:
    DiagXcpTest() {
        xcp.ComNumber = 1;
        xcp.Baud = 9600;
        xcp.OnPortReady = [this] { log.push_back("ready"); };
        xcp.OnTimeout = [this](int kind) { log.push_back("timeout " + std::to_string(kind)); };
        xcp.OnNack = [this](std::uint8_t code, int kind) {
            log.push_back("nack " + std::to_string(code) + " " + std::to_string(kind));
        };
        xcp.OnBusy = [this](auto d, int kind) {
            // The delay is two bytes, high byte first: 00 1E is logged as 30.
            log.push_back("busy " + std::to_string(d[0] << 8 | d[1]) + " " + std::to_string(kind));
        };
        xcp.OnVersionReply = [this](auto) { log.push_back("version"); };
        xcp.OnDisconnectReply = [this] { log.push_back("disconnected"); };
        xcp.OnWhoAreYouReply = [this](auto d) {
            log.push_back("who " + std::to_string(d[0]) + " " + std::to_string(d[1]) + " " +
                          std::to_string(d[2]));
        };
        xcp.OnUploadBlockReply = [this](auto, std::span<const std::uint8_t> table) {
            log.push_back("block " + std::to_string(table.size()));
        };
        // Each test starts with the port ready and an empty log. The check is an EXPECT because a
        // gtest ASSERT returns from the function, which a constructor does not allow.
        xcp.Open();
        EXPECT_TRUE(Run([&] { return !log.empty(); }));
        log.clear();
    }
    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 20s, 10ms); }
    // Counts the requests the panel received by their first payload byte. A repeat counts again,
    // which is how the tests see retries.
    std::size_t Written(char command) const {
        std::size_t n = 0;
        for (const auto& r : panel.Requests()) n += !r.empty() && r[0] == static_cast<std::uint8_t>(command);
        return n;
    }
    // Scripts these exact wire bytes as the answer to the next request, so it has to be called
    // before the send.
    void Raw(Bytes wire) { panel.Script({{qor::test::XcpFault::kRaw, 0, 0, {}, std::move(wire)}}); }

    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    TXCP xcp{loop, serial::PortMap{{1, pty.slavePath}}};
    std::vector<std::string> log;
};

TEST_F(DiagXcpTest, AnUnansweredRequestIsWrittenThreeTimesThenTimesOutWithItsKind) {
    using qor::test::XcpFault;
    // Three silences, one for each writing of the request. With fewer, a repeat would get an
    // answer and no time-out would be raised.
    panel.Script({{XcpFault::kSilence}, {XcpFault::kSilence}, {XcpFault::kSilence}});
    const auto start = clock.Now();
    xcp.SendVersionRequest();
    ASSERT_TRUE(Run([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"timeout 7"});
    EXPECT_EQ(Written('C'), 3u);
    // Three response intervals of 4950 ms make 14850 ms. The first two expiries lead to a repeat
    // and just the third is reported, after which the attempt count is zero again.
    EXPECT_EQ(clock.Now() - start, 3 * rpc::Millis(90 * 55));
    EXPECT_EQ(xcp.Attempts(), 0);
}

TEST_F(DiagXcpTest, RepliesBecomeEventsWithTheOutstandingKind) {
    // Nack and busy replies carry no request kind of their own; the number at the end of the event
    // is the kind still outstanding, 5 for who are you and 4 for an upload block. A block of
    // length zero is still a valid reply and raises its event.
    struct Case {
        const char* name;
        std::function<void()> send;
        Bytes reply;
        std::string event;
    } cases[] = {
        {"nack to who are you", [&] { xcp.SendWhoAreYou(); }, Frame("72 09"), "nack 9 5"},
        {"busy to an upload", [&] { xcp.SendUploadBlock(27, 0); }, Frame("73 00 1E"), "busy 30 4"},
        {"empty block", [&] { xcp.SendUploadBlock(27, 0); }, Frame("69 00 00 00 00 00 00"), "block 0"},
        {"block", [&] { xcp.SendUploadBlock(27, 0); }, Frame("69 00 02 00 00 00 00 AA BB"), "block 2"},
        {"who", [&] { xcp.SendWhoAreYou(); }, Frame("6B 07 03 0C"), "who 7 3 12"},
        {"disconnect", [&] { xcp.SendDisconnect(); }, Frame("71"), "disconnected"},
    };
    // One connection serves all the cases, so each reply must also finish its request and leave
    // the link free for the next.
    for (auto& c : cases) {
        log.clear();
        Raw(c.reply);
        c.send();
        ASSERT_TRUE(Run([&] { return !log.empty(); })) << c.name;
        EXPECT_EQ(log, std::vector<std::string>{c.event}) << c.name;
    }
}

TEST_F(DiagXcpTest, RepliesThatAnswerNothingAreDataErrorsAndTheRequestIsRepeated) {
    // These frames have a correct length and sum, so the link delivers them and the message layer
    // must refuse them. One block announces 5 data bytes and brings 1; the last reply has a known
    // code that does not answer the outstanding request.
    struct Case {
        const char* name;
        std::function<void()> send;
        char command;
        Bytes reply;
    } cases[] = {
        {"unknown code", [&] { xcp.SendVersionRequest(); }, 'C', Frame("7A 00 00")},
        {"version reply short of its data", [&] { xcp.SendVersionRequest(); }, 'C', Frame("63 00 03 10")},
        {"block shorter than its length", [&] { xcp.SendUploadBlock(1, 0); }, 'I',
         Frame("69 00 05 00 00 00 00 AA")},
        {"disconnect reply to a version request", [&] { xcp.SendVersionRequest(); }, 'C', Frame("71")},
    };
    for (auto& c : cases) {
        log.clear();
        const std::size_t before = Written(c.command);
        const auto start = clock.Now();
        Raw(c.reply);
        c.send();
        // The reply raises nothing; the response timer runs on and the request goes out again.
        ASSERT_TRUE(Run([&] { return Written(c.command) == before + 2; })) << c.name;
        EXPECT_TRUE(log.empty()) << c.name;
        EXPECT_EQ(clock.Now() - start, rpc::Millis(90 * 55)) << c.name;
        // The scripted reply is used up, so the repeat gets the panel's normal answer. Waiting for
        // it ends the request before the next case starts.
        ASSERT_TRUE(Run([&] { return !log.empty(); })) << c.name;
    }
}

}  // namespace
}  // namespace qor::comms::diag

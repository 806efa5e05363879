// The direct serial link against the module stand-in on a pseudo-terminal, on a manual clock: frames and
// escapes byte for byte, the judgement of every kind of reply, time-outs by baud rate, the autobaud with
// its loopback and its retry, an alive frame held back during a wait, cancel, and the trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "comms/Hex.h"
#include "comms/session/CommSession.h"
#include "comms/session/XcpLink.h"
#include "comms/session/XcpRequests.h"
#include "platform/serial/SerialLine.h"
#include "platform/ui/ScriptedPrompt.h"
#include "support/TempDir.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct Sink : XcpSessionSink {
    std::vector<Bytes> replies;
    std::vector<std::pair<int, std::string>> nacks;
    int aborts = 0;
    void HandleReply(std::span<const std::uint8_t> p) override { replies.emplace_back(p.begin(), p.end()); }
    void HandleNack(int kind, const std::string& text) override { nacks.emplace_back(kind, text); }
    void AbortCommunication() override { ++aborts; }
    std::size_t Events() const { return replies.size() + nacks.size() + static_cast<std::size_t>(aborts); }
};

class XcpLinkTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(link.OpenPort("Com1", 9600, false, false)); }

    bool Run(const std::function<bool()>& done, rpc::Millis quiet = rpc::Millis(150)) {
        return loop.RunUntil(done, 20s, quiet);
    }
    // Sends a request and waits for what the link makes of the reply.
    void Request(int index, const Bytes& payload) {
        const std::size_t before = sink.Events();
        link.RequestIndex = static_cast<std::int16_t>(index);
        link.SendText(payload);
        ASSERT_TRUE(Run([&] { return sink.Events() > before; }));
    }

    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    Sink sink;
    TfmCFXCP link{loop, sink, serial::PortMap{{1, pty.slavePath}}};
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scoped{prompt};
};

TEST_F(XcpLinkTest, RequestsGoOutEscapedAndRepliesComeBackPlain) {
    struct Case {
        Bytes payload;
        const char* wire;
    } cases[] = {
        {{'K'}, "02 00 01 4B 00 4B 0D"},
        {{0x1B}, "02 00 01 1B 9B 00 1B 9B 0D"},              // escaped, and counted once as 0x1B in the sum
        {{0x02, 0x0D}, "02 00 1B 82 1B 82 1B 8D 00 0F 0D"},  // neither start nor end inside a frame
    };
    for (const auto& c : cases) {
        const std::size_t seen = panel.WireIn().size();
        link.RequestIndex = 14;
        link.SendFrame(c.payload, false);
        ASSERT_TRUE(Run([&] { return panel.WireIn().size() >= seen + Hex(c.wire).size(); }));
        EXPECT_EQ(Bytes(panel.WireIn().begin() + static_cast<std::ptrdiff_t>(seen), panel.WireIn().end()),
                  Hex(c.wire));
    }
    panel.typeCode = 0x0D;
    panel.cabinet = 0x1B;
    Request(14, {'K'});
    ASSERT_EQ(sink.replies.size(), 1u);
    EXPECT_EQ(sink.replies[0], Hex("6B 0D 1B 00"));
}

TEST_F(XcpLinkTest, EachReplyIsJudgedByItsCodeAndLength) {
    Bytes tooLong(4088, 0x41), longest(4087, 0x41);  // 4089 and 4088 payload bytes
    tooLong.insert(tooLong.begin(), 'k');
    longest.insert(longest.begin(), 'k');
    Bytes badSum = Frame("61 00 00");
    badSum[badSum.size() - 2] ^= 1;
    Bytes noisy = Frame("61 00 00");
    noisy.insert(noisy.begin(), 0x55);
    struct Case {
        int index;
        Bytes raw;
        int nack;  // 0: a good reply
        std::string text;
    } cases[] = {
        {1, Frame("61 00 00"), 0, ""},
        {1, Frame("61 00"), kNackData, ""},                  // one byte short
        {1, Frame("62 00 00"), kNackData, ""},               // another request's reply
        {3, Frame("72 05"), kNackNegative, "Not Defined."},  // a one-byte "r" in any state
        {3, Frame("72 05 06"), 0, ""},                       // a longer "r" goes to the session
        {5, Frame("73 00 05"), kNackWait, ""},
        {8, Frame("69 00 01 00 00 00 00 AA"), 0, ""},  // any length
        {1, badSum, kNackData, ""},
        {1, noisy, kNackData, ""},      // never resynchronised on the start
        {1, Hex("0D"), kNackData, ""},  // a bare CR
        {14, serial::EncodeLineFrame(tooLong), kNackData, "Response contains too many characters."},
        {14, serial::EncodeLineFrame(longest), kNackData, ""},
    };
    for (const auto& c : cases) {
        panel.Script({{qor::test::XcpFault::kRaw, 0, 0, {}, c.raw}});
        const std::size_t replies = sink.replies.size(), nacks = sink.nacks.size();
        Request(c.index, {'?'});
        if (c.nack == 0) {
            EXPECT_EQ(sink.replies.size(), replies + 1) << c.index;
        } else {
            ASSERT_EQ(sink.nacks.size(), nacks + 1) << c.index;
            EXPECT_EQ(sink.nacks.back(), std::make_pair(c.nack, c.text)) << c.index;
        }
    }
}

TEST_F(XcpLinkTest, EveryReplyIsReadWithItsStartBytesEscapedOrNot) {
    // Each kind of reply with a byte 2 in its length, its data or its sum, sent by a module that escapes
    // it and by one that does not: both read alike, a start byte inside a frame being data.
    Bytes parcel = Hex("69 02 03 00 00 00 00");  // a length of 0x0202: 507 data bytes
    parcel.resize(0x0202, 0x02);
    struct Case {
        int index;
        Bytes payload;
        int nack;  // 0: a good reply
    } cases[] = {
        {1, Hex("61 00 02"), 0},
        {2, Hex("63 00 02 02 02 00 06 15 24 00 00 00 07 00 00 00 09 00 00 10 02 56"), 0},
        {3, Hex("64 00 02 00 02 0F A0"), 0},
        {4, Hex("65 00 00 00 02"), 0},
        {5, Hex("66 00 00 00 02 00 00"), 0},
        {6, Hex("67 00 00 00 02"), 0},
        {8, Hex("69 00 02 00 00 00 02 41 42"), 0},
        {8, parcel, 0},
        {10, Hex("71"), 0},
        {11, Hex("60"), 0},
        {14, Hex("6B 00 02 02"), 0},
        {16, Hex("74 02 02 02 02"), 0},
        {3, Hex("72 38"), kNackNegative},  // a refusal: its length is 2
        {5, Hex("73 00 02"), kNackWait},
    };
    for (const auto& c : cases) {
        const Bytes escaped = serial::EncodeLineFrame(c.payload);
        for (const Bytes& wire : {escaped, qor::test::XcpPanel::WithPlainStarts(escaped)}) {
            SCOPED_TRACE(::testing::PrintToString(wire));
            panel.Script({{qor::test::XcpFault::kRaw, 0, 0, {}, wire}});
            const std::size_t replies = sink.replies.size(), nacks = sink.nacks.size();
            Request(c.index, {'?'});
            if (c.nack == 0) {
                ASSERT_EQ(sink.replies.size(), replies + 1);
                EXPECT_EQ(sink.replies.back(), c.payload);
            } else {
                ASSERT_EQ(sink.nacks.size(), nacks + 1);
                EXPECT_EQ(sink.nacks.back().first, c.nack);
                EXPECT_EQ(link.ReplyPayload(), c.payload);
            }
        }
    }
    // A frame begun twice is not a frame: the second start is data and the length no longer fits.
    Bytes twice = Hex("02 00 03");
    const Bytes whole = Frame("61 00 00");
    twice.insert(twice.end(), whole.begin(), whole.end());
    panel.Script({{qor::test::XcpFault::kRaw, 0, 0, {}, twice}});
    Request(1, {'?'});
    EXPECT_EQ(sink.nacks.back().first, kNackData);
}

TEST_F(XcpLinkTest, TheReplyTimeOutFollowsTheBaudRate) {
    struct Case {
        int baud;
        int ticks;
    } cases[] = {{1200, 637}, {2400, 546}, {9600, 364}, {38400, 182}, {57600, 637}};
    for (const auto& c : cases) {
        ASSERT_TRUE(link.OpenPort("Com1", c.baud, false, false));
        panel.Script({{qor::test::XcpFault::kSilence}});
        const auto start = clock.Now();
        Request(14, {'K'});
        EXPECT_EQ(sink.nacks.back().first, kNackTimeout);
        EXPECT_EQ(clock.Now() - start, Ticks(c.ticks)) << c.baud;
    }
    EXPECT_EQ(link.TimingErrors, 1);  // counted per opening
}

TEST_F(XcpLinkTest, AutobaudFindsTheModule) {
    panel.silentAutobaudTries = 3;
    int idle = 0;
    link.AutobaudIdle = [&] { ++idle; };
    std::optional<bool> result;
    link.Autobaud([&](bool ok) { result = ok; });
    ASSERT_TRUE(Run([&] { return result.has_value(); }, rpc::Millis(20)));
    EXPECT_TRUE(*result);
    EXPECT_EQ(idle, 3);
    EXPECT_FALSE(link.AutobaudRunning);
}

TEST_F(XcpLinkTest, AutobaudOnALoopbackLineSaysSoWithoutAskingToRetry) {
    panel.echoAutobaud = true;
    prompt.ExpectMessage("Serial Line Communications Loopback.").Kind(ui::MsgKind::Information);
    std::optional<bool> result;
    link.Autobaud([&](bool ok) { result = ok; });
    ASSERT_TRUE(Run([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(panel.AutobaudCrs(), 130);
    prompt.VerifyDone();
}

TEST_F(XcpLinkTest, AutobaudWithoutAnswerAsksAndRetries) {
    panel.silentAutobaudTries = 130;  // the whole first series
    prompt.ExpectMessage("No response from module.", ui::ModalResult::Retry)
        .Buttons(ui::MsgButton::Abort | ui::MsgButton::Retry);
    std::optional<bool> result;
    link.Autobaud([&](bool ok) { result = ok; });
    ASSERT_TRUE(Run([&] { return result.has_value(); }, rpc::Millis(5)));
    EXPECT_TRUE(*result);
    EXPECT_EQ(panel.AutobaudCrs(), 131);
    prompt.VerifyDone();
}

TEST_F(XcpLinkTest, AnAliveFrameIsHeldBackDuringAWaitAndItsReplyNeverReported) {
    link.BuildConnectRequests('1', 5, 2);
    EXPECT_EQ(link.AliveRequest, Hex("41 32 37 33 36 34 02 05"));
    panel.Script({{qor::test::XcpFault::kSilence}});
    link.RequestIndex = 1;
    link.SendText(link.ConnectRequest);
    ASSERT_TRUE(Run([&] { return panel.Requests().size() == 1; }));
    link.SendText(link.AliveRequest);  // during the wait: dropped, not queued
    ASSERT_TRUE(Run([&] { return sink.Events() == 1; }));
    EXPECT_EQ(sink.nacks.back().first, kNackTimeout);
    EXPECT_EQ(panel.Requests().size(), 1u);
    link.SendText(link.AliveRequest);
    ASSERT_TRUE(Run([&] { return !link.WaitingForReply; }));
    EXPECT_EQ(panel.Requests().size(), 2u);
    EXPECT_EQ(sink.Events(), 1u);  // the alive reply went nowhere
}

TEST_F(XcpLinkTest, CancelDuringAWaitAbortsInsteadOfReporting) {
    panel.Script({{qor::test::XcpFault::kSlow, 0, 0, rpc::Millis(2000)}});
    link.RequestIndex = 14;
    link.SendText(Bytes{'K'});
    link.RequestCancel();
    ASSERT_TRUE(Run([&] { return sink.Events() == 1; }));
    EXPECT_EQ(sink.aborts, 1);
    EXPECT_FALSE(link.CancelRequested);
}

TEST_F(XcpLinkTest, TheTraceMasksTheConnectCodeAndIsPrivate) {
    qor::test::TempDir dir;
    link.SetTraceDirectory(dir.Path());
    ASSERT_TRUE(link.OpenPort("Com1", 9600, false, true));
    link.BuildConnectRequests('0', 3, 1);
    Request(1, link.ConnectRequest);
    link.ClosePort();
    const std::string text = TextOfFile(dir / "XCP.TRC");
    EXPECT_NE(text.find("TX 41 30 2A 2A 2A 2A 01 03"), std::string::npos) << text;
    EXPECT_EQ(text.find("37 33 36 34"), std::string::npos);
    // A line that echoes returns the request as received bytes: the code is masked in the raw line and in
    // the frame read from it.
    ASSERT_TRUE(link.OpenPort("Com1", 9600, false, true));
    panel.Script({{qor::test::XcpFault::kEcho}});
    Request(1, link.ConnectRequest);
    link.ClosePort();
    const std::string lines = TextOfFile(dir / "XCP.TRC");
    EXPECT_EQ(lines.find("37 33 36 34"), std::string::npos) << lines;
    // Sent, received raw and read as a frame: three masked runs.
    std::size_t masked = 0;
    for (auto at = lines.find("2A 2A 2A 2A"); at != std::string::npos;
         at = lines.find("2A 2A 2A 2A", at + 1)) {
        ++masked;
        while (lines.compare(at + 3, 2, "2A") == 0) at += 3;  // one run, however long
    }
    EXPECT_EQ(masked, 3u) << lines;
    // The raw line shows nothing of the echoed frame after the code up to its end: not its checksum.
    std::istringstream traced(lines);
    for (std::string line; std::getline(traced, line);) {
        const auto run = line.find(" 2A 2A");
        if (line.find(" RX ") == std::string::npos || line.find(" RX frame") != std::string::npos ||
            run == std::string::npos)
            continue;
        const std::string after = line.substr(run);
        const auto end = after.find(" 0D");
        for (std::size_t at = 0; at < (end == std::string::npos ? after.size() : end); at += 3)
            EXPECT_EQ(after.substr(at, 3), " 2A") << line;
    }
    struct stat st {};
    ASSERT_EQ(::stat((dir / "XCP.TRC").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A parcel carries a file's data (a dialer's passwords among them): when the line echoes it back, the trace
// counts what came rather than showing it, and the reply to the next request is shown again.
TEST_F(XcpLinkTest, AParcelEchoedByTheLineIsCountedNotShownInTheTrace) {
    qor::test::TempDir dir;
    link.SetTraceDirectory(dir.Path());
    ASSERT_TRUE(link.OpenPort("Com1", 9600, false, true));
    const Bytes frame = serial::EncodeLineFrame(Hex("64 00 00 00 01 53 45 43 52 45 54 50 57"));  // "SECRETPW"
    std::copy(frame.begin(), frame.end(), link.TransmitBuffer().begin());
    panel.Script({{qor::test::XcpFault::kEcho}, {}});
    link.RequestIndex = S_DwnBody;
    link.SendPrepared(frame.size());
    ASSERT_TRUE(Run([&] { return sink.Events() == 1; }));
    EXPECT_EQ(sink.nacks.back().first, kNackData);
    Request(14, {'K'});
    link.ClosePort();
    const std::string text = TextOfFile(dir / "XCP.TRC");
    EXPECT_EQ(text.find("53 45 43 52"), std::string::npos) << text;
    const auto counted =
        text.find("RX " + std::to_string(frame.size()) + " bytes after a parcel (not shown)");
    EXPECT_NE(counted, std::string::npos) << text;
    EXPECT_NE(text.find("RX frame of 13 bytes, no reply to the parcel (not shown)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("RX frame 6B", counted), std::string::npos) << text;
}

TEST(RawCodeMask, TheCodeIsMaskedWhereverTheReadsCutIt) {
    struct Case {
        const char* name;
        std::vector<const char*> reads;
        const char* shown;  // every read's output and the flush, joined
    } cases[] = {
        {"whole", {"02 37 33 36 34 0D"}, "02 2A 2A 2A 2A 0D"},
        {"cut after two digits", {"02 41 37 33", "36 34 0D"}, "02 41 2A 2A 2A 2A 0D"},
        {"cut after each digit", {"37", "33", "36", "34"}, "2A 2A 2A 2A"},
        {"a beginning that goes on otherwise", {"37 33", "41"}, "37 33 41"},
        {"a beginning the line leaves there", {"41 37 33 36"}, "41 2A 2A 2A"},
        {"twice", {"37 33 36 34 37 33 36 34"}, "2A 2A 2A 2A 2A 2A 2A 2A"},
        // The rest of the code's frame, its checksum with it, up to the frame's end; the next frame shows.
        {"with the frame's checksum",
         {"02 00 08 41 30 37 33 36 34 01", "03 01 1B 8D 0D 02 00 01 4B 00 4B 0D"},
         "02 00 08 41 30 2A 2A 2A 2A 2A 2A 2A 2A 2A 0D 02 00 01 4B 00 4B 0D"},
    };
    for (const auto& c : cases) {
        RawCodeMask mask;
        mask.SetCode(kDefaultConnectCode);
        Bytes shown;
        for (const char* read : c.reads) {
            const Bytes out = mask.Take(Hex(read));
            shown.insert(shown.end(), out.begin(), out.end());
        }
        const Bytes rest = mask.Flush();
        shown.insert(shown.end(), rest.begin(), rest.end());
        EXPECT_EQ(shown, Hex(c.shown)) << c.name;
    }
}

TEST_F(XcpLinkTest, TheWhoAreYouReplyNamesTheModuleThatAnswered) {
    struct Case {
        std::uint8_t type, cabinet, address;
        bool network;
        int kind, selectedAddress, selectedCabinet;
        int expected;
    } cases[] = {
        {7, 2, 5, false, 7, 5, 2, 0},  // kind 7 is counted as 1
        {7, 2, 5, false, 1, 6, 2, 1},  // another address
        {9, 2, 5, false, 3, 5, 2, 0},  // 9 is kind 3, never 6
        {0, 2, 0, true, 1, 5, 3, 0},   // network mode wants a CPU, whatever was selected
        {5, 2, 0, true, 2, 0, 2, 1},
    };
    for (const auto& c : cases) {
        panel.typeCode = c.type;
        panel.cabinet = c.cabinet;
        panel.address = c.address;
        Request(14, {'K'});
        EXPECT_EQ(link.CheckWhoRUReply(c.network, c.kind, c.selectedAddress, c.selectedCabinet), c.expected);
    }
}

TEST_F(XcpLinkTest, TheStandInMisbehavesAsScripted) {
    using qor::test::XcpFault;
    struct Case {
        qor::test::XcpStep step;
        int index;
        Bytes request;
        int nack;  // 0: a good reply
    } cases[] = {
        {{XcpFault::kNack, 7}, 1, {'A'}, kNackNegative},
        {{XcpFault::kWait, 0, 3}, 1, {'A'}, kNackWait},
        {{XcpFault::kBadSum}, 14, {'K'}, kNackData},
        {{XcpFault::kNoise}, 14, {'K'}, kNackData},
        {{XcpFault::kEcho}, 14, {'K'}, kNackData},  // a line that echoes: the code is the request's
        {{XcpFault::kSlow, 0, 0, rpc::Millis(5000)}, 14, {'K'}, 0},
        {{XcpFault::kSlow, 0, 0, Ticks(400)}, 14, {'K'}, kNackTimeout},  // later than the 9600 baud time-out
        {{XcpFault::kWrongParcel}, 5, {'F', 0, 1, 0, 0, 0, 4, 0x55}, 0},
    };
    for (const auto& c : cases) {
        panel.Script({c.step});
        const std::size_t replies = sink.replies.size();
        Request(c.index, c.request);
        if (c.nack == 0)
            ASSERT_EQ(sink.replies.size(), replies + 1);
        else
            EXPECT_EQ(sink.nacks.back().first, c.nack);
    }
    EXPECT_EQ(sink.replies.back(), Hex("66 00 00 00 05 00 00"));  // parcel 4 answered as 5
    panel.typeCode = 11;                                          // another module's identity
    Request(14, {'K'});
    EXPECT_EQ(link.CheckWhoRUReply(false, 1, 0, 1), 1);
}

TEST_F(XcpLinkTest, AnUploadIsKeptOnlyWhenItsEndSumHolds) {
    qor::test::TempDir dir;
    Bytes table(1300);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 3);
    panel.uploadTables[9] = table;
    auto upload = [&](const std::filesystem::path& file) {
        UploadTable u(file, 9);
        for (;;) {
            Request(8, u.NextRequest());
            const auto result = u.TakeUploadParcel(sink.replies.back());
            if (result != UploadTable::Result::More) return result;
        }
    };
    EXPECT_EQ(upload(dir / "T.rcv"), UploadTable::Result::Done);
    std::ifstream in(dir / "T.rcv", std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), table);
    panel.badUploadSum = true;
    EXPECT_EQ(upload(dir / "U.rcv"), UploadTable::Result::BadSum);
    EXPECT_FALSE(std::filesystem::exists(dir / "U.rcv"));
}

}  // namespace
}  // namespace qor::comms::test

// The direct card-reader link through a simulated card-reader server: link start, time and selection
// messages, the link prefix, refused blocks with the link restart, and cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "servers/dax/DaxImpl.h"
#include "servers/nlp/NlpFrame.h"
#include "support/SessionRig.h"

using namespace qor;
using namespace qor::test;

namespace {

// Answers every frame with a positive reply behind two link bytes; refuses blocks while `nacks` lasts
// (three refusals per block, as the link layer repeats a refused block).
class FakeCardReaderServer final : public dax::IVrinServerObj {
  public:
    explicit FakeCardReaderServer(rpc::EventLoop& loop) : loop_(loop) {}
    // Calls still queued in the loop capture this object; clearing the flag makes them do nothing
    // once it is gone.
    ~FakeCardReaderServer() override { *alive_ = false; }

    void Advise(dax::IVrinServerObjEvents* sink) override { sink_ = sink; }
    void OpenPort(const std::vector<std::uint8_t>& com) override {
        calls.push_back("OpenPort " + std::to_string(com.at(0)));
        Post([this] { sink_->VrinServerOnEvent(0, 0); });
    }
    void ClosePort() override { calls.push_back("ClosePort"); }
    void StartLink() override {
        calls.push_back("StartLink");
        Post([this] { sink_->VrinServerOnEvent(1, dax::ddcmpStarted); });
    }
    void SendData(const std::vector<std::uint8_t>& data) override {
        // A time message is told by its first byte, 'T' (84). Other blocks begin with the link
        // address, so a test must not use 84 as its address.
        if (data.at(0) == 'T') {
            if (restarting_ && Refuse()) return;  // refusals reach the time message only on a restart
            calls.push_back("Time");
            timeMessage = data;
            return;
        }
        if (Refuse()) return;
        frames.push_back(data);
        // The reply: 2 link bytes, then type 1 with the addresses swapped and the frame's sequence.
        const std::vector<std::uint8_t> frame(data.begin() + 4, data.end());
        // Indexes up to frame[12] are read unchecked, so a block needs 13 bytes after the four
        // skipped ones, 17 in all.
        std::vector<std::uint8_t> reply = {0x00,     'C',      nlp::kFramePositive,
                                           frame[4], frame[5], frame[6],
                                           frame[1], frame[2], frame[3],
                                           0,        7,        0x01,
                                           0x02,     0xA0,     frame[12],
                                           0,        0,        0};
        Post([this, reply] { sink_->VrinServerOnData(reply); });
    }
    void SendAddressed(const std::vector<std::uint8_t>& data) override {
        calls.push_back("Select " + std::to_string(data.at(0)) + " " + std::to_string(data.at(4)));
        if (Refuse()) return;
        // On the first start an accepted selection gets no acknowledgement; one is posted only
        // after a refusal has happened.
        if (restarting_) Post([this] { sink_->VrinServerOnEvent(1, dax::ddcmpAck); });
    }

    int nacks = 0;
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> timeMessage;

  private:
    // Spends up to three refusals on one block and returns true if the block was refused. With
    // nacks = 3 the first call posts three events and the next returns false; with 6, two blocks
    // in a row are refused. restarting_ is never cleared, so after the first refusal time messages
    // can be refused as well.
    bool Refuse() {
        if (nacks <= 0) return false;
        for (int i = 0; i < 3 && nacks > 0; ++i, --nacks)
            Post([this] { sink_->VrinServerOnEvent(1, dax::ddcmpNack); });
        restarting_ = true;
        return true;
    }
    // Events are posted, not called directly, so the caller is out of its own call before the
    // answer reaches it. The weak pointer is checked when the call runs, since the object may be
    // gone by then.
    void Post(std::function<void()> call) {
        std::weak_ptr<bool> alive = alive_;
        loop_.Post([alive, call] {
            if (auto a = alive.lock(); a && *a) call();
        });
    }

    rpc::EventLoop& loop_;
    dax::IVrinServerObjEvents* sink_ = nullptr;
    bool restarting_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// dax is declared after the loop and the recorder it uses, so it is destroyed before them.
struct CardRig {
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    // Not owned: the object goes to the caller of the factory below. It is null until that factory
    // has run, so tests read it after a session.
    FakeCardReaderServer* server = nullptr;
    DaxRecorder events;
    std::unique_ptr<dax::TDax> dax;
    dax::rConnectProperties connect;
    dax::rDestProperties dest;

    explicit CardRig(int nacks) {
        dax::DaxEnvironment env;
        env.loop = &loop;
        env.cardReaders = [this, nacks](const std::string&) {
            auto s = std::make_unique<FakeCardReaderServer>(loop);
            s->nacks = nacks;
            server = s.get();
            return s;
        };
        env.serialPorts = [](const std::string&) -> std::unique_ptr<pim::IAsyncSerialPort> {
            throw std::runtime_error("no serial port here");
        };
        env.nlp = nlp::NlpSettings{};
        dax = std::make_unique<dax::TDax>(env);
        dax->Advise(&events);
        connect.ConnectionType = dax::ctDirectVyro;
        connect.ComNumber = 4;
        dest.SubAddr = 5;
        dest.SerialNumber = "258";
    }
    // rcOK tells only that the session was accepted. Its outcome, failure included, comes through
    // the events once the loop runs.
    std::uint8_t Send() { return dax->SendPackages(connect, dest, {}, {}, {}, Record(39, {1, 2})); }
    bool RunToEnd() {
        return loop.RunUntil([&] { return events.Ends() >= 1; }, rpc::Millis(20000), rpc::Millis(20));
    }
};

}  // namespace

TEST(CardReaderLink, SessionRunsOverTheLinkWithItsPrefix) {
    CardRig rig(0);
    ASSERT_EQ(rig.Send(), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(dax::csCompleted), 0));
    ASSERT_EQ(rig.server->frames.size(), 2u);
    for (const auto& f : rig.server->frames)
        EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 4),
                  (std::vector<std::uint8_t>{5, 'C', 3, 0}));
    EXPECT_EQ(rig.server->frames[0][4], nlp::kFrameLogon);
    EXPECT_EQ(rig.server->frames[1][4], nlp::kFrameTerminate);
    // One Time and one Select show that the link was not restarted. The 5 is dest.SubAddr, and the
    // 2 equals the low byte of serial number 258 = 1 * 256 + 2.
    EXPECT_EQ(rig.server->calls,
              (std::vector<std::string>{"OpenPort 4", "StartLink", "Time", "Select 5 2", "ClosePort"}));
    EXPECT_EQ(rig.events.Count(dax::csDDCMPLog, dax::ddcmpStarted), 1);
}

TEST(CardReaderLink, RefusedBlocksRestartTheLinkThenFail) {
    {
        SCOPED_TRACE("three refusals: the link restarts and the frame goes again");
        CardRig rig(3);
        ASSERT_EQ(rig.Send(), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(dax::csCompleted), 0));
        EXPECT_EQ(rig.events.Count(dax::csDDCMPLog, dax::ddcmpNack), 3);
        // One time message from the first start and one from the restart; by then the refusals are
        // used up, so the second is recorded too.
        EXPECT_EQ(std::count(rig.server->calls.begin(), rig.server->calls.end(), "Time"), 2);
    }
    {
        SCOPED_TRACE("three more while restarting: the session fails");
        CardRig rig(6);
        ASSERT_EQ(rig.Send(), dax::rcOK);
        ASSERT_TRUE(rig.RunToEnd());
        EXPECT_EQ(rig.events.Ends(), 1);
        EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(dax::csFailure), int(dax::cfCommErrors)));
    }
}

TEST(CardReaderLink, CancelEndsTheSession) {
    CardRig rig(0);
    ASSERT_EQ(rig.Send(), dax::rcOK);
    EXPECT_EQ(rig.dax->UserCancel(), 0);
    ASSERT_TRUE(rig.RunToEnd());
    // Runs on until no timer is left, so that a late second end event would show in the count
    // below.
    rig.loop.RunUntil([&] { return !rig.loop.HasTimers(); }, rpc::Millis(5000), rpc::Millis(20));
    EXPECT_EQ(rig.events.Ends(), 1);
    EXPECT_EQ(rig.events.LastEnd(), std::make_pair(int(dax::csFailure), int(dax::cfCancelled)));
}

TEST(CardReaderLink, MissingPlugInIsReportedAsAnException) {
    rpc::EventLoop loop;
    dax::DaxEnvironment env;
    env.loop = &loop;
    env.cardReaders = [](const std::string&) {
        return dax::LoadVrinServerObj("/nonexistent/libcardreader.so");
    };
    env.serialPorts = [](const std::string&) -> std::unique_ptr<pim::IAsyncSerialPort> { return nullptr; };
    env.nlp = nlp::NlpSettings{};
    dax::TDax dax(env);
    DaxRecorder events;
    dax.Advise(&events);
    dax::rConnectProperties connect;
    connect.ConnectionType = dax::ctDirectVyro;
    // The plug-in cannot be loaded, yet the call still returns rcOK; the failure arrives later as
    // csException.
    ASSERT_EQ(dax.SendPackages(connect, {}, {}, {}, {}, Record(39, {1})), dax::rcOK);
    ASSERT_TRUE(loop.RunUntil([&] { return events.Ends() >= 1; }, rpc::Millis(5000)));
    EXPECT_EQ(events.LastEnd(), std::make_pair(int(dax::csException), 0));
}

TEST(CardReaderLink, TheTimeMessageCountsTheSecondsToTheLocalTime) {
    // Three hours east of UTC.
    const char* before = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv; after this, before only tells
    // whether TZ was set.
    const std::string saved = before ? before : "";
    ::setenv("TZ", "QQQ-03", 1);
    ::tzset();
    CardRig rig(0);
    ASSERT_EQ(rig.Send(), dax::rcOK);
    ASSERT_TRUE(rig.RunToEnd());
    const auto utc =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Puts the zone back for later tests in this process; a TZ that was unset is removed again,
    // not left empty.
    if (before)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    const auto& m = rig.server->timeMessage;
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], 'T');
    EXPECT_EQ(m[1], 0xFF);
    // Four bytes, highest first: 1, 0, 0, 5 would give 16777216 + 5 = 16777221. Widening m[2] to
    // 64 bits keeps a value of 0x80 or more from overflowing int in the shift.
    const std::int64_t sent = (std::int64_t{m[2]} << 24) | (m[3] << 16) | (m[4] << 8) | m[5];
    // Local time is 10800 seconds ahead of UTC; 60 seconds are allowed because the two times are
    // read at different moments.
    EXPECT_NEAR(static_cast<double>(sent - utc), 3 * 3600, 60);
}

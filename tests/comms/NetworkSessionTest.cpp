// A session whose tasks are card readers and keypad displays: the serial part has nothing to do, the
// network road runs through the route threads to the stand-in, and the task list gets the results and
// the versions the devices report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "comms/NetworkFixture.h"
#include "comms/SessionFixture.h"
#include "comms/network/NetworkRoad.h"
#include "servers/pim/AsyncSerialPortApi.h"
#include "support/TempDir.h"

namespace qor::comms::test {
namespace {

class NetworkSession : public SessionFixture {
  protected:
    NetworkSession() {
        Module(1, 4, "Q-KEL", {1}, 0, 12);
        Exec("TAV_WORK",
             "update \"CABINET.DB\" set \"VYRO Code Version\" = '02.00.00', \"PLAVEX Code Version\" = "
             "'02.00.00'");
        Add("KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 77}});
    }
    // The session joins its route threads before the stand-ins they report to go.
    ~NetworkSession() override { session.reset(); }

    void Device(const std::string& type, int address, std::vector<int> dataTypes) {
        Module(1, 4, type, std::move(dataTypes), address);
        Add("KEL_DEVICE.DB", {{"DOV_SEQ_NO", 77}, {"DEV_INDEX_NO", address / 100}, {"DEV_SERIAL_NO", "42"}});
    }
    static void MarkDevice(int address, int dataType, int action) {
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = " + std::to_string(action) +
                             ", \"Status\" = 1 where \"Device Address\" = " + std::to_string(address) +
                             " and \"Data Type\" = " + std::to_string(dataType));
    }
    static std::tuple<int, int, std::string, std::string> Row(int address, int dataType) {
        db::Query q(
            "TAV_WORK",
            "select \"Status\", \"Action\", \"Version\", \"Date Of Download\" from \"ACTVERS.DB\" where "
            "\"Device Address\" = " +
                std::to_string(address) + " and \"Data Type\" = " + std::to_string(dataType));
        q.Open();
        return {static_cast<int>(q.Fields(0).AsInteger()), static_cast<int>(q.Fields(1).AsInteger()),
                q.Fields(2).AsString(), q.Fields(3).IsNull() ? "" : q.Fields(3).AsDate().ToText()};
    }

    void PrepareNetwork() { PrepareNetwork(lines.Environment()); }
    void PrepareNetwork(network::NetworkEnvironment network) {
        SessionEnvironment env = Environment();
        env.network = std::move(network);
        session = std::make_unique<TfmCFStatLogic>(loop, dialogs, env);
        ASSERT_TRUE(session->PrepareCommunications("Com1", 0, true, false, 38400, -1));
    }

    HangWatchdog watchdog;
    RouteLines lines;
};

// The versions a card reader reports are stored; its code is said to have been replaced only when this
// session sent it code: a version merely read differs from the project's at every first request.
TEST_F(NetworkSession, AVersionReplyOf29BytesIsStoredAndOnlyCodeSentIsWarnedOfAsReplaced) {
    Device("VYRO", 100, {0, 1});
    FirmwareSpec code;
    code.association = "VYRO";
    WriteFile(Inst().Root() / "MICRO" / "VYRO" / "02_00_00.APP", MakeFirmware(code));
    std::vector<std::uint8_t> reply(29, 0);
    reply[1] = 0x02, reply[2] = 0x10, reply[3] = 0x05;     // code 02.10.05
    reply[7] = 0x12, reply[8] = 0x31, reply[9] = 0x99;     // 12/31 of 1999
    reply[13] = 0x01, reply[14] = 0x00, reply[15] = 0x07;  // database 01.00.07
    reply[19] = 0x00, reply[20] = 0x15, reply[21] = 0x00;  // month 0: no date
    nlp::TNLPTLV tlv('A', 1);
    tlv.AddBytes(reply);
    lines.replyTlvs = {tlv.ToBytes()};
    struct Case {
        const char* what;
        int action;  // of the code row
        bool codeSent;
    };
    for (const Case& c : {Case{"versions asked", 2, false}, Case{"code downloaded", 1, true}}) {
        SCOPED_TRACE(c.what);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Version\" = '01.00.00'");
        MarkDevice(100, 0, c.action);
        session.reset();
        PrepareNetwork();
        ASSERT_TRUE(session->Prepared());
        if (c.codeSent) prompt.ExpectMessageContaining("have been replaced").Kind(ui::MsgKind::Warning);
        ASSERT_TRUE(StartAndFinish());
        prompt.VerifyDone();
        EXPECT_EQ(std::get<2>(Row(100, 0)), "02.10.05");
        EXPECT_EQ(std::get<3>(Row(100, 0)), "1999-12-31");
        EXPECT_EQ(std::get<2>(Row(100, 1)), "01.00.07");
        EXPECT_TRUE(HistoryHas("*** TASK COMPLETE ***"));
        EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
        EXPECT_TRUE(session->View().closeEnabled);
        if (!c.codeSent) {
            EXPECT_EQ(Row(100, 0), std::make_tuple(0, 0, std::string("02.10.05"), std::string("1999-12-31")));
            EXPECT_EQ(Row(100, 1), std::make_tuple(0, 0, std::string("01.00.07"), std::string()));
            EXPECT_TRUE(session->NetworkRoad()->ReplacedReaderCode().empty());
            continue;
        }
        ASSERT_EQ(session->NetworkRoad()->ReplacedReaderCode().size(), 1u);
        EXPECT_EQ(session->NetworkRoad()->ReplacedReaderCode()[0], "01.04.64");
    }
}

TEST_F(NetworkSession, ADamagedDatabaseFailsItsTaskAndTheVersionRequestStillRuns) {
    Device("PLAVEX", 200, {0, 1});
    MarkDevice(200, 1, 1);
    FirmwareSpec spec;
    spec.goodCrc = false;
    WriteFile(Inst().Work() / "S0104" / "K0200.BIN", MakeFirmware(spec));
    prompt.ExpectMessage("CRC Error.  File may be corrupt!");
    PrepareNetwork();
    ASSERT_TRUE(StartAndFinish());
    EXPECT_TRUE(HistoryHas("*** TASK FAILURE: CRC Error.  File may be corrupt!"));
    // The failure stays over the closing version request's success; the code row takes it.
    EXPECT_EQ(std::get<0>(Row(200, 1)), kResultFailed);
    EXPECT_EQ(std::get<1>(Row(200, 1)), 1);
    EXPECT_EQ(std::get<0>(Row(200, 0)), kResultSuccess);
    EXPECT_EQ(session->ModuleErrors, 1);
    // Nothing of the damaged file reached the panel: one version request only.
    int announced = 0;
    for (const auto& line : session->History())
        announced += line.find("*** Version Request :") != std::string::npos;
    EXPECT_EQ(announced, 1);
}

TEST_F(NetworkSession, ACancelDuringTheRoadEndsWithTheCancelledResult) {
    Device("VYRO", 100, {0, 1});
    MarkDevice(100, 1, 1);
    WriteFile(Inst().Work() / "S0104" / "C0100.BIN", std::vector<std::uint8_t>(30000, 0x5A));
    // The panel answers the first frame only until the user has clicked: the road is surely mid-way.
    lines.HoldAnswersAfter(1);
    PrepareNetwork();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return session->BytesSent > 0; }));
    EXPECT_LT(session->BytesSent, session->TotalBytes);
    session->btbnCancelClick();
    lines.ReleaseAnswers();
    // The road is told at once, and nothing more is taken from the list.
    EXPECT_EQ(session->View().status, "Processing Cancel ... Please wait while communications are shut down");
    ASSERT_NE(session->NetworkPackets(), nullptr);
    EXPECT_TRUE(session->NetworkPackets()->Empty());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(std::get<0>(Row(100, 1)), kResultCancelled);
    EXPECT_TRUE(HistoryHas("*** Communications Cancelled"));
    EXPECT_EQ(session->View().status, "Communication cancelled. Select Close to leave form");
    EXPECT_TRUE(session->FormCloseQuery());
}

TEST_F(NetworkSession, AKeypadDatabaseOfTwoChunksIsLoadedHeldOffAndAskedForItsVersions) {
    Device("PLAVEX", 200, {0, 1});
    MarkDevice(200, 1, 1);
    const std::vector<std::uint8_t> file = BytePattern(network::kChunkSize + 10, 5);
    WriteFile(Inst().Work() / "S0104" / "K0200.BIN", file);
    PrepareNetwork();
    ASSERT_TRUE(StartAndFinish());
    // Both chunks reached the keypad display (the line carries them in parts; each chunk opens a part).
    // The stand-in hands over what it received when its route thread has ended.
    ASSERT_TRUE(Run([&] { return !session->NetworkRoad()->Front().Scheduler().AnyRunning(); }));
    const std::vector<std::uint8_t> received = lines.Application(1);
    EXPECT_GT(received.size(), file.size());
    EXPECT_NE(std::search(received.begin(), received.end(), file.begin(), file.begin() + 200),
              received.end());
    EXPECT_NE(std::search(received.begin(), received.end(), file.end() - 10, file.end()), received.end());
    // A keypad display rests after its database before it is asked for its versions.
    int delays = 0, done = 0;
    for (const auto& line : session->History()) {
        delays += line.find("Time Delay Start  - ") != std::string::npos && line.ends_with(" - 35");
        done += line == "*** TASK COMPLETE ***";
    }
    EXPECT_EQ(delays, 1);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(std::get<0>(Row(200, 1)), kResultSuccess);
    EXPECT_EQ(std::get<1>(Row(200, 1)), 0);
    EXPECT_EQ(session->View().families[9][2], "1 (1)");
    EXPECT_TRUE(session->NetworkRoad()->ReplacedReaderCode().empty());
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
}

TEST_F(NetworkSession, CardReaderAndKeypadTasksRunThroughTheSerialPortServerProgram) {
    qor::test::TempDir runtime;
    ::chmod(runtime.Path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    Device("VYRO", 100, {0, 1});
    Device("PLAVEX", 200, {0, 1});
    MarkDevice(100, 1, 1);  // the card reader's database, then its versions
    MarkDevice(200, 0, 2);  // the keypad display's versions
    const std::vector<std::uint8_t> file = BytePattern(3000, 9);
    WriteFile(Inst().Work() / "S0104" / "C0100.BIN", file);
    std::vector<std::uint8_t> reply(29, 0);
    reply[1] = 0x03, reply[2] = 0x01, reply[3] = 0x02;     // code 03.01.02
    reply[7] = 0x06, reply[8] = 0x15, reply[9] = 0x24;     // 06/15 of 2024
    reply[13] = 0x01, reply[14] = 0x02, reply[15] = 0x03;  // database 01.02.03
    nlp::TNLPTLV tlv('A', 1);
    tlv.AddBytes(reply);
    PimServerLine line(1, {tlv.ToBytes()});
    ASSERT_TRUE(line.Listening()) << "pimserver did not start";
    PrepareNetwork(line.Environment());
    session->btbnStartClick();
    // The program and the stand-in keep real time: this loop's clock is never moved on meanwhile.
    ASSERT_TRUE(Run([&] { return session->View().closeEnabled && !session->Busy() && session->Finished(); },
                    rpc::Millis(1000000)));
    line.Stop();
    // No code went: the versions read are no replaced code.
    prompt.VerifyDone();
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
    const std::vector<std::uint8_t> received = line.Application();
    EXPECT_GT(received.size(), file.size());
    EXPECT_NE(std::search(received.begin(), received.end(), file.begin(), file.begin() + 200),
              received.end());
    for (const int address : {100, 200}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(Row(address, 0), std::make_tuple(0, 0, std::string("03.01.02"), std::string("2024-06-15")));
        EXPECT_EQ(std::get<0>(Row(address, 1)), kResultSuccess);
        EXPECT_EQ(std::get<2>(Row(address, 1)), "01.02.03");
    }
    EXPECT_EQ(HistoryCount("*** TASK COMPLETE ***"), 3u);
    EXPECT_EQ(session->ModuleErrors, 0);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// A port server that hangs in its opening until it is let go: the route thread reports nothing more.
class StuckPort final : public pim::IAsyncSerialPort {
  public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        void Release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            cv.notify_all();
        }
    };
    explicit StuckPort(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void Advise(pim::IAsyncSerialPortEvents*) override {}
    std::uint8_t Open(int, int, const std::string&, int, const std::string&, int,
                      const std::string&) override {
        std::unique_lock lock(gate_->mutex);
        gate_->cv.wait(lock, [this] { return gate_->open; });
        return 0;
    }
    std::uint8_t Close() override { return 0; }
    void SendCommand(std::span<const std::uint8_t>, int) override {}
    void SetFeedbackLabel(const std::string&) override {}

  private:
    std::shared_ptr<Gate> gate_;
};

TEST_F(NetworkSession, ASlowRoadAfterSerialWorkIsWatchedWithoutAFalseAlarm) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 0", 2);  // serial work first: the CPU's code version
    Device("VYRO", 100, {0, 1});
    MarkDevice(100, 1, 1);
    const std::vector<std::uint8_t> file = BytePattern(20000, 4);
    WriteFile(Inst().Work() / "S0104" / "C0100.BIN", file);
    // Every frame of the route is answered late, within the route's time-out.
    lines.Script(1,
                 {std::vector<qor::test::SimStep>(200, {qor::test::SimFault::kSlow, 0, rpc::Millis(10000)})});
    PrepareNetwork();
    bool alarm = false, closeWhileRunning = false;
    rpc::Millis roadStart{-1};
    session->onChanged = [&] {
        const auto* road = session->NetworkRoad();
        if (session->View().status == "It appears that communications is no longer working...") alarm = true;
        if (road && road->Started() && !road->Done()) {
            if (roadStart.count() < 0) roadStart = clock.Now();
            if (session->View().closeEnabled) closeWhileRunning = true;
        }
    };
    ASSERT_TRUE(StartAndFinish());
    session->onChanged = nullptr;
    EXPECT_FALSE(alarm);
    EXPECT_FALSE(closeWhileRunning);
    // The road ran for many of the watchdog's periods.
    EXPECT_GT(clock.Now() - roadStart, rpc::Millis(4 * kWatchdogCounts * kWatchdogInterval.count()));
    EXPECT_EQ(std::get<0>(Row(100, 1)), kResultSuccess);
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
}

TEST_F(NetworkSession, ARoadThatReportsNothingFor75SecondsIsDeclaredDeadWithOrWithoutSerialWork) {
    Device("VYRO", 100, {0, 1});
    for (const bool serialWork : {false, true}) {
        SCOPED_TRACE(serialWork);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        if (serialWork) Mark("\"Slot Position\" = 1 and \"Data Type\" = 0", 2);
        MarkDevice(100, 0, 2);
        auto gate = std::make_shared<StuckPort::Gate>();
        network::NetworkEnvironment env = lines.Environment();
        env.prepare = [gate](rpc::EventLoop&, const network::TRoute&, dax::DaxEnvironment& dax) {
            dax.serialPorts = [gate](const std::string&) -> std::unique_ptr<pim::IAsyncSerialPort> {
                return std::make_unique<StuckPort>(gate);
            };
            dax.nlp = nlp::NlpSettings{};
        };
        PrepareNetwork(env);
        session->btbnStartClick();
        ASSERT_TRUE(Run([&] { return session->NetworkRoad()->Started(); }));
        const rpc::Millis started = clock.Now();
        ASSERT_TRUE(Run([&] {
            return session->View().status == "It appears that communications is no longer working...";
        }));
        EXPECT_GE(clock.Now() - started, rpc::Millis(kWatchdogCounts * kWatchdogInterval.count()));
        EXPECT_TRUE(session->View().closeEnabled);
        EXPECT_FALSE(session->View().cancelEnabled);
        EXPECT_EQ(std::get<1>(Row(100, 0)), 2);  // the task keeps its state
        gate->Release();
        EXPECT_TRUE(session->FormCloseQuery());
        session.reset();
    }
}

TEST_F(NetworkSession, ACpuDownloadIsFollowedByItsRestartBeforeTheNetworkRoad) {
    Device("VYRO", 100, {0, 1});
    struct Case {
        const char* cpuTask;  // the CPU's data type marked
        int action;
        bool restart;
    } cases[] = {{"1", 1, true}, {"0", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpuTask);
        Exec("TAV_WORK", "update \"ACTVERS.DB\" set \"Action\" = 0, \"Status\" = 0");
        Mark(std::string("\"Slot Position\" = 1 and \"Data Type\" = ") + c.cpuTask, c.action);
        MarkDevice(100, 0, 2);
        PrepareNetwork();
        const std::size_t before = panel.Requests().size();
        session->btbnStartClick();
        // The finish command ends the serial part only where a CPU restarts, and the road waits for it.
        rpc::Millis finished{0};
        if (c.restart) {
            ASSERT_TRUE(Run([&] { return RequestCodes().substr(before).ends_with("BM"); }));
            finished = clock.Now();
        }
        ASSERT_TRUE(Run([&] { return session->NetworkRoad()->Started(); }));
        const std::string serial = RequestCodes().substr(before);
        EXPECT_EQ(serial.find('M') != std::string::npos, c.restart) << serial;
        if (c.restart) {
            EXPECT_GE(clock.Now() - finished, rpc::Millis(kRebootWaitSeconds * 1000));
        }
        EXPECT_EQ(HistoryHas("*** Restart Q-CPU : CAB1 ***"), c.restart);
        EXPECT_EQ(HistoryHas("Time Delay Start  - 03/01/2026 12:00:00 - 30"), c.restart);
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(Row(100, 0), std::make_tuple(0, 0, std::string(""), std::string()));
        session.reset();
    }
}

TEST_F(NetworkSession, ACancelWhileTheCpuRestartsKeepsTheNetworkRoadFromStarting) {
    Device("VYRO", 100, {0, 1});
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    MarkDevice(100, 0, 2);
    PrepareNetwork();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return HistoryHas("*** Restart Q-CPU : CAB1 ***"); }));
    session->btbnCancelClick();
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(session->NetworkRoad()->Started());
    EXPECT_EQ(session->View().status, "Communication function has been aborted.");
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));  // the CPU took its image
    EXPECT_EQ(std::get<1>(Row(100, 0)), 2);                    // the device's task waits for another session
    EXPECT_TRUE(session->FormCloseQuery());
}

}  // namespace
}  // namespace qor::comms::test

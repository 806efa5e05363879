// The route threads and the front object on the real stack: libdax.so's Dax object on each route
// thread's loop, the serial-port object and the panel stand-in on a pseudo-terminal per port, the
// callbacks handed to the main thread's loop, the recovery choices played through the prompt service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "comms/NetworkFixture.h"
#include "core/Preferences.h"
#include "support/TempDir.h"

namespace qor::comms::test {
namespace {

using namespace std::chrono_literals;
using network::TUI;

// One call of the status callback, kept in order of arrival so that tests can compare whole
// sequences. The callback's first string argument is not kept.
struct Event {
    int status;
    int subtype;
    bool last;
    std::string text;
};

// Each test fills `packets` through Packet, builds the front with MakeFront, sets its hooks and
// hands the list to ProcessDataPackets. After that the test must keep turning `loop` through Run,
// because the callbacks and the recovery prompt are served there while the route threads work.
class NetworkRoad : public NetworkFixture {
  protected:
    // The members are built before this body runs, so the directory exists when the variable is
    // pointed at it. The final 1 replaces a value that is already set.
    NetworkRoad() { ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1); }

    // The new front is built before the assignment destroys an old one, so a test that makes
    // several calls ui.reset() between them to keep two fronts from existing side by side.
    void MakeFront(network::NetworkEnvironment env) {
        // Time read through this clock stands still at 1000 hours, so a value worked out from it
        // does not shrink with the running time of the test and can be compared exactly.
        env.now = [] { return std::chrono::steady_clock::time_point{} + 1000h; };
        ui = std::make_unique<TUI>(loop, hand, std::move(env));
        ui->callbacks.status = [this](bool last, int sub, int st, const std::string&,
                                      const std::string& text) {
            // The event is stored before the hook runs, so a hook that cancels, rescans or closes
            // the road already finds it in `events`.
            events.push_back({st, sub, last, text});
            if (onStatus) onStatus(st, sub);
            return true;
        };
        ui->callbacks.progress = [this](int position, int bytes) {
            progress.emplace_back(position, bytes);
            if (onProgress) onProgress();
            return true;
        };
        ui->callbacks.replyData = [this](const std::vector<std::uint8_t>& d) {
            replies.push_back(d);
            return true;
        };
        ui->callbacks.message = [this](const std::string& t) { messages.push_back(t); };
        ui->callbacks.completion = [this](int reason) {
            completions.push_back(reason);
            return false;
        };
        // Called once the callbacks are in place, so whatever is reported from here on is
        // recorded.
        ui->CreateSharedObjects();
    }
    void MakeFront() { MakeFront(lines.Environment()); }

    // A packet of the work list to a device of the access controller on port `com`.
    void Packet(int com, int subAddr, int type = network::kTrnVersion, int kind = network::kDeviceCardReader,
                const std::filesystem::path& file = {}) {
        dax::rConnectProperties c;
        c.ConnectionType = dax::ctQor3CPU;
        c.ComNumber = static_cast<std::uint8_t>(com);
        c.Timeout = 2;
        c.MaxMsgLen = 960;
        c.Tracing = tracing;
        // Panel and card are the same for every packet, so two packets with equal port and
        // `subAddr` address the same device. GetCommAllowedDelay(1, 12, 2) therefore asks about
        // the device of Packet(1, 2).
        dax::rDestProperties d;
        d.Qor3System = 1;
        d.Panel = 1;
        d.Card = 12;
        d.SubAddr = static_cast<std::uint8_t>(subAddr);
        d.SerialNumber = "1234567890";
        dax::rSessProperties s;
        s.UPID = "0102030405060708";
        // AddPacket takes neither the transaction type nor the device kind, so both are set
        // afterwards on the packet found by the returned index.
        const int index = packets.AddPacket(packets.AddConnection(c), d, 3, file, s);
        packets.Packet(static_cast<std::size_t>(index)).TransactionType = type;
        packets.Packet(static_cast<std::size_t>(index)).DeviceKind = kind;
    }

    // Two packets on port 1 sent over `env`, the first failing: the reason the recovery choices give, the
    // road aborted there; empty when the road did not stop.
    std::string WhyTheRoadStopped(network::NetworkEnvironment env) {
        MakeFront(std::move(env));
        Packet(1, 1);
        Packet(1, 2);
        std::string why;
        // The answer must be registered before the packets are processed, since the prompt comes
        // up while the loop is being turned. Choice 2 aborts the road, so the second packet is not
        // sent.
        prompt.ExpectModal("TfmRecoveryChoices", [&](ui::IModalForm& f) {
            auto& r = dynamic_cast<network::RecoveryChoicesRequest&>(f);
            why = r.why;
            r.choice = 2;
            return ui::ModalResult::OK;
        });
        ui->ProcessDataPackets(packets);
        // Both conditions are needed: `why` is filled while the prompt is still being answered,
        // and the route thread may end only later. If the wait runs out, the empty string tells
        // the caller that the road did not stop as expected.
        if (!Run([&] { return !why.empty() && !ui->Scheduler().AnyRunning(); })) return {};
        return why;
    }

    // A road that has stopped on an error is not idle even with no thread running, because the
    // session error stands until it is dealt with.
    bool Idle() {
        return !ui->Scheduler().AnyRunning() && ui->Packages().CountReady() == 0 && !ui->SessionError();
    }
    bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 60s); }
    // Before the first thread starts, Idle can already be true of a road with nothing ready.
    // Asking for a started thread keeps the wait from ending at once.
    bool RunToIdle() {
        return Run([&] { return ui->Scheduler().ThreadsStarted() > 0 && Idle(); });
    }

    // Progress and line-log events are left out by default because their number depends on the
    // traffic. What remains is a fixed sequence that can be compared exactly.
    std::vector<int> Statuses(bool withProgress = false) const {
        std::vector<int> s;
        for (const auto& e : events)
            if (withProgress || (e.status != dax::csProgress && e.status != dax::csDDCMPLog))
                s.push_back(e.status);
        return s;
    }
    int CountStatus(int status) const {
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.status == status; }));
    }
    // The states are copied under the list's lock because route threads may change them meanwhile.
    // Packages that have been removed from the list do not appear, so an aborted road gives an
    // empty result.
    std::vector<std::uint8_t> StateList() {
        std::vector<std::uint8_t> s;
        auto lock = ui->Packages().Lock();
        for (const auto& p : ui->Packages().ItemsLocked()) s.push_back(p->State);
        return s;
    }

    // The order of these members matters: `loop` points to `clock`, `hand` is built on `loop`, and
    // `ui` is built on both. Destruction runs in reverse, so `ui` goes before the objects it was
    // built on.
    qor::test::TempDir runtime;
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    network::LoopMainThread hand{loop};
    RouteLines lines;
    network::TNLPDataPackets packets;
    std::unique_ptr<TUI> ui;
    // Packet copies this into the connection it builds, so it must be set before the packets are
    // added.
    int tracing = 0;
    std::vector<Event> events;
    std::vector<std::pair<int, int>> progress;
    std::vector<std::vector<std::uint8_t>> replies;
    std::vector<std::string> messages;
    std::vector<int> completions;
    // Optional hooks, run on the main thread after the event or progress has been recorded. The
    // status hook gets the status first and the subtype second.
    std::function<void(int, int)> onStatus;
    std::function<void()> onProgress;
};

TEST_F(NetworkRoad, TwoPackagesOfOneRouteGoOutOnOneThreadWithTheLinkKeptBetween) {
    tracing = 1;
    network::NetworkEnvironment env = lines.Environment();
    qor::test::TempDir traces;
    env.traceDirectory = traces.Path();
    MakeFront(env);
    Packet(1, 2, network::kTrnRemoval);
    Packet(1, 1);
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(ui->Scheduler().ThreadsStarted(), 1);
    EXPECT_EQ(lines.Threads(1), 1);
    EXPECT_EQ(StateList(), (std::vector<std::uint8_t>{network::kCompleted, network::kCompleted}));
    // No hold-off status appears although the removal leaves one: the removal went to device 2,
    // and the package after it is for device 1.
    EXPECT_EQ(Statuses(), (std::vector<int>{network::kStatusNewPackage, dax::csCompleted,
                                            network::kStatusNewPackage, dax::csCompleted}));
    // The first is sent expecting more, the second as built; only the second is the road's last.
    {
        auto lock = ui->Packages().Lock();
        EXPECT_EQ(ui->Packages().ItemsLocked()[0]->Connect.TerminationType, dax::ttDisconnect);
        EXPECT_EQ(ui->Packages().ItemsLocked()[1]->Connect.TerminationType, dax::ttClose);
    }
    std::vector<bool> lastFlags;
    for (const auto& e : events)
        if (e.status == dax::csCompleted) lastFlags.push_back(e.last);
    EXPECT_EQ(lastFlags, (std::vector<bool>{false, true}));
    EXPECT_EQ(messages,
              (std::vector<std::string>{"Creating Transaction Manager", "Building Destination Packages",
                                        "Activating Scan Routes"}));
    // The removal, not the last, left a hold-off for its device; the payload copy holds the last package,
    // for its owner only.
    EXPECT_EQ(ui->GetCommAllowedDelay(1, 12, 2), 40);
    EXPECT_EQ(ui->GetCommAllowedDelay(1, 12, 1), 0);
    struct stat st {};
    ASSERT_EQ(::stat((traces / "payload.bin").c_str(), &st), 0);
    // `st_mode` also carries the file type; the mask leaves the permission bits, and 0600 is read
    // and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(traces / "payload.bin", std::ios::binary);
    const std::vector<std::uint8_t> saved((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, (std::vector<std::uint8_t>{0x01, 0x00}));
}

// A trace directory alone must not cause a copy: `tracing` stays 0 here, while the previous test
// sets it to 1 with the same kind of environment.
TEST_F(NetworkRoad, WithoutTracingNoPayloadCopyIsWritten) {
    network::NetworkEnvironment env = lines.Environment();
    qor::test::TempDir traces;
    env.traceDirectory = traces.Path();
    MakeFront(env);
    Packet(1, 1);
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(StateList(), (std::vector<std::uint8_t>{network::kCompleted}));
    EXPECT_FALSE(std::filesystem::exists(traces / "payload.bin"));
}

// The packets alternate between the ports, 1, 2, 1, so they must be grouped by port and not by
// neighbourhood: the first and third share one thread and the second gets its own.
TEST_F(NetworkRoad, TwoPortsAreTwoRoutesWithAThreadEach) {
    MakeFront();
    Packet(1, 1);
    Packet(2, 2);
    Packet(1, 3);
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(ui->Scheduler().Routes().size(), 2u);
    EXPECT_EQ(ui->Scheduler().ThreadsStarted(), 2);
    EXPECT_EQ(lines.Threads(1), 1);
    EXPECT_EQ(lines.Threads(2), 1);
    EXPECT_EQ(StateList(), std::vector<std::uint8_t>(3, network::kCompleted));
    EXPECT_EQ(CountStatus(dax::csCompleted), 3);
    int lasts = 0;
    // The whole condition is added as 0 or 1, so `lasts` counts the completions flagged as the
    // road's last.
    for (const auto& e : events) lasts += e.status == dax::csCompleted && e.last;
    EXPECT_EQ(lasts, 1);  // the road ends once, whichever route finishes last
    EXPECT_FALSE(lines.Frames(2).empty());
}

// Each case sends its task and then a version request to the same device, so a hold-off left by
// the first must show up before the second. An `expected` of 0 means that none is announced.
TEST_F(NetworkRoad, HoldOffsFollowTheTaskAndTheLastPackageLeavesNone) {
    struct Case {
        const char* name;
        int type, kind;
        int expected;
    } cases[] = {{"keypad database", network::kTrnDatabase, network::kDeviceKeypad, 35},
                 {"card-reader database", network::kTrnDatabase, network::kDeviceCardReader, 0},
                 {"application code", network::kTrnCode, network::kDeviceCardReader, 35},
                 {"removal", network::kTrnRemoval, network::kDeviceCardReader, 40}};
    const auto file = DatabaseFile(1, 4, "K", 100, Pattern(50));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        events.clear();
        // Without this the packets of the earlier cases would be sent again and the two expected
        // states would not match.
        packets = {};
        MakeFront();
        Packet(1, 1, k.type, k.kind, k.type == network::kTrnRemoval ? std::filesystem::path() : file);
        Packet(1, 1);  // the same device again
        ui->ProcessDataPackets(packets);
        ASSERT_TRUE(RunToIdle());
        EXPECT_EQ(StateList(), std::vector<std::uint8_t>(2, network::kCompleted));
        std::vector<int> expected = {network::kStatusNewPackage, dax::csCompleted};
        // For the keypad database the full sequence is new package, completed, hold-off with
        // subtype 35, new package, completed. The card-reader database goes straight from the
        // first completion to the second package.
        if (k.expected) expected.push_back(network::kStatusHoldOff);
        expected.insert(expected.end(), {network::kStatusNewPackage, dax::csCompleted});
        EXPECT_EQ(Statuses(), expected);
        for (const auto& e : events) {
            if (e.status == network::kStatusHoldOff) {
                EXPECT_EQ(e.subtype, k.expected);
            }
        }
        ui.reset();
    }
    // Alone, a keypad database download is the last package: no hold-off is kept.
    events.clear();
    packets = {};
    MakeFront();
    Packet(1, 1, network::kTrnDatabase, network::kDeviceKeypad, file);
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(ui->GetCommAllowedDelay(1, 12, 1), 0);
}

// Choice 0 sends the failed package again, so both complete; choice 1 drops it, so one is left;
// choice 2 empties the list. The first two need a second route thread to carry on, the abort does
// not, hence 2, 2 and 1 threads.
TEST_F(NetworkRoad, ATimeoutFailureEndsInTheRecoveryChoices) {
    struct Case {
        int choice;
        std::vector<std::uint8_t> states;
        int threads;
    } cases[] = {
        {0, {network::kCompleted, network::kCompleted}, 2}, {1, {network::kCompleted}, 2}, {2, {}, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.choice);
        // New lines for each case, so the thread count starts from zero and the unanswered steps
        // are scripted afresh.
        RouteLines fresh;
        events.clear();
        packets = {};
        using qor::test::SimFault;
        fresh.Script(1, {std::vector<qor::test::SimStep>(12, {SimFault::kNoAnswer})});
        MakeFront(fresh.Environment());
        Packet(1, 1);
        Packet(1, 2);
        std::string why;
        prompt.ExpectModal("TfmRecoveryChoices", [&](ui::IModalForm& f) {
            auto& r = dynamic_cast<network::RecoveryChoicesRequest&>(f);
            why = r.why;
            EXPECT_EQ(r.choice, 1);  // continue is preselected
            EXPECT_EQ(r.autoCloseSeconds, 0);
            r.choice = k.choice;
            return ui::ModalResult::OK;
        });
        ui->ProcessDataPackets(packets);
        // A filled `why` proves that the prompt was reached. After a retry or continue no thread
        // may be running for a moment, and the count of ready packages keeps the wait going until
        // the rest has been sent.
        ASSERT_TRUE(Run(
            [&] { return why.size() && !ui->Scheduler().AnyRunning() && ui->Packages().CountReady() == 0; }));
        EXPECT_EQ(why, "Communication Timeout Errors.");
        const auto failure = std::find_if(events.begin(), events.end(),
                                          [](const Event& e) { return e.status == dax::csFailure; });
        ASSERT_NE(failure, events.end());
        EXPECT_EQ(failure->subtype, dax::cfTimeoutErrors);
        EXPECT_EQ(failure->text, "Communication Timeout Errors.");
        EXPECT_EQ(StateList(), k.states);
        EXPECT_EQ(fresh.Threads(1), k.threads);
        // The front uses an environment taken from `fresh`, which ends with this pass of the loop,
        // so the front has to go first.
        ui.reset();
    }
}

TEST_F(NetworkRoad, AutoContinueClosesTheChoicesWithTheirPreselection) {
    core::TPreference().SetIntPreference("AutoContinueNextModule", 2);
    using qor::test::SimFault;
    lines.Script(1, {std::vector<qor::test::SimStep>(12, {SimFault::kNoAnswer})});
    MakeFront();
    Packet(1, 1);
    Packet(1, 2);
    // Starts at -1 because 0 is a real value, meaning no automatic closing; the wait below can
    // thus tell that the prompt has been shown.
    int seconds = -1;
    prompt.ExpectModal("TfmRecoveryChoices", [&](ui::IModalForm& f) {
        seconds = dynamic_cast<network::RecoveryChoicesRequest&>(f).autoCloseSeconds;
        // The handler leaves `choice` alone, so the preselected continue applies: the failed
        // package is dropped and the second completes.
        return ui::ModalResult::OK;
    });
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(Run(
        [&] { return seconds >= 0 && !ui->Scheduler().AnyRunning() && ui->Packages().CountReady() == 0; }));
    EXPECT_EQ(seconds, 30);
    EXPECT_EQ(StateList(), (std::vector<std::uint8_t>{network::kCompleted}));  // the failed one was skipped
}

TEST_F(NetworkRoad, ACancelBeforeTheSendCancelsInsteadOfSending) {
    MakeFront();
    Packet(1, 1);
    // The route thread waits for this callback before it goes on to send, so the flag and the
    // cancelled list are both in place before any byte could leave.
    onStatus = [&](int status, int) {
        if (status != network::kStatusNewPackage) return;
        ui->SetCancelled(true);
        ui->Packages().CancelAll();
    };
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(Run([&] { return !completions.empty() && !ui->Scheduler().AnyRunning(); }));
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(StateList(), (std::vector<std::uint8_t>{network::kCancelRequested}));
    EXPECT_TRUE(lines.Application(1).empty());  // nothing reached the panel
    EXPECT_FALSE(ui->Cancelled());              // the completion clears the flag
}

TEST_F(NetworkRoad, ACancelDuringTheSendStopsTheTransfer) {
    // The payload is large enough for progress to be reported while data is still to be sent,
    // which is when the cancel must strike.
    const auto file = DatabaseFile(1, 4, "K", 100, Pattern(20000));
    MakeFront();
    Packet(1, 1, network::kTrnDatabase, network::kDeviceKeypad, file);
    Packet(1, 2);
    onProgress = [&] {
        // Progress may come more than once. The completion clears the cancelled flag, so the flag
        // alone would let a late report cancel a second time; the check of `completions` prevents
        // that.
        if (ui->Cancelled() || !completions.empty()) return;
        ui->SetCancelled(true);
        ui->Packages().CancelAll();
    };
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(Run([&] { return !completions.empty() && !ui->Scheduler().AnyRunning(); }));
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(CountStatus(dax::csCompleted), 0);
    EXPECT_EQ(CountStatus(network::kStatusNewPackage), 1);  // the second package never started
}

TEST_F(NetworkRoad, ADaxThatCannotBeCreatedFailsItsPackageAndRaisesTheError) {
    const std::filesystem::path libraries[] = {"/nonexistent/libdax.so", QOR_NOT_A_KIT_LIBRARY};
    for (const auto& library : libraries) {
        SCOPED_TRACE(library);
        events.clear();
        packets = {};
        const std::string why = WhyTheRoadStopped(lines.Environment(library));
        ASSERT_FALSE(why.empty());
        // A library that is not installed is named; one that is no Daxserver says what it lacks.
        const std::string expected =
            library.string().starts_with("/nonexistent")
                ? "Unable to create Daxserver.\r\nThe file /nonexistent/libdax.so is not installed."
                : "Unable to create Daxserver.\r\n";
        EXPECT_TRUE(why.starts_with(expected)) << why;
        // For the second library the detail after the heading is not fixed here, only that there
        // is some. The first library's full message is already compared above.
        EXPECT_GT(why.size(), std::string("Unable to create Daxserver.\r\n").size()) << why;
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[0].status, network::kStatusNewPackage);
        EXPECT_EQ(events[1].status, dax::csFailure);
        EXPECT_EQ(events[1].text, why);
        EXPECT_TRUE(events.back().last);  // the abort ends the road
        EXPECT_EQ(ui->Packages().Count(), 0u);
        ui.reset();
    }
}

// Daxserver installed without the serial-port server it starts beside itself: the package fails with a
// message that names the missing program, instead of a road that waits for ever.
TEST_F(NetworkRoad, ASerialPortServerThatIsNotInstalledFailsThePackageAndIsNamed) {
    qor::test::TempDir bin;
    // The library is copied alone into an empty directory, so the `pimserver` program expected
    // beside it is certain to be absent.
    std::filesystem::copy_file(QOR_DAX_LIBRARY, bin / "libdax.so");
    network::NetworkEnvironment env;
    env.daxLibrary = bin / "libdax.so";
    env.prepare = [](rpc::EventLoop&, const network::TRoute&, dax::DaxEnvironment& dax) {
        dax.nlp = nlp::NlpSettings{};
    };
    EXPECT_EQ(WhyTheRoadStopped(std::move(env)), "Unable to reach the serial-port server.\r\nThe file " +
                                                     (bin / "pimserver").string() + " is not installed.");
    EXPECT_EQ(CountStatus(dax::csFailure), 1);
    EXPECT_EQ(ui->Packages().Count(), 0u);
    // The front goes before `bin`, whose directory holds the library it was told to load.
    ui.reset();
}

TEST_F(NetworkRoad, ARescanWhileTheRouteRunsStartsNoSecondThread) {
    MakeFront();
    Packet(1, 1);
    Packet(1, 2);
    int scans = 0;
    onStatus = [&](int status, int) {
        if (status != network::kStatusNewPackage) return;
        ++scans;
        // Called from inside the callback the route thread is waiting for, so the route is surely
        // running during both scans, one for each package.
        ui->Scheduler().Activate();
    };
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    EXPECT_EQ(scans, 2);
    EXPECT_EQ(ui->Scheduler().ThreadsStarted(), 1);
    EXPECT_EQ(lines.Threads(1), 1);
    EXPECT_EQ(StateList(), std::vector<std::uint8_t>(2, network::kCompleted));
}

TEST_F(NetworkRoad, CloseWhileARouteWaitsForTheMainThreadNeverDeadlocks) {
    MakeFront();
    Packet(1, 1);
    Packet(1, 2);
    bool closed = false;
    onStatus = [&](int status, int) {
        // The route thread waits for this very callback while the main thread closes the road.
        if (status == network::kStatusNewPackage && !closed) {
            // Set before Close, so a new-package status delivered while closing cannot call it a
            // second time.
            closed = true;
            ui->Close();
        }
    };
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(Run([&] { return closed; }));
    // Checked without a further wait: by the time Close has returned, the route threads must have
    // ended.
    EXPECT_FALSE(ui->Scheduler().AnyRunning());
    EXPECT_EQ(CountStatus(dax::csCompleted), 0);
}

TEST_F(NetworkRoad, ReplyDataReachesTheMainThreadAsTheTlvsValue) {
    std::vector<std::uint8_t> value = Pattern(29);
    nlp::TNLPTLV tlv('A', 1);
    tlv.AddBytes(value);
    lines.replyTlvs = {tlv.ToBytes()};
    MakeFront();
    Packet(1, 1);
    ui->ProcessDataPackets(packets);
    ASSERT_TRUE(RunToIdle());
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0], value);
}

}  // namespace
}  // namespace qor::comms::test

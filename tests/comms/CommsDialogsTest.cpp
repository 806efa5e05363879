// The dialogs' timers on the link's clock: alive frames every six seconds that never reach the session,
// the automatic continue after the time the preference gives, and the module kinds the dialogs name.
#include <gtest/gtest.h>

#include "comms/session/CommsDialogs.h"
#include "comms/session/ModuleKinds.h"
#include "comms/session/XcpLink.h"
#include "platform/serial/SerialLine.h"
#include "support/panelsim/XcpPanel.h"

namespace qor::comms::test {
namespace {

using namespace std::chrono_literals;

struct CountingSink : XcpSessionSink {
    int events = 0;
    void HandleReply(std::span<const std::uint8_t>) override { ++events; }
    void HandleNack(int, const std::string&) override { ++events; }
    void AbortCommunication() override { ++events; }
};

class DialogTimers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(link.OpenPort("Com1", 9600, false, false));
        link.BuildConnectRequests('1', 0, 1);
    }
    // Runs the loop until the clock reached `until` (the idle loop jumps from timer to timer).
    // `quiet`: the real time without events after which the clock jumps (short when the line stays silent).
    void RunTo(rpc::Millis until, rpc::Millis quiet = 150ms) {
        loop.AddTimer(until - clock.Now(), [] {});
        ASSERT_TRUE(loop.RunUntil([&] { return clock.Now() >= until && !link.WaitingForReply; }, 20s, quiet));
    }
    rpc::ManualClock clock;
    rpc::EventLoop loop{&clock};
    serial::PtyPair pty = serial::OpenPtyPair();
    qor::test::XcpPanel panel{loop, pty.master.Get()};
    CountingSink sink;
    TfmCFXCP link{loop, sink, serial::PortMap{{1, pty.slavePath}}};
};

TEST_F(DialogTimers, AMinuteOpenSendsTenAliveFramesThatNeverReachTheSession) {
    TdlgCFStdLogic dialog(loop, &link, "Line 1", "Line 2");
    dialog.FormShow();
    RunTo(clock.Now() + 60s + 100ms);
    dialog.Close();
    ASSERT_EQ(panel.Requests().size(), 10u);
    for (const auto& r : panel.Requests()) EXPECT_EQ(r, link.AliveRequest);
    EXPECT_EQ(sink.events, 0);
}

TEST_F(DialogTimers, TheRecoveryDialogContinuesByItselfAfterThePreferredTime) {
    struct Case {
        int preference;
        int seconds;  // 0: never
    } cases[] = {{1, 1}, {3, 60}, {4, 90}, {0, 0}};
    for (const auto& c : cases) {
        bool closed = false;
        TdlgCFXCPLogic dialog(loop, &link, c.preference, true, [&] { closed = true; });
        const auto start = clock.Now();
        dialog.FormShow();
        RunTo(start + std::chrono::seconds(c.seconds ? c.seconds - 1 : 120), 1ms);
        EXPECT_FALSE(closed) << c.preference;
        if (c.seconds) {
            RunTo(start + std::chrono::seconds(c.seconds) + 10ms, 1ms);
            EXPECT_TRUE(closed);
            EXPECT_EQ(dialog.Option(), 2);
        } else {
            EXPECT_EQ(dialog.Ok(), 0);
        }
    }
    EXPECT_TRUE(panel.Requests().empty());  // "ImAliveOff" keeps it quiet
}

TEST_F(DialogTimers, TheAudioDialogAnswersTheBeginningUnlessTold) {
    TdlgCFHebLogic dialog(loop, &link, 12);
    dialog.FormShow();
    EXPECT_EQ(dialog.Close(), 0);
    dialog.FormShow();
    dialog.Select(1);
    EXPECT_EQ(dialog.Close(), 1);
}

TEST(ModuleKinds, KindsNamesAndCodes) {
    const auto names = SingleLoopNamesOf(0);
    struct Case {
        const char* type;
        int kind;
    } cases[] = {{"Q-CPU1", 0},  {"CPU", 0},    {"Q-PARLONPV", 4}, {"Q-QUIL", 1}, {"Q-FREL1", 7},
                 {"Q-TOLK1", 6}, {"Q-VUND", 8}, {"Q-HEB", 2},      {"Q-KEL", 5},  {"Q-XYZ", 0}};
    for (const auto& c : cases) EXPECT_EQ(KindOfModuleType(c.type, names), c.kind) << c.type;
    EXPECT_EQ(KindOfModuleType("Q-BEMR", SingleLoopNamesOf(2)), 1);
    EXPECT_EQ(KindOfWhoRUType(9), 3);
    EXPECT_EQ(KindOfWhoRUType(12), 8);
    EXPECT_EQ(KindOfWhoRUType(99), 0);
    const auto display = BuildModuleKindNames(names);
    EXPECT_EQ(display[0], "Q-CPU/Q-CPU1/Q-CPU3");
    EXPECT_EQ(display[0].size(), 19u);
    EXPECT_EQ(ModuleKindName(display, 8), "Q-VUNS/Q-VUND");
    EXPECT_EQ(ModuleKindName(display, 6), "");
    EXPECT_DOUBLE_EQ(MinutesToDateTime(90, 100.0), 100.0 + 1.5 / 24);
}

// The firmware folder under MICRO is the family the version tables name, not the module's own type:
// every dialer model shares one, and so does every loop controller generation whatever the edition.
TEST(ModuleKinds, FirmwareFoldersAndTheNetworkOnlyTypes) {
    const std::pair<int, const char*> folders[] = {
        {kKindCpu, "Q-CPU"},     {kKindLoop, "Q-BEMR"},  {kKindLoopNewer, "Q-BEMR"},
        {kKindAudio, "Q-HEB"},   {kKindTolk, "Q-TOLK"},  {kKindTolk1, "Q-TOLK"},
        {kKindDialer, "Q-PARL"}, {kKindAccess, "Q-KEL"}, {kKindVun, "Q-VUNX"}};
    for (const auto& [kind, folder] : folders) EXPECT_EQ(FirmwareFolderOfKind(kind), folder) << kind;
    // The card reader and the keypad display under either spelling their task rows carry.
    for (const char* type : {"VYRO", "PLAVEX", "Vyro", "Plavex", "Q-KEL", "Q-PARLON", "Q-PARLONPV"})
        EXPECT_TRUE(IsNetworkOnlyType(type)) << type;
    for (const char* type : {"Q-CPU", "Q-HEB", "Q-VUNS", "Q-PARL", "Vyro2", "Q-KEL1X"})
        EXPECT_FALSE(IsNetworkOnlyType(type)) << type;
}

}  // namespace
}  // namespace qor::comms::test

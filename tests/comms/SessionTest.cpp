// Whole communications sessions against the module stand-in on a manual clock: what reaches the module,
// what the task list records, the history, the gauges and the end of the serial part.
#include <gtest/gtest.h>

#include "comms/Hex.h"
#include "comms/SessionFixture.h"
#include "core/Preferences.h"

namespace qor::comms::test {
namespace {

class SessionTest : public SessionFixture {};

TEST_F(SessionTest, CodeImageTablesAndMessagesReachTheModuleAndTheTaskListRecordsThem) {
    Mark("\"Action\" = 0");
    Prepare();
    ASSERT_EQ(session->WorkList().size(), 4u);
    const SessionView& v = session->View();
    EXPECT_EQ(v.status, "Select Start to initiate communications.");
    EXPECT_TRUE(v.startEnabled);
    EXPECT_EQ(v.families[1][1], "2");  // the CPU's code and image
    EXPECT_EQ(v.families[2][1], "1");
    EXPECT_EQ(v.families[4][1], "1");
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(v.status, "Communication completed. Select Close to leave form.");
    prompt.VerifyDone();

    // One autobaud, one who-are-you, then each item connects; two items of the CPU share one disconnect.
    const std::string codes = RequestCodes();
    EXPECT_EQ(codes.substr(0, 3), "KAD");
    EXPECT_EQ(CountRequests('K'), 1u);
    EXPECT_EQ(CountRequests('A'), 4u);
    EXPECT_EQ(CountRequests('B'), 3u);
    EXPECT_EQ(codes.back(), 'M');
    // Every file, table and message arrived whole and was confirmed with its sum.
    const auto& d = panel.Downloads();
    ASSERT_EQ(d.size(), 1 + 1 + messages.size() + tables.size());
    EXPECT_EQ(d[0].data, std::vector<std::uint8_t>(code.begin() + kFixedHeaderSize, code.end()));
    EXPECT_EQ(d[1].data, image);
    std::size_t at = 2;
    // The loop controller (slot 5) comes after the audio unit (slot 3) only by download order of types.
    for (; at < d.size(); ++at) {
        const auto& x = d[at];
        EXPECT_EQ(x.announced, x.data.size());
        std::uint16_t sum = 0;
        for (auto b : x.data) sum = static_cast<std::uint16_t>(sum + b);
        EXPECT_EQ(x.confirmedSum, sum);
    }
    std::vector<std::vector<std::uint8_t>> voices;
    for (const auto& x : d)
        if (x.index >= 1 && x.index <= 2 && x.data.size() >= 300 && x.data[0] >= 0x11 && x.data[0] <= 0x12)
            voices.push_back(x.data);
    EXPECT_EQ(voices, messages);
    for (int slot : {1, 3, 5}) EXPECT_EQ(Task(slot, 1), std::make_pair(0, 0)) << slot;
    EXPECT_EQ(Task(1, 0), std::make_pair(0, 0));
    // The version asked after each transfer is stored.
    db::Query q("TAV_WORK",
                "select \"Version\", \"Database Status\" from \"ACTVERS.DB\" where \"Slot Position\" = 1 and "
                "\"Data Type\" = 1");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "03.10.00");
    EXPECT_EQ(q.Fields(1).AsString(), "V");
    EXPECT_EQ(v.totalGauge, 100);
    EXPECT_EQ(v.bytesLeft, "0");
    EXPECT_EQ(v.families[1][2], "2");
    EXPECT_TRUE(HistoryHas("==> Cab1.bin (CAB1,Q-CPU 1,10)"));
    EXPECT_FALSE(v.startEnabled);
}

TEST_F(SessionTest, TheTraceOfALineThatEchoesNeverShowsTheConnectCode) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    // The connect request comes back as it went: a data error, resent.
    panel.Script({{}, {qor::test::XcpFault::kEcho}});
    session = std::make_unique<TfmCFStatLogic>(loop, dialogs, Environment());
    ASSERT_TRUE(session->PrepareCommunications("Com1", 0, true, true, 38400, -1));
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(Task(1, 1), std::make_pair(kResultSuccess, 0));
    EXPECT_EQ(session->View().errors[0], 1);
    const std::string trace = TextOfFile(Inst().Work() / "XCP.TRC");
    EXPECT_EQ(trace.find("37 33 36 34"), std::string::npos) << trace;
    // Masked where it went out (twice) and where it was read as a frame; where it came back raw the rest of
    // its frame is masked too, the checksum with it.
    std::size_t masked = 0;
    for (auto at = trace.find("2A 2A 2A 2A 01 0A"); at != std::string::npos;
         at = trace.find("2A 2A 2A 2A 01 0A", at + 1))
        ++masked;
    EXPECT_EQ(masked, 3u) << trace;
    EXPECT_NE(trace.find("RX 02 00 08 41 30 2A 2A 2A 2A 2A 2A 2A 2A 0D"), std::string::npos) << trace;
}

TEST_F(SessionTest, VersionRequestsAloneStepTheTotalGaugeByItem) {
    Mark("\"Slot Position\" in (1, 5)", 2);
    Prepare();
    ASSERT_EQ(session->WorkList().size(), 3u);
    std::vector<int> gauges;
    session->onChanged = [&] {
        if (gauges.empty() || gauges.back() != session->View().totalGauge)
            gauges.push_back(session->View().totalGauge);
    };
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(gauges, (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(panel.Downloads().size(), 0u);
    EXPECT_EQ(Task(5, 1), std::make_pair(0, 0));
}

TEST_F(SessionTest, NothingMarkedOrAPreparationThatFailsIsNeverStarted) {
    Prepare();
    EXPECT_EQ(session->View().status, "No module selected, select Close to exit.");
    EXPECT_FALSE(session->View().startEnabled);
    session->btbnStartClick();
    EXPECT_TRUE(panel.Requests().empty());

    // A task list that cannot be read shows why, and no window is shown: nothing could be started in it.
    Mark("\"Slot Position\" = 1");
    Exec("TAV_WORK", "drop table \"CABINET.DB\"");
    prompt.ExpectMessageContaining("The communications cannot be prepared.").Kind(ui::MsgKind::Error);
    session = std::make_unique<TfmCFStatLogic>(loop, dialogs, Environment());
    EXPECT_FALSE(session->PrepareCommunications("Com1", 0, true, false, 38400, -1));
    prompt.VerifyDone();
    EXPECT_FALSE(session->Prepared());
    EXPECT_FALSE(session->View().startEnabled);
    session->btbnStartClick();
    EXPECT_FALSE(session->Busy());

    // A port that cannot be opened is said, and the window is not shown.
    session = std::make_unique<TfmCFStatLogic>(loop, dialogs, Environment());
    prompt
        .ExpectMessage(
            "The serial port Com7 (/dev/ttyS6) is not on this computer. Choose one of the ports "
            "listed, or type the path of the serial device (/dev/ttyUSB0).")
        .Kind(ui::MsgKind::Error);
    EXPECT_FALSE(session->PrepareCommunications("Com7", 0, true, false, 9600, -1));
}

TEST_F(SessionTest, AutoStartIsAPreferenceAndResultsKeepADevicesFailure) {
    Mark("\"Slot Position\" = 1 and \"Data Type\" = 1");
    core::TPreference().SetBoolPreference("AutoStartEnabled", true);
    Prepare();
    EXPECT_TRUE(session->AutoStart());
    // A card reader that failed with one data type keeps that result when the other succeeds.
    for (int type : {0, 1})
        Add("ACTVERS.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 7},
                           {"DOV Type", "VYRO"},
                           {"Function Flag", "L"},
                           {"Device Address", 100},
                           {"Data Type", type},
                           {"Action", 1},
                           {"Status", 1}});
    session->StoreTaskResults(1, 7, kResultFailed, "0", "VYRO", 100);
    session->StoreTaskResults(1, 7, kResultSuccess, "9", "VYRO", 100);
    EXPECT_EQ(Task(7, 0).first, kResultFailed);
    EXPECT_EQ(Task(7, 1), std::make_pair(kResultSuccess, 0));
    EXPECT_EQ(session->View().families[8][3], "1");
    EXPECT_TRUE(HistoryHas("ERROR with last communication!"));
}

TEST_F(SessionTest, TheHistoryKeepsItsLastLinesAndIsSavedAside) {
    Prepare();
    for (int i = 0; i < 1200; ++i) session->AddHistoryLine("line " + std::to_string(i));
    ASSERT_EQ(session->History().size(), kHistoryLines);
    EXPECT_EQ(session->History().front(), "line 100");
    const auto file = session->SaveHistory();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), docs.Path());
    std::ifstream in(*file, std::ios::binary);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "line 100\r");
}

}  // namespace
}  // namespace qor::comms::test

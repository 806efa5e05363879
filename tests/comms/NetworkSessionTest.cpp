// A session whose tasks are card readers and keypad displays: the serial part has nothing to do, the
// network road runs through the route threads to the stand-in, and the task list gets the results and
// the versions the devices report.
#include <gtest/gtest.h>

#include "comms/NetworkFixture.h"
#include "comms/SessionFixture.h"
#include "comms/network/NetworkRoad.h"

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

    void PrepareNetwork() {
        SessionEnvironment env = Environment();
        env.network = lines.Environment();
        session = std::make_unique<TfmCFStatLogic>(loop, dialogs, env);
        ASSERT_TRUE(session->PrepareCommunications("Com1", 0, true, false, 38400, -1));
    }

    HangWatchdog watchdog;
    RouteLines lines;
};

TEST_F(NetworkSession, AVersionReplyOf29BytesIsStoredAndAReplacedReaderCodeIsWarnedOf) {
    Device("VYRO", 100, {0, 1});
    MarkDevice(100, 0, 2);
    std::vector<std::uint8_t> reply(29, 0);
    reply[1] = 0x02, reply[2] = 0x10, reply[3] = 0x05;     // code 02.10.05
    reply[7] = 0x12, reply[8] = 0x31, reply[9] = 0x99;     // 12/31 of 1999
    reply[13] = 0x01, reply[14] = 0x00, reply[15] = 0x07;  // database 01.00.07
    reply[19] = 0x00, reply[20] = 0x15, reply[21] = 0x00;  // month 0: no date
    nlp::TNLPTLV tlv('A', 1);
    tlv.AddBytes(reply);
    lines.replyTlvs = {tlv.ToBytes()};
    PrepareNetwork();
    ASSERT_TRUE(session->Prepared());
    std::string warning;
    prompt.ExpectMessageContaining("have been replaced").Kind(ui::MsgKind::Warning);
    ASSERT_TRUE(StartAndFinish());
    EXPECT_EQ(Row(100, 0), std::make_tuple(0, 0, std::string("02.10.05"), std::string("1999-12-31")));
    EXPECT_EQ(Row(100, 1), std::make_tuple(0, 0, std::string("01.00.07"), std::string()));
    EXPECT_TRUE(HistoryHas("*** TASK COMPLETE ***"));
    EXPECT_EQ(session->View().status, "Communication completed. Select Close to leave form.");
    ASSERT_EQ(session->NetworkRoad()->ReplacedReaderCode().size(), 1u);
    EXPECT_EQ(session->NetworkRoad()->ReplacedReaderCode()[0], "01.04.64");
    EXPECT_TRUE(session->View().closeEnabled);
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
    PrepareNetwork();
    session->btbnStartClick();
    ASSERT_TRUE(Run([&] { return session->BytesSent > 0; }));
    session->btbnCancelClick();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(std::get<0>(Row(100, 1)), kResultCancelled);
    EXPECT_TRUE(HistoryHas("*** Communications Cancelled"));
    EXPECT_EQ(session->View().status, "Communication cancelled. Select Close to leave form");
    EXPECT_TRUE(session->FormCloseQuery());
}

}  // namespace
}  // namespace qor::comms::test

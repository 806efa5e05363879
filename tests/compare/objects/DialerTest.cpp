// Comparing dialer modules: one changed option, receiver or account gives exactly its change rows;
// receivers and accounts on one side only; the receiver numbers the collection refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ModuleRows.h"
#include "compare/engine/MekValues.h"

namespace qor::compare {
namespace {

namespace fs = std::filesystem;
using test::Exec;
using test::OneChange;
using test::ResultRows;

// Both versions start from the same dialer, so whatever a test finds in the result comes from the
// edit it made afterwards to one of them.
class DialerTest : public test::ModulesTest {
  protected:
    // Writes a receiver for sequence number 7, the number Standard ties to cabinet 1, slot 2.
    // Number, label and protocol vary; the phone numbers, the dial count of 5 and the 30 second
    // retry are fixed, and the change table relies on that 5 as the master value.
    static void Receiver(const fs::path& dir, int number, const std::string& label, int protocol) {
        Exec(dir,
             "INSERT INTO MC_RECEIVER (DOV_SEQ_NO, MC_RECVR_SEQ_NO, RECVR_LABEL_STR, RECVR_DESC_STR, "
             "PHONE_NUM_1_STR, PHONE_NUM_2_STR, MC_RECVR_PROTOCOL, MAX_DIAL_COUNT, SAME_NUM_RETRY_SECS) "
             "VALUES (7, ?, ?, 'Station', '5550111', '5550112', ?, 5, 30)",
             {number, label, protocol});
    }

    // One dialer in slot 2 with receivers 1 and 81 and three accounts: account 1 reports to receiver 1
    // with its dial test off, account 2 to receiver 81 with a dial test every 1d, 2h, 30m, account 3 to a
    // receiver the module lacks and has no object row.
    static void Standard(const fs::path& dir) {
        Cabinet(dir, 1, "Lobby");
        Module(dir, 1, 2, 83, "Q-PARLON", "Dialer");
        // The MC_ tables below carry no cabinet or slot. This row links the module at cabinet 1,
        // slot 2 to the 7 that their rows repeat.
        Exec(dir, "INSERT INTO MC_DOV_SEQ (CABINET_NO, SLOT_NO, DOV_SEQ_NO) VALUES (1, 2, 7)");
        // These values reappear as the master texts of the change table: 30 as "30s (30)", 60 as
        // "1m, 0s (60)". A new value here needs the expected rows changed too.
        Exec(dir,
             "INSERT INTO MC_OPTIONS (DOV_SEQ_NO, PSTN_1_PRESENT, DIALTONE_WAIT_SECS, RING_CYCLE_TYPE, "
             "ANSW_RING_COUNT, NFPA_COMPLIANCE_CD, DIALIN_PHONE_NO, FORCE_DIAL_DELAY, DIALING_TYPE) VALUES "
             "(7, 0, 30, 1, 3, 1, '5550100', 60, 0)");
        Receiver(dir, 1, "Central", 1);
        // 81 is a number the collection still takes; 82 is refused in a later test.
        Receiver(dir, 81, "Backup", 6);
        // Types 1 and 2 exist for receiver 1. Type 4 stays free, so that a case can insert it in
        // the compare version alone.
        Exec(dir,
             "INSERT INTO MC_DEF_MSG (DOV_SEQ_NO, MC_RECVR_SEQ_NO, DEF_MSG_TYPE, DEF_MSG_TEXT) VALUES "
             "(7, 1, 1, 'Fire'), (7, 1, 2, 'Trouble')");
        // Account 1 keeps its wait parts null so that a case can switch the dial test on without
        // any. Account 3 names receiver 5, which has no row.
        Exec(dir,
             "INSERT INTO MC_ACCOUNT (DOV_SEQ_NO, MC_ACCT_SEQ_NO, MC_RECVR_SEQ_NO, CMS_ACCT_NUM_STR, "
             "DIALTEST_TIMER_ENABLED, DIALTEST_WAIT_DAYS, DIALTEST_WAIT_HRS, DIALTEST_WAIT_MINS, "
             "USE_DIALTEST_TIME, ACCT_LABEL_STR) VALUES "
             "(7, 1, 1, '1234', 0, NULL, NULL, NULL, 0, 'Account one'), "
             "(7, 2, 81, '5678', 1, 1, 2, 30, 1, 'Account two'), "
             "(7, 3, 5, '9', NULL, NULL, NULL, NULL, NULL, 'Spare')");
        // The device address is the account number. These labels differ from ACCT_LABEL_STR on
        // purpose of the label cases: a result showing "Fire account" came from the object row,
        // one showing "Spare" from the account row.
        test::AddObject(dir, test::Object(1, 2, 1, "L", 0, 96, "Fire account"));
        test::AddObject(dir, test::Object(1, 2, 2, "L", 0, 96, "Backup account"));
    }

    void SetUp() override {
        Standard(master);
        Standard(compare);
    }

    // Looks for a part of a message, so a test can name the failure sentence without the text
    // around it.
    bool Shown(const std::string& fragment) const {
        // One local list supplies both begin and end, which must belong to the same container.
        const auto messages = prompt.Messages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(fragment) != std::string::npos; });
    }
};

// The baseline for the other tests: null fields, the missing receiver 5 and the account without an
// object row must not count as differences by themselves.
TEST_F(DialerTest, IdenticalModulesWriteNothing) {
    ASSERT_TRUE(RunComparison());
    EXPECT_EQ(Devices(), ResultRows{});
    EXPECT_EQ(Changes(), ResultRows{});
}

// Each parameter runs as its own test with its own SetUp, so the statements of the cases do not
// add up.
class DialerChangeTest : public DialerTest, public ::testing::WithParamInterface<OneChange> {};

TEST_P(DialerChangeTest, OneSettingGivesExactlyItsRows) {
    Exec(compare, GetParam().sql);
    ASSERT_TRUE(RunComparison());
    // The full list is compared in the order of writing, so an extra row fails as surely as a
    // missing one.
    EXPECT_EQ(Changes(), GetParam().changes);
}

// Each entry gives property, master text and compare text. Account 1 shows its receiver's label,
// so renaming receiver 1 gives both 4513 and 4601. A disabled dial test reads "N/A"; once enabled,
// null parts count as zero, giving "0m", and 5 hours alone give "5h, 0m". The receiver comparison
// is one-sided: account 1 losing its receiver in the compare version gives "Central" against an
// empty text, while account 3, whose master receiver does not exist, gives no row even when the
// compare version names receiver 1.
const OneChange kDialerChanges[] = {
    {"LinePresent", "UPDATE MC_OPTIONS SET PSTN_1_PRESENT = 1", {{"901", "False", "True"}}},
    {"DialToneWait", "UPDATE MC_OPTIONS SET DIALTONE_WAIT_SECS = 90", {{"906", "30s (30)", "1m, 30s (90)"}}},
    {"RingCycleOutOfRange",
     "UPDATE MC_OPTIONS SET RING_CYCLE_TYPE = 7",
     {{"908", "Normal Ring", "Any Ringing"}}},
    {"AnswerRingCount", "UPDATE MC_OPTIONS SET ANSW_RING_COUNT = 4", {{"916", "3", "4"}}},
    {"PulseDialing", "UPDATE MC_OPTIONS SET DIALING_TYPE = 1", {{"910", "Tone", "Pulse"}}},
    {"ForceDialDelay",
     "UPDATE MC_OPTIONS SET FORCE_DIAL_DELAY = 90",
     {{"920", "1m, 0s (60)", "1m, 30s (90)"}}},
    {"Compliance",
     "UPDATE MC_OPTIONS SET NFPA_COMPLIANCE_CD = 2",
     {{"912", "NFPA 72 Central Station, Remote Station", "Fully Programmable"}}},
    {"DialInNumber", "UPDATE MC_OPTIONS SET DIALIN_PHONE_NO = '5550199'", {{"915", "5550100", "5550199"}}},
    {"ReceiverDialCount",
     "UPDATE MC_RECEIVER SET MAX_DIAL_COUNT = 8 WHERE MC_RECVR_SEQ_NO = 1",
     {{"4501", "5", "8"}}},
    {"ReceiverLabelAlsoNamesItsAccount",
     "UPDATE MC_RECEIVER SET RECVR_LABEL_STR = 'Head office' WHERE MC_RECVR_SEQ_NO = 1",
     {{"4513", "Central", "Head office"}, {"4601", "Central", "Head office"}}},
    {"DefaultMessage",
     "UPDATE MC_DEF_MSG SET DEF_MSG_TEXT = 'Fire alarm' WHERE DEF_MSG_TYPE = 1",
     {{"4506", "Fire", "Fire alarm"}}},
    {"DefaultMessageOnlyInCompare",
     "INSERT INTO MC_DEF_MSG (DOV_SEQ_NO, MC_RECVR_SEQ_NO, DEF_MSG_TYPE, DEF_MSG_TEXT) VALUES (7, 1, 4, "
     "'Supervisory')",
     {{"4509", "", "Supervisory"}}},
    {"ReceiverProtocol",
     "UPDATE MC_RECEIVER SET MC_RECVR_PROTOCOL = 2 WHERE MC_RECVR_SEQ_NO = 1",
     {{"4512", "SIA DCS", "SIA P2 (3/1)"}}},
    {"ReceiverProtocolTheLibraryDoesNotList",
     "UPDATE MC_RECEIVER SET MC_RECVR_PROTOCOL = 9 WHERE MC_RECVR_SEQ_NO = 1",
     {{"4512", "SIA DCS", "9"}}},
    {"CentralStationAccount",
     "UPDATE MC_ACCOUNT SET CMS_ACCT_NUM_STR = '4321' WHERE MC_ACCT_SEQ_NO = 1",
     {{"4603", "1234", "4321"}}},
    {"AccountObjectLabel",
     "UPDATE OBJECT SET \"Label Text\" = 'Fire line' WHERE \"Tav Index\" = 96 AND \"Device Address\" = 1",
     {{"201", "Fire account", "Fire line"}}},
    {"ObjectLabelWinsOverTheAccountsOwn",
     "UPDATE MC_ACCOUNT SET ACCT_LABEL_STR = 'Renamed' WHERE MC_ACCT_SEQ_NO = 1",
     {}},
    {"AccountLabelWithoutObjectRow",
     "UPDATE MC_ACCOUNT SET ACCT_LABEL_STR = 'Spare line' WHERE MC_ACCT_SEQ_NO = 3",
     {{"201", "Spare", "Spare line"}}},
    {"DialTestEnabledWithNullParts",
     "UPDATE MC_ACCOUNT SET DIALTEST_TIMER_ENABLED = 1 WHERE MC_ACCT_SEQ_NO = 1",
     {{"4604", "False", "True"}, {"4605", "N/A", "0m"}}},
    {"DialTestHoursOnly",
     "UPDATE MC_ACCOUNT SET DIALTEST_WAIT_DAYS = NULL, DIALTEST_WAIT_HRS = 5, DIALTEST_WAIT_MINS = NULL "
     "WHERE "
     "MC_ACCT_SEQ_NO = 2",
     {{"4605", "1d, 2h, 30m", "5h, 0m"}}},
    {"UseDialTestTime",
     "UPDATE MC_ACCOUNT SET USE_DIALTEST_TIME = 0 WHERE MC_ACCT_SEQ_NO = 2",
     {{"4606", "True", "False"}}},
    {"ReceiverLostByTheCompareAccount",
     "UPDATE MC_ACCOUNT SET MC_RECVR_SEQ_NO = 5 WHERE MC_ACCT_SEQ_NO = 1",
     {{"4601", "Central", ""}}},
    {"AccountWithoutReceiverComparesNone",
     "UPDATE MC_ACCOUNT SET MC_RECVR_SEQ_NO = 1 WHERE MC_ACCT_SEQ_NO = 3",
     {}},
};

// The entry's name becomes part of the test name, so it must be unique and made of characters
// gtest accepts there, without spaces.
INSTANTIATE_TEST_SUITE_P(Dialer, DialerChangeTest, ::testing::ValuesIn(kDialerChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Codes 9 and 8 must differ although neither has a name, and a null code shows as an empty text.
TEST_F(DialerTest, ReceiverProtocolsCompareByTheirStoredCodes) {
    const struct {
        std::optional<int> master, compare;
        ResultRows changes;
    } cases[] = {
        {9, 8, {{"4512", "9", "8"}}},  // two codes the library does not list
        {9, 9, {}},                    // the same one
        {1, std::nullopt, {{"4512", "SIA DCS", ""}}},
        {std::nullopt, 1, {{"4512", "", "SIA DCS"}}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.changes));
        // An empty optional becomes a null database value.
        const auto code = [](std::optional<int> v) { return v ? db::Value(*v) : db::Value(); };
        // Both versions are written on every pass, because the code left by the previous case
        // would otherwise stay in the one not updated.
        Exec(master, "UPDATE MC_RECEIVER SET MC_RECVR_PROTOCOL = ? WHERE MC_RECVR_SEQ_NO = 1",
             {code(c.master)});
        Exec(compare, "UPDATE MC_RECEIVER SET MC_RECVR_PROTOCOL = ? WHERE MC_RECVR_SEQ_NO = 1",
             {code(c.compare)});
        ASSERT_TRUE(RunComparison());
        // Changes reads the whole table, so this also requires that a new run leaves no rows of
        // the previous one.
        EXPECT_EQ(Changes(), c.changes);
    }
}

TEST_F(DialerTest, ReceiverAndAccountOnlyInTheMasterAreAdditions) {
    // Account 2 still names receiver 81 in the compare version, so besides the receiver's own row
    // the account becomes a changed one.
    Exec(compare, "DELETE FROM MC_RECEIVER WHERE MC_RECVR_SEQ_NO = 81");
    Exec(compare, "DELETE FROM MC_ACCOUNT WHERE MC_ACCT_SEQ_NO = 3");
    ASSERT_TRUE(RunComparison());
    // The receiver's row carries its number and label; the account compares no receiver on the compare
    // side any more.
    EXPECT_EQ(test::Rows("SELECT DeviceCategory, DifferenceType, DeviceTypeID, DeviceAddress, LabelText "
                         "FROM MekDevices WHERE DeviceCategory = 3 ORDER BY DeviceAddress"),
              (ResultRows{{"3", "2", "96", "2", "Backup account"},
                          {"3", "0", "96", "3", "Spare"},
                          {"3", "0", "0", "81", "Backup"}}));
    // The rows with difference type 0, receiver 81 and account 3, bring no change rows; the single
    // one belongs to account 2.
    EXPECT_EQ(Changes(), (ResultRows{{"4601", "Backup", ""}}));
}

TEST_F(DialerTest, ReceiverNumberAboveTheCollectionStopsTheLoad) {
    // The excess receiver is in the compare version, the excess account of the next test in the
    // master: a refusal on either side ends the comparison.
    Receiver(compare, 82, "Overflow", 1);
    EXPECT_FALSE(RunComparison());
    EXPECT_TRUE(Shown("Error adding Receiver to collection."));
}

TEST_F(DialerTest, AccountNumberAboveTheCollectionStopsTheLoad) {
    Exec(master,
         "INSERT INTO MC_ACCOUNT (DOV_SEQ_NO, MC_ACCT_SEQ_NO, MC_RECVR_SEQ_NO, ACCT_LABEL_STR) VALUES (7, "
         "257, "
         "1, 'Too far')");
    EXPECT_FALSE(RunComparison());
    EXPECT_TRUE(Shown("Error adding Account to collection."));
}

}  // namespace
}  // namespace qor::compare

namespace qor::compare {
namespace {

// A status window on which the user presses Cancel once the dialer is being expanded.
class CancelAtDialer final : public TMekStatusBar {
  public:
    void SetMainLabel(const std::string&) override {}
    void SetSubLabel(const std::string&) override {}
    // The text must match exactly, and "Dialer" is also the label Standard gives the module. If
    // either wording changes, the cancel never happens and the test fails.
    void SetItemLabel(const std::string& text) override {
        if (text == "Expanding DOV: Dialer") expanding = true;
    }
    void SetProjectStatus(int) override {}
    void SetSubStatus(int) override {}
    void SetProjectMax(int) override {}
    void SetSubMax(int) override {}
    // Stays true once set, so the message pump may run at any later moment and still see it.
    bool expanding = false;
};

TEST_F(DialerTest, CancelWhileTheDialerLoadsStopsSilently) {
    // Without the cancel this would give 4501 rows, so the zero count at the end proves that the
    // run stopped before writing them.
    Exec(compare, "UPDATE MC_RECEIVER SET MAX_DIAL_COUNT = 8");
    CancelAtDialer status;
    Library().SetStatusBar(&status);
    // The flag is set from the pump and not from the label call, as a key press handled between
    // two steps of the load would be.
    Library().SetMessagePump([&] {
        if (status.expanding) Values().CompareCancelled = true;
    });
    const bool ok = RunComparison();
    // The pump and the status pointer both refer to the local window, so they are removed before
    // it goes out of scope.
    Library().SetMessagePump({});
    Library().SetStatusBar(nullptr);
    EXPECT_FALSE(ok);
    // Shows that the run got as far as the dialer and did not fail earlier for another reason.
    EXPECT_TRUE(status.expanding);
    // Unlike a refused receiver or account, a cancel ends the run without any message.
    EXPECT_EQ(prompt.Messages(), std::vector<std::string>{});
    EXPECT_EQ(test::Rows("SELECT COUNT(*) FROM MekChanges"), (ResultRows{{"0"}}));
}

}  // namespace
}  // namespace qor::compare

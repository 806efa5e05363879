// The central-station messaging report and the dialer account and receiver reports.
#include <gtest/gtest.h>

#include "ReportsFixture.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "reports/CmsMessaging.h"
#include "reports/DialerReports.h"

namespace qor::reports::test {
namespace {

// Gives both suites emptied library tables, two receiver protocols and one cabinet, with helpers
// that build dialers, receivers and accounts. The rows hang together by number: a dialer ties its
// module number to a cabinet and slot, a receiver names its module, and an account names its
// module and receiver. Receiver and account numbers start again in each module, so a lookup has to
// use the module number too. The tests then run the criteria, the data preparation and the reports
// on these rows.
class DialerFixture : public ReportsFixture {
  protected:
    DialerFixture() {
        // The tables are emptied first so that the event, type and protocol names a report prints
        // come only from rows added here or in the test.
        for (const char* t :
             {"INPSTATE.DB", "PROFILE.DB", "DEV_TYPE.DB", "MC_DEF_MSG_TYPE.DB", "MC_RECVR_PROTOCOL.DB"})
            db::ExecBound("TAV_GLOBAL", std::string("DELETE FROM \"") + t + "\"", {});
        Add("TAV_GLOBAL", "MC_RECVR_PROTOCOL.DB", {{"PROTOCOL_TYPE", 1}, {"PROTOCOL_DESC_STR", "SIA DCS"}});
        Add("TAV_GLOBAL", "MC_RECVR_PROTOCOL.DB",
            {{"PROTOCOL_TYPE", 6}, {"PROTOCOL_DESC_STR", "CONTACT ID"}});
        AddCabinet(1, "Main");
    }
    static void AddDialer(int cabinet, int slot, int module, const std::string& label) {
        Add("TAV_WORK", "MC_DOV_SEQ.DB",
            {{"CABINET_NO", cabinet},
             {"SLOT_NO", slot},
             {"DOV_SEQ_NO", module},
             {"PARLON_LABEL_STR", label}});
        // The same cabinet, slot and label go into the module row as well. Address 7 is the one
        // the rule outputs of the messaging test use to reach this dialer.
        AddModule(cabinet, slot, "Q-PARLON", label, {{"DOV Address", 7}});
    }
    static void AddReceiver(int module, int receiver, const std::string& label, int protocol) {
        Add("TAV_WORK", "MC_RECEIVER.DB",
            {{"DOV_SEQ_NO", module},
             {"MC_RECVR_SEQ_NO", receiver},
             {"RECVR_LABEL_STR", label},
             {"MC_RECVR_PROTOCOL", protocol},
             {"PHONE_NUM_1_STR", "555-0100"}});
    }
    // The account number text is "12" followed by the account's sequence number, so account 2
    // prints as "122". Account 1 of two different modules has the same text "121".
    static void AddAccount(int module, int account, int receiver, const std::string& label) {
        Add("TAV_WORK", "MC_ACCOUNT.DB",
            {{"DOV_SEQ_NO", module},
             {"MC_ACCT_SEQ_NO", account},
             {"MC_RECVR_SEQ_NO", receiver},
             {"ACCT_LABEL_STR", label},
             {"CMS_ACCT_NUM_STR", "12" + std::to_string(account)}});
    }
};

using CmsMessagingTest = DialerFixture;

// Copies the characters one byte each with no terminator, the form in which the rule outputs hold
// their message.
db::Bytes Text(const std::string& s) { return db::Bytes(s.begin(), s.end()); }

TEST_F(CmsMessagingTest, EveryWayAMessageReachesTheAccountIsListed) {
    AddDialer(1, 5, 1, "Dialer");
    AddReceiver(1, 1, "Central", 1);
    AddAccount(1, 1, 1, "Acct1");
    Add("TAV_GLOBAL", "MC_DEF_MSG_TYPE.DB",
        {{"PROTOCOL_TYPE", 1}, {"DEF_MSG_TYPE", 3}, {"DEF_MSG_DESC_STR", "Test"}});
    Add("TAV_WORK", "MC_DEF_MSG.DB",
        {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"DEF_MSG_TYPE", 3}, {"DEF_MSG_TEXT", "TEST"}});
    // This default message must produce no row: the expected list holds only the receiver's type 3
    // message.
    Add("TAV_WORK", "MC_DEF_MSG.DB",
        {{"DOV_SEQ_NO", 1}, {"MC_RECVR_SEQ_NO", 1}, {"DEF_MSG_TYPE", 4}});  // no text
    // These rows form the chain that names a smoke event. Device type 1 leads to profile 100,
    // whose response bit 1 has event type 5, and the state row turns 5 into "ALARM". Rule 10's
    // response value 2 is the mask of bit 1 counted from zero.
    Add("TAV_GLOBAL", "DEV_TYPE.DB",
        {{"Tav Index", 1}, {"CCU Index", 1}, {"Device Type", "SMOKE"}, {"Profile", 100}});
    Add("TAV_GLOBAL", "DEV_TYPE.DB", {{"Tav Index", 90}, {"CCU Index", 90}, {"Device Type", "READER"}});
    Add("TAV_GLOBAL", "PROFILE.DB", {{"Profile", 100}, {"Response Bit", 1}, {"Event Type", 5}});
    Add("TAV_GLOBAL", "INPSTATE.DB", {{"Tav Index", 1}, {"Profile Event Type", 5}, {"Event Type", "ALARM"}});
    AddObject(1, 2, 1, "L", 3, 1, "Smoke", {{"Message", MessageBlob({"", "Lobby", "", ""})}});
    AddObject(1, 2, 2, "L", 3, 1, "Smoke2", {{"Message", MessageBlob({"", "Stairs", "", ""})}});
    AddObject(0, 0, 4, "G", 22, 98, "CL4");
    // Rule 10: a smoke alarm sends to the account; rule 11 makes command list 4 send to it; rule 12 starts
    // the command list from an event nobody named; rule 13's input has no object row.
    const auto toAccount = [](int rule, int modifier, const std::string& message) {
        // The output addresses cabinet 1, slot 5, the dialer's place, and device 1, the account.
        // In the expected rows modifier 1 prints as "Activation" and modifier 2 as "Restoration".
        AddRuleObject(
            "RO_DEV.DB", rule, 1, 5, 1, "L", 7,
            {{"Object Command", 1}, {"OUT_MODIFIER_FLAG", modifier}, {"SEND_MSG_STR", Text(message)}});
    };
    AddRuleObject("RULE_IN.DB", 10, 1, 2, 1, "L", 3, {{"Profile Event Response", 2}});
    toAccount(10, 1, "FIRE");
    // Command list 4 is the input here and the output of rule 12. The report has to join the two
    // rules to find that "Stairs" causes "CL MSG".
    AddRuleObject("RULE_IN.DB", 11, 0, 0, 4, "G", 22);
    toAccount(11, 0, "CL MSG");
    AddRuleObject("RULE_IN.DB", 13, 1, 2, 99, "L", 3);
    toAccount(13, 2, "GONE");
    // Response 0 has no bit set and so matches no profile row, which is why its line reads
    // "Unknown Event".
    AddRuleObject("RULE_IN.DB", 12, 1, 2, 2, "L", 3, {{"Profile Event Response", 0}});
    AddRuleObject("RO_DEV.DB", 12, 0, 0, 4, "G", 22, {{"Object Command", 1}, {"OUT_MODIFIER_FLAG", 1}});
    // A card reader's "Access Granted" starts command list 4 too.
    Add("TAV_WORK", "KEL_3.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 6}, {"DOV_SEQ_NO", 2}});
    Add("TAV_WORK", "KEL_VYRO_CMDLIST.DB",
        {{"DOV_SEQ_NO", 2}, {"DEV_INDEX_NO", 3}, {"ACC_GRANT_CL_INDEX_NO", 4}});
    // The report must get from device index 3 of the module in slot 6 to this object, since the
    // last expected row prints "Front Door" and "READER".
    AddObject(1, 6, 300, "L", 8, 90, "Door", {{"Message", MessageBlob({"", "Front Door", "", ""})}});

    CmsCriteria criteria;
    // With a single cabinet, module or account the lists have no "<All ...>" entry, so position 0
    // is the real item and SelectCabinet(0) gives cabinet 1.
    EXPECT_EQ(criteria.CabinetItems(), (std::vector<std::string>{"Main (01)"}));
    EXPECT_EQ(criteria.ModuleItems(), (std::vector<std::string>{"Dialer (01\\05)"}));
    EXPECT_EQ(criteria.AccountItems(), (std::vector<std::string>{"Acct1"}));
    criteria.SelectCabinet(0);
    EXPECT_EQ(criteria.Choices().cabinet, 1);
    int last = 0;
    PrepareCmsData(criteria.Choices(), criteria.Parlons(), [&](int position, int maximum) {
        EXPECT_LE(position, maximum);
        last = position;
    });
    EXPECT_EQ(last, 4);  // one account + 3

    const ReportDocument d = CmsMessagingReport(context_, criteria.Choices());
    const std::vector<std::vector<std::string>> expected = {
        {"TEST", "Test", "RECEIVER", "Receiver Test"},
        {"FIRE", "Lobby", "SMOKE", "ALARM Activation"},
        {"GONE", "", "", "Unknown Event -  Restoration"},
        {"CL MSG", "Stairs", "SMOKE", "Unknown Event -  Activation (CMDLIST: CL4)"},
        {"", "Front Door", "READER", "Access Granted (CMDLIST: CL4)"},
    };
    EXPECT_EQ(d.Rows(), expected);
    std::vector<bool> shaded;
    // The shade follows the message and not the row. The fifth row is a second cause of "CL MSG",
    // so its message cell is blank and it keeps the fourth row's shade; plain alternation would
    // make it true.
    for (const Band& b : d.bands)
        if (b.kind == BandKind::Detail) shaded.push_back(b.shaded);
    EXPECT_EQ(shaded, (std::vector<bool>{true, false, true, false, false}));
    const auto lines = d.Lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "PARLON Label (Slot): Dialer (05) Receiver Label: Central"),
        lines.end());
}

// Both modules have a receiver 1 and an account 1, so a list narrowed by those numbers alone would
// mix A1 with B1.
TEST_F(CmsMessagingTest, TheCascadeNarrowsModulesReceiversAndAccounts) {
    AddCabinet(2, "Annex");
    AddDialer(1, 5, 1, "D1");
    AddDialer(2, 4, 2, "D2");
    AddReceiver(1, 1, "R1", 1);
    AddReceiver(2, 1, "R2", 6);
    AddAccount(1, 1, 1, "A1");
    AddAccount(1, 2, 1, "A2");
    AddAccount(2, 1, 1, "B1");
    CmsCriteria c;
    EXPECT_EQ(c.CabinetItems(), (std::vector<std::string>{"<All Cabinets>", "Main (01)", "Annex (02)"}));
    EXPECT_EQ(c.AccountItems(), (std::vector<std::string>{"<All Accounts>", "A1", "A2", "B1"}));
    // Position 0 is "<All Cabinets>" now that there are two, so 2 is Annex. Its only module then
    // stands at position 0, which makes the next selection a real pick of module 2.
    c.SelectCabinet(2);
    EXPECT_EQ(c.ModuleItems(), (std::vector<std::string>{"D2 (02\\04)"}));
    c.SelectModule(0);
    EXPECT_EQ(c.Choices().module, 2);
    EXPECT_EQ(c.AccountItems(), (std::vector<std::string>{"B1"}));
    // Going back to all cabinets lifts the narrowing. Picking R1 afterwards sets module 1 as well,
    // because a receiver belongs to one module, and B1 drops out of the accounts.
    c.SelectCabinet(0);
    c.SelectReceiver(1);  // "R1"
    EXPECT_EQ(c.Choices().module, 1);
    EXPECT_EQ(c.AccountItems(), (std::vector<std::string>{"<All Accounts>", "A1", "A2"}));
    c.SelectAccount(2);
    EXPECT_EQ(c.Choices().account, 2);

    // Zero leaves a level open, so only cabinet 2 is fixed here. No rule or default message
    // exists, so the table stays empty, yet the report still prints the heading of account B1.
    PrepareCmsData({2, 0, 0, 0}, c.Parlons());
    db::Query q("TAV_TEMP", "SELECT COUNT(*) FROM \"CMS.DB\"");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsInteger(), 0);
    const ReportDocument d = CmsMessagingReport(context_, {2, 0, 0, 0});
    const auto lines = d.Lines();
    const auto has = [&](const std::string& start) {
        // Searching backwards from position 0 can match only at the start of the line. The space
        // after the label in the callers keeps "A1" from matching a longer label such as "A10".
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has("Account Label: B1 "));
    EXPECT_FALSE(has("Account Label: A1 "));
}

using DialerReportsTest = DialerFixture;

TEST_F(DialerReportsTest, AccountsOfThePickedModulesInCabinetSlotAndAccountOrder) {
    AddCabinet(2, "Annex");
    AddDialer(2, 4, 2, "D2");
    AddDialer(1, 5, 1, "D1");
    AddDialer(1, 6, 3, "D3");
    AddReceiver(1, 1, "R1", 1);
    AddReceiver(2, 1, "R2", 6);
    AddReceiver(3, 1, "R3", 6);
    AddAccount(2, 1, 1, "B1");
    AddAccount(1, 2, 1, "A2");
    AddAccount(1, 1, 1, "A1");
    AddAccount(3, 1, 1, "C1");
    // The picks name cabinet 2 first and the accounts were added out of order, so the order of the
    // rows has to come from sorting. D3 is not picked, which keeps C1 out.
    const ReportDocument d = ParlonAccountsReport(context_, {{2, 4}, {1, 5}});
    EXPECT_EQ(d.Rows(),
              (std::vector<std::vector<std::string>>{{"1", "5", "1", "A1", "R1", "SIA DCS", "121"},
                                                     {"1", "5", "2", "A2", "R1", "SIA DCS", "122"},
                                                     {"2", "4", "1", "B1", "R2", "CONTACT ID", "121"}}));
}

TEST_F(DialerReportsTest, ReceiversWithAndWithoutAccountsAndAModuleWithoutReceivers) {
    AddDialer(1, 5, 1, "D1");
    AddDialer(1, 6, 2, "D2");
    AddReceiver(1, 1, "R1", 1);
    AddReceiver(1, 2, "Spare", 6);
    AddAccount(1, 2, 1, "Zeta");
    AddAccount(1, 1, 1, "Alpha");
    // Only R1 has accounts, so the two text bands differ in height. The second module has no
    // receiver and adds neither a text band nor a detail row.
    const ReportDocument d = ParlonReceiverReport(context_, {{1, 5}, {1, 6}});
    std::vector<int> heights;
    for (const Band& b : d.bands)
        if (b.kind == BandKind::Text) heights.push_back(b.height);
    EXPECT_EQ(heights, (std::vector<int>{kReceiverBandWithAccounts, kReceiverBandWithoutAccounts}));
    EXPECT_EQ(d.Rows(), (std::vector<std::vector<std::string>>{{"Alpha", "121"}, {"Zeta", "122"}}));
    EXPECT_EQ(d.bands.back().kind, BandKind::GroupHeader);  // the second module: cabinet and slot only
    EXPECT_EQ(d.bands.back().cells[3].text, "6");
}

}  // namespace
}  // namespace qor::reports::test

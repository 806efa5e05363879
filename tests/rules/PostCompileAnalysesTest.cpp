// The post-compile analyses: duplicate account messages, account and smoke-control correlation, and the
// database conversion they allow.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/db/Query.h"
#include "rules/CompilerFixture.h"
#include "rules/PostCompileAnalyses.h"

namespace qor::rules {
namespace {

using V = std::vector<std::string>;

// Checks the analyses that follow a compilation, working from hand-made tables rather than from
// compiled rules. TempObject, Input and Output write rows to OBJECT.DB, RULE_IN.DB and RO_DEV.DB;
// Analyses makes the object under test, whose callbacks read and set the members of this class.
// CheckCorrelation compares the tables, writes flags back to OBJECT.DB, logs findings and reports
// through allow_ whether conversion may go on. CheckDuplicateAccountMessages looks for one message
// sent to one account by several rules.
class PostCompileAnalysesTest : public test::CompilerFixture {
  protected:
    // The label is stored as given, not through ConvertLabel, so it is written with #: SMK#1
    // appears in the messages as SMK_1. Each name in flags becomes a true column.
    void TempObject(int slot, int address, int tav, const char* label, std::vector<const char*> flags) {
        test::Row row{{"Cabinet Number", 1},  {"Slot Position", slot}, {"Device Address", address},
                      {"Function Flag", "L"}, {"DOV Address", 0},      {"Tav Index", tav},
                      {"Label Text", label}};
        for (const char* f : flags) row.emplace_back(f, true);
        Add("TAV_TEMP", "OBJECT.DB", row);
    }
    void Input(int sequence, int ruleId, int slot, int address, int map, bool signal, bool account) {
        Add("TAV_WORK", "RULE_IN.DB",
            {{"Rule Sequence", sequence},
             {"Rule ID", ruleId},
             {"Cabinet Number", 1},
             {"Slot Position", slot},
             {"Device Address", address},
             {"Function Flag", "L"},
             {"DOV Address", 0},
             {"Map Response", map},
             {"Activates Signal", signal},
             {"Activates Account", account}});
    }
    // Index 5 is BELL and 40 is SEND ACCOUNT in the fixture's OCOMMAND rows.
    void Output(int sequence, int ruleId, int slot, int address, int index, bool outputDevice,
                const char* message = nullptr) {
        test::Row row{{"Rule Sequence", sequence}, {"Rule ID", ruleId},
                      {"Cabinet Number", 1},       {"Slot Position", slot},
                      {"Device Address", address}, {"Function Flag", "L"},
                      {"DOV Address", 0},          {"Object Index", index},
                      {"Object Command", 1},       {"Output Device", outputDevice}};
        // The bytes go in without the terminating zero; with no message the column stays unset.
        if (message) row.emplace_back("SEND_MSG_STR", db::Bytes(message, message + std::strlen(message)));
        Add("TAV_WORK", "RO_DEV.DB", row);
    }
    PostCompileAnalyses Analyses(bool market3or4) {
        AnalysisSettings s;
        s.dialer = dialer_;
        s.isMarket3or4 = [market3or4] { return market3or4; };
        // Reads the member at each call, unlike the market, which is fixed by value when the
        // object is made.
        s.ignoreTapWarnings = [this] { return ignoreTap_; };
        s.setAllowDbConversion = [this](bool allow) { allow_ = allow; };
        return PostCompileAnalyses(s);
    }
    // Starts true, so a false can come just from the callback.
    bool allow_ = true;
    bool ignoreTap_ = false;
};

TEST_F(PostCompileAnalysesTest, AnAlarmThatActivatesNoSignalBlocksConversionOnlyInMarketsThreeAndFour) {
    TempObject(1, 1, 10, "SMK#1", {"Is Alarm"});
    TempObject(1, 2, 10, "SMK#2", {"Is Alarm"});
    TempObject(2, 1, 30, "BELL#1", {"Is Output"});
    Input(1, 1, 1, 2, 2, true, false);
    Output(1, 1, 2, 1, 5, true);

    // The pair is errors, then warnings. SMK#1 has no input row that activates a signal, so 390 is
    // logged; SMK#2 has one, and BELL#1 has an output row.
    EXPECT_EQ(Analyses(true).CheckCorrelation(), (std::pair<int, int>{1, 0}));
    EXPECT_FALSE(allow_);
    EXPECT_EQ(Messages(), V{"390: Cabinet: 1, Slot: 1, Device: 1, Label: SMK_1"});
    EXPECT_EQ(Log()[0].type, "SmkCtrl Correlation");
    EXPECT_EQ(Log()[0].priority, 1);

    // Elsewhere a warning: the state is still False, but only markets 3 and 4 refuse the conversion on it.
    EXPECT_EQ(Analyses(false).CheckCorrelation(), (std::pair<int, int>{0, 1}));
    EXPECT_FALSE(allow_);
    // The flags the analysis found are kept for the reports.
    db::Table t("TAV_TEMP", "OBJECT.DB");
    t.Open();
    std::vector<bool> signal, activated;
    for (t.First(); !t.Eof(); t.Next()) {
        signal.push_back(t.FieldByName("Activates Signal").AsBoolean());
        activated.push_back(t.FieldByName("Gets Activated").AsBoolean());
    }
    // Closed before the analysis runs again and writes to the same table.
    t.Close();
    EXPECT_EQ(signal, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(activated, (std::vector<bool>{false, false, true}));

    // Gives SMK#1 the missing signal, so nothing is left to report and conversion is allowed
    // again.
    Input(2, 2, 1, 1, 2, true, false);
    EXPECT_EQ(Analyses(true).CheckCorrelation(), (std::pair<int, int>{0, 0}));
    EXPECT_TRUE(allow_);
}

TEST_F(PostCompileAnalysesTest, FlagsAreWrittenToTheirOwnRowsAcrossGapsAndStoredFlags) {
    // Bells 1-7; bell 4 removed, so the row numbers have a gap. Bell 6 holds another flag already and bell
    // 7 the one the analysis gives: a row is written with what it held plus what the analysis found, and
    // never with its neighbour's flags.
    for (int a = 1; a <= 7; ++a)
        TempObject(2, a, 30, ("BELL#" + std::to_string(a)).c_str(),
                   a == 6   ? std::vector<const char*>{"Is Output", "Alarm Account"}
                   : a == 7 ? std::vector<const char*>{"Is Output", "Gets Activated"}
                            : std::vector<const char*>{"Is Output"});
    db::Query("TAV_TEMP", "DELETE FROM \"OBJECT.DB\" WHERE \"Device Address\" = 4").ExecSQL();
    // Of bells 1, 2, 3, 5, 6 and 7 this leaves 3 and 6 without an output row, hence the two 391
    // messages.
    for (int a : {1, 2, 5, 7}) Output(1, 1, 2, a, 5, true);
    Input(1, 1, 1, 1, 2, true, false);

    Analyses(false).CheckCorrelation();
    db::Table t("TAV_TEMP", "OBJECT.DB");
    t.Open();
    std::vector<int> activated, account;
    for (t.First(); !t.Eof(); t.Next()) {
        const int address = static_cast<int>(t.FieldByName("Device Address").AsInteger());
        if (t.FieldByName("Gets Activated").AsBoolean()) activated.push_back(address);
        if (t.FieldByName("Alarm Account").AsBoolean()) account.push_back(address);
    }
    EXPECT_EQ(activated, (std::vector<int>{1, 2, 5, 7}));
    // Bell 6 keeps its stored flag although the analysis gives it none.
    EXPECT_EQ(account, (std::vector<int>{6}));
    EXPECT_EQ(Messages(), (V{"391: Cabinet: 1, Slot: 2, Device: 3, Label: BELL_3",
                             "391: Cabinet: 1, Slot: 2, Device: 6, Label: BELL_6"}));
}

TEST_F(PostCompileAnalysesTest, AFailureBeforeTheSmokeCheckLeavesConversionDisallowed) {
    // Without this table the analysis throws, and the false seen afterwards shows that it
    // disallows conversion before it gets that far.
    std::filesystem::remove(installation_->Temp() / "OBJECT.DB");
    allow_ = true;
    EXPECT_ANY_THROW(Analyses(false).CheckCorrelation());
    EXPECT_FALSE(allow_);
}

TEST_F(PostCompileAnalysesTest, AccountCorrelationNamesDevicesThatReachNoAccount) {
    // Accounts that are not TAP switch the account correlation on.
    dialer_->protocolOfAccount[1] = kProtocolSiaDcs;
    dialer_->protocolOfAccount[2] = kProtocolSiaDcs;
    TempObject(1, 1, 10, "SMK#1", {"Is Alarm", "CAO Coverage"});
    TempObject(1, 2, 10, "SMK#2", {"Is Alarm", "CAO Coverage"});
    TempObject(1, 3, 11, "TRB#1", {"Is Trouble"});
    TempObject(8, 1, 96, "ACCT#1", {});
    TempObject(8, 2, 96, "ACCT#2", {});
    Input(1, 1, 1, 1, 2, false, true);
    Output(1, 1, 8, 1, 40, false, "FIRE");
    // SMK#2 and TRB#1 have no input row that activates an account, which gives 392 and 394; ACCT#2
    // gets no message, which gives 395.
    EXPECT_EQ(Analyses(false).CheckCorrelation(), (std::pair<int, int>{0, 3}));
    EXPECT_EQ(Messages(), (V{"392: Cabinet: 1, Slot: 1, Device: 2, Label: SMK_2",
                             "394: Cabinet: 1, Slot: 1, Device: 3, Label: TRB_1",
                             "395: Cabinet: 1, Slot: 8, Device: 2, Label: ACCT_2"}));

    // Only paging receivers: no account correlation at all.
    dialer_->protocolOfAccount = {{1, kProtocolTap}, {2, kProtocolTap}};
    EXPECT_EQ(Analyses(false).CheckCorrelation(), (std::pair<int, int>{0, 0}));
    // Empty although the run before logged three: a new run removes the old findings.
    EXPECT_EQ(Messages(), V{});
}

TEST_F(PostCompileAnalysesTest, ThreeRulesSendingOneMessageToOneAccountGiveTwoWarnings) {
    dialer_->protocolOfAccount[1] = kProtocolTap;
    // The message is shown with its macros expanded for the account's protocol.
    dialer_->macros["ZN"] = Substitution{"Z#9", "#1"};
    for (int rule = 1; rule <= 3; ++rule) {
        Add("TAV_WORK", "RULE.DB", {{"Rule Sequence", rule}, {"Rule Label", "R" + std::to_string(rule)}});
        Input(rule, rule, 1, rule, 2, false, false);
        Output(rule, rule, 8, 1, 40, false, "FIRE$(ZN)");
    }
    // A different text to the same account has no partner and adds no warning.
    Output(3, 3, 8, 1, 40, false, "OTHER");
    // The warnings link neighbouring rules, R1 with R2 and R2 with R3, so three senders give two
    // warnings and not one for each of the three pairs.
    EXPECT_EQ(Analyses(false).CheckDuplicateAccountMessages(), 2);
    EXPECT_EQ(Messages(),
              (V{"402: Account: (Account 1)   Message: \"FIRE_1\"\r\nDevice: (01000001) in Rule: [R1] and "
                 "\r\nDevice: (01000002) in Rule: [R2]",
                 "402: Account: (Account 1)   Message: \"FIRE_1\"\r\nDevice: (01000002) in Rule: [R2] and "
                 "\r\nDevice: (01000003) in Rule: [R3]"}));
    // The account's protocol is TAP, so its duplicates are now passed over.
    ignoreTap_ = true;
    EXPECT_EQ(Analyses(false).CheckDuplicateAccountMessages(), 0);
    EXPECT_EQ(Messages(), V{});
}

}  // namespace
}  // namespace qor::rules

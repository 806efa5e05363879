// SEND messages compiled per receiver protocol: the format rules, the macros and the location ranges.
#include <gtest/gtest.h>

#include "core/ProgramException.h"
#include "platform/helper/MessageList.h"
#include "rules/CompilerFixture.h"
#include "rules/DialerMessages.h"

namespace qor::rules {
namespace {

// Checks how the text of a SEND message is tested and compiled for the protocol of the receiving
// account, and how the dialer tables supply that protocol. CheckMessageFormat returns a reason,
// empty when the text fits; CompileSendMessage puts in macros and location text, converts to upper
// case, and raises an error or reports a warning through the callback. FakeDialer serves the
// macros there, while the last test fills real tables and asks the directory made by
// MakeTableDialerDirectory.
TEST(DialerMessagesTest, EachProtocolHasItsLengthAndCharacterRules) {
    struct Case {
        int protocol;
        const char* text;
        const char* reason;
    };
    // Named so that it outlives the cases, which keep the pointer from c_str().
    const std::string sixty(60, 'X');
    // The limits show in neighbouring cases: SIA P2 takes one hex digit and P3 two, Contact ID
    // takes nine characters but not eight. A macro may fill missing places, so 123456$(USER)
    // passes. \x7F is the non-printing DEL character, and the space after it ends the escape.
    const Case cases[] = {
        {kProtocolSiaDcs, "", ""},
        {kProtocolSiaDcs, "AB", ""},
        {kProtocolSiaDcs, "A", " Invalid message length."},
        {kProtocolSiaDcs, sixty.c_str(), " Invalid message length."},
        {kProtocolSiaP2, "5", ""},
        {kProtocolSiaP2, "G", " Invalid HEX character."},
        {kProtocolSiaP2, "12", " Invalid message length."},
        {kProtocolSiaP3, "A1", ""},
        {kProtocolSiaP3, "3$(USER)", ""},
        {kProtocolSiaP3, "$(USERID)", ""},
        {kProtocolSiaP3, "3", " Invalid message length."},
        {kProtocolSiaP3, "Z$(USER)", " Invalid HEX character."},
        {kProtocolTap, "Fire in hall", ""},
        {kProtocolTap, "Fire!", " Invalid message length."},
        {kProtocolTap, "Fire\x7F hall", " Non Printable character."},
        {kProtocolModem, sixty.c_str(), " Invalid message length."},
        {kProtocolContactId, "123456789", ""},
        {kProtocolContactId, "12345678", " Invalid message length."},
        {kProtocolContactId, "123456$(USER)", ""},
        {0, "anything at all", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckMessageFormat(c.text, c.protocol), c.reason) << c.protocol << " " << c.text;
}

// Gives 0 when nothing is thrown. Another exception type passes through and fails the test.
int ErrorNumber(const std::function<void()>& f) {
    try {
        f();
    } catch (const core::EGeneralTavError& e) {
        return e.GetErrorNumber();
    }
    return 0;
}

TEST(DialerMessagesTest, MacrosAreReplacedForTheReceiversProtocol) {
    test::FakeDialer dialer;
    dialer.macros["USER"] = Substitution{"ui", "9"};
    dialer.macros["ZONE"] = Substitution{"ZN", "Z"};
    std::vector<std::string> warnings;
    auto warn = [&](int code, const std::string& text) {
        warnings.push_back(std::to_string(code) + " " + text);
    };
    const std::string location = "Main Hall North";

    // The range counts from 1 and includes both ends: characters 1 to 9 of the location are Main
    // Hall. The unknown NOPE is dropped without an error for TAP, whereas SIA DCS raises 360 for
    // it below.
    EXPECT_EQ(
        CompileSendMessage("Fire in $(LOCATION:1-9) $(NOPE)end", location, kProtocolTap, "R", dialer, warn),
        "FIRE IN MAIN HALL END");
    EXPECT_EQ(CompileSendMessage("Fire $(LOCATION)", location, kProtocolTap, "R", dialer, warn),
              "FIRE MAIN HALL NORTH");
    EXPECT_EQ(CompileSendMessage("Fire $(LOCATION:x)!", location, kProtocolTap, "R", dialer, warn), "FIRE !");
    EXPECT_EQ(CompileSendMessage("Fa $(ZONE) 1", location, kProtocolSiaDcs, "R", dialer, warn), "FA ZN 1");
    // Without its closing bracket the macro is left as plain text.
    EXPECT_EQ(CompileSendMessage("Open $(ZONE", location, kProtocolSiaDcs, "R", dialer, warn), "OPEN $(ZONE");
    // P3 takes the non-SIA text 9, so the sia text is for SIA DCS and not for each protocol with
    // SIA in its name.
    EXPECT_EQ(CompileSendMessage("3$(USER)", location, kProtocolSiaP3, "R", dialer, warn), "39");
    // Must stay ahead of the next call, as warnings gathers over the whole test and the later
    // check expects exactly one entry.
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(CompileSendMessage("A1", location, kProtocolSiaP3, "R", dialer, warn), "01");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"401 The receiver protocol does not support the character 'A'.  All "
                                       "instances of 'A' have been changed to '0' in the message text (01)"});
    // An account without a receiver: only upper-cased, no format check.
    EXPECT_EQ(CompileSendMessage("x $(Y)", location, 0, "R", dialer, warn), "X $(Y)");

    EXPECT_EQ(ErrorNumber(
                  [&] { CompileSendMessage("Fire $(NOPE)", location, kProtocolSiaDcs, "R", dialer, warn); }),
              360);
    // The non-SIA text of ZONE is Z, which would make Z1, and Z is not a hex digit.
    EXPECT_EQ(
        ErrorNumber([&] { CompileSendMessage("$(ZONE)1", location, kProtocolSiaP3, "R", dialer, warn); }),
        360);
    EXPECT_EQ(ErrorNumber([&] {
                  CompileSendMessage("Fire $(LOCATION:a-2)", location, kProtocolTap, "R", dialer, warn);
              }),
              360);
    EXPECT_EQ(ErrorNumber([&] { CompileSendMessage("Fire", location, kProtocolTap, "R", dialer, warn); }),
              360);
}

}  // namespace
}  // namespace qor::rules

namespace qor::rules {
namespace {

using DialerDirectoryTest = test::RulesFixture;

TEST_F(DialerDirectoryTest, TheDialerTablesAreReadByFileName) {
    using db::Alpha;
    using db::Long;
    using db::Short;
    db::CreateTable(
        installation_->Work(),
        db::MakeTable("MC_DOV_SEQ.DB", {Short("CABINET_NO"), Short("SLOT_NO"), Long("DOV_SEQ_NO")}));
    db::CreateTable(installation_->Work(),
                    db::MakeTable("MC_ACCOUNT.DB", {Long("DOV_SEQ_NO"), Long("MC_ACCT_SEQ_NO"),
                                                    Long("MC_RECVR_SEQ_NO"), Alpha("ACCT_LABEL_STR", 40)}));
    db::CreateTable(installation_->Work(),
                    db::MakeTable("MC_RECEIVER.DB",
                                  {Long("DOV_SEQ_NO"), Long("MC_RECVR_SEQ_NO"), Short("MC_RECVR_PROTOCOL")}));
    db::CreateTable(installation_->Global(),
                    db::MakeTable("MC_SUBST_STR.DB", {Alpha("SIA_STR", 25), Alpha("NON_SIA_STR", 25),
                                                      Alpha("USER_SUB_SIA", 28), Alpha("USER_SUB_TAP", 28)}));
    // Account to protocol takes three steps: cabinet 2 and slot 4 give DOV_SEQ_NO 7, 7 with
    // account 3 gives receiver 1, and 7 with receiver 1 gives protocol 4, TAP. Account 5 goes
    // through receiver 2 to protocol 6, Contact ID.
    Add("TAV_WORK", "MC_DOV_SEQ.DB", {{"CABINET_NO", 2}, {"SLOT_NO", 4}, {"DOV_SEQ_NO", 7}});
    Add("TAV_WORK", "MC_RECEIVER.DB", {{"DOV_SEQ_NO", 7}, {"MC_RECVR_SEQ_NO", 1}, {"MC_RECVR_PROTOCOL", 4}});
    Add("TAV_WORK", "MC_RECEIVER.DB", {{"DOV_SEQ_NO", 7}, {"MC_RECVR_SEQ_NO", 2}, {"MC_RECVR_PROTOCOL", 6}});
    Add("TAV_WORK", "MC_ACCOUNT.DB",
        {{"DOV_SEQ_NO", 7}, {"MC_ACCT_SEQ_NO", 3}, {"MC_RECVR_SEQ_NO", 1}, {"ACCT_LABEL_STR", "Pager"}});
    Add("TAV_WORK", "MC_ACCOUNT.DB",
        {{"DOV_SEQ_NO", 7}, {"MC_ACCT_SEQ_NO", 5}, {"MC_RECVR_SEQ_NO", 2}, {"ACCT_LABEL_STR", "Station"}});
    Add("TAV_GLOBAL", "MC_SUBST_STR.DB",
        {{"SIA_STR", "FA"},
         {"NON_SIA_STR", "Fire"},
         {"USER_SUB_SIA", "Fire Alarm"},
         {"USER_SUB_TAP", "FireText"}});

    auto dir = MakeTableDialerDirectory("TAV_WORK", "TAV_GLOBAL");
    EXPECT_EQ(dir->AccountProtocol(2, 4, 3), kProtocolTap);
    EXPECT_EQ(dir->AccountProtocol(2, 4, 5), kProtocolContactId);
    // A break in the chain gives 0 and no error: account 9 has no row, and cabinet 1 has no
    // DOV_SEQ_NO.
    EXPECT_EQ(dir->AccountProtocol(2, 4, 9), 0);
    EXPECT_EQ(dir->AccountProtocol(1, 4, 3), 0);
    EXPECT_EQ(dir->AccountLabel(2, 4, 5), "Station");
    EXPECT_TRUE(dir->AnyNonPagingAccount());
    // Names match whatever their case, and the protocol picks the column searched: USER_SUB_SIA
    // for SIA DCS, USER_SUB_TAP for TAP. That is why FIRETEXT is not found for SIA DCS.
    ASSERT_TRUE(dir->FindSubstitution("FIRE ALARM", kProtocolSiaDcs));
    EXPECT_EQ(dir->FindSubstitution("FIRE ALARM", kProtocolSiaDcs)->sia, "FA");
    EXPECT_EQ(dir->FindSubstitution("FIRETEXT", kProtocolTap)->nonSia, "Fire");
    EXPECT_FALSE(dir->FindSubstitution("FIRETEXT", kProtocolSiaDcs));

    // The location text: entry 1 of the object's message list, its two lines joined.
    AddObjectWithMessage(0, "", {"", "Main hall\r\nNorth", "", ""});
    // The line break becomes a run of spaces, and an address for which nothing is found gives
    // empty text, not an error.
    EXPECT_EQ(dir->LocationText(1, 2, 3, "L", 0), "Main hall            North");
    EXPECT_EQ(dir->LocationText(1, 2, 4, "L", 0), "");
}

}  // namespace
}  // namespace qor::rules

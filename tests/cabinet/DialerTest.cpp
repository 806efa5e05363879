/*
 * Runs the dialer object against the tables of a temporary installation, apart from a few tests of
 * plain text functions. The usual path is to make a module current, add a receiver or account,
 * which stores a row at once, edit the returned copy, and then apply it, which checks and stores
 * it, or cancel it, which takes the added row out again. An account needs a receiver, so receivers
 * come first. Refused calls throw, and the tests compare the message and then read the tables to
 * see that nothing changed. Direct SQL prepares states that the checks on apply would not let
 * through, and looks at tables the dialer writes on the side.
 */
#include <gtest/gtest.h>

#include <optional>

#include "DialerFixture.h"
#include "platform/helper/MessageList.h"

namespace qor::cabinet::test {
namespace {

// Turns a throw into its text. A call that succeeds gives "(no error)", so an expected refusal
// that does not come fails the comparison instead of passing unnoticed.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// A ring cycle's entry says its label once, whether or not the description repeats it.
TEST(RingCycleTextTest, TheLabelIsSaidOnce) {
    struct Case {
        const char* label;
        const char* description;
        const char* shown;
    };
    // A description that already opens with the label, in whatever case, is shown alone; otherwise
    // the two are joined by a dash. Blanks around the label are cut, and when one part is empty
    // the other stands without a dash.
    for (const Case& c : {Case{"Standard", "Standard ring cycle (2 seconds on / 4 seconds off)",
                               "Standard ring cycle (2 seconds on / 4 seconds off)"},
                          Case{"Distinctive", "distinctive ring", "distinctive ring"},
                          Case{"Bell", "two short rings per cycle", "Bell - two short rings per cycle"},
                          Case{" Short ", "", "Short"}, Case{"", "Any ring", "Any ring"}})
        EXPECT_EQ(RingCycleText(c.label, c.description), c.shown) << c.label;
}

// The dial-test time of day as shown and typed: a time of a 24-hour day or with AM/PM, taken whole; anything
// else is none, never another time read from what is left of it.
TEST(DialTestTimeTest, ATimeIsTakenWholeOrNotAtAll) {
    EXPECT_EQ(DialTestTimeText({1, 0, 0, 0}), "01:00 AM");
    // Hour 0 is written as 12 AM and hour 12 as 12 PM, so six minutes past midnight reads 12:06
    // AM.
    EXPECT_EQ(DialTestTimeText({0, 6, 0, 0}), "12:06 AM");
    EXPECT_EQ(DialTestTimeText({12, 30, 0, 0}), "12:30 PM");
    EXPECT_EQ(DialTestTimeText({23, 59, 0, 0}), "11:59 PM");
    // With AM or PM the hour must be 1 to 12, so "13:00 PM" and "0:30 AM" are none, while "1:05PM"
    // becomes 13:05. Without it 0 to 23 are taken. Minutes need exactly two digits below 60, which
    // refuses "12:6" and "12:300", and the letter O in "12:6O" is not read as a zero.
    const struct {
        const char* typed;
        std::optional<db::Time> time;
    } cases[] = {
        {"01:00 AM", db::Time{1, 0, 0, 0}},
        {"12:06 am", db::Time{0, 6, 0, 0}},
        {"12:30 PM", db::Time{12, 30, 0, 0}},
        {" 1:05PM ", db::Time{13, 5, 0, 0}},
        {"13:45", db::Time{13, 45, 0, 0}},
        {"0:00", db::Time{0, 0, 0, 0}},
        {"12:6O", std::nullopt},
        {"12:6", std::nullopt},
        {"12:60", std::nullopt},
        {"24:00", std::nullopt},
        {"13:00 PM", std::nullopt},
        {"0:30 AM", std::nullopt},
        {"1230", std::nullopt},
        {"", std::nullopt},
        {"12:30 XM", std::nullopt},
        {"1a:30", std::nullopt},
        {"123:00", std::nullopt},
        {"12:300", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDialTestTime(c.typed), c.time) << c.typed;
}

// The last number given is kept in MC_KEY_SEQ.DB in the global directory, apart from the project's
// module rows, so it survives their removal.
TEST_F(DialerFixture, NewModulesGetNumbersPastTheInstallationsHighWaterMark) {
    MakeModule(1, 4);
    // NewModule tells whether the last fetch had to create the module; it turns false below when
    // module (1, 4) is fetched again.
    EXPECT_TRUE(dialer.NewModule());
    EXPECT_EQ(dialer.CurrentSeqNo(), 1);
    EXPECT_EQ(dialer.ReadOptions().nfpaComplianceCd, 1);
    EXPECT_EQ(dialer.ReadOptions().dialtoneWaitSecs, 20);
    MakeModule(1, 5);
    EXPECT_EQ(dialer.CurrentSeqNo(), 2);
    // Fetching an existing module creates nothing.
    MakeModule(1, 4);
    EXPECT_FALSE(dialer.NewModule());
    EXPECT_EQ(dialer.CurrentSeqNo(), 1);
    // A new project (the modules gone): the numbers given before are not given again.
    dialer.DbRemoveParlon(1, 4);
    dialer.DbRemoveParlon(1, 5);
    // With no module rows left, the next number cannot come from the highest one in use; only the
    // stored mark of 2 can lead to 3.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_DOV_SEQ.DB\""), 0);
    MakeModule(2, 3);
    EXPECT_EQ(dialer.CurrentSeqNo(), 3);
    // The mark is one row updated in place, not a row for each number given.
    EXPECT_EQ(Count("TAV_GLOBAL", "select count(*) from \"MC_KEY_SEQ.DB\""), 1);
    EXPECT_EQ(Count("TAV_GLOBAL", "select \"DOV_SEQ_NO\" from \"MC_KEY_SEQ.DB\""), 3);
    // A module missing and not to be made.
    dialer.SetCurrentModule(7, 9, kModuleValue);
    // Given false, the fetch throws instead of creating the module, and the message names the
    // cabinet and slot that were set.
    EXPECT_EQ(ErrorOf([&] { dialer.DbFetchParlon(false); }),
              "Error In DbFetchParlon: Parlon Not Found In Cabinet Number: 7, Slot Position: 9.");
}

TEST_F(DialerFixture, TheHighWaterMarkTableIsMadeWhenTheInstallationLacksIt) {
    // Must go before the first module is fetched, since that fetch is what makes the table again
    // and starts the numbering at 1.
    std::filesystem::remove(inst.Global() / "MC_KEY_SEQ.DB");
    MakeModule(1, 4);
    EXPECT_EQ(Count("TAV_GLOBAL", "select \"DOV_SEQ_NO\" from \"MC_KEY_SEQ.DB\""), 1);
}

TEST_F(DialerFixture, ReceiversRunOneToEightyFillingGaps) {
    MakeModule(1, 4);
    // Each add stores its row at once, without an apply, so the numbers run up to the limit and
    // the next add finds no room.
    for (int i = 1; i <= kMaxReceivers; ++i) EXPECT_EQ(dialer.DbAddReceiver().number, i);
    EXPECT_EQ(ErrorOf([&] { dialer.DbAddReceiver(); }),
              "Error Adding Receiver: Maximum number of Receivers (80) already defined.");
    // The new receiver got one empty message per type of the first offered protocol.
    EXPECT_EQ(dialer.Messages(80).size(), 6u);
    // Protocol 1 is the lowest that the support table offers for this module value.
    EXPECT_EQ(dialer.Receiver(80)->protocol, 1);
    dialer.DbRemoveReceiver(3, true);
    // The lowest free number wins: 3 is free while 4 to 80 are still taken.
    EXPECT_EQ(dialer.DbNextFreeSeqNo("MC_RECEIVER.DB", "MC_RECVR_SEQ_NO", kMaxReceivers, 1), 3);
    // Leaves receivers 1, 2 and 4, so the adds below fill 3 first and then step over 4 to 5.
    for (int i = 5; i <= kMaxReceivers; ++i) dialer.DbRemoveReceiver(i, true);
    EXPECT_EQ(dialer.DbNextFreeSeqNo("MC_RECEIVER.DB", "MC_RECVR_SEQ_NO", kMaxReceivers, 1), 3);
    EXPECT_EQ(dialer.DbAddReceiver().number, 3);
    EXPECT_EQ(dialer.DbAddReceiver().number, 5);
    // Receiver 7 was removed and its number not used again, so a message row under it would be an
    // orphan left by the removal.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_DEF_MSG.DB\" where \"MC_RECVR_SEQ_NO\" = 7"), 0);
}

TEST_F(DialerFixture, AccountsRunOneToTwoHundredFiftyFive) {
    MakeModule(1, 4);
    // A new account is given a receiver from the start, so without one the add is refused before a
    // row is made.
    EXPECT_EQ(ErrorOf([&] { dialer.DbAddAccount(); }),
              "Error Adding Account: A Receiver must be defined first.");
    auto r = GoodReceiver("CENTRAL");
    // Stops at the first wrong number, as the later ones would then be wrong too.
    for (int i = 1; i <= kMaxAccounts; ++i) ASSERT_EQ(dialer.DbAddAccount().number, i);
    EXPECT_EQ(ErrorOf([&] { dialer.DbAddAccount(); }),
              "Error Adding Account: Maximum number of Accounts (255) already defined.");
    // Read back without an apply, so these are the defaults the add itself stored: the module's
    // only receiver and a dial test daily at 01:00.
    auto a = *dialer.Account(9);
    EXPECT_EQ(a.receiver, r.number);
    EXPECT_EQ(a.dialtestWaitDays, 1);
    EXPECT_TRUE(a.useDialtestTime);
    EXPECT_EQ(a.dialtestAtTime, (db::Time{1, 0, 0, 0}));
}

TEST_F(DialerFixture, AReceiverIsCheckedWholeBeforeAnythingIsStored) {
    MakeModule(1, 4);
    ParlonReceiver r = dialer.DbAddReceiver();
    r.label = "CENTRAL";
    r.description = "changed";
    // Neither phone number: refused, and the stored row is as it was.
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, dialer.Messages(r.number)); }),
              "At least one Phone Number must be provided!");
    // The label was valid and still did not reach the table: the missing phone number is found
    // before a write.
    EXPECT_EQ(dialer.Receiver(r.number)->label, "");
    // A refused apply leaves the add pending, so the dialog can still be corrected or cancelled;
    // the successful apply below ends it.
    EXPECT_TRUE(dialer.AddPending());
    r.phone2 = "5551234";
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, dialer.Messages(r.number)); }),
              "Phone Number 1 can't be blank when Phone Number 2 in provided!");
    // The error names the first bad character. The number stored below shows that a comma, a dash
    // and the letter p are allowed.
    r.phone1 = "55X";
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, dialer.Messages(r.number)); }),
              "X Is Not A Valid Character In A Phone Number.");
    EXPECT_EQ(dialer.Receiver(r.number)->description, "");
    r.phone1 = "9,555-1234p";
    dialer.DbApplyReceiverChanges(r, dialer.Messages(r.number));
    EXPECT_FALSE(dialer.AddPending());
    EXPECT_EQ(dialer.Receiver(r.number)->description, "changed");
    // Label bounds.
    r.label = "";
    // The lower bound is 1 character, so an empty label is refused even on a receiver that is
    // already stored.
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, {}); }),
              "Receiver Label Must Be Between 1 And 40 Characters In Length.");
}

TEST_F(DialerFixture, MessagesOfFixedLengthProtocolsAreCheckedWhenDefined) {
    MakeModule(1, 4);
    ParlonReceiver r = dialer.DbAddReceiver();
    // Takes effect in the table at once, so the messages read below belong to protocol 2. The
    // local copy must be given the same protocol by hand or the apply would send the old one.
    dialer.DbChangeReceiverProtocol(r.number, 2);
    r.protocol = 2;
    r.label = "P2";
    r.phone1 = "1";
    auto messages = dialer.Messages(r.number);
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0].typeText, "FIRE");
    // A message not defined is not checked at all.
    dialer.DbApplyReceiverChanges(r, messages);
    struct Case {
        std::string text, error;
    };
    // Protocol 2 wants exactly two hex characters: "1" is too short, "1G" has the length but a
    // wrong character, and "1a" shows that lower-case digits pass and are stored as typed.
    for (const Case& c :
         {Case{"1", "Receiver Default Message \"FIRE\" Must Be 2 Character(s) In Length."},
          Case{"1G", "G Is A Non-Hex Character In Receiver Default Message \"FIRE\"."}, Case{"1a", ""}}) {
        messages[0].text = c.text;
        // The case without an error is applied outside ErrorOf, so an unexpected throw fails the
        // test by itself.
        std::string got = c.error.empty() ? "" : ErrorOf([&] { dialer.DbApplyReceiverChanges(r, messages); });
        if (c.error.empty()) dialer.DbApplyReceiverChanges(r, messages);
        EXPECT_EQ(got, c.error) << c.text;
    }
    EXPECT_EQ(dialer.Messages(r.number)[0].text, "1a");
    // A non-printable character in a free-text protocol.
    dialer.DbChangeReceiverProtocol(r.number, 1);
    r.protocol = 1;
    messages = dialer.Messages(r.number);
    // Protocol 1 is not hex, so letters pass, but 0x7F lies just past the last printable ASCII
    // character. Index 1 is type 2, hence TROUBLE in the error.
    messages[1].text = "OK\x7F";
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, messages); }),
              "\x7F Is A Non Printable ASCII Character In Receiver Default Message \"TROUBLE\".");
    // The library texts.
    dialer.DbSetDefaultMessages(dialer.CurrentSeqNo(), r.number, 1);
    EXPECT_EQ(dialer.Messages(r.number)[4].text, "LIB 5");
}

TEST_F(DialerFixture, AReceiversProtocolAndMessagesAreStoredTogetherOnlyWhenApplied) {
    MakeModule(1, 4);
    ParlonReceiver r = GoodReceiver("CENTRAL");
    // The dialog's view of another protocol: its types, empty, then the library's texts.
    auto fresh = dialer.MessageTypes(2);
    ASSERT_EQ(fresh.size(), 6u);
    EXPECT_EQ(fresh[4].typeText, "NORMAL TEST");
    EXPECT_EQ(fresh[4].text, "");
    // Works on the list in memory and returns it filled; the receiver's own rows are untouched, as
    // the checks below show. Type 5 of protocol 2 gets "1" followed by "5".
    auto messages = dialer.WithLibraryTexts(2, fresh);
    EXPECT_EQ(messages[4].text, "15");
    // Nothing is stored until the receiver is applied.
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 1);
    EXPECT_EQ(dialer.Messages(r.number)[0].text, "LIB 1");
    // A message of a type the protocol does not have is refused and nothing changes.
    r.protocol = 2;
    auto wrong = messages;
    // The text "19" would pass as two hex characters, so only the unknown type can cause the
    // refusal.
    wrong.push_back({9, "EXTRA", "19"});
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, wrong); }),
              "Message Type 9 Is Not A Message Of Receiver Protocol 2.");
    // The protocol is stored together with its messages or not at all; a half-done change would
    // leave protocol 2 with the texts of protocol 1.
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 1);
    dialer.DbApplyReceiverChanges(r, messages);
    EXPECT_EQ(dialer.Receiver(r.number)->protocol, 2);
    auto stored = dialer.Messages(r.number);
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored[0].text, "11");
    EXPECT_EQ(stored[0].typeText, "FIRE");
}

TEST_F(DialerFixture, APagingPasswordIsNeverShownInTheAccountCheck) {
    MakeModule(1, 4);
    auto o = dialer.ReadOptions();
    o.nfpaComplianceCd = 0;
    dialer.DbApplyOptionChanges(o);
    auto tap = GoodReceiver("PAGER", 4);
    GoodAccount("PAGE ME", tap.number, "s3cret");
    // The protocol's limit lowered after the password was set.
    Exec("TAV_GLOBAL",
         "update \"MC_RECVR_PROTOCOL.DB\" set \"MAX_ACCOUNT_LEN\" = 3 where \"PROTOCOL_TYPE\" = 4");
    // The six-character number fitted the limit of 9 when stored. With the limit at 3 the check
    // must report it, which is the moment it could leak into the text.
    auto text = dialer.CheckAccountSettings();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find("s3cret"), std::string::npos);
    // rfind with position 0 matches only at the start of the text, so this is a test of the
    // opening words, with asterisks where the number would be.
    EXPECT_EQ(text->rfind("The CMS Account Number (******) assigned to Account (PAGE ME)", 0), 0u);
}

TEST_F(DialerFixture, LabelsAreUniqueAcrossModulesWithoutRegardToCase) {
    MakeModule(1, 4);
    GoodReceiver("Central");
    MakeModule(1, 5);
    ParlonReceiver r = dialer.DbAddReceiver();
    r.label = "CENTRAL";
    r.phone1 = "1";
    // The other receiver belongs to module (1, 4), so the search covers the other modules too and
    // ignores case.
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyReceiverChanges(r, {}); }), "Receiver Label Is Not Unique!");
    r.label = "CENTRAL2";
    dialer.DbApplyReceiverChanges(r, {});
    // An account label used by another object.
    Exec("TAV_WORK",
         "insert into \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
         "Flag\", "
         "\"DOV Address\", \"Label Text\") values (1, 2, 7, 'L', 0, 'Lobby')");
    ParlonAccount a = dialer.DbAddAccount();
    // Differs only in case from the point inserted above, which belongs to slot 2 and not to a
    // dialer account.
    a.label = "LOBBY";
    a.cmsAcctNum = "1234";
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyAccountChanges(a); }),
              "Account Label Is Not Unique! (In Object Table.)");
    // Its own pseudo point does not count.
    a.label = "Hall";
    dialer.DbApplyAccountChanges(a);
    // The first apply wrote a point labelled "Hall" to the object table. Unless the check leaves
    // out the account's own point, this second apply would be refused.
    dialer.DbApplyAccountChanges(a);
}

TEST_F(DialerFixture, AnAccountIsStoredWithItsPseudoPoint) {
    MakeModule(2, 6);
    auto r = GoodReceiver("CENTRAL");
    ParlonAccount a = dialer.DbAddAccount();
    a.label = "HALL";
    a.description = "Main hall";
    a.cmsAcctNum = "12";
    // Two characters lie within the 1 to 6 of protocol 1, and the seven tried next go one past the
    // limit.
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyAccountChanges(a); }), "(no error)");  // SIA DCS takes 1..6
    a.cmsAcctNum = "1234567";
    EXPECT_EQ(ErrorOf([&] { dialer.DbApplyAccountChanges(a); }),
              "CMS Account Number Must Be Between 1 And 6 Characters In Length.");
    a.cmsAcctNum = "1234";
    dialer.DbApplyAccountChanges(a);
    // The point is found by cabinet, slot, flag 'L' and a device address equal to the account
    // number, here 1.
    db::Query q("TAV_WORK",
                "select \"Tav Index\", \"CCU Index\", \"Label Text\", \"Message\" from \"OBJECT.DB\" where "
                "\"Cabinet Number\" = 2 and \"Slot Position\" = 6 and \"Device Address\" = 1 and \"Function "
                "Flag\" = 'L'");
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);
    q.First();
    EXPECT_EQ(q.Fields(0).AsInteger(), 96);
    EXPECT_EQ(q.Fields(1).AsInteger(), 20);
    EXPECT_EQ(q.Fields(2).AsString(), "HALL");
    helper::MsgStringList list;
    // The point's message field is a stored string list; the account's description is its entry 1.
    ASSERT_TRUE(helper::LoadQTavMsgStringList(list, q.Fields(3).AsBytes()));
    EXPECT_EQ(list[1], "Main hall");
    // Labels edited on the point come back before the dialog opens.
    Exec("TAV_WORK", "update \"OBJECT.DB\" set \"Label Text\" = 'FOYER' where \"Tav Index\" = 96");
    // Copies from the point to the account, the opposite way to an apply, so an edit made on the
    // point is not overwritten by an old label.
    dialer.DbUpdateLabelsFromObject();
    EXPECT_EQ(dialer.Account(1)->label, "FOYER");
    // On a modem receiver the account number is dropped.
    Exec("TAV_WORK", "update \"MC_RECEIVER.DB\" set \"MC_RECVR_PROTOCOL\" = 5");
    // The receiver was switched to protocol 5 in the table alone, so the apply must read the
    // protocol from there. The "99" is dropped without an error.
    a.cmsAcctNum = "99";
    dialer.DbApplyAccountChanges(a);
    EXPECT_EQ(dialer.Account(1)->cmsAcctNum, "");
    EXPECT_EQ(dialer.GetAccountProtocol(2, 6, 1), 5);
    (void)r;
}

TEST_F(DialerFixture, CancellingAnAddRemovesTheNewRowOnly) {
    MakeModule(1, 4);
    auto r1 = GoodReceiver("ONE");
    ParlonReceiver r2 = dialer.DbAddReceiver();
    // The second receiver was added but not applied, so cancelling deletes its row and its
    // messages. It also ends the pending state, which is why the next cancel keeps the first
    // receiver.
    dialer.DbCancelReceiverChanges(r2.number);
    EXPECT_FALSE(dialer.Receiver(r2.number));
    EXPECT_EQ(dialer.Messages(r2.number).size(), 0u);
    // Cancelling an edit of a stored receiver keeps it.
    dialer.DbCancelReceiverChanges(r1.number);
    EXPECT_TRUE(dialer.Receiver(r1.number));
    ParlonAccount a = dialer.DbAddAccount();
    // This account was not applied either, and it was the only one, so none are left.
    dialer.DbCancelAccountChanges(a.number);
    EXPECT_FALSE(dialer.DbAccountsAvailable());
}

TEST_F(DialerFixture, AReceiverInUseIsNotRemovedAndItsAccountsAreListedByLabel) {
    MakeModule(1, 4);
    auto r = GoodReceiver("CENTRAL");
    // Added in reverse alphabetical order so that the expected text, with ALPHA first, proves the
    // sorting.
    GoodAccount("ZED", r.number);
    GoodAccount("ALPHA", r.number);
    EXPECT_EQ(ErrorOf([&] { dialer.DbRemoveReceiver(r.number, true); }),
              "Error In DbRemoveReceiver: Unable To Remove Receiver !!!\n\n\rReceiver In Use On The "
              "Following Accounts "
              ":\n\n\rALPHA - ALPHA desc\n\rZED - ZED desc\n\r");
    EXPECT_TRUE(dialer.Receiver(r.number));
    // The check for accounts comes before the deletion of messages; in the other order the refused
    // receiver would be left without its texts.
    EXPECT_EQ(dialer.Messages(r.number).size(), 6u);
}

TEST_F(DialerFixture, RemovingACabinetsDialersDeletesNothingOfAnotherModule) {
    MakeModule(3, 2);
    auto r = GoodReceiver("CENTRAL");
    GoodAccount("HALL", r.number);
    // Rows in the tables that link accounts to other data, so the loop below can see them cleared
    // along with the account.
    Exec("TAV_WORK", "insert into \"MC_CO_ACCT.DB\" values (1, 1, 1)");
    Exec("TAV_WORK", "insert into \"TAV_COMPANY_PARLON.DB\" values (1, 1)");
    // Another module's point at the account's address in another slot of the cabinet, and the current
    // module left stale, naming that slot.
    Exec("TAV_WORK",
         "insert into \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
         "Flag\", "
         "\"DOV Address\", \"Tav Index\", \"Label Text\") values (3, 7, 1, 'L', 0, 40, 'OTHER')");
    // The removal has to work from the cabinet's own module rows. Trusting this current slot would
    // delete the point at (3, 7, 1), which shares device address 1 with the account.
    dialer.SetCurrentModule(3, 7, kModuleValue);
    dialer.DbRemoveParlonForCab(3);
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"OBJECT.DB\" where \"Label Text\" = 'OTHER'"), 1);
    // Points written for accounts carry index 96, so this counts the dialer's own point and not
    // the other one, which has 40.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"OBJECT.DB\" where \"Tav Index\" = 96"), 0);
    for (const char* t : {"MC_ACCOUNT.DB", "MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_OPTIONS.DB",
                          "MC_CO_ACCT.DB", "TAV_COMPANY_PARLON.DB"})
        EXPECT_EQ(Count("TAV_WORK", std::string("select count(*) from \"") + t + "\""), 0) << t;
    // The module rows stay for the cabinet deletion.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_DOV_SEQ.DB\""), 1);
    // The removal made the cabinet's real module current on its way, so the stale slot 7 is gone;
    // a caller must set its module again afterwards.
    EXPECT_EQ(dialer.CurrentCabinet(), 3);
    EXPECT_EQ(dialer.CurrentSlot(), 2);
}

TEST_F(DialerFixture, ReplacingThePagingModelRemovesOnlyThePagingReceivers) {
    MakeModule(1, 4);
    auto sia = GoodReceiver("CENTRAL");
    auto tap = GoodReceiver("PAGER", 4);
    GoodAccount("HALL", sia.number);
    GoodAccount("PAGE ME", tap.number, "secret");
    // Looks for a receiver of protocol 4 in the module.
    EXPECT_TRUE(dialer.IsParlonReceiverTAP(1, 4));
    // Takes the paging receiver with its account and that account's point. Of the two points with
    // index 96 only HALL's is left.
    dialer.DbRemoveTapReceivers(1, 4);
    EXPECT_FALSE(dialer.IsParlonReceiverTAP(1, 4));
    EXPECT_TRUE(dialer.Receiver(sia.number));
    EXPECT_FALSE(dialer.Receiver(tap.number));
    ASSERT_EQ(dialer.Accounts().size(), 1u);
    EXPECT_EQ(dialer.Accounts()[0].label, "HALL");
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"OBJECT.DB\" where \"Tav Index\" = 96"), 1);
    // Whole removal.
    dialer.DbRemoveParlon(1, 4);
    // Removing the module clears the points, and unlike the removal by cabinet it deletes the
    // module row as well.
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"OBJECT.DB\""), 0);
    EXPECT_EQ(Count("TAV_WORK", "select count(*) from \"MC_DOV_SEQ.DB\""), 0);
    EXPECT_EQ(dialer.GetAccountProtocol(1, 4, 1), 0);
}

TEST_F(DialerFixture, NfpaAndAccountChecksNameWhatViolates) {
    MakeModule(1, 4);
    dialer.SetParlonLabelStr("DIALER1");
    EXPECT_FALSE(dialer.CheckNfpaCompliance());  // no receiver: nothing to check
    auto r = GoodReceiver("CENTRAL");
    auto a = GoodAccount("HALL", r.number);
    // The base case: a receiver and an account as the fixture makes them break neither set of
    // rules, so the reports below come from the edits that follow.
    EXPECT_FALSE(dialer.CheckNfpaCompliance());
    EXPECT_FALSE(dialer.CheckAccountSettings());
    // One above the ten attempts allowed under NFPA. The apply still stores it, because compliance
    // is reported by the check and not enforced there.
    r.maxDialCount = 11;
    auto messages = dialer.Messages(r.number);
    // Index 2 is SUPERVISORY. An empty text counts as not defined and can be stored, so this too
    // comes up only in the check.
    messages[2].text = "";
    dialer.DbApplyReceiverChanges(r, messages);
    a.dialtestWaitMins = 1;  // one day and a minute
    dialer.DbApplyAccountChanges(a);
    auto text = dialer.CheckNfpaCompliance();
    ASSERT_TRUE(text);
    // One report collects the three violations, each as its own paragraph, and names the dialer by
    // the label set above.
    EXPECT_EQ(*text,
              "Parlon (DIALER1) is configured for NFPA compliance.  The following Receiver and/or Account "
              "configurations violate NFPA compliance\r\n\r\n"
              "* The Max Dial Attempts value for Receiver (CENTRAL) is not NFPA compliant.\r\n\r\n"
              "* All event message text for Receiver (CENTRAL) must be defined.\r\n\r\n"
              "* The Dial Test Interval for Account (HALL) must be less than or equal to 1 day.\r\n\r\n");
    auto o = dialer.ReadOptions();
    o.nfpaComplianceCd = 0;
    dialer.DbApplyOptionChanges(o);
    // The offending values are still stored; the check simply has nothing to say once the option
    // is off.
    EXPECT_FALSE(dialer.CheckNfpaCompliance());
    // Dial test timers without both test messages.
    messages[4].text = "";
    dialer.DbApplyReceiverChanges(r, messages);
    auto settings = dialer.CheckAccountSettings();
    ASSERT_TRUE(settings);
    // Index 4 is NORMAL TEST, one of the texts a dial test sends. This check applies with the NFPA
    // option off.
    EXPECT_EQ(
        settings->rfind(
            "The Account (HALL) has Dial Test Timers enabled but, the associated Receiver (CENTRAL)", 0),
        0u);
    // An account number too long after the protocol changed.
    messages[4].text = "X";
    dialer.DbApplyReceiverChanges(r, messages);
    // Written by SQL because an apply would refuse seven characters under protocol 1, whose limit
    // is 6. The number is shown in full here, as this is not a paging account.
    Exec("TAV_WORK", "update \"MC_ACCOUNT.DB\" set \"CMS_ACCT_NUM_STR\" = '1234567'");
    settings = dialer.CheckAccountSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->rfind(
                  "The CMS Account Number (1234567) assigned to Account (HALL) is not compatible with the "
                  "Protocol selected for the associated Receiver (CENTRAL).  Max length is 6.",
                  0),
              0u);
}

TEST(DialerRules, TextLengthAndKeyFilters) {
    // The maximum comes before the minimum; with both at 3 the length must be exact.
    EXPECT_NO_THROW(TParlonData::DbCheckTextLength("abc", "X", 3, 3));
    EXPECT_THROW(TParlonData::DbCheckTextLength("ab", "X", 3, 3), EParlonError);
    // Counted in the code page's bytes: "é" is one.
    EXPECT_NO_THROW(TParlonData::DbCheckTextLength("ab\xC3\xA9", "X", 3, 3));
    // Three characters and five UTF-8 bytes both lie within 1 to 5, so the throw is about the
    // character itself, not the length.
    EXPECT_THROW(TParlonData::DbCheckTextLength("ab\xE4\xB8\xAD", "X", 5, 1), EParlonError);
    struct Case {
        char in;
        char label, phone, message, hex;
    };
    // The filters rewrite the typed key, and '\0' means it is swallowed. Labels replace some
    // characters instead: a space becomes '_', '#' becomes '@', '{' becomes '(' and an apostrophe
    // a full stop. Backspace passes everywhere so that typing can be corrected. The byte 0xC3, the
    // start of a UTF-8 letter, passes in labels only.
    for (const Case& c :
         {Case{' ', '_', '\0', ' ', '\0'}, Case{'#', '@', '#', '#', '\0'}, Case{'[', '\0', '\0', '[', '\0'},
          Case{'{', '(', '\0', '{', '\0'}, Case{'p', 'p', 'p', 'p', '\0'}, Case{'a', 'a', '\0', 'a', 'a'},
          Case{'5', '5', '5', '5', '5'}, Case{'\'', '.', '\0', '\'', '\0'},
          Case{'\b', '\b', '\b', '\b', '\b'}, Case{'\x7F', '\x7F', '\x7F', '\0', '\0'},
          Case{'\xC3', '\xC3', '\0', '\0', '\0'}}) {
        // Each filter changes its argument in place, so each needs its own copy of the key.
        char l = c.in, p = c.in, m = c.in, h = c.in;
        TParlonData::LabelKeyPress(l);
        TParlonData::PhoneKeyPress(p);
        TParlonData::MessageKeyPress(m, false);
        // With true the filter keeps hex digits and backspace among these keys, so 'a' and '5'
        // pass but 'p' does not.
        TParlonData::MessageKeyPress(h, true);
        // Printed as a number, since several of these keys have no visible form.
        EXPECT_EQ(l, c.label) << int(c.in);
        EXPECT_EQ(p, c.phone) << int(c.in);
        EXPECT_EQ(m, c.message) << int(c.in);
        EXPECT_EQ(h, c.hex) << int(c.in);
    }
}

}  // namespace
}  // namespace qor::cabinet::test

// The dialer module's six files.
#include <gtest/gtest.h>

#include "AccessDatabasesFixture.h"
#include "core/DamagedTableText.h"
#include "core/Preferences.h"
#include "paneldb/access/DialerDatabase.h"
#include "platform/db/Query.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

// Runs the dialer conversion on a small project held in the test databases and compares the files
// it leaves in the module's folder with bytes worked out by hand. SetUp writes the rows that
// describe one dialer at cabinet 1, slot 5; a test then adds its receivers, messages, accounts or
// companies under the same sequence number and calls Convert last, since Convert turns the rows
// present at that moment into files. What follows is either a byte comparison or a caught refusal,
// checked for its wording, for the log and for files left behind.
class DialerDatabaseTest : public AccessDatabasesFixture {
  protected:
    // Joins the dialer's rows: MC_DOV_SEQ.DB links 900 to cabinet 1, slot 5, and the receiver,
    // message and account rows carry the same number. A row with another number would not belong
    // to this module.
    static constexpr std::int64_t kDialerSeq = 900;

    void SetUp() override {
        // The project names its market and MARKET.DB gives that name the ID 12, which is expected
        // as a byte of MC_CINFO.TRN. The two names have to stay equal.
        db::Query("TAV_WORK", "UPDATE \"PV_PROJ.DB\" SET \"Market Place Name\" = 'Home'").ExecSQL();
        AddGlobal("MARKET.DB", {{"Market Place Name", "Home"}, {"Market Place ID", 12}});
        AddGlobal("ULCER.DB", {{"DB Version Number", "04.10.7"}});
        AddGlobal("PROJECT.DB", {{"Project Name", "PLANT"},
                                 {"Version Number", "01.02.03"},
                                 {"UPID_SEQ_NUM_STR", "00C0FFEE12345678"}});
        AddWork("DOV.DB", {{"Cabinet Number", 1},
                           {"Slot Position", 5},
                           {"Function Flag", "L"},
                           {"Rail Segment", 1},
                           {"DOV Type", "Q-PARLON"},
                           {"DOV Label", "Dialer"},
                           {"CCU DOV Value", 2562},
                           {"DOV Address", 11}});
        AddWork("MC_DOV_SEQ.DB", {{"CABINET_NO", 1}, {"SLOT_NO", 5}, {"DOV_SEQ_NO", kDialerSeq}});
        AddWork("MC_OPTIONS.DB", {{"DOV_SEQ_NO", kDialerSeq},
                                  {"PSTN_1_PRESENT", true},
                                  {"PSTN_2_PRESENT", false},
                                  {"PSTN_1_CUT_MON", false},
                                  {"PSTN_2_CUT_MON", true},
                                  {"CUT_MON_WAIT_SECS", 3},
                                  {"PSTN_1_FORCE_DIAL", true},
                                  {"PSTN_2_FORCE_DIAL", true},
                                  {"FORCE_DIAL_DELAY", 5},
                                  {"ANSW_MC_OVERRIDE", true},
                                  {"DIALTONE_WAIT_SECS", 20},
                                  {"ANSW_RING_COUNT", 4},
                                  {"RING_CYCLE_TYPE", 2},
                                  {"DIALTONE_TYPE", 1},
                                  {"DIALING_TYPE", 3},
                                  {"IGNORE_MONITOR_EVENTS", true},
                                  {"DISCONNECT_WAIT_SECS", 25}});
        // The only priority row: message type 1 under protocol 2, the protocol AddReceiver gives
        // its receivers. Type 1 therefore gets priority 7, while a text of type 2 finds no row.
        AddGlobal("MC_DEF_MSG_TYPE.DB", {{"PROTOCOL_TYPE", 2}, {"DEF_MSG_TYPE", 1}, {"DEF_MSG_PRIORITY", 7}});
    }
    // The number is also the receiver's place in MC_RECVR.TRN, so receiver 3 starts at 3 * 352.
    // The label is left unset; a test that needs it in a message updates the row afterwards.
    static void AddReceiver(int number, const std::string& phone1, const std::string& phone2) {
        AddWork("MC_RECEIVER.DB", {{"DOV_SEQ_NO", kDialerSeq},
                                   {"MC_RECVR_SEQ_NO", number},
                                   {"PHONE_NUM_1_STR", phone1},
                                   {"PHONE_NUM_2_STR", phone2},
                                   {"MC_RECVR_PROTOCOL", 2},
                                   {"MAX_DIAL_COUNT", 8},
                                   {"MAX_DIAL_RETRY_MINS", 60},
                                   {"SAME_NUM_RETRY_SECS", 5}});
    }
    static void AddMessage(int receiver, int type, const std::string& text) {
        AddWork("MC_DEF_MSG.DB", {{"DOV_SEQ_NO", kDialerSeq},
                                  {"MC_RECVR_SEQ_NO", receiver},
                                  {"DEF_MSG_TYPE", type},
                                  {"DEF_MSG_TEXT", text}});
    }
    // Accounts are tied to receiver 3, so a test that adds one also adds that receiver. With
    // timeOfDay the test call is set for 2:30, which is minute 150 of the day; without it only the
    // days, hours and minutes count.
    static void AddAccount(int number, int days, int hours, int minutes, bool timeOfDay,
                           bool enabled = true) {
        AddWork("MC_ACCOUNT.DB", {{"DOV_SEQ_NO", kDialerSeq},
                                  {"MC_ACCT_SEQ_NO", number},
                                  {"MC_RECVR_SEQ_NO", 3},
                                  {"CMS_ACCT_NUM_STR", "123456789"},
                                  {"DIALTEST_WAIT_DAYS", days},
                                  {"DIALTEST_WAIT_HRS", hours},
                                  {"DIALTEST_WAIT_MINS", minutes},
                                  {"COMFAIL_TEST_MINS", 90},
                                  {"DIALTEST_AT_TIME", db::Time{2, 30, 0, 0}},
                                  {"USE_DIALTEST_TIME", timeOfDay},
                                  {"DIALTEST_TIMER_ENABLED", enabled}});
    }
    // The folder Convert(1, 5) writes to. If the cabinet or slot in SetUp changes, this name has
    // to follow, or File and the checks for missing files look in the wrong place.
    std::filesystem::path Folder() const { return Work() / "L01051"; }
    std::vector<std::uint8_t> File(const std::string& name) const { return ReadBytes(Folder() / name); }
    void Convert() { TParlonConvert(db::Session::Default(), Clock).Convert(1, 5); }
};

// Copies n bytes from offset at. The range must lie inside b, because the iterators are not
// checked.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
    return {b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST_F(DialerDatabaseTest, SixFilesOfTheirFixedSizesWithEveryRecord) {
    AddReceiver(3, "", "5551234");
    AddMessage(3, 1, "ALARM " + std::string(42, 'x'));  // the field's 48 characters: 47 fit
    AddMessage(3, 2, "Trouble$(CR)");                   // no priority row for type 2
    AddMessage(3, 4, "");                               // empty: priority 0
    AddMessage(3, 7, "beyond the record");
    AddAccount(0, 10, 1, 5, false);  // hours mode
    AddAccount(1, 50, 0, 0, false);  // hours mode, capped
    AddAccount(2, 10, 0, 0, true);   // time of day
    AddAccount(255, 1, 0, 0, false, false);
    // Company 2 takes the third record of six bytes, hence the offset 12 below.
    AddWork("TAV_COMPANY_PARLON.DB", {{"COMPANY_INDEX_NO", 2}, {"MC_DOV_SEQ_NO", kDialerSeq}});
    Convert();

    const std::map<std::string, std::size_t> sizes = {{"MC_RECVR.TRN", 28512}, {"MC_CINFO.TRN", 66},
                                                      {"MC_ACCT.TRN", 5632},   {"MC_COMP.TRN", 1536},
                                                      {"MC_KEYP.TRN", 1024},   {"MC_OPTN.TRN", 16}};
    // Each size is fixed whatever the number of rows: 28512 is 81 receivers of 352 bytes and 5632
    // is 256 accounts of 22. Mode 0600 lets only the owner read and write.
    for (const auto& [name, size] : sizes) {
        EXPECT_EQ(File(name).size(), size) << name;
        EXPECT_EQ(Mode(Folder() / name), 0600u) << name;
    }

    const auto receivers = File("MC_RECVR.TRN");
    // Receivers are placed by number and not packed together, so the records 0 to 2, which have no
    // row, stay zero.
    EXPECT_TRUE(
        std::all_of(receivers.begin(), receivers.begin() + 3 * 352, [](std::uint8_t b) { return b == 0; }));
    ExpectedBytes r;
    // The first phone number is empty, so the second one fills both fields. These 52 bytes are
    // followed by six messages of 50 bytes, which makes 352 and leaves no place for type 7.
    r.U8(2).U8(8).U8(60).U8(5).Text("5551234", 24).Text("5551234", 24);
    // The length byte keeps the 48 characters of the whole text, although only 47 of them are
    // stored.
    r.U8(7).U8(48).Text("ALARM " + std::string(41, 'x'), 48);
    // Without a priority row a text that is not empty gets 255. The mark $(CR) has become one
    // byte, so the length is 8.
    r.U8(255).U8(8).Text("Trouble\r", 48);
    r.Zeros(50);
    r.Zeros(50);  // type 4 with an empty text: priority 0, length 0
    r.Zeros(100);
    EXPECT_EQ(Slice(receivers, 3 * 352, 352), r.bytes);

    const auto accounts = File("MC_ACCT.TRN");
    ExpectedBytes a0, a1, a2, a255;
    // Hours mode adds everything up in minutes: 10 days are 14400, and 1 hour 5 minutes add 65.
    // The nine digits of the account number are cut to seven in the field of eight, and a time of
    // day of all ones means none is set.
    a0.Text("1234567", 8).U8(3).U8(0).U32(14400 + 65).U32(0xFFFFFFFF).U32(90);
    // 50 days would be 72000 minutes; the record holds at most 65535 in this mode.
    a1.Text("1234567", 8).U8(3).U8(0).U32(65535).U32(0xFFFFFFFF).U32(90);
    a2.Text("1234567", 8).U8(3).U8(0).U32(14400).U32(150).U32(90);
    // A disabled timer gives interval 0, although the row asks for one day. The 90 minutes of
    // COMFAIL_TEST_MINS are written all the same.
    a255.Text("1234567", 8).U8(3).U8(0).U32(0).U32(0xFFFFFFFF).U32(90);
    EXPECT_EQ(Slice(accounts, 0, 22), a0.bytes);
    EXPECT_EQ(Slice(accounts, 22, 22), a1.bytes);
    EXPECT_EQ(Slice(accounts, 44, 22), a2.bytes);
    EXPECT_EQ(Slice(accounts, 255 * 22, 22), a255.bytes);

    const auto companies = File("MC_COMP.TRN");
    EXPECT_EQ(Slice(companies, 12, 6), (std::vector<std::uint8_t>{0x5A, 0x17, 0xC3, 0xE9, 0, 4}));
    // The five bytes that are not zero are the four of the password and the 4 at the end of the
    // record, so no other company's record was touched.
    EXPECT_EQ(std::count(companies.begin(), companies.end(), 0), 1536 - 5);

    // Mostly the MC_OPTIONS.DB values in the order of their columns. The two force-dial flags and
    // the delay share a byte: 0xC0 for both flags plus 5 gives 0xC5.
    EXPECT_EQ(File("MC_OPTN.TRN"),
              (std::vector<std::uint8_t>{1, 0, 0, 1, 165, 0xC5, 1, 20, 0, 4, 2, 1, 3, 1, 25, 0}));
    EXPECT_EQ(File("MC_KEYP.TRN"), std::vector<std::uint8_t>(1024, 0));

    ExpectedBytes c;
    // Starts with the module's address 11 and cabinet 1. The market ID 12 and the project version
    // 1, 2, 3 follow further on.
    c.U8(11).U8(1).Zeros(3).U8(12).U8(2).Zeros(4).U8(0x01).U8(0x02).U8(0x03).Zeros(2).U8(0);
    // Versions are written without their dots. 04.10.7 becomes 04107, and 01.02.03 becomes 010203,
    // of which the field of six keeps five digits.
    c.U8(0x03)
        .U8(0x15)
        .U8(0x26)
        .Zeros(2)
        .Text("04107", 12)
        .Text("PLANT", 8)
        .Text("01020", 6)
        .U16(30)
        .Zeros(8);
    // The 16 hex digits of UPID_SEQ_NUM_STR, split into two numbers of four bytes; with them the
    // file reaches its 66 bytes.
    c.U32(0x00C0FFEE).U32(0x12345678);
    EXPECT_EQ(File("MC_CINFO.TRN"), c.bytes);

    // SetUp adds this row without a version, so the value can only come from Convert, which notes
    // the project version it built.
    db::Query q("TAV_WORK", "SELECT \"Version\" FROM \"MC_DOV_SEQ.DB\"");
    q.Open();
    EXPECT_EQ(q.Fields(0).AsString(), "01.02.03");
}

TEST_F(DialerDatabaseTest, ARecordBeyondTheFileIsRefusedNamingItsRow) {
    // With 81 records in the file the last number is 80, so 81 is the first that has no place.
    AddReceiver(81, "1", "2");
    try {
        Convert();
        FAIL() << "receiver 81 was written";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        // The message is built up in layers: the receiver, the step that handled it and the whole
        // run each leave their part, and all three must survive.
        EXPECT_NE(what.find("Receiver 81"), std::string::npos) << what;
        EXPECT_NE(what.find(" Convert Receiver."), std::string::npos) << what;
        EXPECT_NE(what.find(" In Parlon Convertor Create. "), std::string::npos) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "MC_RECVR.TRN"));

    // A module without its row is the data module's error, with the layers' words.
    db::Query("TAV_WORK", "DELETE FROM \"MC_RECEIVER.DB\"").ExecSQL();
    // The receiver went first, so that its number cannot be what stops this second run; the
    // missing module row is the only cause left.
    db::Query("TAV_WORK", "DELETE FROM \"MC_DOV_SEQ.DB\"").ExecSQL();
    try {
        Convert();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("Parlon Not Found In Cabinet Number: 1, Slot Position: 5."),
                  std::string::npos)
            << e.what();
    }
}

// A file the disk will not take passes on as the file system's failure, so that the build tells it in the
// user's words (what failed in the work folder) instead of a path; the log keeps the step it failed in.
TEST_F(DialerDatabaseTest, AFileTheDiskRefusesPassesOnAsAFileFailure) {
    AddReceiver(3, "1", "2");
    // A directory with something in it stands where the file should go, so it can neither be
    // opened for writing nor replaced by a plain rename or remove.
    std::filesystem::create_directories(Folder() / "MC_RECVR.TRN" / "kept");
    // Has to exist before Convert runs, because the step's name is looked for in the entries it
    // collects.
    log::CaptureSink capture;
    try {
        Convert();
        FAIL() << "built";
    } catch (const std::exception& e) {
        EXPECT_TRUE(core::IsEngineOrFileError(e)) << e.what();
    }
    bool logged = false;
    for (const auto& entry : capture.Entries())
        logged = logged || entry.text.find(" In Parlon Convertor Create.") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(DialerDatabaseTest, TheCompanyPasswordIsASettingNeverShown) {
    AddWork("TAV_COMPANY_PARLON.DB", {{"COMPANY_INDEX_NO", 0}, {"MC_DOV_SEQ_NO", kDialerSeq}});
    // Eight hex digits become the four password bytes. Company 0 puts them at the very start of
    // the file, followed by 0 and 4.
    core::TPreference().SetPreference(kCompanyPasswordSetting, "0BADF00D");
    Convert();
    EXPECT_EQ(Slice(File("MC_COMP.TRN"), 0, 6), (std::vector<std::uint8_t>{0x0B, 0xAD, 0xF0, 0x0D, 0, 4}));

    // Not hex digits, so the conversion must stop. The refusal may name the step but not repeat
    // the value.
    core::TPreference().SetPreference(kCompanyPasswordSetting, "SECRET99");
    log::CaptureSink capture;
    try {
        Convert();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find("SECRET99"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(" Convert Company Passwords."), std::string::npos);
    }
    // The log is searched as well, since a value kept out of the exception could still be written
    // there.
    for (const auto& entry : capture.Entries()) EXPECT_EQ(entry.text.find("SECRET99"), std::string::npos);
}

// The module's texts are bytes of the project's code page: a character it holds is its one byte, one it
// cannot hold stops the build naming the text's holder as the receiver's and the account's windows name
// them, never quoting an account number, and leaves no file behind.
TEST_F(DialerDatabaseTest, TextsAreWrittenInTheCodePageAndOneItCannotHoldIsNamed) {
    // One character in three bytes of UTF-8, which CP1252 has no place for.
    const std::string han = "\xE4\xB8\xAD";
    const std::string dialer = "of the receiver \"NORTH\" of the dialer at Cabinet 1, Slot 5";
    const std::string cannot = " cannot be shown in the project's code page (CP1252). Change the ";
    struct Case {
        const char* what;
        std::string phone1, phone2, message, account;
        std::string named;  // the start of the refusal; empty: built
    };
    // In the third case the second number is the one written to both fields, yet the refusal names
    // Phone Number 2, where the user typed it. The account case says only "a character", since
    // quoting it would show part of the number.
    const std::vector<Case> cases = {
        {"a message held by the code page", "5551234", "", "D\xC3\xA9PART", "123456789", ""},
        {"a message", "5551234", "", "FEU " + han, "123456789",
         "The Message Text of type 1 \"FEU " + han + "\" " + dialer + ": \"" + han + "\"" + cannot +
             "Message Text of type 1,"},
        {"a second number standing in for the first", "", "555" + han, "", "123456789",
         "The Phone Number 2 \"555" + han + "\" " + dialer + ": \"" + han + "\"" + cannot +
             "Phone Number 2,"},
        {"an account number", "5551234", "", "", "12" + han,
         "The CMS Account Number of the account \"ACCOUNT\" of the dialer at Cabinet 1, Slot 5: a character" +
             cannot + "CMS Account Number,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* table : {"MC_RECEIVER.DB", "MC_DEF_MSG.DB", "MC_ACCOUNT.DB"})
            db::Query("TAV_WORK", std::string("DELETE FROM \"") + table + "\"").ExecSQL();
        // The first case builds its files, so without this the later cases would find an old
        // MC_RECVR.TRN and fail the check that none exists.
        std::filesystem::remove_all(Folder());
        AddReceiver(3, c.phone1, c.phone2);
        db::Query("TAV_WORK", "UPDATE \"MC_RECEIVER.DB\" SET \"RECVR_LABEL_STR\" = 'NORTH'").ExecSQL();
        if (!c.message.empty()) AddMessage(3, 1, c.message);
        AddAccount(0, 10, 1, 5, false);
        db::Query q("TAV_WORK",
                    "UPDATE \"MC_ACCOUNT.DB\" SET \"CMS_ACCT_NUM_STR\" = ?1, "
                    "\"ACCT_LABEL_STR\" = 'ACCOUNT'");
        q.SetParam(1, c.account);
        q.ExecSQL();
        if (c.named.empty()) {
            Convert();
            ExpectedBytes m;
            // The accented letter is two bytes in the database and one, 0xE9, in the file, so the
            // length is 6 and not 7. Offset 52 skips the four leading bytes and the two phone
            // numbers of 24.
            m.U8(7).U8(6).Text("D\xE9PART", 48);
            EXPECT_EQ(Slice(File("MC_RECVR.TRN"), 3 * 352 + 52, 50), m.bytes);
            continue;
        }
        try {
            Convert();
            // Does not leave the test as FAIL would, so the remaining cases still run.
            ADD_FAILURE() << "built";
        } catch (const std::exception& e) {
            // rfind from position 0 can match only at the start, so this asks that the refusal
            // begins with the expected words.
            EXPECT_EQ(std::string(e.what()).rfind(c.named, 0), 0u) << e.what();
            EXPECT_EQ(std::string(e.what()).find("12" + han), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(Folder() / "MC_RECVR.TRN"));
    }
}

TEST(DialerTexts, CarriageReturnsAndDialTests) {
    // The mark is taken in any mix of upper and lower case; $(CX) is not a mark and stays as it
    // is.
    EXPECT_EQ(ExpandCarriageReturns("a$(CR)b$(cr)c$(cR)d$(Cr)e$(CX)"), "a\rb\rc\rd\re$(CX)");
    const db::Time at{23, 59, 0, 0};
    // Disabled wins over the rest: the five days and the time of day are both ignored.
    EXPECT_EQ(DialTestOf(false, true, at, 5, 0, 0).interval, 0u);
    EXPECT_EQ(DialTestOf(false, true, at, 5, 0, 0).timeOfDay, 0xFFFFFFFFu);
    // With a time of day only whole days count: 50 * 1440 = 72000, and the 3 hours 3 minutes are
    // dropped. 23:59 is minute 1439.
    EXPECT_EQ(DialTestOf(true, true, at, 50, 3, 3).interval, 72000u);
    EXPECT_EQ(DialTestOf(true, true, at, 50, 3, 3).timeOfDay, 1439u);
    // Without a time of day hours and minutes count: 2 * 60 + 7 = 127.
    EXPECT_EQ(DialTestOf(true, false, at, 0, 2, 7).interval, 127u);
}

}  // namespace
}  // namespace qor::paneldb::test

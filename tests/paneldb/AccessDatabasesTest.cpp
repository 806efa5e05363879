// The access-controller database KEL.BIN, the card-reader files, the device-file clean-up and the key
// and serial texts.
#include <gtest/gtest.h>

#include "AccessDatabasesFixture.h"
#include "paneldb/access/CardReaderDatabase.h"
#include "paneldb/access/KelDatabase.h"
#include "platform/helper/ByteOrder.h"
#include "platform/log/Log.h"

namespace qor::paneldb::test {
namespace {

// Builds KEL.BIN for cabinet 1, slot 3 from seeded rows and checks it as a whole or at chosen
// offsets. The version, module, device and point rows go in first; Build then writes the file and
// hands back its bytes, so calling it again shows what a changed project does to an existing file.
class KelDatabaseTest : public AccessDatabasesFixture {
  protected:
    // The recommended value 0x1234 and the base address both come back in the file's header, and
    // the base is added to every section offset there.
    static void AddKelVersion(const std::string& version) {
        AddGlobal("MVERSION.DB", {{"Association", "Q-KEL"},
                                  {"Version", version},
                                  {"Data Type", 0},
                                  {"Recommended", 0x1234},
                                  {"Market Key", 255},
                                  {"Base Address", static_cast<std::int64_t>(kKelBase)}});
    }
    // Points: an own point below and one above address 20, second-kind points below and above 20.
    static void AddPoints() {
        // A point takes its profile and usage from the row whose Tav Index matches: index 50 gives
        // profile 1 with usage 2, index 51 gives profile 3 with usage 0.
        AddGlobal("DEV_TYPE.DB", {{"Tav Index", 50}, {"CCU Index", 1}, {"Profile", 1}, {"Output Usage", 2}});
        AddGlobal("DEV_TYPE.DB", {{"Tav Index", 51}, {"CCU Index", 2}, {"Profile", 3}, {"Output Usage", 0}});
        AddPoint(0, "L", 93, 127);  // the module itself
        AddPoint(5, "L", 50, 300);
        AddPoint(25, "L", 51, 7);
        AddPoint(3, "A", 51, 8);
        AddPoint(30, "A", 50, 9);
        AddPoint(4, "L", 50, 1, 1, 4);  // another module's
    }
    // The builder returns the path of the file it wrote, so the bytes checked are those on disk.
    std::vector<std::uint8_t> Build() {
        return ReadBytes(TKelDatabase(db::Session::Default(), Clock).Build(1, 3));
    }
};

TEST_F(KelDatabaseTest, WholeFileWithDevicesProfilesAndPoints) {
    AddKelVersion("09.00.00");
    AddAccessModule("09.00.00");
    AddDevice(1, 4, "1234567890", 2);  // ten characters: the check digit goes
    AddDevice(2, 6, "", 3);            // no serial: FFFFFFFF, not counted
    AddDevice(3, 5, "abc", 0);         // not a number: FFFFFFFF, counted
    AddWork("KEL_VYRO_DTL.DB",
            {{"DOV_SEQ_NO", kSeq}, {"DEV_INDEX_NO", 1}, {"VYRO_ANTI_PASSBACK", 0}, {"VYRO_MUSTER", true}});
    AddWork("ECP.DB", {{"Cabinet Number", 1},
                       {"Port Number", 1},
                       {"Send Normal CA Events", true},
                       {"Send Abnormal CA Events", false}});
    AddGlobal("PROFILE.DB", {{"Profile", 0}, {"Event Type", 5}, {"Response Bit", 0}, {"Profile Bit", 0}});
    AddGlobal("PROFILE.DB", {{"Profile", 1}, {"Event Type", 9}, {"Response Bit", 0}, {"Profile Bit", 11}});
    AddPoints();

    const std::vector<std::uint8_t> file = Build();
    // Offset 378, where the device types start: the profile section begins at 354 and its two
    // profiles take 12 bytes each.
    const std::uint32_t types = kKelBase + 354 + 24;
    ExpectedBytes e;
    // The checksum is recomputed from the built file, so the full comparison below also proves the
    // stored one. 520 is the file's length: 504 bytes up to and including the point count, plus
    // four points of 4 bytes.
    e.U16(Checksum(file, false)).U16(520).U16(0x1234).U32(0x00010203).U32(0x00031526).U32(0);
    // Offset 98 is the device section and 348 is where its 62 serial slots of 4 bytes end: 98 + 2
    // + 248.
    e.U32(kKelBase + 98).U32(kKelBase + 348).Zeros(40).U32(kKelBase + 354);
    e.U8(1).U8(7).U8(0xC0).U8(0).U32(types).U32(types + 62).Zeros(12).U32(types + 124);
    // The count is 2 although three devices exist, since the one without a serial is left out of
    // it. Unused slots up to 62 are zero, not FFFFFFFF.
    e.U8(0xB0).U8(2).U32(123456789).U32(0xFFFFFFFF).U32(0xFFFFFFFF).Zeros(59 * 4);
    e.U8(3).U8(10).U8(5).U8(15).Zeros(2);
    // Each profile is a row of 12 bytes indexed by Profile Bit: event 5 lands at row 0, bit 0, and
    // event 9 at row 1, bit 11, the last of the 24 bytes.
    e.U8(5).Zeros(11).Zeros(11).U8(9);
    // Two tables of 62 bytes, one slot per device: first the types 4, 6, 5, then the partitions 2,
    // 3, 0.
    e.U8(4).U8(6).U8(5).Zeros(59).U8(2).U8(3).Zeros(60);
    // Six point rows were seeded but four count: the module's own row at address 0 and the point
    // in slot 4 stay out. The second kind sits between the own points up to 20 and those above.
    e.U16(4);
    // The third byte joins usage and profile: usage 2 gives 128, plus profile 1 makes 129. With
    // usage 0 just the profile remains, as in the 3 below.
    e.U16(5).U8(129).U8(44);      // own point 5: usage 2, profile 1; event 300 mod 256
    e.U16(23).U8(3).U8(8);        // second kind 3 moves to 23
    // 30 - 88 = -58, which is 0xFFC6 as a 16-bit two's complement number.
    e.U16(0xFFC6).U8(129).U8(9);  // second kind 30 moves to 30 - 88
    e.U16(25).U8(3).U8(7);
    EXPECT_EQ(file, e.bytes);
    EXPECT_EQ(helper::GetU16BE(file, 0), Checksum(file, false));

    // Building also writes back to the project: the version stored in the module's row matches the
    // 0x00010203 in the header.
    db::Table modules("TAV_WORK", "KEL_3.DB");
    modules.Open();
    modules.First();
    EXPECT_EQ(modules.FieldByName("VERSION").AsString(), "01.02.03");
    // The device keys' folder and file are this user's alone; WORK is the installation's, not a second.
    EXPECT_EQ(Mode(ModuleFolder()), 0700u);
    EXPECT_EQ(Mode(ModuleFolder() / "KEL.BIN"), 0600u);
    EXPECT_FALSE(std::filesystem::exists(installation_->Root() / "work"));
}

// Version 00.00.12 takes the checksum over words instead of bytes. The same project has no device
// and no own point above 20, which covers the empty tables and the missing second kind in one
// file.
TEST_F(KelDatabaseTest, OlderModulesSumWordsAndEmptyModulesHaveNoSecondKind) {
    AddKelVersion("00.00.12");
    AddAccessModule("00.00.12");
    AddGlobal("DEV_TYPE.DB", {{"Tav Index", 50}, {"CCU Index", 1}, {"Profile", 1}, {"Output Usage", 0}});
    AddPoint(5, "L", 50, 2);
    AddPoint(20, "L", 50, 3);  // 20 is not above 20: the second kind stays out
    AddPoint(3, "A", 50, 4);
    const std::vector<std::uint8_t> file = Build();
    // No profile rows are seeded, so the file is 24 bytes shorter ahead of the points than in the
    // full test: 504 - 24 = 480, then two points of 4 bytes.
    ASSERT_EQ(file.size(), 480u + 8);
    EXPECT_EQ(helper::GetU16BE(file, 0), Checksum(file, true));
    // Makes sure the two sums differ for this data; if they were equal, the check above could not
    // tell which one was used.
    EXPECT_NE(Checksum(file, true), Checksum(file, false));
    EXPECT_EQ(file[99], 0);
    // The 62 serial slots of 4 bytes, from 100 up to 348, stay zero when there are no devices.
    EXPECT_TRUE(std::all_of(file.begin() + 100, file.begin() + 348, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(helper::GetU16BE(file, 478), 2);
    EXPECT_EQ(helper::GetU16BE(file, 480), 5);
    EXPECT_EQ(helper::GetU16BE(file, 484), 20);
}

TEST_F(KelDatabaseTest, TooManyDevicesOrPointsAreRefusedAndTheOldFileStays) {
    AddKelVersion("09.00.00");
    AddAccessModule("09.00.00");
    // A first build within the limits leaves the file that both refused builds must not touch.
    Build();
    const auto before = ReadBytes(ModuleFolder() / "KEL.BIN");
    db::Query("TAV_WORK",
              "INSERT INTO \"KEL_DEVICE.DB\" (\"DOV_SEQ_NO\", \"DEV_INDEX_NO\", \"DEV_TYPE_CD\") VALUES (?1, "
              "?2, 4)")
        .ExecSQLForEach(kMaxKelDevices + 1, [](std::size_t row, std::vector<db::Value>& values) {
            // row starts at 0, so the indexes run from 1 to 63, one more than the 62 slots the
            // file has.
            values = {db::Value(kSeq), db::Value(static_cast<std::int64_t>(row + 1))};
        });
    // A try block instead of EXPECT_THROW, because the message must name the limit as well.
    try {
        Build();
        FAIL() << "63 devices were accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("at most 62"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadBytes(ModuleFolder() / "KEL.BIN"), before);

    // Removes the surplus devices, so that the next refusal can come from the number of points
    // alone.
    db::Query("TAV_WORK", "DELETE FROM \"KEL_DEVICE.DB\"").ExecSQL();
    db::Transaction transaction(db::Session::Default());
    db::Query("TAV_WORK",
              "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", "
              "\"Function Flag\") VALUES (1, 3, ?1, 'L')")
        .ExecSQLForEach(kMaxKelObjects + 1, [](std::size_t row, std::vector<db::Value>& values) {
            // Addresses start at 1, leaving out address 0, which stands for the module itself.
            values = {db::Value(static_cast<std::int64_t>(row + 1))};
        });
    transaction.Commit();
    EXPECT_THROW(Build(), std::runtime_error);
    EXPECT_EQ(ReadBytes(ModuleFolder() / "KEL.BIN"), before);
}

// File names are c for a card reader or k for a keypad display, then the device index in two
// digits and 00. A build keeps the file that fits the device's present type and removes the other.
TEST_F(KelDatabaseTest, DeviceFilesOfAChangedKindAreDeletedWhateverTheirCase) {
    AddKelVersion("09.00.00");
    AddAccessModule("09.00.00");
    AddDevice(1, 6);  // keypad display: its card-reader file goes
    AddDevice(2, 0);  // emptied: both go
    AddDevice(3, 4);  // was a keypad display, now a card reader
    // The folder has to be made here, because the old files must be in place before the first
    // build runs.
    std::filesystem::create_directories(ModuleFolder());
    for (const char* f :
         {"c0100.BIN", "k0100.BIN", "C0200.BIN", "k0200.bin", "c0300.BIN", "K0300.BIN", "KEL.BIN"})
        std::ofstream(ModuleFolder() / f) << "old";
    Build();
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(ModuleFolder()))
        left.insert(entry.path().filename().string());
    // Device 1 keeps its k file, device 3 its c file and device 2 neither. The names are compared
    // exactly, so the survivors must also keep the case they were written in.
    EXPECT_EQ(left, (std::set<std::string>{"k0100.BIN", "c0300.BIN", "KEL.BIN"}));
}

TEST(AccessKeyTexts, KeysAndSerials) {
    const auto key = ParseKeyText("0123456789abcdef", "DEV_MASTER_KEY");
    EXPECT_EQ(key, (std::array<std::uint8_t, 8>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(ParseKeyText("0123456789ABCDEF99", "k")[7], 0xEF);  // cut after 16
    // One digit short, a last character that is not hexadecimal, and no text: each must raise the
    // error that names the field.
    for (const char* bad : {"0123456789ABCDE", "0123456789ABCDEG", ""}) {
        try {
            ParseKeyText(bad, "DEV_WORKING_KEY");
            FAIL() << bad;
        } catch (const EKeyFormatError& e) {
            EXPECT_NE(std::string(e.what()).find("DEV_WORKING_KEY"), std::string::npos);
            // An empty text is found in every string, so the check that the key is not quoted
            // makes sense just for the others.
            if (*bad) {
                EXPECT_EQ(std::string(e.what()).find(bad), std::string::npos) << "the key was shown";
            }
        }
    }
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    // Ten characters lose the last digit, but the whole text must first fit a signed 32-bit
    // number: 2147483647 gives 214748364, while 4294967295 gives 0xFFFFFFFF. Shorter texts are
    // kept whole, -5 wraps to 0xFFFFFFFB, and anything unreadable or too large gives 0xFFFFFFFF.
    for (const Case& c : {Case{"", 0xFFFFFFFF}, Case{"1234567890", 123456789}, Case{"4294967295", 0xFFFFFFFF},
                          Case{"2147483647", 214748364}, Case{"12345", 12345}, Case{"-5", 0xFFFFFFFB},
                          Case{"12a", 0xFFFFFFFF}, Case{"99999999999", 0xFFFFFFFF}})
        EXPECT_EQ(SerialTextToNumber(c.text), c.value) << c.text;
}

// ------------------------------------------------------------------------------------------ card readers

class CardReaderTest : public AccessDatabasesFixture {
  protected:
    // Two reader versions, of which a test picks one through the cabinet's Vyro Code Version:
    // files for 07.00.00 contain the device keys, files for 07.50.00 do not.
    void SetUp() override {
        AddGlobal("MVERSION.DB", {{"Association", "VYRO"},
                                  {"Version", "07.00.00"},
                                  {"Data Type", 0},
                                  {"Recommended", 0x00A1B2C3},
                                  {"Market Key", 255},
                                  {"Matrix Offset", 0}});
        AddGlobal("MVERSION.DB", {{"Association", "VYRO"},
                                  {"Version", "07.50.00"},
                                  {"Data Type", 0},
                                  {"Recommended", 9},
                                  {"Market Key", 255},
                                  {"Matrix Offset", 2}});
    }
    // A complete reader needs rows in four tables that share kSeq and the index. Most values
    // differ from one another, so that a swapped field shows in the bytes.
    static void AddReader(int index, int antiPassback, const std::string& master = "0123456789ABCDEF") {
        AddDevice(index, 4, "", 6, master);
        AddWork("KEL_VYRO_DTL.DB", {{"DOV_SEQ_NO", kSeq},
                                    {"DEV_INDEX_NO", index},
                                    {"VYRO_LOCK_TYPE", 1},
                                    {"VYRO_OUTPUT_CIRCUIT", 5},
                                    {"VYRO_ANTI_PASSBACK", antiPassback},
                                    {"VYRO_ANTI_PASSBACK_TIME", 30},
                                    {"VYRO_MUSTER", false},
                                    {"VYRO_MUSTER_STATION", false},
                                    {"VYRO_2_MAN_RULE", false},
                                    {"VYRO_DELAYED_EGRESS_SECS", 12},
                                    {"VYRO_KEYPAD_LINK_ADDR", 9}});
        AddWork("KEL_VYRO_LOOP_DTL.DB", {{"DOV_SEQ_NO", kSeq},
                                         {"DEV_INDEX_NO", index},
                                         {"LOOP_1_TYPE", 206},
                                         {"LOOP_1_APPLICATION_TYPE", 7},
                                         {"LOOP_1_PERSONALITY_TYPE", 3},
                                         {"LOOP_1_PARTITION_INDEX_NO", 4},
                                         {"LOOP_1_RESTORE_COUNT", 2},
                                         {"LOOP_1_SEND_TO_PANEL", true},
                                         {"LOOP_2_TYPE", 202},
                                         {"LOOP_2_APPLICATION_TYPE", 1},
                                         {"LOOP_2_PERSONALITY_TYPE", 4},
                                         {"LOOP_2_PARTITION_INDEX_NO", 5},
                                         {"LOOP_2_RESTORE_COUNT", 1},
                                         {"LOOP_2_SEND_TO_PANEL", false}});
        // The fifteen list fields get 1 to 15 in this order; the expected bytes rely on it, with 1
        // to 4 for grants and 5 to 15 for denials.
        Row lists = {{"DOV_SEQ_NO", kSeq}, {"DEV_INDEX_NO", index}};
        int n = 1;
        for (const char* f :
             {"ACC_GRANT_CL_INDEX_NO", "ACC_GRANT_IRR_INDEX_NO", "ACC_GRANT_ANTI_INDEX_NO",
              "ACC_GRANT_MUSTER_INDEX_NO", "ACC_DENY_CL_INDEX_NO", "ACC_DENY_DISABLE_INDEX_NO",
              "ACC_DENY_NOT_ACT_INDEX_NO", "ACC_DENY_OUT2_INDEX_NO", "ACC_DENY_OUT1_INDEX_NO",
              "ACC_DENY_ARMED_INDEX_NO", "ACC_DENY_PIN_ENT_INDEX_NO", "ACC_DENY_PIN_INV_INDEX_NO",
              "ACC_DENY_2MAN_INDEX_NO", "ACC_DENY_ANTI_INDEX_NO", "ACC_DENY_ESCORT_INDEX_NO"})
            lists.push_back({f, n++});
        AddWork("KEL_VYRO_CMDLIST.DB", lists);
    }
    // The builder takes the module's sequence number, not cabinet and slot, and returns the paths
    // of the files written. The callback counts its reports in reported_, which adds up over
    // repeated builds in one test.
    std::vector<std::filesystem::path> Build() {
        return TCardReaderDatabases(db::Session::Default(), Clock).Build(kSeq, [this] { ++reported_; });
    }
    int reported_ = 0;
};

TEST_F(CardReaderTest, WholeFileOfATimedAntiPassbackReader) {
    AddAccessModule("01.00.00", "07.00.00");
    AddReader(3, 2);
    const auto files = Build();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), "c0300.BIN");
    EXPECT_EQ(reported_, 1);
    const auto file = ReadBytes(files[0]);
    ExpectedBytes e;
    // 178 is the file's length. The recommended value 0x00A1B2C3 is split with its low word first:
    // B2C3, then A1, then 00.
    e.U16(Checksum(file, false)).U16(178).U16(0xB2C3).U8(0xA1).U8(0x00).U32(0x00010203).U32(0x00031526);
    // The clock's 10:20:30 goes in as plain bytes, followed by words with the reader's partition 6
    // and the loops' partitions 4 and 5.
    e.U8(0).U8(10).U8(20).U8(30).U16(0).U16(6).U16(4).U16(5).U16(0);
    // The anti-passback time at offset 30 is filled because this reader uses mode 2; 12 is the
    // delayed egress in seconds.
    e.U8(30).Zeros(6).U8(12);
    // Two supervision bytes, the stored personality (3 becomes 1), the restore count, then the
    // flags with the low byte first.
    e.U8(0x1F).U8(0x12).U8(1).U8(2).U8(0x18).U8(0x48);  // 206/7 = 0x4818, sent to the panel
    e.U8(0x80).U8(0x82).U8(2).U8(1).U8(0x00).U8(0x45);  // 202/1 = 0x4400, not sent: 0x4500
    e.U8(0).U8(1).U8(1).U8(1).U8(1).U8(0).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0);
    // Grant lists 1 to 4 and denial lists 5 to 15 are two bytes each, with 24 zero bytes between
    // the groups.
    for (int n = 1; n <= 4; ++n) e.U16(n);
    e.Zeros(24);
    for (int n = 5; n <= 15; ++n) e.U16(n);
    // The keypad link address 9 at offset 126, then the key size 8, directly ahead of the two
    // 8-byte keys.
    e.Zeros(10).U8(9).U8(8);
    e.Raw({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10});
    e.Zeros(2).U8(3).Zeros(11);
    e.Raw({0xFF, 0xFF, 0xF3, 0xF0, 0x07, 0xFF, 0xDF, 0xDB, 0xFF, 0xFF,
           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00});
    EXPECT_EQ(file, e.bytes);
    // The file holds the reader's keys, so its owner alone may read or write it.
    EXPECT_EQ(Mode(files[0]), 0600u);
}

TEST_F(CardReaderTest, KeysStayOutWhenTheyLiveElsewhereAndABadKeyIsNeverShown) {
    AddAccessModule("01.00.00", "07.50.00");
    // The master key is unreadable on purpose. The first build must still succeed, because this
    // version does not put keys in the file.
    AddReader(1, 0, "not a key at all");
    AddWork("ECP.DB", {{"Cabinet Number", 1},
                       {"Port Number", 1},
                       {"Send Normal CA Events", false},
                       {"Send Abnormal CA Events", true}});
    auto file = ReadBytes(Build().at(0));
    // Offsets 127 to 143 hold the key size and the 16 key bytes in the other version.
    EXPECT_TRUE(std::all_of(file.begin() + 127, file.begin() + 144, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(file[52], 0);  // neither muster, two-man rule nor anti-passback: the gateway ports decide
    // Offset 52 follows Send Normal CA Events, which is false, and offset 53 follows Send Abnormal
    // CA Events, which is true.
    EXPECT_EQ(file[53], 1);
    // The bytes are added as non-negative numbers, so a sum of 0 means that each is 0. Offset 30
    // is among them: the row says 30, but anti-passback is off.
    EXPECT_EQ(file[54] + file[55] + file[56] + file[30], 0);

    // With the keys in the file, the bad one stops the build without its text.
    db::Query("TAV_WORK", "UPDATE \"CABINET.DB\" SET \"Vyro Code Version\" = '07.00.00'").ExecSQL();
    // Set up before the build, so that what it logs while failing is caught too.
    log::CaptureSink capture;
    try {
        Build();
        FAIL() << "a bad key was accepted";
    } catch (const EKeyFormatError& e) {
        EXPECT_EQ(std::string(e.what()).find("not a key"), std::string::npos);
    }
    for (const auto& entry : capture.Entries()) {
        EXPECT_EQ(entry.text.find("not a key"), std::string::npos);
        // The working key is well formed, yet it must not reach the log either.
        EXPECT_EQ(entry.text.find("FEDCBA9876543210"), std::string::npos);
    }
}

TEST(CardReaderLoops, SupervisionAndFlags) {
    struct Case {
        int personality, type;
        std::uint8_t a, b, stored;
    };
    // Personalities 3 and 4 are stored as 1 and 2 with supervision bytes of their own, while 7 is
    // stored unchanged with both bytes 0. The first byte follows the loop type here: 0x1F for 206,
    // 0x80 for 200 and 201.
    for (const Case& c :
         {Case{0, 206, 0x1F, 0x1F, 0}, Case{1, 200, 0x80, 0x81, 1}, Case{2, 206, 0x1F, 0x13, 2},
          Case{3, 201, 0x80, 0x82, 1}, Case{4, 206, 0x1F, 0x13, 2}, Case{7, 206, 0, 0, 7}}) {
        const auto s = LoopSupervision(c.personality, c.type);
        EXPECT_EQ(s.a, c.a) << c.personality << "/" << c.type;
        EXPECT_EQ(s.b, c.b) << c.personality << "/" << c.type;
        EXPECT_EQ(s.personality, c.stored);
    }
    EXPECT_EQ(LoopFlags(200, 13, true), 0x10C1);
    EXPECT_EQ(LoopFlags(205, 1, true), 0x4400);
    // A loop that is not sent to the panel has 0x0100 added: 0x8818 becomes 0x8918. For 201/2
    // below, that bit is the whole result.
    EXPECT_EQ(LoopFlags(206, 9, false), 0x8918);
    EXPECT_EQ(LoopFlags(201, 2, false), 0x0100);
    EXPECT_EQ(LoopFlags(203, 2, true), 0x40C1);
}

}  // namespace
}  // namespace qor::paneldb::test

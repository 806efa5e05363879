/*
 * Exercises device serial numbers from the check digit up to the model look-up, and the files
 * exchanged with a loop card. A serial is ten digits: two for the family, seven for the number and
 * one check digit. The look-up refuses a serial whose check digit is wrong, then takes a row by
 * hardware type or by the range its number falls in. The look-up tests share the rows SetUp writes
 * and the global compatibility code it sets.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ProjectFixture.h"
#include "core/DeviceSerialNumbers.h"
#include "core/VersionCompatibility.h"

namespace qor::core::test {
namespace {

TEST(DeviceSerialNumbers, CheckDigitValidityAndMadeSerials) {
    EXPECT_EQ(GetSerialCheckDigit("123456789"), "5");  // 3 * 25 + 20 = 95
    EXPECT_EQ(GetSerialCheckDigit("12345678"), "0");   // too short
    EXPECT_EQ(GetSerialCheckDigit("000000000"), "0");  // a weighted sum ending in 0
    EXPECT_TRUE(IsValidSerialNumber("1234567895"));
    for (const char* bad : {"1234567894", "123456789", "12345678950", "12345678x5", "", "12' OR 1=1"})
        EXPECT_FALSE(IsValidSerialNumber(bad)) << bad;

    // The family is passed by reference and comes back reduced, 0x45 to 5, so it has to be a
    // variable. The serial uses the reduced value as its leading "05".
    int family = 0x45;
    const std::string serial = MakeDeviceSerialNumber(family, 1, 2, 3);
    EXPECT_EQ(family, 5);
    EXPECT_EQ(serial.substr(0, 9), "050066051");  // 1 * 65536 + 2 * 256 + 3 = 66051
    EXPECT_TRUE(IsValidSerialNumber(serial));

    // SetByteBit counts bits from 1 to 8, so bits 1 and 8 make 0x01 + 0x80 = 0x81. IsBitSet
    // further down counts from 0, where 31 is the top bit of a 32-bit word.
    std::uint8_t b = 0;
    SetByteBit(1, 1, b);
    SetByteBit(8, 1, b);
    EXPECT_EQ(b, 0x81);
    SetByteBit(1, 0, b);
    SetByteBit(9, 1, b);  // no such bit
    EXPECT_EQ(b, 0x80);
    EXPECT_TRUE(IsBitSet(0x80000000LL, 31));
    EXPECT_FALSE(IsBitSet(1, 32));
}

class SerialModelTest : public ProjectFixture {
  protected:
    // The two ranges of family 12 meet without overlap at 5000000, so a number matches one of them
    // at most. PHOTO-HW7 has the range 0 to 0 and is there to be found by its hardware type.
    void SetUp() override {
        for (const char* t : {"MODTYPE.DB", "SENSTYPE.DB"}) Empty("TAV_GLOBAL", t);
        CurrentLoopCardCompat = "001001";
        Model("SENSTYPE.DB", "PHOTO-OLD", 12, 0, 0, 4999999);
        Model("SENSTYPE.DB", "PHOTO-NEW", 12, 3, 5000000, 9999999);
        Model("SENSTYPE.DB", "PHOTO-HW7", 12, 7, 0, 0);
        Model("SENSTYPE.DB", "OTHER-MKT", 13, 0, 0, 9999999, 4);
    }
    // The code is a global that outlives the fixture, so it is put back for the tests that follow.
    void TearDown() override { CurrentLoopCardCompat = kNoCompatCode; }
    static void Model(const char* table, const char* model, int family, int hardware, int start, int finish,
                      int marketKey = 1) {
        AddGlobal(table, {{"Model", model},
                          {"Family Type", family},
                          {"Hardware Type", hardware},
                          {"Serial Number Start", start},
                          {"Serial Number Finish", finish},
                          {"Market Key", marketKey},
                          {"HS Compat", "001001"}});
    }
    // Completes nine digits with their right check digit, so a look-up that finds nothing failed
    // for another reason than the serial.
    static std::string Serial(const std::string& nine) { return nine + GetSerialCheckDigit(nine); }
    static std::string Find(const std::string& serial, int hardware = 0, const char* table = "SENSTYPE.DB") {
        auto m = GetModelBySerial(table, serial, hardware, 1);
        return m ? m->model : "<none>";
    }
};

TEST_F(SerialModelTest, ModelsBySerialRangeOrHardwareType) {
    EXPECT_EQ(Find(Serial("120000042")), "PHOTO-OLD");
    EXPECT_EQ(Find(Serial("126000000")), "PHOTO-NEW");
    EXPECT_EQ(Find(Serial("126000000"), 255), "PHOTO-NEW");  // 255 is the range form too
    EXPECT_EQ(Find(Serial("120000042"), 7), "PHOTO-HW7");
    // A hardware type without a row falls back to the range.
    EXPECT_EQ(Find(Serial("126000000"), 9), "PHOTO-NEW");
    // Another market's model is not offered.
    EXPECT_EQ(Find(Serial("130000001")), "<none>");
}

TEST_F(SerialModelTest, SerialsAreCheckedBeforeUseAndNeverBecomeSql) {
    EXPECT_EQ(Find("1200000420"), "<none>");  // a bad check digit
    EXPECT_EQ(Find("12' OR '1'='1"), "<none>");
    EXPECT_EQ(Find("12\" OR 1=1 --"), "<none>");
    // The serial is valid here, which leaves the table name as the only reason for an empty
    // answer.
    EXPECT_EQ(Find(Serial("120000042"), 0, "MODTYPE.DB\" a; DROP TABLE \"SENSTYPE.DB"), "<none>");
    EXPECT_EQ(Find(Serial("120000042")), "PHOTO-OLD");  // the table is still there
}

TEST_F(SerialModelTest, LoopCardFilesUnderTheWorkDirectory) {
    const auto work = installation_->Work();
    // The folder name is L, then 3 and 12 padded to two digits each, then 1: L03121.
    EXPECT_EQ(GetLoopCardReceiveFile(3, 12, "LOOPA"), work / "L03121" / "LOOPA.RCV");
    const auto trn = PrepareLoopCardTransmitFile(3, 12, "LOOPA");
    EXPECT_EQ(trn, work / "L03121" / "LOOPA.TRN");
    EXPECT_TRUE(std::filesystem::is_directory(work / "L03121"));
    std::ofstream(trn) << "old";
    // Preparing again removes the file left from the previous transmission but keeps the folder.
    PrepareLoopCardTransmitFile(3, 12, "LOOPA");
    EXPECT_FALSE(std::filesystem::exists(trn));

    // The two calls below differ only in their last argument, and one message is expected for the
    // pair.
    prompt_.ExpectMessage("File " + (work / "L03121" / "LOOPA.RCV").string() + " not found.")
        .Kind(ui::MsgKind::Error);
    CheckLoopCardReceiveFile(3, 12, "LOOPA", true);
    CheckLoopCardReceiveFile(3, 12, "LOOPA", false);
}

}  // namespace
}  // namespace qor::core::test

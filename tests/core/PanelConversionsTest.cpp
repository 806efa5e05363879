/*
 * Checks conversions between panel encodings and ordinary values: packed and BCD dates, BCD
 * versions, byte-swapped numbers, BCD bytes, bit numbering and a folder name. These are plain
 * calls on values, and bad input is reported through the result, such as kNoPanelDate, 0 or -1,
 * not through an exception. Two tests need surroundings: the message test installs a scripted
 * prompt before the call, and the version rank test fills the cabinet table of a project fixture
 * first.
 */
#include <gtest/gtest.h>

#include "ProjectFixture.h"
#include "core/PanelConversions.h"
#include "platform/ui/ScriptedPrompt.h"

namespace qor::core {
namespace {

// Day in bits 0-4, the upper three bits of the year since 1990 in bits 5-7, its lower four in bits
// 8-11, month in bits 12-15. Nothing is range-checked, so the cases can also build impossible
// dates such as month 13.
constexpr std::uint16_t Packed(int year, int month, int day) {
    const int y = year - 1990;
    return static_cast<std::uint16_t>(day | ((y >> 4) & 0x07) << 5 | (y & 0x0F) << 8 | month << 12);
}

TEST(TavConvert, PackedDates) {
    struct Case {
        std::uint16_t w;
        db::Date date;
    };
    const Case cases[] = {
        {0x634F, {2025, 6, 15}},  // day 15, year bits 010 + 0011 = 35, month 6
        {Packed(1990, 1, 1), {1990, 1, 1}},
        {Packed(2117, 12, 31), {2117, 12, 31}},  // the largest 7-bit year
        {Packed(2024, 2, 29), {2024, 2, 29}},
        {Packed(2025, 0, 10), kNoPanelDate},   // month 0
        {Packed(2025, 13, 10), kNoPanelDate},  // month 13
        {Packed(2025, 5, 0), kNoPanelDate},    // day 0
        {Packed(2025, 2, 30), kNoPanelDate},   // 30 February
        {Packed(2023, 2, 29), kNoPanelDate},
    };
    for (const Case& c : cases) EXPECT_EQ(PackedDateToDateTime(c.w), c.date) << std::hex << c.w;
}

TEST(TavConvert, BCDDates) {
    struct Case {
        std::uint32_t d;
        db::Date date;
    };
    // From the top byte down the digits are year, day, month, so 0x25150600 is 15 June 2025.
    // Two-digit years from 80 belong to the 1900s and those up to 79 to the 2000s, as the 1980 and
    // 2079 cases pin down.
    const Case cases[] = {
        {0x25150600, {2025, 6, 15}},  {0x251506FF, {2025, 6, 15}},  // bits 0-7 ignored
        {0x99311200, {1999, 12, 31}}, {0x80010100, {1980, 1, 1}},
        {0x79010100, {2079, 1, 1}},   {0x24300200, kNoPanelDate},  // 30 February
        {0x2A010100, kNoPanelDate},                                // not BCD
        {0x25001300, kNoPanelDate},
    };
    for (const Case& c : cases) EXPECT_EQ(BCDDateToDateTime(c.d), c.date) << std::hex << c.d;
    EXPECT_EQ(DateTimeToBCDDate({2025, 6, 15}), 0x25150600u);
    EXPECT_EQ(DateTimeToBCDDate({1999, 12, 31}), 0x99311200u);
    EXPECT_EQ(BCDDateToDateTime(DateTimeToBCDDate({2003, 9, 7})), (db::Date{2003, 9, 7}));
}

TEST(TavConvert, BCDVersions) {
    // The parts are stored in reverse above an unused low byte: 01 in bits 8-15, 30 in bits 16-23
    // and 00 in bits 24-31.
    EXPECT_EQ(VersionStrToBCD("01.30.00"), 0x00300100u);
    EXPECT_EQ(BCDVersionToStr(0x00300100), "01.30.00");
    EXPECT_EQ(BCDVersionToStr(VersionStrToBCD("03.83.99")), "03.83.99");
    struct Case {
        const char* text;
        std::uint32_t bcd;
    };
    // Each two-character part is read at its fixed place and judged alone: a bad or absent part
    // becomes 0 while the others keep their values, as "ab.12.99" shows.
    const Case cases[] = {
        {"3.83.00", 0},  // misaligned: "3.", "3." and "0" are no two-digit numbers
        {"ab.12.99", 0x99120000}, {"01.30", 0x00300100}, {"", 0}, {"-1.02.03", 0x03020000},
    };
    for (const Case& c : cases) EXPECT_EQ(VersionStrToBCD(c.text), c.bcd) << c.text;
    // The way back does not insist on decimal digits; other nibbles come out as lower-case hex.
    EXPECT_EQ(BCDVersionToStr(0xFFAB1200u), "12.ab.ff");
}

TEST(TavConvert, SwappedDWords) {
    EXPECT_EQ(SwapDWord(0x12345678), 0x78563412u);
    // Swapped, 0x39300000 is 0x00003039, which is 12345, padded to eight digits. The next case
    // shows that the swapped value is read as signed.
    EXPECT_EQ(SwappedDWordToStr(0x39300000), "00012345");
    EXPECT_EQ(SwappedDWordToStr(0xFFFFFFFF), "-00000001");
    EXPECT_EQ(StrToSwappedDWord("12345"), 0x39300000u);
    // A trailing letter voids the whole number, whereas a leading blank is accepted.
    EXPECT_EQ(StrToSwappedDWord("12x"), 0u);
    EXPECT_EQ(StrToSwappedDWord(" 7"), 0x07000000u);
}

TEST(TavConvert, BCDBytesAndMostSignificantBits) {
    struct Case {
        std::int32_t n, bcd;
    };
    // Tens go in the high nibble and units in the low one, so only 0 to 99 can be represented;
    // anything else gives -1.
    for (const Case& c : {Case{0, 0}, Case{7, 7}, Case{10, 0x10}, Case{42, 0x42}, Case{99, 0x99},
                          Case{100, -1}, Case{-1, -1}}) {
        EXPECT_EQ(IntToBCDByte(c.n), c.bcd) << c.n;
    }

    std::uint8_t b = 0;
    // Bit 0 is the most significant, so it sets 0x80 and bit 7 sets 0x01.
    SetByteBitMSB(0, 1, b);
    EXPECT_EQ(b, 0x80);
    SetByteBitMSB(7, 1, b);
    EXPECT_EQ(b, 0x81);
    SetByteBitMSB(0, 2, b);  // any value but 1 clears
    EXPECT_EQ(b, 0x01);
    // Positions outside 0 to 7 must leave the byte untouched, and reading one gives false even for
    // 0xFF.
    SetByteBitMSB(8, 1, b);
    SetByteBitMSB(-1, 1, b);
    EXPECT_EQ(b, 0x01);
    EXPECT_TRUE(IsByteBitSetMSB(7, b));
    EXPECT_FALSE(IsByteBitSetMSB(0, b));
    EXPECT_FALSE(IsByteBitSetMSB(8, 0xFF));
}

TEST(TavConvert, LoopCardFolderName) {
    EXPECT_EQ(FormatLoopCardFolderName(3, 5), "L03051");
    EXPECT_EQ(FormatLoopCardFolderName(12, 10), "L12101");
}

TEST(TavConvert, MessageGoesThroughThePromptService) {
    ui::ScriptedPrompt prompt;
    ui::ScopedPrompt scope(prompt);
    // The expectation has to be scripted before the call, since the call takes its answer, No,
    // from it.
    prompt.ExpectMessage("Delete it?", ui::ModalResult::No)
        .Kind(ui::MsgKind::Confirmation)
        .Buttons(ui::MsgButton::YesNo);
    EXPECT_EQ(ShowMessageWithDefaultCursor("Delete it?", ui::MsgKind::Confirmation, ui::MsgButton::YesNo, 12),
              ui::ModalResult::No);
    prompt.VerifyDone();
}

class CabinetVersionRankTest : public test::ProjectFixture {};

TEST_F(CabinetVersionRankTest, RankOfTheCabinetsCodeVersion) {
    AddWork("CABINET.DB", {{"Cabinet Number", 1}, {"CCU Code Version", "03.50.00"}});
    AddWork("CABINET.DB", {{"Cabinet Number", 2}, {"CCU Code Version", "03.83.00"}});
    // The later code version must rank higher: 33555 for 03.83.00 against 33542 for 03.50.00.
    EXPECT_EQ(GetCabinetVersionRank(1, "CCU", "Q-CPU"), 33542);
    EXPECT_EQ(GetCabinetVersionRank(2, "CCU", "Q-CPU"), 33555);
    EXPECT_EQ(GetCabinetVersionRank(3, "CCU", "Q-CPU"), 32258);  // no row: the oldest CPU rank
}

}  // namespace
}  // namespace qor::core

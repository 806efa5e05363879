#include <gtest/gtest.h>

#include "platform/helper/Bcd.h"
#include "platform/helper/HelperError.h"

namespace qor::helper {
namespace {

TEST(BcdTest, VerToBCDPacksTheDecimalDigitsOfAText) {
    const struct {
        const char* text;
        int digits;
        std::uint32_t bcd;
    } cases[] = {
        {"010203", 6, 0x010203},    // a version with its dots removed
        {"01.02.03", 6, 0x010203},  // the dots are skipped anyway
        {"123199", 6, 0x123199},    // a date "mmddyy"
        {"235959", 6, 0x235959},    // a build stamp "hhnnss"
        {"380001", 6, 0x380001},
        {"123", 6, 0x000123},  // fewer digits: zeros on the left
        {"", 6, 0},            // a version text that could not be formatted
        {"Unknown", 6, 0},
        {"1234567890", 6, 0x123456},  // only the first six are taken
        {"12345678", 8, 0x12345678},
        {"9", 1, 0x9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerToBCD(c.text, c.digits), c.bcd) << c.text;
    }
    EXPECT_THROW(VerToBCD("1", 0), HelperError);
    EXPECT_THROW(VerToBCD("1", 9), HelperError);
}

TEST(BcdTest, IntegersRoundTripThroughBCD) {
    for (std::uint32_t value : {0u, 7u, 10u, 99u, 380001u, 12345678u, 99999999u}) {
        const std::uint32_t bcd = IntToBCD(value);
        EXPECT_EQ(BCDToInt(bcd), value);
    }
    EXPECT_EQ(IntToBCD(380001), 0x380001u);
    EXPECT_THROW(IntToBCD(100000000u), HelperError);
    EXPECT_EQ(BCDToInt(0x0A), std::nullopt);
    EXPECT_EQ(BCDToInt(0xF0000000), std::nullopt);
}

TEST(BcdTest, BCDToStrGivesFixedWidthDigits) {
    EXPECT_EQ(BCDToStr(0x010203, 6), "010203");
    EXPECT_EQ(BCDToStr(0x12, 4), "0012");
    EXPECT_EQ(BCDToStr(0x12345678, 2), "78");
    EXPECT_EQ(BCDToStr(0x00FFF001, 6), "FFF001");  // nothing hidden in a damaged value
    EXPECT_THROW(BCDToStr(1, 9), HelperError);
}

}  // namespace
}  // namespace qor::helper

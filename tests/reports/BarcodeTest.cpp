// The worksheets' Interleaved 2 of 5 barcodes, read back by a decoder written from the symbology.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reports/Barcode.h"

namespace qor::reports {
namespace {

// Reads a symbol as a scanner does: narrow and wide told apart by a threshold between the smallest and
// largest element, the start pattern (four narrow), pairs of digits from five bars and five spaces of
// which exactly two are wide, the stop pattern (wide, narrow, narrow). Nothing when anything is off.
std::optional<std::string> Decode(const std::vector<int>& widths) {
    static const std::map<std::string, char> kDigits{
        {"nnwwn", '0'}, {"wnnnw", '1'}, {"nwnnw", '2'}, {"wwnnn", '3'}, {"nnwnw", '4'},
        {"wnwnn", '5'}, {"nwwnn", '6'}, {"nnnww", '7'}, {"wnnwn", '8'}, {"nwnwn", '9'}};
    if (widths.size() < 7 || (widths.size() - 7) % 10 != 0) return std::nullopt;
    int lo = widths[0], hi = widths[0];
    for (int w : widths) lo = std::min(lo, w), hi = std::max(hi, w);
    if (hi < 2 * lo) return std::nullopt;
    auto wideAt = [&](std::size_t i) { return widths[i] * 2 > lo + hi; };
    for (std::size_t i = 0; i < 4; ++i)
        if (wideAt(i)) return std::nullopt;
    const std::size_t stop = widths.size() - 3;
    if (!wideAt(stop) || wideAt(stop + 1) || wideAt(stop + 2)) return std::nullopt;
    std::string digits;
    for (std::size_t at = 4; at < stop; at += 10) {
        std::string bars, spaces;
        for (std::size_t e = 0; e < 5; ++e) {
            bars += wideAt(at + 2 * e) ? 'w' : 'n';
            spaces += wideAt(at + 2 * e + 1) ? 'w' : 'n';
        }
        const auto b = kDigits.find(bars), s = kDigits.find(spaces);
        if (b == kDigits.end() || s == kDigits.end()) return std::nullopt;
        digits += b->second;
        digits += s->second;
    }
    return digits;
}

TEST(BarcodeTest, EverySymbolDecodesToItsDigits) {
    for (const char* digits : {"00", "0123456789", "9876543210", "01020030", "64991258", "55", "1234567895",
                               "90909090", "11111111"}) {
        for (int wide : {2, 3}) {
            SCOPED_TRACE(std::string(digits) + " wide " + std::to_string(wide));
            EXPECT_EQ(Decode(Interleaved25Widths(digits, wide)), std::optional<std::string>(digits));
        }
    }
}

TEST(BarcodeTest, AddressBarcodeCarriesTheAddressAndAValidCheckDigit) {
    struct Case {
        int cabinet, dov, device;
        std::string digits;
    };
    for (const Case& c : std::vector<Case>{{1, 2, 3, "01020038"},
                                           {2, 5, 3, "02050034"},
                                           {64, 99, 500, "64995007"},
                                           {10, 1, 125, "10011256"}}) {
        const std::string digits = AddressBarcodeDigits(c.cabinet, c.dov, c.device);
        EXPECT_EQ(digits.substr(0, 7), c.digits.substr(0, 7));
        EXPECT_EQ(digits, c.digits);
        // A scanner that checks the digit accepts it: weighted sum over all eight is a multiple of 10.
        int sum = 0;
        for (std::size_t i = 0; i < 8; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
        EXPECT_EQ(sum % 10, 0) << digits;
        EXPECT_EQ(Decode(Interleaved25Widths(digits)), std::optional<std::string>(digits));
    }
}

TEST(BarcodeTest, RefusesWhatCannotBeEncoded) {
    EXPECT_THROW(Interleaved25Widths("123"), std::invalid_argument);
    EXPECT_THROW(Interleaved25Widths("12a4"), std::invalid_argument);
    EXPECT_THROW(Interleaved25Widths("12", 1), std::invalid_argument);
    EXPECT_THROW(AddressBarcodeDigits(100, 1, 1), std::invalid_argument);
    EXPECT_THROW(AddressBarcodeDigits(1, 1, 1000), std::invalid_argument);
    EXPECT_THROW(AddressBarcodeDigits(-1, 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace qor::reports

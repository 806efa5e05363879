/*
 * Converts between decimal text, plain integers and packed BCD, shifting one nibble per digit. The
 * functions share no state; a bad digit count or too large a number throws HelperError, while a
 * nibble that is no decimal digit gives an empty result or a hex letter.
 */
#include "platform/helper/Bcd.h"

#include "platform/helper/HelperError.h"

namespace qor::helper {

namespace {

void CheckDigits(int digits) {
    if (digits < 1 || digits > 8) {
        throw HelperError("a BCD number holds 1 to 8 digits, not " + std::to_string(digits));
    }
}

}  // namespace

// Digits are packed as they come, with no padding of single fields: "1.2.3" with 6 digits gives
// 0x000123, not 0x010203.
std::uint32_t VerToBCD(std::string_view text, int digits) {
    CheckDigits(digits);
    std::uint32_t bcd = 0;
    int taken = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9' && taken < digits) {
            bcd = (bcd << 4) | static_cast<std::uint32_t>(c - '0');
            ++taken;
        }
    }
    return bcd;
}

std::uint32_t IntToBCD(std::uint32_t value) {
    if (value > 99999999u) {
        throw HelperError(std::to_string(value) + " does not fit in eight BCD digits");
    }
    std::uint32_t bcd = 0;
    // The lowest digit goes in first: 1234 puts 4 at shift 0, 3 at 4, 2 at 8 and 1 at 12, giving
    // 0x1234.
    for (int shift = 0; value != 0; shift += 4, value /= 10) {
        bcd |= (value % 10) << shift;
    }
    return bcd;
}

std::optional<std::uint32_t> BCDToInt(std::uint32_t bcd) {
    std::uint32_t value = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const std::uint32_t nibble = (bcd >> shift) & 0xF;
        if (nibble > 9) {
            return std::nullopt;
        }
        value = value * 10 + nibble;
    }
    return value;
}

std::string BCDToStr(std::uint32_t bcd, int digits) {
    CheckDigits(digits);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, bcd >>= 4) {
        text[static_cast<std::size_t>(i)] = kDigits[bcd & 0xF];
    }
    return text;
}

}  // namespace qor::helper

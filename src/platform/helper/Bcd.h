// Packed BCD as the panels read versions, dates and times: one decimal digit per nibble, the last digit
// in the lowest nibble, at most eight digits in a 32-bit number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::helper {

// The decimal digits of `text` (anything else in it, such as the dots of a version or the blanks of a
// time, is skipped) packed as BCD. The first `digits` digits are taken; with fewer the number is
// padded on the left with zeros, so VerToBCD("01.02.03", 6) == 0x010203 and VerToBCD("", 6) == 0.
// `digits` must be 1 to 8 (HelperError otherwise).
std::uint32_t VerToBCD(std::string_view text, int digits);

// `value` (0 to 99999999) as packed BCD; HelperError above that.
std::uint32_t IntToBCD(std::uint32_t value);

// The number a packed BCD value stands for; nothing when a nibble is above 9.
std::optional<std::uint32_t> BCDToInt(std::uint32_t bcd);

// The lowest `digits` (1 to 8) nibbles as a digit text with leading zeros, e.g. BCDToStr(0x010203, 6) ==
// "010203". A nibble above 9 is shown as its hexadecimal letter, so nothing is lost.
std::string BCDToStr(std::uint32_t bcd, int digits);

}  // namespace qor::helper

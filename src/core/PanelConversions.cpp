/*
 * Turns numbers and dates from the form panel data holds into program values and back, without
 * keeping any state. The date readers pull out bit fields, then leave the calendar check to one
 * shared helper, so bad input ends as the fixed fallback date and not as an error. The text
 * readers all go through one strict number parser, which gives its fallback on anything it cannot
 * read whole. The last two functions only pass their arguments on, to the version lookup and to
 * the message box.
 */
#include "core/PanelConversions.h"

#include <charconv>
#include <cstdio>

#include "core/CodeVersions.h"

namespace qor::core {

namespace {

bool IsBCD(std::uint32_t byte) { return (byte & 0x0F) <= 9 && ((byte >> 4) & 0x0F) <= 9; }
int FromBCD(std::uint32_t byte) { return static_cast<int>(((byte >> 4) & 0x0F) * 10 + (byte & 0x0F)); }
// Holds for 0 to 99 only, so callers reduce or check n first: 42 gives 4 << 4 | 2 = 0x42.
std::uint32_t ToBCD(int n) { return static_cast<std::uint32_t>(((n / 10) << 4) | (n % 10)); }

db::Date CheckedDate(int year, int month, int day) {
    db::Date date{year, month, day};
    return date.Valid() ? date : kNoPanelDate;
}

}  // namespace

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    text.remove_prefix(pos);
    // std::from_chars takes a minus sign but no plus sign, so the plus is removed here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fallback;
    std::int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing characters, blanks included: "12 " gives the fallback, not 12.
    if (ec != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

db::Date PackedDateToDateTime(std::uint16_t w) {
    const int day = w & 0x1F;
    const int month = (w >> 12) & 0x0F;
    // For 0x312F the day is 15, the month 3 and the year 1990 + (1 << 4 | 1) = 2007.
    const int year = 1990 + ((((w >> 5) & 0x07) << 4) | ((w >> 8) & 0x0F));
    if (month < 1 || month > 12 || day < 1 || day > 31) return kNoPanelDate;
    return CheckedDate(year, month, day);
}

std::uint32_t SwapDWord(std::uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

db::Date BCDDateToDateTime(std::uint32_t d) {
    const std::uint32_t yearByte = (d >> 24) & 0xFF, dayByte = (d >> 16) & 0xFF, monthByte = (d >> 8) & 0xFF;
    if (!IsBCD(yearByte) || !IsBCD(dayByte) || !IsBCD(monthByte)) return kNoPanelDate;
    const int yy = FromBCD(yearByte);
    return CheckedDate(yy >= 80 ? 1900 + yy : 2000 + yy, FromBCD(monthByte), FromBCD(dayByte));
}

std::uint32_t DateTimeToBCDDate(const db::Date& date) {
    // The remainder of a negative year is negative in C++; adding 100 keeps yy within 0 to 99 for
    // ToBCD.
    const int yy = ((date.year % 100) + 100) % 100;
    return (ToBCD(yy) << 24) | (ToBCD(date.day % 100) << 16) | (ToBCD(date.month % 100) << 8);
}

std::string BCDVersionToStr(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%2.2x.%2.2x.%2.2x", (v >> 8) & 0xFF, (v >> 16) & 0xFF,
                  (v >> 24) & 0xFF);
    return text;
}

std::uint32_t VersionStrToBCD(std::string_view text) {
    auto group = [&](std::size_t start) -> std::uint32_t {
        // The start test matters for short texts, where substr would throw; a missing group counts
        // as 0. "01.30.00" gives 0x00300100.
        const std::int32_t n =
            StrToIntDef(start < text.size() ? text.substr(start, 2) : std::string_view(), 0);
        return n >= 0 && n <= 99 ? ToBCD(n) : 0;
    };
    return (group(0) << 8) | (group(3) << 16) | (group(6) << 24);
}

std::string SwappedDWordToStr(std::uint32_t v) {
    char text[16];
    // Padded with zeros to eight digits: 0x01000000 swaps to 1 and gives "00000001". From
    // 0x80000000 up, the swapped value prints as negative.
    std::snprintf(text, sizeof text, "%8.8d", static_cast<std::int32_t>(SwapDWord(v)));
    return text;
}

std::uint32_t StrToSwappedDWord(std::string_view text) {
    return SwapDWord(static_cast<std::uint32_t>(StrToIntDef(text, 0)));
}

std::int32_t IntToBCDByte(std::int32_t n) {
    if (n < 0 || n > 99) return -1;
    return static_cast<std::int32_t>(ToBCD(n));
}

void SetByteBitMSB(std::int32_t bitNo, std::int32_t value, std::uint8_t& b) {
    if (bitNo < 0 || bitNo > 7) return;
    const auto mask = static_cast<std::uint8_t>(1u << (7 - bitNo));
    b = value == 1 ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
}

bool IsByteBitSetMSB(std::int32_t bitNo, std::uint8_t b) {
    if (bitNo < 0 || bitNo > 7) return false;
    return (b >> (7 - bitNo)) & 1u;
}

std::string FormatLoopCardFolderName(std::int32_t cabinet, std::int32_t slot) {
    char text[32];
    std::snprintf(text, sizeof text, "L%2.2d%2.2d1", cabinet, slot);
    return text;
}

std::int64_t GetCabinetVersionRank(std::int32_t cabinet, std::string_view codeName,
                                   std::string_view association) {
    return GetMVersionNumber(cabinet, "TAV_WORK", codeName, "Recommended", association);
}

ui::ModalResult ShowMessageWithDefaultCursor(const std::string& msg, ui::MsgKind kind, ui::MsgButton buttons,
                                             std::int32_t /*helpContext*/) {
    return ui::Prompt().MessageDlg(msg, kind, buttons);
}

}  // namespace qor::core

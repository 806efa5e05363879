// Small conversions for panel data: packed and BCD dates, BCD version texts, swapped double words,
// BCD bytes and single bits counted from the most significant end, the loop-card folder name, and the
// message box that callers ask to show with the normal cursor.
//
// "BCD" is two decimal digits per byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/Value.h"
#include "platform/ui/Prompt.h"

namespace qor::core {

// The date every unreadable panel date stands for.
inline constexpr db::Date kNoPanelDate{1980, 1, 1};

// Day in bits 0-4, month in bits 12-15, year 1990 + a 7-bit number whose high three bits are bits 5-7
// and whose low four bits are bits 8-11. A date that does not exist gives 1 January 1980.
db::Date PackedDateToDateTime(std::uint16_t w);

// The four bytes in reverse order.
std::uint32_t SwapDWord(std::uint32_t v);

// BCD year digits in bits 24-31, day in 16-23, month in 8-15; bits 0-7 are ignored. Two-digit years
// from 80 are 19xx, below 80 20xx (the panel keeps no century; 1980 is the earliest panel date). A
// date that does not exist, or a byte that is not BCD, gives 1 January 1980.
db::Date BCDDateToDateTime(std::uint32_t d);
// The same layout: the year modulo 100, day and month as BCD, bits 0-7 zero.
std::uint32_t DateTimeToBCDDate(const db::Date& date);

// "01.30.00" from the BCD bytes 01, 30, 00 in bits 8-15, 16-23 and 24-31.
std::string BCDVersionToStr(std::uint32_t v);
// Characters 1-2, 4-5 and 7-8 of "xx.yy.zz" read as numbers (0 when not a number 0-99), each stored
// as a BCD byte in bits 8-15, 16-23 and 24-31.
std::uint32_t VersionStrToBCD(std::string_view text);

// Format "%8.8d" of SwapDWord(v).
std::string SwappedDWordToStr(std::uint32_t v);
// SwapDWord of the text read as a number (0 when not a number).
std::uint32_t StrToSwappedDWord(std::string_view text);

// 0-9 as they are, 10-99 as two BCD digits, -1 for anything else.
std::int32_t IntToBCDByte(std::int32_t n);

// Sets (value 1) or clears (any other value) bit 7 - bitNo of b: bit number 0 is the most significant.
// A bit number outside 0-7 changes nothing.
void SetByteBitMSB(std::int32_t bitNo, std::int32_t value, std::uint8_t& b);
// Whether bit 7 - bitNo of b is set; false for a bit number outside 0-7.
bool IsByteBitSetMSB(std::int32_t bitNo, std::uint8_t b);

// "L<cabinet><slot>1" with two digits each: the loop card's transfer folder.
std::string FormatLoopCardFolderName(std::int32_t cabinet, std::int32_t slot);

// The release rank ("Recommended" of MVERSION.DB) of the code version installed in the open project's
// cabinet for a code name ("CCU") and association ("Q-CPU"); the defaults of GetMVersionNumber apply.
std::int64_t GetCabinetVersionRank(std::int32_t cabinet, std::string_view codeName,
                                   std::string_view association);

// The program's message box; the prompt service shows every box with the normal arrow cursor and puts
// the previous cursor back. The help context is not used by the box itself.
ui::ModalResult ShowMessageWithDefaultCursor(const std::string& msg, ui::MsgKind kind, ui::MsgButton buttons,
                                             std::int32_t helpContext = 0);

// A number as the old text conversions read it: optional blanks and sign, then digits only; anything
// else (or a value beyond 32 bits) gives `fallback`.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

}  // namespace qor::core

// Small text routines: numbers in texts, trailing characters, character and substring replacement.
// Texts are byte strings; none of these routines changes a byte of a UTF-8 sequence unless asked to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor::helper {

// The text without the blanks and tabs around it.
std::string_view TrimBlanks(std::string_view text);

// The 32-bit unsigned value of a hexadecimal text: blanks around it are ignored; then one or more hex
// digits (either letter case), no sign and no prefix. Nothing (Try...) or HelperError (the plain form)
// when the text is empty, holds another character or exceeds FFFFFFFF.
std::optional<std::uint32_t> TryHexToCardinal(std::string_view text);
std::uint32_t HexToCardinal(std::string_view text);

// The same for a decimal text (0 to 4294967295).
std::optional<std::uint32_t> TryStrToCardinal(std::string_view text);
std::uint32_t StrToCardinal(std::string_view text);

// `text` without its trailing characters that occur in `trailer`. Callers pass "\r\n": every trailing
// line break goes, whether CR LF pairs, a lone LF or a lone CR. An empty trailer removes nothing.
std::string TrimTrailer(std::string_view trailer, std::string_view text);

// True when `text` is a number: at least one character and only the decimal digits 0-9 (no sign, no
// blanks, no decimal point).
bool IsNumString(std::string_view text);

// Replaces every `findChar` in `text` by `replaceChar`.
void SearchAndReplaceChar(std::string& text, char findChar, char replaceChar);

// `text` with every occurrence of `subString` removed, scanning left to right; an empty `subString`
// removes nothing. RemoveSubStrings("01.02.03", ".") == "010203".
std::string RemoveSubStrings(std::string_view text, std::string_view subString);

}  // namespace qor::helper

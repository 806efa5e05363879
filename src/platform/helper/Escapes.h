// Escape sequences in display texts.
//
// An installer types a character that the keyboard cannot give (a display's special glyph, a code-page
// character) as an escape sequence in a location text, abbreviation or instruction text:
//
//   \xHH   the byte with the hexadecimal value HH (exactly two hex digits, either letter case),
//          for the control bytes 01-1F and the bytes 7F-FF.
//
// Nothing else is an escape: a backslash that does not start such a sequence stays as it is, and so
// do \x00 (a zero byte ends a panel text), \x20-\x7E (printable characters are typed as themselves) and
// a \x with fewer than two hex digits. Because no sequence yields a backslash, "x" or a hex digit,
// converting a text a second time changes nothing: the panel-data converter expands the escapes, and
// callers that expand again before measuring or building fonts get the same bytes.
//
// The bytes produced are code-page bytes of the panel, so the conversion runs on a text already in the
// market's code page (see CodePage.h), never on UTF-8 table text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qor::helper {

// Rewrites the escape sequences of `text` in place; returns the new length in bytes.
std::size_t ConvertEscapeSpecs(std::string& text);

// Appends `text` to `out` with its escape sequences expanded, as ConvertEscapeSpecs rewrites them.
void AppendEscapesExpanded(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace qor::helper

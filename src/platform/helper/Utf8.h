// UTF-8 as table texts hold it: validation and counting in characters (code points), which is what
// display widths such as the 21 columns of a location line mean.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qor::helper {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool IsValidUtf8(std::string_view text);

// The byte offset of the first malformed sequence; nothing when the text is well formed.
std::optional<std::size_t> FirstInvalidUtf8(std::string_view text);

// Characters in a well-formed text (bytes that start a character).
std::size_t Utf8Length(std::string_view text);

// The first `count` characters of a well-formed text (all of it when it is shorter).
std::string_view Utf8Prefix(std::string_view text, std::size_t count);

// `text` followed by blanks up to `width` characters; a longer text stays as it is.
std::string PadToWidth(std::string_view text, std::size_t width);

// The bytes of the character that `lead` starts, as its lead byte tells (1 for a byte that starts none
// of more than one byte).
std::size_t Utf8SequenceLength(unsigned char lead);

// The code point starting at `offset`; nothing when no well-formed character starts there.
std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t offset);

// `text` as a message may quote a name that came from outside without the name disguising the message:
// ASCII letters, digits, blanks and signs stay as they are; a backslash and a double quote are escaped
// (\\, \"), line breaks, tabs and the other control characters written as \r, \n, \t or \xNN, every other
// character as \uXXXX (\UXXXXXXXX past U+FFFF), so that a letter that only looks like an ASCII one, a
// right-to-left override or an invisible character shows for what it is; a byte that starts no character
// is \xNN too.
std::string VisibleText(std::string_view text);

}  // namespace qor::helper

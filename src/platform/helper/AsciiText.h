// Letter case of ASCII text, the same on every locale: table, field and file names, filter words and
// passwords are compared and folded here, never through std::toupper (which follows the C locale).
#pragma once

#include <string>
#include <string_view>

namespace qor::helper {

constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether every byte of the text is an ASCII character: the text every code page of the panels and their
// files writes as it is.
bool IsAsciiText(std::string_view text);

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);

// Equal apart from the case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
// Compares like strcmp on the upper-cased texts: <0, 0 or >0.
int CompareNoCase(std::string_view a, std::string_view b);

// Labels in the order a reader expects: a run of digits compares by its value, so "Cab2" comes before
// "Cab10" (and "Cab02" beside "Cab2"); everything else byte by byte.
bool LabelBeforeByNumbers(std::string_view a, std::string_view b);

// For ordered containers keyed without regard to case.
struct LessNoCase {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};

}  // namespace qor::helper

// The one cut of a text to the size of its field, in characters or in a code page's bytes, and the mend of
// stored bytes that are no characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::helper {

// The longest start of `text` that ends between two characters and takes at most `size` characters or,
// given a `codePage`, at most `size` bytes of that code page (what a panel text is counted in). The cut
// itself never fails and never splits a character: a character the code page cannot hold counts as one
// byte (the build names it), and a byte that starts no character stays whole as one character of its own.
// What it returns holds at most `size` characters either way, so that it fits an Alpha field of that size.
std::string FitText(std::string_view text, std::size_t size, std::string_view codePage = {});

// Stored bytes made characters again, for the repair of a text that is no UTF-8 (an older release wrote
// its 8-bit texts as they were): every well-formed character stays; a byte that starts no character becomes
// the character `codePage` gives it, and is dropped where the code page has none or, in a text that holds
// characters of several bytes, where it begins one the text's end cut short; with `oneLine`, a NUL is
// dropped too, which no line of text holds.
std::string MendedCharacters(std::string_view bytes, std::string_view codePage, bool oneLine);

}  // namespace qor::helper

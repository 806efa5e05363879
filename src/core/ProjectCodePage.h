// The code page of the open project's panel texts and 8-bit files: its primary language's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::core {

// The converter's name of the code page ("CP1252" when no project is open or its language names none).
std::string ProjectCodePageName();

// The one length rule of every panel text field: a text's length is its bytes in the project's code page
// ("é" is one byte of CP1252, however many it takes in UTF-8). A character the code page cannot hold is
// an error (helper::CodePageError), as it would be on the text's way to the panel.
std::size_t ProjectTextLength(std::string_view utf8);

// The longest start of the text, ending between two characters, that fits `maxBytes` of the project's
// code page: never half a character.
std::string FitProjectText(std::string_view utf8, std::size_t maxBytes);

}  // namespace qor::core

// Text the user types, held as the project's code page holds it: one rule for every field, so a
// character is never dropped silently in one window and refused in another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::core {

// What is left of typed text once every character the code page cannot hold is taken out.
struct HeldText {
    std::string kept;        // the text without those characters (UTF-8)
    std::string refused;     // the first character taken out (UTF-8); empty when none was
    std::size_t length = 0;  // the kept text's length in the code page's bytes
};

// `keepingBytes`: the text came from a file read byte for byte (helper::DecodeKeepingBytes), whose
// stand-ins for bytes without a character are held too.
HeldText HoldInCodePage(std::string_view utf8, std::string_view codePage, bool keepingBytes = false);

// The messages a refused change gives the user.
std::string UnholdableCharacterMessage(std::string_view character, std::string_view codePage);
std::string TooLongTextMessage(std::size_t maxLength);
// A paste of which only the first characters fitted: `refused` (UTF-8) is what was left out, not named
// when empty (a password's).
std::string CutTextMessage(std::size_t maxLength, std::string_view refused);

// The characters other than digits typed or pasted into a serial number (UTF-8), refused.
std::string SerialDigitsOnlyMessage(std::string_view refused);

// Why `utf8` cannot be stored in a field of `maxLength` bytes of the code page; empty when it can.
std::string TypedTextProblem(std::string_view utf8, std::size_t maxLength, std::string_view codePage);

}  // namespace qor::core

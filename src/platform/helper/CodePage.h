// Conversion between table text (UTF-8) and a market's code page, the only form in which text leaves
// for a panel or an 8-bit outside file. Conversion goes through glibc iconv with the code page's iconv
// name ("CP1252", "CP1255", "CP932", ...; IconvCodePageName gives it for a Windows code page number).
//
// There is no substitution: a character that the code page cannot hold, or table text that is not
// well-formed UTF-8, is an error (CodePageError) naming the character, its position and the code page,
// so a panel never shows a "?" that nobody typed. An unknown code page name is an error too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/helper/HelperError.h"

namespace qor::helper {

class CodePageError : public HelperError {
  public:
    CodePageError(const std::string& what, std::size_t offset) : HelperError(what), offset_(offset) {}
    // A text on its way into the code page: the text itself (UTF-8, or whatever bytes it held) and the code
    // page go with the error, so that a caller who knows what holds the text can say so in the user's words.
    CodePageError(const std::string& what, std::size_t offset, std::string_view text,
                  std::string_view codePage, std::optional<std::size_t> entry = std::nullopt)
        : HelperError(what), offset_(offset), text_(text), codePage_(codePage), entry_(entry) {}
    // Byte offset in the input of the character that could not be converted.
    std::size_t Offset() const { return offset_; }
    // The text that could not be converted into the code page and the code page's name; both empty when the
    // error is of another kind (bytes read from the code page, a code page the converter does not know).
    const std::string& Text() const { return text_; }
    const std::string& CodePage() const { return codePage_; }
    // The entry of a message list the text is (ConvertQTavMessageListToData), when it is one.
    std::optional<std::size_t> Entry() const { return entry_; }

  private:
    std::size_t offset_;
    std::string text_, codePage_;
    std::optional<std::size_t> entry_;
};

// "CP" followed by the number: the name glibc iconv knows each Windows code page by.
std::string IconvCodePageName(unsigned windowsCodePage);

// UTF-8 text to the code page's bytes.
std::string EncodeToCodePage(std::string_view utf8, std::string_view codePage);

// Code-page bytes (an uploaded table, an 8-bit outside file) to UTF-8.
std::string DecodeFromCodePage(std::string_view bytes, std::string_view codePage);

// A text file of code-page bytes (the rules) read for editing and written back byte for byte. A byte the
// code page gives no character (0x81 of CP1252, a lone lead byte of CP932) is shown as the private-use
// character U+F700 + byte, which no code page maps to and which turns back into that byte on the way
// out; every other character goes through the code page as usual. Any text of bytes read this way is
// written back unchanged.
std::string DecodeKeepingBytes(std::string_view bytes, std::string_view codePage);
std::string EncodeKeepingBytes(std::string_view utf8, std::string_view codePage);

// The number of bytes the text takes in the code page: what a label's length is counted in.
std::size_t CodePageLength(std::string_view utf8, std::string_view codePage);

// The longest start of the text, ending between characters, that takes at most `maxBytes` in the code
// page.
std::string CodePagePrefix(std::string_view utf8, std::size_t maxBytes, std::string_view codePage);

}  // namespace qor::helper

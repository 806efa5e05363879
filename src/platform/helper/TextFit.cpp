// The one cut of a text to its field, and the mend of stored bytes that are no characters.
#include "platform/helper/TextFit.h"

#include <algorithm>

#include "platform/helper/CodePage.h"
#include "platform/helper/Utf8.h"

namespace qor::helper {

std::string FitText(std::string_view text, std::size_t size, std::string_view codePage) {
    // A text's UTF-8 is never shorter than its characters, nor than its bytes in any code page.
    if (text.size() <= size) return std::string(text);
    const auto bytesOf = [&](std::string_view character) -> std::size_t {
        if (codePage.empty()) return 1;
        try {
            return std::max<std::size_t>(1, EncodeToCodePage(character, codePage).size());
        } catch (const CodePageError&) {
            return 1;
        }
    };
    std::size_t end = 0, taken = 0;
    while (end < text.size()) {
        const std::size_t length =
            DecodeUtf8At(text, end) ? Utf8SequenceLength(static_cast<unsigned char>(text[end])) : 1;
        const std::size_t bytes = bytesOf(text.substr(end, length));
        if (taken + bytes > size) break;
        taken += bytes;
        end += length;
    }
    return std::string(text.substr(0, end));
}

std::string MendedCharacters(std::string_view bytes, std::string_view codePage, bool oneLine) {
    // A text with characters of several bytes was UTF-8 before something cut it: a lead byte the end left
    // alone is half of one. In a text of single bytes, it is the 8-bit character it stands for.
    bool utf8 = false;
    for (std::size_t at = 0; at < bytes.size() && !utf8; ++at)
        utf8 = static_cast<unsigned char>(bytes[at]) >= 0xC2 && DecodeUtf8At(bytes, at).has_value();
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        if (DecodeUtf8At(bytes, at)) {
            const std::size_t length = Utf8SequenceLength(static_cast<unsigned char>(bytes[at]));
            if (!(oneLine && bytes[at] == '\0')) out += bytes.substr(at, length);
            at += length;
            continue;
        }
        // A sequence the end cut short: its lead byte and the continuations that follow it to the end.
        const auto lead = static_cast<unsigned char>(bytes[at]);
        std::size_t follow = at + 1;
        while (follow < bytes.size() && (static_cast<unsigned char>(bytes[follow]) & 0xC0) == 0x80) ++follow;
        if (utf8 && lead >= 0xC2 && lead <= 0xF4 && follow == bytes.size() &&
            follow - at < Utf8SequenceLength(lead))
            break;
        try {
            out += DecodeFromCodePage(bytes.substr(at, 1), codePage);
        } catch (const CodePageError&) {
        }
        ++at;
    }
    return out;
}

}  // namespace qor::helper

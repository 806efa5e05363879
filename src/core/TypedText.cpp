// Typed text held as the project's code page holds it.
#include "core/TypedText.h"

#include "platform/helper/CodePage.h"
#include "platform/helper/Utf8.h"

namespace qor::core {

namespace {

std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

}  // namespace

HeldText HoldInCodePage(std::string_view utf8, std::string_view codePage, bool keepingBytes) {
    HeldText held;
    held.kept = std::string(utf8);
    // Each pass takes out the character the conversion stopped at; typed text has few such characters.
    for (;;) {
        try {
            held.length = (keepingBytes ? helper::EncodeKeepingBytes(held.kept, codePage)
                                        : helper::EncodeToCodePage(held.kept, codePage))
                              .size();
            return held;
        } catch (const helper::CodePageError& e) {
            const std::size_t at = e.Offset();
            if (at >= held.kept.size()) throw;
            const std::size_t size =
                std::min(SequenceLength(static_cast<unsigned char>(held.kept[at])), held.kept.size() - at);
            if (held.refused.empty()) held.refused = held.kept.substr(at, size);
            held.kept.erase(at, size);
        }
    }
}

std::string UnholdableCharacterMessage(std::string_view character, std::string_view codePage) {
    return "The character \"" + std::string(character) + "\" cannot be shown in the project's code page (" +
           std::string(codePage) + ") and was not accepted.";
}

std::string TooLongTextMessage(std::size_t maxLength) {
    return "The text is too long: this field holds at most " + std::to_string(maxLength) +
           " characters. The change was not accepted.";
}

std::string CutTextMessage(std::size_t maxLength, std::string_view refused) {
    return "The text is too long: this field holds at most " + std::to_string(maxLength) + " characters. " +
           (refused.empty() ? std::string("The characters past the limit were not accepted.")
                            : "\"" + std::string(refused) + "\" was not accepted.");
}

std::string SerialDigitsOnlyMessage(std::string_view refused) {
    return "\"" + std::string(refused) + "\" was not accepted: a serial number holds the digits 0 to 9 only.";
}

std::string TypedTextProblem(std::string_view utf8, std::size_t maxLength, std::string_view codePage) {
    const HeldText held = HoldInCodePage(utf8, codePage);
    if (!held.refused.empty()) return UnholdableCharacterMessage(held.refused, codePage);
    if (held.length > maxLength) return TooLongTextMessage(maxLength);
    return {};
}

}  // namespace qor::core

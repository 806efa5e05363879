/*
 * Replaces \xHH sequences in code-page text by the single bytes they name. Both public functions
 * first look for "\x" and skip the work when there is none; otherwise they share ExpandEscapes,
 * which makes one pass and writes to a string or a byte vector.
 */
#include "platform/helper/Escapes.h"

namespace qor::helper {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Whether `text` may hold an escape sequence: most texts have none and are taken as they are.
bool MayHoldEscapes(std::string_view text) { return text.find("\\x") != std::string_view::npos; }

template <class Out>
void ExpandEscapes(std::string_view text, Out& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // i + 3 is the index of the second hex digit, so a sequence cut off by the end of the text
        // is copied as typed.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = HexValue(text[i + 2]);
            const int low = HexValue(text[i + 3]);
            if (high >= 0 && low >= 0) {
                const int value = high * 16 + low;
                // \xE4 gives the byte E4, while \x41 lies in the printable range and stays four
                // characters.
                if ((value >= 0x01 && value <= 0x1F) || value >= 0x7F) {
                    out.push_back(static_cast<typename Out::value_type>(value));
                    i += 3;
                    continue;
                }
            }
        }
        out.push_back(static_cast<typename Out::value_type>(text[i]));
    }
}

}  // namespace

std::size_t ConvertEscapeSpecs(std::string& text) {
    if (!MayHoldEscapes(text)) return text.size();
    std::string out;
    // Expanding never lengthens a text, so this room is enough.
    out.reserve(text.size());
    ExpandEscapes(text, out);
    text = std::move(out);
    return text.size();
}

void AppendEscapesExpanded(std::string_view text, std::vector<std::uint8_t>& out) {
    if (!MayHoldEscapes(text)) {
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    ExpandEscapes(text, out);
}

}  // namespace qor::helper

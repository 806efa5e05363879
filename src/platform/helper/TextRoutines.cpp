/*
 * Turns decimal and hexadecimal texts into 32-bit values and trims, tests and edits byte strings.
 * The four number routines share ParseCardinal and differ in the base they pass and in how they
 * report a refusal: the Try forms hand on its empty optional, the plain forms throw HelperError.
 * The routines keep no state between calls, and TrimBlanks returns a view into the caller's text,
 * which must outlive it.
 */
#include "platform/helper/TextRoutines.h"

#include "platform/helper/HelperError.h"

namespace qor::helper {

namespace {

std::optional<std::uint32_t> ParseCardinal(std::string_view text, unsigned base) {
    text = TrimBlanks(text);
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked after each digit, so value is at most FFFFFFFF before the next step and the
        // 64-bit product cannot wrap. For 4294967296, 429496729 * 10 + 6 passes the limit by one
        // and is refused.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint32_t> TryHexToCardinal(std::string_view text) { return ParseCardinal(text, 16); }

std::uint32_t HexToCardinal(std::string_view text) {
    const auto value = ParseCardinal(text, 16);
    if (!value) {
        throw HelperError("'" + std::string(text) + "' is not a hexadecimal number of 32 bits");
    }
    return *value;
}

std::optional<std::uint32_t> TryStrToCardinal(std::string_view text) { return ParseCardinal(text, 10); }

std::uint32_t StrToCardinal(std::string_view text) {
    const auto value = ParseCardinal(text, 10);
    if (!value) {
        throw HelperError("'" + std::string(text) + "' is not a decimal number of 32 bits");
    }
    return *value;
}

std::string TrimTrailer(std::string_view trailer, std::string_view text) {
    if (!trailer.empty()) {
        while (!text.empty() && trailer.find(text.back()) != std::string_view::npos) {
            text.remove_suffix(1);
        }
    }
    return std::string(text);
}

// The length has no limit: 99999999999 passes here, yet TryStrToCardinal refuses it as too large.
bool IsNumString(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void SearchAndReplaceChar(std::string& text, char findChar, char replaceChar) {
    for (char& c : text) {
        if (c == findChar) {
            c = replaceChar;
        }
    }
}

std::string RemoveSubStrings(std::string_view text, std::string_view subString) {
    // An empty subString would be found at start each time without moving on, so the loop below
    // would not end.
    if (subString.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t pos; (pos = text.find(subString, start)) != std::string_view::npos;
         start = pos + subString.size()) {
        // The joined result is not searched again: removing "ab" from "aabb" finds it at 1, keeps
        // "a" and "b", and returns "ab".
        out.append(text.substr(start, pos - start));
    }
    out.append(text.substr(start));
    return out;
}

}  // namespace qor::helper

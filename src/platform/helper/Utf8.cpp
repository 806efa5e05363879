/*
 * Checks, counts, cuts and decodes UTF-8 and writes texts with everything but printable ASCII
 * escaped. SequenceLength is the one strict decoder; FirstInvalidUtf8, DecodeUtf8At and
 * VisibleText rest on it and so agree on what is well formed. Utf8Length and Utf8Prefix merely
 * look for bytes that are not continuation bytes (10xxxxxx), so their counts hold for texts that
 * pass IsValidUtf8.
 */
#include "platform/helper/Utf8.h"

#include <cstdint>

namespace qor::helper {

namespace {

// Length of the well-formed sequence at `offset`, 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t offset, char32_t* codePoint) {
    // The caller guarantees offset < text.size(), as the lead byte is read before any length
    // check. codePoint may be null and is written only on success.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        if (codePoint) {
            *codePoint = lead;
        }
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - offset < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 has the shape of three bytes but yields 0,
    // below 0x800. F4 90 80 80 yields 0x110000 and fails the upper limit. E2 82 AC gives 2, then
    // 0x82, then 0x20AC, and passes.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    if (codePoint) {
        *codePoint = value;
    }
    return length;
}

}  // namespace

std::optional<std::size_t> FirstInvalidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {  // most texts are ASCII
            ++i;
            continue;
        }
        const std::size_t length = SequenceLength(text, i, nullptr);
        if (length == 0) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

bool IsValidUtf8(std::string_view text) { return !FirstInvalidUtf8(text).has_value(); }

std::size_t Utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls where the next character starts, so the last one kept has all its
            // bytes: for C3 A9 61 and a count of 1 it comes at i = 2.
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

std::string PadToWidth(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t length = Utf8Length(text);
    // Compared first because width - length is unsigned and would wrap for a longer text.
    if (length < width) {
        out.append(width - length, ' ');
    }
    return out;
}

std::optional<char32_t> DecodeUtf8At(std::string_view text, std::size_t offset) {
    char32_t value = 0;
    if (offset >= text.size() || SequenceLength(text, offset, &value) == 0) {
        return std::nullopt;
    }
    return value;
}

std::string VisibleText(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto hex = [](std::string& out, std::uint32_t value, int digits) {
        // Highest digit first: 0x202E with 4 digits shifts by 12, 8, 4 and 0 and gives 202E.
        for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\' || c == '"') out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x80) {
            out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\x";
            if (c != '\r' && c != '\n' && c != '\t') hex(out, c, 2);
            ++i;
        } else if (char32_t cp = 0; const std::size_t length = SequenceLength(text, i, &cp)) {
            out += cp > 0xFFFF ? "\\U" : "\\u";
            hex(out, static_cast<std::uint32_t>(cp), cp > 0xFFFF ? 8 : 4);
            i += length;
        } else {
            out += "\\x";
            hex(out, c, 2);
            // Moves on by one byte only, so that a good character right after a bad byte is still
            // decoded.
            ++i;
        }
    }
    return out;
}

std::size_t Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

}  // namespace qor::helper

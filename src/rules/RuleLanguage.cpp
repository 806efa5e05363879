// The rule language's shared vocabulary: pattern forms of labels and the compiler's error.
#include "rules/RuleLanguage.h"

#include "core/ProgramException.h"
#include "platform/helper/AsciiText.h"

namespace qor::rules {

// Converts labels between the user's wildcards and the signs used in the tables, and gives the
// loader and the parser their shared handling of comments, odd bytes and errors. The functions
// keep no state, and the conversions go byte by byte into a new string.
std::string ToPattern(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) {
        if (c == '*')
            out += '%';
        else if (c == '_')
            out += '#';
        else
            out += helper::AsciiUpper(c);
    }
    return out;
}

// No exact inverse of ToPattern: the case is not restored, and a "#" the user typed comes back as
// "_".
std::string ShowLabel(std::string_view pattern) {
    std::string out(pattern);
    for (char& c : out) {
        if (c == '#')
            c = '_';
        else if (c == '%')
            c = '*';
    }
    return out;
}

std::string ConvertLabel(std::string_view label) {
    std::string out;
    out.reserve(label.size());
    for (char c : label) out += c == '_' ? '#' : helper::AsciiUpper(c);
    return out;
}

// Continuation bytes (10xxxxxx) are not counted, so the two bytes C3 A9 are one character.
std::size_t LabelLength(std::string_view label) {
    std::size_t n = 0;
    for (unsigned char c : label)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The result is at least one past `pos`, so loops that call this move on.
std::size_t SkipComment(std::string_view text, std::size_t pos) {
    ++pos;  // the "{"
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '}') return pos + 1;
        if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n' || c == '\r') {
            ++pos;
            continue;
        }
        return pos;
    }
    return pos;
}

std::string ShowChar(unsigned char c) {
    if (c >= 0x20 && c <= 0x7E) return std::string(1, static_cast<char>(c));
    return "#" + std::to_string(c);
}

void RaiseRuleError(int code, const std::string& message) {
    throw core::EGeneralTavError(message, std::string(kRuleCompileSource), code, kRuleCompileReportMode);
}

}  // namespace qor::rules

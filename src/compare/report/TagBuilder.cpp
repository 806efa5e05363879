// The report's tag builders.
#include "compare/report/TagBuilder.h"

#include <cstdio>

namespace qor::compare::report {

void AppendEscaped(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                continue;
        }
        out.append(text.substr(from, i - from));
        out += entity;
        from = i + 1;
    }
    out.append(text.substr(from));
}

std::string EscapeHtml(std::string_view text) {
    std::string out;
    AppendEscaped(out, text);
    return out;
}

void TTagBuilder::GenHeader(std::string& out, int width, std::string_view caption) {
    std::string tag = "    <TD CLASS=\"TABLEHEADER\" WIDTH=\"" + std::to_string(width) + "%\">\r\n";
    GenData(out, 3, tag, caption, "BLACK", 1);
}

std::string_view TTagBuilder::GetTDTag(std::size_t count, std::size_t index) {
    const bool odd = index % 2 == 1;
    if (index == count) return odd ? kLastOddCell : kLastEvenCell;
    return odd ? kOddCell : kEvenCell;
}

void TTagBuilder::GenSpacer(std::string& out, int height) {
    out += "<table height=";
    out += std::to_string(height);
    out += "><tr><td></td></tr></table>\r\n";
}

void TTagBuilder::Heading(std::string& out, std::string_view title, std::string_view tableTag,
                          std::string_view rowTag, std::string_view color) {
    out += kCrLf;
    out += tableTag;
    out += rowTag;
    GenData(out, 4, "    <TD>\r\n", title, color, 1);
    out += kRowEnd;
    out += kTableEnd;
    GenSpacer(out, 5);
}

void TTagBuilder::AppendPadded(std::string& out, std::int64_t value, int digits) {
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*lld", digits, static_cast<long long>(value));
    out.append(buffer, static_cast<std::size_t>(n));
}

}  // namespace qor::compare::report

// The report's tag builders.
#include "compare/report/TagBuilder.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qor::compare::report {

// Builds the report's markup by appending to a string the caller owns, so the pieces stand in the
// order of the calls. Cells go through GenData, which takes markup as it is; plain text has to
// pass AppendEscaped or EscapeHtml first. Header rows are the one thing remembered between calls,
// in a map that all threads share behind a lock.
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
                // Continues the loop, not the switch: a plain character just lengthens the run
                // that starts at `from`. For a<b the run "a" is copied at i = 1, then the entity,
                // and the append after the loop adds "b".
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
    out += "    <TD CLASS=\"TABLEHEADER\" WIDTH=\"";
    // The tag is still open here; the piece given to GenData as cell tag starts with the percent
    // sign and closes it, so 5 becomes WIDTH="5%".
    AppendPadded(out, width, 1);
    GenData(out, 3, "%\">\r\n", caption, "BLACK", 1);
}

void TTagBuilder::AppendHeaderRowText(std::string& out, std::span<const HeaderCell> cells) {
    struct Made {
        std::vector<HeaderCell> cells;
        std::string text;
    };
    // Keyed by where the cells are; the cells kept beside the text tell a reused address from the same row.
    // Kept for the library, not for each thread: what a thread keeps with a destructor would hold the
    // library loaded once the program lets it go.
    static std::mutex mutex;
    static std::unordered_map<const HeaderCell*, Made> made;
    // Held until the return, since `row` refers into the shared map and its text is still read by
    // the last line.
    std::lock_guard lock(mutex);
    Made& row = made[cells.data()];
    const auto same = [&] {
        return std::equal(row.cells.begin(), row.cells.end(), cells.begin(), cells.end(),
                          [](const HeaderCell& a, const HeaderCell& b) {
                              // The kept captions are views, so their characters must outlive the
                              // map's entry, as literals do.
                              return a.width == b.width && a.caption == b.caption;
                          });
    };
    if (row.text.empty() || !same()) {
        row.cells.assign(cells.begin(), cells.end());
        row.text.clear();
        row.text += kRowTag;
        for (const auto& c : cells) GenHeader(row.text, c.width, c.caption);
        row.text += kRowEnd;
    }
    out += row.text;
}

std::string_view TTagBuilder::GetTDTag(std::size_t count, std::size_t index) {
    const bool odd = index % 2 == 1;
    // With a count of 3 the rows get odd, even and last odd.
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
    // As "%.*lld" writes it: the sign, then at least `digits` digits.
    char buffer[24];
    // Negating as unsigned keeps the lowest 64-bit value from overflowing. At most 19 digits
    // result, which the buffer holds, so the error code can be dropped. For -5 with 2 digits the
    // output is -05: the sign is not counted as a digit.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    (void)ec;
    const auto length = static_cast<int>(end - buffer);
    if (value < 0) out += '-';
    for (int i = length; i < digits; ++i) out += '0';
    out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace qor::compare::report

// The report document and its text, CSV and HTML exports.
#include "reports/ReportDocument.h"

#include <algorithm>

#include "core/BandedReportExport.h"
#include "platform/fs/AtomicWrite.h"
#include "platform/helper/Utf8.h"

namespace qor::reports {

namespace {

int CountLines(const std::string& text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

// The widths of a line's cells in characters of a `lineWidth`-character line.
std::vector<int> CharacterWidths(const std::vector<Cell>& cells, int lineWidth) {
    int fixed = 0, open = 0;
    for (const auto& c : cells) {
        if (c.width > 0)
            fixed += c.width;
        else
            ++open;
    }
    const int rest = std::max(0, 100 - fixed);
    std::vector<int> widths;
    for (const auto& c : cells) {
        const int share = c.width > 0 ? c.width : (open ? rest / open : 0);
        widths.push_back(std::max(1, share * lineWidth / 100));
    }
    return widths;
}

// One character of a text: its bytes and the columns it takes in a fixed-pitch text (the wide characters
// of the East Asian scripts take two). A byte that starts no well-formed character counts as one.
struct TextCharacter {
    std::size_t bytes = 1;
    int columns = 1;
};

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

TextCharacter CharacterAt(std::string_view text, std::size_t at) {
    const auto c = helper::DecodeUtf8At(text, at);
    if (!c) return {};
    const std::size_t bytes = *c < 0x80 ? 1 : *c < 0x800 ? 2 : *c < 0x10000 ? 3 : 4;
    return {bytes, IsWide(*c) ? 2 : 1};
}

int Columns(std::string_view text) {
    int columns = 0;
    for (std::size_t at = 0; at < text.size();) {
        const TextCharacter c = CharacterAt(text, at);
        columns += c.columns;
        at += c.bytes;
    }
    return columns;
}

// The longest run of the text without a blank, in columns.
int LongestWord(std::string_view text) {
    int longest = 0, run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const TextCharacter c = CharacterAt(text, at);
        if (text[at] == ' ' || text[at] == '\n') {
            run = 0;
        } else {
            run += c.columns;
            longest = std::max(longest, run);
        }
        at += c.bytes;
    }
    return longest;
}

// A line broken into lines of at most `width` columns: at blanks where it can, inside a word longer than
// the width between two characters. Nothing of the text is dropped but the blanks at a break.
std::vector<std::string> Wrap(std::string_view line, int width) {
    if (width < 1) width = 1;
    if (Columns(line) <= width) return {std::string(line)};
    std::vector<std::string> out;
    std::string current;
    int used = 0;
    const auto flush = [&] {
        while (!current.empty() && current.back() == ' ') current.pop_back();
        out.push_back(std::move(current));
        current.clear();
        used = 0;
    };
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            if (used > 0 && used < width) {
                current += ' ';
                ++used;
            }
            ++at;
            continue;
        }
        std::size_t end = at;
        int wordColumns = 0;
        while (end < line.size() && line[end] != ' ') {
            const TextCharacter c = CharacterAt(line, end);
            wordColumns += c.columns;
            end += c.bytes;
        }
        if (used > 0 && used + wordColumns > width) flush();
        // A word longer than a whole line goes on in pieces of whole characters.
        while (at < end) {
            const TextCharacter c = CharacterAt(line, at);
            if (used > 0 && used + c.columns > width) flush();
            current.append(line.substr(at, c.bytes));
            used += c.columns;
            at += c.bytes;
        }
    }
    if (!current.empty() || out.empty()) flush();
    return out;
}

std::string PadTo(std::string text, int width) {
    const int columns = Columns(text);
    if (columns < width) text.append(static_cast<std::size_t>(width - columns), ' ');
    return text;
}

// The text lines of a band whose cells have the given widths in columns: every cell wraps within its
// width less one blank, but the last, which runs on as far as it needs.
std::vector<std::string> TextLines(const std::vector<Cell>& cells, const std::vector<int>& widths) {
    std::vector<std::vector<std::string>> columns;
    std::size_t lines = 1;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::vector<std::string> wrapped;
        const bool last = i + 1 == cells.size();
        for (const auto& line : SplitLines(cells[i].text)) {
            if (last) {
                wrapped.push_back(line);
                continue;
            }
            for (auto& piece : Wrap(line, std::max(1, widths[i] - 1))) wrapped.push_back(std::move(piece));
        }
        lines = std::max(lines, wrapped.size());
        columns.push_back(std::move(wrapped));
    }
    std::vector<std::string> out;
    for (std::size_t r = 0; r < lines; ++r) {
        std::string line;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            std::string text = r < columns[i].size() ? columns[i][r] : "";
            line += i + 1 < columns.size() ? PadTo(std::move(text), widths[i]) : text;
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(std::move(line));
    }
    return out;
}

// Whether a band's cells stand in the columns of the column header.
bool InColumns(const std::vector<Cell>& cells, const std::vector<Cell>& columns) {
    if (cells.size() != columns.size() || columns.empty()) return false;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].width != columns[i].width) return false;
    return true;
}

using core::CsvField;
using core::HtmlText;

}  // namespace

int Band::LineCount() const {
    int lines = 1;
    for (const auto& c : cells) lines = std::max(lines, CountLines(c.text));
    return lines;
}

Band& ReportDocument::Add(BandKind kind, std::vector<Cell> cells) {
    bands.push_back(Band{kind, std::move(cells), kind == BandKind::GroupHeader || kind == BandKind::Heading});
    return bands.back();
}

Band& ReportDocument::AddRow(std::vector<std::string> texts) {
    std::vector<Cell> cells;
    cells.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        cells.push_back(Cell{std::move(texts[i]), i < columns.size() ? columns[i].width : 0});
    return Add(BandKind::Detail, std::move(cells));
}

std::vector<std::vector<std::string>> ReportDocument::Rows() const {
    std::vector<std::vector<std::string>> rows;
    for (const auto& b : bands) {
        if (b.kind != BandKind::Detail) continue;
        std::vector<std::string> row;
        for (const auto& c : b.cells) row.push_back(c.text);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> ReportDocument::Lines() const {
    std::vector<std::string> lines;
    for (const auto& b : bands) {
        if (b.kind == BandKind::Separator) continue;
        std::string line;
        for (const auto& c : b.cells) {
            if (c.text.empty()) continue;
            if (!line.empty()) line += ' ';
            line += c.text;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

bool ReportDocument::HasDetail() const {
    return std::any_of(bands.begin(), bands.end(), [](const Band& b) { return b.kind == BandKind::Detail; });
}

std::string PageFooterText(int pageNumber) { return "Page " + std::to_string(pageNumber); }

ReportPaginator::ReportPaginator(const ReportDocument& document, Measure measure, int firstCapacity,
                                 int capacity)
    : document_(document),
      measure_(std::move(measure)),
      firstCapacity_(std::max(1, firstCapacity)),
      capacity_(std::max(1, capacity)) {}

BandMeasure ReportPaginator::At(std::size_t band) { return measure_(band); }

std::optional<ReportPage> ReportPaginator::Next() {
    if (done_) return std::nullopt;
    const auto& bands = document_.bands;
    const std::size_t n = bands.size();
    const int capacity = pages_ == 0 ? firstCapacity_ : capacity_;
    ReportPage page;
    page.first = next_;
    page.offset = offset_;
    int used = 0;
    // A page that does not begin with a running heading of its own repeats the one in force.
    if (pages_ > 0 && next_ < n && repeatEnd_ > repeatFirst_ && !bands[next_].repeatOnPages &&
        repeatHeight_ < capacity) {
        page.repeatFirst = repeatFirst_;
        page.repeatEnd = repeatEnd_;
        used = repeatHeight_;
    }
    bool placed = false;
    while (next_ < n) {
        const std::size_t i = next_;
        const Band& band = bands[i];
        if (band.repeatOnPages && (i == 0 || !bands[i - 1].repeatOnPages)) {
            repeatFirst_ = i;
            repeatEnd_ = i;
            repeatHeight_ = 0;
            while (repeatEnd_ < n && bands[repeatEnd_].repeatOnPages)
                repeatHeight_ += At(repeatEnd_++).height;
        }
        const BandMeasure m = At(i);
        const int h = m.height - offset_;
        int need = h;
        // A caption stays with the band after it, and with what that one keeps in turn (a device, its first
        // response and that response's first line), a side box with the bands it spans (and what the last
        // of them keeps).
        for (std::size_t j = i; j + 1 < n && bands[j].keepWithNext && need < capacity; ++j)
            need += At(j + 1).height;
        const bool spanned = i < spanEnd_;
        if (!band.sideBox.empty() && !spanned && offset_ == 0) {
            spanEnd_ = std::min(n, i + static_cast<std::size_t>(std::max(1, band.sideBoxBands)));
            int span = 0;
            for (std::size_t j = i; j < spanEnd_; ++j) span += At(j).height;
            if (bands[spanEnd_ - 1].keepWithNext && spanEnd_ < n) span += At(spanEnd_).height;
            need = std::max(need, span);
        }
        // Inside a span only a band that overflows the page breaks it (a span higher than a page).
        const bool full = spanned ? used + h > capacity : used + std::min(need, capacity) > capacity;
        // A band that no page could hold whole starts on the rest of this one when a line of it fits.
        const int room = capacity - used;
        const bool cut = m.step > 0 && h > room && h > capacity - repeatHeight_ && room >= m.step;
        if (placed && (band.newPage || (full && !cut))) break;
        if (used + h > capacity && m.step > 0) {
            // As many of its lines as fit, the rest on the next page.
            int slice = room / m.step * m.step;
            if (slice <= 0) slice = room;
            offset_ += slice;
            page.end = i + 1;
            page.endOffset = offset_;
            ++pages_;
            return page;
        }
        used += h;
        placed = true;
        offset_ = 0;
        ++next_;
    }
    page.end = next_;
    if (next_ >= n) done_ = true;
    ++pages_;
    return page;
}

std::vector<PageRange> Paginate(const ReportDocument& document, const std::function<int(const Band&)>& height,
                                int capacity) {
    ReportPaginator paginator(
        document,
        [&](std::size_t i) {
            return BandMeasure{height(document.bands[i]), 0};
        },
        capacity, capacity);
    std::vector<PageRange> pages;
    while (const auto page = paginator.Next()) pages.emplace_back(page->first, page->end);
    return pages;
}

const std::string& PageHeaderLabel(const ReportDocument& document, std::size_t firstBand) {
    for (std::size_t i = std::min(firstBand + 1, document.bands.size()); i-- > 0;)
        if (!document.bands[i].pageHeaderLabel.empty()) return document.bands[i].pageHeaderLabel;
    return document.headerLabel;
}

std::string ExportText(const ReportDocument& document, int linesPerPage) {
    const int width = document.orientation == Orientation::Landscape ? 130 : 96;
    // The bands in the column header's columns share its widths, each widened to the longest word that
    // stands in it, so that a date or a number is never broken.
    std::vector<int> columnWidths = CharacterWidths(document.columns, width);
    const auto widen = [&](const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i + 1 < cells.size(); ++i)
            columnWidths[i] = std::max(columnWidths[i], LongestWord(cells[i].text) + 1);
    };
    widen(document.columns);
    for (const auto& b : document.bands)
        if (InColumns(b.cells, document.columns)) widen(b.cells);
    const auto bandLines = [&](const Band& b) {
        if (b.kind == BandKind::Separator)
            return std::vector<std::string>{std::string(static_cast<std::size_t>(width), '-')};
        if (InColumns(b.cells, document.columns)) return TextLines(b.cells, columnWidths);
        // A line of its own: its cells widen to their whole texts where the line has room for them, else
        // to their longest words, and wrap.
        std::vector<int> widths = CharacterWidths(b.cells, width), whole = widths;
        int used = 0;
        for (std::size_t i = 0; i + 1 < b.cells.size(); ++i) {
            int longest = 0;
            for (const auto& line : SplitLines(b.cells[i].text)) longest = std::max(longest, Columns(line));
            whole[i] = std::max(widths[i], longest + 1);
            widths[i] = std::max(widths[i], LongestWord(b.cells[i].text) + 1);
            used += whole[i];
        }
        return TextLines(b.cells, used <= width ? whole : widths);
    };
    std::vector<int> heights(document.bands.size(), -1);
    const auto measure = [&](std::size_t i) {
        if (heights[i] < 0) heights[i] = static_cast<int>(bandLines(document.bands[i]).size());
        return BandMeasure{heights[i], 1};
    };
    ReportPaginator paginator(document, measure, std::max(1, linesPerPage), std::max(1, linesPerPage));
    std::string out;
    int number = 0;
    while (const auto page = paginator.Next()) {
        if (number > 0) out += "\f";
        ++number;
        if (number == 1 || !document.headerOnFirstPageOnly) {
            out += document.title + "\r\n";
            if (!document.printedAt.empty() && document.footerLabel.empty())
                out += document.printedAt + "\r\n";
            out += PageHeaderLabel(document, page->first) + "\r\n";
            if (!document.versionLabel.empty()) out += document.versionLabel + "\r\n";
            out += "\r\n";
        }
        if (!document.columns.empty())
            for (const auto& line : TextLines(document.columns, columnWidths)) out += line + "\r\n";
        for (std::size_t i = page->repeatFirst; i < page->repeatEnd; ++i)
            for (const auto& line : bandLines(document.bands[i])) out += line + "\r\n";
        for (std::size_t i = page->first; i < page->end; ++i) {
            auto lines = bandLines(document.bands[i]);
            // A band higher than a page goes on where the page before left it.
            const std::size_t from = i == page->first ? static_cast<std::size_t>(page->offset) : 0;
            const std::size_t to = i + 1 == page->end && page->endOffset > 0
                                       ? static_cast<std::size_t>(page->endOffset)
                                       : lines.size();
            for (std::size_t k = from; k < to && k < lines.size(); ++k) out += lines[k] + "\r\n";
        }
        out += "\r\n";
        if (!document.footerLabel.empty()) out += document.footerLabel + "  ";
        out += PageFooterText(number);
        if (!document.footerLabel.empty() && !document.printedAt.empty()) out += "  " + document.printedAt;
        out += "\r\n";
    }
    return out;
}

std::string ExportCsv(const ReportDocument& document) {
    std::string out;
    auto write = [&out](const std::vector<Cell>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) out += ',';
            out += CsvField(cells[i].text);
        }
        out += "\r\n";
    };
    if (!document.columns.empty()) write(document.columns);
    for (const auto& b : document.bands)
        if (b.kind != BandKind::Separator) write(b.cells);
    return out;
}

std::string ExportHtml(const ReportDocument& document) {
    std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                      HtmlText(document.title) + "</title>\n</head>\n<body>\n";
    out += "<h1>" + HtmlText(document.title) + "</h1>\n";
    if (!document.printedAt.empty()) out += "<p>" + HtmlText(document.printedAt) + "</p>\n";
    out += "<p>" + HtmlText(document.headerLabel) + "</p>\n";
    if (!document.versionLabel.empty()) out += "<p>" + HtmlText(document.versionLabel) + "</p>\n";
    out += "<table>\n";
    // A fixed-pitch text keeps its blanks, so each mark stays under its heading.
    const auto cell = [](const Cell& c, bool bold) {
        const std::string tag = bold ? "th" : "td";
        const std::string style = c.fixedPitch ? " style=\"font-family:monospace;white-space:pre\"" : "";
        return "<" + tag + style + ">" + HtmlText(c.text) + "</" + tag + ">";
    };
    if (!document.columns.empty()) {
        out += "<tr>";
        for (const auto& c : document.columns) out += cell(c, true);
        out += "</tr>\n";
    }
    for (const auto& b : document.bands) {
        if (b.kind == BandKind::Separator) {
            out += "<tr><td colspan=\"" + std::to_string(std::max<std::size_t>(1, document.columns.size())) +
                   "\"><hr></td></tr>\n";
            continue;
        }
        const bool strong = b.kind == BandKind::Heading || b.kind == BandKind::GroupHeader;
        out += b.framed ? "<tr style=\"background-color:#c0c0c0\">" : "<tr>";
        for (const auto& c : b.cells) out += cell(c, strong || c.bold);
        out += "</tr>\n";
    }
    out += "</table>\n";
    if (!document.footerLabel.empty()) out += "<p>" + HtmlText(document.footerLabel) + "</p>\n";
    out += "</body>\n</html>\n";
    return out;
}

void WriteExport(const ReportDocument& document, ExportFormat format, const std::filesystem::path& file) {
    std::string content;
    switch (format) {
        case ExportFormat::Text:
            content = ExportText(document);
            break;
        case ExportFormat::Csv:
            content = ExportCsv(document);
            break;
        case ExportFormat::Html:
            content = ExportHtml(document);
            break;
    }
    fs::WriteTextFileAtomic(file, content);
}

}  // namespace qor::reports

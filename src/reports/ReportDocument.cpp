// The report document and its text, CSV and HTML exports.
#include "reports/ReportDocument.h"

#include <algorithm>

#include "core/BandedReportExport.h"
#include "platform/fs/AtomicWrite.h"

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

std::string TextLine(const std::vector<Cell>& cells, int lineWidth, int row) {
    const auto widths = CharacterWidths(cells, lineWidth);
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto lines = SplitLines(cells[i].text);
        std::string text = row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
        const auto w = static_cast<std::size_t>(widths[i]);
        if (i + 1 < cells.size()) {
            if (text.size() >= w) text = text.substr(0, w > 1 ? w - 1 : 0);
            text.resize(w, ' ');
        }
        out += text;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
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

std::vector<PageRange> Paginate(const ReportDocument& document, const std::function<int(const Band&)>& height,
                                int capacity) {
    std::vector<PageRange> pages;
    const std::size_t n = document.bands.size();
    std::size_t first = 0, spanEnd = 0;
    int used = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Band& band = document.bands[i];
        const int h = height(band);
        int need = h;
        // A caption stays with the band after it, a side box with the bands it spans (and what the last of
        // them keeps).
        if (band.keepWithNext && i + 1 < n) need += height(document.bands[i + 1]);
        const bool spanned = i < spanEnd;
        if (!band.sideBox.empty() && !spanned) {
            spanEnd = std::min(n, i + static_cast<std::size_t>(std::max(1, band.sideBoxBands)));
            int span = 0;
            for (std::size_t j = i; j < spanEnd; ++j) span += height(document.bands[j]);
            if (document.bands[spanEnd - 1].keepWithNext && spanEnd < n)
                span += height(document.bands[spanEnd]);
            need = std::max(need, span);
        }
        // Inside a span only a band that overflows the page breaks it (a span higher than a page).
        const bool full = spanned ? used + h > capacity : used + std::min(need, capacity) > capacity;
        if (used > 0 && (band.newPage || full)) {
            pages.emplace_back(first, i);
            first = i;
            used = 0;
        }
        used += h;
    }
    if (first < n || pages.empty()) pages.emplace_back(first, n);
    return pages;
}

const std::string& PageHeaderLabel(const ReportDocument& document, std::size_t firstBand) {
    for (std::size_t i = std::min(firstBand + 1, document.bands.size()); i-- > 0;)
        if (!document.bands[i].pageHeaderLabel.empty()) return document.bands[i].pageHeaderLabel;
    return document.headerLabel;
}

std::string ExportText(const ReportDocument& document, int linesPerPage) {
    const int width = document.orientation == Orientation::Landscape ? 130 : 96;
    std::vector<std::vector<std::string>> blocks;  // the text lines of each band
    for (const auto& b : document.bands) {
        std::vector<std::string> lines;
        if (b.kind == BandKind::Separator) {
            lines.push_back(std::string(static_cast<std::size_t>(width), '-'));
        } else {
            for (int r = 0; r < b.LineCount(); ++r) lines.push_back(TextLine(b.cells, width, r));
        }
        blocks.push_back(std::move(lines));
    }
    const auto pages = Paginate(
        document,
        [&](const Band& b) { return blocks[static_cast<std::size_t>(&b - document.bands.data())].size(); },
        std::max(1, linesPerPage));
    std::string out;
    int number = 0;
    for (const auto& [first, end] : pages) {
        if (number > 0) out += "\f";
        ++number;
        out += document.title + "\r\n";
        if (!document.printedAt.empty()) out += document.printedAt + "\r\n";
        out += PageHeaderLabel(document, first) + "\r\n";
        if (!document.versionLabel.empty()) out += document.versionLabel + "\r\n";
        out += "\r\n";
        if (!document.columns.empty()) {
            for (int r = 0; r < Band{BandKind::Text, document.columns}.LineCount(); ++r)
                out += TextLine(document.columns, width, r) + "\r\n";
        }
        for (std::size_t i = first; i < end; ++i)
            for (const auto& line : blocks[i]) out += line + "\r\n";
        out += "\r\n" + PageFooterText(number) + "\r\n";
    }
    return out;
}

std::string ExportCsv(const ReportDocument& document) {
    std::string out;
    auto write = [&out](const std::vector<std::string>& texts) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i) out += ',';
            out += CsvField(texts[i]);
        }
        out += "\r\n";
    };
    if (!document.columns.empty()) {
        std::vector<std::string> header;
        for (const auto& c : document.columns) header.push_back(c.text);
        write(header);
    }
    for (const auto& row : document.Rows()) write(row);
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
    if (!document.columns.empty()) {
        out += "<tr>";
        for (const auto& c : document.columns) out += "<th>" + HtmlText(c.text) + "</th>";
        out += "</tr>\n";
    }
    for (const auto& b : document.bands) {
        if (b.kind == BandKind::Separator) {
            out += "<tr><td colspan=\"" + std::to_string(std::max<std::size_t>(1, document.columns.size())) +
                   "\"><hr></td></tr>\n";
            continue;
        }
        const bool strong = b.kind == BandKind::Heading || b.kind == BandKind::GroupHeader;
        out += "<tr>";
        for (const auto& c : b.cells) {
            const bool bold = strong || c.bold;
            out += std::string(bold ? "<th>" : "<td>") + HtmlText(c.text) + (bold ? "</th>" : "</td>");
        }
        out += "</tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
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

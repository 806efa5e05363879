// The text, CSV and HTML exports of a banded report.
#include "core/BandedReportExport.h"

#include "platform/fs/AtomicWrite.h"
#include "platform/helper/AsciiText.h"

namespace qor::core {

namespace {

std::vector<std::string> Headings(const BandedReport& report) {
    std::vector<std::string> h;
    for (const auto& c : report.columns) h.push_back(c.heading);
    return h;
}

// Pads every cell but the last, then strips trailing spaces. Only the column widths shape the
// line; the columns' left positions and alignment play no part here.
std::string TextLine(const BandedReport& report, const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        if (i + 1 < cells.size() && i < report.columns.size()) {
            // The fraction is cut off: 1.5 inches give 18 characters, 0.2 inches give 2.
            const auto width = static_cast<std::size_t>(report.columns[i].width * 12);
            // A cell that fills or exceeds its width is not shortened. It gets one space to keep
            // it apart from its neighbour, and the rest of that line shifts right.
            if (cell.size() < width)
                cell.append(width - cell.size(), ' ');
            else
                cell += ' ';
        }
        line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

// Inner quotes are doubled inside the enclosing pair, so a"b becomes "a""b". Text without special
// characters is returned as it is, leading and trailing spaces included.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Each character is translated once from the input, so the ampersand of an entity just written is
// not escaped again.
std::string HtmlText(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Dropping this one lets a CR LF pair yield a single break instead of two.
            case '\r':
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Builds the whole export in memory and touches no file. The three formats differ in what they
// keep: Text and Html carry the title, date, groups and repeated headings, while Csv keeps one
// heading row and the details.
std::string ExportBandedReport(const BandedReport& report, BandedExportFormat format) {
    std::string out;
    switch (format) {
        case BandedExportFormat::Text:
            out = report.title + "\r\nDate:  " + report.dateText + "  Time:  " + report.timeText + "\r\n";
            if (report.headingsInTitle) out += TextLine(report, Headings(report)) + "\r\n";
            // Group text bypasses the column padding and is indented three spaces a level, so
            // level 2 starts after 6 spaces. A group without cells still takes a line.
            for (const auto& l : report.lines)
                out += (l.kind == ReportLineKind::Headings ? TextLine(report, Headings(report))
                        : l.kind == ReportLineKind::Group
                            ? std::string(static_cast<std::size_t>(l.level) * 3, ' ') +
                                  (l.cells.empty() ? "" : l.cells[0])
                            : TextLine(report, l.cells)) +
                       "\r\n";
            return out;
        case BandedExportFormat::Csv: {
            // The comma goes before every cell except the first, so an empty cell keeps its place
            // and later values stay under their headings. A row without cells is just a line end.
            auto row = [](const std::vector<std::string>& cells) {
                std::string line;
                for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + CsvField(cells[i]);
                return line + "\r\n";
            };
            // Written whatever headingsInTitle says, so the first row always names the columns.
            out = row(Headings(report));
            for (const auto& l : report.lines)
                if (l.kind == ReportLineKind::Detail) out += row(l.cells);
            return out;
        }
        case BandedExportFormat::Html: {
            // A group cell spans the full table. The floor of 1 keeps the colspan valid for a
            // report that defines no columns.
            const auto columns = std::max<std::size_t>(report.columns.size(), 1);
            out = "<html><head><title>" + HtmlText(report.title) + "</title></head><body>\n<h1>" +
                  HtmlText(report.title) + "</h1>\n<p>Date: " + HtmlText(report.dateText) +
                  " Time: " + HtmlText(report.timeText) + "</p>\n<table>\n";
            // The tag is inserted unescaped, so it must be a literal element name such as th or
            // td; only the cell text goes through HtmlText.
            auto cellsRow = [&](const std::vector<std::string>& cells, const char* tag) {
                std::string r = "<tr>";
                for (const auto& c : cells)
                    r += std::string("<") + tag + ">" + HtmlText(c) + "</" + tag + ">";
                return r + "</tr>\n";
            };
            if (report.headingsInTitle) out += cellsRow(Headings(report), "th");
            for (const auto& l : report.lines) {
                if (l.kind == ReportLineKind::Headings)
                    out += cellsRow(Headings(report), "th");
                else if (l.kind == ReportLineKind::Group)
                    out += "<tr><td colspan=\"" + std::to_string(columns) + "\"><b>" +
                           HtmlText(l.cells.empty() ? "" : l.cells[0]) + "</b></td></tr>\n";
                else
                    out += cellsRow(l.cells, "td");
            }
            return out + "</table>\n</body></html>\n";
        }
    }
    // Reached only for a value outside the enum, which gives an empty export.
    return out;
}

void WriteBandedReportExport(const BandedReport& report, BandedExportFormat format,
                             const std::filesystem::path& file) {
    // The export is complete before the writer is called, so an exception while building it leaves
    // the target file untouched.
    fs::WriteTextFileAtomic(file, ExportBandedReport(report, format));
}

BandedExportFormat BandedExportFormatFor(const std::filesystem::path& file) {
    // The extension keeps its leading dot, and upper-casing makes report.Csv and report.csv choose
    // the same format. A name without an extension falls through to text.
    const std::string ext = helper::UpperAscii(file.extension().string());
    if (ext == ".CSV") return BandedExportFormat::Csv;
    if (ext == ".HTM" || ext == ".HTML") return BandedExportFormat::Html;
    return BandedExportFormat::Text;
}

}  // namespace qor::core

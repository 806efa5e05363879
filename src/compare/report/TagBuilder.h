// The pieces every table of the comparison report is made of (cells, header rows, spacers, headings and
// the cell classes of alternate and last rows), appended to the document as it grows.
//
// Texts from the result file reach the document escaped (& < > "), so a label cannot add markup; the
// report's own fixed pieces ("&nbsp;" and the like) go in as they are.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qor::compare::report {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kNbsp = "&nbsp;";
inline constexpr std::string_view kMainTable =
    "<TABLE Class=\"MAINTABLE\" BORDER=0 CELLSPACING=0 CELLPADDING=0>\r\n";
inline constexpr std::string_view kPropTable =
    "<TABLE Class=\"PROPTABLE\" BORDER=0 CELLSPACING=0 CELLPADDING=0>\r\n";
inline constexpr std::string_view kProp1Table =
    "<TABLE Class=\"PROP1TABLE\" BORDER=0 CELLSPACING=0 CELLPADDING=0>\r\n";
inline constexpr std::string_view kTableEnd = "</TABLE>\r\n";
inline constexpr std::string_view kRowTag = "  <TR>\r\n";
inline constexpr std::string_view kBlackRowTag = "  <TR BGCOLOR=\"Black\">\r\n";
inline constexpr std::string_view kSilverRowTag = "  <TR BGCOLOR=\"Silver\">\r\n";
inline constexpr std::string_view kRowEnd = "  </TR>\r\n";
inline constexpr std::string_view kOddCell = "    <TD CLASS=\"TABLEODD\">\r\n";
inline constexpr std::string_view kEvenCell = "    <TD CLASS=\"TABLEEVEN\">\r\n";
inline constexpr std::string_view kLastOddCell = "    <TD CLASS=\"TABLELASTODD\">\r\n";
inline constexpr std::string_view kLastEvenCell = "    <TD CLASS=\"TABLELASTEVEN\">\r\n";

// Appends `text` with & < > " written as entities.
void AppendEscaped(std::string& out, std::string_view text);
std::string EscapeHtml(std::string_view text);

class TTagBuilder {
  public:
    // A cell whose text is written by `body` (after `blanks` times "&nbsp;").
    template <typename Body>
    static void GenCell(std::string& out, int size, std::string_view cellTag, std::string_view color,
                        int blanks, Body&& body) {
        out += cellTag;
        out += "      <FONT FACE=\"Arial\" Size=";
        out += static_cast<char>('0' + size);
        out += " Color=\"";
        out += color;
        out += "\"><P ALIGN=\"left\">";
        for (int i = 0; i < blanks; ++i) out += kNbsp;
        body(out);
        out += "</Font></P>\r\n    </TD>\r\n";
    }
    // A cell of the report's own markup.
    static void GenData(std::string& out, int size, std::string_view cellTag, std::string_view html,
                        std::string_view color, int blanks) {
        GenCell(out, size, cellTag, color, blanks, [&](std::string& o) { o += html; });
    }
    // The data cell every table row uses (size 2, black, one blank), of markup or of a text to escape.
    static void DataCell(std::string& out, std::string_view cellTag, std::string_view html) {
        GenData(out, 2, cellTag, html, "BLACK", 1);
    }
    static void TextCell(std::string& out, std::string_view cellTag, std::string_view text) {
        GenCell(out, 2, cellTag, "BLACK", 1, [&](std::string& o) { AppendEscaped(o, text); });
    }
    static void GenHeader(std::string& out, int width, std::string_view caption);
    // The class of row `index` (from 1) of `count` rows: odd and even alternate, the last closes the table.
    static std::string_view GetTDTag(std::size_t count, std::size_t index);
    static void GenSpacer(std::string& out, int height);
    static void Heading(std::string& out, std::string_view title, std::string_view tableTag,
                        std::string_view rowTag, std::string_view color);
    // A header row of (caption, width) cells.
    struct HeaderCell {
        std::string_view caption;
        int width;
    };
    template <std::size_t N>
    static void HeaderRow(std::string& out, const HeaderCell (&cells)[N]) {
        AppendHeaderRowText(out, std::span<const HeaderCell>(cells, N));
    }
    // Appends the markup of a header row: fixed texts, each made once and copied at every table thereafter.
    static void AppendHeaderRowText(std::string& out, std::span<const HeaderCell> cells);
    // A number zero-filled to `digits` digits ("%2.2d").
    static void AppendPadded(std::string& out, std::int64_t value, int digits);
};

}  // namespace qor::compare::report

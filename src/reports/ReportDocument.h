// The document a report is made of, without any painting: page header texts, the column header, the
// lines of its bands and the page footer. Every report fills one; the preview paints it, the exports
// write it as text, CSV or HTML, and tests read it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qor::reports {

enum class Orientation { Portrait, Landscape };

enum class BandKind {
    Detail,       // a row of the report's data
    GroupHeader,  // the caption row of a group of details (a rule's inputs, a group's members)
    Heading,      // a section title inside the report ("Port Options", "TIMING")
    Text,         // a line of fixed texts printed once (captions with their values)
    Separator,    // a horizontal rule
};

// One text of a line; `width` is its share of the printable width in hundredths (0: what is left of
// the line divided among the other cells of width 0).
struct Cell {
    std::string text;
    int width = 0;
    bool bold = false;
    bool languageFont = false;  // a panel text, printed in the project's primary-language font
    bool barcode = false;       // the text's digits painted as an Interleaved 2 of 5 barcode
    bool box = false;           // an empty framed box (a place to stick a label)
    // Built for a fixed-pitch column: each character stands under the character of its heading at the same
    // position (the queue marks under "Q1 Q2 Q3 Q4 NA"), so it is printed in a fixed-pitch font.
    bool fixedPitch = false;
};

struct Band {
    BandKind kind = BandKind::Detail;
    std::vector<Cell> cells;
    bool keepWithNext = false;      // a caption row is not left alone at the foot of a page
    int height = 0;                 // the height the report fixes for the band, in its units; 0: its text's
    bool shaded = false;            // printed on light grey (the alternating rows of the device reports)
    bool newPage = false;           // starts a new page
    std::string pageHeaderLabel{};  // not empty: the header label of this band's page and the pages after
    // Not empty: a silver box down the left side of this band and the `sideBoxBands - 1` bands after it,
    // holding these characters one under the other (a caption set on end). The bands it spans share a page.
    std::string sideBox{};
    int sideBoxBands = 0;
    bool framed = false;  // printed inside a silver box with a dark border (a master row of the report)
    // A running heading: this band, with the bands so marked right after it, is printed again at the top
    // of every later page until another running heading comes.
    bool repeatOnPages = false;

    // The number of text lines the band needs (a cell may hold several lines).
    int LineCount() const;
};

struct ReportDocument {
    std::string title;
    std::string headerLabel;   // "Project: … Version: …"
    std::string versionLabel;  // the program's title and version; empty where the report has none
    std::string printedAt;     // date and time of the run
    Orientation orientation = Orientation::Portrait;
    bool printIfEmpty = false;
    std::string languageFontName;  // the primary language's display font; empty: the report's own
    int languageFontSize = 0;
    // The title, header label and program-version label print on the first page only (a title band).
    bool headerOnFirstPageOnly = false;
    // Not empty: the page footer prints this text on the left and the date and time on the right, beside
    // the page number (the date and time then leave the page header).
    std::string footerLabel;
    std::vector<Cell> columns;  // the column header printed under the page header; may be empty
    std::vector<Band> bands;

    Band& Add(BandKind kind, std::vector<Cell> cells);
    Band& AddRow(std::vector<std::string> texts);  // a detail band in the column header's widths
    // The detail bands' texts, in order (what tests and the CSV export read).
    std::vector<std::vector<std::string>> Rows() const;
    // Every text of the document, line by line (page header and footer excluded).
    std::vector<std::string> Lines() const;
    bool HasDetail() const;
    // Whether anything is printed at all (reports that print nothing when empty).
    bool Prints() const { return printIfEmpty || HasDetail(); }
};

std::string PageFooterText(int pageNumber);

// What the paginator needs of a band: its height, and the height of one of its text lines, where a band
// higher than a page may be cut (0: never cut).
struct BandMeasure {
    int height = 0;
    int step = 0;
};

// A page of the report: bands [first, end); `offset` > 0 when the page goes on with band `first` from that
// height on, `endOffset` > 0 when it holds band `end - 1` only up to that height (the parts of a band
// higher than a page); the running heading [repeatFirst, repeatEnd) printed above them (empty when none).
struct ReportPage {
    std::size_t first = 0, end = 0;
    int offset = 0, endOffset = 0;
    std::size_t repeatFirst = 0, repeatEnd = 0;
    bool operator==(const ReportPage&) const = default;
};

// Lays the bands out on pages one page at a time, so that a page is known without measuring the bands of
// the pages after it. The preview, the printer, the PDF and the text export all page through it. A band
// that does not fit on the rest of a page starts the next; a band kept with the next one moves on when
// the next does not fit beside it; the bands a side box spans share a page; a band higher than a page
// gets pages of its own, cut between its lines where it has lines, else standing alone.
class ReportPaginator {
  public:
    using Measure = std::function<BandMeasure(std::size_t band)>;
    // `firstCapacity` is the room on the first page, `capacity` on the others.
    ReportPaginator(const ReportDocument& document, Measure measure, int firstCapacity, int capacity);
    // The next page; nothing after the last. A document without bands has one empty page.
    std::optional<ReportPage> Next();
    bool Done() const { return done_; }

  private:
    BandMeasure At(std::size_t band);
    const ReportDocument& document_;
    Measure measure_;
    int firstCapacity_, capacity_;
    std::size_t next_ = 0, spanEnd_ = 0;
    int offset_ = 0;
    int pages_ = 0;
    bool done_ = false;
    // The running heading in force and its height.
    std::size_t repeatFirst_ = 0, repeatEnd_ = 0;
    int repeatHeight_ = 0;
};

// Splits the bands into pages of `capacity` height units; `height` gives a band's height. A band
// higher than a page gets a page of its own; a band kept with the next one moves to the next page
// when the next does not fit beside it. Each page is [first band, end band).
using PageRange = std::pair<std::size_t, std::size_t>;
std::vector<PageRange> Paginate(const ReportDocument& document, const std::function<int(const Band&)>& height,
                                int capacity);

// The header label of the page that begins with band `firstBand`: the last label a band up to it set,
// else the document's.
const std::string& PageHeaderLabel(const ReportDocument& document, std::size_t firstBand);

// The exports of the preview's save. Text pages hold `linesPerPage` body lines; pages are separated by
// a form feed. Every text is there whole: a column widens to its longest word, a longer text wraps within
// its column onto further lines, and a character is never split.
std::string ExportText(const ReportDocument& document, int linesPerPage = 60);
// The column header and every line of the report (master lines, captions and details alike) as records
// of their texts, comma-separated, quoted where needed.
std::string ExportCsv(const ReportDocument& document);
std::string ExportHtml(const ReportDocument& document);

enum class ExportFormat { Text, Csv, Html };
// Writes the export aside and puts it in place whole.
void WriteExport(const ReportDocument& document, ExportFormat format, const std::filesystem::path& file);

}  // namespace qor::reports

// A printed report laid out in bands, as the program's list reports are: a title band on the first page
// (title, date and time, optionally the column headings), group lines, column-heading lines and detail
// lines in the order the report's builder gives them, and a page footer with the page number. The model
// and its pagination are plain data in inches on Letter paper in landscape, so a report is tested on its
// rows and pages without a printer; controls/BandedReportPrinter.h draws, previews and saves it.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace qor::core {

enum class ReportAlign { Left, Right };

struct ReportColumn {
    std::string heading;
    double left = 0;   // inches from the left margin
    double width = 1;  // inches
    ReportAlign align = ReportAlign::Left;
};

enum class ReportLineKind { Group, Headings, Detail };

struct ReportLine {
    ReportLineKind kind = ReportLineKind::Detail;
    // Detail: one text per column. Group: the group's text in the first cell. Headings: the column
    // headings are taken from the report's columns.
    std::vector<std::string> cells;
    bool shaded = false;  // drawn on a silver band
    int level = 0;        // a group's nesting, indented by a quarter inch per level
};

struct BandedReport {
    std::string title;
    double titlePoints = 14;
    std::string dateText;  // printed after "Date:  "
    std::string timeText;  // printed after "Time:  "
    std::vector<ReportColumn> columns;
    bool headingsInTitle = true;  // the column headings close the title band
    bool pageNumbers = false;     // a footer "PAGE:  n" on every page
    bool printWhenEmpty = true;   // a report without detail lines still prints its first page
    double marginInches = 0.5;
    std::vector<ReportLine> lines;

    void AddDetail(std::vector<std::string> cells);
    void AddGroup(std::string text, bool shaded = false, int level = 0);
    void AddHeadings(bool shaded = false);
    bool HasDetail() const;
    // Sets the date and time texts from a moment (local time).
    void Stamp(std::time_t moment);
};

// The band heights in inches.
struct ReportBandHeights {
    double title = 0.95;
    double headings = 0.25;
    double group = 0.28;
    double detail = 0.2;
    double footer = 0.3;
};

inline constexpr double kLetterLandscapeWidth = 11.0;
inline constexpr double kLetterLandscapeHeight = 8.5;

struct ReportPlacedLine {
    std::size_t line = 0;  // index into BandedReport::lines
    double top = 0;        // inches from the top margin
};

struct ReportPage {
    int number = 1;
    bool titleBand = false;
    std::vector<ReportPlacedLine> lines;
};

// Lays the lines out on pages. A group or heading line never ends a page: it moves on to the next page
// with the line that follows it. A report with no detail lines has one page (its title band) when it
// prints when empty, else none. A band taller than a page throws std::invalid_argument.
std::vector<ReportPage> PaginateReport(const BandedReport& report, const ReportBandHeights& heights = {});

}  // namespace qor::core

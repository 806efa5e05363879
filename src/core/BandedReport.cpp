// The banded report's model and its pagination.
#include "core/BandedReport.h"

#include <stdexcept>

namespace qor::core {

void BandedReport::AddDetail(std::vector<std::string> cells) {
    lines.push_back({ReportLineKind::Detail, std::move(cells), false, 0});
}

void BandedReport::AddGroup(std::string text, bool shaded, int level) {
    lines.push_back({ReportLineKind::Group, {std::move(text)}, shaded, level});
}

void BandedReport::AddHeadings(bool shaded) { lines.push_back({ReportLineKind::Headings, {}, shaded, 0}); }

bool BandedReport::HasDetail() const {
    for (const ReportLine& l : lines)
        if (l.kind == ReportLineKind::Detail) return true;
    return false;
}

// The struct and both buffers are local, so localtime_r shares no static state with other callers.
// The formatted texts take 10 and 8 characters, well within their 32 bytes.
void BandedReport::Stamp(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char date[32], time[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    dateText = date;
    timeText = time;
}

namespace {
// Detail leaves the switch and shares the final return, so a kind outside the enum is measured as
// a detail line too.
double Height(const ReportLine& line, const ReportBandHeights& h) {
    switch (line.kind) {
        case ReportLineKind::Group:
            return h.group;
        case ReportLineKind::Headings:
            return h.headings;
        case ReportLineKind::Detail:
            break;
    }
    return h.detail;
}
}  // namespace

std::vector<ReportPage> PaginateReport(const BandedReport& report, const ReportBandHeights& heights) {
    std::vector<ReportPage> pages;
    if (!report.printWhenEmpty && !report.HasDetail()) return pages;
    // With the default margin and heights this is 8.5 - 1.0 = 7.5 inches, or 7.2 when the footer
    // is reserved.
    const double usable =
        kLetterLandscapeHeight - 2 * report.marginInches - (report.pageNumbers ? heights.footer : 0.0);
    // Only the first page starts below this band. At the default 1.2 inches it leaves 6.3 for
    // lines, room for 31 details, against 37 on a later page.
    const double titleBand = heights.title + (report.headingsInTitle ? heights.headings : 0.0);
    if (usable <= titleBand || usable < heights.group + heights.headings + heights.detail)
        throw std::invalid_argument("report bands do not fit on a page");

    pages.push_back({1, true, {}});
    double y = titleBand;
    const auto& lines = report.lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The run that must stay together: group and heading lines with the first line after them.
        double run = 0;
        std::size_t j = i;
        while (j < lines.size()) {
            run += Height(lines[j], heights);
            if (lines[j].kind == ReportLineKind::Detail) break;
            ++j;
        }
        // A group directly before a detail needs 0.28 + 0.2 = 0.48 inches, so at y = 7.1 of 7.5 it
        // moves on, while a lone detail there still fits.
        const double need = lines[i].kind == ReportLineKind::Detail ? Height(lines[i], heights) : run;
        // The tolerance absorbs rounding from the repeated additions to y. The check for placed
        // lines stops a page from being left blank when its first run is too tall.
        if (y + need > usable + 1e-9 && !pages.back().lines.empty()) {
            pages.push_back({pages.back().number + 1, false, {}});
            y = 0;
        }
        pages.back().lines.push_back({i, y});
        y += Height(lines[i], heights);
    }
    return pages;
}

}  // namespace qor::core

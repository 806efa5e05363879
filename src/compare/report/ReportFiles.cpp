// The saved reports of the reports folder.
#include "compare/report/ReportFiles.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/helper/AsciiText.h"

namespace qor::compare::report {

namespace fs = std::filesystem;

std::vector<ReportEntry> ListReportEntries(const fs::path& folder,
                                           const std::function<std::string(const fs::path&)>& dateOf) {
    std::vector<ReportEntry> entries;
    std::error_code ec;
    // The error_code forms keep the walk from throwing. A folder that cannot be opened gives an
    // empty list, and an error on the way ends the list with the entries found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !helper::EndsWithNoCase(name, ".HTML")) continue;
        // A separate code for the single file: written into `ec`, one unreadable entry would end
        // the whole loop.
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        entries.push_back({std::move(name), dateOf(it->path())});
    }
    // Names are ordered without regard to case; entries that compare equal keep the order in which
    // the folder gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const ReportEntry& a, const ReportEntry& b) {
        return helper::CompareNoCase(a.Text(), b.Text()) < 0;
    });
    return entries;
}

namespace {

// The last field of `rest` after its last `separator`; `rest` keeps what stands before the separator.
// Nothing when the separator does not occur.
std::optional<std::string_view> LastField(std::string_view& rest, char separator) {
    const auto at = rest.rfind(separator);
    if (at == std::string_view::npos) return std::nullopt;
    // The field is cut out before `rest` is shortened. "A_B_C" gives "C" and leaves "A_B"; without
    // a separator `rest` stays untouched.
    const std::string_view field = rest.substr(at + 1);
    rest = rest.substr(0, at);
    return field;
}

std::string Joined(const std::string (&parts)[3], char separator) {
    // Keeps an unparsed name from showing as two bare separators. As soon as one part is filled,
    // both separators are written.
    if (parts[0].empty() && parts[1].empty() && parts[2].empty()) return {};
    return parts[0] + separator + parts[1] + separator + parts[2];
}

std::string_view LevelName(char letter) {
    switch (letter) {
        case 'C':
            return "Cabinet";
        case 'D':
            return "Device";
        case 'L':
            return "DOV";
        default:
            return {};
    }
}

}  // namespace

// The column keeps the underscores of the file name, while the two texts below use dots: 1_2_5
// against 1.2.5.
std::string ReportEntryFields::CompareVersionColumn() const { return Joined(compareVersion, '_'); }
std::string ReportEntryFields::OpenVersionText() const { return Joined(openVersion, '.'); }
std::string ReportEntryFields::CompareVersionText() const { return Joined(compareVersion, '.'); }

ReportEntryFields ParseReportName(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string_view rest = fileName.substr(0, dot);
    // From the right: level, compared revision, the compared version's last two parts, the open revision
    // with "V" and the compared version's first part, the open version's three parts; the project before.
    std::optional<std::string_view> f[8];
    // Once a separator is missing, `rest` no longer changes and the remaining fields stay empty
    // too. Testing open1, the last one taken, therefore proves that all eight were found.
    for (auto& field : f) field = LastField(rest, '_');
    // "My_Site_1_2_3_4V1_2_5_6_L" gives L, 6, 5, 2, "4V1", 3, 2, 1 and leaves "My_Site". Splitting
    // from the right is what lets a project name contain underscores.
    const auto [level, compareRevision, compare3, compare2, revisionAndCompare1, open3, open2, open1] = f;
    if (!open1) return {};
    std::string_view openRevision = *revisionAndCompare1;
    // Split at the last "V", so "4V1" leaves revision 4 and gives 1, and a revision may itself
    // contain a "V".
    const std::optional<std::string_view> compare1 = LastField(openRevision, 'V');
    const auto filled = [](std::optional<std::string_view> part) { return part && !part->empty(); };
    // Each version part must be filled, but the revisions and the project name may be empty. The
    // level needs one character; an unknown letter is accepted and gives an empty level name.
    if (level->size() != 1 || !filled(compare1) || !filled(compare2) || !filled(compare3) || !filled(open1) ||
        !filled(open2) || !filled(open3))
        return {};
    ReportEntryFields r;
    r.projectName = rest;
    r.openVersion[0] = *open1;
    r.openVersion[1] = *open2;
    r.openVersion[2] = *open3;
    r.masterRevision = openRevision;
    r.compareVersion[0] = *compare1;
    r.compareVersion[1] = *compare2;
    r.compareVersion[2] = *compare3;
    r.compareRevision = *compareRevision;
    r.detailLevel = LevelName(level->front());
    return r;
}

ReportEntryFields ParseReportEntry(const ReportEntry& entry) {
    // A name that does not parse still yields an entry with its date, the other fields being left
    // at their defaults.
    ReportEntryFields r = ParseReportName(entry.fileName);
    r.dateGenerated = entry.date;
    return r;
}

std::uint8_t GetReportLevel(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    // The test for 0 protects the index below, where dot - 1 would wrap around.
    if (dot == std::string_view::npos || dot == 0) return 0;
    // Only the character before the last dot counts, without a parse of the name: "_L.HTML" gives
    // 1. "D" and everything unknown share 0.
    switch (fileName[dot - 1]) {
        case 'C':
            return 2;
        case 'L':
            return 1;
        default:
            return 0;
    }
}

std::string ReadReportText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("The report " + file.string() + " cannot be read.");
    std::string text;
    std::string line;
    // Lines are joined with nothing between them: "ab\r\ncd" becomes "abcd". Binary mode leaves
    // the "\r" in place on each platform, and one is removed per line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += line;
    }
    // The loop ends in the same way at the end of the file and on a read error; without this test
    // a truncated report would be returned as whole.
    if (in.bad()) throw std::runtime_error("The report " + file.string() + " could not be read to its end.");
    return text;
}

}  // namespace qor::compare::report

// The saved reports of the reports folder.
#include "compare/report/ReportFiles.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/helper/AsciiText.h"

namespace qor::compare::report {

namespace fs = std::filesystem;

std::vector<std::string> ListReportEntries(const fs::path& folder,
                                           const std::function<std::string(const fs::path&)>& dateOf) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == "." || name == ".." || !helper::EndsWithNoCase(name, ".HTML")) continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        entries.push_back(name + ";" + dateOf(it->path()));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return helper::CompareNoCase(a, b) < 0;
    });
    return entries;
}

namespace {

// The next field before `separator` in `rest`, which loses the field and the separator; nothing is taken
// when the separator does not occur.
std::string NextField(std::string_view& rest, std::string_view separator) {
    const auto at = rest.find(separator);
    if (at == std::string_view::npos) return {};
    std::string field(rest.substr(0, at));
    rest.remove_prefix(at + separator.size());
    return field;
}

std::string Joined(const std::string (&parts)[3], char separator) {
    if (parts[0].empty() && parts[1].empty() && parts[2].empty()) return {};
    return parts[0] + separator + parts[1] + separator + parts[2];
}

}  // namespace

std::string ReportEntryFields::CompareVersionColumn() const {
    return compareVersion[0] + "_" + compareVersion[1] + "_" + compareVersion[2];
}
std::string ReportEntryFields::OpenVersionText() const { return Joined(openVersion, '.'); }
std::string ReportEntryFields::CompareVersionText() const { return Joined(compareVersion, '.'); }

ReportEntryFields ParseReportEntry(std::string_view entry) {
    ReportEntryFields f;
    std::string_view rest = entry;
    f.projectName = NextField(rest, "_");
    for (auto& part : f.openVersion) part = NextField(rest, "_");
    f.masterRevision = NextField(rest, "V");
    for (auto& part : f.compareVersion) part = NextField(rest, "_");
    f.compareRevision = NextField(rest, "_");
    if (!rest.empty()) {
        switch (rest.front()) {
            case 'C':
                f.detailLevel = "Cabinet";
                break;
            case 'D':
                f.detailLevel = "Device";
                break;
            case 'L':
                f.detailLevel = "DOV";
                break;
            default:
                break;
        }
    }
    if (const auto at = rest.find(';'); at != std::string_view::npos) f.dateGenerated = rest.substr(at + 1);
    return f;
}

std::string GetFileName(std::string_view entry) { return std::string(entry.substr(0, entry.find(';'))); }

std::uint8_t GetReportLevel(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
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
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text += line;
    }
    if (in.bad()) throw std::runtime_error("The report " + file.string() + " could not be read to its end.");
    return text;
}

}  // namespace qor::compare::report

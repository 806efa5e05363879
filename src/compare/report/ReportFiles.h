// The saved reports of the reports folder as the report management lists them: one entry per report
// file ("name;date"), the facts its name carries read back field by field, its detail level and its text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::compare::report {

// The entries of the report files (*.HTML, any letter case) in `folder`, each "file name;date" with the
// date `dateOf` gives for the file, ordered by their text without regard to case. A missing or
// unreadable folder gives none.
std::vector<std::string> ListReportEntries(
    const std::filesystem::path& folder,
    const std::function<std::string(const std::filesystem::path&)>& dateOf);

// The facts of an entry, read from the left one field at a time; a field whose separator is missing
// stays empty.
struct ReportEntryFields {
    std::string projectName;
    std::string openVersion[3];
    std::string masterRevision;  // column 0
    std::string compareVersion[3];
    std::string compareRevision;  // column 2
    std::string detailLevel;      // column 3: "Cabinet", "Device", "DOV" or empty
    std::string dateGenerated;    // column 4
    // Column 1: the compared version's three parts joined by "_".
    std::string CompareVersionColumn() const;
    // The versions as the page header prints them ("1.0.2"); empty when the name did not carry them.
    std::string OpenVersionText() const;
    std::string CompareVersionText() const;
};
ReportEntryFields ParseReportEntry(std::string_view entry);

// The file name of an entry: its text before the first ";".
std::string GetFileName(std::string_view entry);
// The detail level a report file name carries in the letter before its extension: 2 "C", 1 "L", else 0.
std::uint8_t GetReportLevel(std::string_view fileName);
// The report's text, its lines joined without their line ends; raises std::runtime_error when the file
// cannot be read.
std::string ReadReportText(const std::filesystem::path& file);

}  // namespace qor::compare::report

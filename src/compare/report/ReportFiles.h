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

// One saved report as the list holds it: the file's name and the date shown for it, kept apart so that a
// name holding ";" (made by hand, or by an earlier version) still names its own file.
struct ReportEntry {
    std::string fileName;
    std::string date;
    // The entry as the list orders it: "file name;date".
    std::string Text() const { return fileName + ";" + date; }
    friend bool operator==(const ReportEntry&, const ReportEntry&) = default;
};

// The report files (*.HTML, any letter case) in `folder`, each with the date `dateOf` gives for it, ordered
// by their entry text without regard to case. A missing or unreadable folder gives none.
std::vector<ReportEntry> ListReportEntries(
    const std::filesystem::path& folder,
    const std::function<std::string(const std::filesystem::path&)>& dateOf);

// The facts a report's name carries: project, "_", open version (three parts joined by "_"), "_", open
// revision, "V", compared version, "_", compared revision, "_", level letter, extension. The name is read
// from the right, where the count of the fields is fixed, so a project name may hold "_" (the program
// makes one of every blank). A name off that pattern carries no facts: every field stays empty.
struct ReportEntryFields {
    std::string projectName;
    std::string openVersion[3];
    std::string masterRevision;  // column 0
    std::string compareVersion[3];
    std::string compareRevision;  // column 2
    std::string detailLevel;      // column 3: "Cabinet", "Device", "DOV" or empty
    std::string dateGenerated;    // column 4
    // Column 1: the compared version's three parts joined by "_"; empty when the name did not carry them.
    std::string CompareVersionColumn() const;
    // The versions as the page header prints them ("1.0.2"); empty when the name did not carry them.
    std::string OpenVersionText() const;
    std::string CompareVersionText() const;
};
ReportEntryFields ParseReportName(std::string_view fileName);
// The facts of the entry's name and the entry's date.
ReportEntryFields ParseReportEntry(const ReportEntry& entry);

// The detail level a report file name carries in the letter before its extension: 2 "C", 1 "L", else 0.
std::uint8_t GetReportLevel(std::string_view fileName);
// The report's text, its lines joined without their line ends; raises std::runtime_error when the file
// cannot be read.
std::string ReadReportText(const std::filesystem::path& file);

}  // namespace qor::compare::report

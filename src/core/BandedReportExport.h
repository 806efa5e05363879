// The exports of a banded report: plain text in fixed columns, comma-separated values and an HTML
// table, each written aside and put in place whole.
#pragma once

#include <filesystem>
#include <string>

#include "core/BandedReport.h"

namespace qor::core {

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);
// Text for an HTML page: the markup characters escaped, a carriage return dropped, a line feed a break.
std::string HtmlText(const std::string& text);

enum class BandedExportFormat { Text, Csv, Html };

// Text: the title, the date and time, then every line with its cells padded to the columns' widths
// (12 characters an inch). CSV: the column headings and the detail lines, quoted where needed. HTML: a
// table of the same lines, every text escaped. The report's bytes pass through unchanged.
std::string ExportBandedReport(const BandedReport& report, BandedExportFormat format);
void WriteBandedReportExport(const BandedReport& report, BandedExportFormat format,
                             const std::filesystem::path& file);
// The format a file name's extension asks for (".csv", ".htm"/".html", anything else text).
BandedExportFormat BandedExportFormatFor(const std::filesystem::path& file);

}  // namespace qor::core

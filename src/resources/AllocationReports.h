// The allocation's printed reports as banded report models (core/BandedReport.h): the assignment list of
// the mass assignment and the correction screen, the allocation list grouped by company, the list of
// devices without a company, and the summary's report grouped by company, which turns the summary's
// indexes into labels as it prints. Each report is configured by its caller (titles, headings, rows)
// and built from the allocation tables when it is previewed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BandedReport.h"
#include "platform/db/Value.h"

namespace qor::resources {

class TdmULOTables;

using ReportRow6 = std::array<std::string, 6>;

// "ULO ASSIGNMENTS": company, device, and four quantities; printed even when empty.
class TfrmAssignRpt {
  public:
    std::string Title = "ULO ASSIGNMENTS";
    ReportRow6 Headings = {"COMPANY", "DEVICE", "CARDHOLDERS", "SCHEDULES", "HOLIDAYS", "ACCESS LEVELS"};
    core::BandedReport Build(const std::vector<ReportRow6>& rows) const;

    // The saved mass-assignment grid, in row order.
    static std::vector<ReportRow6> AssignedRows(TdmULOTables& tables);
};

// "ULO ALLOCATIONS": the door rows grouped by company, the headings under each company; printed even
// when empty. A column whose heading is emptied prints no values (the zero-cardholder list keeps three).
class TfrmUloReports {
  public:
    std::string Title = "ULO ALLOCATIONS";
    ReportRow6 Headings = {"BUILDING", "DEVICE", "CARDHOLDERS", "SCHEDULES", "HOLIDAYS", "ACCESS LEVELS"};
    // The door rows printed: a condition on the door table's own columns with its bound values; empty
    // prints every row.
    std::string Where;
    std::vector<db::Value> Params;
    core::BandedReport Build(TdmULOTables& tables) const;
};

// "DEVICES WITH NO ASSIGNMENT": device, partitions, serial number; printed even when empty.
class TfrmNotAssigned {
  public:
    std::string Title = "DEVICES WITH NO ASSIGNMENT";
    std::vector<std::array<std::string, 3>> Rows;
    core::BandedReport Build() const;
};

// One line of the allocation summary: the door row's indexes and quantities with the joined labels.
struct SummaryRow {
    std::int64_t company = 0, building = 0, partition = 0, devType = 0, dovSeqNo = 0, devIndex = 0;
    db::Value cardholders, schedules, holidays, access, primaryCompany, primaryPartition;
    std::string companyLabel, buildingLabel, partitionLabel, deviceLabel, typeText;
};

// The summary's report: grouped by company, silver group and heading bands; not printed when empty.
class TfrmQR_MultGrp {
  public:
    std::string Title = "ULO ALLOCATIONS";
    core::BandedReport Build(TdmULOTables& tables, const std::vector<SummaryRow>& rows) const;
    // The seven printed texts of one row: building, partition, device and the four quantities, by the
    // rules that blank what a row does not use.
    static std::array<std::string, 7> PrintedTexts(const SummaryRow& row, bool musterStation,
                                                   const std::string& buildingLabel,
                                                   const std::string& partitionLabel,
                                                   const std::string& deviceLabel);
};

// The text a quantity prints: empty for a null value.
std::string QuantityText(const db::Value& value);

}  // namespace qor::resources

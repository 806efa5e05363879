// The allocation summary: every door allocation joined with its company, building, partition, type and
// device, the dialers' translation spaces as rows of their own, filtered by four lists, sorted by a title
// click, greyed where a value has no meaning, and printed grouped by company.
//
// The translation rows are read from ULO_MC_TRANSLATION.DB by the query itself, as a second part of it;
// nothing is added to the door or device tables, so nothing can be left there for an export to pick up.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resources/AllocationReports.h"
#include "resources/UloTables.h"

namespace qor::resources {

inline constexpr const char* kAll = "All";

// The grid's columns, in order.
enum class SummaryColumn {
    Company,
    Building,
    Partition,
    Type,
    Device,
    Cardholders,
    Schedules,
    Holidays,
    Access
};
inline constexpr int kSummaryColumns = 9;
struct SummaryColumnInfo {
    const char* field;
    const char* title;
    int width;  // characters
};
const SummaryColumnInfo& SummaryColumnOf(SummaryColumn column);

class TSummaryLogic {
  public:
    explicit TSummaryLogic(TdmULOTables& tables);

    // Fills the four lists, then runs the query.
    void FormCreate();
    std::vector<std::string> Companies, Buildings, Partitions, DeviceTypes;
    // The lists' current texts.
    std::string Company = kAll, Building = kAll, Partition = kAll, DeviceType = kAll;

    int SortState =
        0;  // 0 default; 1 to 4 ascending by company, building, partition, type; 5 to 8 descending
    std::string SummaryFilter;

    // Rebuilds the filter and reruns the query.
    void BuildSummaryQuery();
    // A list changed: reruns with the new filter. When nothing passes, says "Filter returned no
    // records.", sets every list back to "All" and shows everything; answers false then.
    bool FilterChanged();
    // A click on a column title; other columns than the four sortable ones do nothing.
    void TitleClick(SummaryColumn column);
    // The picture of a title: 36 for the sortable titles, then 37 (ascending or default) or 38
    // (descending) for the sorted one; -1 for the others.
    int TitleImage(SummaryColumn column) const;

    std::vector<SummaryRow> Rows;
    std::string Text(int row, SummaryColumn column) const;
    // Silver on silver: a value that has no meaning for the row.
    bool Greyed(int row, SummaryColumn column) const;

    core::BandedReport Report() const;

    // The query of a sort state with a filter over its result's columns ("COMPANY_INDEX_NO = ? AND ...").
    static std::string SummarySql(int sortState, const std::string& where);

  private:
    std::string BuildFilter(std::vector<db::Value>& params, std::string& where) const;
    TdmULOTables& tables_;
    std::set<std::pair<std::int64_t, std::int64_t>> musters_;
};

}  // namespace qor::resources

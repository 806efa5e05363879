// The route allocation dialog's records: a company's communication routes of ULO_ROUTES.DB moved through
// one at a time, with rows inserted and deleted by the navigator kept pending until OK posts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "resources/UloTables.h"

namespace qor::resources {

struct RouteRecord {
    std::int64_t rowid = 0;  // 0: inserted, not yet posted
    std::int64_t routeId = 0;
    std::string label, description;
};

class TRouteAllocation {
  public:
    TRouteAllocation(TdmULOTables& tables, std::int64_t company);

    const std::vector<RouteRecord>& Records() const { return records_; }
    int Current() const { return current_; }
    // The navigator's moves; a page is ten records.
    void First();
    void PriorPage();
    void Prior();
    void Next();
    void NextPage();
    void Last();
    // A new route of the company after the current record (its id one above the highest).
    void Insert();
    void Delete();
    bool Pending() const { return !deleted_.empty() || Inserted() > 0; }
    // Writes what was inserted and deleted, in one transaction.
    void Post();
    // Forgets it and reads the stored routes again.
    void Cancel();

  private:
    void Read();
    std::size_t Inserted() const;
    void Move(int to);
    TdmULOTables& tables_;
    std::int64_t company_;
    std::vector<RouteRecord> records_;
    std::vector<std::int64_t> deleted_;
    int current_ = -1;
};

}  // namespace qor::resources

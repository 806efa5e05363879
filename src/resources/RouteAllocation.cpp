// The route allocation dialog's records.
#include "resources/RouteAllocation.h"

#include <algorithm>

#include "resources/UloSql.h"

namespace qor::resources {

TRouteAllocation::TRouteAllocation(TdmULOTables& tables, std::int64_t company)
    : tables_(tables), company_(company) {
    Read();
}

// Replaces the records with the stored ones and drops the pending deletions, so it doubles as the
// undo for Cancel. The current record becomes the first, or -1 when the company has no routes.
void TRouteAllocation::Read() {
    records_.clear();
    deleted_.clear();
    for (const sql::Row& r :
         sql::Read(tables_.GetSession(), kUloFolder,
                   "SELECT rowid, ROUTE_ID, ROUTE_LABEL_STR, ROUTE_DESC_STR FROM \"ULO_ROUTES.DB\" "
                   "WHERE COMPANY_INDEX_NO = ? ORDER BY rowid",
                   {company_}))
        records_.push_back(
            {sql::Int(r[0]), r[1].IsNull() ? 0 : sql::Int(r[1]), sql::Text(r[2]), sql::Text(r[3])});
    current_ = records_.empty() ? -1 : 0;
}

std::size_t TRouteAllocation::Inserted() const {
    return static_cast<std::size_t>(
        std::count_if(records_.begin(), records_.end(), [](const RouteRecord& r) { return r.rowid == 0; }));
}

// Keeps the cursor on an existing record: from index 2 of five records PriorPage asks for -8 and
// lands on 0, NextPage asks for 12 and lands on 4. With no records the cursor stays at -1.
void TRouteAllocation::Move(int to) {
    if (records_.empty()) return;
    current_ = std::clamp(to, 0, static_cast<int>(records_.size()) - 1);
}

void TRouteAllocation::First() { Move(0); }
void TRouteAllocation::PriorPage() { Move(current_ - 10); }
void TRouteAllocation::Prior() { Move(current_ - 1); }
void TRouteAllocation::Next() { Move(current_ + 1); }
void TRouteAllocation::NextPage() { Move(current_ + 10); }
void TRouteAllocation::Last() { Move(static_cast<int>(records_.size()) - 1); }

void TRouteAllocation::Insert() {
    // The highest id is taken from the stored rows and from the pending ones. Stored rows waiting
    // for deletion still count, so their ids are not handed out again before Post. With 7 stored
    // and 8 pending the new route is 9; with no routes at all it is 1.
    std::int64_t id = 0;
    for (const sql::Row& r :
         sql::Read(tables_.GetSession(), kUloFolder,
                   "SELECT max(ROUTE_ID) FROM \"ULO_ROUTES.DB\" WHERE COMPANY_INDEX_NO = ?", {company_}))
        if (!r[0].IsNull()) id = sql::Int(r[0]);
    for (const RouteRecord& r : records_) id = std::max(id, r.routeId);
    // With no current record the cursor is -1, so the new one goes to the front and becomes index
    // 0.
    records_.insert(records_.begin() + (current_ + 1),
                    RouteRecord{0, id + 1, "Route " + std::to_string(id + 1), ""});
    ++current_;
}

void TRouteAllocation::Delete() {
    if (current_ < 0) return;
    const auto at = records_.begin() + current_;
    // Only a stored row needs a DELETE later; one inserted since the last read simply disappears.
    if (at->rowid != 0) deleted_.push_back(at->rowid);
    records_.erase(at);
    // The cursor stays on the record that moved up, steps back when the last was deleted, and ends
    // at -1 when none is left.
    if (current_ >= static_cast<int>(records_.size())) current_ = static_cast<int>(records_.size()) - 1;
}

void TRouteAllocation::Post() {
    auto& s = tables_.GetSession();
    std::vector<sql::Row> inserts, deletes;
    for (const RouteRecord& r : records_)
        if (r.rowid == 0) inserts.push_back({company_, r.routeId, r.label, r.description});
    for (std::int64_t rowid : deleted_) deletes.push_back({rowid});
    db::Transaction tx(s, {tables_.UloFile("ULO_ROUTES.DB")});
    sql::ExecEach(s, kUloFolder, "DELETE FROM \"ULO_ROUTES.DB\" WHERE rowid = ?", deletes);
    sql::ExecEach(
        s, kUloFolder,
        "INSERT INTO \"ULO_ROUTES.DB\" (COMPANY_INDEX_NO, ROUTE_ID, ROUTE_LABEL_STR, ROUTE_DESC_STR) VALUES "
        "(?, ?, ?, ?)",
        inserts);
    tx.Commit();
    // Read puts the cursor back on the first record, so the position is saved and clamped again.
    // It is the position that is kept, not the record: the stored order is by rowid.
    const int at = current_;
    Read();
    Move(at);
}

void TRouteAllocation::Cancel() {
    const int at = current_;
    Read();
    Move(at);
}

}  // namespace qor::resources

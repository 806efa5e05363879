// The fire-fighter telephone unit's row.
#include "cabinet/modules/FirePhoneModule.h"

#include <algorithm>

#include "core/ModuleTypes.h"
#include "core/RoutingMatrices.h"

namespace qor::cabinet {

namespace mt = core::moduletype;

using db::Value;

// Keeps the single row of timers, class and call-in route of a telephone unit, found by cabinet
// and slot. The constructor reads the row or inserts one with starting values; Save writes the
// caller's settings and then refreshes the copy in memory. The free function picks the entry to
// select after a list of routes has changed.
int PickRouteIndex(const std::string& oldText, int oldIndex, int oldCount,
                   const std::vector<std::string>& now) {
    const auto it = std::find(now.begin(), now.end(), oldText);
    // The text wins over the position: "B" at index 1 is followed to index 2 in {"A", "C", "B"}.
    // With duplicates the first match is taken.
    if (!oldText.empty() && it != now.end()) return static_cast<int>(it - now.begin());
    // The text is gone and the list has shrunk, so the old index may lie past the end; the first
    // entry is taken, or -1 from an empty list.
    if (static_cast<int>(now.size()) < oldCount) return now.empty() ? -1 : 0;
    return oldIndex;
}

FirePhoneModule::FirePhoneModule(int cabinet, int slot, db::Session& session) : session_(session) {
    module_ = ReadRailModule(
        cabinet, slot, [](std::string_view t) { return t == mt::kFirePhoneUnit; }, session_);
    auto q =
        SelectBound("TAV_WORK",
                    "SELECT \"Off Hook Timer\", \"Scroll Timer\", \"Inactivity Timer\", \"Hang Up Timer\", "
                    "\"Firephone Class\", \"CallInRoute\" FROM \"FIREPHON.DB\" WHERE \"Cabinet Number\" = ?1 "
                    "AND \"Slot Position\" = ?2",
                    {cabinet, slot}, session_);
    if (q->IsEmpty()) {
        // The row exists from the first opening on, whatever the user does next.
        ExecBoundSql(
            "TAV_WORK",
            "INSERT INTO \"FIREPHON.DB\" (\"Cabinet Number\", \"Slot Position\", \"Off Hook Timer\", "
            "\"Scroll Timer\", \"Inactivity Timer\", \"Hang Up Timer\") VALUES (?1, ?2, 10, 3, 20, 10)",
            {cabinet, slot}, session_);
        // The return skips the field reads below, as the query has no row to read from.
        created_ = true;
        return;
    }
    loaded_.offHook = IntField(*q, 0);
    loaded_.scroll = IntField(*q, 1);
    loaded_.inactivity = IntField(*q, 2);
    loaded_.hangUp = IntField(*q, 3);
    // Any stored class other than 1 reads as 0, the same rule Save applies before writing.
    loaded_.commClass = IntField(*q, 4) == 1 ? 1 : 0;
    loaded_.callInRoute = q->Fields(5).IsNull() ? 0 : IntField(*q, 5);
}

std::vector<std::string> FirePhoneModule::CallInRoutes() const {
    std::vector<std::string> list;
    core::LoadRoutingLabels(list, 1, "TAV_WORK", session_);
    return list;
}

void FirePhoneModule::Save(const FirePhoneSettings& s) {
    const int commClass = s.commClass == 1 ? 1 : 0;
    // The order is fixed by the placeholders ?1 to ?8, which the UPDATE and the INSERT below
    // share.
    const std::vector<Value> values = {module_.cabinet, module_.slot, s.offHook, s.scroll,
                                       s.inactivity,    s.hangUp,     commClass, s.callInRoute};
    db::Transaction tx(session_, WorkTableFiles({"FIREPHON.DB"}, session_));
    const auto changed = ExecBoundSql(
        "TAV_WORK",
        "UPDATE \"FIREPHON.DB\" SET \"Off Hook Timer\" = ?3, \"Scroll Timer\" = ?4, \"Inactivity "
        "Timer\" = ?5, \"Hang Up Timer\" = ?6, \"Firephone Class\" = ?7, \"CallInRoute\" = ?8 WHERE "
        "\"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2",
        values, session_);
    // No row changed means that the unit has none, so the same values are inserted within the same
    // transaction.
    if (changed == 0)
        ExecBoundSql(
            "TAV_WORK",
            "INSERT INTO \"FIREPHON.DB\" (\"Cabinet Number\", \"Slot Position\", \"Off Hook Timer\", "
            "\"Scroll Timer\", \"Inactivity Timer\", \"Hang Up Timer\", \"Firephone Class\", "
            "\"CallInRoute\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
            values, session_);
    tx.Commit();
    loaded_ = s;
    // Replaces the caller's raw class with the stored one, so a class of 5 is held as 0, as a
    // reload would give.
    loaded_.commClass = commClass;
}

}  // namespace qor::cabinet

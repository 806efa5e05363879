// Message-annunciation routes.
#include "objects/MsgAnnunciationRouting.h"

#include <algorithm>

#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::objects {

namespace ofield = core::objectfield;

namespace {

using db::Value;
using detail::kWork;

using detail::MarkModified;

using detail::Exec;

}  // namespace

// Sorts a copy of the routes for display. Routes below kFirstUserRoute come first, by ID, and user
// routes follow by label without regard to case. The stable sort leaves user routes whose labels
// differ only in case in their incoming order. With 0 and 1 as the fixed routes, 3 "alpha", 1, 2
// "Beta", 0 comes out as 0, 1, 3, 2.
std::vector<AnnunciationRoute> RouteListOrder(std::vector<AnnunciationRoute> routes) {
    std::stable_sort(routes.begin(), routes.end(), [](const auto& a, const auto& b) {
        const bool fixedA = a.id < kFirstUserRoute, fixedB = b.id < kFirstUserRoute;
        // If just one of the two is fixed, it goes first whatever its label; IDs decide only
        // between two fixed routes.
        if (fixedA || fixedB) return fixedA && fixedB ? a.id < b.id : fixedA;
        return helper::UpperAscii(a.label) < helper::UpperAscii(b.label);
    });
    return routes;
}

MsgAnnunciationRoutes::MsgAnnunciationRoutes(db::Session& session) : session_(session) {}

std::vector<AnnunciationRoute> MsgAnnunciationRoutes::Routes() const {
    db::Query q(
        kWork,
        "SELECT \"Routing ID\", \"Routing Label\" FROM \"MSGANNUNCIATIONROUTING.DB\" ORDER BY \"Routing ID\"",
        session_);
    q.Open();
    std::vector<AnnunciationRoute> v;
    for (q.First(); !q.Eof(); q.Next())
        v.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    return v;
}

// Walks the table row by row until the ID matches, because LoadFromDataSet takes the matrix from
// the row the table stands on. An ID without a row gives nullopt, which differs from a route with
// no groups.
std::optional<core::TMARoutingArray> MsgAnnunciationRoutes::Load(int id) const {
    db::Table t(kWork, "MSGANNUNCIATIONROUTING.DB", session_);
    t.SetReadOnly(true);
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
        if (t.FieldByName("Routing ID").AsInteger() != id) continue;
        core::TMARoutingArray route;
        route.LoadFromDataSet(t);
        return route;
    }
    return std::nullopt;
}

// Overwrites the whole matrix, so the caller passes the full set of groups and not just the
// changes. For a fixed route it returns silently, without marking the project modified.
void MsgAnnunciationRoutes::SaveGroups(int id, const core::TMARoutingArray& groups) {
    if (id < kFirstUserRoute) return;
    Exec(session_,
         "UPDATE \"MSGANNUNCIATIONROUTING.DB\" SET \"Routing Matrix\" = ?2 WHERE \"Routing ID\" = ?1",
         {id, Value(db::Bytes(groups.Matrix.begin(), groups.Matrix.end()))});
    MarkModified();
}

// Add and Rename both pass through here before they write. `word` completes the message, "added"
// or "changed"; a default result means the label can be used.
LabelCheck MsgAnnunciationRoutes::CheckLabel(std::string_view label, std::string_view word) const {
    if (label.empty())
        return {LabelProblem::Empty,
                "The Msg Annunciation Routing Label you specified was blank and cannot be used."};
    for (const auto& r : Routes())
        if (helper::EqualsNoCase(r.label, label))
            return {LabelProblem::Exists,
                    "The specified Msg Annunciation Routing Label '" + std::string(label) +
                        "' already exists.\r\nThe new Msg Annunciation Routing was not " + std::string(word) +
                        "!"};
    return {};
}

std::optional<int> MsgAnnunciationRoutes::NewRouteId() const {
    db::Query q(kWork, "SELECT COUNT(*) FROM \"MSGANNUNCIATIONROUTING.DB\"", session_);
    q.Open();
    const auto n = static_cast<int>(q.Fields(0).AsInteger());
    if (n >= kMaxAnnunciationRoutes) return std::nullopt;
    // The count serves as the next ID because IDs run from 0 without gaps: five routes hold 0 to
    // 4, so the new one gets 5. Delete keeps this true by renumbering.
    return n;
}

MsgAnnunciationRoutes::NewResult MsgAnnunciationRoutes::Add(std::string_view typedLabel) {
    const auto id = NewRouteId();
    if (!id)
        return {{LabelProblem::Exists, "Maximum number of Msg Annunciation Routings reached."}, std::nullopt};
    // The ID must be known before the label is final, since ReplaceHash takes it; the duplicate
    // check then sees the label exactly as it will be stored.
    const std::string label = ReplaceHash(core::FitProjectText(typedLabel, kAnnunciationRouteLabelSize), *id);
    auto check = CheckLabel(label, "added");
    if (!check) return {check, std::nullopt};
    // A new route starts out reaching every existing group; SaveGroups narrows it later.
    core::TMARoutingArray all;
    for (const auto& g : MsgAnnunciationGroups(session_).Groups()) all.AddGroup(g.id);
    Exec(session_,
         "INSERT INTO \"MSGANNUNCIATIONROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") "
         "VALUES "
         "(?1, ?2, ?3)",
         {*id, Value(label), Value(db::Bytes(all.Matrix.begin(), all.Matrix.end()))});
    MarkModified();
    return {check, id};
}

LabelCheck MsgAnnunciationRoutes::Rename(int id, std::string_view typedLabel) {
    if (id < kFirstUserRoute) return {LabelProblem::Exists, "Routes 0 and 1 cannot be changed."};
    const std::string label = ReplaceHash(core::FitProjectText(typedLabel, kAnnunciationRouteLabelSize), id);
    auto check = CheckLabel(label, "changed");
    if (!check) return check;
    Exec(session_,
         "UPDATE \"MSGANNUNCIATIONROUTING.DB\" SET \"Routing Label\" = ?2 WHERE \"Routing ID\" = ?1",
         {id, Value(label)});
    MarkModified();
    return check;
}

// Removes a user route and moves each higher ID down by one, in the route table and in the objects
// that refer to it. Both tables belong to one transaction because a half-done renumbering would
// leave objects pointing at the wrong routes.
void MsgAnnunciationRoutes::Delete(int id) {
    if (id < kFirstUserRoute) return;
    db::Transaction tx(session_, {session_.ResolveTablePath(kWork, "MSGANNUNCIATIONROUTING.DB"),
                                  session_.ResolveTablePath(kWork, "OBJECT.DB")});
    Exec(session_, "DELETE FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = ?1", {id});
    // Objects of the deleted route fall back to route 0; those above it follow their route down.
    core::DropAnnunciationRoute(kWork, id, session_);
    // The IDs close the gap in rising order, so that no route meets the one whose ID it takes.
    db::Query q(kWork,
                "SELECT \"Routing ID\" FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" > ?1 ORDER BY "
                "\"Routing ID\"",
                session_);
    q.SetParam(1, id);
    q.Open();
    // The IDs are collected before the first update, so the renumbering doesn't change rows the
    // query is still reading.
    std::vector<int> above;
    for (q.First(); !q.Eof(); q.Next()) above.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    db::Query move(kWork,
                   "UPDATE \"MSGANNUNCIATIONROUTING.DB\" SET \"Routing ID\" = ?2 WHERE \"Routing ID\" = ?1",
                   session_);
    // After deleting 3 from 0 to 5, `above` holds 4 and 5: 4 becomes 3, then 5 becomes 4. In
    // falling order, 5 would become 4 while the old 4 still existed.
    move.ExecSQLForEach(above.size(), [&above](std::size_t i, std::vector<Value>& v) {
        v = {above[i], above[i] - 1};
    });
    tx.Commit();
    MarkModified();
}

}  // namespace qor::objects

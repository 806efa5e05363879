// Network routings and the routing choices of a cabinet.
#include "cabinet/NetworkRouting.h"

#include <algorithm>
#include <filesystem>

#include "cabinet/CabinetInternal.h"
#include "cabinet/CabinetList.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"

namespace qor::cabinet {

namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kWork;

// Every column that names a routing, by table.
struct RoutingColumn {
    const char* table;
    std::string_view column;
};
const RoutingColumn kRoutingColumns[] = {
    {"OBJECT.DB", core::objectfield::kRoutingIndex},
    {"OBJECT.DB", core::objectfield::kAltRoutingIndex},
    {"CABINET.DB", core::cabinetfield::kNetStateIndex},
    {"CABINET.DB", core::cabinetfield::kNetResetIndex},
    {"CABINET.DB", core::cabinetfield::kNetAlarmSilenceIndex},
    {"CABINET.DB", core::cabinetfield::kNetTroubleSilenceIndex},
    {"CABINET.DB", core::cabinetfield::kNetDrillIndex},
    {"CABINET.DB", core::cabinetfield::kNetAckIndex},
    {"KEL_PLX_DTL.DB", "PLX_PANEL_ROUTING"},
    {"KEL_PLX_DTL.DB", "PLX_RESET_ROUTING"},
    {"KEL_PLX_DTL.DB", "PLX_PANEL_SILENCE_ROUTING"},
    {"KEL_PLX_DTL.DB", "PLX_ALARM_SILENCE_ROUTING"},
    {"FIREPHON.DB", "CallInRoute"},
};

}  // namespace

NetworkRoutings::NetworkRoutings(db::Session& session) : session_(session) {}

std::int64_t NetworkRoutings::Exec(const std::string& sql, const std::vector<Value>& params) const {
    return db::ExecBound(kWork, sql, params, session_);
}

std::vector<Routing> NetworkRoutings::List() const {
    db::Query q(kWork,
                "SELECT \"Routing ID\", \"Routing Label\", \"Routing Matrix\" FROM \"ROUTING.DB\" ORDER BY "
                "\"Routing ID\"",
                session_);
    q.Open();
    std::vector<Routing> v;
    for (q.First(); !q.Eof(); q.Next())
        v.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString(),
                     MatrixValue(q.Fields(2).AsBytes())});
    return v;
}

std::string NetworkRoutings::CheckLabel(std::string_view label, std::optional<int> self) const {
    if (label.empty()) return "Please specify a Routing Label.";
    // Always checked, whether or not a routing is selected in the list: two routings that differ only
    // in case could not be told apart by the rules that name them.
    for (const auto& r : List())
        if ((!self || r.id != *self) && helper::EqualsNoCase(r.label, label))
            return "The specified Routing Label '" + std::string(label) +
                   "' already exists.\r\nThe new Routing was not added!";
    return "";
}

std::optional<std::string> NetworkRoutings::Add(std::string_view label, int cabinetCount) {
    const auto all = List();
    if (static_cast<int>(all.size()) >= kMaxRoutings)
        return std::string("Maximum number of routings reached.");
    std::string l = core::FitProjectText(label, kRoutingLabelSize);
    if (auto problem = CheckLabel(l); !problem.empty()) return problem;
    const std::uint64_t cabinets =
        cabinetCount >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << std::max(cabinetCount, 0)) - 1);
    Exec(
        "INSERT INTO \"ROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing Matrix\") VALUES (?1, ?2, "
        "?3)",
        {static_cast<int>(all.size()), Value(l), Value(MatrixBytes(cabinets))});
    return std::nullopt;
}

std::optional<std::string> NetworkRoutings::Rename(int id, std::string_view label) {
    if (id < 2) return std::string("Routings 0 and 1 cannot be changed.");
    std::string l = core::FitProjectText(label, kRoutingLabelSize);
    std::string current;
    for (const auto& r : List())
        if (r.id == id) current = r.label;
    // The label as it is counts as taken (its own routing has it); a change of case alone is the
    // routing's own label written otherwise, and needs no check.
    if (l == current) return CheckLabel(l);
    if (!helper::EqualsNoCase(l, current))
        if (auto problem = CheckLabel(l, id); !problem.empty()) return problem;
    Exec("UPDATE \"ROUTING.DB\" SET \"Routing Label\" = ?2 WHERE \"Routing ID\" = ?1", {id, Value(l)});
    return std::nullopt;
}

bool NetworkRoutings::SetCabinets(int id, std::uint64_t cabinets) {
    if (id < 2) return false;
    return Exec(
               "UPDATE \"ROUTING.DB\" SET \"Routing Matrix\" = ?2 WHERE \"Routing ID\" = ?1 AND \"Routing "
               "Label\" "
               "<> ?3",
               {id, Value(MatrixBytes(cabinets)), Value(kAllCabinetsRouting)}) > 0;
}

void NetworkRoutings::Delete(int id) {
    if (id < 2) return;
    std::vector<std::filesystem::path> files;
    for (const char* t : {"ROUTING.DB", "OBJECT.DB", "CABINET.DB", "KEL_PLX_DTL.DB", "FIREPHON.DB"}) {
        auto p = session_.ResolveTablePath(kWork, t);
        if (std::filesystem::exists(p)) files.push_back(p);
    }
    auto has = [&](const char* t) { return std::filesystem::exists(session_.ResolveTablePath(kWork, t)); };
    db::Transaction tx(session_, files);
    Exec("DELETE FROM \"ROUTING.DB\" WHERE \"Routing ID\" = ?1", {id});
    // The objects' routings follow through core, which owns them.
    core::DropNetworkRouting(kWork, id, session_);
    for (const auto& c : kRoutingColumns) {
        if (!has(c.table) || std::string_view(c.table) == "OBJECT.DB") continue;
        {
            // A project older than a column has no references in it.
            db::Table t(kWork, c.table, session_);
            t.SetReadOnly(true);
            t.Open();
            if (!t.FindField(c.column)) continue;
        }
        const std::string t = std::string("\"") + c.table + "\"", col = "\"" + std::string(c.column) + "\"";
        // References to the deleted routing fall back to routing 0; those above it follow their routing.
        Exec("UPDATE " + t + " SET " + col + " = CASE WHEN " + col + " = ?1 THEN 0 ELSE " + col +
                 " - 1 END WHERE " + col + " >= ?1",
             {id});
    }
    // The IDs close the gap in rising order, so that no routing meets the one whose ID it takes.
    db::Query q(kWork,
                "SELECT \"Routing ID\" FROM \"ROUTING.DB\" WHERE \"Routing ID\" > ?1 ORDER BY \"Routing ID\"",
                session_);
    q.SetParam(1, id);
    q.Open();
    std::vector<int> above;
    for (q.First(); !q.Eof(); q.Next()) above.push_back(static_cast<int>(q.Fields(0).AsInteger()));
    for (int b : above)
        Exec("UPDATE \"ROUTING.DB\" SET \"Routing ID\" = ?2 WHERE \"Routing ID\" = ?1", {b, b - 1});
    tx.Commit();
}

std::array<int, 6> NetworkRoutings::CabinetRoutings(int cabinet) const {
    std::array<int, 6> ids{};
    std::string cols;
    for (int i = 0; i < 6; ++i) cols += (i ? ", \"" : "\"") + std::string(kCabinetRoutingFields[i]) + "\"";
    db::Query q(kWork,
                "SELECT " + cols + " FROM \"CABINET.DB\" WHERE " + cabinetfield::kCabinetNumber + " = ?1",
                session_);
    q.SetParam(1, cabinet);
    q.Open();
    if (q.IsEmpty()) return ids;
    q.First();
    for (int i = 0; i < 6; ++i) ids[static_cast<std::size_t>(i)] = static_cast<int>(q.Fields(i).AsInteger());
    return ids;
}

void NetworkRoutings::SetCabinetRoutings(int cabinet, const std::array<int, 6>& ids) {
    std::string sets;
    std::vector<Value> params{cabinet};
    for (int i = 0; i < 6; ++i) {
        sets +=
            (i ? ", \"" : "\"") + std::string(kCabinetRoutingFields[i]) + "\" = ?" + std::to_string(i + 2);
        // No choice names routing 0, never the -1 that no routing has.
        params.emplace_back(std::max(ids[static_cast<std::size_t>(i)], 0));
    }
    Exec("UPDATE \"CABINET.DB\" SET " + sets + " WHERE " + cabinetfield::kCabinetNumber + " = ?1", params);
}

}  // namespace qor::cabinet

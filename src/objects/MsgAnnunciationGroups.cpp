// Message-annunciation groups and the annunciators in them.
#include "objects/MsgAnnunciationGroups.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "cabinet/CabinetOptions.h"
#include "core/ObjectRows.h"
#include "core/ProjectCodePage.h"
#include "core/ProjectData.h"
#include "core/RoutingMatrices.h"
#include "core/SharedTableFields.h"
#include "objects/ObjectsInternal.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/NullableValues.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/log/Log.h"

namespace qor::objects {

namespace ofield = core::objectfield;
namespace dovfield = core::dovfield;
namespace cabinetfield = core::cabinetfield;

namespace {

using db::Value;
using detail::kWork;

using detail::MarkModified;

using detail::Exec;

// Resolves table names of the work database to the file paths a transaction is opened on. Each
// transaction below names through it the tables its statements write, so a method that starts
// writing another table must add that table to its list as well.
std::vector<std::filesystem::path> Files(db::Session& session, std::initializer_list<const char*> tables) {
    std::vector<std::filesystem::path> files;
    for (const char* t : tables) files.push_back(session.ResolveTablePath(kWork, t));
    return files;
}

}  // namespace

// The precision of the format sets a minimum digit count and doesn't cut longer numbers: 5 with
// two digits gives "05", 123 with two digits gives "123". A minus sign isn't counted as a digit.
std::string ZeroPadded(long long value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*lld", digits, value);
    return buf;
}

// A library that can't be read costs the callers only the type names: the error is logged and the
// rows read up to then are returned. Callers must therefore expect a type number that has no
// entry. If a type occurs twice, the later row wins.
std::map<int, std::string> PrinterTypeDescriptions(db::Session& session) {
    std::map<int, std::string> types;
    try {
        db::Query q("TAV_GLOBAL",
                    "SELECT \"Printer Type\", \"Printer Type Description\" FROM \"PTR_TYPE.DB\"", session);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) types[db::IntOr(q.Fields(0))] = q.Fields(1).AsString();
    } catch (const db::EDatabaseError& e) {
        log::Warning(std::string("The printer types could not be read: ") + e.what());
    }
    return types;
}

std::string AnnunciatorKindName(int kind) {
    switch (kind) {
        case 1:
            return "Cabinet Display";
        case 2:
            return "Cabinet Port";
        case 3:
            return "Keypad Display";
        // An unknown kind is shown as its bare number.
        default:
            return std::to_string(kind);
    }
}

void SortAnnunciators(std::vector<AnnunciatorEntry>& entries, int column, bool ascending) {
    // The column is clamped because it indexes the five texts directly: -1 sorts by the first
    // column and 9 by the last.
    const auto c = static_cast<std::size_t>(std::clamp(column, 0, 4));
    std::stable_sort(entries.begin(), entries.end(), [c, ascending](const auto& a, const auto& b) {
        // Descending order swaps the operands instead of reversing a sorted list, so equal texts
        // keep their order in both directions. Texts are compared, not numbers, which is why the
        // addresses are padded with zeros.
        return ascending ? a.texts[c] < b.texts[c] : b.texts[c] < a.texts[c];
    });
}

// Builds a new string, so digits already inserted aren't scanned again. "Group #" with 12 becomes
// "Group 12", and "##" with 3 becomes "33".
std::string ReplaceHash(std::string_view label, int number) {
    std::string out;
    const std::string n = std::to_string(number);
    for (char ch : label) {
        if (ch == '#')
            out += n;
        else
            out += ch;
    }
    return out;
}

MsgAnnunciationGroups::MsgAnnunciationGroups(db::Session& session) : session_(session) {}

std::vector<AnnunciationGroup> MsgAnnunciationGroups::Groups() const {
    db::Query q(kWork, "SELECT \"ID\", \"Label\" FROM \"MSGANNUNCIATIONGROUPS.DB\" ORDER BY \"ID\"",
                session_);
    q.Open();
    std::vector<AnnunciationGroup> v;
    for (q.First(); !q.Eof(); q.Next()) v.push_back({db::IntOr(q.Fields(0)), q.Fields(1).AsString()});
    return v;
}

// Runs one query for each kind of annunciator and appends the results, so the order is by kind
// first. The item of each entry carries the keys that Move needs to find the row again; the five
// texts are for display and sorting only.
std::vector<AnnunciatorEntry> MsgAnnunciationGroups::Annunciators(int group) const {
    std::vector<AnnunciatorEntry> out;
    {
        // The type and label of the slot 1 module come from subqueries limited to one row. A join
        // would repeat a cabinet that has several such DOV rows and drop one that has none.
        db::Query q(kWork,
                    "SELECT c." + cabinetfield::kCabinetNumber + ", c." + cabinetfield::kCabinetLabel +
                        ", "
                        "(SELECT d." +
                        dovfield::kDovType + " FROM \"DOV.DB\" d WHERE d." + dovfield::kCabinetNumber +
                        " = c." + cabinetfield::kCabinetNumber +
                        " "
                        "AND d." +
                        dovfield::kSlotPosition + " = 1 AND d." + dovfield::kFunctionFlag +
                        " = 'A' LIMIT 1), "
                        "(SELECT d." +
                        dovfield::kDovLabel + " FROM \"DOV.DB\" d WHERE d." + dovfield::kCabinetNumber +
                        " = c." + cabinetfield::kCabinetNumber +
                        " "
                        "AND d." +
                        dovfield::kSlotPosition + " = 1 AND d." + dovfield::kFunctionFlag +
                        " = 'A' LIMIT 1) "
                        "FROM \"CABINET.DB\" c WHERE c." +
                        cabinetfield::kLCDAnnunciationGroupID + " = ?1 ORDER BY c." +
                        cabinetfield::kCabinetNumber,
                    session_);
        q.SetParam(1, group);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int cab = db::IntOr(q.Fields(0));
            const std::string label = q.Fields(1).AsString();
            // The display is addressed through its cabinet alone, so key1 stays 0. Cabinet 7 gets
            // the address "07320000".
            out.push_back({{1, 0, cab, label},
                           {"1", ZeroPadded(cab, 2) + "320000", label, q.Fields(2).AsString(),
                            q.Fields(3).AsString()}});
        }
    }
    {
        const auto types = PrinterTypeDescriptions(session_);
        // A cabinet is found when either port is in the group, and ?1 is bound once for both
        // conditions. The row doesn't say which port matched, so the loop below tests each one.
        db::Query q(kWork,
                    "SELECT " + cabinetfield::kCabinetNumber + ", " + cabinetfield::kCabinetLabel + ", " +
                        cabinetfield::kPort1AnnunciationGroupID + ", " +
                        cabinetfield::kPort2AnnunciationGroupID + ", " + cabinetfield::kPort1Type + ", " +
                        cabinetfield::kPort2Type +
                        " FROM \"CABINET.DB\" "
                        "WHERE " +
                        cabinetfield::kPort1AnnunciationGroupID + " = ?1 OR " +
                        cabinetfield::kPort2AnnunciationGroupID +
                        " = ?1 "
                        "ORDER BY " +
                        cabinetfield::kCabinetNumber,
                    session_);
        q.SetParam(1, group);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int cab = db::IntOr(q.Fields(0));
            const std::string label = q.Fields(1).AsString();
            for (int p = 1; p <= 2; ++p) {
                // Port p has its group in field 1 + p and its type in field 3 + p, so port 2 reads
                // fields 3 and 5. The NULL test comes first because a port without a stored group
                // belongs to no group, whatever number the conversion would give for it.
                if (q.Fields(1 + p).IsNull() || db::IntOr(q.Fields(1 + p)) != group) continue;
                const auto type = types.find(db::IntOr(q.Fields(3 + p)));
                out.push_back({{2, p, cab, label},
                               {"2", ZeroPadded(cab, 2), label, "<port " + std::to_string(p) + ">",
                                type == types.end() ? std::string("Undefined") : type->second}});
            }
        }
    }
    {
        // The left joins keep a keypad in the list even when its module or cabinet row is gone.
        // The module's DOV address and label come from its object at device address 0, the
        // keypad's own label from KEL_DEVICE.DB.
        db::Query q(
            kWork,
            "SELECT p.\"DOV_SEQ_NO\", p.\"DEV_INDEX_NO\", k.\"CABINET_NO\", c." +
                cabinetfield::kCabinetLabel + ", (SELECT o." + ofield::kDovAddress +
                " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber + " = k.\"CABINET_NO\" AND o." +
                ofield::kSlotPosition + " = k.\"SLOT_NO\" AND o." + ofield::kFunctionFlag + " = 'L' AND o." +
                ofield::kDeviceAddress + " = 0), (SELECT o." + ofield::kLabelText +
                " FROM \"OBJECT.DB\" o WHERE o." + ofield::kCabinetNumber + " = k.\"CABINET_NO\" AND o." +
                ofield::kSlotPosition + " = k.\"SLOT_NO\" AND o." + ofield::kFunctionFlag + " = 'L' AND o." +
                ofield::kDeviceAddress +
                " = 0), (SELECT v.\"DEV_LABEL_STR\" FROM \"KEL_DEVICE.DB\" v WHERE v.\"DOV_SEQ_NO\" = "
                "p.\"DOV_SEQ_NO\" AND v.\"DEV_INDEX_NO\" = p.\"DEV_INDEX_NO\") FROM \"KEL_PLX_DTL.DB\" p "
                "LEFT JOIN \"KEL_3.DB\" k ON k.\"DOV_SEQ_NO\" = p.\"DOV_SEQ_NO\" LEFT JOIN \"CABINET.DB\" c "
                "ON c." +
                cabinetfield::kCabinetNumber +
                " = k.\"CABINET_NO\" WHERE p.\"AnnunciationGroupID\" = ?1 ORDER BY "
                "p.\"DOV_SEQ_NO\", p.\"DEV_INDEX_NO\"",
            session_);
        q.SetParam(1, group);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int seq = db::IntOr(q.Fields(0)), index = db::IntOr(q.Fields(1));
            const std::string keypad = q.Fields(6).AsString();
            // The address is cabinet, DOV address and keypad index times 100. Cabinet 3, DOV
            // address 5 and index 2 give "03050200".
            out.push_back({{3, seq, index, keypad},
                           {"3",
                            ZeroPadded(db::IntOr(q.Fields(2)), 2) + ZeroPadded(db::IntOr(q.Fields(4)), 2) +
                                ZeroPadded(static_cast<long long>(index) * 100, 4),
                            q.Fields(3).AsString(), q.Fields(5).AsString(), keypad}});
        }
    }
    return out;
}

// The target is used as given, without a look whether such a group exists. An empty selection
// returns before the transaction, so it doesn't mark the project as modified.
void MsgAnnunciationGroups::Move(const std::vector<TListType>& entries, int target) {
    if (entries.empty()) return;
    db::Transaction tx(session_, Files(session_, {"CABINET.DB", "KEL_PLX_DTL.DB"}));
    for (const auto& e : entries) {
        if (e.kind == 1 || e.kind == 2) {
            // The number is cast to the output enumeration, which must therefore keep the display
            // at 0 and the ports at 1 and 2. The clamp keeps a port entry from ever reaching the
            // display's value.
            const int field = e.kind == 1 ? 0 : std::clamp(e.key1, 1, 2);
            cabinet::SetCabinetAnnunciationGroup(
                kWork, e.key2, static_cast<cabinet::AnnunciationOutput>(field), target, session_);
        } else if (e.kind == 3) {
            Exec(session_,
                 "UPDATE \"KEL_PLX_DTL.DB\" SET \"AnnunciationGroupID\" = ?1 WHERE \"DOV_SEQ_NO\" = ?2 AND "
                 "\"DEV_INDEX_NO\" = ?3",
                 {target, e.key1, e.key2});
        }
    }
    // The project is marked as modified only after the commit, so a statement that throws leaves
    // it unmarked. The other methods keep the same order.
    tx.Commit();
    MarkModified();
}

// Works on the group number rather than on a list of entries: the cabinet helper replaces it in
// CABINET.DB and the UPDATE below does so for the keypads. Equal groups return early, since
// nothing would change.
void MsgAnnunciationGroups::MoveAll(int from, int to) {
    if (from == to) return;
    db::Transaction tx(session_, Files(session_, {"CABINET.DB", "KEL_PLX_DTL.DB"}));
    cabinet::ReplaceCabinetAnnunciationGroup(kWork, from, to, session_);
    Exec(session_,
         "UPDATE \"KEL_PLX_DTL.DB\" SET \"AnnunciationGroupID\" = ?1 WHERE \"AnnunciationGroupID\" = ?2",
         {to, from});
    tx.Commit();
    MarkModified();
}

std::optional<int> MsgAnnunciationGroups::NewGroupId() const {
    // One flag for each ID from 0 to 255, so the ID is its own index. Stored IDs outside that
    // range are skipped, as they would index past the vector.
    std::vector<bool> taken(kMaxAnnunciationGroup + 1, false);
    for (const auto& g : Groups())
        if (g.id >= 0 && g.id <= kMaxAnnunciationGroup) taken[static_cast<std::size_t>(g.id)] = true;
    // The search starts at 1 because 0 is the pool. With groups 0, 1, 2 and 4 the result is 3. The
    // ID isn't reserved: it counts as taken only once Add has stored it.
    for (int id = 1; id <= kMaxAnnunciationGroup; ++id)
        if (!taken[static_cast<std::size_t>(id)]) return id;
    return std::nullopt;
}

// Compares without regard to case and against every group, the pool included. It expects the label
// already fitted to the column, as Add and Rename pass it. The rename flag only chooses the last
// sentence of the message.
LabelCheck MsgAnnunciationGroups::CheckLabel(std::string_view label, bool rename) const {
    if (label.empty()) return {LabelProblem::Empty, "Please specify a Msg Annunciation Group Label."};
    for (const auto& g : Groups())
        if (helper::EqualsNoCase(g.label, label))
            return {LabelProblem::Exists, "The specified Msg Annunciation Group Label '" +
                                              std::string(label) + "' already exists.\r\n" +
                                              (rename ? "The Msg Annunciation Group label was not changed!"
                                                      : "The new Msg Annunciation Group was not added!")};
    return {};
}

// Opens no transaction of its own: Add and Delete call it inside theirs, with the routing table in
// the file list, so that the group row and the route matrices change together.
void MsgAnnunciationGroups::ClearGroupInUserRoutes(int id) {
    db::Table routes(kWork, "MSGANNUNCIATIONROUTING.DB", session_);
    routes.Open();
    for (routes.First(); !routes.Eof(); routes.Next()) {
        // Routes 0 and 1 are fixed, all groups and no groups, and must keep their matrices
        // whatever groups come and go.
        if (routes.FieldByName("Routing ID").AsInteger() < kFirstUserRoute) continue;
        core::TMARoutingArray route;
        route.LoadFromDataSet(routes);
        // A route without the group is left alone, so only rows that really change are written.
        if (!route.IsGroupSet(id)) continue;
        core::RemoveGroupFromRoute(route, id);
        routes.Edit();
        route.SaveMatrix(routes);
        routes.Post();
    }
    routes.Close();
}

LabelCheck MsgAnnunciationGroups::Add(int id, std::string_view label) {
    // Fitted before the check, so that the text compared with the existing labels is the text that
    // gets stored.
    const std::string l = core::FitProjectText(label, kAnnunciationGroupLabelSize);
    auto check = CheckLabel(l, false);
    if (!check) return check;
    db::Transaction tx(session_, Files(session_, {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB"}));
    Exec(session_, "INSERT INTO \"MSGANNUNCIATIONGROUPS.DB\" (\"ID\", \"Label\") VALUES (?1, ?2)",
         {id, Value(l)});
    // A number used before may still be set in a route; a new group starts in none.
    ClearGroupInUserRoutes(id);
    tx.Commit();
    MarkModified();
    return check;
}

// Routes and annunciators refer to a group by its ID, so a new label touches a single row. One
// statement needs no transaction around it.
LabelCheck MsgAnnunciationGroups::Rename(int id, std::string_view label) {
    const std::string l = core::FitProjectText(label, kAnnunciationGroupLabelSize);
    auto check = CheckLabel(l, true);
    if (!check) return check;
    Exec(session_, "UPDATE \"MSGANNUNCIATIONGROUPS.DB\" SET \"Label\" = ?2 WHERE \"ID\" = ?1",
         {id, Value(l)});
    MarkModified();
    return check;
}

void MsgAnnunciationGroups::Delete(int id) {
    // Keeps the pool, ID 0, from being deleted: the annunciators of deleted groups are moved
    // there.
    if (id <= 0) return;
    db::Transaction tx(session_, Files(session_, {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB",
                                                  "CABINET.DB", "KEL_PLX_DTL.DB"}));
    Exec(session_, "DELETE FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" = ?1", {id});
    // Hands the group's cabinet displays and ports to the pool, and the next statement does the
    // same for the keypads. Otherwise they would point to a number that no group has, and a later
    // group with that number would inherit them.
    cabinet::ReplaceCabinetAnnunciationGroup(kWork, id, 0, session_);
    Exec(session_,
         "UPDATE \"KEL_PLX_DTL.DB\" SET \"AnnunciationGroupID\" = 0 WHERE \"AnnunciationGroupID\" = ?1",
         {id});
    ClearGroupInUserRoutes(id);
    tx.Commit();
    MarkModified();
}

bool AddMissingAnnunciationRows(db::Session& session) {
    // A project older than the tables gets them, with their rows, from its conversion.
    for (const char* t : {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB"}) {
        // With an error code the test doesn't throw, and a path that can't be examined counts as
        // absent.
        std::error_code ec;
        if (!std::filesystem::exists(session.ResolveTablePath(kWork, t), ec)) return false;
    }
    bool added = false;
    auto has = [&session](const std::string& sql, int id) {
        db::Query q(kWork, sql, session);
        q.SetParam(1, id);
        q.Open();
        return !q.IsEmpty();
    };
    // All three rows are looked up before a transaction is opened, so a complete project is only
    // read.
    const bool pool = has("SELECT 1 FROM \"MSGANNUNCIATIONGROUPS.DB\" WHERE \"ID\" = ?1", 0);
    const bool route0 = has("SELECT 1 FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = ?1", 0);
    const bool route1 = has("SELECT 1 FROM \"MSGANNUNCIATIONROUTING.DB\" WHERE \"Routing ID\" = ?1", 1);
    if (pool && route0 && route1) return false;
    db::Transaction tx(session, Files(session, {"MSGANNUNCIATIONGROUPS.DB", "MSGANNUNCIATIONROUTING.DB"}));
    if (!pool) {
        Exec(session, "INSERT INTO \"MSGANNUNCIATIONGROUPS.DB\" (\"ID\", \"Label\") VALUES (0, ?1)",
             {Value(std::string(kPoolGroupLabel))});
        added = true;
    }
    for (int r : {0, 1}) {
        // Each fixed route is judged by itself, so a project that lacks just one gets that one and
        // keeps the other.
        if (r == 0 ? route0 : route1) continue;
        // 32 bytes are 256 bits, one for each group ID from 0 to 255. Route 0 has every bit set,
        // so it also covers groups added later, and route 1 has none. The parentheses matter:
        // braces would make a list of two bytes.
        db::Bytes matrix(32, r == 0 ? 0xFF : 0x00);
        Exec(session,
             "INSERT INTO \"MSGANNUNCIATIONROUTING.DB\" (\"Routing ID\", \"Routing Label\", \"Routing "
             "Matrix\") "
             "VALUES (?1, ?2, ?3)",
             {r, Value(std::string(r == 0 ? kRouteAllGroupsLabel : kRouteNoGroupsLabel)), Value(matrix)});
        added = true;
    }
    tx.Commit();
    return added;
}

}  // namespace qor::objects

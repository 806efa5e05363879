// The module row, caption, label characters and statement helpers of the rail modules' windows.
#include "cabinet/modules/RailModuleRows.h"

#include <stdexcept>

#include "cabinet/CabinetModules.h"
#include "core/SharedTableFields.h"

namespace qor::cabinet {

using db::Value;
namespace dovfield = core::dovfield;

namespace {
// Keeps a NULL field apart from a stored 0, which IntField merges. The zone card's constructor
// depends on that difference to fill in only the parameters that are missing.
std::optional<int> OptionalInt(db::Query& q, int i) {
    if (q.Fields(i).IsNull()) return std::nullopt;
    return static_cast<int>(q.Fields(i).AsInteger());
}
}  // namespace

// Returns the query already open and on its first row, so callers test Eof or IsEmpty at once and
// loop with Next.
std::unique_ptr<db::Query> SelectBound(std::string_view alias, const std::string& sql,
                                       const std::vector<Value>& params, db::Session& session) {
    auto q = std::make_unique<db::Query>(alias, sql, session);
    // Placeholders count from 1 and the vector from 0: params[0] goes to ?1, params[1] to ?2.
    for (std::size_t i = 0; i < params.size(); ++i) q->SetParam(static_cast<int>(i + 1), params[i]);
    q->Open();
    q->First();
    return q;
}

// Hands back the result of ExecSQL; the zone card's Save takes 0 to mean that an UPDATE met no row
// and inserts one instead.
std::int64_t ExecBoundSql(std::string_view alias, const std::string& sql, const std::vector<Value>& params,
                          db::Session& session) {
    db::Query q(alias, sql, session);
    for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
    return q.ExecSQL();
}

int IntField(db::Query& q, int index) {
    return q.Fields(index).IsNull() ? 0 : static_cast<int>(q.Fields(index).AsInteger());
}

std::vector<std::filesystem::path> WorkTableFiles(std::initializer_list<const char*> tables,
                                                  db::Session& session) {
    std::vector<std::filesystem::path> files;
    for (const char* t : tables) files.push_back(session.ResolveTablePath("TAV_WORK", t));
    return files;
}

// Rows come in descending order of function flag, and the first whose type the predicate accepts
// is returned. Its flag is kept in the result because WriteRailModuleParams needs it to find the
// same row again.
RailModuleRow ReadRailModule(int cabinet, int slot, const std::function<bool(std::string_view)>& isType,
                             db::Session& session) {
    auto q = SelectBound("TAV_WORK",
                         "SELECT " + dovfield::kFunctionFlag + ", " + dovfield::kDovType + ", " +
                             dovfield::kDovLabel + ", " + dovfield::kParam1 + ", " + dovfield::kParam2 +
                             " FROM "
                             "\"DOV.DB\" WHERE " +
                             dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                             " = ?2 ORDER BY " + dovfield::kFunctionFlag + " DESC",
                         {cabinet, slot}, session);
    for (; !q->Eof(); q->Next()) {
        const std::string type = q->Fields(1).AsString();
        if (!isType(type)) continue;
        RailModuleRow row;
        row.cabinet = cabinet;
        row.slot = slot;
        row.flag = q->Fields(0).AsString();
        row.type = type;
        row.label = q->Fields(2).AsString();
        row.param1 = OptionalInt(*q, 3);
        row.param2 = OptionalInt(*q, 4);
        return row;
    }
    // Reached both when the slot has no rows and when none of its rows has an accepted type.
    throw std::runtime_error("Error: Cannot locate the module of cabinet " + std::to_string(cabinet) +
                             ", slot " + std::to_string(slot) + ".");
}

// Both parameters are written on each call, so a caller changing one must pass the present value
// of the other. The flag in the WHERE clause keeps the slot's rows of another layer unchanged.
void WriteRailModuleParams(const RailModuleRow& row, std::optional<int> param1, std::optional<int> param2,
                           db::Session& session) {
    auto v = [](std::optional<int> p) { return p ? Value(*p) : Value(); };
    ExecBoundSql("TAV_WORK",
                 "UPDATE \"DOV.DB\" SET " + dovfield::kParam1 + " = ?4, " + dovfield::kParam2 +
                     " = ?5 WHERE " + dovfield::kCabinetNumber + " = ?1 AND " + dovfield::kSlotPosition +
                     " = ?2 AND " + dovfield::kFunctionFlag + " = ?3",
                 {row.cabinet, row.slot, Value(row.flag), v(param1), v(param2)}, session);
}

// With rows of CCU Index 2 and 5 under one Tav Index, asking for 5 gives the second row's name,
// while asking for 7 gives the first row's, that of 2.
std::string DeviceTypeName(int tavIndex, int ccuIndex, db::Session& session) {
    auto q = SelectBound(
        "TAV_GLOBAL",
        "SELECT \"Device Type\", \"CCU Index\" FROM \"DEV_TYPE.DB\" WHERE \"Tav Index\" = ?1 ORDER BY "
        "\"CCU Index\"",
        {tavIndex}, session);
    std::string first;
    for (; !q->Eof(); q->Next()) {
        // IntField reads NULL as 0, so a row without a CCU Index matches a request for 0.
        if (IntField(*q, 1) == ccuIndex) return q->Fields(0).AsString();
        if (first.empty()) first = q->Fields(0).AsString();
    }
    return first;
}

std::string RailModuleCaption(std::string_view type, std::string_view label) {
    std::string caption(type);
    if (!label.empty()) caption += " - " + std::string(label);
    return caption;
}

char RailLabelChar(char c) {
    // The cabinet window's label filter, except that these grids let '%' through.
    return c == '%' ? c : FilterLabelChar(c);
}

// Characters are replaced one for one, so the label keeps its length.
std::string RailLabel(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = RailLabelChar(c);
    return out;
}

}  // namespace qor::cabinet

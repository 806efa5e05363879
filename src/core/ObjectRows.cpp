// The creation and removal of OBJECT.DB rows through one list of fields and defaults.
#include "core/ObjectRows.h"

#include <array>
#include <stdexcept>

#include "platform/db/BoundStatements.h"
#include "platform/db/Schema.h"

namespace qor::core {

namespace {

namespace f = objectfield;

// The fields every new object is written with, in the order of ObjectValues.
constexpr std::array<std::string_view, 16> kObjectFields = {f::kCabinetNumber,
                                                            f::kSlotPosition,
                                                            f::kDeviceAddress,
                                                            f::kFunctionFlag,
                                                            f::kDovAddress,
                                                            f::kCcuIndex,
                                                            f::kTavIndex,
                                                            f::kLabelText,
                                                            f::kLabelEdit,
                                                            f::kTextEdited,
                                                            f::kMessage,
                                                            f::kRoutingIndex,
                                                            f::kAltRoutingIndex,
                                                            f::kAnnunciationRouteId,
                                                            f::kAltAnnunciationRouteId,
                                                            f::kIsSelectedFlag};

// Position i here belongs to kObjectFields[i], and nothing but the order ties them together: a new
// field must be added at the same place in both. Insert, InsertAll and AppendObjectRow all rely on
// this pairing.
void ObjectValues(const NewObjectRow& row, std::vector<db::Value>& v) {
    v.resize(kObjectFields.size());
    v[0] = row.cabinet;
    v[1] = row.slot;
    v[2] = row.address;
    v[3] = row.functionFlag;
    // A separate flag marks an unknown DOV address or CCU index, so that 0 can still be stored as
    // a real number; the unknown ones are written as an empty value.
    v[4] = row.dovAddressUnknown ? db::Value() : db::Value(row.dovAddress);
    v[5] = row.ccuIndexUnknown ? db::Value() : db::Value(row.ccuIndex);
    v[6] = row.tavIndex;
    v[7] = row.label;
    v[8] = row.labelEdit;
    v[9] = row.textEdited;
    v[10] = row.message;
    v[11] = row.routingIndex;
    v[12] = row.altRoutingIndex;
    v[13] = row.annunciationRouteId;
    v[14] = row.altAnnunciationRouteId;
    v[15] = row.selected;
}

// Columns and parameter marks both come from kObjectFields, so the statement grows with the array,
// with mark ?1 for the first field and ?16 for the last.
std::string ObjectInsertStatement() {
    std::string columns;
    for (std::string_view field : kObjectFields)
        columns += (columns.empty() ? "" : ", ") + db::QuoteIdent(field);
    return "INSERT INTO \"OBJECT.DB\" (" + columns + ") VALUES (" +
           db::ParameterMarks(1, kObjectFields.size()) + ")";
}

// ?5 appears twice so that one compiled statement serves both cases: bound as NULL it switches the
// kind test off, bound as a number it restricts the removal to objects of that kind.
constexpr auto kObjectRemove = "DELETE FROM \"OBJECT.DB\" WHERE " + f::kCabinetNumber + " = ?1 AND " +
                               f::kSlotPosition + " = ?2 AND " + f::kDeviceAddress + " = ?3 AND " +
                               f::kFunctionFlag + " = ?4 AND (?5 IS NULL OR " + f::kTavIndex + " = ?5)";

constexpr std::string_view kObjectRemoveRow = "DELETE FROM \"OBJECT.DB\" WHERE rowid = ?1";

// The conditions of the selection, one for each value given (appended to `values`, numbered after those
// already there), so that the key index serves every selection that names the cabinet.
std::string SelectionWhere(const ObjectSelection& s, std::vector<db::Value>& values) {
    std::string where;
    auto add = [&](std::string_view field, const char* op, db::Value value) {
        // The value is stored first, so the new size of the list is its parameter number. With two
        // values already there, the first condition becomes ?3.
        values.push_back(std::move(value));
        where += (where.empty() ? "" : " AND ") + db::QuoteIdent(field) + " " + op + " ?" +
                 std::to_string(values.size());
    };
    auto addInt = [&](std::string_view field, const char* op, const std::optional<int>& v) {
        // An unset optional adds no condition, while a 0 that was given does: group objects are
        // found with cabinet 0 and slot 0.
        if (v) add(field, op, *v);
    };
    // The conditions come in a fixed order, so two selections that fill in the same fields produce
    // identical text. Change and ChangeEach depend on that to reuse a compiled statement. An exact
    // value and a range on the same field are both applied, joined with AND.
    addInt(f::kCabinetNumber, "=", s.cabinet);
    addInt(f::kSlotPosition, "=", s.slot);
    addInt(f::kSlotPosition, ">=", s.firstSlot);
    addInt(f::kSlotPosition, "<=", s.lastSlot);
    addInt(f::kDeviceAddress, "=", s.address);
    addInt(f::kDeviceAddress, ">=", s.firstAddress);
    addInt(f::kDeviceAddress, "<=", s.lastAddress);
    if (s.functionFlag) add(f::kFunctionFlag, "=", *s.functionFlag);
    addInt(f::kDovAddress, "=", s.dovAddress);
    addInt(f::kTavIndex, "=", s.tavIndex);
    if (s.label) add(f::kLabelText, "=", *s.label);
    if (s.rowid) add("rowid", "=", *s.rowid);
    addInt(f::kCcuIndex, "=", s.ccuIndex);
    return where;
}

std::string SelectionRemoveStatement(const ObjectSelection& s, std::vector<db::Value>& values) {
    const std::string where = SelectionWhere(s, values);
    // Without a condition the DELETE would empty the whole table, so an empty selection is
    // refused, not taken to mean all objects.
    if (where.empty()) throw std::invalid_argument("An object removal names no condition");
    return "DELETE FROM \"OBJECT.DB\" WHERE " + where;
}

// The assignments of the change, numbered after the values already there; "" when it sets nothing.
std::string SetClause(const ObjectChange& c, std::vector<db::Value>& values) {
    std::string set;
    // Fields left unset in the change do not appear in the statement, so the rows keep their own
    // values there. The number is taken after the push, as in SelectionWhere.
    auto put = [&](std::string_view field, const auto& v) {
        if (!v) return;
        values.push_back(db::Value(*v));
        set += (set.empty() ? "" : ", ") + db::QuoteIdent(field) + " = ?" + std::to_string(values.size());
    };
    put(f::kCabinetNumber, c.cabinet);
    put(f::kDeviceAddress, c.address);
    put(f::kFunctionFlag, c.functionFlag);
    put(f::kDovAddress, c.dovAddress);
    put(f::kCcuIndex, c.ccuIndex);
    put(f::kTavIndex, c.tavIndex);
    put(f::kLabelText, c.label);
    put(f::kLabelEdit, c.labelEdit);
    put(f::kTextEdited, c.textEdited);
    put(f::kMessage, c.message);
    // The choice is made row by row in SQL: an object whose message is NULL or "" takes the new
    // text, and one that already has a message keeps it.
    if (c.messageWhenEmpty) {
        values.push_back(*c.messageWhenEmpty);
        set += (set.empty() ? "" : ", ") + f::kMessage + " = CASE WHEN " + f::kMessage +
               " IS NULL OR LENGTH(" + f::kMessage + ") = 0 THEN ?" + std::to_string(values.size()) +
               " ELSE " + f::kMessage + " END";
    }
    put(f::kRoutingIndex, c.routingIndex);
    put(f::kAltRoutingIndex, c.altRoutingIndex);
    put(f::kAnnunciationRouteId, c.annunciationRouteId);
    put(f::kAltAnnunciationRouteId, c.altAnnunciationRouteId);
    put(f::kIsSelectedFlag, c.selected);
    // Turns NULL route fields into 0 and leaves the numbers alone. With routingIndex given as 4,
    // that field is set to 4 and the other three go through COALESCE. No values are added, so the
    // parameter numbering is undisturbed, and this flag by itself is enough to make a statement.
    if (c.routesDefaulted) {
        // A field the change sets is not defaulted again: the engine keeps the last of two assignments.
        const std::array<std::pair<std::string_view, bool>, 4> routes{{
            {f::kRoutingIndex, c.routingIndex.has_value()},
            {f::kAltRoutingIndex, c.altRoutingIndex.has_value()},
            {f::kAnnunciationRouteId, c.annunciationRouteId.has_value()},
            {f::kAltAnnunciationRouteId, c.altAnnunciationRouteId.has_value()},
        }};
        for (const auto& [field, given] : routes)
            if (!given)
                set += (set.empty() ? "" : ", ") + db::QuoteIdent(field) + " = COALESCE(" +
                       db::QuoteIdent(field) + ", 0)";
    }
    return set;
}

// The statement that sets the change's fields on the selection's rows, and its values. A change that
// sets nothing is no statement ("").
std::string ChangeStatement(const ObjectSelection& s, const ObjectChange& c, std::vector<db::Value>& values) {
    // The assignments must be built before the conditions, since both number their parameters from
    // the one shared list: setting a label on cabinet 2 gives the label ?1 and the cabinet ?2.
    const std::string set = SetClause(c, values);
    // Tested before the selection is looked at, so a change that sets nothing passes quietly even
    // when the selection is empty too.
    if (set.empty()) return "";
    const std::string where = SelectionWhere(s, values);
    // An UPDATE without WHERE would rewrite all the objects, so this is an error just as it is for
    // a removal.
    if (where.empty()) throw std::invalid_argument("An object change names no condition");
    return "UPDATE \"OBJECT.DB\" SET " + set + " WHERE " + where;
}

}  // namespace

// The first three statements have fixed text. The last two begin empty because their text depends
// on the selection or change, so each must be given its SQL before it runs.
ObjectRowWriter::ObjectRowWriter(std::string_view databaseName, db::Session& session)
    : insert_(databaseName, ObjectInsertStatement(), session),
      remove_(databaseName, kObjectRemove, session),
      removeRow_(databaseName, kObjectRemoveRow, session),
      removeSelection_(databaseName, "", session),
      change_(databaseName, "", session) {}

std::int64_t ObjectRowWriter::Change(const ObjectSelection& selection, const ObjectChange& change) {
    std::vector<db::Value> values;
    const std::string sql = ChangeStatement(selection, change, values);
    if (sql.empty()) return 0;
    // A run of changes of one shape keeps its compiled statement.
    if (change_.SQL() != sql) change_.SetSQL(sql);
    db::BindValues(change_, values);
    return change_.ExecSQL();
}

// Neighbouring changes with the same statement text are run as one batch. Three changes of shapes
// A, A, B become two batches, and A, B, A become three, because the changes are not sorted: the
// given order may matter when two of them touch the same row.
std::int64_t ObjectRowWriter::ChangeEach(const std::vector<SelectedChange>& changes) {
    std::int64_t changed = 0;
    std::vector<std::vector<db::Value>> values;
    for (std::size_t first = 0; first < changes.size();) {
        // The run of changes whose statement is this one.
        values.assign(1, {});
        const std::string sql = ChangeStatement(changes[first].first, changes[first].second, values[0]);
        std::size_t end = first + 1;
        // next is cleared after each round because it has just been moved from and ChangeStatement
        // appends to it; leftover values would shift the parameter numbers and make equal shapes
        // look different.
        for (std::vector<db::Value> next; end < changes.size(); ++end, next.clear()) {
            // The change that breaks the run is not lost: end stays on it, and the outer loop
            // builds its statement again as the start of the next run.
            if (ChangeStatement(changes[end].first, changes[end].second, next) != sql) break;
            values.push_back(std::move(next));
        }
        // Changes that set nothing have "" as their statement, so neighbours of that sort form a
        // run too, which is passed over here and adds nothing to the count.
        if (!sql.empty()) {
            if (change_.SQL() != sql) change_.SetSQL(sql);
            changed += change_.ExecSQLForEach(
                values.size(), [&](std::size_t row, std::vector<db::Value>& v) { v = values[row]; });
        }
        first = end;
    }
    return changed;
}

void ObjectRowWriter::Insert(const NewObjectRow& row) {
    std::vector<db::Value> v;
    ObjectValues(row, v);
    db::BindValues(insert_, v);
    insert_.ExecSQL();
}

// One insert statement is executed for the whole list, with ObjectValues refilling the parameters
// for each row, so this suits bulk creation better than a loop over InsertObjectRow, which builds
// a new writer each time.
void ObjectRowWriter::InsertAll(const std::vector<NewObjectRow>& rows) {
    insert_.ExecSQLForEach(rows.size(),
                           [&](std::size_t i, std::vector<db::Value>& v) { ObjectValues(rows[i], v); });
}

void ObjectRowWriter::Replace(const NewObjectRow& row) {
    // No kind is passed, so whatever object holds this cabinet, slot, address and function flag is
    // removed, even one of another kind. When there is none, Replace is simply an insert.
    Remove(row.cabinet, row.slot, row.address, row.functionFlag);
    Insert(row);
}

std::int64_t ObjectRowWriter::Remove(int cabinet, int slot, int address, std::string_view functionFlag,
                                     std::optional<int> tavIndex) {
    // The list follows the numbers in kObjectRemove. Leaving out tavIndex binds an empty value as
    // ?5, which turns the kind test off; passing 95 would leave an object of kind 97 at the same
    // key in place.
    db::BindValues(remove_, {cabinet, slot, address, std::string(functionFlag),
                             tavIndex ? db::Value(*tavIndex) : db::Value()});
    return remove_.ExecSQL();
}

std::int64_t ObjectRowWriter::Remove(const ObjectSelection& selection) {
    std::vector<db::Value> values;
    const std::string sql = SelectionRemoveStatement(selection, values);
    // The text is set on each call because it varies with the selection. The statement builder
    // throws on an empty selection before this point, so the earlier SQL is then still in place
    // and nothing has run.
    removeSelection_.SetSQL(sql);
    db::BindValues(removeSelection_, values);
    return removeSelection_.ExecSQL();
}

std::int64_t ObjectRowWriter::RemoveRows(const std::vector<std::int64_t>& rowids) {
    // Rows are named by rowid, which identifies exactly one row whatever its key fields hold, so
    // this also reaches objects whose cabinet, slot or address is NULL.
    return removeRow_.ExecSQLForEach(rowids.size(),
                                     [&](std::size_t i, std::vector<db::Value>& v) { v[0] = rowids[i]; });
}

std::int64_t RemoveObjects(std::string_view databaseName, const ObjectSelection& selection,
                           db::Session& session) {
    // Builds a writer for this one statement. Code with many removals does better to keep an
    // ObjectRowWriter of its own.
    return ObjectRowWriter(databaseName, session).Remove(selection);
}

std::int64_t RemoveObjectsWithoutAddress(std::string_view databaseName, db::Session& session) {
    // These rows need a statement of their own, because in SQL a comparison such as = ?1 is not
    // true for NULL and the removal by key would pass them by.
    return db::ExecBound(databaseName,
                         "DELETE FROM \"OBJECT.DB\" WHERE " + f::kCabinetNumber + " IS NULL OR " +
                             f::kSlotPosition + " IS NULL OR " + f::kDeviceAddress + " IS NULL",
                         {}, session);
}

std::int64_t ChangeObjects(std::string_view databaseName, const ObjectSelection& selection,
                           const ObjectChange& change, db::Session& session) {
    return ObjectRowWriter(databaseName, session).Change(selection, change);
}

std::int64_t SetObjectsPicked(std::string_view databaseName, const db::CompiledFilter& filter, bool picked,
                              db::Session& session) {
    // The new state comes first because the statement names it as ?1; the values of the filter
    // follow in the filter's own order.
    std::vector<db::Value> values{picked};
    values.insert(values.end(), filter.binds.begin(), filter.binds.end());
    // IS NOT treats NULL as different from both states, so an object with no pick value is brought
    // to a definite one. Rows already in the wanted state are skipped and not counted. The alias o
    // is there for the filter text, and the brackets keep an OR inside the filter from bypassing
    // the first test.
    return db::ExecBound(databaseName,
                         "UPDATE \"OBJECT.DB\" AS o SET " + f::kIsSelectedFlag + " = ?1 WHERE " +
                             f::kIsSelectedFlag + " IS NOT ?1 AND (" + filter.sql + ")",
                         values, session);
}

std::int64_t ChangeFilteredObjects(std::string_view databaseName, const db::CompiledFilter& filter,
                                   bool pickedOnly, const ObjectChange& change, db::Session& session) {
    std::vector<db::Value> values;
    const std::string set = SetClause(change, values);
    if (set.empty()) return 0;
    // The filter's '?' follow the change's numbered values.
    std::string sql = "UPDATE \"OBJECT.DB\" AS o SET " + set + " WHERE ";
    // The 1 is written into the text and not bound, so it takes no parameter number and the
    // filter's values still line up.
    if (pickedOnly) sql += f::kIsSelectedFlag + " = 1 AND ";
    // The brackets hold the filter together: without them, pickedOnly with a filter "a OR b" would
    // also change unpicked objects that match b.
    sql += "(" + filter.sql + ")";
    values.insert(values.end(), filter.binds.begin(), filter.binds.end());
    return db::ExecBound(databaseName, sql, values, session);
}

// Maps a route number from 1 to 4 to the one field it stands for and leaves the others unset, so
// that SetClause writes a single column: route 3 with routeId 7 sets just the annunciation route,
// to 7. Any other number throws, as there is no sensible column to fall back on.
ObjectChange RouteChange(int route, int routeId) {
    switch (route) {
        case 1:
            return {.routingIndex = routeId};
        case 2:
            return {.altRoutingIndex = routeId};
        case 3:
            return {.annunciationRouteId = routeId};
        case 4:
            return {.altAnnunciationRouteId = routeId};
    }
    throw std::invalid_argument("no route " + std::to_string(route));
}

// Keeps the objects in step when annunciation route id is dropped and the higher ones move down by
// one. For id 5, an object on 5 goes to 0, one on 7 goes to 6 and one on 3 stays. It must run once
// per dropped route, since a second run would shift the numbers again.
void DropAnnunciationRoute(std::string_view databaseName, int id, db::Session& session) {
    auto following = [](std::string_view name) {
        const std::string field = db::QuoteIdent(name);
        return field + " = CASE WHEN " + field + " = ?1 THEN 0 WHEN " + field + " > ?1 THEN " + field +
               " - 1 ELSE " + field + " END";
    };
    // Both columns change in one statement, and a row is picked when either of them is affected.
    // That is why the CASE needs its ELSE branch: the other column of the same row may be below id
    // and must stay as it is.
    db::ExecBound(databaseName,
                  "UPDATE \"OBJECT.DB\" SET " + following(f::kAnnunciationRouteId) + ", " +
                      following(f::kAltAnnunciationRouteId) + " WHERE " +
                      db::QuoteIdent(f::kAnnunciationRouteId) + " >= ?1 OR " +
                      db::QuoteIdent(f::kAltAnnunciationRouteId) + " >= ?1",
                  {id}, session);
}

void DropNetworkRouting(std::string_view databaseName, int id, db::Session& session) {
    for (std::string_view name :
         {std::string_view(f::kRoutingIndex), std::string_view(f::kAltRoutingIndex)}) {
        const std::string field = db::QuoteIdent(name);
        // Each column has its own statement here, so the WHERE already excludes numbers below id
        // and the ELSE can subtract without a further test. For id 4, 4 becomes 0 and 6 becomes 5.
        db::ExecBound(databaseName,
                      "UPDATE \"OBJECT.DB\" SET " + field + " = CASE WHEN " + field + " = ?1 THEN 0 ELSE " +
                          field + " - 1 END WHERE " + field + " >= ?1",
                      {id}, session);
    }
}

// Moves the group objects above address down by one to fill a gap. The object at address itself
// must already be gone, or the next one would land on its key.
void CloseUpGroupObjects(std::string_view databaseName, int kindCode, int address, db::Session& session) {
    // Only the group objects of the kind: a module whose own DOV address equals the kind code keeps its
    // points where they are.
    const std::string groupObjects = f::kCabinetNumber + " = 0 AND " + f::kSlotPosition + " = 0 AND " +
                                     f::kFunctionFlag + " = 'G' AND " + f::kDovAddress + " = ?2";
    const std::string field = db::QuoteIdent(f::kDeviceAddress);
    // The address is part of the key: the rows pass through negative numbers so that no row meets its
    // neighbour's key half-way through the statement.
    db::ExecBound(databaseName,
                  "UPDATE \"OBJECT.DB\" SET " + field + " = -(" + field + " - 1) WHERE " + groupObjects +
                      " AND " + field + " > ?1",
                  {address, kindCode}, session);
    // Second pass: with address 3, the objects at 4 and 5 are at -3 and -4 now and end up at 3 and
    // 4. ?1 is not used in this text, but address is still bound so that the kind code remains ?2.
    db::ExecBound(databaseName,
                  "UPDATE \"OBJECT.DB\" SET " + field + " = -" + field + " WHERE " + groupObjects + " AND " +
                      field + " < 0",
                  {address, kindCode}, session);
}

std::int64_t ClearObjectPicks(std::string_view databaseName, db::Session& session) {
    // The WHERE limits the write to objects that are picked now. One whose flag is NULL is left
    // alone, because NULL <> 0 is not true.
    return db::ExecBound(
        databaseName,
        "UPDATE \"OBJECT.DB\" SET " + f::kIsSelectedFlag + " = 0 WHERE " + f::kIsSelectedFlag + " <> 0", {},
        session);
}

void InsertObjectRow(std::string_view databaseName, const NewObjectRow& row, db::Session& session) {
    ObjectRowWriter(databaseName, session).Insert(row);
}

void AppendObjectRow(db::Table& objects, const NewObjectRow& row) {
    std::vector<db::Value> v;
    ObjectValues(row, v);
    // The new record is filled but not posted here: the caller can set further fields and must
    // call Post itself. Values are matched to columns by name through kObjectFields, so the column
    // order of the open table does not matter.
    objects.Append();
    for (std::size_t i = 0; i < kObjectFields.size(); ++i)
        objects.FieldByName(kObjectFields[i]).SetValue(v[i]);
}

}  // namespace qor::core

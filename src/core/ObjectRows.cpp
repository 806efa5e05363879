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

void ObjectValues(const NewObjectRow& row, std::vector<db::Value>& v) {
    v.resize(kObjectFields.size());
    v[0] = row.cabinet;
    v[1] = row.slot;
    v[2] = row.address;
    v[3] = row.functionFlag;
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

std::string ObjectInsertStatement() {
    std::string columns;
    for (std::string_view field : kObjectFields)
        columns += (columns.empty() ? "" : ", ") + db::QuoteIdent(field);
    return "INSERT INTO \"OBJECT.DB\" (" + columns + ") VALUES (" +
           db::ParameterMarks(1, kObjectFields.size()) + ")";
}

constexpr auto kObjectRemove = "DELETE FROM \"OBJECT.DB\" WHERE " + f::kCabinetNumber + " = ?1 AND " +
                               f::kSlotPosition + " = ?2 AND " + f::kDeviceAddress + " = ?3 AND " +
                               f::kFunctionFlag + " = ?4 AND (?5 IS NULL OR " + f::kTavIndex + " = ?5)";

constexpr std::string_view kObjectRemoveRow = "DELETE FROM \"OBJECT.DB\" WHERE rowid = ?1";

// The statement that removes the selection's rows and its values, one condition for each value given, so
// that the key index serves every selection that names the cabinet.
std::string SelectionRemoveStatement(const ObjectSelection& s, std::vector<db::Value>& values) {
    std::string where;
    auto add = [&](std::string_view field, const char* op, db::Value value) {
        values.push_back(std::move(value));
        where += (where.empty() ? "" : " AND ") + db::QuoteIdent(field) + " " + op + " ?" +
                 std::to_string(values.size());
    };
    auto addInt = [&](std::string_view field, const char* op, const std::optional<int>& v) {
        if (v) add(field, op, *v);
    };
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
    if (where.empty()) throw std::invalid_argument("An object removal names no condition");
    return "DELETE FROM \"OBJECT.DB\" WHERE " + where;
}

}  // namespace

ObjectRowWriter::ObjectRowWriter(std::string_view databaseName, db::Session& session)
    : insert_(databaseName, ObjectInsertStatement(), session),
      remove_(databaseName, kObjectRemove, session),
      removeRow_(databaseName, kObjectRemoveRow, session),
      removeSelection_(databaseName, "", session) {}

void ObjectRowWriter::Insert(const NewObjectRow& row) {
    std::vector<db::Value> v;
    ObjectValues(row, v);
    db::BindValues(insert_, v);
    insert_.ExecSQL();
}

void ObjectRowWriter::InsertAll(const std::vector<NewObjectRow>& rows) {
    insert_.ExecSQLForEach(rows.size(),
                           [&](std::size_t i, std::vector<db::Value>& v) { ObjectValues(rows[i], v); });
}

void ObjectRowWriter::Replace(const NewObjectRow& row) {
    Remove(row.cabinet, row.slot, row.address, row.functionFlag);
    Insert(row);
}

std::int64_t ObjectRowWriter::Remove(int cabinet, int slot, int address, std::string_view functionFlag,
                                     std::optional<int> tavIndex) {
    db::BindValues(remove_, {cabinet, slot, address, std::string(functionFlag),
                             tavIndex ? db::Value(*tavIndex) : db::Value()});
    return remove_.ExecSQL();
}

std::int64_t ObjectRowWriter::Remove(const ObjectSelection& selection) {
    std::vector<db::Value> values;
    const std::string sql = SelectionRemoveStatement(selection, values);
    removeSelection_.SetSQL(sql);
    db::BindValues(removeSelection_, values);
    return removeSelection_.ExecSQL();
}

std::int64_t ObjectRowWriter::RemoveRows(const std::vector<std::int64_t>& rowids) {
    return removeRow_.ExecSQLForEach(rowids.size(),
                                     [&](std::size_t i, std::vector<db::Value>& v) { v[0] = rowids[i]; });
}

std::int64_t RemoveObjects(std::string_view databaseName, const ObjectSelection& selection,
                           db::Session& session) {
    return ObjectRowWriter(databaseName, session).Remove(selection);
}

std::int64_t RemoveObjectsWithoutAddress(std::string_view databaseName, db::Session& session) {
    return db::ExecBound(databaseName,
                         "DELETE FROM \"OBJECT.DB\" WHERE " + f::kCabinetNumber + " IS NULL OR " +
                             f::kSlotPosition + " IS NULL OR " + f::kDeviceAddress + " IS NULL",
                         {}, session);
}

void InsertObjectRow(std::string_view databaseName, const NewObjectRow& row, db::Session& session) {
    ObjectRowWriter(databaseName, session).Insert(row);
}

void AppendObjectRow(db::Table& objects, const NewObjectRow& row) {
    std::vector<db::Value> v;
    ObjectValues(row, v);
    objects.Append();
    for (std::size_t i = 0; i < kObjectFields.size(); ++i)
        objects.FieldByName(kObjectFields[i]).SetValue(v[i]);
}

}  // namespace qor::core

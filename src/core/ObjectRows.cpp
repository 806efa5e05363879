// The creation and removal of OBJECT.DB rows through one list of fields and defaults.
#include "core/ObjectRows.h"

#include <array>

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

}  // namespace

ObjectRowWriter::ObjectRowWriter(std::string_view databaseName, db::Session& session)
    : insert_(databaseName, ObjectInsertStatement(), session),
      remove_(databaseName, kObjectRemove, session) {}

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

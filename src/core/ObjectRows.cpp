#include "core/ObjectRows.h"

#include "platform/db/BoundStatements.h"

namespace qor::core {

namespace {
constexpr std::string_view kInsert =
    "INSERT INTO \"OBJECT.DB\" (\"Cabinet Number\", \"Slot Position\", \"Device Address\", \"Function "
    "Flag\", "
    "\"DOV Address\", \"CCU Index\", \"Tav Index\", \"Label Text\", \"Label Edit\", \"Text Edited\", "
    "\"Message\", \"Routing Index\", \"Alt Routing Index\", \"AnnunciationRouteID\", "
    "\"AltAnnunciationRouteID\", \"Is Selected Flag\") "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr std::string_view kRemove =
    "DELETE FROM \"OBJECT.DB\" WHERE \"Cabinet Number\" = ?1 AND \"Slot Position\" = ?2 AND "
    "\"Device Address\" = ?3 AND \"Function Flag\" = ?4";
}  // namespace

ObjectRowWriter::ObjectRowWriter(std::string_view databaseName, db::Session& session)
    : insert_(databaseName, kInsert, session), remove_(databaseName, kRemove, session) {}

void ObjectRowWriter::BindKey(db::Query& q, const NewObjectRow& row) {
    db::BindValues(q, {row.cabinet, row.slot, row.address, row.functionFlag});
}

void ObjectRowWriter::Values(const NewObjectRow& row, std::vector<db::Value>& v) {
    v.resize(16);
    v[0] = row.cabinet;
    v[1] = row.slot;
    v[2] = row.address;
    v[3] = row.functionFlag;
    v[4] = row.dovAddress;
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

void ObjectRowWriter::Insert(const NewObjectRow& row) {
    std::vector<db::Value> v;
    Values(row, v);
    db::BindValues(insert_, v);
    insert_.ExecSQL();
}

void ObjectRowWriter::InsertAll(const std::vector<NewObjectRow>& rows) {
    insert_.ExecSQLForEach(rows.size(),
                           [&](std::size_t i, std::vector<db::Value>& v) { Values(rows[i], v); });
}

void ObjectRowWriter::Replace(const NewObjectRow& row) {
    BindKey(remove_, row);
    remove_.ExecSQL();
    Insert(row);
}

void InsertObjectRow(std::string_view databaseName, const NewObjectRow& row, db::Session& session) {
    ObjectRowWriter(databaseName, session).Insert(row);
}

}  // namespace qor::core

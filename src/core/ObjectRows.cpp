#include "core/ObjectRows.h"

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
    q.SetParam(1, row.cabinet);
    q.SetParam(2, row.slot);
    q.SetParam(3, row.address);
    q.SetParam(4, row.functionFlag);
}

void ObjectRowWriter::Insert(const NewObjectRow& row) {
    BindKey(insert_, row);
    insert_.SetParam(5, row.dovAddress);
    insert_.SetParam(6, row.ccuIndex);
    insert_.SetParam(7, row.tavIndex);
    insert_.SetParam(8, row.label);
    insert_.SetParam(9, row.labelEdit);
    insert_.SetParam(10, row.textEdited);
    insert_.SetParam(11, row.message);
    insert_.SetParam(12, row.routingIndex);
    insert_.SetParam(13, row.altRoutingIndex);
    insert_.SetParam(14, row.annunciationRouteId);
    insert_.SetParam(15, row.altAnnunciationRouteId);
    insert_.SetParam(16, row.selected);
    insert_.ExecSQL();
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

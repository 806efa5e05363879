// The compiler message log in COEVENT.DB.
#include "rules/CompilerLog.h"

#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/helper/TextFit.h"

namespace qor::rules {

// Fills and posts one row in the caller's table, which must already be open and stays open. An
// exception on the way leaves the appended row pending, so the caller has to cancel it, as
// LogCompilerMessage does.
void LogPrecompileMessage(db::Table& table, int priority, const db::TimeStamp& timestamp,
                          std::string_view description, std::string_view type, int messageNumber) {
    table.Append();
    table.FieldByName("Date").SetAsDate(timestamp.date);
    table.FieldByName("Time").SetAsTime(timestamp.time);
    table.FieldByName("Priority").SetAsInteger(priority);
    // The longest type constant of the header, "SmkCtrl Correlation", has 19 characters, within
    // the 20 given here. The delete and count functions compare the type as passed, without this
    // fitting.
    table.FieldByName("Type").SetAsString(helper::FitText(type, 20));
    table.FieldByName("Description").SetAsString(description);
    table.FieldByName("Message Number").SetAsInteger(messageNumber);
    table.Post();
}

void LogCompilerMessage(std::string_view database, int priority, std::string_view description,
                        std::string_view type, int messageNumber, db::Session& session) {
    db::Table table(database, kCoEventTable, session);
    table.Open();
    try {
        LogPrecompileMessage(table, priority, db::TimeStamp::Now(), description, type, messageNumber);
    } catch (...) {
        // A row that was appended but not posted is dropped before the error goes on to the
        // caller.
        if (table.State() != db::DataSetState::Browse) table.Cancel();
        throw;
    }
    table.Close();
}

std::int64_t DeleteCoEventMessages(int from, int to, std::string_view database, db::Session& session) {
    db::Query q(session);
    q.SetDatabaseName(database);
    if (to >= from) {
        q.SetSQL("DELETE FROM COEVENT WHERE \"Message Number\" >= ? AND \"Message Number\" <= ?");
        db::BindValues(q, {from, to});
    } else {
        // Reached when `to` is below `from`, so (360, 0) deletes number 360 alone. Equal bounds
        // take the range above.
        q.SetSQL("DELETE FROM COEVENT WHERE \"Message Number\" = ?");
        q.SetParam(1, from);
    }
    return q.ExecSQL();
}

std::int64_t DeleteCompilerMessages(std::string_view type, std::string_view database, db::Session& session) {
    db::Query q(session);
    q.SetDatabaseName(database);
    q.SetSQL("DELETE FROM COEVENT WHERE Type = ?");
    q.SetParam(1, std::string(type));
    return q.ExecSQL();
}

std::int64_t CountCompilerMessages(std::string_view type, int priority, std::string_view database,
                                   db::Session& session) {
    db::Query q(session);
    q.SetDatabaseName(database);
    q.SetSQL("SELECT COUNT(*) FROM COEVENT WHERE Type = ? AND Priority = ?");
    db::BindValues(q, {std::string(type), priority});
    q.Open();
    // COUNT(*) gives one row even when nothing matches, so the field is read without testing for
    // an empty result.
    return q.Fields(0).AsInteger();
}

// A missing table, a missing row and a row with a blank Text all give the same empty string, so
// callers can't tell them apart.
std::string MessageText(int messageNumber, std::string_view database, db::Session& session) {
    db::Table t(database, kMessageTable, session);
    if (!t.OpenReadOnlyIfExists()) return {};
    const bool found = t.FindKey({db::Value(messageNumber)});
    return found ? t.FieldByName("Text").AsString() : std::string();
}

}  // namespace qor::rules

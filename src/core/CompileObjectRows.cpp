// The object rows the rule compiler's preparation writes, and its scratch copy of the objects.
#include "core/CompileObjectRows.h"

#include <exception>
#include <limits>
#include <span>

#include "core/ObjectKinds.h"
#include "core/ObjectRows.h"
#include "core/SharedTableFields.h"
#include "platform/db/BoundStatements.h"
#include "platform/db/Query.h"
#include "platform/db/Schema.h"
#include "platform/db/Table.h"

namespace qor::core {

namespace {

namespace ofield = objectfield;
namespace sfield = scratchobjectfield;
namespace okind = objectkind;

// Rows written between two calls of the window's tick: a few milliseconds of work.
constexpr std::size_t kCompileRowsBetweenTicks = 512;
// Objects copied into the scratch table at a time: each chunk read whole by its row numbers, then
// appended.
constexpr std::int64_t kObjectsCopiedAtATime = 2048;
// Scratch objects given their event flags by one statement: a range of row numbers at a time.
constexpr std::int64_t kObjectsFlaggedAtATime = 8192;

// The fields of a project's object the scratch copy keeps, in the order of both tables.
constexpr std::array<std::string_view, 9> kCopiedObjectFields = {
    ofield::kCabinetNumber, ofield::kSlotPosition, ofield::kDeviceAddress,
    ofield::kFunctionFlag,  ofield::kDovAddress,   ofield::kCcuIndex,
    ofield::kTavIndex,      ofield::kLabelText,    ofield::kLabelEdit};
constexpr std::size_t kCopiedLabel = 7;

// Runs `update`, a statement over keyed values, the tick called every few hundred rows it asks for. The
// window repaints while the statement runs; a Cancel met there may not cross the database's frames, so it
// is kept and raised once the statement ends.
void ExecKeyedTicking(db::Query& update, std::span<const std::int64_t> keys, std::size_t width,
                      const std::function<void(std::size_t, std::vector<db::Value>&)>& row,
                      const std::function<void()>& tick) {
    std::size_t written = 0;
    std::exception_ptr stopped;
    const db::Query::KeyedValues values{keys, width, [&](std::size_t index, std::vector<db::Value>& v) {
                                            row(index, v);
                                            if (++written % kCompileRowsBetweenTicks != 0 || stopped) return;
                                            try {
                                                if (tick) tick();
                                            } catch (...) {
                                                stopped = std::current_exception();
                                            }
                                        }};
    update.SetKeyedValues(&values);
    update.ExecSQL();
    update.SetKeyedValues(nullptr);
    if (stopped) std::rethrow_exception(stopped);
}

std::string JsonIntArray(const std::vector<std::int64_t>& values) {
    std::string s = "[";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? "," : "") + std::to_string(values[i]);
    return s + "]";
}

}  // namespace

void SetObjectDovAddresses(std::string_view workDatabase,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>& changes,
                           const std::function<void()>& tick, db::Session& session) {
    if (changes.empty()) return;
    std::vector<std::int64_t> keys;
    keys.reserve(changes.size());
    for (const auto& c : changes) keys.push_back(c.first);
    db::Query update(session);
    update.SetDatabaseName(workDatabase);
    update.SetSQL("UPDATE \"OBJECT.DB\" SET " + ofield::kDovAddress +
                  " = row_value(rowid, 0) WHERE row_given(rowid)");
    ExecKeyedTicking(
        update, keys, 1, [&](std::size_t index, std::vector<db::Value>& v) { v[0] = changes[index].second; },
        tick);
}

std::int64_t SetModuleMembershipsDovAddress(std::string_view workDatabase, std::int64_t cabinet,
                                            std::int64_t slot, std::string_view functionFlag,
                                            std::int64_t dovAddress, db::Session& session) {
    namespace f = logicdevfield;
    return db::ExecBound(workDatabase,
                         "UPDATE \"LOGICDEV.DB\" SET " + f::kDovAddress + " = ? WHERE " + f::kCabinetNumber +
                             " = ? AND " + f::kSlotPosition + " = ? AND " + f::kFunctionFlag + " = ? AND (" +
                             f::kDovAddress + " IS NULL OR " + f::kDovAddress + " <> ?)",
                         {dovAddress, cabinet, slot, std::string(functionFlag), dovAddress}, session);
}

void SetObjectMessages(std::string_view workDatabase, const std::vector<std::int64_t>& rowids,
                       std::vector<db::Bytes>& messages, const std::function<void()>& tick,
                       db::Session& session) {
    if (rowids.empty()) return;
    db::Query update(session);
    update.SetDatabaseName(workDatabase);
    update.SetSQL("UPDATE \"OBJECT.DB\" SET " + ofield::kMessage +
                  " = row_value(rowid, 0) WHERE row_given(rowid)");
    ExecKeyedTicking(
        update, rowids, 1,
        [&](std::size_t index, std::vector<db::Value>& v) { v[0] = db::Value(std::move(messages[index])); },
        tick);
}

void EmptyScratchObjects(std::string_view tempDatabase, db::Session& session) {
    db::ExecBound(tempDatabase, "DELETE FROM \"OBJECT.DB\"", {}, session);
}

void CopyObjectsToScratch(std::string_view workDatabase, std::string_view tempDatabase,
                          const std::function<std::string(std::string_view)>& fitLabel,
                          const std::function<void()>& tick, db::Session& session) {
    // Both tables are named by their file: an unqualified name could find the other OBJECT.DB attached
    // beside it.
    std::string fields;
    for (const auto field : kCopiedObjectFields) fields += ", " + db::QuoteIdent(field);
    db::Query source(session);
    source.SetDatabaseName(workDatabase);
    source.SetSQL("SELECT rowid" + fields + " FROM \"OBJECT.DB\" WHERE rowid > ?1 ORDER BY rowid LIMIT ?2");
    // The copied fields through one prepared insert, as a cursor moved and posted row by row costs more
    // than the copy itself; the fields of the scratch table the copy does not fill have no default, so
    // they are null, as in a row appended and posted (binding those nulls as well made the copy a third
    // slower).
    std::string columns, marks;
    for (const auto field : kCopiedObjectFields) {
        columns += (columns.empty() ? "" : ", ") + db::QuoteIdent(field);
        marks += marks.empty() ? "?" : ", ?";
    }
    db::Query insert(session);
    insert.SetDatabaseName(tempDatabase);
    insert.SetSQL("INSERT INTO \"OBJECT.DB\" (" + columns + ") VALUES (" + marks + ")");
    std::vector<std::array<db::Value, kCopiedObjectFields.size()>> chunk;
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    do {
        chunk.clear();
        source.SetParam(1, last);
        source.SetParam(2, kObjectsCopiedAtATime);
        source.OpenForEachRow([&](const db::Query::RowReader& row) {
            last = row.AsInteger(0);
            auto& values = chunk.emplace_back();
            for (std::size_t i = 0; i < kCopiedObjectFields.size(); ++i) {
                const int column = static_cast<int>(i) + 1;
                values[i] = i == kCopiedLabel ? db::Value(fitLabel(row.AsText(column))) : row.Get(column);
            }
        });
        insert.ExecSQLForEach(chunk.size(), [&](std::size_t row, std::vector<db::Value>& values) {
            for (std::size_t i = 0; i < kCopiedObjectFields.size(); ++i) values[i] = std::move(chunk[row][i]);
        });
        if (tick) tick();
    } while (chunk.size() == static_cast<std::size_t>(kObjectsCopiedAtATime));
}

void SetScratchEventFlags(std::string_view tempDatabase, const ScratchEventKinds& kinds, bool caoCoverage,
                          const std::function<void()>& tick, db::Session& session) {
    // The scratch objects are named by their file: an unqualified name inside the caller's transaction
    // could find the project's OBJECT.DB attached beside them, which no statement may let go of then.
    db::Query range(session);
    range.SetDatabaseName(tempDatabase);
    range.SetSQL("SELECT MIN(rowid), MAX(rowid) FROM \"OBJECT.DB\"");
    range.Open();
    const std::int64_t firstRow = range.Fields(0).AsInteger(), lastRow = range.Fields(1).AsInteger();
    range.Close();
    const std::string alarm = JsonIntArray(kinds.alarm), sup = JsonIntArray(kinds.supervisory),
                      trouble = JsonIntArray(kinds.trouble);
    const std::string sql =
        "UPDATE \"OBJECT.DB\" SET " + sfield::kIsAlarm + " = " + ofield::kTavIndex +
        " IN (SELECT value FROM json_each(?1)), " + sfield::kIsSup + " = " + ofield::kTavIndex +
        " IN (SELECT value FROM json_each(?2)), " + sfield::kIsTrouble + " = " + ofield::kTavIndex +
        " IN (SELECT value FROM json_each(?3)), " + sfield::kIsOutput + " = " + ofield::kTavIndex + " IN (" +
        db::SqlNumber<okind::kStandaloneAlarmOutput> + ", " + db::SqlNumber<okind::kDrillOutput> + "), " +
        sfield::kCaoCoverage + " = ?4 WHERE " + ofield::kTavIndex + " >= 0 AND rowid BETWEEN ?5 AND ?6";
    // A range of rows at a time, the window answering between them.
    for (std::int64_t from = firstRow; from <= lastRow; from += kObjectsFlaggedAtATime) {
        db::ExecBound(tempDatabase, sql,
                      {alarm, sup, trouble, caoCoverage, from, from + kObjectsFlaggedAtATime - 1}, session);
        if (tick) tick();
    }
}

void SetScratchGroupEventFlags(std::string_view tempDatabase, const ScratchObjectKey& key, bool alarm,
                               bool supervisory, bool trouble, db::Session& session) {
    db::ExecBound(
        tempDatabase,
        "UPDATE \"OBJECT.DB\" SET " + sfield::kIsAlarm + " = ?, " + sfield::kIsSup + " = ?, " +
            sfield::kIsTrouble + " = ? WHERE " + ofield::kCabinetNumber + " IS ? AND " +
            ofield::kSlotPosition + " IS ? AND " + ofield::kDeviceAddress + " IS ? AND " +
            ofield::kFunctionFlag + " IS ? AND " + ofield::kDovAddress + " IS ?",
        {alarm, supervisory, trouble, key.cabinet, key.slot, key.address, key.functionFlag, key.dovAddress},
        session);
}

void SetScratchPointFlags(std::string_view tempDatabase, const std::vector<std::int64_t>& rowids,
                          const std::vector<ScratchPointFlag>& flags, const std::function<void()>& tick,
                          db::Session& session) {
    if (rowids.empty()) return;
    db::Query update(session);
    update.SetDatabaseName(tempDatabase);
    update.SetSQL(
        "UPDATE \"OBJECT.DB\" SET " + sfield::kActivatesSignal + " = CASE row_value(rowid, 0) WHEN " +
        db::SqlNumber<static_cast<int>(ScratchPointFlag::ActivatesSignal)> + " THEN 1 ELSE " +
        sfield::kActivatesSignal + " END, " + sfield::kIsOutput + " = CASE row_value(rowid, 0) WHEN " +
        db::SqlNumber<static_cast<int>(ScratchPointFlag::IsOutput)> + " THEN 1 ELSE " + sfield::kIsOutput +
        " END WHERE row_given(rowid)");
    ExecKeyedTicking(
        update, rowids, 1,
        [&](std::size_t index, std::vector<db::Value>& v) { v[0] = static_cast<int>(flags[index]); }, tick);
}

void SetScratchAnalysisFlags(std::string_view tempDatabase, const std::vector<ScratchAnalysisRange>& ranges,
                             db::Session& session) {
    if (ranges.empty()) return;
    std::string set;
    for (std::size_t f = 0; f < kScratchAnalysisFlags.size(); ++f)
        set += (f ? ", " : "") + db::QuoteIdent(kScratchAnalysisFlags[f]) + " = ?";
    db::Query update(session);
    update.SetDatabaseName(tempDatabase);
    update.SetSQL("UPDATE \"OBJECT.DB\" SET " + set + " WHERE rowid BETWEEN ? AND ?");
    constexpr std::size_t kFlags = kScratchAnalysisFlags.size();
    update.ExecSQLForEach(ranges.size(), [&](std::size_t r, std::vector<db::Value>& values) {
        for (std::size_t f = 0; f < kFlags; ++f) values[f] = ranges[r].flags[f];
        values[kFlags] = ranges[r].firstRowid;
        values[kFlags + 1] = ranges[r].lastRowid;
    });
}

void ClearScratchAnalysisFlags(std::string_view tempDatabase, db::Session& session) {
    // Only rows with a flag set are rewritten: a scratch table the preparation has just made has none.
    std::string set, any;
    for (std::size_t f = 0; f < kScratchAnalysisFlags.size(); ++f) {
        set += (f ? ", " : "") + db::QuoteIdent(kScratchAnalysisFlags[f]) + " = 0";
        any += (f ? " OR " : "") + db::QuoteIdent(kScratchAnalysisFlags[f]);
    }
    db::Query reset(session);
    reset.SetDatabaseName(tempDatabase);
    reset.SetSQL("UPDATE \"OBJECT.DB\" SET " + set + " WHERE " + any);
    reset.ExecSQL();
}

}  // namespace qor::core

// The writer of the comparison's result file and the small reads of the compared objects.
#include "compare/engine/DataUtility.h"

#include <exception>
#include <limits>

#include "compare/engine/ErrorHandler.h"
#include "compare/engine/MekValues.h"
#include "compare/engine/ResultDatabase.h"
#include "platform/db/Query.h"
#include "platform/db/Table.h"
#include "platform/helper/AsciiText.h"
#include "platform/helper/Utf8.h"

namespace qor::compare {

namespace {

// Writes the comparison's result database and reads single values and BLOB fields of the compared
// ones. The output is created, then opened, before rows can be written. A comparer tells the
// property watcher, tests two values and hands a difference to a row writer, which finds an ID,
// binds a cached insert statement and runs it. A pass is one transaction; rows written since a
// savepoint can be taken back. Object rows draw from one shared ID counter, while the other tables
// keep a next ID of their own. Caught exceptions are reported and come back as false, 0 or an
// empty value.
constexpr std::string_view kTableNames[] = {kMekActionLookup,  kMekActions,          kMekChanges,
                                            kMekDevices,       kMekDeviceTypeLookup, kMekGroupMembers,
                                            kMekMemberChanges, kMekPropertyLookup,   kMekResponses};
// These indexes address kTableNames, kInsertSql, inserts_ and nextIDs_ alike, so a new table must
// take the same place in each. kMekActions has a null insert text because no writer here fills it.
enum : int {
    kActionLookupIx,
    kActionsIx,
    kChangesIx,
    kDevicesIx,
    kDeviceTypeLookupIx,
    kGroupMembersIx,
    kMemberChangesIx,
    kPropertyLookupIx,
    kResponsesIx
};

// The columns each writer fills, in the order it binds them.
const char* const kInsertSql[] = {
    "INSERT INTO \"MekActionLookup\" (\"ID\", \"ActionText\") VALUES (?, ?)",
    nullptr,
    "INSERT INTO \"MekChanges\" (\"ID\", \"DeviceID\", \"PropertyID\", \"MasterValue\", \"CompareValue\", "
    "\"DynamicVerbiageStr\") VALUES (?, ?, ?, ?, ?, ?)",
    "INSERT INTO \"MekDevices\" (\"ID\", \"DeviceCategory\", \"DeviceTypeID\", \"DifferenceType\", "
    "\"CabinetNumber\", \"SlotPosition\", \"FunctionFlag\", \"DOVAddress\", \"DeviceAddress\", "
    "\"LabelText\", "
    "\"LocationText\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    "INSERT INTO \"MekDeviceTypeLookup\" (\"ID\", \"DeviceTypeText\", \"TypeTable\") VALUES (?, ?, ?)",
    "INSERT INTO \"MekGroupMembers\" (\"ID\", \"GroupID\", \"GroupDOVAddress\", \"DeviceTypeID\", "
    "\"GuardRouteNumber\", \"DifferenceType\", \"CabinetNumber\", \"SlotPosition\", \"DOVAddress\", "
    "\"DeviceAddress\", \"LabelText\", \"LocationText\", \"DeviceID\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, "
    "?, ?)",
    "INSERT INTO \"MekMemberChanges\" (\"ID\", \"MemberID\", \"PropertyID\", \"MasterValue\", "
    "\"CompareValue\") "
    "VALUES (?, ?, ?, ?, ?)",
    "INSERT INTO \"MekPropertyLookup\" (\"ID\", \"VerbiageText\") VALUES (?, ?)",
    "INSERT INTO \"MekResponses\" (\"ID\", \"DeviceID\", \"Action\", \"DifferenceType\", \"MasterValue\", "
    "\"CompareValue\") VALUES (?, ?, ?, ?, ?, ?)",
};

using Statement = db::DatabaseFile::Statement;

// Binds a text cut to the column's width; the cut is reported so that it can be found again.
void BindFitted(Statement& st, int position, const std::string& text, int width, const char* routine,
                std::string_view table, const char* column) {
    // Widths count characters, not bytes, so a text with multi-byte characters may take more bytes
    // than `width`. A text of exactly `width` characters is bound whole.
    if (helper::Utf8Length(text) <= static_cast<std::size_t>(width)) {
        st.BindText(position, text);
        return;
    }
    // Cutting by characters keeps a multi-byte character from being split in the middle. The
    // report quotes the uncut text, so the lost end can still be read there.
    std::string_view cut = helper::Utf8Prefix(text, static_cast<std::size_t>(width));
    ReportError(routine,
                "The " + std::string(column) + " of a " + std::string(table) + " row was cut to " +
                    std::to_string(width) + " characters: \"" + text + "\"",
                false);
    st.BindText(position, cut);
}

// Binds a number that must fit a 16-bit or byte column; one that does not is reported and left empty.
void BindRanged(Statement& st, int position, std::int64_t value, std::int64_t lo, std::int64_t hi,
                const char* routine, std::string_view table, const char* column) {
    // Both limits belong to the range: a byte column takes 0 and 255 but not 256.
    if (value >= lo && value <= hi) {
        st.BindInt(position, value);
        return;
    }
    ReportError(routine,
                "The " + std::string(column) + " " + std::to_string(value) + " of a " + std::string(table) +
                    " row is outside " + std::to_string(lo) + " to " + std::to_string(hi) +
                    " and was left empty.",
                false);
    // Null is bound explicitly because the prepared statement is used again for later rows, so
    // each position gets its value anew. The rest of the row is still written.
    st.BindNull(position);
}

// The range of an unsigned byte column; -1 or 256 leaves the column empty.
void BindByte(Statement& st, int position, std::int64_t value, const char* routine, std::string_view table,
              const char* column) {
    BindRanged(st, position, value, 0, 255, routine, table, column);
}

// The range of a signed 16-bit column; 40000, for example, is reported and left empty.
void BindInteger(Statement& st, int position, std::int64_t value, const char* routine, std::string_view table,
                 const char* column) {
    BindRanged(st, position, value, -32768, 32767, routine, table, column);
}

// The location text's line break becomes a blank, as the report shows it on one line.
void FlattenLocation(std::string& text) {
    // Replaces the first CR LF pair alone and works on the caller's text itself: "Hall\r\nEast"
    // becomes "Hall East". A text without the pair stays as it is.
    auto at = text.find("\r\n");
    if (at != std::string::npos) text.replace(at, 2, " ");
}

}  // namespace

// The one instance belongs to Library(), so its callers share the open output, the cached
// statements and the ID counters.
TDataUtility& DataUtility() { return Library().DataUtility(); }

TDataUtility::TDataUtility() = default;
TDataUtility::~TDataUtility() = default;

// Case is ignored in table names. An unknown name gives -1, which must be sorted out before the
// result is used as an array index.
int TDataUtility::TableIndex(std::string_view tableName) {
    for (int i = 0; i < kTables; ++i)
        if (helper::EqualsNoCase(kTableNames[i], tableName)) return i;
    return -1;
}

// 0 means "not read yet", as real IDs start at 1; NextID then asks the table again. The shared
// counter nextDevRecID_ is not touched.
void TDataUtility::ForgetIDs() {
    for (auto& id : nextIDs_) id = 0;
}

// Creates the file with the tables of ResultTableDefs() but does not open it for writing;
// OpenOutputDB has to follow before rows can be written.
bool TDataUtility::CreateOutputDB() {
    TraceScope trace("TDataUtility.CreateOutputDB", kTraceAll);
    const auto& path = Values().OutputDBPath;
    // An output still open is committed and let go first, because the file at this path is about
    // to be replaced.
    CloseOutputDB();
    // CloseOutputDB returns early when nothing is open, so the cached IDs are cleared here as
    // well; otherwise numbers from an earlier file could carry over.
    ForgetIDs();
    try {
        db::DatabaseFile::Create(path, ResultTableDefs());
    } catch (const db::ETableInUse&) {
        // A file still in use gets a message of its own, as the user can act on it; other failures
        // take the general branch below.
        ReportError("TDataUtility.CreateOutputDB", "Could not delete the current output database.", false);
        return false;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.CreateOutputDB", e, true);
        ReportError("TDataUtility.CreateOutputDB", "Could not create the output DataBase object.", false);
        return false;
    }
    return true;
}

// Replaces any output already open. The shared object counter keeps its value, so
// ResetBaseDevRecID is the call that aligns it with the opened file.
bool TDataUtility::OpenOutputDB() {
    TraceScope trace("TDataUtility.OpenOutputDB", kTraceAll);
    CloseOutputDB();
    ForgetIDs();
    try {
        // If opening throws, output_ stays empty from the close above, and later writes are
        // refused with a report.
        output_ = std::make_unique<db::DatabaseFile>(Values().OutputDBPath);
        return true;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.OpenOutputDB", e, true);
        return false;
    }
}

// Order matters: commit the pass, drop the statements, then the database. Calling it with nothing
// open does nothing.
void TDataUtility::CloseOutputDB() {
    if (!output_) return;
    // Rows of an unfinished pass are committed, not dropped. A failing commit is reported by
    // EndPass and does not stop the close.
    if (inPass_) EndPass();
    // The statements were prepared on this connection and must be gone before it is.
    for (auto& s : inserts_) s.reset();
    output_.reset();
    ForgetIDs();
}

// Opens the transaction that surrounds the writes of a pass.
bool TDataUtility::BeginPass() {
    if (!output_) {
        ReportError("TDataUtility.BeginPass", "Could not open the output recordset.", false);
        return false;
    }
    // Passes are not counted: a second call joins the running one, and the first EndPass commits
    // for both.
    if (inPass_) return true;
    try {
        output_->Begin();
        // Set after Begin has succeeded, so a failed start leaves no pass that EndPass would try
        // to commit.
        inPass_ = true;
        return true;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.BeginPass", e, true);
        return false;
    }
}

// Returns false just for a failed commit; with no pass running there is nothing to do and the
// answer is true.
bool TDataUtility::EndPass() {
    if (!inPass_ || !output_) return true;
    // Cleared before the commit, so the pass counts as ended even if the commit throws, and
    // CloseOutputDB does not try it a second time.
    inPass_ = false;
    try {
        output_->Commit();
        return true;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.EndPass", e, true);
        return false;
    }
}

namespace {
// Shared by the three functions below, since release and rollback must name the savepoint that was
// set. The quotes keep the case of the identifier.
constexpr const char* kRouteSavepoint = "\"MekRoute\"";
}

// Uses a savepoint instead of a second transaction, so that a group of rows can be undone inside a
// pass while the rows written before it stay. It must be followed by either CommitTrans or
// Rollback.
bool TDataUtility::BeginTrans() {
    constexpr const char* routine = "TDataUtility.BeginTrans";
    if (!output_) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    try {
        output_->Exec(std::string("SAVEPOINT ") + kRouteSavepoint);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Gives up the chance to undo the rows since BeginTrans. Inside a pass they become part of its
// transaction and are committed with it by EndPass.
bool TDataUtility::CommitTrans() {
    constexpr const char* routine = "TDataUtility.CommitTrans";
    if (!output_) return false;
    try {
        output_->Exec(std::string("RELEASE ") + kRouteSavepoint);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

bool TDataUtility::Rollback() {
    constexpr const char* routine = "TDataUtility.Rollback";
    if (!output_) return false;
    try {
        // The identifiers drawn for the rows taken back stay used: a gap, never a second use.
        output_->Exec(std::string("ROLLBACK TO ") + kRouteSavepoint);
        // ROLLBACK TO undoes the rows but leaves the savepoint standing; the release removes it so
        // that the next BeginTrans starts from a clear state.
        output_->Exec(std::string("RELEASE ") + kRouteSavepoint);
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, true);
        return false;
    }
}

// Gives the insert statement of a table, or null when no output is open or the table has no insert
// text. `table` must be a valid index.
Statement* TDataUtility::Insert(int table) {
    if (!output_ || !kInsertSql[table]) return nullptr;
    // Prepared at first use and then kept until CloseOutputDB, so that writing many rows does not
    // parse the same SQL again.
    if (!inserts_[table]) inserts_[table] = std::make_unique<Statement>(output_->Prepare(kInsertSql[table]));
    return inserts_[table].get();
}

// Hands out the present number and moves the counter on. 0 is the failure value that the writers
// test for.
std::int32_t TDataUtility::GetNextDevRecID() {
    TraceScope trace("TDataUtility.GetNextDevRecID", kTraceCompare);
    // The largest number is not handed out, because the increment after it would overflow.
    if (nextDevRecID_ == std::numeric_limits<std::int32_t>::max()) {
        ReportError("TDataUtility.GetNextDevRecID", "Integer overflow", true);
        return 0;
    }
    return nextDevRecID_++;
}

// Reserves a block of numbers: with the counter at 100, skipping 5 makes 105 the next number. On
// false the counter is unchanged.
bool TDataUtility::SkipDevRecIDs(std::size_t count) {
    constexpr auto kLast = std::numeric_limits<std::int32_t>::max();
    // Compares with the room left instead of adding first, so the test itself cannot overflow.
    if (count > static_cast<std::size_t>(kLast - nextDevRecID_)) return false;
    nextDevRecID_ += static_cast<std::int32_t>(count);
    return true;
}

// Sets the shared counter to the next free ID of the devices table: with 41 as the highest ID
// there, counting goes on at 42. It needs an open output; on failure the counter keeps its value.
bool TDataUtility::ResetBaseDevRecID() {
    TraceScope trace("TDataUtility.ResetBaseDevRecID", kTraceCompare);
    std::int32_t next = NextID(kDevicesIx, "TDataUtility.ResetBaseDevRecID");
    if (next == 0) return false;
    nextDevRecID_ = next;
    return true;
}

// Rows of these three tables draw their IDs from the shared counter; the remaining tables number
// their rows independently.
bool TDataUtility::IsObjectTable(int table) {
    return table == kDevicesIx || table == kGroupMembersIx || table == kResponsesIx;
}

// Takes the larger of the counter and the table's next ID. With the counter at 5 and the table at
// 12 it returns 12 and leaves 13; with the counter at 20 it returns 20 and leaves 21.
std::int32_t TDataUtility::DrawObjectID(int table, const char* routine) {
    // A row of an object table without an identifier of its own still takes the next number of the
    // shared counter (at least its table's next ID), so that no later object numbered by the counter
    // gets the same ID: the report joins change rows to their object by it.
    const std::int32_t tableNext = NextID(table, routine);
    // NextID has already reported why there is no number.
    if (tableNext == 0) return 0;
    if (tableNext > nextDevRecID_) nextDevRecID_ = tableNext;
    return GetNextDevRecID();
}

// For an object table each successful call uses up a number. For the others it merely shows the
// next ID, so two calls without a row written between them return the same one.
std::int32_t TDataUtility::DAOGetNextID(std::string_view tableName) {
    TraceScope trace("TDataUtility.DAOGetNextID", kTraceAll);
    int table = TableIndex(tableName);
    if (table < 0) {
        ReportError("TDataUtility.DAOGetNextID", "No such table >> Table Name:" + std::string(tableName),
                    false);
        return 0;
    }
    if (IsObjectTable(table)) return DrawObjectID(table, "TDataUtility.DAOGetNextID");
    return NextID(table, "TDataUtility.DAOGetNextID");
}

// Returns the next free ID without using it up; NoteID moves it on after a row has been written. 0
// means failure.
std::int32_t TDataUtility::NextID(int table, const char* routine) {
    if (nextIDs_[table] != 0) return nextIDs_[table];
    if (!output_) {
        ReportError(routine, "No current record.", false);
        return 0;
    }
    try {
        // Stands for an empty table, where MAX gives a single row holding null; the first ID is
        // therefore 1.
        std::int64_t next = 1;
        output_->ForEach("SELECT MAX(\"ID\") AS MAX_ID FROM " + db::QuoteIdent(kTableNames[table]), {},
                         [&](Statement& row) {
                             if (!row.ColumnIsNull(0)) next = row.ColumnInt(0) + 1;
                         });
        // Cached so that the table is searched once and not for each row. A highest ID of 41
        // stores 42.
        nextIDs_[table] = static_cast<std::int32_t>(next);
        return nextIDs_[table];
    } catch (const std::exception& e) {
        ReportError(routine, e, false, " >> Table Name:" + std::string(kTableNames[table]));
        return 0;
    }
}

// Called after a successful insert. With a next ID of 10, a row written as 15 moves it to 16,
// while a row written as 7 leaves it at 10.
void TDataUtility::NoteID(int table, std::int32_t id) {
    // Only a next ID already read is kept up to date; one not read yet is read with the rows written.
    if (nextIDs_[table] != 0 && id >= nextIDs_[table] && id < std::numeric_limits<std::int32_t>::max())
        nextIDs_[table] = id + 1;
}

// Empties a table but keeps its definition. Failures are reported and give false.
bool TDataUtility::DAOTruncateTable(std::string_view tableName) {
    TraceScope trace("TDataUtility.DAOTruncateTable", kTraceAll);
    int table = TableIndex(tableName);
    try {
        // The two preconditions are thrown inside the try so that they take the same reporting
        // path as a failing statement.
        if (!output_) throw db::EDatabaseError("", "the output database is not open");
        if (table < 0) throw db::EDatabaseError(std::string(tableName), "no such table");
        output_->Exec("DELETE FROM " + db::QuoteIdent(kTableNames[table]));
        // Back to "not read yet": the next request finds the table empty and starts at 1. For the
        // object tables the shared counter still decides, so their numbers do not start over.
        nextIDs_[table] = 0;
        return true;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.DAOTruncateTable", e, false);
        return false;
    }
}

// --- comparers ---

namespace {

// The detail of a property comparison's trace events.
std::string PropertyDetail(std::string_view master, std::string_view compare) {
    std::string detail = "Master: ";
    detail.append(master).append(", Compare:").append(compare);
    return detail;
}

}  // namespace

// Returns true when a difference was found and its row written; false covers equal values as well
// as a failed write. The values decide whether there is a difference, the texts are what the
// report shows.
bool TDataUtility::CompareProperty1(std::int32_t deviceID, std::int32_t propertyID,
                                    std::string_view masterValue, std::string_view compareValue,
                                    std::string_view masterText, std::string_view compareText) {
    TraceScope trace("TDataUtility.CompareProperty1", kTraceCompare,
                     [&] { return PropertyDetail(masterValue, compareValue); });
    // Told before the comparison, so the watcher learns of equal properties too.
    if (propertyWatcher_) propertyWatcher_(propertyID);
    if (masterValue == compareValue) return false;
    TDataChangeRec rec;
    rec.DeviceID = deviceID;
    rec.PropertyID = propertyID;
    if (propertyID == kDynamicProperty) {
        // For the dynamic property, masterText carries the wording of the property itself, so the
        // plain values are stored and compareText is not used.
        rec.DynamicVerbiageStr = masterText;
        rec.MasterValue = masterValue;
        rec.CompareValue = compareValue;
    } else {
        // The two sides fall back separately: values "1" and "2" with texts "Pulse" and "" are
        // stored as "Pulse" and "2".
        rec.MasterValue = masterText.empty() ? masterValue : masterText;
        rec.CompareValue = compareText.empty() ? compareValue : compareText;
    }
    if (!WriteChangeRecord(rec)) {
        ReportError("TDataUtility.CompareProperty1", "Could not write the change record.", false);
        return false;
    }
    return true;
}

// A shortcut for the common case of equal numbers, which saves making two strings. Unequal numbers
// go to CompareProperty1 in decimal text with no display texts, so the numbers themselves are
// stored.
bool TDataUtility::CompareNumberProperty(std::int32_t deviceID, std::int32_t propertyID,
                                         std::int64_t masterValue, std::int64_t compareValue) {
    // A trace shows the texts, so a traced comparison takes the way of the texts.
    if (masterValue != compareValue || ErrorHandler().Traces(kTraceCompare))
        return CompareProperty1(deviceID, propertyID, std::to_string(masterValue),
                                std::to_string(compareValue), {}, {});
    // CompareProperty1 is bypassed on this path, so the watcher has to be called here.
    if (propertyWatcher_) propertyWatcher_(propertyID);
    return false;
}

// Compares the shown texts themselves; the two numbers are accepted but ignored. Two different
// values with the same text therefore count as equal.
bool TDataUtility::CompareProperty2(std::int32_t deviceID, std::int32_t propertyID, std::int32_t,
                                    std::int32_t, std::string_view masterText, std::string_view compareText) {
    TraceScope trace("TDataUtility.CompareProperty2", kTraceCompare,
                     [&] { return PropertyDetail(masterText, compareText); });
    if (propertyWatcher_) propertyWatcher_(propertyID);
    if (masterText == compareText) return false;
    TDataChangeRec rec;
    rec.DeviceID = deviceID;
    rec.PropertyID = propertyID;
    rec.MasterValue = masterText;
    rec.CompareValue = compareText;
    if (!WriteChangeRecord(rec)) {
        ReportError("TDataUtility.CompareProperty2", "Could not write the change record.", false);
        return false;
    }
    return true;
}

// The counterpart of CompareProperty1 for members of a group or route; its rows go to
// kMekMemberChanges and have no display texts or dynamic wording.
bool TDataUtility::CompareMemberProperty1(std::int32_t memberID, std::int32_t propertyID,
                                          std::string_view masterValue, std::string_view compareValue) {
    TraceScope trace("TDataUtility.CompareMemberProperty1", kTraceCompare,
                     [&] { return PropertyDetail(masterValue, compareValue); });
    if (propertyWatcher_) propertyWatcher_(propertyID);
    if (masterValue == compareValue) return false;
    TDataChangeRec rec;
    // The record has one field for the owner of a change; WriteChangeRow binds it to the MemberID
    // column for member rows.
    rec.DeviceID = memberID;
    rec.PropertyID = propertyID;
    rec.MasterValue = masterValue;
    rec.CompareValue = compareValue;
    if (!WriteMemberChangeRecord(rec)) {
        ReportError("TDataUtility.CompareMemberProperty1", "Could not write the member change record.",
                    false);
        return false;
    }
    return true;
}

// --- row writers ---

bool TDataUtility::WriteChangeRecord(TDataChangeRec& rec) { return WriteChangeRow(rec, false); }
bool TDataUtility::WriteMemberChangeRecord(TDataChangeRec& rec) { return WriteChangeRow(rec, true); }

// Serves both change tables, whose inserts begin with the same five values in the same order.
// `member` picks the table, the messages and whether a sixth value is bound.
bool TDataUtility::WriteChangeRow(TDataChangeRec& rec, bool member) {
    const char* routine = member ? "TDataUtility.WriteMemberChangeRecord" : "TDataUtility.WriteChangeRecord";
    const int table = member ? kMemberChangesIx : kChangesIx;
    TraceScope trace(routine, kTraceCompare, [&] {
        return "Rec ID: " + std::to_string(rec.ID) + ", Property: " + std::to_string(rec.PropertyID) +
               ", Master: " + rec.MasterValue + ", Compare: " + rec.CompareValue;
    });
    // An ID set by the caller wins. A number found here is not written back to rec, and for change
    // rows it does not come from the shared object counter.
    const std::int32_t id = rec.ID != 0 ? rec.ID : NextID(table, routine);
    if (id == 0) {
        ReportError(
            routine,
            member ? "Could not retrieve a valid member change ID." : "Could not retrieve a valid change ID.",
            false);
        return false;
    }
    Statement* st = Insert(table);
    if (!st) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    const std::string_view name = kTableNames[table];
    try {
        st->BindInt(1, id);
        st->BindInt(2, rec.DeviceID);
        st->BindInt(3, rec.PropertyID);
        // The two values are bound at full length; unlike the dynamic wording below, no column
        // width is applied to them.
        st->BindText(4, rec.MasterValue);
        st->BindText(5, rec.CompareValue);
        // The member insert has five parameters, so position 6 exists just for kMekChanges.
        if (!member) {
            if (rec.PropertyID == kDynamicProperty)
                BindFitted(*st, 6, rec.DynamicVerbiageStr, kDynamicVerbiageWidth, routine, name,
                           "DynamicVerbiageStr");
            else
                st->BindNull(6);
        }
        st->Run();
    } catch (const std::exception& e) {
        // The statement stays cached, so it is reset after a failure to be ready for the next row.
        st->Reset();
        ReportError(routine, e, true);
        return false;
    }
    // Noted after the insert has succeeded, so a failed row does not use up its number.
    NoteID(table, id);
    return true;
}

// Writes one object row. A number outside its column's range or a text too long is reported and
// adjusted without losing the row; the function fails for a missing ID, no open output or an
// exception during binding or running.
bool TDataUtility::WriteDeviceRecord(TDataDeviceRec& rec) {
    constexpr const char* routine = "TDataUtility.WriteDeviceRecord";
    // Changes the caller's record, and does so before binding, so the width below applies to the
    // flattened text.
    FlattenLocation(rec.LocationText);
    TraceScope trace(routine, kTraceCompare, [&] {
        return "Rec ID: " + std::to_string(rec.ID) +
               ", Class Name: " + std::string(TDataDeviceRec::ClassName()) + ", Label: " + rec.LabelText;
    });
    // The number drawn here is not stored in rec. A caller whose change rows must refer to this
    // object needs to set rec.ID beforehand, for instance from GetNextDevRecID.
    const std::int32_t id = rec.ID != 0 ? rec.ID : DrawObjectID(kDevicesIx, routine);
    if (id == 0) {
        ReportError(routine, "Could not retrieve a valid device ID.", false);
        return false;
    }
    Statement* st = Insert(kDevicesIx);
    if (!st) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    const std::string_view name = kMekDevices;
    try {
        st->BindInt(1, id);
        BindByte(*st, 2, rec.DeviceCategory, routine, name, "DeviceCategory");
        st->BindInt(3, rec.DeviceTypeID);
        BindByte(*st, 4, rec.DifferenceType, routine, name, "DifferenceType");
        BindByte(*st, 5, rec.CabinetNumber, routine, name, "CabinetNumber");
        BindByte(*st, 6, rec.SlotPosition, routine, name, "SlotPosition");
        // An absent flag is stored as null, not as an empty text.
        if (rec.FunctionFlag.empty())
            st->BindNull(7);
        else
            BindFitted(*st, 7, rec.FunctionFlag, kFunctionFlagWidth, routine, name, "FunctionFlag");
        BindInteger(*st, 8, rec.DOVAddress, routine, name, "DOVAddress");
        BindInteger(*st, 9, rec.DeviceAddress, routine, name, "DeviceAddress");
        BindFitted(*st, 10, rec.LabelText, kLabelTextWidth, routine, name, "LabelText");
        BindFitted(*st, 11, rec.LocationText, kLocationTextWidth, routine, name, "LocationText");
        st->Run();
    } catch (const std::exception& e) {
        st->Reset();
        ReportError(routine, e, true);
        return false;
    }
    // Needed even when the caller supplied the ID, so that the cached next ID of the table stays
    // above it.
    NoteID(kDevicesIx, id);
    return true;
}

// Serves two kinds of member row, told apart by rec.DeviceID: 0 for a member of a group, otherwise
// the ID of the route's own row. The ID handling is that of WriteDeviceRecord, applied to the
// member table.
bool TDataUtility::WriteGroupDeviceRecord(TDataDeviceRec& rec) {
    constexpr const char* routine = "TDataUtility.WriteGroupDeviceRecord";
    FlattenLocation(rec.LocationText);
    TraceScope trace(routine, kTraceCompare, [&] {
        return "Rec ID: " + std::to_string(rec.ID) +
               ", Class Name: " + std::string(TDataDeviceRec::ClassName()) + ", Label: " + rec.LabelText;
    });
    const std::int32_t id = rec.ID != 0 ? rec.ID : DrawObjectID(kGroupMembersIx, routine);
    if (id == 0) {
        ReportError(routine, "Could not retrieve a valid device ID.", false);
        return false;
    }
    Statement* st = Insert(kGroupMembersIx);
    if (!st) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    const std::string_view name = kMekGroupMembers;
    try {
        st->BindInt(1, id);
        st->BindInt(2, rec.GroupID);
        st->BindInt(3, rec.GroupDOVAddress);
        st->BindInt(4, rec.DeviceTypeID);
        // The route number is stored for guard patrol members alone; for other types the column is
        // null, whatever the record holds.
        if (rec.DeviceTypeID == kGuardPatrolMemberType)
            BindInteger(*st, 5, rec.GuardRouteNumber, routine, name, "GuardRouteNumber");
        else
            st->BindNull(5);
        BindByte(*st, 6, rec.DifferenceType, routine, name, "DifferenceType");
        // A partition route's member rows number partitions 1 to 256 here: the column is kept 16 bits
        // wide, so partition 256 is written rather than lost.
        if (rec.DeviceID != 0)
            BindInteger(*st, 7, rec.CabinetNumber, routine, name, "CabinetNumber");
        else
            BindByte(*st, 7, rec.CabinetNumber, routine, name, "CabinetNumber");
        // From here on the columns are treated alike for both kinds of member, up to the owner's
        // ID at the end.
        BindByte(*st, 8, rec.SlotPosition, routine, name, "SlotPosition");
        BindInteger(*st, 9, rec.DOVAddress, routine, name, "DOVAddress");
        BindInteger(*st, 10, rec.DeviceAddress, routine, name, "DeviceAddress");
        BindFitted(*st, 11, rec.LabelText, kLabelTextWidth, routine, name, "LabelText");
        BindFitted(*st, 12, rec.LocationText, kLocationTextWidth, routine, name, "LocationText");
        // Only a route's member rows name their owner's row; a group's members are found by GroupID.
        if (rec.DeviceID != 0)
            st->BindInt(13, rec.DeviceID);
        else
            st->BindNull(13);
        st->Run();
    } catch (const std::exception& e) {
        st->Reset();
        ReportError(routine, e, true);
        return false;
    }
    NoteID(kGroupMembersIx, id);
    return true;
}

// Writes a response of the object named by rec.DeviceID. The row's own ID comes from rec or from
// the shared object counter, so it does not collide with a device or member numbered there.
bool TDataUtility::WriteResponseRecord(TDataDeviceRec& rec) {
    constexpr const char* routine = "TDataUtility.WriteResponseRecord";
    TraceScope trace(routine, kTraceCompare,
                     [&] { return "Rec ID: " + std::to_string(rec.ID) + ", Action: " + rec.Action; });
    const std::int32_t id = rec.ID != 0 ? rec.ID : DrawObjectID(kResponsesIx, routine);
    if (id == 0) {
        ReportError(routine, "Could not retrieve a valid Response ID.", false);
        return false;
    }
    Statement* st = Insert(kResponsesIx);
    if (!st) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    const std::string_view name = kMekResponses;
    try {
        st->BindInt(1, id);
        st->BindInt(2, rec.DeviceID);
        // The action text is cut to its column width, while the two compared values further down
        // are bound whole.
        BindFitted(*st, 3, rec.Action, kResponseActionWidth, routine, name, "Action");
        BindByte(*st, 4, rec.DifferenceType, routine, name, "DifferenceType");
        st->BindText(5, rec.MasterValue);
        st->BindText(6, rec.CompareValue);
        st->Run();
    } catch (const std::exception& e) {
        st->Reset();
        ReportError(routine, e, true);
        return false;
    }
    NoteID(kResponsesIx, id);
    return true;
}

// Writes a row of one of the three lookup tables under the caller's ID; no number is drawn here.
// typeTable is used for device types and ignored for the others.
bool TDataUtility::WriteLookupRow(std::string_view tableName, std::int32_t id, const std::string& text,
                                  int typeTable) {
    constexpr const char* routine = "TDataUtility.WriteLookupRow";
    const int table = TableIndex(tableName);
    int width = 0;
    const char* column = nullptr;
    // Picks the width and name of the text column and also acts as the gate: an unknown name (-1)
    // and a table that is not a lookup table both end in the default branch, before `table` serves
    // as an index.
    switch (table) {
        case kActionLookupIx:
            width = kActionTextWidth, column = "ActionText";
            break;
        case kDeviceTypeLookupIx:
            width = kDeviceTypeTextWidth, column = "DeviceTypeText";
            break;
        case kPropertyLookupIx:
            width = kVerbiageTextWidth, column = "VerbiageText";
            break;
        default:
            ReportError(routine, "No such lookup table >> Table Name:" + std::string(tableName), false);
            return false;
    }
    Statement* st = Insert(table);
    if (!st) {
        ReportError(routine, "Could not open the output recordset.", false);
        return false;
    }
    try {
        st->BindInt(1, id);
        BindFitted(*st, 2, text, width, routine, kTableNames[table], column);
        // The device type insert alone has a third parameter.
        if (table == kDeviceTypeLookupIx) st->BindInt(3, typeTable);
        st->Run();
    } catch (const std::exception& e) {
        st->Reset();
        ReportError(routine, e, false);
        return false;
    }
    NoteID(table, id);
    return true;
}

// --- single values by SQL ---

namespace {

// Runs the query and hands its first row's field to `read`; false after a failure (reported).
template <typename Read>
bool FirstValue(const char* routine, const std::filesystem::path& databaseName, const std::string& sql,
                const std::string& fieldName, const std::vector<db::Value>& params, Read&& read) {
    // Opens a query of its own for each call, so it is meant for single values and not for reading
    // many rows.
    try {
        db::Query q(databaseName.string(), sql);
        // Parameters are numbered from 1 while the vector starts at 0.
        for (std::size_t i = 0; i < params.size(); ++i) q.SetParam(static_cast<int>(i + 1), params[i]);
        // The inner try gives a failed opening an extra message; failures in creating the query,
        // binding or reading the field reach the outer catch.
        try {
            q.Open();
        } catch (const std::exception& e) {
            ReportError(routine, "TQuery object could not be opened.", false);
            ReportError(routine, e, false);
            return false;
        }
        // With no row `read` is not called and the caller's preset value stands, yet the result is
        // true, as the query itself worked.
        if (!q.IsEmpty()) read(q.FieldByName(fieldName));
        return true;
    } catch (const std::exception& e) {
        ReportError(routine, e, false);
        return false;
    }
}

}  // namespace

// Gives 0 for no row and after a failure alike; the result of FirstValue is dropped, so a caller
// cannot tell the two apart.
std::int32_t TDataUtility::GetCount(const std::filesystem::path& databaseName, const std::string& sql,
                                    const std::string& fieldName, const std::vector<db::Value>& params) {
    TraceScope trace("TDataUtility.GetCount", kTraceAll);
    std::int32_t n = 0;
    FirstValue("TDataUtility.GetCount", databaseName, sql, fieldName, params,
               [&](db::Field& f) { n = static_cast<std::int32_t>(f.AsInteger()); });
    return n;
}

// An empty text means no row, an empty field or a reported failure. The table look-ups of the
// converters end here.
std::string TDataUtility::GetDBString(const std::filesystem::path& databaseName, const std::string& sql,
                                      const std::string& fieldName, const std::vector<db::Value>& params) {
    TraceScope trace("TDataUtility.GetDBString", kTraceAll);
    std::string s;
    FirstValue("TDataUtility.GetDBString", databaseName, sql, fieldName, params,
               [&](db::Field& f) { s = f.AsString(); });
    return s;
}

// Works like GetCount and differs just in the name under which it is traced and reported.
std::int32_t TDataUtility::GetDBInt(const std::filesystem::path& databaseName, const std::string& sql,
                                    const std::string& fieldName, const std::vector<db::Value>& params) {
    TraceScope trace("TDataUtility.GetDBInt", kTraceAll);
    std::int32_t n = 0;
    FirstValue("TDataUtility.GetDBInt", databaseName, sql, fieldName, params,
               [&](db::Field& f) { n = static_cast<std::int32_t>(f.AsInteger()); });
    return n;
}

// --- BLOB fields ---

std::vector<std::uint8_t> TDataUtility::ReadPropByteArray(const db::Field& field) {
    // A failed read gives an empty array, which looks the same to the caller as an empty field.
    TraceScope trace("TDataUtility.ReadPropByteArray", kTraceAll);
    try {
        return field.AsBytes();
    } catch (const std::exception& e) {
        ReportError("TDataUtility.ReadPropByteArray", e, false);
        return {};
    }
}

bool TDataUtility::ReadBitField(std::unique_ptr<core::T_BitArray>& bits, const db::Field& field) {
    TraceScope trace("TDataUtility.ReadBitField", kTraceAll);
    // A null field gives false without a report and leaves the caller's bits as they were.
    if (field.IsNull()) return false;
    try {
        const db::Bytes bytes = field.AsBytes();
        // Positions are counted from 1, hence the extra element: 2 bytes ask for 17, with 1 to 16
        // filled below.
        auto made = std::make_unique<core::T_BitArray>(static_cast<std::int32_t>(bytes.size() * 8 + 1));
        for (std::size_t p = 0; p < bytes.size(); ++p) {
            // Byte 0 fills positions 1 to 8, byte 1 fills 9 to 16, and so on.
            const auto first = static_cast<std::int32_t>(p * 8 + 1);
            made->SetBitsFromInt(bytes[p], first, first + 7);
        }
        // The array is built aside and handed over when complete, so an exception on the way
        // leaves the caller's old array untouched.
        bits = std::move(made);
        return true;
    } catch (const std::exception& e) {
        ReportError("TDataUtility.ReadBitField", e, true);
        return false;
    }
}

// Reads the bytes as a little-endian number: 01 02 gives 0x0201, which is 513. Null, an empty
// field and a failed read all give 0.
std::int64_t TDataUtility::ReadPropInt64(const db::Field& field) {
    TraceScope trace("TDataUtility.ReadPropInt64", kTraceAll);
    try {
        if (field.IsNull()) return 0;
        const db::Bytes bytes = field.AsBytes();
        // Collected unsigned, so that the eighth byte can be shifted into the sign bit. At most 8
        // bytes are used; a shorter field leaves the upper bytes 0, so a single FF gives 255 and
        // not -1.
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
            v |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        return static_cast<std::int64_t>(v);
    } catch (const std::exception& e) {
        ReportError("TDataUtility.ReadPropInt64", e, false);
        return 0;
    }
}

}  // namespace qor::compare
